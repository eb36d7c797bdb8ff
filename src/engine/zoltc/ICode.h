#ifndef TV_ZOLTC_ICODE_H
#define TV_ZOLTC_ICODE_H

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "DeDazazoZar/Instructions.h"
#include "DeDazazoZar/Value.h"
#include "zoltc/Limits.h"

namespace ZOLT
{
class cScript;
}

namespace ZOLTC
{

// Mnemonic texts indexed by instruction code.
extern const char* const g_Mnemonics[ZOLT::INSTR_COUNT];

// Operands are runtime values: literals (integer, float, string-table
// index), variables (OP_TYPE_VAR with the symbol index), elements (an index
// chain over symbol indices), function numbers, _RetVal and labels.
// Inline: the parser makes several per expression.
inline ZOLT::sOp MakeOp(Uint8 Type, Sint32 Value)
{
    ZOLT::sOp Op;
    Op.type = Type;
    Op.IntLiteral = Value;
    return Op;
}
inline ZOLT::sOp MakeFloatOp(float Value) { return ZOLT::sOp(Value); }

// Nodes along the longest path of an index chain (dimensions and nested
// indexes together), as the assembler counts them.
int IndexChainDepth(const ZOLT::sElement* pElement);


// One operand of an instruction: the runtime value's type and its 32-bit
// payload (a float's bits for a float). An element's index chain stays in
// the code's table of elements, and the payload is its place there, so an
// operand owns nothing and a node is copied as plain bytes.
struct sCodeOp
{
    uint8_t Type = ZOLT::OP_TYPE_INT;
    int32_t Value = 0;
};

enum ICODE_NODE_TYPE
{
    ICODE_NODE_INSTR = 0,
    ICODE_NODE_SOURCE_LINE = 1,
    ICODE_NODE_JUMP_TARGET = 2,
    ICODE_NODE_ASM_CODE = 3
};

// An instruction, a label or an asm block: a script's code is mostly
// these, so their size is much of the fresh memory a compile touches. The
// opcode, the node's type, the operand count and the operands' types
// share one word; the payloads follow (a code list keeps only those used).
struct sICodeNode
{
    static_assert(ZOLT::INSTR_COUNT <= 256, "an opcode takes 8 bits");
    static_assert(ZOLT::OP_TYPE_COUNT <= 32, "an operand type takes 5 bits");
    static_assert(MAX_INSTR_OPERANDS == 3, "the operand count takes 2 bits");
    static constexpr int TYPE_SHIFT = 8;
    static constexpr int COUNT_SHIFT = 10;
    static constexpr int OP_TYPE_SHIFT = 12;
    static constexpr int OP_TYPE_BITS = 5;

    uint32_t Head = 0;
    // The operands' payloads; a jump target's label or the position of an
    // asm block's text in the assembly table is the first.
    int32_t Value[MAX_INSTR_OPERANDS] = {};

    int Opcode() const { return static_cast<int>(Head & 0xFF); }
    int Type() const { return static_cast<int>((Head >> TYPE_SHIFT) & 3); }
    int OpCount() const { return static_cast<int>((Head >> COUNT_SHIFT) & 3); }
    int32_t Index() const { return Value[0]; }
    sCodeOp Op(int i) const
    {
        sCodeOp Code;
        Code.Type = static_cast<uint8_t>((Head >> (OP_TYPE_SHIFT + OP_TYPE_BITS * i)) & 31);
        Code.Value = Value[i];
        return Code;
    }

