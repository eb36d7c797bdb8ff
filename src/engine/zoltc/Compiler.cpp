/*
 * Compiles script source into a cICode by recursive descent, emitting instructions while
 * statements are read rather than building a tree. Compile and CompileText wrap CompileLines and
 * CompileFlat, which preprocess the text, hand it to m_Lexer and call CompileTokens; that loop
 * passes each top-level statement to ParseStatement, which dispatches to the Parse* methods. Those
 * methods share m_pICode, m_CurrScope (0 at global level, else the function's index), the operand
 * stack m_OpStack on which ParseExpr leaves its result for the caller to pop, m_LoopStack for
 * break and continue, and jump labels numbered by NextJumpIndex. Once m_Error holds a message the
 * whole compile stops and yields null.
 */
#include "zoltc/Compiler.h"

#include <new>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "DeDazazoZar/SafeFile.h"
#include "framework/Logger.h"
#include "zoltc/Preprocessor.h"

namespace ZOLTC
{

namespace
{

// Words the assembler reads as a mnemonic or directive wherever they stand,
// so they cannot name a variable, parameter or host function there.
constexpr const char* g_AssemblerWords[] = {
    "setstacksize", "var", "func", "param", "_retval", "mov", "add", "sub", "mul", "div", "mod", "exp",
    "neg", "inc", "dec", "and", "or", "xor", "not", "shl", "shr", "concat", "getchar", "setchar", "jmp",
    "je", "jne", "jg", "jl", "jge", "jle", "push", "pop", "pushr", "popr", "restore", "call", "ret",
    "callhost", "pause", "exit", "gvt", "cvt", "print", "sas", "land", "lor", "lnot", "re", "rne", "rg",
    "rl", "rge", "rle"};

// Each word gets one bit of a uint64_t mask in sWordsByLetter, so the table may hold at most 64
// words; the assert breaks the build before a 65th word could overflow the shift.
constexpr size_t ASSEMBLER_WORD_COUNT = sizeof(g_AssemblerWords) / sizeof(g_AssemblerWords[0]);
static_assert(ASSEMBLER_WORD_COUNT <= 64, "one bit per word");

// The words by first letter, one bit per word, in table order, and the
// length of each.
struct sWordsByLetter
{
    // Indexed by a word's first byte; bit i is set when g_AssemblerWords[i] starts with that byte,
    // so Of['m'] holds the bits of "mov", "mul" and "mod".
    uint64_t Of[256];
    size_t Length[ASSEMBLER_WORD_COUNT];
    // Runs at compile time; lengths are counted by hand because std::strlen cannot be used in a
    // constant expression.
    constexpr sWordsByLetter() : Of(), Length()
    {
        for (size_t i = 0; i < ASSEMBLER_WORD_COUNT; ++i)
        {
            Of[static_cast<unsigned char>(g_AssemblerWords[i][0])] |= uint64_t(1) << i;
            while (g_AssemblerWords[i][Length[i]])
                ++Length[i];
        }
    }
};

constexpr sWordsByLetter g_AssemblerWordsByLetter;

// Text for a token type in the "Expected ..." messages of FailExpected; the two brace types stand
// for square brackets, and any unlisted type reads "something else".
const char* TokenName(int Type)
{
    switch (Type)
    {
    case TOKEN_TYPE_INT: return "integer";
    case TOKEN_TYPE_FLOAT: return "float";
    case TOKEN_TYPE_IDENT: return "identifier";
    case TOKEN_TYPE_RSRVD_VAR: return "Var";
    case TOKEN_TYPE_RSRVD_CONST: return "Const";
    case TOKEN_TYPE_RSRVD_IF: return "if";
    case TOKEN_TYPE_RSRVD_ELSE: return "else";
    case TOKEN_TYPE_RSRVD_BREAK: return "break";
    case TOKEN_TYPE_RSRVD_CONTINUE: return "continue";
    case TOKEN_TYPE_RSRVD_FOR: return "for";
    case TOKEN_TYPE_RSRVD_WHILE: return "while";
    case TOKEN_TYPE_RSRVD_FUNC: return "Func";
    case TOKEN_TYPE_RSRVD_RETURN: return "return";
    case TOKEN_TYPE_DELIM_COMMA: return ",";
    case TOKEN_TYPE_DELIM_OPEN_PAREN: return "(";
    case TOKEN_TYPE_DELIM_CLOSE_PAREN: return ")";
    case TOKEN_TYPE_DELIM_OPEN_BRACE: return "[";
    case TOKEN_TYPE_DELIM_CLOSE_BRACE: return "]";
    case TOKEN_TYPE_DELIM_OPEN_CURLY_BRACE: return "{";
    case TOKEN_TYPE_DELIM_CLOSE_CURLY_BRACE: return "}";
    case TOKEN_TYPE_DELIM_SEMICOLON: return ";";
    case TOKEN_TYPE_STRING: return "string";
    case TOKEN_TYPE_OP: return "operator";
    default: return "something else";
    }
}

} // namespace

SourceLines cCompiler::LoadFromMem(const char* pText) { return LoadLinesFromMem(pText); }

SourceLines cCompiler::LoadFromFile(const char* pPath) { return LoadLinesFromFile(pPath); }

// Lines is taken by value and emptied by CompileLines once the lexer has it. Running out of memory
// anywhere frees the partial cICode, logs once and returns null; every other failure returns null
// from CompileLines itself.
cICode* cCompiler::Compile(SourceLines Lines)
{
    try
    {
        return CompileLines(Lines);
    }
    catch (const std::bad_alloc&)
    {
        // m_pICode may already be null here, when memory ran out before its new or after
        // CompileTokens took it over; deleting null does nothing.
        delete m_pICode;
        m_pICode = nullptr;
        g_Logger << "Error: Out of memory while compiling\n";
        return nullptr;
    }
}

// Each call starts a new cICode and restarts label numbering at 0; an empty list or a preprocessor
// failure deletes it and returns null with no message from here.
cICode* cCompiler::CompileLines(SourceLines& Lines)
{
    m_pICode = new cICode();
    m_CurrJumpIndex = 0;
    if (Lines.empty())
    {
        delete m_pICode;
        m_pICode = nullptr;
        return nullptr;
    }
    cPreprocessor Preprocessor;
    Preprocessor.SetWorkDir(m_WorkDir);
    if (!Preprocessor.Preprocess(Lines))
    {
        delete m_pICode;
        m_pICode = nullptr;
        return nullptr;
    }
    m_pICode->m_ScriptHeader = sScriptHeader();
    // The include list and source map go with the lines so that reports can name the included file
    // a statement came from.
    m_Lexer.Init(&Lines, &Preprocessor.GetIncludes(), &Preprocessor.GetSourceMap());
    // The lexer reads its own copy of the text: the lines (a node and a
    // string each) are let go, and the compile takes their memory.
    SourceLines().swap(Lines);
    return CompileTokens();
}

// Same out-of-memory handling as Compile, for Size bytes of text that go through CompileFlat.
cICode* cCompiler::CompileText(const char* pText, size_t Size)
{
    try
    {
        return CompileFlat(pText, Size);
    }
    catch (const std::bad_alloc&)
    {
        delete m_pICode;
        m_pICode = nullptr;
        g_Logger << "Error: Out of memory while compiling\n";
        return nullptr;
    }
}

// Fills Text with the whole file; false when ZOLT::ReadRegularFile rejects it, which is also given
// MAX_SOURCE_FILE_SIZE as the limit.
bool cCompiler::ReadSource(const char* pPath, std::string& Text)
{
    return ZOLT::ReadRegularFile(pPath, MAX_SOURCE_FILE_SIZE, Text);
}

// The single-buffer route: the text is preprocessed flat, and only when PreprocessText fails with
// FoundInclude set is the buffer reloaded as lines and sent through CompileLines. A failure
// without an include returns null before any cICode exists, so nothing needs freeing.
cICode* cCompiler::CompileFlat(const char* pText, size_t Size)
{
    sSourceText Source;
    LoadTextFromBuffer(pText, Size, Source);
    cPreprocessor Preprocessor;
    Preprocessor.SetWorkDir(m_WorkDir);
    bool FoundInclude = false;
    if (!Preprocessor.PreprocessText(Source, FoundInclude))
    {
        // Includes are expanded among the lines, which keep the records
        // that name the included files in reports.
        if (FoundInclude)
        {
            // The flat tables are done with: their memory serves the lines.
            Source = sSourceText();
            SourceLines Lines = LoadLinesFromBuffer(pText, Size);
            return CompileLines(Lines);
        }
        return nullptr;
    }
    // Unlike CompileLines, the cICode is created only once preprocessing has succeeded.
    m_pICode = new cICode();
    m_CurrJumpIndex = 0;
    m_Lexer.Init(&Source.Lines, Source.pBase, Source.Copies.data(), nullptr, nullptr);
    return CompileTokens();
}

// Parses statements until the end of the stream, then hands over the result: null after printing
// the first error through the lexer, null when a script function has only a prototype, else the
// code after MoveGlobalCodeToMain.
cICode* cCompiler::CompileTokens()
{
    m_CurrScope = 0;
    m_Error.clear();
    m_Depth = 0;
    m_FoundTarget.Position = -1;
    for (;;)
    {
        // Peeks one token per round; unless it ends the stream or an error is already recorded, it
        // is pushed back so ParseStatement starts at the statement's first token.
        int Token = m_Lexer.GetNextToken();
        if (Token == TOKEN_TYPE_END_OF_STREAM || !m_Error.empty())
            break;
        m_Lexer.RewindTokenStream();
        if (!ParseStatement(false))
        {
            // A failure always carries a message; a lexical error that made
            // a parser stop still reports at its place.
            if (m_Error.empty())
                m_Error = "Invalid input";
            break;
        }
    }
    // The member is cleared before any check, so from here the code is owned by pICode alone and a
    // bad_alloc caught in Compile cannot delete it a second time.
    cICode* pICode = m_pICode;
    m_pICode = nullptr;

    if (!m_Error.empty())
    {
        m_Lexer.PrintError(m_Error.c_str());
        delete pICode;
        return nullptr;
    }
    // Host functions are declared without bodies; any other function still marked Prototype fails
    // the whole compile with its name logged.
    for (sFuncNode& Func : pICode->m_FuncTable)
        if (Func.Prototype && !Func.IsHostAPI)
        {
            g_Logger << "Error: Function " << Func.Name
                     << " doesn't have a body, but only a prototype. All non-host functions must be defined\n";
            delete pICode;
            return nullptr;
        }
    pICode->MoveGlobalCodeToMain();
    return pICode;
}

bool cCompiler::FailExpected(int Type) { return Fail(std::string("Expected ") + TokenName(Type)); }

bool cCompiler::FailDepth()
{
    return Fail("Statements or expressions nested deeper than " + std::to_string(MAX_NESTING_DEPTH) + " levels");
}

// Rejects a name longer than MAX_IDENT_LENGTH and, for anything but a script function, one equal
// to an assembler word in any case. Example: "Mov" folds 'M' to 'm', Of['m'] yields mov, mul and
// mod, all three letters long, and strcasecmp matches "mov", so it fails. An empty name looks up
// Of[0], which holds no bits, and passes.
bool cCompiler::CheckDeclName(const std::string& Name, bool IsFunction)
{
    if (Name.size() > MAX_IDENT_LENGTH)
        return Fail("Identifier longer than " + std::to_string(MAX_IDENT_LENGTH) + " characters");
    if (IsFunction)
        return true;
    // The words are lower case; their first letter and length rule out
    // nearly all of them before a comparison.
    const unsigned char c = static_cast<unsigned char>(Name.empty() ? 0 : Name[0]);
    // ASCII capitals are folded by arithmetic and other ASCII bytes kept as they are; only bytes
    // from 0x80 up go through std::tolower.
    const char First = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c < 0x80 ? c : std::tolower(c));
    // Set &= Set - 1 clears the lowest bit each round and __builtin_ctzll gives that bit's index,
    // so candidates are tried in table order; the length check spares strcasecmp for most of them.
    for (uint64_t Set = g_AssemblerWordsByLetter.Of[static_cast<unsigned char>(First)]; Set; Set &= Set - 1)
    {
        const int i = __builtin_ctzll(Set);
        if (g_AssemblerWordsByLetter.Length[i] == Name.size() && strcasecmp(Name.c_str(), g_AssemblerWords[i]) == 0)
            return Fail("Identifier " + Name + " is an assembler mnemonic or directive");
    }
    return true;
}

