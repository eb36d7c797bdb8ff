// The interpreter's fused forms: the compiler's instruction runs carried
// out as one must be indistinguishable from the instructions one by one.
// Every program here runs with and without them (results and the whole
// log compared), over values that take the fused path and values that
// must leave it (other types, references, faults, stack limits).
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "DeDazazoZar/VirtualMachine.h"
#include "support/AssembleText.h"
#include "support/FastFormsDiff.h"
#include "support/ReadFile.h"

using namespace ZOLT;

namespace
{

// Runs Text both ways, expects the same outcome and returns it.
std::string Both(const std::string& Text)
{
    std::unique_ptr<cScript> p = AssembleText(Text);
    EXPECT_TRUE(p) << Text;
    if (!p)
        return "";
    FastFormsDiff::sOutcome Fused = FastFormsDiff::Run(*p, true);
    FastFormsDiff::sOutcome Plain = FastFormsDiff::Run(*p, false);
    EXPECT_EQ(Fused.Text, Plain.Text) << Text;
    // Under a cycle limit (as the fuzz target runs) the fused forms count.
    FastFormsDiff::sOutcome Counted = FastFormsDiff::Run(*p, true, 50000000);
    if (!Counted.Cut)
    {
        EXPECT_EQ(Counted.Text, Plain.Text) << Text;
    }
    return Fused.Text;
}

// Cut at every cycle limit until the whole run fits, with quick forms on
// and off: with the fused calls the run stops where it stops with the
// calls form by form (the same log, result and cut) and, when every form
// stands for one instruction (Single), where the instructions one by one
// stop. The whole run gives what the instructions one by one give.
void SameCuts(const cScript& Image, bool Single)
{
    for (bool Quick : {true, false})
    {
        SCOPED_TRACE(Quick ? "quick forms on" : "quick forms off");
        cScript With(Image);
        With.SetQuickForms(Quick);
        cScript NoCalls(With);
        NoCalls.SetFastCalls(false);
        for (const sCode& C : NoCalls.GetCode())
            ASSERT_TRUE(C.FastRet == 0 && !(C.Fast >= FAST_CALL_0 && C.Fast <= FAST_CALL_8));
        Uint32 Limit = 1;
        for (; Limit < 1000; ++Limit)
        {
            FastFormsDiff::sOutcome On = FastFormsDiff::Run(With, true, Limit);
            FastFormsDiff::sOutcome Forms = FastFormsDiff::Run(NoCalls, true, Limit);
            ASSERT_EQ(On.Text, Forms.Text) << Limit;
            ASSERT_EQ(On.Cut, Forms.Cut) << Limit;
            if (Single)
            {
                FastFormsDiff::sOutcome Off = FastFormsDiff::Run(With, false, Limit);
                ASSERT_EQ(On.Text, Off.Text) << Limit;
                ASSERT_EQ(On.Cut, Off.Cut) << Limit;
            }
            if (!On.Cut)
            {
                ASSERT_EQ(On.Text, FastFormsDiff::Run(With, false).Text);
                break;
            }
        }
        if (Limit == 1000)
            ADD_FAILURE() << "still cut after 1000 cycles";
    }
}

// Operand values: integers take the fused path, the rest must leave it.
const char* const VALUES[] = {"3", "5", "-1", "0", "2147483647", "-2147483648", "2.5", "\"7\"", "_RetVal"};

} // namespace

TEST(FastForms, ComparisonsAndBranchesMatchTheInstructions)
{
    // Every relation in the compiler's Mov / Rx / JE shape, JNE and a
    // non-zero constant, the destination read again (Rx t, t), and the
    // form without the Mov.
    for (const char* A : VALUES)
        for (const char* B : VALUES)
        {
            std::string Text = "Func Rel\n{\n Var a\n Var b\n Var t\n Var r\n Mov a, " + std::string(A) +
                               "\n Mov b, " + B + "\n Mov r, 0\n";
            const char* Rel[] = {"RE", "RNE", "RG", "RL", "RGE", "RLE"};
            for (int k = 0; k < 6; ++k)
            {
                std::string L = "_N" + std::to_string(k);
                Text += std::string(" Mov t, a\n ") + Rel[k] + " t, b\n " + (k % 2 ? "JNE t, 0, " : "JE t, 0, ") + L +
                        "\n Add r, " + std::to_string(1 << k) + "\n" + L + ":\n";
            }
            Text += " Mov t, a\n RLE t, t\n JE t, 1, _S\n Add r, 64\n_S:\n"
                    " RL a, b\n JNE a, 0, _T\n Add r, 128\n_T:\n Mov _RetVal, r\n Ret\n}\n";
            std::string Out = Both(Text);
            if (std::string(A).find_first_not_of("-0123456789") == std::string::npos &&
                std::string(B).find_first_not_of("-0123456789") == std::string::npos)
            {
                long long x = std::stoll(A), y = std::stoll(B);
                // JE adds when the relation holds, JNE when it does not.
                int Want = (x == y ? 1 : 0) | (x != y ? 0 : 2) | (x > y ? 4 : 0) | (x < y ? 0 : 8) |
                           (x >= y ? 16 : 0) | (x <= y ? 0 : 32) | (x < y ? 0 : 128);
                EXPECT_EQ(Out, "-- REL\n=> 0:" + std::to_string(Want) + "\n") << A << " " << B;
            }
        }
}

TEST(FastForms, ArithmeticMatchesTheInstructions)
{
    // Mov t, a / Op t, b with and without Push t, the source being the
    // destination itself or a float constant, and values that fault
    // (division by zero) or wrap (INT_MIN / -1).
    const char* Ops[] = {"Add", "Sub", "Mul", "Div", "Mod", "And", "Or", "XOr", "ShL", "ShR"};
    std::string Text = "Func Arith\n{\n Var t\n Var r\n Var a\n Var b\n Mov r, 0\n";
    for (const char* A : VALUES)
        for (const char* B : VALUES)
            for (const char* Op : Ops)
                Text += std::string(" Mov a, ") + A + "\n Mov b, " + B + "\n Mov t, a\n " + Op +
                        " t, b\n Push t\n Pop t\n Print t\n Print \" \"\n Mov t, a\n " + Op +
                        " t, t\n Print t\n Print \" \"\n Mov t, a\n " + Op + " t, b\n Print t\n Mov t, a\n " +
                        Op + " t, 1.5\n Print t\n Print \" \"\n";
    Text += " Mov _RetVal, r\n Ret\n}\n";
    std::string Out = Both(Text);
    EXPECT_NE(Out.find("ZOLT VM Error: Division by zero\nInstruction #"), std::string::npos);
    EXPECT_NE(Out.find(" -2147483648 0 "), std::string::npos); // INT_MIN / -1 wraps, INT_MIN % -1 is 0
}

