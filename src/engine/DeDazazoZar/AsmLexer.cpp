// The assembler's lexer: character classes, source lines found in place
// and cleaned as they are reached, and the tokens of one line at a time.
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

// Character classes of the lexer, one table look-up per character.
enum CHAR_CLASS : Uint8
{
    CC_DELIMITER = 0x01,  // ends a lexeme (IsCharDelimiter)
    CC_WHITESPACE = 0x02, // IsCharWhitespace
    CC_DIGIT = 0x04,      // 0-9
    CC_IDENT = 0x08,      // IsCharIdent
    CC_FLOAT = 0x10       // digit or '.'
};

struct sCharTables
{
    Uint8 Class[256];
    char Upper[256];
    constexpr sCharTables() : Class(), Upper()
    {
        for (int c = 0; c < 256; ++c)
        {
            Upper[c] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            Uint8 k = 0;
            if (c >= '0' && c <= '9')
                k |= CC_DIGIT | CC_IDENT | CC_FLOAT;
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')
                k |= CC_IDENT;
            if (c == '.')
                k |= CC_FLOAT;
            if (c == ' ' || c == '\t' || c == '\r')
                k |= CC_WHITESPACE | CC_DELIMITER;
            if (c == '\n' || c == '"' || c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}')
                k |= CC_DELIMITER;
            Class[c] = k;
        }
    }
};
constexpr sCharTables g_Chars;

inline Uint8 ClassOf(char c)
{
    return g_Chars.Class[static_cast<unsigned char>(c)];
}

inline bool IsBlank(char c)
{
    return (ClassOf(c) & CC_WHITESPACE) != 0;
}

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

// One line of a text as the assembler reads it: the kept text (the line
// feed that ends it is implied) and where the next line starts.
struct sCutLine
{
    const char* pText;
    size_t Length;
    const char* pNext; // null after the last line
};

// The line feed ending the line that starts at p, or null on the last line.
inline const char* FindFeed(const char* p, const char* pEnd)
{
    return static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(pEnd - p)));
}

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
        // all (the lexeme buffer has grown for the longest already).
        const sLineNote& Note = m_LineNotes[static_cast<size_t>(m_Lexer.CurrSourceLine)];
        m_pLine = m_Source.pBegin + Note.Line;
        m_LineLength = Note.Length;
        m_pNextLine = Note.Next ? m_Source.pBegin + Note.Next : nullptr;
        return;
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
    {
        const char* const pBegin = m_Source.pBegin;
        m_LineNotes.push_back({static_cast<Uint32>(m_pLine - pBegin), static_cast<Uint32>(m_LineLength),
                               m_pNextLine ? static_cast<Uint32>(m_pNextLine - pBegin) : 0, NOTE_UNKNOWN, 0, 0, 0});
    }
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

namespace
{

// An upper-case, zero-padded lexeme of a plain line.
struct sPlainWord
{
    // Longest name a plain line may hold; a longer one goes token by token.
    static constexpr size_t MAX_LENGTH = 64;
    char Text[MAX_LENGTH + MAX_MNEMONIC_SIZE];
    size_t Length;
};

// Reads the lexeme at p (before pStop) into Word, as the lexer would: up
// to a delimiter. False when it is empty or too long; Ident tells whether
// it has the identifier form.
bool ReadWord(const char* p, const char* pStop, sPlainWord& Word, bool& Ident)
{
    size_t Len = 0;
    Uint8 Classes = CC_IDENT;
    while (p + Len < pStop)
    {
        const Uint8 k = ClassOf(p[Len]);
        if (k & CC_DELIMITER)
            break;
        if (Len == sPlainWord::MAX_LENGTH)
            return false;
        Classes &= k;
        Word.Text[Len] = g_Chars.Upper[static_cast<unsigned char>(p[Len])];
        ++Len;
    }
    if (Len == 0)
        return false;
    std::memset(Word.Text + Len, 0, MAX_MNEMONIC_SIZE);
    Word.Length = Len;
    Ident = (Classes & CC_IDENT) && !(ClassOf(p[0]) & CC_DIGIT);
    return true;
}

// Spelled like a directive or the register: never an identifier token.
bool IsReservedWord(const sPlainWord& Word)
{
    switch (Word.Length)
    {
    case 3: return std::memcmp(Word.Text, "VAR", 3) == 0;
    case 4: return std::memcmp(Word.Text, "FUNC", 4) == 0;
    case 5: return std::memcmp(Word.Text, "PARAM", 5) == 0;
    case 7: return std::memcmp(Word.Text, "_RETVAL", 7) == 0;
    case 12: return std::memcmp(Word.Text, "SETSTACKSIZE", 12) == 0;
    default: return false;
    }
}

inline const char* SkipBlanks(const char* p, const char* pStop)
{
    while (p < pStop && IsBlank(*p))
        ++p;
    return p;
}

} // namespace

