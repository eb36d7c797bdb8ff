#ifndef TV_ZOLTC_LEXER_H
#define TV_ZOLTC_LEXER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <string>
#include <vector>

namespace ZOLTC
{

// Source text as lines; every line ends with exactly one line feed.
typedef std::list<std::string> SourceLines;

// One line of the text the lexer reads: its characters, the line feed
// included, At bytes into the text it reads, or (At negative) -1 - At
// bytes into the text of copied lines beside it. 8 bytes: a long script
// has many lines. The texts lie elsewhere and outlive the lexer's use of
// them; an empty line is followed by a NUL.
struct sSourceLine
{
    int32_t At = 0;
    int32_t Size = 0;
};

// One expanded #include line, kept to correct error line numbers.
struct sInclusion
{
    int32_t LineNum = 0;  // index of the include line when it was expanded
    int32_t NumLines = 0; // lines inserted in its place
};

// Where each line of the preprocessed text comes from, so that a report
// can name the included file and the line within it.
struct sLineOrigin
{
    int32_t File = 0; // index into sSourceMap::Files; 0 is the main source
    int32_t Line = 0; // 1-based line number within that file
};
struct sSourceMap
{
    std::vector<sLineOrigin> Lines;  // one per preprocessed line, in order
    std::vector<std::string> Files;  // paths of the included files; [0] is unused
};

enum LEX_STATES
{
    LEX_STATE_START = 0,
    LEX_STATE_INT = 1,
    LEX_STATE_FLOAT = 2,
    LEX_STATE_IDENT = 3,
    LEX_STATE_DELIM = 4,
    LEX_STATE_STRING = 5,
    LEX_STATE_STRING_ESCAPE = 6,
    LEX_STATE_STRING_CLOSE_QUOTE = 7,
    LEX_STATE_OP = 8
};

enum TOKEN_TYPES
{
    TOKEN_TYPE_END_OF_STREAM = 0,
    TOKEN_TYPE_INT = 1,
    TOKEN_TYPE_FLOAT = 2,
    TOKEN_TYPE_IDENT = 3,
    TOKEN_TYPE_RSRVD_VAR = 4,
    TOKEN_TYPE_RSRVD_CONST = 5,
    TOKEN_TYPE_RSRVD_TRUE = 6,
    TOKEN_TYPE_RSRVD_FALSE = 7,
    TOKEN_TYPE_RSRVD_IF = 8,
    TOKEN_TYPE_RSRVD_ELSE = 9,
    TOKEN_TYPE_RSRVD_BREAK = 10,
    TOKEN_TYPE_RSRVD_CONTINUE = 11,
    TOKEN_TYPE_RSRVD_FOR = 12,
    TOKEN_TYPE_RSRVD_WHILE = 13,
    TOKEN_TYPE_RSRVD_FUNC = 14,
    TOKEN_TYPE_RSRVD_RETURN = 15,
    TOKEN_TYPE_RSRVD_SWITCH = 16,
    TOKEN_TYPE_RSRVD_RESIZE = 17,
    TOKEN_TYPE_RSRVD_HOST = 18,
    TOKEN_TYPE_RSRVD_PRINT = 19,
    TOKEN_TYPE_RSRVD_INT = 20,
    TOKEN_TYPE_RSRVD_FLOAT = 21,
    TOKEN_TYPE_RSRVD_STRING = 22,
    TOKEN_TYPE_RSRVD_ASM = 23,
    TOKEN_TYPE_DELIM_COMMA = 24,
    TOKEN_TYPE_DELIM_OPEN_PAREN = 25,
    TOKEN_TYPE_DELIM_CLOSE_PAREN = 26,
    TOKEN_TYPE_DELIM_OPEN_BRACE = 27,
    TOKEN_TYPE_DELIM_CLOSE_BRACE = 28,
    TOKEN_TYPE_DELIM_OPEN_CURLY_BRACE = 29,
    TOKEN_TYPE_DELIM_CLOSE_CURLY_BRACE = 30,
    TOKEN_TYPE_DELIM_SEMICOLON = 31,
    TOKEN_TYPE_STRING = 32,
    TOKEN_TYPE_OP = 33
};

// Source operators (not the runtime's operand type codes).
enum OP_TYPES
{
    OP_TYPE_ASSIGN = 0,
    OP_TYPE_ADD = 1,
    OP_TYPE_SUB = 2,
    OP_TYPE_MUL = 3,
    OP_TYPE_DIV = 4,
    OP_TYPE_MOD = 5,
    OP_TYPE_EXP = 6,
    OP_TYPE_INC = 7,
    OP_TYPE_DEC = 8,
    OP_TYPE_ASSIGN_ADD = 9,
    OP_TYPE_ASSIGN_SUB = 10,
    OP_TYPE_ASSIGN_MUL = 11,
    OP_TYPE_ASSIGN_DIV = 12,
    OP_TYPE_ASSIGN_MOD = 13,
    OP_TYPE_ASSIGN_EXP = 14,
    OP_TYPE_BITWISE_AND = 15,
    OP_TYPE_BITWISE_OR = 16,
    OP_TYPE_BITWISE_XOR = 17,
    OP_TYPE_BITWISE_NOT = 18,
    OP_TYPE_BITWISE_SHIFT_LEFT = 19,
    OP_TYPE_BITWISE_SHIFT_RIGHT = 20,
    OP_TYPE_ASSIGN_AND = 21,
    OP_TYPE_ASSIGN_OR = 22,
    OP_TYPE_ASSIGN_XOR = 23,
    OP_TYPE_ASSIGN_SHIFT_LEFT = 24,
    OP_TYPE_ASSIGN_SHIFT_RIGHT = 25,
    OP_TYPE_LOGICAL_AND = 26,
    OP_TYPE_LOGICAL_OR = 27,
    OP_TYPE_LOGICAL_NOT = 28,
    OP_TYPE_EQUAL = 29,
    OP_TYPE_NOT_EQUAL = 30,
    OP_TYPE_LESS = 31,
    OP_TYPE_GREATER = 32,
    OP_TYPE_LESS_EQUAL = 33,
    OP_TYPE_GREATER_EQUAL = 34,
    OP_TYPE_CONCAT = 35,
    OP_TYPE_ASSIGN_CONCAT = 36
};

// One entry of an operator table: a character and where its continuations
// stand in the next level's table.
struct sOpState
{
    char Char;
    int32_t SubStateIndex;
    int32_t SubStateCount; // 0: the operator cannot grow
    int32_t Index;         // OP_TYPES code of the operator ending here
};

extern const sOpState g_OpChars0[15];
extern const sOpState g_OpChars1[20];
extern const sOpState g_OpChars2[2];
int NumberOfOpChars(int Level);

extern const char* const DELIMS;

// A lexer position: the number of a token the lexer has read, so saving
// and restoring one copies no text.
struct sLexerState
{
    int32_t Index = 0;
};

// Reads the source as tokens. Every token is scanned once and kept with its
// successor, so the parser's steps back and its re-reads of a statement
// (an expression is looked over before it is compiled) cost no second scan.
// A token that fails to scan is kept too, and each reading of it reports
// the error again, as scanning it again would.
class cLexer
{
public:
    void Init(const SourceLines* pSource, const std::vector<sInclusion>* pIncludes,
              const sSourceMap* pMap = nullptr);
    // The same over lines given as a table in the texts pText and pCopies
    // (see sSourceLine), which must all stay in place.
    void Init(const std::vector<sSourceLine>* pLines, const char* pText, const char* pCopies,
              const std::vector<sInclusion>* pIncludes, const sSourceMap* pMap = nullptr);
    void Free() {}

