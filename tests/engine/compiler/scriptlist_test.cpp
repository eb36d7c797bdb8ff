#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "DeDazazoZar/VirtualMachine.h"
#include "framework/Util.h"
#include "support/LogCapture.h"
#include "support/ScratchDir.h"
#include "zoltc/ScriptList.h"

namespace
{
// A scratch script directory with files written per test.
class ScriptListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Scratch.Ok());
        m_Dir = m_Scratch.Path() + "/";
        m_VM.Init();
        ClearLog();
    }

    void Write(const std::string& Name, const std::string& Text) { m_Scratch.Write(Name, Text); }

    cScratchDir m_Scratch;
    std::string m_Dir;
    ZOLT::cVirtualMachine m_VM;
};

// Prints its tag when it starts and stops, and answers calls.
std::string Source(const std::string& Tag)
{
    return "host ArraySize(a);\n"
           "func _main() { print \"main " + Tag + "\\n\"; }\n"
           "func _shutdown() { print \"shutdown " + Tag + "\\n\"; }\n"
           "func fire(a, b) { return a * 10 + b; }\n"
           "func one(a) { return a + 1; }\n"
           "func none() { return 42; }\n"
           "func size(p, arr) { return p * 100 + ArraySize(arr); }\n";
}
}  // namespace

TEST_F(ScriptListTest, ListFileLoadsEveryKindInOrder)
{
    Write("a.zss", Source("a"));
    // Assembly text: a function that prints.
    Write("b.zas", "Func _Main\n{\n\tPrint \"main b\\n\"\n}\n");
    // An image, stored by the first script's assembled form.
    {
        ZOLTC::cScriptList Temp(m_VM, m_Dir);
        Write("c.zss", Source("c"));
        ASSERT_TRUE(Temp.AddScript("c.zss"));
        ASSERT_TRUE(Temp.back().Script.SaveToFile((m_Dir + "c.txt").c_str()));
    }
    std::remove((m_Dir + "c.zss").c_str());
    Write("broken.zss", "func _main( { }\n");
    Write("list.txt", "a.zss\r\n\r\nbroken.zss\nb.zas\n\nc.txt");
    ClearLog();

    ZOLTC::cScriptList List(m_VM, m_Dir.substr(0, m_Dir.size() - 1));
    EXPECT_EQ(List.GetPath(), m_Dir);
    EXPECT_TRUE(List.LoadScripts((m_Dir + "list.txt").c_str()));
    EXPECT_EQ(List.size(), 3u);
    std::string Log = LogText();
    size_t a = Log.find("main a\n"), b = Log.find("main b\n"), c = Log.find("main c\n");
    ASSERT_NE(a, std::string::npos) << Log;
    ASSERT_NE(b, std::string::npos) << Log;
    ASSERT_NE(c, std::string::npos) << Log;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_NE(Log.find("Unable to load script source file " + m_Dir + "broken.zss, sorry!\n"), std::string::npos);
    EXPECT_TRUE(List.LoadScripts((m_Dir + "missing.txt").c_str()));

    ClearLog();
    List.clear();
    // Shutdown runs in load order, once each; b has none.
    EXPECT_EQ(LogText(), "shutdown a\nshutdown c\n");
}

TEST_F(ScriptListTest, KindIsChosenByFirstBytesAndName)
{
    Write("upper.ZSS", Source("u"));
    Write("text.zs", "Func _Main\n{\n\tPrint \"asm\\n\"\n}\n");
    ZOLTC::cScriptList List(m_VM, m_Dir);
    EXPECT_TRUE(List.AddScript("upper.ZSS"));
    EXPECT_TRUE(List.AddScript("text.zs"));
    EXPECT_EQ(LogText(), "main u\nasm\n");

    Write("fake.zes", "ZOLT\x02");
    ClearLog();
    EXPECT_FALSE(List.AddScript("fake.zes"));
    EXPECT_EQ(LogText(), "Unable to load script " + m_Dir + "fake.zes, sorry!\n");

    Write("bad.zas", "Func _Main\n{\n\tBogus 1\n}\n");
    ClearLog();
    EXPECT_FALSE(List.AddScript("bad.zas"));
    EXPECT_NE(LogText().find("Could not assemble " + m_Dir + "bad.zas.\n"), std::string::npos);

    ClearLog();
    EXPECT_FALSE(List.AddScript("nothere.zas"));
    EXPECT_EQ(LogText(), "Unable to load script source file " + m_Dir + "nothere.zas, sorry!\n");
}

