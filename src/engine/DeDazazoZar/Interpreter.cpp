// The interpreter outside its run loop: starting an instance, the
// arithmetic and comparison rules of the instruction set, the choice of
// loop. The loop itself (RunLoop.inc) is compiled once per run mode, in
// RunSliced.cpp, RunBlocking.cpp and RunBlockingCounted.cpp.
#include "DeDazazoZar/InterpreterCore.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <utility>

#include "framework/Logger.h"
#include "framework/Util.h"

namespace ZOLT
{
namespace interp
{

sNoSlots g_NoSlots;

namespace
{

int CompareText(const sOp& a, const sOp& b)
{
    if (b.type == OP_TYPE_STRING)
        return TextRank(*a.pStringLiteral, *b.pStringLiteral) - 1;
    return std::strcmp(a.pStringLiteral->c_str(), b.ToString().c_str());
}

}  // namespace

// The type of a decides and b is converted to it.
bool Compare(int Kind, const sOp& a, const sOp& b)
{
    bool Comparable = a.type == b.type || (a.IsNumber() && b.IsNumber());
    switch (Kind)
    {
    case CMP_E:
        if (!Comparable || a.ToBool() != b.ToBool())
            return false;
        switch (a.type)
        {
        case OP_TYPE_INT: return a.IntLiteral == b.ToInt32();
        case OP_TYPE_FLOAT: return a.FloatLiteral == b.ToFloat();
        case OP_TYPE_STRING: return CompareText(a, b) == 0;
        default: return false;
        }
    case CMP_NE:
        if (!Comparable)
            return true;
        switch (a.type)
        {
        case OP_TYPE_INT: return a.IntLiteral != b.ToInt32();
        case OP_TYPE_FLOAT: return !(a.FloatLiteral == b.ToFloat());
        case OP_TYPE_STRING: return CompareText(a, b) != 0;
        default: return false;
        }
    default: break;
    }
    int Order;  // -1, 0, 1; 2 for unordered
    switch (a.type)
    {
    case OP_TYPE_INT:
    {
        Sint32 x = a.IntLiteral, y = b.ToInt32();
        Order = x < y ? -1 : x > y ? 1 : 0;
        break;
    }
    case OP_TYPE_FLOAT:
    {
        float x = a.FloatLiteral, y = b.ToFloat();
        Order = x < y ? -1 : x > y ? 1 : x == y ? 0 : 2;
        break;
    }
    case OP_TYPE_STRING:
    {
        int c = CompareText(a, b);
        Order = c < 0 ? -1 : c > 0 ? 1 : 0;
        break;
    }
    default: return false;
    }
    if (Order == 2)
        return false;
    switch (Kind)
    {
    case CMP_G: return Order > 0;
    case CMP_L: return Order < 0;
    case CMP_GE: return Order >= 0;
    default: return Order <= 0;
    }
}

const char* const WARN_ARITH[] = {
    nullptr,
    "Arithmetic addition operator (+) only available for numbers",
    "Arithmetic subtraction operator (-) only available for numbers",
    "Arithmetic multiply operator (*) only available for numbers",
    "Arithmetic division operator (/) only available for numbers",
    "Arithmetic modulus operator (%) only available for numbers",
    "Arithmetic exponential operator (^) only available for numbers",
    "Can only negate (!) numbers",
    "Can only increase (++) numbers",
    "Can only decrease (--) numbers",
    "Bitwise AND operator (&) only possible on Integers",
    "Bitwise OR operator (|) only possible on Integers",
    "Bitwise XOR operator (#) only possible on Integers",
    "Bitwise NOT operator (~) only possible on Integers",
    "Bitwise shift left operator (<<) only possible on Integers",
    "Bitwise shift right operator (>>) only possible on Integers",
};

namespace
{

sOp* Follow(const sRunView& V, sOp* p, int& Hops, int& Levels);

// References followed on one walk; past it the full resolution, with its
// own cycle limit, decides.
constexpr int MAX_HOPS = 4;

// A prepared element operand (one index, or a record's constant field
// after it) in V's frame, its array or index reached through references;
// null when anything is not plain.
sOp* PreparedFollowing(const sRunView& V, const sCodeOp& o, int& Levels)
{
    // An index reached through an element reference adds its levels,
    // as the full resolution counts them.
    int Walked = o.Kind >= OPK_ELEM2_CONST ? 2 : 1;
    sOp* a = V.Direct(o.SubKind, o.Index, Walked);
    if (!a || a->type != OP_TYPE_ARRAY)
        return nullptr;
    Sint32 i = o.Index2;
    if (o.Kind == OPK_ELEM_VAR || o.Kind >= OPK_ELEM2_VAR)
    {
        const sOp* v = V.Direct(o.SubKind2, o.Index2, Walked);
        if (!v || v->type != OP_TYPE_INT)
            return nullptr;
        i = v->IntLiteral;
    }
    sOp* p = o.Kind == OPK_ELEM2_VV ? ElementAt(a, i, V.Direct(OPK_LOCAL, o.Index3, Walked)) : ElementAt(a, i, o);
    if (p)
        Levels += Walked;
    return p;
}

// The same at once when array and index lie in their variables.
TV_ALWAYS_INLINE inline sOp* PreparedElement(const sRunView& V, const sCodeOp& o, int& Levels)
{
    sOp* a = V.Direct(o.SubKind, o.Index);
    if (TV_USUAL(a && a->type == OP_TYPE_ARRAY))
    {
        Sint32 i = o.Index2;
        const sOp* v = nullptr;
        if (o.Kind == OPK_ELEM_VAR || o.Kind >= OPK_ELEM2_VAR)
            v = V.Direct(o.SubKind2, o.Index2);
        if (v && v->type == OP_TYPE_INT)
            i = v->IntLiteral;
        const sOp* j = o.Kind == OPK_ELEM2_VV ? V.Direct(OPK_LOCAL, o.Index3) : nullptr;
        if ((v || o.Kind == OPK_ELEM_CONST || o.Kind == OPK_ELEM2_CONST) && (j || o.Kind != OPK_ELEM2_VV))
        {
            if (v && v->type != OP_TYPE_INT)
                return nullptr;
            sOp* p = o.Kind == OPK_ELEM2_VV ? ElementAt(a, i, j) : ElementAt(a, i, o);
            if (p)
                Levels += o.Kind >= OPK_ELEM2_CONST ? 2 : 1;
            return p;
        }
    }
    return PreparedFollowing(V, o, Levels);
}

// a[i][j] at local indices (a matrix's, a grid's) of a local or global
// array, or of one a by-reference parameter names: the three read at once
// from the slots of the frame at Frame and the globals; null when it is
// not that or not plain (the general walk then decides).
// Globals() gives the globals' base and count, asked for only when
// needed.
template <class GlobalsFn>
TV_ALWAYS_INLINE inline sOp* PairElement(sOp* Slots, long Frame, long SlotCount, GlobalsFn Globals, const sCodeOp& o,
                                         int& Levels)
{
    if (o.Kind != OPK_ELEM2_VV || o.SubKind2 != OPK_LOCAL)
        return nullptr;
    const unsigned long Count = static_cast<unsigned long>(SlotCount);
    const unsigned long X = static_cast<unsigned long>(Frame + o.Index2);
    const unsigned long Y = static_cast<unsigned long>(Frame + o.Index3);
    if (X >= Count || Y >= Count || Slots[X].type != OP_TYPE_INT)
        return nullptr;
    sOp* a;
    if (o.SubKind == OPK_LOCAL)
    {
        unsigned long A = static_cast<unsigned long>(Frame + o.Index);
        if (A >= Count)
            return nullptr;
        a = Slots + A;
        if (a->type == OP_TYPE_REF_STACK)  // a by-reference parameter: one step to its slot
        {
            A = static_cast<unsigned long>(static_cast<long>(a->RefSLiteral));
            if (A >= Count)
                return nullptr;
            a = Slots + A;
            if (a->type == OP_TYPE_REF_POINT)
            {
                const std::pair<sOp*, long> G = Globals();
                if (!(a = GlobalOf(a, G.first, G.second)))
                    return nullptr;
            }
        }
    }
    else if (o.SubKind == OPK_GLOBAL)
    {
        const std::pair<sOp*, long> G = Globals();
        if (static_cast<unsigned long>(o.Index) >= static_cast<unsigned long>(G.second))
            return nullptr;
        a = G.first + o.Index;
    }
    else
        return nullptr;
    if (a->type != OP_TYPE_ARRAY)
        return nullptr;
    sOp* p = ElementAt(a, Slots[X].IntLiteral, Slots + Y);
    if (p)
        Levels += 2;
    return p;
}
// The same for the running instance, straight from its stack and globals.
TV_ALWAYS_INLINE inline sOp* PairElement(sScriptInstance* I, const sCodeOp& o, int& Levels)
{
    const cRuntimeStack& St = I->Stack;
    auto Globals = [I]() -> std::pair<sOp*, long>
    {
        const cRuntimeStack& G = I->pScript->m_GlobalData;
        return {G.GetBase(), G.GetStackSize()};
    };
    return PairElement(St.GetBase(), St.GetFrameIndex(), St.GetStackSize(), Globals, o, Levels);
}

// An element chain of constant and variable indices (a[i][k],
// g[y][x][2], v[z][y][x]) walked from its array variable in the frame at
// Frame. A variable's slot that does not hold what it should (an array, an
// index) is given to Follow, which follows a reference as the caller
// follows references (anything else it gives back as it stands). Null when
// anything is not plain.
template <class FollowFn>
TV_ALWAYS_INLINE inline sOp* WalkChain(const sElement* n, sOp* Slots, long Frame, unsigned long Count, FollowFn Follow,
                                       int& Levels)
{
    // The slot of variable k, a local's below 0 (within the slots or not).
    auto At = [&](Sint32 k) { return static_cast<unsigned long>(k < 0 ? k + Frame : k); };
    unsigned long x = At(n->StackIndex);
    if (x >= Count)
        return nullptr;
    sOp* p = Slots + x;
    if (p->type != OP_TYPE_ARRAY)
        p = Follow(p);
    int Walked = 0;
    for (; n; n = n->pNext)
    {
        if (!p || p->type != OP_TYPE_ARRAY)
            return nullptr;
        Sint32 k = n->Index;
        if (n->ElementType == sElement::TYPE_STACK_INDEX)
        {
            if ((x = At(k)) >= Count)
                return nullptr;
            sOp* v = Slots + x;
            if (v->type != OP_TYPE_INT && (!(v = Follow(v)) || v->type != OP_TYPE_INT))
                return nullptr;
            k = v->IntLiteral;
        }
        else if (n->ElementType != sElement::TYPE_NONE)
            return nullptr;
        p = Within(p->pArrayLiteral->Elements, k);
        ++Walked;
    }
    if (p)
        Levels += Walked;
    return p;
}

// The chain of element operand o, when it is one (not a prepared kind).
TV_ALWAYS_INLINE inline const sElement* ChainOf(const sCodeOp& o)
{
    if (o.Kind != OPK_GENERIC || !o.pOp || o.pOp->type != OP_TYPE_ELEMENT)
        return nullptr;
    return o.pOp->pElementLiteral;
}

// The element operand o in V's frame: the prepared kinds at once, any
// other chain by a walk. Null when anything is not plain.
sOp* ElementOf(const sRunView& V, const sCodeOp& o, int& Hops, int& Levels)
{
    auto Globals = [&V]() { return std::pair<sOp*, long>(V.GBase, V.GCount); };
    if (sOp* p = PairElement(V.Slots, V.Frame, V.Count, Globals, o, Levels))
        return p;
    if (o.Kind >= OPK_ELEM_CONST && o.Kind <= OPK_ELEM2_VV)
        return PreparedElement(V, o, Levels);
    const sElement* n = ChainOf(o);
    if (!n)
        return nullptr;
    auto Whole = [&](sOp* v) { return IsRef(v) ? Follow(V, v, Hops, Levels) : v; };
    return WalkChain(n, V.Slots, V.Frame, static_cast<unsigned long>(V.Count), Whole, Levels);
}

// The same chain straight from the running instance's slots and globals,
// each variable a by-reference parameter's step and a global's slot away
// at most: a deep element costs its walk and no more. Null for anything
// else, which the whole walk decides.
TV_ALWAYS_INLINE inline sOp* ChainElement(sScriptInstance* I, const sCodeOp& o, int& Levels)
{
    const sElement* n = ChainOf(o);
    if (!n)
        return nullptr;
    const cRuntimeStack& St = I->Stack;
    sOp* const Slots = St.GetBase();
    const unsigned long Count = static_cast<unsigned long>(St.GetStackSize());
    const cRuntimeStack& G = I->pScript->m_GlobalData;
    // Anything still a reference after these steps is no array or index:
    // the walk ends there.
    auto Step = [&](sOp* v) -> sOp*
    {
        if (v->type == OP_TYPE_REF_STACK)
        {
            const unsigned long x = static_cast<unsigned long>(static_cast<long>(v->RefSLiteral));
            if (x >= Count)
                return nullptr;
            v = Slots + x;
        }
        return v->type == OP_TYPE_REF_POINT ? GlobalOf(v, G.GetBase(), G.GetStackSize()) : v;
    };
    return WalkChain(n, Slots, St.GetFrameIndex(), Count, Step, Levels);
}

sOp* Follow(const sRunView& V, sOp* p, int& Hops, int& Levels)
{
    while (IsRef(p))
    {
        if (++Hops > MAX_HOPS)
            return nullptr;
        sOp* q = nullptr;
        if (p->type == OP_TYPE_REF_STACK)
        {
            unsigned long r = static_cast<unsigned long>(static_cast<long>(p->RefSLiteral));
            q = r < static_cast<unsigned long>(V.Count) ? V.Slots + r : nullptr;
        }
        else if (p->RefPLiteral.Kind == sRefLoc::REF_GLOBAL)
            q = GlobalOf(p, V.GBase, V.GCount);
        else if (p->RefPLiteral.Kind == sRefLoc::REF_ELEMENT)
        {
            // The PushR's element walked again in the frame it was taken in.
            // Only into a frame below this one (a caller's), so that
            // every walk ends; anything else takes the full resolution.
            const Uint32 At = static_cast<Uint32>(p->RefPLiteral.Index);
            if (At >= V.CodeCount || V.CodeBase[At].Opcode != INSTR_PUSHR || p->OffsetIndex >= V.Frame)
                return nullptr;
            // The usual a[i] of the caller's locals, walked at once.
            auto Globals = [&V]() { return std::pair<sOp*, long>(V.GBase, V.GCount); };
            if (sOp* e = RecordAt(V.CodeBase, V.CodeCount, p, V.Slots, V.Count, Globals))
            {
                ++Levels;
                p = e;
                continue;
            }
            sRunView W = V;
            W.Frame = p->OffsetIndex;
            q = ElementOf(W, V.CodeBase[At].Ops[0], Hops, Levels);
        }
        if (!q || q == p)
            return nullptr;
        p = q;
    }
    return p;
}

// Any variable or element operand o, followed to its storage when plain
// all the way.
sOp* Reach(const sRunView& V, const sCodeOp& o, int& Levels)
{
    int Hops = 0;
    if (o.Kind == OPK_LOCAL || o.Kind == OPK_GLOBAL || o.Kind == OPK_ABS)
        return V.Direct(o.Kind, o.Index, Levels);
    return ElementOf(V, o, Hops, Levels);
}

// The run's state as the loop holds it (its copies are kept equal to
// these), built here rather than passed: the loop's many calls of the
// helpers below then hand over no more than the instance.
sRunView InstanceView(sScriptInstance* I)
{
    cScript* S = I->pScript;
    sOp* Slots = I->Stack.GetBase();
    return sRunView{I,
                    Slots ? Slots : g_NoSlots.Base(),
                    I->Stack.GetFrameIndex(),
                    I->Stack.GetStackSize(),
                    S->m_GlobalData.GetBase(),
                    S->m_GlobalData.GetStackSize(),
                    S,
                    S->PreparedCode(),
                    static_cast<Uint32>(S->m_InstrStream.size())};
}

// The general ways of StoreAside and ValueAside, apart so that their usual
// a[i][j] saves no registers for them.
[[gnu::noinline]] sOp* StoreAll(sScriptInstance* I, Sint32 ip, const sCodeOp& o, int& Depth)
{
    const sRunView V = InstanceView(I);
    int Levels = 0;
    if (sOp* p = Reach(V, o, Levels))
    {
        Depth = Levels;
        return p;
    }
    I->InstrPointer = ip;
    sOp* p = I->ResolveLValue(o.pOp);
    Depth = I->ResolvedDepth;
    return p;
}

[[gnu::noinline]] const sOp* ValueAll(sScriptInstance* I, Sint32 ip, const sCodeOp& o)
{
    const sRunView V = InstanceView(I);
    int Levels = 0;
    if (const sOp* p = Reach(V, o, Levels))
        return p;
    I->InstrPointer = ip;
    return I->ResolveValue(o.pOp);
}

// The element a reference r names when PushR took it as a[i], a[k] (RecordAt)
// or a[i][j] (PairElement) of the locals of the frame it was taken in or of
// a global array, walked again at once as the full resolution walks it;
// Levels grows by the array levels walked. Null for anything else. The
// walk follows no further reference, so it ends whatever frame r names.
TV_ALWAYS_INLINE inline sOp* PassedElement(sScriptInstance* I, const sOp* r, int& Levels)
{
    const cScript* S = I->pScript;
    const Uint32 CodeCount = static_cast<Uint32>(S->m_InstrStream.size());
    if (r->type != OP_TYPE_REF_POINT || r->RefPLiteral.Kind != sRefLoc::REF_ELEMENT ||
        static_cast<Uint32>(r->RefPLiteral.Index) >= CodeCount)
        return nullptr;
    const sCode& P = S->PreparedCode()[r->RefPLiteral.Index];
    if (P.Opcode != INSTR_PUSHR)
        return nullptr;
    const cRuntimeStack& St = I->Stack;
    sOp* const Slots = St.GetBase();
    const long Count = St.GetStackSize();
    auto Globals = [S]()
    { return std::pair<sOp*, long>(S->m_GlobalData.GetBase(), S->m_GlobalData.GetStackSize()); };
    sOp* e;
    int Walked = 0;
    if (P.Ops[0].Kind == OPK_ELEM2_VV)
        e = PairElement(Slots, r->OffsetIndex, Count, Globals, P.Ops[0], Walked);  // counts its two levels
    else if ((e = RecordAt(S->PreparedCode(), CodeCount, r, Slots, Count, Globals)))
        Walked = 1;
    if (!e || IsRef(e))
        return nullptr;
    Levels += Walked;
    return e;
}

// Where the reference in p (a by-reference parameter's slot) leads in the
// usual cases, as Follow follows it: a stack reference's step, then the
// global a global's slot refers to, or the element a caller passed as
// a[i], a[k] (RecordAt) or a[i][j] (PairElement), walked again at once in
// the caller's frame (only a caller's: so that a form which writes t
// before its relation reads b never reads t early on b's way). Levels
// grows by the array levels walked. Null for anything else.
TV_ALWAYS_INLINE inline sOp* UsualTarget(sScriptInstance* I, const sOp* r, int& Levels)
{
    const cRuntimeStack& St = I->Stack;
    sOp* const Slots = St.GetBase();
    const long Count = St.GetStackSize();
    if (r->type == OP_TYPE_REF_STACK)
    {
        const unsigned long x = static_cast<unsigned long>(static_cast<long>(r->RefSLiteral));
        if (x >= static_cast<unsigned long>(Count))
            return nullptr;
        r = Slots + x;
    }
    if (!IsRef(r))
        return const_cast<sOp*>(r);
    if (r->type != OP_TYPE_REF_POINT)
        return nullptr;
    if (r->RefPLiteral.Kind == sRefLoc::REF_GLOBAL)
    {
        const cRuntimeStack& G = I->pScript->m_GlobalData;
        sOp* e = GlobalOf(r, G.GetBase(), G.GetStackSize());
        return e && !IsRef(e) ? e : nullptr;
    }
    return r->OffsetIndex < St.GetFrameIndex() ? PassedElement(I, r, Levels) : nullptr;
}

// Variable Index of kind Kind (OPK_LOCAL, OPK_GLOBAL, OPK_ABS) where it
// stands, or where a by-reference parameter leads the usual ways
// (UsualTarget: a global passed by reference, an element a caller passed).
// Null for anything else.
TV_ALWAYS_INLINE inline sOp* UsualVariable(sScriptInstance* I, Uint8 Kind, Sint32 Index, int& Levels)
{
    const cRuntimeStack& St = I->Stack;
    const cRuntimeStack& G = I->pScript->m_GlobalData;
    const sOp* p = DirectSlot(Kind, Index, St.GetBase(), St.GetFrameIndex(), St.GetStackSize(), G.GetBase(),
                              G.GetStackSize());
    return p ? UsualTarget(I, p, Levels) : nullptr;
}

// The same for a by-reference parameter o (a local) the loop did not reach.
TV_ALWAYS_INLINE inline sOp* ParamTarget(sScriptInstance* I, const sCodeOp& o, int& Levels)
{
    return UsualVariable(I, OPK_LOCAL, o.Index, Levels);
}

// A prepared element operand (a[i], a[2], a[i][2], a[i][j]) whose array or
// index a by-reference parameter names, each variable followed the usual
// ways, then indexed. Null for anything else, which the whole walk decides.
TV_ALWAYS_INLINE inline sOp* PreparedUsual(sScriptInstance* I, const sCodeOp& o, int& Levels)
{
    int Walked = o.Kind >= OPK_ELEM2_CONST ? 2 : 1;
    sOp* a = UsualVariable(I, o.SubKind, o.Index, Walked);
    if (!a || a->type != OP_TYPE_ARRAY)
        return nullptr;
    Sint32 i = o.Index2;
    if (o.Kind == OPK_ELEM_VAR || o.Kind >= OPK_ELEM2_VAR)
    {
        const sOp* v = UsualVariable(I, o.SubKind2, o.Index2, Walked);
        if (!v || v->type != OP_TYPE_INT)
            return nullptr;
        i = v->IntLiteral;
    }
    sOp* p;
    if (o.Kind == OPK_ELEM2_VV)
        p = ElementAt(a, i, UsualVariable(I, OPK_LOCAL, o.Index3, Walked));
    else
        p = ElementAt(a, i, o);
    if (p)
        Levels += Walked;
    return p;
}

// StoreAll and ValueAll with a way of the usual cases tried first
// (ChainElement, ParamTarget), apart so that the usual ways keep their
// tail calls.
template <sOp* (*Usual)(sScriptInstance*, const sCodeOp&, int&)>
[[gnu::noinline]] sOp* StoreFirst(sScriptInstance* I, Sint32 ip, const sCodeOp& o, int& Depth)
{
    int Levels = 0;
    if (sOp* p = Usual(I, o, Levels))
    {
        Depth = Levels;
        return p;
    }
    return StoreAll(I, ip, o, Depth);
}

template <sOp* (*Usual)(sScriptInstance*, const sCodeOp&, int&)>
[[gnu::noinline]] const sOp* ValueFirst(sScriptInstance* I, Sint32 ip, const sCodeOp& o)
{
    int Levels = 0;
    if (const sOp* p = Usual(I, o, Levels))
        return p;
    return ValueAll(I, ip, o);
}

// QuickFollow's whole walk, kept apart so that its usual ways save and
// load no more than they use.
[[gnu::noinline]] sOp* FollowWhole(sScriptInstance* I, sOp* p)
{
    int Hops = 0, Levels = 0;
    return Follow(InstanceView(I), p, Hops, Levels);
}

}  // namespace

const sOp* ElementAsItStands(sScriptInstance* I, const sCodeOp& o)
{
    int Levels = 0;
    return o.Kind >= OPK_ELEM_CONST && o.Kind <= OPK_ELEM2_VV ? PreparedUsual(I, o, Levels) : nullptr;
}

const sOp* ElementArgument(sScriptInstance* I, const sOp* r)
{
    int Levels = 0;
    return PassedElement(I, r, Levels);
}

sOp* QuickFollow(sScriptInstance* I, const sOp* p)
{
    int Levels = 0;
    if (sOp* e = UsualTarget(I, p, Levels))
        return e;
    return FollowWhole(I, const_cast<sOp*>(p));
}

void ReleaseSlots(sOp* p, long N)
{
    for (long k = 0; k < N; ++k)
        if (p[k].IsOwned())
            p[k].Free();
}

sOp* FollowRef(const sRunView& V, sOp* p, int& Levels)
{
    int Hops = 0;
    return Follow(V, p, Hops, Levels);
}

sOp* DirectElement(const sRunView& V, const sCodeOp& o, int& Levels)
{
    int Hops = 0;
    return ElementOf(V, o, Hops, Levels);
}

sOp* StoreAside(sScriptInstance* I, Sint32 ip, const sCodeOp& o, int& Depth)
{
    int Levels = 0;
    if (sOp* p = PairElement(I, o, Levels))
    {
        Depth = Levels;
        return p;
    }
    if (o.Kind == OPK_GENERIC)
        return StoreFirst<ChainElement>(I, ip, o, Depth);
    if (o.Kind >= OPK_ELEM_CONST && o.Kind <= OPK_ELEM2_VV)
        return StoreFirst<PreparedUsual>(I, ip, o, Depth);
    if (o.Kind == OPK_LOCAL)
        return StoreFirst<ParamTarget>(I, ip, o, Depth);
    return StoreAll(I, ip, o, Depth);
}

sOp MakeReferenceAside(sScriptInstance* I, const sCodeOp& o)
{
    // An element that resolves as it stands resolves the whole way without
    // a report: its reference is made at once.
    if (o.Kind >= OPK_ELEM_CONST && o.Kind <= OPK_GENERIC && o.pOp->type == OP_TYPE_ELEMENT)
    {
        int Levels = 0;
        if (PairElement(I, o, Levels) || ChainElement(I, o, Levels) || Reach(InstanceView(I), o, Levels))
        {
            sOp Ref;
            Ref.type = OP_TYPE_REF_POINT;
            Ref.RefPLiteral = {sRefLoc::REF_ELEMENT, I->InstrPointer};
            Ref.OffsetIndex = I->Stack.GetFrameIndex();
            return Ref;
        }
    }
    return I->MakeReference(o.pOp);
}

const sOp* ValueAside(sScriptInstance* I, Sint32 ip, const sCodeOp& o)
{
    int Levels = 0;
    if (const sOp* p = PairElement(I, o, Levels))
        return p;
    if (o.Kind == OPK_GENERIC)
        return ValueFirst<ChainElement>(I, ip, o);
    if (o.Kind >= OPK_ELEM_CONST && o.Kind <= OPK_ELEM2_VV)
        return ValueFirst<PreparedUsual>(I, ip, o);
    if (o.Kind == OPK_LOCAL)
        return ValueFirst<ParamTarget>(I, ip, o);
    return ValueAll(I, ip, o);
}

namespace
{

// n characters at p appended to Text (p may lie in Text), when they fit
// the limits. One character within the text's room (a blank, a digit, a
// line's end) goes in without a call into the library.
void AppendChars(sScriptInstance* I, std::string& Text, const char* p, size_t n)
{
    if (!FitsText(I, Text.size() + n) || !I->Reserve(n))
        return;
    if (n == 1 && Text.size() < Text.capacity())
        Text.push_back(*p);
    else
        Text.append(p, n);
}

__attribute__((noinline)) void AppendValue(sScriptInstance* I, std::string& Text, const sOp* t)
{
    std::string Tail;
    t->AppendTo(Tail);
    AppendChars(I, Text, Tail.data(), Tail.size());
}

}  // namespace

void ConcatText(sScriptInstance* I, sOp* d, const sOp* t)
{
    if (d->type == OP_TYPE_STRING)
    {
        // t cannot lie inside a text; a text appended to itself is read
        // before it grows. An integer is written out here ("%i").
        if (t->type == OP_TYPE_STRING)
            AppendChars(I, *d->pStringLiteral, t->pStringLiteral->data(), t->pStringLiteral->size());
        else if (t->type == OP_TYPE_INT)
        {
            char Digits[16];
            const char* End = std::to_chars(Digits, Digits + sizeof(Digits), t->IntLiteral).ptr;
            AppendChars(I, *d->pStringLiteral, Digits, static_cast<size_t>(End - Digits));
        }
        else
            AppendValue(I, *d->pStringLiteral, t);
        return;
    }
    // t may lie inside d (Concat a, a[0]): both texts first.
    std::string Text = d->ToString();
    if (Text.size() <= MAX_TEXT_SIZE)
        t->AppendTo(Text);
    if (FitsText(I, Text.size()) && I->Reserve(Text.size()))
        *d = Text;
}

void CopyTextOver(sScriptInstance* I, sOp* d, const sOp* s)
{
    if (I->MayStore(0, *s))
    {
        *d = *s->pStringLiteral;
        d->OffsetIndex = s->OffsetIndex;
    }
}

}  // namespace interp

using namespace interp;

bool cVirtualMachine::StartInstance(sScriptInstance* I, cScript* pScript, const sFuncNode* pFunc, Sint32 FuncIndex,
                                    const sOp* pArgs, size_t Count, Sint32 Slots) const
{
    // Layout from slot 0: a reference to each global, the arguments, the
    // return address -1, the zeroed locals and the frame marker. All slots
    // are made by one growth and written in place; the global references
    // a previous run left intact are kept.
    const sScriptHeader& H = pScript->m_ScriptHeader;
    I->pScript = nullptr;
    I->InstrPointer = static_cast<Sint32>(pFunc->entrypoint);
    I->_RetVal.SetPlain(OP_TYPE_REG, 0);
    I->IsPaused = false;
    I->PauseEndTime = 0;
    I->MemoryInUse = sScriptInstance::MEMORY_UNKNOWN;
    cRuntimeStack& Stack = I->Stack;
    // The global references from the last run survive below its lowest top.
    long Kept = std::min<long>(I->GlobalRefs, Stack.GetLowTop());
    I->GlobalRefs = 0;
    long G = H.GlobalDataSize < 0 ? 0 : H.GlobalDataSize;
    if (pScript->m_GlobalData.GetStackSize() < G && !pScript->m_GlobalData.SetStackSize(G))
        return false;
    long Locals = static_cast<long>(pFunc->localdatasize);
    long Marker = G + static_cast<long>(Count) + 1 + Locals;
    // The slot count ends as the stack size would make it, grown to hold
    // the frame and the slot above the marker (as PushFrame makes it);
    // slots past the stack size are the integer 0.
    // A stack size past the limit is refused and leaves the slot count.
    long Size = Slots < 0 ? 0 : Slots > MAX_STACK_SLOTS ? Stack.GetStackSize() : Slots;
    long Need = std::max(Size, Marker + 2);
    Stack.ResetStack();
    if (Need > MAX_STACK_SLOTS)
    {
        Stack.SetStackSize(Size);
        return false;
    }
    if (Stack.GetStackSize() > Need)
        Stack.SetStackSize(Need);
    long Before = Stack.GetStackSize();
    if (!Stack.Grow(Need))
        return false;
    sOp* p = Stack.GetBase();
    if (Kept > Before)
        Kept = Before;
    for (long i = Kept; i < G; ++i)
    {
        p[i].SetPlain(OP_TYPE_REF_POINT, sRefLoc::REF_GLOBAL);
        p[i].RefPLiteral.Index = static_cast<Sint32>(i);
    }
    for (size_t i = 0; i < Count; ++i)
        p[G + static_cast<long>(i)] = pArgs[i];
    p[Marker - Locals - 1].SetPlain(OP_TYPE_INSTR_INDEX, -1);
    for (long i = Marker - Locals; i < Marker; ++i)
        p[i].SetPlain(OP_TYPE_INT, 0);
    p[Marker].SetPlain(OP_TYPE_FUNC_INDEX, FuncIndex);
    p[Marker].RefPLiteral.Index = FrameShape(Locals, pFunc->paramcount);
    p[Marker].OffsetIndex = static_cast<Sint32>(Marker + 1);
    if (Marker + 1 >= Size && Marker + 1 < Before)
        p[Marker + 1].SetPlain(OP_TYPE_INT, 0);
    Stack.SetTopIndex(Marker + 1);
    Stack.SetFrameIndex(Marker + 1);
    Stack.MarkLowTop();
    I->GlobalRefs = static_cast<Sint32>(G);
    I->pScript = pScript;
    return true;
}

void cVirtualMachine::ProcessInstruction(sScriptInstance* pInstance) const
{
    Run(pInstance, 1);
}

void cVirtualMachine::Instruction_MOV(sScriptInstance* pInstance) const
{
    Run(pInstance, 1);
}

// Arithmetic and bitwise cases that are not integer op integer: the
// destination's type decides, anything but a number is warned about.
void cVirtualMachine::Arith(sScriptInstance* I, Uint8 Opcode, sOp* d, const sOp* s)
{
    if (!d || !s)
        return;
    if (d->type == OP_TYPE_INT)
    {
        Sint32 a = d->IntLiteral, b = s->ToInt32();
        switch (Opcode)
        {
        case INSTR_ADD: d->IntLiteral = WrapAdd(a, b); break;
        case INSTR_SUB: d->IntLiteral = WrapSub(a, b); break;
        case INSTR_MUL: d->IntLiteral = WrapMul(a, b); break;
        case INSTR_DIV:
            if (b == 0)
                I->VMError(VM_ERROR_DIVBY0);
            else
                d->IntLiteral = (b == -1) ? WrapSub(0, a) : a / b;  // INT_MIN / -1 wraps
            break;
        case INSTR_MOD:
            if (b == 0)
                I->VMError(VM_ERROR_DIVBY0);
            else
                d->IntLiteral = (b == -1) ? 0 : a % b;
            break;
        case INSTR_EXP: d->IntLiteral = FloatToInt32(std::pow(static_cast<double>(a), static_cast<double>(b))); break;
        case INSTR_AND: d->IntLiteral = static_cast<Sint32>(static_cast<Uint32>(a) & static_cast<Uint32>(b)); break;
        case INSTR_OR: d->IntLiteral = static_cast<Sint32>(static_cast<Uint32>(a) | static_cast<Uint32>(b)); break;
        case INSTR_XOR: d->IntLiteral = static_cast<Sint32>(static_cast<Uint32>(a) ^ static_cast<Uint32>(b)); break;
        case INSTR_SHL: d->IntLiteral = static_cast<Sint32>(static_cast<Uint32>(a) << (b & 31)); break;
        case INSTR_SHR: d->IntLiteral = ShiftRight(a, b); break;
        default: break;
        }
        return;
    }
    if (d->type == OP_TYPE_FLOAT && Opcode <= INSTR_EXP && Opcode != INSTR_MOD)
    {
        float a = d->FloatLiteral, b = s->ToFloat();
        switch (Opcode)
        {
        case INSTR_ADD: d->FloatLiteral = a + b; break;
        case INSTR_SUB: d->FloatLiteral = a - b; break;
        case INSTR_MUL: d->FloatLiteral = a * b; break;
        case INSTR_DIV:
            if (b == 0.0f)
                I->VMError(VM_ERROR_DIVBY0);
            else
                d->FloatLiteral = a / b;
            break;
        default: d->FloatLiteral = DoubleToFloat(std::pow(static_cast<double>(a), static_cast<double>(b))); break;
        }
        return;
    }
    I->VMWarning(WARN_ARITH[Opcode]);
}

// The interpreter: runs up to MaxCycles instruction cycles of one instance.
//
// Dispatch uses GCC's labels as values (also in clang): every handler
// ends in its own copy of the dispatch jump, which the processor predicts
// far better than the single jump of a switch. A handler finishes with
// NEXT(), or with END() when the instance has ended.
Uint32 cVirtualMachine::Run(sScriptInstance* I, Uint32 MaxCycles, bool Blocking) const
{
    // A blocking call runs to its end: its loop counts no cycles.
    try
    {
        if (MaxCycles == RUN_TO_END)
            return RunLoop<RUN_BLOCKING>(I, MaxCycles);
        return Blocking ? RunLoop<RUN_BLOCKING_COUNTED>(I, MaxCycles) : RunLoop<RUN_SLICED>(I, MaxCycles);
    }
    catch (const std::bad_alloc&)
    {
        // The budget leaves room, the machine did not: the instance ends,
        // as its state after a half-done instruction is not known.
        I->VMError(VM_ERROR_MEMORY);
        I->pScript = nullptr;
        I->InstrPointer = -1;
        I->Faulted = true;
        return 0;
    }
}


void cVirtualMachine::SetArraySize(sScriptInstance* I, sOp* d, int Depth, Sint32 n)
{
    if (n > MAX_ARRAY_SIZE)
    {
        I->VMWarning("Array size " + std::to_string(n) + " is above the limit of " + std::to_string(MAX_ARRAY_SIZE));
        return;
    }
    if (d->type == OP_TYPE_ARRAY)
    {
        std::vector<sOp>& E = d->pArrayLiteral->Elements;
        if (n > 0 && static_cast<size_t>(n) > E.capacity() &&
            !I->Reserve((static_cast<size_t>(n) - E.capacity()) * sizeof(sOp)))
            return;
        if (n > 0)
            d->pArrayLiteral->SetSize(static_cast<unsigned>(n));
        else if (!d->pArrayLiteral->Elements.empty())
        {
            sOp First(std::move(d->pArrayLiteral->Elements[0]));  // taken before the array goes
            *d = std::move(First);
        }
        else
            *d = 0;
    }
    else if (d->type != OP_TYPE_ELEMENT && d->type != OP_TYPE_REG_ELEMENT && n >= 1)
    {
        if (Depth + 1 > MAX_ARRAY_NESTING)
            I->VMError(VM_ERROR_NESTING);
        else if (I->Reserve(sizeof(sArray) + static_cast<size_t>(n) * sizeof(sOp)))
            *d = sArray(static_cast<unsigned>(n));
    }
}

}  // namespace ZOLT
