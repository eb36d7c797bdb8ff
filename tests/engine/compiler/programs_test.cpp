// Runs every ZOLT program of tests/data/zolt through compilation, assembly
// and the virtual machine with its built-in host functions, and compares
// what it prints with the "// expect: " comments of its source, in order.
// A program with "// error: " comments must fail to compile with exactly
// that report.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DeDazazoZar/Assembler.h"
#include "DeDazazoZar/VirtualMachine.h"
#include "compiler_test_util.h"
#include "framework/Util.h"
#include "support/ReadFile.h"

namespace
{

const char* const EXPECT_MARK = "// expect: ";
const char* const ERROR_MARK = "// error: ";
// A program that runs longer than this is taken to hang. Generous: the
// limits program builds a 16 MiB text, which takes seconds on a loaded
// two-core machine.
const Uint32 PROGRAM_TIME_LIMIT_MS = 60000;

std::string ProgramDir() { return std::string(TV_TEST_DATA_DIR) + "/zolt/"; }

std::vector<std::string> ProgramNames()
{
    std::vector<std::string> Names;
    for (const auto& Entry : std::filesystem::directory_iterator(ProgramDir()))
        if (Entry.path().extension() == ".zss")
            Names.push_back(Entry.path().stem().string());
    std::sort(Names.begin(), Names.end());
    return Names;
}

// The text after each Mark, in order, joined by line feeds.
std::string Marked(const std::string& Source, const char* pMark)
{
    std::string Out;
    bool First = true;
    size_t Pos = 0;
    while ((Pos = Source.find(pMark, Pos)) != std::string::npos)
    {
        Pos += std::string(pMark).size();
        const size_t End = Source.find('\n', Pos);
        if (!First)
            Out += '\n';
        Out += Source.substr(Pos, End == std::string::npos ? std::string::npos : End - Pos);
        First = false;
        Pos = End == std::string::npos ? Source.size() : End;
    }
    return Out;
}

ZOLT::cScript* AssembleText(ZOLT::cAssembler& Assembler, const std::string& Text)
{
    ZOLT::SourceLines Lines;
    long Count = 0;
    if (!Assembler.LoadSourceString(Text.c_str(), Lines, Count))
        return nullptr;
    ZOLT::cScript* pScript = Assembler.Assemble(Lines, Count);
    Assembler.FreeSourceFile(Lines, Count);
    return pScript;
}

class ZoltPrograms : public ::testing::TestWithParam<std::string>
{
};

TEST_P(ZoltPrograms, PrintsWhatItExpects)
{
    const std::string Source = ReadFile(ProgramDir() + GetParam() + ".zss");
    std::string Asm, Report;
    const std::string ExpectedReport = Marked(Source, ERROR_MARK);
    if (!ExpectedReport.empty())
    {
        // An error case: the compiler's report, line by line.
        EXPECT_FALSE(CompileText(Source, Asm, &Report, ProgramDir()));
        EXPECT_EQ(Report, ExpectedReport + "\n");
        return;
    }
    ASSERT_TRUE(CompileText(Source, Asm, &Report, ProgramDir())) << Report;

    ZOLT::cAssembler Assembler;
    ZOLT::cScript* pScript = AssembleText(Assembler, Asm);
    ASSERT_NE(pScript, nullptr) << TakeLog() << "\n" << Asm;
    TakeLog();

    ZOLT::cVirtualMachine VM;
    VM.InitScript(pScript);
    ZOLT::sScriptInstance* pInstance = VM.RunScript(pScript);
    const Uint32 Start = GetTime();
    while (VM.IsRunning(pInstance) && GetTime() - Start < PROGRAM_TIME_LIMIT_MS)
        VM.Execute(10);
    EXPECT_FALSE(VM.IsRunning(pInstance)) << "still running";
    VM.Free();
    std::string Output = TakeLog();
    if (!Output.empty() && Output.back() == '\n')
        Output.pop_back();
    EXPECT_EQ(Output, Marked(Source, EXPECT_MARK)) << Asm;
    delete pScript;
}

// The assembly each program compiles to is stored under emitted/: stored
// scripts and the assembler rely on it, so the compiler must keep writing
// it byte for byte, however it gets there.
TEST_P(ZoltPrograms, EmitsTheStoredAssembly)
{
    const std::string Source = ReadFile(ProgramDir() + GetParam() + ".zss");
    if (!Marked(Source, ERROR_MARK).empty())
        GTEST_SKIP() << "compiles to nothing";
    std::string Asm, Report;
    ASSERT_TRUE(CompileText(Source, Asm, &Report, ProgramDir())) << Report;
    EXPECT_EQ(Asm, ReadFile(ProgramDir() + "emitted/" + GetParam() + ".zas"));
}

INSTANTIATE_TEST_SUITE_P(Zolt, ZoltPrograms, ::testing::ValuesIn(ProgramNames()));

} // namespace
