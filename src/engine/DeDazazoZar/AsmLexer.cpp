// The assembler's lexer: source lines found in place and cleaned as
// they are reached, and the tokens of one line at a time.
#include "DeDazazoZar/Assembler.h"
#include "DeDazazoZar/AsmChars.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "DeDazazoZar/SafeFile.h"
#include "framework/Util.h"

namespace ZOLT
{

using namespace AsmText;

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

// One line of a text as the assembler reads it: the kept text (the line
// feed that ends it is implied) and where the next line starts.
struct sCutLine
{
    const char* pText;
    size_t Length;
    const char* pNext; // null after the last line
};

// The line starting at p and ending at pFeed (FindFeed). MayHaveComment
// false promises that the line holds no ';' (the caller has looked), which
// spares the comment scan.
inline sCutLine CutLine(const char* p, const char* pFeed, const char* pEnd, bool MayHaveComment)
{
    size_t Len = static_cast<size_t>((pFeed ? pFeed : pEnd) - p);
    bool HasFeed = pFeed != nullptr;
    if (MayHaveComment)
    {
        size_t Comment = CommentStart(p, Len);
        if (Comment < Len)
        {
            // The text before a comment keeps its trailing whitespace.
            Len = Comment;
            HasFeed = true;
        }
    }
    size_t Start = 0;
    while (Start < Len && IsBlank(p[Start]))
        ++Start;
    if (!HasFeed)
        while (Len > Start && IsBlank(p[Len - 1]))
            --Len;
    return {p + Start, Len - Start, pFeed ? pFeed + 1 : nullptr};
}

inline sCutLine CutLine(const char* p, const char* pEnd)
{
    return CutLine(p, FindFeed(p, pEnd), pEnd, true);
}

std::string LineText(const sCutLine& Line)
{
    std::string Text;
    Text.reserve(Line.Length + 1);
    Text.append(Line.pText, Line.Length);
    Text += '\n';
    return Text;
}

size_t CountLines(std::string_view Text)
{
    size_t Count = 1;
    const char* p = Text.data();
    const char* const pEnd = p + Text.size();
    while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(pEnd - p)))) != nullptr)
    {
        ++Count;
        ++p;
    }
    return Count;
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

std::string cSourceText::operator[](size_t i) const
{
    const_iterator It = begin();
    for (; i > 0 && It != end(); --i)
        ++It;
    return It != end() ? *It : std::string();
}

std::string cSourceText::const_iterator::operator*() const
{
    const char* p = m_pText->m_Text.data();
    return LineText(CutLine(p + m_Offset, p + m_pText->m_Text.size()));
}

cSourceText::const_iterator& cSourceText::const_iterator::operator++()
{
    const char* p = m_pText->m_Text.data();
    const char* pEnd = p + m_pText->m_Text.size();
    const void* pFeed = std::memchr(p + m_Offset, '\n', static_cast<size_t>(pEnd - (p + m_Offset)));
    m_Offset = pFeed ? static_cast<size_t>(static_cast<const char*>(pFeed) + 1 - p) : m_pText->m_Text.size();
    ++m_Line;
    return *this;
}

cSourceText::const_iterator cSourceText::begin() const
{
    const_iterator It;
    It.m_pText = this;
    return It;
}

cSourceText::const_iterator cSourceText::end() const
{
    const_iterator It;
    It.m_pText = this;
    It.m_Line = m_LineCount;
    It.m_Offset = m_Text.size();
    return It;
}

void cSourceText::clear()
{
    std::string().swap(m_Text);
    m_LineCount = 0;
}

bool cAssembler::LoadSourceString(const char* Text, SourceLines& Lines, long& Count)
{
    Lines.clear();
    Count = 0;
    if (!Text)
        return false;
    try
    {
        Lines.m_Text.assign(Text);
    }
    catch (const std::bad_alloc&)
    {
        Lines.clear();
        ExitOnError("Could not allocate memory for source code.");
        return false;
    }
    Lines.m_LineCount = CountLines(Lines.m_Text);
    Count = static_cast<long>(Lines.m_LineCount);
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
    Lines.clear();
}

// ---------------------------------------------------------------------------
// Lexer

std::string cAssembler::CurrLine() const
{
    if (!m_pLine)
        return std::string();
    return LineText({m_pLine, m_LineLength, m_pNextLine});
}

