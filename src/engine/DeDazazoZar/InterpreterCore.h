// What the interpreter's translation units share: the run loop's
// helpers (RunLoop.inc, compiled once per run mode) and the rules the
// rest of the interpreter (Interpreter.cpp) applies too.
#ifndef TV_ZOLT_INTERPRETERCORE_H
#define TV_ZOLT_INTERPRETERCORE_H

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "DeDazazoZar/VirtualMachine.h"


#if defined(__GNUC__)
#define TV_ALWAYS_INLINE __attribute__((always_inline))
// The usual way through a quick or fused form (plain numbers): laid out
// straight on, the rest aside.
#define TV_USUAL(x) __builtin_expect(!!(x), 1)
#else
#define TV_ALWAYS_INLINE
#define TV_USUAL(x) (x)
#endif

namespace ZOLT
{
namespace interp
{

// Stands for a stack that has no slots yet: guard slots of no type, as
// below every stack's slot 0 (see STACK_GUARD_SLOTS), and nothing above.
struct sNoSlots
{
    sOp Guard[STACK_GUARD_SLOTS];
    sNoSlots()
    {
        for (sOp& g : Guard)
            g.type = OP_TYPE_COUNT;
    }
    ~sNoSlots()
    {
        for (sOp& g : Guard)
            g.type = OP_TYPE_INT;  // owns nothing
    }
    sOp* Base() { return Guard + STACK_GUARD_SLOTS; }
};
extern sNoSlots g_NoSlots;

// A frame's locals and parameters, packed into a marker's spare half:
// locals above 2^23 never fit a stack, parameters are 8-bit.
inline Sint32 FrameShape(long Locals, long Params)
{
    return static_cast<Sint32>((static_cast<Uint32>(Locals) << 8) | (static_cast<Uint32>(Params) & 0xFF));
}

TV_ALWAYS_INLINE inline bool IsRef(const sOp* p)
{
    return static_cast<Uint8>(p->type - OP_TYPE_REF_POINT) <= OP_TYPE_REF_STACK - OP_TYPE_REF_POINT;
}

// How text a orders against b as strcmp orders them, as a rank: 0 (less),
// 1 (equal) or 2 (greater), the bit of a relation's order mask
// (sCode::FastRel, FAST_RELATION_ORDERS) that decides it. The first bytes are
// compared at once: texts that differ mostly differ there, and the call
// is the larger part of a short comparison.
TV_ALWAYS_INLINE inline int TextRank(const std::string& a, const std::string& b)
{
    const unsigned char x = static_cast<unsigned char>(a.c_str()[0]);
    const unsigned char y = static_cast<unsigned char>(b.c_str()[0]);
    if (x != y)
        return x < y ? 0 : 2;
    if (x == 0)
        return 1;
    const int c = std::strcmp(a.c_str() + 1, b.c_str() + 1);
    return c < 0 ? 0 : c == 0 ? 1 : 2;
}

// Element i of E (i taken as unsigned, so a negative index is out of
// range), or null. The element's address is compared with the end's, so
// the count is never divided out of the vector's bounds.
TV_ALWAYS_INLINE inline sOp* Within(std::vector<sOp>& E, Sint32 i)
{
    const uintptr_t Begin = reinterpret_cast<uintptr_t>(E.data());
    const uintptr_t At = Begin + static_cast<uintptr_t>(static_cast<Uint32>(i)) * sizeof(sOp);
    if (At >= Begin + E.size() * sizeof(sOp))
        return nullptr;
#if defined(__GNUC__)
    if (At == 0)  // never: an element of a non-empty vector (lets callers' null tests fold)
        __builtin_unreachable();
#endif
    return reinterpret_cast<sOp*>(At);
}

// Element i of the plain array a, and for a record's field (OPK_ELEM2_x)
// its element o.Index3: the storage, or null when an index lies out of
// range or the record is no array (an element is never followed).
TV_ALWAYS_INLINE inline sOp* ElementAt(sOp* a, Sint32 i, const sCodeOp& o)
{
    sOp* p = Within(a->pArrayLiteral->Elements, i);
    if (!p || o.Kind < OPK_ELEM2_CONST)
        return p;
    if (p->type != OP_TYPE_ARRAY)
        return nullptr;
    return Within(p->pArrayLiteral->Elements, o.Index3);
}

// The same for a[v][w] (OPK_ELEM2_VV) with w the value in j.
TV_ALWAYS_INLINE inline sOp* ElementAt(sOp* a, Sint32 i, const sOp* j)
{
    sOp* p = Within(a->pArrayLiteral->Elements, i);
    if (!p || p->type != OP_TYPE_ARRAY || !j || j->type != OP_TYPE_INT)
        return nullptr;
    return Within(p->pArrayLiteral->Elements, j->IntLiteral);
}

struct sRunView;
// Where the reference in p finally leads, when plain all the way: a stack
// reference to its slot, a global reference to the global, a reference to
// an element to the element as the full resolution walks it again in the
// frame it was taken in (arrays within bounds, integer indices). Null when
// anything on the way is not plain; the full resolution then reports.
// Levels grows by the array levels walked, as the full resolution's
// ResolvedDepth does. Allocates nothing.
sOp* FollowRef(const sRunView& V, sOp* p, int& Levels);

// The slot of variable Index of kind Kind (OPK_LOCAL, OPK_GLOBAL,
// OPK_ABS), a stack reference in it (a by-reference parameter) followed one
// step at once; null when out of bounds. What it gives may still be a
// reference, for FollowRef.
TV_ALWAYS_INLINE inline sOp* DirectSlot(Uint8 Kind, Sint32 Index, sOp* Slots, long Frame, long Count, sOp* GBase,
                                        long GCount)
{
    sOp* p;
    if (Kind == OPK_LOCAL)
    {
        unsigned long a = static_cast<unsigned long>(Frame + Index);
        if (a >= static_cast<unsigned long>(Count))
            return nullptr;
        p = &Slots[a];
    }
    else if (Kind == OPK_GLOBAL)  // the instance's slot Index refers to global Index
    {
        if (static_cast<unsigned long>(Index) >= static_cast<unsigned long>(GCount))
            return nullptr;
        p = &GBase[Index];
    }
    else if (Kind == OPK_ABS)
    {
        if (static_cast<unsigned long>(Index) >= static_cast<unsigned long>(Count))
            return nullptr;
        p = &Slots[Index];
    }
    else
        return nullptr;
    if (p->type == OP_TYPE_REF_STACK)  // a by-reference parameter: one step to its slot
    {
        unsigned long r = static_cast<unsigned long>(static_cast<long>(p->RefSLiteral));
        if (r >= static_cast<unsigned long>(Count) || Slots + r == p)
            return nullptr;
        p = Slots + r;
    }
    return p;
}

// A run's state as operand resolution reads it, copied from the run loop's
// own (RunLoop.inc): what the helpers kept out of the loop's body work on.
struct sRunView
{
    sScriptInstance* I;
    sOp* Slots;
    long Frame;
    long Count;
    sOp* GBase;
    long GCount;
    const cScript* S;
    const sCode* CodeBase;
    Uint32 CodeCount;

