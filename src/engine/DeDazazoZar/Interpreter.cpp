// The interpreter: frame layout, instruction execution and the
// arithmetic and comparison rules of the instruction set. RunLoop is the
// reference loop, one handler per opcode; the fused forms' handlers
// (FastFormsExec.inc) are included into it because labels as values only
// reach within one function.
#include "DeDazazoZar/VirtualMachine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "framework/Logger.h"
#include "framework/Util.h"
#include "DeDazazoZar/FastFormsExec.h"
#include "DeDazazoZar/HostCall.h"

namespace ZOLT
{

#if defined(__GNUC__)
#define TV_ALWAYS_INLINE __attribute__((always_inline))
// The usual way through a quick or fused form (plain numbers): laid out
// straight on, the rest aside.
#define TV_USUAL(x) __builtin_expect(!!(x), 1)
#else
#define TV_ALWAYS_INLINE
#define TV_USUAL(x) (x)
#endif

namespace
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
sNoSlots g_NoSlots;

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

int CompareText(const sOp& a, const sOp& b)
{
    if (b.type == OP_TYPE_STRING)
        return std::strcmp(a.pStringLiteral->c_str(), b.pStringLiteral->c_str());
    return std::strcmp(a.pStringLiteral->c_str(), b.ToString().c_str());
}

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

// A text of Size characters may be made; otherwise a VM error.
bool FitsText(sScriptInstance* I, size_t Size)
{
    if (Size <= MAX_TEXT_SIZE)
        return true;
    I->VMError(VM_ERROR_TEXT);
    return false;
}

}  // namespace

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
        return 0;
    }
}

template <int Mode>
Uint32 cVirtualMachine::RunLoop(sScriptInstance* I, Uint32 MaxCycles) const
{
    cScript* S = I->pScript;
    if (!S)
        return 0;
    const std::vector<sCode>& CodeVec = S->GetCode();
    const sCode* const Code = CodeVec.data();
    const Uint32 N = static_cast<Uint32>(CodeVec.size() - 1);  // the entry at N is CODE_END
    cRuntimeStack& Stack = I->Stack;
    Sint32 ip = I->InstrPointer;
    Sint32 Next = ip;
    Uint32 Cycles = 0;
    // The entry being run, Room and the frame pointer FP (see below).
    // GCC's allocator, faced with a function of some thousand paths,
    // otherwise keeps them in memory: named registers (callee-saved, so
    // calls out leave them) keep every form from reloading them.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wregister"
    register const sCode* pC asm("r13") = nullptr;
    register long Room asm("r12") = -1;
    register sOp* FP asm("r15") = nullptr;
#pragma GCC diagnostic pop
#else
    const sCode* pC = nullptr;
    long Room = -1;
    sOp* FP = nullptr;
#endif

    // Operand resolution. The kinds decided when the code was prepared let
    // the common cases (a variable holding plain data, a literal, _RetVal,
    // a[i] in bounds) go straight to their slot; everything else, and
    // every case that must report something, takes the instance's full
    // resolution. Slot and global arenas never move; frame and slot count
    // are cached here and reloaded (SYNC) after anything that moves them.
    sOp* Slots = nullptr;
    long Frame = 0, Count = 0;
    sOp* GBase = nullptr;
    long GCount = 0;
    // Fused forms reach their locals at FP + offset without a check of
    // their own when Room, the frame's distance from slot 0, is at least
    // the form's FastReach (-1 when the frame lies beyond the slots; slots
    // are only ever added during a run, and every change is followed by SYNC).
    // FP is declared with pC above.
    // A return at or below the globals ends the run (the image does not
    // change while it runs).
    const Sint32 GlobalSize = S->m_ScriptHeader.GlobalDataSize;
    // A return's top above this is above the globals and not below 0.
    const long LowestTop = std::max<long>(GlobalSize, -1);
#define SYNC()                                            \
    do                                                    \
    {                                                     \
        Slots = Stack.GetBase();                          \
        if (!Slots)                                       \
            Slots = g_NoSlots.Base();                     \
        Frame = Stack.GetFrameIndex();                    \
        Count = Stack.GetStackSize();                     \
        Room = Frame >= 0 && Frame <= Count ? Frame : -1; \
        FP = Room >= 0 ? Slots + Frame : Slots;           \
        GBase = S->m_GlobalData.GetBase();                \
        GCount = S->m_GlobalData.GetStackSize();          \
    } while (false)
#define SETFRAME(f) \
    (Frame = (f), Room = Frame >= 0 && Frame <= Count ? Frame : -1, FP = Room >= 0 ? Slots + Frame : Slots)
    SYNC();
    auto Direct = [&](Uint8 Kind, Sint32 Index) TV_ALWAYS_INLINE -> sOp*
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
    };
    // An element operand the prepared kinds do not cover (more than one
    // index, a base reached through a reference), when plain all the way.
    auto WalkElement = [&](const sOp* pOp, int& Levels) -> sOp*
    {
        if (pOp->type != OP_TYPE_ELEMENT)
            return nullptr;
        int Hops = 0;
        return sPlainWalk{Slots, Count, GBase, GCount, S}.Walk(pOp, Frame, Hops, Levels);
    };
    // The record a by-reference parameter names when the caller passed an
    // element a[i] of its own locals (PushR a[i]): the element walked again
    // in the caller's frame, as the full resolution walks it, when plain.
    // It sets RefLevels, the array level walked (Store clears it).
    const sCode* const CodeBase = Code;
    const Uint32 CodeCount = static_cast<Uint32>(S->m_InstrStream.size());
    // Slots and Count come as arguments (not through the closure): this
    // runs at every use of such a parameter.
    int RefLevels = 0;
    auto RecordOf = [CodeBase, CodeCount, &RefLevels](const sOp* r, sOp* Slots, long Count) -> sOp*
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
        sOp* p = Within(Slots[b].pArrayLiteral->Elements, i);
        if (p)
            RefLevels = 1;
        return p;
    };
    auto DirectElement = [&](const sCodeOp& o) TV_ALWAYS_INLINE -> sOp*
    {
        sOp* a = Direct(o.SubKind, o.Index);
        if (!a && o.SubKind == OPK_LOCAL)
        {
            unsigned long s = static_cast<unsigned long>(Frame + o.Index);
            if (s < static_cast<unsigned long>(Count))
                a = RecordOf(Slots + s, Slots, Count);
        }
        if (!a || a->type != OP_TYPE_ARRAY)
            return nullptr;
        Sint32 i = o.Index2;
        if (o.Kind == OPK_ELEM_VAR || o.Kind == OPK_ELEM2_VAR)
        {
            const sOp* v = Direct(o.SubKind2, o.Index2);
            if (!v || v->type != OP_TYPE_INT)
                return nullptr;
            i = v->IntLiteral;
        }
        return ElementAt(a, i, o);
    };
    // An element operand of a quick form (see QUICK_FORM), Base the frame
    // pointer: its array and index locals lie within the frame (checked
    // against QuickReach).
    // Null when anything is not plain; the ordinary handler then decides.
    auto QuickArray = [&](const sCodeOp& o, sOp* Base) TV_ALWAYS_INLINE -> sOp*
    {
        sOp* a = Base + o.Index;
        if (a->type != OP_TYPE_ARRAY)
        {
            // A by-reference parameter: a slot one step away, or the
            // record the caller passed.
            if (a->type == OP_TYPE_REF_STACK)
            {
                unsigned long r = static_cast<unsigned long>(static_cast<long>(a->RefSLiteral));
                if (r >= static_cast<unsigned long>(Count) || Slots + r == a)
                    return nullptr;
                a = Slots + r;
            }
            else
                a = RecordOf(a, Slots, Count);
            if (!a || a->type != OP_TYPE_ARRAY)
                return nullptr;
        }
        return a;
    };
    // The record whose fields two element operands sharing it (SameRecord)
    // name: the array itself for a[k], element a[i] for a[i][k]; null when
    // not plain.
    auto QuickRecord = [&](const sCodeOp& o, sOp* Base) TV_ALWAYS_INLINE -> sOp*
    {
        sOp* a = QuickArray(o, Base);
        if (!a || o.Kind == OPK_ELEM_CONST)
            return a;
        Sint32 i = o.Index2;
        if (o.Kind == OPK_ELEM2_VAR)
        {
            const sOp* v = Base + o.Index2;
            if (v->type != OP_TYPE_INT)
                return nullptr;
            i = v->IntLiteral;
        }
        sOp* p = Within(a->pArrayLiteral->Elements, i);
        return p && p->type == OP_TYPE_ARRAY ? p : nullptr;
    };
    auto QuickElement = [&](const sCodeOp& o, sOp* Base) TV_ALWAYS_INLINE -> sOp*
    {
        sOp* a = QuickArray(o, Base);
        if (!a)
            return nullptr;
        Sint32 i = o.Index2;
        if (o.Kind == OPK_ELEM_VAR || o.Kind == OPK_ELEM2_VAR)
        {
            const sOp* v = Base + o.Index2;
            if (v->type != OP_TYPE_INT)
                return nullptr;
            i = v->IntLiteral;
        }
        return ElementAt(a, i, o);
    };
    // A form's field operand o (sCode::RecordRead): element Field of its
    // record, which is looked up unless an entry before handed it on
    // (Record not null); Record is left as the record, for the next.
    auto QuickField = [&](const sCodeOp& o, Sint32 Field, sOp* Base, sOp*& Record) TV_ALWAYS_INLINE -> sOp*
    {
        if (!Record)
            Record = QuickRecord(o, Base);
        return Record ? Within(Record->pArrayLiteral->Elements, Field) : nullptr;
    };
    // Blocking runs: the record the entry before handed to entry P (see
    // sCode::pShareNext). Taken at once, so that it is never left for an
    // entry reached another way; valid because nothing ran in between.
    sOp* SharedRecord = nullptr;
    const sCode* SharedFor = nullptr;
    // Array levels above the storage the last Store returned: a copy of
    // an array placed there must keep the whole nest within its bound.
    int StoreDepth = 0;
    auto Store = [&](const sCodeOp& o) TV_ALWAYS_INLINE -> sOp*
    {
        sOp* p = nullptr;
        StoreDepth = 0;
        if (o.Kind == OPK_LOCAL)
            p = Direct(OPK_LOCAL, o.Index);
        else
            switch (o.Kind)
            {
            case OPK_NONE: return nullptr;
            case OPK_REG: return &I->_RetVal;
            case OPK_GLOBAL:
            case OPK_ABS: p = Direct(o.Kind, o.Index); break;
            case OPK_ELEM_CONST:
            case OPK_ELEM_VAR:
            case OPK_ELEM2_CONST:
            case OPK_ELEM2_VAR:
                RefLevels = 0;
                p = DirectElement(o);
                StoreDepth = (o.Kind >= OPK_ELEM2_CONST ? 2 : 1) + RefLevels;
                break;
            default: break;
            }
        if (p)
            return p;
        if (o.Kind >= OPK_ELEM_CONST)
        {
            int Levels = 0;
            p = WalkElement(o.pOp, Levels);
            if (p)
            {
                StoreDepth = Levels;
                return p;
            }
        }
        I->InstrPointer = ip;
        p = I->ResolveLValue(o.pOp);
        StoreDepth = I->ResolvedDepth;
        return p;
    };
    auto Value = [&](const sCodeOp& o) TV_ALWAYS_INLINE -> const sOp*
    {
        const sOp* p = nullptr;
        if (o.Kind == OPK_LOCAL)
            p = Direct(OPK_LOCAL, o.Index);
        else if (o.Kind == OPK_CONST)
            return o.pOp;
        else
            switch (o.Kind)
            {
            case OPK_NONE: return nullptr;
            case OPK_REG: return &I->_RetVal;
            case OPK_GLOBAL:
            case OPK_ABS: p = Direct(o.Kind, o.Index); break;
            case OPK_ELEM_CONST:
            case OPK_ELEM_VAR:
            case OPK_ELEM2_CONST:
            case OPK_ELEM2_VAR: p = DirectElement(o); break;
            default: break;
            }
        if (p)
            return p;
        if (o.Kind >= OPK_ELEM_CONST)
        {
            int Levels = 0;
            p = WalkElement(o.pOp, Levels);
            if (p)
                return p;
        }
        I->InstrPointer = ip;
        return I->ResolveValue(o.pOp);
    };

    // Indexed by opcode, then the entries for "does nothing" (INSTR_COUNT)
    // and for the end of the stream (CODE_END).
    static void* const Labels[] = {
#define TV_ZOLT_X(Name, Mnemonic, CompilerMnemonic, Operands, Label, Handler) &&Label,
        TV_ZOLT_OPCODES(TV_ZOLT_X)
#undef TV_ZOLT_X
            && L_NOP,
        &&OffTheEnd};
    static_assert(CountOf(Labels) == INSTR_COUNT + 2 && CODE_END == INSTR_COUNT + 1,
                  "one label per opcode, then the no-op and the end of the stream");