    // An instruction without operands yet.
    static sICodeNode Instr(int Opcode)
    {
        sICodeNode Node;
        Node.Head = static_cast<uint32_t>(Opcode);
        return Node;
    }
    // A jump target or an asm block.
    static sICodeNode Mark(ICODE_NODE_TYPE Type, int32_t Index)
    {
        sICodeNode Node;
        Node.Head = static_cast<uint32_t>(Type) << TYPE_SHIFT;
        Node.Value[0] = Index;
        return Node;
    }
    // Appends an operand to an instruction with room for it.
    void AddOp(const sCodeOp& Code)
    {
        const int i = OpCount();
        Head += (1u << COUNT_SHIFT) | (static_cast<uint32_t>(Code.Type) << (OP_TYPE_SHIFT + OP_TYPE_BITS * i));
        Value[i] = Code.Value;
    }
};

// Where the code of all functions lies: big chunks filled one node after
// another, so the code takes no more memory than it holds, needs no
// allocation per function, and goes away in a few frees. A node is kept
// in as many 32-bit words as it uses (see cCodeList), not the 16 bytes of
// sICodeNode: most instructions take two operands, a label one word, and
// the code of a long script is much of the fresh memory its load touches.
// A list grows in place while its last node is the newest one (a
// function's code is mostly written in one go).
class cCodeArena
{
public:
    cCodeArena() = default;
    cCodeArena(const cCodeArena&) = delete;
    cCodeArena& operator=(const cCodeArena&) = delete;

    // Drops every chunk: the lists that used them must be cleared too.
    void Clear()
    {
        m_Chunks.clear();
        m_pTop = m_pEnd = nullptr;
    }

private:
    friend class cCodeList;
    // The first chunk suits a small script (most are); later ones double
    // up to a size below the allocator's threshold for mapping memory of
    // its own, so a long-running program reuses them from load to load.
    static constexpr size_t FIRST_CHUNK_WORDS = 1024;
    static constexpr size_t MAX_CHUNK_WORDS = 16384;
    struct sFree
    {
        void operator()(uint32_t* p) const { ::operator delete(p); }
    };
    // Room for at least Words more words at m_pTop.
    void NewChunk(size_t Words);
    std::vector<std::unique_ptr<uint32_t, sFree>> m_Chunks;
    uint32_t* m_pTop = nullptr; // the next free word
    uint32_t* m_pEnd = nullptr; // the end of the last chunk
};

// A function's code: runs of nodes in the arena, in order. Nodes stay
// where they are, so a long function grows without its code being copied.
// A node is its head word (sICodeNode::Head, with the number of payload
// words it has room for in WORDS_SHIFT) and that many payload words, or
// half as many (rounded up) when it is in HALVES, or none for a mark in
// HALVES; it is read back as a whole sICodeNode.
class cCodeList
{
public:
    cCodeList() = default;
    cCodeList(const cCodeList&) = delete;
    cCodeList& operator=(const cCodeList&) = delete;

    // Payload words of a stored node, above the operand types in its head.
    static constexpr int WORDS_SHIFT = 27;
    static_assert(sICodeNode::OP_TYPE_SHIFT + sICodeNode::OP_TYPE_BITS * MAX_INSTR_OPERANDS <= WORDS_SHIFT,
                  "the payload words sit above the operand types");
    // Set in a stored head when its payloads are 16 bits each, two to a
    // word: most operands (variables, labels, small numbers) fit, and an
    // instruction of two operands then takes two words, not three.
    static constexpr uint32_t HALVES = 1u << (WORDS_SHIFT + 2);
    // The largest index a mark in HALVES keeps in its head, in the bits
    // of the operand types.
    static constexpr uint32_t MARK_INDEX_MAX = (1u << (WORDS_SHIFT - sICodeNode::OP_TYPE_SHIFT)) - 1;