TEST(FastForms, ReferencesAndStackLimitMatchTheInstructions)
{
    // By-reference parameters are followed one step; a reference to a
    // reference takes the full resolution; array elements; recursion
    // through fused pushes meets the stack limit where it always did.
    std::string Out = Both(R"(
Var g
Func Globals
{
    Var t
    Mov g, 5
    Mov _RetVal, 0
_Loop:
    Mov t, g
    RG t, 0
    JE t, 0, _Done
    Mov t, g
    Mul t, g
    Add _RetVal, t
    Sub g, 1
    Jmp _Loop
_Done:
    Ret
}
Func FibR
{
    Param n
    Var t
    Var u
    Mov t, n
    RL t, 2
    JE t, 0, _L
    Mov _RetVal, n
    Ret
_L:
    Mov t, n
    Sub t, 1
    PushR t
    Call FibR
    Mov u, _RetVal
    Mov t, n
    Sub t, 2
    PushR t
    Call FibR
    Add u, _RetVal
    Mov _RetVal, u
    Ret
}
Func Fib15
{
    Var k
    Mov k, 15
    PushR k
    Call FibR
    Ret
}
Func Inner
{
    Param q
    Mov q, 9
    Add q, 1
    Mov _RetVal, q
    Ret
}
Func Outer
{
    Param p
    PushR p
    Call Inner
    Ret
}
Func Chain
{
    Var x
    PushR x
    Call Outer
    Mov _RetVal, x
    Ret
}
Func Deep
{
    Param n
    Var t
    Mov t, n
    Add t, 1
    Push t
    Call Deep
    Ret
}
Func Overflow
{
    Push 0
    Call Deep
    Ret
}
Func Elems
{
    Var a
    Var t
    Var r
    SAS a, 4
    Mov a[0], 2
    Mov a[1], 0
    Mov a[2], 1
    Mov a[3], 3
    Mov r, 0
    Mov t, 3
    RL t, a[t]
    JE t, 0, _A
    Add r, 100
_A:
    Mov t, 1
    RL t, a[t]
    JE t, 0, _B
    Add r, 200
_B:
    Mov t, 1
    Add t, a[t]
    Add t, a[t]
    Mov a[t], 9
    Add a[1], t
    Add r, a[3]
    Add r, a[1]
    Mov _RetVal, r
    Ret
}
Func Jumps
{
    Var t
    Mov t, 1
    Add t, 2
_Self:
    Jmp _Self
    Mov _RetVal, t
    Ret
}
)");
    EXPECT_NE(Out.find("-- GLOBALS\n=> 0:55\n"), std::string::npos) << Out;
    EXPECT_NE(Out.find("-- FIB15\n=> 0:610\n"), std::string::npos) << Out;
    EXPECT_NE(Out.find("-- CHAIN\n=> 0:10\n"), std::string::npos) << Out;
    EXPECT_NE(Out.find("-- OVERFLOW\nZOLT VM Error: Stack overflow\n"), std::string::npos) << Out;
    EXPECT_NE(Out.find("-- JUMPS\n=> 0:3\n"), std::string::npos) << Out;
    // An element indexed by t is read after t is written, as one by one.
    EXPECT_NE(Out.find("-- ELEMS\n=> 0:13\n"), std::string::npos) << Out;
}

TEST(FastForms, LoopStepAndConditionMatchTheInstructions)
{
    // The compiler's for loop: the step (Add i, c) and the condition after
    // it are one form. Every relation against a constant and a variable
    // bound; a bound that turns into a float, a condition temporary that
    // holds a text and a counter that turns into a float inside the body
    // (the step and the condition then run one by one); the counter aliased
    // by the condition's right operand; a step that wraps at INT_MAX; a
    // float step on an integer counter (which stays 0) and on a float one.
    const char* Rel[] = {"RE", "RNE", "RG", "RL", "RGE", "RLE"};
    const char* Bounds[] = {"5", "n"};
    for (const char* R : Rel)
    {
        std::string Text;
        int f = 0;
        for (const char* B : Bounds)
            for (int Twist = 0; Twist < 4; ++Twist)
            {
                std::string Body = " Add s, i\n";
                if (Twist == 1)
                    Body += " Mov t, i\n RE t, 3\n JE t, 0, _K\n Mov n, 2.5\n_K:\n";
                if (Twist == 2)
                    Body += " Mov t, \"x\"\n";
                if (Twist == 3)
                    Body += " Mov t, i\n RE t, 4\n JE t, 0, _K\n Mov i, 6.5\n_K:\n";
                Text += "Func F" + std::to_string(f++) + "\n{\n Var s\n Var i\n Var n\n Var t\n Var c\n"
                        " Mov s, 0\n Mov n, 5\n Mov c, 0\n Mov i, 0\n_C:\n Mov t, i\n " + R + " t, " + B +
                        "\n JE t, 0, _E\n Jmp _B\n_S:\n Add i, 1\n Jmp _C\n_B:\n" + Body +
                        " Add c, 1\n Mov t, c\n RL t, 40\n JNE t, 0, _S\n_E:\n Mov _RetVal, s\n Ret\n}\n";
            }
        Text += "Func Alias\n{\n Var i\n Var t\n Var s\n Mov i, 0\n Mov s, 0\n_C:\n Mov t, i\n RLE t, i\n"
                " JE t, 0, _E\n Jmp _B\n_S:\n Add i, 1\n Jmp _C\n_B:\n Add s, 1\n Mov t, s\n RL t, 9\n"
                " JNE t, 0, _S\n_E:\n Mov _RetVal, i\n Ret\n}\n"
                "Func Wrap\n{\n Var i\n Var t\n Mov i, 2147483645\n_C:\n Mov t, i\n RG t, 0\n JE t, 0, _E\n"
                " Jmp _S\n_S:\n Add i, 1\n Jmp _C\n_E:\n Mov _RetVal, i\n Ret\n}\n";
        for (const char* Start : {"0", "0.0"})
            Text += std::string("Func Half") + (Start[1] ? "Float" : "Int") + "\n{\n Var i\n Var t\n Var s\n Mov i, " +
                    Start + "\n Mov s, 0\n_C:\n Mov t, i\n " + R + " t, 3\n JE t, 0, _E\n Jmp _B\n_S:\n Add i, 0.5\n"
                    " Jmp _C\n_B:\n Add s, 1\n Mov t, s\n RL t, 9\n JNE t, 0, _S\n_E:\n Mov _RetVal, i\n Ret\n}\n";
        std::unique_ptr<cScript> p = AssembleText(Text);
        ASSERT_TRUE(p);
        int Steps = 0;
        for (const sCode& C : p->GetCode())
            Steps += C.Fast >= FAST_STEP_LL_E && C.Fast <= FAST_STEP_LC_LE;
        // Each loop's step and the body's own counter test; the float steps
        // are no step forms.
        EXPECT_EQ(Steps, 8 * 2 + 3 + 2) << R;
        // The body right after the step's Add and Jmp is reached at a
        // computed address (FastNear); the counter tests and Wrap's step
        // load where they go on.
        int Near = 0;
        for (const sCode& C : p->GetCode())
            Near += C.Fast >= FAST_STEP_LL_E && C.Fast <= FAST_STEP_LC_LE && C.FastNear == 2;
        EXPECT_EQ(Near, 8 + 1) << R;
        std::string Out = Both(Text);
        if (std::string(R) == "RL")
        {
            EXPECT_NE(Out.find("-- F0\n=> 0:10\n"), std::string::npos) << Out; // 0 + 1 + 2 + 3 + 4
            EXPECT_NE(Out.find("-- F4\n=> 0:10\n"), std::string::npos) << Out;
        }
        EXPECT_NE(Out.find("-- ALIAS\n=> 0:8\n"), std::string::npos) << Out;
        EXPECT_NE(Out.find("-- WRAP\n=> 0:-2147483648\n"), std::string::npos) << Out;
        if (std::string(R) == "RL")
        {
            EXPECT_NE(Out.find("-- HALFINT\n=> 0:0\n"), std::string::npos) << Out;
        }
    }
}

