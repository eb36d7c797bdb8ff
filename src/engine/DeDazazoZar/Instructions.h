#ifndef TV_ZOLT_INSTRUCTIONS_H
#define TV_ZOLT_INSTRUCTIONS_H

#include <SDL/SDL.h>

#include <cstddef>

// The ZOLT instruction set, listed once. Every instruction table of the
// runtime and the compiler (the enum below, the image's operand counts, the
// assembler's mnemonics and operand kinds, the interpreter's labels and
// handler table, the compiler's mnemonics and operand room) is derived from
// this list, and each derived table is checked to hold one entry per opcode.
//
// X(Name, Mnemonic, CompilerMnemonic, Operands, Label, Handler):
//   Name              INSTR_<Name>; opcodes are numbered in list order
//   Mnemonic          as the assembler registers it (stored upper case)
//   CompilerMnemonic  as the compiler writes it: the same text except "Rest"
//   Operands          one letter per operand: D storage written, S/T/I
//                     values read (any, text, integer), L label, F function,
//                     H host-call index
//   Label             the interpreter's code for it (shared by opcodes that
//                     one piece of code carries out)
//   Handler           the virtual machine's own handler function, or NONE
//
// Arithmetic keeps the destination's type; every fault is logged and the
// script goes on.
// clang-format off
#define TV_ZOLT_OPCODES(X)                                                                           \
    X(MOV,      "Mov",      "Mov",      "DS",  L_MOV,       Instruction_MOV) /* D = deep copy of S (nothing when the same storage) */ \
    X(ADD,      "Add",      "Add",      "DS",  L_ADD,       NONE) /* D += S in D's numeric type */                 \
    X(SUB,      "Sub",      "Sub",      "DS",  L_SUB,       NONE) /* D -= S */                                      \
    X(MUL,      "Mul",      "Mul",      "DS",  L_MUL,       NONE) /* D *= S */                                      \
    X(DIV,      "Div",      "Div",      "DS",  L_SLOWARITH, NONE) /* D /= S; by zero raises Division by zero */     \
    X(MOD,      "Mod",      "Mod",      "DS",  L_SLOWARITH, NONE) /* integer D %= S; by zero raises Division by zero */ \
    X(EXP,      "Exp",      "Exp",      "DS",  L_SLOWARITH, NONE) /* D = D raised to S */                           \
    X(NEG,      "Neg",      "Neg",      "D",   L_NEGINCDEC, NONE) /* D = -D (floats flip the sign bit) */           \
    X(INC,      "Inc",      "Inc",      "D",   L_NEGINCDEC, NONE) /* D += 1 */                                      \
    X(DEC,      "Dec",      "Dec",      "D",   L_NEGINCDEC, NONE) /* D -= 1 */                                      \
    X(AND,      "And",      "And",      "DS",  L_AND,       NONE) /* integer D &= S */                              \
    X(OR,       "Or",       "Or",       "DS",  L_OR,        NONE) /* integer D |= S */                              \
    X(XOR,      "XOr",      "XOr",      "DS",  L_XOR,       NONE) /* integer D ^= S */                              \
    X(NOT,      "Not",      "Not",      "D",   L_NOT,       NONE) /* integer D = ~D */                              \
    X(SHL,      "ShL",      "ShL",      "DS",  L_SHL,       NONE) /* integer D <<= S mod 32 */                      \
    X(SHR,      "ShR",      "ShR",      "DS",  L_SLOWARITH, NONE) /* integer D >>= S mod 32, keeping the sign */    \
    X(CONCAT,   "Concat",   "Concat",   "DT",  L_CONCAT,    NONE) /* D = text of D followed by text of T */         \
    X(GETCHAR,  "GetChar",  "GetChar",  "DTI", L_NOP,       NONE) /* no effect */                                   \
    X(SETCHAR,  "SetChar",  "SetChar",  "DIT", L_NOP,       NONE) /* no effect */                                   \
    X(JMP,      "Jmp",      "Jmp",      "L",   L_JMP,       NONE) /* continue at L */                               \
    X(JE,       "JE",       "JE",       "SSL", L_JE,        NONE) /* jump to L when S1 == S2 */                     \
    X(JNE,      "JNE",      "JNE",      "SSL", L_JNE,       NONE) /* jump to L when S1 != S2 */                     \
    X(JG,       "JG",       "JG",       "SSL", L_JG,        NONE) /* jump to L when S1 > S2 */                      \
    X(JL,       "JL",       "JL",       "SSL", L_JL,        NONE) /* jump to L when S1 < S2 */                      \
    X(JGE,      "JGE",      "JGE",      "SSL", L_JGE,       NONE) /* jump to L when S1 >= S2 */                     \
    X(JLE,      "JLE",      "JLE",      "SSL", L_JLE,       NONE) /* jump to L when S1 <= S2 */                     \
    X(PUSH,     "Push",     "Push",     "S",   L_PUSH,      NONE) /* push a deep copy of S */                       \
    X(POP,      "Pop",      "Pop",      "D",   L_POP,       NONE) /* pop the top value into D */                    \
    X(PUSHR,    "PushR",    "PushR",    "D",   L_PUSHR,     NONE) /* push a reference to D */                       \
    X(POPR,     "PopR",     "PopR",     "D",   L_NOP,       NONE) /* no effect */                                   \
    X(RESTORE,  "Restore",  "Rest",     "D",   L_NOP,       NONE) /* no effect */                                   \
    X(CALL,     "Call",     "Call",     "F",   L_CALL,      NONE) /* call script function F */                      \
    X(RET,      "Ret",      "Ret",      "",    L_RET,       NONE) /* return from the current function */            \
    X(CALLHOST, "CallHost", "CallHost", "H",   L_CALLHOST,  NONE) /* call the bound host function H */              \
    X(PAUSE,    "Pause",    "Pause",    "S",   L_PAUSE,     NONE) /* sleep S milliseconds under Execute */          \
    X(EXIT,     "Exit",     "Exit",     "S",   L_EXIT,      NONE) /* _RetVal = S, the instance ends */              \
    X(GVT,      "GVT",      "GVT",      "DD",  L_GVT,       NONE) /* D = type code of D2's value */                 \
    X(CVT,      "CVT",      "CVT",      "DS",  L_CVT,       NONE) /* convert D to integer (0), float (1) or text (2) */ \
    X(PRINT,    "Print",    "Print",    "S",   L_PRINT,     NONE) /* log S's value without a line break */          \
    X(SAS,      "SAS",      "SAS",      "DS",  L_SAS,       NONE) /* set D's array size to S */                     \
    X(LAND,     "LAnd",     "LAnd",     "DS",  L_LANDLOR,   NONE) /* D = D && S (S read only when D is true) */     \
    X(LOR,      "LOr",      "LOr",      "DS",  L_LANDLOR,   NONE) /* D = D || S (S read only when D is false) */    \
    X(LNOT,     "LNot",     "LNot",     "D",   L_LNOT,      NONE) /* D = !D */                                      \
    X(RE,       "RE",       "RE",       "DS",  L_REL,       NONE) /* D = (D == S) */                                \
    X(RNE,      "RNE",      "RNE",      "DS",  L_REL,       NONE) /* D = (D != S) */                                \
    X(RG,       "RG",       "RG",       "DS",  L_REL,       NONE) /* D = (D > S) */                                 \
    X(RL,       "RL",       "RL",       "DS",  L_REL,       NONE) /* D = (D < S) */                                 \
    X(RGE,      "RGE",      "RGE",      "DS",  L_REL,       NONE) /* D = (D >= S) */                                \
    X(RLE,      "RLE",      "RLE",      "DS",  L_REL,       NONE) /* D = (D <= S) */