#include "DeDazazoZar/FastFormsTables.inc"
    // Indexed by QUICK_FORM (QUICK_NONE is never dispatched through it).
    // clang-format off
    static void* const QuickLabels[] = {
        &&OffTheEnd,
#define TV_ZOLT_X(F, D, S) &&Q_##F##_##D##S,
#define TV_ZOLT_Y(Name) &&Q_##Name,
        TV_ZOLT_QUICK_FORMS(TV_ZOLT_X, TV_ZOLT_Y)
#undef TV_ZOLT_Y
#undef TV_ZOLT_X
    };
    // clang-format on
    static_assert(CountOf(QuickLabels) == QUICK_COUNT, "one label per quick form");
    // Indexed by QUICK_PAIR (QUICK_PAIR_NONE is never dispatched through it).
    static void* const PairLabels[] = {
        &&OffTheEnd,
#define TV_ZOLT_X(F, A, S) &&Q_PAIR_##F##_##A##S,
        TV_ZOLT_QUICK_PAIRS(TV_ZOLT_X)
#undef TV_ZOLT_X
#define TV_ZOLT_X(F, D, S) &&Q_##F##_##D##S,
        TV_ZOLT_QUICK_JUMP_PAIRS(TV_ZOLT_QUICK_SOURCES, TV_ZOLT_X)
#undef TV_ZOLT_X
    };
    static_assert(CountOf(PairLabels) == QUICK_PAIR_COUNT, "one label per quick pair");

// The instance's InstrPointer is brought up to date only where something
// may read it: messages, references made by PushR, host functions.
#define HERE() (I->InstrPointer = ip)
// Fused forms go from entry to entry without ip and Next: an ordinary
// handler after one is entered through L_ENTER, which takes them from the
// entry (sCode::pFastHandler).
#define STORE(k) Store(pC->Ops[k])
#define VALUE(k) Value(pC->Ops[k])
#define NEXT()                                           \
    do                                                   \
    {                                                    \
        ip = Next;                                       \
        if (Mode != RUN_BLOCKING && Cycles >= MaxCycles) \
            goto Out;                                    \
        if (Mode != RUN_BLOCKING)                        \
            ++Cycles;                                    \
        pC = &Code[ip];                                  \
        Next = ip + 1;                                   \
        if (Mode == RUN_SLICED)                          \
            goto* Labels[pC->Opcode];                    \
        goto * pC->pHandler;                             \
    } while (false)