TEST(FastForms, CompoundSumsMatchTheInstructions)
{
    // s += a op b: the expression into a temporary and its addition are
    // one form. Values that leave it (other types in any of the operands,
    // division by zero), and the addition reading the temporary twice or
    // the sum being the expression's own operand.
    const char* Ops[] = {"Add", "Sub", "Mul", "Div", "Mod", "And", "Or", "XOr", "ShL", "ShR"};
    for (const char* Op : Ops)
    {
        std::string Text = "Func Acc\n{\n Var t\n Var s\n Var a\n Var b\n Mov s, 1\n";
        for (const char* A : VALUES)
            for (const char* B : VALUES)
                Text += std::string(" Mov a, ") + A + "\n Mov b, " + B + "\n Mov t, a\n " + Op + " t, b\n Add s, t\n" +
                        " Print s\n Print \" \"\n Mov t, s\n " + Op + " t, 3\n Add s, t\n Mov t, b\n " + Op +
                        " t, 2\n Add t, t\n Print t\n Print \" \"\n";
        Text += " Mov _RetVal, s\n Ret\n}\n";
        std::unique_ptr<cScript> p = AssembleText(Text);
        ASSERT_TRUE(p);
        int Acc = 0;
        for (const sCode& C : p->GetCode())
            Acc += C.Fast >= FAST_ACC_LL_ADD && C.Fast <= FAST_ACC_LC_SHR;
        EXPECT_EQ(Acc, 2 * 3 * 81) << Op; // entered at the Mov or at the operation
        Both(Text);
    }
}

TEST(FastForms, CompoundSumsThatMeetOtherTypesMatchTheInstructionsFromThenOn)
{
    // A compound sum that meets a float or a text gives way to the quick
    // forms for the rest of the image's blocking runs: the same sites then
    // meet integers again, in the same loop, in later calls of the same
    // run and in the later runs of the image (Sum is called by itself
    // after the drivers), and must still compute as the instructions do.
    const char* Ops[] = {"Add", "Sub", "Mul", "Div", "Mod", "ShL"};
    for (const char* Op : Ops)
    {
        const std::string o = Op;
        std::string Text = "Func Sum\n{\n Param b\n Param a\n Var t\n Var s\n Var i\n Mov s, 1\n Mov i, 0\n"
                           "_Loop:\n Mov t, a\n " + o + " t, b\n Add s, t\n Mov t, s\n " + o +
                           " t, 3\n Add s, t\n Print s\n Print \" \"\n"
                           " Mov t, i\n RE t, 1\n JE t, 0, _Int\n Mov a, 2.5\n Jmp _Step\n"
                           "_Int:\n Mov t, i\n RE t, 2\n JE t, 0, _Step\n Mov a, 6\n"
                           "_Step:\n Add i, 1\n Mov t, i\n RL t, 4\n JE t, 0, _Out\n Jmp _Loop\n"
                           "_Out:\n Mov _RetVal, s\n Ret\n}\n";
        Text += "Func Drive\n{\n";
        for (const char* A : {"7", "2.5", "\"5\"", "-9", "7"})
            for (const char* B : {"2", "0.5", "0"})
                Text += std::string(" Push ") + A + "\n Push " + B + "\n Call Sum\n Print _RetVal\n Print \"; \"\n";
        Text += " Mov _RetVal, 0\n Ret\n}\n";
        std::unique_ptr<cScript> p = AssembleText(Text);
        ASSERT_TRUE(p) << Text;
        int Acc = 0;
        for (const sCode& C : p->GetCode())
            Acc += C.Fast >= FAST_ACC_LL_ADD && C.Fast <= FAST_ACC_LC_SHR;
        EXPECT_GE(Acc, 2) << Op;
        // Drive first (demoting Sum's sites), then Sum on integers alone.
        std::unique_ptr<cScript> Driven = AssembleText(Text.substr(Text.find("Func Drive")) + Text.substr(0, Text.find("Func Drive")));
        ASSERT_TRUE(Driven);
        for (const cScript* Image : {p.get(), Driven.get()})
        {
            FastFormsDiff::sOutcome Fused = FastFormsDiff::Run(*Image, true);
            EXPECT_EQ(Fused.Text, FastFormsDiff::Run(*Image, false).Text) << Op;
            EXPECT_NE(Fused.Text.find("-- SUM\n"), std::string::npos) << Fused.Text;
        }
    }
}

TEST(FastForms, ChosenForTheCompilersShapesAndOffOnRequest)
{
    std::unique_ptr<cScript> p = AssembleText("Func F\n{\n Param n\n Var t\n Mov t, n\n RL t, 2\n JE t, 0, _L\n"
                                              " Jmp _M\n_L:\n Mov t, n\n Sub t, 1\n Push t\n_M:\n Mov _RetVal, t\n Ret\n}\n");
    ASSERT_TRUE(p);
    const std::vector<sCode>& Code = p->GetCode();
    EXPECT_EQ(Code[0].Fast, FAST_CMPJ_LC_L);
    EXPECT_EQ(Code[0].FastTaken, 4);
    EXPECT_EQ(Code[0].FastNext, 7); // the Jmp after the branch is taken at once
    EXPECT_EQ(Code[4].Fast, FAST_ARITHP_LC_SUB);
    EXPECT_EQ(Code[7].Fast, FAST_RET_L); // with the Ret after it
    p->SetFastForms(false);
    for (const sCode& C : p->GetCode())
        EXPECT_EQ(C.Fast, FAST_NONE);
}

TEST(FastForms, ArrayElementsMatchTheInstructions)
{
    // a[i] as the compiler emits it for a[i] = e, x = a[i] and s += a[i]:
    // indices in range, past the end, negative, not integers; elements of
    // other types (a float, a text, a nested array); the index or the sum
    // being the element's own index; an array reached by reference.
    const char* Indices[] = {"0", "2", "3", "-1", "2147483647", "2.5", "\"1\"", "_RetVal"};
    const char* Elements[] = {"5", "2147483647", "2.5", "\"7\"", "b"};
    const char* Ops[] = {"Add", "Sub", "Mul", "Div", "ShL"};
    std::string Text;
    int f = 0;
    for (const char* Ix : Indices)
    {
        Text += "Func F" + std::to_string(f++) + "\n{\n Var a\n Var b\n Var i\n Var s\n Var t\n SAS b, 2\n";
        for (size_t e = 0; e < CountOf(Elements); ++e)
            Text += std::string(" SAS a, 3\n Mov a[0], 1\n Mov a[1], 0\n Mov a[2], 4\n Mov i, 1\n Mov a[i], ") +
                    Elements[e] + "\n Mov i, " + Ix + "\n Mov s, 3\n " + Ops[e] + " s, a[i]\n Print s\n"
                    " Print \" \"\n Mov t, a[i]\n Print t\n Print \" \"\n Mov t, i\n Add t, 1\n Mov a[i], t\n"
                    " Mov t, 2\n Mov a[t], i\n Mov t, a[t]\n Add i, a[i]\n Mov s, a[i]\n Mov i, a[i]\n"
                    " Mov a[i], i\n Print a[0]\n Print a[1]\n Print a[2]\n Print \"|\"\n";
        Text += " Mov _RetVal, i\n Ret\n}\n";
    }
    Text += "Func Inner\n{\n Param p\n Var i\n Var s\n Mov i, 1\n Mov s, 0\n Mov p[i], 6\n Add s, p[i]\n"
            " Mov i, p[i]\n Mov _RetVal, s\n Ret\n}\n"
            "Func ByRef\n{\n Var a\n SAS a, 2\n PushR a\n Call Inner\n Add _RetVal, a[1]\n Ret\n}\n";
    std::unique_ptr<cScript> p = AssembleText(Text);
    ASSERT_TRUE(p);
    int Stores = 0, Loads = 0, Sums = 0;
    for (const sCode& C : p->GetCode())
    {
        Stores += C.Fast == FAST_MOV && C.F[0].Seg == SEG_ELEM;
        Loads += C.Fast == FAST_MOV && C.F[1].Seg == SEG_ELEM;
        Sums += C.Fast >= FAST_ARITH_ADD && C.Fast <= FAST_ARITH_SHR && C.F[2].Seg == SEG_ELEM;
    }
    // The general forms reach the elements: per case at least three stores
    // through i and t (four when the element is b), four loads, two sums;
    // and the by-reference ones (stores at constant indices and of
    // constants are fused forms too).
    EXPECT_GE(Stores, f * (3 * 5 + 1));
    EXPECT_EQ(Loads, f * 4 * 5 + 1);
    EXPECT_GE(Sums, f * 2 * 5 + 1);
    std::string Out = Both(Text);
    // In range: 3 + a[0], a[0]; then the index 0 + 1 = 1 becomes a[1] = 5
    // and the last store reaches past the end.
    EXPECT_NE(Out.find("-- F0\n4 1 ZOLT VM Error: Out Of array Bounds\n"), std::string::npos) << Out;
    EXPECT_NE(Out.find("-- BYREF\n=> 0:12\n"), std::string::npos) << Out;
}

