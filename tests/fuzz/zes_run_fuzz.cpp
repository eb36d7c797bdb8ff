// libFuzzer target: a hostile ZES image is loaded and, when it loads, its
// _Main runs for a bounded number of instruction cycles with the built-in
// host functions bound. Every index an image carries must be checked.
#include <cstddef>
#include <cstdint>

#include "DeDazazoZar/VirtualMachine.h"

namespace
{
// Cycles one input may run: enough for loops, calls and recursion to
// reach their limits, few enough to keep the fuzzer fast.
constexpr int FUZZ_CYCLES = 4000;
// Largest literal SAS size run here. The runtime caps each array, not the
// sum of all (recursion that sizes one large array per frame can take
// gigabytes in a few thousand cycles); that volume is not what this
// target looks for, so such images, and those whose SAS size or Concat
// source is computed, are only loaded.
constexpr Sint32 FUZZ_MAX_SAS = 1 << 12;

bool Tame(const ZOLT::cScript& Script)
{
    for (const ZOLT::sInstr& In : Script.m_InstrStream)
    {
        if (In.opcode == ZOLT::INSTR_SAS && In.oplist.size() >= 2 &&
            (In.oplist[1].type != ZOLT::OP_TYPE_INT || In.oplist[1].IntLiteral > FUZZ_MAX_SAS))
            return false;
        if (In.opcode == ZOLT::INSTR_CONCAT && In.oplist.size() >= 2 && In.oplist[1].type != ZOLT::OP_TYPE_STRING)
            return false;
    }
    return true;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static ZOLT::cVirtualMachine VM;
    ZOLT::cScript Script;
    if (!Script.LoadFromMemory(reinterpret_cast<const char*>(Data), static_cast<Uint32>(Size)) || !Tame(Script))
        return 0;
    VM.InitScript(&Script);
    ZOLT::sScriptInstance* pInstance = VM.RunScript(&Script);
    for (int i = 0; i < FUZZ_CYCLES && pInstance && pInstance->pScript; ++i)
    {
        pInstance->IsPaused = false;
        VM.ProcessInstruction(pInstance);
    }
    VM.Free(); // drops the instance before the image goes
    VM.Init();
    return 0;
}
