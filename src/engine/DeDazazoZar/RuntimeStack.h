#ifndef TV_ZOLT_RUNTIMESTACK_H
#define TV_ZOLT_RUNTIMESTACK_H

#include <SDL/SDL.h>

#include <new>

#include "DeDazazoZar/Limits.h"
#include "DeDazazoZar/Value.h"

namespace ZOLT
{

// A stack of value slots with frame-relative addressing: an index of 0 or
// more is absolute, a negative index i means slot i + frame index.
//
// The slots live in one arena that reserves address space for
// MAX_STACK_SLOTS values when the first slot is made; memory is committed
// by the system only as slots are used. The arena never moves, so a
// slot's address is stable for as long as the slot exists and growing
// the stack allocates nothing per slot. STACK_GUARD_SLOTS slots of no type
// (OP_TYPE_COUNT) lie below slot 0, for the interpreter's quick forms.
class cRuntimeStack
{
public:
    cRuntimeStack() = default;
    cRuntimeStack(const cRuntimeStack& Other);
    cRuntimeStack& operator=(const cRuntimeStack& Other);
    ~cRuntimeStack();

    // n below 0 counts as 0, above MAX_STACK_SLOTS is refused (false).
    // Removed slots are released, new ones are the integer 0.
    bool SetStackSize(long n);
    Sint32 GetStackSize() const { return m_SlotCount; }
    // Top and frame to 0; slots and values stay.
    void ResetStack() { m_TopIndex = 0; m_FrameIndex = 0; m_LowTop = 0; }

    // Deep-copies *pValue (the integer 0 for null) into slot top; false
    // (nothing pushed) when the stack is at MAX_STACK_SLOTS.
    bool Push(const sOp* pValue)
    {
        if (m_TopIndex >= m_SlotCount && !Grow(m_TopIndex + 1))
            return false;
        sOp& Slot = m_pSlots[m_TopIndex];
        if (pValue)
            Slot = *pValue; // safe even when pValue lies inside Slot
        else
            Slot = 0;
        ++m_TopIndex;
        return true;
    }
    // Push of an integer where the slot exists and holds nothing owned:
    // what Push does then, without its general copy. False (nothing
    // changed) otherwise.
    bool PushPlainInt(Sint32 v)
    {
        sOp* Slot = PlainSlot();
        if (!Slot)
            return false;
        Slot->type = OP_TYPE_INT;
        Slot->IntLiteral = v;
        return true;
    }
    // The same for a stack reference to slot Index (what a pushed
    // reference to a variable is after Push of nothing and its retyping;
    // Index as RefTarget gives it).
    bool PushPlainStackRef(Sint32 Index)
    {
        sOp* Slot = PlainSlot();
        if (!Slot)
            return false;
        Slot->type = OP_TYPE_REF_STACK;
        Slot->RefPLiteral = {Index, 0};
        return true;
    }
    // The slot a reference to variable slot Index names: Index itself,
    // unless that slot holds a stack reference (a by-reference parameter
    // passed on by reference), which passes on the slot its chain of stack
    // references ends at, so that a reference handed down a recursion is
    // one step from its variable at any depth. Reads and writes through
    // either reach the same storage. A chain that leaves the slots or
    // refers to itself ends at its last slot; one longer than
    // MAX_REF_DEPTH (a cycle) keeps Index, for the resolution to report.
    Sint32 RefTarget(Sint32 Index) const
    {
        if (static_cast<Uint32>(Index) >= static_cast<Uint32>(m_SlotCount) ||
            m_pSlots[Index].type != OP_TYPE_REF_STACK)
            return Index;
        // The usual chain is one step (a parameter passed on names a
        // variable); a slot that is no reference is not Index.
        const Sint32 Next = m_pSlots[Index].RefSLiteral;
        if (static_cast<Uint32>(Next) < static_cast<Uint32>(m_SlotCount) &&
            m_pSlots[Next].type != OP_TYPE_REF_STACK)
            return Next;
        return ChainEnd(Index);
    }
    // The same for a number (integer or float) and for an element
    // reference made by PushR instruction Instr in frame Frame.
    bool PushPlainNumber(const sOp& v)
    {
        sOp* Slot = PlainSlot();
        if (!Slot)
            return false;
        Slot->type = v.type;
        Slot->IntLiteral = v.IntLiteral;
        return true;
    }
    bool PushPlainElementRef(Sint32 Instr, Sint32 Frame)
    {
        sOp* Slot = PlainSlot();
        if (!Slot)
            return false;
        Slot->type = OP_TYPE_REF_POINT;
        Slot->RefPLiteral = {sRefLoc::REF_ELEMENT, Instr};
        Slot->OffsetIndex = Frame;
        return true;
    }
    // Pops and returns a copy of the popped slot; on an empty stack the
    // integer 0 and the top stays 0.
    sOp Pop();
    // Pops and returns the popped slot itself (it keeps its value), or
    // null on an empty stack.
    sOp* PopSlot()
    {
        if (m_TopIndex <= 0)
            return nullptr;
        --m_TopIndex;
        NoteTop();
        return &m_pSlots[m_TopIndex];
    }
    // Zeroes slots top .. top+n-1, raises top by n, frame = top, and makes
    // sure slot top exists. False (nothing changed) past MAX_STACK_SLOTS.
    bool PushFrame(long n)
    {
        if (n < 0)
            n = 0;
        long NewTop = static_cast<long>(m_TopIndex) + n;
        if (NewTop + 1 > m_SlotCount && !Grow(NewTop + 1))
            return false;
        for (long i = m_TopIndex; i < NewTop; ++i)
            m_pSlots[i] = 0;
        m_TopIndex = static_cast<Sint32>(NewTop);
        m_FrameIndex = m_TopIndex;
        return true;
    }
    // Lowers top by n, never below 0. Inline even in the interpreter's
    // loop, which ends every host call with it.
#if defined(__GNUC__)
    __attribute__((always_inline))
#endif
    void PopFrame(long n)
    {
        long NewTop = static_cast<long>(m_TopIndex) - n;
        m_TopIndex = NewTop < 0 ? 0 : NewTop > m_TopIndex ? m_TopIndex : static_cast<Sint32>(NewTop);
        NoteTop();
    }

