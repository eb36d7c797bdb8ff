// Compiler benchmark: for four source shapes at doubling sizes, the time
// to compile, to emit assembly text and to assemble it (what zoltc does),
// and to build the image straight from the intermediate code (what the
// game does when it loads a script), per source line, next to
// "luac5.4 -p" on a Lua file of the same shape and size.
//
//   compiler_bench [max-lines [min-lines]]   (default 32000, max-lines / 16)
//   compiler_bench --once shape lines          (one untimed run of the text route, for a profiler)
//   compiler_bench --once-direct shape lines   (the same for the loading route)
//   compiler_bench --cold-load shape lines     (one timed load in this fresh process; prints seconds
//                                               and the minor page faults the load took)
//
// Warm and cold: the timed columns take the best of repeated runs in one
// process, which at small sizes reuse memory the previous run freed, while
// blocks above glibc's largest mmap threshold (32 MiB: the image's
// instructions from about 200 000 lines) come fresh from the kernel every
// run. luac5.4 always runs in a fresh process. cold/line is compile +
// direct image + teardown timed in a fresh process per run (the best of
// them), so every size pays for fresh memory as luac does and as a game
// loading a script does. faults/kline is that load's minor page faults
// (fresh pages the process touched, each a trip into the kernel) per
// thousand lines, beside luac's (measured as its time is, on the same
// files).
//
// The globals shape declares one variable a line, so it stops at the
// script's limit on global variables (ZOLTC::MAX_SCOPE_VARIABLES); larger
// sizes of it are skipped.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "zoltc/Compiler.h"

#include "DeDazazoZar/Assembler.h"
#include "DeDazazoZar/Script.h"

