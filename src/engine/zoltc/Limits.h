#ifndef TV_ZOLTC_LIMITS_H
#define TV_ZOLTC_LIMITS_H

#include <algorithm>
#include <cstddef>

#include "DeDazazoZar/Instructions.h"
#include "DeDazazoZar/Limits.h"

// Every limit of the compiler, each with the reason it exists. Whatever the
// compiler writes must pass the assembler and the script file, so those
// limits are taken from the runtime instead of being restated.
namespace ZOLTC
{

// Deeper statement or expression nesting would overflow the compiler's own
// stack (each level costs several recursive parser frames).
const int MAX_NESTING_DEPTH = 200;
// Symbol and function names hold at most this many characters (the name
// fields of the symbol and function tables); the assembler itself takes
// names of any length.
const size_t MAX_IDENT_LENGTH = 255;

// The assembler and the script file refuse index chains with more nodes
// along one path, more parameters, and more variables in one scope.
const int MAX_INDEX_CHAIN_DEPTH = ZOLT::MAX_ELEMENT_DEPTH;
const size_t MAX_FUNC_PARAMETERS = static_cast<size_t>(ZOLT::MAX_FUNC_PARAMS);
const size_t MAX_SCOPE_VARIABLES =
    std::min(static_cast<size_t>(ZOLT::ZES_MAX_GLOBALS), static_cast<size_t>(ZOLT::ZES_MAX_LOCALS));

// Operand room of one instruction: the widest of the instruction set.
using ZOLT::MAX_INSTR_OPERANDS;

// Decimals a float literal is written with at the most: enough for the
// smallest single-precision subnormal to read back unchanged.
const int MAX_FLOAT_DECIMALS = 60;

// A file that includes itself would expand forever; real scripts nest a few levels.
const int MAX_INCLUDE_DEPTH = 16;
// Bounds the text that includes can multiply into (wide include trees).
const size_t MAX_SOURCE_LINES = 1000000;
// One source or included file is read up to the runtime's bound for text
// files; the expanded text together up to four times that, as a wide
// include tree multiplies long lines as well as many.
const size_t MAX_SOURCE_FILE_SIZE = ZOLT::MAX_SOURCE_FILE_SIZE;
const size_t MAX_SOURCE_BYTES = 4 * ZOLT::MAX_SOURCE_FILE_SIZE;
// A script list names a few dozen scripts; 1 MiB of names is plenty.
const size_t MAX_LIST_FILE_SIZE = 1u << 20;

} // namespace ZOLTC

#endif