TEST(FastForms, LoopsMatchTheInstructions)
{
    // The compiler's for loop around one body (s += a op b, s op= a[i],
    // a[i] = i op b) run by the step and body forms: every relation,
    // constant and variable bounds and operands, counting down, and bodies
    // that must leave their forms midway (division by zero, an index past
    // the end, an element that is a text or a float, a bound that is not
    // an integer).
    struct sCase
    {
        const char* Rel;
        const char* Start;
        const char* Bound;
        const char* Step;
        const char* Body;
    };
    const sCase Cases[] = {
        {"RL", "0", "9", "1", " Mov t, i\n Mod t, 4\n Add s, t\n"},
        {"RLE", "0", "n", "2", " Mov t, i\n Mul t, n\n Add s, t\n"},
        {"RG", "9", "0", "-1", " Mov t, n\n Sub t, i\n Add s, t\n"},
        {"RGE", "9", "n", "-3", " Mov t, i\n ShL t, 2\n Add s, t\n"},
        {"RL", "-3", "4", "1", " Mov t, s\n Div t, i\n Add s, t\n"},          // divides by zero at i = 0
        {"RL", "-3", "4", "1", " Mov t, 100\n Mod t, i\n Add s, t\n"},        // not a loop form (100 first)
        {"RNE", "0", "6", "1", " Mov t, i\n XOr t, 5\n Add s, t\n"},          // not a loop form
        {"RL", "0", "f", "1", " Mov t, i\n Add t, 1\n Add s, t\n"},           // the bound is a float
        {"RL", "0", "5", "1", " Add s, a[i]\n"},
        {"RL", "0", "8", "1", " Add s, a[i]\n"},                                  // past the end
        {"RL", "0", "5", "1", " Sub s, a[i]\n"},
        {"RL", "0", "5", "1", " Div s, a[i]\n"},                                  // a[3] is 0
        {"RL", "0", "5", "1", " Mov a[2], \"x\"\n Add s, a[i]\n"},               // not the loop's shape
        {"RL", "0", "5", "1", " Mov t, i\n Add t, n\n Mov a[i], t\n"},
        {"RGE", "4", "0", "-1", " Mov t, i\n Mul t, 3\n Mov a[i], t\n"},
        {"RL", "0", "9", "1", " Mov t, i\n Add t, s\n Mov a[i], t\n"},          // past the end
        {"RL", "0", "5", "1", " Mov t, i\n Div t, a[3]\n Mov a[i], t\n"},       // not the loop's shape
        {"RGE", "4", "0", "-1", " Mov t, n\n Div t, i\n Mov a[i], t\n"},       // divides by zero at i = 0
    };
    for (const sCase& K : Cases)
    {
        for (int Twist = 0; Twist < 3; ++Twist)
        {
            // Twist 1: a[2] holds a text, twist 2: a float.
            std::string Fill = Twist == 1 ? "\"t\"" : Twist == 2 ? "1.5" : "3";
            std::string Text = std::string("Func L\n{\n Var a\n Var s\n Var i\n Var t\n Var n\n Var f\n") +
                               " SAS a, 5\n Mov a[0], 1\n Mov a[1], 2\n Mov a[2], " + Fill +
                               "\n Mov a[3], 0\n Mov a[4], 5\n Mov n, 4\n Mov f, 4.5\n Mov s, 1\n Mov i, " + K.Start +
                               "\n_C:\n Mov t, i\n " + K.Rel + " t, " + K.Bound + "\n JE t, 0, _E\n Jmp _B\n_S:\n Add i, " +
                               K.Step + "\n Jmp _C\n_B:\n" + K.Body + " Jmp _S\n_E:\n Print a[0]\n Print a[1]\n Print a[2]\n"
                               " Print a[3]\n Print a[4]\n Print \" \"\n Print i\n Print \" \"\n Mov _RetVal, s\n Ret\n}\n";
            Both(Text);
        }
    }
}

TEST(FastForms, ReturnsAndReferenceArgumentsMatchTheInstructions)
{
    // Mov _RetVal, s / Ret as one form (s a local, a constant, a parameter
    // by reference, a float, a text, over a _RetVal holding a text), PushR
    // of a local and an expression pushed by reference right before a
    // call (the compiler's by-reference arguments), recursion until the
    // stack ends.
    const char* Values[] = {"4", "2.5", "\"r\"", "n"};
    std::string Text;
    int f = 0;
    for (const char* V : Values)
    {
        const std::string k = std::to_string(f++);
        Text += "Func R" + k + "\n{\n Param n\n Var x\n Mov _RetVal, \"old\"\n Mov x, " + V +
                "\n Mov _RetVal, x\n Ret\n}\nFunc C" + k + "\n{\n Param n\n Mov _RetVal, \"old\"\n Mov _RetVal, " + V +
                "\n Ret\n}\n";
    }
    Text += R"(Func FibRef
{
    Param n
    Var _Tmp0
    Var _Tmp1
    Mov _Tmp0, n
    RL _Tmp0, 2
    JE _Tmp0, 0, _L
    Mov _RetVal, n
    Ret
_L:
    Mov _Tmp0, n
    Sub _Tmp0, 1
    PushR _Tmp0
    Call FibRef
    Mov _Tmp0, _RetVal
    Mov _Tmp1, n
    Sub _Tmp1, 2
    PushR _Tmp1
    Call FibRef
    Add _Tmp0, _RetVal
    Mov _RetVal, _Tmp0
    Ret
}
Func Add2
{
    Param b
    Param a
    Var t
    Mov t, a
    Add t, b
    Mov _RetVal, t
    Ret
}
Func Calls
{
    Var s
    Var i
    Var t
    Mov s, 0
    Mov i, 0
_C:
    Mov t, i
    RL t, 20
    JE t, 0, _E
    PushR s
    PushR i
    Call Add2
    Mov s, _RetVal
    Add i, 1
    Jmp _C
_E:
    Mov t, 10
    PushR t
    Call FibRef
    Add s, _RetVal
    Mov _RetVal, s
    Ret
}
Func Deep
{
    Param n
    Var t
    Mov t, n
    Add t, 1
    PushR t
    Call Deep
    Mov _RetVal, t
    Ret
}
)";
    std::unique_ptr<cScript> p = AssembleText(Text);
    ASSERT_TRUE(p);
    int Rets = 0, PushRs = 0, Pushed = 0, Calls = 0;
    for (const sCode& C : p->GetCode())
    {
        Rets += C.Fast == FAST_RET_L || C.Fast == FAST_RET_C;
        PushRs += C.Fast == FAST_PUSHR_L;
        Pushed += C.Fast >= FAST_ARITHPR_LL_ADD && C.Fast <= FAST_ARITHPR_LC_SHR;
        Calls += C.Fast >= FAST_CALL_0 && C.Fast <= FAST_CALL_8;
    }
    // Every R, the C of an integer constant and of the parameter, both of
    // FibRef's returns and one each of Add2, Calls and Deep.
    EXPECT_EQ(Rets, 4 + 2 + 2 + 1 + 1 + 1);
    EXPECT_EQ(PushRs, 6);
    EXPECT_EQ(Pushed, 2 * 3); // entered at the Mov or at the operation
    EXPECT_EQ(Calls, 5);
    std::string Out = Both(Text);
    EXPECT_NE(Out.find("-- CALLS\n=> 0:245\n"), std::string::npos) << Out; // 0 + 1 + ... + 19 + fib(10)
    EXPECT_NE(Out.find("-- DEEP\nZOLT VM Error: Stack overflow\n"), std::string::npos) << Out;
}