void cAssembler::GrowLexeme(size_t Size)
{
    if (Size <= m_LexemeBuffer.size())
        return;
    const size_t Used = m_pLexeme ? m_LexemeLength + 1 : 0;
    std::vector<char> Bigger(Size < 2 * m_LexemeBuffer.size() ? 2 * m_LexemeBuffer.size() : Size, '\0');
    if (Used)
        std::memcpy(Bigger.data(), m_pLexeme, Used);
    m_LexemeBuffer.swap(Bigger);
    m_pLexeme = m_LexemeBuffer.data();
}

void cAssembler::EnterLine(const char* pRaw)
{
    if (m_LineNoteMode == LINE_NOTES_READ)
    {
        // Every line pass 2 reaches was noted by pass 1, which read them
        // all (the lexeme buffer has grown for the longest already). A
        // line not placed by its note is found below; m_pSemicolon may
        // then lie behind it, which only sends it through CutLine.
        const sLineNote& Note = m_LineNotes[static_cast<size_t>(m_Lexer.CurrSourceLine)];
        if (Note.Lead != NOTE_IN_TEXT)
        {
            m_pLine = pRaw + Note.Lead;
            m_LineLength = Note.Length;
            m_pNextLine = m_pLine + m_LineLength + 1;
            return;
        }
    }
    const char* const pEnd = m_Source.pEnd;
    const char* const pFeed = FindFeed(pRaw, pEnd);
    const char* const pStop = pFeed ? pFeed : pEnd;
    if (m_pSemicolon < pStop)
    {
        // The line reaches the next ';' of the text: it may hold a comment.
        const sCutLine Line = CutLine(pRaw, pFeed, pEnd, true);
        m_pLine = Line.pText;
        m_LineLength = Line.Length;
        const void* pNext = std::memchr(pStop, ';', static_cast<size_t>(pEnd - pStop));
        m_pSemicolon = pNext ? static_cast<const char*>(pNext) : pEnd;
    }
    else
    {
        // CutLine without a comment.
        const char* p = pRaw;
        while (p < pStop && IsBlank(*p))
            ++p;
        const char* q = pStop;
        if (!pFeed)
            while (q > p && IsBlank(q[-1]))
                --q;
        m_pLine = p;
        m_LineLength = static_cast<size_t>(q - p);
    }
    m_pNextLine = pFeed ? pFeed + 1 : nullptr;
    if (!pFeed && m_Source.LineLimit > static_cast<size_t>(m_Lexer.CurrSourceLine) + 1)
        m_Source.LineLimit = static_cast<size_t>(m_Lexer.CurrSourceLine) + 1;
    if (m_LineLength + 1 + LEXEME_PADDING > m_LexemeBuffer.size())
        GrowLexeme(m_LineLength + 1 + LEXEME_PADDING);
    if (m_LineNoteMode == LINE_NOTES_WRITE)
        m_LineNotes.push_back(PlaceNote(pRaw));
}

Sint32 cAssembler::NoteFirstToken()
{
    const Sint32 Token = GetNextToken();
    if (m_LineNoteMode != LINE_NOTES_WRITE || static_cast<size_t>(m_Lexer.CurrSourceLine) >= m_LineNotes.size())
        return Token;
    sLineNote& Note = m_LineNotes[static_cast<size_t>(m_Lexer.CurrSourceLine)];
    switch (Token)
    {
    case TOKEN_TYPE_INSTR:
        // A mnemonic is shorter than MAX_MNEMONIC_SIZE and starts the line.
        if (m_Lexer.Index0 == 0 && m_pCurrInstr)
        {
            Note.Token = TOKEN_TYPE_INSTR;
            Note.Row = static_cast<Uint8>(m_pCurrInstr - m_InstrTable);
            Note.InstrEnd = static_cast<Uint8>(m_Lexer.Index1);
        }
        break;
    // What pass 2 reads on (see Pass2).
    case TOKEN_TYPE_FUNC:
    case TOKEN_TYPE_PARAM:
    case TOKEN_TYPE_CLOSE_BRACE:
    case END_OF_TOKEN_STREAM:
        break;
    default:
        Note.Token = NOTE_PASSED_OVER;
        break;
    }
    return Token;
}

