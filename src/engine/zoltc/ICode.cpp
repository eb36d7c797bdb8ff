#include "zoltc/ICode.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ZOLTC
{

const char* const g_Mnemonics[] = {
#define TV_ZOLT_X(Name, Mnemonic, CompilerMnemonic, Operands, Label, Handler) CompilerMnemonic,
    TV_ZOLT_OPCODES(TV_ZOLT_X)
#undef TV_ZOLT_X
};
static_assert(ZOLT::CountOf(g_Mnemonics) == ZOLT::INSTR_COUNT, "one compiler mnemonic per opcode");

// The widest operand column: mnemonics are padded with tabs up to it.
const int MNEMONIC_COLUMN = 15;
// Bytes the emitted text is expected to take per instruction or label, per
// symbol and per function (with its head and closing lines): a guess that
// may fall short (the text then grows as usual) or be generous.
const size_t EMITTED_NODE_BYTES = 32;
const size_t EMITTED_SYMBOL_BYTES = 24;
const size_t EMITTED_FUNC_BYTES = 64;
// Names up to this long are copied into the text by one fixed-size copy.
const size_t SHORT_COPY_BYTES = 16;
// Room a scope's symbol list starts with: a small function's parameters
// and locals. Every function has a list, so room it does not use is fresh
// memory for each; a larger list grows by doubling.
const size_t SCOPE_SYMBOLS_ROOM = 4;
// Scopes with at most this many symbols are looked through rather than
// looked up: short enough that a scan costs less than a hash.
const size_t LOCAL_SCAN_SYMBOLS = 16;

int IndexChainDepth(const ZOLT::sElement* pElement)
{
    if (!pElement)
        return 0;
    int Deeper = IndexChainDepth(pElement->pNext);
    if (pElement->ElementType == ZOLT::sElement::TYPE_NESTED_ELEMENT)
        Deeper = std::max(Deeper, IndexChainDepth(pElement->pNested));
    return 1 + Deeper;
}

std::string FormatFloatLiteral(float Value)
{
    if (!std::isfinite(Value))
        return "0.0";
    char Buffer[128];
    // Six decimals when they are exact, the familiar form; else as many as
    // the value needs to come back unchanged.
    std::snprintf(Buffer, sizeof(Buffer), "%f", static_cast<double>(Value));
    if (static_cast<float>(std::strtod(Buffer, nullptr)) == Value)
        return Buffer;
    for (int Decimals = 7; Decimals <= MAX_FLOAT_DECIMALS; ++Decimals)
    {
        std::snprintf(Buffer, sizeof(Buffer), "%.*f", Decimals, static_cast<double>(Value));
        if (static_cast<float>(std::strtod(Buffer, nullptr)) == Value)
            break;
    }
    return Buffer;
}

// Appends to a text through a cursor into its own room, so a character or
// a name costs a store or a copy, not a call that checks and grows.
class cICode::cWriter
{
public:
    explicit cWriter(std::string& Text) : m_Text(Text) { Grow(0); }
    ~cWriter() { m_Text.resize(static_cast<size_t>(m_p - m_Text.data())); }
    cWriter(const cWriter&) = delete;
    cWriter& operator=(const cWriter&) = delete;

    void Put(char c)
    {
        if (m_p == m_End)
            Grow(1);
        *m_p++ = c;
    }
    void Put(const char* pText, size_t Length)
    {
        if (static_cast<size_t>(m_End - m_p) < Length)
            Grow(Length);
        std::memcpy(m_p, pText, Length);
        m_p += Length;
    }
    void Put(std::string_view Text) { Put(Text.data(), Text.size()); }
    // Put for a text that may be read N bytes far: a short one is copied
    // by a fixed N bytes, which needs no call.
    template <size_t N>
    void PutShort(const char* pText, size_t Length)
    {
        if (Length <= N && static_cast<size_t>(m_End - m_p) >= N)
        {
            std::memcpy(m_p, pText, N);
            m_p += Length;
        }
        else
            Put(pText, Length);
    }
    template <size_t N>
    void PutLiteral(const char (&Text)[N])
    {
        Put(Text, N - 1);
    }
    // The decimal text of Value, as std::to_string writes it.
    void PutInt(int32_t Value)
    {
        char Text[16];
        char* p = Text + sizeof(Text);
        uint32_t u = Value < 0 ? 0u - static_cast<uint32_t>(Value) : static_cast<uint32_t>(Value);
        do
            *--p = static_cast<char>('0' + u % 10);
        while ((u /= 10) != 0);
        if (Value < 0)
            *--p = '-';
        Put(p, static_cast<size_t>(Text + sizeof(Text) - p));
    }

private:
    // The text is made longer a step at a time within its reserved room
    // (longer means filled, and filled room is memory in use), and only
    // past that room does it grow by doubling.
    void Grow(size_t Length)
    {
        const size_t Used = m_p ? static_cast<size_t>(m_p - m_Text.data()) : m_Text.size();
        const size_t Wanted = Used + std::max(Length, WRITER_STEP);
        if (Wanted > m_Text.capacity())
            m_Text.reserve(std::max(2 * m_Text.capacity(), Wanted));
        m_Text.resize(Wanted);
        m_p = &m_Text[0] + Used;
        m_End = &m_Text[0] + m_Text.size();
    }
    // Bytes the text is made longer by at a time.
    static constexpr size_t WRITER_STEP = 65536;

    std::string& m_Text;
    char* m_p = nullptr;
    char* m_End = nullptr;
};

namespace
{

// A string operand in its quotes.
template <class tWriter>
void EmitStringLiteral(tWriter& Out, const std::string& Text)
{
    Out.Put('"');
    WriteStringBody(Out, Text);
    Out.Put('"');
}

} // namespace

namespace
{

unsigned char LowerChar(char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c - 'A' + 'a');
    if (static_cast<unsigned char>(c) >= 0x80)
        return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
    return static_cast<unsigned char>(c);
}

bool SameName(std::string_view Name, const char* pOther)
{
    // Names are nearly always found as they were written: the bytes that
    // agree exactly need no case folding.
    const char* const pName = Name.data();
    const size_t Size = Name.size();
    size_t i = 0;
    while (i < Size && pName[i] == pOther[i] && pOther[i])
        ++i;
    if (i == Size)
        return pOther[i] == 0;
    for (; i < Size && pOther[i]; ++i)
        if (LowerChar(Name[i]) != LowerChar(pOther[i]))
            return false;
    return i == Name.size() && pOther[i] == 0;
}

// The first characters of a name folded to lower case, as many as a word
// holds, and the name's length: two names of at most that length are the
// same when both agree.
const size_t NAME_KEY_CHARS = sizeof(uint64_t);
uint64_t NameKey(const char* pName, size_t& Length)
{
    uint64_t Key = 0;
    size_t i = 0;
    for (; i < NAME_KEY_CHARS && pName[i]; ++i)
        Key |= static_cast<uint64_t>(LowerChar(pName[i])) << (8 * i);
    while (pName[i])
        ++i;
    Length = i;
    return Key;
}

} // namespace