TEST(FastForms, ReferenceArgumentsBeforeOtherArgumentsMatchTheInstructions)
{
    // An operation pushed by reference with more arguments after it (runs
    // that count no cycles take the form over the quick forms): over every
    // operand value, with the temporary itself a parameter by reference
    // handed down a recursion far past the limit on a chain of references,
    // and recursion until the stack ends.
    for (const char* V : VALUES)
    {
        std::string Text = std::string(R"(Func Take
{
    Param c
    Param b
    Param a
    Mov _RetVal, a
    Add _RetVal, b
    Ret
}
Func Pass
{
    Var d
    Var t
    Mov d, )") + V + R"(
    Mov t, d
    Sub t, 1
    PushR t
    PushR d
    Push 3
    Call Take
    Print t
    Ret
}
Func Down
{
    Param k
    Param n
    Var t
    Mov t, n
    RE t, 0
    JE t, 0, _L
    Mov _RetVal, k
    Ret
_L:
    Add k, 1
    Mov n, n
    Sub n, 1
    PushR n
    PushR k
    Call Down
    Ret
}
Func Walk
{
    Var n
    Var k
    Mov n, 150
    PushR n
    PushR k
    Call Down
    Print n
    Print k
    Ret
}
Func Deep
{
    Param n
    Var t
    Mov t, n
    Add t, 1
    PushR t
    Push 0
    Call Deep
    Ret
}
)";
        std::unique_ptr<cScript> p = AssembleText(Text);
        ASSERT_TRUE(p);
        int Pushed = 0;
        for (const sCode& C : p->GetCode())
            Pushed += C.Fast >= FAST_ARITHPR_LL_ADD && C.Fast <= FAST_ARITHPR_LC_SHR;
        EXPECT_EQ(Pushed, 2 * 3) << Text; // entered at the Mov or at the operation
        std::string Out = Both(Text);
        EXPECT_NE(Out.find("-- WALK\n0150=> 0:150\n"), std::string::npos) << Out;
        EXPECT_NE(Out.find("-- DEEP\nZOLT VM Error: Stack overflow\n"), std::string::npos) << Out;
    }
}

TEST(FastForms, CallsMatchTheInstructions)
{
    // A call whose frame shape is known writes the frame in one step, and
    // a push right before it is written with the frame: callees with 0 to
    // 9 locals (9 takes the ordinary Call), arguments pushed by value, by
    // reference and as an expression, over clean slots and over slots a
    // returned call left holding texts, an array and a text argument
    // (which must be released: a leak shows under the sanitizers), a
    // stack that must grow, a function entered at its own Call, and
    // recursion until the stack ends. Under every cycle limit the run
    // stops where it stops with the calls form by form (and, where every
    // form stands for one instruction, with the instructions one by one).
    const std::string Leave = []() {
        std::string T;
        for (const char* Name : {"Leave", "Leave2"})
        {
            T += std::string("Func ") + Name + "\n{\n" + (Name[5] ? "" : " Param p\n");
            for (int k = 0; k < 10; ++k)
                T += " Var x" + std::to_string(k) + "\n";
            for (int k = 0; k < 10; ++k)
                T += k == 2 ? " SAS x2, 3\n" : " Mov x" + std::to_string(k) + ", \"left\"\n";
            T += " Mov _RetVal, 0\n Ret\n}\n";
        }
        return T;
    }();
    const char* Before[] = {"", " Push \"p\"\n Call Leave\n", " Call Leave2\n"};
    const char* Single[] = {" Push d\n", " PushR d\n"};
    const char* Fused[] = {" Mov t, d\n Add t, 1\n Push t\n", " Mov t, d\n Add t, 1\n PushR t\n"};
    int Calls = 0;
    for (int K = 0; K <= 9; ++K)
        for (int OneByOne = 0; OneByOne < 2; ++OneByOne)
        {
            const std::string k = std::to_string(K);
            std::string Text = Leave + "Func Reuse\n{\n Param q\n";
            for (int v = 0; v < K; ++v)
                Text += " Var v" + std::to_string(v) + "\n";
            Text += " Print q\n Print \" \"\n";
            for (int v = 0; v < K; ++v)
                Text += " Print v" + std::to_string(v) + "\n";
            Text += " Mov _RetVal, " + k + "\n Ret\n}\n";
            for (int b = 0; b < 3; ++b)
                for (int a = 0; a < 2; ++a)
                    Text += "Func D" + std::to_string(b) + std::to_string(a) + "\n{\n Var d\n Var t\n Mov d, 7\n" +
                            Before[b] + (OneByOne ? Single[a] : Fused[a]) + " Call Reuse\n Mov _RetVal, d\n Ret\n}\n";
            std::unique_ptr<cScript> p = AssembleText(Text);
            ASSERT_TRUE(p);
            for (const sCode& C : p->GetCode())
                Calls += C.Fast >= FAST_CALL_0 && C.Fast <= FAST_CALL_8;
            std::string Out = Both(Text);
            for (int b = 0; b < 3; ++b)
                for (int a = 0; a < 2; ++a)
                    EXPECT_NE(Out.find("-- D" + std::to_string(b) + std::to_string(a) + "\n" + (OneByOne ? "7 " : "8 ") +
                                       std::string(K, '0') + "=> 0:7\n"),
                              std::string::npos)
                        << Out;
            SameCuts(*p, OneByOne);
        }
    EXPECT_EQ(Calls, 9 * 2 * 6); // the drivers' calls of Reuse with up to 8 locals; Leave has 10
    std::string Out = Both(R"(Func Self
{
    Call Self
    Ret
}
Func Deep
{
    Param n
    Var a
    Var b
    Mov a, n
    Add a, 1
    Push a
    Call Deep
    Ret
}
Func DeepRef
{
    Param n
    Var a
    PushR a
    Call DeepRef
    Ret
}
)");
    EXPECT_NE(Out.find("-- DEEP\nZOLT VM Error: Stack overflow\n"), std::string::npos) << Out;
    EXPECT_NE(Out.find("-- DEEPREF\nZOLT VM Error: Stack overflow\n"), std::string::npos) << Out;
}