#define END()                 \
    do                        \
    {                         \
        I->pScript = nullptr; \
        I->InstrPointer = -1; \
        return Cycles;        \
    } while (false)
#define INT_BINARY(Expr)                                                \
    {                                                                   \
        sOp* d = STORE(0);                                              \
        const sOp* s = VALUE(1);                                        \
        if (d && s && d->type == OP_TYPE_INT && s->type == OP_TYPE_INT) \
        {                                                               \
            Sint32 a = d->IntLiteral, b = s->IntLiteral;                \
            d->IntLiteral = (Expr);                                     \
        }                                                               \
        else                                                            \
            HERE(), Arith(I, pC->Opcode, d, s);                         \
        NEXT();                                                         \
    }
// The same with a float destination and a float or integer source, as
// Arith computes it (the source converted to single precision).
#define NUM_BINARY(Expr, FloatOp)                                                                                    \
    {                                                                                                                \
        sOp* d = STORE(0);                                                                                           \
        const sOp* s = VALUE(1);                                                                                     \
        if (d && s && d->type == OP_TYPE_INT && s->type == OP_TYPE_INT)                                              \
        {                                                                                                            \
            Sint32 a = d->IntLiteral, b = s->IntLiteral;                                                             \
            d->IntLiteral = (Expr);                                                                                  \
        }                                                                                                            \
        else if (d && s && d->type == OP_TYPE_FLOAT && s->type <= OP_TYPE_FLOAT)                                     \
            d->FloatLiteral = d->FloatLiteral FloatOp(s->type == OP_TYPE_FLOAT ? s->FloatLiteral                     \
                                                                               : static_cast<float>(s->IntLiteral)); \
        else                                                                                                         \
            HERE(), Arith(I, pC->Opcode, d, s);                                                                      \
        NEXT();                                                                                                      \
    }
#define JUMP_IF(IntTest, Kind)                                    \
    {                                                             \
        const sOp* a = VALUE(0);                                  \
        const sOp* b = VALUE(1);                                  \
        if (a && b && pC->Target >= 0)                            \
        {                                                         \
            bool Holds;                                           \
            if (a->type == OP_TYPE_INT && b->type == OP_TYPE_INT) \
            {                                                     \
                Sint32 x = a->IntLiteral, y = b->IntLiteral;      \
                Holds = (IntTest);                                \
            }                                                     \
            else                                                  \
                Holds = Compare(Kind, *a, *b);                    \
            if (Holds && pC->Target != ip)                        \
                Next = pC->Target;                                \
        }                                                         \
        NEXT();                                                   \
    }

    // Blocking runs jump straight through each instruction's handler
    // address, saving a load per instruction on the dispatch path. The
    // addresses are this loop's own, so an image last run by the other
    // blocking loop (a call under a cycle limit against one without) has
    // them filled again; the end entry, always ordinary, tells which.
    if (Mode != RUN_SLICED && Code[N].pHandler != Labels[CODE_END])
        for (Uint32 i = 0; i <= N; ++i)
        {
            const sCode& C = Code[i];
            const bool UseFast = C.RunsFast();
            // A form reading its locals unchecked whose locals lie deeper
            // than the stack's guard slots checks its frame first.
            const bool Deep = UseFast && C.FastReach > STACK_GUARD_SLOTS && DeepWay(C.Fast) >= 0;
            void* const Fast = Deep ? &&F_DEEP : UseFast ? FastLabels[C.Fast] : nullptr;
            // Quick pairs count as one step: only runs that count none take them.
            void* const Quick = Mode == RUN_BLOCKING && C.QuickPair ? PairLabels[C.QuickPair] : QuickLabels[C.Quick];
            C.pHandler = UseFast ? Fast : C.Quick ? Quick : Labels[C.Opcode];
            C.pFastHandler = UseFast ? Fast : C.Quick ? Quick : EnterLabels[C.Opcode];
            if (Code[i].FastCall == FAST_CALL_FORM)
                Code[i].pPushCall = PushCallLabels[Code[i].pFastNext->Fast - FAST_CALL_0];
        }

    // Jump targets and entry points were checked when the code was
    // prepared and falling through ends at CODE_END; only the start, a
    // return address and a host function's doing can point elsewhere.
    if (static_cast<Uint32>(ip) > N)
        goto OffTheEnd;
    NEXT();

L_MOV:
{
    sOp* d = STORE(0);
    const sOp* s = VALUE(1);
    if (d && s && d != s)
    {
        if (d->type == OP_TYPE_INT && s->type == OP_TYPE_INT)
            d->IntLiteral = s->IntLiteral;
        else if (!s->IsOwned() || (HERE(), I->MayStore(StoreDepth, *s)))
            *d = *s;
    }
    NEXT();
}
L_ADD:
    NUM_BINARY(WrapAdd(a, b), +)
L_SUB:
    NUM_BINARY(WrapSub(a, b), -)
L_MUL:
    NUM_BINARY(WrapMul(a, b), *)
L_AND:
    INT_BINARY(static_cast<Sint32>(static_cast<Uint32>(a) & static_cast<Uint32>(b)))
L_OR:
    INT_BINARY(static_cast<Sint32>(static_cast<Uint32>(a) | static_cast<Uint32>(b)))
L_XOR:
    INT_BINARY(static_cast<Sint32>(static_cast<Uint32>(a) ^ static_cast<Uint32>(b)))
L_SHL:
    INT_BINARY(static_cast<Sint32>(static_cast<Uint32>(a) << (b & 31)))
L_SLOWARITH:  // Div, Mod, Exp, ShR
{
    sOp* d = STORE(0);
    HERE();
    Arith(I, pC->Opcode, d, VALUE(1));
    NEXT();
}
L_NEGINCDEC:
{
    sOp* d = STORE(0);
    if (d)
    {
        if (d->type == OP_TYPE_INT)
            d->IntLiteral = pC->Opcode == INSTR_INC   ? WrapAdd(d->IntLiteral, 1)
                            : pC->Opcode == INSTR_DEC ? WrapSub(d->IntLiteral, 1)
                                                      : WrapSub(0, d->IntLiteral);
        else if (d->type == OP_TYPE_FLOAT)
        {
            if (pC->Opcode == INSTR_NEG)
            {
                Uint32 Bits;
                std::memcpy(&Bits, &d->FloatLiteral, 4);
                Bits ^= 0x80000000u;
                std::memcpy(&d->FloatLiteral, &Bits, 4);
            }
            else
                d->FloatLiteral += pC->Opcode == INSTR_INC ? 1.0f : -1.0f;
        }
        else
        {
            HERE();
            I->VMWarning(WARN_ARITH[pC->Opcode]);
        }
    }
    NEXT();
}
L_NOT:
{
    sOp* d = STORE(0);
    if (d)
    {
        if (d->type == OP_TYPE_INT)
            d->IntLiteral = ~d->IntLiteral;
        else
        {
            HERE();
            I->VMWarning(WARN_ARITH[INSTR_NOT]);
        }
    }
    NEXT();
}
L_CONCAT:
{
    sOp* d = STORE(0);
    const sOp* t = VALUE(1);
    if (d && t)
    {
        HERE();
        if (d->type == OP_TYPE_STRING)
        {
            // t cannot lie inside a text; appending a text to itself is
            // fine, append reads its source first.
            std::string Tail;
            const std::string* pTail = &Tail;
            if (t->type == OP_TYPE_STRING)
                pTail = t->pStringLiteral;
            else
                t->AppendTo(Tail);
            size_t Add = pTail->size();
            if (FitsText(I, d->pStringLiteral->size() + Add) && I->Reserve(Add))
                d->pStringLiteral->append(*pTail);
        }
        else
        {
            // t may lie inside d (Concat a, a[0]): both texts first.
            std::string Text = d->ToString();
            if (Text.size() <= MAX_TEXT_SIZE)
                t->AppendTo(Text);
            if (FitsText(I, Text.size()) && I->Reserve(Text.size()))
                *d = std::move(Text);
        }
    }
    NEXT();
}
L_JMP:
    if (pC->Target >= 0 && pC->Target != ip)
        Next = pC->Target;
    NEXT();
