// The virtual machine against Lua 5.4, each row three ways in one process:
// ZOLT compiled from bench.zss by the project's compiler (what content
// runs), hand-written ZOLT assembly (bench.zas) and idiomatic Lua
// (bench.lua). The sides take turns within every run, only the work is
// inside the clock, each side of a row runs at least RUNS times and for
// at least MIN_SIDE_MS, its best run is reported, and every run's result
// must agree. A second table times calls from C++ against the number of
// globals in the script. A third runs the content-shaped rows of
// content.zss with fused forms on and off against content.lua in Lua 5.4
// and, in a process of its own, in `luajit -joff`.
//
// Usage: vm_bench               all three tables
//        vm_bench --content     the content table alone
//        vm_bench --asm         the compiler's assembly of bench.zss
//                               (--asm content: of content.zss)
//        vm_bench --run F [N]   one call of bench.zss's F (argument N), for a
//                               profiler; --run-unfused the same with fused
//                               forms off, --run-asm the same in bench.zas,
//                               --run-content / --run-plain in content.zss
//                               with fused forms on / off, --run-shapes /
//                               --run-shapes-plain in shapes.zss
//        vm_bench --shapes      the table of shapes.zss against shapes.lua

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <lua5.4/lua.hpp>

#include "DeDazazoZar/Assembler.h"
#include "DeDazazoZar/VirtualMachine.h"
#include "zoltc/Compiler.h"
#include "zoltc/ScriptList.h"

using namespace ZOLT;