// Refuses a new variable once the scope holds MAX_SCOPE_VARIABLES symbols, recording the message
// and returning -1; otherwise returns AddSymbol's index, which ParseVar reads as a redefinition
// when negative.
int cCompiler::AddVariable(const char* pName, int Size, int Scope)
{
    if (m_pICode->CountSymbols(Scope) >= MAX_SCOPE_VARIABLES)
    {
        Fail("More than " + std::to_string(MAX_SCOPE_VARIABLES) + " variables in one scope");
        return -1;
    }
    return m_pICode->AddSymbol(pName, Size, Scope, SYMBOL_TYPE_VAR);
}

// Emits a Concat whose second operand is pB's number turned into a string constant: integers print
// with %i and floats with %f, so 2.5 becomes "2.500000"; snprintf cuts the text at 64 bytes.
void cCompiler::EmitConcatNumber(const ZOLT::sOp* pA, const ZOLT::sOp* pB, const ZOLT::sOp* pC)
{
    char Text[64];
    if (pB->type == ZOLT::OP_TYPE_INT)
        std::snprintf(Text, sizeof(Text), "%i", pB->IntLiteral);
    else
        std::snprintf(Text, sizeof(Text), "%f", static_cast<double>(pB->FloatLiteral));
    const ZOLT::sOp NumberText = MakeOp(ZOLT::OP_TYPE_STRING_INDEX, m_pICode->AddString(Text));
    m_pICode->AppendICodeInstr(EmitScope(), ZOLT::INSTR_CONCAT, pA, &NumberText, pC);
}