cICode::cNameIndex::sKey cICode::cNameIndex::KeyOf(const char* pName, int Scope)
{
    uint32_t h = 2166136261u ^ static_cast<uint32_t>(Scope) * 0x9E3779B1u;
    const char* p = pName;
    for (; *p; ++p)
        h = (h ^ LowerChar(*p)) * 16777619u;
    return sKey{h ^ (h >> 15), static_cast<size_t>(p - pName)};
}

uint32_t cICode::cNameIndex::HashOf(const char* pName, int Scope) { return KeyOf(pName, Scope).Hash; }

int cICode::cNameIndex::Find(const char* pName, int Scope, const sKey& Key) const
{
    if (m_Slots.empty())
        return -1;
    const size_t Mask = m_Slots.size() - 1;
    for (size_t i = Key.Hash & Mask;; i = (i + 1) & Mask)
    {
        const sSlot& Slot = m_Slots[i];
        if (Slot.Index == EMPTY)
            return -1;
        if (Slot.Index < 0 || Slot.Hash != Key.Hash)
            continue;
        const sEntry Entry = EntryOf(Slot.Index);
        const std::string_view Name = Entry.Name;
        // Names are nearly always found as they were written: the bytes
        // agree, and the case needs no folding.
        if (Entry.Scope == Scope && Name.size() == Key.Length &&
            (std::memcmp(Name.data(), pName, Key.Length) == 0 || SameName(Name, pName)))
            return Slot.Index;
    }
}

int cICode::cNameIndex::FindLower(const char* pName, int Scope) const
{
    if (m_Slots.empty())
        return -1;
    // The key as KeyOf makes it, with nothing to fold.
    uint32_t h = 2166136261u ^ static_cast<uint32_t>(Scope) * 0x9E3779B1u;
    size_t Length = 0;
    for (; pName[Length]; ++Length)
        h = (h ^ static_cast<unsigned char>(pName[Length])) * 16777619u;
    const uint32_t Hash = h ^ (h >> 15);
    const size_t Mask = m_Slots.size() - 1;
    for (size_t i = Hash & Mask;; i = (i + 1) & Mask)
    {
        const sSlot& Slot = m_Slots[i];
        if (Slot.Index == EMPTY)
            return -1;
        if (Slot.Index < 0 || Slot.Hash != Hash)
            continue;
        const sEntry Entry = EntryOf(Slot.Index);
        const std::string_view Name = Entry.Name;
        if (Entry.Scope != Scope || Name.size() != Length)
            continue;
        const char* const pSlotName = Name.data();
        size_t k = 0;
        while (k < Length && pSlotName[k] == pName[k])
            ++k;
        if (k == Length || SameName(Name, pName))
            return Slot.Index;
    }
}