    // The next character of the source, across lines; 0 at the end.
    char GetNextChar();
    // The next character that is no whitespace, without moving on; 0 at
    // the end.
    char GetLookAhead()
    {
        if (m_Entries[static_cast<size_t>(m_Cur)].LookAhead < 0)
        {
            const char c = LookAheadOf(m_Cur);
            m_Entries[static_cast<size_t>(m_Cur)].LookAhead = static_cast<unsigned char>(c);
        }
        return static_cast<char>(m_Entries[static_cast<size_t>(m_Cur)].LookAhead);
    }
    int GetNextToken()
    {
        const int32_t Next = Successor(m_Cur);
        m_Prev = m_Cur;
        m_Cur = Next;
        const sEntry& e = m_Entries[static_cast<size_t>(Next)];
        if (e.ErrorChar)
        {
            ReportError(e);
            return -1;
        }
        return e.Token;
    }

    // What PeekOp gives for a token that fails to scan.
    static constexpr int PEEK_FAILED = -2;
    // The operator code of the next token without moving on, -1 when it is
    // no operator, PEEK_FAILED when it fails to scan: such a token reports
    // its error at every peek, as reading and rewinding it does.
    int PeekOp()
    {
        const int32_t Next = Successor(m_Cur);
        m_Prev = m_Cur;
        const sEntry& e = m_Entries[static_cast<size_t>(Next)];
        if (e.ErrorChar)
        {
            m_Cur = Next;
            ReportError(e);
            m_Cur = m_Prev;
            return PEEK_FAILED;
        }
        return e.Token == TOKEN_TYPE_OP ? e.Op : -1;
    }