// Pops the condition and jumps to Label when it is false: LNot turns a false value into 1 and a
// true one into 0, and JNE jumps whenever that is not 0. For 5, LNot gives 0 and execution falls
// through; for an empty string it gives 1 and the jump is taken.
void cCompiler::EmitTruthJumpIfFalse(int Label)
{
    const ZOLT::sOp Target = MakeOp(ZOLT::OP_TYPE_JUMP_TARGET_INDEX, Label);
    const ZOLT::sOp Zero = MakeOp(ZOLT::OP_TYPE_INT, 0);
    const sOperand& Cond = m_OpStack.back();
    // A text or array compared with 0 is never equal, so an empty one would
    // count as true: take its truth value with LNot first.
    bool IsTemp = false;
    // A condition already held in a temporary is negated in place; any other operand is first
    // copied to a new temporary, because LNot overwrites its operand and would change a named
    // variable.
    for (const ZOLT::sOp& Temp : m_TempVars)
        if (Temp == Cond.Op)
            IsTemp = true;
    ZOLT::sOp Truth = IsTemp ? Cond.Op : NewTempOp();
    if (Truth != Cond.Op)
        Emit(ZOLT::INSTR_MOV, &Truth, &m_OpStack.back().Op);
    // The copy reads the stack top, so the pop has to come after it.
    PopOp();
    Emit(ZOLT::INSTR_LNOT, &Truth);
    Emit(ZOLT::INSTR_JNE, &Truth, &Zero, &Target);
}

// Every statement passes through here: Enter may refuse it, and Leave runs whether the body
// succeeded or not, so each accepted Enter is paired with exactly one Leave across the recursion.
bool cCompiler::ParseStatement(bool AllowList)
{
    if (!Enter())
        return false;
    // No saved lexer position outlives a statement.
    m_Lexer.Forget();
    m_FoundTarget.Position = -1;
    // A parser may leave an error behind and still answer true (a limit
    // met deep inside an expression); it ends the compilation here.
    bool Ok = ParseStatementBody(AllowList) && m_Error.empty();
    Leave();
    return Ok;
}

