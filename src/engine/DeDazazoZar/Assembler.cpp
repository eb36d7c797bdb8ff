// The assembler's instruction table, its error reports and its two passes.
#include "DeDazazoZar/Assembler.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "framework/Logger.h"
#include "framework/Util.h"

namespace ZOLT
{

namespace
{

// Operand masks by the letters of the instruction table.
constexpr Uint32 MASK_D = OPND_ALLOW_VARIABLE | OPND_ALLOW_RETVAL;
// A source operand takes an integer, float or string literal as well as anything a destination
// takes: a variable or _RetVal.
constexpr Uint32 MASK_S = OPND_ALLOW_INT | OPND_ALLOW_FLOAT | OPND_ALLOW_STRING | MASK_D;
// Strings and destinations only, so an integer or float operand is refused for this letter.
constexpr Uint32 MASK_T = OPND_ALLOW_STRING | MASK_D;
// Integers and destinations only; a float or string literal is refused.
constexpr Uint32 MASK_I = OPND_ALLOW_INT | MASK_D;

// Mnemonics as registered, indexed by opcode.
const char* const g_AsmMnemonics[] = {
#define TV_ZOLT_X(Name, Mnemonic, CompilerMnemonic, Operands, Label, Handler) Mnemonic,
    TV_ZOLT_OPCODES(TV_ZOLT_X)
#undef TV_ZOLT_X
};
// Init indexes this array by every opcode below INSTR_COUNT, so the count must match the opcode
// list exactly.
static_assert(CountOf(g_AsmMnemonics) == INSTR_COUNT, "one assembler mnemonic per opcode");

// Maps one letter of g_InstrOperandKinds to its operand mask. An unknown letter gives 0, an
// operand that accepts nothing: ParseOperand then ends in "Invalid operand" and ParseOperandsFast
// returns false for every token.
Uint32 MaskOfLetter(char c)
{
    switch (c)
    {
    case 'D': return MASK_D;
    case 'S': return MASK_S;
    case 'T': return MASK_T;
    case 'I': return MASK_I;
    case 'L': return OPND_ALLOW_LABEL;
    case 'F': return OPND_ALLOW_FUNCTION;
    case 'H': return OPND_ALLOW_HOSTCALL;
    default: return 0;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Instruction table

bool cAssembler::Init()
{
    // The lexeme buffer must hold at least one character plus padding before any lexing, since
    // ParseOperandsFast writes a line feed and LEXEME_PADDING zeros into m_pLexeme.
    GrowLexeme(1 + LEXEME_PADDING);
    m_ITSize = 0;
    // -1 marks an empty chain for each first character; AddInstrLookup walks a chain until it
    // meets a negative link.
    for (Sint32& Head : m_InstrFirst)
        Head = -1;
    // One row per opcode, in opcode order. If AddInstrLookup refuses a row it returns -1,
    // SetOpType ignores that row, and the mnemonic is simply not found; Init still returns true.
    for (int Op = 0; Op < INSTR_COUNT; ++Op)
    {
        long Count = g_InstrOperandCount[Op];
        long Row = AddInstrLookup(g_AsmMnemonics[Op], Op, Count);
        for (long i = 0; i < Count; ++i)
            SetOpType(Row, i, MaskOfLetter(g_InstrOperandKinds[Op][i]));
    }
    return true;
}

// Refuses a full table, a null mnemonic, one whose terminator would not fit in MAX_MNEMONIC_SIZE
// bytes, and a negative operand count, returning -1; otherwise returns the new row's index.
long cAssembler::AddInstrLookup(const char* Mnemonic, long Opcode, long OperandCount)
{
    if (m_ITSize >= MAX_INSTR_LOOKUP_COUNT || !Mnemonic || std::strlen(Mnemonic) >= MAX_MNEMONIC_SIZE ||
        OperandCount < 0)
        return -1;
    sInstrLookup& Row = m_InstrTable[m_ITSize];
    // Zero-filled first, so the whole buffer copied into m_InstrWords below is the mnemonic
    // followed only by zeros, the same form ReadWord and GetInstrByMnemonic give the text they
    // look up.
    std::memset(Row.mnemonic, 0, sizeof(Row.mnemonic));
    std::strcpy(Row.mnemonic, Mnemonic);
    // Stored upper case; every look-up path upper-cases its text too, so mnemonics match in any
    // case.
    strupr(Row.mnemonic);
    Row.opcode = static_cast<Uint16>(Opcode);
    // Every operand mask starts at 0 (accepting nothing) until SetOpType sets it.
    Row.oplist.assign(static_cast<size_t>(OperandCount), 0);
    static_assert(sizeof(Row.mnemonic) == sizeof(m_InstrWords[0]), "a mnemonic fills two words");
    std::memcpy(m_InstrWords[m_ITSize], Row.mnemonic, sizeof(Row.mnemonic));
    m_InstrLength[m_ITSize] = static_cast<Uint8>(std::strlen(Row.mnemonic));
    // Append to the chain of its first character, keeping table order.
    m_InstrNext[m_ITSize] = -1;
    // Walks to the end of the chain for the first character, so rows sharing a letter stay in
    // insertion order: rows 3 and 7 both starting with 'J' give m_InstrFirst['J'] == 3 and
    // m_InstrNext[3] == 7.
    Sint32* pLink = &m_InstrFirst[static_cast<unsigned char>(Row.mnemonic[0])];
    while (*pLink >= 0)
        pLink = &m_InstrNext[*pLink];
    *pLink = m_ITSize;
    return m_ITSize++;
}

// Out-of-range rows or operands, including the -1 a refused AddInstrLookup returns, are ignored
// without a report.
void cAssembler::SetOpType(long Row, long Operand, Uint32 Mask)
{
    if (Row < 0 || Row >= m_ITSize || Operand < 0 ||
        static_cast<size_t>(Operand) >= m_InstrTable[Row].oplist.size())
        return;
    m_InstrTable[Row].oplist[Operand] = Mask;
}

// Case-insensitive look-up by a NUL-terminated mnemonic; on success Row receives a copy of the
// table row, operand masks included.
bool cAssembler::GetInstrByMnemonic(const char* Text, sInstrLookup& Row) const
{
    if (!Text)
        return false;
    const size_t Length = std::strlen(Text);
    if (Length >= MAX_MNEMONIC_SIZE)
        return false;
    // Zero-initialised so the bytes after the text are zero, matching the padded form the table
    // rows hold.
    char Padded[MAX_MNEMONIC_SIZE] = {};
    std::memcpy(Padded, Text, Length);
    strupr(Padded);
    const sInstrLookup* pRow = FindInstr(Padded, Length);
    if (!pRow)
        return false;
    Row = *pRow;
    return true;
}

// ---------------------------------------------------------------------------
// Names

void cAssembler::cNameIndex::Clear()
{
    // The slots are dropped entirely: Find on an empty index returns -1 at once, and the next Add
    // allocates NAME_INDEX_MIN_SLOTS afresh.
    m_Slots.clear();
    m_Used = 0;
}

namespace
{

// Slot of (Hash, Scope) in a table of Mask + 1 slots.
inline size_t SlotOf(Uint32 Hash, Sint32 Scope, size_t Mask)
{
    // The slot count is always a power of two (64 doubled), so Mask keeps the low bits. The scope
    // is mixed in so one name in different functions starts at different slots; with scope 0 and
    // 64 slots a hash of 0x105 lands in slot 5.
    return (Hash ^ (static_cast<Uint32>(Scope) * 0x9E3779B9u)) & Mask;
}

// Slots of a name index when it is first filled.
constexpr size_t NAME_INDEX_MIN_SLOTS = 64;
// Factor a full name index grows by. A larger one moves fewer entries but
// leaves the table emptier, and a large script's look-ups then miss the
// cache more often than the moves cost.
constexpr size_t NAME_INDEX_GROWTH = 2;

} // namespace

// Linear probing from SlotOf. An empty slot (Position < 0) ends the search, since entries are
// never removed, and Add keeps the table at most half full, so the loop always meets one.
template <typename NameAt>
Sint32 cAssembler::cNameIndex::Find(const sNameKey& Key, Sint32 Scope, const char* Name, size_t Length,
                                    const NameAt& At) const
{
    if (m_Slots.empty())
        return -1;
    const size_t Mask = m_Slots.size() - 1;
    for (size_t i = SlotOf(Key.Hash, Scope, Mask);; i = (i + 1) & Mask)
    {
        const sSlot& Slot = m_Slots[i];
        if (Slot.Position < 0)
            return -1;
        // Hash, scope and the name's first word are compared before any string is fetched.
        if (Slot.Hash != Key.Hash || Slot.Scope != Scope || Slot.Word != Key.Word)
            continue;
        // For a name no longer than Key.Word, equal words and equal lengths prove the names equal,
        // so the stored string is never read.
        if (Length <= sizeof(Key.Word))
        {
            // The word holds the whole name (zero-padded).
            if (Slot.Length == Length)
                return Slot.Position;
            continue;
        }
        // Longer names share a first word with others, so the full text is fetched through At and
        // compared byte for byte.
        const std::string& Entry = At(Slot.Position);
        if (Entry.size() == Length && std::memcmp(Entry.data(), Name, Length) == 0)
            return Slot.Position;
    }
}

// Add does no duplicate check; AddSymbol, AddLabel and AddHostCall call Find first, and AddFunc
// calls FindFunc.
void cAssembler::cNameIndex::Add(const sNameKey& Key, Sint32 Scope, size_t Length, Sint32 Position)
{
    // Grows when one more entry would pass half full: with 64 slots and 32 used, 2 * 33 = 66 > 64,
    // so the table becomes 128 slots; an empty index gets 64 on its first Add.
    if (2 * (m_Used + 1) > m_Slots.size())
    {
        std::vector<sSlot> Old;
        Old.swap(m_Slots);
        m_Slots.assign(Old.empty() ? NAME_INDEX_MIN_SLOTS : NAME_INDEX_GROWTH * Old.size(), sSlot{0, 0, -1, 0, 0});
        const size_t Mask = m_Slots.size() - 1;
        // Each slot's place depends on the mask, so every used slot is probed into the new table
        // again.
        for (const sSlot& Slot : Old)
            if (Slot.Position >= 0)
            {
                size_t i = SlotOf(Slot.Hash, Slot.Scope, Mask);
                while (m_Slots[i].Position >= 0)
                    i = (i + 1) & Mask;
                m_Slots[i] = Slot;
            }
    }
    const size_t Mask = m_Slots.size() - 1;
    size_t i = SlotOf(Key.Hash, Scope, Mask);
    while (m_Slots[i].Position >= 0)
        i = (i + 1) & Mask;
    // Lengths past 32 bits are clamped; Find compares Slot.Length only for names that fit in one
    // word.
    const Uint32 Stored = Length < UINT32_MAX ? static_cast<Uint32>(Length) : UINT32_MAX;
    m_Slots[i] = sSlot{Key.Hash, Scope, Position, Stored, Key.Word};
    ++m_Used;
}

namespace
{

// Scope of a variable in the name index: globals share one, a local or
// parameter belongs to its function (as cScript keys them).
inline Sint32 SymbolScope(Sint32 StackIndex, Sint32 FuncIndex)
{
    // Globals get stack indices from 0 up and share scope -1; locals and parameters get negative
    // indices and their function's index, which is never -1, so a local may shadow a global.
    return StackIndex >= 0 ? -1 : FuncIndex;
}

} // namespace

// Returns -1 when the name already exists in the same scope; otherwise appends a symbol of size 1
// and indexes it by its table position.
Sint32 cAssembler::AddSymbol(cScript& Script, const char* Name, size_t Length, const sNameKey& Key,
                             Sint32 StackIndex, Sint32 FuncIndex)
{
    const Sint32 Scope = SymbolScope(StackIndex, FuncIndex);
    auto At = [&Script](Sint32 i) -> const std::string& { return Script.m_SymbolTable[static_cast<size_t>(i)].ident; };
    if (m_Symbols.Find(Key, Scope, Name, Length, At) >= 0)
        return -1;
    const Sint32 Index = static_cast<Sint32>(Script.m_SymbolTable.size());
    // emplace_back may move the table, so pointers FindSymbol returned earlier must not be held
    // across an AddSymbol.
    sSymbolNode& S = Script.m_SymbolTable.emplace_back();
    S.index = Index;
    S.ident.assign(Name, Length);
    S.size = 1;
    S.stackindex = StackIndex;
    S.funcindex = FuncIndex;
    m_Symbols.Add(Key, Scope, Length, Index);
    return Index;
}

// With m_CurrFuncIndex at -1 (outside functions) only the global scope is searched; inside
// function 2 a local X at scope 2 is found before a global X.
const sSymbolNode* cAssembler::FindSymbol(const cScript& Script, const sNameKey& Key, const char* Name,
                                          size_t Length) const
{
    // The function's own local or parameter first, then the global.
    auto At = [&Script](Sint32 i) -> const std::string& { return Script.m_SymbolTable[static_cast<size_t>(i)].ident; };
    Sint32 i = m_Symbols.Find(Key, m_CurrFuncIndex, Name, Length, At);
    if (i < 0 && m_CurrFuncIndex != -1)
        i = m_Symbols.Find(Key, -1, Name, Length, At);
    return i < 0 ? nullptr : &Script.m_SymbolTable[static_cast<size_t>(i)];
}

// Labels are scoped by function, so the same label may appear in two functions; a duplicate within
// one returns -1.
Sint32 cAssembler::AddLabel(cScript& Script, const char* Name, size_t Length, const sNameKey& Key,
                            Sint32 TargetIndex, Sint32 FuncIndex)
{
    auto At = [&Script](Sint32 i) -> const std::string& { return Script.m_LabelTable[static_cast<size_t>(i)].ident; };
    if (m_Labels.Find(Key, FuncIndex, Name, Length, At) >= 0)
        return -1;
    const Sint32 Index = static_cast<Sint32>(Script.m_LabelTable.size());
    sLabelNode& L = Script.m_LabelTable.emplace_back();
    L.index = Index;
    L.ident.assign(Name, Length);
    L.targetindex = TargetIndex;
    L.funcindex = FuncIndex;
    m_Labels.Add(Key, FuncIndex, Length, Index);
    return Index;
}

// Only the current function's labels are searched; there is no global fallback, so a label from
// another function is not found.
const sLabelNode* cAssembler::FindLabel(const cScript& Script, const sNameKey& Key, const char* Name,
                                        size_t Length) const
{
    auto At = [&Script](Sint32 i) -> const std::string& { return Script.m_LabelTable[static_cast<size_t>(i)].ident; };
    Sint32 i = m_Labels.Find(Key, m_CurrFuncIndex, Name, Length, At);
    return i < 0 ? nullptr : &Script.m_LabelTable[static_cast<size_t>(i)];
}

// The name is the current lexeme. Returns -1 when FindFunc already finds a function of that name;
// otherwise the new function's index, which equals its table position.
Sint32 cAssembler::AddFunc(cScript& Script, Uint32 EntryPoint)
{
    if (FindFunc(Script))
        return -1;
    sFuncNode F;
    F.index = static_cast<Sint32>(Script.m_FuncTable.size());
    F.name.assign(m_pLexeme, m_LexemeLength);
    F.entrypoint = EntryPoint;
    Script.m_FuncTable.push_back(std::move(F));
    // Functions share scope -1: one namespace for all function names.
    m_Funcs.Add(LexemeKey(), -1, m_LexemeLength, Script.m_FuncTable.back().index);
    return Script.m_FuncTable.back().index;
}

const sFuncNode* cAssembler::FindFunc(const cScript& Script, const sNameKey& Key, const char* Name,
                                      size_t Length) const
{
    auto At = [&Script](Sint32 i) -> const std::string& { return Script.m_FuncTable[static_cast<size_t>(i)].name; };
    Sint32 i = m_Funcs.Find(Key, -1, Name, Length, At);
    return i < 0 ? nullptr : &Script.m_FuncTable[static_cast<size_t>(i)];
}

// Returns the existing index when the name was seen before, so each distinct host call name
// appears once in m_HostAPICallTable.
Sint32 cAssembler::AddHostCall(cScript& Script, const sNameKey& Key, const char* Name, size_t Length)
{
    auto At = [&Script](Sint32 i) -> const std::string& { return Script.m_HostAPICallTable[static_cast<size_t>(i)]; };
    Sint32 i = m_HostCalls.Find(Key, -1, Name, Length, At);
    if (i >= 0)
        return i;
    Script.m_HostAPICallTable.emplace_back(Name, Length);
    i = static_cast<Sint32>(Script.m_HostAPICallTable.size() - 1);
    m_HostCalls.Add(Key, -1, Length, i);
    return i;
}

// ---------------------------------------------------------------------------
// Error reports

bool cAssembler::ExitOnCodeError(const char* Message)
{
    // Logs the message, the line number, the line itself and a caret under column m_Lexer.Index0,
    // then returns false so callers can return its result directly.
    Sint32 LineNo = m_Lexer.CurrSourceLine;
    size_t Column = m_Lexer.Index0;
    std::string Line = CurrLine();
    if (static_cast<size_t>(LineNo) >= m_Source.LineLimit)
    {
        // The text ended (its line count is known by then): point just
        // past the last line's text.
        LineNo = m_Source.LineLimit > 0 ? static_cast<Sint32>(m_Source.LineLimit - 1) : 0;
        // Column after the last character of the last line: for "Ret\n" the caret goes under
        // position 3, after the trailing line feed is dropped.
        Column = Line.size();
        if (Column > 0 && Line[Column - 1] == '\n')
            --Column;
    }
    // Tabs become single spaces so the caret, which counts one column per character, lines up with
    // the printed line.
    for (char& c : Line)
        if (c == '\t')
            c = ' ';
    std::string Caret(Column, ' ');
    Caret += "^\n";
    g_Logger << "Error: " << Message << "\n\n";
    g_Logger << "Line " << LineNo << "\n";
    g_Logger << Line << "\n";
    g_Logger << Caret;
    g_Logger << "Could not assemble file.";
    return false;
}

bool cAssembler::ExitOnCharExpectedError(char c)
{
    // The space in the template is replaced: ExitOnCharExpectedError('}') reports "'}' expected".
    char Message[] = "' ' expected";
    Message[1] = c;
    return ExitOnCodeError(Message);
}

// For failures not tied to a source position: no line or caret is printed.
bool cAssembler::ExitOnError(const char* Message)
{
    g_Logger << "Fatal error: " << Message << "\n";
    return false;
}

// ---------------------------------------------------------------------------
// Passes

cScript* cAssembler::Assemble(const SourceLines& Lines, long Count)
{
    // Count is clamped into [0, Lines.size()]: 10 requested from 4 lines reads 4, and a negative
    // count reads none.
    if (Count < 0)
        Count = 0;
    if (static_cast<size_t>(Count) > Lines.size())
        Count = static_cast<long>(Lines.size());
    // The view points into Lines.m_Text, which must stay alive until Assemble returns;
    // AssembleView clears the view afterwards.
    m_Source.pBegin = Lines.m_Text.data();
    m_Source.pEnd = m_Source.pBegin + Lines.m_Text.size();
    m_Source.LineLimit = static_cast<size_t>(Count);
    return AssembleView();
}

cScript* cAssembler::Assemble(std::string_view Text)
{
    // An empty view may have no buffer at all; it reads as one empty line.
    if (!Text.data())
        Text = std::string_view("", 0);
    // Up to the first NUL byte, where LoadSourceString's copy would end.
    if (const void* pNul = std::memchr(Text.data(), '\0', Text.size()))
        Text = Text.substr(0, static_cast<size_t>(static_cast<const char*>(pNul) - Text.data()));
    m_Source.pBegin = Text.data();
    m_Source.pEnd = Text.data() + Text.size();
    // The line count of a raw text is unknown until the lexer reaches its end.
    m_Source.LineLimit = SIZE_MAX; // lowered when the last line is reached
    return AssembleView();
}

// Clears the four name indexes, runs Pass1 then Pass2 and returns the new script, owned by the
// caller, or nullptr after a logged error. The cleanup below runs on every path, so no view into
// the caller's text and no line notes outlive the call.
cScript* cAssembler::AssembleView()
{
    m_IsSetStackSizeFound = false;
    m_Symbols.Clear();
    m_Labels.Clear();
    m_Funcs.Clear();
    m_HostCalls.Clear();

    std::unique_ptr<cScript> pScript;
    try
    {
        // Created inside the try so a failed allocation of the script itself is also caught and
        // logged.
        pScript.reset(new cScript());
        // Pass2 runs only after Pass1 succeeds; either failure discards the script, its error
        // already logged.
        if (!Pass1(*pScript) || !Pass2(*pScript))
            pScript.reset();
    }
    catch (const std::bad_alloc&)
    {
        pScript.reset();
        ExitOnError("Could not allocate memory for the script image.");
    }
    // ReadPlainLines does nothing unless the mode is LINE_NOTES_WRITE, so a later caller starts
    // from the token path.
    m_LineNoteMode = LINE_NOTES_OFF;
    // Swapping with an empty vector frees the notes' memory, which clear alone would keep.
    std::vector<sLineNote>().swap(m_LineNotes);
    m_Source = sSourceView();
    m_pLine = m_pNextLine = nullptr;
    m_LineLength = 0;
    return pScript.release();
}

// Counts instructions, declares globals, locals, labels and functions, and stores each function's
// counts at its '}', noting lines for Pass2 to replay. Parameters are only counted here.
bool cAssembler::Pass1(cScript& Script)
{
    m_LineNotes.clear();
    const size_t TextSize = static_cast<size_t>(m_Source.pEnd - m_Source.pBegin);
    // A text of UINT32_MAX bytes or more gets no line notes and is read by the token path alone.
    m_LineNoteMode = TextSize < UINT32_MAX ? LINE_NOTES_WRITE : LINE_NOTES_OFF;
    // Sized once to the text's lines: grown in steps, the notes of a large
    // text were copied over and over and held twice while they moved.
    if (m_LineNoteMode == LINE_NOTES_WRITE)
    {
        // One more line than line feeds: "a\nb" gives 2; Assemble's Count can lower that through
        // LineLimit.
        const size_t Lines = static_cast<size_t>(std::count(m_Source.pBegin, m_Source.pEnd, '\n')) + 1;
        m_LineNotes.reserve(std::min(Lines, m_Source.LineLimit));
    }
    ResetLexer();
    m_IsFuncActive = false;
    m_CurrFuncIndex = -1;
    m_CurrFuncParamCount = 0;
    m_CurrFuncLocalDataSize = 0;
    m_InstrStreamSize = 0;
    sScriptHeader& Header = Script.m_ScriptHeader;
    Header.StackSize = 0;
    Header.GlobalDataSize = 0;
    Header.IsMainFuncPresent = false;
    Header.MainFuncIndex = 0;

    // GetFirstToken reads a line's first token, each case consumes what its line needs,
    // ReadPlainLines may then take following lines directly, and SkipToNextLine moves on; false
    // from it ends the loop.
    while (GetFirstToken() != END_OF_TOKEN_STREAM)
    {
        switch (m_Lexer.CurrToken)
        {
        case TOKEN_TYPE_SETSTACKSIZE:
            if (m_IsFuncActive)
                return ExitOnCodeError("SetStackSize can only appear in the global scope");
            if (m_IsSetStackSizeFound)
                return ExitOnCodeError("Multiple instances of SetStackSize illegal");
            if (GetNextToken() != TOKEN_TYPE_INT)
            {
                g_Logger << "\nStack_size = " << m_Lexer.CurrToken << "\n";
                return ExitOnCodeError("Invalid stack size");
            }
        {
            // A size the runtime stack cannot take would only be refused
            // when the image is loaded or run; say so here.
            long Size = std::strtol(m_pLexeme, nullptr, 10);
            // Values above MAX_STACK_SLOTS are refused; values below INT32_MIN are clamped to it.
            if (Size > MAX_STACK_SLOTS)
                return ExitOnCodeError("Invalid stack size");
            Header.StackSize = Size < INT32_MIN ? INT32_MIN : static_cast<Sint32>(Size);
            m_IsSetStackSizeFound = true;
        }
            break;

        case TOKEN_TYPE_VAR:
        {
            if (GetNextToken() != TOKEN_TYPE_IDENT)
            {
                g_Logger << "\nIdentifier " << m_pLexeme << " is invalid...\n";
                return ExitOnCodeError("Identifier expected");
            }
            // Name and key are saved now, since the GetNextToken calls below overwrite the lexeme.
            m_Name.assign(m_pLexeme, m_LexemeLength);
            const sNameKey Key = LexemeKey();
            // An optional bracketed size must be an integer of at least 1 followed by ']'.
            if (PeekChar() == '[')
            {
                // Consumes the '[' that PeekChar saw.
                GetNextToken();
                if (GetNextToken() != TOKEN_TYPE_INT || ToInt32(GetCurrLexeme()) < 1)
                    return ExitOnCodeError("Invalid array size");
                if (GetNextToken() != TOKEN_TYPE_CLOSE_BRACKET)
                    return ExitOnCharExpectedError(']');
                if (!m_IsFuncActive)
                    g_Logger << "Warning: Global variables can not be automatically set to\n"
                             << "         arrays. You must explicity use the instruction \"SAS\"\n";
            }
            // Locals get -(n + 2): the first local -2, the second -3; globals get 0, 1, 2 in order
            // of declaration.
            if (m_IsFuncActive)
            {
                if (static_cast<Uint32>(m_CurrFuncLocalDataSize) >= ZES_MAX_LOCALS)
                    return ExitOnCodeError("Too many variables");
                if (AddSymbol(Script, m_Name.data(), m_Name.size(), Key, -(m_CurrFuncLocalDataSize + 2), m_CurrFuncIndex) < 0)
                    return ExitOnCodeError("Identifier redefinition");
                ++m_CurrFuncLocalDataSize;
            }
            else
            {
                if (Header.GlobalDataSize >= ZES_MAX_GLOBALS)
                    return ExitOnCodeError("Too many variables");
                if (AddSymbol(Script, m_Name.data(), m_Name.size(), Key, Header.GlobalDataSize, -1) < 0)
                    return ExitOnCodeError("Identifier redefinition");
                ++Header.GlobalDataSize;
            }
            break;
        }

        case TOKEN_TYPE_FUNC:
        {
            if (m_IsFuncActive)
                return ExitOnCodeError("Nested functions illegal");
            GetNextToken();
            if (!IsWordToken())
                return ExitOnCodeError("Identifier expected");
            // The entry point is the count of instructions so far, the index Pass2 gives the
            // function's first instruction.
            Sint32 Index = AddFunc(Script, static_cast<Uint32>(m_InstrStreamSize));
            if (Index < 0)
                return ExitOnCodeError("Function redefinition");
            // The lexeme is held upper case, so "_Main" in any case marks the main function.
            if (m_LexemeLength == 5 && std::memcmp(m_pLexeme, "_MAIN", 5) == 0)
            {
                Header.IsMainFuncPresent = true;
                Header.MainFuncIndex = Index;
            }
            m_IsFuncActive = true;
            m_CurrFuncIndex = Index;
            m_CurrFuncParamCount = 0;
            m_CurrFuncLocalDataSize = 0;
            // Blank lines may separate the function name from its '{'.
            while (GetNextToken() == TOKEN_TYPE_NEWLINE)
            {
            }
            if (m_Lexer.CurrToken != TOKEN_TYPE_OPEN_BRACE)
            {
                g_Logger << "CurrToken: " << m_Lexer.CurrToken << "?\n";
                return ExitOnCharExpectedError('{');
            }
            // The slot is reserved at '{', so one Pass2 fills at '}'.
            ++m_InstrStreamSize; // the closing Ret or Exit
            break;
        }

        // Parameters are only counted here; Pass2 declares them, since their stack indices depend
        // on the local count, which is known only at '}'.
        case TOKEN_TYPE_PARAM:
            if (!m_IsFuncActive)
                return ExitOnCodeError("Parameters can only appear inside functions");
            if (Header.IsMainFuncPresent && m_CurrFuncIndex == Header.MainFuncIndex)
                return ExitOnCodeError("_Main () function cannot accept parameters");
            if (GetNextToken() != TOKEN_TYPE_IDENT)
                return ExitOnCodeError("Identifier expected");
            if (m_CurrFuncParamCount >= MAX_FUNC_PARAMS)
                return ExitOnCodeError("Too many parameters");
            ++m_CurrFuncParamCount;
            break;

        case TOKEN_TYPE_INSTR:
            if (!m_IsFuncActive)
                return ExitOnCodeError("Instructions can only appear inside functions");
            ++m_InstrStreamSize;
            break;

        // Because '{' already counted the closing instruction, m_InstrStreamSize - 1 is the index
        // Pass2 gives the next instruction: in a function entered at 0, a label before the first
        // instruction targets 0, and after one instruction targets 1.
        case TOKEN_TYPE_IDENT:
        {
            m_Name.assign(m_pLexeme, m_LexemeLength);
            const sNameKey Key = LexemeKey();
            if (GetNextToken() != TOKEN_TYPE_COLON)
                return ExitOnCodeError("Invalid instruction");
            if (!m_IsFuncActive)
                return ExitOnCodeError("Line labels can only appear inside functions");
            if (AddLabel(Script, m_Name.data(), m_Name.size(), Key, m_InstrStreamSize - 1, m_CurrFuncIndex) < 0)
                return ExitOnCodeError("Line label redefinition");
            break;
        }

        // A '}' outside a function is reported as an expected '}'.
        case TOKEN_TYPE_CLOSE_BRACE:
            if (!m_IsFuncActive)
                return ExitOnCharExpectedError('}');
        {
            sFuncNode& Func = Script.m_FuncTable[static_cast<size_t>(m_CurrFuncIndex)];
            Func.paramcount = static_cast<Uint8>(m_CurrFuncParamCount);
            Func.localdatasize = static_cast<Uint32>(m_CurrFuncLocalDataSize);
            // The frame holds the parameters, the locals and one more slot.
            Func.stackframesize = Func.paramcount + Func.localdatasize + 1;
        }
            m_IsFuncActive = false;
            m_CurrFuncIndex = -1;
            break;

        case TOKEN_TYPE_NEWLINE:
            break;

        // Any other first token, a stray '{' or a literal included, ends the pass.
        default:
            return ExitOnCodeError("Invalid input");
        }
        // ReadPlainLines returns at the first line it cannot take, leaving it to GetFirstToken on
        // the next round.
        ReadPlainLines(Script);
        if (!SkipToNextLine())
            break;
    }

    // A function left open would have no closing instruction and no counts.
    if (m_IsFuncActive)
    {
        // Reported at LineLimit so ExitOnCodeError points just past the text's last line.
        m_Lexer.CurrSourceLine = static_cast<Sint32>(m_Source.LineLimit);
        return ExitOnCharExpectedError('}');
    }
    return true;
}

// Replays the lines Pass1 accepted, declares parameters and fills the instruction stream in order;
// variable, label and stack size lines were handled by Pass1 and fall to the default case.
bool cAssembler::Pass2(cScript& Script)
{
    // Pass 1 has read and noted every line (it stops early only on an
    // error).
    if (m_LineNoteMode == LINE_NOTES_WRITE)
        m_LineNoteMode = LINE_NOTES_READ;
    ResetLexer();
    m_CurrInstrIndex = 0;
    m_IsFuncActive = false;
    m_CurrFuncIndex = -1;
    m_CurrFuncParamCount = 0;
    m_CurrFuncLocalDataSize = 0;
    Script.m_InstrStream.clear();
    // Sized to Pass1's count; each instruction and each '}' fills the next slot, and the checks
    // below refuse any line past that count.
    Script.m_InstrStream.resize(static_cast<size_t>(m_InstrStreamSize));
    const sScriptHeader& Header = Script.m_ScriptHeader;

    while (GetFirstToken() != END_OF_TOKEN_STREAM)
    {
        switch (m_Lexer.CurrToken)
        {
        case TOKEN_TYPE_FUNC:
        {
            GetNextToken();
            const sFuncNode* pFunc = FindFunc(Script);
            if (!pFunc)
                return ExitOnCodeError("Undefined function");
            m_IsFuncActive = true;
            m_CurrFuncIndex = pFunc->index;
            m_CurrFuncParamCount = 0;
            // The local count from Pass1 is restored because parameter stack indices are placed
            // below the locals.
            m_CurrFuncLocalDataSize = static_cast<Sint32>(pFunc->localdatasize);
            while (GetNextToken() == TOKEN_TYPE_NEWLINE)
            {
            }
            break;
        }

        case TOKEN_TYPE_PARAM:
        {
            if (GetNextToken() != TOKEN_TYPE_IDENT)
                return ExitOnCodeError("Identifier expected");
            // With 2 locals, the first parameter gets -(0 + 2 + 3) = -5 and the second -6.
            Sint32 StackIndex = -(m_CurrFuncParamCount + m_CurrFuncLocalDataSize + 3);
            if (AddSymbol(Script, m_pLexeme, m_LexemeLength, LexemeKey(), StackIndex, m_CurrFuncIndex) < 0)
                return ExitOnCodeError("Identifier redefinition");
            ++m_CurrFuncParamCount;
            break;
        }

        case TOKEN_TYPE_INSTR:
        {
            if (m_CurrInstrIndex >= m_InstrStreamSize)
                return ExitOnCodeError("Invalid input");
            if (!ParseInstr(Script, Script.m_InstrStream[m_CurrInstrIndex]))
            {
                g_Logger << "Return false? (" << m_pLexeme << ")\n";
                return false;
            }
            ++m_CurrInstrIndex;
            break;
        }

        case TOKEN_TYPE_CLOSE_BRACE:
        {
            if (m_CurrInstrIndex >= m_InstrStreamSize)
                return ExitOnCodeError("Invalid input");
            sInstr& Instr = Script.m_InstrStream[m_CurrInstrIndex];
            // The main function closes with Exit and a default operand; every other function
            // closes with Ret and no operands.
            if (Header.IsMainFuncPresent && m_CurrFuncIndex == Header.MainFuncIndex)
            {
                Instr.opcode = INSTR_EXIT;
                sOp Zero;  // Exit 0
                StoreOperands(Script, Instr, &Zero, 1);
            }
            else
            {
                Instr.opcode = INSTR_RET;
                StoreOperands(Script, Instr, nullptr, 0);
            }
            ++m_CurrInstrIndex;
            m_IsFuncActive = false;
            m_CurrFuncIndex = -1;
            break;
        }

        default:
            break;
        }
        // False from NextNotedLine ends the pass.
        if (!NextNotedLine())
            break;
    }
    return true;
}

// m_pCurrInstr, set by ReadPlainLines for a noted instruction line, saves a second mnemonic
// look-up; otherwise the lexeme is looked up.
bool cAssembler::ParseInstr(cScript& Script, sInstr& Instr)
{
    const sInstrLookup* pRow = m_Lexer.CurrToken == TOKEN_TYPE_INSTR && m_pCurrInstr
                                   ? m_pCurrInstr
                                   : FindInstr(m_pLexeme, m_LexemeLength);
    if (!pRow)
        return ExitOnCodeError("Invalid instruction");
    Instr.opcode = pRow->opcode;
    // Operands are read here first and then stored as a load stores them:
    // plain ones packed in the record, so a large script's image does not
    // hold a 16-byte pool operand for each. A row wider than any
    // instruction (one added by hand) is read straight into the pool.
    const size_t Count = pRow->oplist.size();
    sOp Read[MAX_INSTR_OPERANDS];
    // Read holds MAX_INSTR_OPERANDS operands; a wider row has its pool placed first and is read
    // into it directly.
    const bool InPool = Count > static_cast<size_t>(MAX_INSTR_OPERANDS);
    if (InPool)
        Script.PlaceOperands(Instr, Count);
    sOp* const pOps = InPool ? Instr.oplist.data() : Read;
    // ParseOperandsFast moves the lexer only on success, where it leaves it after the line feed;
    // after a false the token path starts right after the mnemonic.
    if (!ParseOperandsFast(Script, *pRow, pOps))
    {
        // The fast path may have filled some before it gave up.
        for (size_t i = 0; i < Count; ++i)
            pOps[i] = sOp();
        for (size_t i = 0; i < Count; ++i)
        {
            // Each operand is one token, commas separate them, and a line feed must follow the
            // last: "Mov X, 1 2" ends in "Invalid input".
            GetNextToken();
            if (!ParseOperand(Script, pRow->oplist[i], pOps[i]))
                return false;
            if (i + 1 < Count && GetNextToken() != TOKEN_TYPE_COMMA)
                return ExitOnCharExpectedError(',');
        }
        if (GetNextToken() != TOKEN_TYPE_NEWLINE)
            return ExitOnCodeError("Invalid input");
    }
    if (!InPool)
        StoreOperands(Script, Instr, Read, Count);
    return true;
}

// Packs the operands into the record when Pack accepts them; otherwise places pool storage for
// Count operands and moves each into it.
void cAssembler::StoreOperands(cScript& Script, sInstr& Instr, sOp* pOps, size_t Count)
{
    if (Instr.oplist.Pack(pOps, Count))
        return;
    Script.PlaceOperands(Instr, Count);
    for (size_t i = 0; i < Count; ++i)
        Instr.oplist[i] = std::move(pOps[i]);
}

// Literal and register tokens are checked first against the mask; a kind the mask refuses falls
// through to the identifier checks and ends in "Invalid operand".
bool cAssembler::ParseOperand(cScript& Script, Uint32 Mask, sOp& Op)
{
    switch (m_Lexer.CurrToken)
    {
    case TOKEN_TYPE_INT:
        if (!(Mask & OPND_ALLOW_INT))
            break;
        Op = static_cast<long>(LexemeToInt32());
        return true;

    case TOKEN_TYPE_FLOAT:
        if (!(Mask & OPND_ALLOW_FLOAT))
            break;
        Op = static_cast<float>(std::strtod(m_pLexeme, nullptr));
        return true;

    case TOKEN_TYPE_QUOTE:
        if (!(Mask & OPND_ALLOW_STRING))
            break;
        // An empty string is two quotes in a row; otherwise a string token then the closing quote.
        switch (GetNextToken())
        {
        case TOKEN_TYPE_QUOTE:
            Op = "";
            return true;
        case TOKEN_TYPE_STRING:
            Op = std::string(m_pLexeme, m_LexemeLength);
            if (GetNextToken() != TOKEN_TYPE_QUOTE)
                return ExitOnCodeError("Invalid string");
            return true;
        default:
            return ExitOnCodeError("Invalid string");
        }

    case TOKEN_TYPE_REG_RETVAL:
        if (!(Mask & OPND_ALLOW_RETVAL))
            break;
        // _RetVal followed by '[' is an element based at stack index 0.
        if (PeekChar() == '[')
        {
            if (Mask & OPND_DENY_ELEMENT)
                return ExitOnCodeError("Don't use array elements with this instruction");
            std::unique_ptr<sElement> Chain;
            if (!ParseElement(Script, 0, 1, Chain))
                return false;
            // Op.Free() is called before the type and its union field change.
            Op.Free();
            Op.type = OP_TYPE_REG_ELEMENT;
            Op.pElementLiteral = Chain.release();
            return true;
        }
        Op.Free();
        Op.type = OP_TYPE_REG;
        Op.Reg = 0;
        return true;

    default:
        break;
    }

    // Checked in the order variable, label, function, host call: when the mask allows variables,
    // an identifier must be a declared variable, even if labels are also allowed.
    if (m_Lexer.CurrToken == TOKEN_TYPE_IDENT && (Mask & OPND_ALLOW_VARIABLE))
    {
        const sSymbolNode* pSym = FindSymbol(Script);
        if (!pSym)
            return ExitOnCodeError("Undefined identifier");
        if (PeekChar() == '[')
        {
            if (Mask & OPND_DENY_ELEMENT)
                return ExitOnCodeError("Don't use array elements with this instruction");
            std::unique_ptr<sElement> Chain;
            if (!ParseElement(Script, pSym->stackindex, 1, Chain))
                return false;
            Op.Free();
            Op.type = OP_TYPE_ELEMENT;
            Op.pElementLiteral = Chain.release();
            return true;
        }
        // A symbol larger than one slot may only be used with an index.
        if (pSym->size > 1)
            return ExitOnCodeError("Arrays must be indexed");
        Op.Free();
        Op.type = OP_TYPE_ABS_STACK_INDEX;
        Op.StackIndex = pSym->stackindex;
        return true;
    }
    if (m_Lexer.CurrToken == TOKEN_TYPE_IDENT && (Mask & OPND_ALLOW_LABEL))
    {
        const sLabelNode* pLabel = FindLabel(Script);
        if (!pLabel)
            return ExitOnCodeError("Undefined line label");
        Op.Free();
        Op.type = OP_TYPE_INSTR_INDEX;
        Op.InstrIndex = pLabel->targetindex;
        return true;
    }
    // Functions and host calls take any word token, not only identifiers.
    if (IsWordToken() && (Mask & OPND_ALLOW_FUNCTION))
    {
        const sFuncNode* pFunc = FindFunc(Script);
        if (!pFunc)
            return ExitOnCodeError("Undefined function");
        Op.Free();
        Op.type = OP_TYPE_FUNC_INDEX;
        Op.FuncIndex = pFunc->index;
        return true;
    }
    // A host call never fails: an unknown name is added to the table.
    if (IsWordToken() && (Mask & OPND_ALLOW_HOSTCALL))
    {
        Sint32 Index = AddHostCall(Script);
        Op.Free();
        Op.type = OP_TYPE_HOST_API_CALL_INDEX;
        Op.HostAPICallIndex = Index;
        return true;
    }
    return ExitOnCodeError("Invalid operand");
}

// Reads one bracketed index at Depth. The index is an integer literal or a size-1 variable, itself
// possibly indexed; a following '[' chains a further index on the same base through pNext. For
// A[B[1]][2] the inner B[1] is read at depth 2 as a nested element and [2] at depth 2 as the next
// link.
bool cAssembler::ParseElement(cScript& Script, Sint32 StackIndex, int Depth, std::unique_ptr<sElement>& Chain)
{
    if (GetNextToken() != TOKEN_TYPE_OPEN_BRACKET)
        return ExitOnCharExpectedError('[');
    // Depth counts both nesting and chaining; anything past MAX_ELEMENT_DEPTH is refused.
    if (Depth > MAX_ELEMENT_DEPTH)
        return ExitOnCodeError("Array indices nested too deeply");
    // The node stays in Chain, a unique_ptr, until the caller releases it, so an error return
    // below frees this node.
    Chain.reset(new sElement());
    Chain->StackIndex = StackIndex;

    switch (GetNextToken())
    {
    case TOKEN_TYPE_INT:
        // A literal index has no base variable of its own.
        Chain->ElementType = sElement::TYPE_NONE;
        Chain->Index = LexemeToInt32();
        break;
    case TOKEN_TYPE_IDENT:
    {
        const sSymbolNode* pSym = FindSymbol(Script);
        if (!pSym)
            return ExitOnCodeError("Undefined identifier");
        // An index variable must be a single slot.
        if (pSym->size != 1)
            return ExitOnCodeError("Invalid array index");
        if (PeekChar() == '[')
        {
            std::unique_ptr<sElement> Nested;
            if (!ParseElement(Script, pSym->stackindex, Depth + 1, Nested))
                return false;
            Chain->ElementType = sElement::TYPE_NESTED_ELEMENT;
            Chain->pNested = Nested.release();
        }
        else
        {
            Chain->ElementType = sElement::TYPE_STACK_INDEX;
            Chain->Index = pSym->stackindex;
        }
        break;
    }
    default:
        return ExitOnCodeError("Invalid array index");
    }

    if (GetNextToken() != TOKEN_TYPE_CLOSE_BRACKET)
        return ExitOnCharExpectedError(']');
    // Another bracket right after the ']' adds a further index to the same base.
    if (PeekChar() == '[')
    {
        std::unique_ptr<sElement> Next;
        if (!ParseElement(Script, StackIndex, Depth + 1, Next))
            return false;
        Chain->pNext = Next.release();
    }
    return true;
}

} // namespace ZOLT