bool cICode::cNameIndex::Insert(const char* pName, int Scope, int Index)
{
    if (Find(pName, Scope) >= 0)
        return false;
    InsertNew(pName, Scope, Index);
    return true;
}

void cICode::cNameIndex::InsertNew(const char* pName, int Scope, int Index)
{
    InsertNew(Index, HashOf(pName, Scope));
}

void cICode::cNameIndex::InsertNew(int Index, uint32_t Hash)
{
    // At most half full, erased slots counted, so every search ends.
    if (2 * (m_Used + 1) > m_Slots.size())
        Grow();
    const size_t Mask = m_Slots.size() - 1;
    size_t i = Hash & Mask;
    while (m_Slots[i].Index != EMPTY)
        i = (i + 1) & Mask;
    m_Slots[i] = sSlot{Hash, Index};
    ++m_Used;
}

std::vector<int>* cICode::ScopeSymbols(int Scope, bool Make)
{
    if (m_pLastList && m_LastListScope == Scope)
        return m_pLastList;
    std::vector<int>* pList;
    if (Make)
    {
        pList = &m_SymbolsByScope[Scope];
        if (pList->empty())
            pList->reserve(SCOPE_SYMBOLS_ROOM);
    }
    else
    {
        pList = m_SymbolsByScope.Find(Scope);
        if (!pList)
            return nullptr;
    }
    m_LastListScope = Scope;
    m_pLastList = pList;
    return pList;
}

void cICode::cNameIndex::Erase(const char* pName, int Scope, int Index)
{
    if (m_Slots.empty())
        return;
    const uint32_t Hash = HashOf(pName, Scope);
    const size_t Mask = m_Slots.size() - 1;
    for (size_t i = Hash & Mask; m_Slots[i].Index != EMPTY; i = (i + 1) & Mask)
        if (m_Slots[i].Index == Index)
        {
            m_Slots[i].Index = ERASED;
            return;
        }
}

void cICode::cNameIndex::Grow()
{
    std::vector<sSlot> Old;
    Old.swap(m_Slots);
    m_Slots.resize(std::max<size_t>(64, 2 * Old.size()));
    m_Used = 0;
    const size_t Mask = m_Slots.size() - 1;
    for (const sSlot& Slot : Old)
        if (Slot.Index >= 0)
        {
            size_t i = Slot.Hash & Mask;
            while (m_Slots[i].Index != EMPTY)
                i = (i + 1) & Mask;
            m_Slots[i] = Slot;
            ++m_Used;
        }
}

void cICode::cNameIndex::Clear()
{
    m_Slots.clear();
    m_Used = 0;
}

int cICode::AddSymbol(const char* pIdent, int Size, int Scope, SYMBOL_TYPE Type)
{
    return AddSymbol(pIdent, Size, Scope, Type, true);
}

int cICode::AddSymbol(const char* pIdent, int Size, int Scope, SYMBOL_TYPE Type, bool Check)
{
    // A global's key serves both the look for the name and its entry.
    cNameIndex::sKey Key{};
    if (Scope == 0)
    {
        Key = cNameIndex::KeyOf(pIdent, 0);
        if (Check && m_SymbolByScope.Find(pIdent, 0, Key) >= 0)
            return -1;
    }
    else if (Check && GetSymbolByIdent(pIdent, Scope))
        return -1;
    sSymbolNode Node;
    Node.Index = static_cast<int32_t>(m_SymbolTable.size());
    SetIdent(Node, pIdent, std::strlen(pIdent));
    Node.Size = Size;
    Node.Scope = Scope;
    Node.Type = Type;
    m_SymbolTable.push_back(std::move(Node));
    const sSymbolNode& Added = m_SymbolTable.back();
    std::vector<int>* pList = ScopeSymbols(Scope, true);
    pList->push_back(Added.Index);
    if (Scope != 0 && Scope == m_ScanScope)
    {
        if (pList->size() <= LOCAL_SCAN_SYMBOLS && m_ScanList.size() + 1 == pList->size())
            AddScanEntry(m_SymbolTable.back());
        else
            DropScan();
    }
    // Only the global scope and the scopes grown past a scan are in the
    // table of names; a scope that grows past it now joins with all its
    // symbols.
    if (Scope == 0)
        m_SymbolByScope.InsertNew(Added.Index, Key.Hash);
    else if (pList->size() > LOCAL_SCAN_SYMBOLS + 1)
        m_SymbolByScope.InsertNew(IdentText(Added), Scope, Added.Index);
    else if (pList->size() == LOCAL_SCAN_SYMBOLS + 1)
        RekeySymbols(Scope);
    return Added.Index;
}

