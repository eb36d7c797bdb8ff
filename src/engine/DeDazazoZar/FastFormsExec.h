// What the fused forms' handlers (FastFormsExec.inc) use beside the
// interpreter's own helpers.
#ifndef TV_ZOLT_FASTFORMSEXEC_H
#define TV_ZOLT_FASTFORMSEXEC_H

#include "DeDazazoZar/Value.h"

namespace ZOLT
{

// The types that own storage (sOp::IsOwned) as a table: a fused call
// tests the slots of its frame with one load each, all at once.
struct sOwnedTypes
{
    Uint8 Is[256];
    constexpr sOwnedTypes() : Is()
    {
        for (int t = 0; t < 256; ++t)
            Is[t] = t >= OP_TYPE_STRING && t <= OP_TYPE_REG_ELEMENT ? 1 : 0;
    }
};
constexpr sOwnedTypes OWNED_TYPES;

// The integer operations every fused form knows: name, the guard that
// sends a run the ordinary way (a division by zero raises its error there),
// and the result of x op y.
#define TV_ZOLT_INT_OPS(X)                                                             \
    X(ADD, true, WrapAdd(x, y))                                                        \
    X(SUB, true, WrapSub(x, y))                                                        \
    X(MUL, true, WrapMul(x, y))                                                        \
    X(DIV, y != 0, y == -1 ? WrapSub(0, x) : x / y)                                    \
    X(MOD, y != 0, y == -1 ? 0 : x % y)                                                \
    X(AND, true, static_cast<Sint32>(static_cast<Uint32>(x) & static_cast<Uint32>(y))) \
    X(OR, true, static_cast<Sint32>(static_cast<Uint32>(x) | static_cast<Uint32>(y)))  \
    X(XOR, true, static_cast<Sint32>(static_cast<Uint32>(x) ^ static_cast<Uint32>(y))) \
    X(SHL, true, static_cast<Sint32>(static_cast<Uint32>(x) << (y & 31)))              \
    X(SHR, true, ShiftRight(x, y))

// The six relations of the compare-and-jump and loop-step forms: name and
// test of x against y.
#define TV_ZOLT_RELATIONS(X) \
    X(E, x == y)             \
    X(NE, x != y)            \
    X(G, x > y)              \
    X(L, x < y)              \
    X(GE, x >= y)            \
    X(LE, x <= y)

}  // namespace ZOLT

#endif