// Dispatches on the first token. Expression starts are pushed back for ParseExpr and the result
// dropped from m_OpStack. Function, host and asm declarations, blocks and a lone ';' return at
// once; the other statements then take one ';' if it follows and, in a list (the step part of a
// for), parse another statement after each ','. Example: a step "i = i + 1, j = j - 1" compiles as
// two statements.
bool cCompiler::ParseStatementBody(bool AllowList)
{
    const int Token = m_Lexer.GetNextToken();
    bool Ok;
    switch (Token)
    {
    case TOKEN_TYPE_END_OF_STREAM: return Fail("Unexpected end of file");
    case TOKEN_TYPE_INT:
    case TOKEN_TYPE_FLOAT:
    case TOKEN_TYPE_IDENT:
    case TOKEN_TYPE_DELIM_OPEN_PAREN:
    case TOKEN_TYPE_OP:
        m_Lexer.RewindTokenStream();
        Ok = ParseExpr();
        if (Ok)
            PopOp();
        break;
    case TOKEN_TYPE_RSRVD_VAR: Ok = ParseVar(false); break;
    case TOKEN_TYPE_RSRVD_CONST: Ok = ParseVar(true); break;
    case TOKEN_TYPE_RSRVD_IF: Ok = ParseIf(); break;
    case TOKEN_TYPE_RSRVD_BREAK: Ok = ParseBreak(); break;
    case TOKEN_TYPE_RSRVD_CONTINUE: Ok = ParseContinue(); break;
    case TOKEN_TYPE_RSRVD_FOR: Ok = ParseFor(); break;
    case TOKEN_TYPE_RSRVD_WHILE: Ok = ParseWhile(); break;
    case TOKEN_TYPE_RSRVD_RETURN: Ok = ParseReturn(); break;
    case TOKEN_TYPE_RSRVD_RESIZE: Ok = ParseResize(); break;
    case TOKEN_TYPE_RSRVD_PRINT: Ok = ParsePrint(); break;
    case TOKEN_TYPE_RSRVD_FUNC: return ParseFunc();
    case TOKEN_TYPE_RSRVD_HOST: return ParseHost();
    case TOKEN_TYPE_RSRVD_ASM: return ParseAsm();
    case TOKEN_TYPE_DELIM_OPEN_CURLY_BRACE: return ParseBlock();
    case TOKEN_TYPE_DELIM_SEMICOLON: return true;
    default: return Fail(std::string("Unexpected input (") + m_Lexer.GetCurrLexeme() + ")");
    }
    if (!Ok)
        return false;
    // A following ';' is consumed but none is demanded: a statement that ends at ')' or at the
    // next statement's first token is accepted too.
    if (m_Lexer.GetLookAhead() == ';')
        return ReadToken(TOKEN_TYPE_DELIM_SEMICOLON);
    if (!AllowList)
        return true;
    while (m_Lexer.GetLookAhead() == ',')
    {
        if (!ReadToken(TOKEN_TYPE_DELIM_COMMA) || !ParseStatement(true))
            return false;
    }
    return true;
}

// Reads statements up to the matching '}'; the '{' was consumed by the caller.
bool cCompiler::ParseBlock()
{
    if (m_CurrScope == 0)
        return Fail("Code blocks illegal in global scope");
    while (m_Lexer.GetLookAhead() != '}')
        if (!ParseStatement(false))
            return false;
    return ReadToken(TOKEN_TYPE_DELIM_CLOSE_CURLY_BRACE);
}

// Declares comma-separated variables or constants up to ';'. Each name enters the symbol table
// before its initializer is parsed, and the initializer is compiled by rewinding to the name and
// reading "name = expr" as an ordinary assignment whose result is dropped. "Const Var x = 1" is
// accepted like "Const x = 1".
bool cCompiler::ParseVar(bool IsConst)
{
    for (;;)
    {
        // Start marks the point just before the name (after an optional Var following Const), the
        // place the initializer is reparsed from.
        sLexerState Start = m_Lexer.GetLexerState();
        if (IsConst)
        {
            int Token = m_Lexer.GetNextToken();
            if (Token == TOKEN_TYPE_RSRVD_VAR)
            {
                Start = m_Lexer.GetLexerState();
                Token = m_Lexer.GetNextToken();
            }
            if (Token != TOKEN_TYPE_IDENT)
                return Fail("Expected identifier");
        }
        else if (!ReadToken(TOKEN_TYPE_IDENT))
            return false;
        const std::string Name = m_Lexer.GetCurrLexeme();
        if (IsConst)
            g_Logger << "NEW CONSTANT LOL: " << Name << "\n";
        // Both reserved forms start with an underscore.
        if (Name[0] == '_' && strncasecmp(Name.c_str(), "_Tmp", 4) == 0)
            return Fail("Use of _Tmp isn't allowed");
        if (Name[0] == '_' && strcasecmp(Name.c_str(), "_RetVal") == 0)
            return Fail("Use of _RetVal isn't allowed");
        if (!CheckDeclName(Name, false))
            return false;
        // Size 0 marks a scalar; "Var a[10]" gives 10, while a size of 0 or less fails once the
        // brackets are read. Constants cannot be arrays.
        int32_t Size = 0;
        if (m_Lexer.GetLookAhead() == '[')
        {
            if (IsConst)
                return Fail("Cannot declare const as array");
            if (!ReadToken(TOKEN_TYPE_DELIM_OPEN_BRACE) || !ReadToken(TOKEN_TYPE_INT))
                return false;
            Size = IntLiteralValue(m_Lexer.GetCurrLexeme());
            if (!ReadToken(TOKEN_TYPE_DELIM_CLOSE_BRACE))
                return false;
            if (Size <= 0)
                return Fail("Invalid array size");
        }
        const int Index = AddVariable(Name.c_str(), Size, m_CurrScope);
        if (Index < 0)
            return Fail("Identifier redefinition");
        sSymbolNode* pSymbol = m_pICode->GetSymbolByIndex(Index);
        pSymbol->Const = IsConst;
        pSymbol->Inited = false;

        if (m_Lexer.GetLookAhead() == '=')
        {
            if (m_Lexer.GetNextToken() != TOKEN_TYPE_OP)
                return Fail("Expected operator");
            if (m_Lexer.GetCurrOp() == OP_TYPE_EQUAL)
                return Fail("Expected initialization with normal assignment");
            if (Size > 0)
                return Fail("Initialization of arrays isn't supported");
            // Back to Start, so the lexer reads the name again and ParseExpr sees the whole
            // assignment.
            m_Lexer.SetLexerState(Start);
            if (!ParseExpr())
                return false;
            PopOp();
        }
        else if (IsConst)
            return Fail("Constants must be initialized");

        // After each declarator, ',' starts the next one and anything else must be ';'.
        if (m_Lexer.GetLookAhead() != ',')
            return ReadToken(TOKEN_TYPE_DELIM_SEMICOLON);
        if (!ReadToken(TOKEN_TYPE_DELIM_COMMA))
            return false;
    }
}