namespace
{

constexpr int RUNS = 5;                  // fewest runs a side's figure comes from
constexpr double MIN_SIDE_MS = 300;      // and the least time they add up to, per side
constexpr int MAX_ROUNDS = 1000;         // a bound on the rounds of one row, should a side take no time
constexpr int FIB_N = 32;                // fib(32) = 2178309: about 7 * 10^6 calls
constexpr int CPP_CALLS = 100000;       // calls from C++ per timing of the scaling table
const int GLOBAL_COUNTS[] = {0, 100, 1000, 10000}; // columns of the scaling table

enum SIDE
{
    SIDE_COMPILED,
    SIDE_ASSEMBLY,
    SIDE_LUA,
    SIDE_COUNT
};

using Work = std::function<long long()>;

double TimeMs(const Work& W, long long& Result)
{
    auto t0 = std::chrono::steady_clock::now();
    Result = W();
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// Lua integers are 64-bit; ZOLT's wrap at 32. Sums wrap the same way, so
// results compare as 32-bit.
long long Wrap32(long long v)
{
    return static_cast<Sint32>(static_cast<Uint32>(static_cast<unsigned long long>(v)));
}

// What one side's runs of a row came to.
struct sTimes
{
    double Best = 0;    // ms
    double Median = 0;  // ms
    int Runs = 0;
};

// Runs every side until each has run at least RUNS times and for at
// least MIN_SIDE_MS in all (a row of a few ms is otherwise timed on too
// few runs to hold still on a shared machine), the sides taking turns
// (the first side rotates from round to round). Every run does the same
// work and must give the same result as the side's first. True when
// every run of every side agreed with the others.
bool Measure(const Work (&Sides)[SIDE_COUNT], sTimes (&Times)[SIDE_COUNT], long long (&Result)[SIDE_COUNT])
{
    std::vector<double> Ms[SIDE_COUNT];
    double Total[SIDE_COUNT] = {};
    bool Steady = true;
    for (int r = 0;; ++r)
    {
        bool Enough = r >= RUNS;
        for (int s = 0; s < SIDE_COUNT; ++s)
            Enough = Enough && Total[s] >= MIN_SIDE_MS;
        if (Enough || r >= MAX_ROUNDS)
            break;
        for (int k = 0; k < SIDE_COUNT; ++k)
        {
            int s = (r + k) % SIDE_COUNT;
            long long Got = 0;
            double t = TimeMs(Sides[s], Got);
            if (r == 0)
                Result[s] = Got;
            Steady = Steady && Got == Result[s];
            Ms[s].push_back(t);
            Total[s] += t;
        }
    }
    for (int s = 0; s < SIDE_COUNT; ++s)
    {
        std::vector<double>& v = Ms[s];
        std::sort(v.begin(), v.end());
        Times[s].Runs = static_cast<int>(v.size());
        Times[s].Best = v.front();
        Times[s].Median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    return Steady && Result[SIDE_COMPILED] == Result[SIDE_LUA] && Result[SIDE_ASSEMBLY] == Result[SIDE_LUA];
}

// The Lua function on top of the stack, kept in the registry as content
// would keep a handler: no global lookup per call.
struct sLuaFunc
{
    lua_State* L = nullptr;
    int Ref = LUA_NOREF;

    // Calls with up to two integer arguments; the result as an integer, or
    // the length of a text result.
    long long Call(int Args = 0, lua_Integer a = 0, lua_Integer b = 0) const
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, Ref);
        if (Args > 0)
            lua_pushinteger(L, a);
        if (Args > 1)
            lua_pushinteger(L, b);
        if (lua_pcall(L, Args, 1, 0) != LUA_OK)
        {
            std::fprintf(stderr, "Lua error: %s\n", lua_tostring(L, -1));
            lua_pop(L, 1);
            return -1;
        }
        long long r = lua_type(L, -1) == LUA_TSTRING ? static_cast<long long>(lua_rawlen(L, -1))
                                                      : static_cast<long long>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return r;
    }
};

// Assembles assembly text; null after the assembler's report.
cScript* AssembleText(const std::string& Text)
{
    cAssembler Asm;
    SourceLines Lines;
    long Count = 0;
    if (!Asm.LoadSourceString(Text.c_str(), Lines, Count))
        return nullptr;
    cScript* pScript = Asm.Assemble(Lines, Count);
    Asm.FreeSourceFile(Lines, Count);
    return pScript;
}

// ZOLT source text to assembly text, as the script loader does it.
bool CompileText(const std::string& Source, std::string& Asm)
{
    ZOLTC::cCompiler Compiler;
    std::unique_ptr<ZOLTC::cICode> ICode(Compiler.Compile(ZOLTC::cCompiler::LoadFromMem(Source.c_str())));
    if (!ICode)
        return false;
    Asm = ICode->CodeEmission();
    return true;
}

long long ZoltInt(const sOp& v) { return static_cast<long long>(v.ToInt()); }

// One table of calls from C++ against the number of globals the script
// declares (the compiler's temporaries are locals, so they add none).
bool ScalingTable(cVirtualMachine& VM)
{
    std::printf("\n%-9s %20s %20s %20s  %s\n", "globals", "compiled ns/call", "assembly ns/call", "Lua ns/call",
                "result");
    bool AllMatch = true;
    for (int Globals : GLOBAL_COUNTS)
    {
        std::string Zss, Zas, Lua;
        for (int g = 0; g < Globals; ++g)
        {
            Zss += "var g" + std::to_string(g) + ";\n";
            Zas += "Var g" + std::to_string(g) + "\n";
            Lua += "g" + std::to_string(g) + " = 0\n";
        }
        Zss += "func add(a, b)\n{\n    return a + b;\n}\n";
        Zas += "Func Add2\n{\n    Param a\n    Param b\n    Mov _RetVal, a\n    Add _RetVal, b\n    Ret\n}\n";
        Lua += "local function add(a, b)\n    return a + b\nend\nreturn add\n";

        std::string Compiled;
        if (!CompileText(Zss, Compiled))
            return false;
        std::unique_ptr<cScript> pCompiled(AssembleText(Compiled));
        std::unique_ptr<cScript> pAssembly(AssembleText(Zas));
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        if (!pCompiled || !pAssembly || luaL_dostring(L, Lua.c_str()) != LUA_OK)
        {
            std::fprintf(stderr, "scaling script with %d globals failed to load\n", Globals);
            lua_close(L);
            return false;
        }
        sLuaFunc LuaAdd{L, luaL_ref(L, LUA_REGISTRYINDEX)};
        VM.InitScript(pCompiled.get());
        VM.InitScript(pAssembly.get());

        auto ZoltCalls = [&](cScript* pScript, const char* Name) {
            const sFuncNode* pFunc = pScript->GetFuncByName(Name);
            return [&VM, pScript, pFunc] {
                long long Sum = 0;
                for (int i = 0; i < CPP_CALLS; ++i)
                    Sum += ZoltInt(VM.CallFunction(pScript, pFunc, {sOp(i), sOp(1)}));
                return Sum;
            };
        };
        auto LuaCalls = [&LuaAdd] {
            long long Sum = 0;
            for (int i = 0; i < CPP_CALLS; ++i)
                Sum += LuaAdd.Call(2, i, 1);
            return Sum;
        };
        const Work Sides[SIDE_COUNT] = {ZoltCalls(pCompiled.get(), "add"), ZoltCalls(pAssembly.get(), "Add2"),
                                        LuaCalls};
        sTimes Times[SIDE_COUNT];
        long long Result[SIDE_COUNT];
        bool Match = Measure(Sides, Times, Result);
        AllMatch = AllMatch && Match;
        const double PerCall = 1e6 / CPP_CALLS; // ms to ns per call
        std::printf("%-9d %20.1f %20.1f %20.1f  %lld %s\n", Globals, Times[SIDE_COMPILED].Best * PerCall,
                    Times[SIDE_ASSEMBLY].Best * PerCall, Times[SIDE_LUA].Best * PerCall, Result[SIDE_LUA],
                    Match ? "(all three)" : "MISMATCH");
        std::fflush(stdout);
        lua_close(L);
    }
    return AllMatch;
}

// The host functions of the content rows: one health figure per entity,
// the same C++ array for ZOLT and Lua.
constexpr int HP_SLOTS = 64;
long g_HP[HP_SLOTS];

bool HpSlot(long Id) { return Id >= 0 && Id < HP_SLOTS; }

long HAPI_GetHP(sScriptInstance*, const HostArgs& Args)
{
    long Id = Args[0]->ToInt();
    return HpSlot(Id) ? g_HP[Id] : 0;
}

void HAPI_SetHP(sScriptInstance*, const HostArgs& Args)
{
    long Id = Args[0]->ToInt();
    if (HpSlot(Id))
        g_HP[Id] = Args[1]->ToInt();
}

int Lua_GetHP(lua_State* L)
{
    lua_Integer Id = luaL_checkinteger(L, 1);
    lua_pushinteger(L, HpSlot(Id) ? g_HP[Id] : 0);
    return 1;
}

int Lua_SetHP(lua_State* L)
{
    lua_Integer Id = luaL_checkinteger(L, 1);
    lua_Integer Hp = luaL_checkinteger(L, 2);
    if (HpSlot(Id))
        g_HP[Id] = static_cast<long>(Hp);
    return 0;
}

// One row of content.lua in `luajit -joff`, best of Runs in its own
// process (timed there with os.clock). False when luajit is missing or
// its output is not "ms result".
bool LuaJitRow(const std::string& Dir, const char* Row, int Runs, double& Ms, long long& Result)
{
    std::string Cmd = "luajit -joff '" + Dir + "/content.lua' " + Row + " " + std::to_string(Runs) + " 2>/dev/null";
    FILE* p = popen(Cmd.c_str(), "r");
    if (!p)
        return false;
    char Line[128] = {};
    bool Ok = std::fgets(Line, sizeof(Line), p) != nullptr && std::sscanf(Line, "%lf %lld", &Ms, &Result) == 2;
    return pclose(p) == 0 && Ok;
}

// The content rows: content.zss loaded as content is, once with fused
// forms and once without, against content.lua in the embedded Lua 5.4
// (and luajit when WithJit). True when every side's result agrees.
bool RowTable(cVirtualMachine& VM, cScript* pFused, cScript* pPlain, const std::string& Dir, const char* LuaFile,
              const std::vector<const char*>& Rows, bool WithJit)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "GetHP", Lua_GetHP);
    lua_register(L, "SetHP", Lua_SetHP);
    if (luaL_dofile(L, (Dir + "/" + LuaFile).c_str()) != LUA_OK || !lua_istable(L, -1))
    {
        std::fprintf(stderr, "Lua: %s\n", lua_tostring(L, -1));
        lua_close(L);
        return false;
    }
    // Milliseconds are each side's best run; the ratios are of the bests,
    // then of the medians (the runs' middle, which one lucky run cannot
    // move); runs per side.
    std::printf("\n%-12s %9s %9s %9s %10s %10s %11s %11s %5s %12s  %s\n", "content row", "fused", "plain", "Lua 5.4",
                "fused/Lua", "plain/Lua", "med f/Lua", "med p/Lua", "runs", "luajit -joff", "result");
    bool AllMatch = true;
    for (const char* Row : Rows)
    {
        auto Zolt = [&VM, Row](cScript* pScript) -> Work {
            const sFuncNode* pFunc = pScript->GetFuncByName(Row);
            return [&VM, pScript, pFunc] {
                sOp r = VM.CallFunction(pScript, pFunc, nullptr, 0);
                return r.type == OP_TYPE_STRING ? static_cast<long long>(r.pStringLiteral->size()) : ZoltInt(r);
            };
        };
        lua_getfield(L, -1, Row);
        sLuaFunc F{L, luaL_ref(L, LUA_REGISTRYINDEX)};
        const Work Sides[SIDE_COUNT] = {Zolt(pFused), Zolt(pPlain), [F] { return Wrap32(F.Call()); }};
        sTimes Times[SIDE_COUNT];
        long long Result[SIDE_COUNT];
        bool Match = Measure(Sides, Times, Result);
        double JitMs = 0;
        long long JitResult = 0;
        bool Jit = WithJit && LuaJitRow(Dir, Row, Times[SIDE_LUA].Runs, JitMs, JitResult);
        Match = Match && (!Jit || Wrap32(JitResult) == Result[SIDE_LUA]);
        AllMatch = AllMatch && Match;
        char JitText[32] = "-";
        if (Jit)
            std::snprintf(JitText, sizeof(JitText), "%.1f", JitMs);
        const sTimes& Lua = Times[SIDE_LUA];
        std::printf("%-12s %9.1f %9.1f %9.1f %10.2f %10.2f %11.2f %11.2f %5d %12s  %lld %s\n", Row, Times[0].Best,
                    Times[1].Best, Lua.Best, Times[0].Best / Lua.Best, Times[1].Best / Lua.Best,
                    Times[0].Median / Lua.Median, Times[1].Median / Lua.Median, Lua.Runs, JitText, Result[SIDE_LUA],
                    Match ? "(all)" : "MISMATCH");
        if (!Match)
            std::printf("    fused %lld, plain %lld, Lua %lld, luajit %lld\n", Result[0], Result[1], Result[SIDE_LUA],
                        JitResult);
        std::fflush(stdout);
    }
    lua_close(L);
    return AllMatch;
}

