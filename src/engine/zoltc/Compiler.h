#ifndef TV_ZOLTC_COMPILER_H
#define TV_ZOLTC_COMPILER_H

#include <string>
#include <vector>

#include "zoltc/ICode.h"
#include "zoltc/Lexer.h"
#include "zoltc/Limits.h"

namespace ZOLTC
{

// Value of an integer literal or array size; texts beyond 32 bits saturate
// instead of wrapping.
int32_t IntLiteralValue(const char* pText);

// A parameter while its list is read.
struct sParam
{
    std::string Ident;
    bool Const = false;
    bool ByRef = true; // false when marked '#'
};

// Single-pass recursive-descent compiler from ZOLT source lines to the
// intermediate code. Stops at the first error, which it reports.
class cCompiler
{
public:
    struct sLoop
    {
        int32_t StartIndex; // label that continue jumps to
        int32_t EndIndex;   // label that break jumps to
    };

    struct sOperand
    {
        ZOLT::sOp Op;
        bool Inited = false;
        int32_t Priority = 0;
        // The value is the integer 0 or 1 (a relation or logical result), so
        // a condition can test it against 0 directly.
        bool IsTruth = false;
    };

    cCompiler() { SetWorkDir("./scripts/"); }

    void SetWorkDir(const std::string& Dir) { m_WorkDir = Dir; }

    // The intermediate code of the whole source, owned by the caller, or null
    // after an error (reported through the logger; running out of memory
    // is one).
    cICode* Compile(SourceLines Lines);
    // The same for Size bytes of source text, as if loaded by
    // LoadLinesFromBuffer, but read as one text without a string per line.
    cICode* CompileText(const char* pText, size_t Size);
    // Reads a whole source file as LoadFromFile does; false when it cannot.
    static bool ReadSource(const char* pPath, std::string& Text);

    static SourceLines LoadFromMem(const char* pText);
    static SourceLines LoadFromFile(const char* pPath);

private:
    cICode* CompileLines(SourceLines& Lines);
    cICode* CompileFlat(const char* pText, size_t Size);
    // Compiles the tokens of the text the lexer was given.
    cICode* CompileTokens();
    bool ReadToken(int Type)
    {
        return m_Lexer.GetNextToken() == Type || FailExpected(Type);
    }
    // Fails with "Expected" and the token's name; false.
    bool FailExpected(int Type);
    int NextJumpIndex() { return m_CurrJumpIndex++; }

    bool ParseStatement(bool AllowList);
    bool ParseStatementBody(bool AllowList);
    bool ParseBlock();
    bool ParseVar(bool IsConst);
    bool ParseFunc();
    static bool EndsWithSelfCall(const sFuncNode& Func);
    bool ParseHost();
    bool ParseAsm();
    bool ParseIf();
    bool ParseWhile();
    bool ParseFor();
    bool ParseBreak();
    bool ParseContinue();
    bool ParseReturn();
    bool ParsePrint();
    bool ParseResize();

    bool ParseExpr()
    {
        if (!Enter())
            return false;
        const bool Ok = ParseExprBody();
        Leave();
        return Ok;
    }
    bool ParseExprBody();
    // An expression of the binary operators from MinLevel up.
    bool ParseSubExpr(int MinLevel);
    bool ParseFactor();
    bool ParseIdent(bool LValue, bool AlreadyRead, bool ConstRule = true);
    bool ParseElement(ZOLT::sElement* pRecord);
    // Reads the last assignment target ahead of the value, without
    // compiling it: whether it is a plain variable, and which.
    bool LookAtTarget(bool& IsVar, int32_t& VarIndex);
    bool ParseFuncCall(sFuncNode* pFunc);
    // Looks over an expression's tokens up to the end of its segment (see
    // ParseExprBody) before it is compiled.
    bool CheckExpr();
    // Whether the segment CheckExpr looked over last does without the
    // identifier read at NameAt before its end, as the same look stopping
    // at that name would tell (a token failing to scan at the end reports
    // again). m_ScanSawCall tells whether an identifier before the stop
    // calls.
    bool LookAgainFor(const sLexerState& NameAt);
    // The look of both: to the segment's end, or with pFind to the name
    // read there.
    enum
    {
        WALK_FAILED,
        WALK_END,
        WALK_FOUND
    };
    int WalkSegment(const sLexerState* pFind);
    sLexerState m_ScanFrom; // where CheckExpr looked from last
    bool m_ScanSawCall = false;
    int GetTempVar();
    // The operand of a free temporary (made as GetTempVar finds one). The
    // pool holds plain variables only, so it is made rather than copied.
    ZOLT::sOp NewTempOp()
    {
        const int i = GetTempVar();
        return MakeOp(ZOLT::OP_TYPE_VAR, m_TempVars[static_cast<size_t>(i)].IntLiteral);
    }

