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

int IndexChainDepth(const ZOLT::sElement* pElement)
{
    if (!pElement)
        return 0;
    int Deeper = IndexChainDepth(pElement->pNext);
    if (pElement->ElementType == ZOLT::sElement::TYPE_NESTED_ELEMENT)
        Deeper = std::max(Deeper, IndexChainDepth(pElement->pNested));
    return 1 + Deeper;
}

ZOLT::sOp MakeOp(Uint8 Type, Sint32 Value)
{
    ZOLT::sOp Op;
    Op.type = Type;
    Op.IntLiteral = Value;
    return Op;
}

ZOLT::sOp MakeFloatOp(float Value) { return ZOLT::sOp(Value); }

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

namespace
{

std::string Lower(const char* pText)
{
    std::string s(pText);
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Key holds the lower-cased text, in a buffer kept from call to call.
const std::string& LowerInto(std::string& Key, const char* pText)
{
    Key.assign(pText);
    for (char& c : Key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (static_cast<unsigned char>(c) >= 0x80)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return Key;
}


} // namespace

// Appends to a text through a cursor into its own room, so a character or
// a name costs a store or a copy, not a call that checks and grows.
class cICode::cWriter
{
public:
    explicit cWriter(std::string& Text) : m_Text(Text)
    {
        m_Used = Text.size();
        Text.resize(Text.capacity());
        m_p = &Text[0] + m_Used;
        m_End = &Text[0] + Text.size();
    }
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
    void Put(const std::string& Text) { Put(Text.data(), Text.size()); }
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
    void Grow(size_t Length)
    {
        const size_t Used = static_cast<size_t>(m_p - m_Text.data());
        m_Text.resize(std::max(2 * m_Text.size(), Used + Length + 256));
        m_p = &m_Text[0] + Used;
        m_End = &m_Text[0] + m_Text.size();
    }

    std::string& m_Text;
    size_t m_Used = 0;
    char* m_p = nullptr;
    char* m_End = nullptr;
};

namespace
{

// The string as the source wrote it, except that line feeds inside it
// (raw, or escaped by a backslash) become the escape \n, since assembly
// text ends a line at every line feed.
template <class tWriter>
void EmitStringLiteral(tWriter& Out, const std::string& Text)
{
    Out.Put('"');
    for (size_t i = 0; i < Text.size(); ++i)
    {
        const char c = Text[i];
        if (c == '\\' && i + 1 < Text.size())
        {
            if (Text[i + 1] == '\n')
                Out.PutLiteral("\\n");
            else
            {
                Out.Put(c);
                Out.Put(Text[i + 1]);
            }
            ++i;
        }
        else if (c == '\n')
            Out.PutLiteral("\\n");
        else
            Out.Put(c);
    }
    Out.Put('"');
}

} // namespace

int cICode::AddSymbol(const char* pIdent, int Size, int Scope, SYMBOL_TYPE Type)
{
    std::unordered_map<std::string, int>& Names = m_SymbolByScope[Scope];
    std::string Key = Lower(pIdent);
    if (Names.count(Key))
        return -1;
    sSymbolNode Node;
    Node.Index = static_cast<int32_t>(m_SymbolTable.size());
    Node.Ident = pIdent;
    Node.Size = Size;
    Node.Scope = Scope;
    Node.Type = Type;
    m_SymbolTable.push_back(Node);
    Names.emplace(std::move(Key), Node.Index);
    m_SymbolsByScope[Scope].push_back(Node.Index);
    return Node.Index;
}

sSymbolNode* cICode::GetSymbolByIdent(const char* pIdent, int Scope)
{
    auto Names = m_SymbolByScope.find(Scope);
    if (Names == m_SymbolByScope.end())
        return nullptr;
    auto It = Names->second.find(LowerInto(m_Key, pIdent));
    return It == Names->second.end() ? nullptr : &m_SymbolTable[It->second];
}

sSymbolNode* cICode::GetSymbolByIndex(int Index)
{
    if (Index < 0 || Index >= static_cast<int>(m_SymbolTable.size()))
        return nullptr;
    return &m_SymbolTable[Index];
}

int cICode::AddFunc(const char* pName, bool IsHost)
{
    const std::string Key = Lower(pName);
    if (m_FuncByName.count(Key))
        return -1;
    sFuncNode Node;
    Node.Index = static_cast<int32_t>(m_FuncTable.size()) + 1;
    Node.Name = pName;
    Node.IsHostAPI = IsHost;
    m_FuncTable.push_back(std::move(Node));
    const int Index = m_FuncTable.back().Index;
    m_FuncByName.emplace(Key, Index);
    if (Key == "_main")
    {
        m_ScriptHeader.IsMainFuncPresent = true;
        m_ScriptHeader.MainFuncIndex = Index;
    }
    return Index;
}

sFuncNode* cICode::GetFuncByName(const char* pName)
{
    auto It = m_FuncByName.find(LowerInto(m_Key, pName));
    return It == m_FuncByName.end() ? nullptr : &m_FuncTable[It->second - 1];
}

sFuncNode* cICode::GetFuncByIndex(int Index)
{
    if (Index == GLOBAL_CODE_SCOPE)
        return &m_GlobalCode;
    if (Index < 1 || Index > static_cast<int>(m_FuncTable.size()))
        return nullptr;
    return &m_FuncTable[Index - 1];
}

int cICode::AddICodeInstr(int Scope, ZOLT::INSTRUCTIONS Opcode, bool Append)
{
    sFuncNode* pFunc = GetFuncByIndex(Scope);
    if (!pFunc)
        return -1;
    sICodeNode Node;
    Node.Type = ICODE_NODE_INSTR;
    Node.Instr.Opcode = Opcode;
    if (Append)
    {
        pFunc->ICodeStream.push_back(std::move(Node));
        return static_cast<int>(pFunc->ICodeStream.size()) - 1;
    }
    pFunc->ICodeStream.insert(pFunc->ICodeStream.begin(), std::move(Node));
    return 0;
}

void cICode::AppendICodeInstr(int Scope, ZOLT::INSTRUCTIONS Opcode, const ZOLT::sOp* pA, const ZOLT::sOp* pB,
                              const ZOLT::sOp* pC)
{
    // The function code goes to is nearly always the one of the last call.
    if (Scope != m_LastScope || !m_pLastFunc)
    {
        m_pLastFunc = GetFuncByIndex(Scope);
        m_LastScope = Scope;
    }
    sFuncNode* pFunc = m_pLastFunc;
    if (!pFunc)
        return;
    pFunc->ICodeStream.emplace_back();
    sICode& Instr = pFunc->ICodeStream.back().Instr;
    Instr.Opcode = Opcode;
    static_assert(MAX_INSTR_OPERANDS >= 3, "an instruction takes three operands");
    if (pA)
        Instr.OpList[Instr.OpCount++] = *pA;
    if (pB)
        Instr.OpList[Instr.OpCount++] = *pB;
    if (pC)
        Instr.OpList[Instr.OpCount++] = *pC;
}

void cICode::AddICodeOp(int Scope, int Position, const ZOLT::sOp& Op)
{
    sFuncNode* pFunc = GetFuncByIndex(Scope);
    if (!pFunc || Position < 0 || Position >= static_cast<int>(pFunc->ICodeStream.size()))
        return;
    sICode& Instr = pFunc->ICodeStream[Position].Instr;
    if (Instr.OpCount < MAX_INSTR_OPERANDS)
        Instr.OpList[Instr.OpCount++] = Op;
}

void cICode::AddICodeJumpTarget(int Scope, int Label)
{
    sFuncNode* pFunc = GetFuncByIndex(Scope);
    if (!pFunc)
        return;
    sICodeNode Node;
    Node.Type = ICODE_NODE_JUMP_TARGET;
    Node.JumpTargetIndex = Label;
    pFunc->ICodeStream.push_back(std::move(Node));
}

void cICode::AddICodeAsmCode(int Scope, const char* pText)
{
    sFuncNode* pFunc = GetFuncByIndex(Scope);
    if (!pFunc)
        return;
    sICodeNode Node;
    Node.Type = ICODE_NODE_ASM_CODE;
    Node.AsmIndex = static_cast<int32_t>(m_AsmTable.size());
    m_AsmTable.push_back(pText);
    pFunc->ICodeStream.push_back(std::move(Node));
}

int cICode::AddString(const std::string& Text)
{
    m_StringTable.push_back(Text);
    return static_cast<int>(m_StringTable.size()) - 1;
}

void cICode::MoveGlobalCodeToMain()
{
    auto Moved = m_SymbolsByScope.find(GLOBAL_CODE_SCOPE);
    const bool HasSymbols = Moved != m_SymbolsByScope.end() && !Moved->second.empty();
    if (m_GlobalCode.ICodeStream.empty() && !HasSymbols)
        return;
    if (!m_ScriptHeader.IsMainFuncPresent)
        AddFunc("_MAIN", false);
    const int Main = m_ScriptHeader.MainFuncIndex;
    sFuncNode* pMain = GetFuncByIndex(Main);
    pMain->ICodeStream.insert(pMain->ICodeStream.begin(), m_GlobalCode.ICodeStream.begin(),
                              m_GlobalCode.ICodeStream.end());
    m_GlobalCode.ICodeStream.clear();
    if (!HasSymbols)
        return;
    std::vector<int>& MainSymbols = m_SymbolsByScope[Main];
    for (int Index : Moved->second)
    {
        sSymbolNode& Symbol = m_SymbolTable[Index];
        Symbol.Scope = Main;
        m_SymbolByScope[Main].emplace(Lower(Symbol.Ident.c_str()), Index);
        MainSymbols.push_back(Index);
    }
    std::sort(MainSymbols.begin(), MainSymbols.end());
    m_SymbolsByScope.erase(GLOBAL_CODE_SCOPE);
    m_SymbolByScope.erase(GLOBAL_CODE_SCOPE);
}

void cICode::UnkeySymbols(int Scope)
{
    m_SymbolByScope[Scope].clear();
}

void cICode::RekeySymbols(int Scope)
{
    for (int Index : m_SymbolsByScope[Scope])
        m_SymbolByScope[Scope].emplace(Lower(m_SymbolTable[Index].Ident.c_str()), Index);
}

void cICode::Free()
{
    m_pLastFunc = nullptr;
    m_SymbolsByScope.clear();
    m_GlobalCode.ICodeStream.clear();
    m_StringTable.clear();
    m_FuncTable.clear();
    m_SymbolTable.clear();
    m_FuncByName.clear();
    m_SymbolByScope.clear();
    m_AsmTable.clear();
}

void cICode::AppendScopeSymbols(cWriter& Out, int Scope, SYMBOL_TYPE Type)
{
    bool Any = false;
    auto ScopeSymbols = m_SymbolsByScope.find(Scope);
    if (ScopeSymbols == m_SymbolsByScope.end())
        return;
    // A copy: adding _MAIN below must not disturb the walk.
    const std::vector<int> Indices = ScopeSymbols->second;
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
        Out.Put(Symbol.Ident);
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
            Out.Put(pSymbol->Ident);
    }
    Out.Put('[');
    if (pElement->ElementType == ZOLT::sElement::TYPE_NONE)
        Out.PutInt(pElement->Index);
    else if (pElement->ElementType == ZOLT::sElement::TYPE_STACK_INDEX)
    {
        const sSymbolNode* pSymbol = GetSymbolByIndex(pElement->Index);
        if (pSymbol)
            Out.Put(pSymbol->Ident);
    }
    else
        AppendElement(Out, pElement->pNested, true);
    Out.Put(']');
    if (pElement->pNext)
        AppendElement(Out, pElement->pNext, false);
}

void cICode::EmitOperand(cWriter& Out, const ZOLT::sOp& Op)
{
    switch (Op.type)
    {
    case ZOLT::OP_TYPE_INT: Out.PutInt(Op.IntLiteral); break;
    case ZOLT::OP_TYPE_FLOAT: Out.Put(FormatFloatLiteral(Op.FloatLiteral)); break;
    case ZOLT::OP_TYPE_STRING_INDEX:
        if (Op.IntLiteral >= 0 && Op.IntLiteral < static_cast<int>(m_StringTable.size()))
            EmitStringLiteral(Out, m_StringTable[Op.IntLiteral]);
        else
            Out.PutLiteral("\"\"");
        break;
    case ZOLT::OP_TYPE_VAR:
        if (Op.IntLiteral >= 0 && Op.IntLiteral < static_cast<int>(m_SymbolTable.size()))
            Out.Put(m_SymbolTable[static_cast<size_t>(Op.IntLiteral)].Ident);
        break;
    case ZOLT::OP_TYPE_ELEMENT: AppendElement(Out, Op.pElementLiteral, true); break;
    case ZOLT::OP_TYPE_FUNC_INDEX:
    {
        const sFuncNode* pFunc = GetFuncByIndex(Op.IntLiteral);
        if (pFunc)
            Out.Put(pFunc->Name);
        break;
    }
    case ZOLT::OP_TYPE_REG: Out.PutLiteral("_RetVal"); break;
    case ZOLT::OP_TYPE_JUMP_TARGET_INDEX:
        Out.PutLiteral("_L");
        Out.PutInt(Op.IntLiteral);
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

} // namespace

void cICode::AppendFunc(cWriter& Out, sFuncNode* pFunc)
{
    static const sMnemonicHeads Heads;
    Out.PutLiteral("Func ");
    Out.Put(pFunc->Name);
    Out.PutLiteral("\n{\n");
    AppendScopeSymbols(Out, pFunc->Index, SYMBOL_TYPE_PARAM);
    AppendScopeSymbols(Out, pFunc->Index, SYMBOL_TYPE_VAR);
    for (const sICodeNode& Node : pFunc->ICodeStream)
    {
        switch (Node.Type)
        {
        case ICODE_NODE_INSTR:
        {
            const int Opcode = Node.Instr.Opcode;
            if (Opcode < 0 || Opcode >= ZOLT::INSTR_COUNT)
                Out.Put("\t\t\t\t", Node.Instr.OpCount > 0 ? 1 + MNEMONIC_COLUMN / 4 : 1);
            else if (Node.Instr.OpCount > 0)
                Out.Put(Heads.Text[Opcode], Heads.WithTabs[Opcode]);
            else
                Out.Put(Heads.Text[Opcode], Heads.Length[Opcode]);
            for (int i = 0; i < Node.Instr.OpCount; ++i)
            {
                if (i)
                    Out.PutLiteral(", ");
                EmitOperand(Out, Node.Instr.OpList[i]);
            }
            Out.Put('\n');
            break;
        }
        case ICODE_NODE_JUMP_TARGET:
            Out.PutLiteral("_L");
            Out.PutInt(Node.JumpTargetIndex);
            Out.PutLiteral(":\n");
            break;
        case ICODE_NODE_ASM_CODE:
            Out.Put('\n');
            if (Node.AsmIndex >= 0 && Node.AsmIndex < static_cast<int>(m_AsmTable.size()))
                Out.Put(m_AsmTable[Node.AsmIndex]);
            Out.Put('\n');
            break;
        default: break;
        }
    }
    Out.PutLiteral("}\n\n");
}

std::string cICode::CodeEmission()
{
    // Room for the whole text at once, by a generous guess per line: a
    // long script's text then grows without being copied into fresh
    // memory at every doubling, and untouched room costs no memory.
    size_t Guess = 256 + m_SymbolTable.size() * EMITTED_SYMBOL_BYTES;
    for (const sFuncNode& Func : m_FuncTable)
        Guess += EMITTED_FUNC_BYTES + Func.ICodeStream.size() * EMITTED_NODE_BYTES;
    Guess += m_GlobalCode.ICodeStream.size() * EMITTED_NODE_BYTES;
    std::string Text;
    Text.reserve(Guess);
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
