// The assembler's lexer: character classes, source lines cut and cleaned,
// and the tokens of one line at a time.
#include "DeDazazoZar/Assembler.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "DeDazazoZar/SafeFile.h"
#include "framework/Util.h"

namespace ZOLT
{

namespace
{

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
    std::string Text;
    if (!ReadRegularFile(Path, MAX_SOURCE_FILE_SIZE, Text))
        return false;
    return LoadSourceString(Text.c_str(), Lines, Count);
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

const std::string& cAssembler::CurrLine() const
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
        // Upper-cased below, in the walk that classifies it (delimiters,
        // returned first, have no case).
        L.CurrLexeme.append(pScan, ScanLen);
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

    char* const Lex = &L.CurrLexeme[0];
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
        char c = Lex[i];
        if (c >= 'a' && c <= 'z')
            Lex[i] = c = static_cast<char>(c - 'a' + 'A');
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

// Decimal as atoi reads it; wider values saturate, as in the compiler.
Sint32 cAssembler::ToInt32(const char* Text) const
{
    return TextToInt32(Text);
}

} // namespace ZOLT
