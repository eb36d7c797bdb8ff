#include "DeDazazoZar/Assembler.h"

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
constexpr Uint32 MASK_S = OPND_ALLOW_INT | OPND_ALLOW_FLOAT | OPND_ALLOW_STRING | MASK_D;
constexpr Uint32 MASK_T = OPND_ALLOW_STRING | MASK_D;
constexpr Uint32 MASK_I = OPND_ALLOW_INT | MASK_D;

// Mnemonics as registered, indexed by opcode.
const char* const g_AsmMnemonics[] = {
#define TV_ZOLT_X(Name, Mnemonic, CompilerMnemonic, Operands, Label, Handler) Mnemonic,
    TV_ZOLT_OPCODES(TV_ZOLT_X)
#undef TV_ZOLT_X
};
static_assert(CountOf(g_AsmMnemonics) == INSTR_COUNT, "one assembler mnemonic per opcode");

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

// IsCharDelimiter as a table, for the scan of every lexeme.
struct sDelimiterTable
{
    bool Is[256];
    constexpr sDelimiterTable() : Is()
    {
        for (const char c : {' ', '\t', '\r', '\n', '"', ',', ':', '[', ']', '{', '}'})
            Is[static_cast<unsigned char>(c)] = true;
    }
};
constexpr sDelimiterTable g_Delimiters;

