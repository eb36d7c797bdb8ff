#ifndef TV_ZOLT_INSTRUCTIONS_H
#define TV_ZOLT_INSTRUCTIONS_H

#include <SDL/SDL.h>

// The ZOLT instruction set. Operand letters: D storage written, S/T/I
// values read, L label, F function, H host-call index. Arithmetic keeps the
// destination's type; every fault is logged and the script goes on.
namespace ZOLT
{

enum INSTRUCTIONS : Uint16
{
    INSTR_MOV = 0,      // Mov D, S: D = deep copy of S (nothing when the same storage)
    INSTR_ADD = 1,      // Add D, S: D += S in D's numeric type
    INSTR_SUB = 2,      // Sub D, S: D -= S
    INSTR_MUL = 3,      // Mul D, S: D *= S
    INSTR_DIV = 4,      // Div D, S: D /= S; by zero raises Division by zero
    INSTR_MOD = 5,      // Mod D, S: integer D %= S; by zero raises Division by zero
    INSTR_EXP = 6,      // Exp D, S: D = D raised to S
    INSTR_NEG = 7,      // Neg D: D = -D (floats flip the sign bit)
    INSTR_INC = 8,      // Inc D: D += 1
    INSTR_DEC = 9,      // Dec D: D -= 1
    INSTR_AND = 10,     // And D, S: integer D &= S
    INSTR_OR = 11,      // Or D, S: integer D |= S
    INSTR_XOR = 12,     // XOr D, S: integer D ^= S
    INSTR_NOT = 13,     // Not D: integer D = ~D
    INSTR_SHL = 14,     // ShL D, S: integer D <<= S mod 32
    INSTR_SHR = 15,     // ShR D, S: integer D >>= S mod 32, keeping the sign
    INSTR_CONCAT = 16,  // Concat D, T: D = text of D followed by text of T
    INSTR_GETCHAR = 17, // GetChar D, T, I: no effect
    INSTR_SETCHAR = 18, // SetChar D, I, T: no effect
    INSTR_JMP = 19,     // Jmp L: continue at L
    INSTR_JE = 20,      // JE S, S, L: jump when equal
    INSTR_JNE = 21,     // JNE S, S, L: jump when not equal
    INSTR_JG = 22,      // JG S, S, L: jump when greater
    INSTR_JL = 23,      // JL S, S, L: jump when less
    INSTR_JGE = 24,     // JGE S, S, L: jump when greater or equal
    INSTR_JLE = 25,     // JLE S, S, L: jump when less or equal
    INSTR_PUSH = 26,    // Push S: push a deep copy of S
    INSTR_POP = 27,     // Pop D: pop the top value into D
    INSTR_PUSHR = 28,   // PushR D: push a reference to D
    INSTR_POPR = 29,    // PopR D: no effect
    INSTR_RESTORE = 30, // Restore D: no effect
    INSTR_CALL = 31,    // Call F: call script function F
    INSTR_RET = 32,     // Ret: return from the current function
    INSTR_CALLHOST = 33,// CallHost H: call the bound host function H
    INSTR_PAUSE = 34,   // Pause S: sleep S milliseconds under Execute
    INSTR_EXIT = 35,    // Exit S: _RetVal = S, the instance ends
    INSTR_GVT = 36,     // GVT D, D2: D = type code of D2's value
    INSTR_CVT = 37,     // CVT D, S: convert D to integer (0), float (1) or text (2)
    INSTR_PRINT = 38,   // Print S: log S's value without a line break
    INSTR_SAS = 39,     // SAS D, S: set array size
    INSTR_LAND = 40,    // LAnd D, S: D = D && S (S read only when D is true)
    INSTR_LOR = 41,     // LOr D, S: D = D || S (S read only when D is false)
    INSTR_LNOT = 42,    // LNot D: D = !D
    INSTR_RE = 43,      // RE D, S: D = (D == S)
    INSTR_RNE = 44,     // RNE D, S: D = (D != S)
    INSTR_RG = 45,      // RG D, S: D = (D > S)
    INSTR_RL = 46,      // RL D, S: D = (D < S)
    INSTR_RGE = 47,     // RGE D, S: D = (D >= S)
    INSTR_RLE = 48,     // RLE D, S: D = (D <= S)
    INSTR_COUNT = 49    // number of instructions; higher opcodes do nothing
};

// Operand count each instruction takes (INSTR_COUNT entries).
extern const Uint8 g_InstrOperandCount[INSTR_COUNT];

} // namespace ZOLT

#endif
