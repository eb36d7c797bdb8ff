// The script image: copying, its function, symbol, label and string tables,
// and preparing its code for the interpreter.
#include "DeDazazoZar/Script.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "framework/Logger.h"

namespace ZOLT
{

namespace
{

bool EqualNoCase(const std::string& a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Stands in for an operand an instruction lacks: resolves to nothing.
const sOp* MissingOperand()
{
    static const sOp Missing = [] {
        sOp Op;
        Op.type = OP_TYPE_COUNT;
        return Op;
    }();
    return &Missing;
}

} // namespace

cScript::cScript(const cScript& Other)
    : m_Name(Other.m_Name),
      m_GlobalData(Other.m_GlobalData),
      m_ScriptHeader(Other.m_ScriptHeader),
      m_InstrStream(Other.m_InstrStream),
      m_StringTable(Other.m_StringTable),
      m_FuncTable(Other.m_FuncTable),
      m_SymbolTable(Other.m_SymbolTable),
      m_LabelTable(Other.m_LabelTable),
      m_HostAPICallTable(Other.m_HostAPICallTable),
      m_HostAPIFunc(Other.m_HostAPIFunc),
      m_HostBindSerial(Other.m_HostBindSerial),
      m_FastForms(Other.m_FastForms),
      m_FastCalls(Other.m_FastCalls)
{
    // m_Code points into Other's instructions: prepared again on need.
}

cScript& cScript::operator=(const cScript& Other)
{
    if (this == &Other)
        return *this;
    m_Code.clear();
    m_Name = Other.m_Name;
    m_GlobalData = Other.m_GlobalData;
    m_ScriptHeader = Other.m_ScriptHeader;
    m_InstrStream = Other.m_InstrStream;
    m_StringTable = Other.m_StringTable;
    m_FuncTable = Other.m_FuncTable;
    m_SymbolTable = Other.m_SymbolTable;
    m_LabelTable = Other.m_LabelTable;
    m_HostAPICallTable = Other.m_HostAPICallTable;
    m_HostAPIFunc = Other.m_HostAPIFunc;
    m_HostBindSerial = Other.m_HostBindSerial;
    m_FastForms = Other.m_FastForms;
    m_FastCalls = Other.m_FastCalls;
    ResetIndices();
    return *this;
}

void cScript::Free()
{
    m_Code.clear();
    m_GlobalData.SetStackSize(0);
    m_GlobalData.ResetStack();
    m_InstrStream.clear();
    m_StringTable.clear();
    m_FuncTable.clear();
    m_SymbolTable.clear();
    m_LabelTable.clear();
    m_HostAPICallTable.clear();
    m_HostAPIFunc.clear();
    m_HostBindSerial = 0;
    ResetIndices();
}

int cScript::AddString(const char* Text, std::list<std::string>& List)
{
    int i = 0;
    for (const std::string& s : List)
    {
        if (s == Text)
            return i;
        ++i;
    }
    List.emplace_back(Text);
    return i;
}

int cScript::AddString(const char* Text, std::vector<std::string>& List)
{
    if (&List == &m_HostAPICallTable)
    {
        SyncHostCallIndex();
        auto It = m_HostCallIndex.Map.find(Text);
        if (It != m_HostCallIndex.Map.end())
            return It->second;
    }
    else
    {
        for (size_t i = 0; i < List.size(); ++i)
            if (List[i] == Text)
                return static_cast<int>(i);
    }
    List.emplace_back(Text);
    return static_cast<int>(List.size() - 1);
}

int cScript::AddFunc(const char* Name, unsigned EntryPoint)
{
    if (GetFuncByName(Name))
        return -1;
    sFuncNode F;
    F.index = static_cast<Sint32>(m_FuncTable.size());
    F.name = Name;
    F.entrypoint = EntryPoint;
    m_FuncTable.push_back(F);
    m_Code.clear();
    return F.index;
}

bool cScript::SetFuncInfo(const char* Name, Uint8 ParamCount, unsigned LocalDataSize)
{
    sFuncNode* F = GetFuncByName(Name);
    if (!F)
    {
        // Cannot happen from the assembler (it names the function it just
        // added); answered as a failure rather than ending the program.
        g_Logger << "Unable to find function " << Name;
        return false;
    }
    F->paramcount = ParamCount;
    F->localdatasize = LocalDataSize;
    F->stackframesize = ParamCount + LocalDataSize + 1;
    return true;
}

std::string cScript::UpperKey(const char* Name)
{
    std::string Key = Name;
    for (char& c : Key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return Key;
}

std::string cScript::ScopeKey(const char* Ident, bool Global, long FuncIndex)
{
    std::string Key = Global ? std::string("G") : std::to_string(FuncIndex);
    Key += ':';
    Key += Ident ? Ident : "";
    return Key;
}

void cScript::ResetIndices()
{
    m_FuncIndex.Reset();
    m_SymbolIndex.Reset();
    m_LabelIndex.Reset();
    m_HostCallIndex.Reset();
}

void cScript::SyncFuncIndex()
{
    if (m_FuncIndex.Count > m_FuncTable.size())
        m_FuncIndex.Reset();
    for (; m_FuncIndex.Count < m_FuncTable.size(); ++m_FuncIndex.Count)
        m_FuncIndex.Map.emplace(UpperKey(m_FuncTable[m_FuncIndex.Count].name.c_str()),
                                static_cast<Sint32>(m_FuncIndex.Count));
}

void cScript::SyncSymbolIndex()
{
    if (m_SymbolIndex.Count > m_SymbolTable.size())
        m_SymbolIndex.Reset();
    for (; m_SymbolIndex.Count < m_SymbolTable.size(); ++m_SymbolIndex.Count)
    {
        const sSymbolNode& S = m_SymbolTable[m_SymbolIndex.Count];
        m_SymbolIndex.Map.emplace(ScopeKey(S.ident.c_str(), S.stackindex >= 0, S.funcindex),
                                  static_cast<Sint32>(m_SymbolIndex.Count));
    }
}

void cScript::SyncLabelIndex()
{
    if (m_LabelIndex.Count > m_LabelTable.size())
        m_LabelIndex.Reset();
    for (; m_LabelIndex.Count < m_LabelTable.size(); ++m_LabelIndex.Count)
    {
        const sLabelNode& L = m_LabelTable[m_LabelIndex.Count];
        m_LabelIndex.Map.emplace(ScopeKey(L.ident.c_str(), false, L.funcindex),
                                 static_cast<Sint32>(m_LabelIndex.Count));
    }
}

void cScript::SyncHostCallIndex()
{
    if (m_HostCallIndex.Count > m_HostAPICallTable.size())
        m_HostCallIndex.Reset();
    for (; m_HostCallIndex.Count < m_HostAPICallTable.size(); ++m_HostCallIndex.Count)
        m_HostCallIndex.Map.emplace(m_HostAPICallTable[m_HostCallIndex.Count],
                                    static_cast<Sint32>(m_HostCallIndex.Count));
}

sFuncNode* cScript::GetFuncByName(const char* Name)
{
    if (!Name)
        return nullptr;
    SyncFuncIndex();
    auto It = m_FuncIndex.Map.find(UpperKey(Name));
    return It == m_FuncIndex.Map.end() ? nullptr : &m_FuncTable[It->second];
}

const sFuncNode* cScript::GetFuncByName(const char* Name) const
{
    // A plain walk: a const image is never changed, not even its index.
    if (!Name)
        return nullptr;
    for (const sFuncNode& F : m_FuncTable)
        if (EqualNoCase(F.name, Name))
            return &F;
    return nullptr;
}

int cScript::AddSymbol(const char* Ident, long Size, long StackIndex, long FuncIndex)
{
    SyncSymbolIndex();
    if (m_SymbolIndex.Map.count(ScopeKey(Ident, StackIndex >= 0, FuncIndex)))
        return -1;
    sSymbolNode S;
    S.index = static_cast<Sint32>(m_SymbolTable.size());
    S.ident = Ident;
    S.size = static_cast<Sint32>(Size);
    S.stackindex = static_cast<Sint32>(StackIndex);
    S.funcindex = static_cast<Sint32>(FuncIndex);
    m_SymbolTable.push_back(S);
    return S.index;
}

sSymbolNode* cScript::GetSymbolByIdent(const char* Ident, long FuncIndex)
{
    SyncSymbolIndex();
    auto It = m_SymbolIndex.Map.find(ScopeKey(Ident, false, FuncIndex));
    if (It == m_SymbolIndex.Map.end())
        It = m_SymbolIndex.Map.find(ScopeKey(Ident, true, FuncIndex));
    return It == m_SymbolIndex.Map.end() ? nullptr : &m_SymbolTable[It->second];
}

long cScript::GetStackIndexByIdent(const char* Ident, long FuncIndex)
{
    sSymbolNode* S = GetSymbolByIdent(Ident, FuncIndex);
    return S ? S->stackindex : 0;
}

long cScript::GetSizeByIdent(const char* Ident, long FuncIndex)
{
    sSymbolNode* S = GetSymbolByIdent(Ident, FuncIndex);
    return S ? S->size : 0;
}

int cScript::AddLabel(const char* Ident, long TargetIndex, long FuncIndex)
{
    if (GetLabelByIdent(Ident, FuncIndex))
        return -1;
    sLabelNode L;
    L.index = static_cast<Sint32>(m_LabelTable.size());
    L.ident = Ident;
    L.targetindex = static_cast<Sint32>(TargetIndex);
    L.funcindex = static_cast<Sint32>(FuncIndex);
    m_LabelTable.push_back(L);
    return L.index;
}

sLabelNode* cScript::GetLabelByIdent(const char* Ident, long FuncIndex)
{
    SyncLabelIndex();
    auto It = m_LabelIndex.Map.find(ScopeKey(Ident, false, FuncIndex));
    return It == m_LabelIndex.Map.end() ? nullptr : &m_LabelTable[It->second];
}

namespace
{

// How variable StackIndex is reached: frame-relative, a global, or an
// absolute slot past the globals.
Uint8 VarKind(Sint32 StackIndex, Sint32 Globals)
{
    if (StackIndex < 0)
        return OPK_LOCAL;
    return StackIndex < Globals ? OPK_GLOBAL : OPK_ABS;
}

sCodeOp Decode(const sOp& Op, Sint32 Globals)
{
    sCodeOp C;
    C.pOp = &Op;
    switch (Op.type)
    {
    case OP_TYPE_ABS_STACK_INDEX:
        C.Kind = VarKind(Op.StackIndex, Globals);
        C.Index = Op.StackIndex;
        break;
    case OP_TYPE_REG:
        C.Kind = OPK_REG;
        break;
    case OP_TYPE_ELEMENT:
    {
        // One index, constant or a plain variable: the common a[i].
        const sElement* e = Op.pElementLiteral;
        C.Kind = OPK_GENERIC;
        if (e && !e->pNext && e->ElementType != sElement::TYPE_NESTED_ELEMENT)
        {
            C.SubKind = VarKind(e->StackIndex, Globals);
            C.Index = e->StackIndex;
            C.Index2 = e->Index;
            if (e->ElementType == sElement::TYPE_NONE)
                C.Kind = OPK_ELEM_CONST;
            else
            {
                C.Kind = OPK_ELEM_VAR;
                C.SubKind2 = VarKind(e->Index, Globals);
            }
        }
        break;
    }
    case OP_TYPE_REG_ELEMENT:
    case OP_TYPE_REL_STACK_INDEX:
    case OP_TYPE_REF_POINT:
    case OP_TYPE_REF_STACK:
        C.Kind = OPK_GENERIC;
        break;
    default:
        C.Kind = Op.type < OP_TYPE_COUNT ? OPK_CONST : OPK_NONE;
        break;
    }
    return C;
}

// a[i] with both the array and the index locals: the shaped forms reach
// it from the frame.
bool IsLocalElement(const sFastOp& f)
{
    return f.Seg == SEG_ELEM && f.pElem->Kind == OPK_ELEM_VAR && f.pElem->SubKind == OPK_LOCAL &&
           f.pElem->SubKind2 == OPK_LOCAL;
}

} // namespace

void cScript::Prepare()
{
    const Sint32 N = static_cast<Sint32>(m_InstrStream.size());
    const Sint32 Globals = m_ScriptHeader.GlobalDataSize < 0 ? 0 : m_ScriptHeader.GlobalDataSize;
    m_Code.assign(m_InstrStream.size() + 1, sCode());
    m_Code.back().Opcode = CODE_END;
    for (Sint32 i = 0; i <= N; ++i)
        m_Code[i].Self = i;
    for (Sint32 i = 0; i < N; ++i)
    {
        const sInstr& In = m_InstrStream[i];
        sCode& C = m_Code[i];
        if (In.opcode >= INSTR_COUNT)
            continue; // does nothing
        C.Opcode = static_cast<Uint8>(In.opcode);
        Uint8 Need = g_InstrOperandCount[In.opcode];
        C.OpCount = Need;
        if (In.oplist.size() < Need)
        {
            // Every operand it lacks resolves to nothing, and so does the
            // instruction as a whole (Exit and Pop still act).
            for (Uint8 j = 0; j < Need; ++j)
                C.Ops[j].pOp = MissingOperand();
            continue;
        }
        for (Uint8 j = 0; j < Need; ++j)
            C.Ops[j] = Decode(In.oplist[j], Globals);
        switch (In.opcode)
        {
        case INSTR_JMP:
        case INSTR_JE:
        case INSTR_JNE:
        case INSTR_JG:
        case INSTR_JL:
        case INSTR_JGE:
        case INSTR_JLE:
        {
            const sOp& L = In.oplist[Need - 1];
            if (L.type == OP_TYPE_INSTR_INDEX && L.InstrIndex >= 0 && L.InstrIndex < N)
                C.Target = L.InstrIndex;
            break;
        }
        case INSTR_CALL:
        {
            const sOp& F = In.oplist[0];
            if (F.type == OP_TYPE_FUNC_INDEX && GetFunc(F.FuncIndex) &&
                m_FuncTable[F.FuncIndex].entrypoint < static_cast<Uint32>(N))
            {
                // The callee's entry and frame shape travel with the call,
                // in operand slots Call itself does not use.
                static_assert(MAX_INSTR_OPERANDS >= 3, "a prepared Call needs Ops[1] and Ops[2]");
                const sFuncNode& Callee = m_FuncTable[F.FuncIndex];
                C.Target = F.FuncIndex;
                C.Ops[1].Index = static_cast<Sint32>(Callee.entrypoint);
                C.Ops[1].Index2 = static_cast<Sint32>(std::min<Uint32>(Callee.localdatasize, 0x7FFFFFFF));
                C.Ops[2].Index = Callee.paramcount;
                // The frame marker's shape word (locals << 8 | parameters).
                C.Ops[2].Index2 = static_cast<Sint32>((static_cast<Uint32>(C.Ops[1].Index2) << 8) | Callee.paramcount);
            }
            break;
        }
        case INSTR_CALLHOST:
        {
            const sOp& H = In.oplist[0];
            if (H.type == OP_TYPE_HOST_API_CALL_INDEX && H.HostAPICallIndex >= 0 &&
                static_cast<size_t>(H.HostAPICallIndex) < m_HostAPICallTable.size())
                C.Target = H.HostAPICallIndex;
            break;
        }
        default:
            break;
        }
    }
    m_Constants.clear();
    if (!m_FastForms)
        return;
    for (Sint32 i = 0; i < N; ++i)
        Fuse(i);
    // The pool is complete: constants are reached by address from here on,
    // and so are the entries a fused form goes on at (m_Code no longer moves).
    for (sCode& C : m_Code)
    {
        if (!C.Fast)
            continue;
        for (sFastOp& F : C.F)
        {
            if (F.Seg == SEG_CONST && static_cast<size_t>(F.Index) < m_Constants.size())
                F.pConst = &m_Constants[F.Index];
            // Beyond any stack: such a form always takes the checked way.
            auto Reach = [&](Sint32 Index) {
                long Depth = std::min<long>(-static_cast<long>(Index), MAX_STACK_SLOTS + 1L);
                C.FastReach = std::max<Sint32>(C.FastReach, static_cast<Sint32>(Depth));
                return static_cast<long>(Index) * static_cast<long>(sizeof(sOp));
            };
            if (F.Seg == SEG_LOCAL)
                F.Offset = Reach(F.Index);
            if (IsLocalElement(F))
            {
                F.Offset = Reach(F.pElem->Index);
                F.Offset2 = Reach(F.pElem->Index2);
            }
        }
        C.pFastNext = &m_Code[C.FastNext];
        C.pFastTaken = &m_Code[C.FastTaken];
        if (C.pFastNext->Opcode == INSTR_CALL && !C.pFastNext->Fast)
            C.FastCall = FAST_CALL_NEXT;
        if (C.pFastNext->Fast >= FAST_CALL_0 && C.pFastNext->Fast <= FAST_CALL_4)
            C.FastCall = FAST_CALL_FORM;
        const bool Returns = (C.Fast >= FAST_CMPJ_LL_E && C.Fast <= FAST_CMPJ_LC_LE) ||
                             (C.Fast >= FAST_ARITH_LL_ADD && C.Fast <= FAST_ARITH_LC_SHR) ||
                             (C.Fast >= FAST_ARITH_LR_ADD && C.Fast <= FAST_ARITH_LR_SHR);
        if (m_FastCalls && Returns && C.pFastNext->Fast == FAST_RET_L)
        {
            const Sint32 Local = C.pFastNext->F[1].Index;
            C.FastRet = Local == C.F[0].Index ? 1 : Local == C.F[1].Index ? 2 : 0;
        }
        if (C.F[3].Seg == SEG_CONST && C.F[3].pConst)
        {
            Sint32 z = C.F[3].pConst->IntLiteral;
            C.FastWhen = static_cast<Uint8>(((0 == z) == C.FastJumpIfEqual ? 1 : 0) | ((1 == z) == C.FastJumpIfEqual ? 2 : 0));
        }
    }
    // A for-loop's step followed by its condition: both in one form. The
    // condition's entry keeps its own form for the jumps that reach it.
    for (sCode& C : m_Code)
    {
        if (C.Fast != FAST_ARITH_LC_ADD)
            continue;
        const sCode& Cond = *C.pFastNext;
        int Form;
        if (Cond.Fast >= FAST_CMPJ_LL_E && Cond.Fast <= FAST_CMPJ_LL_LE)
            Form = FAST_STEP_LL_E + (Cond.Fast - FAST_CMPJ_LL_E);
        else if (Cond.Fast >= FAST_CMPJ_LC_E && Cond.Fast <= FAST_CMPJ_LC_LE)
            Form = FAST_STEP_LC_E + (Cond.Fast - FAST_CMPJ_LC_E);
        else
            continue;
        C.Fast = static_cast<Uint8>(Form);
        C.FastReach = std::max(C.FastReach, Cond.FastReach);
    }
    // An expression into a temporary, then added to a variable. The
    // addition's entry likewise keeps its own form.
    for (sCode& C : m_Code)
    {
        bool LL = C.Fast >= FAST_ARITH_LL_ADD && C.Fast <= FAST_ARITH_LL_SHR;
        bool LC = C.Fast >= FAST_ARITH_LC_ADD && C.Fast <= FAST_ARITH_LC_SHR;
        if ((!LL && !LC) || C.pFastNext->Fast != FAST_ARITH_LL_ADD)
            continue;
        const sCode& Sum = *C.pFastNext;
        C.Fast = static_cast<Uint8>(LL ? FAST_ACC_LL_ADD + (C.Fast - FAST_ARITH_LL_ADD)
                                       : FAST_ACC_LC_ADD + (C.Fast - FAST_ARITH_LC_ADD));
        C.FastReach = std::max(C.FastReach, Sum.FastReach);
    }
}

bool cScript::FastOperand(const sCodeOp& O, bool Write, sFastOp& Out, bool Element)
{
    switch (O.Kind)
    {
    case OPK_LOCAL: Out.Seg = SEG_LOCAL; break;
    case OPK_GLOBAL: Out.Seg = SEG_GLOBAL; break;
    case OPK_ABS: Out.Seg = SEG_ABS; break;
    case OPK_REG:
        Out.Seg = SEG_REG;
        Out.Index = 0;
        return true;
    case OPK_ELEM_CONST:
    case OPK_ELEM_VAR:
        if (!Element)
            return false;
        Out.Seg = SEG_ELEM;
        Out.pElem = &O;
        return true;
    case OPK_CONST:
        if (Write || O.pOp->type != OP_TYPE_INT)
            return false;
        Out.Seg = SEG_CONST;
        Out.Index = static_cast<Sint32>(m_Constants.size());
        m_Constants.emplace_back(O.pOp->IntLiteral);
        return true;
    default: return false;
    }
    Out.Index = O.Index;
    return true;
}

namespace
{

bool SameOperand(const sCodeOp& a, const sCodeOp& b)
{
    return a.Kind == b.Kind && a.Index == b.Index &&
           (a.Kind == OPK_LOCAL || a.Kind == OPK_GLOBAL || a.Kind == OPK_ABS || a.Kind == OPK_REG);
}

// Fast-form offset of each fusable arithmetic opcode, -1 for the rest.
int ArithSlot(Uint8 Opcode)
{
    static const Uint8 Ops[] = {
#define TV_ZOLT_X(Name) INSTR_##Name,
        TV_ZOLT_FAST_ARITH(TV_ZOLT_X)
#undef TV_ZOLT_X
    };
    for (int k = 0; k < static_cast<int>(CountOf(Ops)); ++k)
        if (Ops[k] == Opcode)
            return k;
    return -1;
}

} // namespace

// Chooses the fused form that stands for instruction i and the ones after
// it. Only the shapes the compiler emits are recognised; everything else
// stays as it is.
void cScript::Fuse(Sint32 i)
{
    const Sint32 N = static_cast<Sint32>(m_InstrStream.size());
    // Where execution goes after instruction k, through at most a few
    // unconditional jumps (a Jmp to itself or to nowhere falls through).
    auto GoOn = [&](Sint32 k) {
        for (int Hops = 0; Hops < 4 && k < N && m_Code[k].Opcode == INSTR_JMP; ++Hops)
        {
            Sint32 t = m_Code[k].Target;
            k = t >= 0 && t != k ? t : k + 1;
        }
        return k;
    };
    auto Is = [&](Sint32 k, Uint8 Opcode) {
        return k < N && m_Code[k].Opcode == Opcode && m_InstrStream[k].oplist.size() >= m_Code[k].OpCount;
    };
    auto IsRel = [&](Sint32 k) { return k < N && m_Code[k].Opcode >= INSTR_RE && m_Code[k].Opcode <= INSTR_RLE &&
                                        Is(k, m_Code[k].Opcode); };
    sCode& C = m_Code[i];
    const size_t Constants = m_Constants.size();
    sFastOp F[4];
    auto Fail = [&]() {
        m_Constants.resize(Constants);
        return false;
    };

    // [Mov t, a] Rx t, b; JE/JNE t, c, L
    auto TryCmpJ = [&](bool WithMov) {
        Sint32 r = WithMov ? i + 1 : i, j = r + 1;
        if ((WithMov && !Is(i, INSTR_MOV)) || !IsRel(r) || !(Is(j, INSTR_JE) || Is(j, INSTR_JNE)))
            return false;
        const sCodeOp& t = m_Code[r].Ops[0];
        const sCodeOp& a = WithMov ? C.Ops[1] : t;
        if ((WithMov && !SameOperand(C.Ops[0], t)) || !SameOperand(m_Code[j].Ops[0], t))
            return false;
        // An element read after t is written could be indexed by t: such
        // operands are left to the instructions.
        if (!FastOperand(t, true, F[0]) || !FastOperand(a, false, F[1]) ||
            !FastOperand(m_Code[r].Ops[1], false, F[2], !WithMov) || !FastOperand(m_Code[j].Ops[1], false, F[3], false))
            return Fail();
        C.Fast = static_cast<Uint8>(FAST_CMPJ_E + (m_Code[r].Opcode - INSTR_RE));
        C.FastJumpIfEqual = m_Code[j].Opcode == INSTR_JE;
        Sint32 L = m_Code[j].Target;
        C.FastTaken = GoOn(L >= 0 && L != j ? L : j + 1);
        C.FastNext = GoOn(j + 1);
        return true;
    };
    // [Mov t, a] Op t, b [; Push t]
    auto TryArith = [&](bool WithMov) {
        Sint32 o = WithMov ? i + 1 : i;
        if ((WithMov && !Is(i, INSTR_MOV)) || o >= N || ArithSlot(m_Code[o].Opcode) < 0 || !Is(o, m_Code[o].Opcode))
            return false;
        const sCodeOp& t = m_Code[o].Ops[0];
        if (WithMov && !SameOperand(C.Ops[0], t))
            return false;
        if (!FastOperand(t, true, F[0]) || !FastOperand(WithMov ? C.Ops[1] : t, false, F[1]) ||
            !FastOperand(m_Code[o].Ops[1], false, F[2], !WithMov))
            return Fail();
        bool Push = Is(o + 1, INSTR_PUSH) && SameOperand(m_Code[o + 1].Ops[0], t);
        C.Fast = static_cast<Uint8>((Push ? FAST_ARITHP_ADD : FAST_ARITH_ADD) + ArithSlot(m_Code[o].Opcode));
        C.FastTaken = o + 1; // the Push, when it must run the ordinary way
        C.FastNext = GoOn(o + (Push ? 2 : 1));
        return true;
    };
    auto TryMov = [&]() {
        if (!Is(i, INSTR_MOV))
            return false;
        if (!FastOperand(C.Ops[0], true, F[0]) || !FastOperand(C.Ops[1], false, F[1]))
            return Fail();
        C.Fast = FAST_MOV;
        C.FastNext = GoOn(i + 1);
        return true;
    };
    // Mov _RetVal, s; Ret
    auto TryRet = [&]() {
        if (!Is(i, INSTR_MOV) || C.Ops[0].Kind != OPK_REG)
            return false;
        Sint32 k = GoOn(i + 1);
        if (!Is(k, INSTR_RET))
            return false;
        if (!FastOperand(C.Ops[0], true, F[0]) || !FastOperand(C.Ops[1], false, F[1], false) ||
            (F[1].Seg != SEG_LOCAL && F[1].Seg != SEG_CONST))
            return Fail();
        C.Fast = F[1].Seg == SEG_LOCAL ? FAST_RET_L : FAST_RET_C;
        C.FastNext = k;
        return true;
    };
    auto TryPushR = [&]() {
        if (!Is(i, INSTR_PUSHR) || C.Ops[0].Kind != OPK_LOCAL || !FastOperand(C.Ops[0], false, F[0]))
            return false;
        C.Fast = FAST_PUSHR_L;
        C.FastNext = GoOn(i + 1);
        C.FastTaken = i;
        return true;
    };
    // Call f, f existing with few locals (see FAST_CALL_0).
    auto TryCall = [&]() {
        if (!m_FastCalls || !Is(i, INSTR_CALL) || C.Target < 0 ||
            static_cast<Uint32>(C.Ops[1].Index2) > FAST_CALL_LOCALS)
            return false;
        C.Fast = static_cast<Uint8>(FAST_CALL_0 + C.Ops[1].Index2);
        C.FastNext = C.Ops[1].Index != i ? C.Ops[1].Index : i + 1;
        C.FastTaken = i + 1;
        return true;
    };
    auto TryPush = [&]() {
        if (!Is(i, INSTR_PUSH))
            return false;
        if (!FastOperand(C.Ops[0], false, F[0]))
            return Fail();
        C.Fast = FAST_PUSH;
        C.FastNext = GoOn(i + 1);
        C.FastTaken = i;
        return true;
    };
    if (!(TryCmpJ(true) || TryArith(true) || TryCmpJ(false) || TryArith(false) || TryRet() || TryMov() || TryPush() ||
          TryPushR() || TryCall()))
        return;
    std::copy(F, F + 4, C.F);
    if (C.Fast >= FAST_RET_L)
        return;
    // The usual operand shapes get their own forms.
    if (C.Fast == FAST_MOV)
    {
        auto Letter = [](const sFastOp& f) {
            return f.Seg == SEG_LOCAL ? 'L' : f.Seg == SEG_CONST ? 'C' : f.Seg == SEG_REG ? 'R' : IsLocalElement(f) ? 'E' : '?';
        };
        const std::string Shape = {Letter(F[0]), Letter(F[1])};
        static const struct { const char* Shape; Uint8 Form; } Forms[] = {
            {"LL", FAST_MOV_LL}, {"LC", FAST_MOV_LC}, {"LR", FAST_MOV_LR}, {"RL", FAST_MOV_RL}, {"RC", FAST_MOV_RC},
            {"EL", FAST_MOV_EL}, {"LE", FAST_MOV_LE}};
        for (const auto& f : Forms)
            if (Shape == f.Shape)
                C.Fast = f.Form;
        return;
    }
    if (F[0].Seg != SEG_LOCAL || F[1].Seg != SEG_LOCAL)
        return;
    if (F[2].Seg == SEG_REG)
    {
        if (C.Fast >= FAST_ARITH_ADD && C.Fast <= FAST_ARITH_SHR)
            C.Fast = static_cast<Uint8>(FAST_ARITH_LR_ADD + (C.Fast - FAST_ARITH_ADD));
        else if (C.Fast >= FAST_ARITHP_ADD && C.Fast <= FAST_ARITHP_SHR)
            C.Fast = static_cast<Uint8>(FAST_ARITHP_LR_ADD + (C.Fast - FAST_ARITHP_ADD));
        return;
    }
    if (IsLocalElement(F[2]))
    {
        if (C.Fast >= FAST_ARITH_ADD && C.Fast <= FAST_ARITH_SHR)
            C.Fast = static_cast<Uint8>(FAST_ARITH_LE_ADD + (C.Fast - FAST_ARITH_ADD));
        else if (C.Fast >= FAST_ARITHP_ADD && C.Fast <= FAST_ARITHP_SHR)
            C.Fast = static_cast<Uint8>(FAST_ARITHP_LE_ADD + (C.Fast - FAST_ARITHP_ADD));
        return;
    }
    if (F[2].Seg != SEG_LOCAL && F[2].Seg != SEG_CONST)
        return;
    bool Local = F[2].Seg == SEG_LOCAL;
    constexpr int Cmps = FAST_CMPJ_LE - FAST_CMPJ_E + 1, Ariths = FAST_ARITH_SHR - FAST_ARITH_ADD + 1;
    if (C.Fast >= FAST_CMPJ_E && C.Fast <= FAST_CMPJ_LE && F[3].Seg == SEG_CONST)
        C.Fast = static_cast<Uint8>((Local ? FAST_CMPJ_LL_E : FAST_CMPJ_LC_E) + (C.Fast - FAST_CMPJ_E));
    else if (C.Fast >= FAST_ARITH_ADD && C.Fast <= FAST_ARITH_SHR)
        C.Fast = static_cast<Uint8>((Local ? FAST_ARITH_LL_ADD : FAST_ARITH_LC_ADD) + (C.Fast - FAST_ARITH_ADD));
    else if (C.Fast >= FAST_ARITHP_ADD && C.Fast <= FAST_ARITHP_SHR)
        C.Fast = static_cast<Uint8>((Local ? FAST_ARITHP_LL_ADD : FAST_ARITHP_LC_ADD) + (C.Fast - FAST_ARITHP_ADD));
    // t passed by reference right after: PushR t joins the form (at
    // FastTaken for when it must run the ordinary way).
    Sint32 r = C.FastTaken;
    bool Plain = (C.Fast >= FAST_ARITH_LL_ADD && C.Fast <= FAST_ARITH_LL_SHR) ||
                 (C.Fast >= FAST_ARITH_LC_ADD && C.Fast <= FAST_ARITH_LC_SHR);
    if (Plain && C.FastNext == r && Is(r, INSTR_PUSHR) && m_Code[r].Ops[0].Kind == OPK_LOCAL &&
        m_Code[r].Ops[0].Index == F[0].Index)
    {
        C.Fast = static_cast<Uint8>((Local ? FAST_ARITHPR_LL_ADD : FAST_ARITHPR_LC_ADD) +
                                    (C.Fast - (Local ? FAST_ARITH_LL_ADD : FAST_ARITH_LC_ADD)));
        C.FastNext = GoOn(r + 1);
    }
    static_assert(FAST_CMPJ_LC_E - FAST_CMPJ_LL_E == Cmps && FAST_ARITH_LC_ADD - FAST_ARITH_LL_ADD == Ariths,
                  "shaped forms follow the order of the general ones");
}


} // namespace ZOLT
