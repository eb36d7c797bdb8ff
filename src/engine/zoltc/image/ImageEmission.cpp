// The second back end: the script image built straight from the
// intermediate code, as the assembler builds it from the emitted text
// (pass 1's tables, then pass 2's instructions), without writing the text
// and reading it back. It takes only what it can prove the text route
// takes silently and reads the same way; for anything else it gives up
// and the caller takes the text route, which then gives the image or the
// report.
//
// The text route (CodeEmission, then the assembler) is the reference: it
// defines the image, and this route, with ImageReading's restatement of how
// the assembler reads the text, only reaches the same image without the
// text. Differential tests keep the two equal: image_test.cpp in
// tests/engine/compiler builds every bundled script, mutated scripts and
// the edge cases both ways and requires the same bytes, tables and reports,
// and the compiler fuzz target compares the two images of every input.
#include "zoltc/ICode.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "DeDazazoZar/AsmChars.h"
#include "DeDazazoZar/Assembler.h"
#include "DeDazazoZar/Script.h"
#include "zoltc/image/ImageReading.h"

namespace ZOLTC
{

namespace
{

// Names of one kind by (scope, upper-case name): an open hash table of
// positions in the builder's table of that kind, which holds the names and
// their scopes. Names are compared in upper case, as the assembler keys
// them, so neither an entry's name nor the one looked for need be in it.
class cImageNames
{
public:
    // Empties the table, sized for Names: a table of that size already
    // has only its taken slots emptied (a function's few names, where a
    // fill of every slot would cost more than keying them).
    void Reserve(size_t Names)
    {
        size_t Slots = MIN_SLOTS;
        while (Slots < 2 * Names + 2)
            Slots *= 2;
        if (Slots == m_Slots.size())
            for (uint32_t i : m_Taken)
                m_Slots[i].Position = EMPTY;
        else
            m_Slots.assign(Slots, sSlot{0, EMPTY});
        m_Taken.clear();
        m_Taken.reserve(Names);
    }
    // Position of the name in the scope, or -1; EntryAt(Position) gives
    // an entry's name and scope.
    template <class tEntryAt>
    Sint32 Find(uint32_t Hash, Sint32 Scope, std::string_view Name, const tEntryAt& EntryAt) const
    {
        const size_t Mask = m_Slots.size() - 1;
        for (size_t i = Hash & Mask;; i = (i + 1) & Mask)
        {
            const sSlot& Slot = m_Slots[i];
            if (Slot.Position == EMPTY)
                return -1;
            if (Slot.Hash == Hash)
            {
                const sEntry Entry = EntryAt(Slot.Position);
                if (Entry.Scope == Scope && SameUpper(Entry.Name, Name))
                    return Slot.Position;
            }
        }
    }
    // Adds a name known to be absent from its scope. A table holds the
    // names of one scope at a time (the globals, the functions, or the
    // function being written), so the scope takes no part in the slot.
    void Add(uint32_t Hash, Sint32 Position)
    {
        if (2 * (m_Taken.size() + 1) > m_Slots.size())
            Grow();
        const size_t Mask = m_Slots.size() - 1;
        size_t i = Hash & Mask;
        while (m_Slots[i].Position != EMPTY)
            i = (i + 1) & Mask;
        m_Slots[i] = sSlot{Hash, Position};
        m_Taken.push_back(static_cast<uint32_t>(i));
    }

    struct sEntry
    {
        std::string_view Name;
        Sint32 Scope;
    };

private:
    static bool SameUpper(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        const char* const Upper = ZOLT::AsmText::g_Chars.Upper;
        for (size_t i = 0; i < a.size(); ++i)
            if (Upper[static_cast<unsigned char>(a[i])] != Upper[static_cast<unsigned char>(b[i])])
                return false;
        return true;
    }
    // 8 bytes: the globals' table of a long script is large, and fresh
    // memory. The scope is the entry's.
    struct sSlot
    {
        uint32_t Hash;
        Sint32 Position;
    };
    static constexpr Sint32 EMPTY = -1;
    // Slots of the smallest table: a function's few names fit it.
    static constexpr size_t MIN_SLOTS = 16;
    void Grow()
    {
        std::vector<sSlot> Old;
        Old.swap(m_Slots);
        m_Slots.assign(Old.empty() ? MIN_SLOTS : 2 * Old.size(), sSlot{0, EMPTY});
        m_Taken.clear();
        for (const sSlot& Slot : Old)
            if (Slot.Position != EMPTY)
                Add(Slot.Hash, Slot.Position);
    }
    std::vector<sSlot> m_Slots;     // a power of two, at most half full
    std::vector<uint32_t> m_Taken;  // the slots holding a name
};

// Scope of the globals among the functions' numbers.
constexpr Sint32 GLOBAL_SCOPE = -1;
// A symbol the text never declares.
constexpr Sint32 NOT_DECLARED = INT32_MIN;
// Label numbers the direct route keeps a table for, beyond the code's
// own size: the compiler numbers its labels from 0, so a larger number is
// no label of its and is left to the text route.
constexpr size_t LABEL_NUMBERS_PER_NODE = 4;
constexpr size_t LABEL_NUMBERS_SPARE = 1024;
// A jump to a label not yet placed waits in a chain through the jumps'
// own operands, each holding the next one's place as instruction * 4 +
// operand + 1 (0 ends it), so the place must fit in 31 bits.
constexpr size_t MAX_CHAINED_INSTRS = (size_t{1} << 29) - 1;

}  // namespace

class cICode::cImageBuilder
{
public:
    cImageBuilder(cICode& Code, bool AssemblerTables)
        : m_Code(Code), m_pInstrs(AssembledInstrs()), m_AssemblerTables(AssemblerTables)
    {
    }
    ZOLT::cScript* Build();

private:
    // A function as the text writes it, in the text's order.
    // 24 bytes: a script of many small functions has a plan for each.
    struct sPlan
    {
        sFuncNode* pFunc;        // null for the _MAIN emission adds
        Sint32 Index;            // the compiler's number (its symbols' scope)
        Sint32 Params = 0;       // counted with the locals
        Sint32 FirstLocal = 0;   // the locals' first place in the image's symbols
        bool IsMain = false;     // written last, with the global arrays' set-up
        bool HasArrays = false;  // a local array needs setting up
    };
    // The plan's symbols, or null when it has none.
    const std::vector<int>* SymbolsOf(const sPlan& Plan) const { return m_Code.m_SymbolsByScope.Find(Plan.Index); }
    // A symbol's declaration in the image.
    struct sDecl
    {
        Sint32 Scope = NOT_DECLARED;  // GLOBAL_SCOPE or the image's function number
        Sint32 Stack = 0;
    };

