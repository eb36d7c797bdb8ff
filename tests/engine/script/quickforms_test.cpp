// The plain loop's quick forms: an instruction whose operands are reached
// directly must act exactly as its ordinary handler. Every program here
// runs with quick forms and without them (results and the whole log
// compared, also when a cycle limit cuts the run), over values that take
// the quick path and values that must leave it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DeDazazoZar/VirtualMachine.h"
#include "support/AssembleText.h"
#include "support/FastFormsDiff.h"
#include "support/ReadFile.h"

using namespace ZOLT;

namespace
{

// Runs Image with quick forms and with every instruction through its
// ordinary handler (fused forms off both times), expects the same outcome
// and returns it. Cuts: cycle limits to compare at as well.
std::string Both(const cScript& Image, std::initializer_list<Uint32> Cuts = {})
{
    cScript Quick(Image), Ordinary(Image);
    Ordinary.SetQuickForms(false);
    int Chosen = 0;
    for (const sCode& C : Quick.GetCode())
        Chosen += C.Quick != QUICK_NONE;
    EXPECT_GT(Chosen, 0) << "no quick form in the program";
    for (const sCode& C : Ordinary.GetCode())
        EXPECT_EQ(C.Quick, QUICK_NONE);
    FastFormsDiff::sOutcome A = FastFormsDiff::Run(Quick, false);
    FastFormsDiff::sOutcome B = FastFormsDiff::Run(Ordinary, false);
    EXPECT_EQ(A.Text, B.Text);
    for (Uint32 Limit : Cuts)
    {
        FastFormsDiff::sOutcome x = FastFormsDiff::Run(Quick, false, Limit);
        FastFormsDiff::sOutcome y = FastFormsDiff::Run(Ordinary, false, Limit);
        EXPECT_EQ(x.Text, y.Text) << "cut at " << Limit;
        EXPECT_EQ(x.Cut, y.Cut) << "cut at " << Limit;
    }
    return A.Text;
}
std::string Both(const std::string& Text, std::initializer_list<Uint32> Cuts = {})
{
    std::unique_ptr<cScript> p = AssembleText(Text);
    EXPECT_TRUE(p) << Text;
    return p ? Both(*p, Cuts) : "";
}

// Operand values: integers and floats take the quick path (the extremes
// wrap, 0 and -1 divide the ordinary way), texts and a NaN leave it or
// test its comparisons.
const char* const VALUES[] = {"3", "-7", "0", "-1", "2147483647", "-2147483648", "2.5", "\"5\"", "\"nan\""};

// The quick pairs of Image's code with fused forms off, as Both runs it.
int CountPairs(const cScript& Image)
{
    cScript Plain(Image);
    Plain.SetFastForms(false);
    int Pairs = 0;
    for (const sCode& C : Plain.GetCode())
        Pairs += C.QuickPair != QUICK_PAIR_NONE;
    return Pairs;
}

// Sets variable V to value X (a NaN comes from its text).
std::string Set(const std::string& V, const std::string& X)
{
    std::string Text = " Mov " + V + ", " + X + "\n";
    if (X == "\"nan\"")
        Text += " CVT " + V + ", 1\n";
    return Text;
}

}  // namespace