    Sint32 GetTopIndex() const { return m_TopIndex; }
    // Raises top to a frame base that the caller made sure exists, and makes
    // it the current frame (a call's new frame).
    void EnterFrame(Sint32 Base)
    {
        m_TopIndex = Base;
        m_FrameIndex = Base;
    }
    // A return's top and frame, both known to lie within 0 .. slot count.
    void SetTopAndFrame(Sint32 Top, Sint32 Frame)
    {
        m_TopIndex = Top;
        m_FrameIndex = Frame;
        NoteTop();
    }
    // Sets top directly (clamped to 0 .. slot count).
    void SetTopIndex(long Top)
    {
        m_TopIndex = Top < 0 ? 0 : Top > m_SlotCount ? m_SlotCount : static_cast<Sint32>(Top);
        NoteTop();
    }
    // Every slot is written only at or above the top of its time (Push,
    // PushFrame, a call's frame) or through the slot's own reference, so
    // the slots below the lowest top since the last mark still hold what
    // they held then. Mark with the current top.
    Sint32 GetLowTop() const { return m_LowTop; }
    void MarkLowTop() { m_LowTop = m_TopIndex; }
    Sint32 GetFrameIndex() const { return m_FrameIndex; }
    void SetFrameIndex(long Frame) { m_FrameIndex = static_cast<Sint32>(Frame); }

    long ResolveStackIndex(long i) const { return i < 0 ? i + m_FrameIndex : i; }
    // The slot at ResolveStackIndex(i), or null when that lies outside the
    // slots (scripts and images are untrusted).
    sOp* GetElement(long i) { return GetAbsolute(ResolveStackIndex(i)); }
    const sOp* GetElement(long i) const { return GetAbsolute(ResolveStackIndex(i)); }
    sOp* GetAbsolute(long i) { return i >= 0 && i < m_SlotCount ? &m_pSlots[i] : nullptr; }
    const sOp* GetAbsolute(long i) const { return i >= 0 && i < m_SlotCount ? &m_pSlots[i] : nullptr; }
    // Slot 0 of the arena (null before the first slot); it never moves.
    sOp* GetBase() const { return m_pSlots; }

    // Slot count up to Count (new slots the integer 0); false past the limit.
    bool Grow(long Count) { return Count <= m_SlotCount || GrowSlots(Count); }

private:
    // The slot a plain push writes, top made the next slot: null (nothing
    // changed) when top is at the slot count or its slot owns something.
    // The members are read once, before the slot is written.
    sOp* PlainSlot()
    {
        const Sint32 Top = m_TopIndex;
        if (Top >= m_SlotCount)
            return nullptr;
        sOp* Slot = m_pSlots + Top;
        if (Slot->IsOwned())
            return nullptr;
        m_TopIndex = Top + 1;
        return Slot;
    }
#if defined(__GNUC__)
    __attribute__((always_inline))
#endif
    void NoteTop()
    {
        if (m_TopIndex < m_LowTop)
            m_LowTop = m_TopIndex;
    }
    bool GrowSlots(long Count);
    void Release();
    Sint32 ChainEnd(Sint32 Index) const;

    sOp* m_pSlots = nullptr; // the arena: MAX_STACK_SLOTS reserved, m_Built constructed
    Sint32 m_Built = 0;      // slots constructed (all beyond m_SlotCount hold integer 0)
    Sint32 m_SlotCount = 0;  // slots that exist (GetStackSize)
    Sint32 m_TopIndex = 0;   // first free slot
    Sint32 m_FrameIndex = 0; // base of the current frame
    Sint32 m_LowTop = 0;     // lowest top (or slot count) since MarkLowTop
};

} // namespace ZOLT

#endif