// Compiles a function declaration at global level: an unknown name gets a new function, a
// prototype is completed, and a function that already has a body is a redefinition. While the
// parameters and body are read, m_CurrScope is the function's index and the global temporaries
// wait in m_GlobalTempVars until the end.
bool cCompiler::ParseFunc()
{
    if (m_CurrScope != 0)
        return Fail("Nested functions aren't allowed");
    if (!ReadToken(TOKEN_TYPE_IDENT))
        return false;
    const std::string Name = m_Lexer.GetCurrLexeme();
    if (!CheckDeclName(Name, true))
        return false;
    sFuncNode* pFunc = m_pICode->GetFuncByName(Name.c_str());
    bool Completing = false;
    if (!pFunc)
        pFunc = m_pICode->GetFuncByIndex(m_pICode->AddFunc(Name.c_str(), false, false));
    else if (!pFunc->Prototype)
        return Fail("Function redefinition");
    else
        Completing = true;
    const int FuncIndex = pFunc->Index;
    const int PrototypeParamCount = pFunc->ParamCount;
    const bool IsMain = m_pICode->m_ScriptHeader.IsMainFuncPresent &&
                        FuncIndex == m_pICode->m_ScriptHeader.MainFuncIndex;

    m_CurrScope = FuncIndex;
    m_GlobalTempVars.swap(m_TempVars);
    m_TempVars.clear();
    if (!ReadToken(TOKEN_TYPE_DELIM_OPEN_PAREN))
        return false;

    // Functions do not nest, so the lists of one are kept for the next.
    std::vector<sParam>& Params = m_Params;
    std::vector<ZOLT::sOp>& Defaults = m_Defaults;
    Params.clear();
    Defaults.clear();
    while (m_Lexer.GetLookAhead() != ')')
    {
        // The main function, known from the header, may have no parameters: the first one read
        // fails.
        if (IsMain)
            return Fail("_Main() cannot accept parameters");
        sParam Param;
        int Token = m_Lexer.GetNextToken();
        if (Token == TOKEN_TYPE_RSRVD_CONST)
        {
            Param.Const = true;
            Token = m_Lexer.GetNextToken();
        }
        // A '^' (the bitwise-xor operator token) makes the parameter by value; without it ByRef
        // keeps sParam's default. Const, when present, comes before it.
        if (Token == TOKEN_TYPE_OP && m_Lexer.GetCurrOp() == OP_TYPE_BITWISE_XOR)
        {
            Param.ByRef = false;
            Token = m_Lexer.GetNextToken();
        }
        if (Token != TOKEN_TYPE_IDENT)
            return Fail("Expected identifier");
        Param.Ident = std::string(m_Lexer.GetCurrLexeme());
        // Both reserved forms start with an underscore.
        if (Param.Ident[0] == '_' && strncasecmp(Param.Ident.c_str(), "_Tmp", 4) == 0)
            return Fail("Use of _Tmp isn't allowed");
        if (Param.Ident[0] == '_' && strcasecmp(Param.Ident.c_str(), "_RetVal") == 0)
            return Fail("Use of _RetVal isn't allowed");
        if (!CheckDeclName(Param.Ident, false))
            return false;
        // One symbol cannot stand for two parameters: the call would push a
        // slot that nothing removes.
        for (const sParam& Earlier : Params)
            if (strcasecmp(Earlier.Ident.c_str(), Param.Ident.c_str()) == 0)
                return Fail("Identifier redefinition");

        // Defaults are allowed only in the first declaration and must be constant expressions;
        // once one parameter has a default, each later one needs one too. In "Func f(a, b = 1, c)"
        // the c fails with "Missing default argument for parameter 3", as two parameters are
        // already stored.
        if (m_Lexer.GetLookAhead() == '=')
        {
            m_Lexer.GetNextToken();
            if (Completing)
                return Fail("Default arguments may only be defined in the first function declaration");
            if (!ParseExpr())
                return false;
            if (!m_OpStack.back().Op.IsConstant())
                return Fail("Need constants as default arguments");
            Defaults.push_back(m_OpStack.back().Op);
            PopOp();
        }
        else if (!Defaults.empty())
            return Fail("Missing default argument for parameter " + std::to_string(Params.size() + 1));
        // The limit is checked after the parameter and its default were read, so the error comes
        // at the first parameter beyond MAX_FUNC_PARAMETERS.
        if (Params.size() >= MAX_FUNC_PARAMETERS)
            return Fail("Functions take at most " + std::to_string(MAX_FUNC_PARAMETERS) + " parameters");
        Params.push_back(Param);
        if (m_Lexer.GetLookAhead() == ',')
            m_Lexer.GetNextToken();
    }

    if (!Completing)
    {
        // Parameter symbols are added last parameter first, each initialized and marked const and
        // by-reference as declared; ParamCount and the by-value bits (bit i for the i-th parameter
        // from the left) then describe the list.
        for (size_t i = Params.size(); i-- > 0;)
        {
            // The new function has no symbols, and the names were compared
            // with each other above.
            const int Index =
                m_pICode->AddSymbol(Params[i].Ident.c_str(), 0, FuncIndex, SYMBOL_TYPE_PARAM, false);
            if (Index < 0)
                return Fail("Identifier redefinition");
            sSymbolNode* pSymbol = m_pICode->GetSymbolByIndex(Index);
            pSymbol->Const = Params[i].Const;
            pSymbol->Reference = Params[i].ByRef;
            pSymbol->Inited = true;
        }
        pFunc->ParamCount = static_cast<int32_t>(Params.size());
        if (pFunc->pRare)
            pFunc->pRare->ParamByValue.reset();
        for (size_t i = 0; i < Params.size(); ++i)
            if (!Params[i].ByRef)
                pFunc->Rare().ParamByValue[i] = true;
    }
    else
    {
        // The definition must repeat the prototype's count, const marks and by-value marks but may
        // rename parameters: the prototype's symbols are renamed in table order from the last
        // parameter back, keys dropped before and rebuilt after so lookups see the new names. With
        // (a, b), the scope's first parameter symbol takes b and the second a.
        if (static_cast<int>(Params.size()) != PrototypeParamCount)
            return Fail("Parameter list doesn't match the one in the prototype");
        // The prototype's parameter symbols stand last parameter first.
        size_t Next = Params.size();
        m_pICode->UnkeySymbols(FuncIndex);
        for (sSymbolNode& Symbol : m_pICode->m_SymbolTable)
        {
            if (Symbol.Scope != FuncIndex || Symbol.Type != SYMBOL_TYPE_PARAM || Next == 0)
                continue;
            const sParam& Param = Params[--Next];
            m_pICode->SetIdent(Symbol, Param.Ident.data(), Param.Ident.size());
            if (Symbol.Const != Param.Const)
                return Fail("Must be const in both function prototype and definition");
            if (Symbol.Reference != Param.ByRef)
                return Fail("Must be ByValue in both function prototype and definition");
        }
        m_pICode->RekeySymbols(FuncIndex);
    }
    if (!ReadToken(TOKEN_TYPE_DELIM_CLOSE_PAREN))
        return false;
    // Defaults come from the first declaration only, since a completing declaration with a default
    // has already failed.
    if (!Defaults.empty())
        pFunc->Rare().DefaultParams = Defaults;

    // A ';' after the list makes a prototype; anything else must be a '{' body. A second prototype
    // of one name fails.
    if (m_Lexer.GetLookAhead() != ';')
    {
        pFunc->Prototype = false;
        if (!ReadToken(TOKEN_TYPE_DELIM_OPEN_CURLY_BRACE) || !ParseBlock())
            return false;
        // The extra Ret keeps a trailing self-call inside the function (see EndsWithSelfCall); the
        // main function is left out.
        if (!IsMain && EndsWithSelfCall(*pFunc))
            Emit(ZOLT::INSTR_RET);
    }
    else
    {
        if (!ReadToken(TOKEN_TYPE_DELIM_SEMICOLON))
            return false;
        if (Completing)
            return Fail("Only ONE prototype is allowed");
        pFunc->Prototype = true;
    }
    // Back at global scope the global temporaries return to m_TempVars and the saved list is
    // emptied.
    m_CurrScope = 0;
    m_TempVars.swap(m_GlobalTempVars);
    m_GlobalTempVars.clear();
    return true;
}

