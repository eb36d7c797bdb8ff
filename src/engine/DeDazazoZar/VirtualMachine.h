#ifndef TV_ZOLT_VIRTUALMACHINE_H
#define TV_ZOLT_VIRTUALMACHINE_H

#include <SDL/SDL.h>

#include <initializer_list>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "DeDazazoZar/Instructions.h"
#include "DeDazazoZar/Limits.h"
#include "DeDazazoZar/Script.h"
#include "DeDazazoZar/ScriptInstance.h"
#include "DeDazazoZar/Value.h"

namespace ZOLT
{

enum ARGUMENT_TYPE
{
    ARG_TYPE_INT = 0,
    ARG_TYPE_FLOAT = 1,
    ARG_TYPE_STRING = 2,
    ARG_TYPE_ARRAY = 3,
    ARG_TYPE_VECTOR = 3,
    ARG_TYPE_REFERENCE = 3
};

enum RETVAL_TYPE
{
    RETVAL_TYPE_VOID = 0,
    RETVAL_TYPE_INT = 1,
    RETVAL_TYPE_FLOAT = 2,
    RETVAL_TYPE_STRING = 3,
    RETVAL_TYPE_VALUE = 4
};

// A host function's arguments, already converted to their registered
// kinds; the pointers are valid only during the call.
using HostArgs = std::vector<const sOp*>;

using HOSTAPIFUNC = void (*)(sScriptInstance* pInstance, const HostArgs& Args);
using HOSTAPIRINT = long (*)(sScriptInstance* pInstance, const HostArgs& Args);
using HOSTAPIRFLT = float (*)(sScriptInstance* pInstance, const HostArgs& Args);
using HOSTAPIRSTR = std::string (*)(sScriptInstance* pInstance, const HostArgs& Args);
using HOSTAPIRVAL = sOp (*)(sScriptInstance* pInstance, const HostArgs& Args);

struct sHostAPINode
{
    std::string Name; // upper case
    union
    {
        HOSTAPIFUNC FuncVoid;
        HOSTAPIRINT FuncInt;
        HOSTAPIRFLT FuncFloat;
        HOSTAPIRSTR FuncString;
        HOSTAPIRVAL FuncValue;
    };
    std::vector<ARGUMENT_TYPE> ArgTypes; // its length is the argument count
    RETVAL_TYPE RetType = RETVAL_TYPE_VOID;
    // Derived from ArgTypes when registered, for the usual call: the value
    // type each argument is passed as it stands (OP_TYPE_COUNT: none), and
    // the argument list of a call made outside any other host call (a
    // nested call takes the machine's scratch, see CallHost).
    std::vector<Uint8> Plain;
    mutable HostArgs Args;

    sHostAPINode() : FuncVoid(nullptr) {}
};

// MaxCycles of a run that goes on until the instance ends.
constexpr Uint32 RUN_TO_END = 0xFFFFFFFFu;

// Runs script images: host-function registry and binding, time-sliced
// instances, blocking calls of one function. No lock: registration,
// binding, RunScript, Execute and CallFunction run on one thread at a time.
// Owned by that same thread, not guarded by any lock:
// - the images the machine runs, which it prepares and patches on first
//   use (cScript::GetCode, sCode::pHandler): an image shared by two
//   machines must not run on two threads at once;
// - the C library's random generator behind Random and SRand: it is
//   process-wide, seeded by Init and by the application, and drawn from
//   only on the thread that runs the game and its scripts.
class cVirtualMachine
{
public:
    using INSTRUCTION_HANDLER = void (cVirtualMachine::*)(sScriptInstance*) const;

    cVirtualMachine();
    ~cVirtualMachine();
    cVirtualMachine(const cVirtualMachine&) = delete;
    cVirtualMachine& operator=(const cVirtualMachine&) = delete;

    // Drops every host function and instance, seeds rand() with the time,
    // registers the built-in host functions. Scripts bound before are
    // bound again at their next host call.
    bool Init();
    bool Free();