sSymbolNode* cICode::GetSymbolByIdent(const char* pIdent, int Scope)
{
    // A function's few symbols were made lately and lie close together:
    // looking through them spares the table of names (which a long script
    // makes far larger than the caches) both the probe and the entry. The
    // first match in creation order is the one the table would hold.
    if (Scope != 0)
    {
        const std::vector<int>* pList = ScopeSymbols(Scope, false);
        if (!pList)
            return nullptr;
        if (pList->size() <= LOCAL_SCAN_SYMBOLS)
        {
            if (m_ScanScope != Scope)
            {
                m_ScanList.clear();
                m_ScanScope = Scope;
            }
            for (size_t i = m_ScanList.size(); i < pList->size(); ++i)
                AddScanEntry(m_SymbolTable[static_cast<size_t>((*pList)[i])]);
            size_t Length;
            const uint64_t Key = NameKey(pIdent, Length);
            return ScanFor(pIdent, Key, Length);
        }
    }
    const int Index = m_SymbolByScope.Find(pIdent, Scope);
    return Index < 0 ? nullptr : &m_SymbolTable[static_cast<size_t>(Index)];
}

void cICode::AddScanEntry(sSymbolNode& Symbol)
{
    sScanEntry Entry;
    Entry.Key = NameKey(IdentText(Symbol), Entry.Length);
    Entry.pSymbol = &Symbol;
    m_ScanList.push_back(Entry);
}

sSymbolNode* cICode::ScanFor(const char* pIdent, uint64_t Key, size_t Length)
{
    for (const sScanEntry& Entry : m_ScanList)
        if (Entry.Key == Key && Entry.Length == Length &&
            (Length <= NAME_KEY_CHARS || SameName(Ident(*Entry.pSymbol), pIdent)))
            return Entry.pSymbol;
    return nullptr;
}

sSymbolNode* cICode::FindVisible(const char* pIdent, int Scope)
{
    if (Scope != 0 && Scope == m_ScanScope)
    {
        // Lower case already, so the key is the bytes as they are.
        uint64_t Key = 0;
        size_t Length = 0;
        for (; Length < NAME_KEY_CHARS && pIdent[Length]; ++Length)
            Key |= static_cast<uint64_t>(static_cast<unsigned char>(pIdent[Length])) << (8 * Length);
        if (Length == NAME_KEY_CHARS)
            Length += std::strlen(pIdent + Length);
        if (sSymbolNode* pSymbol = ScanFor(pIdent, Key, Length))
            return pSymbol;
    }
    else if (Scope != 0 && CountSymbols(Scope))
    {
        if (sSymbolNode* pSymbol = GetSymbolByIdent(pIdent, Scope))
            return pSymbol;
    }
    const int Index = m_SymbolByScope.FindLower(pIdent, 0);
    return Index < 0 ? nullptr : &m_SymbolTable[static_cast<size_t>(Index)];
}

void cICode::SetIdent(sSymbolNode& Symbol, const char* pName, size_t Length)
{
    Symbol.NameAt = static_cast<uint32_t>(m_NameText.size());
    Symbol.NameLength = static_cast<uint32_t>(Length);
    m_NameText.append(pName, Length);
    m_NameText.push_back('\0');
}

sSymbolNode* cICode::GetSymbolByIndex(int Index)
{
    if (Index < 0 || Index >= static_cast<int>(m_SymbolTable.size()))
        return nullptr;
    return &m_SymbolTable[Index];
}

int cICode::AddFunc(const char* pName, bool IsHost, bool Check)
{
    // The key serves both the look for the name and its entry.
    const cNameIndex::sKey Key = cNameIndex::KeyOf(pName, 0);
    if (Check && m_FuncByName.Find(pName, 0, Key) >= 0)
        return -1;
    // Made in place: a function's code stream allocates as it is made,
    // and moving one allocates again for what is left behind.
    m_FuncTable.emplace_back();
    sFuncNode& Node = m_FuncTable.back();
    Node.Index = static_cast<int32_t>(m_FuncTable.size());
    Node.Name = std::string(pName);
    Node.IsHostAPI = IsHost;
    const int Index = Node.Index;
    m_FuncByName.InsertNew(Index, Key.Hash);
    if (SameName(m_FuncTable.back().Name, "_main"))
    {
        m_ScriptHeader.IsMainFuncPresent = true;
        m_ScriptHeader.MainFuncIndex = Index;
    }
    return Index;
}

sFuncNode* cICode::GetFuncByName(const char* pName)
{
    const int Index = m_FuncByName.Find(pName, 0);
    return Index < 1 ? nullptr : &m_FuncTable[static_cast<size_t>(Index - 1)];
}

sFuncNode* cICode::GetFuncByIndex(int Index)
{
    if (Index == GLOBAL_CODE_SCOPE)
        return &m_GlobalCode;
    if (Index < 1 || Index > static_cast<int>(m_FuncTable.size()))
        return nullptr;
    return &m_FuncTable[Index - 1];
}