    int GetCurrToken() const { return Curr().Token; }
    // Valid until the lexer reads on.
    const char* GetCurrLexeme() const { return m_Lexemes.Data.data() + Curr().LexemeAt; }
    int GetCurrOp() const { return Curr().Op; }

    sLexerState GetLexerState() const { return sLexerState{m_Cur}; }
    sLexerState GetPrevLexerState() const { return sLexerState{m_Prev}; }
    // The lexeme of the token read at a position of this statement.
    const char* GetLexeme(const sLexerState& At) const
    {
        return m_Lexemes.Data.data() + m_Entries[static_cast<size_t>(At.Index)].LexemeAt;
    }
    // The previous position stays what it was, so a step back after this
    // goes to the position before the last token read.
    void SetLexerState(const sLexerState& State) { m_Cur = State.Index; }
    // Steps back one token; a second step stays there.
    void RewindTokenStream() { m_Cur = m_Prev; }

    // Lets go of the tokens before the previous position once enough have
    // gathered. Only where no saved position will be restored (between
    // statements), so the kept tokens of a long source take bounded memory.
    void Forget()
    {
        if (m_Entries.size() >= FORGET_ENTRIES)
            Compact();
    }

    // Writes "Error: " message, the corrected line number, the line and a
    // caret line under the current token.
    void PrintError(const char* pMessage) const;
    // The corrected, 1-based line number of the current position: within
    // the included file when the position lies in one.
    int GetReportLine() const;
    // The included file the current position lies in; empty in the main
    // source.
    std::string GetReportFile() const;

    static bool IsCharWhitespace(char c);
    static bool IsCharDelim(char c);
    static bool IsCharOpChar(char c, int Level);
    static int GetOpStateIndex(char c, int Level, int First, int Count);
    static sOpState GetOpState(int Level, int Index);

private:
    // Tokens kept before Forget lets the older ones go: a statement rarely
    // has more. Each kept token is memory a load touches afresh (the table
    // grows to some twice this, copying itself as it goes): 512 took some
    // nine pages more of a game script's load than this; fewer would make
    // letting go cost more than it saves (each time copies the tokens
    // scanned ahead).
    static constexpr size_t FORGET_ENTRIES = 256;
    // Plain tokens scanned on past the one asked for: a line's or two, so
    // the call is paid for rarely.
    static constexpr int SCAN_AHEAD_TOKENS = 32;

    // A plain token as ScanPlain finds it.
    struct sPlain
    {
        int32_t LineIndex;
        int32_t LexemeStart;
        int32_t LexemeEnd;
        int32_t Token;
        int32_t Op;
        uint32_t LexemeAt;
        char First; // the token's first character
    };
    // A position after reading a token (or after Init or GetNextChar).
    struct sEntry
    {
        int32_t LineIndex = 0; // the line read (0 in a text of no lines)
        int32_t LexemeStart = 0;
        int32_t LexemeEnd = 0;
        int32_t Token = TOKEN_TYPE_END_OF_STREAM;
        int32_t Op = 0;
        int32_t Next = -1;    // the entry one token on, once scanned
        uint32_t LexemeAt = 0; // the lexeme's offset in m_Lexemes
        char ErrorChar = 0;   // the character a failed scan stopped at
        // Scanned within one line by ScanPlain: it starts at LexemeStart
        // of its line.
        bool Plain = false;
        // GetLookAhead's answer here, once asked (-1 before).
        int16_t LookAhead = -1;