L_JE:
    JUMP_IF(x == y, 0)
L_JNE:
    JUMP_IF(x != y, 1)
L_JG:
    JUMP_IF(x > y, 2)
L_JL:
    JUMP_IF(x < y, 3)
L_JGE:
    JUMP_IF(x >= y, 4)
L_JLE:
    JUMP_IF(x <= y, 5)
L_PUSH:
{
    const sOp* s = VALUE(0);
    if (s && s->IsOwned() && (HERE(), !I->MayStore(0, *s)))
        s = nullptr;     // refused: the slot still comes, holding 0
    if (!Stack.Push(s))  // nothing resolved pushes the integer 0
    {
        HERE();
        I->VMError(VM_ERROR_STACK);
        END();
    }
    if (Stack.GetStackSize() != Count)  // grown: only the slot count moved
        SYNC();
    NEXT();
}
L_POP:
    if (Stack.GetTopIndex() <= Stack.GetFrameIndex())
    {
        HERE();
        I->VMWarning("Cannot pop from an empty stack frame");
    }
    else
    {
        sOp* pTop = Stack.PopSlot();
        sOp* d = STORE(0);
        if (d && (!pTop->IsOwned() || (HERE(), I->MayStore(StoreDepth, *pTop))))
            *d = *pTop;
    }
    NEXT();
L_PUSHR:
{
    const sCodeOp& o = pC->Ops[0];
    bool Ok;
    if (o.Kind == OPK_LOCAL && Stack.PushPlainStackRef(static_cast<Sint32>(o.Index + Frame)))
        NEXT();
    if (o.Kind == OPK_LOCAL || o.Kind == OPK_GLOBAL || o.Kind == OPK_ABS)
    {
        Ok = Stack.Push(nullptr);
        if (Ok)
        {
            sOp* r = Stack.GetAbsolute(Stack.GetTopIndex() - 1);
            r->type = OP_TYPE_REF_STACK;
            r->RefSLiteral = o.Kind == OPK_LOCAL ? o.Index + Stack.GetFrameIndex() : o.Index;
        }
    }
    else
    {
        HERE();
        sOp Ref = I->MakeReference(o.pOp);
        Ok = Stack.Push(&Ref);
    }
    if (!Ok)
    {
        HERE();
        I->VMError(VM_ERROR_STACK);
        END();
    }
    if (Stack.GetStackSize() != Count)  // grown: only the slot count moved
        SYNC();
    NEXT();
}
L_CALL:
{
    if (pC->Target < 0)
    {
        HERE();
        I->VMWarning("Call of a function that does not exist");
        NEXT();
    }
    // Return address, zeroed locals and the frame marker, written in place
    // after one capacity check. The marker keeps the frame's shape in its
    // payload's upper half, so the return needs no table.
    long Top = Stack.GetTopIndex();
    long Locals = pC->Ops[1].Index2;
    long NewFrame = Top + Locals + 2;
    if (NewFrame > Count)
    {
        if (!Stack.Grow(NewFrame))
        {
            HERE();
            I->VMError(VM_ERROR_STACK);
            END();
        }
        SYNC();
    }
    sOp* p = &Slots[Top];
    if (p->IsOwned())
        p->Free();
    p->type = OP_TYPE_INSTR_INDEX;
    p->RefPLiteral = {ip + 1, 0};
    for (sOp *q = p + 1, *End = p + 1 + Locals; q < End; ++q)
    {
        if (q->IsOwned())
            q->Free();
        q->type = OP_TYPE_INT;
        q->IntLiteral = 0;
    }
    sOp& Marker = p[Locals + 1];
    if (Marker.IsOwned())
        Marker.Free();
    Marker.type = OP_TYPE_FUNC_INDEX;
    Marker.RefPLiteral = {pC->Target, pC->Ops[2].Index2};
    Marker.OffsetIndex = static_cast<Sint32>(Frame);
    Stack.EnterFrame(static_cast<Sint32>(NewFrame));
    // The new frame lies within the slots by construction.
    Frame = NewFrame;
    FP = Slots + Frame;
    Room = Frame;
    if (pC->Ops[1].Index != ip)
        Next = pC->Ops[1].Index;
    NEXT();
}
L_RET:
{
    // The marker sits at its fixed place below the frame, whatever the
    // function left on the stack above it. Whatever the marker holds,
    // every slot below is reached with a bounds check, so a forged marker
    // can only make a wrong return, not a bad read.
    //
    // The usual return, reached from the frame pointer: a frame within the
    // slots (Room) holding the marker and the return address below it, to
    // an instruction, the caller's frame within the slots, the top above
    // the globals (and so within the slots, being below the return
    // address). Everything else takes the checked way after it.
    if (Room >= 1 && FP[-1].type == OP_TYPE_FUNC_INDEX)
    {
        const sOp& Marker = FP[-1];
        Uint32 Shape = static_cast<Uint32>(Marker.RefPLiteral.Index);
        long Below = 2 + static_cast<long>(Shape >> 8);
        long NewTop = Room - Below - static_cast<long>(Shape & 0xFF);
        if (NewTop > LowestTop)  // not below 0: the return address lies within Room
        {
            const sOp& R = FP[-Below];
            Sint32 Back = R.InstrIndex;
            Sint32 Caller = Marker.OffsetIndex;
            if (R.type == OP_TYPE_INSTR_INDEX && static_cast<Uint32>(Back) <= N &&
                static_cast<unsigned long>(static_cast<long>(Caller)) <= static_cast<unsigned long>(Count))
            {
                Stack.SetTopAndFrame(static_cast<Sint32>(NewTop), Caller);
                Frame = Caller;
                Room = Caller;
                FP = Slots + Caller;
                // A return to the Ret itself goes on after it (as a jump would).
                const Sint32 Here = Mode == RUN_SLICED ? ip : pC->Self;
                Next = Back != Here ? Back : Here + 1;
                NEXT();
            }
        }
    }
    unsigned long MarkerAt = static_cast<unsigned long>(Frame - 1);
    if (MarkerAt >= static_cast<unsigned long>(Count) || Slots[MarkerAt].type != OP_TYPE_FUNC_INDEX)
    {
        HERE();
        I->VMWarning("Return without a call frame");
        END();
    }
    const sOp& Marker = Slots[MarkerAt];
    Uint32 Shape = static_cast<Uint32>(Marker.RefPLiteral.Index);
    long RetAt = Frame - 2 - static_cast<long>(Shape >> 8);
    Sint32 Caller = Marker.OffsetIndex;
    Sint32 Back = -1;
    if (static_cast<unsigned long>(RetAt) < static_cast<unsigned long>(Count) &&
        Slots[RetAt].type == OP_TYPE_INSTR_INDEX)
        Back = Slots[RetAt].InstrIndex;
    Stack.SetTopIndex(RetAt - static_cast<long>(Shape & 0xFF));
    Stack.SetFrameIndex(Caller);
    if (Back < 0 || Stack.GetTopIndex() <= GlobalSize)
    {
        I->pScript = nullptr;
        I->InstrPointer = Back == ip ? ip + 1 : Back;
        return Cycles;
    }
    SETFRAME(Caller);  // only the frame moved
    if (static_cast<Uint32>(Back) > N)
    {
        ip = Back;
        goto OffTheEnd;
    }
    if (Back != ip)
        Next = Back;
    NEXT();
}
L_CALLHOST:
    HERE();
    CallHost(I, pC->Target);
    if (!I->pScript)
        return Cycles;
    if (I->InstrPointer != ip)  // a host function moved it
    {
    L_CALLHOST_MOVED:
        Next = I->InstrPointer;
        if (static_cast<Uint32>(Next) > N)
        {
            ip = Next;
            goto OffTheEnd;
        }
    }
    SYNC();
    NEXT();