TEST(QuickForms, ArithmeticRelationsAndJumpsMatchTheOrdinaryHandlers)
{
    // Each operation with its source a local, a literal, a global and
    // _RetVal; the destination a local.
    const char* Ops[] = {"Add", "Sub", "Mul", "Div", "Mod", "RE", "RNE", "RG", "RL", "RGE", "RLE"};
    const char* Jumps[] = {"JE", "JNE", "JG", "JL", "JGE", "JLE"};
    std::string Text = "Var g\nFunc Ops\n{\n Var a\n Var b\n Var t\n";
    int Label = 0;
    for (const char* A : VALUES)
        for (const char* B : VALUES)
        {
            Text += Set("a", A) + Set("b", B) + Set("g", B);
            for (const char* Op : Ops)
            {
                for (const std::string& Src :
                     {std::string("b"), std::string(B), std::string("g"), std::string("_RetVal")})
                {
                    if (Src[0] == '"')
                        continue;  // a text literal is no quick operand; the local b holds it
                    Text += Set("_RetVal", B) + " Mov t, a\n " + Op + " t, " + Src + "\n Print t\n Print \" \"\n";
                }
            }
            for (const char* J : Jumps)
            {
                std::string L = "_J" + std::to_string(Label++);
                Text += std::string(" ") + J + " a, b, " + L + "\n Print \"n\"\n" + L + ":\n";
            }
            Text += " Print \"\\n\"\n";
        }
    Text += " Mov _RetVal, t\n Ret\n}\n";
    std::string Out = Both(Text);
    EXPECT_NE(Out.find("ZOLT VM Error: Division by zero\nInstruction #"), std::string::npos);
    // A literal divisor other than 0 and -1 has forms of its own (with
    // each of 9 first values: 3, -7 and the two extremes).
    std::unique_ptr<cScript> p = AssembleText(Text);
    ASSERT_TRUE(p);
    int Divisors = 0;
    for (const sCode& C : p->GetCode())
        Divisors += C.Quick == QUICK_DIV_LD || C.Quick == QUICK_MOD_LD;
    EXPECT_EQ(Divisors, 9 * 4 * 2);
}

TEST(QuickForms, PairsMatchTheOrdinaryHandlers)
{
    // Mov t, a then Op t, s, one step of a blocking run: a a local, a
    // global, a record's field and an element at a local index (in range
    // and not); s a local, a literal, a global and t itself. Then each
    // Mov, Add, Sub and Mul to a local with the Jmp after it. Over the
    // values above: integers (the extremes wrap, 0 and -1 divide the
    // ordinary way), floats, texts and a NaN. Runs cut at a cycle limit
    // take the two instructions one by one.
    const char* Ops[] = {"Add", "Sub", "Mul", "Div", "Mod"};
    std::string Text = "Var g\nVar h\nFunc Pairs\n{\n Var a\n Var b\n Var t\n Var r\n Var i\n SAS r, 2\n";
    int Pairs = 0, Label = 0;
    for (const char* A : VALUES)
        for (const char* B : VALUES)
        {
            Text += Set("a", A) + Set("b", B) + Set("g", A) + Set("h", B) + " Mov r[0], a\n Mov r[1], g\n";
            for (const char* I : {"1", "2"})
                for (const char* Op : Ops)
                    for (const char* Src : {"a", "g", "r[0]", "r[i]"})
                        for (const std::string& S :
                             {std::string("b"), std::string(B), std::string("h"), std::string("t")})
                        {
                            if (S[0] == '"')
                                continue;  // a text literal is no quick operand
                            Text += std::string(" Mov i, ") + I + "\n Mov t, " + Src + "\n " + Op + " t, " + S +
                                    "\n Print t\n Print \" \"\n";
                            ++Pairs;
                        }
            for (const char* Op : {"Mov", "Add", "Sub", "Mul"})
                for (const std::string& S :
                     {std::string("b"), std::string(B), std::string("h"), std::string("_RetVal"), std::string("r[0]")})
                {
                    if (S[0] == '"')
                        continue;
                    const std::string L = "_P" + std::to_string(Label++);
                    Text += Set("_RetVal", B) + Set("t", A) + " " + Op + " t, " + S + "\n Jmp " + L +
                            "\n Print \"not jumped\"\n" + L + ":\n Print t\n Print \" \"\n";
                    ++Pairs;
                }
            Text += " Print \"\\n\"\n";
        }
    Text += " Mov _RetVal, t\n Ret\n}\n";
    std::unique_ptr<cScript> p = AssembleText(Text);
    ASSERT_TRUE(p);
    EXPECT_EQ(CountPairs(*p), Pairs);
    std::string Out = Both(*p, {100, 1001, 5000});
    EXPECT_NE(Out.find("ZOLT VM Error: Division by zero\nInstruction #"), std::string::npos);
    EXPECT_EQ(Out.find("not jumped"), std::string::npos);
}