void cAssembler::ReadPlainLines(cScript& Script)
{
    if (m_LineNoteMode != LINE_NOTES_WRITE)
        return;
    const char* const pBegin = m_Source.pBegin;
    const char* const pEnd = m_Source.pEnd;
    sScriptHeader& Header = Script.m_ScriptHeader;
    sPlainWord First, Name;
    while (m_pNextLine && static_cast<size_t>(m_Lexer.CurrSourceLine) + 1 < m_Source.LineLimit)
    {
        const char* const pRaw = m_pNextLine;
        const char* const pFeed = FindFeed(pRaw, pEnd);
        // The last line and lines that may hold a comment take the token
        // path, which cuts them.
        if (!pFeed || m_pSemicolon < pFeed)
            return;
        const char* const p = SkipBlanks(pRaw, pFeed);
        Uint8 Token = NOTE_PASSED_OVER;
        const sInstrLookup* pRow = nullptr;
        bool Ident = false;
        if (p == pFeed)
        {
            // A blank line.
        }
        else if (!ReadWord(p, pFeed, First, Ident))
            return;
        else if ((pRow = FindInstr(First.Text, First.Length)) != nullptr)
        {
            if (!m_IsFuncActive)
                return;
            Token = TOKEN_TYPE_INSTR;
            ++m_InstrStreamSize;
        }
        else if (Ident && !IsReservedWord(First))
        {
            // A line label: the identifier, then a colon (the rest of the
            // line is not read).
            const char* q = SkipBlanks(p + First.Length, pFeed);
            if (q == pFeed || *q != ':' || !m_IsFuncActive ||
                AddLabel(Script, First.Text, First.Length, KeyOf(First.Text, First.Length), m_InstrStreamSize - 1,
                         m_CurrFuncIndex) < 0)
                return;
        }
        else if (First.Length == 3 && std::memcmp(First.Text, "VAR", 3) == 0)
        {
            // A variable without a size: the identifier alone on the rest
            // of the line.
            const char* q = SkipBlanks(p + First.Length, pFeed);
            bool NameIdent = false;
            if (q == pFeed || !ReadWord(q, pFeed, Name, NameIdent) || !NameIdent || IsReservedWord(Name) ||
                FindInstr(Name.Text, Name.Length) || SkipBlanks(q + Name.Length, pFeed) != pFeed)
                return;
            const sNameKey Key = KeyOf(Name.Text, Name.Length);
            if (m_IsFuncActive)
            {
                if (static_cast<Uint32>(m_CurrFuncLocalDataSize) >= ZES_MAX_LOCALS ||
                    AddSymbol(Script, Name.Text, Name.Length, Key, -(m_CurrFuncLocalDataSize + 2), m_CurrFuncIndex) < 0)
                    return;
                ++m_CurrFuncLocalDataSize;
            }
            else
            {
                if (Header.GlobalDataSize >= ZES_MAX_GLOBALS ||
                    AddSymbol(Script, Name.Text, Name.Length, Key, Header.GlobalDataSize, -1) < 0)
                    return;
                ++Header.GlobalDataSize;
            }
        }
        else if (First.Length == 5 && std::memcmp(First.Text, "PARAM", 5) == 0)
        {
            // A parameter: counted here, declared by pass 2, which reads
            // the line again (the rest of the line is not read).
            const char* q = SkipBlanks(p + First.Length, pFeed);
            bool NameIdent = false;
            if (!m_IsFuncActive || (Header.IsMainFuncPresent && m_CurrFuncIndex == Header.MainFuncIndex) ||
                q == pFeed || !ReadWord(q, pFeed, Name, NameIdent) || !NameIdent || IsReservedWord(Name) ||
                FindInstr(Name.Text, Name.Length) || m_CurrFuncParamCount >= MAX_FUNC_PARAMS)
                return;
            ++m_CurrFuncParamCount;
            Token = NOTE_UNKNOWN;
        }
        else
            return;
        // What SkipToNextLine, EnterLine and the token path leave.
        ++m_Lexer.CurrSourceLine;
        m_pLine = p;
        m_LineLength = static_cast<size_t>(pFeed - p);
        m_pNextLine = pFeed + 1;
        if (m_LineLength + 1 + LEXEME_PADDING > m_LexemeBuffer.size())
            GrowLexeme(m_LineLength + 1 + LEXEME_PADDING);
        sLineNote Note = {static_cast<Uint32>(p - pBegin), static_cast<Uint32>(m_LineLength),
                          static_cast<Uint32>(m_pNextLine - pBegin), Token, 0, 0, 0};
        if (pRow)
        {
            Note.Row = static_cast<Uint8>(pRow - m_InstrTable);
            Note.InstrEnd = static_cast<Uint8>(First.Length);
            m_pCurrInstr = pRow;
        }
        m_LineNotes.push_back(Note);
        m_Lexer.Index0 = 0;
        m_Lexer.Index1 = 0;
        m_Lexer.CurrLexState = LEX_STATE_NO_STRING;
    }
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

namespace
{

// Digits after an optional '-' (an integer lexeme) as TextToInt32 reads
// them, without the library call. Past 2^31 the value only grows, so the
// walk stops saturated.
Sint32 DigitsToInt32(const char* p, size_t Len)
{
    const bool Negative = Len > 0 && p[0] == '-';
    std::uint64_t v = 0;
    for (size_t i = Negative ? 1 : 0; i < Len && v <= 0x80000000u; ++i)
        v = v * 10 + static_cast<std::uint64_t>(p[i] - '0');
    if (Negative)
        return v >= 0x80000000u ? INT32_MIN : -static_cast<Sint32>(v);
    return v > static_cast<std::uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<Sint32>(v);
}

// Longest name the fast operand path reads; a longer one goes token by token.
constexpr size_t FAST_NAME_MAX = 64;

} // namespace

Sint32 cAssembler::LexemeToInt32() const
{
    return DigitsToInt32(m_pLexeme, m_LexemeLength);
}

bool cAssembler::ParseOperandsFast(cScript& Script, const sInstrLookup& Row, sInstr& Instr)
{
    if (m_Lexer.CurrLexState != LEX_STATE_NO_STRING)
        return false;
    const char* const Line = m_pLine;
    const size_t Length = m_LineLength;
    const size_t Count = Row.oplist.size();
    size_t i = m_Lexer.Index1;
    // Upper case and zero-padded, as the lexeme would hold it.
    char Name[FAST_NAME_MAX + LEXEME_PADDING];
    Instr.oplist.clear();
    for (size_t n = 0; n < Count; ++n)
    {
        while (i < Length && IsBlank(Line[i]))
            ++i;
        if (i >= Length)
            return false;
        const Uint32 Mask = Row.oplist[n];
        const char First = Line[i];
        const Uint8 FirstClass = ClassOf(First);
        sOp& Op = Instr.oplist.emplace_back();
        if ((FirstClass & CC_DIGIT) || First == '-')
        {
            // An integer lexeme: digits after an optional '-' up to a
            // delimiter, and no mnemonic could start so.
            if (!(Mask & OPND_ALLOW_INT) || m_InstrFirst[static_cast<unsigned char>(First)] >= 0)
                return false;
            size_t k = i + (First == '-' ? 1 : 0);
            const size_t Digits = k;
            while (k < Length && (ClassOf(Line[k]) & CC_DIGIT))
                ++k;
            if (k == Digits || (k < Length && !(ClassOf(Line[k]) & CC_DELIMITER)))
                return false;
            Op.IntLiteral = DigitsToInt32(Line + i, k - i);
            i = k;
        }
        else if (FirstClass & CC_IDENT)
        {
            const char* const q = Line + i;
            const size_t Max = Length - i < FAST_NAME_MAX ? Length - i : FAST_NAME_MAX;
            size_t Len = 0;
            while (Len < Max && (ClassOf(q[Len]) & CC_IDENT))
            {
                Name[Len] = g_Chars.Upper[static_cast<unsigned char>(q[Len])];
                ++Len;
            }
            size_t k = i + Len;
            // A longer name or one running into other characters.
            if (k < Length && !(ClassOf(Line[k]) & CC_DELIMITER))
                return false;
            std::memset(Name + Len, 0, LEXEME_PADDING);
            i = k;
            while (k < Length && IsBlank(Line[k]))
                ++k;
            if (k < Length && Line[k] == '[')
                return false; // an element
            // Declared variables and labels are plain identifiers (their
            // declarations took nothing else), so a name found among them
            // is the identifier token the slow path would see.
            const sNameKey Key = KeyOf(Name, Len);
            if (Len == 7 && std::memcmp(Name, "_RETVAL", 7) == 0)
            {
                if (!(Mask & OPND_ALLOW_RETVAL) || FindInstr(Name, Len))
                    return false;
                Op.type = OP_TYPE_REG;
                Op.Reg = 0;
            }
            else if (Mask & OPND_ALLOW_VARIABLE)
            {
                const sSymbolNode* pSym = FindSymbol(Script, Key, Name, Len);
                if (!pSym || pSym->size > 1)
                    return false;
                Op.type = OP_TYPE_ABS_STACK_INDEX;
                Op.StackIndex = pSym->stackindex;
            }
            else if (Mask & OPND_ALLOW_LABEL)
            {
                const sLabelNode* pLabel = FindLabel(Script, Key, Name, Len);
                if (!pLabel)
                    return false;
                Op.type = OP_TYPE_INSTR_INDEX;
                Op.InstrIndex = pLabel->targetindex;
            }
            else if (Mask & OPND_ALLOW_FUNCTION)
            {
                // Any word names a function here.
                const sFuncNode* pFunc = FindFunc(Script, Key, Name, Len);
                if (!pFunc)
                    return false;
                Op.type = OP_TYPE_FUNC_INDEX;
                Op.FuncIndex = pFunc->index;
            }
            else if (Mask & OPND_ALLOW_HOSTCALL)
            {
                Op.type = OP_TYPE_HOST_API_CALL_INDEX;
                Op.HostAPICallIndex = AddHostCall(Script, Key, Name, Len);
            }
            else
                return false;
        }
        else
            return false;
        while (i < Length && IsBlank(Line[i]))
            ++i;
        if (n + 1 < Count)
        {
            if (i >= Length || Line[i] != ',')
                return false;
            ++i;
        }
    }
    while (i < Length && IsBlank(Line[i]))
        ++i;
    if (i < Length)
        return false;
    // Where the token path ends: the line feed read.
    m_Lexer.Index0 = Length;
    m_Lexer.Index1 = Length + 1;
    m_Lexer.CurrToken = TOKEN_TYPE_NEWLINE;
    m_pLexeme[0] = '\n';
    std::memset(m_pLexeme + 1, 0, LEXEME_PADDING);
    m_LexemeLength = 1;
    return true;
}

cAssembler::sNameKey cAssembler::KeyOf(const char* Padded, size_t Length)
{
    // Word by word over the zero-padded name.
    std::uint64_t Word;
    std::memcpy(&Word, Padded, sizeof(Word));
    std::uint64_t h = (Word ^ (0x9E3779B97F4A7C15ull * (Length + 1))) * 0xBF58476D1CE4E5B9ull;
    for (size_t i = sizeof(Word); i < Length; i += sizeof(Word))
    {
        std::uint64_t w;
        std::memcpy(&w, Padded + i, sizeof(w));
        h = (h ^ (h >> 31) ^ w) * 0xBF58476D1CE4E5B9ull;
    }
    h ^= h >> 29;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 32;
    return {static_cast<Uint32>(h), Word};
}

} // namespace ZOLT