L_PAUSE:
{
    const sOp* s = VALUE(0);
    if (s)
    {
        I->IsPaused = true;
        I->PauseEndTime = GetTime() + static_cast<Uint32>(s->ToInt32());
    }
    NEXT();
}
L_EXIT:
{
    const sOp* s = VALUE(0);
    if (s && (!s->IsOwned() || (HERE(), I->MayStore(0, *s))))
        I->_RetVal = *s;
    END();
}
L_GVT:
{
    sOp* d = STORE(0);
    const sOp* s = VALUE(1);
    if (d && s)
    {
        Sint32 Type = -1;
        switch (s->type)
        {
        case OP_TYPE_INT: Type = 0; break;
        case OP_TYPE_FLOAT: Type = 1; break;
        case OP_TYPE_STRING: Type = 2; break;
        case OP_TYPE_ARRAY: Type = 3; break;
        case OP_TYPE_REF_POINT:
        case OP_TYPE_REF_STACK: Type = 4; break;
        default: break;
        }
        *d = Type;
    }
    NEXT();
}
L_CVT:
{
    sOp* d = STORE(0);
    const sOp* s = VALUE(1);
    if (d && s)
    {
        switch (Sint32 n = s->ToInt32())
        {
        case 0: *d = d->ToInt32(); break;
        case 1: *d = d->ToFloat(); break;
        case 2:
        {
            std::string Text = d->ToString();
            HERE();
            if (FitsText(I, Text.size()) && I->Reserve(Text.size()))
                *d = std::move(Text);
            break;
        }
        default: g_Logger << "Couldn't cast to invalid type: " << n << "\n"; break;
        }
    }
    NEXT();
}
L_PRINT:
{
    const sOp* s = VALUE(0);
    if (s)
    {
        switch (s->type)
        {
        case OP_TYPE_INT: g_Logger << s->IntLiteral; break;
        case OP_TYPE_FLOAT: g_Logger << s->FloatLiteral; break;
        case OP_TYPE_STRING: g_Logger << *s->pStringLiteral; break;
        case OP_TYPE_ARRAY:
        {
            std::string Text = s->ToString();
            HERE();
            if (FitsText(I, Text.size()))
                g_Logger << Text;
            break;
        }
        default: g_Logger << "Couldn't print following type: " << static_cast<int>(s->type) << "\n"; break;
        }
    }
    NEXT();
}
L_SAS:
{
    sOp* d = STORE(0);
    const sOp* s = VALUE(1);
    if (d && s)
    {
        HERE();
        SetArraySize(I, d, StoreDepth, s->ToInt32());
    }
    NEXT();
}
L_LANDLOR:
{
    sOp* d = STORE(0);
    if (d)
    {
        bool a = d->IsTrue();
        if (a == (pC->Opcode == INSTR_LOR))
            *d = a ? 1 : 0;  // decided without reading S
        else if (const sOp* s = VALUE(1))
            *d = s->IsTrue() ? 1 : 0;
    }
    NEXT();
}
L_LNOT:
{
    sOp* d = STORE(0);
    if (d)
        *d = d->IsTrue() ? 0 : 1;
    NEXT();
}
L_REL:
{
    sOp* d = STORE(0);
    const sOp* s = VALUE(1);
    if (d && s && d->type == OP_TYPE_INT && s->type == OP_TYPE_INT)
    {
        // Integers compare as they stand (equal integers are equally true).
        Sint32 x = d->IntLiteral, y = s->IntLiteral;
        switch (pC->Opcode)
        {
        case INSTR_RE: d->IntLiteral = x == y; break;
        case INSTR_RNE: d->IntLiteral = x != y; break;
        case INSTR_RG: d->IntLiteral = x > y; break;
        case INSTR_RL: d->IntLiteral = x < y; break;
        case INSTR_RGE: d->IntLiteral = x >= y; break;
        default: d->IntLiteral = x <= y; break;
        }
    }
    else if (d && s)
    {
        bool r = Compare(pC->Opcode - INSTR_RE, *d, *s);  // computed before d is written
        *d = r ? 1 : 0;
    }
    NEXT();
}
L_NOP:  // GetChar, SetChar, PopR, Restore and opcodes beyond the set
    NEXT();

    // Quick forms (QUICK_FORM). A quick form keeps no ip: it goes on to
    // an entry through its way in (pFastHandler), which for an ordinary
    // handler sets ip from the entry, as after a fused form. Whatever it
    // does not take as it stands goes to the ordinary handler, which
    // decides and reports as always. A quick form reads its locals at the
    // frame pointer without a bounds check: a local below slot 0 is one of
    // the stack's guard slots (STACK_GUARD_SLOTS, at least QuickReach),
    // whose type no quick form takes, so the form reads every local's type
    // before it writes anything. PUSHR_E keeps its test of Room.
#define QUICK_GO(P)                  \
    do                               \
    {                                \
        if (Mode != RUN_BLOCKING)    \
        {                            \
            if (Cycles >= MaxCycles) \
            {                        \
                ip = (P)->Self;      \
                goto Out;            \
            }                        \
            ++Cycles;                \
        }                            \
        pC = (P);                    \
        goto * pC->pFastHandler;     \
    } while (false)
#define QUICK_ON() QUICK_GO(pC + 1)
#define QUICK_LOCAL(k) reinterpret_cast<sOp*>(reinterpret_cast<char*>(FP) + pC->QuickOff[k])
// Operand k as letter S (null: not as it stands).
#define QUICK_AT_L(k) QUICK_LOCAL(k)
#define QUICK_AT_K(k) const_cast<sOp*>(pC->Ops[k].pOp)
#define QUICK_AT_G(k)                                                                                     \
    (static_cast<unsigned long>(static_cast<long>(pC->Ops[k].Index)) < static_cast<unsigned long>(GCount) \
         ? GBase + pC->Ops[k].Index                                                                       \
         : nullptr)
#define QUICK_AT_R(k) (&I->_RetVal)
#define QUICK_AT_E(k) QuickElement(pC->Ops[k], FP)
// d and s: destination D and source S; either may be null only for G, E
// and N.
#define QUICK_OPERANDS(D, S) QUICK_OPERANDS_##S(D, S)
// A field destination (F) takes the record handed to it (Record) and
// hands its own on when it goes on (QUICK_ON_F).
#define TAKE_RECORD(Takes)                  \
    sOp* Record = nullptr;                  \
    if (Mode == RUN_BLOCKING && (Takes))    \
    {                                       \
        if (SharedFor == pC)                \
            Record = SharedRecord;          \
        SharedFor = nullptr;                \
    }
#define QUICK_TAKE_L
// A jump pair (J: a local destination, then the Jmp after it) counts as
// one step: a run that counts cycles never reaches one.
#define QUICK_TAKE_J        \
    if (Mode != RUN_BLOCKING) \
        goto* QuickLabels[pC->Quick];