TEST(QuickForms, ResultsAreTheInstructionSetsOwn)
{
    // Wrapping, truncation, the type of the destination deciding, and the
    // comparisons' rules for mixed and NaN operands.
    std::string Out = Both(R"(
Func Table
{
    Var a
    Var b
    Mov a, 2147483647
    Add a, 1
    Print a
    Print " "
    Mov a, -7
    Div a, 2
    Print a
    Print " "
    Mov a, -7
    Mod a, 2
    Print a
    Print " "
    Mov a, 1
    Mov b, 2.5
    Add a, b
    Print a
    Print " "
    Mov a, 0.5
    Mov b, 1
    Add a, b
    Print a
    Print " "
    Mov a, 1
    Mov b, 1.5
    JE a, b, _E
    Print "no-JE "
_E:
    JNE a, b, _N
    Print "no-JNE "
_N:
    Mov a, "nan"
    CVT a, 1
    Mov b, a
    RE b, a
    Print b
    Mov b, a
    RNE b, a
    Print b
    Mov b, a
    RLE b, a
    Print b
    Mov _RetVal, 0
    Ret
}
)");
    EXPECT_EQ(Out, "-- TABLE\n-2147483648 -3 -1 3 1.5 no-JNE 010=> 0:0\n");
}

TEST(QuickForms, ElementsMatchTheOrdinaryHandlers)
{
    // a[i][k], a[i] and a[k] as destination and source, at indices in and
    // out of bounds, a float index, elements that are not arrays, a
    // record's fields of every kind.
    std::string Text = R"(
Func Records
{
    Var a
    Var r
    Var i
    Var t
    SAS a, 4
    SAS r, 2
    Mov r[0], 1
    Mov r[1], 2
    Mov a[0], r
    Mov r[0], 1.5
    Mov r[1], "x"
    Mov a[1], r
    Mov a[2], 7
)";
    for (const char* I : {"-1", "0", "1", "2", "3", "4", "1.5"})
    {
        Text += std::string(" Mov i, ") + I + "\n";
        Text += " Mov t, a[i][0]\n Add t, a[i][1]\n Add a[i][0], a[i][1]\n Sub a[i][1], 2\n Mul a[i][0], t\n"
                " Mov a[i][1], t\n Mov _RetVal, a[i][0]\n Add t, _RetVal\n Mov t, a[i]\n Add a[i], 1\n"
                " Mov a[i], 2.5\n Add a[0][1], a[i][0]\n Mov a[3], a[i][1]\n Print t\n Print \" \"\n";
        // Two fields of one record (the record looked up once): in and
        // out of range, the same field twice, a[k] of the array itself.
        Text += " Sub a[i][1], a[i][0]\n Mul a[i][0], a[i][0]\n Add a[i][0], a[i][2]\n Mov a[i][1], a[i][0]\n"
                " Add a[3], a[2]\n Mov a[2], a[3]\n Print a[i]\n Print \" \"\n";
    }
    Text += " Mov _RetVal, a\n Ret\n}\n";
    Both(Text);
    std::unique_ptr<cScript> p = AssembleText(Text);
    ASSERT_TRUE(p);
    int Neighbours = 0;
    for (const sCode& C : p->GetCode())
        Neighbours += C.Quick >= QUICK_MOV_FN && C.Quick <= QUICK_MUL_FN;
    EXPECT_EQ(Neighbours, 7 * 7);
}

