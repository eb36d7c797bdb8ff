#ifndef TV_ZOLTC_IMAGE_IMAGEREADING_H
#define TV_ZOLTC_IMAGE_IMAGEREADING_H

#include <cstdint>
#include <string>
#include <string_view>

#include "zoltc/ICode.h"

// How the assembler reads the text emission writes, answered without the
// text: what the direct image route needs to build the image the
// assembler would.
namespace ZOLTC
{

// What the assembler does with each opcode's line as the compiler writes
// it: the row its mnemonic finds (opcode and operand masks), or none.
struct sImageInstr
{
    bool Known = false;
    Uint16 Opcode = 0;
    Uint8 Count = 0;
    Uint32 Mask[MAX_INSTR_OPERANDS] = {};
};

// The rows by opcode, ZOLT::INSTR_COUNT of them.
const sImageInstr* AssembledInstrs();

// How the assembler's lexer reads a name the text holds.
enum WORD_KIND
{
    WORD_NONE = 0,  // not one whole word: an error or another reading
    WORD_IDENT = 1, // an identifier token: a variable, label or any name
    WORD_OTHER = 2  // a word spelled like a directive, _RetVal or a mnemonic
};

// Name upper-cased into Upper (as the lexeme holds it), its hash in Hash,
// and how it lexes.
WORD_KIND UpperWord(std::string_view Name, std::string& Upper, uint32_t& Hash);

// The text the lexer reads back from a string operand as EmitStringLiteral
// writes it (escapes resolved); false when the lexer would not read one
// whole string there.
bool ReadBackString(const std::string& Text, std::string& Out);

// The value a float operand's written digits read back as.
float ReadBackFloat(float Value);

} // namespace ZOLTC

#endif
