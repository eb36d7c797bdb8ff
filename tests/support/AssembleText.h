#ifndef TV_TESTS_ASSEMBLETEXT_H
#define TV_TESTS_ASSEMBLETEXT_H

// A script image from assembly text held in a string, for the tests that
// run small hand-written programs through the interpreter.
#include <memory>
#include <string>

#include "DeDazazoZar/Assembler.h"
#include "DeDazazoZar/Script.h"

// The image of Text named "t", or null when it does not assemble (the
// assembler has logged why).
inline std::unique_ptr<ZOLT::cScript> AssembleText(const std::string& Text)
{
    ZOLT::cAssembler Asm;
    ZOLT::SourceLines Lines;
    long Count = 0;
    if (!Asm.LoadSourceString(Text.c_str(), Lines, Count))
        return nullptr;
    std::unique_ptr<ZOLT::cScript> p(Asm.Assemble(Lines, Count));
    Asm.FreeSourceFile(Lines, Count);
    if (p)
        p->SetName("t");
    return p;
}

#endif
