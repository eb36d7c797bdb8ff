/*
 * Drives the script virtual machine through small programs built with cBuilder, and checks each
 * result and the exact log text. RunOne wraps one instruction in a _Main that moves a starting
 * value into its single local, applies the opcode and exits with that local. The tables can
 * therefore pair an opcode and its operands with the value and message it must produce. Other
 * tests build whole functions to check calls, parameter order, globals, host function binding and
 * argument conversion, time slices of running instances, and images carrying bad numbers. The log
 * is cleared before each run and read after it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "DeDazazoZar/VirtualMachine.h"
#include "framework/Util.h"
#include "support/LogCapture.h"
#include "support/ScriptBuilder.h"

using namespace ZOLT;
using namespace TestOps;

namespace
{

// Builds the position line that ends a VM message. Instr is counted from 1, so in RunOne the
// operation under test is instruction 2 of 3.
std::string Line(int Instr, int Count) // the position line of a message
{
    return "Instruction #" + std::to_string(Instr) + " / " + std::to_string(Count) + " in script t\n";
}

// _Main with one local x (-2): Mov x, Init; <Op x, S>; Exit x.
struct Unary
{
    Uint16 Opcode;
    sOp Init;
    std::vector<sOp> Extra; // operands after x
};

// Names the script "t", which the position lines then show, binds it with InitScript, and calls
// _MAIN with no arguments. The tests look up _MAIN, _main and _Main alike for a function built as
// _Main.
sOp RunOn(cVirtualMachine& VM, cBuilder& B)
{
    B.Script.SetName("t");
    VM.InitScript(&B.Script);
    return VM.CallFunction(&B.Script, B.Script.GetFuncByName("_MAIN"), "");
}

// Each case gets a fresh VM and script so nothing carries over between rows. The log is cleared
// just before the run, so pLog receives only this run's messages.
sOp RunOne(const Unary& U, std::string* pLog = nullptr)
{
    cVirtualMachine VM;
    cBuilder B;
    // One local and no parameters put the local at slot -2.
    B.Func("_Main", 0, 1);
    B.Op(INSTR_MOV, {V(-2), U.Init});
    std::vector<sOp> Ops = {V(-2)};
    Ops.insert(Ops.end(), U.Extra.begin(), U.Extra.end());
    B.Op(U.Opcode, Ops);
    B.Op(INSTR_EXIT, {V(-2)});
    ClearLog();
    sOp r = RunOn(VM, B);
    if (pLog)
        *pLog = LogText();
    return r;
}

// Messages from RunOne runs always point at instruction 2 of 3, the operation under test.
std::string Warn(const char* Text) { return std::string("ZOLT VM Warning: ") + Text + "\n" + Line(2, 3); }
std::string Err(const char* Text) { return std::string("ZOLT VM Error: ") + Text + "\n" + Line(2, 3); }

// Reinterprets a 32-bit pattern as a float, giving the NaN cases a fixed bit pattern.
float Bits(Uint32 b)
{
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

} // namespace

TEST(VmInstructions, ArithmeticAndBitwiseTable)
{
    // Each row gives the opcode, the local's starting value, the operands after it, the value the
    // local must end with, and the exact log. Integer results wrap in 32 bits: INT_MAX + 1 is
    // INT_MIN, 65536 * 65536 is 0, 2 ^ 40 is INT_MIN, INT_MIN / -1 stays INT_MIN and INT_MIN % -1
    // is 0. The destination's type decides the arithmetic, so 1 + 2.5 gives 3 while 0.5 + 1 gives
    // 1.5. A destination of the wrong type keeps its value, with a warning naming the operator.
    struct Case { Unary U; sOp Want; std::string Log; } Cases[] = {
        {{INSTR_ADD, 1, {sOp("5")}}, 6, ""},
        {{INSTR_ADD, 1, {sOp(2.5f)}}, 3, ""},
        {{INSTR_ADD, 0.5f, {sOp(1)}}, 1.5f, ""},
        {{INSTR_ADD, "a", {sOp(1)}}, "a", Warn("Arithmetic addition operator (+) only available for numbers")},
        {{INSTR_ADD, INT_MAX, {sOp(1)}}, INT_MIN, ""},
        {{INSTR_SUB, INT_MIN, {sOp(1)}}, INT_MAX, ""},
        {{INSTR_SUB, "a", {sOp(1)}}, "a", Warn("Arithmetic subtraction operator (-) only available for numbers")},
        {{INSTR_MUL, 65536, {sOp(65536)}}, 0, ""},
        {{INSTR_MUL, 1.5f, {sOp(2)}}, 3.0f, ""},
        {{INSTR_MUL, A({}), {sOp(2)}}, A({}), Warn("Arithmetic multiply operator (*) only available for numbers")},
        {{INSTR_DIV, 7, {sOp(2)}}, 3, ""},
        {{INSTR_DIV, -7, {sOp(2)}}, -3, ""},
        {{INSTR_DIV, 7, {sOp(0)}}, 7, Err("Division by zero")},
        {{INSTR_DIV, 7, {sOp(0.5f)}}, 7, Err("Division by zero")}, // ToInt(0.5) is 0
        {{INSTR_DIV, INT_MIN, {sOp(-1)}}, INT_MIN, ""},
        {{INSTR_DIV, 7.0f, {sOp(2)}}, 3.5f, ""},
        {{INSTR_DIV, 7.0f, {sOp(-0.0f)}}, 7.0f, Err("Division by zero")},
        {{INSTR_DIV, "x", {sOp(2)}}, "x", Warn("Arithmetic division operator (/) only available for numbers")},
        {{INSTR_MOD, -7, {sOp(2)}}, -1, ""},
        {{INSTR_MOD, 7, {sOp(0)}}, 7, Err("Division by zero")},
        {{INSTR_MOD, INT_MIN, {sOp(-1)}}, 0, ""},
        {{INSTR_MOD, 7.5f, {sOp(2)}}, 7.5f, Warn("Arithmetic modulus operator (%) only available for numbers")},
        {{INSTR_EXP, 2, {sOp(10)}}, 1024, ""},
        {{INSTR_EXP, 2, {sOp(-1)}}, 0, ""},
        {{INSTR_EXP, 2, {sOp(40)}}, INT_MIN, ""},
        {{INSTR_EXP, 4.0f, {sOp(0.5f)}}, 2.0f, ""},
        {{INSTR_EXP, "2", {sOp(2)}}, "2", Warn("Arithmetic exponential operator (^) only available for numbers")},
        {{INSTR_NEG, 5, {}}, -5, ""},
        {{INSTR_NEG, INT_MIN, {}}, INT_MIN, ""},
        {{INSTR_NEG, 0.0f, {}}, -0.0f, ""},
        {{INSTR_NEG, "5", {}}, "5", Warn("Can only negate (!) numbers")},
        {{INSTR_INC, INT_MAX, {}}, INT_MIN, ""},
        {{INSTR_INC, 1.5f, {}}, 2.5f, ""},
        {{INSTR_INC, "1", {}}, "1", Warn("Can only increase (++) numbers")},
        {{INSTR_DEC, 0, {}}, -1, ""},
        {{INSTR_DEC, "1", {}}, "1", Warn("Can only decrease (--) numbers")},
        {{INSTR_AND, 12, {sOp(10)}}, 8, ""},
        {{INSTR_AND, 1.0f, {sOp(1)}}, 1.0f, Warn("Bitwise AND operator (&) only possible on Integers")},
        {{INSTR_OR, 12, {sOp("3")}}, 15, ""},
        {{INSTR_OR, "1", {sOp(1)}}, "1", Warn("Bitwise OR operator (|) only possible on Integers")},
        {{INSTR_XOR, 12, {sOp(10)}}, 6, ""},
        {{INSTR_XOR, 1.0f, {sOp(1)}}, 1.0f, Warn("Bitwise XOR operator (#) only possible on Integers")},
        {{INSTR_NOT, 0, {}}, -1, ""},
        {{INSTR_NOT, 0.0f, {}}, 0.0f, Warn("Bitwise NOT operator (~) only possible on Integers")},
        {{INSTR_SHL, 1, {sOp(33)}}, 2, ""},
        {{INSTR_SHL, 1, {sOp(31)}}, INT_MIN, ""},
        {{INSTR_SHL, 1.0f, {sOp(1)}}, 1.0f, Warn("Bitwise shift left operator (<<) only possible on Integers")},
        {{INSTR_SHR, -8, {sOp(1)}}, -4, ""},
        {{INSTR_SHR, -1, {sOp(63)}}, -1, ""},
        {{INSTR_SHR, 1.0f, {sOp(1)}}, 1.0f, Warn("Bitwise shift right operator (>>) only possible on Integers")},
    };
    // Division truncates toward zero, so -7 / 2 is -3 and -7 % 2 is -1. A zero divisor, including
    // -0.0 for a float destination, logs an error and leaves the destination. Shift counts keep
    // their low five bits only: 1 << 33 shifts by 1 to give 2, and -1 >> 63 shifts by 31, keeping
    // -1.
    for (const Case& c : Cases)
    {
        std::string Log;
        sOp r = RunOne(c.U, &Log);
        // The opcode and both values are streamed so a failing row can be identified.
        EXPECT_EQ(r, c.Want) << "opcode " << c.U.Opcode << " on " << c.U.Init.ToString() << " gave " << r.ToString();
        EXPECT_EQ(Log, c.Log) << "opcode " << c.U.Opcode << " on " << c.U.Init.ToString();
    }
}

TEST(VmInstructions, TextTypeAndArrayTable)
{
    // CONCAT appends the source's text to the destination's text, so 5 and "ab" give "5ab". GVT
    // writes the source's type code: 2 for text, 1 for float, 3 for an array and -1 for a label.
    // CVT converts the destination to the type the source names: 1 gives float, 0 gives integer
    // and 2 gives text. An unknown code such as 9 logs a message and changes nothing.
    struct Case { Unary U; sOp Want; std::string Log; } Cases[] = {
        {{INSTR_CONCAT, 5, {sOp("ab")}}, "5ab", ""},
        {{INSTR_CONCAT, 1.5f, {sOp("")}}, "1.500000", ""},
        {{INSTR_CONCAT, "x", {A({1})}}, "x{ 1 }", ""},
        {{INSTR_GVT, 0, {sOp("s")}}, 2, ""},
        {{INSTR_GVT, 0, {sOp(1.0f)}}, 1, ""},
        {{INSTR_GVT, 0, {A({})}}, 3, ""},
        {{INSTR_GVT, 0, {L(0)}}, -1, ""},
        {{INSTR_CVT, "2.5", {sOp(1)}}, 2.5f, ""},
        {{INSTR_CVT, 2.9f, {sOp(0)}}, 2, ""},
        {{INSTR_CVT, 3, {sOp(2)}}, "3", ""},
        {{INSTR_CVT, 3, {sOp(9)}}, 3, "Couldn't cast to invalid type: 9\n"},
        {{INSTR_SAS, 0, {sOp(3)}}, A({0, 0, 0}), ""},
        {{INSTR_SAS, A({7, 8}), {sOp(0)}}, 7, ""},
        {{INSTR_SAS, A({7, 8}), {sOp(3)}}, A({7, 8, 0}), ""},
        {{INSTR_SAS, A({}), {sOp(0)}}, 0, ""},
        {{INSTR_SAS, 5, {sOp(0)}}, 5, ""},
        {{INSTR_SAS, 0, {sOp(MAX_ARRAY_SIZE + 1)}}, 0, Warn("Array size 4194305 is above the limit of 4194304")},
        {{INSTR_LAND, 1, {sOp("x")}}, 1, ""},
        {{INSTR_LAND, 1, {sOp("")}}, 0, ""},
        {{INSTR_LAND, 0, {E(-2, {C(5)})}}, 0, ""}, // S not read when D is false
        {{INSTR_LOR, 0, {A({1})}}, 1, ""},
        {{INSTR_LOR, 2, {E(-2, {C(5)})}}, 1, ""},  // S not read when D is true
        {{INSTR_LNOT, "", {}}, 1, ""},
        {{INSTR_LNOT, 0.5f, {}}, 0, ""},
        {{INSTR_RE, A({1}), {A({1})}}, 0, ""},
        {{INSTR_RE, 1, {sOp(1.5f)}}, 1, ""},
        {{INSTR_RNE, 1, {sOp(1.5f)}}, 0, ""},
        {{INSTR_RE, 0, {sOp(0.5f)}}, 0, ""}, // neither equal ...
        {{INSTR_RNE, 0, {sOp(0.5f)}}, 0, ""}, // ... nor not equal
        {{INSTR_RG, "b", {sOp(1)}}, 1, ""},
        {{INSTR_RL, "B", {sOp("a")}}, 1, ""},
        {{INSTR_RGE, 2.0f, {sOp("2")}}, 1, ""},
        {{INSTR_RLE, 3, {sOp(2.9f)}}, 0, ""},
        {{INSTR_RG, A({}), {sOp(0)}}, 0, ""},
        {{INSTR_RE, Bits(0x7FC00000), {Bits(0x7FC00000)}}, 0, ""}, // NaN equals nothing
        {{INSTR_RNE, Bits(0x7FC00000), {Bits(0x7FC00000)}}, 1, ""},
        {{INSTR_GETCHAR, 4, {sOp("ab"), sOp(0)}}, 4, ""},
        {{INSTR_POPR, 4, {}}, 4, ""},
    };
    // SAS turns an integer into that many zeros, or grows an array with zeros. Size 0 leaves an
    // array's first element, or 0 when the array is empty, and leaves a non-array as it is. Sizes
    // above MAX_ARRAY_SIZE warn and change nothing. Relational results are 1 or 0: with an integer
    // destination 3 <= 2.9 gives 0, "B" < "a" gives 1, and NaN equals nothing.
    for (const Case& c : Cases)
    {
        std::string Log;
        sOp r = RunOne(c.U, &Log);
        // A failing row is reported with the result it actually gave.
        EXPECT_EQ(r, c.Want) << "opcode " << c.U.Opcode << " on " << c.U.Init.ToString() << " gave " << r.ToString();
        EXPECT_EQ(Log, c.Log) << "opcode " << c.U.Opcode << " on " << c.U.Init.ToString();
    }
}

// Conditional jumps: (opcode, a, b, jumps).
TEST(VmInstructions, JumpTable)
{
    // Each case jumps to label 3 when a and b satisfy the comparison. _Main exits 1 only when the
    // jump is taken and 0 when it falls through. The rows show that 1 equals 1.5, that "b" is
    // greater than 1, that two empty arrays are unequal, that 0 and "" are unequal, and that an
    // array differs from 1.
    struct Case { Uint16 Op; sOp a, b; bool Jumps; } Cases[] = {
        {INSTR_JE, 1, 1.5f, true},  {INSTR_JNE, 1, 1.5f, false}, {INSTR_JG, "b", 1, true},
        {INSTR_JL, 1, 2, true},     {INSTR_JGE, 2, 2, true},     {INSTR_JLE, 3, 2, false},
        {INSTR_JE, "a", "a", true}, {INSTR_JNE, "a", "b", true}, {INSTR_JE, A({}), A({}), false},
        {INSTR_JE, 0, "", false},    {INSTR_JNE, A({1}), 1, true},
    };
    for (const Case& c : Cases)
    {
        cVirtualMachine VM;
        cBuilder B;
        B.Func("_Main", 0, 0);
        B.Op(c.Op, {c.a, c.b, L(3)});
        B.Op(INSTR_EXIT, {sOp(0)});
        // Labels count instructions from 0, so a taken jump lands on the final Exit and this one
        // is never run.
        B.Op(INSTR_EXIT, {sOp(-1)}); // unreachable
        B.Op(INSTR_EXIT, {sOp(1)});
        EXPECT_EQ(RunOn(VM, B), sOp(c.Jumps ? 1 : 0)) << c.Op << " " << c.a.ToString() << " " << c.b.ToString();
    }
}

TEST(VmInstructions, JumpsMovAndPrint)
{
    cVirtualMachine VM;
    cBuilder B;
    B.Func("_Main", 0, 1);
    B.Op(INSTR_JMP, {L(0)});        // 0: a jump to itself goes on with the next
    B.Op(INSTR_JMP, {L(999)});      // 1: outside the stream: no jump
    B.Op(INSTR_MOV, {V(-2), A({1, "two", 3.5f})});
    B.Op(INSTR_MOV, {V(-2), V(-2)}); // the same storage: nothing
    B.Op(INSTR_PRINT, {V(-2)});
    // Print writes without a newline, and numbers print plainly, as "-4" and "0.25" rather than
    // with six decimals. A label operand is refused with a message naming its type number.
    B.Op(INSTR_PRINT, {sOp(-4)});
    B.Op(INSTR_PRINT, {sOp(0.25f)});
    B.Op(INSTR_PRINT, {L(3)});
    B.Op(INSTR_EXIT, {V(-2)});
    ClearLog();
    // Both leading jumps go on with the next instruction, so every move and print runs and the
    // local comes back as the array.
    EXPECT_EQ(RunOn(VM, B).ToString(), "{ 1, two, 3.500000 }");
    EXPECT_EQ(LogText(), "{ 1, two, 3.500000 }-40.25Couldn't print following type: 11\n");
}

// Sources that lie inside their destination: computed first, then written.
TEST(VmInstructions, SourceInsideDestination)
{
    cVirtualMachine VM;
    cBuilder B;
    B.Func("_Main", 0, 2);
    B.Op(INSTR_MOV, {V(-2), A({"x", 2})});
    B.Op(INSTR_CONCAT, {V(-2), E(-2, {C(0)})});   // a = text of a, then a[0]
    B.Op(INSTR_MOV, {V(-3), A({A({1}), 5})});
    B.Op(INSTR_MOV, {E(-3, {C(0)}), V(-3)});      // b[0] = b
    B.Op(INSTR_MOV, {V(-3), E(-3, {C(0)})});      // b = b[0]
    // a is "{ x, 2 }x" because its text and a[0] were read before it was overwritten. b[0] = b
    // gave { { { 1 }, 5 }, 5 }, and b = b[0] brought it back to { { 1 }, 5 }, which is appended
    // here.
    B.Op(INSTR_CONCAT, {V(-2), V(-3)});
    B.Op(INSTR_EXIT, {V(-2)});
    EXPECT_EQ(RunOn(VM, B), sOp("{ x, 2 }x{ { 1 }, 5 }"));

    cBuilder C2;
    C2.Func("_Main", 0, 1);
    C2.Op(INSTR_MOV, {V(-2), A({7, 7})});
    // a[1] becomes 1 because a[1] and a[0] are both 7. LAND then reads a[1] before replacing the
    // non-empty array a, so the result is 1.
    C2.Op(INSTR_RE, {E(-2, {C(1)}), E(-2, {C(0)})});
    C2.Op(INSTR_LAND, {V(-2), E(-2, {C(1)})}); // a = a && a[1]
    C2.Op(INSTR_EXIT, {V(-2)});
    EXPECT_EQ(RunOn(VM, C2), sOp(1));

    cBuilder D;
    D.Func("_Main", 0, 1);
    D.Op(INSTR_MOV, {V(-2), A({A({3}), 1})});
    D.Op(INSTR_SAS, {V(-2), sOp(0)}); // the first element, taken before release
    D.Op(INSTR_EXIT, {V(-2)});
    // Size 0 replaces { { 3 }, 1 } with its first element, { 3 }.
    EXPECT_EQ(RunOn(VM, D), A({3}));
}

// PARAM p1, PARAM p2 (p1 = -3, p2 = -4 with no locals): p1 gets the last
// pushed argument.
TEST(VmCalls, ParameterOrderRetValAndFormats)
{
    cVirtualMachine VM;
    cBuilder B;
    B.Func("sub", 2, 0);
    // Inside the script, 10 then 3 are pushed, so p1 (-3) is 3 and p2 (-4) is 10, and the result
    // is 3 - 10 = -7.
    B.Op(INSTR_MOV, {R(), V(-3)});
    B.Op(INSTR_SUB, {R(), V(-4)});
    B.Op(INSTR_RET);
    // Here() is the index of the next instruction, so sub's three instructions place _Main at 3.
    Sint32 Main = B.Here();
    B.Func("_Main", 0, 0);
    B.Op(INSTR_PUSH, {sOp(10)});
    B.Op(INSTR_PUSH, {sOp(3)});
    B.Op(INSTR_CALL, {F(0)});
    B.Op(INSTR_EXIT, {R()});
    EXPECT_EQ(Main, 3);
    EXPECT_EQ(RunOn(VM, B), sOp(-7));

    const sFuncNode* pSub = B.Script.GetFuncByName("SUB");
    // Arguments from C++ are pushed in the listed order, so the last one lands in p1. "ii", 1, 2
    // gives 2 - 1 = 1, and "lf", 10L, 0.5f gives 0.5 - 10 = -9.5. A null script gives 0.
    EXPECT_EQ(VM.CallFunction(&B.Script, pSub, "ii", 1, 2), sOp(1));
    EXPECT_EQ(VM.CallFunction(&B.Script, pSub, {sOp(1), sOp(2)}), sOp(1));
    EXPECT_EQ(VM.CallFunction(&B.Script, pSub, "lf", 10L, 0.5f), sOp(-9.5f));
    EXPECT_EQ(VM.CallFunction(nullptr, pSub, ""), sOp(0));

    cBuilder E1;
    E1.Func("id", 1, 0);
    E1.Op(INSTR_EXIT, {V(-3)});
    const sFuncNode* pId = E1.Script.GetFuncByName("id");
    // A float passed through the variadic list must arrive unchanged.
    sOp f = VM.CallFunction(&E1.Script, pId, "f", 1.1f);
    EXPECT_EQ(f, sOp(1.1f)); // bit for bit
    EXPECT_EQ(VM.CallFunction(&E1.Script, pId, {sOp(INT_MIN)}), sOp(INT_MIN));
    EXPECT_EQ(VM.CallFunction(&E1.Script, pId, "i", -5), sOp(-5));
    EXPECT_EQ(VM.CallFunction(&E1.Script, pId, "s", "hey"), sOp("hey"));
    sArray Arr;
    Arr.Elements.push_back(sOp(4));
    // The letter a takes an sArray pointer, and the copy comes back as { 4 }.
    EXPECT_EQ(VM.CallFunction(&E1.Script, pId, "xa", &Arr), A({4})); // unknown letters take nothing
    // A function of another image is refused.
    EXPECT_EQ(VM.CallFunction(&B.Script, pId, "i", 3), sOp(0));

    // A function that never sets _RetVal gives the register value, 0 as an integer.
    cBuilder N;
    N.Func("nothing", 0, 0);
    N.Op(INSTR_PAUSE, {sOp(1000)}); // does not wait in a blocking call
    N.Op(INSTR_RET);
    // PAUSE 1000 inside CallFunction must return well within 500 ms.
    Uint32 Start = GetTime();
    // A null format passes no arguments.
    sOp r = VM.CallFunction(&N.Script, N.Script.GetFuncByName("nothing"), nullptr);
    EXPECT_LT(GetTime() - Start, 500u);
    EXPECT_EQ(r.type, OP_TYPE_REG);
    EXPECT_EQ(r.ToInt(), 0);
}

TEST(VmCalls, RecursionAndGlobalsShared)
{
    cVirtualMachine VM;
    cBuilder B;
    B.Globals(1);
    // fib(n): n is -3 (no locals)
    B.Func("fib", 1, 1); // n is -4, the local t is -2
    B.Op(INSTR_INC, {V(0)});                // 0: count the calls in global 0
    // Jumps to 13 when n < 2, so fib(0) is 0 and fib(1) is 1.
    B.Op(INSTR_JL, {V(-4), sOp(2), L(13)}); // 1
    B.Op(INSTR_MOV, {V(-2), V(-4)});        // 2
    B.Op(INSTR_SUB, {V(-2), sOp(1)});       // 3
    B.Op(INSTR_PUSH, {V(-2)});              // 4
    B.Op(INSTR_CALL, {F(0)});               // 5
    B.Op(INSTR_MOV, {V(-2), R()});          // 6: t = fib(n - 1)
    B.Op(INSTR_MOV, {R(), V(-4)});          // 7
    B.Op(INSTR_SUB, {R(), sOp(2)});         // 8
    B.Op(INSTR_PUSH, {R()});                // 9
    B.Op(INSTR_CALL, {F(0)});               // 10
    B.Op(INSTR_ADD, {R(), V(-2)});          // 11
    B.Op(INSTR_RET);                        // 12
    B.Op(INSTR_MOV, {R(), V(-4)});          // 13: fib(n) = n below 2
    B.Op(INSTR_RET);                        // 14
    const sFuncNode* pFib = B.Script.GetFuncByName("fib");
    ClearLog();
    // Calls follow C(n) = 1 + C(n-1) + C(n-2) with C(0) = C(1) = 1. C(15) is 2 * 987 - 1 = 1973,
    // while fib(15) is 610. The next call adds one call to that count, giving 1974, so globals
    // persist between CallFunction calls.
    EXPECT_EQ(VM.CallFunction(&B.Script, pFib, "i", 15), sOp(610));
    EXPECT_EQ(*B.Script.m_GlobalData.GetAbsolute(0), sOp(1973)); // calls of fib(15)
    EXPECT_EQ(VM.CallFunction(&B.Script, pFib, "i", 1), sOp(1));
    EXPECT_EQ(*B.Script.m_GlobalData.GetAbsolute(0), sOp(1974)); // the globals stay
}

// Calls under a cycle limit and calls without one run through different
// loops; one image must serve both, in either order.
TEST(VmCalls, OneImageCalledWithAndWithoutACycleLimit)
{
    // Limit runs First, 1000000 - First, First. With First = 0 the limits go none, a million,
    // none; with First = 1000000 they go a million, none, a million. sum(100) is 5050 every time,
    // and no call is cut short.
    for (Uint32 First : {0u, 1000000u})
    {
        cVirtualMachine VM;
        cBuilder B;
        B.Func("sum", 1, 1); // n is -4, the local s is -2
        B.Op(INSTR_MOV, {V(-2), sOp(0)});       // 0
        B.Op(INSTR_JE, {V(-4), sOp(0), L(5)});  // 1
        B.Op(INSTR_ADD, {V(-2), V(-4)});        // 2
        B.Op(INSTR_DEC, {V(-4)});               // 3
        B.Op(INSTR_JMP, {L(1)});                // 4
        B.Op(INSTR_MOV, {R(), V(-2)});          // 5
        B.Op(INSTR_RET);                        // 6
        const sFuncNode* pSum = B.Script.GetFuncByName("sum");
        for (Uint32 Limit : {First, 1000000u - First, First})
        {
            SCOPED_TRACE(Limit);
            VM.SetCallCycleLimit(Limit);
            EXPECT_EQ(VM.CallFunction(&B.Script, pSum, "i", 100), sOp(5050));
            EXPECT_FALSE(VM.CallWasCut());
        }
    }
}

// PushR g / Call SetP where SetP does Mov p, 5: g changes.
TEST(VmCalls, ByReferenceParameterReachesGlobal)
{
    cVirtualMachine VM;
    cBuilder B;
    // Global 1 is sized to two elements before its reference is pushed. V(0) is pushed last, so it
    // becomes p1.
    B.Globals(2);
    B.Func("SetP", 2, 0);
    B.Op(INSTR_MOV, {V(-3), sOp(5)});               // first param (pushed last): global 0
    B.Op(INSTR_MOV, {E(-4, {C(1)}), sOp("e")});     // second: global array 1, element 1
    B.Op(INSTR_RET);
    B.Func("_Main", 0, 0);
    B.Op(INSTR_SAS, {V(1), sOp(2)});
    B.Op(INSTR_PUSHR, {V(1)});
    B.Op(INSTR_PUSHR, {V(0)});
    B.Op(INSTR_CALL, {F(0)});
    B.Op(INSTR_EXIT, {V(0)});
    ClearLog();
    // SetP wrote 5 into global 0 through p1 and "e" into element 1 of global 1 through p2, with
    // nothing logged.
    EXPECT_EQ(RunOn(VM, B), sOp(5));
    EXPECT_EQ(B.Script.m_GlobalData.GetAbsolute(1)->ToString(), "{ 0, e }");
    EXPECT_EQ(LogText(), "");
}

// A call whose stack sank below the globals' slots (a host call taking
// more arguments than were pushed) overwrites them; the next call from
// C++ must still reach global 1 through its slot.
TEST(VmCalls, GlobalSlotsSurviveACallThatOverwroteThem)
{
    cVirtualMachine VM;
    cBuilder B;
    B.Globals(2);
    B.Func("sink", 0, 0); // slots: g0, g1, return address, marker; top 4
    B.Op(INSTR_CALLHOST, {B.Host("GETANGLE")}); // pops two: top 2
    B.Op(INSTR_CALLHOST, {B.Host("GETANGLE")}); // top 0
    B.Op(INSTR_PUSH, {sOp(7)});
    B.Op(INSTR_PUSH, {sOp(8)}); // over the slot of global 1
    B.Op(INSTR_RET);
    B.Func("set", 0, 0); // the frame starts at slot 4
    B.Op(INSTR_PUSHR, {V(1)});
    B.Op(INSTR_MOV, {V(4), sOp(5)}); // through the slot of global 1
    B.Op(INSTR_MOV, {R(), V(1)});
    B.Op(INSTR_RET);
    B.Script.SetName("t");
    VM.InitScript(&B.Script);
    // After sink, slot 1 holds 8 instead of global 1. The next call must still return 5 and store
    // 5 in global 1, with an empty log.
    VM.CallFunction(&B.Script, B.Script.GetFuncByName("sink"), "");
    ClearLog();
    EXPECT_EQ(VM.CallFunction(&B.Script, B.Script.GetFuncByName("set"), ""), sOp(5));
    EXPECT_EQ(*B.Script.m_GlobalData.GetAbsolute(1), sOp(5));
    EXPECT_EQ(LogText(), "");
}

// f(a[1]) where f resizes a and then writes its parameter: the reference
// is walked again and refused, never a write into freed memory.
TEST(VmCalls, ElementReferenceAfterResize)
{
    cVirtualMachine VM;
    cBuilder B;
    B.Globals(1);
    B.Func("f", 1, 0);
    // Shrinking a to one element leaves the reference to a[1] pointing past the end. The write of
    // 9 is refused with Out Of array Bounds at instruction 2 of 9, and the write of 7 succeeds
    // once a has grown back to 3.
    B.Op(INSTR_SAS, {V(0), sOp(1)});
    B.Op(INSTR_MOV, {V(-3), sOp(9)});
    B.Op(INSTR_SAS, {V(0), sOp(3)});
    B.Op(INSTR_MOV, {V(-3), sOp(7)});
    B.Op(INSTR_RET);
    B.Func("_Main", 0, 0);
    B.Op(INSTR_SAS, {V(0), sOp(3)});
    B.Op(INSTR_PUSHR, {E(0, {C(1)})});
    B.Op(INSTR_CALL, {F(0)});
    B.Op(INSTR_EXIT, {V(0)});
    ClearLog();
    EXPECT_EQ(RunOn(VM, B).ToString(), "{ 0, 7, 0 }");
    EXPECT_EQ(LogText(), "ZOLT VM Error: Out Of array Bounds\n" + Line(2, 9));
}

// Ret finds its frame whatever the function left on the stack, and
// runaway recursion ends the call with a VM error.
TEST(VmCalls, RetIsRobustAndRecursionIsBounded)
{
    cVirtualMachine VM;
    cBuilder B;
    // messy takes one parameter, 40, and one local.
    B.Func("messy", 1, 1);
    B.Op(INSTR_PUSH, {sOp(1)});
    B.Op(INSTR_PUSH, {sOp(2)});
    B.Op(INSTR_CALLHOST, {B.Host("NOSUCHHOST")}); // leaves its arguments
    B.Op(INSTR_RET);
    B.Func("_Main", 0, 1);
    B.Op(INSTR_PUSH, {sOp(40)});
    B.Op(INSTR_CALL, {F(0)});
    B.Op(INSTR_POP, {V(-2)}); // nothing above the frame: warning
    B.Op(INSTR_EXIT, {sOp(3)});
    ClearLog();
    // The unknown host call logs at instruction 3, leaving its two arguments pushed. Ret still
    // returns to _Main and removes the parameter, so the Pop at instruction 7 finds its frame
    // empty and warns. _Main then exits with 3.
    EXPECT_EQ(RunOn(VM, B), sOp(3));
    EXPECT_EQ(LogText(), "Unable to find Host API function \"NOSUCHHOST\"\n"
                         "ZOLT VM Error: No Host API Func with that name\n" + Line(3, 8) +
                         "ZOLT VM Warning: Cannot pop from an empty stack frame\n" + Line(7, 8));

    cBuilder R2;
    R2.Func("down", 0, 2);
    R2.Op(INSTR_POPR, {V(-2)}); // a call to its own instruction would just go on
    R2.Op(INSTR_CALL, {F(0)});
    R2.Op(INSTR_RET);
    ClearLog();
    // Each call adds a frame with two locals until the stack overflows. No script name was set, so
    // the position line has no " in script" part.
    VM.CallFunction(&R2.Script, R2.Script.GetFuncByName("down"), "");
    EXPECT_EQ(LogText(), "ZOLT VM Error: Stack overflow\nInstruction #2 / 3\n");

    // A function whose first instruction calls itself enters itself too:
    // the recursion runs away instead of skipping the call.
    cBuilder R3;
    R3.Func("down", 0, 2);
    R3.Op(INSTR_CALL, {F(0)});
    R3.Op(INSTR_ADD, {V(-2), sOp(1)});
    R3.Op(INSTR_RET);
    ClearLog();
    VM.CallFunction(&R3.Script, R3.Script.GetFuncByName("down"), "");
    EXPECT_EQ(LogText(), "ZOLT VM Error: Stack overflow\nInstruction #1 / 3\n");
}

TEST(VmHost, RegistrationBindingAndConversion)
{
    // Seen is static so the captureless lambdas can reach it.
    static std::vector<std::string> Seen;
    Seen.clear();
    cVirtualMachine VM;
    VM.AddHostFuncInt("GetHealth", [](sScriptInstance*, const HostArgs& a) -> long {
        Seen.push_back(a[0]->ToString() + "," + a[1]->ToString() + "," + std::to_string(a[0]->type));
        return 77;
    }, 2, ARG_TYPE_INT, ARG_TYPE_INT);
    VM.AddHostFunc("Take", [](sScriptInstance*, const HostArgs& a) {
        Seen.push_back(a[0]->ToString() + "|" + a[1]->ToString() + "|" + a[2]->ToString());
    }, {ARG_TYPE_ARRAY, ARG_TYPE_STRING, ARG_TYPE_FLOAT});
    VM.AddHostFunc("Pair", [](sScriptInstance*, const HostArgs&) -> sOp { return A({1, 2}); }, {});
    VM.AddHostFunc("Name", [](sScriptInstance*, const HostArgs&) -> std::string { return "n"; }, {});

    cBuilder B;
    B.Func("_Main", 0, 1);
    B.Op(INSTR_PUSH, {sOp(2.7f)});
    B.Op(INSTR_PUSH, {sOp("5")});
    B.Op(INSTR_CALLHOST, {B.Host("GETHEALTH")});
    B.Op(INSTR_MOV, {V(-2), R()});
    B.Op(INSTR_PUSH, {sOp(0)});
    B.Op(INSTR_PUSH, {sOp(3)});
    B.Op(INSTR_PUSH, {sOp("1.5")});
    B.Op(INSTR_CALLHOST, {B.Host("TAKE")});
    B.Op(INSTR_PUSH, {sOp(5)});
    B.Op(INSTR_PUSH, {sOp("s")});
    B.Op(INSTR_PUSH, {sOp(2.0f)});
    B.Op(INSTR_CALLHOST, {B.Host("TAKE")});
    B.Op(INSTR_CALLHOST, {B.Host("PAIR")});
    B.Op(INSTR_ADD, {V(-2), E(0, {C(1)}, true)});
    B.Op(INSTR_CALLHOST, {B.Host("NAME")});
    B.Op(INSTR_CONCAT, {R(), V(-2)});
    B.Op(INSTR_EXIT, {R()});
    ClearLog();
    // The local holds 77 plus element 1 of Pair's { 1, 2 }, which is 79, and Name's "n" is
    // prefixed.
    EXPECT_EQ(RunOn(VM, B), sOp("n79"));
    ASSERT_EQ(Seen.size(), 3u);
    // Host arguments arrive in push order: 2.7 becomes integer 2 and "5" becomes 5, both of type
    // 0, each with a warning.
    EXPECT_EQ(Seen[0], "2,5,0");
    // Integer 0 passes as an empty array without a warning, while 5 becomes an empty array with
    // the "non-null invalid array" warning. 3 becomes "3" and "1.5" becomes 1.5.
    EXPECT_EQ(Seen[1], "{ }|3|1.500000");
    EXPECT_EQ(Seen[2], "{ }|s|2.000000");
    EXPECT_EQ(LogText(), "ZOLT VM Warning: Passing non-int argument #1 in host function GETHEALTH\n" + Line(3, 17) +
                         "ZOLT VM Warning: Passing non-int argument #2 in host function GETHEALTH\n" + Line(3, 17) +
                         "ZOLT VM Warning: Passing non-string argument #2 in host function TAKE\n" + Line(8, 17) +
                         "ZOLT VM Warning: Passing non-float argument #3 in host function TAKE\n" + Line(8, 17) +
                         "ZOLT VM Warning: Passing non-null invalid array as argument #1 in host function TAKE\n" +
                         Line(12, 17));
}

// A script bound before Init is bound again at its next host call: the
// old nodes are gone and must never be called.
TEST(VmHost, RebindAfterInitAndUnboundScripts)
{
    // Calls is static so the captureless lambda can count its calls.
    static int Calls = 0;
    cVirtualMachine VM;
    VM.AddHostFunc("Count", [](sScriptInstance*, const HostArgs&) -> long { return ++Calls; }, {});
    cBuilder B;
    B.Func("_Main", 0, 0);
    B.Op(INSTR_CALLHOST, {B.Host("COUNT")});
    B.Op(INSTR_EXIT, {R()});
    EXPECT_EQ(RunOn(VM, B), sOp(1));
    VM.Init(); // drops COUNT
    ClearLog();
    // After Init the old COUNT is gone. The call logs that COUNT is missing, returns 0 and leaves
    // Calls at 1. Re-adding COUNT and rebinding the script then gives 50.
    EXPECT_EQ(VM.CallFunction(&B.Script, B.Script.GetFuncByName("_main"), "").ToInt(), 0);
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(LogText(), "Unable to find Host API function \"COUNT\"\n"
                         "ZOLT VM Error: No Host API Func with that name\nInstruction #1 / 2 in script t\n");
    VM.AddHostFunc("Count", [](sScriptInstance*, const HostArgs&) -> long { return 50; }, {});
    VM.InitScript(&B.Script);
    EXPECT_EQ(VM.CallFunction(&B.Script, B.Script.GetFuncByName("_main"), ""), sOp(50));

    cBuilder U; // never bound: host calls do nothing
    U.Func("_Main", 0, 0);
    U.Op(INSTR_CALLHOST, {U.Host("COUNT")});
    U.Op(INSTR_EXIT, {R()});
    ClearLog();
    // U was never passed to InitScript, so its host call is skipped silently and the
    // register-typed result comes back.
    EXPECT_EQ(VM.CallFunction(&U.Script, U.Script.GetFuncByName("_main"), "").type, OP_TYPE_REG);
    EXPECT_EQ(LogText(), "");
}

// A host function that calls back into the script, which calls it again:
// each level's arguments stay its own until it returns (the outermost
// call and the nested ones do not share an argument list).
TEST(VmHost, NestedCallsKeepTheirArguments)
{
    // Statics let the captureless lambda reach the VM, the script and the trace.
    static cVirtualMachine* pVM;
    static cScript* pScript;
    static std::string Seen;
    cVirtualMachine VM;
    cBuilder B;
    pVM = &VM;
    pScript = &B.Script;
    Seen.clear();
    VM.AddHostFunc("Down", [](sScriptInstance*, const HostArgs& a) -> long {
        const long n = a[0]->ToInt(), m = a[1]->ToInt();
        if (n > 0)
            pVM->CallFunction(pScript, pScript->GetFuncByName("F"), "i", static_cast<int>(n - 1));
        Seen += std::to_string(a[0]->ToInt()) + ":" + std::to_string(a[1]->ToInt()) + " ";
        // The outer level reads its arguments again after the nested call returns. Seen therefore
        // lists the innermost level first, and F(3) returns 3 * 100 + 13 = 313.
        return n * 100 + m;
    }, {ARG_TYPE_INT, ARG_TYPE_INT});
    B.Func("F", 1, 1); // F(n): m = n + 10; return Down(n by reference, m)
    B.Op(INSTR_MOV, {V(-2), V(-4)});
    B.Op(INSTR_ADD, {V(-2), sOp(10)});
    B.Op(INSTR_PUSHR, {V(-4)});
    B.Op(INSTR_PUSH, {V(-2)});
    B.Op(INSTR_CALLHOST, {B.Host("DOWN")});
    B.Op(INSTR_EXIT, {R()});
    VM.InitScript(&B.Script);
    ClearLog();
    EXPECT_EQ(VM.CallFunction(&B.Script, B.Script.GetFuncByName("F"), "i", 3), sOp(313));
    EXPECT_EQ(Seen, "0:10 1:11 2:12 3:13 ");
    EXPECT_EQ(LogText(), "");
}

TEST(VmHost, BuiltInFunctions)
{
    cVirtualMachine VM;
    cBuilder B;
    B.Func("_Main", 0, 2);
    B.Op(INSTR_DIV, {V(-2), sOp(0)});                    // 0: raises Division by zero
    B.Op(INSTR_CALLHOST, {B.Host("GETLASTERROR")});      // 1
    B.Op(INSTR_MOV, {V(-3), A({})});                     // 2
    B.Op(INSTR_SAS, {V(-3), sOp(12)});                   // 3
    B.Op(INSTR_MOV, {E(-3, {C(0)}), R()});               // 4: [0] last error
    B.Op(INSTR_CALLHOST, {B.Host("GETLASTERRORSTR")});   // 5
    B.Op(INSTR_MOV, {E(-3, {C(1)}), R()});               // 6
    B.Op(INSTR_PUSH, {V(-3)});                           // 7
    B.Op(INSTR_CALLHOST, {B.Host("ARRAYSIZE")});         // 8
    B.Op(INSTR_MOV, {E(-3, {C(2)}), R()});               // 9
    B.Op(INSTR_PUSH, {sOp(0)});                          // 10
    B.Op(INSTR_CALLHOST, {B.Host("SIN")});               // 11
    B.Op(INSTR_MOV, {E(-3, {C(3)}), R()});               // 12
    B.Op(INSTR_PUSH, {sOp(1.0f)});                       // 13
    B.Op(INSTR_CALLHOST, {B.Host("COS")});               // 14
    B.Op(INSTR_MOV, {E(-3, {C(4)}), R()});               // 15
    B.Op(INSTR_PUSH, {sOp(0.0f)});                       // 16
    B.Op(INSTR_PUSH, {sOp(1.0f)});                       // 17
    B.Op(INSTR_CALLHOST, {B.Host("GETANGLE")});          // 18
    B.Op(INSTR_MOV, {E(-3, {C(5)}), R()});               // 19
    B.Op(INSTR_PUSH, {sOp(5)});                          // 20
    B.Op(INSTR_CALLHOST, {B.Host("SRAND")});             // 21
    B.Op(INSTR_CALLHOST, {B.Host("RANDOM")});            // 22
    B.Op(INSTR_MOV, {E(-3, {C(6)}), R()});               // 23
    B.Op(INSTR_PUSH, {sOp(5)});                          // 24
    B.Op(INSTR_CALLHOST, {B.Host("SRAND")});             // 25
    B.Op(INSTR_CALLHOST, {B.Host("RANDOM")});            // 26
    B.Op(INSTR_MOV, {E(-3, {C(7)}), R()});               // 27
    B.Op(INSTR_CALLHOST, {B.Host("BREAKPOINT")});        // 28
    B.Op(INSTR_PUSH, {sOp(1.0f)});                       // 29
    B.Op(INSTR_CALLHOST, {B.Host("ARCTAN")});            // 30
    B.Op(INSTR_MOV, {E(-3, {C(8)}), R()});               // 31
    B.Op(INSTR_CALLHOST, {B.Host("GETTIME")});           // 32
    B.Op(INSTR_MOV, {E(-3, {C(9)}), R()});               // 33
    B.Op(INSTR_EXIT, {V(-3)});                           // 34
    ClearLog();
    sOp r = RunOn(VM, B);
    ASSERT_EQ(r.type, OP_TYPE_ARRAY);
    const std::vector<sOp>& E1 = r.pArrayLiteral->Elements;
    // Division by zero set the last error code and its text.
    EXPECT_EQ(E1[0], sOp(VM_ERROR_DIVBY0));
    EXPECT_EQ(E1[1], sOp("Division by 0"));
    EXPECT_EQ(E1[2], sOp(12));
    EXPECT_EQ(E1[3], sOp(0.0f));
    EXPECT_FLOAT_EQ(E1[4].FloatLiteral, 0.5403023f);
    // COS(1) is about 0.5403. GETANGLE of 0.0 and 1.0 is about pi / 2, and ARCTAN(1) is about pi /
    // 4. The same SRAND seed makes both RANDOM calls equal.
    EXPECT_FLOAT_EQ(E1[5].FloatLiteral, 1.5707964f);
    EXPECT_EQ(E1[6], E1[7]);
    EXPECT_FLOAT_EQ(E1[8].FloatLiteral, 0.7853982f);
    EXPECT_EQ(E1[9].type, OP_TYPE_INT);
    // The break message counts instructions from 0, so BREAKPOINT at index 28 reads "instruction
    // 28". SIN's integer argument draws a non-float warning.
    EXPECT_NE(LogText().find("Break in t, instruction 28\n"), std::string::npos);
    EXPECT_NE(LogText().find("Passing non-float argument #1 in host function SIN"), std::string::npos);
}

TEST(VmExecute, TimeSlicesInterleaveAndEnd)
{
    cVirtualMachine VM;
    cBuilder A1, B1;
    A1.Func("_Main", 0, 0);
    A1.Op(INSTR_PRINT, {sOp("a")});
    A1.Op(INSTR_PRINT, {sOp("a")});
    A1.Op(INSTR_EXIT, {sOp(0)});
    B1.Func("_Main", 0, 0);
    B1.Op(INSTR_PRINT, {sOp("b")});
    B1.Op(INSTR_PRINT, {sOp("b")});
    B1.Op(INSTR_PRINT, {sOp("b")});
    B1.Op(INSTR_RET);
    sScriptInstance* pA = VM.RunScript(&A1.Script);
    sScriptInstance* pB = VM.RunScript(&B1.Script);
    ASSERT_TRUE(VM.IsRunning(pA));
    ClearLog();
    // A zero slice runs nothing, while a 200 slice interleaves both instances until each ends. The
    // output "ababb" appears, and the instance list empties.
    VM.Execute(0);
    EXPECT_EQ(LogText(), "");
    VM.Execute(200);
    EXPECT_EQ(LogText(), "ababb");
    EXPECT_FALSE(VM.IsRunning(pA));
    EXPECT_FALSE(VM.IsRunning(pB));
    EXPECT_TRUE(VM.GetInstances().empty());
    EXPECT_FALSE(VM.IsRunning(nullptr));

    cBuilder NoMain;
    NoMain.Func("f", 0, 0);
    NoMain.Op(INSTR_RET);
    // A script without _Main cannot be started, so RunScript gives null.
    EXPECT_EQ(VM.RunScript(&NoMain.Script), nullptr);
}

TEST(VmExecute, PausedInstanceLetsOthersRun)
{
    cVirtualMachine VM;
    cBuilder P, W;
    P.Globals(1);
    P.Func("_Main", 0, 0);
    P.Op(INSTR_PAUSE, {sOp(60)});
    P.Op(INSTR_MOV, {V(0), sOp(1)});
    P.Op(INSTR_EXIT, {sOp(0)});
    W.Globals(1);
    W.Func("_Main", 0, 0);
    W.Op(INSTR_INC, {V(0)});
    W.Op(INSTR_JMP, {L(0)});
    sScriptInstance* pP = VM.RunScript(&P.Script);
    VM.RunScript(&W.Script);
    Uint32 Start = GetTime();
    // P pauses for 60 ms. During a 30 ms slice W keeps incrementing past 100 while P's global
    // stays null.
    VM.Execute(30);
    EXPECT_TRUE(VM.IsRunning(pP));
    EXPECT_TRUE(P.Script.m_GlobalData.GetAbsolute(0)->IsNull());
    EXPECT_GT(W.Script.m_GlobalData.GetAbsolute(0)->ToInt(), 100);
    // P is driven in 10 ms slices for up to 2000 ms. It must end no sooner than 60 ms, having set
    // its global to 1.
    while (VM.IsRunning(pP) && GetTime() - Start < 2000)
        VM.Execute(10);
    EXPECT_FALSE(VM.IsRunning(pP));
    EXPECT_GE(GetTime() - Start, 60u);
    EXPECT_EQ(*P.Script.m_GlobalData.GetAbsolute(0), sOp(1));

    // A negative pause ends at once: times compare as signed differences,
    // which also carries them across the wrap of the 32-bit clock.
    cBuilder N;
    N.Func("_Main", 0, 0);
    N.Op(INSTR_PAUSE, {sOp(-5)});
    N.Op(INSTR_EXIT, {sOp(0)});
    sScriptInstance* pN = VM.RunScript(&N.Script);
    VM.Execute(20);
    EXPECT_FALSE(VM.IsRunning(pN));
}

// Numbers an image carries are checked where they are used: each case
// ends or goes on with the logged text, never reading outside a table.
TEST(VmHostileImages, BadNumbersAreRefused)
{
    // Each case runs hand-made code under a _Main with no locals and a host table of one entry. A
    // call to function 99 warns and goes on, and so does a host index of 7. Running past the last
    // instruction warns and keeps the register 0. Writing slot -1 leaves Ret without a frame. A
    // Mov short of an operand and opcode 200 are passed over without a message.
    struct Case { const char* What; std::vector<sInstr> Code; std::string Log; sOp Result; } Cases[] = {
        {"unknown function", {}, "ZOLT VM Warning: Call of a function that does not exist\nInstruction #1 / 2\n", 4},
        {"unknown function after a quick form", {},
         "ZOLT VM Warning: Call of a function that does not exist\nInstruction #2 / 3\n", 4},
        {"runs off the end", {}, "ZOLT VM Warning: Execution left the instruction stream\nInstruction #2 / 1\n", 0},
        {"overwritten marker", {}, "ZOLT VM Warning: Return without a call frame\nInstruction #2 / 2\n", 0},
        {"missing operands and unknown opcode", {}, "", 4},
        {"host index outside the table", {}, "ZOLT VM Error: No Host API Func with that name\nInstruction #1 / 2\n", 4},
    };
    auto In = [](Uint16 Op, std::vector<sOp> Ops) {
        sInstr i;
        i.opcode = Op;
        i.oplist = std::move(Ops);
        return i;
    };
    Cases[0].Code = {In(INSTR_CALL, {F(99)}), In(INSTR_EXIT, {sOp(4)})};
    Cases[1].Code = {In(INSTR_MOV, {R(), sOp(0)}), In(INSTR_CALL, {F(99)}), In(INSTR_EXIT, {sOp(4)})};
    Cases[2].Code = {In(INSTR_MOV, {R(), sOp(0)})};
    Cases[3].Code = {In(INSTR_MOV, {V(-1), sOp(5)}), In(INSTR_RET, {})};
    Cases[4].Code = {In(INSTR_MOV, {R()}), In(200, {}), In(INSTR_EXIT, {sOp(4)})};
    Cases[4].Log = "";
    Cases[5].Code = {In(INSTR_CALLHOST, {H(7)}), In(INSTR_EXIT, {sOp(4)})};
    for (Case& c : Cases)
    {
        cVirtualMachine VM;
        cBuilder B;
        B.Func("_Main", 0, 0);
        // Func made the _Main entry; its instructions are then replaced by the case's code.
        B.Script.m_InstrStream = c.Code;
        B.Script.m_HostAPICallTable = {"ARRAYSIZE"};
        VM.InitScript(&B.Script);
        ClearLog();
        sOp r = VM.CallFunction(&B.Script, B.Script.GetFuncByName("_main"), "");
        EXPECT_EQ(LogText(), c.Log) << c.What;
        // Results are compared as integers, so a register-typed 0 matches the expected 0.
        EXPECT_EQ(r.ToInt(), c.Result.ToInt()) << c.What;
    }
}