// A call of the function to itself right before its closing Ret makes that
// Ret's own number the return address, and the virtual machine takes a return
// to the returning instruction as no move and goes on with the next one: the
// inner call would run on into the next function. A Ret between the two keeps
// every return inside the function.
bool cCompiler::EndsWithSelfCall(const sFuncNode& Func)
{
    // The code read backwards: the stream, then the front as it is kept.
    // Labels at the end target the closing Ret.
    sICodeNode Last;
    const std::vector<sICodeNode>& Front = Func.Front();
    const bool InStream = Func.ICodeStream.LastNotTarget(Last);
    // When the stream yields its last node that is not a label, only that node is judged;
    // otherwise Front is walked from index 0, labels skipped, and the first other node decides.
    // Only a Call whose first operand is this function's index answers true; any non-instruction
    // node answers false.
    for (size_t k = 0; InStream ? k == 0 : k < Front.size(); ++k)
    {
        const sICodeNode& Node = InStream ? Last : Front[k];
        if (Node.Type() == ICODE_NODE_JUMP_TARGET)
            continue;
        if (Node.Type() != ICODE_NODE_INSTR)
            return false;
        return Node.Opcode() == ZOLT::INSTR_CALL && Node.OpCount() > 0 &&
               Node.Op(0).Type == ZOLT::OP_TYPE_FUNC_INDEX && Node.Op(0).Value == Func.Index;
    }
    return false;
}