namespace
{

// Each measurement repeats until it has run this long, for stable figures.
const double MIN_SAMPLE_SECONDS = 0.2;
// Nesting of the deep shape, below the compiler's and luac's own limits.
const int NEST_DEPTH = 60;

typedef std::chrono::steady_clock Clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Best time of repeated runs of Work, in seconds.
double Time(const std::function<void()>& Work)
{
    double Best = 1e30;
    double Total = 0;
    int Runs = 0;
    while (Total < MIN_SAMPLE_SECONDS || Runs < 3)
    {
        Clock::time_point t0 = Clock::now();
        Work();
        double t = Seconds(t0, Clock::now());
        Best = std::min(Best, t);
        Total += t;
        ++Runs;
    }
    return Best;
}

struct sShape
{
    const char* Name;
    // Appends about Lines lines of ZOLT and of Lua.
    std::function<void(int Lines, std::string& Zolt, std::string& Lua)> Make;
    // Largest size a script can take in this shape; 0 for no limit.
    int MaxLines = 0;
};

void ManyFunctions(int Lines, std::string& Z, std::string& L)
{
    for (int i = 0; Lines > 0; ++i, Lines -= 6)
    {
        std::string n = std::to_string(i);
        Z += "func f" + n + "(a, b)\n{\n    var c = a + b * 2;\n    if (c > 10) return c - 1;\n    return c;\n}\n";
        L += "function f" + n + "(a, b)\n  local c = a + b * 2\n  if c > 10 then return c - 1 end\n  return c\nend\n\n";
    }
    Z += "func _Main() { print f0(1, 2); }\n";
    L += "print(f0(1, 2))\n";
}

void LongFunction(int Lines, std::string& Z, std::string& L)
{
    Z += "func _Main()\n{\n    var x = 0, i = 1;\n";
    L += "local function main()\n  local x, i = 0, 1\n";
    for (; Lines > 0; Lines -= 2)
    {
        Z += "    x = x + i * 3 - (x / 7);\n    if (x > 1000) x = x - 1000;\n";
        L += "  x = x + i * 3 - (x // 7)\n  if x > 1000 then x = x - 1000 end\n";
    }
    Z += "    print x;\n}\n";
    L += "  print(x)\nend\nmain()\n";
}

void ManyGlobals(int Lines, std::string& Z, std::string& L)
{
    for (int i = 0; Lines > 0; ++i, --Lines)
    {
        Z += "var g" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
        L += "g" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    }
    Z += "func _Main() { print g0 + g1; }\n";
    L += "print(g0 + g1)\n";
}

void DeepNesting(int Lines, std::string& Z, std::string& L)
{
    for (int f = 0; Lines > 0; ++f, Lines -= 2 * NEST_DEPTH + 5)
    {
        Z += "func n" + std::to_string(f) + "(x)\n{\n";
        L += "function n" + std::to_string(f) + "(x)\n";
        for (int d = 0; d < NEST_DEPTH; ++d)
        {
            Z += "if (x > " + std::to_string(d) + ") {\n";
            L += "if x > " + std::to_string(d) + " then\n";
        }
        Z += "x = (((x + 1) * 2) - 3);\n";
        L += "x = (((x + 1) * 2) - 3)\n";
        for (int d = 0; d < NEST_DEPTH; ++d)
        {
            Z += "}\n";
            L += "end\n";
        }
        Z += "return x;\n}\n";
        L += "return x\nend\n";
    }
    Z += "func _Main() { print n0(100); }\n";
    L += "print(n0(100))\n";
}

size_t CountLines(const std::string& s)
{
    size_t n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

const std::vector<sShape>& Shapes()
{
    // A global's declaration takes one line; _Main adds none.
    static const std::vector<sShape> List = {{"functions", ManyFunctions},
                                             {"long-func", LongFunction},
                                             {"globals", ManyGlobals, static_cast<int>(ZOLTC::MAX_SCOPE_VARIABLES)},
                                             {"nesting", DeepNesting}};
    return List;
}

// Minor page faults of this process so far.
long MinorFaults()
{
    rusage Usage;
    getrusage(RUSAGE_SELF, &Usage);
    return Usage.ru_minflt;
}

// Minor page faults of one "luac5.4 -p Path" run, from its rusage as it
// ends; -1 when it fails.
long LuacFaults(const std::string& Path)
{
    const pid_t Child = fork();
    if (Child == 0)
    {
        const int Null = open("/dev/null", O_WRONLY);
        dup2(Null, 1);
        dup2(Null, 2);
        execlp("luac5.4", "luac5.4", "-p", Path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int Status = 0;
    rusage Usage;
    if (Child < 0 || wait4(Child, &Status, 0, &Usage) != Child || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
        return -1;
    return Usage.ru_minflt;
}

// Parse time of one Lua file by luac5.4 -p: a file holding LUAC_COPIES + 1
// copies of the text is timed against one holding it once, so the
// program's start-up cancels out.
const int LUAC_COPIES = 10;

// One copy of the Lua text as a function of its own: a chunk may hold at
// most 131071 functions, which eleven copies of the many-functions shape
// pass from 128000 lines on, while each function may hold that many.
void AppendLuaCopy(std::ofstream& Out, const std::string& Lua)
{
    Out << "local function copy()\n" << Lua << "end\n";
}

// Faults: the same difference of luac's minor page faults, the fewest of
// the runs of each file.
double LuacTime(const std::string& Dir, const std::string& Lua, double& Faults)
{
    const std::string One = Dir + "/one.lua";
    const std::string Many = Dir + "/many.lua";
    {
        std::ofstream Out(One);
        AppendLuaCopy(Out, Lua);
    }
    {
        std::ofstream Out(Many);
        for (int i = 0; i <= LUAC_COPIES; ++i)
            AppendLuaCopy(Out, Lua);
    }
    // A file's best time and its fewest minor page faults, over the same runs.
    auto Run = [](const std::string& Path, long& Faults) {
        Faults = -1;
        return Time([&] {
            const long n = LuacFaults(Path);
            if (n < 0)
                std::fprintf(stderr, "luac5.4 failed on %s\n", Path.c_str());
            else if (Faults < 0 || n < Faults)
                Faults = n;
        });
    };
    long ManyFaults = 0, OneFaults = 0;
    const double ManyTime = Run(Many, ManyFaults);
    const double OneTime = Run(One, OneFaults);
    Faults = ManyFaults < 0 || OneFaults < 0 ? 0 : std::max(0.0, double(ManyFaults - OneFaults) / LUAC_COPIES);
    return std::max(0.0, (ManyTime - OneTime) / LUAC_COPIES);
}

} // namespace

// One compile, emission and assembly of a shape, untimed and without luac:
// the run a profiler such as callgrind measures. Direct: the image built
// from the intermediate code instead, as the game loads a script.
int RunOnce(const sShape& Shape, int Lines, bool Direct)
{
    std::string Zolt, Lua;
    Shape.Make(Lines, Zolt, Lua);
    ZOLTC::cCompiler Compiler;
    std::unique_ptr<ZOLTC::cICode> ICode(Compiler.CompileText(Zolt.data(), Zolt.size()));
    if (!ICode)
        return 1;
    if (Direct)
    {
        std::unique_ptr<ZOLT::cScript> pScript(ICode->ImageEmission());
        std::printf("%s: %zu lines, %zu instructions, built directly\n", Shape.Name, CountLines(Zolt),
                    pScript ? pScript->m_InstrStream.size() : 0);
        return pScript ? 0 : 1;
    }
    const std::string Asm = ICode->CodeEmission();
    ZOLT::cAssembler Assembler;
    // As the game loads a script: the emitted text assembled in place.
    std::unique_ptr<ZOLT::cScript> pScript(Assembler.Assemble(std::string_view(Asm)));
    std::printf("%s: %zu lines, %zu bytes of assembly\n", Shape.Name, CountLines(Zolt), Asm.size());
    return pScript ? 0 : 1;
}

// Compile, direct image and the release of both, timed in this process:
// what --cold-load prints for the parent to read.
int TimeLoadOnce(const sShape& Shape, int Lines)
{
    std::string Zolt, Lua;
    Shape.Make(Lines, Zolt, Lua);
    const long Faults0 = MinorFaults();
    Clock::time_point t0 = Clock::now();
    {
        ZOLTC::cCompiler Compiler;
        std::unique_ptr<ZOLTC::cICode> ICode(Compiler.CompileText(Zolt.data(), Zolt.size()));
        std::unique_ptr<ZOLT::cScript> pScript(ICode ? ICode->ImageEmission() : nullptr);
        if (!pScript)
            return 1;
    }
    const double t = Seconds(t0, Clock::now());
    std::printf("%.9f %ld\n", t, MinorFaults() - Faults0);
    return 0;
}

// Best time of --cold-load runs, each in a fresh process; 0 when they fail.
// Faults: the fewest minor page faults of those runs.
double ColdLoadTime(const sShape& Shape, int Lines, long& Faults)
{
    char Self[4096];
    const ssize_t n = readlink("/proc/self/exe", Self, sizeof(Self) - 1);
    if (n <= 0)
        return 0;
    Self[n] = 0;
    const std::string Command =
        std::string(Self) + " --cold-load " + std::string(Shape.Name) + " " + std::to_string(Lines);
    double Best = 0;
    double Total = 0;
    for (int Runs = 0; Total < MIN_SAMPLE_SECONDS || Runs < 3; ++Runs)
    {
        FILE* pIn = popen(Command.c_str(), "r");
        double t = 0;
        long n = 0;
        const bool Read = pIn && std::fscanf(pIn, "%lf %ld", &t, &n) == 2;
        if (!pIn || pclose(pIn) != 0 || !Read)
            return 0;
        Best = Runs == 0 ? t : std::min(Best, t);
        Faults = Runs == 0 ? n : std::min(Faults, n);
        Total += t;
    }
    return Best;
}

int main(int argc, char** argv)
{
    const std::string Mode = argc == 4 ? argv[1] : "";
    if (Mode == "--once" || Mode == "--once-direct" || Mode == "--cold-load")
    {
        for (const sShape& Shape : Shapes())
            if (Shape.Name == std::string(argv[2]))
                return Mode == "--cold-load" ? TimeLoadOnce(Shape, std::atoi(argv[3]))
                                             : RunOnce(Shape, std::atoi(argv[3]), Mode == "--once-direct");
        std::fprintf(stderr, "unknown shape %s\n", argv[2]);
        return 2;
    }
    const int MaxLines = argc > 1 ? std::atoi(argv[1]) : 32000;
    const int MinLines = std::max(1, argc > 2 ? std::atoi(argv[2]) : MaxLines / 16);
    const bool HaveLuac = std::system("luac5.4 -v >/dev/null 2>&1") == 0;
    char Dir[] = "/tmp/zoltc_bench_XXXXXX";
    if (!mkdtemp(Dir))
        return 1;

    // zolt/line: compile, emit and assemble (the text route of zoltc);
    // load/line: compile and the direct image (the game's loading route);
    // cold/line: the same in a fresh process per run, as luac runs;
    // faults/kline: that run's minor page faults per 1000 lines.
    std::printf("%-10s %7s %11s %11s %11s %11s %11s %11s %11s %11s %11s %11s %13s %13s\n", "shape", "lines",
                "compile", "emit", "assemble", "direct", "c+e/line", "zolt/line", "direct/line", "load/line",
                "cold/line", "luac/line", "faults/kline", "luac-f/kline");
    for (const sShape& Shape : Shapes())
        for (int Lines = MinLines; Lines <= MaxLines; Lines *= 2)
        {
            if (Shape.MaxLines > 0 && Lines > Shape.MaxLines)
            {
                std::printf("%-10s %7d   skipped: beyond the limit of %d global variables\n", Shape.Name, Lines,
                            Shape.MaxLines);
                continue;
            }
            std::string Zolt, Lua;
            Shape.Make(Lines, Zolt, Lua);
            const size_t SourceLines = CountLines(Zolt);
            std::string Asm;
            const double Compile = Time([&] {
                ZOLTC::cCompiler Compiler;
                std::unique_ptr<ZOLTC::cICode> ICode(Compiler.CompileText(Zolt.data(), Zolt.size()));
                if (!ICode)
                    std::fprintf(stderr, "compile failed\n");
            });
            // Emission changes the intermediate code, so each run gets a
            // fresh one, compiled outside the timed part.
            double Emit = 1e30;
            for (double Total = 0; Total < MIN_SAMPLE_SECONDS;)
            {
                ZOLTC::cCompiler Compiler;
                std::unique_ptr<ZOLTC::cICode> ICode(Compiler.CompileText(Zolt.data(), Zolt.size()));
                Clock::time_point t0 = Clock::now();
                Asm = ICode ? ICode->CodeEmission() : std::string();
                const double t = Seconds(t0, Clock::now());
                Emit = std::min(Emit, t);
                Total += t + 1e-3;
            }
            const double Assemble = Time([&] {
                ZOLT::cAssembler Assembler;
                // As the game loads a script: the emitted text assembled in place.
                std::unique_ptr<ZOLT::cScript> pScript(Assembler.Assemble(std::string_view(Asm)));
                if (!pScript)
                    std::fprintf(stderr, "assembly failed\n");
            });
            // The direct route leaves the intermediate code unchanged, so one
            // compile serves every run.
            double Direct = 0;
            {
                ZOLTC::cCompiler Compiler;
                std::unique_ptr<ZOLTC::cICode> ICode(Compiler.CompileText(Zolt.data(), Zolt.size()));
                Direct = Time([&] {
                    std::unique_ptr<ZOLT::cScript> pScript(ICode ? ICode->ImageEmission() : nullptr);
                    if (!pScript)
                        std::fprintf(stderr, "direct image failed\n");
                });
            }
            long ColdFaults = 0;
            const double Cold = ColdLoadTime(Shape, Lines, ColdFaults);
            double Luac = 0;
            double LuacFaults = 0;
            if (HaveLuac)
                Luac = LuacTime(Dir, Lua, LuacFaults);
            // The compiler's own share (compile + emit) and the whole pipeline.
            const double FrontPerLine = (Compile + Emit) / SourceLines * 1e6;
            const double PerLine = (Compile + Emit + Assemble) / SourceLines * 1e6;
            const double DirectPerLine = Direct / SourceLines * 1e6;
            const double LoadPerLine = (Compile + Direct) / SourceLines * 1e6;
            const double ColdPerLine = Cold / SourceLines * 1e6;
            const double LuaPerLine = Luac / CountLines(Lua) * 1e6;
            const double FaultsPerKLine = ColdFaults * 1e3 / SourceLines;
            const double LuaFaultsPerKLine = LuacFaults * 1e3 / CountLines(Lua);
            std::printf("%-10s %7zu %9.2fms %9.2fms %9.2fms %9.2fms %9.3fus %9.3fus %9.3fus %9.3fus %9.3fus %9.3fus "
                        "%13.1f %13.1f\n",
                        Shape.Name, SourceLines, Compile * 1e3, Emit * 1e3, Assemble * 1e3, Direct * 1e3, FrontPerLine,
                        PerLine, DirectPerLine, LoadPerLine, ColdPerLine, LuaPerLine, FaultsPerKLine,
                        LuaFaultsPerKLine);
        }
    // The scratch directory holds only the two Lua files of the last run.
    std::remove((std::string(Dir) + "/one.lua").c_str());
    std::remove((std::string(Dir) + "/many.lua").c_str());
    rmdir(Dir);
    return 0;
}
