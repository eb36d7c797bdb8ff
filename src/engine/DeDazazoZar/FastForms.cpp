// Choosing the fused forms when an image's code is prepared: only the
// shapes the compiler emits are recognised, and only in memory.
#include "DeDazazoZar/Script.h"

#include <algorithm>

namespace ZOLT
{

namespace
{

// a[i] with both the array and the index locals: the shaped forms reach
// it from the frame.
bool IsLocalElement(const sFastOp& f)
{
    return f.Seg == SEG_ELEM && f.pElem->Kind == OPK_ELEM_VAR && f.pElem->SubKind == OPK_LOCAL &&
           f.pElem->SubKind2 == OPK_LOCAL;
}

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

// The locals an operand of a shaped condition names (a local, or an
// element's array and index), at most two; false when it is none of the
// shapes: L a local, C a number, G a global, E an element of a local or global array
// at a local or constant index.
bool ConditionLocals(const sFastOp& f, Sint32 (&Locals)[2], int& Count)
{
    Count = 0;
    switch (f.Seg)
    {
    case SEG_LOCAL: Locals[Count++] = f.Index; return true;
    case SEG_CONST:
    case SEG_GLOBAL: return true;
    case SEG_ELEM:
    {
        const sCodeOp& e = *f.pElem;
        const bool Var = e.Kind == OPK_ELEM_VAR || e.Kind == OPK_ELEM2_VAR;
        if ((e.SubKind != OPK_LOCAL && e.SubKind != OPK_GLOBAL) || (Var && e.SubKind2 != OPK_LOCAL))
            return false;
        if (e.SubKind == OPK_LOCAL)
            Locals[Count++] = e.Index;
        if (Var)
            Locals[Count++] = e.Index2;
        return true;
    }
    default: return false;
    }
}

// CMPJ_Q and COND2_Q where entry k's general compare-and-jump or || / &&
// condition has their shapes (see FAST_CMPJ_Q): first operands a local
// or an element, second ones a local, a number or a global. A COND2 reads
// its operands before it writes t and u, so none of them may name t or u.
void ShapeCondition(std::vector<sCode>& Code, Sint32 k)
{
    sCode& C = Code[k];
    const bool Cmpj = C.Fast >= FAST_CMPJ_E && C.Fast <= FAST_CMPJ_LE;
    const bool Cond2 = C.Fast >= FAST_COND2_E && C.Fast <= FAST_COND2_LE;
    if ((!Cmpj && !Cond2) || C.Opcode != INSTR_MOV || C.F[0].Seg != SEG_LOCAL)
        return;
    if (Cmpj && (C.F[1].Seg != SEG_ELEM || C.F[3].Seg != SEG_CONST))
        return;
    if (Cond2 && C.F[3].Seg != SEG_LOCAL)
        return;
    const sCode& Q = Code[k + (Cond2 ? 3 : 0)];
    const sFastOp* Firsts[] = {&C.F[1], &Q.F[1]};
    const sFastOp* Seconds[] = {&C.F[2], &Q.F[2]};
    Sint32 Reach = 0;
    auto Reaches = [&Reach](Sint32 Index)
    { Reach = std::max<Sint32>(Reach, static_cast<Sint32>(std::min<long>(-static_cast<long>(Index), MAX_STACK_SLOTS + 1L))); };
    Reaches(C.F[0].Index);
    if (Cond2)
        Reaches(C.F[3].Index);
    for (int r = 0; r < (Cond2 ? 2 : 1); ++r)
        for (const sFastOp* f : {Firsts[r], Seconds[r]})
        {
            if (f == Firsts[r] ? (f->Seg != SEG_LOCAL && f->Seg != SEG_ELEM) : f->Seg == SEG_ELEM)
                return;
            Sint32 Locals[2];
            int Count;
            if (!ConditionLocals(*f, Locals, Count))
                return;
            for (int j = 0; j < Count; ++j)
            {
                if (Cond2 && (Locals[j] == C.F[0].Index || Locals[j] == C.F[3].Index))
                    return;
                Reaches(Locals[j]);
            }
        }
    const int Rel = Cmpj ? C.Fast - FAST_CMPJ_E : C.Fast - FAST_COND2_E;
    if (Cond2)
    {
        if (Q.Fast < FAST_REL_E || Q.Fast > FAST_REL_LE)
            return;
        Code[k + 3].FastRel = FAST_RELATION_ORDERS[Q.Fast - FAST_REL_E];
    }
    C.FastRel = FAST_RELATION_ORDERS[Rel];
    C.FastGeneral = C.Fast;
    C.Fast = Cmpj ? FAST_CMPJ_Q : FAST_COND2_Q;
    C.FastReach = Reach;
    if (Cond2 && C.F[1].Seg == SEG_ELEM && Q.F[1].Seg == SEG_ELEM && SameRecord(*C.F[1].pElem, *Q.F[1].pElem))
    {
        C.Fast = FAST_COND2_QS;
        C.Field[0] = RecordField(*C.F[1].pElem);
        C.Field[1] = RecordField(*Q.F[1].pElem);
    }
}

}  // namespace

Sint32 GoOn(const std::vector<sCode>& Code, Sint32 N, Sint32 k)
{
    for (int Hops = 0; Hops < 4 && k < N && Code[k].Opcode == INSTR_JMP; ++Hops)
    {
        Sint32 t = Code[k].Target;
        k = t >= 0 && t != k ? t : k + 1;
    }
    return k;
}

void cScript::PrepareFastForms()
{
    const Sint32 N = static_cast<Sint32>(m_InstrStream.size());
    for (Sint32 i = 0; i < N; ++i)
        Fuse(i);
    // if (s): Mov t, s; LNot t; JE/JNE t, c, L, the value's truth tested
    // at once. The LNot and the jump keep their own forms for the jumps
    // that reach them.
    for (Sint32 k = 0; k + 2 < N; ++k)
    {
        sCode& C = m_Code[k];
        const sCode& J = m_Code[k + 2];
        if (C.Opcode != INSTR_MOV || m_Code[k + 1].Opcode != INSTR_LNOT ||
            (J.Opcode != INSTR_JE && J.Opcode != INSTR_JNE) || m_InstrStream[k].oplist.size() < 2 ||
            m_InstrStream[k + 1].oplist.size() < 1 || m_InstrStream[k + 2].oplist.size() < 3)
            continue;
        const sCodeOp& t = C.Ops[0];
        const sCodeOp& s = C.Ops[1];
        if (t.Kind != OPK_LOCAL || (s.Kind != OPK_LOCAL && s.Kind != OPK_REG) ||
            !SameOperand(m_Code[k + 1].Ops[0], t) || !SameOperand(J.Ops[0], t) || J.Ops[1].Kind != OPK_CONST ||
            J.Ops[1].pOp->type != OP_TYPE_INT)
            continue;
        sFastOp F[4];
        if (!FastOperand(t, true, F[0], false) || !FastOperand(s, false, F[1], false) ||
            !FastOperand(J.Ops[1], false, F[3], false))
            continue;
        for (int j = 0; j < 4; ++j)
            C.F[j] = F[j];
        C.Fast = s.Kind == OPK_REG ? FAST_TEST_R : FAST_TEST_L;
        C.FastJumpIfEqual = J.Opcode == INSTR_JE;
        C.FastTaken = ZOLT::GoOn(m_Code, N, J.Target >= 0 && J.Target != k + 2 ? J.Target : k + 3);
        C.FastNext = ZOLT::GoOn(m_Code, N, k + 3);
    }
    // Two relations joined by || or &&, then the jump on the result. The
    // second relation's entry keeps its own form for the jumps that reach
    // it, and the first's operands stay where they are.
    for (Sint32 k = 0; k + 6 < N; ++k)
    {
        sCode& C = m_Code[k];
        const sCode& Q = m_Code[k + 3];
        const sCode& U = m_Code[k + 2];
        const sCode& J = m_Code[k + 6];
        const Uint8 Join = m_Code[k + 5].Opcode;
        if (C.Fast < FAST_REL_E || C.Fast > FAST_REL_LE || Q.Fast < FAST_REL_E || Q.Fast > FAST_REL_LE ||
            C.FastNext != k + 2 || U.Opcode != INSTR_MOV || (Join != INSTR_LOR && Join != INSTR_LAND) ||
            (J.Opcode != INSTR_JE && J.Opcode != INSTR_JNE) || m_InstrStream[k + 2].oplist.size() < 2 ||
            m_InstrStream[k + 5].oplist.size() < 2 || m_InstrStream[k + 6].oplist.size() < 2)
            continue;
        const sCodeOp& t = C.Ops[0];
        const sCodeOp& u = U.Ops[0];
        if (!SameOperand(U.Ops[1], t) || SameOperand(u, t) || !SameOperand(Q.Ops[0], t) ||
            !SameOperand(m_Code[k + 5].Ops[0], u) || !SameOperand(m_Code[k + 5].Ops[1], t) ||
            !SameOperand(J.Ops[0], u) || J.Ops[1].Kind != OPK_CONST || J.Ops[1].pOp->type != OP_TYPE_INT)
            continue;
        sFastOp Joined;
        if (!FastOperand(u, true, Joined, false))
            continue;
        const Sint32 z = J.Ops[1].pOp->IntLiteral;
        C.F[3] = Joined;
        C.Fast = static_cast<Uint8>(FAST_COND2_E + (C.Fast - FAST_REL_E));
        C.FastJumpIfEqual = J.Opcode == INSTR_JE;
        C.FastWhen =
            static_cast<Uint8>(((0 == z) == C.FastJumpIfEqual ? 1 : 0) | ((1 == z) == C.FastJumpIfEqual ? 2 : 0));
        C.FastTaken = GoOn(m_Code, N, J.Target >= 0 && J.Target != k + 6 ? J.Target : k + 7);
        C.FastNext = GoOn(m_Code, N, k + 7);
    }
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
            auto Reach = [&](Sint32 Index)
            {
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
            else if (F.Seg == SEG_ELEM && F.pElem->Kind == OPK_ELEM2_VAR && F.pElem->SubKind == OPK_LOCAL &&
                     F.pElem->SubKind2 == OPK_LOCAL)
            {
                // A record's field: reached from the frame by the operand
                // itself (the general forms do not test FastReach).
                F.Reach = static_cast<Sint32>(std::min<long>(
                    -static_cast<long>(std::min(F.pElem->Index, F.pElem->Index2)), MAX_STACK_SLOTS + 1L));
                F.Offset = static_cast<long>(F.pElem->Index) * static_cast<long>(sizeof(sOp));
                F.Offset2 = static_cast<long>(F.pElem->Index2) * static_cast<long>(sizeof(sOp));
                F.Index = F.pElem->Index3;
                F.LocalPath = true;
            }
        }
        C.pFastNext = &m_Code[C.FastNext];
        C.pFastTaken = &m_Code[C.FastTaken];
        if (C.pFastNext->Opcode == INSTR_CALL && !C.pFastNext->Fast)
            C.FastCall = FAST_CALL_NEXT;
        if (C.pFastNext->Fast >= FAST_CALL_0 && C.pFastNext->Fast <= FAST_CALL_8)
            C.FastCall = FAST_CALL_FORM;
        const bool Returns = (C.Fast >= FAST_CMPJ_LL_E && C.Fast <= FAST_CMPJ_LC_LE) ||
                             (C.Fast >= FAST_ARITH_LL_ADD && C.Fast <= FAST_ARITH_LC_SHR) ||
                             (C.Fast >= FAST_ARITH_LR_ADD && C.Fast <= FAST_ARITH_LR_SHR);
        if (Returns && C.pFastNext->Fast == FAST_RET_L)
        {
            const Sint32 Local = C.pFastNext->F[1].Index;
            const Uint8 Ret = Local == C.F[0].Index ? 1 : Local == C.F[1].Index ? 2 : 0;
            // A form that may write the return itself runs in place of the
            // quick forms also while fused calls are off (it then goes on to
            // the RET_L form): both ways run and count the same forms.
            C.FastOverQuick = Ret != 0;
            if (m_FastCalls)
                C.FastRet = Ret;
        }
        if (C.F[3].Seg == SEG_CONST && C.F[3].pConst)
        {
            Sint32 z = C.F[3].pConst->IntLiteral;
            C.FastWhen =
                static_cast<Uint8>(((0 == z) == C.FastJumpIfEqual ? 1 : 0) | ((1 == z) == C.FastJumpIfEqual ? 2 : 0));
        }
    }
    for (Sint32 k = 0; k < N; ++k)
        ShapeCondition(m_Code, k);
    // A for-loop's step followed by its condition: both in one form. The
    // condition's entry keeps its own form for the jumps that reach it.
    for (sCode& C : m_Code)
    {
        // The step form adds its constant as an integer without a look at
        // its type (a float step stays with the operation's own form).
        if (C.Fast != FAST_ARITH_LC_ADD || !C.F[2].pConst || C.F[2].pConst->type != OP_TYPE_INT)
            continue;
        const sCode& Cond = *C.pFastNext;
        int Form;
        if (Cond.Fast >= FAST_CMPJ_LL_E && Cond.Fast <= FAST_CMPJ_LL_LE)
            Form = FAST_STEP_LL_E + (Cond.Fast - FAST_CMPJ_LL_E);
        else if (Cond.Fast >= FAST_CMPJ_LG_E && Cond.Fast <= FAST_CMPJ_LG_LE)
            Form = FAST_STEP_LG_E + (Cond.Fast - FAST_CMPJ_LG_E);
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
    // Which forms run where a quick form exists: the shaped ones, returns,
    // calls, the forms that write a return (above) and the pushes that
    // enter the call after them (PUSHR_E hands no value to a fused call).
    for (sCode& C : m_Code)
    {
        const bool Pushes = C.Fast == FAST_PUSH || C.Fast == FAST_PUSHR_L ||
                            (C.Fast >= FAST_ARITHP_ADD && C.Fast <= FAST_ARITHP_SHR) ||
                            (C.Fast >= FAST_ARITHP_LL_ADD && C.Fast <= FAST_ARITHP_LC_SHR) ||
                            (C.Fast >= FAST_ARITHP_LR_ADD && C.Fast <= FAST_ARITHP_LR_SHR) ||
                            (C.Fast >= FAST_ARITHPR_LL_ADD && C.Fast <= FAST_ARITHPR_LC_SHR);
        if (C.Fast)
            C.FastOverQuick = C.FastOverQuick || FastBeatsQuick(C.Fast) || (Pushes && C.FastCall != 0);
    }
    for (sCode& C : m_Code)
    {
        if (!C.Fast || C.FastRet)
            continue;
        const bool Through = (C.Fast >= FAST_STEP_LL_E && C.Fast <= FAST_ACC_LC_SHR) ||
                             (C.Fast >= FAST_STEP_LG_E && C.Fast <= FAST_STEP_LG_LE);
        const Sint32 d = (Through ? C.pFastNext->FastNext : C.FastNext) - C.Self;
        C.FastNear = static_cast<Uint8>(d > 0 && d < 256 ? d : 0);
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
    case OPK_ELEM2_CONST:
    case OPK_ELEM2_VAR:
        if (!Element)
            return false;
        Out.Seg = SEG_ELEM;
        Out.pElem = &O;
        return true;
    case OPK_CONST:
        // Floats too: the general forms compute with them (the shaped
        // ones test for integers and leave them to the general form).
        if (Write || (O.pOp->type != OP_TYPE_INT && O.pOp->type != OP_TYPE_FLOAT))
            return false;
        Out.Seg = SEG_CONST;
        Out.Index = static_cast<Sint32>(m_Constants.size());
        if (O.pOp->type == OP_TYPE_INT)
            m_Constants.emplace_back(O.pOp->IntLiteral);
        else
            m_Constants.emplace_back(O.pOp->FloatLiteral);
        return true;
    default: return false;
    }
    Out.Index = O.Index;
    return true;
}


// Chooses the fused form that stands for instruction i and the ones after
// it. Only the shapes the compiler emits are recognised; everything else
// stays as it is.
void cScript::Fuse(Sint32 i)
{
    const Sint32 N = static_cast<Sint32>(m_InstrStream.size());
    auto GoOn = [&](Sint32 k) { return ZOLT::GoOn(m_Code, N, k); };
    auto Is = [&](Sint32 k, Uint8 Opcode)
    { return k < N && m_Code[k].Opcode == Opcode && m_InstrStream[k].oplist.size() >= m_Code[k].OpCount; };
    auto IsRel = [&](Sint32 k)
    { return k < N && m_Code[k].Opcode >= INSTR_RE && m_Code[k].Opcode <= INSTR_RLE && Is(k, m_Code[k].Opcode); };
    sCode& C = m_Code[i];
    const size_t Constants = m_Constants.size();
    sFastOp F[4];
    auto Fail = [&]()
    {
        m_Constants.resize(Constants);
        return false;
    };

    // [Mov t, a] Rx t, b; JE/JNE t, c, L
    auto TryCmpJ = [&](bool WithMov)
    {
        Sint32 r = WithMov ? i + 1 : i, j = r + 1;
        if ((WithMov && !Is(i, INSTR_MOV)) || !IsRel(r) || !(Is(j, INSTR_JE) || Is(j, INSTR_JNE)))
            return false;
        const sCodeOp& t = m_Code[r].Ops[0];
        const sCodeOp& a = WithMov ? C.Ops[1] : t;
        if ((WithMov && !SameOperand(C.Ops[0], t)) || !SameOperand(m_Code[j].Ops[0], t))
            return false;
        // b is read after the Mov has written t (the general form runs the
        // Mov first, and no shaped form takes an element b). c only as the
        // JE compares it with an integer t: an integer (or t itself).
        if (!FastOperand(t, true, F[0], false) || !FastOperand(a, false, F[1]) ||
            !FastOperand(m_Code[r].Ops[1], false, F[2]) || !FastOperand(m_Code[j].Ops[1], false, F[3], false) ||
            (F[3].Seg == SEG_CONST && m_Constants[F[3].Index].type != OP_TYPE_INT))
            return Fail();
        C.Fast = static_cast<Uint8>(FAST_CMPJ_E + (m_Code[r].Opcode - INSTR_RE));
        C.FastJumpIfEqual = m_Code[j].Opcode == INSTR_JE;
        Sint32 L = m_Code[j].Target;
        C.FastTaken = GoOn(L >= 0 && L != j ? L : j + 1);
        C.FastNext = GoOn(j + 1);
        return true;
    };
    // [Mov t, a] Op t, b [; Push t]
    auto TryArith = [&](bool WithMov)
    {
        Sint32 o = WithMov ? i + 1 : i;
        if ((WithMov && !Is(i, INSTR_MOV)) || o >= N || ArithSlot(m_Code[o].Opcode) < 0 || !Is(o, m_Code[o].Opcode))
            return false;
        const sCodeOp& t = m_Code[o].Ops[0];
        if (WithMov && !SameOperand(C.Ops[0], t))
            return false;
        if (!FastOperand(t, true, F[0], !WithMov) || !FastOperand(WithMov ? C.Ops[1] : t, false, F[1]) ||
            !FastOperand(m_Code[o].Ops[1], false, F[2]))
            return Fail();
        bool Push = Is(o + 1, INSTR_PUSH) && SameOperand(m_Code[o + 1].Ops[0], t);
        C.Fast = static_cast<Uint8>((Push ? FAST_ARITHP_ADD : FAST_ARITH_ADD) + ArithSlot(m_Code[o].Opcode));
        C.FastTaken = o + 1;  // the Push, when it must run the ordinary way
        C.FastNext = GoOn(o + (Push ? 2 : 1));
        return true;
    };
    // Mov t, a; Rx t, b with no jump after it (one half of a || or &&).
    auto TryRel = [&]()
    {
        if (!Is(i, INSTR_MOV) || !IsRel(i + 1) || !SameOperand(C.Ops[0], m_Code[i + 1].Ops[0]))
            return false;
        if (!FastOperand(C.Ops[0], true, F[0], false) || !FastOperand(C.Ops[1], false, F[1]) ||
            !FastOperand(m_Code[i + 1].Ops[1], false, F[2]))
            return Fail();
        C.Fast = static_cast<Uint8>(FAST_REL_E + (m_Code[i + 1].Opcode - INSTR_RE));
        C.FastNext = GoOn(i + 2);
        return true;
    };
    auto TryMov = [&]()
    {
        if (!Is(i, INSTR_MOV))
            return false;
        if (!FastOperand(C.Ops[0], true, F[0]) || !FastOperand(C.Ops[1], false, F[1]))
            return Fail();
        C.Fast = FAST_MOV;
        C.FastNext = GoOn(i + 1);
        return true;
    };
    // Mov _RetVal, s; Ret
    auto TryRet = [&]()
    {
        if (!Is(i, INSTR_MOV) || C.Ops[0].Kind != OPK_REG)
            return false;
        Sint32 k = GoOn(i + 1);
        if (!Is(k, INSTR_RET))
            return false;
        if (!FastOperand(C.Ops[0], true, F[0]) || !FastOperand(C.Ops[1], false, F[1], false) ||
            (F[1].Seg != SEG_LOCAL && F[1].Seg != SEG_CONST) ||
            (F[1].Seg == SEG_CONST && m_Constants[F[1].Index].type != OP_TYPE_INT))
            return Fail();
        C.Fast = F[1].Seg == SEG_LOCAL ? FAST_RET_L : FAST_RET_C;
        C.FastNext = k;
        return true;
    };
    auto TryPushRElement = [&]()
    {
        if (!Is(i, INSTR_PUSHR))
            return false;
        const sCodeOp& e = C.Ops[0];
        if (e.SubKind != OPK_LOCAL || !(e.Kind == OPK_ELEM_CONST || (e.Kind == OPK_ELEM_VAR && e.SubKind2 == OPK_LOCAL)))
            return false;
        F[0].Seg = SEG_ELEM;
        F[0].pElem = &e;
        C.Fast = FAST_PUSHR_E;
        C.FastNext = GoOn(i + 1);
        C.FastTaken = i;
        return true;
    };
    auto TryPushR = [&]()
    {
        if (!Is(i, INSTR_PUSHR) || C.Ops[0].Kind != OPK_LOCAL || !FastOperand(C.Ops[0], false, F[0]))
            return false;
        C.Fast = FAST_PUSHR_L;
        C.FastNext = GoOn(i + 1);
        C.FastTaken = i;
        return true;
    };
    // Call f, f existing with few locals (see FAST_CALL_0).
    auto TryCall = [&]()
    {
        if (!m_FastCalls || !Is(i, INSTR_CALL) || C.Target < 0 ||
            static_cast<Uint32>(C.Ops[1].Index2) > FAST_CALL_LOCALS)
            return false;
        C.Fast = static_cast<Uint8>(FAST_CALL_0 + C.Ops[1].Index2);
        C.FastNext = C.Ops[1].Index;  // a call always enters, as the plain Call does
        C.FastTaken = i + 1;
        return true;
    };
    auto TryPush = [&]()
    {
        if (!Is(i, INSTR_PUSH))
            return false;
        if (!FastOperand(C.Ops[0], false, F[0]))
            return Fail();
        C.Fast = FAST_PUSH;
        C.FastNext = GoOn(i + 1);
        C.FastTaken = i;
        return true;
    };
    if (!(TryCmpJ(true) || TryArith(true) || TryRel() || TryCmpJ(false) || TryArith(false) || TryRet() || TryMov() || TryPush() ||
          TryPushR() || TryPushRElement() || TryCall()))
        return;
    std::copy(F, F + 4, C.F);
    if (C.Fast >= FAST_RET_L)
        return;
    // The usual operand shapes get their own forms (a Mov has its quick
    // forms instead).
    if (C.Fast == FAST_MOV)
        return;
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
    if (F[2].Seg == SEG_GLOBAL && C.Fast >= FAST_CMPJ_E && C.Fast <= FAST_CMPJ_LE && F[3].Seg == SEG_CONST)
        C.Fast = static_cast<Uint8>(FAST_CMPJ_LG_E + (C.Fast - FAST_CMPJ_E));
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

}  // namespace ZOLT