// Declares a host function: the name must not be _MAIN in any case or an assembler word,
// parameters are bare names that are only counted, and defaults follow the same constant and
// trailing rules as for script functions. No symbols are created, and the declaration ends with
// ");".
bool cCompiler::ParseHost()
{
    if (!ReadToken(TOKEN_TYPE_IDENT))
        return false;
    const std::string Name = m_Lexer.GetCurrLexeme();
    if (strcasecmp(Name.c_str(), "_MAIN") == 0)
        return Fail("_Main() is not a host API function");
    if (!CheckDeclName(Name, false))
        return false;
    const int Index = m_pICode->AddFunc(Name.c_str(), true);
    if (Index < 0)
        return Fail("Function redefinition");
    if (!ReadToken(TOKEN_TYPE_DELIM_OPEN_PAREN))
        return false;
    int Count = 0;
    bool HadDefault = false;
    while (m_Lexer.GetLookAhead() != ')')
    {
        if (!ReadToken(TOKEN_TYPE_IDENT))
            return false;
        ++Count;
        if (m_Lexer.GetLookAhead() == '=')
        {
            m_Lexer.GetNextToken();
            if (!ParseExpr())
                return false;
            if (!m_OpStack.back().Op.IsConstant())
                return Fail("Need constants as default arguments");
            m_pICode->GetFuncByIndex(Index)->Rare().DefaultParams.push_back(m_OpStack.back().Op);
            PopOp();
            HadDefault = true;
        }
        else if (HadDefault)
            return Fail("Missing default argument for parameter " + std::to_string(Count));
        if (m_Lexer.GetLookAhead() == ',')
            m_Lexer.GetNextToken();
    }
    m_pICode->GetFuncByIndex(Index)->ParamCount = Count;
    return ReadToken(TOKEN_TYPE_DELIM_CLOSE_PAREN) && ReadToken(TOKEN_TYPE_DELIM_SEMICOLON);
}

// Copies the raw text of an inline assembly block into the function's code: characters are read
// one at a time up to the '}' closing the first '{', inner pairs counted and kept, the outer pair
// dropped. A 0 character counts as end of file.
bool cCompiler::ParseAsm()
{
    if (m_CurrScope == 0)
        return Fail("Assembly isn't yet supported outside functions");
    if (!ReadToken(TOKEN_TYPE_DELIM_OPEN_CURLY_BRACE))
        return false;
    std::string Text;
    int Depth = 1;
    for (;;)
    {
        const char c = m_Lexer.GetNextChar();
        if (c == 0)
            return Fail("Unexpected EOF");
        if (c == '{')
            ++Depth;
        else if (c == '}' && --Depth == 0)
            break;
        Text += c;
    }
    m_pICode->AddICodeAsmCode(m_CurrScope, Text.c_str());
    return true;
}

// Layout for "if (c) A else B": c, the conditional jump to Else, A, Jmp End, label Else, B, label
// End. Without else, label Else follows A directly and End is never numbered; the token after A is
// read and pushed back to test for else.
bool cCompiler::ParseIf()
{
    if (m_CurrScope == 0)
        return Fail("if illegal in global scope");
    const int Else = NextJumpIndex();
    if (!ReadToken(TOKEN_TYPE_DELIM_OPEN_PAREN) || !ParseExpr() || !ReadToken(TOKEN_TYPE_DELIM_CLOSE_PAREN))
        return false;
    EmitCondJumpIfFalse(Else);
    if (!ParseStatement(false))
        return false;
    if (m_Lexer.GetNextToken() != TOKEN_TYPE_RSRVD_ELSE)
    {
        m_Lexer.RewindTokenStream();
        m_pICode->AddICodeJumpTarget(m_CurrScope, Else);
        return true;
    }
    const int End = NextJumpIndex();
    const ZOLT::sOp EndOp = MakeOp(ZOLT::OP_TYPE_JUMP_TARGET_INDEX, End);
    Emit(ZOLT::INSTR_JMP, &EndOp);
    m_pICode->AddICodeJumpTarget(m_CurrScope, Else);
    if (!ParseStatement(false))
        return false;
    m_pICode->AddICodeJumpTarget(m_CurrScope, End);
    return true;
}

// Layout: label Start, condition, conditional jump to End, body, Jmp Start, label End. The loop
// entry lets break leave through End and continue test the condition again at Start.
bool cCompiler::ParseWhile()
{
    if (m_CurrScope == 0)
        return Fail("Statement illegal in global scope");
    const int Start = NextJumpIndex();
    const int End = NextJumpIndex();
    m_LoopStack.push_back({Start, End});
    m_pICode->AddICodeJumpTarget(m_CurrScope, Start);
    if (!ReadToken(TOKEN_TYPE_DELIM_OPEN_PAREN) || !ParseExpr() || !ReadToken(TOKEN_TYPE_DELIM_CLOSE_PAREN))
        return false;
    EmitCondJumpIfFalse(End);
    if (!ParseStatement(false))
        return false;
    const ZOLT::sOp StartOp = MakeOp(ZOLT::OP_TYPE_JUMP_TARGET_INDEX, Start);
    Emit(ZOLT::INSTR_JMP, &StartOp);
    m_pICode->AddICodeJumpTarget(m_CurrScope, End);
    m_LoopStack.pop_back();
    return true;
}