TEST_F(ScriptListTest, DuplicateKeysAndUnsafeNamesAreRefused)
{
    Write("x.zss", Source("x"));
    Write("x.zas", "Func _Main\n{\n}\n");
    ZOLTC::cScriptList List(m_VM, m_Dir);
    EXPECT_TRUE(List.AddScript("x.zss"));
    ClearLog();
    EXPECT_FALSE(List.AddScript("x.zas"));
    EXPECT_EQ(LogText(), "Script x.zas already found in the script list!\n");
    EXPECT_FALSE(List.AddScript(""));

    for (const char* Name : {"/etc/passwd", "../x.zss", "sub/../../x.zss", "sub\\..\\x.zss", ".."})
    {
        ClearLog();
        EXPECT_FALSE(List.AddScript(Name)) << Name;
        EXPECT_NE(LogText().find("Refused script name"), std::string::npos) << Name;
    }
    EXPECT_EQ(List.size(), 1u);
    EXPECT_EQ(ZOLTC::ScriptKey("sub/beta.zss"), "sub/beta");
    EXPECT_EQ(ZOLTC::ScriptKey("noext"), "noext");
    EXPECT_TRUE(ZOLTC::IsSafeScriptName("sub/..x.zss"));
}

TEST_F(ScriptListTest, ResolveAndCall)
{
    Write("alpha.zss", Source("alpha"));
    ZOLTC::cScriptList List(m_VM, m_Dir);
    ASSERT_TRUE(List.AddScript("alpha.zss"));

    ZOLTC::sScriptFunction Fire = List.GetFunction("alpha:Fire");
    ASSERT_NE(Fire.pFunction, nullptr);
    EXPECT_EQ(List.GetFunction("Alpha:fire").pFunction, nullptr);
    EXPECT_EQ(List.GetFunction("alpha").pScript, nullptr);
    ZOLTC::sScriptFunction Missing = List.GetFunction("alpha:");
    EXPECT_NE(Missing.pScript, nullptr);
    EXPECT_EQ(Missing.pFunction, nullptr);
    EXPECT_NE(List.GetFunction("alpha:fire:extra").pFunction, nullptr);

    EXPECT_EQ(List.CallScript(Fire, true, 3, true, 4), 34);
    EXPECT_EQ(List.CallScript(List.GetFunction("alpha:one"), true, 7, false, 0), 8);
    EXPECT_EQ(List.CallScript(List.GetFunction("alpha:none"), false, 0, false, 0), 42);
    EXPECT_EQ(List.CallScript(Missing, true, 1, true, 2), -1);

    ZOLT::sArray Arr(2);
    EXPECT_EQ(List.CallScript(List.GetFunction("alpha:size"), 7, &Arr), 702);
}

TEST_F(ScriptListTest, CopiesNeverRunShutdownAndScriptWithoutMainLoads)
{
    Write("quiet.zas", "Func _Shutdown\n{\n\tPrint \"bye\\n\"\n}\n");
    ZOLTC::cScriptList List(m_VM, m_Dir);
    ASSERT_TRUE(List.AddScript("quiet.zas"));
    EXPECT_TRUE(List.back().Initialized);
    {
        ZOLTC::sScript Copy(List.back());
        EXPECT_FALSE(Copy.Initialized);
    }
    EXPECT_EQ(LogText(), "");
    List.erase(List.GetScript("quiet"));
    EXPECT_EQ(LogText(), "bye\n");
}

// A _Main that never ends, spinning or paused, is stopped at the load time
// limit: its script is logged and skipped, no _Shutdown of it runs, and
// loading goes on with the next script.
TEST_F(ScriptListTest, MainThatNeverEndsIsStoppedAndItsScriptSkipped)
{
    Write("spin.zss", "func _main() { while (1) { } }\nfunc _shutdown() { print \"shutdown spin\\n\"; }\n");
    Write("sleep.zas", "Func _Main\n{\n\tPause 600000\n}\nFunc _Shutdown\n{\n\tPrint \"shutdown sleep\\n\"\n}\n");
    Write("after.zss", Source("after"));
    Write("list.txt", "spin.zss\nsleep.zas\nafter.zss\n");
    const Uint32 LimitMs = 200;
    ZOLTC::cScriptList List(m_VM, m_Dir);
    List.SetMainTimeLimit(LimitMs);

    const Uint32 Start = GetTime();
    EXPECT_TRUE(List.LoadScripts((m_Dir + "list.txt").c_str()));
    const Uint32 Elapsed = GetTime() - Start;
    EXPECT_GE(Elapsed, 2 * LimitMs);
    EXPECT_LT(Elapsed, 2 * LimitMs + 2000) << "each _Main is cut off near the limit";

    ASSERT_EQ(List.size(), 1u);
    EXPECT_EQ(List.back().File, "after");
    EXPECT_EQ(List.GetScript("spin"), List.end());
    EXPECT_EQ(List.GetScript("sleep"), List.end());
    EXPECT_TRUE(m_VM.GetInstances().empty());
    const std::string Log = LogText();
    EXPECT_NE(Log.find("Script spin.zss: _Main still running after 200 ms, script skipped\n"), std::string::npos) << Log;
    EXPECT_NE(Log.find("Script sleep.zas: _Main still running after 200 ms, script skipped\n"), std::string::npos) << Log;
    EXPECT_NE(Log.find("main after\n"), std::string::npos) << Log;
    EXPECT_EQ(Log.find("shutdown"), std::string::npos) << Log;

    ClearLog();
    List.clear();
    EXPECT_EQ(LogText(), "shutdown after\n");
}

