#include "zoltc/Lexer.h"

#include <cctype>
#include <cstring>

#include "framework/Logger.h"

namespace ZOLTC
{

const sOpState g_OpChars0[15] = {
    {'+', 0, 2, OP_TYPE_ADD},          {'-', 2, 2, OP_TYPE_SUB},
    {'*', 4, 1, OP_TYPE_MUL},          {'/', 5, 1, OP_TYPE_DIV},
    {'%', 6, 1, OP_TYPE_MOD},          {'^', 7, 1, OP_TYPE_EXP},
    {'&', 8, 2, OP_TYPE_BITWISE_AND},  {'|', 10, 2, OP_TYPE_BITWISE_OR},
    {'#', 12, 1, OP_TYPE_BITWISE_XOR}, {'~', 0, 0, OP_TYPE_BITWISE_NOT},
    {'!', 13, 1, OP_TYPE_LOGICAL_NOT}, {'=', 14, 1, OP_TYPE_ASSIGN},
    {'<', 15, 2, OP_TYPE_LESS},        {'>', 17, 2, OP_TYPE_GREATER},
    {'$', 19, 1, OP_TYPE_CONCAT},
};

const sOpState g_OpChars1[20] = {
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

const sOpState g_OpChars2[2] = {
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

const char* const g_Keywords[] = {"var",   "const",  "true",   "false", "if",    "else",   "break",
                                  "continue", "for", "while",  "func",  "return", "switch", "resize",
                                  "host",  "print",  "int",    "float", "string", "asm"};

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

bool IsIdentChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_';
}

// Tokens after which an operand has just ended; a '-' there subtracts.
bool EndsOperand(int Token)
{
    return Token == TOKEN_TYPE_INT || Token == TOKEN_TYPE_FLOAT || Token == TOKEN_TYPE_IDENT ||
           Token == TOKEN_TYPE_STRING || Token == TOKEN_TYPE_DELIM_CLOSE_PAREN ||
           Token == TOKEN_TYPE_DELIM_CLOSE_BRACE;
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
    m_pSourceCode = pSource;
    m_pIncludes = pIncludes;
    m_pMap = pMap;
    m_CurrLexerState = sLexerState();
    m_CurrLexerState.Line = pSource->begin();
    m_PrevLexerState = m_CurrLexerState;
}

char cLexer::GetNextChar()
{
    sLexerState& s = m_CurrLexerState;
    if (!m_pSourceCode || s.Line == m_pSourceCode->end())
        return 0;
    if (s.LexemeEnd >= static_cast<int32_t>(s.Line->size()))
    {
        SourceLines::const_iterator Next = s.Line;
        ++Next;
        if (Next == m_pSourceCode->end())
            return 0;
        s.Line = Next;
        ++s.LineIndex;
        s.LexemeStart = 0;
        s.LexemeEnd = 0;
    }
    return (*s.Line)[s.LexemeEnd++];
}

char cLexer::GetLookAhead()
{
    // Reading characters moves only the position, so only that is kept.
    sLexerState& s = m_CurrLexerState;
    const int32_t LineIndex = s.LineIndex;
    const SourceLines::const_iterator Line = s.Line;
    const int32_t LexemeStart = s.LexemeStart;
    const int32_t LexemeEnd = s.LexemeEnd;
    char c;
    do
        c = GetNextChar();
    while (c != 0 && IsCharWhitespace(c));
    s.LineIndex = LineIndex;
    s.Line = Line;
    s.LexemeStart = LexemeStart;
    s.LexemeEnd = LexemeEnd;
    return c;
}

int cLexer::GetNextToken()
{
    m_PrevLexerState = m_CurrLexerState;
    sLexerState& s = m_CurrLexerState;
    const int PrevToken = s.Token;
    s.LexemeStart = s.LexemeEnd;
    s.Lexeme.clear();

    int State = LEX_STATE_START;
    int Level = 0;
    sOpState Entry = {0, 0, 0, 0};
    bool Done = false;
    char c = 0;
    while (!Done)
    {
        c = GetNextChar();
        if (c == 0)
            break;
        bool Keep = false;
        bool Error = false;
        switch (State)
        {
        case LEX_STATE_START:
            if (IsCharWhitespace(c))
                ++s.LexemeStart;
            else if (IsDigit(c))
                Keep = true, State = LEX_STATE_INT;
            else if (c == '.')
                Keep = true, State = LEX_STATE_FLOAT;
            else if (IsIdentChar(c))
                Keep = true, State = LEX_STATE_IDENT;
            else if (c == '"')
                State = LEX_STATE_STRING;
            else if (IsCharDelim(c))
                Keep = true, State = LEX_STATE_DELIM;
            else if (IsCharOpChar(c, 0))
            {
                Keep = true;
                State = LEX_STATE_OP;
                Entry = g_OpChars0[GetOpStateIndex(c, 0, 0, 0)];
                Level = 1;
                s.Op = Entry.Index;
            }
            else
                Error = true;
            break;
        case LEX_STATE_INT:
        case LEX_STATE_FLOAT:
        case LEX_STATE_IDENT:
            if (State == LEX_STATE_INT && IsDigit(c))
                Keep = true;
            else if (State == LEX_STATE_INT && c == '.')
                Keep = true, State = LEX_STATE_FLOAT;
            else if (State == LEX_STATE_FLOAT && IsDigit(c))
                Keep = true;
            else if (State == LEX_STATE_IDENT && IsIdentChar(c))
                Keep = true;
            else if (IsCharDelim(c) || IsCharOpChar(c, 0))
                Done = true;
            else
                Error = true;
            break;
        case LEX_STATE_DELIM:
        case LEX_STATE_STRING_CLOSE_QUOTE:
            Done = true;
            break;
        case LEX_STATE_STRING:
            if (c == '"')
                State = LEX_STATE_STRING_CLOSE_QUOTE;
            else if (c == '\\')
                Keep = true, State = LEX_STATE_STRING_ESCAPE;
            else
                Keep = true;
            break;
        case LEX_STATE_STRING_ESCAPE:
            Keep = true;
            State = LEX_STATE_STRING;
            break;
        case LEX_STATE_OP:
            // A '-' right after an operand subtracts; only where an operand
            // is expected does it start a negative literal.
            if (Entry.Char == '-' && (IsDigit(c) || c == '.') && !EndsOperand(PrevToken))
                Keep = true, State = IsDigit(c) ? LEX_STATE_INT : LEX_STATE_FLOAT;
            else if (IsCharOpChar(c, Level) && Entry.SubStateCount > 0)
            {
                int i = GetOpStateIndex(c, Level, Entry.SubStateIndex, Entry.SubStateCount);
                if (i < 0)
                    Error = true;
                else
                {
                    Keep = true;
                    Entry = GetOpState(Level, i);
                    ++Level;
                    s.Op = Entry.Index;
                }
            }
            else
                Done = true;
            break;
        }
        if (Error)
        {
            std::string Message = "'";
            Message += c;
            Message += "' unexpected";
            PrintError(Message.c_str());
            return -1;
        }
        if (Keep)
            s.Lexeme += (State == LEX_STATE_IDENT) ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
    }
    if (s.LexemeEnd > 0)
        --s.LexemeEnd;

    int Token = TOKEN_TYPE_END_OF_STREAM;
    switch (State)
    {
    case LEX_STATE_INT: Token = TOKEN_TYPE_INT; break;
    case LEX_STATE_FLOAT: Token = TOKEN_TYPE_FLOAT; break;
    case LEX_STATE_IDENT:
        Token = TOKEN_TYPE_IDENT;
        // Keywords are at most eight letters; the first letter rules out most.
        for (int i = 0; i < 20 && s.Lexeme.size() <= 8; ++i)
            if (s.Lexeme[0] == g_Keywords[i][0] && s.Lexeme == g_Keywords[i])
            {
                Token = TOKEN_TYPE_RSRVD_VAR + i;
                break;
            }
        break;
    case LEX_STATE_DELIM:
        Token = TOKEN_TYPE_DELIM_COMMA + static_cast<int>(std::strchr(DELIMS, s.Lexeme[0]) - DELIMS);
        break;
    case LEX_STATE_STRING_CLOSE_QUOTE: Token = TOKEN_TYPE_STRING; break;
    case LEX_STATE_OP: Token = TOKEN_TYPE_OP; break;
    default: Token = TOKEN_TYPE_END_OF_STREAM; break;
    }
    s.Token = Token;
    return Token;
}

const sLineOrigin* cLexer::CurrOrigin() const
{
    const int32_t i = m_CurrLexerState.LineIndex;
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
            if (m_CurrLexerState.LineIndex - k < Inc.LineNum)
                break;
            k += Inc.NumLines - 1;
        }
    return m_CurrLexerState.LineIndex - k + 1;
}

void cLexer::PrintError(const char* pMessage) const
{
    const sLexerState& s = m_CurrLexerState;
    std::string Report = "Error: ";
    Report += pMessage;
    Report += "\nLine ";
    Report += std::to_string(GetReportLine());
    const std::string File = GetReportFile();
    if (!File.empty())
        Report += " in " + File;
    Report += "\n";
    if (m_pSourceCode && s.Line != m_pSourceCode->end())
    {
        std::string Text = *s.Line;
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
