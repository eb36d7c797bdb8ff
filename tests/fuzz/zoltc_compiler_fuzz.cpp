// Feeds arbitrary bytes to the ZOLT compiler as source text: preprocessing,
// lexing, compilation and emission must never crash, every program the
// compiler accepts must assemble, and the image built straight from the
// intermediate code, when it is built, must be the assembled one.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "DeDazazoZar/Assembler.h"
#include "DeDazazoZar/Script.h"
#include "zoltc/Compiler.h"

namespace
{

// The image's file bytes and the assembler's tables the file leaves out.
std::string Dump(const ZOLT::cScript& Image)
{
    cSerializer Bytes;
    std::string Out = Image.Serialize(Bytes) ? std::string(Bytes.Peek(), Bytes.GetLength()) : "unencodable";
    for (const ZOLT::sSymbolNode& S : Image.m_SymbolTable)
        Out += "\n" + S.ident + ' ' + std::to_string(S.stackindex) + ' ' + std::to_string(S.funcindex);
    for (const ZOLT::sLabelNode& L : Image.m_LabelTable)
        Out += "\n" + L.ident + ' ' + std::to_string(L.targetindex) + ' ' + std::to_string(L.funcindex);
    return Out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t Size)
{
    std::string Text(reinterpret_cast<const char*>(pData), Size);
    ZOLTC::cCompiler Compiler;
    // Includes name files of a directory that does not exist.
    Compiler.SetWorkDir("/nonexistent-zoltc-fuzz/");
    std::unique_ptr<ZOLTC::cICode> ICode(Compiler.Compile(ZOLTC::cCompiler::LoadFromMem(Text.c_str())));
    if (!ICode)
        return 0;
    std::unique_ptr<ZOLT::cScript> pDirect(ICode->ImageEmission());
    const std::string Asm = ICode->CodeEmission();
    if (pDirect)
    {
        ZOLT::cAssembler Assembler;
        std::unique_ptr<ZOLT::cScript> pText(Assembler.Assemble(std::string_view(Asm)));
        if (!pText || Dump(*pText) != Dump(*pDirect))
            __builtin_trap();
    }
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
