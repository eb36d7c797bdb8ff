#include "zoltc/Lexer.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "framework/Logger.h"

namespace ZOLTC
{

constexpr sOpState g_OpChars0[15] = {
    {'+', 0, 2, OP_TYPE_ADD},          {'-', 2, 2, OP_TYPE_SUB},
    {'*', 4, 1, OP_TYPE_MUL},          {'/', 5, 1, OP_TYPE_DIV},
    {'%', 6, 1, OP_TYPE_MOD},          {'^', 7, 1, OP_TYPE_EXP},
    {'&', 8, 2, OP_TYPE_BITWISE_AND},  {'|', 10, 2, OP_TYPE_BITWISE_OR},
    {'#', 12, 1, OP_TYPE_BITWISE_XOR}, {'~', 0, 0, OP_TYPE_BITWISE_NOT},
    {'!', 13, 1, OP_TYPE_LOGICAL_NOT}, {'=', 14, 1, OP_TYPE_ASSIGN},
    {'<', 15, 2, OP_TYPE_LESS},        {'>', 17, 2, OP_TYPE_GREATER},
    {'$', 19, 1, OP_TYPE_CONCAT},
};

constexpr sOpState g_OpChars1[20] = {
    {'=', 0, 0, OP_TYPE_ASSIGN_ADD},          {'+', 0, 0, OP_TYPE_INC},
    {'=', 0, 0, OP_TYPE_ASSIGN_SUB},          {'-', 0, 0, OP_TYPE_DEC},
    {'=', 0, 0, OP_TYPE_ASSIGN_MUL},          {'=', 0, 0, OP_TYPE_ASSIGN_DIV},
    {'=', 0, 0, OP_TYPE_ASSIGN_MOD},          {'=', 0, 0, OP_TYPE_ASSIGN_EXP},
    {'=', 0, 0, OP_TYPE_ASSIGN_AND},          {'&', 0, 0, OP_TYPE_LOGICAL_AND},
    {'=', 0, 0, OP_TYPE_ASSIGN_OR},           {'|', 0, 0, OP_TYPE_LOGICAL_OR},
    {'=', 0, 0, OP_TYPE_ASSIGN_XOR},          {'=', 0, 0, OP_TYPE_NOT_EQUAL},
    {'=', 0, 0, OP_TYPE_EQUAL},               {'=', 0, 0, OP_TYPE_LESS_EQUAL},
    {'<', 0, 1, OP_TYPE_BITWISE_SHIFT_LEFT},  {'=', 0, 0, OP_TYPE_GREATER_EQUAL},
    {'>', 1, 1, OP_TYPE_BITWISE_SHIFT_RIGHT}, {'=', 0, 0, OP_TYPE_ASSIGN_CONCAT},
};

constexpr sOpState g_OpChars2[2] = {
    {'=', 0, 0, OP_TYPE_ASSIGN_SHIFT_LEFT},
    {'=', 0, 0, OP_TYPE_ASSIGN_SHIFT_RIGHT},
};

const char* const DELIMS = ",()[]{};";

int NumberOfOpChars(int Level)
{
    switch (Level)
    {
    case 0: return 15;
    case 1: return 20;
    case 2: return 2;
    default: return 0;
    }
}

namespace
{

constexpr const char* g_Keywords[] = {"var",   "const",  "true",   "false", "if",    "else",   "break",
                                  "continue", "for", "while",  "func",  "return", "switch", "resize",
                                  "host",  "print",  "int",    "float", "string", "asm"};

constexpr size_t g_KeywordLengths[] = {3, 5, 4, 5, 2, 4, 5, 8, 3, 5, 4, 6, 6, 6, 4, 5, 3, 5, 6, 3};
static_assert(sizeof(g_KeywordLengths) / sizeof(g_KeywordLengths[0]) == sizeof(g_Keywords) / sizeof(g_Keywords[0]),
              "one length per keyword");

// The keywords by first letter, one bit per keyword, in table order.
struct sKeywordsByLetter
{
    uint32_t Of[256];
    constexpr sKeywordsByLetter() : Of()
    {
        for (size_t i = 0; i < sizeof(g_KeywordLengths) / sizeof(g_KeywordLengths[0]); ++i)
            Of[static_cast<unsigned char>(g_Keywords[i][0])] |= 1u << i;
    }
};
constexpr sKeywordsByLetter g_KeywordsByLetter;

const sOpState* OpTable(int Level)
{
    switch (Level)
    {
    case 0: return g_OpChars0;
    case 1: return g_OpChars1;
    case 2: return g_OpChars2;
    default: return nullptr;
    }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Character classes as one table, since the lexer asks them of every
// character it reads.
enum : uint8_t
{
    CLASS_DELIM = 1, // delimiter or whitespace
    CLASS_OP0 = 2,   // may start an operator
    CLASS_OP1 = 4,   // may continue one at the second character
    CLASS_OP2 = 8,   // ... at the third
    CLASS_SPACE = 16, // whitespace
    CLASS_DIGIT = 32,
    CLASS_IDENT = 64, // letter, digit or underscore
};
struct sCharClasses
{
    uint8_t Of[256];
    constexpr sCharClasses() : Of()
    {
        for (const char* p = ",()[]{};\t\n "; *p; ++p)
            Of[static_cast<unsigned char>(*p)] |= CLASS_DELIM;
        for (const sOpState& e : g_OpChars0)
            Of[static_cast<unsigned char>(e.Char)] |= CLASS_OP0;
        for (const sOpState& e : g_OpChars1)
            Of[static_cast<unsigned char>(e.Char)] |= CLASS_OP1;
        for (const sOpState& e : g_OpChars2)
            Of[static_cast<unsigned char>(e.Char)] |= CLASS_OP2;
        for (const char* p = "\t\n "; *p; ++p)
            Of[static_cast<unsigned char>(*p)] |= CLASS_SPACE;
        for (int c = '0'; c <= '9'; ++c)
            Of[c] |= CLASS_DIGIT | CLASS_IDENT;
        for (int c = 'a'; c <= 'z'; ++c)
            Of[c] |= CLASS_IDENT;
        for (int c = 'A'; c <= 'Z'; ++c)
            Of[c] |= CLASS_IDENT;
        Of[static_cast<unsigned char>('_')] |= CLASS_IDENT;
    }
};

bool HasClass(char c, uint8_t Class)
{
    static constexpr sCharClasses Table;
    return (Table.Of[static_cast<unsigned char>(c)] & Class) != 0;
}

// The class bit of operator characters at a level (0 past the last).
uint8_t OpClass(int Level)
{
    switch (Level)
    {
    case 0: return CLASS_OP0;
    case 1: return CLASS_OP1;
    case 2: return CLASS_OP2;
    default: return 0;
    }
}

bool IsIdentChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_';
}

// The token of each delimiter character (0 for any other).
struct sDelimTokens
{
    uint8_t Of[256];
    constexpr sDelimTokens() : Of()
    {
        const char* p = ",()[]{};";
        for (int i = 0; p[i]; ++i)
            Of[static_cast<unsigned char>(p[i])] = static_cast<uint8_t>(TOKEN_TYPE_DELIM_COMMA + i);
    }
};
constexpr sDelimTokens g_DelimTokens;

// Lower case of each character, as identifiers are kept.
struct sLowerCase
{
    char Of[256];
    constexpr sLowerCase() : Of()
    {
        for (int c = 0; c < 256; ++c)
            Of[c] = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    }
};
constexpr sLowerCase g_LowerCase;

// Tokens after which an operand has just ended; a '-' there subtracts.
bool EndsOperand(int Token)
{
    return Token == TOKEN_TYPE_INT || Token == TOKEN_TYPE_FLOAT || Token == TOKEN_TYPE_IDENT ||
           Token == TOKEN_TYPE_STRING || Token == TOKEN_TYPE_DELIM_CLOSE_PAREN ||
           Token == TOKEN_TYPE_DELIM_CLOSE_BRACE;
}

// The token of a lowercased identifier: a keyword's own or TOKEN_TYPE_IDENT.
int IdentToken(const char* pLexeme, size_t Length)
{
    // Keywords are at most eight letters; the first letter leaves a few
    // candidates at most.
    if (Length <= 8)
        for (uint32_t Set = g_KeywordsByLetter.Of[static_cast<unsigned char>(pLexeme[0])]; Set; Set &= Set - 1)
        {
            const int i = __builtin_ctz(Set);
            if (Length != g_KeywordLengths[i])
                continue;
            // The first letters agree already; keywords are too short for a
            // call to compare them.
            size_t j = 1;
            while (j < Length && pLexeme[j] == g_Keywords[i][j])
                ++j;
            if (j == Length)
                return TOKEN_TYPE_RSRVD_VAR + i;
        }
    return TOKEN_TYPE_IDENT;
}

} // namespace

bool cLexer::IsCharWhitespace(char c) { return c == '\t' || c == '\n' || c == ' '; }

bool cLexer::IsCharDelim(char c)
{
    return (c != 0 && std::strchr(DELIMS, c) != nullptr) || IsCharWhitespace(c);
}

bool cLexer::IsCharOpChar(char c, int Level)
{
    const sOpState* pTable = OpTable(Level);
    for (int i = 0; i < NumberOfOpChars(Level); ++i)
        if (pTable[i].Char == c)
            return true;
    return false;
}

int cLexer::GetOpStateIndex(char c, int Level, int First, int Count)
{
    const sOpState* pTable = OpTable(Level);
    if (!pTable)
        return -1;
    if (Level == 0)
    {
        First = 0;
        Count = NumberOfOpChars(0);
    }
    for (int i = First; i < First + Count && i < NumberOfOpChars(Level); ++i)
        if (i >= 0 && pTable[i].Char == c)
            return i;
    return -1;
}

sOpState cLexer::GetOpState(int Level, int Index) { return OpTable(Level)[Index]; }

void cLexer::Init(const SourceLines* pSource, const std::vector<sInclusion>* pIncludes, const sSourceMap* pMap)
{
    m_OwnLines.clear();
    m_OwnText.clear();
    if (pSource)
    {
        // Sized first: grown as the lines come, the copy would move
        // through fresh memory several times over.
        size_t Bytes = 0;
        for (const std::string& Line : *pSource)
            Bytes += Line.size() + 1;
        m_OwnText.reserve(Bytes);
        m_OwnLines.reserve(pSource->size());
    }
    if (pSource)
        for (const std::string& Line : *pSource)
        {
            m_OwnLines.push_back(
                sSourceLine{static_cast<int32_t>(m_OwnText.size()), static_cast<int32_t>(Line.size())});
            m_OwnText.append(Line.c_str(), Line.size() + 1);
        }
    Init(&m_OwnLines, m_OwnText.data(), nullptr, pIncludes, pMap);
}

void cLexer::Init(const std::vector<sSourceLine>* pLines, const char* pText, const char* pCopies,
                  const std::vector<sInclusion>* pIncludes, const sSourceMap* pMap)
{
    m_pLines = pLines ? pLines->data() : nullptr;
    m_pText = pText;
    m_pCopies = pCopies;
    m_NumLines = pLines ? static_cast<int32_t>(pLines->size()) : 0;
    m_pIncludes = pIncludes;
    m_pMap = pMap;
    m_Entries.clear();
    m_Entries.emplace_back();
    ResetLexemes();
    m_Cur = m_Prev = 0;
    m_Raw = -1;
}

void cLexer::ResetLexemes()
{
    m_Lexemes.Size = 0;
    m_Lexemes.Push('\0');
    for (int i = 0; DELIMS[i]; ++i)
    {
        m_FixedDelimAt[i] = static_cast<uint32_t>(m_Lexemes.Size);
        m_Lexemes.Push(DELIMS[i]);
        m_Lexemes.Push('\0');
    }
    // Every operator's spelling is a path through the tables.
    for (const sOpState& e0 : g_OpChars0)
    {
        const char Text0[] = {e0.Char, 0};
        m_FixedOpAt[e0.Index] = static_cast<uint32_t>(m_Lexemes.Size);
        m_Lexemes.Append(Text0, 2);
        for (int32_t i = e0.SubStateIndex; i < e0.SubStateIndex + e0.SubStateCount; ++i)
        {
            const sOpState& e1 = g_OpChars1[i];
            const char Text1[] = {e0.Char, e1.Char, 0};
            m_FixedOpAt[e1.Index] = static_cast<uint32_t>(m_Lexemes.Size);
            m_Lexemes.Append(Text1, 3);
            for (int32_t j = e1.SubStateIndex; j < e1.SubStateIndex + e1.SubStateCount; ++j)
            {
                const char Text2[] = {e0.Char, e1.Char, g_OpChars2[j].Char, 0};
                m_FixedOpAt[g_OpChars2[j].Index] = static_cast<uint32_t>(m_Lexemes.Size);
                m_Lexemes.Append(Text2, 4);
            }
        }
    }
    m_FixedLexemes = m_Lexemes.Size;
}

char cLexer::GetNextChar()
{
    // The position moves on by characters: in an entry of its own, as a
    // saved position or a kept successor belongs to the entry it left.
    sEntry* p = &m_Entries[static_cast<size_t>(m_Cur)];
    if (m_Cur != m_Raw || m_Cur == m_Prev || p->Next >= 0)
    {
        sEntry Copy;
        Copy.LineIndex = p->LineIndex;
        Copy.LexemeStart = p->LexemeStart;
        Copy.LexemeEnd = p->LexemeEnd;
        Copy.Token = p->Token;
        Copy.Op = p->Op;
        Copy.ErrorChar = p->ErrorChar;
        Copy.LexemeAt = p->LexemeAt;
        m_Entries.push_back(Copy);
        m_Cur = m_Raw = static_cast<int32_t>(m_Entries.size()) - 1;
        p = &m_Entries.back();
    }
    sEntry& s = *p;
    s.LookAhead = -1;
    if (s.LineIndex >= m_NumLines)
        return 0;
    if (s.LexemeEnd >= m_pLines[s.LineIndex].Size)
    {
        if (s.LineIndex + 1 >= m_NumLines)
            return 0;
        ++s.LineIndex;
        s.LexemeStart = 0;
        s.LexemeEnd = 0;
    }
    return TextOf(m_pLines[s.LineIndex])[s.LexemeEnd++];
}

char cLexer::LookAheadOf(int32_t Index)
{
    // The next token is read soon in nearly every case, so it is scanned
    // now: a plain one starts with the character looked for.
    const int32_t Next = Successor(Index);
    const sEntry& n = m_Entries[static_cast<size_t>(Next)];
    if (n.Plain)
        return TextOf(m_pLines[n.LineIndex])[n.LexemeStart];
    return FindLookAhead(m_Entries[static_cast<size_t>(Index)]);
}

char cLexer::FindLookAhead(const sEntry& s) const
{
    int32_t Line = s.LineIndex;
    int32_t Pos = s.LexemeEnd;
    while (Line < m_NumLines)
    {
        const sSourceLine& Text = m_pLines[Line];
        const char* const pText = TextOf(Text);
        for (; Pos < Text.Size; ++Pos)
            if (!IsCharWhitespace(pText[Pos]))
                return pText[Pos];
        if (++Line >= m_NumLines)
            return 0;
        // A line's first character is read even when the line is empty
        // (its terminating NUL then ends the look).
        if (m_pLines[Line].Size == 0)
            return 0;
        Pos = 0;
    }
    return 0;
}

int32_t cLexer::Scan(int32_t From)
{
    const int32_t Index = static_cast<int32_t>(m_Entries.size());
    // Room first for the token and those scanned on with it, so no entry
    // moves while they are written.
    if (m_Entries.capacity() - m_Entries.size() <= static_cast<size_t>(SCAN_AHEAD_TOKENS))
        m_Entries.reserve(2 * m_Entries.size() + 64);
    sPlain t;
    sEntry* pBefore = &m_Entries[static_cast<size_t>(From)];
    t.LineIndex = pBefore->LineIndex;
    t.LexemeEnd = pBefore->LexemeEnd;
    t.Op = pBefore->Op;
    // A plain token is mostly followed by more that are read soon: they
    // are scanned on now, in one go, while the line is at hand, each
    // written once in the room made above. The look ahead of an entry
    // whose successor is plain is that one's first character: it is kept
    // at once.
    int32_t New = Index;
    if (t.LineIndex < m_NumLines)
        for (; New <= Index + SCAN_AHEAD_TOKENS; ++New)
        {
            if (!ScanPlain(t))
                break;
            pBefore->Next = New;
            if (pBefore->LookAhead < 0)
                pBefore->LookAhead = static_cast<unsigned char>(t.First);
            m_Entries.emplace_back(t);
            pBefore = &m_Entries.back();
        }
    if (New > Index)
        return Index;

    m_Entries[static_cast<size_t>(From)].Next = Index;
    m_Entries.emplace_back();
    sEntry& s = m_Entries.back();
    const sEntry& f = m_Entries[static_cast<size_t>(From)];
    s.LineIndex = f.LineIndex;
    s.Token = f.Token;
    s.LexemeEnd = f.LexemeEnd;
    s.Op = f.Op;
    s.LexemeAt = static_cast<uint32_t>(m_Lexemes.Size);
    const int PrevToken = s.Token;
    s.LexemeStart = s.LexemeEnd;
    if (s.LineIndex >= m_NumLines)
    {
        s.Token = TOKEN_TYPE_END_OF_STREAM;
        if (s.LexemeEnd > 0)
            --s.LexemeEnd;
        m_Lexemes.Push('\0');
        return Index;
    }
    ScanFull(s, PrevToken);
    return Index;
}

__attribute__((noinline)) void cLexer::ScanFull(sEntry& s, int PrevToken)
{
    // The line being read, held in locals; Pos is the lexeme end. The kept
    // characters of a token follow each other, so the lexeme is copied by
    // the span [KeepStart, KeptEnd) of each line it lies on.
    const char* pText = TextOf(m_pLines[s.LineIndex]);
    int32_t Size = m_pLines[s.LineIndex].Size;
    int32_t Pos = s.LexemeEnd;
    int32_t LexemeStart = s.LexemeStart;
    int32_t KeepStart = 0;
    int32_t KeptEnd = 0;
    sLexemes& Lexeme = m_Lexemes;
    const size_t LexemeAt = Lexeme.Size;
    // The next character across lines; 0 at the end of the text (without
    // moving) or at a NUL.
    auto Next = [&]() -> char {
        if (Pos >= Size)
        {
            if (s.LineIndex + 1 >= m_NumLines)
                return 0;
            Lexeme.Append(pText + KeepStart, static_cast<size_t>(KeptEnd - KeepStart));
            KeepStart = KeptEnd = 0;
            ++s.LineIndex;
            LexemeStart = 0;
            Pos = 0;
            pText = TextOf(m_pLines[s.LineIndex]);
            Size = m_pLines[s.LineIndex].Size;
        }
        return pText[Pos++];
    };

    int State = LEX_STATE_START;
    char c;
    do
    {
        c = Next();
        if (HasClass(c, CLASS_SPACE))
            ++LexemeStart;
        else
            break;
    } while (true);
    bool Error = false;
    if (c != 0)
    {
        KeepStart = Pos - 1;
        KeptEnd = Pos;
        if (IsDigit(c))
            State = LEX_STATE_INT;
        else if (c == '.')
            State = LEX_STATE_FLOAT;
        else if (IsIdentChar(c))
            State = LEX_STATE_IDENT;
        else if (c == '"')
        {
            State = LEX_STATE_STRING;
            KeepStart = Pos;
        }
        else if (HasClass(c, CLASS_DELIM))
            State = LEX_STATE_DELIM;
        else if (HasClass(c, CLASS_OP0))
            State = LEX_STATE_OP;
        else
        {
            Error = true;
            KeptEnd = KeepStart;
        }
    }
    if (State == LEX_STATE_OP)
    {
        sOpState Entry = g_OpChars0[GetOpStateIndex(c, 0, 0, 0)];
        int Level = 1;
        s.Op = Entry.Index;
        for (;;)
        {
            c = Next();
            if (c == 0)
                break;
            // A '-' right after an operand subtracts; only where an operand
            // is expected does it start a negative literal.
            if (Entry.Char == '-' && (IsDigit(c) || c == '.') && !EndsOperand(PrevToken))
            {
                KeptEnd = Pos;
                State = IsDigit(c) ? LEX_STATE_INT : LEX_STATE_FLOAT;
                break;
            }
            if (!HasClass(c, OpClass(Level)) || Entry.SubStateCount <= 0)
                break;
            const int i = GetOpStateIndex(c, Level, Entry.SubStateIndex, Entry.SubStateCount);
            if (i < 0)
            {
                Error = true;
                break;
            }
            KeptEnd = Pos;
            Entry = GetOpState(Level, i);
            ++Level;
            s.Op = Entry.Index;
        }
    }
    if (State == LEX_STATE_INT || State == LEX_STATE_FLOAT || State == LEX_STATE_IDENT)
    {
        const uint8_t Kept = State == LEX_STATE_IDENT ? CLASS_IDENT : CLASS_DIGIT;
        for (;;)
        {
            c = Next();
            if (c == 0)
                break;
            if (HasClass(c, Kept))
                KeptEnd = Pos;
            else if (State == LEX_STATE_INT && c == '.')
            {
                KeptEnd = Pos;
                State = LEX_STATE_FLOAT;
            }
            else
            {
                Error = !HasClass(c, CLASS_DELIM | CLASS_OP0);
                break;
            }
        }
    }
    else if (State == LEX_STATE_DELIM)
        c = Next();
    else if (State == LEX_STATE_STRING)
    {
        for (;;)
        {
            c = Next();
            if (c == 0)
                break;
            if (c == '"')
            {
                State = LEX_STATE_STRING_CLOSE_QUOTE;
                c = Next();
                break;
            }
            KeptEnd = Pos;
            if (c == '\\')
            {
                c = Next();
                if (c == 0)
                    break;
                KeptEnd = Pos;
            }
        }
    }
    Lexeme.Append(pText + KeepStart, static_cast<size_t>(KeptEnd - KeepStart));
    const size_t Length = Lexeme.Size - LexemeAt;
    Lexeme.Push('\0');
    char* const pLexeme = Lexeme.Data.data() + LexemeAt;
    if (State == LEX_STATE_IDENT)
        for (size_t i = 0; i < Length; ++i)
            if (pLexeme[i] >= 'A' && pLexeme[i] <= 'Z')
                pLexeme[i] = static_cast<char>(pLexeme[i] - 'A' + 'a');
    s.LexemeStart = LexemeStart;
    if (Error)
    {
        // The failed scan's position is kept as it stopped, for the
        // report and for the next scan, which goes on from there.
        s.LexemeEnd = Pos;
        s.ErrorChar = c;
        return;
    }
    // The character that ended the token is read again by the next scan.
    s.LexemeEnd = Pos > 0 ? Pos - 1 : 0;

    int Token = TOKEN_TYPE_END_OF_STREAM;
    switch (State)
    {
    case LEX_STATE_INT: Token = TOKEN_TYPE_INT; break;
    case LEX_STATE_FLOAT: Token = TOKEN_TYPE_FLOAT; break;
    case LEX_STATE_IDENT: Token = IdentToken(pLexeme, Length); break;
    case LEX_STATE_DELIM:
        Token = TOKEN_TYPE_DELIM_COMMA + static_cast<int>(std::strchr(DELIMS, pLexeme[0]) - DELIMS);
        break;
    case LEX_STATE_STRING_CLOSE_QUOTE: Token = TOKEN_TYPE_STRING; break;
    case LEX_STATE_OP: Token = TOKEN_TYPE_OP; break;
    default: Token = TOKEN_TYPE_END_OF_STREAM; break;
    }
    s.Token = Token;
}

inline bool cLexer::ScanPlain(sPlain& s)
{
    // Whitespace first, across lines as Scan reads it: the token starts at
    // its column of the line it lies on.
    int32_t LineIndex = s.LineIndex;
    const char* pText = TextOf(m_pLines[LineIndex]);
    int32_t Size = m_pLines[LineIndex].Size;
    int32_t Pos = s.LexemeEnd;
    for (;;)
    {
        if (Pos >= Size)
        {
            // An empty line ends the text for Scan (it reads the line's
            // NUL), and the end of the text is Scan's too.
            if (LineIndex + 1 >= m_NumLines || m_pLines[LineIndex + 1].Size == 0)
                return false;
            ++LineIndex;
            pText = TextOf(m_pLines[LineIndex]);
            Size = m_pLines[LineIndex].Size;
            Pos = 0;
            continue;
        }
        if (!HasClass(pText[Pos], CLASS_SPACE))
            break;
        ++Pos;
    }
    const int32_t Start = Pos;
    const char c = pText[Pos];
    int32_t End; // one past the token's last character
    int Token;
    int32_t Op = s.Op;
    if (HasClass(c, CLASS_IDENT))
    {
        const uint8_t Kept = IsDigit(c) ? CLASS_DIGIT : CLASS_IDENT;
        End = Pos + 1;
        while (End < Size && HasClass(pText[End], Kept))
            ++End;
        // A float, an error or a token running to the line's end is left
        // to the full scan.
        if (End >= Size || pText[End] == '.' || !HasClass(pText[End], CLASS_DELIM | CLASS_OP0))
            return false;
        const size_t Length = static_cast<size_t>(End - Start);
        char* pLexeme = m_Lexemes.Room(Length + 1);
        const char* pFrom = pText + Start;
        for (size_t i = 0; i < Length; ++i)
            pLexeme[i] = g_LowerCase.Of[static_cast<unsigned char>(pFrom[i])];
        pLexeme[Length] = 0;
        s.LexemeAt = static_cast<uint32_t>(m_Lexemes.Size);
        m_Lexemes.Size += Length + 1;
        Token = Kept == CLASS_DIGIT ? TOKEN_TYPE_INT : IdentToken(pLexeme, Length);
    }
    else
    {
        if (Pos + 1 >= Size)
            return false;
        if (HasClass(c, CLASS_DELIM))
        {
            Token = g_DelimTokens.Of[static_cast<unsigned char>(c)];
            End = Pos + 1;
        }
        else if (HasClass(c, CLASS_OP0))
        {
            // One or two characters; longer ones, errors and a '-' that may
            // start a number are left to the full scan.
            const sOpState* pEntry = &g_OpChars0[GetOpStateIndex(c, 0, 0, 0)];
            const char n = pText[Pos + 1];
            if (c == '-' && (IsDigit(n) || n == '.'))
                return false;
            End = Pos + 1;
            if (HasClass(n, CLASS_OP1) && pEntry->SubStateCount > 0)
            {
                if (Pos + 2 >= Size)
                    return false;
                const int i = GetOpStateIndex(n, 1, pEntry->SubStateIndex, pEntry->SubStateCount);
                if (i < 0)
                    return false;
                pEntry = &g_OpChars1[i];
                const char n2 = pText[Pos + 2];
                if ((HasClass(n2, CLASS_OP2) && pEntry->SubStateCount > 0) ||
                    (pEntry->Char == '-' && (IsDigit(n2) || n2 == '.')))
                    return false;
                End = Pos + 2;
            }
            Token = TOKEN_TYPE_OP;
            Op = pEntry->Index;
        }
        else
            return false;
        // A delimiter or operator is spelt one way only: its lexeme is
        // the fixed one.
        s.LexemeAt = Token == TOKEN_TYPE_OP ? m_FixedOpAt[Op] : m_FixedDelimAt[Token - TOKEN_TYPE_DELIM_COMMA];
    }
    s.LineIndex = LineIndex;
    s.LexemeStart = Start;
    s.First = c;
    // The character that ended the token is read again by the next scan.
    s.LexemeEnd = End;
    s.Token = Token;
    s.Op = Op;
    return true;
}

void cLexer::ReportError(const sEntry& e) const
{
    char Message[] = "'?' unexpected";
    Message[1] = e.ErrorChar;
    PrintError(Message);
}

void cLexer::Compact()
{
    // Kept: the previous position, the current one and the tokens already
    // read on from it, in that order, with their lexemes. The scratch
    // tables keep their room from one call to the next.
    std::vector<int32_t>& Old = m_CompactOld;
    Old.clear();
    for (int32_t i = m_Cur; i >= 0; i = m_Entries[static_cast<size_t>(i)].Next)
        Old.push_back(i);
    if (std::find(Old.begin(), Old.end(), m_Prev) == Old.end())
        Old.insert(Old.begin(), m_Prev);
    auto NewIndex = [&Old](int32_t i) -> int32_t {
        const auto It = std::find(Old.begin(), Old.end(), i);
        return It == Old.end() ? -1 : static_cast<int32_t>(It - Old.begin());
    };
    std::vector<sEntry>& Kept = m_CompactKept;
    std::string& Lexemes = m_CompactText;
    Kept.clear();
    Lexemes.clear();
    for (size_t k = 0; k < Old.size(); ++k)
    {
        sEntry e = m_Entries[static_cast<size_t>(Old[k])];
        // Each kept token is mostly followed by the next one kept.
        if (e.Next >= 0)
            e.Next = k + 1 < Old.size() && Old[k + 1] == e.Next ? static_cast<int32_t>(k + 1) : NewIndex(e.Next);
        const char* pLexeme = m_Lexemes.Data.data() + e.LexemeAt;
        e.LexemeAt = static_cast<uint32_t>(Lexemes.size());
        Lexemes.append(pLexeme, std::strlen(pLexeme) + 1);
        Kept.push_back(e);
    }
    const int32_t Cur = NewIndex(m_Cur);
    const int32_t Prev = NewIndex(m_Prev);
    const int32_t Raw = m_Raw >= 0 ? NewIndex(m_Raw) : -1;
    // Both keep their room for the next tokens. The fixed lexemes lie
    // first and stay.
    m_Lexemes.Size = m_FixedLexemes;
    const uint32_t Base = static_cast<uint32_t>(m_Lexemes.Size);
    for (sEntry& e : Kept)
        e.LexemeAt += Base;
    m_Entries.assign(Kept.begin(), Kept.end());
    m_Lexemes.Append(Lexemes.data(), Lexemes.size());
    m_Cur = Cur;
    m_Prev = Prev;
    m_Raw = Raw;
}

const sLineOrigin* cLexer::CurrOrigin() const
{
    const int32_t i = Curr().LineIndex;
    if (!m_pMap || i < 0 || static_cast<size_t>(i) >= m_pMap->Lines.size())
        return nullptr;
    return &m_pMap->Lines[static_cast<size_t>(i)];
}

std::string cLexer::GetReportFile() const
{
    const sLineOrigin* pOrigin = CurrOrigin();
    if (!pOrigin || pOrigin->File <= 0 || static_cast<size_t>(pOrigin->File) >= m_pMap->Files.size())
        return std::string();
    return m_pMap->Files[static_cast<size_t>(pOrigin->File)];
}

int cLexer::GetReportLine() const
{
    if (const sLineOrigin* pOrigin = CurrOrigin())
        return pOrigin->Line;
    int32_t k = 0;
    if (m_pIncludes)
        for (const sInclusion& Inc : *m_pIncludes)
        {
            if (Curr().LineIndex - k < Inc.LineNum)
                break;
            k += Inc.NumLines - 1;
        }
    return Curr().LineIndex - k + 1;
}

void cLexer::PrintError(const char* pMessage) const
{
    const sEntry& s = Curr();
    std::string Report = "Error: ";
    Report += pMessage;
    Report += "\nLine ";
    Report += std::to_string(GetReportLine());
    const std::string File = GetReportFile();
    if (!File.empty())
        Report += " in " + File;
    Report += "\n";
    if (s.LineIndex < m_NumLines)
    {
        std::string Text(TextOf(m_pLines[s.LineIndex]), static_cast<size_t>(m_pLines[s.LineIndex].Size));
        if (!Text.empty() && Text.back() == '\n')
            Text.pop_back();
        for (char& c : Text)
            if (c == '\t')
                c = ' ';
        Report += Text;
    }
    Report += "\n";
    for (int32_t Col = 0; Col <= s.LexemeEnd - 2; ++Col)
        Report += (Col == s.LexemeStart) ? '^' : ' ';
    Report += "^\n";
    g_Logger << Report;
}

} // namespace ZOLTC