namespace
{
// The registry and the handle that the host function "Nest" calls: a
// call made from inside another call.
ZOLTC::cScriptList* g_pNestList = nullptr;
ZOLTC::sScriptFunction g_NestTarget;
long Nest(ZOLT::sScriptInstance*, const ZOLT::HostArgs&)
{
    return g_pNestList->CallScript(g_NestTarget, true, 1, false, 0);
}

const Uint32 TEST_CYCLE_LIMIT = 200000;

// spin never ends (with a host call's result already in _RetVal); count
// ends after a loop well below the limit; outer calls spin through Nest
// and then ends.
const char* const RUNAWAY_SOURCE = "host ArraySize(a);\nhost Nest();\n"
                                   "var g_calls;\n"
                                   "func spin(a) { var x[3]; g_calls = g_calls + 1; print \"spin\\n\";\n"
                                   "    ArraySize(x); while (1) { a = a + 1; } return 9; }\n"
                                   "func count(n) { var s, i; for (i = 0; i < n; i = i + 1) s = s + i; return s; }\n"
                                   "func outer() { Nest(); return 7; }\n"
                                   "func calls() { return g_calls; }\n";
}  // namespace

// A call that runs past the cycle limit returns 0, is logged once with its
// script and function, and is not made again while the script stays
// loaded; the script's other functions, and calls that end, are as before;
// reloading the script clears the mark.
TEST_F(ScriptListTest, CallPastTheCycleLimitIsAbandonedUntilReload)
{
    m_VM.AddHostFunc("Nest", &Nest, {});
    Write("run.zss", RUNAWAY_SOURCE);
    ZOLTC::cScriptList List(m_VM, m_Dir);
    List.SetCallCycleLimit(TEST_CYCLE_LIMIT);
    ASSERT_TRUE(List.AddScript("run.zss"));
    const std::string Line = "Script run.zss: SPIN ran past 200000 instruction cycles and was stopped; it is not "
                             "called again until the script is reloaded\n";

    ZOLTC::sScriptFunction Spin = List.GetFunction("run:spin");
    ASSERT_TRUE(Spin.Callable());
    ClearLog();
    EXPECT_EQ(List.CallScript(Spin, true, 1, false, 0), 0);
    EXPECT_EQ(LogText(), "spin\n" + Line);
    EXPECT_FALSE(Spin.Callable());
    EXPECT_FALSE(List.GetFunction("run:spin").Callable()) << "the mark belongs to the function, not the handle";

    ClearLog();
    ZOLT::sArray Arr(2);
    EXPECT_EQ(List.CallScript(Spin, true, 1, false, 0), -1);
    EXPECT_EQ(List.CallScript(Spin, 1, &Arr), -1);
    EXPECT_EQ(LogText(), "") << "not called, not logged again";
    EXPECT_EQ(List.CallScript(List.GetFunction("run:calls"), false, 0, false, 0), 1);
    EXPECT_EQ(List.CallScript(List.GetFunction("run:count"), true, 1000, false, 0), 499500);
    EXPECT_FALSE(m_VM.LastCallCut());

    // Reloaded: a new entry, unmarked (its globals start again too).
    List.erase(List.GetScript("run"));
    ASSERT_TRUE(List.AddScript("run.zss"));
    Spin = List.GetFunction("run:spin");
    ASSERT_TRUE(Spin.Callable());
    ClearLog();
    EXPECT_EQ(List.CallScript(Spin, true, 2, false, 0), 0);
    EXPECT_EQ(LogText(), "spin\n" + Line);
}

// A call made from inside another (through a host function) that runs
// away is abandoned alone: the outer call ends with its own result.
TEST_F(ScriptListTest, NestedCallPastTheLimitLeavesTheOuterCall)
{
    m_VM.AddHostFunc("Nest", &Nest, {});
    Write("run.zss", RUNAWAY_SOURCE);
    ZOLTC::cScriptList List(m_VM, m_Dir);
    List.SetCallCycleLimit(TEST_CYCLE_LIMIT);
    ASSERT_TRUE(List.AddScript("run.zss"));
    g_pNestList = &List;
    g_NestTarget = List.GetFunction("run:spin");
    ClearLog();
    ZOLTC::sScriptFunction Outer = List.GetFunction("run:outer");
    EXPECT_EQ(List.CallScript(Outer, false, 0, false, 0), 7);
    EXPECT_TRUE(Outer.Callable());
    EXPECT_FALSE(g_NestTarget.Callable());
    const std::string Log = LogText();
    EXPECT_NE(Log.find("Script run.zss: SPIN ran past"), std::string::npos) << Log;
    EXPECT_EQ(Log.find("OUTER"), std::string::npos) << Log;
    g_pNestList = nullptr;
}