// clang-format on

namespace ZOLT
{

enum INSTRUCTIONS : Uint16
{
#define TV_ZOLT_X(Name, Mnemonic, CompilerMnemonic, Operands, Label, Handler) INSTR_##Name,
    TV_ZOLT_OPCODES(TV_ZOLT_X)
#undef TV_ZOLT_X
    INSTR_COUNT // number of instructions; higher opcodes do nothing
};

// The numbering is part of the ZES file format: these must not move.
static_assert(INSTR_MOV == 0 && INSTR_JMP == 19 && INSTR_RESTORE == 30 && INSTR_RLE == 48 && INSTR_COUNT == 49,
              "opcode numbers are fixed by the file format");

// Counts the entries of a table derived from the list, for the checks
// beside each table.
template <typename T, size_t N>
constexpr size_t CountOf(const T (&)[N])
{
    return N;
}

// Operand count of each instruction, from its operand letters.
inline constexpr Uint8 g_InstrOperandCount[] = {
#define TV_ZOLT_X(Name, Mnemonic, CompilerMnemonic, Operands, Label, Handler) sizeof(Operands) - 1,
    TV_ZOLT_OPCODES(TV_ZOLT_X)
#undef TV_ZOLT_X
};
static_assert(CountOf(g_InstrOperandCount) == INSTR_COUNT, "one operand count per opcode");

// Operand letters of each instruction (see the list above).
inline constexpr const char* g_InstrOperandKinds[] = {
#define TV_ZOLT_X(Name, Mnemonic, CompilerMnemonic, Operands, Label, Handler) Operands,
    TV_ZOLT_OPCODES(TV_ZOLT_X)
#undef TV_ZOLT_X
};
static_assert(CountOf(g_InstrOperandKinds) == INSTR_COUNT, "one operand list per opcode");

constexpr Uint8 MaxInstrOperands()
{
    Uint8 Max = 0;
    for (Uint8 n : g_InstrOperandCount)
        Max = n > Max ? n : Max;
    return Max;
}
// Operands of the widest instruction (the conditional jumps): operand room
// in prepared code and in the compiler's intermediate code.
inline constexpr int MAX_INSTR_OPERANDS = MaxInstrOperands();

} // namespace ZOLT

#endif