char Unescape(char c)
{
    switch (c)
    {
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 't': return '\t';
    case 'v': return '\v';
    default: return c;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Character and text classes

bool IsCharNumeric(char c)
{
    return c >= '0' && c <= '9';
}

bool IsCharWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

bool IsCharIdent(char c)
{
    return IsCharNumeric(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsCharDelimiter(char c)
{
    return IsCharWhitespace(c) || c == '\n' || c == '"' || c == ',' || c == ':' || c == '[' || c == ']' ||
           c == '{' || c == '}';
}

bool IsValidString(const char* Text)
{
    return Text && *Text;
}

bool IsStringInt(const char* Text)
{
    if (!IsValidString(Text))
        return false;
    for (size_t i = 0; Text[i]; ++i)
        if (!IsCharNumeric(Text[i]) && !(i == 0 && Text[i] == '-'))
            return false;
    return true;
}

bool IsStringFloat(const char* Text)
{
    if (!IsValidString(Text))
        return false;
    int Points = 0;
    for (size_t i = 0; Text[i]; ++i)
    {
        char c = Text[i];
        if (c == '.')
            ++Points;
        else if (!IsCharNumeric(c) && !(i == 0 && c == '-'))
            return false;
    }
    return Points == 1;
}

bool IsStringIdent(const char* Text)
{
    if (!IsValidString(Text) || IsCharNumeric(Text[0]))
        return false;
    for (size_t i = 0; Text[i]; ++i)
        if (!IsCharIdent(Text[i]))
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// Instruction table

bool cAssembler::Init()
{
    m_ITSize = 0;
    for (Sint32& Head : m_InstrFirst)
        Head = -1;
    for (int Op = 0; Op < INSTR_COUNT; ++Op)
    {
        long Count = g_InstrOperandCount[Op];
        long Row = AddInstrLookup(g_AsmMnemonics[Op], Op, Count);
        for (long i = 0; i < Count; ++i)
            SetOpType(Row, i, MaskOfLetter(g_InstrOperandKinds[Op][i]));
    }
    return true;
}

long cAssembler::AddInstrLookup(const char* Mnemonic, long Opcode, long OperandCount)
{
    if (m_ITSize >= MAX_INSTR_LOOKUP_COUNT || !Mnemonic || std::strlen(Mnemonic) >= MAX_MNEMONIC_SIZE ||
        OperandCount < 0)
        return -1;
    sInstrLookup& Row = m_InstrTable[m_ITSize];
    std::strcpy(Row.mnemonic, Mnemonic);
    strupr(Row.mnemonic);
    Row.opcode = static_cast<Uint16>(Opcode);
    Row.oplist.assign(static_cast<size_t>(OperandCount), 0);
    // Append to the chain of its first character, keeping table order.
    m_InstrNext[m_ITSize] = -1;
    Sint32* pLink = &m_InstrFirst[static_cast<unsigned char>(Row.mnemonic[0])];
    while (*pLink >= 0)
        pLink = &m_InstrNext[*pLink];
    *pLink = m_ITSize;
    return m_ITSize++;
}

void cAssembler::SetOpType(long Row, long Operand, Uint32 Mask)
{
    if (Row < 0 || Row >= m_ITSize || Operand < 0 ||
        static_cast<size_t>(Operand) >= m_InstrTable[Row].oplist.size())
        return;
    m_InstrTable[Row].oplist[Operand] = Mask;
}

const sInstrLookup* cAssembler::FindInstr(const char* UpperText) const
{
    return FindInstr(UpperText, std::strlen(UpperText));
}

const sInstrLookup* cAssembler::FindInstr(const char* UpperText, size_t Length) const
{
    if (Length >= MAX_MNEMONIC_SIZE)
        return nullptr;
    for (Sint32 i = m_InstrFirst[static_cast<unsigned char>(UpperText[0])]; i >= 0; i = m_InstrNext[i])
    {
        const char* Mnemonic = m_InstrTable[i].mnemonic;
        if (Mnemonic[Length] == '\0' && std::memcmp(Mnemonic, UpperText, Length) == 0)
            return &m_InstrTable[i];
    }
    return nullptr;
}

bool cAssembler::GetInstrByMnemonic(const char* Text, sInstrLookup& Row) const
{
    if (!Text)
        return false;
    std::string Upper(Text);
    strupr(Upper);
    const sInstrLookup* pRow = FindInstr(Upper.c_str());
    if (!pRow)
        return false;
    Row = *pRow;
    return true;
}

// ---------------------------------------------------------------------------
// Source lines

namespace
{

// Position of the ";" that starts a comment in Text[0, Len), or Len.
// A quote escaped inside a string neither closes nor opens one, exactly
// as the lexer reads it, so "a\";b" keeps its semicolon.
size_t CommentStart(const char* Text, size_t Len)
{
    bool InString = false;
    for (size_t i = 0; i < Len; ++i)
    {
        char c = Text[i];
        if (InString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                InString = false;
        }
        else if (c == '"')
            InString = true;
        else if (c == ';')
            return i;
    }
    return Len;
}

} // namespace

void cAssembler::StripComments(std::string& Line)
{
    size_t Comment = CommentStart(Line.data(), Line.size());
    if (Comment < Line.size())
    {
        Line.resize(Comment);
        Line += '\n';
    }
}

void cAssembler::TrimWhitespace(std::string& Line)
{
    size_t Start = 0;
    while (Start < Line.size() && IsCharWhitespace(Line[Start]))
        ++Start;
    Line.erase(0, Start);
    if (Line.empty() || Line.back() != '\n')
    {
        size_t End = Line.size();
        while (End > 0 && IsCharWhitespace(Line[End - 1]))
            --End;
        Line.resize(End);
    }
}

bool cAssembler::LoadSourceString(const char* Text, SourceLines& Lines, long& Count)
{
    Lines.clear();
    Count = 0;
    if (!Text)
        return false;
    try
    {
        const char* p = Text;
        const char* const pTextEnd = Text + std::strlen(Text);
        size_t LineCount = 1;
        for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\n', pTextEnd - q))) != nullptr; ++q)
            ++LineCount;
        Lines.reserve(LineCount);
        while (true)
        {
            const char* pEnd = static_cast<const char*>(std::memchr(p, '\n', pTextEnd - p));
            // The kept part of the line is found in place and copied once,
            // with room for the line feed that ends every stored line.
            size_t Len = pEnd ? static_cast<size_t>(pEnd - p) + 1 : static_cast<size_t>(pTextEnd - p);
            size_t Comment = CommentStart(p, Len);
            bool HasFeed = pEnd != nullptr;
            if (Comment < Len)
            {
                Len = Comment;
                HasFeed = true;
            }
            else if (HasFeed)
                --Len;
            size_t Start = 0;
            while (Start < Len && IsCharWhitespace(p[Start]))
                ++Start;
            if (!HasFeed)
                while (Len > Start && IsCharWhitespace(p[Len - 1]))
                    --Len;
            std::string Line;
            Line.reserve(Len - Start + 1);
            Line.append(p + Start, Len - Start);
            Line += '\n';
            Lines.push_back(std::move(Line));
            if (!pEnd)
                break;
            p = pEnd + 1;
        }
    }
    catch (const std::bad_alloc&)
    {
        Lines.clear();
        Lines.shrink_to_fit();
        ExitOnError("Could not allocate memory for source code.");
        return false;
    }
    Count = static_cast<long>(Lines.size());
    return true;
}

bool cAssembler::LoadSourceFile(const char* Path, SourceLines& Lines, long& Count)
{
    Lines.clear();
    Count = 0;
    Uint32 Size = 0;
    char* pData = LoadFile(Path, Size);
    if (!pData)
        return false;
    bool Ok = LoadSourceString(pData, Lines, Count);
    FreeFile(pData);
    return Ok;
}

void cAssembler::FreeSourceFile(SourceLines& Lines, long /*Count*/)
{
    SourceLines().swap(Lines);
    if (m_ppSourceCode == &Lines)
    {
        m_ppSourceCode = nullptr;
        m_SourceCodeSize = 0;
    }
}

// ---------------------------------------------------------------------------
// Lexer

namespace
{
const std::string g_EmptyLine;
} // namespace

inline const std::string& cAssembler::CurrLine() const
{
    if (!m_ppSourceCode || m_SourceCodeSize <= 0)
        return g_EmptyLine;
    Sint32 Line = m_Lexer.CurrSourceLine;
    if (Line >= m_SourceCodeSize)
        Line = m_SourceCodeSize - 1;
    return (*m_ppSourceCode)[Line];
}

void cAssembler::ResetLexer()
{
    m_Lexer.CurrSourceLine = 0;
    m_Lexer.Index0 = 0;
    m_Lexer.Index1 = 0;
    m_Lexer.CurrToken = TOKEN_TYPE_INVALID;
    m_Lexer.CurrLexeme.clear();
    m_Lexer.CurrLexState = LEX_STATE_NO_STRING;
}

bool cAssembler::SkipToNextLine()
{
    if (m_Lexer.CurrSourceLine >= m_SourceCodeSize)
        return false;
    ++m_Lexer.CurrSourceLine;
    m_Lexer.Index0 = 0;
    m_Lexer.Index1 = 0;
    m_Lexer.CurrLexState = LEX_STATE_NO_STRING;
    return m_Lexer.CurrSourceLine < m_SourceCodeSize;
}

Sint32 cAssembler::GetNextToken()
{
    sLexer& L = m_Lexer;
    L.Index0 = L.Index1;
    L.CurrLexeme.clear();
    const std::string* pLine = nullptr;
    while (true)
    {
        if (L.CurrSourceLine >= m_SourceCodeSize)
        {
            L.Index0 = L.Index1 = 0;
            return L.CurrToken = END_OF_TOKEN_STREAM;
        }
        pLine = &CurrLine();
        if (L.Index0 >= pLine->size())
        {
            SkipToNextLine();
            continue;
        }
        if (L.CurrLexState == LEX_STATE_END_STRING)
            L.CurrLexState = LEX_STATE_NO_STRING;
        if (L.CurrLexState == LEX_STATE_IN_STRING)
            break;
        while (L.Index0 < pLine->size() && IsCharWhitespace((*pLine)[L.Index0]))
            ++L.Index0;
        if (L.Index0 < pLine->size())
            break;
        // Only whitespace up to the end of a line without a line feed.
    }
    const std::string& Line = *pLine;
    const size_t Len = Line.size();
    const bool InString = L.CurrLexState == LEX_STATE_IN_STRING;

    L.Index1 = L.Index0;
    if (InString)
    {
        while (true)
        {
            if (L.Index1 >= Len)
            {
                L.Index1 = Len;
                return L.CurrToken = TOKEN_TYPE_INVALID;
            }
            char c = Line[L.Index1];
            if (c == '"')
                break;
            L.Index1 += c == '\\' ? 2 : 1;
        }
    }
    else
        while (L.Index1 < Len && !g_Delimiters.Is[static_cast<unsigned char>(Line[L.Index1])])
            ++L.Index1;

    // Nothing scanned: the delimiter at this place is a token of its own
    // (in a string only the closing quote stops the scan).
    const bool Single = L.Index1 == L.Index0;
    if (Single)
        ++L.Index1;

    // The lexeme's buffer keeps its capacity from token to token, so
    // copying it allocates only when a longer lexeme than ever comes.
    const char* pScan = Line.data() + L.Index0;
    const size_t ScanLen = L.Index1 - L.Index0;
    if (InString)
    {
        if (!std::memchr(pScan, '\\', ScanLen))
            L.CurrLexeme.assign(pScan, ScanLen);
        else
            for (size_t i = L.Index0; i < L.Index1; ++i)
            {
                char c = Line[i];
                if (c == '\\' && i + 1 < L.Index1)
                    c = Unescape(Line[++i]);
                L.CurrLexeme += c;
            }
    }
    else
    {
        L.CurrLexeme.assign(pScan, ScanLen);
        for (char& c : L.CurrLexeme)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
    }

    if (InString)
    {
        // Decided by what was scanned, not by the resolved text, so the
        // string \" (one escaped quote) stays a string.
        if (!Single)
            return L.CurrToken = TOKEN_TYPE_STRING;
        L.CurrLexState = LEX_STATE_END_STRING;
        return L.CurrToken = TOKEN_TYPE_QUOTE;
    }

    const char* Lex = L.CurrLexeme.c_str();
    if (L.CurrLexeme.size() == 1)
    {
        switch (Lex[0])
        {
        case '"':
            L.CurrLexState = LEX_STATE_IN_STRING;
            return L.CurrToken = TOKEN_TYPE_QUOTE;
        case ',': return L.CurrToken = TOKEN_TYPE_COMMA;
        case ':': return L.CurrToken = TOKEN_TYPE_COLON;
        case '[': return L.CurrToken = TOKEN_TYPE_OPEN_BRACKET;
        case ']': return L.CurrToken = TOKEN_TYPE_CLOSE_BRACKET;
        case '{': return L.CurrToken = TOKEN_TYPE_OPEN_BRACE;
        case '}': return L.CurrToken = TOKEN_TYPE_CLOSE_BRACE;
        case '\n': return L.CurrToken = TOKEN_TYPE_NEWLINE;
        default: break;
        }
    }

    // One walk decides the integer, float and identifier forms (the text
    // here is never empty).
    const size_t LexLen = L.CurrLexeme.size();
    bool Int = true, Float = true, Ident = !IsCharNumeric(Lex[0]);
    int Points = 0;
    for (size_t i = 0; i < LexLen; ++i)
    {
        const char c = Lex[i];
        const bool Number = IsCharNumeric(c) || (i == 0 && c == '-');
        if (c == '.')
            ++Points;
        else if (!Number)
            Float = false;
        Int = Int && Number;
        Ident = Ident && IsCharIdent(c);
    }
    L.CurrToken = TOKEN_TYPE_INVALID;
    if (Int)
        L.CurrToken = TOKEN_TYPE_INT;
    if (Float && Points == 1)
        L.CurrToken = TOKEN_TYPE_FLOAT;
    if (Ident)
        L.CurrToken = TOKEN_TYPE_IDENT;
    switch (LexLen)
    {
    case 3:
        if (std::memcmp(Lex, "VAR", 3) == 0)
            L.CurrToken = TOKEN_TYPE_VAR;
        break;
    case 4:
        if (std::memcmp(Lex, "FUNC", 4) == 0)
            L.CurrToken = TOKEN_TYPE_FUNC;
        break;
    case 5:
        if (std::memcmp(Lex, "PARAM", 5) == 0)
            L.CurrToken = TOKEN_TYPE_PARAM;
        break;
    case 7:
        if (std::memcmp(Lex, "_RETVAL", 7) == 0)
            L.CurrToken = TOKEN_TYPE_REG_RETVAL;
        break;
    case 12:
        if (std::memcmp(Lex, "SETSTACKSIZE", 12) == 0)
            L.CurrToken = TOKEN_TYPE_SETSTACKSIZE;
        break;
    default:
        break;
    }
    m_pCurrInstr = FindInstr(Lex, LexLen);
    if (m_pCurrInstr)
        L.CurrToken = TOKEN_TYPE_INSTR;
    return L.CurrToken;
}

char cAssembler::GetLookAheadChar() const
{
    if (!m_ppSourceCode)
        return 0;
    Sint32 Line = m_Lexer.CurrSourceLine;
    size_t Index = m_Lexer.Index1;
    if (Line >= m_SourceCodeSize)
        return 0;
    if (m_Lexer.CurrLexState == LEX_STATE_IN_STRING)
        return Index < (*m_ppSourceCode)[Line].size() ? (*m_ppSourceCode)[Line][Index] : 0;
    while (true)
    {
        const std::string& Text = (*m_ppSourceCode)[Line];
        if (Index >= Text.size())
        {
            if (++Line >= m_SourceCodeSize)
                return 0;
            Index = 0;
            continue;
        }
        if (!IsCharWhitespace(Text[Index]))
            return Text[Index];
        ++Index;
    }
}

// A name of a script or host function: any word, also one spelled like a
// mnemonic or a directive (Func add / Call add), since the position alone
// says it is a function name.
bool cAssembler::IsWordToken() const
{
    switch (m_Lexer.CurrToken)
    {
    case TOKEN_TYPE_IDENT:
    case TOKEN_TYPE_INSTR:
    case TOKEN_TYPE_SETSTACKSIZE:
    case TOKEN_TYPE_VAR:
    case TOKEN_TYPE_FUNC:
    case TOKEN_TYPE_PARAM:
    case TOKEN_TYPE_REG_RETVAL:
        return true;
    default:
        return false;
    }
}

// Decimal as atoi reads it; wider values keep their low 32 bits.
Sint32 cAssembler::ToInt32(const char* Text) const
{
    long v = std::strtol(Text, nullptr, 10);
    return static_cast<Sint32>(static_cast<Uint32>(v));
}

// ---------------------------------------------------------------------------
// Error reports

bool cAssembler::ExitOnCodeError(const char* Message)
{
    Sint32 LineNo = m_Lexer.CurrSourceLine;
    size_t Column = m_Lexer.Index0;
    std::string Line = CurrLine();
    if (LineNo >= m_SourceCodeSize)
    {
        // The text ended: point just past the last line's text.
        LineNo = m_SourceCodeSize > 0 ? m_SourceCodeSize - 1 : 0;
        Column = Line.size();
        if (Column > 0 && Line[Column - 1] == '\n')
            --Column;
    }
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
    char Message[] = "' ' expected";
    Message[1] = c;
    return ExitOnCodeError(Message);
}

bool cAssembler::ExitOnError(const char* Message)
{
    g_Logger << "Fatal error: " << Message << "\n";
    return false;
}

// ---------------------------------------------------------------------------
// Passes

cScript* cAssembler::Assemble(const SourceLines& Lines, long Count)
{
    if (Count < 0)
        Count = 0;
    if (static_cast<size_t>(Count) > Lines.size())
        Count = static_cast<long>(Lines.size());
    m_ppSourceCode = &Lines;
    m_SourceCodeSize = static_cast<Sint32>(Count);
    m_IsSetStackSizeFound = false;

    std::unique_ptr<cScript> pScript;
    try
    {
        pScript.reset(new cScript());
        if (!Pass1(*pScript) || !Pass2(*pScript))
            pScript.reset();
    }
    catch (const std::bad_alloc&)
    {
        pScript.reset();
        ExitOnError("Could not allocate memory for the script image.");
    }
    m_ppSourceCode = nullptr;
    m_SourceCodeSize = 0;
    return pScript.release();
}

bool cAssembler::Pass1(cScript& Script)
{
    ResetLexer();
    m_IsFuncActive = false;
    m_CurrFuncIndex = -1;
    m_CurrFuncParamCount = 0;
    m_CurrFuncLocalDataSize = 0;
    m_CurrFuncName.clear();
    m_InstrStreamSize = 0;
    sScriptHeader& Header = Script.m_ScriptHeader;
    Header.StackSize = 0;
    Header.GlobalDataSize = 0;
    Header.IsMainFuncPresent = false;
    Header.MainFuncIndex = 0;

    while (GetNextToken() != END_OF_TOKEN_STREAM)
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
            long Size = std::strtol(GetCurrLexeme(), nullptr, 10);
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
                g_Logger << "\nIdentifier " << m_Lexer.CurrLexeme << " is invalid...\n";
                return ExitOnCodeError("Identifier expected");
            }
            std::string Ident = m_Lexer.CurrLexeme;
            if (GetLookAheadChar() == '[')
            {
                GetNextToken();
                if (GetNextToken() != TOKEN_TYPE_INT || ToInt32(GetCurrLexeme()) < 1)
                    return ExitOnCodeError("Invalid array size");
                if (GetNextToken() != TOKEN_TYPE_CLOSE_BRACKET)
                    return ExitOnCharExpectedError(']');
                if (!m_IsFuncActive)
                    g_Logger << "Warning: Global variables can not be automatically set to\n"
                             << "         arrays. You must explicity use the instruction \"SAS\"\n";
            }
            if (m_IsFuncActive)
            {
                if (static_cast<Uint32>(m_CurrFuncLocalDataSize) >= ZES_MAX_LOCALS)
                    return ExitOnCodeError("Too many variables");
                if (Script.AddSymbol(Ident.c_str(), 1, -(m_CurrFuncLocalDataSize + 2), m_CurrFuncIndex) < 0)
                    return ExitOnCodeError("Identifier redefinition");
                ++m_CurrFuncLocalDataSize;
            }
            else
            {
                if (Header.GlobalDataSize >= ZES_MAX_GLOBALS)
                    return ExitOnCodeError("Too many variables");
                if (Script.AddSymbol(Ident.c_str(), 1, Header.GlobalDataSize, -1) < 0)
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
            std::string Name = m_Lexer.CurrLexeme;
            int Index = Script.AddFunc(Name.c_str(), static_cast<unsigned>(m_InstrStreamSize));
            if (Index < 0)
                return ExitOnCodeError("Function redefinition");
            if (Name == "_MAIN")
            {
                Header.IsMainFuncPresent = true;
                Header.MainFuncIndex = Index;
            }
            m_IsFuncActive = true;
            m_CurrFuncName = Name;
            m_CurrFuncIndex = Index;
            m_CurrFuncParamCount = 0;
            m_CurrFuncLocalDataSize = 0;
            while (GetNextToken() == TOKEN_TYPE_NEWLINE)
            {
            }
            if (m_Lexer.CurrToken != TOKEN_TYPE_OPEN_BRACE)
            {
                g_Logger << "CurrToken: " << m_Lexer.CurrToken << "?\n";
                return ExitOnCharExpectedError('{');
            }
            ++m_InstrStreamSize; // the closing Ret or Exit
            break;
        }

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

        case TOKEN_TYPE_IDENT:
        {
            std::string Ident = m_Lexer.CurrLexeme;
            if (GetNextToken() != TOKEN_TYPE_COLON)
                return ExitOnCodeError("Invalid instruction");
            if (!m_IsFuncActive)
                return ExitOnCodeError("Line labels can only appear inside functions");
            if (Script.AddLabel(Ident.c_str(), m_InstrStreamSize - 1, m_CurrFuncIndex) < 0)
                return ExitOnCodeError("Line label redefinition");
            break;
        }

        case TOKEN_TYPE_CLOSE_BRACE:
            if (!m_IsFuncActive)
                return ExitOnCharExpectedError('}');
            Script.SetFuncInfo(m_CurrFuncName.c_str(), static_cast<Uint8>(m_CurrFuncParamCount),
                               static_cast<unsigned>(m_CurrFuncLocalDataSize));
            m_IsFuncActive = false;
            m_CurrFuncIndex = -1;
            break;

        case TOKEN_TYPE_NEWLINE:
            break;

        default:
            return ExitOnCodeError("Invalid input");
        }
        if (!SkipToNextLine())
            break;
    }

    // A function left open would have no closing instruction and no counts.
    if (m_IsFuncActive)
    {
        m_Lexer.CurrSourceLine = m_SourceCodeSize;
        return ExitOnCharExpectedError('}');
    }
    return true;
}

bool cAssembler::Pass2(cScript& Script)
{
    ResetLexer();
    m_CurrInstrIndex = 0;
    m_IsFuncActive = false;
    m_CurrFuncIndex = -1;
    m_CurrFuncParamCount = 0;
    m_CurrFuncLocalDataSize = 0;
    Script.m_InstrStream.assign(static_cast<size_t>(m_InstrStreamSize), sInstr());
    const sScriptHeader& Header = Script.m_ScriptHeader;

    while (GetNextToken() != END_OF_TOKEN_STREAM)
    {
        switch (m_Lexer.CurrToken)
        {
        case TOKEN_TYPE_FUNC:
        {
            GetNextToken();
            const sFuncNode* pFunc = Script.GetFuncByName(GetCurrLexeme());
            if (!pFunc)
                return ExitOnCodeError("Undefined function");
            m_IsFuncActive = true;
            m_CurrFuncIndex = pFunc->index;
            m_CurrFuncParamCount = 0;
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
            Sint32 StackIndex = -(m_CurrFuncParamCount + m_CurrFuncLocalDataSize + 3);
            if (Script.AddSymbol(GetCurrLexeme(), 1, StackIndex, m_CurrFuncIndex) < 0)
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
                g_Logger << "Return false? (" << m_Lexer.CurrLexeme << ")\n";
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
            Instr.oplist.clear();
            if (Header.IsMainFuncPresent && m_CurrFuncIndex == Header.MainFuncIndex)
            {
                Instr.opcode = INSTR_EXIT;
                Instr.oplist.emplace_back(0);
            }
            else
                Instr.opcode = INSTR_RET;
            ++m_CurrInstrIndex;
            m_IsFuncActive = false;
            m_CurrFuncIndex = -1;
            break;
        }

        default:
            break;
        }
        if (!SkipToNextLine())
            break;
    }
    return true;
}

bool cAssembler::ParseInstr(cScript& Script, sInstr& Instr)
{
    const sInstrLookup* pRow =
        m_Lexer.CurrToken == TOKEN_TYPE_INSTR && m_pCurrInstr ? m_pCurrInstr : FindInstr(GetCurrLexeme());
    if (!pRow)
        return ExitOnCodeError("Invalid instruction");
    Instr.opcode = pRow->opcode;
    Instr.oplist.clear();
    Instr.oplist.reserve(pRow->oplist.size());
    const size_t Count = pRow->oplist.size();
    for (size_t i = 0; i < Count; ++i)
    {
        GetNextToken();
        sOp Op;
        if (!ParseOperand(Script, pRow->oplist[i], Op))
            return false;
        Instr.oplist.push_back(std::move(Op));
        if (i + 1 < Count && GetNextToken() != TOKEN_TYPE_COMMA)
            return ExitOnCharExpectedError(',');
    }
    if (GetNextToken() != TOKEN_TYPE_NEWLINE)
        return ExitOnCodeError("Invalid input");
    return true;
}

bool cAssembler::ParseOperand(cScript& Script, Uint32 Mask, sOp& Op)
{
    switch (m_Lexer.CurrToken)
    {
    case TOKEN_TYPE_INT:
        if (!(Mask & OPND_ALLOW_INT))
            break;
        Op = static_cast<long>(ToInt32(GetCurrLexeme()));
        return true;

    case TOKEN_TYPE_FLOAT:
        if (!(Mask & OPND_ALLOW_FLOAT))
            break;
        Op = static_cast<float>(std::strtod(GetCurrLexeme(), nullptr));
        return true;

    case TOKEN_TYPE_QUOTE:
        if (!(Mask & OPND_ALLOW_STRING))
            break;
        switch (GetNextToken())
        {
        case TOKEN_TYPE_QUOTE:
            Op = "";
            return true;
        case TOKEN_TYPE_STRING:
            Op = m_Lexer.CurrLexeme;
            if (GetNextToken() != TOKEN_TYPE_QUOTE)
                return ExitOnCodeError("Invalid string");
            return true;
        default:
            return ExitOnCodeError("Invalid string");
        }

    case TOKEN_TYPE_REG_RETVAL:
        if (!(Mask & OPND_ALLOW_RETVAL))
            break;
        if (GetLookAheadChar() == '[')
        {
            if (Mask & OPND_DENY_ELEMENT)
                return ExitOnCodeError("Don't use array elements with this instruction");
            std::unique_ptr<sElement> Chain;
            if (!ParseElement(Script, 0, 1, Chain))
                return false;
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

    if (m_Lexer.CurrToken == TOKEN_TYPE_IDENT && (Mask & OPND_ALLOW_VARIABLE))
    {
        const sSymbolNode* pSym = Script.GetSymbolByIdent(GetCurrLexeme(), m_CurrFuncIndex);
        if (!pSym)
            return ExitOnCodeError("Undefined identifier");
        if (GetLookAheadChar() == '[')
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
        if (pSym->size > 1)
            return ExitOnCodeError("Arrays must be indexed");
        Op.Free();
        Op.type = OP_TYPE_ABS_STACK_INDEX;
        Op.StackIndex = pSym->stackindex;
        return true;
    }
    if (m_Lexer.CurrToken == TOKEN_TYPE_IDENT && (Mask & OPND_ALLOW_LABEL))
    {
        const sLabelNode* pLabel = Script.GetLabelByIdent(GetCurrLexeme(), m_CurrFuncIndex);
        if (!pLabel)
            return ExitOnCodeError("Undefined line label");
        Op.Free();
        Op.type = OP_TYPE_INSTR_INDEX;
        Op.InstrIndex = pLabel->targetindex;
        return true;
    }
    if (IsWordToken() && (Mask & OPND_ALLOW_FUNCTION))
    {
        const sFuncNode* pFunc = Script.GetFuncByName(GetCurrLexeme());
        if (!pFunc)
            return ExitOnCodeError("Undefined function");
        Op.Free();
        Op.type = OP_TYPE_FUNC_INDEX;
        Op.FuncIndex = pFunc->index;
        return true;
    }
    if (IsWordToken() && (Mask & OPND_ALLOW_HOSTCALL))
    {
        int Index = Script.AddString(GetCurrLexeme(), Script.m_HostAPICallTable);
        Op.Free();
        Op.type = OP_TYPE_HOST_API_CALL_INDEX;
        Op.HostAPICallIndex = Index;
        return true;
    }
    return ExitOnCodeError("Invalid operand");
}

bool cAssembler::ParseElement(cScript& Script, Sint32 StackIndex, int Depth, std::unique_ptr<sElement>& Chain)
{
    if (GetNextToken() != TOKEN_TYPE_OPEN_BRACKET)
        return ExitOnCharExpectedError('[');
    if (Depth > MAX_ELEMENT_DEPTH)
        return ExitOnCodeError("Array indices nested too deeply");
    Chain.reset(new sElement());
    Chain->StackIndex = StackIndex;

    switch (GetNextToken())
    {
    case TOKEN_TYPE_INT:
        Chain->ElementType = sElement::TYPE_NONE;
        Chain->Index = ToInt32(GetCurrLexeme());
        break;
    case TOKEN_TYPE_IDENT:
    {
        const sSymbolNode* pSym = Script.GetSymbolByIdent(GetCurrLexeme(), m_CurrFuncIndex);
        if (!pSym)
            return ExitOnCodeError("Undefined identifier");
        if (pSym->size != 1)
            return ExitOnCodeError("Invalid array index");
        if (GetLookAheadChar() == '[')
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
    if (GetLookAheadChar() == '[')
    {
        std::unique_ptr<sElement> Next;
        if (!ParseElement(Script, StackIndex, Depth + 1, Next))
            return false;
        Chain->pNext = Next.release();
    }
    return true;
}

} // namespace ZOLT