    // Variable Index of kind Kind (OPK_LOCAL, OPK_GLOBAL, OPK_ABS), a
    // by-reference parameter followed to its storage (FollowRef, which adds
    // the array levels it walks to Levels); null when out of bounds or not
    // plain.
    TV_ALWAYS_INLINE sOp* Direct(Uint8 Kind, Sint32 Index, int& Levels) const
    {
        sOp* p = DirectSlot(Kind, Index, Slots, Frame, Count, GBase, GCount);
        return !p || TV_USUAL(!IsRef(p)) ? p : FollowRef(*this, p, Levels);
    }
    // The same without the reference chains: null where FollowRef would be
    // needed (what the run loop inlines; the rest goes out of line).
    TV_ALWAYS_INLINE sOp* Direct(Uint8 Kind, Sint32 Index) const
    {
        sOp* p = DirectSlot(Kind, Index, Slots, Frame, Count, GBase, GCount);
        return !p || TV_USUAL(!IsRef(p)) ? p : nullptr;
    }
};

// The global a global's reference slot p (slots below the first frame)
// refers to, which a by-reference parameter naming a global reaches in one
// step; null for anything else.
TV_ALWAYS_INLINE inline sOp* GlobalOf(const sOp* p, sOp* GBase, long GCount)
{
    if (p->type != OP_TYPE_REF_POINT || p->RefPLiteral.Kind != sRefLoc::REF_GLOBAL ||
        static_cast<unsigned long>(static_cast<long>(p->RefPLiteral.Index)) >= static_cast<unsigned long>(GCount))
        return nullptr;
    return GBase + p->RefPLiteral.Index;
}

// The record a by-reference parameter r names when the caller passed an
// element a[i] of one of its own locals or of a global array (PushR a[i]):
// the element walked again in the caller's frame, as the full resolution
// walks it, when plain; null otherwise. Globals() gives the globals' base
// and count, asked for only for a global array.
template <class GlobalsFn>
TV_ALWAYS_INLINE inline sOp* RecordAt(const sCode* CodeBase, Uint32 CodeCount, const sOp* r, sOp* Slots, long Count,
                                      GlobalsFn Globals)
{
    if (r->type != OP_TYPE_REF_POINT || r->RefPLiteral.Kind != sRefLoc::REF_ELEMENT ||
        static_cast<Uint32>(r->RefPLiteral.Index) >= CodeCount)
        return nullptr;
    const sCode& P = CodeBase[r->RefPLiteral.Index];
    const sCodeOp& e = P.Ops[1];  // the element's shape when it fits (cScript::Prepare)
    if (P.Opcode != INSTR_PUSHR || (e.Kind != OPK_ELEM_CONST && e.Kind != OPK_ELEM_VAR))
        return nullptr;
    const long F = r->OffsetIndex;
    sOp* a;
    if (e.SubKind == OPK_LOCAL)
    {
        const unsigned long b = static_cast<unsigned long>(F + e.Index);
        if (b >= static_cast<unsigned long>(Count))
            return nullptr;
        a = Slots + b;
    }
    else  // a global array: Prepare names no other
    {
        const std::pair<sOp*, long> G = Globals();
        if (static_cast<unsigned long>(static_cast<long>(e.Index)) >= static_cast<unsigned long>(G.second))
            return nullptr;
        a = G.first + e.Index;
    }
    if (a->type != OP_TYPE_ARRAY)
        return nullptr;
    Sint32 i = e.Index2;
    if (e.Kind == OPK_ELEM_VAR)
    {
        unsigned long v = static_cast<unsigned long>(F + e.Index2);
        if (v >= static_cast<unsigned long>(Count) || Slots[v].type != OP_TYPE_INT)
            return nullptr;
        i = Slots[v].IntLiteral;
    }
    return Within(a->pArrayLiteral->Elements, i);
}

// Where the reference in p (a by-reference parameter's slot) finally
// leads, as FollowRef finds it: the usual ways at once (a stack reference's
// slot, the global a global's slot refers to, the element a caller passed;
// UsualTarget in Interpreter.cpp), every other by the whole walk. Null when
// not plain; never reports. Taken from the instance's own state, so that
// the many places the loop names them pass no more than they hold.
sOp* QuickFollow(sScriptInstance* I, const sOp* p);

// Element operand o of a prepared kind where it stands, reached the usual
// ways (a by-reference parameter's step, a global passed by reference, an
// element a caller passed); null for anything else. Never reports.
const sOp* ElementAsItStands(sScriptInstance* I, const sCodeOp& o);

// The element a host call's argument r names when its PushR took a[i],
// a[k] or a[i][j] of the calling frame's locals or of a global array,
// walked again as the full resolution walks it; null for anything else,
// which the full resolution decides.
const sOp* ElementArgument(sScriptInstance* I, const sOp* r);

// Releases what the N slots from p own, as a call releases the slots its
// new frame is written over (the texts a callee's locals kept from its
// last call); kept out of the loop's body.
void ReleaseSlots(sOp* p, long N);

// Operand resolution kept out of the run loop's body (Interpreter.cpp):
// one copy serves every handler of every run mode.
// The element operand o as FollowRef reaches storage, when plain all the
// way; null otherwise. Levels grows by the array levels walked.
sOp* DirectElement(const sRunView& V, const sCodeOp& o, int& Levels);
// What the loop's Store and Value do not reach at once: elements, and
// every operand that is not plain, which takes the instance's full
// resolution as instruction ip (which reports what is wrong). Depth: the
// array levels above the storage found.
sOp* StoreAside(sScriptInstance* I, Sint32 ip, const sCodeOp& o, int& Depth);
const sOp* ValueAside(sScriptInstance* I, Sint32 ip, const sCodeOp& o);
// What PushR o makes of an operand that is no variable, as the instance's
// MakeReference makes it (InstrPointer the PushR): an element reached as
// it stands without the whole resolution.
sOp MakeReferenceAside(sScriptInstance* I, const sCodeOp& o);

inline Sint32 WrapAdd(Sint32 a, Sint32 b)
{
    return static_cast<Sint32>(static_cast<Uint32>(a) + static_cast<Uint32>(b));
}
inline Sint32 WrapSub(Sint32 a, Sint32 b)
{
    return static_cast<Sint32>(static_cast<Uint32>(a) - static_cast<Uint32>(b));
}
inline Sint32 WrapMul(Sint32 a, Sint32 b)
{
    return static_cast<Sint32>(static_cast<Uint32>(a) * static_cast<Uint32>(b));
}

// Arithmetic shift right by b mod 32, written out so that it does not
// rest on the implementation's choice for negative values.
inline Sint32 ShiftRight(Sint32 a, Sint32 b)
{
    Uint32 u = static_cast<Uint32>(a), Shift = static_cast<Uint32>(b & 31);
    Uint32 r = u >> Shift;
    if ((u & 0x80000000u) && Shift)
        r |= ~(0xFFFFFFFFu >> Shift);
    return static_cast<Sint32>(r);
}

enum COMPARISON
{
    CMP_E,
    CMP_NE,
    CMP_G,
    CMP_L,
    CMP_GE,
    CMP_LE
};

// Relation Kind (COMPARISON) of a against b: the type of a decides and b is
// converted to it.
bool Compare(int Kind, const sOp& a, const sOp& b);

// The warning of each arithmetic and bitwise opcode, by opcode.
extern const char* const WARN_ARITH[INSTR_SHR + 1];

// Mov d, s with s a text: copied in place when d is another text with the
// room for it, which needs no new memory (and so no budget check); false,
// with d unchanged, otherwise.
TV_ALWAYS_INLINE inline bool CopyTextInPlace(sOp* d, const sOp* s)
{
    if (d->type != OP_TYPE_STRING || d == s || s->pStringLiteral->size() > d->pStringLiteral->capacity())
        return false;
    d->pStringLiteral->assign(*s->pStringLiteral);
    d->OffsetIndex = s->OffsetIndex;
    return true;
}

// A text of Size characters may be made; otherwise a VM error.
inline bool FitsText(sScriptInstance* I, size_t Size)
{
    if (Size <= MAX_TEXT_SIZE)
        return true;
    I->VMError(VM_ERROR_TEXT);
    return false;
}

// Concat d, t on resolved operands: t's text appended to d's, or d made
// the text of both.
void ConcatText(sScriptInstance* I, sOp* d, const sOp* t);
// Mov d, s with s a text and d a number: a copy within the memory budget
// (refused with a report at I->InstrPointer, d unchanged), as the
// ordinary Mov makes it.
void CopyTextOver(sScriptInstance* I, sOp* d, const sOp* s);

}  // namespace interp
}  // namespace ZOLT

#endif