void cCodeArena::NewChunk(size_t Words)
{
    const size_t Last = m_Chunks.empty() ? 0 : static_cast<size_t>(m_pEnd - m_Chunks.back().get());
    const size_t Size = std::max(Words, Last == 0 ? FIRST_CHUNK_WORDS : std::min(2 * Last, MAX_CHUNK_WORDS));
    // Uninitialised: a node is written whole where it is put.
    m_Chunks.emplace_back(static_cast<uint32_t*>(::operator new(Size * sizeof(uint32_t))));
    m_pTop = m_Chunks.back().get();
    m_pEnd = m_pTop + Size;
}

void cCodeList::StartRun(cCodeArena& Arena, size_t Words)
{
    if (m_LastWords > 0)
    {
        if (!m_pRuns)
            m_pRuns.reset(new std::vector<sRun>());
        m_pRuns->push_back(sRun{m_pLast, m_LastWords});
    }
    if (static_cast<size_t>(Arena.m_pEnd - Arena.m_pTop) < Words)
        Arena.NewChunk(Words);
    m_pLast = Arena.m_pTop;
    m_LastWords = 0;
}

uint32_t* cCodeList::NodeAt(size_t Position) const
{
    if (Position + 1 == m_Size)
        return m_pBack;
    auto Find = [&Position](uint32_t* p, const uint32_t* pEnd) -> uint32_t* {
        for (; p != pEnd; p += 1 + PayloadOf(*p))
            if (Position-- == 0)
                return p;
        return nullptr;
    };
    if (m_pRuns)
        for (const sRun& Run : *m_pRuns)
            if (uint32_t* p = Find(Run.pWords, Run.pWords + Run.Words))
                return p;
    return Find(m_pLast, m_pLast + m_LastWords);
}

bool cCodeList::HasRoom(const uint32_t* p)
{
    const sICodeNode Node = Read(p);
    return Node.Type() == ICODE_NODE_INSTR && static_cast<uint32_t>(Node.OpCount()) < PayloadOf(p[0]);
}

bool cCodeList::RoomAt(size_t Position) const
{
    return Position < m_Size && HasRoom(NodeAt(Position));
}

bool cCodeList::AddOp(size_t Position, const sCodeOp& Code)
{
    if (Position >= m_Size)
        return false;
    uint32_t* p = NodeAt(Position);
    if (!HasRoom(p))
        return false;
    sICodeNode Node = Read(p);
    const int i = Node.OpCount();
    Node.AddOp(Code);
    p[0] = Node.Head | (p[0] & ~((1u << WORDS_SHIFT) - 1));
    p[1 + i] = static_cast<uint32_t>(Node.Value[i]);
    return true;
}

void cCodeList::Prepend(cCodeList& Before)
{
    if (Before.empty())
        return;
    if (empty())
    {
        swap(Before);
        Before.clear();
        return;
    }
    std::unique_ptr<std::vector<sRun>> pRuns(new std::vector<sRun>());
    std::vector<sRun>& Runs = *pRuns;
    const std::vector<sRun> None;
    const std::vector<sRun>& Ahead = Before.m_pRuns ? *Before.m_pRuns : None;
    const std::vector<sRun>& Own = m_pRuns ? *m_pRuns : None;
    Runs.reserve(Ahead.size() + 1 + Own.size());
    Runs.insert(Runs.end(), Ahead.begin(), Ahead.end());
    Runs.push_back(sRun{Before.m_pLast, Before.m_LastWords});
    Runs.insert(Runs.end(), Own.begin(), Own.end());
    m_pRuns.swap(pRuns);
    m_Size += Before.m_Size;
    if (!m_pTail)
        m_pTail = Before.m_pTail;
    Before.clear();
}

void sFuncNode::Flatten(cCodeArena& Arena)
{
    if (!pRare || pRare->Front.empty())
        return;
    std::vector<sICodeNode>& Ahead = pRare->Front;
    cCodeList Code;
    for (size_t i = Ahead.size(); i-- > 0;)
        Code.push_back(Arena, Ahead[i]);
    ICodeStream.Prepend(Code);
    std::vector<sICodeNode>().swap(Ahead);
}

sCodeOp cICode::MakeCodeOp(const ZOLT::sOp& Op)
{
    sCodeOp Code;
    Code.Type = Op.type;
    switch (Op.type)
    {
    case ZOLT::OP_TYPE_ELEMENT:
        Code.Value = static_cast<int32_t>(m_ElementOps.size());
        m_ElementOps.push_back(Op);
        break;
    case ZOLT::OP_TYPE_FLOAT: std::memcpy(&Code.Value, &Op.FloatLiteral, sizeof(Code.Value)); break;
    default:
        // Other owned values are never emitted; their payload is no number.
        Code.Value = Op.IsOwned() ? 0 : Op.IntLiteral;
        break;
    }
    return Code;
}

