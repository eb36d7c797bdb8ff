// libFuzzer target: the assembler on arbitrary text. Whatever the text, it
// either reports an error or yields an image whose every instruction is
// well formed and which stores and reloads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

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
    if (!Script)
        return 0;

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
