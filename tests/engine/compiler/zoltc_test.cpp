// zoltc driven as a process, from a bin/ directory below a scratch data
// directory, as a player or admin would run it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/Sanitizers.h"
#include "support/ScratchDir.h"

namespace
{
// Each test gets its own scratch directory with empty bin/ and scripts/ below it. zoltc is started
// in bin/, yet the tests write sources and look for outputs by paths from the scratch root, such
// as scripts/test.zes.
class ZoltcTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every path below is built from the scratch path, so the test stops here if that
        // directory could not be made.
        ASSERT_TRUE(m_Scratch.Ok());
        m_Dir = m_Scratch.Path();
        // Run changes into bin/ before starting zoltc, and the dialogue form's prompt names
        // ./scripts/ as the place where it looks for sources.
        mkdir((m_Dir + "/bin").c_str(), 0755);
        mkdir((m_Dir + "/scripts").c_str(), 0755);
    }

    void Write(const std::string& Name, const std::string& Text) { m_Scratch.Write(Name, Text); }
    bool Exists(const std::string& Name) const { return m_Scratch.Exists(Name); }
    std::string Read(const std::string& Name) const { return m_Scratch.Read(Name); }

    // Runs zoltc with the given standard input; returns its exit status.
    int Run(const std::string& Args, const std::string& Input)
    {
        // The answers come from a file, so a test whose Input runs out, such as "test.zss" with no
        // line feed, gives zoltc end of input instead of a read that waits.
        Write("input.txt", Input);
        // TV_BIN_DIR is a string literal joined to its neighbours. Both output streams go to
        // out.txt, so checks search m_Out for a line whatever stream wrote it.
        std::string Cmd = "cd '" + m_Dir + "/bin' && '" TV_BIN_DIR "/zoltc' " + Args + " < ../input.txt > ../out.txt 2>&1";
        int Status = std::system(Cmd.c_str());
        m_Out = Read("out.txt");
        // A run ended by a signal gives -1, which no check expects, so a crash fails the status
        // check.
        return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    }

    cScratchDir m_Scratch;
    std::string m_Dir;
    std::string m_Out;
};

// This script calls a host function before it prints "hello". The tests use "hello" in the output
// to tell whether the script ran.
const char* const g_HelloHostFirst = "host GetTime();\nfunc _main() { GetTime(); print \"hello\\n\"; }\n";
}  // namespace

// When the source is given as an argument, zoltc stores the .zes beside it without asking and
// writes no .zas. It asks only whether to run, and "YES" counts as yes because hello follows the
// question.
TEST_F(ZoltcTest, ArgumentFormStoresExecutableAndAsksOnlyToRun)
{
    Write("scripts/test.zss", g_HelloHostFirst);
    EXPECT_EQ(Run("scripts/test.zss", "YES\n"), 0) << m_Out;
    EXPECT_TRUE(Exists("scripts/test.zes"));
    EXPECT_FALSE(Exists("scripts/test.zas"));
    EXPECT_NE(m_Out.find("argv[1]: scripts/test.zss\n"), std::string::npos);
    EXPECT_NE(m_Out.find("WorkDir: scripts/\n"), std::string::npos);
    EXPECT_NE(m_Out.find("Stored executable file scripts/test.zes successfully\n"), std::string::npos);
    EXPECT_NE(m_Out.find("Want to execute the script (via _Main())? hello\n"), std::string::npos) << m_Out;
    EXPECT_EQ(m_Out.find("Store assembly script"), std::string::npos);
    // The log file holds everything after the argument lines.
    std::string Log = Read("zoltc.log");
    // The argv lines appear in m_Out but not in the log, which is what splits the two.
    EXPECT_EQ(Log.find("argv["), std::string::npos);
    EXPECT_NE(Log.find("Compiling scripts/test.zss\nASDASD\nEmitting code...\n"), std::string::npos);
}

TEST_F(ZoltcTest, DialogueAnswers)
{
    Write("scripts/test.zss", g_HelloHostFirst);
    // Each Input is the whole dialogue: the source name, then the answers for storing assembly,
    // storing the executable and running. In "y ja y", the answers are taken word by word across
    // spaces: "y" stores the .zas, "ja" is not a yes so no .zes is written, and "y" runs. The
    // third case ends after the name, so nothing is stored or run, yet the status is still 0.
    struct
    {
        const char* Input;
        bool Asm, Exe, Ran;
    } Cases[] = {
        {"test.zss y ja y\n", true, false, true},
        {"test.zss Yes\nY\nn\n", true, true, false},
        {"test.zss", false, false, false},
    };
    for (auto& c : Cases)
    {
        // Files left by the previous case are removed, so Exists reflects only this case's
        // answers.
        std::remove((m_Dir + "/scripts/test.zas").c_str());
        std::remove((m_Dir + "/scripts/test.zes").c_str());
        EXPECT_EQ(Run("", c.Input), 0) << c.Input << m_Out;
        EXPECT_NE(m_Out.find("Enter source file (located in ./scripts/): "), std::string::npos);
        // The typed name "test.zss" appears in the messages with ./scripts/ put in front.
        EXPECT_NE(m_Out.find("Compiling ./scripts/test.zss\n"), std::string::npos) << c.Input;
        EXPECT_NE(m_Out.find("Store assembly script (as ./scripts/test.zas)? "), std::string::npos);
        EXPECT_EQ(Exists("scripts/test.zas"), c.Asm) << c.Input;
        EXPECT_EQ(Exists("scripts/test.zes"), c.Exe) << c.Input;
        EXPECT_EQ(m_Out.find("hello\n") != std::string::npos, c.Ran) << c.Input;
    }
}

