// The assembler's plain-line paths: pass 1 reads runs of plain lines and
// pass 2 the operands of plain instruction lines without the token path,
// with its results; anything else goes back to the token path.
#include "DeDazazoZar/Assembler.h"
#include "DeDazazoZar/AsmChars.h"

#include <cstring>

namespace ZOLT
{

using namespace AsmText;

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
    return AsmText::IsReservedWord(Word.Text, Word.Length);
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
        sLineNote Note = PlaceNote(pRaw);
        Note.Token = Token;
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

namespace
{

// Longest name the fast operand path reads; a longer one goes token by token.
constexpr size_t FAST_NAME_MAX = 64;

} // namespace

bool cAssembler::ParseOperandsFast(cScript& Script, const sInstrLookup& Row, sOp* pOps)
{
    if (m_Lexer.CurrLexState != LEX_STATE_NO_STRING)
        return false;
    const char* const Line = m_pLine;
    const size_t Length = m_LineLength;
    const size_t Count = Row.oplist.size();
    size_t i = m_Lexer.Index1;
    // Upper case and zero-padded, as the lexeme would hold it.
    char Name[FAST_NAME_MAX + LEXEME_PADDING];
    for (size_t n = 0; n < Count; ++n)
    {
        while (i < Length && IsBlank(Line[i]))
            ++i;
        if (i >= Length)
            return false;
        const Uint32 Mask = Row.oplist[n];
        const char First = Line[i];
        const Uint8 FirstClass = ClassOf(First);
        sOp& Op = pOps[n];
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

} // namespace ZOLT
