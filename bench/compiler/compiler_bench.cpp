// Compiler benchmark: the load of a ZOLT script in a fresh process (read
// the file, compile it, make the image and release it, as the game loads a
// script from its list: load_script) against "luac5.4 -p" on a Lua file of
// the same shape, also started fresh for every run, per source line, for
// four source shapes at doubling sizes.
//
//   compiler_bench [max-lines [min-lines]]   (default 256000 and 1000)
//   compiler_bench --warm [max [min]]        (in-process breakdown: compile, emit, assemble, direct image)
//   compiler_bench --once shape lines        (one untimed run of the text route, for a profiler)
//   compiler_bench --once-direct shape lines (the same for the loading route)
//   compiler_bench --write shape lines dir   (writes dir/shape.zss and dir/shape.lua, for zoltc, luac or massif)
//
// Per line: the median CPU time (user + system, from the finished
// process's rusage) of the runs on the file less the median of the same
// program's runs on an empty file, over the file's lines; the empty runs
// take out each program's own start-up and exit. The four series of a row
// run interleaved, so a change in the machine's load falls on all alike.
// CPU time, not wall time, is the figure: on a shared machine the wall
// time of a short process is mostly waiting for a core (the wall columns
// show it, taken the same way). Faults: the minor page faults (each a
// fresh page the kernel had to supply), taken the same way.
//
// The globals shape declares one variable a line, so it stops at the
// script's limit on global variables (ZOLTC::MAX_SCOPE_VARIABLES); larger
// sizes of it are skipped.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <spawn.h>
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

// One program run in a fresh process, as a user or a game meets it.
struct sRun
{
    double Wall = 0;  // from the start to the end of the wait
    double Cpu = 0;   // the process's user and system time
    long Faults = 0;  // its minor page faults
};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