int cICode::AddICodeInstr(int Scope, ZOLT::INSTRUCTIONS Opcode, bool Append)
{
    sFuncNode* pFunc = GetFuncByIndex(Scope);
    if (!pFunc)
        return -1;
    const sICodeNode Node = sICodeNode::Instr(Opcode);
    if (Append)
    {
        // With room for the operands AddICodeOp adds one by one.
        pFunc->ICodeStream.push_back(m_CodeArena, Node, MAX_INSTR_OPERANDS);
        return static_cast<int>(pFunc->CodeSize()) - 1;
    }
    pFunc->Rare().Front.push_back(Node);
    return 0;
}

bool cICode::SelectFunc(int Scope)
{
    m_pLastFunc = GetFuncByIndex(Scope);
    m_LastScope = Scope;
    return m_pLastFunc != nullptr;
}

void cICode::AddICodeOp(int Scope, int Position, const ZOLT::sOp& Op)
{
    sFuncNode* pFunc = GetFuncByIndex(Scope);
    if (!pFunc || Position < 0 || Position >= static_cast<int>(pFunc->CodeSize()))
        return;
    pFunc->AddOpAt(static_cast<size_t>(Position), MakeCodeOp(Op));
}

void cICode::AddICodeAsmCode(int Scope, const char* pText)
{
    sFuncNode* pFunc = GetFuncByIndex(Scope);
    if (!pFunc)
        return;
    const sICodeNode Node = sICodeNode::Mark(ICODE_NODE_ASM_CODE, static_cast<int32_t>(m_AsmTable.size()));
    m_AsmTable.push_back(pText);
    pFunc->ICodeStream.push_back(m_CodeArena, Node);
}

int cICode::AddString(const std::string& Text)
{
    m_StringTable.push_back(Text);
    return static_cast<int>(m_StringTable.size()) - 1;
}

void cICode::MoveGlobalCodeToMain()
{
    const std::vector<int>* pMoved = m_SymbolsByScope.Find(GLOBAL_CODE_SCOPE);
    const bool HasSymbols = pMoved != nullptr;
    if (m_GlobalCode.CodeSize() == 0 && !HasSymbols)
        return;
    if (!m_ScriptHeader.IsMainFuncPresent)
        AddFunc("_MAIN", false);
    const int Main = m_ScriptHeader.MainFuncIndex;
    sFuncNode* pMain = GetFuncByIndex(Main);
    pMain->Flatten(m_CodeArena);
    m_GlobalCode.Flatten(m_CodeArena);
    pMain->ICodeStream.Prepend(m_GlobalCode.ICodeStream);
    if (!HasSymbols)
        return;
    std::vector<int>& MainSymbols = m_SymbolsByScope[Main];
    for (int Index : *pMoved)
    {
        sSymbolNode& Symbol = m_SymbolTable[Index];
        m_SymbolByScope.Erase(IdentText(Symbol), GLOBAL_CODE_SCOPE, Index);
        Symbol.Scope = Main;
        m_SymbolByScope.Insert(IdentText(Symbol), Main, Index);
        MainSymbols.push_back(Index);
    }
    std::sort(MainSymbols.begin(), MainSymbols.end());
    if (MainSymbols.size() > LOCAL_SCAN_SYMBOLS)
        RekeySymbols(Main);
    m_SymbolsByScope.Erase(GLOBAL_CODE_SCOPE);
    m_pLastList = nullptr;
    DropScan();
}

void cICode::UnkeySymbols(int Scope)
{
    DropScan();
    for (int Index : m_SymbolsByScope[Scope])
        m_SymbolByScope.Erase(IdentText(m_SymbolTable[static_cast<size_t>(Index)]), Scope, Index);
}

void cICode::RekeySymbols(int Scope)
{
    DropScan();
    for (int Index : m_SymbolsByScope[Scope])
        m_SymbolByScope.Insert(IdentText(m_SymbolTable[static_cast<size_t>(Index)]), Scope, Index);
}

void cICode::Free()
{
    m_pLastFunc = nullptr;
    m_pLastList = nullptr;
    DropScan();
    m_SymbolsByScope.Clear();
    m_GlobalCode.ICodeStream.clear();
    m_GlobalCode.pRare.reset();
    m_ElementOps.clear();
    m_StringTable.clear();
    m_FuncTable.clear();
    m_SymbolTable.clear();
    m_FuncByName.Clear();
    m_SymbolByScope.Clear();
    m_AsmTable.clear();
    m_CodeArena.Clear();
    m_JumpTargets = 0;
}