    size_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    // Reading by position walks the runs: for the few reads near an end.
    sICodeNode operator[](size_t i) const { return Read(NodeAt(i)); }
    // Appends the node in the words it uses: one per operand (a mark's
    // index takes one), or Room payload words (at most MAX_INSTR_OPERANDS)
    // when more is given: room for operands AddOp adds later.
    void push_back(cCodeArena& Arena, const sICodeNode& Node, uint32_t Room = 0)
    {
        const uint32_t Used = Node.Type() == ICODE_NODE_INSTR ? static_cast<uint32_t>(Node.OpCount()) : 1u;
        // An instruction with no room to fill later is stored as the
        // compiler's own are (AddOp writes whole words, so a node with
        // room keeps them).
        if (Node.Type() == ICODE_NODE_INSTR && Room <= Used)
        {
            const auto Value = [&](uint32_t i) { return i < Used ? static_cast<uint32_t>(Node.Value[i]) : 0u; };
            PushInstr(Arena, Node.Head, Used, Value(0), Value(1), Value(2));
            return;
        }
        uint32_t Payload = Room > Used ? Room : Used;
        uint32_t* p = Reserve(Arena);
        std::memcpy(p + 1, Node.Value, sizeof(Node.Value));
        uint32_t Head = Node.Head;
        // A label or asm block of a small index keeps it in its head (a
        // mark uses no operand types).
        if (Node.Type() != ICODE_NODE_INSTR && static_cast<uint32_t>(Node.Value[0]) <= MARK_INDEX_MAX)
        {
            Payload = 0;
            Head |= HALVES | static_cast<uint32_t>(Node.Value[0]) << sICodeNode::OP_TYPE_SHIFT;
        }
        Commit(Arena, p, Head, Payload, Node.Type() != ICODE_NODE_JUMP_TARGET);
    }
    // push_back for a whole instruction: Head holds the opcode, the count
    // and the operand types, and the payloads past the count are 0 (the
    // compiler's common case, with less to decide). Two or three operands
    // of 0 to 0xFFFF go in halves.
    void PushInstr(cCodeArena& Arena, uint32_t Head, uint32_t Count, uint32_t a, uint32_t b, uint32_t c)
    {
        uint32_t* p = Reserve(Arena);
        uint32_t Payload = Count;
        if (Count >= 2 && (a | b | c) <= 0xFFFFu)
        {
            p[1] = a | b << 16;
            p[2] = c;
            p[3] = 0;
            Payload = (Count + 1) / 2;
            Head |= HALVES;
        }
        else
        {
            p[1] = a;
            p[2] = b;
            p[3] = c;
        }
        Commit(Arena, p, Head, Payload, true);
    }
    // Whether the node at a position is an instruction with room for one
    // more operand (reaching the last node at once, any other by a walk).
    bool RoomAt(size_t Position) const;
    // Adds the operand to that node; false, with nothing done, when it has
    // no room for it.
    bool AddOp(size_t Position, const sCodeOp& Code);
    // The last node that is no jump target, read into Node; false when
    // there is none.
    bool LastNotTarget(sICodeNode& Node) const
    {
        if (!m_pTail)
            return false;
        Node = Read(m_pTail);
        return true;
    }
    // Calls Visit with each node in order.
    template <class tVisit>
    void ForEach(tVisit&& Visit) const
    {
        All([&Visit](const sICodeNode& Node) {
            Visit(Node);
            return true;
        });
    }
    // Calls Visit with each node in order while it returns true; whether
    // it did to the end.
    template <class tVisit>
    bool All(tVisit&& Visit) const
    {
        if (m_pRuns)
            for (const sRun& Run : *m_pRuns)
                if (!AllIn(Run.pWords, Run.pWords + Run.Words, Visit))
                    return false;
        return AllIn(m_pLast, m_pLast + m_LastWords, Visit);
    }
    // Puts the code of Before ahead of this one's, leaving Before empty:
    // the runs move, the nodes stay.
    void Prepend(cCodeList& Before);
    void clear()
    {
        m_pRuns.reset();
        m_pLast = nullptr;
        m_pBack = nullptr;
        m_pTail = nullptr;
        m_LastWords = 0;
        m_Size = 0;
    }
    void swap(cCodeList& Other)
    {
        m_pRuns.swap(Other.m_pRuns);
        std::swap(m_pLast, Other.m_pLast);
        std::swap(m_pBack, Other.m_pBack);
        std::swap(m_pTail, Other.m_pTail);
        std::swap(m_LastWords, Other.m_LastWords);
        std::swap(m_Size, Other.m_Size);
    }

private:
    struct sRun
    {
        uint32_t* pWords;
        uint32_t Words;
    };
    // The most words a node takes.
    static constexpr size_t NODE_WORDS = 1 + MAX_INSTR_OPERANDS;
    static uint32_t PayloadOf(uint32_t Head) { return (Head >> WORDS_SHIFT) & 3; }
    // The node at p; the payloads past its own are whatever follows it
    // (a node always has NODE_WORDS written from its head on), and
    // nothing reads them. A node in halves reads its payloads back as
    // they were given: each was between 0 and 0xFFFF (a mark's index at
    // most MARK_INDEX_MAX).
    static sICodeNode Read(const uint32_t* p)
    {
        sICodeNode Node;
        const uint32_t Word = p[0];
        Node.Head = Word & ((1u << WORDS_SHIFT) - 1);
        if (!(Word & HALVES))
            std::memcpy(Node.Value, p + 1, sizeof(Node.Value));
        else if (Node.Type() == ICODE_NODE_INSTR)
        {
            Node.Value[0] = static_cast<int32_t>(p[1] & 0xFFFFu);
            Node.Value[1] = static_cast<int32_t>(p[1] >> 16);
            Node.Value[2] = static_cast<int32_t>(p[2] & 0xFFFFu);
        }
        else
        {
            Node.Head &= (1u << sICodeNode::OP_TYPE_SHIFT) - 1;
            Node.Value[0] = static_cast<int32_t>((Word >> sICodeNode::OP_TYPE_SHIFT) & MARK_INDEX_MAX);
        }
        return Node;
    }
    template <class tVisit>
    static bool AllIn(const uint32_t* p, const uint32_t* pEnd, tVisit& Visit)
    {
        while (p != pEnd)
        {
            if (!Visit(Read(p)))
                return false;
            p += 1 + PayloadOf(p[0]);
        }
        return true;
    }
    // Whether the node at p is an instruction with a payload word free.
    static bool HasRoom(const uint32_t* p);
    // Where the next node goes: a node is written whole (so in a fixed
    // number of moves) at a top with room for the largest; the words past
    // its own are the next node's.
    uint32_t* Reserve(cCodeArena& Arena)
    {
        if (m_pLast + m_LastWords != Arena.m_pTop || static_cast<size_t>(Arena.m_pEnd - Arena.m_pTop) < NODE_WORDS)
            StartRun(Arena, NODE_WORDS);
        return Arena.m_pTop;
    }
    // Takes the node written at p (Reserve's) into the list.
    void Commit(cCodeArena& Arena, uint32_t* p, uint32_t Head, uint32_t Payload, bool Tail)
    {
        Arena.m_pTop += 1 + Payload;
        m_LastWords += 1 + Payload;
        ++m_Size;
        p[0] = Head | Payload << WORDS_SHIFT;
        m_pBack = p;
        if (Tail)
            m_pTail = p;
    }
    // Ends the last run (when it holds any node) and starts one at the
    // arena's top, with room for Words there.
    void StartRun(cCodeArena& Arena, size_t Words);
    // The runs before the last, in order; made for the first (most lists
    // are one run, and a function entry is fresh memory in a long script).
    std::unique_ptr<std::vector<sRun>> m_pRuns;
    uint32_t* m_pLast = nullptr;    // the last run, which may grow
    uint32_t* m_pBack = nullptr;    // the head of the last node
    uint32_t* m_pTail = nullptr;    // the head of the last node that is no jump target
    // The head of the node at a position.
    uint32_t* NodeAt(size_t Position) const;
    uint32_t m_LastWords = 0;
    // Nodes in all: a few per source character at most, and a source
    // (includes and all) is far below 4 GiB.
    uint32_t m_Size = 0;
};

// What few functions have, kept out of line so that the many others do
// not carry it.
struct sFuncRare
{
    std::vector<ZOLT::sOp> DefaultParams; // literal defaults of the last parameters
    // See sFuncNode::Front.
    std::vector<sICodeNode> Front;
    // Set for each parameter marked '#' (passed by value), in order.
    std::bitset<MAX_FUNC_PARAMETERS> ParamByValue;
};

struct sFuncNode
{
    std::string Name;
    cCodeList ICodeStream;
    std::unique_ptr<sFuncRare> pRare; // made at the first rare member written
    int32_t Index = 0;                // 1-based position in the function table
    int32_t ParamCount = 0;
    bool IsHostAPI = false;
    bool Prototype = false;

