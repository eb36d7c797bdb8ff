#ifndef TV_ZOLT_SCRIPTINSTANCE_H
#define TV_ZOLT_SCRIPTINSTANCE_H

#include <SDL/SDL.h>

#include <string>

#include "DeDazazoZar/Limits.h"
#include "DeDazazoZar/RuntimeStack.h"
#include "DeDazazoZar/Script.h"
#include "DeDazazoZar/Value.h"

namespace ZOLT
{

enum VM_ERRORS
{
    VM_ERROR_NOERROR = 0, // nothing went wrong
    VM_ERROR_REFSELF = 1, // a reference names itself
    VM_ERROR_DIVBY0 = 2,  // division or remainder by zero
    VM_ERROR_OOB = 3,     // array index outside the array
    VM_ERROR_NOHOST = 4,  // host call with no bound host function
    VM_ERROR_STACK = 5,   // the stack reached MAX_STACK_SLOTS: the instance ends
    VM_ERROR_TEXT = 6,    // a text would grow beyond MAX_TEXT_SIZE
    VM_ERROR_MEMORY = 7,  // the instance would hold more than INSTANCE_MEMORY_BUDGET
    VM_ERROR_NESTING = 8, // arrays would nest deeper than MAX_ARRAY_NESTING
    VM_ERROR_COUNT = 9
};

// Texts of GetLastErrorStr, by VM_ERRORS code.
extern const char* const VM_ERROR_MESSAGE[VM_ERROR_COUNT];

// A running script: image, own stack, instruction pointer, pause state and
// the result register. Frame layout, from the frame base f down:
// f-1 marker (function number, OffsetIndex = caller's frame),
// f-2 .. f-(L+1) locals, f-(L+2) return address, f-(L+3).. parameters.
struct sScriptInstance
{
    mutable VM_ERRORS m_LastError = VM_ERROR_NOERROR; // last error raised (GetLastError)
    cScript* pScript = nullptr;                       // not owned; null once ended
    cRuntimeStack Stack;
    // Leading stack slots that held the reference to the global of their
    // number when the stack's low top was last marked: a new run rewrites
    // only what was lost since, not one slot per global.
    Sint32 GlobalRefs = 0;
    Sint32 InstrPointer = 0;
    bool IsPaused = false;
    Uint32 PauseEndTime = 0;
    sOp _RetVal;
    // The instance ended because of a fault (a stack overflow, memory
    // refused, a malformed image), not by its own Exit or Ret.
    bool Faulted = false;
    // Where the machine reports a listed instance's fault when it removes
    // the ended instance (cVirtualMachine::RunScript); null for none.
    bool* pFaultOut = nullptr;
    // Bytes of texts and arrays the instance holds at most: exact when
    // last measured, plus everything reserved since (frees are not
    // subtracted, so it only errs high). MEMORY_UNKNOWN before the first
    // measurement of a run.
    size_t MemoryInUse = MEMORY_UNKNOWN;
    static constexpr size_t MEMORY_UNKNOWN = ~static_cast<size_t>(0);
    // The last measurement and ReleasedBytes() at that time: until enough
    // has been released since, a refused request needs no new walk.
    size_t MemoryMeasured = 0;
    size_t ReleasedAtMeasure = 0;
    // Array levels walked to reach the storage the last ResolveLValue
    // returned (0 for a variable or _RetVal).
    mutable int ResolvedDepth = 0;

    sScriptInstance() = default;
    sScriptInstance(const sScriptInstance&) = default;
    sScriptInstance& operator=(const sScriptInstance&) = default;

    VM_ERRORS GetError() const { return m_LastError; }

    // Operand i of the instruction at InstrPointer; OP_TYPE_COUNT / null
    // when there is no such instruction or operand.
    Uint8 GetOpType(Uint8 i) const;
    const sOp* GetOperand(Uint8 i) const;

    // The value an operand reads (references followed), or null after the
    // reason was logged.
    const sOp* ResolveValue(const sOp* pOp) const;
    const sOp* ResolveOpValue(Uint8 i) const { return ResolveValue(GetOperand(i)); }
    // The storage an operand writes (references followed exactly as for
    // reading), or null.
    sOp* ResolveLValue(const sOp* pOp);
    sOp* ResolveOpLValue(Uint8 i) { return ResolveLValue(GetOperand(i)); }
    long ResolveElementIndex(const sElement* pNode) const;
    long ResolveOpStackIndex(const sOp* pOp) const;
    long ResolveOpStackIndex(Uint8 i) const { return ResolveOpStackIndex(GetOperand(i)); }

    // A reference (type 7) to the storage operand pOp names, as PushR
    // makes it: element operands are kept as "walk operand 0 of
    // instruction InstrPointer again, in frame Frame".
    sOp MakeReference(const sOp* pOp) const;

    // Makes room for Bytes more in the instance's memory budget; when even
    // a fresh measurement leaves no room, a VM error and false.
    bool Reserve(size_t Bytes);
    // Whether storage ResolvedDepth levels down may take a copy of Src:
    // the nesting and the memory budget are checked (VM error when not).
    bool MayStore(int SlotDepth, const sOp& Src);
    // The bytes of texts and arrays on the stack, in _RetVal and in the
    // script's globals.
    size_t MeasureMemory() const;

    // Logs "ZOLT VM Error: " + the code's text and records the code. Both
    // reports are subject to the script's limit (cScript::AdmitReport).
    void VMError(VM_ERRORS Error) const;
    void VMWarning(const std::string& Text) const;
    void PrintInfo() const;

private:
    // Whether a report may be logged now; logs the count of those the
    // script's last window left out.
    bool AdmitReport() const;
    // Resolution with an explicit frame (references re-walk element
    // operands in the frame they were taken in) and a depth budget.
    sOp* Resolve(const sOp* pOp, Sint32 Frame, bool Write, int Depth) const;
    sOp* FollowSlot(sOp* pSlot, bool Write, int Depth) const;
    sOp* ResolveElement(const sOp* pOp, Sint32 Frame, bool Write, int Depth) const;
    sOp* WalkChain(sOp* pBase, const sElement* pChain, Sint32 Frame, int Depth) const;
    long ElementIndex(const sElement* pNode, Sint32 Frame, int Depth) const;
    sOp* LocateRef(const sOp* pRef, Sint32 Frame, bool Write, int Depth) const;
};

} // namespace ZOLT

#endif