// Under a cycle limit, a _Main that computes for ever is stopped by it,
// long before the load time limit.
TEST_F(ScriptListTest, MainPastTheCycleLimitIsStopped)
{
    Write("spin.zss", "func _main() { var a; while (1) { a = a + 1; } }\n");
    Write("after.zss", "func _main() { print \"main after\\n\"; }\n");
    ZOLTC::cScriptList List(m_VM, m_Dir);
    List.SetCallCycleLimit(TEST_CYCLE_LIMIT);
    List.SetMainTimeLimit(60000);
    ASSERT_FALSE(List.AddScript("spin.zss"));
    ASSERT_TRUE(List.AddScript("after.zss"));
    EXPECT_EQ(LogText(), "Script spin.zss: _Main still running after 200000 instruction cycles, script skipped\n"
                         "main after\n");
    EXPECT_EQ(List.GetScript("spin"), List.end());
    EXPECT_TRUE(m_VM.GetInstances().empty());
}

// A function declared with another number of parameters than its caller
// passes is not called, whether the look-up names the count or only the
// call does: its parameters would be read from the caller's other slots.
// The first refusal for a function names it, with both counts.
TEST_F(ScriptListTest, WrongParameterCountIsNotCalledAndNamedOnce)
{
    Write("a.zss", Source("a") + "var g_last;\nfunc three(a, b, c) { a = 5; g_last = 1; return 3; }\n"
                                 "func last() { return g_last; }\n");
    ZOLTC::cScriptList List(m_VM, m_Dir);
    ASSERT_TRUE(List.AddScript("a.zss"));
    ZOLT::sArray Arr(2);
    ClearLog();
    EXPECT_EQ(List.GetFunction("a:fire", 1).pFunction, nullptr);
    EXPECT_EQ(List.GetFunction("a:fire", 1).pFunction, nullptr);
    EXPECT_NE(List.GetFunction("a:fire", 2).pFunction, nullptr);
    EXPECT_EQ(List.CallScript(List.GetFunction("a:three"), true, 1, true, 2), -1);
    EXPECT_EQ(List.CallScript(List.GetFunction("a:three"), 1, &Arr), -1);
    EXPECT_EQ(List.CallScript(List.GetFunction("a:none"), true, 1, false, 0), -1);
    EXPECT_EQ(List.CallScript(List.GetFunction("a:one"), false, 0, false, 0), -1);
    EXPECT_EQ(LogText(), "Script a.zss: FIRE declares 2 parameters but is called with 1 argument; it is not called\n"
                         "Script a.zss: THREE declares 3 parameters but is called with 2 arguments; it is not called\n"
                         "Script a.zss: NONE declares 0 parameters but is called with 1 argument; it is not called\n"
                         "Script a.zss: ONE declares 1 parameter but is called with 0 arguments; it is not called\n");
    EXPECT_EQ(List.CallScript(List.GetFunction("a:last"), false, 0, false, 0), 0) << "three never ran";
    EXPECT_EQ(List.CallScript(List.GetFunction("a:fire", 2), true, 4, true, 2), 42);
}

// A _Main ended by a fault of the virtual machine (endless recursion here)
// has not set its script up: the script is skipped, as one that runs too long.
TEST_F(ScriptListTest, MainEndedByAFaultFailsTheLoad)
{
    Write("deep.zss", "func down(n) { return down(n + 1); }\nfunc _main() { down(0); }\n");
    Write("after.zss", "func _main() { print \"main after\\n\"; }\n");
    Write("list.txt", "deep.zss\nafter.zss\n");
    ZOLTC::cScriptList List(m_VM, m_Dir);
    ASSERT_TRUE(List.LoadScripts((m_Dir + "list.txt").c_str()));
    const std::string Log = LogText();
    EXPECT_NE(Log.find("ZOLT VM Error: Stack overflow\n"), std::string::npos) << Log;
    EXPECT_NE(Log.find("Script deep.zss: _Main was ended by a virtual machine error, script skipped\nmain after\n"),
              std::string::npos)
        << Log;
    EXPECT_EQ(List.GetScript("deep"), List.end());
    EXPECT_NE(List.GetScript("after"), List.end());
    EXPECT_FALSE(List.AddScript("deep.zss")) << "nothing of it stayed registered";
}