        sEntry() = default;
        // A plain token, written once where it is kept.
        explicit sEntry(const sPlain& t)
            : LineIndex(t.LineIndex), LexemeStart(t.LexemeStart), LexemeEnd(t.LexemeEnd), Token(t.Token), Op(t.Op),
              LexemeAt(t.LexemeAt), Plain(true)
        {
        }
    };

    // The lines read: a table of its own for a list of lines, else the
    // caller's.
    std::vector<sSourceLine> m_OwnLines;
    std::string m_OwnText; // the lines of a list, each followed by a NUL
    const sSourceLine* m_pLines = nullptr;
    const char* m_pText = nullptr;
    const char* m_pCopies = nullptr;
    const char* TextOf(const sSourceLine& Line) const
    {
        return Line.At >= 0 ? m_pText + Line.At : m_pCopies + (-1 - static_cast<ptrdiff_t>(Line.At));
    }
    int32_t m_NumLines = 0;
    const std::vector<sInclusion>* m_pIncludes = nullptr;
    const sSourceMap* m_pMap = nullptr;
    std::vector<sEntry> m_Entries;
    // The lexemes, each ended by a NUL; [0] is the empty one. Appending
    // checks the room inline and copies, with no call that grows a string.
    struct sLexemes
    {
        std::vector<char> Data; // its size is the room; Size is in use
        size_t Size = 0;
        char* Room(size_t n)
        {
            if (Size + n > Data.size())
                Data.resize(std::max(2 * Data.size(), Size + n + LEXEME_ROOM));
            return Data.data() + Size;
        }
        void Append(const char* p, size_t n)
        {
            std::memcpy(Room(n), p, n);
            Size += n;
        }
        void Push(char c)
        {
            *Room(1) = c;
            ++Size;
        }
    };
    // Room the lexeme buffer grows by at least.
    static constexpr size_t LEXEME_ROOM = 4096;
    sLexemes m_Lexemes;
    // Where the lexemes of delimiters and operators lie, each spelt one
    // way only: put in first, so a plain scan of one copies nothing.
    static constexpr int OP_TYPE_COUNT = OP_TYPE_ASSIGN_CONCAT + 1;
    uint32_t m_FixedOpAt[OP_TYPE_COUNT] = {};
    uint32_t m_FixedDelimAt[TOKEN_TYPE_DELIM_SEMICOLON - TOKEN_TYPE_DELIM_COMMA + 1] = {};
    // Starts the lexemes anew: the empty one, then the fixed ones.
    void ResetLexemes();
    // The size of the lexemes that ResetLexemes puts in.
    size_t m_FixedLexemes = 0;
    // Compact's scratch tables.
    std::vector<int32_t> m_CompactOld;
    std::vector<sEntry> m_CompactKept;
    std::string m_CompactText;
    int32_t m_Cur = 0;
    int32_t m_Prev = 0;
    // The entry GetNextChar made and still moves; -1 when there is none.
    int32_t m_Raw = -1;

    const sEntry& Curr() const { return m_Entries[static_cast<size_t>(m_Cur)]; }
    int32_t Successor(int32_t Index)
    {
        const int32_t Next = m_Entries[static_cast<size_t>(Index)].Next;
        return Next >= 0 ? Next : Scan(Index);
    }
    // Scans the token after entry From into a new entry; its index.
    int32_t Scan(int32_t From);
    // Scan's common case: an identifier, a whole number, a delimiter or an
    // operator of one or two characters wholly within a line, read from the
    // end of the token before (s's LineIndex and LexemeEnd; Op is kept for a
    // token that is no operator). False, with nothing changed but room in
    // the lexemes, for everything else.
    bool ScanPlain(sPlain& s);
    // Scan's every other case, from the position in s.
    void ScanFull(sEntry& s, int PrevToken);
    void ReportError(const sEntry& e) const;
    char FindLookAhead(const sEntry& s) const;
    // GetLookAhead's answer at the entry Index, found anew.
    char LookAheadOf(int32_t Index);
    void Compact();
    // The origin of the current line, or null without a map.
    const sLineOrigin* CurrOrigin() const;
};

} // namespace ZOLTC

#endif
