#include "DeDazazoZar/RuntimeStack.h"

#include <algorithm>

namespace ZOLT
{

cRuntimeStack::cRuntimeStack(const cRuntimeStack& Other)
{
    *this = Other;
}

cRuntimeStack& cRuntimeStack::operator=(const cRuntimeStack& Other)
{
    if (this == &Other)
        return *this;
    SetStackSize(0);
    Grow(Other.m_SlotCount);
    for (Sint32 i = 0; i < Other.m_SlotCount; ++i)
        *GetAbsolute(i) = *Other.GetAbsolute(i);
    m_TopIndex = Other.m_TopIndex;
    m_FrameIndex = Other.m_FrameIndex;
    return *this;
}

bool cRuntimeStack::Grow(Sint32 Count)
{
    if (Count > MAX_STACK_SLOTS)
        return false;
    size_t Chunks = (static_cast<size_t>(Count) + STACK_CHUNK_SLOTS - 1) >> STACK_CHUNK_SHIFT;
    while (m_Chunks.size() < Chunks)
        m_Chunks.emplace_back(new sOp[STACK_CHUNK_SLOTS]); // integer 0 slots
    if (Count > m_SlotCount)
        m_SlotCount = Count;
    return true;
}

bool cRuntimeStack::SetStackSize(long n)
{
    if (n < 0)
        n = 0;
    if (n > MAX_STACK_SLOTS)
        return false;
    Sint32 Count = static_cast<Sint32>(n);
    if (Count == m_SlotCount)
        return true;
    if (Count > m_SlotCount)
        return Grow(Count);
    // Slots past the new end are released. Up to STACK_KEEP_SLOTS of
    // their chunks stay allocated for the next growth (a reused stack
    // allocates nothing); a stack emptied to 0 slots gives all back.
    for (Sint32 i = Count; i < m_SlotCount; ++i)
        GetAbsolute(i)->Free();
    m_SlotCount = Count;
    size_t Keep = Count == 0 ? 0 : (static_cast<size_t>(std::max(Count, STACK_KEEP_SLOTS)) + STACK_CHUNK_SLOTS - 1) >> STACK_CHUNK_SHIFT;
    if (m_Chunks.size() > Keep)
        m_Chunks.resize(Keep);
    if (m_TopIndex > Count)
        m_TopIndex = Count;
    return true;
}

bool cRuntimeStack::Push(const sOp* pValue)
{
    if (m_TopIndex >= m_SlotCount && !Grow(m_TopIndex + 1))
        return false;
    sOp* pSlot = GetAbsolute(m_TopIndex);
    if (pValue)
        *pSlot = *pValue;
    else
        *pSlot = 0;
    ++m_TopIndex;
    return true;
}

sOp cRuntimeStack::Pop()
{
    sOp* pSlot = PopSlot();
    return pSlot ? *pSlot : sOp();
}

sOp* cRuntimeStack::PopSlot()
{
    if (m_TopIndex <= 0)
        return nullptr;
    --m_TopIndex;
    return GetAbsolute(m_TopIndex);
}

bool cRuntimeStack::PushFrame(long n)
{
    if (n < 0)
        n = 0;
    long NewTop = static_cast<long>(m_TopIndex) + n;
    if (NewTop + 1 > MAX_STACK_SLOTS)
        return false;
    if (NewTop + 1 > m_SlotCount && !Grow(static_cast<Sint32>(NewTop + 1)))
        return false;
    for (long i = m_TopIndex; i < NewTop; ++i)
        *GetAbsolute(i) = 0;
    m_TopIndex = static_cast<Sint32>(NewTop);
    m_FrameIndex = m_TopIndex;
    return true;
}

void cRuntimeStack::PopFrame(long n)
{
    long NewTop = static_cast<long>(m_TopIndex) - n;
    m_TopIndex = NewTop < 0 ? 0 : static_cast<Sint32>(NewTop > m_TopIndex ? m_TopIndex : NewTop);
}

void cRuntimeStack::SetTopIndex(Sint32 Top)
{
    if (Top < 0)
        Top = 0;
    if (Top > m_SlotCount)
        Top = m_SlotCount;
    m_TopIndex = Top;
}

} // namespace ZOLT