TEST(QuickForms, ReferencesMatchTheOrdinaryHandlers)
{
    // Arguments pushed by value and by reference: a caller's local whose
    // type changes under the callee, the callee's record (an element the
    // caller passed), a reference to a global; and runs cut at every few
    // cycles.
    const char* Text = R"(
Var g
Func Change
{
    Param p
    Var t
    Add p, 1
    Mov t, p
    RG t, 2
    JE t, 0, _Small
    Mov p, "text"
_Small:
    Add p, 1
    Mov t, p
    Mov p, 2.5
    Mul p, p
    Mov _RetVal, p
    Ret
}
Func Step
{
    Param e
    Var t
    Add e[0], e[1]
    Sub e[1], e[0]
    Mul e[1], e[2]
    Mov t, e[0]
    RG t, 10
    JE t, 0, _Keep
    Mov t, e[1]
    Neg t
    Mov e[1], t
_Keep:
    Mov _RetVal, e[0]
    Ret
}
Func Two
{
    Param p
    Param q
    Mov _RetVal, p
    Sub _RetVal, q
    Print _RetVal
    Ret
}
Func Caller
{
    Var x
    Var a
    Var r
    Var i
    Var n
    Mov x, 1
    Push 2.5
    Push x
    Call Two
    Mov x, "7"
    Push x
    Push 1
    Call Two
    Mov x, 1
    PushR x
    Call Change
    PushR x
    Call Change
    PushR g
    Call Change
    SAS a, 3
    SAS r, 2
    Mov r[1], 3
    Mov a[0], r
    Mov a[1], r
    Mov a[2], "no record"
    Mov n, 0
_Loop:
    Mov i, n
    Mod i, 3
    PushR a[i]
    Call Step
    Add n, 1
    Mov i, n
    RL i, 12
    LNot i
    JE i, 0, _Loop
    Mov _RetVal, a
    Ret
}
)";
    Both(Text, {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233});
}

TEST(QuickForms, HostCallsMatchTheOrdinaryHandlers)
{
    // Built-in host functions called with arguments pushed by value and by
    // reference, of the wanted type and not (converted with a warning),
    // with integer, float and text results, and one that reads the
    // instruction position (GetLastError after a fault); cut at every
    // cycle count of the loop.
    std::string Text = "Func Host\n{\n Var a\n Var b\n Var r\n Var i\n SAS r, 3\n Mov i, 0\n_Top:\n";
    Text += " Mov a, i\n Mul a, 1.5\n Mov b, i\n Sub b, 1\n"
            " PushR a\n Push b\n CallHost GetAngle\n Print _RetVal\n"
            " Push a\n CallHost sin\n Print _RetVal\n"
            " PushR b\n CallHost sin\n Print _RetVal\n"
            " PushR r\n CallHost ArraySize\n Add i, _RetVal\n"
            " Push i\n CallHost ArraySize\n Print _RetVal\n"
            " Div a, 0\n CallHost GetLastError\n Print _RetVal\n CallHost GetLastErrorStr\n Print _RetVal\n"
            " Sub i, 2\n JL i, 9, _Top\n Mov _RetVal, i\n Ret\n}\n";
    std::string Out = Both(Text, {1, 2, 3, 5, 8, 13, 21, 34, 55});
    EXPECT_NE(Out.find("Passing non-float argument #1 in host function SIN"), std::string::npos);
    EXPECT_NE(Out.find("Division by 0"), std::string::npos);
    // Globals passed by reference, as they stand and through a parameter:
    // arrays side by side, and one that is no array.
    const std::string Globals = Both(R"(Var g
Var h
Var k
Func Size
{
 Param x
 PushR x
 CallHost ArraySize
 Print _RetVal
 Print " "
 Ret
}
Func _Main
{
 SAS g, 2
 SAS h, 5
 Mov k, 3
 PushR g
 CallHost ArraySize
 Print _RetVal
 Print " "
 PushR h
 CallHost ArraySize
 Print _RetVal
 Print " "
 PushR g
 Call Size
 PushR h
 Call Size
 PushR k
 Call Size
 Mov _RetVal, 0
 Ret
}
)");
    EXPECT_NE(Globals.find("2 5 2 5 ZOLT VM Warning: Passing non-null invalid array as argument #1 in host function ARRAYSIZE"),
              std::string::npos)
        << Globals;
}