TEST(FastForms, ReturnsRightAfterAFormMatchTheInstructions)
{
    // A compare-and-jump not taken, or an operation, right before
    // Mov _RetVal, s / Ret with s one of its locals: the return is written
    // at once. Parameters by value and by reference, _RetVal holding a
    // text (the return form decides), s the destination or the source; F
    // entered from the host (_RetVal not yet a number: the return form runs
    // on its own) and from a script. Under every cycle limit the run stops
    // where it stops with the calls form by form (and, where each form
    // stands for one instruction, with the instructions one by one), quick
    // forms on and off.
    struct sCase
    {
        const char* Body;
        bool Single; // every form stands for one instruction
        int Forms;   // entries that write the return at once (the Mov's and the operation's)
    };
    const sCase Cases[] = {
        {" Mov t, n\n Print \"\"\n Sub t, 1\n Mov _RetVal, t\n Ret\n", true, 1},
        {" Mov t, n\n Print \"\"\n Add t, _RetVal\n Mov _RetVal, t\n Ret\n", true, 1},
        {" Mov t, n\n Print \"\"\n Mul t, n\n Mov _RetVal, n\n Ret\n", true, 0}, // n is neither t nor a
        {" Mov t, n\n Sub t, 4\n Mov _RetVal, t\n Ret\n", false, 2},
        {" Mov t, n\n Sub t, 4\n Mov _RetVal, n\n Ret\n", false, 1},
        {" Mov t, n\n RL t, 2\n JE t, 0, _L\n Mov _RetVal, n\n Ret\n_L:\n Mov _RetVal, 9\n Ret\n", false, 1},
        {" Mov t, n\n RGE t, 2\n JE t, 1, _L\n Mov _RetVal, t\n Ret\n_L:\n Mov _RetVal, 9\n Ret\n", false, 2},
    };
    // A float n takes the compare's float way and returns n as it is.
    for (const sCase& K : Cases)
        for (const char* Old : {"5", "\"old\""})
            for (const char* Arg : {"1", "1.5"})
            {
                std::string Text = std::string("Func F\n{\n Param n\n Var t\n") + K.Body + "}\nFunc Val\n{\n Var k\n Mov _RetVal, " +
                                   Old + "\n Push " + Arg + "\n Call F\n Ret\n}\nFunc Ref\n{\n Var k\n Mov k, " + Arg +
                                   "\n Mov _RetVal, " + Old + "\n PushR k\n Call F\n Ret\n}\n";
                std::unique_ptr<cScript> p = AssembleText(Text);
                ASSERT_TRUE(p);
                int Ret = 0;
                for (const sCode& C : p->GetCode())
                    Ret += C.FastRet != 0;
                EXPECT_EQ(Ret, K.Forms) << Text;
                Both(Text);
                SCOPED_TRACE(Text);
                SameCuts(*p, K.Single);
            }
}

TEST(FastForms, ReturnsOntoNoOpsMatchTheInstructions)
{
    // "return f(x)" ends with Mov _RetVal, _RetVal, which does nothing: a
    // call returns onto it and a run that counts nothing goes straight
    // past it to the Ret. Down a recursion, as a call's last instruction
    // and before more work; whole and cut at every cycle limit.
    const std::string Text = R"(Func Down
{
    Param n
    Var t
    Mov t, n
    RGE t, 1
    JE t, 0, _Done
    Mov t, n
    Sub t, 1
    PushR t
    Call Down
    Mov _RetVal, _RetVal
    Ret
_Done:
    Mov _RetVal, 40
    Ret
}
Func Twice
{
    Param n
    Var t
    Push 3
    Call Down
    Mov _RetVal, _RetVal
    Mov t, _RetVal
    Push 2
    Call Down
    Mov _RetVal, _RetVal
    Add t, _RetVal
    Print t
    Mov _RetVal, t
    Ret
}
)";
    std::unique_ptr<cScript> p = AssembleText(Text);
    ASSERT_TRUE(p);
    std::string Out = Both(Text);
    EXPECT_NE(Out.find("-- TWICE\n80=> 0:80\n"), std::string::npos) << Out;
    SameCuts(*p, false);
}

TEST(FastForms, RecordFieldsMatchTheInstructions)
{
    // Records in arrays as the compiler writes them: fields a[i][k] read,
    // written and passed by reference, in range and out of it, through the
    // forms around them and without; nests three and four deep; records of
    // a global array and cells of grids passed by reference, elements
    // handed to a host function or indexed through a parameter (what the
    // instructions one by one print, where a blocking run takes the quick
    // ways).
    const char* Programs[][2] = {{"records", ""},
                                 {"fields", ""},
                                 {"deep_elements", "2101 5101 2110"},
                                 {"record_references", "936 { 4, 24, 1, 2 }\n2003 1\n526 413\n"},
                                 {"grid_references", "202212 513523 2\n"},
                                 {"passed_elements", "123234345 3 7\n"}};
    for (const auto& Program : Programs)
    {
        std::string Text = ReadFile(std::string(TV_TEST_DATA_DIR) + "/zolt/emitted/" + Program[0] + ".zas");
        ASSERT_FALSE(Text.empty()) << Program[0];
        std::string Out = Both(Text);
        EXPECT_NE(Out.find("Out Of array Bounds"), std::string::npos) << Out;
        EXPECT_NE(Out.find(Program[1]), std::string::npos) << Out;
    }
}

TEST(FastForms, ReferencesPassedOnAndTextsComparedMatchTheInstructions)
{
    // References handed down a recursion (each call passing on the
    // reference it was given) and texts compared by a temporary, where
    // the compare-and-jump form compares texts in place.
    for (const char* Name : {"reference_chains", "text_compare"})
    {
        std::string Text = ReadFile(std::string(TV_TEST_DATA_DIR) + "/zolt/emitted/" + Name + ".zas");
        ASSERT_FALSE(Text.empty()) << Name;
        std::string Out = Both(Text);
        // _Main's lines (the other functions are called with integers).
        EXPECT_NE(Out.find(Name[0] == 'r' ? "20100 200\ncdab\n13 13\n" : "1\n2\n-1\n011010\n"), std::string::npos)
            << Out;
    }
}

