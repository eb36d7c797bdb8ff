/*
 * Checks the zolt compiler from source text to the assembly text it emits and to the error reports
 * it writes, through CompileText, which fills the assembly and the report and tells whether
 * compiling succeeded. Body cuts one function out of the emitted text and flattens its
 * instructions into "Mnemonic operands" entries joined by "; ". MainBody wraps statements in a
 * _main that follows the shared declarations of g_Decls, and strips the array set-up every such
 * body starts with. Other tests compare whole emitted texts, and error tests compare whole
 * reports: message, line number, the source line and carets under the offending token.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compiler_test_util.h"

namespace
{

// The body of one function of the emitted text as "Mnemonic operands"
// lines joined by "; ", without its declarations.
std::string Body(const std::string& Asm, const std::string& Func)
{
    // The match is exact, so a function is found only under the case its header is emitted with. A
    // missing function comes back as a readable string that fails the comparison.
    size_t Pos = Asm.find("Func " + Func + "\n{\n");
    if (Pos == std::string::npos)
        return "(no function " + Func + ")";
    // Moves past the opening brace to the first line of the body.
    Pos = Asm.find("{\n", Pos) + 2;
    std::string Out;
    while (Pos < Asm.size())
    {
        size_t End = Asm.find('\n', Pos);
        std::string Line = Asm.substr(Pos, End - Pos);
        Pos = End + 1;
        // The closing brace at column 0 ends the body. Labels such as _L0: also sit at column 0,
        // but they are kept as entries.
        if (Line == "}")
            break;
        // Declarations and the blank line after them carry no code. Leaving them out lets the
        // expected strings list only instructions and labels.
        if (Line.empty() || Line.compare(0, 4, "\tVar") == 0 || Line.compare(0, 6, "\tParam") == 0)
            continue;
        // Tabs vanish where nothing precedes them, and a run of tabs after text becomes one space,
        // so "\tMov\t\t\tx, a" gives "Mov x, a". Spaces are kept as they are, which is why an
        // inline asm line keeps its leading and trailing space.
        std::string Clean;
        for (char c : Line)
            if (c != '\t')
                Clean += c;
            else if (!Clean.empty() && Clean.back() != ' ')
                Clean += ' ';
        if (!Out.empty())
            Out += "; ";
        Out += Clean;
    }
    return Out;
}

// Every function the statements call is declared here. f has two defaults, so f(1) pushes 1, 2 and
// 3; v takes its parameter with '#'; h is a host function whose b defaults to 7. The text leaves
// _main open, with its locals and arr[3], so that MainBody can add statements and close it.
const char* const g_Decls = "host h(a, b = 7);\n"
                            "func f(a, b = 2, c = 3) { return a; }\n"
                            "func g(p) { return p; }\n"
                            "func v(#p) { p = 9; return p; }\n"
                            "func _main() {\nvar x, a, b, c, y, s, i;\nvar arr[3];\n";

std::string MainBody(const std::string& Statements)
{
    std::string Asm, Report;
    // A failed compile returns its report behind a marker, so the failing comparison shows why.
    if (!CompileText(std::string(g_Decls) + Statements + "\n}\n", Asm, &Report))
        return "(failed) " + Report;
    std::string Out = Body(Asm, "_main");
    // Every case starts with the set-up of arr.
    const std::string SetUp = "SAS arr, 3";
    // Removes the set-up and, when more follows, its "; " separator. "SAS arr, 3; Mov x, 5"
    // becomes "Mov x, 5", while a bare "SAS arr, 3" becomes empty.
    if (Out.compare(0, SetUp.size(), SetUp) == 0)
        Out.erase(0, Out.size() > SetUp.size() ? SetUp.size() + 2 : SetUp.size());
    return Out;
}

} // namespace

TEST(ZoltCodeShapes, ExpressionsAndStatements)
{
    // For expressions, a value whose text names the target, as in x = b + x, is built in _Tmp0 and
    // then moved in. A negative literal is one operand, while a '-' parted from its number emits
    // Neg. int() and float() emit CVT with 0 and 1. A chained assignment stores the shared value
    // from its temporary or from the inner target. An element target takes a finished value, and a
    // computed index is first built in a temporary.
    struct
    {
        // For calls, a constant argument is pushed with Push and a variable, element or temporary
        // with PushR, except for a '#' parameter, which gets Push. Missing arguments are filled
        // with their defaults. A call's result is read from _RetVal, and host functions are
        // reached through CallHost.
        const char* Source;
        // For control flow, a comparison leaves its result in a temporary that JE tests against 0,
        // while a bare variable is first turned by LNot and tested with JNE. A for loop numbers
        // its labels as continue _L0, break _L1, condition _L2 and body _L3. The increment
        // therefore sits between the condition and the body, and continue jumps to it.
        const char* Expected;
    } Cases[] = {
        // The value is computed in the target when the target does not occur in it.
        {"x = a + b;", "Mov x, a; Add x, b"},
        {"x = b + x;", "Mov _Tmp0, b; Add _Tmp0, x; Mov x, _Tmp0"},
        {"x = 5;", "Mov x, 5"},
        {"x = a-1;", "Mov x, a; Sub x, 1"},
        {"x = -1;", "Mov x, -1"},
        {"x = - 5;", "Mov x, 5; Neg x"},
        {"print a + b * c;", "Mov _Tmp0, a; Mov _Tmp1, b; Mul _Tmp1, c; Add _Tmp0, _Tmp1; Print _Tmp0"},
        {"a = b = c + b;", "Mov _Tmp0, c; Add _Tmp0, b; Mov b, _Tmp0; Mov a, _Tmp0"},
        {"a = x = y + 1;", "Mov x, y; Add x, 1; Mov a, x"},
        {"a += b -= 1;", "Sub b, 1; Add a, 1"},
        {"y = -x; y = !x; y = ~x;", "Mov y, x; Neg y; Mov y, x; LNot y; Mov y, x; Not y"},
        {"s = \"a\" $ \"b\";", "Mov s, \"a\"; Concat s, \"b\""},
        {"x = int(y) + x;", "Mov _Tmp0, y; CVT _Tmp0, 0; Mov _Tmp1, _Tmp0; Add _Tmp1, x; Mov x, _Tmp1"},
        {"arr[int(i)] = 5;", "Mov _Tmp0, i; CVT _Tmp0, 0; Mov arr[_Tmp0], 5"},
        {"arr[i] = b + c;", "Mov _Tmp0, b; Add _Tmp0, c; Mov arr[i], _Tmp0"},
        // The target serves as a scratch temporary while the value is computed;
        // a temporary made meanwhile is numbered past it.
        {"x = a == 1 || b != 2 && c >= 3;",
         "Mov x, a; RE x, 1; Mov _Tmp1, x; Mov x, b; RNE x, 2; Mov _Tmp2, x; Mov x, c; RGE x, 3; LAnd _Tmp2, x; "
         "LOr _Tmp1, _Tmp2; Mov x, _Tmp1"},
        {"print a << 2 # b % 3 ^ 2;",
         "Mov _Tmp0, a; ShL _Tmp0, 2; Mov _Tmp1, _Tmp0; Mov _Tmp0, b; Mod _Tmp0, 3; Exp _Tmp0, 2; "
         "XOr _Tmp1, _Tmp0; Print _Tmp1"},
        {"x = float(\"2.5\");", "Mov x, \"2.5\"; CVT x, 1"},
        {"f(1);", "Push 1; Push 2; Push 3; Call f"},
        {"g(x);", "PushR x; Call g"},
        {"h(x, 1.5);", "PushR x; Push 1.500000; CallHost h"},
        {"x = g(arr[1]);", "PushR arr[1]; Call g; Mov x, _RetVal"},
        // Each argument keeps its temporary until the call.
        {"f(a + 1, b + 2);", "Mov _Tmp0, a; Add _Tmp0, 1; PushR _Tmp0; Mov _Tmp1, b; Add _Tmp1, 2; PushR _Tmp1; "
                             "Push 3; Call f"},
        // A '#' parameter receives a copy.
        {"v(x);", "Push x; Call v"},
        // An assignment inside the target's index runs once.
        {"arr[i = i + 1] = 3;", "Mov _Tmp0, i; Add _Tmp0, 1; Mov i, _Tmp0; Mov arr[_Tmp0], 3"},
        {"resize arr, i + 1;", "Mov _Tmp0, i; Add _Tmp0, 1; SAS arr, _Tmp0"},
        // The size's temporary differs from the one the target's index uses.
        {"resize arr[i + 1], x + 2;", "Mov _Tmp0, i; Add _Tmp0, 1; Mov _Tmp1, x; Add _Tmp1, 2; SAS arr[_Tmp0], _Tmp1"},
        {"if (a < 1) b = 1;", "Mov _Tmp0, a; RL _Tmp0, 1; JE _Tmp0, 0, _L0; Mov b, 1; _L0:"},
        // A variable may hold a text, so its truth value is taken first.
        {"if (a) b = 1; else b = 2;",
         "Mov _Tmp0, a; LNot _Tmp0; JNE _Tmp0, 0, _L0; Mov b, 1; Jmp _L1; _L0:; Mov b, 2; _L1:"},
        {"while (x < 10) x += 1;", "_L0:; Mov _Tmp0, x; RL _Tmp0, 10; JE _Tmp0, 0, _L1; Add x, 1; Jmp _L0; _L1:"},
        {"for (i = 0; i < 3; i += 1) { if (i == 1) continue; break; }",
         "Mov i, 0; _L2:; Mov _Tmp0, i; RL _Tmp0, 3; JE _Tmp0, 0, _L1; Jmp _L3; _L0:; Add i, 1; Jmp _L2; _L3:; "
         "Mov _Tmp0, i; RE _Tmp0, 1; JE _Tmp0, 0, _L4; Jmp _L0; _L4:; Jmp _L1; Jmp _L0; _L1:"},
        {"for (var k = 0; 1; k += 1, x += 2) {}",
         "Mov k, 0; _L2:; JE 1, 0, _L1; Jmp _L3; _L0:; Add k, 1; Add x, 2; Jmp _L2; _L3:; Jmp _L0; _L1:"},
        {"return;", "Ret"},
        {"const k = 5;", "Mov k, 5"},
        {"asm { Mov x, 1 }", " Mov x, 1 "},
        {"a = arr[arr[1] = 2] = 3;", "Mov arr[1], 2; Mov arr[2], 3; Mov a, 3"},
    };
    // The returned log text is dropped both times; only the emitted bodies are compared.
    TakeLog();
    for (const auto& Case : Cases)
        EXPECT_EQ(MainBody(Case.Source), Case.Expected) << Case.Source;
    TakeLog();
}

// Whether the value is computed in the target is told while the value is
// looked over: not when the value names the target, nor when it calls a
// function and the target is one the call can see (a global, a reference
// parameter).
TEST(ZoltCodeShapes, TargetTakesTheValueOnlyWhereNothingSeesIt)
{
    // In k, p has no '#' and so is a reference parameter the call to g could see, while q is taken
    // by value. In _main, gl is a global and x and y are locals.
    const char* const Source = "var gl;\n"
                               "func g(p) { return p; }\n"
                               "func k(p, #q) { p = g(1) + 1; q = g(1) + 1; p = q + 1; return p; }\n"
                               "func _main() { var x, y; x = g(1) + 1; gl = g(1) + 1; gl = y + 1; x = g(x);\n"
                               "x = g(y) + x; x = y = g(2); }\n";
    std::string Asm, Report;
    ASSERT_TRUE(CompileText(Source, Asm, &Report)) << Report;
    // p = g(1) + 1 goes through _Tmp0 because p is visible to the call. q = g(1) + 1 is built in q
    // itself, and p = q + 1 is built in p because no call occurs.
    EXPECT_EQ(Body(Asm, "k"), "Push 1; Call g; Mov _Tmp0, _RetVal; Add _Tmp0, 1; Mov p, _Tmp0; Push 1; Call g; "
                              "Mov q, _RetVal; Add q, 1; Mov p, q; Add p, 1; Mov _RetVal, p; Ret");
    // The local x takes g's result directly, while the global gl needs _Tmp0, and gl = y + 1 has
    // no call, so gl itself is used. x = g(y) + x names x in its value and so uses a temporary.
    EXPECT_EQ(Body(Asm, "_main"),
              "Push 1; Call g; Mov x, _RetVal; Add x, 1; Push 1; Call g; Mov _Tmp0, _RetVal; Add _Tmp0, 1; "
              "Mov gl, _Tmp0; Mov gl, y; Add gl, 1; PushR x; Call g; Mov x, _RetVal; PushR y; Call g; "
              "Mov _Tmp0, _RetVal; Add _Tmp0, x; Mov x, _Tmp0; Push 2; Call g; Mov y, _RetVal; Mov x, y");
}

// Recursion needs each call's temporaries in its own frame, so _Tmp0 and _Tmp1 are declared as Var
// inside fib. _Tmp0 holds the first result while the second argument is built, which is why that
// argument gets _Tmp1.
TEST(ZoltCodeShapes, TemporariesAreLocalsOfTheirFunction)
{
    std::string Asm;
    ASSERT_TRUE(CompileText("func fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
                            "func _Main() { print fib(10); }\n",
                            Asm));
    // The text has three sections, and _Main is emitted as _main under the Main heading. A
    // function that needs no temporary declares none.
    EXPECT_EQ(Asm, "\n; --- Global Variables -----------------\n\n"
                   "; --- Functions ------------------------\n\n"
                   "Func fib\n{\n\tParam\t\tn\n\n\tVar\t\t\t_Tmp0\n\tVar\t\t\t_Tmp1\n\n"
                   "\tMov\t\t\t_Tmp0, n\n\tRL\t\t\t_Tmp0, 2\n\tJE\t\t\t_Tmp0, 0, _L0\n"
                   "\tMov\t\t\t_RetVal, n\n\tRet\n_L0:\n"
                   "\tMov\t\t\t_Tmp0, n\n\tSub\t\t\t_Tmp0, 1\n\tPushR\t\t_Tmp0\n\tCall\t\tfib\n"
                   "\tMov\t\t\t_Tmp0, _RetVal\n"
                   "\tMov\t\t\t_Tmp1, n\n\tSub\t\t\t_Tmp1, 2\n\tPushR\t\t_Tmp1\n\tCall\t\tfib\n"
                   "\tAdd\t\t\t_Tmp0, _RetVal\n\tMov\t\t\t_RetVal, _Tmp0\n\tRet\n}\n\n"
                   "; --- Main -----------------------------\n\n"
                   "Func _main\n{\n\tPush\t\t10\n\tCall\t\tfib\n\tPrint\t\t_RetVal\n}\n\n");
}

// The reference example, compiled: as the reference layout, except that
// each function declares the temporary it uses as its own local.
TEST(ZoltCodeShapes, ReferenceExampleCompiled)
{
    // add takes b by value with a default, so add(1) pushes 1 and then 2.
    std::string Asm;
    ASSERT_TRUE(CompileText("var g;\nvar arr[4];\nfunc add(a, #b = 2)\n{\nreturn a + b;\n}\nfunc _Main()\n{\n"
                            "var x;\nx = add(1);\nprint x;\nwhile (x < 10) x += 1;\n}\n",
                            Asm));
    // Parameters are declared last one first, b before a. The global array is sized by SAS arr, 4
    // at the start of _main, before any of its own statements.
    EXPECT_EQ(Asm, "\n"
                   "; --- Global Variables -----------------\n\n"
                   "Var\t\t\tg\nVar\t\t\tarr\n\n"
                   "; --- Functions ------------------------\n\n"
                   "Func add\n{\n\tParam\t\tb\n\tParam\t\ta\n\n\tVar\t\t\t_Tmp0\n\n"
                   "\tMov\t\t\t_Tmp0, a\n\tAdd\t\t\t_Tmp0, b\n\tMov\t\t\t_RetVal, _Tmp0\n\tRet\n}\n\n"
                   "; --- Main -----------------------------\n\n"
                   "Func _main\n{\n\tVar\t\t\tx\n\tVar\t\t\t_Tmp0\n\n"
                   "\tSAS\t\t\tarr, 4\n\tPush\t\t1\n\tPush\t\t2\n\tCall\t\tadd\n\tMov\t\t\tx, _RetVal\n"
                   "\tPrint\t\tx\n_L0:\n\tMov\t\t\t_Tmp0, x\n\tRL\t\t\t_Tmp0, 10\n\tJE\t\t\t_Tmp0, 0, _L1\n"
                   "\tAdd\t\t\tx, 1\n\tJmp\t\t\t_L0\n_L1:\n}\n\n");
}

// Code at global scope runs at the start of _Main, in source order, after
// the set-up of global arrays; without a _Main one is made for it.
TEST(ZoltCodeShapes, GlobalScopeCodeRunsFirstInMain)
{
    // Global initializers and statements run after the SAS. Their temporaries are named _TmpG and
    // are declared as locals of _main.
    std::string Asm;
    ASSERT_TRUE(CompileText("var g = 5;\nvar arr[2];\nprint g + 1;\nfunc _Main() { print g; }\n", Asm));
    EXPECT_EQ(Body(Asm, "_main"), "SAS arr, 2; Mov g, 5; Mov _TmpG0, g; Add _TmpG0, 1; Print _TmpG0; Print g");
    EXPECT_NE(Asm.find("Func _main\n{\n\tVar\t\t\t_TmpG0\n"), std::string::npos) << Asm;

    ASSERT_TRUE(CompileText("var g = 2 * 3;\nfunc f() { return g; }\n", Asm));
    // Without a _Main the compiler makes one, and the expected body shows it is emitted under the
    // name _MAIN. The initializer 2 * 3 is computed in g itself.
    EXPECT_EQ(Body(Asm, "_MAIN"), "Mov g, 2; Mul g, 3");

    ASSERT_TRUE(CompileText("// only a comment\n\n   \n", Asm));
    // Source with no code gives only the two headings, with no Main section at all.
    EXPECT_EQ(Asm, "\n; --- Global Variables -----------------\n\n; --- Functions ------------------------\n\n");
    TakeLog();
    ZOLTC::cCompiler Compiler;
    // Compiling an empty set of source lines returns null and writes nothing to the log.
    EXPECT_EQ(Compiler.Compile(ZOLTC::SourceLines()), nullptr);
    EXPECT_EQ(TakeLog(), "");
}

TEST(ZoltCodeShapes, PrototypesAndDefaults)
{
    std::string Asm;
    // A prototype and its definition may name a parameter differently; the emitted Param takes the
    // definition's name.
    ASSERT_TRUE(CompileText("func f(x);\nfunc _main() { f(1); }\nfunc f(y) { return y; }\n", Asm));
    EXPECT_NE(Asm.find("Func f\n{\n\tParam\t\ty\n\n\tMov\t\t\t_RetVal, y\n"), std::string::npos) << Asm;
    // Parameters may be separated by spaces as well as by commas.
    ASSERT_TRUE(CompileText("func f(a b) { return a; }\nfunc _main() { f(1, 2); }\n", Asm));
    ASSERT_TRUE(CompileText("host h(a, b = 2);\nfunc _main() { h(1); }\n", Asm));
    // A host function's default is pushed by the caller, and no Func is emitted for the host
    // function.
    EXPECT_EQ(Body(Asm, "_main"), "Push 1; Push 2; CallHost h");
    EXPECT_EQ(Asm.find("Func h"), std::string::npos);
}

// Each report is the message, "Line N", the source line and a caret line marking the first and
// last character of the offending token, or a single caret for a one-character token. For switch
// at column 15 the carets sit at 15 and 20. Lines the compiler writes while declaring a constant,
// and after its initializer, come before the error. A function left with only a prototype is
// reported without any line.
TEST(ZoltCompileErrors, ExactReports)
{
    // Identifiers are checked against the assembler's mnemonics without regard to case, and the
    // report names them in lower case, so Re becomes re.
    struct
    {
        const char* Source;
        const char* Expected;
    } Cases[] = {
        {"func _main() { x = 1; }",
         "Error: Unknown identifier\nLine 1\nfunc _main() { x = 1; }\n               ^\n"},
        {"func _main() { var x; x = (x ]; }",
         "Error: Expected ')'\nLine 1\nfunc _main() { var x; x = (x ]; }\n                             ^\n"},
        {"func _main() { var a; a = ; }",
         "Error: Invalid input\nLine 1\nfunc _main() { var a; a = ; }\n                          ^\n"},
        {"func _main() { switch (x) {} }",
         "Error: Unexpected input (switch)\nLine 1\nfunc _main() { switch (x) {} }\n               ^    ^\n"},
        {"func _main() { true; }",
         "Error: Unexpected input (true)\nLine 1\nfunc _main() { true; }\n               ^  ^\n"},
        {"func _main() { var a[0]; }",
         "Error: Invalid array size\nLine 1\nfunc _main() { var a[0]; }\n                      ^\n"},
        {"func _main() { var a[3] = 1; }",
         "Error: Initialization of arrays isn't supported\nLine 1\nfunc _main() { var a[3] = 1; }\n                        ^\n"},
        {"func _main() { const c = 5; c = 6; }",
         "NEW CONSTANT LOL: c\nINITIED = TRUE\nError: Required L-value, constants aren't valid L-values\nLine 1\nfunc _main() { const c = 5; c = 6; }\n                            ^\n"},
        {"func f(a = 1, b) {}",
         "Error: Missing default argument for parameter 2\nLine 1\nfunc f(a = 1, b) {}\n              ^\n"},
        {"func f(x); func f(x, y) {}",
         "Error: Parameter list doesn't match the one in the prototype\nLine 1\nfunc f(x); func f(x, y) {}\n                     ^\n"},
        {"func f(const x); func f(x) {}",
         "Error: Must be const in both function prototype and definition\nLine 1\nfunc f(const x); func f(x) {}\n                        ^\n"},
        {"func f(#x); func f(x) {}",
         "Error: Must be ByValue in both function prototype and definition\nLine 1\nfunc f(#x); func f(x) {}\n                   ^\n"},
        {"func f(x); func f(x);",
         "Error: Only ONE prototype is allowed\nLine 1\nfunc f(x); func f(x);\n                    ^\n"},
        {"func f(x); func f(x = 1) {}",
         "Error: Default arguments may only be defined in the first function declaration\nLine 1\nfunc f(x); func f(x = 1) {}\n                    ^\n"},
        {"func f(x) {} func f(x) {}",
         "Error: Function redefinition\nLine 1\nfunc f(x) {} func f(x) {}\n                  ^\n"},
        {"func _main(a) {}",
         "Error: _Main() cannot accept parameters\nLine 1\nfunc _main(a) {}\n          ^\n"},
        {"host _main();",
         "Error: _Main() is not a host API function\nLine 1\nhost _main();\n     ^   ^\n"},
        {"func _main() { return 1; }",
         "Error: _Main() must not return a value\nLine 1\nfunc _main() { return 1; }\n                      ^\n"},
        {"func f() { return; }",
         "Error: Function must return a value\nLine 1\nfunc f() { return; }\n           ^    ^\n"},
        {"func _main() { break; }",
         "Error: Cannot break outside loops\nLine 1\nfunc _main() { break; }\n               ^   ^\n"},
        {"func _main() { continue; }",
         "Error: Cannot continue outside loops\nLine 1\nfunc _main() { continue; }\n               ^      ^\n"},
        {"return 1;",
         "Error: Cannot return in global scope\nLine 1\nreturn 1;\n^    ^\n"},
        {"{ }",
         "Error: Code blocks illegal in global scope\nLine 1\n{ }\n^\n"},
        {"if (1) print 1;",
         "Error: if illegal in global scope\nLine 1\nif (1) print 1;\n^^\n"},
        {"while (1) print 1;",
         "Error: Statement illegal in global scope\nLine 1\nwhile (1) print 1;\n^   ^\n"},
        {"for (;;) print 1;",
         "Error: Statement illegal in global scope\nLine 1\nfor (;;) print 1;\n^ ^\n"},
        {"resize a, 2;",
         "Error: Must use statements inside functions\nLine 1\nresize a, 2;\n^    ^\n"},
        {"asm { Mov a, 1 }",
         "Error: Assembly isn't yet supported outside functions\nLine 1\nasm { Mov a, 1 }\n^ ^\n"},
        {"func _main() { asm { Mov a, 1 ",
         "Error: Unexpected EOF\nLine 1\nfunc _main() { asm { Mov a, 1 \n                   ^          ^\n"},
        {"func _main() { func g() {} }",
         "Error: Nested functions aren't allowed\nLine 1\nfunc _main() { func g() {} }\n               ^  ^\n"},
        {"func _main() { var _tmp1; }",
         "Error: Use of _Tmp isn't allowed\nLine 1\nfunc _main() { var _tmp1; }\n                   ^   ^\n"},
        {"func _main() { var _RetVal; }",
         "Error: Use of _RetVal isn't allowed\nLine 1\nfunc _main() { var _RetVal; }\n                   ^     ^\n"},
        {"const c;",
         "NEW CONSTANT LOL: c\nError: Constants must be initialized\nLine 1\nconst c;\n      ^\n"},
        {"const a[2] = 1;",
         "NEW CONSTANT LOL: a\nError: Cannot declare const as array\nLine 1\nconst a[2] = 1;\n      ^\n"},
        {"var x == 1;",
         "Error: Expected initialization with normal assignment\nLine 1\nvar x == 1;\n      ^^\n"},
        {"func f(a, b = 2, c = 3) { return a; } func _main() { f(); }",
         "Error: Function f takes 3 parameters, but got 0 parameters\nLine 1\nfunc f(a, b = 2, c = 3) { return a; } func _main() { f(); }\n                                                       ^\n"},
        {"func f(a) { return a; } func _main() { f(1, 2); }",
         "Error: Function f takes 1 parameters, but got 2 parameters\nLine 1\nfunc f(a) { return a; } func _main() { f(1, 2); }\n                                             ^\n"},
        {"func f(a) { return a; } func _main() { f = 1; }",
         "Error: Required L-value\nLine 1\nfunc f(a) { return a; } func _main() { f = 1; }\n                                       ^\n"},
        {"func _main() { var a[2]; a[] = 1; }",
         "Error: Missing expression\nLine 1\nfunc _main() { var a[2]; a[] = 1; }\n                          ^\n"},
        {"func _main() { var a[2]; a[1.5] = 1; }",
         "Error: Invalid element reference\nLine 1\nfunc _main() { var a[2]; a[1.5] = 1; }\n                           ^ ^\n"},
        {"func _main() { var a[2]; a[\"x\"] = 1; }",
         "Error: Invalid element reference\nLine 1\nfunc _main() { var a[2]; a[\"x\"] = 1; }\n                           ^ ^\n"},
        {"func f(a = x) {}",
         "Error: Unknown identifier\nLine 1\nfunc f(a = x) {}\n           ^\n"},
        {"func _main() { var x; x = int 5; }",
         "Error: Expected '('\nLine 1\nfunc _main() { var x; x = int 5; }\n                          ^ ^\n"},
        {"func _main() { var x; x = - -x; }",
         "Error: Invalid input\nLine 1\nfunc _main() { var x; x = - -x; }\n                            ^\n"},
        {"func _main() { var x; x == 1 = 2; }",
         "Error: Unknown assignment operator\nLine 1\nfunc _main() { var x; x == 1 = 2; }\n                        ^^\n"},
        {"func _main() { var x; x = 1",
         "Error: Unexpected end of file\nLine 1\nfunc _main() { var x; x = 1\n                          ^\n"},
        {"func _main() { var exit; }",
         "Error: Identifier exit is an assembler mnemonic or directive\nLine 1\nfunc _main() { var exit; }\n                   ^  ^\n"},
        {"func _main() { var Re = 1; }",
         "Error: Identifier re is an assembler mnemonic or directive\nLine 1\nfunc _main() { var Re = 1; }\n                   ^^\n"},
        {"host add(a);",
         "Error: Identifier add is an assembler mnemonic or directive\nLine 1\nhost add(a);\n     ^ ^\n"},
        {"func f(a, a) {}",
         "Error: Identifier redefinition\nLine 1\nfunc f(a, a) {}\n          ^\n"},
        {"func f(add) {}",
         "Error: Identifier add is an assembler mnemonic or directive\nLine 1\nfunc f(add) {}\n       ^ ^\n"},
        {"const x = 1, var re = 2;",
         "NEW CONSTANT LOL: x\nINITIED = TRUE\nNEW CONSTANT LOL: re\nError: Identifier re is an assembler mnemonic or directive\nLine 1\nconst x = 1, var re = 2;\n                 ^^\n"},
        {"func _main() { var x",
         "Error: Expected ;\nLine 1\nfunc _main() { var x\n                   ^\n"},
        {"func g(); ",
         "Error: Function g doesn't have a body, but only a prototype. All non-host functions must be defined\n"},
    };
    // Each source must fail, with exactly the expected report and nothing more.
    for (const auto& Case : Cases)
    {
        std::string Asm, Report;
        EXPECT_FALSE(CompileText(Case.Source, Asm, &Report)) << Case.Source;
        EXPECT_EQ(Report, Case.Expected) << Case.Source;
    }
}

// Limits of the assembler and the script file are met by the compiler's
// own errors, so whatever it accepts assembles.
// A token that fails to scan reports at every reading. An assignment's
// value is looked over once more for the target's name, which reads such a
// token at its end again unless the name comes first.
TEST(ZoltCompileErrors, ValueLookedOverForTheTarget)
{
    struct
    {
        const char* Source;
        int Reports;
    } Cases[] = {
        {"func _main() { var x; x = 1 @; }", 10},
        {"func _main() { var x; x = x @; }", 9},
        {"func _main() { var x, y; x += y = 2 @ 1; }", 10},
    };
    for (const auto& Case : Cases)
    {
        std::string Asm, Report;
        EXPECT_FALSE(CompileText(Case.Source, Asm, &Report));
        // Each report: the line and a caret under the '@'.
        const std::string At = std::string("Line 1\n") + Case.Source + "\n" +
                               std::string(static_cast<size_t>(std::strchr(Case.Source, '@') - Case.Source), ' ') +
                               "^\n";
        // Each source is one line, so the caret's column is the offset of '@' in it. The expected
        // text repeats the token error Reports times.
        std::string Expected;
        for (int i = 0; i < Case.Reports; ++i)
            Expected += "Error: '@' unexpected\n" + At;
        // The run of token errors ends with one Unexpected input report, with an empty lexeme, at
        // the same place.
        Expected += "Error: Unexpected input ()\n" + At;
        EXPECT_EQ(Report, Expected) << Case.Source;
    }
    // Brackets are matched as the value is looked over, before any of it is
    // compiled.
    std::string Asm, Report;
    // The mismatch is reported at the ']' itself, although y + comes before it.
    EXPECT_FALSE(CompileText("func _main() { var x, y; x = y + (1 ]; }", Asm, &Report));
    EXPECT_EQ(Report, "Error: Expected ')'\nLine 1\nfunc _main() { var x, y; x = y + (1 ]; }\n"
                      "                                    ^\n");
}

// Past the tokens the lexer keeps between statements, a delimiter still
// reads as itself in a report.
TEST(ZoltCompileErrors, LexemesAfterManyTokens)
{
    // Three header lines plus 1200 statement lines put the bad line at 1204, with its ']' at
    // column 4 after the indentation.
    std::string Source = "func _main()\n{\n    var x;\n";
    for (int i = 0; i < 1200; ++i)
        Source += "    x = x + 1;\n";
    Source += "    ] = 1;\n}\n";
    std::string Asm, Report;
    EXPECT_FALSE(CompileText(Source, Asm, &Report));
    EXPECT_EQ(Report, "Error: Unexpected input (])\nLine 1204\n    ] = 1;\n    ^\n");
}

TEST(ZoltCompileErrors, AssemblerLimits)
{
    // Only the message line is compared, so the line and caret parts are left free.
    auto FirstLine = [](const std::string& Report) { return Report.substr(0, Report.find('\n')); };
    std::string Asm, Report;
    // The parameters are separated only by spaces, which the compiler accepts. 255 of them pass,
    // and a 256th, p255, is refused.
    std::string Params = "func f(";
    for (int i = 0; i < 255; ++i)
        Params += "p" + std::to_string(i) + " ";
    EXPECT_TRUE(CompileText(Params + ") {}", Asm, &Report)) << Report;
    EXPECT_FALSE(CompileText(Params + "p255) {}", Asm, &Report));
    EXPECT_EQ(FirstLine(Report), "Error: Functions take at most 255 parameters");

    // Depth counts the brackets around the innermost 0, so Chain(1) is a[0] and Chain(3) is
    // a[a[a[0]]]. 32 levels compile and 33 are refused.
    auto Chain = [](int Depth) {
        std::string Index = "0";
        for (int i = 1; i < Depth; ++i)
            Index = "a[" + Index + "]";
        return "func _main() { var a[2]; a[" + Index + "] = 1; }";
    };
    EXPECT_TRUE(CompileText(Chain(32), Asm, &Report)) << Report;
    EXPECT_FALSE(CompileText(Chain(33), Asm, &Report));
    EXPECT_EQ(FirstLine(Report), "Error: Array indexes nested deeper than 32 levels");
    // Thirty-three subscripts in a row count toward the same limit as nesting.
    std::string Dims = "func _main() { var a[2]; a";
    for (int i = 0; i < 33; ++i)
        Dims += "[0]";
    EXPECT_FALSE(CompileText(Dims + " = 1; }", Asm, &Report));
    EXPECT_EQ(FirstLine(Report), "Error: Array indexes nested deeper than 32 levels");

    std::string Long(256, 'n');
    // An identifier of 256 characters is refused, and one of 255 is accepted.
    EXPECT_FALSE(CompileText("var " + Long + ";", Asm, &Report));
    EXPECT_EQ(FirstLine(Report), "Error: Identifier longer than 255 characters");
    EXPECT_TRUE(CompileText("var " + Long.substr(1) + ";", Asm, &Report)) << Report;
}

TEST(ZoltCompileErrors, NestingDepthIsLimited)
{
    // 5000 open parentheses with nothing after them stop at the depth limit of 200 rather than at
    // the end of the file.
    std::string Deep = "func _main() { var x; x = ";
    for (int i = 0; i < 5000; ++i)
        Deep += '(';
    std::string Asm, Report;
    EXPECT_FALSE(CompileText(Deep, Asm, &Report));
    EXPECT_EQ(Report.substr(0, Report.find('\n')), "Error: Statements or expressions nested deeper than 200 levels");

    // Nested blocks and if statements count toward the same limit as parentheses.
    std::string Blocks = "func _main() ";
    for (int i = 0; i < 5000; ++i)
        Blocks += "{ if (1) ";
    EXPECT_FALSE(CompileText(Blocks, Asm, &Report));
    EXPECT_EQ(Report.substr(0, Report.find('\n')), "Error: Statements or expressions nested deeper than 200 levels");

    // 150 levels, below the limit of 200, compile.
    std::string Fine = "func _main() { var x; x = ";
    for (int i = 0; i < 150; ++i)
        Fine += '(';
    Fine += "1";
    for (int i = 0; i < 150; ++i)
        Fine += ')';
    EXPECT_TRUE(CompileText(Fine + "; }", Asm, &Report)) << Report;

    // Targets nested in targets' indexes are read ahead without compiling
    // them, so this does not take time exponential in the depth.
    std::string Targets = "func _main() { var a[2]; ";
    // With three levels this builds a[a[a[0] = 1] = 1] = 1; here there are sixty, each target
    // inside the previous one's index.
    for (int i = 0; i < 60; ++i)
        Targets += "a[";
    Targets += "0";
    for (int i = 0; i < 60; ++i)
        Targets += "] = 1";
    EXPECT_TRUE(CompileText(Targets + "; }", Asm, &Report)) << Report;
}