TEST(QuickForms, LogicAndLoopsCutWhereTheInstructionsDo)
{
    // The compiler's condition shapes (LAnd, LOr, LNot, Neg) in a loop,
    // cut at every cycle count until the run fits.
    const char* Text = R"(
Func Loop
{
    Var i
    Var s
    Var k
    Var t
    Var u
    Mov s, 0
    Mov i, 0
_Top:
    Mov t, i
    RL t, 20
    JE t, 0, _End
    Mov k, i
    Mod k, 5
    Mov t, k
    RL t, 2
    Mov u, k
    RE u, 4
    LOr t, u
    Mov u, i
    RG u, 10
    LAnd t, u
    JE t, 0, _Else
    Add s, k
    Jmp _Next
_Else:
    Mov t, k
    Neg t
    Add s, t
_Next:
    Add i, 1
    Jmp _Top
_End:
    Mov _RetVal, s
    Ret
}
)";
    std::string Full = Both(Text);
    for (Uint32 Limit = 1; Limit < 400; ++Limit)
    {
        std::unique_ptr<cScript> p = AssembleText(Text);
        cScript Ordinary(*p);
        Ordinary.SetQuickForms(false);
        FastFormsDiff::sOutcome x = FastFormsDiff::Run(*p, false, Limit);
        FastFormsDiff::sOutcome y = FastFormsDiff::Run(Ordinary, false, Limit);
        ASSERT_EQ(x.Text, y.Text) << "cut at " << Limit;
        ASSERT_EQ(x.Cut, y.Cut) << "cut at " << Limit;
        if (!x.Cut)
        {
            EXPECT_EQ(x.Text, Full);
            return;
        }
    }
    ADD_FAILURE() << "still cut after 400 cycles";
}

TEST(QuickForms, LocalsBelowSlotZeroGoTheOrdinaryWay)
{
    // A function declared with three parameters and no locals while its
    // code names locals: its frame lies 5 slots above slot 0, so i, s and
    // t fall on the three arguments and "far" below slot 0, within the
    // stack's guard slots or deeper. Quick and fused forms reach their
    // locals without a bounds check and must hand such a local to the
    // ordinary handler.
    const int Frame = 5;
    for (int Far : {Frame + 4, Frame + STACK_GUARD_SLOTS + 20})
    {
        std::string Text = "Func Low\n{\n Var x\n Var i\n Var s\n Var t\n";
        for (int k = 6; k < Far; ++k)  // the n-th local (from 0) lies n + 2 below the frame
            Text += " Var p" + std::to_string(k) + "\n";
        Text += R"( Var far
 Mov s, 0
 Mov i, 0
_Top:
 Mov t, i
 RL t, 6
 JE t, 0, _End
 Jmp _Body
_Step:
 Add i, 1
 Jmp _Top
_Body:
 Mov t, i
 Mod t, 3
 Add s, t
 JL i, 4, _Step
 Mov t, far
 Add t, i
 Add far, 1
 Add s, far
 Mov t, s
 RL t, far
 JE t, 0, _Step
 Add s, 100
 Jmp _Step
_End:
 Mov _RetVal, s
 Ret
}
)";
        std::unique_ptr<cScript> p = AssembleText(Text);
        ASSERT_TRUE(p);
        // Mov t, i / Mod t, 3, Mov t, far / Add t, i, Add i, 1 / Jmp and
        // Add s, 100 / Jmp are quick pairs while far lies within the guard
        // slots.
        EXPECT_EQ(CountPairs(*p), Far < STACK_GUARD_SLOTS ? 4 : 3) << "far " << Far;
        const std::string Declared = Both(*p);
        EXPECT_EQ(Declared, "-- LOW\n=> 0:9\n");
        EXPECT_EQ(FastFormsDiff::Run(*p, true).Text, Declared) << "far " << Far;
        ASSERT_TRUE(p->SetFuncInfo("Low", 3, 0));
        const std::string Low = Both(*p, {5, 20, 40});
        EXPECT_EQ(FastFormsDiff::Run(*p, true).Text, Low) << "far " << Far;
        EXPECT_EQ(Low, "-- LOW\n=> 0:206\n");  // far is out of reach: read as nothing, not written
    }
}