void cAssembler::ResetLexer()
{
    m_Lexer.CurrSourceLine = 0;
    m_Lexer.Index0 = 0;
    m_Lexer.Index1 = 0;
    m_Lexer.CurrToken = TOKEN_TYPE_INVALID;
    m_Lexer.CurrLexState = LEX_STATE_NO_STRING;
    GrowLexeme(1 + LEXEME_PADDING);
    m_LexemeLength = 0;
    std::memset(m_pLexeme, 0, 1 + LEXEME_PADDING);
    m_pLine = nullptr;
    m_LineLength = 0;
    m_pNextLine = nullptr;
    if (!m_Source.pBegin || m_Source.LineLimit == 0)
        return;
    const void* pSemicolon =
        std::memchr(m_Source.pBegin, ';', static_cast<size_t>(m_Source.pEnd - m_Source.pBegin));
    m_pSemicolon = pSemicolon ? static_cast<const char*>(pSemicolon) : m_Source.pEnd;
    EnterLine(m_Source.pBegin);
}

bool cAssembler::SkipToNextLine()
{
    if (static_cast<size_t>(m_Lexer.CurrSourceLine) >= m_Source.LineLimit)
        return false;
    ++m_Lexer.CurrSourceLine;
    m_Lexer.Index0 = 0;
    m_Lexer.Index1 = 0;
    m_Lexer.CurrLexState = LEX_STATE_NO_STRING;
    if (static_cast<size_t>(m_Lexer.CurrSourceLine) >= m_Source.LineLimit)
        return false;
    EnterLine(m_pNextLine);
    return true;
}

Sint32 cAssembler::ScanString()
{
    sLexer& L = m_Lexer;
    const char* const Line = m_pLine;
    const size_t Length = m_LineLength;
    char* const Out = m_pLexeme;
    const size_t Index0 = L.Index0;
    // Only the closing quote ends a string; an escape skips the next
    // character, so a string running into the line feed is invalid.
    size_t i = Index0;
    while (true)
    {
        if (i >= Length)
        {
            L.Index1 = Length + 1;
            m_LexemeLength = 0;
            Out[0] = '\0';
            return L.CurrToken = TOKEN_TYPE_INVALID;
        }
        const char c = Line[i];
        if (c == '"')
            break;
        i += c == '\\' ? 2 : 1;
    }
    if (i == Index0)
    {
        L.Index1 = i + 1;
        Out[0] = '"';
        std::memset(Out + 1, 0, LEXEME_PADDING);
        m_LexemeLength = 1;
        L.CurrLexState = LEX_STATE_END_STRING;
        return L.CurrToken = TOKEN_TYPE_QUOTE;
    }
    // Decided by what was scanned, not by the resolved text, so the
    // string \" (one escaped quote) stays a string.
    L.Index1 = i;
    size_t n = 0;
    for (size_t k = Index0; k < i; ++k)
    {
        char c = Line[k];
        if (c == '\\' && k + 1 < i)
            c = Unescape(Line[++k]);
        Out[n++] = c;
    }
    std::memset(Out + n, 0, LEXEME_PADDING);
    m_LexemeLength = n;
    return L.CurrToken = TOKEN_TYPE_STRING;
}

