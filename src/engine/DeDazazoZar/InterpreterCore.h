// What the interpreter's translation units share: the run loop's
// helpers (RunLoop.inc, compiled once per run mode) and the rules the
// rest of the interpreter (Interpreter.cpp) applies too.
#ifndef TV_ZOLT_INTERPRETERCORE_H
#define TV_ZOLT_INTERPRETERCORE_H

#include <cstdint>
#include <cstring>
#include <string>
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

// The storage an element operand (a[i], a[i][k], e[k] with e a reference)
// names when every step of the way is plain: arrays within bounds, integer
// indices, references to slots, to globals or to elements that lead to
// such. It is the storage the instance's full resolution gives; null sends
// the caller to that resolution, which reports whatever is wrong. Levels
// counts the array levels walked, as the full resolution's ResolvedDepth.
struct sPlainWalk
{
    // References followed on one walk; past it the full resolution, with
    // its own cycle limit, decides.
    static constexpr int MAX_HOPS = 4;

    sOp* Slots;
    long Count;
    sOp* GBase;
    long GCount;
    const cScript* S;

    sOp* Slot(long i, long Frame) const
    {
        unsigned long a = static_cast<unsigned long>(i < 0 ? i + Frame : i);
        return a < static_cast<unsigned long>(Count) ? Slots + a : nullptr;
    }

    sOp* Follow(sOp* p, int& Hops, int& Levels) const
    {
        while (IsRef(p))
        {
            if (++Hops > MAX_HOPS)
                return nullptr;
            sOp* q = nullptr;
            if (p->type == OP_TYPE_REF_STACK)
                q = Slot(p->RefSLiteral, 0);  // absolute: a negative index is no slot
            else if (p->RefPLiteral.Kind == sRefLoc::REF_GLOBAL)
            {
                unsigned long g = static_cast<unsigned long>(static_cast<long>(p->RefPLiteral.Index));
                q = g < static_cast<unsigned long>(GCount) ? GBase + g : nullptr;
            }
            else if (p->RefPLiteral.Kind == sRefLoc::REF_ELEMENT)
            {
                unsigned long At = static_cast<unsigned long>(static_cast<long>(p->RefPLiteral.Index));
                if (At >= S->m_InstrStream.size())
                    return nullptr;
                const sInstr& In = S->m_InstrStream[At];
                if (In.opcode != INSTR_PUSHR || In.oplist.empty() || In.oplist[0].type != OP_TYPE_ELEMENT)
                    return nullptr;
                q = Walk(&In.oplist[0], p->OffsetIndex, Hops, Levels);
            }
            if (!q || q == p)
                return nullptr;
            p = q;
        }
        return p;
    }

    sOp* Walk(const sOp* pOp, long Frame, int& Hops, int& Levels) const
    {
        const sElement* n = pOp->pElementLiteral;
        sOp* p = n ? Slot(n->StackIndex, Frame) : nullptr;
        if (p)
            p = Follow(p, Hops, Levels);
        for (; p && n; n = n->pNext)
        {
            if (p->type != OP_TYPE_ARRAY)
                return nullptr;
            Sint32 k;
            if (n->ElementType == sElement::TYPE_NONE)
                k = n->Index;
            else if (n->ElementType == sElement::TYPE_STACK_INDEX)
            {
                const sOp* v = Slot(n->Index, Frame);
                if (v && v->type == OP_TYPE_REF_STACK)
                {
                    const sOp* r = Slot(v->RefSLiteral, 0);
                    v = r != v ? r : nullptr;
                }
                if (!v || v->type != OP_TYPE_INT)
                    return nullptr;
                k = v->IntLiteral;
            }
            else
                return nullptr;
            std::vector<sOp>& E = p->pArrayLiteral->Elements;
            if (static_cast<Uint32>(k) >= E.size())
                return nullptr;
            p = &E[static_cast<Uint32>(k)];
            ++Levels;
        }
        return p;
    }
};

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
    // by-reference parameter followed one step to its slot; null when out
    // of bounds or not plain.
    TV_ALWAYS_INLINE sOp* Direct(Uint8 Kind, Sint32 Index) const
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
        return IsRef(p) ? nullptr : p;
    }
};

// The record a by-reference parameter r names when the caller passed an
// element a[i] of its own locals (PushR a[i]): the element walked again in
// the caller's frame, as the full resolution walks it, when plain; null
// otherwise.
TV_ALWAYS_INLINE inline sOp* RecordAt(const sCode* CodeBase, Uint32 CodeCount, const sOp* r, sOp* Slots, long Count)
{
    if (r->type != OP_TYPE_REF_POINT || r->RefPLiteral.Kind != sRefLoc::REF_ELEMENT ||
        static_cast<Uint32>(r->RefPLiteral.Index) >= CodeCount)
        return nullptr;
    const sCode& P = CodeBase[r->RefPLiteral.Index];
    const sCodeOp& e = P.Ops[1];  // the element's shape when it fits (cScript::Prepare)
    if (P.Opcode != INSTR_PUSHR || (e.Kind != OPK_ELEM_CONST && e.Kind != OPK_ELEM_VAR))
        return nullptr;
    const long F = r->OffsetIndex;
    unsigned long b = static_cast<unsigned long>(F + e.Index);
    if (b >= static_cast<unsigned long>(Count) || Slots[b].type != OP_TYPE_ARRAY)
        return nullptr;
    Sint32 i = e.Index2;
    if (e.Kind == OPK_ELEM_VAR)
    {
        unsigned long v = static_cast<unsigned long>(F + e.Index2);
        if (v >= static_cast<unsigned long>(Count) || Slots[v].type != OP_TYPE_INT)
            return nullptr;
        i = Slots[v].IntLiteral;
    }
    return Within(Slots[b].pArrayLiteral->Elements, i);
}

// Operand resolution kept out of the run loop's body (Interpreter.cpp):
// one copy serves every handler of every run mode.
// The element operand o (OPK_ELEM_x) as its prepared kinds reach it, when
// plain all the way; null otherwise. RefLevels becomes 1 when the array
// came through a record passed by reference (an array level above it).
sOp* DirectElement(const sRunView& V, const sCodeOp& o, int& RefLevels);
// What the loop's Store and Value do not reach at once: elements, and
// every operand that is not plain, which takes the instance's full
// resolution as instruction ip (which reports what is wrong). Depth: the
// array levels above the storage found.
sOp* StoreAside(const sRunView& V, Sint32 ip, const sCodeOp& o, int& Depth);
const sOp* ValueAside(const sRunView& V, Sint32 ip, const sCodeOp& o);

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

// A text of Size characters may be made; otherwise a VM error.
inline bool FitsText(sScriptInstance* I, size_t Size)
{
    if (Size <= MAX_TEXT_SIZE)
        return true;
    I->VMError(VM_ERROR_TEXT);
    return false;
}

}  // namespace interp
}  // namespace ZOLT

#endif