TEST(QuickForms, ReferencesPassedOnAndTextsComparedMatchTheOrdinaryHandlers)
{
    // By-reference parameters read and written by the quick forms (one
    // step followed), references handed down a recursion past the limit
    // on a chain of references, and texts compared by a temporary without
    // being copied into it; with cycle limits that cut between the two
    // instructions of such a comparison.
    for (const char* Name : {"reference_chains", "text_compare"})
    {
        SCOPED_TRACE(Name);
        std::unique_ptr<cScript> p =
            AssembleText(ReadFile(std::string(TV_TEST_DATA_DIR) + "/zolt/emitted/" + Name + ".zas"));
        ASSERT_TRUE(p);
        int TextRel = 0;
        for (const sCode& C : p->GetCode())
            TextRel += C.TextRel;
        EXPECT_GT(TextRel, 0);
        std::string Out = Both(*p, {7, 60, 61, 400, 3000});
        EXPECT_NE(Out.find(Name[0] == 'r' ? "20100 200\ncdab\n13 13\n" : "1\n2\n-1\n011010\n"), std::string::npos)
            << Out;
    }
}

TEST(QuickForms, TextsComparedCopiedAndFieldsPushedMatchTheOrdinaryHandlers)
{
    // Mov t, a; Rx t, b with a a text, compared in place for each
    // relation: texts that differ at the first byte or later, empty ones,
    // a number on the right, b being t itself, t holding a text before.
    // A text copied over a text whose room holds it or not, and elements
    // pushed by value (numbers, a text, an index out of range), with cuts
    // that fall between the instructions of a comparison.
    const char* Pairs[][2] = {{"\"abc\"", "\"abd\""}, {"\"abd\"", "\"abc\""}, {"\"abc\"", "\"abc\""},
                              {"\"ab\"", "\"abc\""},  {"\"b\"", "\"a\""},     {"\"\"", "\"\""},
                              {"\"\"", "\"x\""},      {"\"x\"", "\"\""},      {"\"7\"", "7"}};
    std::string Text = "Func Rel\n{\n Param b\n Param a\n Var t\n Var s\n Mov s, \"\"\n";
    for (const char* R : {"RE", "RNE", "RG", "RL", "RGE", "RLE"})
        Text += std::string(" Mov t, \"held\"\n Mov t, a\n ") + R + " t, b\n Concat s, t\n";
    Text += " Mov t, a\n RGE t, t\n Concat s, t\n Concat s, \"\\n\"\n Print s\n Mov _RetVal, 0\n Ret\n}\n";
    Text += R"(Func Show
{
    Param v
    Print v
    Print " "
    Mov _RetVal, 0
    Ret
}
Func _Main
{
    Var x
    Var e
    Var i
)";
    for (const auto& P : Pairs)
        Text += std::string(" Push ") + P[0] + "\n Push " + P[1] + "\n Call Rel\n";
    Text += R"( Mov x, "a text longer than the next"
 Mov x, "short"
 Print x
 Mov x, "a text longer than the room it had"
 Print x
 SAS e, 3
 Mov e[0], 5
 Mov e[1], 2.5
 Mov e[2], "t"
 Mov i, 0
_Again:
 Push e[i]
 Call Show
 Add i, 1
 JL i, 4, _Again
 Mov _RetVal, 0
 Ret
}
)";
    std::unique_ptr<cScript> p = AssembleText(Text);
    ASSERT_TRUE(p);
    int Pushes = 0;
    for (const sCode& C : p->GetCode())
        Pushes += C.Quick == QUICK_PUSH_E;
    EXPECT_EQ(Pushes, 1);
    std::string Out = Both(*p, {5, 6, 7, 8, 40, 41, 400, 401});
    // Per pair: E NE G L GE LE, then t against itself.
    EXPECT_NE(Out.find("0101011\n0110101\n1000111\n0101011\n0110101\n1000111\n0101011\n0110101\n0100111\n"),
              std::string::npos)
        << Out;
    EXPECT_NE(Out.find("shorta text longer than the room it had5 2.5 t ZOLT VM Error: Out Of array Bounds"),
              std::string::npos)
        << Out;
}

