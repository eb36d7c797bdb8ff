// Feeds arbitrary bytes to the ZOLT compiler as source text: preprocessing,
// lexing, compilation and assembly emission must never crash.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "zoltc/Compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t Size)
{
    std::string Text(reinterpret_cast<const char*>(pData), Size);
    ZOLTC::cCompiler Compiler;
    // Includes name files of a directory that does not exist.
    Compiler.SetWorkDir("/nonexistent-zoltc-fuzz/");
    std::unique_ptr<ZOLTC::cICode> ICode(Compiler.Compile(ZOLTC::cCompiler::LoadFromMem(Text.c_str())));
    if (ICode)
        ICode->CodeEmission();
    return 0;
}
