#ifndef TV_TESTS_ZESRUN_H
#define TV_TESTS_ZESRUN_H

// A hostile ZES image loaded and, when it loads, its _Main run for a
// bounded number of instruction cycles with the built-in host functions
// bound: shared by the fuzz target that runs images and by the test that
// replays the inputs kept from fuzzing.
#include "DeDazazoZar/VirtualMachine.h"

namespace ZesRun
{

// Cycles one input may run: enough for loops, calls and recursion to
// reach their limits, few enough to keep the fuzzer fast.
constexpr int RUN_CYCLES = 4000;
// Loads Data into Script and, when it loads, runs its _Main on VM for at
// most Cycles cycles, pauses skipped. Every image runs: the memory an
// instance may take is bounded by the runtime itself. The instance is dropped
// (VM is initialised again) before returning, so Script may go. True when
// the image ran.
inline bool LoadAndRun(ZOLT::cVirtualMachine& VM, ZOLT::cScript& Script, const char* Data, Uint32 Size,
                       int Cycles = RUN_CYCLES)
{
    if (!Script.LoadFromMemory(Data, Size))
        return false;
    VM.InitScript(&Script);
    ZOLT::sScriptInstance* pInstance = VM.RunScript(&Script);
    for (int i = 0; i < Cycles && pInstance && pInstance->pScript; ++i)
    {
        pInstance->IsPaused = false;
        VM.ProcessInstruction(pInstance);
    }
    VM.Free(); // drops the instance before the image goes
    VM.Init();
    return true;
}

} // namespace ZesRun

#endif