TEST_F(ZoltcTest, FailuresAreReportedWithExitStatus)
{
    // Both a missing source and a compile error end with status 1, before any question is asked.
    EXPECT_EQ(Run("scripts/none.zss", ""), 1);
    EXPECT_NE(m_Out.find("Couldn't open sourcefile scripts/none.zss\n"), std::string::npos) << m_Out;

    Write("scripts/bad.zss", "func _main() { x = ; }\n");
    EXPECT_EQ(Run("scripts/bad.zss", ""), 1);
    EXPECT_NE(m_Out.find("Error: "), std::string::npos);
    EXPECT_NE(m_Out.find("ASDASD\nFailed to compile\n"), std::string::npos) << m_Out;

    // A directory where the executable should go cannot be written.
    Write("scripts/ok.zss", g_HelloHostFirst);
    // A directory named ok.zes stands where the executable goes, so storing fails. That gives
    // status 1 and no success line, even though the answer "n" keeps the script from running.
    mkdir((m_Dir + "/scripts/ok.zes").c_str(), 0755);
    EXPECT_EQ(Run("scripts/ok.zss", "n"), 1);
    EXPECT_NE(m_Out.find("Unable to write to file scripts/ok.zes\n"), std::string::npos) << m_Out;
    EXPECT_EQ(m_Out.find("Stored executable file"), std::string::npos);
}

TEST_F(ZoltcTest, NamesAndScriptsWithoutMain)
{
    // The extension is cut at the last dot, so lib.v2.zss gives lib.v2.zes. A source with no _main
    // still compiles and is stored with status 0; zoltc only reports that it has nothing to run.
    Write("scripts/lib.v2.zss", "func helper() { return 1; }\n");
    EXPECT_EQ(Run("scripts/lib.v2.zss", ""), 0) << m_Out;
    EXPECT_TRUE(Exists("scripts/lib.v2.zes"));
    EXPECT_NE(m_Out.find("Couldn't find main function to execute\n"), std::string::npos);

    // No dot in the file name: the whole name is the base, "./test" too.
    Write("test", g_HelloHostFirst);
    // A name with no dot keeps its whole text as the base, so ./test gives test.zes and the
    // WorkDir is "./".
    EXPECT_EQ(Run("./test", "y"), 0) << m_Out;
    EXPECT_TRUE(Exists("test.zes"));
    EXPECT_NE(m_Out.find("WorkDir: ./\n"), std::string::npos);
}