    static bool IsOpAssign(int Op);
    static int GetAssignInstr(int Op);
    // Binding level of a binary operator, 1 (||) to 7 (* / % ^); 0 for
    // any other operator.
    static int GetOpLevel(int Op);
    static int GetInstr(int Op);

    // Refuses names the assembler cannot take as a variable or host name
    // (function names may be any word).
    bool CheckDeclName(const std::string& Name, bool IsFunction);
    // Adds a variable symbol, refusing more than a scope can hold; -1 when
    // the name exists (m_Error is set only for the count).
    int AddVariable(const char* pName, int Size, int Scope);
    // Jumps to Label when the condition on top of the operand stack is
    // false by the language's truth rule; pops it.
    void EmitCondJumpIfFalse(int Label)
    {
        const sOperand& Cond = m_OpStack.back();
        if (Cond.IsTruth || Cond.Op.type == ZOLT::OP_TYPE_INT || Cond.Op.type == ZOLT::OP_TYPE_FLOAT)
        {
            // Numbers compare with 0 exactly as their truth value says.
            const ZOLT::sOp Target = MakeOp(ZOLT::OP_TYPE_JUMP_TARGET_INDEX, Label);
            const ZOLT::sOp Zero = MakeOp(ZOLT::OP_TYPE_INT, 0);
            Emit(ZOLT::INSTR_JE, &Cond.Op, &Zero, &Target);
            PopOp();
            return;
        }
        EmitTruthJumpIfFalse(Label);
    }
    // EmitCondJumpIfFalse for a text or array.
    void EmitTruthJumpIfFalse(int Label);

    int EmitScope() const { return m_CurrScope ? m_CurrScope : GLOBAL_CODE_SCOPE; }
    void Emit(int Opcode, const ZOLT::sOp* pA = nullptr, const ZOLT::sOp* pB = nullptr,
              const ZOLT::sOp* pC = nullptr)
    {
        if (Opcode == ZOLT::INSTR_CONCAT && pB && (pB->type == ZOLT::OP_TYPE_INT || pB->type == ZOLT::OP_TYPE_FLOAT))
            EmitConcatNumber(pA, pB, pC);
        else
            m_pICode->AppendICodeInstr(EmitScope(), static_cast<ZOLT::INSTRUCTIONS>(Opcode), pA, pB, pC);
    }
    // Concat takes a text or storage, not a number literal: the number's
    // text (as the virtual machine would write it) is appended instead.
    void EmitConcatNumber(const ZOLT::sOp* pA, const ZOLT::sOp* pB, const ZOLT::sOp* pC);
    void PushOp(const ZOLT::sOp& Op, bool IsTruth = false)
    {
        // Filled in place: a plain operand is then copied inline, with no call.
        m_OpStack.emplace_back();
        sOperand& Entry = m_OpStack.back();
        Entry.Op = Op;
        Entry.IsTruth = IsTruth;
    }
    void PopOp() { m_OpStack.pop_back(); }
    sSymbolNode* FindSymbol(const char* pName) { return m_pICode->FindVisible(pName, EmitScope()); }
    // The symbol LookAtTarget found for the identifier at a lexer position:
    // ParseIdent reading it again takes it when no symbol was made since
    // (a position is only valid within a statement).
    struct sFoundTarget
    {
        int32_t Position = -1;
        size_t Symbols = 0;
        int Scope = 0;
        sSymbolNode* pSymbol = nullptr;
    };
    sFoundTarget m_FoundTarget;
    bool Fail(const std::string& Message)
    {
        if (m_Error.empty())
            m_Error = Message;
        return false;
    }
    // Entering one level of nesting; false (with the error) past the limit.
    bool Enter() { return ++m_Depth <= MAX_NESTING_DEPTH || FailDepth(); }
    bool FailDepth();
    void Leave() { --m_Depth; }

    cLexer m_Lexer;
    cICode* m_pICode = nullptr;
    std::vector<sLoop> m_LoopStack;
    std::string m_Error;
    int m_CurrScope = 0;
    std::string m_WorkDir;
    bool m_Continue = false;
    std::vector<sOperand> m_OpStack;
    std::vector<ZOLT::sOp> m_TempVars;
    // Index chains still being parsed (outermost first): not on the operand
    // stack yet, but their indices already name temporaries that the next
    // index of the chain must not reuse.
    std::vector<const ZOLT::sElement*> m_OpenChains;
    int m_CurrJumpIndex = 0;
    int m_Depth = 0;
    // Segment starts of the expressions being compiled (see ParseExprBody)
    // and the open brackets of CheckExpr, kept to spare an allocation each.
    std::vector<sLexerState> m_Segments;
    std::vector<char> m_OpenBrackets;
    // The temporary pool of global-scope code while a function is compiled.
    std::vector<ZOLT::sOp> m_GlobalTempVars;
    // The parameter list and defaults of the function being read.
    std::vector<sParam> m_Params;
    std::vector<ZOLT::sOp> m_Defaults;
};

} // namespace ZOLTC

#endif
