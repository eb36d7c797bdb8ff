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
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static ZOLT::cVirtualMachine VM;
    ZOLT::cScript Script;
    if (!Script.LoadFromMemory(reinterpret_cast<const char*>(Data), static_cast<Uint32>(Size)))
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