Sint32 cAssembler::GetNextToken()
{
    sLexer& L = m_Lexer;
    L.Index0 = L.Index1;
    while (true)
    {
        if (static_cast<size_t>(L.CurrSourceLine) >= m_Source.LineLimit)
        {
            L.Index0 = L.Index1 = 0;
            m_LexemeLength = 0;
            m_pLexeme[0] = '\0';
            return L.CurrToken = END_OF_TOKEN_STREAM;
        }
        // The line's text, then its line feed at m_LineLength.
        if (L.Index0 > m_LineLength)
        {
            SkipToNextLine();
            continue;
        }
        if (L.CurrLexState == LEX_STATE_END_STRING)
            L.CurrLexState = LEX_STATE_NO_STRING;
        break;
    }
    // Locals from here on: the lexeme is written through a char pointer,
    // which the compiler must assume may change any member.
    const char* const Line = m_pLine;
    const size_t Length = m_LineLength;
    char* const Out = m_pLexeme;
    size_t Index0 = L.Index0;

    if (L.CurrLexState == LEX_STATE_IN_STRING)
        return ScanString();

    while (Index0 < Length && IsBlank(Line[Index0]))
        ++Index0;
    L.Index0 = Index0;

    // A delimiter where a lexeme would start is a token of its own.
    const char First = Index0 < Length ? Line[Index0] : '\n';
    const Uint8 FirstClass = ClassOf(First);
    if (FirstClass & CC_DELIMITER)
    {
        L.Index1 = Index0 + 1;
        Out[0] = First;
        std::memset(Out + 1, 0, LEXEME_PADDING);
        m_LexemeLength = 1;
        switch (First)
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
        default: return L.CurrToken = TOKEN_TYPE_NEWLINE; // whitespace was skipped above
        }
    }

    // One walk copies the lexeme upper-cased and gathers the classes of
    // its characters after the first, which decide the integer, float and
    // identifier forms.
    Out[0] = g_Chars.Upper[static_cast<unsigned char>(First)];
    Uint8 Rest = 0xFF;
    size_t i = Index0 + 1;
    for (; i < Length; ++i)
    {
        const char c = Line[i];
        const Uint8 k = ClassOf(c);
        if (k & CC_DELIMITER)
            break;
        Rest &= k;
        Out[i - Index0] = g_Chars.Upper[static_cast<unsigned char>(c)];
    }
    const size_t Len = i - Index0;
    std::memset(Out + Len, 0, LEXEME_PADDING);
    L.Index1 = i;
    m_LexemeLength = Len;

    const bool Sign = First == '-';
    Sint32 Token = TOKEN_TYPE_INVALID;
    if ((FirstClass & CC_DIGIT || Sign) && (Rest & CC_DIGIT))
        Token = TOKEN_TYPE_INT;
    else if ((FirstClass & CC_FLOAT || Sign) && (Rest & CC_FLOAT))
    {
        int Points = 0;
        for (size_t k = 0; k < Len; ++k)
            Points += Out[k] == '.';
        if (Points == 1)
            Token = TOKEN_TYPE_FLOAT;
    }
    else if (!(FirstClass & CC_DIGIT) && (FirstClass & Rest & CC_IDENT))
        Token = TOKEN_TYPE_IDENT;

    switch (Len)
    {
    case 3:
        if (std::memcmp(Out, "VAR", 3) == 0)
            Token = TOKEN_TYPE_VAR;
        break;
    case 4:
        if (std::memcmp(Out, "FUNC", 4) == 0)
            Token = TOKEN_TYPE_FUNC;
        break;
    case 5:
        if (std::memcmp(Out, "PARAM", 5) == 0)
            Token = TOKEN_TYPE_PARAM;
        break;
    case 7:
        if (std::memcmp(Out, "_RETVAL", 7) == 0)
            Token = TOKEN_TYPE_REG_RETVAL;
        break;
    case 12:
        if (std::memcmp(Out, "SETSTACKSIZE", 12) == 0)
            Token = TOKEN_TYPE_SETSTACKSIZE;
        break;
    default:
        break;
    }
    m_pCurrInstr = FindInstr(Out, Len);
    if (m_pCurrInstr)
        Token = TOKEN_TYPE_INSTR;
    return L.CurrToken = Token;
}

char cAssembler::GetLookAheadChar() const
{
    if (!m_pLine || static_cast<size_t>(m_Lexer.CurrSourceLine) >= m_Source.LineLimit)
        return 0;
    size_t Index = m_Lexer.Index1;
    if (m_Lexer.CurrLexState == LEX_STATE_IN_STRING)
        return Index < m_LineLength ? m_pLine[Index] : Index == m_LineLength ? '\n' : 0;
    sCutLine Line = {m_pLine, m_LineLength, m_pNextLine};
    size_t LineNo = static_cast<size_t>(m_Lexer.CurrSourceLine);
    while (true)
    {
        if (Index > Line.Length)
        {
            if (++LineNo >= m_Source.LineLimit || !Line.pNext)
                return 0;
            Line = CutLine(Line.pNext, m_Source.pEnd);
            Index = 0;
            continue;
        }
        const char c = Index < Line.Length ? Line.pText[Index] : '\n';
        if (!IsBlank(c))
            return c;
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

Sint32 cAssembler::LexemeToInt32() const
{
    return DigitsToInt32(m_pLexeme, m_LexemeLength);
}

} // namespace ZOLT