void cICode::AppendScopeSymbols(cWriter& Out, int Scope, SYMBOL_TYPE Type)
{
    bool Any = false;
    const std::vector<int>* pIndices = m_SymbolsByScope.Find(Scope);
    if (!pIndices)
        return;
    // Adding _MAIN or an instruction below leaves the symbol lists alone.
    const std::vector<int>& Indices = *pIndices;
    for (int i : Indices)
    {
        const sSymbolNode& Symbol = m_SymbolTable[i];
        if (Symbol.Type != Type)
            continue;
        if (Scope != 0)
            Out.Put('\t');
        if (Type == SYMBOL_TYPE_PARAM)
            Out.PutLiteral("Param\t\t");
        else
            Out.PutLiteral("Var\t\t\t");
        Out.Put(Ident(Symbol));
        Out.Put('\n');
        Any = true;
        if (Type == SYMBOL_TYPE_VAR && Symbol.Size > 0)
        {
            int Owner = Scope;
            if (Owner == 0)
            {
                if (!m_ScriptHeader.IsMainFuncPresent)
                    AddFunc("_MAIN", false);
                Owner = m_ScriptHeader.MainFuncIndex;
            }
            int Pos = AddICodeInstr(Owner, ZOLT::INSTR_SAS, false);
            AddICodeOp(Owner, Pos, MakeOp(ZOLT::OP_TYPE_VAR, Symbol.Index));
            AddICodeOp(Owner, Pos, MakeOp(ZOLT::OP_TYPE_INT, Symbol.Size));
        }
    }
    if (Any)
        Out.Put('\n');
}

void cICode::AppendElement(cWriter& Out, const ZOLT::sElement* pElement, bool WithName)
{
    if (!pElement)
        return;
    if (WithName)
    {
        const sSymbolNode* pSymbol = GetSymbolByIndex(pElement->StackIndex);
        if (pSymbol)
            Out.Put(Ident(*pSymbol));
    }
    Out.Put('[');
    if (pElement->ElementType == ZOLT::sElement::TYPE_NONE)
        Out.PutInt(pElement->Index);
    else if (pElement->ElementType == ZOLT::sElement::TYPE_STACK_INDEX)
    {
        const sSymbolNode* pSymbol = GetSymbolByIndex(pElement->Index);
        if (pSymbol)
            Out.Put(Ident(*pSymbol));
    }
    else
        AppendElement(Out, pElement->pNested, true);
    Out.Put(']');
    if (pElement->pNext)
        AppendElement(Out, pElement->pNext, false);
}

void cICode::EmitOperand(cWriter& Out, const sCodeOp& Op)
{
    switch (Op.Type)
    {
    case ZOLT::OP_TYPE_INT: Out.PutInt(Op.Value); break;
    case ZOLT::OP_TYPE_FLOAT:
    {
        float Value;
        std::memcpy(&Value, &Op.Value, sizeof(Value));
        Out.Put(FormatFloatLiteral(Value));
        break;
    }
    case ZOLT::OP_TYPE_STRING_INDEX:
        if (Op.Value >= 0 && Op.Value < static_cast<int>(m_StringTable.size()))
            EmitStringLiteral(Out, m_StringTable[Op.Value]);
        else
            Out.PutLiteral("\"\"");
        break;
    case ZOLT::OP_TYPE_VAR:
        if (Op.Value >= 0 && Op.Value < static_cast<int>(m_EmitNames.size()))
        {
            const sEmitName& Name = m_EmitNames[static_cast<size_t>(Op.Value)];
            Out.PutShort<SHORT_COPY_BYTES>(m_NameText.data() + Name.At, Name.Length);
        }
        break;
    case ZOLT::OP_TYPE_ELEMENT:
        AppendElement(Out, m_ElementOps[static_cast<size_t>(Op.Value)].pElementLiteral, true);
        break;
    case ZOLT::OP_TYPE_FUNC_INDEX:
    {
        const sFuncNode* pFunc = GetFuncByIndex(Op.Value);
        if (pFunc)
            Out.Put(pFunc->Name);
        break;
    }
    case ZOLT::OP_TYPE_REG: Out.PutLiteral("_RetVal"); break;
    case ZOLT::OP_TYPE_JUMP_TARGET_INDEX:
        Out.PutLiteral("_L");
        Out.PutInt(Op.Value);
        break;
    default: break;
    }
}

namespace
{

// Each mnemonic with the tabs that pad it to the operand column, as one
// text, so an instruction's head is a single copy.
struct sMnemonicHeads
{
    char Text[ZOLT::INSTR_COUNT][32];
    uint8_t Length[ZOLT::INSTR_COUNT];     // without operands: tab and mnemonic
    uint8_t WithTabs[ZOLT::INSTR_COUNT];   // with the padding tabs
    sMnemonicHeads()
    {
        for (int i = 0; i < ZOLT::INSTR_COUNT; ++i)
        {
            const char* pMnemonic = g_Mnemonics[i];
            const size_t n = std::min<size_t>(std::strlen(pMnemonic), 20);
            Text[i][0] = '\t';
            std::memcpy(&Text[i][1], pMnemonic, n);
            Length[i] = static_cast<uint8_t>(1 + n);
            const int Tabs = std::max(0, (MNEMONIC_COLUMN - static_cast<int>(std::strlen(pMnemonic))) / 4);
            size_t k = 1 + n;
            for (int t = 0; t < Tabs && k < sizeof(Text[i]); ++t)
                Text[i][k++] = '\t';
            WithTabs[i] = static_cast<uint8_t>(k);
        }
    }
};

const sMnemonicHeads g_Heads;

} // namespace

