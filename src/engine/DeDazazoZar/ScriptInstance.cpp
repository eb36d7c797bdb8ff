/*
 * Resolves the operands of the instruction at InstrPointer to the values or storage they name,
 * keeps the instance's memory budget, and logs VM errors and warnings. Resolve dispatches on
 * operand type. FollowSlot chases references under a depth cap, and ResolveElement and WalkChain
 * index into arrays level by level, with ElementIndex computing each index, sometimes through a
 * nested element walk. Reserve charges bytes against an estimate that only errs high, falling back
 * to a full MeasureMemory walk unless ReleasedBytes shows the walk could not help. Every report
 * passes AdmitReport before it reaches the logger.
 */
#include "DeDazazoZar/ScriptInstance.h"

#include <algorithm>

#include "framework/Logger.h"
#include "framework/Util.h"

namespace ZOLT
{

// Indexed by VM_ERRORS code, so the order must follow the enum and there must be exactly
// VM_ERROR_COUNT texts.
const char* const VM_ERROR_MESSAGE[VM_ERROR_COUNT] = {
    "No errors, everything is OK", "Reference to self", "Division by 0", "Out of array's bounds",
    "No function with that name", "Stack overflow", "Text too long", "Out of script memory",
    "Array nested too deeply",
};

namespace
{

// Warnings raised during resolution through VMWarning, each subject to the script's report limit.
const char* const WARN_SELF_REF = "Cannot resolve a reference pointing at itself";
const char* const WARN_SELF_VAR = "Variable referencing to itself";
const char* const WARN_ARRAY_READ = "Some error inside the VM... trying to resolve an array, but failed, trying a litle more...";
const char* const WARN_ARRAY_WRITE = "Some error inside the VM... trying to resolve an array, but failed, trying a litle "
                                     "more... (probably will return NULL and crash the program. ;/";
const char* const WARN_ARRAY_LVALUE = "Cannot use hardcoded arrays as L-Value..";

} // namespace

Uint8 sScriptInstance::GetOpType(Uint8 i) const
{
    const sOp* p = GetOperand(i);
    // OP_TYPE_COUNT serves as the "no operand" type, since Resolve treats any type at or above it
    // as invalid.
    return p ? p->type : static_cast<Uint8>(OP_TYPE_COUNT);
}

const sOp* sScriptInstance::GetOperand(Uint8 i) const
{
    // A missing script or an instruction pointer outside the stream yields null rather than an
    // index into the stream.
    if (!pScript || InstrPointer < 0 || static_cast<size_t>(InstrPointer) >= pScript->m_InstrStream.size())
        return nullptr;
    const sInstr& In = pScript->m_InstrStream[InstrPointer];
    return i < In.oplist.size() ? &In.oplist[i] : nullptr;
}

long sScriptInstance::ResolveOpStackIndex(const sOp* pOp) const
{
    if (!pOp)
        return 0;
    if (pOp->type == OP_TYPE_ABS_STACK_INDEX)
        return pOp->StackIndex;
    if (pOp->type == OP_TYPE_REL_STACK_INDEX)
    {
        const sOp* pOffset = Stack.GetElement(pOp->OffsetIndex);
        Sint32 Offset = pOffset ? pOffset->IntLiteral : 0;
        // The addition is done unsigned so it wraps instead of overflowing, for example StackIndex
        // -3 plus offset 2 gives -1. The result may still be frame-relative.
        return static_cast<Sint32>(static_cast<Uint32>(pOp->StackIndex) + static_cast<Uint32>(Offset));
    }
    return 0;
}

const sOp* sScriptInstance::ResolveValue(const sOp* pOp) const
{
    return Resolve(pOp, Stack.GetFrameIndex(), false, 0);
}

sOp* sScriptInstance::ResolveLValue(const sOp* pOp)
{
    // WalkChain counts levels from zero here, so callers can read ResolvedDepth afterwards for
    // MayStore.
    ResolvedDepth = 0;
    return Resolve(pOp, Stack.GetFrameIndex(), true, 0);
}

size_t sScriptInstance::MeasureMemory() const
{
    size_t Bytes = 0;
    // Only texts, arrays and element chains on live slots are counted.
    auto Add = [&Bytes](const cRuntimeStack& S) {
        const sOp* p = S.GetBase();
        for (long i = 0, n = S.GetStackSize(); i < n; ++i)
            if (p[i].IsOwned())
                Bytes += Footprint(p[i]).Bytes;
    };
    Add(Stack);
    if (pScript)
        Add(pScript->m_GlobalData);
    // Footprint adds bytes only for texts, arrays and elements, so a plain _RetVal adds nothing.
    return Bytes + Footprint(_RetVal).Bytes;
}

namespace
{

// Reserve once the estimate has run out (or is unknown): kept apart, so
// that the usual case needs no frame. Unless enough may have been released
// since the last walk for this to fit, it cannot fit now.
__attribute__((noinline)) bool ReserveMeasured(sScriptInstance& I, size_t Bytes)
{
    size_t Released = ReleasedBytes() - I.ReleasedAtMeasure;
    // Least is a lower bound on what is held now, clamped at zero. For example, with 900 bytes
    // measured and 300 released since, Least is 600. With a budget of 1000, a request for 500 is
    // then hopeless, since 500 exceeds 400, and no walk is needed.
    size_t Least = I.MemoryMeasured - std::min(Released, I.MemoryMeasured);
    // An unknown estimate is never hopeless, so the first request of a run always measures.
    bool Hopeless = I.MemoryInUse != sScriptInstance::MEMORY_UNKNOWN &&
                    (Least > INSTANCE_MEMORY_BUDGET || Bytes > INSTANCE_MEMORY_BUDGET - Least);
    if (!Hopeless)
    {
        // Count what is really held.
        I.MemoryMeasured = I.MeasureMemory();
        // Later refused requests compare against the releases counted from this walk.
        I.ReleasedAtMeasure = ReleasedBytes();
        I.MemoryInUse = I.MemoryMeasured;
        if (I.MemoryInUse <= INSTANCE_MEMORY_BUDGET && Bytes <= INSTANCE_MEMORY_BUDGET - I.MemoryInUse)
        {
            I.MemoryInUse += Bytes;
            return true;
        }
    }
    // Hopeless requests, and requests still refused after measuring, both raise the memory error
    // and leave MemoryInUse at the last measurement.
    I.VMError(VM_ERROR_MEMORY);
    return false;
}

} // namespace

bool sScriptInstance::Reserve(size_t Bytes)
{
    // Within the estimate (an unknown one lies above the budget).
    if (MemoryInUse <= INSTANCE_MEMORY_BUDGET && Bytes <= INSTANCE_MEMORY_BUDGET - MemoryInUse)
    {
        MemoryInUse += Bytes;
        return true;
    }
    return ReserveMeasured(*this, Bytes);
}

bool sScriptInstance::MayStore(int SlotDepth, const sOp& Src)
{
    // Plain values hold nothing that the budget counts.
    if (!Src.IsOwned())
        return true;
    // A text's footprint at once: its record and its room, no nesting.
    if (Src.type == OP_TYPE_STRING && SlotDepth <= MAX_ARRAY_NESTING)
        return Reserve(sizeof(std::string) + Src.pStringLiteral->capacity());
    sFootprint F = Footprint(Src);
    // Footprint counts Src's own array levels from 1. For example, an array holding an array has
    // Depth 2, so storing it at SlotDepth 2 reaches 4 levels.
    if (SlotDepth + F.Depth > MAX_ARRAY_NESTING)
    {
        VMError(VM_ERROR_NESTING);
        return false;
    }
    return Reserve(F.Bytes);
}

long sScriptInstance::ResolveElementIndex(const sElement* pNode) const
{
    return ElementIndex(pNode, Stack.GetFrameIndex(), 0);
}

sOp* sScriptInstance::Resolve(const sOp* pOp, Sint32 Frame, bool Write, int Depth) const
{
    if (!pOp)
        return nullptr;
    switch (pOp->type)
    {
    case OP_TYPE_ABS_STACK_INDEX:
    case OP_TYPE_REL_STACK_INDEX:
    {
        long i = pOp->StackIndex;
        if (pOp->type == OP_TYPE_REL_STACK_INDEX)
        {
            // Negative indexes are frame-relative. For example, -2 in frame 10 names absolute slot
            // 8, and the offset slot is located the same way.
            const sOp* pOffset = Stack.GetAbsolute(pOp->OffsetIndex < 0 ? pOp->OffsetIndex + Frame : pOp->OffsetIndex);
            if (!pOffset)
                return nullptr;
            i = static_cast<Sint32>(static_cast<Uint32>(i) + static_cast<Uint32>(pOffset->IntLiteral));
        }
        // Resolve is const but hands back writable storage, so the stack is cast.
        sOp* pSlot = const_cast<cRuntimeStack&>(Stack).GetAbsolute(i < 0 ? i + Frame : i);
        return pSlot ? FollowSlot(pSlot, Write, Depth) : nullptr;
    }
    case OP_TYPE_REF_POINT:
    case OP_TYPE_REF_STACK:
        return FollowSlot(const_cast<sOp*>(pOp), Write, Depth);
    case OP_TYPE_REG:
        // The result register serves for both reading and writing.
        return const_cast<sOp*>(&_RetVal);
    case OP_TYPE_ELEMENT:
    case OP_TYPE_REG_ELEMENT:
        return ResolveElement(pOp, Frame, Write, Depth);
    case OP_TYPE_ARRAY:
        // A literal array in the instruction can be read but never written.
        if (Write)
        {
            VMWarning(WARN_ARRAY_LVALUE);
            return nullptr;
        }
        return const_cast<sOp*>(pOp);
    default:
        // Any other type is a literal: it is readable in place, never writable. An out-of-range
        // type gives null.
        if (Write || pOp->type >= OP_TYPE_COUNT)
            return nullptr;
        return const_cast<sOp*>(pOp);
    }
}

// From a value that may hold a reference to the storage it finally names.
// Reads and writes follow references alike.
sOp* sScriptInstance::FollowSlot(sOp* pSlot, bool Write, int Depth) const
{
    while (pSlot->type == OP_TYPE_REF_POINT || pSlot->type == OP_TYPE_REF_STACK)
    {
        // Each hop costs one level of the budget, which stops reference cycles longer than a
        // single step.
        if (++Depth > MAX_REF_DEPTH)
        {
            VMWarning(WARN_SELF_REF); // a cycle of references
            return nullptr;
        }
        sOp* pTarget;
        if (pSlot->type == OP_TYPE_REF_STACK)
        {
            pTarget = const_cast<cRuntimeStack&>(Stack).GetAbsolute(pSlot->RefSLiteral);
            if (pTarget == pSlot)
            {
                // A stack reference to itself warns only when writing; a read returns null
                // silently.
                if (Write)
                    VMWarning(WARN_SELF_VAR);
                return nullptr;
            }
        }
        else
        {
            // A point reference's OffsetIndex carries the frame it was taken in (set by
            // MakeReference), so the element walk runs in that frame.
            Sint32 Frame = pSlot->OffsetIndex;
            pTarget = LocateRef(pSlot, Frame, Write, Depth);
            if (pTarget == pSlot)
            {
                VMWarning(WARN_SELF_REF);
                return nullptr;
            }
        }
        if (!pTarget)
            return nullptr;
        pSlot = pTarget;
    }
    return pSlot;
}

sOp* sScriptInstance::LocateRef(const sOp* pRef, Sint32 Frame, bool Write, int Depth) const
{
    switch (pRef->RefPLiteral.Kind)
    {
    case sRefLoc::REF_GLOBAL:
        // The index is absolute within the globals; once pScript is null, globals resolve to
        // nothing.
        return pScript ? pScript->m_GlobalData.GetAbsolute(pRef->RefPLiteral.Index) : nullptr;
    case sRefLoc::REF_RETVAL:
        return const_cast<sOp*>(&_RetVal);
    case sRefLoc::REF_ELEMENT:
    {
        // Walk the PushR's element operand again, in the frame it was
        // taken in: whatever happened to the array since, every index is
        // checked anew.
        Sint32 At = pRef->RefPLiteral.Index;
        // The index is the PushR's instruction position. The bounds and opcode checks keep a
        // malformed reference from reading outside the stream or walking an operand that is not an
        // element.
        if (!pScript || At < 0 || static_cast<size_t>(At) >= pScript->m_InstrStream.size())
            return nullptr;
        const sInstr& In = pScript->m_InstrStream[At];
        if (In.opcode != INSTR_PUSHR || In.oplist.empty())
            return nullptr;
        const sOp& Op = In.oplist[0];
        if (Op.type != OP_TYPE_ELEMENT && Op.type != OP_TYPE_REG_ELEMENT)
            return nullptr;
        // The re-walk counts as one more level against the depth budget shared with FollowSlot and
        // ElementIndex.
        return ResolveElement(&Op, Frame, Write, Depth + 1);
    }
    default:
        return nullptr;
    }
}

sOp* sScriptInstance::ResolveElement(const sOp* pOp, Sint32 Frame, bool Write, int Depth) const
{
    const sElement* pChain = pOp->pElementLiteral;
    if (!pChain)
        return nullptr;
    sOp* pBase;
    // A register element indexes _RetVal; otherwise the first node's StackIndex names the base
    // variable, which may be frame-relative.
    if (pOp->type == OP_TYPE_REG_ELEMENT)
        pBase = const_cast<sOp*>(&_RetVal);
    else
    {
        long i = pChain->StackIndex;
        pBase = const_cast<cRuntimeStack&>(Stack).GetAbsolute(i < 0 ? i + Frame : i);
    }
    if (!pBase)
        return nullptr;
    // The base may itself be a reference, and it is followed before any indexing.
    pBase = FollowSlot(pBase, Write, Depth);
    if (!pBase)
        return nullptr;
    if (pBase->type != OP_TYPE_ARRAY)
    {
        // A base that is not an array is refused for writing, but returned as-is for reading after
        // the warning.
        if (Write)
        {
            VMWarning(WARN_ARRAY_WRITE);
            return nullptr;
        }
        VMWarning(WARN_ARRAY_READ);
        return pBase;
    }
    return WalkChain(pBase, pChain, Frame, Depth);
}

sOp* sScriptInstance::WalkChain(sOp* pBase, const sElement* pChain, Sint32 Frame, int Depth) const
{
    sOp* pCur = pBase;
    // Each node descends one array level and bumps ResolvedDepth. For example, a[1][2] on
    // {{..},{x,y,z}} returns z with ResolvedDepth 2.
    for (const sElement* pNode = pChain; pNode; pNode = pNode->pNext)
    {
        long Index = ElementIndex(pNode, Frame, Depth);
        // The type is checked at every level because an element may be a non-array. A negative or
        // too-large index is an out-of-bounds error.
        if (pCur->type != OP_TYPE_ARRAY || Index < 0 || Index >= static_cast<long>(pCur->pArrayLiteral->Elements.size()))
        {
            VMError(VM_ERROR_OOB);
            return nullptr;
        }
        pCur = &pCur->pArrayLiteral->Elements[static_cast<size_t>(Index)];
        ++ResolvedDepth;
    }
    return pCur;
}

long sScriptInstance::ElementIndex(const sElement* pNode, Sint32 Frame, int Depth) const
{
    if (!pNode)
        return -1;
    switch (pNode->ElementType)
    {
    case sElement::TYPE_NONE:
        return pNode->Index;
    case sElement::TYPE_STACK_INDEX:
    {
        long i = pNode->Index;
        // A variable index is frame-relative and followed through references, then converted by
        // ToInt32, so the text "3" gives 3 and 2.7 gives 2.
        sOp* pSlot = const_cast<cRuntimeStack&>(Stack).GetAbsolute(i < 0 ? i + Frame : i);
        const sOp* pValue = pSlot ? FollowSlot(pSlot, false, Depth) : nullptr;
        return pValue ? pValue->ToInt32() : -1;
    }
    case sElement::TYPE_NESTED_ELEMENT:
    {
        // A nested index such as a[b[0]] recurses; the depth cap bounds how deep.
        if (!pNode->pNested || Depth >= MAX_REF_DEPTH)
            return -1;
        sOp Nested;
        Nested.type = OP_TYPE_ELEMENT;
        // Nested is reset to a plain integer before it leaves scope, so releasing it does not
        // delete the chain, which the node still owns.
        Nested.pElementLiteral = pNode->pNested; // borrowed for the walk
        const int Levels = ResolvedDepth;       // an index's own walk is no level of the storage
        const sOp* pValue = ResolveElement(&Nested, Frame, false, Depth + 1);
        ResolvedDepth = Levels;
        Nested.type = OP_TYPE_INT;
        Nested.IntLiteral = 0;
        return pValue ? pValue->ToInt32() : -1;
    }
    default:
        return -1;
    }
}

sOp sScriptInstance::MakeReference(const sOp* pOp) const
{
    // A default value is pushed when the operand names nothing.
    sOp Ref;
    if (!pOp)
        return Ref;
    if (pOp->type == OP_TYPE_ABS_STACK_INDEX || pOp->type == OP_TYPE_REL_STACK_INDEX)
    {
        // A stack operand becomes a reference to its absolute slot.
        long i = ResolveOpStackIndex(pOp);
        Ref.type = OP_TYPE_REF_STACK;
        Ref.RefSLiteral = Stack.RefTarget(static_cast<Sint32>(Stack.ResolveStackIndex(i)));
        return Ref;
    }
    // Storage that resolves to nothing still pushes one value (integer 0).
    if (!Resolve(pOp, Stack.GetFrameIndex(), true, 0))
        return Ref;
    Ref.type = OP_TYPE_REF_POINT;
    if (pOp->type == OP_TYPE_REG)
        Ref.RefPLiteral = {sRefLoc::REF_RETVAL, 0};
    else
    {
        // Element references store the instruction and the current frame, so LocateRef can repeat
        // the walk with indexes checked anew.
        Ref.RefPLiteral = {sRefLoc::REF_ELEMENT, InstrPointer};
        Ref.OffsetIndex = Stack.GetFrameIndex();
    }
    return Ref;
}

bool sScriptInstance::AdmitReport() const
{
    // Without a script, every report is admitted.
    if (!pScript)
        return true;
    std::string Summary;
    // The script decides by time and may fill Summary with the count of reports it left out, which
    // is logged first.
    const bool Admit = pScript->AdmitReport(GetTime(), Summary);
    if (!Summary.empty())
        g_Logger << Summary;
    return Admit;
}

void sScriptInstance::VMError(VM_ERRORS Error) const
{
    if (Error == VM_ERROR_NOERROR)
        return;
    if (!AdmitReport())
    {
        // A suppressed error still records its code for GetError.
        m_LastError = Error;
        return;
    }
    // Limit texts end mid-phrase; Detail below appends the limit and its unit.
    static const char* const Text[VM_ERROR_COUNT] = {
        "", "Reference to itself (BAD)", "Division by zero", "Out Of array Bounds", "No Host API Func with that name",
        "Stack overflow", "Text longer than the limit of ", "Script memory above the limit of ",
        "Array nested too deeply (the limit is ",
    };
    std::string Detail;
    switch (Error)
    {
    case VM_ERROR_TEXT: Detail = std::to_string(MAX_TEXT_SIZE) + " characters"; break;
    case VM_ERROR_MEMORY: Detail = std::to_string(INSTANCE_MEMORY_BUDGET) + " bytes"; break;
    case VM_ERROR_NESTING: Detail = std::to_string(MAX_ARRAY_NESTING) + " levels)"; break;
    default: break;
    }
    // A code outside the table prints no text.
    g_Logger << "ZOLT VM Error: " << (Error > 0 && Error < VM_ERROR_COUNT ? Text[Error] : "") << Detail << "\n";
    PrintInfo();
    m_LastError = Error;
}

void sScriptInstance::VMWarning(const std::string& Text) const
{
    // Warnings record no error code.
    if (!AdmitReport())
        return;
    g_Logger << "ZOLT VM Warning: " << Text << "\n";
    PrintInfo();
}

void sScriptInstance::PrintInfo() const
{
    // The number is one-based and widened before adding 1, so InstrPointer 0 prints "Instruction
    // #1 / 12" for a 12-instruction script.
    std::string Line = "Instruction #" + std::to_string(static_cast<long>(InstrPointer) + 1);
    if (pScript)
    {
        Line += " / " + std::to_string(pScript->m_InstrStream.size());
        if (!pScript->m_Name.empty())
            Line += " in script " + pScript->m_Name;
    }
    g_Logger << Line << "\n";
}

} // namespace ZOLT
