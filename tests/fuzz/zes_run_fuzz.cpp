// libFuzzer target: a hostile ZES image is loaded and, when it loads, its
// _Main runs for a bounded number of instruction cycles with the built-in
// host functions bound. Every index an image carries must be checked.
#include <cstddef>
#include <cstdint>

#include "../support/ZesRun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static ZOLT::cVirtualMachine VM;
    ZOLT::cScript Script;
    ZesRun::LoadAndRun(VM, Script, reinterpret_cast<const char*>(Data), static_cast<Uint32>(Size));
    return 0;
}