TEST(QuickForms, GlobalArraysAndTwoVariableIndicesMatchTheOrdinaryHandlers)
{
    // Records of a global array, a global array reached through a
    // by-reference parameter, an element passed by reference compared in
    // place, and a[i][j] with both indices variables: first as a program
    // writes them (fused forms on as well), then at every index that must
    // leave the quick way: out of range either side, a float, a text, a
    // row that is no array, a row too short, an index passed by reference.
    {
        std::unique_ptr<cScript> p =
            AssembleText(ReadFile(std::string(TV_TEST_DATA_DIR) + "/zolt/emitted/global_operands.zas"));
        ASSERT_TRUE(p);
        int Global = 0, Nested = 0;
        for (const sCode& C : p->GetCode())
            for (int k = 0; k < 2; ++k)
            {
                Global += C.Quick != QUICK_NONE && C.Ops[k].Kind >= OPK_ELEM_CONST && C.Ops[k].Kind <= OPK_ELEM2_VV &&
                          C.Ops[k].SubKind == OPK_GLOBAL;
                Nested += C.Ops[k].Kind == OPK_ELEM2_VV;  // prepared for the ordinary handlers' resolution
            }
        EXPECT_GT(Global, 5);
        EXPECT_GT(Nested, 5);
        const std::string Out = Both(*p, {9, 100, 1000});
        EXPECT_EQ(FastFormsDiff::Run(*p, true).Text, Out);
        EXPECT_NE(Out.find("40132\n3 2\n4581\n{ { 0, 0, 3 }, { 1, 4 }, { 1, 4, 3 } }\n8 25 3 3\n"), std::string::npos)
            << Out;
    }
    std::string Text = R"(
Var g
Func Pick
{
    Param j
    Param m
    Var i
    Var t
    Mov i, 1
    Mov t, m[i][j]
    Add t, g[i][j]
    Mov _RetVal, t
    Ret
}
Func _Main
{
    Var a
    Var r
    Var i
    Var j
    Var t
    SAS r, 3
    Mov r[0], 1
    Mov r[1], 2.5
    Mov r[2], "x"
    SAS a, 4
    Mov a[0], r
    Mov a[1], r
    Mov a[2], 9
    SAS r, 1
    Mov a[3], r
    Mov g, a
)";
    for (const char* I : {"-1", "0", "1", "2", "3", "4", "1.5", "\"1\""})
        for (const char* J : {"-1", "0", "1", "2", "3", "0.5"})
        {
            Text += std::string(" Mov i, ") + I + "\n Mov j, " + J + "\n";
            Text += " Mov t, a[i][j]\n Add t, g[i][j]\n Mul g[i][j], 2\n Add a[i][j], g[i][j]\n Mov g[i], a[i]\n"
                    " Mov t, g[i][1]\n Sub g[i][0], t\n PushR a\n PushR j\n Call Pick\n Print t\n"
                    " Print \" \"\n Print _RetVal\n Print \" \"\n";
        }
    Text += " Print a\n Print g\n Mov _RetVal, 0\n Ret\n}\n";
    std::unique_ptr<cScript> p = AssembleText(Text);
    ASSERT_TRUE(p);
    const std::string Out = Both(*p, {30, 31, 500});
    EXPECT_EQ(FastFormsDiff::Run(*p, true).Text, Out);
    EXPECT_NE(Out.find("Out Of array Bounds"), std::string::npos) << Out;
    // The nesting limit counts the two levels of a[i][j]: arrays 31 deep
    // fit one level down and not two.
    const std::string Deep = Both(R"(Func _Main
{
    Var a
    Var d
    Var t
    Var i
    Var j
    Var k
    SAS t, 1
    SAS a, 1
    Mov a[0], t
    Mov d, 0
    Mov k, 0
_L:
    SAS t, 1
    Mov t[0], d
    Mov d, t
    Add k, 1
    Mov t, k
    RL t, 31
    JNE t, 0, _L
    Mov i, 0
    Mov j, 0
    Mov a[i], d
    Print "one "
    SAS t, 1
    Mov a[i], t
    Mov a[i][j], d
    Print "two"
    Mov _RetVal, 0
    Ret
}
)");
    EXPECT_NE(Deep.find("one ZOLT VM Error: Array nested too deeply (the limit is 32 levels)\nInstruction #19"), std::string::npos)
        << Deep;
    EXPECT_NE(Deep.find("two=> 0:0"), std::string::npos) << Deep;
}