#define QUICK_TAKE_R
#define QUICK_TAKE_E
#define QUICK_TAKE_F TAKE_RECORD(true)
#define QUICK_DEST_L(k) QUICK_AT_L(k)
#define QUICK_DEST_J(k) QUICK_AT_L(k)
#define QUICK_DEST_R(k) QUICK_AT_R(k)
#define QUICK_DEST_E(k) QUICK_AT_E(k)
#define QUICK_DEST_F(k) QuickField(pC->Ops[k], pC->Field[k], FP, Record)
#define QUICK_ON_L() QUICK_ON()
#define QUICK_ON_J() QUICK_GO((pC + 1)->pQuickFar)
#define QUICK_ON_R() QUICK_ON()
#define QUICK_ON_E() QUICK_ON()
#define QUICK_ON_F()                            \
    do                                          \
    {                                           \
        if (Mode == RUN_BLOCKING)               \
        {                                       \
            SharedRecord = Record;              \
            SharedFor = pC->pShareNext;         \
        }                                       \
        QUICK_ON();                             \
    } while (false)
#define QUICK_OPERANDS_EACH(D, S)   \
    QUICK_TAKE_##D                  \
    sOp* d = QUICK_DEST_##D(0);     \
    const sOp* s = QUICK_AT_##S(1); \
    if (!QUICK_SURE_##D && !d)      \
        goto Q_ORDINARY;            \
    if (!QUICK_SURE_##S && !s)      \
        goto Q_ORDINARY;
#define QUICK_OPERANDS_L QUICK_OPERANDS_EACH
#define QUICK_OPERANDS_K QUICK_OPERANDS_EACH
#define QUICK_OPERANDS_G QUICK_OPERANDS_EACH
#define QUICK_OPERANDS_R QUICK_OPERANDS_EACH
#define QUICK_OPERANDS_E QUICK_OPERANDS_EACH
// Both fields of one record (D is E): the record looked up once.
#define QUICK_OPERANDS_N(D, S)                                            \
    TAKE_RECORD(true)                                                     \
    if (!Record)                                                          \
        Record = QuickRecord(pC->Ops[0], FP);                             \
    if (!Record)                                                          \
        goto Q_ORDINARY;                                                  \
    sOp* d = Within(Record->pArrayLiteral->Elements, pC->Field[0]);       \
    const sOp* s = Within(Record->pArrayLiteral->Elements, pC->Field[1]); \
    if (!d || !s)                                                         \
        goto Q_ORDINARY;
#define QUICK_SURE_L true
#define QUICK_SURE_J true
#define QUICK_SURE_K true
#define QUICK_SURE_R true
#define QUICK_SURE_G false
#define QUICK_SURE_E false
#define QUICK_SURE_F false
// D op= S for an integer or float D, as NUM_BINARY.
#define QUICK_NUM(F, D, S, Expr, FloatOp)                                                                            \
    Q_##F##_##D##S:                                                                                                  \
    {                                                                                                                \
        QUICK_OPERANDS(D, S)                                                                                         \
        if (TV_USUAL(d->type == OP_TYPE_INT && s->type == OP_TYPE_INT))                                              \
        {                                                                                                            \
            Sint32 a = d->IntLiteral, b = s->IntLiteral;                                                             \
            d->IntLiteral = (Expr);                                                                                  \
            QUICK_ON_##D();                                                                                          \
        }                                                                                                            \
        if (d->type == OP_TYPE_FLOAT && s->type <= OP_TYPE_FLOAT)                                                    \
        {                                                                                                            \
            d->FloatLiteral = d->FloatLiteral FloatOp(s->type == OP_TYPE_FLOAT ? s->FloatLiteral                     \
                                                                               : static_cast<float>(s->IntLiteral)); \
            QUICK_ON_##D();                                                                                          \
        }                                                                                                            \
        goto Q_ORDINARY;                                                                                             \
    }
// Integer D /= S or %= S; a zero or -1 divisor goes the ordinary way.
#define QUICK_DIV(F, D, S, Op)                                                                             \
    Q_##F##_##D##S:                                                                                        \
    {                                                                                                      \
        QUICK_OPERANDS(D, S)                                                                               \
        if (TV_USUAL(d->type == OP_TYPE_INT && s->type == OP_TYPE_INT && s->IntLiteral != 0 && s->IntLiteral != -1)) \
        {                                                                                                  \
            d->IntLiteral = d->IntLiteral Op s->IntLiteral;                                                \
            QUICK_ON();                                                                                    \
        }                                                                                                  \
        goto Q_ORDINARY;                                                                                   \
    }
// A op B, integers with integers and floats with floats, given to
// Then(r, Float) (Float: the operands were floats); any other pair goes
// the ordinary way.
#define QUICK_COMPARE(F, D, S, Op, Then)                          \
    Q_##F##_##D##S:                                               \
    {                                                             \
        QUICK_OPERANDS(D, S)                                      \
        if (TV_USUAL(d->type == OP_TYPE_INT && s->type == OP_TYPE_INT)) \
            Then(d->IntLiteral Op s->IntLiteral, false);          \
        if (d->type == OP_TYPE_FLOAT && s->type == OP_TYPE_FLOAT) \
            Then(d->FloatLiteral Op s->FloatLiteral, true);       \
        goto Q_ORDINARY;                                          \
    }
// D = r, an integer (r is read before D changes type).
#define QUICK_SET_RESULT(r, Float) \
    do                             \
    {                              \
        const Sint32 Result = (r); \
        if (Float)                 \
            d->type = OP_TYPE_INT; \
        d->IntLiteral = Result;    \
        QUICK_ON();                \
    } while (false)
// Jump when r.
#define QUICK_BRANCH(r, Float)                                            \
    do                                                                    \
    {                                                                     \
        if (r)                                                            \
            QUICK_GO(Mode == RUN_BLOCKING ? pC->pQuickFar : pC->pQuickTaken); \
        QUICK_ON();                                                       \
    } while (false)
#define QUICK_REL(F, D, S, Op) QUICK_COMPARE(F, D, S, Op, QUICK_SET_RESULT)
#define QUICK_JUMP(F, D, S, Op) QUICK_COMPARE(F, D, S, Op, QUICK_BRANCH)
// A number copied over a number; _RetVal takes it over anything it does
// not own (the ordinary Store does not follow _RetVal).
#define QUICK_MOV_DEST_L(d) (d->type <= OP_TYPE_FLOAT)
#define QUICK_MOV_DEST_J(d) (d->type <= OP_TYPE_FLOAT)
#define QUICK_MOV_DEST_E(d) (d->type <= OP_TYPE_FLOAT)
#define QUICK_MOV_DEST_F(d) (d->type <= OP_TYPE_FLOAT)
#define QUICK_MOV_DEST_R(d) (!d->IsOwned())
#define QUICK_MOV(F, D, S)                                     \
    Q_##F##_##D##S:                                            \
    {                                                          \
        QUICK_OPERANDS(D, S)                                   \
        if (TV_USUAL(QUICK_MOV_DEST_##D(d) && s->type <= OP_TYPE_FLOAT)) \
        {                                                      \
            d->type = s->type;                                 \
            d->IntLiteral = s->IntLiteral;                     \
            QUICK_ON_##D();                                    \
        }                                                      \
        goto Q_ORDINARY;                                       \
    }
#define QUICK_ADD(F, D, S) QUICK_NUM(F, D, S, WrapAdd(a, b), +)
#define QUICK_SUB(F, D, S) QUICK_NUM(F, D, S, WrapSub(a, b), -)
#define QUICK_MUL(F, D, S) QUICK_NUM(F, D, S, WrapMul(a, b), *)
#define QUICK_DIVIDE(F, D, S) QUICK_DIV(F, D, S, /)
#define QUICK_MODULO(F, D, S) QUICK_DIV(F, D, S, %)
#define QUICK_RE(F, D, S) QUICK_REL(F, D, S, ==)
#define QUICK_RNE(F, D, S) QUICK_REL(F, D, S, !=)
#define QUICK_RG(F, D, S) QUICK_REL(F, D, S, >)
#define QUICK_RL(F, D, S) QUICK_REL(F, D, S, <)
#define QUICK_RGE(F, D, S) QUICK_REL(F, D, S, >=)
#define QUICK_RLE(F, D, S) QUICK_REL(F, D, S, <=)
#define QUICK_JE(F, D, S) QUICK_JUMP(F, D, S, ==)
#define QUICK_JNE(F, D, S) QUICK_JUMP(F, D, S, !=)
#define QUICK_JG(F, D, S) QUICK_JUMP(F, D, S, >)
#define QUICK_JL(F, D, S) QUICK_JUMP(F, D, S, <)
#define QUICK_JGE(F, D, S) QUICK_JUMP(F, D, S, >=)
#define QUICK_JLE(F, D, S) QUICK_JUMP(F, D, S, <=)
    TV_ZOLT_QUICK_SOURCES(QUICK_MOV, MOV, L)
    TV_ZOLT_QUICK_SOURCES(QUICK_MOV, MOV, E)
    TV_ZOLT_QUICK_SOURCES(QUICK_MOV, MOV, R)
    TV_ZOLT_QUICK_SOURCES(QUICK_ADD, ADD, L)
    TV_ZOLT_QUICK_SOURCES(QUICK_ADD, ADD, E)
    TV_ZOLT_QUICK_SOURCES(QUICK_SUB, SUB, L)
    TV_ZOLT_QUICK_SOURCES(QUICK_SUB, SUB, E)
    TV_ZOLT_QUICK_SOURCES(QUICK_MUL, MUL, L)
    TV_ZOLT_QUICK_SOURCES(QUICK_MUL, MUL, E)
    TV_ZOLT_QUICK_SOURCES(QUICK_MOV, MOV, J)
    TV_ZOLT_QUICK_SOURCES(QUICK_ADD, ADD, J)
    TV_ZOLT_QUICK_SOURCES(QUICK_SUB, SUB, J)
    TV_ZOLT_QUICK_SOURCES(QUICK_MUL, MUL, J)
#define QUICK_FAMILY(F, D, S) QUICK_##F(F, D, S)
    TV_ZOLT_QUICK_ELEMENT_FAMILIES(TV_ZOLT_QUICK_NEIGHBOUR, QUICK_FAMILY, F)
    TV_ZOLT_QUICK_ELEMENT_FAMILIES(TV_ZOLT_QUICK_SOURCES, QUICK_FAMILY, F)
#undef QUICK_FAMILY
    TV_ZOLT_QUICK_SOURCES(QUICK_DIVIDE, DIV, L)
    TV_ZOLT_QUICK_SOURCES(QUICK_MODULO, MOD, L)
    TV_ZOLT_QUICK_SOURCES(QUICK_RE, RE, L)
    TV_ZOLT_QUICK_SOURCES(QUICK_RNE, RNE, L)
    TV_ZOLT_QUICK_SOURCES(QUICK_RG, RG, L)
    TV_ZOLT_QUICK_SOURCES(QUICK_RL, RL, L)
    TV_ZOLT_QUICK_SOURCES(QUICK_RGE, RGE, L)
    TV_ZOLT_QUICK_SOURCES(QUICK_RLE, RLE, L)
    TV_ZOLT_QUICK_SOURCES(QUICK_JE, JE, L)
    TV_ZOLT_QUICK_SOURCES(QUICK_JNE, JNE, L)
    TV_ZOLT_QUICK_SOURCES(QUICK_JG, JG, L)
    TV_ZOLT_QUICK_SOURCES(QUICK_JL, JL, L)
    TV_ZOLT_QUICK_SOURCES(QUICK_JGE, JGE, L)
    TV_ZOLT_QUICK_SOURCES(QUICK_JLE, JLE, L)
Q_JMP:  // a blocking run goes past the jumps it lands on, as a taken branch does
    QUICK_GO(Mode == RUN_BLOCKING ? pC->pQuickFar : pC->pQuickTaken);
Q_NEG_L:
{
    sOp* d = QUICK_LOCAL(0);
    if (d->type == OP_TYPE_INT)
        d->IntLiteral = WrapSub(0, d->IntLiteral);
    else if (d->type == OP_TYPE_FLOAT)
    {
        Uint32 Bits;
        std::memcpy(&Bits, &d->FloatLiteral, 4);
        Bits ^= 0x80000000u;
        std::memcpy(&d->FloatLiteral, &Bits, 4);
    }
    else
        goto Q_ORDINARY;
    QUICK_ON();
}
Q_LNOT_L:
{
    sOp* d = QUICK_LOCAL(0);
    if (d->type != OP_TYPE_INT)
        goto Q_ORDINARY;
    d->IntLiteral = d->IntLiteral == 0;
    QUICK_ON();
}
Q_LAND_LL:
Q_LOR_LL:
{
    // Both integers: reading S when it is not needed reports nothing.
    sOp* d = QUICK_LOCAL(0);
    const sOp* s = QUICK_LOCAL(1);
    if (d->type != OP_TYPE_INT || s->type != OP_TYPE_INT)
        goto Q_ORDINARY;
    d->IntLiteral = pC->Quick == QUICK_LAND_LL ? (d->IntLiteral != 0 && s->IntLiteral != 0)
                                               : (d->IntLiteral != 0 || s->IntLiteral != 0);
    QUICK_ON();
}
Q_PUSH_L:
Q_PUSH_K:
{
    // A number into a slot that exists and owns nothing; the slot count
    // does not move.
    const sOp* s = pC->Quick == QUICK_PUSH_L ? QUICK_LOCAL(0) : pC->Ops[0].pOp;
    if (s->type > OP_TYPE_FLOAT || !Stack.PushPlainNumber(*s))
        goto Q_ORDINARY;
    QUICK_ON();
}
Q_PUSHR_L:
    if (!Stack.PushPlainStackRef(static_cast<Sint32>(pC->Ops[0].Index + Frame)))
        goto Q_ORDINARY;
    QUICK_ON();
Q_PUSHR_E:
{
    // The reference MakeReference makes once the element resolves, which
    // it does without a report when it is reached as it stands. A record
    // goes to the callee's first form that reads it (sCode::pShareNext).
    sOp* e;
    if (Room < pC->QuickReach || !(e = QuickElement(pC->Ops[0], FP)) ||
        !Stack.PushPlainElementRef(pC->Self, static_cast<Sint32>(Frame)))
        goto Q_ORDINARY;
    if (Mode == RUN_BLOCKING && pC->pShareNext && e->type == OP_TYPE_ARRAY)
    {
        SharedRecord = e;
        SharedFor = pC->pShareNext;
    }
    QUICK_ON();
}
Q_CALLHOST:  // as L_CALLHOST, going on at the next entry when nothing moved
    ip = pC->Self;
    HERE();
    if (!CallHostUsual(I, pC->Target))
        CallHostGeneral(I, pC->Target);
    if (!I->pScript)
        return Cycles;
    if (I->InstrPointer != ip)
        goto L_CALLHOST_MOVED;
    // Only the slots can have moved (a host function's doing): the
    // globals of a running image stay where they are.
    if (Stack.GetBase() != Slots || Stack.GetStackSize() != Count || Stack.GetFrameIndex() != Frame)
        SYNC();
    QUICK_ON();
Q_DIV_LD:
{
    sOp* d = QUICK_LOCAL(0);
    if (!TV_USUAL(d->type == OP_TYPE_INT))
        goto Q_ORDINARY;
    d->IntLiteral /= pC->Ops[1].pOp->IntLiteral;
    QUICK_ON();
}
Q_MOD_LD:
{
    sOp* d = QUICK_LOCAL(0);
    if (!TV_USUAL(d->type == OP_TYPE_INT))
        goto Q_ORDINARY;
    d->IntLiteral %= pC->Ops[1].pOp->IntLiteral;
    QUICK_ON();
}
    // Quick pairs (QUICK_PAIR): Mov t, a at pC, Op t, s at pC + 1. Every
    // local's type is read before t is written (a local below slot 0 is a
    // guard slot, as for the quick forms); s is read as the Op reads it,
    // after the Mov (s == t reads a). What the pair does not take runs
    // the Mov's quick form, which goes on to the Op's.
#define QUICK_PAIR_AT_L(P) reinterpret_cast<const sOp*>(reinterpret_cast<const char*>(FP) + (P)->QuickOff[1])
#define QUICK_PAIR_AT_K(P) ((P)->Ops[1].pOp)
#define QUICK_PAIR_AT_G(P)                                                                                  \
    (static_cast<unsigned long>(static_cast<long>((P)->Ops[1].Index)) < static_cast<unsigned long>(GCount) \
         ? GBase + (P)->Ops[1].Index                                                                        \
         : nullptr)
#define QUICK_PAIR_AT_I(P) ((P)->Ops[1].pOp)
// Whether source s may be t itself: only a local can.
#define QUICK_PAIR_SAME_L(s, t) ((s) == (t))
#define QUICK_PAIR_SAME_K(s, t) false
#define QUICK_PAIR_SAME_G(s, t) false
#define QUICK_PAIR_SAME_I(s, t) false
// Source s's type, and whether an integer s is always taken: an I
// literal is an integer that needs no test.
#define QUICK_PAIR_TYPE_L(s) ((s)->type)
#define QUICK_PAIR_TYPE_K(s) ((s)->type)
#define QUICK_PAIR_TYPE_G(s) ((s)->type)
#define QUICK_PAIR_TYPE_I(s) OP_TYPE_INT
#define QUICK_PAIR_ALWAYS_L false
#define QUICK_PAIR_ALWAYS_K false
#define QUICK_PAIR_ALWAYS_G false
#define QUICK_PAIR_ALWAYS_I true
// Only a global source may lie beyond the globals (null).
#define QUICK_PAIR_MAY_MISS_L false
#define QUICK_PAIR_MAY_MISS_K false
#define QUICK_PAIR_MAY_MISS_G true
#define QUICK_PAIR_MAY_MISS_I false
// Integer x op y, when the Op's handler takes it as it stands.
#define QUICK_PAIR_INT_ADD(x, y) WrapAdd(x, y)
#define QUICK_PAIR_INT_SUB(x, y) WrapSub(x, y)
#define QUICK_PAIR_INT_MUL(x, y) WrapMul(x, y)
#define QUICK_PAIR_INT_DIV(x, y) ((x) / (y))
#define QUICK_PAIR_INT_MOD(x, y) ((x) % (y))
#define QUICK_PAIR_INT_TAKES_ADD(y) true
#define QUICK_PAIR_INT_TAKES_SUB(y) true
#define QUICK_PAIR_INT_TAKES_MUL(y) true
#define QUICK_PAIR_INT_TAKES_DIV(y) ((y) != 0 && (y) != -1)
#define QUICK_PAIR_INT_TAKES_MOD(y) ((y) != 0 && (y) != -1)
// Float x op y as the ordinary handler computes it (Mod takes none; a
// division by zero raises its error there).
#define QUICK_PAIR_FLOAT_ADD(x, y) ((x) + (y))
#define QUICK_PAIR_FLOAT_SUB(x, y) ((x) - (y))
#define QUICK_PAIR_FLOAT_MUL(x, y) ((x) * (y))
#define QUICK_PAIR_FLOAT_DIV(x, y) ((x) / (y))
#define QUICK_PAIR_FLOAT_MOD(x, y) (x)
#define QUICK_PAIR_FLOAT_TAKES_ADD(y) true
#define QUICK_PAIR_FLOAT_TAKES_SUB(y) true
#define QUICK_PAIR_FLOAT_TAKES_MUL(y) true
#define QUICK_PAIR_FLOAT_TAKES_DIV(y) ((y) != 0.0f)
#define QUICK_PAIR_FLOAT_TAKES_MOD(y) ((void)(y), false)
#define QUICK_PAIR(F, A, S)                                                                            \
    Q_PAIR_##F##_##A##S:                                                                               \
    {                                                                                                  \
        if (Mode != RUN_BLOCKING)                                                                      \
            goto Q_MOV_L##A;                                                                           \
        const sCode* O_ = pC + 1;                                                                      \
        sOp* t = QUICK_LOCAL(0);                                                                       \
        const sOp* a = QUICK_AT_##A(1);                                                                \
        const sOp* s = QUICK_PAIR_AT_##S(O_);                                                          \
        if ((!QUICK_SURE_##A && !a) || (QUICK_PAIR_MAY_MISS_##S && !s))                            \
            goto Q_MOV_L##A;                                                                           \
        if (TV_USUAL(t->type <= OP_TYPE_FLOAT && (a->type | QUICK_PAIR_TYPE_##S(s)) == OP_TYPE_INT))   \
        {                                                                                              \
            const Sint32 x = a->IntLiteral, y = QUICK_PAIR_SAME_##S(s, t) ? x : s->IntLiteral;         \
            if (TV_USUAL(QUICK_PAIR_ALWAYS_##S || QUICK_PAIR_INT_TAKES_##F(y)))                          \
            {                                                                                          \
                t->type = OP_TYPE_INT;                                                                 \
                t->IntLiteral = QUICK_PAIR_INT_##F(x, y);                                              \
                QUICK_GO(pC + 2);                                                                      \
            }                                                                                          \
        }                                                                                              \
        else if (t->type <= OP_TYPE_FLOAT && a->type == OP_TYPE_FLOAT && QUICK_PAIR_TYPE_##S(s) <= OP_TYPE_FLOAT) \
        {                                                                                              \
            const float x = a->FloatLiteral;                                                           \
            const float y = QUICK_PAIR_SAME_##S(s, t)                                                 \
                                ? x                                                                    \
                                : QUICK_PAIR_TYPE_##S(s) == OP_TYPE_FLOAT ? s->FloatLiteral              \
                                                                          : static_cast<float>(s->IntLiteral);   \
            if (QUICK_PAIR_FLOAT_TAKES_##F(y))                                                         \
            {                                                                                          \
                t->type = OP_TYPE_FLOAT;                                                               \
                t->FloatLiteral = QUICK_PAIR_FLOAT_##F(x, y);                                          \
                QUICK_GO(pC + 2);                                                                      \
            }                                                                                          \
        }                                                                                              \
        goto Q_MOV_L##A;                                                                               \
    }
    TV_ZOLT_QUICK_PAIRS(QUICK_PAIR)
#undef QUICK_PAIR
Q_ORDINARY:  // the ordinary handler of entry pC
    ip = pC->Self;
    Next = ip + 1;
    goto* Labels[pC->Opcode];

#include "DeDazazoZar/FastFormsExec.inc"

OffTheEnd:
    HERE();
    I->VMWarning("Execution left the instruction stream");
    END();
Out:
    I->InstrPointer = ip;
    return Cycles;
#undef STORE
#undef VALUE
#undef NEXT
#undef END
#undef INT_BINARY
#undef NUM_BINARY
#undef JUMP_IF
#undef SYNC
#undef SETFRAME
#undef HERE
#undef QUICK_GO
#undef QUICK_ON
#undef QUICK_LOCAL
#undef QUICK_OPERANDS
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