    sFuncRare& Rare()
    {
        if (!pRare)
            pRare.reset(new sFuncRare);
        return *pRare;
    }
    const std::vector<ZOLT::sOp>& DefaultParams() const { return pRare ? pRare->DefaultParams : NoOps(); }
    // The code in order is Front read backwards, then ICodeStream: what is
    // put before all the rest (array set-up) goes to Front, last first, so
    // no insertion moves the stream.
    const std::vector<sICodeNode>& Front() const { return pRare ? pRare->Front : NoNodes(); }
    bool ParamByValue(size_t i) const { return pRare && i < pRare->ParamByValue.size() && pRare->ParamByValue[i]; }
    size_t CodeSize() const { return Front().size() + ICodeStream.size(); }
    // Adds an operand to the instruction at a position of the code in
    // order when it has room for one more.
    void AddOpAt(size_t i, const sCodeOp& Code)
    {
        const size_t Ahead = Front().size();
        if (i >= Ahead)
            ICodeStream.AddOp(i - Ahead, Code);
        else if (pRare->Front[Ahead - 1 - i].OpCount() < MAX_INSTR_OPERANDS)
            pRare->Front[Ahead - 1 - i].AddOp(Code);
    }
    // Moves Front into the stream.
    void Flatten(cCodeArena& Arena);

private:
    static const std::vector<ZOLT::sOp>& NoOps()
    {
        static const std::vector<ZOLT::sOp> None;
        return None;
    }
    static const std::vector<sICodeNode>& NoNodes()
    {
        static const std::vector<sICodeNode> None;
        return None;
    }
};

enum SYMBOL_TYPE
{
    SYMBOL_TYPE_PARAM = 0,
    SYMBOL_TYPE_VAR = 1
};

// A symbol's name lies in its code's text of names (cICode::Ident): most
// are short, and a string of their own would take more than the rest of
// the record.
struct sSymbolNode
{
    uint32_t NameAt = 0;
    uint32_t NameLength = 0;
    int32_t Index = 0;
    int32_t Size = 0;  // array size, 0 for a scalar
    int32_t Scope = 0; // 0 global, else the owning function's Index
    uint8_t Type = SYMBOL_TYPE_VAR;
    bool Reference = false; // parameter passed by reference
    bool Const = false;
    bool Inited = false;
};

struct sScriptHeader
{
    int32_t StackSize = 0;
    bool IsMainFuncPresent = false;
    int32_t MainFuncIndex = 0;
};

// Code written at global scope collects in a function of its own under
// this scope number; the compiler moves it to the start of _MAIN.
const int GLOBAL_CODE_SCOPE = -1;

// Symbol indices of each scope in creation order. Scopes are small dense
// numbers (the global code's, the globals' 0, then each function's), so
// the lists sit in a table by scope: no hashing and no node made per
// function, and a list stays where it is while later scopes are added.
class cScopeLists
{
public:
    std::vector<int>& operator[](int Scope)
    {
        const size_t Slot = static_cast<size_t>(Scope - GLOBAL_CODE_SCOPE);
        while (m_BySlot.size() <= Slot)
        {
            m_Lists.emplace_back();
            m_BySlot.push_back(&m_Lists.back());
        }
        return *m_BySlot[Slot];
    }
    // The scope's list, or null when it has no symbols.
    std::vector<int>* Find(int Scope) const
    {
        const size_t Slot = static_cast<size_t>(Scope - GLOBAL_CODE_SCOPE);
        if (Slot >= m_BySlot.size() || m_BySlot[Slot]->empty())
            return nullptr;
        return m_BySlot[Slot];
    }
    void Erase(int Scope)
    {
        if (std::vector<int>* pList = Find(Scope))
            std::vector<int>().swap(*pList);
    }
    void Clear()
    {
        m_BySlot.clear();
        m_Lists.clear();
    }
    // Do(Scope, List) for each scope with symbols, in scope order.
    template <class F>
    void ForEach(F&& Do) const
    {
        for (size_t i = 0; i < m_BySlot.size(); ++i)
            if (!m_BySlot[i]->empty())
                Do(static_cast<int>(i) + GLOBAL_CODE_SCOPE, *m_BySlot[i]);
    }

private:
    // The lists never move (a deque keeps its elements in place as it
    // grows); slot i, scope i + GLOBAL_CODE_SCOPE, points at its list.
    std::deque<std::vector<int>> m_Lists;
    std::vector<std::vector<int>*> m_BySlot;
};

// Text of a float that reads back as the same single-precision value, in
// the plain digits-point-digits form the assembler accepts.
std::string FormatFloatLiteral(float Value);

// A string operand's text between its quotes: the string as the source
// wrote it, except that line feeds inside it (raw, or escaped by a
// backslash) become the escape \n, since assembly text ends a line at
// every line feed. Out takes Put(char) and PutLiteral(const char*).
template <class tWriter>
void WriteStringBody(tWriter& Out, const std::string& Text)
{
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
}

// The intermediate code of one compilation and its rendering as assembly
// text. Names are compared without regard to case.
class cICode
{
public:
    int AddSymbol(const char* pIdent, int Size, int Scope, SYMBOL_TYPE Type);
    // AddSymbol for a name known to be absent from the scope (Check false).
    int AddSymbol(const char* pIdent, int Size, int Scope, SYMBOL_TYPE Type, bool Check);
    sSymbolNode* GetSymbolByIdent(const char* pIdent, int Scope);
    // The symbol a name stands for in code of the scope: its own, else a
    // global. The name is in lower case (as the lexer keeps identifiers).
    sSymbolNode* FindVisible(const char* pIdent, int Scope);
    sSymbolNode* GetSymbolByIndex(int Index);
    // A symbol's name, ended by a NUL where it lies; valid until a symbol
    // is added or renamed.
    std::string_view Ident(const sSymbolNode& Symbol) const
    {
        return std::string_view(m_NameText.data() + Symbol.NameAt, Symbol.NameLength);
    }
    const char* IdentText(const sSymbolNode& Symbol) const { return m_NameText.data() + Symbol.NameAt; }
    // Gives the symbol a new name (the old one's text stays unused).
    void SetIdent(sSymbolNode& Symbol, const char* pName, size_t Length);
    size_t CountSymbols(int Scope)
    {
        const std::vector<int>* pList = ScopeSymbols(Scope, false);
        return pList ? pList->size() : 0;
    }
    // Check false: the name is known to be no function's yet.
    int AddFunc(const char* pName, bool IsHost, bool Check = true);
    sFuncNode* GetFuncByName(const char* pName);
    sFuncNode* GetFuncByIndex(int Index);