    bool Plan();
    // Appends the symbol to the table of declarations, named as the lexer
    // reads it; false unless the name is an identifier.
    bool AppendSymbol(int Symbol, Sint32 Scope, Sint32 Stack);
    // Keys the declaration at Position in Names; false when its scope
    // has that name already. A local named like a global marks its function.
    bool KeySymbol(Sint32 Position, cImageNames& Names, Sint32 Scope);
    bool AddFunction(size_t Image);
    bool EmitFunction(size_t Image);
    [[gnu::always_inline]] bool EmitInstr(const sICodeNode& Node, Sint32 Func);
    bool EmitSetSize(int Symbol, Sint32 Func);
    bool EmitLabel(Sint32 Label, Sint32 Func);
    bool Operand(const sCodeOp& Code, Uint32 Mask, Sint32 Func, Uint8 Position, ZOLT::sOp& Op);
    // Stack index of the variable the assembler finds for the symbol's
    // name in the function; false when it finds none.
    bool Resolve(int Symbol, Sint32 Func, Sint32& Stack);
    bool ResolveByName(int Symbol, Sint32 Func, Sint32& Stack);
    // The code's symbol declared as the global of that name (a NUL ends
    // it), or -1. The code's own table of names serves: every global is
    // checked to be the one it finds under the global's name.
    int GlobalNamed(const char* pName) const
    {
        const int Symbol = m_Code.m_SymbolByScope.Find(pName, 0);
        return Symbol >= 0 && m_Decls[static_cast<size_t>(Symbol)].Scope == GLOBAL_SCOPE ? Symbol : -1;
    }
    bool BuildElement(const ZOLT::sElement* pFrom, Sint32 ArrayStack, int Depth, Sint32 Func, ZOLT::sElement*& pOut);

