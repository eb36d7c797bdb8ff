// The language section of docs/scripting.md teaches by example, so the
// examples are run where they stand: each ```zolt block of the page is a
// whole script that the real zoltc compiles and runs, and it must print
// exactly the lines its "// prints: " comments give, in order. Each row of
// the table of what ZOLT does not have is compiled too: what is written
// there must fail with the report the row quotes, what to write instead
// must compile.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/ReadFile.h"
#include "support/ScratchDir.h"

namespace
{
const char* const PRINTS_MARK = "// prints:";
const char* const RUN_QUESTION = "Want to execute the script (via _Main())? ";

std::string Page() { return ReadFile(std::string(TV_SOURCE_DIR) + "/docs/scripting.md"); }

std::vector<std::string> ZoltBlocks(const std::string& Page)
{
    std::vector<std::string> Blocks;
    const std::string Open = "```zolt\n";
    for (size_t Pos = Page.find(Open); Pos != std::string::npos; Pos = Page.find(Open, Pos))
    {
        Pos += Open.size();
        const size_t End = Page.find("```", Pos);
        if (End == std::string::npos)
            break;
        Blocks.push_back(Page.substr(Pos, End - Pos));
        Pos = End + 3;
    }
    return Blocks;
}

// The lines the block's comments say it prints, each with its line feed.
std::string Printed(const std::string& Block)
{
    std::string Out;
    std::istringstream In(Block);
    for (std::string Line; std::getline(In, Line);)
    {
        const size_t Mark = Line.find(PRINTS_MARK);
        if (Mark == std::string::npos)
            continue;
        std::string Text = Line.substr(Mark + std::string(PRINTS_MARK).size());
        if (!Text.empty() && Text[0] == ' ')
            Text.erase(0, 1);
        Text.erase(Text.find_last_not_of(' ') + 1);
        Out += Text + "\n";
    }
    return Out;
}

// zoltc run on one script from a bin/ directory below a scratch data
// directory, as an author runs it.
class cZoltc
{
public:
    cZoltc()
    {
        mkdir((m_Dir / "bin").c_str(), 0755);
        mkdir((m_Dir / "scripts").c_str(), 0755);
    }
    bool Ok() const { return m_Dir.Ok(); }

    // Compiles Source and answers Answer to the question whether to run it;
    // returns the exit status and keeps what zoltc wrote.
    int Run(const std::string& Source, const std::string& Answer)
    {
        m_Dir.Write("scripts/example.zss", Source);
        m_Dir.Write("input.txt", Answer + "\n");
        const std::string Cmd = "cd '" + m_Dir.Path() + "/bin' && '" TV_BIN_DIR
                                "/zoltc' scripts/example.zss < ../input.txt > ../out.txt 2>&1";
        const int Status = std::system(Cmd.c_str());
        m_Out = m_Dir.Read("out.txt");
        return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    }
    const std::string& Out() const { return m_Out; }
    // What the script printed: everything after the question, but for the
    // line feed zoltc writes at its end.
    std::string ScriptOutput() const
    {
        const size_t Pos = m_Out.find(RUN_QUESTION);
        if (Pos == std::string::npos || m_Out.empty() || m_Out.back() != '\n')
            return "<not run>\n" + m_Out;
        const size_t Start = Pos + std::string(RUN_QUESTION).size();
        return m_Out.substr(Start, m_Out.size() - 1 - Start);
    }

private:
    cScratchDir m_Dir;
    std::string m_Out;
};
}  // namespace

TEST(ScriptingDoc, EveryExamplePrintsWhatItsCommentsSay)
{
    const std::vector<std::string> Blocks = ZoltBlocks(Page());
    ASSERT_GE(Blocks.size(), 5u) << "the examples of docs/scripting.md were not found";
    cZoltc Zoltc;
    ASSERT_TRUE(Zoltc.Ok());
    for (const std::string& Block : Blocks)
    {
        const std::string Expected = Printed(Block);
        EXPECT_FALSE(Expected.empty()) << "an example that prints nothing shows nothing:\n" << Block;
        EXPECT_EQ(Zoltc.Run(Block, "y"), 0) << Block << Zoltc.Out();
        EXPECT_EQ(Zoltc.ScriptOutput(), Expected) << Block;
    }
}

TEST(ScriptingDoc, WhatZoltLacksFailsAndItsReplacementCompiles)
{
    // | `written` | `instead` | "report" |
    const std::regex Row(R"re(^\| `([^`]*)` \| `([^`]*)` \| "(.*)" \|$)re");
    const std::string Text = Page();
    std::istringstream In(Text);
    int Count = 0;
    cZoltc Zoltc;
    ASSERT_TRUE(Zoltc.Ok());
    for (std::string Line; std::getline(In, Line);)
    {
        std::smatch m;
        if (!std::regex_match(Line, m, Row))
            continue;
        ++Count;
        const auto Script = [](const std::string& Body) {
            return "func _Main()\n{\n    var x;\n    " + Body + "\n}\n";
        };
        EXPECT_EQ(Zoltc.Run(Script(m[1].str()), "n"), 1) << m[1] << "\n" << Zoltc.Out();
        EXPECT_NE(Zoltc.Out().find("Error: " + m[3].str() + "\n"), std::string::npos) << m[1] << "\n" << Zoltc.Out();
        EXPECT_EQ(Zoltc.Run(Script(m[2].str()), "n"), 0) << m[2] << "\n" << Zoltc.Out();
        EXPECT_EQ(Zoltc.Out().find("Error: "), std::string::npos) << m[2] << "\n" << Zoltc.Out();
    }
    EXPECT_GE(Count, 5) << "the table of what ZOLT does not have was not found";
}
