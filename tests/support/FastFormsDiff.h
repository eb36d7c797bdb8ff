#ifndef TV_TESTS_FASTFORMSDIFF_H
#define TV_TESTS_FASTFORMSDIFF_H

// One image run twice, with the interpreter's fused forms and without
// them: every function is called once from C++, and what a script can
// observe (results, the log with every warning and error) is collected
// for comparison. Shared by the fuzz target that compares the two runs
// and by the tests of the fused forms.
#include <cstdlib>
#include <string>
#include <vector>

#include "DeDazazoZar/VirtualMachine.h"
#include "support/LogCapture.h"

namespace FastFormsDiff
{

// Functions called per image: enough for every shape a program shows.
constexpr size_t MAX_FUNCS = 16;

struct sOutcome
{
    std::string Text; // per function: the log of its call, then its result
    bool Cut = false; // a call ran into the cycle limit: not comparable
};

// The text of a result, type included (1 and "1" differ).
inline std::string Describe(const ZOLT::sOp& v)
{
    return std::to_string(static_cast<int>(v.type)) + ":" + v.ToString();
}

// Runs every function of a copy of Image, fused forms On or off, each with
// its parameters set to small integers. CycleLimit: 0 for none.
inline sOutcome Run(const ZOLT::cScript& Image, bool On, Uint32 CycleLimit = 0)
{
    sOutcome Out;
    ZOLT::cScript Copy(Image);
    Copy.SetFastForms(On);
    ZOLT::cVirtualMachine VM;
    VM.Init();
    std::srand(1); // Random draws the same numbers on both sides
    VM.InitScript(&Copy);
    VM.SetCallCycleLimit(CycleLimit);
    for (size_t f = 0; f < Copy.m_FuncTable.size() && f < MAX_FUNCS; ++f)
    {
        std::vector<ZOLT::sOp> Args;
        for (int k = 0; k < Copy.m_FuncTable[f].paramcount; ++k)
            Args.emplace_back(k * 3 - 2);
        ClearLog();
        ZOLT::sOp r = VM.CallFunction(&Copy, &Copy.m_FuncTable[f], Args.data(), Args.size());
        Out.Text += "-- " + Copy.m_FuncTable[f].name + "\n" + LogText() + "=> " + Describe(r) + "\n";
        Out.Cut = Out.Cut || VM.CallWasCut();
    }
    ClearLog();
    return Out;
}

} // namespace FastFormsDiff

#endif