    // Registration in the format-count form: Count ARGUMENT_TYPE values follow.
    void AddHostFuncVoid(const char* Name, HOSTAPIFUNC Func, long Count, ...);
    void AddHostFuncInt(const char* Name, HOSTAPIRINT Func, long Count, ...);
    void AddHostFuncFloat(const char* Name, HOSTAPIRFLT Func, long Count, ...);
    void AddHostFuncString(const char* Name, HOSTAPIRSTR Func, long Count, ...);
    void AddHostFuncValue(const char* Name, HOSTAPIRVAL Func, long Count, ...);
    // Typed registration.
    void AddHostFunc(const char* Name, HOSTAPIFUNC Func, std::initializer_list<ARGUMENT_TYPE> Args);
    void AddHostFunc(const char* Name, HOSTAPIRINT Func, std::initializer_list<ARGUMENT_TYPE> Args);
    void AddHostFunc(const char* Name, HOSTAPIRFLT Func, std::initializer_list<ARGUMENT_TYPE> Args);
    void AddHostFunc(const char* Name, HOSTAPIRSTR Func, std::initializer_list<ARGUMENT_TYPE> Args);
    void AddHostFunc(const char* Name, HOSTAPIRVAL Func, std::initializer_list<ARGUMENT_TYPE> Args);

    // Binds the script's host-call names to registered host functions.
    void InitScript(cScript* pScript) const;
    // Starts _Main as a listed instance; null without _Main. pFaulted, when
    // given, is cleared now and set when the instance ends because of a
    // fault rather than by its own Exit or Ret; it must outlive the
    // instance's run (StopInstance ends that too).
    sScriptInstance* RunScript(cScript* pScript, bool* pFaulted = nullptr);
    bool IsRunning(const sScriptInstance* pInstance) const;
    // Ends a listed instance and drops it from the list. Not from inside
    // Execute (a host function), which walks the list.
    void StopInstance(const sScriptInstance* pInstance);
    // Advances the listed instances, one instruction each per turn, for Ms
    // milliseconds; returns the instruction cycles run.
    Uint32 Execute(unsigned Ms);

    // Runs one function to its end and returns _RetVal. Format letters, one
    // argument each: i/l integer (int / long), f float (passed as double
    // by C varargs, stored as float), s text, a/v pointer to an sArray.
    // Arguments are pushed in order, so the last one is the function's
    // first declared parameter.
    sOp CallFunction(cScript* pScript, const sFuncNode* pFunction, const char* Format, ...) const;
    // Typed form, same order as the format letters.
    sOp CallFunction(cScript* pScript, const sFuncNode* pFunction, std::initializer_list<sOp> Args) const;
    sOp CallFunction(cScript* pScript, const sFuncNode* pFunction, const sOp* pArgs, size_t Count) const;

    // Host node named Name exactly, or List.end().
    static std::list<sHostAPINode>::const_iterator FindString(const std::list<sHostAPINode>& List, const char* Name);

    // One instruction cycle of the instance: the instruction at its
    // InstrPointer runs and the pointer moves on. Both names lead to the
    // interpreter, which carries every opcode's handler (Mov's included).
    void ProcessInstruction(sScriptInstance* pInstance) const;
    void Instruction_MOV(sScriptInstance* pInstance) const;

    const std::list<sScriptInstance>& GetInstances() const { return m_InstanceList; }
    // The registered host functions, in registration order.
    const std::list<sHostAPINode>& GetHostAPI() const { return m_HostAPI; }

