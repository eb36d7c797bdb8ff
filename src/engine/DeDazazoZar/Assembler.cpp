// The assembler's instruction table, its error reports and its two passes.
#include "DeDazazoZar/Assembler.h"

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

} // namespace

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

const sSymbolNode* cAssembler::FindSymbol(cScript& Script)
{
    if (m_SymbolCacheFunc != m_CurrFuncIndex)
    {
        m_SymbolCache.clear();
        m_SymbolCacheFunc = m_CurrFuncIndex;
    }
    auto It = m_SymbolCache.find(m_Lexer.CurrLexeme);
    if (It != m_SymbolCache.end())
        return &Script.m_SymbolTable[static_cast<size_t>(It->second)];
    const sSymbolNode* pSym = Script.GetSymbolByIdent(GetCurrLexeme(), m_CurrFuncIndex);
    if (pSym)
        m_SymbolCache.emplace(m_Lexer.CurrLexeme, pSym->index);
    return pSym;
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
    m_SymbolCache.clear();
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
    m_SymbolCache.clear();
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
            m_SymbolCache.clear(); // the parameter may hide a global of its name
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
        const sSymbolNode* pSym = FindSymbol(Script);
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
        const sSymbolNode* pSym = FindSymbol(Script);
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
