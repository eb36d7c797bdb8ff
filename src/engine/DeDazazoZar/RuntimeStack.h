#ifndef TV_ZOLT_RUNTIMESTACK_H
#define TV_ZOLT_RUNTIMESTACK_H

#include <SDL/SDL.h>

#include <memory>
#include <vector>

#include "DeDazazoZar/Value.h"

namespace ZOLT
{

// Most slots one stack may hold (16 MiB of values): runaway recursion ends
// its instance with a VM error long before it can exhaust memory.
constexpr Sint32 MAX_STACK_SLOTS = 1 << 20;

// Slots per arena chunk: slots are allocated a chunk at a time and never
// move, so a slot's address is stable while the stack grows.
constexpr Sint32 STACK_CHUNK_SHIFT = 10;
constexpr Sint32 STACK_CHUNK_SLOTS = 1 << STACK_CHUNK_SHIFT;

// Slots a shrunk stack keeps allocated for reuse (1 MiB): reused stacks
// do not allocate, and a runaway script's memory is still given back.
constexpr Sint32 STACK_KEEP_SLOTS = 1 << 16;

// A stack of value slots with frame-relative addressing: an index of 0 or
// more is absolute, a negative index i means slot i + frame index.
class cRuntimeStack
{
public:
    cRuntimeStack() = default;
    cRuntimeStack(const cRuntimeStack& Other);
    cRuntimeStack& operator=(const cRuntimeStack& Other);
    ~cRuntimeStack() = default;

    // n below 0 counts as 0, above MAX_STACK_SLOTS is refused (false).
    // Removed slots are released, new ones are the integer 0.
    bool SetStackSize(long n);
    Sint32 GetStackSize() const { return m_SlotCount; }
    // Top and frame to 0; slots and values stay.
    void ResetStack() { m_TopIndex = 0; m_FrameIndex = 0; }

    // Deep-copies *pValue into slot top; false (nothing pushed) when the
    // stack is at MAX_STACK_SLOTS.
    bool Push(const sOp* pValue);
    // Pops and returns a copy of the popped slot; on an empty stack the
    // integer 0 and the top stays 0.
    sOp Pop();
    // Pops and returns the popped slot itself (it keeps its value), or null
    // on an empty stack. No copy: for the interpreter's hot path.
    sOp* PopSlot();
    // Zeroes slots top .. top+n-1, raises top by n, frame = top, and makes
    // sure slot top exists. False (nothing changed) past MAX_STACK_SLOTS.
    bool PushFrame(long n);
    // Lowers top by n, never below 0.
    void PopFrame(long n);

    Sint32 GetTopIndex() const { return m_TopIndex; }
    // Sets top directly (0 .. slot count): returns lose whatever a frame left.
    void SetTopIndex(Sint32 Top);
    Sint32 GetFrameIndex() const { return m_FrameIndex; }
    void SetFrameIndex(long Frame) { m_FrameIndex = static_cast<Sint32>(Frame); }

    long ResolveStackIndex(long i) const { return i < 0 ? i + m_FrameIndex : i; }
    // The slot at ResolveStackIndex(i), or null when that lies outside the
    // slots (scripts and images are untrusted).
    sOp* GetElement(long i) { return GetAbsolute(ResolveStackIndex(i)); }
    const sOp* GetElement(long i) const { return GetAbsolute(ResolveStackIndex(i)); }
    sOp* GetAbsolute(long i)
    {
        if (i < 0 || i >= m_SlotCount)
            return nullptr;
        return &m_Chunks[static_cast<size_t>(i) >> STACK_CHUNK_SHIFT][i & (STACK_CHUNK_SLOTS - 1)];
    }
    const sOp* GetAbsolute(long i) const { return const_cast<cRuntimeStack*>(this)->GetAbsolute(i); }

private:
    bool Grow(Sint32 Count); // slot count up to Count, new slots integer 0

    std::vector<std::unique_ptr<sOp[]>> m_Chunks; // the arena; chunks never move their slots
    Sint32 m_SlotCount = 0;  // slots that exist (GetStackSize)
    Sint32 m_TopIndex = 0;   // first free slot
    Sint32 m_FrameIndex = 0; // base of the current frame
};

} // namespace ZOLT

#endif