    int AddICodeInstr(int Scope, ZOLT::INSTRUCTIONS Opcode, bool Append = true);
    void AddICodeOp(int Scope, int Position, const ZOLT::sOp& Op);
    // Appends an instruction with up to three operands (null ones are left
    // out) in one step: the same as AddICodeInstr and AddICodeOp.
    void AppendICodeInstr(int Scope, ZOLT::INSTRUCTIONS Opcode, const ZOLT::sOp* pA, const ZOLT::sOp* pB,
                          const ZOLT::sOp* pC)
    {
        // The function code goes to is nearly always the one of the last call.
        if ((Scope != m_LastScope || !m_pLastFunc) && !SelectFunc(Scope))
            return;
        static_assert(MAX_INSTR_OPERANDS >= 3, "an instruction takes three operands");
        // Made whole in registers, then written once.
        uint32_t Value[MAX_INSTR_OPERANDS] = {};
        uint32_t Head = static_cast<uint32_t>(Opcode);
        uint32_t n = 0;
        auto Put = [&](const ZOLT::sOp& Op) {
            const sCodeOp Code = CodeOpOf(Op);
            Head |= static_cast<uint32_t>(Code.Type) << (sICodeNode::OP_TYPE_SHIFT + sICodeNode::OP_TYPE_BITS * n);
            Value[n++] = static_cast<uint32_t>(Code.Value);
        };
        if (pA)
            Put(*pA);
        if (pB)
            Put(*pB);
        if (pC)
            Put(*pC);
        m_pLastFunc->ICodeStream.PushInstr(m_CodeArena, Head | n << sICodeNode::COUNT_SHIFT, n, Value[0], Value[1],
                                           Value[2]);
    }
    void AddICodeJumpTarget(int Scope, int Label)
    {
        if ((Scope != m_LastScope || !m_pLastFunc) && !SelectFunc(Scope))
            return;
        m_pLastFunc->ICodeStream.push_back(m_CodeArena, sICodeNode::Mark(ICODE_NODE_JUMP_TARGET, Label));
        ++m_JumpTargets;
    }
    void AddICodeAsmCode(int Scope, const char* pText);

