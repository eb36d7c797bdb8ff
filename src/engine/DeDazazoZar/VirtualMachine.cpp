// The machine's life cycle, listed instances run in time slices, and
// blocking calls of one script function from C++.
#include "DeDazazoZar/VirtualMachine.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <ctime>

#include "DeDazazoZar/HostAPI.h"
#include "framework/Logger.h"
#include "framework/Util.h"

namespace ZOLT
{

namespace
{

// Every Init and Free takes a new serial, process-wide, so a binding made
// against an older host registry (of this or another machine) is known to
// be stale and is made again before any host node is touched.
std::atomic<Uint32> g_NextHostSerial{1};

} // namespace

cVirtualMachine::cVirtualMachine()
{
#define TV_ZOLT_HANDLER_NONE nullptr
#define TV_ZOLT_HANDLER_Instruction_MOV &cVirtualMachine::Instruction_MOV
// Each opcode row's Handler column is pasted onto TV_ZOLT_HANDLER_, so NONE gives a null entry and
// Instruction_MOV gives the member pointer; any other name in that column leaves an undeclared
// identifier and the build stops.
#define TV_ZOLT_X(Name, Mnemonic, CompilerMnemonic, Operands, Label, Handler) TV_ZOLT_HANDLER_##Handler,
    static const INSTRUCTION_HANDLER Handlers[] = {TV_ZOLT_OPCODES(TV_ZOLT_X)};
#undef TV_ZOLT_X
#undef TV_ZOLT_HANDLER_Instruction_MOV
#undef TV_ZOLT_HANDLER_NONE
    static_assert(CountOf(Handlers) == INSTR_COUNT, "one handler entry per opcode");
    for (int Op = 0; Op < INSTR_COUNT; ++Op)
        m_Instruction[Op] = Handlers[Op];
    // Init runs after the table is filled, giving the machine its built-in host functions and a
    // fresh host serial.
    Init();
}

cVirtualMachine::~cVirtualMachine()
{
    // Drops the host functions and listed instances and takes a new serial, so bindings made
    // against this machine are seen as stale.
    Free();
}

bool cVirtualMachine::Init()
{
    // Free comes first so that a second Init starts from an empty registry and a new serial,
    // rather than registering the built-ins twice.
    Free();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    ZOLT_HAPI::Register(*this);
    return true;
}

bool cVirtualMachine::Free()
{
    m_HostAPI.clear();
    m_InstanceList.clear();
    // The counter starts at 1, so the first Free anywhere in the process gives 1 and the next
    // gives 2, whichever machine calls it.
    m_HostSerial = g_NextHostSerial++;
    return true;
}

sScriptInstance* cVirtualMachine::RunScript(cScript* pScript, bool* pFaulted)
{
    if (pFaulted)
        *pFaulted = false;
    if (!pScript || !pScript->m_ScriptHeader.IsMainFuncPresent)
        return nullptr;
    Sint32 MainIndex = pScript->m_ScriptHeader.MainFuncIndex;
    const sFuncNode* pMain = pScript->GetFunc(MainIndex);
    if (!pMain)
        return nullptr;
    pScript->GetCode(); // prepared once; a running instance may use it
    // std::list keeps each instance's address fixed while others are added or erased, so the
    // returned pointer stays usable until this instance is erased.
    m_InstanceList.emplace_back();
    sScriptInstance* I = &m_InstanceList.back();
    I->pFaultOut = pFaulted;
    if (!StartInstance(I, pScript, pMain, MainIndex, nullptr, 0, pScript->m_ScriptHeader.StackSize))
    {
        // pScript is set only long enough for VMError to report against this script. It is then
        // cleared, so IsRunning gives false and Execute does not run the instance, which is still
        // listed and returned.
        I->pScript = pScript;
        I->VMError(VM_ERROR_STACK);
        I->pScript = nullptr;
        I->Faulted = true;
        if (pFaulted)
            *pFaulted = true;
    }
    return I;
}

bool cVirtualMachine::IsRunning(const sScriptInstance* pInstance) const
{
    if (!pInstance)
        return false;
    // Matching is by address alone, so a pointer to an instance that was already erased is never
    // dereferenced and gives false.
    for (const sScriptInstance& I : m_InstanceList)
        if (&I == pInstance)
            return I.pScript != nullptr;
    return false;
}

void cVirtualMachine::StopInstance(const sScriptInstance* pInstance)
{
    // An unknown pointer leaves the list as it is, and a stop does not set the caller's pFaulted.
    for (auto It = m_InstanceList.begin(); It != m_InstanceList.end(); ++It)
        if (&*It == pInstance)
        {
            m_InstanceList.erase(It);
            return;
        }
}

Uint32 cVirtualMachine::Execute(unsigned Ms)
{
    // Deadline and Now are compared through a signed difference, so the slice still ends correctly
    // when GetTime wraps. With Deadline 5 and Now 0xFFFFFFF0, the difference is -21 as Sint32, and
    // turns go on.
    Uint32 Deadline = GetTime() + Ms;
    Uint32 Now = GetTime();
    Uint32 Turns = 0;
    Uint32 Cycles = 0;
    auto it = m_InstanceList.begin();
    while (static_cast<Sint32>(Now - Deadline) < 0)
    {
        // Meeting end() ends the slice with the cycles counted so far: at once for an empty list,
        // or after an erase at the back.
        if (it == m_InstanceList.end())
            return Cycles;
        sScriptInstance& I = *it;
        // A pause whose end time has come is lifted without moving the iterator, so the same
        // instance takes the next turn.
        if (I.pScript && I.IsPaused && static_cast<Sint32>(Now - I.PauseEndTime) >= 0)
            I.IsPaused = false; // considered again at once, runs in the next turn
        else
        {
            if (I.pScript && !I.IsPaused)
            {
                // One instruction per turn keeps the instances interleaved, and the cycles Run
                // reports add up to the return value.
                Cycles += Run(&I, 1);
                if (!I.pScript)
                {
                    // A null pScript after Run means the instance ended. Its fault flag is copied
                    // out to the caller, its stack is released and the entry is erased, and erase
                    // yields the following instance.
                    if (I.Faulted && I.pFaultOut)
                        *I.pFaultOut = true;
                    I.Stack.SetStackSize(0);
                    it = m_InstanceList.erase(it);
                    goto NextTurn;
                }
            }
            if (++it == m_InstanceList.end())
                it = m_InstanceList.begin();
        }
    NextTurn:
        // GetTime is read only once every EXECUTE_CYCLES_PER_CLOCK turns, so a slice can run up to
        // that many turns past Ms.
        if (++Turns % EXECUTE_CYCLES_PER_CLOCK == 0)
            Now = GetTime();
    }
    return Cycles;
}

sScriptInstance* cVirtualMachine::AcquireCallInstance() const
{
    // There is one scratch instance per nesting depth. Each is held through unique_ptr, so growing
    // the vector never moves an instance that an outer call is still running.
    if (m_CallDepth >= m_CallInstances.size())
        m_CallInstances.emplace_back(new sScriptInstance());
    return m_CallInstances[m_CallDepth].get();
}

sOp cVirtualMachine::CallFunction(cScript* pScript, const sFuncNode* pFunction, const char* Format, ...) const
{
    // Arguments are gathered first so that the typed path does the rest.
    sOp Args[16];
    size_t Count = 0;
    std::vector<sOp> More; // only for calls with more than 16 arguments
    va_list List;
    va_start(List, Format);
    // A null Format means no arguments, and letters other than those below are skipped without
    // taking a vararg.
    for (const char* p = Format ? Format : ""; *p; ++p)
    {
        sOp v;
        switch (*p)
        {
        case 'i': v = static_cast<int>(va_arg(List, int)); break;
        case 'l': v = va_arg(List, long); break;
        // Under C varargs a float arrives promoted to double, so it has to be read as double.
        case 'f': v = static_cast<float>(va_arg(List, double)); break;
        case 's': v = va_arg(List, const char*); break;
        case 'a':
        case 'v':
        {
            const sArray* pArray = va_arg(List, const sArray*);
            // The array is copied into the argument, and a null pointer passes an empty array.
            v = pArray ? *pArray : sArray();
            break;
        }
        default: continue;
        }
        if (Count < 16)
            Args[Count++] = std::move(v);
        else
        {
            // The 17th argument triggers the spill: the 16 gathered so far are copied into More
            // first, so More then holds every argument in order (18 letters give 18 entries).
            if (More.empty())
                More.assign(Args, Args + 16);
            More.push_back(std::move(v));
        }
    }
    va_end(List);
    if (!More.empty())
        return CallFunction(pScript, pFunction, More.data(), More.size());
    return CallFunction(pScript, pFunction, Args, Count);
}

sOp cVirtualMachine::CallFunction(cScript* pScript, const sFuncNode* pFunction,
                                  std::initializer_list<sOp> Args) const
{
    return CallFunction(pScript, pFunction, Args.begin(), Args.size());
}

sOp cVirtualMachine::CallFunction(cScript* pScript, const sFuncNode* pFunction, const sOp* pArgs, size_t Count) const
{
    // Cleared first so that every early return below reports the call as not cut.
    m_LastCallCut = false;
    if (!pScript || !pFunction)
        return sOp(0);
    const std::vector<sFuncNode>& Table = pScript->m_FuncTable;
    // The function must be an element of this script's own table, which is what lets its index be
    // taken as pFunction minus Table.data().
    if (Table.empty() || pFunction < Table.data() || pFunction >= Table.data() + Table.size())
    {
        g_Logger << "ZOLT VM Warning: function called on a script that does not hold it\n";
        return sOp(0);
    }
    sScriptInstance* I = AcquireCallInstance();
    // An entry point that does not fit a signed 32-bit value is refused before any frame is built,
    // and pScript is set only while the warning is reported.
    if (pFunction->entrypoint > 0x7FFFFFFFu)
    {
        I->pScript = pScript;
        I->InstrPointer = 0;
        I->VMWarning("Invalid entry point");
        I->pScript = nullptr;
        return sOp(0);
    }
    Sint32 Slots = pScript->m_ScriptHeader.StackSize;
    I->Faulted = false;
    ++m_CallDepth;
    bool Cut = false;
    // A header stack size of 0 gives the call 32 slots.
    if (StartInstance(I, pScript, pFunction, static_cast<Sint32>(pFunction - Table.data()), pArgs, Count,
                      Slots == 0 ? 32 : Slots))
    {
        // Only the outermost call resets the cut flag and refills the shared inner budget. Nested
        // calls leave both alone, so a cut deep inside stays visible to the outer caller.
        if (m_CallDepth == 1)
        {
            m_CallWasCut = false; // a nested call's cut counts for the outer one
            m_InnerCyclesLeft = m_CallCycleLimit;
        }
        if (m_CallCycleLimit == 0)
            while (I->pScript)
                Run(I, RUN_TO_END);
        else
        {
            // The outermost call has a budget of its own; the calls inside
            // it draw on one shared budget, whatever their nesting.
            const Uint32 Budget = m_CallDepth == 1 ? m_CallCycleLimit : m_InnerCyclesLeft;
            // Example with a limit of 1000: the outer call may run 1000 cycles of its own. A
            // nested call that runs 300 leaves 700 for all later nested calls, and once 0 is left
            // a nested call runs nothing and is cut if it has not ended.
            const Uint32 Ran = Budget ? Run(I, Budget, true) : 0;
            if (m_CallDepth > 1)
                m_InnerCyclesLeft -= Ran < m_InnerCyclesLeft ? Ran : m_InnerCyclesLeft;
            if (I->pScript)
            {
                m_CallWasCut = true;
                Cut = true;
                // Clearing pScript leaves the scratch instance stopped, and a cut call returns the
                // integer 0 instead of _RetVal.
                I->pScript = nullptr;
            }
        }
    }
    else
    {
        I->pScript = pScript;
        I->VMError(VM_ERROR_STACK);
        I->pScript = nullptr;
    }
    // Depth drops before the result is taken, so a later call at this level reuses the same
    // scratch instance.
    --m_CallDepth;
    m_LastCallCut = Cut;
    if (Cut)
        return sOp(0);
    sOp Result(std::move(I->_RetVal));
    return Result;
}

} // namespace ZOLT
