// libFuzzer target, differential: the input is compiled as ZOLT source
// (the compiler's shapes are what the fused forms stand for) or, when it
// does not compile, loaded as a ZES image. The image then runs with the
// interpreter's fused forms and without them; results, output, warnings
// and errors must be the same. Runs cut off by the cycle limit are not
// compared (the fused side counts fewer cycles). The fused calls count as
// the forms they stand for: with and without them, runs are the same even
// when cut off, cut at the same place.
// With TV_FUZZ_FORMS=quick in the environment the target compares the
// plain loop's quick forms against every instruction through its ordinary
// handler instead (fused forms off both times); they count cycles alike,
// so runs cut off compare too, and runs that end are compared again
// without a limit (the quick pairs run only then).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "support/AssembleText.h"
#include "support/FastFormsDiff.h"
#include "zoltc/Compiler.h"

namespace
{

// Cycles one function may run: loops and recursion end well within it.
constexpr Uint32 CALL_CYCLES = 20000;

std::unique_ptr<ZOLT::cScript> FromSource(const std::string& Text)
{
    ZOLTC::cCompiler Compiler;
    Compiler.SetWorkDir("/nonexistent-zoltc-fuzz/"); // includes name nothing
    std::unique_ptr<ZOLTC::cICode> ICode(Compiler.Compile(ZOLTC::cCompiler::LoadFromMem(Text.c_str())));
    if (!ICode)
        return nullptr;
    return AssembleText(ICode->CodeEmission());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    std::string Text(reinterpret_cast<const char*>(Data), Size);
    std::unique_ptr<ZOLT::cScript> pScript = FromSource(Text);
    if (!pScript)
    {
        pScript.reset(new ZOLT::cScript);
        if (!pScript->LoadFromMemory(Text.data(), static_cast<Uint32>(Size)))
            return 0;
    }
    // The clock differs between the two runs by nature.
    for (const std::string& Name : pScript->m_HostAPICallTable)
        if (Name == "GETTIME")
            return 0;
    static const bool QuickOnly = []()
    {
        const char* Forms = std::getenv("TV_FUZZ_FORMS");
        return Forms && std::strcmp(Forms, "quick") == 0;
    }();
    if (QuickOnly)
    {
        ZOLT::cScript Ordinary(*pScript);
        Ordinary.SetQuickForms(false);
        FastFormsDiff::sOutcome Quick = FastFormsDiff::Run(*pScript, false, CALL_CYCLES);
        FastFormsDiff::sOutcome Slow = FastFormsDiff::Run(Ordinary, false, CALL_CYCLES);
        if (Quick.Cut != Slow.Cut || Quick.Text != Slow.Text)
        {
            std::fprintf(stderr, "quick:\n%s\nordinary:\n%s\n", Quick.Text.c_str(), Slow.Text.c_str());
            __builtin_trap();
        }
        // Runs that end within the limit again without one: only a run
        // that counts no cycles takes the quick pairs.
        if (!Quick.Cut)
        {
            Quick = FastFormsDiff::Run(*pScript, false);
            Slow = FastFormsDiff::Run(Ordinary, false);
            if (Quick.Text != Slow.Text)
            {
                std::fprintf(stderr, "quick:\n%s\nordinary:\n%s\n", Quick.Text.c_str(), Slow.Text.c_str());
                __builtin_trap();
            }
        }
        return 0;
    }
    FastFormsDiff::sOutcome Fused = FastFormsDiff::Run(*pScript, true, CALL_CYCLES);
    FastFormsDiff::sOutcome Plain = FastFormsDiff::Run(*pScript, false, CALL_CYCLES);
    if (!Fused.Cut && !Plain.Cut && Fused.Text != Plain.Text)
    {
        std::fprintf(stderr, "fused:\n%s\nplain:\n%s\n", Fused.Text.c_str(), Plain.Text.c_str());
        __builtin_trap();
    }
    ZOLT::cScript NoCalls(*pScript);
    NoCalls.SetFastCalls(false);
    FastFormsDiff::sOutcome FormByForm = FastFormsDiff::Run(NoCalls, true, CALL_CYCLES);
    if (Fused.Cut != FormByForm.Cut || Fused.Text != FormByForm.Text)
    {
        std::fprintf(stderr, "calls:\n%s\nform by form:\n%s\n", Fused.Text.c_str(), FormByForm.Text.c_str());
        __builtin_trap();
    }
    return 0;
}