    cICode& m_Code;
    const sImageInstr* m_pInstrs;  // by opcode
    // Whether the image gets the assembler's symbol and label tables, which
    // only assembling reads.
    bool m_AssemblerTables;
    std::unique_ptr<ZOLT::cScript> m_pScript;
    std::vector<sPlan> m_Plans;
    size_t m_Nodes = 0;                  // the most the plans may write
    std::vector<int> m_GlobalArrays;     // in declaration order
    std::vector<sDecl> m_Decls;          // by symbol index
    std::vector<Sint32> m_ImageFunc;     // by the compiler's number - 1: image function, or -1
    std::vector<Sint32> m_HostSlot;      // by the compiler's number - 1: host-call entry, or -1
    // The declarations in the order the assembler declares them (its
    // symbol table's order): what the builder looks names up in, and the
    // image's symbol table if it wants one. 8 bytes each: the name is the
    // code's own (the assembler's is its upper case), the scope and the
    // place are in m_Decls.
    struct sDeclared
    {
        int32_t Symbol;  // in the code's symbol table
        uint32_t Hash;   // of the upper-case name
    };
    std::vector<sDeclared> m_Declared;
    cImageNames::sEntry DeclaredAt(Sint32 i) const
    {
        const sDeclared& Declared = m_Declared[static_cast<size_t>(i)];
        return cImageNames::sEntry{m_Code.Ident(m_Code.m_SymbolTable[static_cast<size_t>(Declared.Symbol)]),
                                   m_Decls[static_cast<size_t>(Declared.Symbol)].Scope};
    }
    void WriteSymbols();
    // Names of the function being written: a small table a function's
    // look-ups stay within.
    cImageNames m_LocalNames;
    cImageNames m_FuncNames;
    // A label as placed: by its number, the function that placed it last
    // (or -1) and where; in placing order, the image's label table, which
    // is written once its size is known rather than grown (and moved) as
    // the labels come.
    struct sPlaced
    {
        Sint32 Label;
        Sint32 Func;
        Sint32 Target;
    };
    // The labels of the function being written, by number less
    // m_LabelBase: a window over the numbers it uses (the compiler numbers
    // a function's labels together), reused from function to function, so
    // a long script has no table over all its labels. An entry is the
    // function's when Func is its number (placed: Value is the target) or
    // -2 less it (jumps wait for it: Value is their chain, see
    // MAX_CHAINED_INSTRS); any other is a label the function has not met.
    struct sLabelAt
    {
        Sint32 Func;
        Sint32 Value;
    };
    std::vector<sLabelAt> m_LabelAt;
    Sint32 m_LabelBase = 0;
    bool m_LabelsMet = false;   // by the function being written; else m_LabelBase is unset
    size_t m_WaitingLabels = 0; // labels of that function jumps wait for
    // The entry of a label in the window, which grows to take it; null
    // for a number beyond those the direct route keeps.
    sLabelAt* LabelEntry(Sint32 Label)
    {
        if (m_LabelsMet && Label >= m_LabelBase && static_cast<size_t>(Label) < m_LabelLimit &&
            static_cast<size_t>(Label - m_LabelBase) < m_LabelAt.size())
            return &m_LabelAt[static_cast<size_t>(Label - m_LabelBase)];
        return WidenLabels(Label);
    }
    sLabelAt* WidenLabels(Sint32 Label);
    std::vector<sPlaced> m_Placed;
    size_t m_LabelLimit = 0;
    void WriteLabels();
    bool m_FuncShadows = false;    // a local of that function is named like a global
    // The operands of the instruction being written that the usual cases
    // do not make: plain values between instructions (what Operand writes
    // over).
    ZOLT::sOp m_Ops[MAX_INSTR_OPERANDS];
    std::string m_Upper;           // scratch for a name
    std::string m_Text;            // scratch for a string operand
};

ZOLT::cScript* cICode::ImageEmission(bool AssemblerTables)
{
    try
    {
        cImageBuilder Builder(*this, AssemblerTables);
        return Builder.Build();
    }
    catch (const std::bad_alloc&)
    {
        // The text route tries again and reports what it cannot do.
        return nullptr;
    }
}

bool cICode::cImageBuilder::Plan()
{
    const sScriptHeader& Header = m_Code.m_ScriptHeader;
    const size_t FuncCount = m_Code.m_FuncTable.size();
    sFuncNode* pMain = nullptr;
    if (Header.IsMainFuncPresent)
    {
        if (Header.MainFuncIndex < 1 || static_cast<size_t>(Header.MainFuncIndex) > FuncCount)
            return false;
        pMain = &m_Code.m_FuncTable[static_cast<size_t>(Header.MainFuncIndex - 1)];
    }
    // A scope's symbol list, or null when it has none: scope 0 for the
    // globals, then the compiler's function numbers, and the one of a
    // _MAIN emission would add.
    auto Symbols = [this](Sint32 Scope) -> const std::vector<int>* { return m_Code.m_SymbolsByScope.Find(Scope); };
    if (const std::vector<int>* pGlobals = Symbols(0))
        for (int Symbol : *pGlobals)
        {
            const sSymbolNode& Node = m_Code.m_SymbolTable[static_cast<size_t>(Symbol)];
            if (Node.Type == SYMBOL_TYPE_VAR && Node.Size > 0)
                m_GlobalArrays.push_back(Symbol);
        }
    // Emission adds a _MAIN for the global arrays' set-up when there is
    // none; one of that name already there is left to it.
    const bool AddedMain = !Header.IsMainFuncPresent && !m_GlobalArrays.empty();
    if (AddedMain && m_Code.m_FuncByName.Find("_MAIN", 0) >= 0)
        return false;
    m_Plans.reserve(FuncCount + 1);
    // The nodes each plan may write (its code, its symbols, a closing
    // brace) are counted here, while its function is at hand: a long
    // script's functions are not in the cache for another walk.
    m_Nodes = m_GlobalArrays.size();
    auto Add = [this](sFuncNode* pFunc, Sint32 Index, const std::vector<int>* pSymbols, bool IsMain)
    {
        sPlan& Plan = m_Plans.emplace_back();
        Plan.pFunc = pFunc;
        Plan.Index = Index;
        Plan.IsMain = IsMain;
        m_Nodes += 1 + (pFunc ? pFunc->CodeSize() : 0) + (pSymbols ? pSymbols->size() : 0);
    };
    for (sFuncNode& Func : m_Code.m_FuncTable)
        if (!Func.IsHostAPI && &Func != pMain)
            Add(&Func, Func.Index, Symbols(Func.Index), false);
    if (pMain)
        Add(pMain, pMain->Index, Symbols(pMain->Index), true);
    else if (AddedMain)
    {
        const Sint32 Index = static_cast<Sint32>(FuncCount + 1);
        Add(nullptr, Index, Symbols(Index), true);
    }
    return true;
}

bool cICode::cImageBuilder::AppendSymbol(int Symbol, Sint32 Scope, Sint32 Stack)
{
    // Declarations take identifiers alone.
    uint32_t Hash;
    if (UpperWord(m_Code.Ident(m_Code.m_SymbolTable[static_cast<size_t>(Symbol)]), m_Upper, Hash) != WORD_IDENT)
        return false;
    m_Declared.push_back(sDeclared{Symbol, Hash});
    m_Decls[static_cast<size_t>(Symbol)] = sDecl{Scope, Stack};
    return true;
}

bool cICode::cImageBuilder::KeySymbol(Sint32 Position, cImageNames& Names, Sint32 Scope)
{
    auto EntryAt = [this](Sint32 i) { return DeclaredAt(i); };
    const sDeclared& Declared = m_Declared[static_cast<size_t>(Position)];
    const std::string_view Name = m_Code.Ident(m_Code.m_SymbolTable[static_cast<size_t>(Declared.Symbol)]);
    if (Names.Find(Declared.Hash, Scope, Name, EntryAt) >= 0)
        return false;
    Names.Add(Declared.Hash, Position);
    if (!m_FuncShadows && m_pScript->m_ScriptHeader.GlobalDataSize > 0 &&
        GlobalNamed(m_Code.IdentText(m_Code.m_SymbolTable[static_cast<size_t>(Declared.Symbol)])) >= 0)
        m_FuncShadows = true;
    return true;
}

void cICode::cImageBuilder::WriteSymbols()
{
    std::vector<ZOLT::sSymbolNode>& Symbols = m_pScript->m_SymbolTable;
    Symbols.reserve(m_Declared.size());
    for (const sDeclared& Declared : m_Declared)
    {
        ZOLT::sSymbolNode& Node = Symbols.emplace_back();
        Node.index = static_cast<Sint32>(Symbols.size() - 1);
        uint32_t Hash;
        UpperWord(m_Code.Ident(m_Code.m_SymbolTable[static_cast<size_t>(Declared.Symbol)]), Node.ident, Hash);
        Node.size = 1;
        const sDecl& Decl = m_Decls[static_cast<size_t>(Declared.Symbol)];
        Node.stackindex = Decl.Stack;
        Node.funcindex = Decl.Scope;
    }
}

bool cICode::cImageBuilder::AddFunction(size_t Image)
{
    // Pass 1's "Func" line and the locals after it.
    ZOLT::cScript& Script = *m_pScript;
    sPlan& Plan = m_Plans[Image];
    const Sint32 Func = static_cast<Sint32>(Image);
    ZOLT::sFuncNode& Node = Script.m_FuncTable.emplace_back();
    Node.index = Func;
    static const std::string MAIN_NAME = "_MAIN";
    uint32_t Hash;
    if (UpperWord(Plan.pFunc ? Plan.pFunc->Name : MAIN_NAME, Node.name, Hash) == WORD_NONE)
        return false;
    // Functions are all of one scope.
    auto EntryAt = [&Script](Sint32 i) {
        return cImageNames::sEntry{Script.m_FuncTable[static_cast<size_t>(i)].name, GLOBAL_SCOPE};
    };
    if (m_FuncNames.Find(Hash, GLOBAL_SCOPE, Node.name, EntryAt) >= 0)
        return false;
    m_FuncNames.Add(Hash, Func);
    if (Plan.pFunc)
        m_ImageFunc[static_cast<size_t>(Plan.Index - 1)] = Func;
    ZOLT::sScriptHeader& Header = Script.m_ScriptHeader;
    const bool IsMain = Node.name == MAIN_NAME;
    if (IsMain)
    {
        Header.IsMainFuncPresent = true;
        Header.MainFuncIndex = Func;
    }
    Plan.FirstLocal = static_cast<Sint32>(m_Declared.size());
    const std::vector<int>* pSymbols = SymbolsOf(Plan);
    if (!pSymbols)
        return true;
    Uint32 Locals = 0;
    Sint32 Params = 0;
    for (int Symbol : *pSymbols)
    {
        const sSymbolNode& Sym = m_Code.m_SymbolTable[static_cast<size_t>(Symbol)];
        if (Sym.Type == SYMBOL_TYPE_PARAM)
        {
            // Counted by pass 1, declared by pass 2.
            if (IsMain || Params >= ZOLT::MAX_FUNC_PARAMS)
                return false;
            ++Params;
        }
        else if (Sym.Type == SYMBOL_TYPE_VAR)
        {
            // Keyed (and told apart) when the function is written.
            if (Locals >= ZOLT::ZES_MAX_LOCALS || !AppendSymbol(Symbol, Func, -static_cast<Sint32>(Locals + 2)))
                return false;
            ++Locals;
            Plan.HasArrays |= Sym.Size > 0;
        }
    }
    Node.localdatasize = Locals;
    Node.paramcount = static_cast<Uint8>(Params);
    Plan.Params = Params;
    return true;
}

ZOLT::cScript* cICode::cImageBuilder::Build()
{
    m_pScript.reset(new ZOLT::cScript());
    ZOLT::cScript& Script = *m_pScript;
    if (!Plan())
        return nullptr;
    m_Decls.resize(m_Code.m_SymbolTable.size());
    m_ImageFunc.assign(m_Code.m_FuncTable.size(), -1);
    m_HostSlot.assign(m_Code.m_FuncTable.size(), -1);
    m_Declared.reserve(m_Code.m_SymbolTable.size());
    m_FuncNames.Reserve(m_Plans.size());
    m_LabelLimit = LABEL_NUMBERS_PER_NODE * m_Nodes + LABEL_NUMBERS_SPARE;
    // The compiler numbers its labels from 0, one per target it places:
    // the table of placed labels takes its size at once instead of
    // growing (and moving) as the labels come.
    if (m_AssemblerTables)
        m_Placed.reserve(m_Code.m_JumpTargets);
    // A function's window spans about the labels it places, at most all
    // of them: room for that at once, so a long function's window widens
    // without being copied through fresh memory at each step (room left
    // untouched costs nothing).
    m_LabelAt.reserve(std::min(m_LabelLimit, m_Code.m_JumpTargets));
    // The operands are not reserved: the pool's blocks grow without moving
    // anything, and a block as large as the bound would come from fresh
    // pages where the small first blocks take memory the compiler let go.
    Script.m_InstrStream.reserve(m_Nodes);
    Script.m_FuncTable.reserve(m_Plans.size());

    // Pass 1: the globals, then each function with its locals.
    ZOLT::sScriptHeader& Header = Script.m_ScriptHeader;
    if (const std::vector<int>* pGlobals = m_Code.m_SymbolsByScope.Find(0))
        for (int Symbol : *pGlobals)
        {
            const sSymbolNode& Node = m_Code.m_SymbolTable[static_cast<size_t>(Symbol)];
            if (Node.Type != SYMBOL_TYPE_VAR)
                continue;
            // A global another of the scope's names hides (the same but
            // for case, or not found as itself) is left to the text route.
            if (Header.GlobalDataSize >= ZOLT::ZES_MAX_GLOBALS ||
                !AppendSymbol(Symbol, GLOBAL_SCOPE, Header.GlobalDataSize) ||
                m_Code.m_SymbolByScope.Find(m_Code.IdentText(Node), 0) != Symbol)
                return nullptr;
            ++Header.GlobalDataSize;
        }
    for (size_t Image = 0; Image < m_Plans.size(); ++Image)
        if (!AddFunction(Image))
            return nullptr;
    // Pass 2: parameters and instructions, function by function.
    for (size_t Image = 0; Image < m_Plans.size(); ++Image)
        if (!EmitFunction(Image))
            return nullptr;
    if (m_AssemblerTables)
    {
        WriteSymbols();
        WriteLabels();
    }
    return m_pScript.release();
}

bool cICode::cImageBuilder::EmitFunction(size_t Image)
{
    ZOLT::cScript& Script = *m_pScript;
    const sPlan& Plan = m_Plans[Image];
    const Sint32 Func = static_cast<Sint32>(Image);
    ZOLT::sFuncNode& Node = Script.m_FuncTable[Image];
    Node.entrypoint = static_cast<Uint32>(Script.m_InstrStream.size());
    Node.stackframesize = Node.paramcount + Node.localdatasize + 1;
    // The function's names: its locals, then its parameters as pass 2
    // declares them.
    m_FuncShadows = false;
    m_LocalNames.Reserve(Node.localdatasize + static_cast<size_t>(Plan.Params));
    for (Uint32 i = 0; i < Node.localdatasize; ++i)
        if (!KeySymbol(Plan.FirstLocal + static_cast<Sint32>(i), m_LocalNames, Func))
            return false;
    if (Plan.Params > 0)
    {
        Sint32 Params = 0;
        for (int Symbol : *SymbolsOf(Plan))
            if (m_Code.m_SymbolTable[static_cast<size_t>(Symbol)].Type == SYMBOL_TYPE_PARAM)
            {
                if (!AppendSymbol(Symbol, Func, -(Params + static_cast<Sint32>(Node.localdatasize) + 3)) ||
                    !KeySymbol(static_cast<Sint32>(m_Declared.size() - 1), m_LocalNames, Func))
                    return false;
                ++Params;
            }
    }
    if (Plan.HasArrays)
    {
        // Emission puts each local array's set-up at the very front (the
        // last declared first), then, in _MAIN, the global arrays' (the
        // same way), then what the compiler put in front.
        const std::vector<int>& Symbols = *SymbolsOf(Plan);
        for (size_t i = Symbols.size(); i-- > 0;)
        {
            const sSymbolNode& Sym = m_Code.m_SymbolTable[static_cast<size_t>(Symbols[i])];
            if (Sym.Type == SYMBOL_TYPE_VAR && Sym.Size > 0 && !EmitSetSize(Symbols[i], Func))
                return false;
        }
    }
    if (Plan.IsMain)
        for (size_t i = m_GlobalArrays.size(); i-- > 0;)
            if (!EmitSetSize(m_GlobalArrays[i], Func))
                return false;
    m_LabelsMet = false;
    m_WaitingLabels = 0;
    bool Ok = true;
    if (Plan.pFunc)
    {
        const std::vector<sICodeNode>& Front = Plan.pFunc->Front();
        for (size_t i = Front.size(); Ok && i-- > 0;)
            Ok = EmitInstr(Front[i], Func);
        Ok = Ok && Plan.pFunc->ICodeStream.All([&](const sICodeNode& Code) { return EmitInstr(Code, Func); });
    }
    if (!Ok)
        return false;
    // The closing brace.
    ZOLT::sInstr& Close = Script.m_InstrStream.emplace_back();
    const ZOLT::sScriptHeader& Header = Script.m_ScriptHeader;
    if (Header.IsMainFuncPresent && Func == Header.MainFuncIndex)
    {
        Close.opcode = ZOLT::INSTR_EXIT;
        const ZOLT::sOp Zero;
        Close.oplist.Pack(&Zero, 1);  // Exit 0
    }
    else
        Close.opcode = ZOLT::INSTR_RET;
    // A jump to a label the function never placed.
    return m_WaitingLabels == 0;
}

bool cICode::cImageBuilder::EmitSetSize(int Symbol, Sint32 Func)
{
    const sSymbolNode& Sym = m_Code.m_SymbolTable[static_cast<size_t>(Symbol)];
    sICodeNode Node = sICodeNode::Instr(ZOLT::INSTR_SAS);
    Node.AddOp(sCodeOp{ZOLT::OP_TYPE_VAR, Sym.Index});
    Node.AddOp(sCodeOp{ZOLT::OP_TYPE_INT, Sym.Size});
    return EmitInstr(Node, Func);
}

cICode::cImageBuilder::sLabelAt* cICode::cImageBuilder::WidenLabels(Sint32 Label)
{
    if (Label < 0 || static_cast<size_t>(Label) >= m_LabelLimit)
        return nullptr;
    if (!m_LabelsMet)
    {
        m_LabelsMet = true;
        m_LabelBase = Label;
    }
    if (Label < m_LabelBase)
    {
        // Entries move up to make room below: at least as many as the
        // window holds, so a run of falling numbers moves them seldom.
        const size_t Room = std::min(std::max(static_cast<size_t>(m_LabelBase - Label), m_LabelAt.size()),
                                     static_cast<size_t>(m_LabelBase));
        m_LabelAt.insert(m_LabelAt.begin(), Room, sLabelAt{-1, 0});
        m_LabelBase -= static_cast<Sint32>(Room);
    }
    const size_t At = static_cast<size_t>(Label - m_LabelBase);
    if (At >= m_LabelAt.size())
    {
        // Labels come in rising numbers: room for many at once, within
        // the room reserved while that lasts.
        const size_t Wider = std::min(2 * m_LabelAt.size(), std::max(m_LabelAt.capacity(), At + 1));
        m_LabelAt.resize(std::min(m_LabelLimit, std::max(At + 1, Wider)), sLabelAt{-1, 0});
    }
    return &m_LabelAt[At];
}

bool cICode::cImageBuilder::EmitLabel(Sint32 Label, Sint32 Func)
{
    sLabelAt* pPlace = LabelEntry(Label);
    if (!pPlace || pPlace->Func == Func)
        return false;  // beyond the numbers kept, or placed twice in one function
    const Sint32 Target = static_cast<Sint32>(m_pScript->m_InstrStream.size());
    if (pPlace->Func == -2 - Func)
    {
        // The jumps that wait for it.
        std::vector<ZOLT::sInstr>& Instrs = m_pScript->m_InstrStream;
        for (Sint32 Link = pPlace->Value; Link != 0;)
        {
            const size_t At = static_cast<size_t>(Link - 1);
            ZOLT::cOpList& Ops = Instrs[At >> 2].oplist;
            Link = Ops.Payload(At & 3);
            Ops.SetPlain(At & 3, ZOLT::OP_TYPE_INSTR_INDEX, Target);
        }
        --m_WaitingLabels;
    }
    *pPlace = sLabelAt{Func, Target};
    if (m_AssemblerTables)
        m_Placed.push_back(sPlaced{Label, Func, Target});
    return true;
}

void cICode::cImageBuilder::WriteLabels()
{
    std::vector<ZOLT::sLabelNode>& Labels = m_pScript->m_LabelTable;
    Labels.reserve(m_Placed.size());
    for (const sPlaced& Placed : m_Placed)
    {
        // "_L" and the number's digits, as emission writes them.
        char Digits[16];
        size_t n = 0;
        for (Uint32 v = static_cast<Uint32>(Placed.Label); n == 0 || v > 0; v /= 10)
            Digits[sizeof(Digits) - 1 - n++] = static_cast<char>('0' + v % 10);
        Digits[sizeof(Digits) - 1 - n++] = 'L';
        Digits[sizeof(Digits) - 1 - n++] = '_';
        Labels.push_back(ZOLT::sLabelNode{static_cast<Sint32>(Labels.size()),
                                          std::string(Digits + sizeof(Digits) - n, n), Placed.Target, Placed.Func});
    }
}

inline bool cICode::cImageBuilder::EmitInstr(const sICodeNode& Code, Sint32 Func)
{
    switch (Code.Type())
    {
    case ICODE_NODE_INSTR: break;
    case ICODE_NODE_JUMP_TARGET: return EmitLabel(Code.Index(), Func);
    case ICODE_NODE_ASM_CODE: return false;  // only the assembler reads it
    default: return true;                    // emission writes nothing
    }
    const int Opcode = Code.Opcode();
    if (Opcode >= ZOLT::INSTR_COUNT)
        return false;
    const sImageInstr& Info = m_pInstrs[Opcode];
    if (!Info.Known || Code.OpCount() != Info.Count)
        return false;
    uint32_t Types = Code.Head >> sICodeNode::OP_TYPE_SHIFT;
    ZOLT::sInstr& Instr = m_pScript->m_InstrStream.emplace_back();
    Instr.opcode = Info.Opcode;
    // The operands go into the record, packed, as their types (four bits
    // each) and payloads; only a text or an element (made whole in m_Ops)
    // takes room in the pool.
    Uint16 Packed = 0;
    Sint32 Payloads[MAX_INSTR_OPERANDS];
    unsigned Whole = 0;  // bit i: operand i is in m_Ops, and cannot be packed
    // Read once: writing an operand could change them as far as the
    // compiler knows, and nothing here does.
    const sDecl* const pDecls = m_Decls.data();
    const size_t Decls = m_Decls.size();
    const bool Shadows = m_FuncShadows;
    const Uint8 Count = Info.Count;
    // The operand types shift down as they are read; an operand is made
    // whole only for Operand, which is seldom called.
    const int32_t* pValue = Code.Value;
    for (Uint8 i = 0; i < Count; ++i, Types >>= sICodeNode::OP_TYPE_BITS, ++pValue)
    {
        const uint8_t Type = static_cast<uint8_t>(Types & ((1u << sICodeNode::OP_TYPE_BITS) - 1));
        const int32_t Value = *pValue;
        const Uint32 Mask = Info.Mask[i];
        const int Shift = ZOLT::cOpList::PACKED_TYPE_BITS * i;
        // The usual operands (a variable the function names directly, a
        // number) here; the rest, with every check, in Operand.
        if (Type == ZOLT::OP_TYPE_VAR && (Mask & ZOLT::OPND_ALLOW_VARIABLE) && static_cast<Uint32>(Value) < Decls)
        {
            const sDecl& Decl = pDecls[static_cast<size_t>(Value)];
            if (Decl.Scope == Func || (Decl.Scope == GLOBAL_SCOPE && !Shadows))
            {
                Packed = static_cast<Uint16>(Packed | ZOLT::OP_TYPE_ABS_STACK_INDEX << Shift);
                Payloads[i] = Decl.Stack;
                continue;
            }
        }
        else if (Type == ZOLT::OP_TYPE_INT && (Mask & ZOLT::OPND_ALLOW_INT))
        {
            Packed = static_cast<Uint16>(Packed | ZOLT::OP_TYPE_INT << Shift);
            Payloads[i] = Value;
            continue;
        }
        ZOLT::sOp& Op = m_Ops[i];
        if (!Operand(sCodeOp{Type, Value}, Mask, Func, i, Op))
            return false;
        if (ZOLT::cOpList::Packable(Op))
        {
            Packed = static_cast<Uint16>(Packed | Op.type << Shift);
            Payloads[i] = Op.IntLiteral;
        }
        else
            Whole |= 1u << i;
    }
    if (Whole == 0)
    {
        Instr.oplist.PackPlain(Count, Packed, Payloads);
        return true;
    }
    m_pScript->PlaceOperands(Instr, Count);
    ZOLT::sOp* const pPlaced = Instr.oplist.data();
    for (Uint8 i = 0; i < Count; ++i)
        if (Whole & (1u << i))
        {
            pPlaced[i] = std::move(m_Ops[i]);
            m_Ops[i] = ZOLT::sOp();
        }
        else
        {
            const unsigned Type = (Packed >> (ZOLT::cOpList::PACKED_TYPE_BITS * i)) & ZOLT::cOpList::PACKED_TYPE_MASK;
            pPlaced[i].SetPlain(static_cast<Uint8>(Type), Payloads[i]);
        }
    return true;
}

bool cICode::cImageBuilder::Resolve(int Symbol, Sint32 Func, Sint32& Stack)
{
    if (Symbol < 0 || static_cast<size_t>(Symbol) >= m_Decls.size())
        return false;
    // The function's own symbol, or a global no local of the function
    // hides: what the assembler's look-up by name finds too.
    const sDecl& Decl = m_Decls[static_cast<size_t>(Symbol)];
    if (Decl.Scope == Func || (Decl.Scope == GLOBAL_SCOPE && !m_FuncShadows))
    {
        Stack = Decl.Stack;
        return true;
    }
    return ResolveByName(Symbol, Func, Stack);
}

bool cICode::cImageBuilder::ResolveByName(int Symbol, Sint32 Func, Sint32& Stack)
{
    // Only declared names are found, and those are identifiers.
    const sSymbolNode& Node = m_Code.m_SymbolTable[static_cast<size_t>(Symbol)];
    uint32_t Hash;
    if (UpperWord(m_Code.Ident(Node), m_Upper, Hash) == WORD_NONE)
        return false;
    auto EntryAt = [this](Sint32 i) { return DeclaredAt(i); };
    const Sint32 Local = m_LocalNames.Find(Hash, Func, m_Upper, EntryAt);
    const int Found = Local >= 0 ? m_Declared[static_cast<size_t>(Local)].Symbol : GlobalNamed(m_Code.IdentText(Node));
    if (Found < 0)
        return false;
    Stack = m_Decls[static_cast<size_t>(Found)].Stack;
    return true;
}

bool cICode::cImageBuilder::BuildElement(const ZOLT::sElement* pFrom, Sint32 ArrayStack, int Depth, Sint32 Func,
                                         ZOLT::sElement*& pOut)
{
    // ParseElement's reading of AppendElement's text, node by node.
    if (!pFrom || Depth > ZOLT::MAX_ELEMENT_DEPTH)
        return false;
    std::unique_ptr<ZOLT::sElement> Node(new ZOLT::sElement());
    Node->StackIndex = ArrayStack;
    switch (pFrom->ElementType)
    {
    case ZOLT::sElement::TYPE_NONE:
        Node->ElementType = ZOLT::sElement::TYPE_NONE;
        Node->Index = pFrom->Index;
        break;
    case ZOLT::sElement::TYPE_STACK_INDEX:
    {
        Sint32 Stack;
        if (!Resolve(pFrom->Index, Func, Stack))
            return false;
        Node->ElementType = ZOLT::sElement::TYPE_STACK_INDEX;
        Node->Index = Stack;
        break;
    }
    case ZOLT::sElement::TYPE_NESTED_ELEMENT:
    {
        const ZOLT::sElement* pNested = pFrom->pNested;
        Sint32 Stack;
        ZOLT::sElement* pBuilt = nullptr;
        if (!pNested || !Resolve(pNested->StackIndex, Func, Stack) ||
            !BuildElement(pNested, Stack, Depth + 1, Func, pBuilt))
            return false;
        Node->ElementType = ZOLT::sElement::TYPE_NESTED_ELEMENT;
        Node->pNested = pBuilt;
        break;
    }
    default: return false;
    }
    if (pFrom->pNext && !BuildElement(pFrom->pNext, ArrayStack, Depth + 1, Func, Node->pNext))
        return false;
    pOut = Node.release();
    return true;
}

bool cICode::cImageBuilder::Operand(const sCodeOp& Code, Uint32 Mask, Sint32 Func, Uint8 Position, ZOLT::sOp& Op)
{
    // ParseOperand's choices for the token each operand is written as.
    switch (Code.Type)
    {
    case ZOLT::OP_TYPE_INT:
        if (!(Mask & ZOLT::OPND_ALLOW_INT))
            return false;
        Op.type = ZOLT::OP_TYPE_INT;
        Op.IntLiteral = Code.Value;
        return true;
    case ZOLT::OP_TYPE_FLOAT:
    {
        if (!(Mask & ZOLT::OPND_ALLOW_FLOAT))
            return false;
        float Value;
        std::memcpy(&Value, &Code.Value, sizeof(Value));
        Op = ReadBackFloat(Value);
        return true;
    }
    case ZOLT::OP_TYPE_STRING_INDEX:
        if (!(Mask & ZOLT::OPND_ALLOW_STRING))
            return false;
        if (Code.Value < 0 || static_cast<size_t>(Code.Value) >= m_Code.m_StringTable.size())
            m_Text.clear();
        else if (!ReadBackString(m_Code.m_StringTable[static_cast<size_t>(Code.Value)], m_Text))
            return false;
        Op = m_Text;
        return true;
    case ZOLT::OP_TYPE_REG:
        if (!(Mask & ZOLT::OPND_ALLOW_RETVAL))
            return false;
        Op.type = ZOLT::OP_TYPE_REG;
        Op.Reg = 0;
        return true;
    case ZOLT::OP_TYPE_VAR:
    {
        Sint32 Stack;
        if (!(Mask & ZOLT::OPND_ALLOW_VARIABLE) || !Resolve(Code.Value, Func, Stack))
            return false;
        Op.type = ZOLT::OP_TYPE_ABS_STACK_INDEX;
        Op.StackIndex = Stack;
        return true;
    }
    case ZOLT::OP_TYPE_ELEMENT:
    {
        if (!(Mask & ZOLT::OPND_ALLOW_VARIABLE) || (Mask & ZOLT::OPND_DENY_ELEMENT) || Code.Value < 0 ||
            static_cast<size_t>(Code.Value) >= m_Code.m_ElementOps.size())
            return false;
        const ZOLT::sElement* pRoot = m_Code.m_ElementOps[static_cast<size_t>(Code.Value)].pElementLiteral;
        Sint32 Stack;
        ZOLT::sElement* pChain = nullptr;
        if (!pRoot || !Resolve(pRoot->StackIndex, Func, Stack) || !BuildElement(pRoot, Stack, 1, Func, pChain))
            return false;
        Op.type = ZOLT::OP_TYPE_ELEMENT;
        Op.pElementLiteral = pChain;
        return true;
    }
    case ZOLT::OP_TYPE_FUNC_INDEX:
    {
        // A word that is no variable, label or register here.
        if (Code.Value < 1 || static_cast<size_t>(Code.Value) > m_Code.m_FuncTable.size() ||
            (Mask & (ZOLT::OPND_ALLOW_VARIABLE | ZOLT::OPND_ALLOW_LABEL | ZOLT::OPND_ALLOW_RETVAL)))
            return false;
        const size_t Callee = static_cast<size_t>(Code.Value - 1);
        if (Mask & ZOLT::OPND_ALLOW_FUNCTION)
        {
            if (m_ImageFunc[Callee] < 0)
                return false;
            Op.type = ZOLT::OP_TYPE_FUNC_INDEX;
            Op.FuncIndex = m_ImageFunc[Callee];
            return true;
        }
        if (!(Mask & ZOLT::OPND_ALLOW_HOSTCALL))
            return false;
        if (m_HostSlot[Callee] < 0)
        {
            uint32_t Hash;
            if (UpperWord(m_Code.m_FuncTable[Callee].Name, m_Upper, Hash) == WORD_NONE)
                return false;
            std::vector<std::string>& Hosts = m_pScript->m_HostAPICallTable;
            size_t Slot = 0;
            while (Slot < Hosts.size() && Hosts[Slot] != m_Upper)
                ++Slot;
            if (Slot == Hosts.size())
                Hosts.push_back(m_Upper);
            m_HostSlot[Callee] = static_cast<Sint32>(Slot);
        }
        Op.type = ZOLT::OP_TYPE_HOST_API_CALL_INDEX;
        Op.HostAPICallIndex = m_HostSlot[Callee];
        return true;
    }
    case ZOLT::OP_TYPE_JUMP_TARGET_INDEX:
    {
        if (Code.Value < 0 || (Mask & ZOLT::OPND_ALLOW_VARIABLE) || !(Mask & ZOLT::OPND_ALLOW_LABEL))
            return false;
        sLabelAt* pLabel = LabelEntry(Code.Value);
        const size_t Instr = m_pScript->m_InstrStream.size() - 1;
        if (!pLabel || Instr > MAX_CHAINED_INSTRS)
            return false;
        Op.type = ZOLT::OP_TYPE_INSTR_INDEX;
        if (pLabel->Func == Func)
        {
            Op.InstrIndex = pLabel->Value;
            return true;
        }
        // The label's place, once it is placed: until then the operand
        // holds the chain of jumps that wait for it.
        if (pLabel->Func != -2 - Func)
        {
            *pLabel = sLabelAt{-2 - Func, 0};
            ++m_WaitingLabels;
        }
        Op.InstrIndex = pLabel->Value;
        pLabel->Value = static_cast<Sint32>((Instr << 2 | Position) + 1);
        return true;
    }
    default: return false;  // emission writes nothing the assembler takes
    }
}

}  // namespace ZOLTC