    int AddString(const std::string& Text);

    // Puts the global-scope code, and the temporaries it uses, at the start
    // of the main function, creating _MAIN when there is none.
    void MoveGlobalCodeToMain();
    // Renaming the symbols of a scope: drop their name keys, rename, then
    // key them again.
    void UnkeySymbols(int Scope);
    void RekeySymbols(int Scope);

    void Free();

    // Adds the array set-up (and a _MAIN function when a global array needs
    // one), so it is called once per intermediate code.
    std::string CodeEmission();
    // The image the assembler would build from CodeEmission's text, built
    // straight from this code, which it leaves unchanged. Null, with
    // nothing logged, when the code holds anything it does not take
    // (an asm block, or what the assembler would refuse, warn about or
    // read otherwise): the text route then gives the image or the report.
    // AssemblerTables false leaves out the symbol and label tables that
    // only assembling reads: an image that is to be run needs neither (one
    // read from a ZES file has none), and a long script's tables are much
    // of the memory its load touches.
    ZOLT::cScript* ImageEmission(bool AssemblerTables = true);

    // Before the tables whose code lies in it.
    cCodeArena m_CodeArena;
    std::vector<std::string> m_StringTable;
    std::vector<std::string> m_AsmTable; // texts of asm blocks, as collected
    std::deque<sFuncNode> m_FuncTable;
    std::deque<sSymbolNode> m_SymbolTable;
    sScriptHeader m_ScriptHeader;
    // Jump targets placed (a hint for the image's tables of labels).
    size_t m_JumpTargets = 0;

private:
    class cWriter;
    class cImageBuilder;
    sCodeOp MakeCodeOp(const ZOLT::sOp& Op);
    // The emitted text, written through one writer into one buffer.
    void EmitOperand(cWriter& Out, const sCodeOp& Op);
    void EmitNode(cWriter& Out, const sICodeNode& Node);
    void AppendElement(cWriter& Out, const ZOLT::sElement* pElement, bool WithName);
    void AppendScopeSymbols(cWriter& Out, int Scope, SYMBOL_TYPE Type);
    void AppendFunc(cWriter& Out, sFuncNode* pFunc);