TEST(FastForms, ContentConditionsAndFieldArithmeticMatchTheInstructions)
{
    // The shapes of entity loops: a record's field against a field, a
    // global or a float constant, two relations joined by || and &&, float
    // steps of fields (t = f * g; a[i][0] += t), and an element indexed by
    // the temporary the Mov writes; a loop up to a global bound (an integer,
    // a float, a text); the record passed by reference to a
    // function that changes it. Fields hold integers, floats and text; the
    // record is missing (out of range) or not an array.
    const char* Rel[] = {"RE", "RNE", "RG", "RL", "RGE", "RLE"};
    const char* Firsts[] = {"3", "5", "-1", "0", "2147483647", "2.5", "-0.5", "\"7\""};
    const char* Seconds[] = {"3", "2.5", "\"7\""};
    const char* Indices[] = {"1", "0", "5"};
    int Conds = 0, Rels = 0, Refs = 0, Bounds = 0;
    for (const char* A : Firsts)
        for (const char* B : Seconds)
            for (const char* I : Indices)
            {
                std::string Text = "Var w\nFunc Bump\n{\n Param e\n Add e[0], 1\n Mov _RetVal, e[0]\n Ret\n}\n"
                                   "Func Content\n{\n Var a\n Var r\n Var i\n Var t\n Var u\n Var s\n Var g\n Var j\n"
                                   " SAS r, 3\n Mov r[0], " +
                                   std::string(A) + "\n Mov r[1], " + B + "\n Mov r[2], 2.5\n SAS a, 2\n Mov a[1], r\n"
                                   " Mov i, " + I + "\n Mov w, " + B + "\n Mov g, 0.25\n Mov s, 0\n"
                                   // a for loop up to a global bound
                                   " Mov j, 0\n_L2:\n Mov t, j\n RL t, w\n JE t, 0, _L1\n Jmp _L3\n_L0:\n Add j, 1\n"
                                   " Jmp _L2\n_L3:\n Add s, j\n Jmp _L0\n_L1:\n";
                for (int k = 0; k < 6; ++k)
                    for (int j = 0; j < 6; ++j)
                    {
                        const std::string L = "_C" + std::to_string(k * 6 + j);
                        const char* Right = j % 2 ? " w" : " 2.5";
                        Text += " Mov t, a[i][0]\n " + std::string(Rel[k]) + " t, a[i][1]\n Mov u, t\n"
                                " Mov t, a[i][1]\n " + Rel[j] + " t," + Right + "\n " + (j % 3 ? "LOr" : "LAnd") +
                                " u, t\n " + ((k + j) % 2 ? "JNE u, 0, " : "JE u, 0, ") + L + "\n Add s, " +
                                std::to_string(k * 6 + j) + "\n" + L + ":\n";
                    }
                Text += " Print s\n Print \" \"\n"
                        " Mov t, a[i][0]\n RG t, 1000.0\n JE t, 0, _F\n Sub a[i][0], 1000.0\n_F:\n"
                        " Mov t, a[i][2]\n Mul t, g\n Add a[i][0], t\n"
                        " Mov t, 1.0\n Sub t, a[i][2]\n Mov a[i][2], t\n Add a[i][1], a[i][0]\n"
                        " Print a[i][0]\n Print \" \"\n Print a[i][1]\n Print \" \"\n Print a[i][2]\n Print \" \"\n"
                        " Mov t, 1\n RE t, a[t][1]\n JE t, 0, _G\n Add s, 1000\n_G:\n"
                        " Mov t, 1\n Add t, a[t][2]\n Print t\n"
                        " PushR a[i]\n Call Bump\n Add s, _RetVal\n PushR a[1]\n Call Bump\n Add s, _RetVal\n"
                        " Mov _RetVal, s\n Ret\n}\n";
                std::unique_ptr<cScript> p = AssembleText(Text);
                ASSERT_TRUE(p) << Text;
                for (const sCode& C : p->GetCode())
                {
                    Conds += C.Fast >= FAST_COND2_E && C.Fast <= FAST_COND2_LE;
                    Rels += C.Fast >= FAST_REL_E && C.Fast <= FAST_REL_LE;
                    Refs += C.Fast == FAST_PUSHR_E;
                    Bounds += C.Fast == FAST_CMPJ_LG_L || C.Fast == FAST_STEP_LG_L;
                }
                std::string Out = Both(Text);
                if (std::string(I) == "5")
                {
                    EXPECT_NE(Out.find("Out Of array Bounds"), std::string::npos) << Out;
                }
            }
    // Every condition is one form, its second relation kept as its own.
    EXPECT_EQ(Conds, 8 * 3 * 3 * 36);
    EXPECT_EQ(Rels, 8 * 3 * 3 * 36);
    EXPECT_EQ(Refs, 8 * 3 * 3 * 2);
    // The condition with and without its Mov, and the step with it.
    EXPECT_EQ(Bounds, 8 * 3 * 3 * 3);
}

TEST(FastForms, RecordsHandedOnMatchTheInstructions)
{
    // A record looked up by one form and handed to the next that reads a
    // field of it (quick forms and the field conditions, on the next and
    // the taken way), against the instructions one by one: entered also
    // by a jump from elsewhere with another record, a condition that
    // writes the index of the next one's record (which must look it up
    // again), records out of range and not arrays, fields of each kind,
    // and a record passed by reference. Fused forms on, off, and quick
    // forms off as well.
    const char* Fields[] = {"3", "-4", "2.5", "\"7\""};
    int Handed = 0;
    for (const char* F : Fields)
    {
        const std::string Text = std::string("Var g\nFunc Walk\n{\n Param e\n Var a\n Var r\n Var i\n Var t\n Var u\n Var s\n Var n\n"
                                             " SAS r, 3\n Mov r[0], 1\n Mov r[1], ") +
                                 F +
                                 "\n Mov r[2], 3\n SAS a, 4\n Mov a[0], r\n Mov a[1], r\n Mov a[2], 9\n Mov a[3], r\n"
                                 " Mov s, 0\n Mov i, 0\n Mov n, 0\n"
                                 "_Top:\n Mov t, i\n RE t, 3\n JE t, 0, _Go\n Mov i, 0\n Jmp _X\n_Go:\n"
                                 " Add a[i][0], a[i][1]\n"
                                 " Mov t, a[i][0]\n RG t, 5\n JE t, 0, _X\n"
                                 " Sub a[i][1], 1\n"
                                 "_X:\n Mov t, a[i][1]\n RL t, 0\n Mov u, t\n Mov t, a[i][2]\n RE t, 3\n LOr u, t\n"
                                 " JE u, 0, _Y\n Mul a[i][2], 2\n Add s, 1\n"
                                 "_Y:\n Mov t, a[t][0]\n RG t, 0\n JE t, 1, _Z\n Add a[t][0], 1\n"
                                 "_Z:\n Add e[0], e[1]\n Mov t, e[0]\n RG t, 6\n JE t, 0, _W\n Sub e[1], 2\n"
                                 "_W:\n Add i, 1\n Add n, 1\n Mov t, n\n RL t, 9\n JE t, 0, _End\n Jmp _Top\n"
                                 "_End:\n Mov _RetVal, a\n Ret\n}\n"
                                 "Func Step\n{\n Param e\n Var t\n_Again:\n Add e[0], e[1]\n Add g, 1\n Mov t, g\n"
                                 " RL t, 3\n JE t, 0, _Done\n Mov t, e[0]\n RL t, 4\n JE t, 0, _Done\n Jmp _Again\n"
                                 "_Done:\n Mov g, 0\n Mov _RetVal, e[0]\n Ret\n}\n"
                                 "Func Pair\n{\n Param e\n Param n\n Sub e[1], n\n Mov _RetVal, e[1]\n Ret\n}\n"
                                 "Func Outer\n{\n Var b\n Var r\n Var k\n SAS r, 2\n Mov r[0], 2\n Mov r[1], " +
                                 F + "\n SAS b, 2\n Mov b[1], r\n Mov k, 1\n PushR b[k]\n Call Walk\n Print _RetVal\n"
                                     " Mov k, 0\n PushR b[k]\n Call Walk\n"
                                     // the record to the callee's first form; not a record, out of range
                                     " Mov k, 1\n PushR b[k]\n Call Step\n Print _RetVal\n Mov k, 0\n PushR b[k]\n"
                                     " Call Step\n Mov k, 5\n PushR b[k]\n Call Step\n Mov k, 1\n Push 4\n PushR b[k]\n"
                                     " Call Pair\n Print _RetVal\n PushR b[k]\n Push 4\n Call Pair\n Print _RetVal\n"
                                     " Mov _RetVal, b\n Ret\n}\n";
        std::unique_ptr<cScript> p = AssembleText(Text);
        ASSERT_TRUE(p) << Text;
        for (const sCode& C : p->GetCode())
            Handed += (C.pShareNext != nullptr) + (C.pShareTaken != nullptr);
        std::string Fused = Both(Text);
        cScript NoQuick(*p);
        NoQuick.SetQuickForms(false);
        EXPECT_EQ(Fused, FastFormsDiff::Run(NoQuick, false).Text);
        SameCuts(*p, false);
    }
    // Add a[i][0] -> the condition on a[i][0] -> (not taken) Sub a[i][1]
    // -> the || of a[i][1] and a[i][2] (also taken) -> Mul a[i][2];
    // Add e[0] -> e[0] > 6 -> Sub e[1]; not the condition that writes t
    // to the Add a[t][0]. And the set-up's element moves, r[0] -> r[1] ->
    // r[2] and Outer's r[0] -> r[1] when the field is a number (a text
    // literal is no quick operand), a[0] -> a[1] -> a[2] -> a[3]. PushR
    // b[k] to Step's first form (three calls; the form is a loop's start
    // as well, which Step's condition on e[0] goes back to past the Jmp)
    // and to Pair's when the record is the last argument.
    EXPECT_EQ(Handed, 4 * (7 + 3 + 4 + 1) + 3 * 3);
}

