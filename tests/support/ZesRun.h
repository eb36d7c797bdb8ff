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
// Largest literal SAS size run here. The runtime caps each array, not the
// sum of all (recursion that sizes one large array per frame can take
// gigabytes in a few thousand cycles); that volume is not what is looked
// for here, so such images, and those whose SAS size or Concat source is
// computed, are only loaded.
constexpr Sint32 MAX_SAS = 1 << 12;

inline bool Tame(const ZOLT::cScript& Script)
{
    for (const ZOLT::sInstr& In : Script.m_InstrStream)
    {
        if (In.opcode == ZOLT::INSTR_SAS && In.oplist.size() >= 2 &&
            (In.oplist[1].type != ZOLT::OP_TYPE_INT || In.oplist[1].IntLiteral > MAX_SAS))
            return false;
        if (In.opcode == ZOLT::INSTR_CONCAT && In.oplist.size() >= 2 && In.oplist[1].type != ZOLT::OP_TYPE_STRING)
            return false;
    }
    return true;
}

// Loads Data into Script and, when it loads and is tame, runs its _Main on
// VM for at most Cycles cycles, pauses skipped. The instance is dropped
// (VM is initialised again) before returning, so Script may go. True when
// the image ran.
inline bool LoadAndRun(ZOLT::cVirtualMachine& VM, ZOLT::cScript& Script, const char* Data, Uint32 Size,
                       int Cycles = RUN_CYCLES)
{
    if (!Script.LoadFromMemory(Data, Size) || !Tame(Script))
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