    // Names looked up without regard to case, each within a scope: an open
    // hash table of slots that hold an entry's index and the hash of its
    // name in its scope, with no allocation per name. The name and the
    // scope are read from the entry (in a table that only grows, so it
    // stays where it is) when the hash agrees: an entry's scope changes
    // only while it is out of the table.
    class cNameIndex
    {
    public:
        struct sEntry
        {
            std::string_view Name;
            int Scope;
        };
        typedef sEntry (*tEntryOf)(const cICode& Code, int Index);
        cNameIndex(const cICode& Code, tEntryOf EntryOf) : m_Code(Code), m_EntryOf(EntryOf) {}
        cNameIndex(const cNameIndex&) = delete;
        cNameIndex& operator=(const cNameIndex&) = delete;
        // The index stored for the name in the scope, or -1.
        // A name's hash in a scope and its length.
        struct sKey
        {
            uint32_t Hash;
            size_t Length;
        };
        static sKey KeyOf(const char* pName, int Scope);
        int Find(const char* pName, int Scope) const { return Find(pName, Scope, KeyOf(pName, Scope)); }
        int Find(const char* pName, int Scope, const sKey& Key) const;
        // Find for a name in lower case (as the lexer keeps identifiers).
        int FindLower(const char* pName, int Scope) const;
        // False (and nothing stored) when the name is in the scope already.
        bool Insert(const char* pName, int Scope, int Index);
        // Insert for a name known to be absent from the scope; Hash is
        // its key's.
        void InsertNew(const char* pName, int Scope, int Index);
        void InsertNew(int Index, uint32_t Hash);
        // Drops the entry of Index, found by its name as it is now.
        void Erase(const char* pName, int Scope, int Index);
        void Clear();

