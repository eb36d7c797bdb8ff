#ifndef TV_ZOLTC_LEXER_H
#define TV_ZOLTC_LEXER_H

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace ZOLTC
{

// Source text as lines; every line ends with exactly one line feed.
typedef std::list<std::string> SourceLines;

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

// A lexer position; copied by value for take-back and look-ahead.
struct sLexerState
{
    int32_t LineIndex = 0;
    SourceLines::const_iterator Line;
    std::string Lexeme;
    int32_t Token = TOKEN_TYPE_END_OF_STREAM;
    int32_t LexemeStart = 0;
    int32_t LexemeEnd = 0;
    int32_t Op = 0;
};

class cLexer
{
public:
    void Init(const SourceLines* pSource, const std::vector<sInclusion>* pIncludes,
              const sSourceMap* pMap = nullptr);
    void Free() {}

    // The next character of the source, across lines; 0 at the end.
    char GetNextChar()
    {
        if (m_Cur == m_Prev)
        {
            // The previous position keeps its own slot.
            const uint8_t Slot = FreeSlot();
            m_States[Slot] = Curr();
            m_Cur = Slot;
        }
        m_HaveNext = m_CanKeepNext = false;
        return NextChar();
    }
    char GetLookAhead();
    int GetNextToken();

    // The operator code of the next token without moving on, or -1 when
    // it is no operator. A token that fails to scan reports its error at
    // every peek, as reading and rewinding it does.
    int PeekOp()
    {
        if (!m_HaveNext)
        {
            GetNextToken();
            RewindTokenStream();
            if (!m_HaveNext)
                return -1;
        }
        return m_States[m_Next].Token == TOKEN_TYPE_OP ? m_States[m_Next].Op : -1;
    }

    int GetCurrToken() const { return Curr().Token; }
    const char* GetCurrLexeme() const { return Curr().Lexeme.c_str(); }
    int GetCurrOp() const { return Curr().Op; }

    sLexerState GetLexerState() const { return Curr(); }
    void SetLexerState(const sLexerState& State)
    {
        // The previous position keeps its own slot.
        if (m_Cur == m_Prev)
            m_Cur = FreeSlot();
        m_States[m_Cur] = State;
        m_HaveNext = m_CanKeepNext = false;
    }
    // Steps back one token. The token stepped over is kept, so reading it
    // again (the parser peeks at every operator once per precedence level)
    // costs no second scan.
    void RewindTokenStream()
    {
        if (m_Cur == m_Prev)
            return; // already stepped back: a second step stays there
        m_Next = m_Cur;
        m_Cur = m_Prev;
        m_HaveNext = m_CanKeepNext;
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
    const SourceLines* m_pSourceCode = nullptr;
    const std::vector<sInclusion>* m_pIncludes = nullptr;
    const sSourceMap* m_pMap = nullptr;
    // The current, previous and stepped-over positions live in three slots
    // chosen by index, so moving between them copies no lexeme. m_Prev may
    // equal m_Cur (right after a step back); m_Next is valid while
    // m_HaveNext, that is until the position is moved any other way.
    sLexerState m_States[3];
    uint8_t m_Cur = 0;
    uint8_t m_Prev = 0;
    uint8_t m_Next = 1;
    bool m_HaveNext = false;
    // Whether the current position is exactly what reading one token from
    // the previous gives, so a step back may keep it. A token that failed
    // is not kept: it is scanned again, so its error is reported again, as
    // every reading of it always has.
    bool m_CanKeepNext = false;
    sLexerState& Curr() { return m_States[m_Cur]; }
    const sLexerState& Curr() const { return m_States[m_Cur]; }
    // A slot that holds neither the current nor the previous position.
    uint8_t FreeSlot() const
    {
        for (uint8_t i = 0;; ++i)
            if (i != m_Cur && i != m_Prev)
                return i;
    }
    char NextChar();
    // The origin of the current line, or null without a map.
    const sLineOrigin* CurrOrigin() const;
};

} // namespace ZOLTC

#endif
