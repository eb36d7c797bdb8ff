// The fused forms: runs of the compiler's instructions that a blocking run
// carries out as one. Chosen when an image's code is prepared
// (FastForms.cpp, from the plain instruction stream, nothing stored) and
// carried out by the handlers of FastFormsExec.inc; the plain loop is the
// reference every form is checked against (fastforms_test.cpp).
#ifndef TV_ZOLT_FASTFORMS_H
#define TV_ZOLT_FASTFORMS_H

#include <SDL/SDL.h>

#include "DeDazazoZar/Instructions.h"
#include "DeDazazoZar/Value.h"

namespace ZOLT
{

constexpr Uint8 FAST_CALL_NEXT = 1;  // sCode::FastCall: an ordinary Call follows
constexpr Uint8 FAST_CALL_FORM = 2;  // a fused call follows (FAST_CALL_0 and on)

// Where a fused instruction's operand lives: the interpreter keeps one
// (base, offset, limit) record per segment, so reaching any of them is the
// same few machine instructions with one bounds check.
enum FAST_SEGMENT : Uint8
{
    SEG_LOCAL = 0,   // frame + Index
    SEG_GLOBAL = 1,  // the script's global slot Index
    SEG_ABS = 2,     // the instance's absolute slot Index
    SEG_CONST = 3,   // entry Index of the script's integer constants
    SEG_REG = 4,     // _RetVal (Index 0)
    SEG_ELEM = 5,    // the array element pElem names, when reached directly
    SEG_COUNT = 6
};

struct sCodeOp;

struct sFastOp
{
    Uint8 Seg = SEG_CONST;
    Sint32 Index = 0;
    long Offset = 0;                 // SEG_LOCAL: Index in bytes, from the frame's slot;
                                     // local element: the array's local, in bytes
    long Offset2 = 0;                // local element: the index's local, in bytes
    const sOp* pConst = nullptr;     // SEG_CONST: the constant itself
    const sCodeOp* pElem = nullptr;  // SEG_ELEM: the prepared element operand
    // SEG_ELEM a[i] or a[i][k] with a and i locals: Offset and Offset2 are
    // theirs, reached at once in a frame at least Reach above slot 0.
    Sint32 Reach = 0;
    bool LocalPath = false;
};

// Fused forms: a run of the compiler's instructions carried out as one
// when every value it touches is a plain integer in its slot. Anything
// else (other types, references beyond one step, bounds, a fault) runs the
// first instruction of the run the ordinary way, and its successors after
// it, so a fused form is never observable. Only runs to the end (calls
// from C++) use them; time-sliced runs count single instructions.
//   MOV     Mov d, s                                  F: d, s
//   PUSH    Push s                                    F: s
//   CMPJ_x  [Mov t, a] Rx t, b; JE/JNE t, c, L        F: t, a, b, c
//   ARITH_x [Mov t, a] Op t, b                        F: t, a, b
//   ARITHP_x the same, then Push t
//   REL_x   Mov t, a; Rx t, b                         F: t, a, b
// Each goes on at FastNext with a following Jmp already taken.
#define TV_ZOLT_FAST_ARITH(X) X(ADD) X(SUB) X(MUL) X(DIV) X(MOD) X(AND) X(OR) X(XOR) X(SHL) X(SHR)
#define TV_ZOLT_FAST_CMP(X) X(E) X(NE) X(G) X(L) X(GE) X(LE)
enum FAST_FORM : Uint8
{
    FAST_NONE = 0,
    FAST_MOV,
    FAST_PUSH,
#define TV_ZOLT_X(Name) FAST_CMPJ_##Name,
    TV_ZOLT_FAST_CMP(TV_ZOLT_X)
#undef TV_ZOLT_X
#define TV_ZOLT_X(Name) FAST_ARITH_##Name,
        TV_ZOLT_FAST_ARITH(TV_ZOLT_X)
#undef TV_ZOLT_X
#define TV_ZOLT_X(Name) FAST_ARITHP_##Name,
            TV_ZOLT_FAST_ARITH(TV_ZOLT_X)
#undef TV_ZOLT_X
// The same forms for the usual operands: t and a locals, b a local
// (LL) or an integer constant (LC), c a constant.
#define TV_ZOLT_X(Name) FAST_CMPJ_LL_##Name,
                TV_ZOLT_FAST_CMP(TV_ZOLT_X)
#undef TV_ZOLT_X
#define TV_ZOLT_X(Name) FAST_CMPJ_LC_##Name,
                    TV_ZOLT_FAST_CMP(TV_ZOLT_X)
#undef TV_ZOLT_X
#define TV_ZOLT_X(Name) FAST_ARITH_LL_##Name,
                        TV_ZOLT_FAST_ARITH(TV_ZOLT_X)
#undef TV_ZOLT_X
#define TV_ZOLT_X(Name) FAST_ARITH_LC_##Name,
                            TV_ZOLT_FAST_ARITH(TV_ZOLT_X)
#undef TV_ZOLT_X
#define TV_ZOLT_X(Name) FAST_ARITHP_LL_##Name,
                                TV_ZOLT_FAST_ARITH(TV_ZOLT_X)
#undef TV_ZOLT_X
#define TV_ZOLT_X(Name) FAST_ARITHP_LC_##Name,
                                    TV_ZOLT_FAST_ARITH(TV_ZOLT_X)
#undef TV_ZOLT_X
// ... b _RetVal (LR).
#define TV_ZOLT_X(Name) FAST_ARITH_LR_##Name,
                                        TV_ZOLT_FAST_ARITH(TV_ZOLT_X)
#undef TV_ZOLT_X
#define TV_ZOLT_X(Name) FAST_ARITHP_LR_##Name,
                                            TV_ZOLT_FAST_ARITH(TV_ZOLT_X)
#undef TV_ZOLT_X
// A for-loop's step and condition: ARITH_LC_ADD whose FastNext holds
// CMPJ_LL_x (STEP_LL_x) or CMPJ_LC_x (STEP_LC_x), both carried out.
#define TV_ZOLT_X(Name) FAST_STEP_LL_##Name,
            TV_ZOLT_FAST_CMP(TV_ZOLT_X)
#undef TV_ZOLT_X
#define TV_ZOLT_X(Name) FAST_STEP_LC_##Name,
                TV_ZOLT_FAST_CMP(TV_ZOLT_X)
#undef TV_ZOLT_X
// A compound addition of an expression (s += a op b): ARITH_LL_x or
// ARITH_LC_x whose FastNext holds ARITH_LL_ADD, both carried out.
#define TV_ZOLT_X(Name) FAST_ACC_LL_##Name,
                    TV_ZOLT_FAST_ARITH(TV_ZOLT_X)
#undef TV_ZOLT_X
#define TV_ZOLT_X(Name) FAST_ACC_LC_##Name,
                        TV_ZOLT_FAST_ARITH(TV_ZOLT_X)
#undef TV_ZOLT_X
    // A function's end: Mov _RetVal, s with s a local (RET_L) or a
    // constant (RET_C), and the Ret at its FastNext.
    FAST_RET_L,
    FAST_RET_C,
    // PushR of a local.
    FAST_PUSHR_L,
// ARITH_LL/LC followed by PushR t (an argument passed by reference).
#define TV_ZOLT_X(Name) FAST_ARITHPR_LL_##Name,
    TV_ZOLT_FAST_ARITH(TV_ZOLT_X)
#undef TV_ZOLT_X
#define TV_ZOLT_X(Name) FAST_ARITHPR_LC_##Name,
        TV_ZOLT_FAST_ARITH(TV_ZOLT_X)
#undef TV_ZOLT_X
    // Call of an existing function with 0 to FAST_CALL_LOCALS locals: the
    // frame's shape is known, so the frame is written in one straight
    // step when none of its slots holds anything owned. FastNext is where
    // the callee starts, FastTaken the return address.
    FAST_CALL_0,
    FAST_CALL_1,
    FAST_CALL_2,
    FAST_CALL_3,
    FAST_CALL_4,
    FAST_CALL_5,
    FAST_CALL_6,
    FAST_CALL_7,
    FAST_CALL_8,
// A relation kept as a value: Mov t, a; Rx t, b (general operands).
#define TV_ZOLT_X(Name) FAST_REL_##Name,
    TV_ZOLT_FAST_CMP(TV_ZOLT_X)
#undef TV_ZOLT_X
// A condition of two relations joined by || or &&, as the compiler emits
// it: REL_x t, a, b; Mov u, t; REL_y (at this entry + 3) t, c, d;
// LOr/LAnd u, t; JE/JNE u, z, L. F: t, a, b, u; the second relation's
// operands are its own entry's.
#define TV_ZOLT_X(Name) FAST_COND2_##Name,
        TV_ZOLT_FAST_CMP(TV_ZOLT_X)
#undef TV_ZOLT_X
    // PushR a[i] (a record passed by reference) with a and i locals, or
    // i a constant: the reference the ordinary PushR makes of an element
    // in range of a plain array.
    FAST_PUSHR_E,
// CMPJ and STEP with b a global (LG): a loop up to a global bound.
#define TV_ZOLT_X(Name) FAST_CMPJ_LG_##Name,
    TV_ZOLT_FAST_CMP(TV_ZOLT_X)
#undef TV_ZOLT_X
#define TV_ZOLT_X(Name) FAST_STEP_LG_##Name,
        TV_ZOLT_FAST_CMP(TV_ZOLT_X)
#undef TV_ZOLT_X
    // Conditions on a record's field, as the quick forms reach operands:
    // t and u locals, a a local or an element a[i], a[i][k] of a local
    // array (or of the record a by-reference parameter names) at a local
    // or constant index, b a local, a number or a global. The relation is
    // sCode::FastRel; what they cannot decide goes to FastGeneral.
    FAST_CMPJ_Q,   // CMPJ with a an element: Mov t, a; Rx t, b; JE/JNE t, c, L
    FAST_COND2_Q,  // COND2 whose four operands are none of t and u
    // COND2_Q whose relations' first operands are fields of one record
    // (SameRecord, sCode::Field): the record is looked up once.
    FAST_COND2_QS,
    // A condition on a value's truth, if (s): Mov t, s; LNot t; JE/JNE t,
    // c, L with t a local, s a local (TEST_L) or _RetVal (TEST_R), c an
    // integer. Runs that count cycles take the instructions one by one.
    FAST_TEST_L,
    FAST_TEST_R,
    // CMPJ_Q whose element a takes part in handing records on
    // (sCode::RecordRead), set once the records are shared.
    FAST_CMPJ_QF,
    FAST_COUNT
};

static_assert(FAST_COUNT <= 256, "a fused form's number fits sCode::Fast");

// Where an entry also has a quick form, only these fused forms are taken:
// the ones shaped to locals, constants and a global bound (conditions,
// loop steps, accumulations), returns and calls; besides them a push
// before a call and a form that goes on at a return of its own local
// (sCode::FastOverQuick), which enter that call or return without a
// dispatch. The general forms reach operands of any kind through their
// segments, which on the content rows of bench/vm costs more than the
// quick handlers of the instructions they stand for.
constexpr bool FastBeatsQuick(Uint8 Form)
{
    return (Form >= FAST_CMPJ_LL_E && Form <= FAST_CMPJ_LC_LE) || (Form >= FAST_STEP_LL_E && Form <= FAST_ACC_LC_SHR) ||
           Form == FAST_RET_L || Form == FAST_RET_C || (Form >= FAST_CALL_0 && Form <= FAST_CALL_8) ||
           (Form >= FAST_CMPJ_LG_E && Form <= FAST_STEP_LG_LE) || Form == FAST_CMPJ_Q || Form == FAST_CMPJ_QF || Form == FAST_COND2_Q ||
           Form == FAST_COND2_QS || Form == FAST_TEST_L || Form == FAST_TEST_R;
}
// sCode::FastRel: the orders of x against y a relation holds for, one bit
// each (x < y, x == y, x > y, unordered floats).
constexpr Uint8 FAST_ORDER_LESS = 1, FAST_ORDER_EQUAL = 2, FAST_ORDER_GREATER = 4, FAST_ORDER_UNORDERED = 8;
// By relation, in TV_ZOLT_FAST_CMP order (E NE G L GE LE).
constexpr Uint8 FAST_RELATION_ORDERS[] = {FAST_ORDER_EQUAL,
                                          FAST_ORDER_LESS | FAST_ORDER_GREATER | FAST_ORDER_UNORDERED,
                                          FAST_ORDER_GREATER,
                                          FAST_ORDER_LESS,
                                          FAST_ORDER_GREATER | FAST_ORDER_EQUAL,
                                          FAST_ORDER_LESS | FAST_ORDER_EQUAL};
// An operation whose result is passed on by reference (ARITHPR): in a run
// that counts no cycles it is taken over the quick pair and push it stands
// for; a counted run keeps the quick forms, and so its cycles.
constexpr bool FastBeatsQuickUncounted(Uint8 Form)
{
    return Form >= FAST_ARITHPR_LL_ADD && Form <= FAST_ARITHPR_LC_SHR;
}
// Most locals a fused call zeroes unrolled; more take the ordinary Call.
constexpr Uint32 FAST_CALL_LOCALS = FAST_CALL_8 - FAST_CALL_0;

}  // namespace ZOLT

#endif