// The step is compiled before the body but runs after it, by jumps: init, label Cond, condition,
// jump to End when false, Jmp Body, label Step, steps, Jmp Cond, label Body, body, Jmp Step, label
// End. Continue goes to Step. The init takes its own ';', so a lone ';' leaves it empty; the
// condition and at least one step statement are always parsed.
bool cCompiler::ParseFor()
{
    if (m_CurrScope == 0)
        return Fail("Statement illegal in global scope");
    const int Step = NextJumpIndex();
    const int End = NextJumpIndex();
    const int Cond = NextJumpIndex();
    const int Body = NextJumpIndex();
    m_LoopStack.push_back({Step, End});
    if (!ReadToken(TOKEN_TYPE_DELIM_OPEN_PAREN) || !ParseStatement(false))
        return false;
    m_pICode->AddICodeJumpTarget(m_CurrScope, Cond);
    if (!ParseExpr() || !ReadToken(TOKEN_TYPE_DELIM_SEMICOLON))
        return false;
    EmitCondJumpIfFalse(End);
    const ZOLT::sOp BodyOp = MakeOp(ZOLT::OP_TYPE_JUMP_TARGET_INDEX, Body);
    const ZOLT::sOp CondOp = MakeOp(ZOLT::OP_TYPE_JUMP_TARGET_INDEX, Cond);
    const ZOLT::sOp StepOp = MakeOp(ZOLT::OP_TYPE_JUMP_TARGET_INDEX, Step);
    Emit(ZOLT::INSTR_JMP, &BodyOp);
    m_pICode->AddICodeJumpTarget(m_CurrScope, Step);
    if (!ParseStatement(true))
        return false;
    Emit(ZOLT::INSTR_JMP, &CondOp);
    if (!ReadToken(TOKEN_TYPE_DELIM_CLOSE_PAREN))
        return false;
    m_pICode->AddICodeJumpTarget(m_CurrScope, Body);
    if (!ParseStatement(false))
        return false;
    Emit(ZOLT::INSTR_JMP, &StepOp);
    m_pICode->AddICodeJumpTarget(m_CurrScope, End);
    m_LoopStack.pop_back();
    return true;
}

// Jumps to the innermost loop's end label; unlike most statements, break and continue demand their
// ';'.
bool cCompiler::ParseBreak()
{
    if (m_LoopStack.empty())
        return Fail("Cannot break outside loops");
    if (!ReadToken(TOKEN_TYPE_DELIM_SEMICOLON))
        return false;
    const ZOLT::sOp Target = MakeOp(ZOLT::OP_TYPE_JUMP_TARGET_INDEX, m_LoopStack.back().EndIndex);
    Emit(ZOLT::INSTR_JMP, &Target);
    return true;
}

// For a while loop StartIndex is the condition's label, for a for loop the step's.
bool cCompiler::ParseContinue()
{
    if (m_LoopStack.empty())
        return Fail("Cannot continue outside loops");
    if (!ReadToken(TOKEN_TYPE_DELIM_SEMICOLON))
        return false;
    const ZOLT::sOp Target = MakeOp(ZOLT::OP_TYPE_JUMP_TARGET_INDEX, m_LoopStack.back().StartIndex);
    Emit(ZOLT::INSTR_JMP, &Target);
    return true;
}

// In the main function return takes no value and emits a bare Ret; any token but ';' then fails.
// Elsewhere a value is required and is moved into register 0 before the Ret.
bool cCompiler::ParseReturn()
{
    if (m_CurrScope == 0)
        return Fail("Cannot return in global scope");
    if (m_CurrScope == m_pICode->m_ScriptHeader.MainFuncIndex)
    {
        Emit(ZOLT::INSTR_RET);
        if (m_Lexer.GetNextToken() != TOKEN_TYPE_DELIM_SEMICOLON)
            return Fail("_Main() must not return a value");
        return true;
    }
    if (m_Lexer.GetLookAhead() == ';')
        return Fail("Function must return a value");
    if (!ParseExpr())
        return false;
    const ZOLT::sOp RetVal = MakeOp(ZOLT::OP_TYPE_REG, 0);
    Emit(ZOLT::INSTR_MOV, &RetVal, &m_OpStack.back().Op);
    PopOp();
    Emit(ZOLT::INSTR_RET);
    return ReadToken(TOKEN_TYPE_DELIM_SEMICOLON);
}

// Evaluates the expression and emits Print of its result; unlike if, loops, return and resize, no
// scope check is made.
bool cCompiler::ParsePrint()
{
    if (!ParseExpr())
        return false;
    Emit(ZOLT::INSTR_PRINT, &m_OpStack.back().Op);
    PopOp();
    return true;
}

// The array read by ParseIdent and the size expression become the top two m_OpStack entries, array
// below size; Sas takes them in that order and both are popped.
bool cCompiler::ParseResize()
{
    if (m_CurrScope == 0)
        return Fail("Must use statements inside functions");
    if (!ParseIdent(true, false) || !ReadToken(TOKEN_TYPE_DELIM_COMMA) || !ParseExpr())
        return false;
    const size_t n = m_OpStack.size();
    Emit(ZOLT::INSTR_SAS, &m_OpStack[n - 2].Op, &m_OpStack[n - 1].Op);
    PopOp();
    PopOp();
    return ReadToken(TOKEN_TYPE_DELIM_SEMICOLON);
}

} // namespace ZOLTC
