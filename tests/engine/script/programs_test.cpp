// ZOLT assembly programs with their expected output written inline: every
// tests/data/zas/*.zas is assembled, bound to the built-in host functions
// and run from _Main. "; expect: " lines give the log, line by line;
// "; expect-result: " the text of _Main's result.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DeDazazoZar/Assembler.h"
#include "DeDazazoZar/VirtualMachine.h"
#include "support/LogCapture.h"

using namespace ZOLT;

namespace
{

// Collects every .zas file in the test data's zas directory; readdir gives no fixed order, so the
// paths are sorted to keep test order and names stable, and an unopenable directory yields no
// tests.
std::vector<std::string> Programs()
{
    std::vector<std::string> Names;
    std::string Dir = std::string(TV_TEST_DATA_DIR) + "/zas";
    if (DIR* d = opendir(Dir.c_str()))
    {
        while (dirent* e = readdir(d))
        {
            std::string Name = e->d_name;
            // The size check skips a file named just ".zas"; the suffix match is case-sensitive.
            if (Name.size() > 4 && Name.compare(Name.size() - 4, 4, ".zas") == 0)
                Names.push_back(Dir + "/" + Name);
        }
        closedir(d);
    }
    std::sort(Names.begin(), Names.end());
    return Names;
}

class ZasProgram : public ::testing::TestWithParam<std::string>
{
};

} // namespace

TEST_P(ZasProgram, RunsAsExpected)
{
    std::ifstream File(GetParam());
    std::stringstream Text;
    Text << File.rdbuf();
    std::string WantLog, WantResult;
    bool HasResult = false;
    std::string Line;
    while (std::getline(Text, Line))
    {
        // A prefix test: substr(10) drops the ten characters of "; expect: ", and each such line
        // adds one line to the wanted log.
        if (Line.rfind("; expect: ", 0) == 0)
            WantLog += Line.substr(10) + "\n";
        else if (Line.rfind("; expect-result: ", 0) == 0)
        {
            // 17 is the length of "; expect-result: "; a later such line replaces an earlier one.
            WantResult = Line.substr(17);
            HasResult = true;
        }
    }

    cAssembler Asm;
    SourceLines Lines;
    long Count = 0;
    // Text.str() returns the whole file whatever getline consumed, expect lines included.
    ASSERT_TRUE(Asm.LoadSourceString(Text.str().c_str(), Lines, Count));
    // Clearing here keeps source-loading messages out of the compared log, while assembly messages
    // stay in it.
    ClearLog();
    cScript* pScript = Asm.Assemble(Lines, Count);
    ASSERT_NE(pScript, nullptr) << LogText();
    pScript->SetName("t");
    cVirtualMachine VM;
    VM.InitScript(pScript);
    sOp Result = VM.CallFunction(pScript, pScript->GetFuncByName("_main"), "");
    EXPECT_EQ(LogText(), WantLog);
    if (HasResult)
    {
        EXPECT_EQ(Result.ToString(), WantResult);
    }
    delete pScript;
}

INSTANTIATE_TEST_SUITE_P(Programs, ZasProgram, ::testing::ValuesIn(Programs()),
                         [](const ::testing::TestParamInfo<std::string>& Info) {
                             // "dir/loop-2.zas" becomes "loop_2": directory and the four-character
                             // suffix removed, non-alphanumerics replaced, as test names allow
                             // only letters, digits and underscores.
                             std::string Name = Info.param.substr(Info.param.rfind('/') + 1);
                             Name = Name.substr(0, Name.size() - 4);
                             std::replace_if(Name.begin(), Name.end(), [](char c) { return !isalnum(c); }, '_');
                             return Name;
                         });
