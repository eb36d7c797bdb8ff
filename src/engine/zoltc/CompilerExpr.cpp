/*
 * Compiles expressions into intermediate code: literal values, operator tables, temporary
 * allocation, precedence climbing, factors, identifiers, array index chains and function calls.
 * ParseExprBody first marks each segment of an assignment chain by looking over its tokens with
 * CheckExpr and WalkSegment, then compiles the rightmost value through ParseSubExpr and
 * ParseFactor and assigns it back from right to left. Operands travel on m_OpStack. Each binary
 * level copies its left operand into a temporary from the pool that GetTempVar hands out, which
 * passes over any temporary still named by a stacked operand or an open index chain. Fail keeps
 * only the first message, and each parser returns false to unwind.
 */
#include <cfloat>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "DeDazazoZar/Value.h"
#include "framework/Logger.h"
#include "zoltc/Compiler.h"

namespace ZOLTC
{

// Example: "123" reads three digits and returns 123, and "-45" skips the sign and returns -45;
// "1234567890" stops after nine digits with '0' left, so it goes to ZOLT::TextToInt32, as an empty
// text or one with any non-digit also does.
int32_t IntLiteralValue(const char* pText)
{
    // Up to nine digits cannot leave the 32-bit range: read in place.
    const char* p = pText + (pText[0] == '-');
    int32_t Value = 0;
    int Digits = 0;
    for (; *p >= '0' && *p <= '9' && Digits < 9; ++p, ++Digits)
        Value = Value * 10 + (*p - '0');
    if (*p == 0 && Digits > 0)
        return pText[0] == '-' ? -Value : Value;
    return ZOLT::TextToInt32(pText);
}

namespace
{

// Float literal value; beyond the single-precision range it saturates, so
// every literal has a finite form the assembler reads.
float FloatLiteralValue(const char* pText)
{
    // The text is read as a double, so a value such as 1e39 can be seen as too large and saturated
    // to FLT_MAX instead of becoming infinite in the cast.
    double Value = std::strtod(pText, nullptr);
    if (Value > FLT_MAX)
        return FLT_MAX;
    if (Value < -FLT_MAX)
        return -FLT_MAX;
    return static_cast<float>(Value);
}

// True when the stacked operand reads or names the temporary: the temporary
// itself, or an element whose index chain uses it.
bool UsesTemp(const ZOLT::sElement* pElement, int32_t Symbol)
{
    // Walks the chain link by link through pNext: a link indexed by the temporary's symbol
    // matches, and a nested element is searched the same way.
    for (; pElement; pElement = pElement->pNext)
    {
        if (pElement->ElementType == ZOLT::sElement::TYPE_STACK_INDEX && pElement->Index == Symbol)
            return true;
        if (pElement->ElementType == ZOLT::sElement::TYPE_NESTED_ELEMENT && UsesTemp(pElement->pNested, Symbol))
            return true;
    }
    return false;
}

// Only a plain variable temporary can sit inside an element's index chain; any other temporary is
// in use only when it equals the stacked operand.
bool UsesTemp(const ZOLT::sOp& Stacked, const ZOLT::sOp& Temp)
{
    if (Stacked == Temp)
        return true;
    return Temp.type == ZOLT::OP_TYPE_VAR && Stacked.type == ZOLT::OP_TYPE_ELEMENT &&
           UsesTemp(Stacked.pElementLiteral, Temp.IntLiteral);
}

} // namespace

bool cCompiler::IsOpAssign(int Op) { return GetAssignInstr(Op) >= 0; }

// A compound assignment becomes the arithmetic instruction with the target as its first operand
// (see ParseExprBody); -1 marks a token that is not an assignment, which IsOpAssign tests.
int cCompiler::GetAssignInstr(int Op)
{
    switch (Op)
    {
    case OP_TYPE_ASSIGN: return ZOLT::INSTR_MOV;
    case OP_TYPE_ASSIGN_ADD: return ZOLT::INSTR_ADD;
    case OP_TYPE_ASSIGN_SUB: return ZOLT::INSTR_SUB;
    case OP_TYPE_ASSIGN_MUL: return ZOLT::INSTR_MUL;
    case OP_TYPE_ASSIGN_DIV: return ZOLT::INSTR_DIV;
    case OP_TYPE_ASSIGN_MOD: return ZOLT::INSTR_MOD;
    case OP_TYPE_ASSIGN_EXP: return ZOLT::INSTR_EXP;
    case OP_TYPE_ASSIGN_AND: return ZOLT::INSTR_AND;
    case OP_TYPE_ASSIGN_OR: return ZOLT::INSTR_OR;
    case OP_TYPE_ASSIGN_XOR: return ZOLT::INSTR_XOR;
    case OP_TYPE_ASSIGN_SHIFT_LEFT: return ZOLT::INSTR_SHL;
    case OP_TYPE_ASSIGN_SHIFT_RIGHT: return ZOLT::INSTR_SHR;
    case OP_TYPE_ASSIGN_CONCAT: return ZOLT::INSTR_CONCAT;
    default: return -1;
    }
}

// Higher levels bind tighter: in "a + b * c" the '*' (7) is taken inside the operand of '+' (6),
// since ParseSubExpr compiles each right operand from the next level up.
int cCompiler::GetOpLevel(int Op)
{
    switch (Op)
    {
    case OP_TYPE_LOGICAL_OR: return 1;
    case OP_TYPE_LOGICAL_AND: return 2;
    case OP_TYPE_BITWISE_AND:
    case OP_TYPE_BITWISE_OR:
    case OP_TYPE_BITWISE_XOR: return 3;
    case OP_TYPE_EQUAL:
    case OP_TYPE_NOT_EQUAL:
    case OP_TYPE_LESS:
    case OP_TYPE_GREATER:
    case OP_TYPE_LESS_EQUAL:
    case OP_TYPE_GREATER_EQUAL: return 4;
    case OP_TYPE_BITWISE_SHIFT_LEFT:
    case OP_TYPE_BITWISE_SHIFT_RIGHT: return 5;
    case OP_TYPE_ADD:
    case OP_TYPE_SUB:
    case OP_TYPE_CONCAT: return 6;
    case OP_TYPE_MUL:
    case OP_TYPE_DIV:
    case OP_TYPE_MOD:
    case OP_TYPE_EXP: return 7;
    default: return 0;
    }
}

int cCompiler::GetInstr(int Op)
{
    switch (Op)
    {
    case OP_TYPE_LOGICAL_OR: return ZOLT::INSTR_LOR;
    case OP_TYPE_LOGICAL_AND: return ZOLT::INSTR_LAND;
    case OP_TYPE_BITWISE_AND: return ZOLT::INSTR_AND;
    case OP_TYPE_BITWISE_OR: return ZOLT::INSTR_OR;
    case OP_TYPE_BITWISE_XOR: return ZOLT::INSTR_XOR;
    case OP_TYPE_EQUAL: return ZOLT::INSTR_RE;
    case OP_TYPE_NOT_EQUAL: return ZOLT::INSTR_RNE;
    case OP_TYPE_LESS: return ZOLT::INSTR_RL;
    case OP_TYPE_GREATER: return ZOLT::INSTR_RG;
    case OP_TYPE_LESS_EQUAL: return ZOLT::INSTR_RLE;
    case OP_TYPE_GREATER_EQUAL: return ZOLT::INSTR_RGE;
    case OP_TYPE_BITWISE_SHIFT_LEFT: return ZOLT::INSTR_SHL;
    case OP_TYPE_BITWISE_SHIFT_RIGHT: return ZOLT::INSTR_SHR;
    case OP_TYPE_ADD: return ZOLT::INSTR_ADD;
    case OP_TYPE_SUB: return ZOLT::INSTR_SUB;
    case OP_TYPE_CONCAT: return ZOLT::INSTR_CONCAT;
    case OP_TYPE_MUL: return ZOLT::INSTR_MUL;
    case OP_TYPE_DIV: return ZOLT::INSTR_DIV;
    case OP_TYPE_MOD: return ZOLT::INSTR_MOD;
    case OP_TYPE_EXP: return ZOLT::INSTR_EXP;
    default: return -1;
    }
}

// Returns an index into m_TempVars, not a symbol index. The first pool entry not named by the
// operand stack or an open index chain is reused; only when every entry is busy is a new symbol
// made. Example: two entries both busy gives n = 2 and the name "_Tmp2", or "_Tmp3" if "_Tmp2" is
// already taken in the scope.
int cCompiler::GetTempVar()
{
    for (size_t i = 0; i < m_TempVars.size(); ++i)
    {
        bool InUse = false;
        for (const sOperand& Stacked : m_OpStack)
            if (UsesTemp(Stacked.Op, m_TempVars[i]))
            {
                InUse = true;
                break;
            }
        // The chains' indices are already compiled into temporaries that are not on the operand
        // stack yet, so they are checked here as well.
        for (const ZOLT::sElement* pChain : m_OpenChains)
            if (!InUse && m_TempVars[i].type == ZOLT::OP_TYPE_VAR && UsesTemp(pChain, m_TempVars[i].IntLiteral))
                InUse = true;
        if (!InUse)
            return static_cast<int>(i);
    }
    // Temporaries are locals of the function that uses them, so recursion
    // keeps each call's intermediate values apart.
    const int Scope = EmitScope();
    const char* pPrefix = (Scope == GLOBAL_CODE_SCOPE) ? "_TmpG" : "_Tmp";
    size_t n = m_TempVars.size();
    // The prefix and the number's digits, written in place.
    char Name[32];
    const size_t PrefixLength = std::strlen(pPrefix);
    std::memcpy(Name, pPrefix, PrefixLength);
    // A name taken in the scope is passed over (the pool may hold an
    // assignment's target, numbered with the temporaries). No global has a
    // temporary's name: declarations refuse it.
    for (;;)
    {
        *std::to_chars(Name + PrefixLength, Name + sizeof(Name) - 1, n).ptr = 0;
        // Tries successive numbers until the scope has no symbol of that name; to_chars leaves the
        // last byte of Name for the terminator.
        if (!m_pICode->GetSymbolByIdent(Name, Scope))
            break;
        ++n;
    }
    // Past the scope's limit the error is set and compilation stops at the
    // end of this statement; the temporary is still made for its callers.
    if (m_pICode->CountSymbols(Scope) >= MAX_SCOPE_VARIABLES)
        Fail("More than " + std::to_string(MAX_SCOPE_VARIABLES) + " variables in one scope");
    // The new symbol's index becomes a plain variable operand at the pool's end, so the returned
    // index is the last one.
    const int Index = m_pICode->AddSymbol(Name, 0, Scope, SYMBOL_TYPE_VAR, false);
    m_TempVars.push_back(MakeOp(ZOLT::OP_TYPE_VAR, Index));
    return static_cast<int>(m_TempVars.size()) - 1;
}

// Steps over tokens while keeping a stack of the closers expected, ')' for '(' and ']' for '['. At
// bracket depth zero, a close bracket or an assignment operator ends the segment and is rewound
// for the caller to read, while a comma or any other kind of token ends it already read. With
// pFind, an identifier whose text equals the name at that position stops the walk as WALK_FOUND,
// and any other identifier followed by '(' sets m_ScanSawCall.
int cCompiler::WalkSegment(const sLexerState* pFind)
{
    std::vector<char>& Open = m_OpenBrackets;
    Open.clear();
    for (;;)
    {
        const int Token = m_Lexer.GetNextToken();
        switch (Token)
        {
        case TOKEN_TYPE_INT:
        case TOKEN_TYPE_FLOAT:
        case TOKEN_TYPE_STRING:
        case TOKEN_TYPE_RSRVD_INT:
        case TOKEN_TYPE_RSRVD_FLOAT:
        case TOKEN_TYPE_RSRVD_STRING: break;
        case TOKEN_TYPE_IDENT:
            if (pFind)
            {
                if (std::strcmp(m_Lexer.GetCurrLexeme(), m_Lexer.GetLexeme(*pFind)) == 0)
                    return WALK_FOUND;
                if (m_Lexer.GetLookAhead() == '(')
                    m_ScanSawCall = true;
            }
            break;
        case TOKEN_TYPE_DELIM_OPEN_PAREN: Open.push_back(')'); break;
        case TOKEN_TYPE_DELIM_OPEN_BRACE: Open.push_back(']'); break;
        case TOKEN_TYPE_DELIM_CLOSE_PAREN:
        case TOKEN_TYPE_DELIM_CLOSE_BRACE:
        {
            if (Open.empty())
            {
                m_Lexer.RewindTokenStream();
                return WALK_END;
            }
            const char Closer = (Token == TOKEN_TYPE_DELIM_CLOSE_PAREN) ? ')' : ']';
            // A closer of the wrong kind, as in "a[b)", fails with the closer that was expected,
            // here "Expected ']'".
            if (Open.back() != Closer)
            {
                Fail(std::string("Expected '") + Open.back() + "'");
                return WALK_FAILED;
            }
            Open.pop_back();
            break;
        }
        case TOKEN_TYPE_DELIM_COMMA:
            if (Open.empty())
                return WALK_END;
            break;
        case TOKEN_TYPE_OP:
            if (Open.empty() && IsOpAssign(m_Lexer.GetCurrOp()))
            {
                m_Lexer.RewindTokenStream();
                return WALK_END;
            }
            break;
        default: return WALK_END;
        }
    }
}

bool cCompiler::CheckExpr()
{
    // The start is kept so LookAgainFor can walk the same segment again.
    m_ScanFrom = m_Lexer.GetLexerState();
    return WalkSegment(nullptr) != WALK_FAILED;
}

bool cCompiler::LookAgainFor(const sLexerState& NameAt)
{
    // The same look once more: it meets the same tokens, so it cannot fail
    // where the first did not, and a token failing to scan at its end
    // reports once more.
    m_ScanSawCall = false;
    m_Lexer.SetLexerState(m_ScanFrom);
    // True when the name is absent from the value segment.
    return WalkSegment(&NameAt) != WALK_FOUND;
}

// Example "x = y = a + b": three segments are marked, at x, y and a; the value "a + b" is compiled
// first, then y and x are assigned in turn. Whatever the path, a successful call leaves the
// expression's value as the single operand it adds to the stack.
bool cCompiler::ParseExprBody()
{
    m_Continue = true;
    // The segment starts of this expression sit on a stack shared with the
    // expressions nested in it, reached by index since it may grow.
    const size_t Base = m_Segments.size();
    // Restores the shared stack's size on every return, so a failing nested expression cannot
    // leave segment starts behind.
    struct sPop
    {
        std::vector<sLexerState>& Stack;
        size_t Size;
        ~sPop() { Stack.resize(Size); }
    } PopSegments{m_Segments, Base};
    auto Segments = [this, Base](size_t i) -> const sLexerState& { return m_Segments[Base + i]; };
    for (;;)
    {
        m_Segments.push_back(m_Lexer.GetLexerState());
        if (!CheckExpr())
            return false;
        // The walk stopped before an assignment operator when one follows, so reading it here
        // decides whether another segment starts; the value segment is the last one marked.
        if (m_Lexer.GetNextToken() != TOKEN_TYPE_OP || !IsOpAssign(m_Lexer.GetCurrOp()))
            break;
    }
    const size_t n = m_Segments.size() - Base;

    bool Shortcut = false;
    ZOLT::sOp ShortcutTarget;
    // The shortcut applies to the assignment that receives the value directly, segment n-2, when
    // it is a plain '=' to a plain variable.
    if (n > 1)
    {
        m_Lexer.SetLexerState(Segments(n - 2));
        bool IsVar = false;
        int32_t VarIndex = 0;
        if (!LookAtTarget(IsVar, VarIndex))
            return false;
        // The name by its position: its text stays while the tokens of the
        // statement are kept.
        const sLexerState TargetAt = m_Lexer.GetLexerState();
        if (m_Lexer.GetNextToken() != TOKEN_TYPE_OP)
            return Fail(std::string("Expected assignment operator, got ") + m_Lexer.GetCurrLexeme() + "\n");
        if (m_Lexer.GetCurrOp() == OP_TYPE_ASSIGN && IsVar)
        {
            m_Error.clear();
            const sLexerState Saved = m_Lexer.GetLexerState();
            // The look is made from the value segment's start and the lexer is put back
            // afterwards; the error test below catches a failure of this look.
            const bool NameAbsent = LookAgainFor(TargetAt);
            m_Lexer.SetLexerState(Saved);
            if (!m_Error.empty())
                return false;
            // A called function may read a global or, through a reference
            // parameter, the caller's variable: such a target must keep its
            // old value until the value is complete.
            const sSymbolNode* pTarget = m_pICode->GetSymbolByIndex(VarIndex);
            const bool Visible =
                pTarget && (pTarget->Scope == 0 || (pTarget->Type == SYMBOL_TYPE_PARAM && pTarget->Reference));
            // With the shortcut the target heads the pool, so the value's first temporary is the
            // target itself. For "x = a + b" this gives MOV x, a; ADD x, b and no final copy. A
            // target named in the value, as in "x = a + x", is refused, since it would be
            // overwritten before it is read.
            if (NameAbsent && !(m_ScanSawCall && Visible))
            {
                Shortcut = true;
                ShortcutTarget = MakeOp(ZOLT::OP_TYPE_VAR, VarIndex);
                m_TempVars.insert(m_TempVars.begin(), ShortcutTarget);
            }
        }
    }

    m_Lexer.SetLexerState(Segments(n - 1));
    if (!ParseSubExpr(1))
        return false;
    const sLexerState End = m_Lexer.GetLexerState();
    if (Shortcut)
    {
        // A value compiled into another operand, such as a single factor, still has to be copied
        // into the target.
        if (m_OpStack.back().Op != ShortcutTarget)
            Emit(ZOLT::INSTR_MOV, &ShortcutTarget, &m_OpStack.back().Op);
        m_TempVars.erase(m_TempVars.begin());
    }

    // Segments are assigned from right to left: each target is pushed by ParseIdent and takes the
    // operand under it, which is the value or the target to its right.
    for (size_t Seg = n - 1; Seg-- > 0;)
    {
        m_Lexer.SetLexerState(Segments(Seg));
        if (!ParseIdent(true, false))
            return false;
        if (m_Lexer.GetNextToken() != TOKEN_TYPE_OP)
            return Fail("Expected assignment operator");
        const int Instr = GetAssignInstr(m_Lexer.GetCurrOp());
        if (Instr < 0)
            return Fail("Unknown assignment operator");
        // The shortcut target already holds the value, so its push stays on the stack and is not
        // assigned again; the next target to the left takes it as its source, and the pop below
        // removes it.
        if (Seg == n - 2 && Shortcut)
            continue;
        const size_t Top = m_OpStack.size();
        Emit(Instr, &m_OpStack[Top - 1].Op, &m_OpStack[Top - 2].Op);
        PopOp();
    }
    m_Lexer.SetLexerState(End);
    if (Shortcut)
        PopOp();
    return true;
}

// Reads only the target's name and steps over its indexes; the symbol is cached in m_FoundTarget
// so ParseIdent can skip a second lookup when it reads the same position.
bool cCompiler::LookAtTarget(bool& IsVar, int32_t& VarIndex)
{
    if (!ReadToken(TOKEN_TYPE_IDENT))
        return false;
    const char* pName = m_Lexer.GetCurrLexeme();
    sSymbolNode* pSymbol = FindSymbol(pName);
    if (!pSymbol)
        return Fail(m_pICode->GetFuncByName(pName) ? "Required L-value" : "Unknown identifier");
    m_FoundTarget.Position = m_Lexer.GetLexerState().Index;
    m_FoundTarget.Symbols = m_pICode->m_SymbolTable.size();
    m_FoundTarget.Scope = EmitScope();
    m_FoundTarget.pSymbol = pSymbol;
    VarIndex = pSymbol->Index;
    // A target followed by '[' is an element, never a plain variable, so it cannot take the
    // shortcut.
    IsVar = m_Lexer.GetLookAhead() != '[';
    if (IsVar)
        return true;
    // The indexes are compiled once, when the target is assigned; here they
    // are only stepped over, which also keeps nested targets linear.
    while (m_Lexer.GetLookAhead() == '[')
    {
        // Brackets are counted so nested indexes are stepped over whole; an end of stream or a
        // failed token stops the stepping without an error, and the later compile of the target
        // reads those tokens again.
        int Depth = 0;
        do
        {
            const int Token = m_Lexer.GetNextToken();
            if (Token == TOKEN_TYPE_DELIM_OPEN_BRACE)
                ++Depth;
            else if (Token == TOKEN_TYPE_DELIM_CLOSE_BRACE)
                --Depth;
            else if (Token <= TOKEN_TYPE_END_OF_STREAM)
                return true;
        } while (Depth > 0);
    }
    return true;
}

bool cCompiler::ParseSubExpr(int MinLevel)
{
    // A level's operands are the expressions of the levels above it, so
    // after an operand each level from the highest down to MinLevel takes
    // the operators of its own in turn. The levels whose operator does not
    // follow are passed over by one look at the next token; only a token
    // that fails to scan is looked at once per level, since each look
    // reports its error.
    if (!ParseFactor())
        return false;
    // Example "a + b * c" with MinLevel 1: level 7 sees '+', drops to level 6, copies a into T0,
    // and compiles "b * c" at level 7, where T1 gets b and then MUL T1, c. Then comes ADD T0, T1,
    // and the result is T0.
    for (int Level = 7; Level >= MinLevel; --Level)
    {
        int Op = m_Lexer.PeekOp();
        if (Op == cLexer::PEEK_FAILED)
            continue;
        const int OpLevel = Op < 0 ? 0 : GetOpLevel(Op);
        // A non-operator (level 0), or an operator of a level already passed, ends the expression
        // at this depth.
        if (OpLevel < MinLevel || OpLevel > Level)
            break;
        // Levels between the current one and the operator's level have no operator here, so the
        // loop jumps straight to the operator's level.
        Level = OpLevel;
        const ZOLT::sOp Temp = NewTempOp();
        Emit(ZOLT::INSTR_MOV, &Temp, &m_OpStack.back().Op);
        PopOp();
        PushOp(Temp);
        m_OpStack.back().Priority = Level;
        // Every operator of the same level is taken from left to right into the same temporary,
        // which keeps left associativity: "a - b - c" gives SUB T, b then SUB T, c.
        while ((Op = m_Lexer.PeekOp()) >= 0 && GetOpLevel(Op) == Level)
        {
            m_Lexer.GetNextToken();
            const int Instr = GetInstr(Op);
            if (!ParseSubExpr(Level + 1))
                return false;
            Emit(Instr, &Temp, &m_OpStack.back().Op);
            PopOp();
        }
        // Relations and logical operators leave the integer 0 or 1.
        m_OpStack.back().IsTruth = (Level == 1 || Level == 2 || Level == 4);
        // Peeks once for each lower level, as the continue path above would, so a failed token
        // reports as often as it would when met at the loop's head.
        if (Op == cLexer::PEEK_FAILED)
            for (int Lower = Level - 1; Lower >= MinLevel; --Lower)
                m_Lexer.PeekOp();
        if (Op < 0)
            break;
    }
    return true;
}

bool cCompiler::ParseFactor()
{
    int Prefix = -1;
    // Only one prefix operator is taken: a second operator token reaches the default case and
    // fails with "Invalid input".
    int Token = m_Lexer.GetNextToken();
    if (Token == TOKEN_TYPE_OP &&
        (m_Lexer.GetCurrOp() == OP_TYPE_SUB || m_Lexer.GetCurrOp() == OP_TYPE_LOGICAL_NOT ||
         m_Lexer.GetCurrOp() == OP_TYPE_BITWISE_NOT))
    {
        Prefix = m_Lexer.GetCurrOp();
        Token = m_Lexer.GetNextToken();
    }
    else if (Token < 0)
    {
        // A token that fails to scan is read twice here, and reports twice.
        m_Lexer.RewindTokenStream();
        Token = m_Lexer.GetNextToken();
    }
    // Any other token read is the operand's own: reading it again would
    // give it again.
    switch (Token)
    {
    case TOKEN_TYPE_INT: PushOp(MakeOp(ZOLT::OP_TYPE_INT, IntLiteralValue(m_Lexer.GetCurrLexeme()))); break;
    case TOKEN_TYPE_FLOAT: PushOp(MakeFloatOp(FloatLiteralValue(m_Lexer.GetCurrLexeme()))); break;
    case TOKEN_TYPE_IDENT:
        if (!ParseIdent(false, true))
            return false;
        break;
    case TOKEN_TYPE_RSRVD_INT:
    case TOKEN_TYPE_RSRVD_FLOAT:
    case TOKEN_TYPE_RSRVD_STRING:
    {
        // The code is the token's offset from TOKEN_TYPE_RSRVD_INT, so the order of the three
        // reserved token types decides which conversion CVT receives.
        const int Code = Token - TOKEN_TYPE_RSRVD_INT;
        if (m_Lexer.GetLookAhead() != '(')
            return Fail("Expected '('");
        if (!ParseFactor())
            return false;
        // A pool temporary is converted in place; any other operand, such as a variable or a
        // literal, is first copied into a new temporary so it is not changed.
        bool InPool = false;
        for (const ZOLT::sOp& Temp : m_TempVars)
            if (Temp == m_OpStack.back().Op)
                InPool = true;
        ZOLT::sOp Result = m_OpStack.back().Op;
        if (!InPool)
        {
            Result = NewTempOp();
            Emit(ZOLT::INSTR_MOV, &Result, &m_OpStack.back().Op);
        }
        PopOp();
        const ZOLT::sOp CodeOp = MakeOp(ZOLT::OP_TYPE_INT, Code);
        Emit(ZOLT::INSTR_CVT, &Result, &CodeOp);
        PushOp(Result);
        break;
    }
    case TOKEN_TYPE_DELIM_OPEN_PAREN:
    {
        if (!ParseExpr())
            return false;
        // The whole entry is kept across the pop and push, so the parenthesised value keeps its
        // IsTruth mark for EmitCondJumpIfFalse.
        sOperand Result = m_OpStack.back();
        PopOp();
        if (!ReadToken(TOKEN_TYPE_DELIM_CLOSE_PAREN))
            return false;
        m_OpStack.push_back(Result);
        break;
    }
    case TOKEN_TYPE_STRING:
        PushOp(MakeOp(ZOLT::OP_TYPE_STRING_INDEX, m_pICode->AddString(m_Lexer.GetCurrLexeme())));
        break;
    default: return Fail("Invalid input");
    }

    if (Prefix >= 0)
    {
        const ZOLT::sOp Operand = m_OpStack.back().Op;
        PopOp();
        const ZOLT::sOp Temp = NewTempOp();
        Emit(ZOLT::INSTR_MOV, &Temp, &Operand);
        // The operand is copied first so the prefix never changes a variable in place; only a
        // logical NOT gives a 0 or 1 value.
        const int Instr = (Prefix == OP_TYPE_SUB) ? ZOLT::INSTR_NEG : (Prefix == OP_TYPE_BITWISE_NOT) ? ZOLT::INSTR_NOT : ZOLT::INSTR_LNOT;
        Emit(Instr, &Temp);
        PushOp(Temp, Instr == ZOLT::INSTR_LNOT);
    }
    return true;
}

bool cCompiler::ParseIdent(bool LValue, bool AlreadyRead, bool ConstRule)
{
    if (!AlreadyRead && !ReadToken(TOKEN_TYPE_IDENT))
        return false;
    // The lexeme stays valid until the lexer reads on.
    const char* pName = m_Lexer.GetCurrLexeme();
    const sFoundTarget& Found = m_FoundTarget;
    // The cached symbol is used only at the same lexer position, with the same symbol count and
    // scope; otherwise the name is looked up again.
    sSymbolNode* pSymbol = (Found.Position == m_Lexer.GetLexerState().Index &&
                            Found.Symbols == m_pICode->m_SymbolTable.size() && Found.Scope == EmitScope())
                               ? Found.pSymbol
                               : FindSymbol(pName);
    if (pSymbol)
    {
        // A constant may be assigned once: the first assignment marks it initialized, and any
        // later one fails. ConstRule false lets a caller skip this check.
        if (LValue && ConstRule && pSymbol->Const)
        {
            if (pSymbol->Inited)
                return Fail("Required L-value, constants aren't valid L-values");
            g_Logger << "INITIED = TRUE\n";
            pSymbol->Inited = true;
        }
        const int32_t Index = pSymbol->Index;
        if (m_Lexer.GetLookAhead() == '[')
        {
            ZOLT::sOp Op;
            Op.type = ZOLT::OP_TYPE_ELEMENT;
            Op.pElementLiteral = new ZOLT::sElement();
            Op.pElementLiteral->StackIndex = Index;
            // While its indexes are compiled the chain is listed as open, so GetTempVar will not
            // hand out a temporary that an earlier index of this chain already names.
            m_OpenChains.push_back(Op.pElementLiteral);
            const bool Parsed = ParseElement(Op.pElementLiteral);
            m_OpenChains.pop_back();
            if (!Parsed)
                return false;
            if (IndexChainDepth(Op.pElementLiteral) > MAX_INDEX_CHAIN_DEPTH)
                return Fail("Array indexes nested deeper than " + std::to_string(MAX_INDEX_CHAIN_DEPTH) + " levels");
            PushOp(Op);
        }
        else
            PushOp(MakeOp(ZOLT::OP_TYPE_VAR, Index));
        return true;
    }
    sFuncNode* pFunc = m_pICode->GetFuncByName(pName);
    if (!pFunc)
        return Fail("Unknown identifier");
    if (LValue)
        return Fail("Required L-value");
    if (!ParseFuncCall(pFunc))
        return false;
    // A function call's value is read from register operand 0; ParseFuncCall then passes such an
    // operand by value.
    PushOp(MakeOp(ZOLT::OP_TYPE_REG, 0));
    return true;
}

// Fills one record per index: an integer literal becomes TYPE_NONE, a variable or temporary
// TYPE_STACK_INDEX, and an element a nested copy. Any other operand type fails. Example: "a[i][2]"
// gives a record indexed by i, then a linked one with the constant 2, both with a's stack index.
bool cCompiler::ParseElement(ZOLT::sElement* pRecord)
{
    for (;;)
    {
        if (!ReadToken(TOKEN_TYPE_DELIM_OPEN_BRACE))
            return false;
        if (m_Lexer.GetLookAhead() == ']')
            return Fail("Missing expression");
        if (!ParseExpr())
            return false;
        const ZOLT::sOp& Index = m_OpStack.back().Op;
        if (Index.type == ZOLT::OP_TYPE_INT)
        {
            pRecord->ElementType = ZOLT::sElement::TYPE_NONE;
            pRecord->Index = Index.IntLiteral;
        }
        else if (Index.type == ZOLT::OP_TYPE_VAR)
        {
            pRecord->ElementType = ZOLT::sElement::TYPE_STACK_INDEX;
            pRecord->Index = Index.IntLiteral;
        }
        else if (Index.type == ZOLT::OP_TYPE_ELEMENT)
        {
            pRecord->pNested = new ZOLT::sElement(*Index.pElementLiteral);
            pRecord->ElementType = ZOLT::sElement::TYPE_NESTED_ELEMENT;
        }
        else
            return Fail("Invalid element reference");
        PopOp();
        if (!ReadToken(TOKEN_TYPE_DELIM_CLOSE_BRACE))
            return false;
        if (m_Lexer.GetLookAhead() != '[')
            return true;
        pRecord->pNext = new ZOLT::sElement();
        pRecord->pNext->StackIndex = pRecord->StackIndex;
        pRecord = pRecord->pNext;
    }
}

bool cCompiler::ParseFuncCall(sFuncNode* pFunc)
{
    if (!ReadToken(TOKEN_TYPE_DELIM_OPEN_PAREN))
        return false;
    int Count = 0;
    while (m_Lexer.GetLookAhead() != ')')
    {
        if (!ParseExpr())
            return false;
        const ZOLT::sOp& Arg = m_OpStack.back().Op;
        const bool ByValue = pFunc->ParamByValue(static_cast<size_t>(Count));
        // Constants and the call-result register are always pushed by value; any other argument is
        // pushed by reference unless the parameter is marked by value.
        const bool Literal = Arg.IsConstant() || Arg.type == ZOLT::OP_TYPE_REG;
        // The argument stays on the operand stack until the call is emitted,
        // so a later argument cannot reuse its temporary.
        Emit((Literal || ByValue) ? ZOLT::INSTR_PUSH : ZOLT::INSTR_PUSHR, &Arg);
        ++Count;
        if (m_Lexer.GetLookAhead() != ')' && !ReadToken(TOKEN_TYPE_DELIM_COMMA))
            return false;
    }
    if (!ReadToken(TOKEN_TYPE_DELIM_CLOSE_PAREN))
        return false;
    // Omitted arguments are filled from the last defaults. Example: 4 parameters, 2 defaults and 3
    // arguments gives Missing = 1, so only the last default is pushed; 1 argument fails, since at
    // least 2 are needed.
    const int Defaults = static_cast<int>(pFunc->DefaultParams().size());
    if (Count != pFunc->ParamCount)
    {
        if (Count > pFunc->ParamCount || Count < pFunc->ParamCount - Defaults)
            return Fail("Function " + pFunc->Name + " takes " + std::to_string(pFunc->ParamCount) +
                        " parameters, but got " + std::to_string(Count) + " parameters");
        const int Missing = pFunc->ParamCount - Count;
        for (int i = Defaults - Missing; i < Defaults; ++i)
            Emit(ZOLT::INSTR_PUSH, &pFunc->DefaultParams()[static_cast<size_t>(i)]);
    }
    const ZOLT::sOp Func = MakeOp(ZOLT::OP_TYPE_FUNC_INDEX, pFunc->Index);
    Emit(pFunc->IsHostAPI ? ZOLT::INSTR_CALLHOST : ZOLT::INSTR_CALL, &Func);
    // Removes the argument operands that were kept on the stack while the call was emitted.
    m_OpStack.resize(m_OpStack.size() - Count);
    return true;
}

} // namespace ZOLTC