    // Most instruction cycles (a fused form counting as one) a blocking
    // call may run before it is cut off, 0 for no limit (the default). A
    // cut call returns the integer 0. Calls made from inside a call (through
    // a host function) share one more budget of Cycles among them, so that
    // a call that keeps calling stays bounded too. CallWasCut tells whether
    // the last outermost call or any call inside it ran into the limit;
    // LastCallCut whether the call that returned last did itself.
    void SetCallCycleLimit(Uint32 Cycles) { m_CallCycleLimit = Cycles; }
    Uint32 GetCallCycleLimit() const { return m_CallCycleLimit; }
    bool CallWasCut() const { return m_CallWasCut; }
    bool LastCallCut() const { return m_LastCallCut; }

private:
    void AddNode(const char* Name, RETVAL_TYPE RetType, void* Func, const ARGUMENT_TYPE* pArgs, size_t Count);
    // Runs up to MaxCycles instruction cycles, fewer when the instance
    // ends; returns the cycles run. Pause only sets the instance's fields.
    // Blocking: a part of a blocking call (fused forms run, each counted as
    // one cycle) rather than a time slice.
    Uint32 Run(sScriptInstance* pInstance, Uint32 MaxCycles, bool Blocking = false) const;
    enum RUN_MODE
    {
        RUN_SLICED,          // counted, one instruction per cycle
        RUN_BLOCKING,        // to the end, uncounted, fused forms
        RUN_BLOCKING_COUNTED // fused forms, counted (a call under a cycle limit)
    };
    template <int Mode>
    Uint32 RunLoop(sScriptInstance* pInstance, Uint32 MaxCycles) const;
    static void Arith(sScriptInstance* pInstance, Uint8 Opcode, sOp* pDest, const sOp* pSource);
    // Depth: array levels above pDest, as Store found them.
    static void SetArraySize(sScriptInstance* pInstance, sOp* pDest, int Depth, Sint32 Size);
    void CallHost(sScriptInstance* pInstance, Sint32 HostIndex) const;
    // The usual call, inline where the interpreter makes it (HostCall.h);
    // false, having done nothing, when the call takes the general way.
    // Globals: a global passed by reference counts as usual too (the
    // general way's first try; the interpreter's copies leave it out).
    bool CallHostUsual(sScriptInstance* pInstance, Sint32 HostIndex, bool Globals = false) const;
    // Every call CallHost does not take as it stands: binding, conversions,
    // reports, nested calls.
#if defined(__GNUC__)
    __attribute__((noinline))
#endif
    void CallHostGeneral(sScriptInstance* pInstance, Sint32 HostIndex) const;
    // Lays out globals, arguments, return address -1 and the first frame
    // of function FuncIndex on a stack of Slots slots; false when full.
    bool StartInstance(sScriptInstance* pInstance, cScript* pScript, const sFuncNode* pFunc, Sint32 FuncIndex,
                       const sOp* pArgs, size_t Count, Sint32 Slots) const;
    sScriptInstance* AcquireCallInstance() const;

    std::list<sScriptInstance> m_InstanceList; // listed instances, in start order
    std::list<sHostAPINode> m_HostAPI;         // registered host functions; nodes never move
    INSTRUCTION_HANDLER m_Instruction[INSTR_COUNT]; // per-opcode entry points: Mov's, the rest null
    Uint32 m_HostSerial = 0; // changes at every Init/Free: older bindings are stale

    // Scratch for blocking calls and host arguments, one level per nesting
    // (a host function may call CallFunction again); reused, not freed.
    mutable std::vector<std::unique_ptr<sScriptInstance>> m_CallInstances;
    mutable size_t m_CallDepth = 0;
    struct sHostScratch
    {
        std::vector<HostArgs> ByCount; // ByCount[n]: an argument list of n entries
        std::vector<sOp> Temps;        // converted arguments
    };
    mutable std::vector<std::unique_ptr<sHostScratch>> m_HostScratch;
    mutable size_t m_HostDepth = 0;
    Uint32 m_CallCycleLimit = 0;
    mutable Uint32 m_InnerCyclesLeft = 0; // what calls inside the outermost one may still run
    mutable bool m_CallWasCut = false;
    mutable bool m_LastCallCut = false;
};

} // namespace ZOLT

#endif