const std::vector<const char*> CONTENT_ROWS = {"records", "byref",  "projectiles", "hostloop", "chat",
                                               "branchy", "qsort", "lookup",      "chase",    "sieve"};
const std::vector<const char*> SHAPE_ROWS = {"dispatch",     "matrix",    "life",      "floodfill", "tree",
                                             "takrow",       "integrate", "tokenizer", "hashtable", "ackermann",
                                             "statemachine", "text",      "volume",    "particles", "roster",
                                             "cells",        "graph",     "names",     "doors"};

bool ContentTable(cVirtualMachine& VM, cScript* pFused, cScript* pPlain, const std::string& Dir)
{
    return RowTable(VM, pFused, pPlain, Dir, "content.lua", CONTENT_ROWS, true);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string Dir = TV_BENCH_DIR;
    if (argc > 1 && std::strcmp(argv[1], "--asm") == 0)
    {
        const char* File = argc > 2 && std::strcmp(argv[2], "content") == 0  ? "/content.zss"
                           : argc > 2 && std::strcmp(argv[2], "shapes") == 0 ? "/shapes.zss"
                                                                              : "/bench.zss";
        ZOLTC::cCompiler Compiler;
        std::unique_ptr<ZOLTC::cICode> ICode(
            Compiler.Compile(ZOLTC::cCompiler::LoadFromFile((Dir + File).c_str())));
        if (!ICode)
            return 1;
        std::fputs(ICode->CodeEmission().c_str(), stdout);
        return 0;
    }

    // The compiled side goes through the script loader, as content does.
    std::unique_ptr<cScript> pCompiled(ZOLTC::LoadScript("bench.zss", Dir + "/"));
    std::unique_ptr<cScript> pAssembly;
    {
        cAssembler Asm;
        SourceLines Lines;
        long Count = 0;
        if (Asm.LoadSourceFile((Dir + "/bench.zas").c_str(), Lines, Count))
            pAssembly.reset(Asm.Assemble(Lines, Count));
        Asm.FreeSourceFile(Lines, Count);
    }
    std::unique_ptr<cScript> pFused(ZOLTC::LoadScript("content.zss", Dir + "/"));
    std::unique_ptr<cScript> pPlain(ZOLTC::LoadScript("content.zss", Dir + "/"));
    std::unique_ptr<cScript> pShapes(ZOLTC::LoadScript("shapes.zss", Dir + "/"));
    std::unique_ptr<cScript> pShapesPlain(ZOLTC::LoadScript("shapes.zss", Dir + "/"));
    if (!pCompiled || !pAssembly || !pFused || !pPlain || !pShapes || !pShapesPlain)
    {
        std::fprintf(stderr, "cannot load bench.zss, bench.zas, content.zss or shapes.zss\n");
        return 1;
    }
    pPlain->SetFastForms(false);
    pShapesPlain->SetFastForms(false);
    cVirtualMachine VM;
    VM.AddHostFuncInt("GetHP", HAPI_GetHP, 1, ARG_TYPE_INT);
    VM.AddHostFuncVoid("SetHP", HAPI_SetHP, 2, ARG_TYPE_INT, ARG_TYPE_INT);
    for (cScript* pScript :
         {pCompiled.get(), pAssembly.get(), pFused.get(), pPlain.get(), pShapes.get(), pShapesPlain.get()})
        VM.InitScript(pScript);
    // content.zss's globals are set by its _Main, as the script loader runs it.
    for (cScript* pScript : {pFused.get(), pPlain.get(), pShapes.get(), pShapesPlain.get()})
        VM.CallFunction(pScript, pScript->GetFuncByName("_Main"), nullptr, 0);

    if (argc > 1 && std::strcmp(argv[1], "--content") == 0)
        return ContentTable(VM, pFused.get(), pPlain.get(), Dir) ? 0 : 1;
    if (argc > 1 && std::strcmp(argv[1], "--shapes") == 0)
        return RowTable(VM, pShapes.get(), pShapesPlain.get(), Dir, "shapes.lua", SHAPE_ROWS, false) ? 0 : 1;

    // One call of one function and nothing else, for a profiler.
    const bool RunContent = argc > 2 && std::strcmp(argv[1], "--run-content") == 0;
    const bool RunPlain = argc > 2 && std::strcmp(argv[1], "--run-plain") == 0;
    const bool RunUnfused = argc > 2 && std::strcmp(argv[1], "--run-unfused") == 0;
    const bool RunShapes = argc > 2 && std::strcmp(argv[1], "--run-shapes") == 0;
    const bool RunShapesPlain = argc > 2 && std::strcmp(argv[1], "--run-shapes-plain") == 0;
    if (argc > 2 && (std::strcmp(argv[1], "--run") == 0 || std::strcmp(argv[1], "--run-asm") == 0 || RunContent ||
                     RunPlain || RunUnfused || RunShapes || RunShapesPlain))
    {
        if (RunUnfused)
            pCompiled->SetFastForms(false);
        cScript* pScript = RunContent       ? pFused.get()
                           : RunPlain       ? pPlain.get()
                           : RunShapes      ? pShapes.get()
                           : RunShapesPlain ? pShapesPlain.get()
                           : std::strcmp(argv[1], "--run-asm") == 0 ? pAssembly.get()
                                                                    : pCompiled.get();
        const sFuncNode* pFunc = pScript->GetFuncByName(argv[2]);
        if (!pFunc)
        {
            std::fprintf(stderr, "no function %s\n", argv[2]);
            return 1;
        }
        sOp r = argc > 3 ? VM.CallFunction(pScript, pFunc, {sOp(std::atoi(argv[3]))})
                         : VM.CallFunction(pScript, pFunc, nullptr, 0);
        std::printf("%s\n", r.ToString().c_str());
        return 0;
    }

    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_dofile(L, (Dir + "/bench.lua").c_str()) != LUA_OK || !lua_istable(L, -1))
    {
        std::fprintf(stderr, "Lua: %s\n", lua_tostring(L, -1));
        return 1;
    }
    auto LuaFunc = [&](const char* Name) {
        lua_getfield(L, -1, Name);
        return sLuaFunc{L, luaL_ref(L, LUA_REGISTRYINDEX)};
    };

    // A row: the compiled function, the assembly function, the Lua entry
    // point, and its argument (-1 for none).
    struct sRow
    {
        const char* Name;
        const char* Compiled;
        const char* Assembly;
        const char* Lua;
        int Arg;
    };
    const sRow Rows[] = {
        {"loop s += i % 7, 3*10^7", "loop", "Loop", "loop", -1},
        {"fib(32), by value", "fib", "Fib", "fib", FIB_N},
        {"fib(32), by reference", "fibref", "FibRef", "fib", FIB_N},
        {"3*10^6 script calls", "calls", "Calls", "calls", -1},
        {"array fill + sum, 4x10^6", "arrays", "Arrays", "arrays", -1},
        {"10^5 string appends", "strings", "Strings", "strings", -1},
        {"10^6 host calls", "hostcalls", "HostCalls", "hostcalls", -1},
    };

    bool AllMatch = true;
    std::printf("%-26s %10s %10s %10s %9s %9s  %s\n", "row", "compiled", "assembly", "Lua", "comp/Lua", "asm/Lua",
                "result");
    for (const sRow& Row : Rows)
    {
        auto Zolt = [&](cScript* pScript, const char* Name) -> Work {
            const sFuncNode* pFunc = pScript->GetFuncByName(Name);
            const int Arg = Row.Arg;
            return [&VM, pScript, pFunc, Arg] {
                sOp r = Arg >= 0 ? VM.CallFunction(pScript, pFunc, {sOp(Arg)}) : VM.CallFunction(pScript, pFunc, nullptr, 0);
                return r.type == OP_TYPE_STRING ? static_cast<long long>(r.pStringLiteral->size()) : ZoltInt(r);
            };
        };
        sLuaFunc F = LuaFunc(Row.Lua);
        const int Arg = Row.Arg;
        const Work Sides[SIDE_COUNT] = {Zolt(pCompiled.get(), Row.Compiled), Zolt(pAssembly.get(), Row.Assembly),
                                        [F, Arg] { return Wrap32(Arg >= 0 ? F.Call(1, Arg) : F.Call()); }};
        sTimes Times[SIDE_COUNT];
        long long Result[SIDE_COUNT];
        bool Match = Measure(Sides, Times, Result);
        AllMatch = AllMatch && Match;
        std::printf("%-26s %10.1f %10.1f %10.1f %9.2f %9.2f  %lld %s\n", Row.Name, Times[SIDE_COMPILED].Best,
                    Times[SIDE_ASSEMBLY].Best, Times[SIDE_LUA].Best, Times[SIDE_COMPILED].Best / Times[SIDE_LUA].Best,
                    Times[SIDE_ASSEMBLY].Best / Times[SIDE_LUA].Best, Result[SIDE_LUA], Match ? "(all three)" : "MISMATCH");
        if (!Match)
            std::printf("    compiled %lld, assembly %lld, Lua %lld\n", Result[SIDE_COMPILED],
                        Result[SIDE_ASSEMBLY], Result[SIDE_LUA]);
        std::fflush(stdout);
    }
    lua_close(L);
    AllMatch = ScalingTable(VM) && AllMatch;
    AllMatch = ContentTable(VM, pFused.get(), pPlain.get(), Dir) && AllMatch;
    AllMatch = RowTable(VM, pShapes.get(), pShapesPlain.get(), Dir, "shapes.lua", SHAPE_ROWS, false) && AllMatch;
    return AllMatch ? 0 : 1;
}