// Hostile sources and files: whatever a script does, zoltc ends with a
// report and the right status, in bounded time and memory. A fault while
// the script runs is a VM error after which the script goes on (status 0,
// and its last line still prints); a source that cannot be read whole is a
// compile error (status 1).
TEST_F(ZoltcTest, HostileScriptsNeverStopTheProgram)
{
    // These entries are special files for the include cases: a FIFO, links to devices that never
    // end, and a directory. Each must be refused as not a regular file rather than read without
    // end or waited on.
    mkfifo((m_Dir + "/scripts/fifo.inc").c_str(), 0644);
    ASSERT_EQ(symlink("/dev/zero", (m_Dir + "/scripts/zero.inc").c_str()), 0);
    ASSERT_EQ(symlink("/dev/urandom", (m_Dir + "/scripts/random.inc").c_str()), 0);
    mkdir((m_Dir + "/scripts/dir.inc").c_str(), 0755);
    Write("scripts/three.inc", "func f()\n{\n    var x\n}\n");
    // Big is one large array that several cases copy or keep per frame to reach the memory limit
    // within a few steps.
    const std::string Big = "    var a, i; resize a, 4194304;\n";
    const std::string Main = "func _Main()\n{\n";
    struct
    {
        const char* Name;
        std::string Source;
        int Status;
        const char* Expected; // a line the output must hold
    } Cases[] = {
        {"doubling text", Main + "    var s = \"ab\", i;\n    for (i = 0; i < 40; i += 1) s $= s;\n    print \"end\";\n}\n", 0,
         "ZOLT VM Error: Text longer than the limit of 16777216 characters\n"},
        {"64 big arrays", "var g[64];\n" + Main + Big + "    for (i = 0; i < 64; i += 1) g[i] = a;\n    print \"end\";\n}\n",
         0, "ZOLT VM Error: Script memory above the limit of 268435456 bytes\n"},
        {"array copies doubling", Main + Big + "    var b; resize b, 2;\n"
                                          "    for (i = 0; i < 64; i += 1) { b[0] = a; b[1] = a; a = b; }\n    print \"end\";\n}\n",
         0, "ZOLT VM Error: Script memory above the limit of 268435456 bytes\n"},
        {"big array per call frame",
         "func grow(n) { var a; resize a, 4194304; if (n > 0) grow(n - 1); return 0; }\n" + Main +
             "    grow(64);\n    print \"end\";\n}\n",
         0, "ZOLT VM Error: Script memory above the limit of 268435456 bytes\n"},
        {"text copies in locals",
         Main + "    var s = \"ab\", i, c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15, c16,"
                " c17, c18, c19;\n    for (i = 0; i < 23; i += 1) s $= s;\n"
                "    c0 = s; c1 = s; c2 = s; c3 = s; c4 = s; c5 = s; c6 = s; c7 = s; c8 = s; c9 = s;\n"
                "    c10 = s; c11 = s; c12 = s; c13 = s; c14 = s; c15 = s; c16 = s; c17 = s; c18 = s; c19 = s;\n"
                "    print \"end\";\n}\n",
         0, "ZOLT VM Error: Script memory above the limit of 268435456 bytes\n"},
        {"deep nesting", Main + "    var a = 1, b, i;\n    for (i = 0; i < 20000; i += 1) { resize b, 1; b[0] = a; a = b; }\n"
                                "    print a;\n    print \"end\";\n}\n",
         0, "ZOLT VM Error: Array nested too deeply (the limit is 32 levels)\n"},
        {"include /dev/zero", "#include zero.inc\n" + Main + "}\n", 1,
         "Error: Unable to include the file scripts/zero.inc (not a regular file)\n"},
        {"include /dev/urandom", "#include random.inc\n" + Main + "}\n", 1,
         "Error: Unable to include the file scripts/random.inc (not a regular file)\n"},
        {"include a FIFO", "#include fifo.inc\n" + Main + "}\n", 1,
         "Error: Unable to include the file scripts/fifo.inc (not a regular file)\n"},
        {"include a directory", "#include dir.inc\n" + Main + "}\n", 1,
         "Error: Unable to include the file scripts/dir.inc (not a regular file)\n"},
        {"include a missing file", "\n#include none.inc\n" + Main + "}\n", 1,
         "Error: Unable to include the file scripts/none.inc (No such file or directory)\nLine 2\n"},
        {"error inside an include", "// first\n#include three.inc\n" + Main + "}\n", 1,
         "Error: Expected ;\nLine 4 in scripts/three.inc\n}\n"},
        {"text to integer beyond 32 bits",
         Main + "    print int(\"99999999999999999999\") $ \" \" $ int(\"-99999999999\") $ \" \" $ 99999999999999999999;\n"
                "    print \" end\";\n}\n",
         0, "2147483647 -2147483648 2147483647 end"},
        {"NUL byte", Main + "    print \"a\";" + std::string(1, '\0') + "\n}\n", 1, "Error: NUL byte in the source\nLine 3\n"},
        {"byte-order mark", "\xEF\xBB\xBF" + Main + "    print \"end\";\n}\n", 0, "end"},
    };
    for (const auto& c : Cases)
    {
        // Every case reuses the same source name, so each run overwrites the previous hostile.zes.
        Write("scripts/hostile.zss", c.Source);
        const auto Start = std::chrono::steady_clock::now();
        // Failure messages are cut to 4000 characters, because a case that goes wrong may leave a
        // very large output.
        EXPECT_EQ(Run("scripts/hostile.zss", "y"), c.Status) << c.Name << "\n" << m_Out.substr(0, 4000);
        EXPECT_NE(m_Out.find(c.Expected), std::string::npos) << c.Name << "\n" << m_Out.substr(0, 4000);
        if (c.Status == 0) // the script went on to its last line
        {
            // "end" is searched for only after the run question, so the match must come from the
            // script's own output.
            EXPECT_NE(m_Out.find("end", m_Out.find("(via _Main())? ")), std::string::npos) << c.Name;
        }
        // The 60-second bound is multiplied by SANITIZER_SLOWDOWN so that instrumented builds keep
        // the same check.
        EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(60 * SANITIZER_SLOWDOWN)) << c.Name;
    }

    // Compiling a source named like an executable would overwrite it.
    const std::string Source = Main + "    print \"ran\";\n}\n";
    // Here the source itself carries the .zes name. zoltc must refuse to store over it, and the
    // read afterwards checks that the file's text is unchanged.
    Write("scripts/x.zes", Source);
    EXPECT_EQ(Run("scripts/x.zes", "y"), 1) << m_Out;
    EXPECT_NE(m_Out.find("Refusing to write scripts/x.zes over the source file\n"), std::string::npos) << m_Out;
    EXPECT_EQ(Read("scripts/x.zes"), Source);
}