    private:
        // 8 bytes: a long script's names make this table large, and each
        // of its slots is fresh memory.
        struct sSlot
        {
            uint32_t Hash = 0;
            int32_t Index = EMPTY;
        };
        sEntry EntryOf(int Index) const { return m_EntryOf(m_Code, Index); }
        const cICode& m_Code;
        tEntryOf m_EntryOf;
        static constexpr int32_t EMPTY = -1;
        static constexpr int32_t ERASED = -2;
        static uint32_t HashOf(const char* pName, int Scope);
        void Grow();
        std::vector<sSlot> m_Slots; // a power of two in size, or empty
        size_t m_Used = 0;          // slots not empty, erased ones included
    };
    static cNameIndex::sEntry FuncEntry(const cICode& Code, int Index)
    {
        return {Code.m_FuncTable[static_cast<size_t>(Index - 1)].Name, 0};
    }
    static cNameIndex::sEntry SymbolEntry(const cICode& Code, int Index)
    {
        const sSymbolNode& Symbol = Code.m_SymbolTable[static_cast<size_t>(Index)];
        return {Code.Ident(Symbol), Symbol.Scope};
    }
    // The symbols' names, each followed by a NUL, in the order they were
    // given.
    std::string m_NameText;
    cNameIndex m_FuncByName{*this, &FuncEntry}; // scope 0
    cNameIndex m_SymbolByScope{*this, &SymbolEntry};
    // Symbol indices of each scope in creation order, so emitting one
    // function does not walk every symbol of the script.
    cScopeLists m_SymbolsByScope;
    // The list of a scope (made when Make is set), or null. The last one
    // asked for is kept: the lists stay in place until erased.
    std::vector<int>* ScopeSymbols(int Scope, bool Make);
    // The element operands of the code (their index chains), by the
    // payload of their sCodeOp.
    std::vector<ZOLT::sOp> m_ElementOps;
    // The symbol names by index while CodeEmission runs: where each lies
    // in m_NameText, which then ends with room for a short name's
    // fixed-size copy. Read apart from the symbols, whose other members
    // emission mostly does not need.
    struct sEmitName
    {
        uint32_t At;
        uint32_t Length;
    };
    std::vector<sEmitName> m_EmitNames;
    int m_LastListScope = 0;
    std::vector<int>* m_pLastList = nullptr;
    // The symbols of the scope last looked through, each with the first
    // characters of its name folded into one word, so the look reads
    // neither the symbol table nor the names. It follows the scope's list,
    // which only grows until the scope is renamed or moved (then it is
    // dropped); Scope 0 means none.
    struct sScanEntry
    {
        uint64_t Key;
        size_t Length;
        sSymbolNode* pSymbol;
    };
    int m_ScanScope = 0;
    std::vector<sScanEntry> m_ScanList;
    void AddScanEntry(sSymbolNode& Symbol);
    sSymbolNode* ScanFor(const char* pIdent, uint64_t Key, size_t Length);
    void DropScan()
    {
        m_ScanScope = 0;
        m_ScanList.clear();
    }
    sFuncNode m_GlobalCode;
    // The function AppendICodeInstr wrote to last (functions stay in place:
    // the table is a deque that only grows).
    int m_LastScope = 0;
    sFuncNode* m_pLastFunc = nullptr;
    // MakeCodeOp, with the plain operands made in place.
    sCodeOp CodeOpOf(const ZOLT::sOp& Op)
    {
        if (Op.type == ZOLT::OP_TYPE_ELEMENT || Op.type == ZOLT::OP_TYPE_FLOAT)
            return MakeCodeOp(Op);
        sCodeOp Code;
        Code.Type = Op.type;
        Code.Value = Op.IsOwned() ? 0 : Op.IntLiteral;
        return Code;
    }
    // Makes the function of Scope the one AppendICodeInstr writes to;
    // false when there is none.
    bool SelectFunc(int Scope);
};

} // namespace ZOLTC

#endif