TEST(QuickForms, TextsComparedThroughReferencesMatchTheOrdinaryHandlers)
{
    // Mov t, a; Rx t, w with w a by-reference parameter, fused forms off
    // and on: the element a caller passed (a text, a number, an index out
    // of range), a global, each handed on once more, an element of an array
    // that was itself passed by reference, a[i][j]; and a reference held in
    // a local to an element whose index is t, which the relation reads
    // only after the Mov has written t. Runs cut at every few cycles fall
    // between the two instructions of a comparison.
    std::string Text = "Var g\nFunc Rel\n{\n Param w\n Var t\n Var s\n Mov s, \"\"\n";
    for (const char* R : {"RE", "RNE", "RG", "RL", "RGE", "RLE"})
        Text += std::string(" Mov t, \"m\"\n ") + R + " t, w\n Concat s, t\n";
    Text += R"( Print s
 Print "\n"
 Mov _RetVal, 0
 Ret
}
Func Pass
{
 Param v
 PushR v
 Call Rel
 Ret
}
Func Nested
{
 Param e
 Var i
 Mov i, 1
 PushR e[i]
 Call Rel
 Ret
}
Func Find
{
 Param w
 Param words
 Var i
 Var t
 Mov i, 0
_Next:
 Mov t, words[i]
 RE t, w
 JE t, 0, _Miss
 Mov _RetVal, i
 Ret
_Miss:
 Add i, 1
 JL i, 4, _Next
 Mov _RetVal, -1
 Ret
}
Func _Main
{
 Var a
 Var m
 Var i
 Var j
 Var b
 Var t
 SAS a, 4
 Mov a[0], "a"
 Mov a[1], "m"
 Mov a[2], "z"
 Mov a[3], 7
 Mov i, 0
_Each:
 PushR a[i]
 Call Rel
 Mov j, i
 PushR a
 PushR a[j]
 Call Find
 Print _RetVal
 Print "\n"
 Add i, 1
 JL i, 5, _Each
 Mov g, "n"
 PushR g
 Call Rel
 PushR g
 Call Pass
 Mov i, 2
 PushR a[i]
 Call Pass
 PushR a
 Call Nested
 SAS m, 2
 Mov m[1], a
 Mov i, 1
 Mov j, 2
 PushR m[i][j]
 Call Rel
 Mov t, 1
 PushR a[t]
 Pop b
 Mov t, "m"
 RE t, b
 Print t
 Mov t, 1
 Mov j, 1
 Mov t, a[j]
 RE t, b
 JE t, 0, _Late
 Print " early"
_Late:
 Print t
 Print "\n"
 Mov _RetVal, 0
 Ret
}
)";
    std::unique_ptr<cScript> p = AssembleText(Text);
    ASSERT_TRUE(p);
    int TextRel = 0;
    for (const sCode& C : p->GetCode())
        TextRel += C.TextRel;
    EXPECT_GE(TextRel, 9);
    const std::string Out = Both(*p, {3, 40, 41, 42, 300, 301, 302, 303, 900});
    EXPECT_EQ(FastFormsDiff::Run(*p, true).Text, Out);
    // Per relation E NE G L GE LE of "m" against w, and where Find found
    // it: a[0] to a[3], then a[4] out of range, g, g handed on, a[2] handed
    // on, a[1] of an array passed by reference, m[1][2].
    EXPECT_NE(Out.find("011010\n0\n100011\n1\n010101\n2\n011010\n3\n"), std::string::npos) << Out;
    EXPECT_NE(Out.find("Out Of array Bounds"), std::string::npos) << Out;
    // Then b read after t is written: a[t] with t the text "m" is a[0].
    EXPECT_NE(Out.find("\n010101\n010101\n010101\n100011\n010101\n00\n"), std::string::npos) << Out;
}
