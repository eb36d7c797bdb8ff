// libFuzzer target: the assembler on arbitrary text. Whatever the text, it
// either reports an error or yields an image whose every instruction is
// well formed and which stores and reloads; read from loaded lines or in
// place, the text gives the same image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "DeDazazoZar/Assembler.h"
#include "DeDazazoZar/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string Text(reinterpret_cast<const char*>(Data), Size);
    ZOLT::cAssembler Asm;
    ZOLT::SourceLines Lines;
    long Count = 0;
    if (!Asm.LoadSourceString(Text.c_str(), Lines, Count))
        return 0;
    std::unique_ptr<ZOLT::cScript> Script(Asm.Assemble(Lines, Count));
    Asm.FreeSourceFile(Lines, Count);
    // The text read in place gives the same image, or fails alike.
    std::unique_ptr<ZOLT::cScript> InPlace(Asm.Assemble(std::string_view(Text)));
    if (!Script != !InPlace)
        std::abort();
    if (!Script)
        return 0;
    cSerializer A, B;
    if (Script->Serialize(A) != InPlace->Serialize(B) || A.GetLength() != B.GetLength() ||
        std::memcmp(A.Peek(), B.Peek(), A.GetLength()) != 0)
        std::abort();

    for (const ZOLT::sInstr& In : Script->m_InstrStream)
        if (In.opcode >= ZOLT::INSTR_COUNT || In.oplist.size() != ZOLT::g_InstrOperandCount[In.opcode])
            std::abort();
    cSerializer Out;
    if (!Script->Serialize(Out))
        return 0;
    ZOLT::cScript Again;
    if (!Again.LoadFromMemory(Out.Peek(), Out.GetLength()))
        std::abort();
    Script->Prepare();
    return 0;
}
