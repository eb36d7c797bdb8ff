// zoltc driven as a process, from a bin/ directory below a scratch data
// directory, as a player or admin would run it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/ScratchDir.h"

namespace
{
// Each test gets its own scratch directory holding bin/, where zoltc runs, and scripts/. The tests
// name sources and outputs relative to the scratch directory, not to bin/.
class ZoltcTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Scratch.Ok());
        m_Dir = m_Scratch.Path();
        mkdir((m_Dir + "/bin").c_str(), 0755);
        mkdir((m_Dir + "/scripts").c_str(), 0755);
    }

    void Write(const std::string& Name, const std::string& Text) { m_Scratch.Write(Name, Text); }
    bool Exists(const std::string& Name) const { return m_Scratch.Exists(Name); }
    std::string Read(const std::string& Name) const { return m_Scratch.Read(Name); }

    // Runs zoltc with the given standard input; returns its exit status.
    int Run(const std::string& Args, const std::string& Input)
    {
        Write("input.txt", Input);
        // Standard input comes from input.txt, and both output streams go to out.txt, so m_Out
        // holds prompts, log lines and errors interleaved as zoltc wrote them. An empty Args gives
        // zoltc no argument, which puts it in its dialogue form.
        std::string Cmd = "cd '" + m_Dir + "/bin' && '" TV_BIN_DIR "/zoltc' " + Args + " < ../input.txt > ../out.txt 2>&1";
        int Status = std::system(Cmd.c_str());
        m_Out = Read("out.txt");
        // A zoltc killed by a signal yields -1, which no expectation below accepts.
        return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    }

    cScratchDir m_Scratch;
    std::string m_Dir;
    std::string m_Out;
};

// This compiles cleanly, and running its _main prints hello\n, which the tests look for to tell
// whether the script was run.
const char* const g_HelloHostFirst = "host GetTime();\nfunc _main() { GetTime(); print \"hello\\n\"; }\n";
}  // namespace

TEST_F(ZoltcTest, ArgumentFormStoresExecutableAndAsksOnlyToRun)
{
    Write("scripts/test.zss", g_HelloHostFirst);
    // With a path argument the only question is whether to run, and the single YES answers it.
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
    EXPECT_EQ(Log.find("argv["), std::string::npos);
    EXPECT_NE(Log.find("Compiling scripts/test.zss\nASDASD\nEmitting code...\n"), std::string::npos);
}

TEST_F(ZoltcTest, DialogueAnswers)
{
    Write("scripts/test.zss", g_HelloHostFirst);
    // The input is the file name for the prompt, then answers to three questions in turn: store
    // assembly, store executable, run. y and Yes count as yes while ja does not, and answers may
    // be split by spaces or newlines. Input that ends early declines the remaining questions.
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
        // The previous case's outputs are removed, so the Exists checks see only this case's
        // answers.
        std::remove((m_Dir + "/scripts/test.zas").c_str());
        std::remove((m_Dir + "/scripts/test.zes").c_str());
        EXPECT_EQ(Run("", c.Input), 0) << c.Input << m_Out;
        EXPECT_NE(m_Out.find("Enter source file (located in ./scripts/): "), std::string::npos);
        EXPECT_NE(m_Out.find("Compiling ./scripts/test.zss\n"), std::string::npos) << c.Input;
        EXPECT_NE(m_Out.find("Store assembly script (as ./scripts/test.zas)? "), std::string::npos);
        EXPECT_EQ(Exists("scripts/test.zas"), c.Asm) << c.Input;
        EXPECT_EQ(Exists("scripts/test.zes"), c.Exe) << c.Input;
        EXPECT_EQ(m_Out.find("hello\n") != std::string::npos, c.Ran) << c.Input;
    }
}

TEST_F(ZoltcTest, FailuresAreReportedWithExitStatus)
{
    // A missing source ends zoltc with status 1.
    EXPECT_EQ(Run("scripts/none.zss", ""), 1);
    EXPECT_NE(m_Out.find("Couldn't open sourcefile scripts/none.zss\n"), std::string::npos) << m_Out;

    Write("scripts/bad.zss", "func _main() { x = ; }\n");
    EXPECT_EQ(Run("scripts/bad.zss", ""), 1);
    EXPECT_NE(m_Out.find("Error: "), std::string::npos);
    EXPECT_NE(m_Out.find("ASDASD\nFailed to compile\n"), std::string::npos) << m_Out;

    // A directory where the executable should go cannot be written.
    Write("scripts/ok.zss", g_HelloHostFirst);
    // A directory under the executable's name makes the store fail. zoltc then exits with 1 and
    // reports no success.
    mkdir((m_Dir + "/scripts/ok.zes").c_str(), 0755);
    EXPECT_EQ(Run("scripts/ok.zss", "n"), 1);
    EXPECT_NE(m_Out.find("Unable to write to file scripts/ok.zes\n"), std::string::npos) << m_Out;
    EXPECT_EQ(m_Out.find("Stored executable file"), std::string::npos);
}

TEST_F(ZoltcTest, NamesAndScriptsWithoutMain)
{
    // Only the last extension is replaced, so lib.v2.zss becomes lib.v2.zes. A script without
    // _main still stores its executable and exits 0 after saying it has no main.
    Write("scripts/lib.v2.zss", "func helper() { return 1; }\n");
    EXPECT_EQ(Run("scripts/lib.v2.zss", ""), 0) << m_Out;
    EXPECT_TRUE(Exists("scripts/lib.v2.zes"));
    EXPECT_NE(m_Out.find("Couldn't find main function to execute\n"), std::string::npos);

    // No dot in the file name: the whole name is the base, "./test" too.
    Write("test", g_HelloHostFirst);
    EXPECT_EQ(Run("./test", "y"), 0) << m_Out;
    EXPECT_TRUE(Exists("test.zes"));
    EXPECT_NE(m_Out.find("WorkDir: ./\n"), std::string::npos);
}
