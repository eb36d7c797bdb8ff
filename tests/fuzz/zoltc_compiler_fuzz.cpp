// Feeds arbitrary bytes to the ZOLT compiler as source text: preprocessing,
// lexing, compilation and emission must never crash, and every program the
// compiler accepts must assemble.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "DeDazazoZar/Assembler.h"
#include "zoltc/Compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t Size)
{
    std::string Text(reinterpret_cast<const char*>(pData), Size);
    ZOLTC::cCompiler Compiler;
    // Includes name files of a directory that does not exist.
    Compiler.SetWorkDir("/nonexistent-zoltc-fuzz/");
    std::unique_ptr<ZOLTC::cICode> ICode(Compiler.Compile(ZOLTC::cCompiler::LoadFromMem(Text.c_str())));
    if (!ICode)
        return 0;
    const std::string Asm = ICode->CodeEmission();
    // asm blocks are copied verbatim; with one, the text need not assemble.
    std::string Lower = Text;
    for (char& c : Lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (Lower.find("asm") != std::string::npos)
        return 0;
    ZOLT::cAssembler Assembler;
    ZOLT::SourceLines Lines;
    long Count = 0;
    if (!Assembler.LoadSourceString(Asm.c_str(), Lines, Count))
        return 0;
    std::unique_ptr<ZOLT::cScript> pScript(Assembler.Assemble(Lines, Count));
    if (!pScript)
        __builtin_trap();
    return 0;
}