TEST(FastForms, TruthConditionsMatchTheInstructions)
{
    // if (s) as the compiler writes it (Mov t, s / LNot t / JE|JNE t, c, L)
    // with s a local or _RetVal holding each kind of value or a
    // by-reference parameter, t holding a text before it, and a jump into
    // the middle of the three; whole and cut at every cycle limit.
    const char* Values[] = {"0", "1", "-5", "2147483647", "2.5", "0.0", "\"\"", "\"x\""};
    int Forms = 0;
    for (const char* V : Values)
    {
        const std::string Text = std::string("Func Test\n{\n Param p\n Var t\n Var s\n Var n\n Mov n, 0\n Mov s, ") + V +
                                 "\n"
                                 " Mov t, s\n LNot t\n JNE t, 0, _A\n Add n, 1\n_A:\n"
                                 " Mov _RetVal, s\n Mov t, _RetVal\n LNot t\n JE t, 0, _B\n Add n, 2\n_B:\n"
                                 " Mov t, p\n LNot t\n JE t, 1, _C\n Add n, 4\n_C:\n"
                                 " Mov t, \"text\"\n Mov t, s\n LNot t\n JNE t, 1, _D\n Add n, 8\n_D:\n"
                                 " Mov t, 0\n Jmp _M\n Mov t, s\n_M:\n LNot t\n JNE t, 0, _E\n Add n, 16\n_E:\n"
                                 " Mov t, s\n LNot t\n JE t, 0, _F\n Mov _RetVal, n\n Ret\n_F:\n"
                                 " Add n, 32\n Mov _RetVal, n\n Ret\n}\n"
                                 "Func Outer\n{\n Var x\n Mov x, " +
                                 V + "\n PushR x\n Call Test\n Print _RetVal\n Push x\n Call Test\n Ret\n}\n";
        std::unique_ptr<cScript> p = AssembleText(Text);
        ASSERT_TRUE(p) << Text;
        for (const sCode& C : p->GetCode())
            Forms += C.Fast == FAST_TEST_L || C.Fast == FAST_TEST_R;
        Both(Text);
        SameCuts(*p, false);
    }
    // Each program's six conditions, the one on p (a by-reference
    // parameter when Outer calls) and the one entered in the middle too.
    EXPECT_EQ(Forms, 8 * 6);
}

TEST(FastForms, ShapedFieldConditionsMatchTheInstructions)
{
    // A condition on a record's field (Mov t, f / Rx t, b / JE t, c) and
    // two joined by || or && (COND2), with the field a[i][k], a[1][k], e[k]
    // of a record passed by reference or a local, against a local, a
    // number or a global. Fields hold integers, floats, a NaN and text;
    // the record is out of range, not an array, or an integer (the
    // function called from the host). Operands that name t or u, read by
    // the seven instructions after they were written, keep the general
    // form. Two fields of one record (e[0] and e[1], a[i][0] and a[i][1])
    // are looked up as one record (COND2_QS).
    const char* Rel[] = {"RE", "RNE", "RG", "RL", "RGE", "RLE"};
    const char* Fields[] = {"3", "-2", "2.5", "\"nan\"", "\"7\""};
    const char* Firsts[] = {"a[i][0]", "a[1][1]", "e[k]", "e[0]", "a[i]", "k"};
    const char* Seconds[] = {"k", "3", "2.5", "w", "t"};
    for (const char* F0 : Fields)
        for (const char* F1 : Fields)
            for (const char* I : {"1", "0", "5"})
            {
                std::string Body;
                int n = 0;
                auto Label = [&n]() { return "_L" + std::to_string(n++); };
                for (const char* A : Firsts)
                    for (const char* B : Seconds)
                    {
                        const std::string R = Rel[n % 6], L = Label();
                        Body += std::string(" Mov t, ") + A + "\n " + R + " t, " + B + "\n " +
                                (n % 2 ? "JE" : "JNE") + " t, " + (n % 3 ? "0" : "1") + ", " + L + "\n Add s, " +
                                std::to_string(n) + "\n" + L + ":\n";
                    }
                for (const char* A : Firsts)
                    for (const char* B : Seconds)
                    {
                        const std::string L = Label(), C = n % 4 == 1 ? "a[i][1]" : n % 4 ? "e[1]" : "a[t][0]",
                                          D = n % 5 ? "2.5" : "u";
                        Body += std::string(" Mov t, ") + A + "\n " + Rel[n % 6] + " t, " + (B[0] == 't' ? "k" : B) +
                                "\n Mov u, t\n Mov t, " + C + "\n " + Rel[(n / 6) % 6] + " t, " + D + "\n " +
                                (n % 2 ? "LOr" : "LAnd") + " u, t\n " + (n % 3 ? "JE" : "JNE") + " u, " +
                                (n % 7 ? "0" : "1") + ", " + L + "\n Add s, " + std::to_string(n) + "\n" + L + ":\n";
                    }
                auto Set = [](const std::string& V, const char* X)
                {
                    std::string Text = " Mov " + V + ", " + X + "\n";
                    if (std::string(X) == "\"nan\"")
                        Text += " CVT " + V + ", 1\n";
                    return Text;
                };
                std::string Text = "Var w\nFunc Cond\n{\n Param e\n Var a\n Var i\n Var k\n Var t\n Var u\n Var s\n"
                                   " SAS a, 2\n Mov a[0], e\n Mov a[1], e\n Mov i, " +
                                   std::string(I) + "\n Mov k, 1\n Mov s, 0\n" + Body +
                                   " Mov _RetVal, s\n Ret\n}\n"
                                   "Func Outer\n{\n Var r\n Var a\n Var i\n SAS r, 2\n" +
                                   Set("r[0]", F0) + Set("r[1]", F1) + Set("w", F1) +
                                   " SAS a, 2\n Mov a[0], r\n Mov a[1], 4\n Mov i, " + I +
                                   "\n PushR a[i]\n Call Cond\n Print _RetVal\n Print \" \"\n"
                                   " PushR r\n Call Cond\n Print _RetVal\n Print \" \"\n"
                                   " PushR a[1]\n Call Cond\n Mov _RetVal, r[0]\n Ret\n}\n";
                std::unique_ptr<cScript> p = AssembleText(Text);
                ASSERT_TRUE(p) << Text;
                // Element firsts (5 x 5) against anything; joined ones
                // unless their second relation reads a[t][0] or u (12 of 30).
                int Cmpj = 0, Cond2 = 0, OneRecord = 0, Kept = 0;
                for (const sCode& C : p->GetCode())
                {
                    Cmpj += C.Fast == FAST_CMPJ_Q || C.Fast == FAST_CMPJ_QF;
                    Cond2 += C.Fast == FAST_COND2_Q || C.Fast == FAST_COND2_QS;
                    OneRecord += C.Fast == FAST_COND2_QS;
                    Kept += C.Fast >= FAST_COND2_E && C.Fast <= FAST_COND2_LE;
                }
                EXPECT_EQ(Cmpj, 25);
                EXPECT_EQ(Cond2, 18);
                EXPECT_EQ(OneRecord, 3);
                EXPECT_EQ(Kept, 12);
                Both(Text);
                cScript NoQuick(*p);
                NoQuick.SetQuickForms(false);
                EXPECT_EQ(FastFormsDiff::Run(NoQuick, true).Text, FastFormsDiff::Run(NoQuick, false).Text);
            }
}
