/*
 * Keeps a stack of values in one address range, reserved once, big enough for the largest stack
 * and its guard slots. Slots are constructed as the stack grows and destroyed, or their pages
 * dropped, as it shrinks. m_Built counts the slots constructed, which may exceed m_SlotCount, the
 * slots in use. Release unmaps the range.
 */
#include "DeDazazoZar/RuntimeStack.h"

#include <sys/mman.h>

#include <algorithm>

namespace ZOLT
{

namespace
{

// The whole arena is mapped in one piece, so slots never move when the stack grows.
constexpr size_t ARENA_BYTES = static_cast<size_t>(MAX_STACK_SLOTS + STACK_GUARD_SLOTS) * sizeof(sOp);

// Address space for a whole stack and its guard slots, which come first
// and hold a value of no type; the system commits pages on first use.
// Slot 0 of the stack, or null.
sOp* ReserveArena()
{
    void* p = mmap(nullptr, ARENA_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    sOp* Guard = static_cast<sOp*>(p);
    for (Sint32 i = 0; i < STACK_GUARD_SLOTS; ++i)
        (new (&Guard[i]) sOp())->type = OP_TYPE_COUNT;  // owns nothing: never destroyed
    return Guard + STACK_GUARD_SLOTS;
}

} // namespace

// Follows stack references from slot Index for at most MAX_REF_DEPTH hops. It stops at a slot
// whose reference is out of range or names itself, or at the first slot that is no stack
// reference. If the limit is reached it gives Index back. Example: slot 5 refers to 3 and slot 3
// holds an integer, so the result is 3.
Sint32 cRuntimeStack::ChainEnd(Sint32 Index) const
{
    Sint32 At = Index;
    for (int Hops = 0; Hops < MAX_REF_DEPTH; ++Hops)
    {
        const Sint32 Next = m_pSlots[At].RefSLiteral;
        if (static_cast<Uint32>(Next) >= static_cast<Uint32>(m_SlotCount) || Next == At)
            return At;
        if (m_pSlots[Next].type != OP_TYPE_REF_STACK)
            return Next;
        At = Next;
    }
    return Index;
}

cRuntimeStack::cRuntimeStack(const cRuntimeStack& Other)
{
    *this = Other;
}

cRuntimeStack& cRuntimeStack::operator=(const cRuntimeStack& Other)
{
    if (this == &Other)
        return *this;
    // Emptying first frees every old slot. If Grow fails, the copy stays empty and the clamps
    // below bring its tops to zero.
    SetStackSize(0);
    if (Grow(Other.m_SlotCount))
        for (Sint32 i = 0; i < Other.m_SlotCount; ++i)
            m_pSlots[i] = Other.m_pSlots[i];
    m_TopIndex = std::min(Other.m_TopIndex, m_SlotCount);
    m_FrameIndex = Other.m_FrameIndex;
    m_LowTop = std::min(Other.m_LowTop, m_TopIndex);
    return *this;
}

cRuntimeStack::~cRuntimeStack()
{
    Release();
}

void cRuntimeStack::Release()
{
    if (!m_pSlots)
        return;
    // Only constructed slots are destroyed. Guard slots own nothing and are unmapped without
    // destruction.
    for (Sint32 i = 0; i < m_Built; ++i)
        m_pSlots[i].~sOp();
    munmap(m_pSlots - STACK_GUARD_SLOTS, ARENA_BYTES);
    m_pSlots = nullptr;
    m_Built = 0;
    m_SlotCount = 0;
    m_TopIndex = 0;
    m_LowTop = 0;
}

bool cRuntimeStack::GrowSlots(long Count)
{
    if (Count <= m_SlotCount)
        return true;
    if (Count > MAX_STACK_SLOTS)
        return false;
    if (!m_pSlots)
    {
        m_pSlots = ReserveArena();
        if (!m_pSlots)
            return false;
    }
    // Slots kept from an earlier shrink are already constructed; only those from m_Built up are
    // built.
    for (; m_Built < Count; ++m_Built)
        new (&m_pSlots[m_Built]) sOp();
    m_SlotCount = static_cast<Sint32>(Count);
    return true;
}

bool cRuntimeStack::SetStackSize(long n)
{
    if (n < 0)
        n = 0;
    if (n > MAX_STACK_SLOTS)
        return false;
    if (n >= m_SlotCount)
        return Grow(n);
    Sint32 Count = static_cast<Sint32>(n);
    // Released slots become the integer 0 again; past STACK_KEEP_SLOTS
    // their pages go back to the system, and an empty stack returns all.
    for (Sint32 i = Count; i < m_SlotCount; ++i)
        m_pSlots[i].Free();
    m_SlotCount = Count;
    if (m_TopIndex > Count)
        m_TopIndex = Count;
    if (m_LowTop > Count)
        m_LowTop = Count;
    if (Count == 0)
        Release();
    else if (m_Built > STACK_KEEP_SLOTS && Count < STACK_KEEP_SLOTS)
    {
        for (Sint32 i = STACK_KEEP_SLOTS; i < m_Built; ++i)
            m_pSlots[i].~sOp();
        madvise(m_pSlots + STACK_KEEP_SLOTS, static_cast<size_t>(m_Built - STACK_KEEP_SLOTS) * sizeof(sOp),
                MADV_DONTNEED);
        m_Built = STACK_KEEP_SLOTS;
    }
    return true;
}

sOp cRuntimeStack::Pop()
{
    sOp* pSlot = PopSlot();
    // Popping an empty stack gives a default value.
    return pSlot ? *pSlot : sOp();
}

} // namespace ZOLT