// Runs Argv with its output thrown away; false when it cannot start or
// does not end with status 0.
bool Spawn(const std::vector<std::string>& Argv, sRun& Out)
{
    std::vector<char*> Args;
    for (const std::string& a : Argv)
        Args.push_back(const_cast<char*>(a.c_str()));
    Args.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
    const Clock::time_point t0 = Clock::now();
    pid_t Child = 0;
    const int Error = posix_spawnp(&Child, Args[0], &Actions, nullptr, Args.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    if (Error != 0)
        return false;
    int Status = 0;
    rusage Usage;
    if (wait4(Child, &Status, 0, &Usage) != Child)
        return false;
    Out.Wall = Seconds(t0, Clock::now());
    Out.Cpu = Seconds(Usage.ru_utime) + Seconds(Usage.ru_stime);
    Out.Faults = Usage.ru_minflt;
    return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

// "load_script --serve": each load in a fresh child of a process that has
// loaded nothing (see load_script.cpp).
class cLoadServer
{
public:
    bool Start(const std::string& Loader)
    {
        int In[2], Out[2];
        if (pipe(In) != 0 || pipe(Out) != 0)
            return false;
        m_Pid = fork();
        if (m_Pid < 0)
            return false;
        if (m_Pid == 0)
        {
            dup2(In[0], 0);
            dup2(Out[1], 1);
            const int Null = open("/dev/null", O_WRONLY);
            dup2(Null, 2);
            for (int fd : {In[0], In[1], Out[0], Out[1], Null})
                close(fd);
            execl(Loader.c_str(), Loader.c_str(), "--serve", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(In[0]);
        close(Out[1]);
        m_pTo = fdopen(In[1], "w");
        m_pFrom = fdopen(Out[0], "r");
        return m_pTo && m_pFrom;
    }
    ~cLoadServer()
    {
        if (m_pTo)
            std::fclose(m_pTo); // the server ends at the end of its input
        if (m_pFrom)
            std::fclose(m_pFrom);
        if (m_Pid > 0)
            waitpid(m_Pid, nullptr, 0);
    }
    bool Run(const std::string& Path, sRun& Out)
    {
        int Status = -1;
        if (std::fprintf(m_pTo, "%s\n", Path.c_str()) < 0 || std::fflush(m_pTo) != 0)
            return false;
        return std::fscanf(m_pFrom, "%lf %lf %ld %d", &Out.Wall, &Out.Cpu, &Out.Faults, &Status) == 4 &&
               Status == 0;
    }

private:
    pid_t m_Pid = -1;
    FILE* m_pTo = nullptr;
    FILE* m_pFrom = nullptr;
};

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs of each of the four programs of one row, interleaved so that a
// change in the machine's load falls on all four alike.
const int MIN_FRESH_RUNS = 11;
const int MAX_FRESH_RUNS = 301;
// Runs go on until the four series together took this long.
const double MIN_FRESH_SECONDS = 2.0;

struct sFresh
{
    double Cpu = 0;    // median CPU time of the runs on the file less that on the empty file
    double Wall = 0;   // the same for the wall time
    double Faults = 0; // the same for the minor page faults
    int Runs = 0;
};

// The loads of Zolt and Lua and of an empty file of each kind.
bool FreshPair(cLoadServer& Loader, const std::string& Zolt, const std::string& ZoltEmpty, const std::string& Lua,
               const std::string& LuaEmpty, sFresh& Z, sFresh& L)
{
    std::vector<double> Cpu[4], Wall[4], Faults[4];
    double Total = 0;
    int Runs = 0;
    for (; Runs < MAX_FRESH_RUNS && (Runs < MIN_FRESH_RUNS || Total < MIN_FRESH_SECONDS); ++Runs)
        for (int k = 0; k < 4; ++k)
        {
            sRun r;
            const bool Ok = k == 0   ? Loader.Run(Zolt, r)
                            : k == 1 ? Loader.Run(ZoltEmpty, r)
                                     : Spawn({"luac5.4", "-p", k == 2 ? Lua : LuaEmpty}, r);
            if (!Ok)
            {
                std::fprintf(stderr, "%s failed on %s\n", k < 2 ? "load_script" : "luac5.4",
                             (k == 0 ? Zolt : k == 1 ? ZoltEmpty : k == 2 ? Lua : LuaEmpty).c_str());
                return false;
            }
            Cpu[k].push_back(r.Cpu);
            Wall[k].push_back(r.Wall);
            Faults[k].push_back(static_cast<double>(r.Faults));
            Total += r.Wall;
        }
    Z = {Median(Cpu[0]) - Median(Cpu[1]), Median(Wall[0]) - Median(Wall[1]), Median(Faults[0]) - Median(Faults[1]),
         Runs};
    L = {Median(Cpu[2]) - Median(Cpu[3]), Median(Wall[2]) - Median(Wall[3]), Median(Faults[2]) - Median(Faults[3]),
         Runs};
    return true;
}

bool WriteFile(const std::string& Path, const std::string& Text)
{
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out << Text;
    return static_cast<bool>(Out);
}

// The loader beside this program (both are built into the same directory).
std::string LoaderPath()
{
    char Self[4096];
    const ssize_t n = readlink("/proc/self/exe", Self, sizeof(Self) - 1);
    if (n <= 0)
        return "load_script";
    Self[n] = 0;
    std::string Path = Self;
    return Path.substr(0, Path.rfind('/') + 1) + "load_script";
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
        // Without the assembler's tables, which a load does not make.
        std::unique_ptr<ZOLT::cScript> pScript(ICode->ImageEmission(false));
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

// The fresh-process table: the loader and luac on files of each shape and
// size, each less its run on an empty file.
int Fresh(int MinLines, int MaxLines)
{
    if (std::system("luac5.4 -v >/dev/null 2>&1") != 0)
    {
        std::fprintf(stderr, "luac5.4 is needed (apt-get install lua5.4)\n");
        return 1;
    }
    char Dir[] = "/tmp/zoltc_bench_XXXXXX";
    if (!mkdtemp(Dir))
        return 1;
    const std::string D = Dir;
    if (!WriteFile(D + "/empty.zss", "") || !WriteFile(D + "/empty.lua", ""))
        return 1;
    cLoadServer Loader;
    if (!Loader.Start(LoaderPath()))
        return 1;
    std::printf("| shape | lines | ZOLT CPU µs/line | luac CPU µs/line | ZOLT / luac | ZOLT wall µs/line | "
                "luac wall µs/line | ZOLT faults/kline | luac faults/kline | runs | load average |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const sShape& Shape : Shapes())
        for (int Lines = MinLines; Lines <= MaxLines; Lines *= 2)
        {
            if (Shape.MaxLines > 0 && Lines > Shape.MaxLines)
                continue;
            std::string Zolt, Lua;
            Shape.Make(Lines, Zolt, Lua);
            if (!WriteFile(D + "/shape.zss", Zolt) || !WriteFile(D + "/shape.lua", Lua))
                return 1;
            double Load[1] = {0};
            getloadavg(Load, 1);
            sFresh Z, L;
            if (!FreshPair(Loader, D + "/shape.zss", D + "/empty.zss", D + "/shape.lua", D + "/empty.lua", Z, L))
                return 1;
            const double ZLines = static_cast<double>(CountLines(Zolt));
            const double LLines = static_cast<double>(CountLines(Lua));
            const double ZPerLine = Z.Cpu / ZLines * 1e6, LPerLine = L.Cpu / LLines * 1e6;
            std::printf("| %s | %.0f | %.3f | %.3f | %.2f | %.3f | %.3f | %.1f | %.1f | %d | %.1f |\n", Shape.Name,
                        ZLines, ZPerLine, LPerLine, LPerLine > 0 ? ZPerLine / LPerLine : 0.0, Z.Wall / ZLines * 1e6,
                        L.Wall / LLines * 1e6, Z.Faults * 1e3 / ZLines, L.Faults * 1e3 / LLines, Z.Runs, Load[0]);
            std::fflush(stdout);
        }
    for (const char* f : {"/empty.zss", "/empty.lua", "/shape.zss", "/shape.lua"})
        std::remove((D + f).c_str());
    rmdir(Dir);
    return 0;
}

// The in-process breakdown: compile, emission and assembly (what zoltc
// does) and the direct image (the loading route), each the best of
// repeated runs in this process.
int Warm(int MinLines, int MaxLines)
{
    std::printf("%-10s %7s %11s %11s %11s %11s %11s %11s\n", "shape", "lines", "compile", "emit", "assemble",
                "direct", "text/line", "load/line");
    for (const sShape& Shape : Shapes())
        for (int Lines = MinLines; Lines <= MaxLines; Lines *= 2)
        {
            if (Shape.MaxLines > 0 && Lines > Shape.MaxLines)
                continue;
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
                    std::unique_ptr<ZOLT::cScript> pScript(ICode ? ICode->ImageEmission(false) : nullptr);
                    if (!pScript)
                        std::fprintf(stderr, "direct image failed\n");
                });
            }
            std::printf("%-10s %7zu %9.2fms %9.2fms %9.2fms %9.2fms %9.3fus %9.3fus\n", Shape.Name, SourceLines,
                        Compile * 1e3, Emit * 1e3, Assemble * 1e3, Direct * 1e3,
                        (Compile + Emit + Assemble) / SourceLines * 1e6, (Compile + Direct) / SourceLines * 1e6);
        }
    return 0;
}

int main(int argc, char** argv)
{
    const std::string Mode = argc > 1 ? argv[1] : "";
    if ((Mode == "--once" || Mode == "--once-direct") && argc == 4)
    {
        for (const sShape& Shape : Shapes())
            if (Shape.Name == std::string(argv[2]))
                return RunOnce(Shape, std::atoi(argv[3]), Mode == "--once-direct");
        std::fprintf(stderr, "unknown shape %s\n", argv[2]);
        return 2;
    }
    if (Mode == "--write" && argc == 5)
    {
        for (const sShape& Shape : Shapes())
            if (Shape.Name == std::string(argv[2]))
            {
                std::string Zolt, Lua;
                Shape.Make(std::atoi(argv[3]), Zolt, Lua);
                const std::string Base = std::string(argv[4]) + "/" + Shape.Name;
                return WriteFile(Base + ".zss", Zolt) && WriteFile(Base + ".lua", Lua) ? 0 : 1;
            }
        std::fprintf(stderr, "unknown shape %s\n", argv[2]);
        return 2;
    }
    const bool InProcess = Mode == "--warm";
    const int a = InProcess ? 2 : 1;
    const int MaxLines = argc > a ? std::atoi(argv[a]) : 256000;
    const int MinLines = std::max(1, argc > a + 1 ? std::atoi(argv[a + 1]) : 1000);
    return InProcess ? Warm(MinLines, MaxLines) : Fresh(MinLines, MaxLines);
}
