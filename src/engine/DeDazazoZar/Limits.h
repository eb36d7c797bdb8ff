#ifndef TV_ZOLT_LIMITS_H
#define TV_ZOLT_LIMITS_H

#include <SDL/SDL.h>

#include <cstddef>

// Every limit of the script runtime, each with the reason it exists. The
// compiler derives its own limits from these (zoltc/Limits.h).
namespace ZOLT
{

// Limits of a loaded ZES file. A file is untrusted input: every size that
// later drives an allocation is capped, and nesting is bounded so that
// reading, copying and freeing never recurse without end.
constexpr Uint32 ZES_MAX_FILE_SIZE = 64u << 20;      // no real script comes near 64 MiB
constexpr Sint32 ZES_MAX_GLOBALS = 1 << 16;          // global slots: far beyond any script
constexpr Uint32 ZES_MAX_LOCALS = 1 << 16;           // locals of one function, likewise
constexpr Uint32 ZES_MAX_OPERANDS = 255;             // the widest instruction takes 3
constexpr int ZES_MAX_NESTING = 32;                  // nested arrays / index chains in a file
// Longest ZOLT source or assembly text file read (16 MiB): real scripts
// are a few hundred KiB; a device or a runaway file stops here.
constexpr size_t MAX_SOURCE_FILE_SIZE = 16u << 20;

// Warnings and errors of one script's instances that reach the log in each
// window of SCRIPT_REPORT_WINDOW_MS, when its image is limited (the script
// registry's are): a hook that warns in every frame would otherwise write
// hundreds of lines a second. The rest are counted in one line.
constexpr Uint32 SCRIPT_REPORTS_PER_WINDOW = 10;
constexpr Uint32 SCRIPT_REPORT_WINDOW_MS = 1000;

// Rows of the assembler's instruction table: the set has 49 instructions,
// the rest is room for more without reallocating.
constexpr int MAX_INSTR_LOOKUP_COUNT = 256;
// Mnemonic buffer of one row, terminator included.
constexpr int MAX_MNEMONIC_SIZE = 16;
// paramcount of a function is stored in one byte.
constexpr Sint32 MAX_FUNC_PARAMS = 255;
// Nodes along any path of an index chain (next dimensions and nested
// indices together): the ZES loader refuses deeper chains, and parsing
// them recurses.
constexpr int MAX_ELEMENT_DEPTH = ZES_MAX_NESTING;

// Most slots one stack may hold (16 MiB of values): runaway recursion ends
// its instance with a VM error long before it can exhaust memory.
constexpr Sint32 MAX_STACK_SLOTS = 1 << 20;
// Slots of no type kept below a stack's slot 0: the interpreter's quick
// forms read their locals there without a bounds check of their own, and
// any value of no type sends them to the ordinary handler, which checks
// and reports. The deepest local a quick form may name.
constexpr Sint32 STACK_GUARD_SLOTS = 256;
// Slots a shrunk stack keeps for reuse (1 MiB): a reused stack allocates
// nothing, and a runaway script's memory is still given back.
constexpr Sint32 STACK_KEEP_SLOTS = 1 << 16;

// Longest chain of references followed while resolving one operand: a
// cycle of references ends with a warning instead of endless recursion.
constexpr int MAX_REF_DEPTH = 64;

// Largest array SAS makes (64 MiB of values): an absurd size from a
// script is refused with a warning instead of exhausting memory.
constexpr Sint32 MAX_ARRAY_SIZE = 1 << 22;

// Longest text an instruction may make (16 MiB): far beyond any message or
// name a script builds, and a text that doubles itself stops here.
constexpr size_t MAX_TEXT_SIZE = 16u << 20;
// Bytes of texts and arrays one script instance may hold, globals included
// (256 MiB): the largest array (64 MiB) twice over, as a copy of it needs,
// with texts beside; a script that grows without end stops here.
constexpr size_t INSTANCE_MEMORY_BUDGET = 256u << 20;
// Arrays nested inside arrays at run time: the loader's bound, so that
// copying, printing and freeing a value never recurse deeper.
constexpr int MAX_ARRAY_NESTING = ZES_MAX_NESTING;

// Instruction cycles run between two clock reads inside Execute: reading
// the clock every cycle would cost more than most instructions.
constexpr Uint32 EXECUTE_CYCLES_PER_CLOCK = 64;

} // namespace ZOLT

#endif