void cICode::EmitNode(cWriter& Out, const sICodeNode& Node)
{
    const sMnemonicHeads& Heads = g_Heads;
    const int OpCount = Node.OpCount();
    switch (Node.Type())
    {
    case ICODE_NODE_INSTR:
    {
        const int Opcode = Node.Opcode();
        if (Opcode >= ZOLT::INSTR_COUNT)
            Out.Put("\t\t\t\t", OpCount > 0 ? 1 + MNEMONIC_COLUMN / 4 : 1);
        else if (OpCount > 0)
            Out.PutShort<sizeof(Heads.Text[0])>(Heads.Text[Opcode], Heads.WithTabs[Opcode]);
        else
            Out.PutShort<sizeof(Heads.Text[0])>(Heads.Text[Opcode], Heads.Length[Opcode]);
        for (int i = 0; i < OpCount; ++i)
        {
            if (i)
                Out.PutLiteral(", ");
            EmitOperand(Out, Node.Op(i));
        }
        Out.Put('\n');
        break;
    }
    case ICODE_NODE_JUMP_TARGET:
        Out.PutLiteral("_L");
        Out.PutInt(Node.Index());
        Out.PutLiteral(":\n");
        break;
    case ICODE_NODE_ASM_CODE:
        Out.Put('\n');
        if (Node.Index() >= 0 && Node.Index() < static_cast<int>(m_AsmTable.size()))
            Out.Put(m_AsmTable[static_cast<size_t>(Node.Index())]);
        Out.Put('\n');
        break;
    default: break;
    }
}

void cICode::AppendFunc(cWriter& Out, sFuncNode* pFunc)
{
    Out.PutLiteral("Func ");
    Out.Put(pFunc->Name);
    Out.PutLiteral("\n{\n");
    AppendScopeSymbols(Out, pFunc->Index, SYMBOL_TYPE_PARAM);
    AppendScopeSymbols(Out, pFunc->Index, SYMBOL_TYPE_VAR);
    const std::vector<sICodeNode>& Front = pFunc->Front();
    for (size_t i = Front.size(); i-- > 0;)
        EmitNode(Out, Front[i]);
    pFunc->ICodeStream.ForEach([this, &Out](const sICodeNode& Node) { EmitNode(Out, Node); });
    Out.PutLiteral("}\n\n");
}

std::string cICode::CodeEmission()
{
    // Room for the whole text at once, by a generous guess per line: a
    // long script's text then grows without being copied into fresh
    // memory at every doubling, and untouched room costs no memory.
    size_t Guess = 256 + m_SymbolTable.size() * EMITTED_SYMBOL_BYTES;
    for (const sFuncNode& Func : m_FuncTable)
        Guess += EMITTED_FUNC_BYTES + Func.CodeSize() * EMITTED_NODE_BYTES;
    Guess += m_GlobalCode.CodeSize() * EMITTED_NODE_BYTES;
    std::string Text;
    Text.reserve(Guess);
    // Emission adds no symbols, so their names may be reached directly.
    m_EmitNames.clear();
    m_EmitNames.reserve(m_SymbolTable.size());
    for (const sSymbolNode& Symbol : m_SymbolTable)
        m_EmitNames.push_back(sEmitName{Symbol.NameAt, Symbol.NameLength});
    // Room for a short name's fixed-size copy after the last name.
    m_NameText.append(SHORT_COPY_BYTES, '\0');
    {
        cWriter Out(Text);
        Out.PutLiteral("\n; --- Global Variables -----------------\n\n");
        AppendScopeSymbols(Out, 0, SYMBOL_TYPE_VAR);
        Out.PutLiteral("; --- Functions ------------------------\n\n");
        for (size_t i = 0; i < m_FuncTable.size(); ++i)
        {
            sFuncNode& Func = m_FuncTable[i];
            if (Func.IsHostAPI)
                continue;
            if (m_ScriptHeader.IsMainFuncPresent && Func.Index == m_ScriptHeader.MainFuncIndex)
                continue;
            AppendFunc(Out, &Func);
        }
        if (m_ScriptHeader.IsMainFuncPresent)
        {
            Out.PutLiteral("; --- Main -----------------------------\n\n");
            AppendFunc(Out, GetFuncByIndex(m_ScriptHeader.MainFuncIndex));
        }
    }
    return Text;
}

} // namespace ZOLTC
