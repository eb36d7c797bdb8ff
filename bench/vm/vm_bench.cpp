// The virtual machine against Lua 5.4: the same algorithms (bench.zas,
// bench.lua), each timed as best of 5 with only the work inside the
// clock, each result checked against the other side. Prints one table.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <lua5.4/lua.hpp>

#include "DeDazazoZar/Assembler.h"
#include "DeDazazoZar/VirtualMachine.h"

using namespace ZOLT;

namespace
{

constexpr int RUNS = 5;          // best of
constexpr int FIB_N = 27;        // fib(27) = 196418
constexpr int CALLS = 100000;    // CallFunction calls of the calls row

struct sRow
{
    const char* Name;
    std::function<long long()> Zolt;
    std::function<long long()> Lua;
};

double TimeMs(const std::function<long long()>& Work, long long& Result)
{
    auto t0 = std::chrono::steady_clock::now();
    Result = Work();
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// Lua integers are 64-bit; ZOLT's wrap at 32. Results compare as 32-bit.
long long Wrap32(long long v)
{
    return static_cast<Sint32>(static_cast<Uint32>(static_cast<unsigned long long>(v)));
}

long long LuaCall(lua_State* L, const char* Func, int Arg = -1)
{
    lua_getglobal(L, Func);
    int Args = 0;
    if (Arg >= 0)
    {
        lua_pushinteger(L, Arg);
        Args = 1;
    }
    if (lua_pcall(L, Args, 1, 0) != LUA_OK)
    {
        std::fprintf(stderr, "Lua error: %s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
        return -1;
    }
    long long r = lua_isstring(L, -1) && !lua_isnumber(L, -1) ? static_cast<long long>(lua_rawlen(L, -1))
                                                              : static_cast<long long>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return r;
}

} // namespace

int main()
{
    std::string Dir = TV_BENCH_DIR;
    cAssembler Asm;
    SourceLines Lines;
    long Count = 0;
    if (!Asm.LoadSourceFile((Dir + "/bench.zas").c_str(), Lines, Count))
    {
        std::fprintf(stderr, "cannot read bench.zas\n");
        return 1;
    }
    cScript* pScript = Asm.Assemble(Lines, Count);
    Asm.FreeSourceFile(Lines, Count);
    if (!pScript)
        return 1;
    cVirtualMachine VM;
    VM.InitScript(pScript);
    auto Func = [&](const char* Name) { return pScript->GetFuncByName(Name); };

    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_dofile(L, (Dir + "/bench.lua").c_str()) != LUA_OK)
    {
        std::fprintf(stderr, "Lua: %s\n", lua_tostring(L, -1));
        return 1;
    }

    std::vector<sRow> Rows = {
        {"while loop, 10^7 steps", [&] { return (long long)VM.CallFunction(pScript, Func("Loop"), "").ToInt(); },
         [&] { return Wrap32(LuaCall(L, "Loop")); }},
        {"recursive fib(27)", [&] { return (long long)VM.CallFunction(pScript, Func("Fib"), "i", FIB_N).ToInt(); },
         [&] { return LuaCall(L, "Fib", FIB_N); }},
        {"10^5 string appends",
         [&] { return (long long)VM.CallFunction(pScript, Func("Strings"), "").ToString().size(); },
         [&] { return LuaCall(L, "Strings"); }},
        {"10^6 array fill + sum", [&] { return (long long)VM.CallFunction(pScript, Func("ArraySum"), "").ToInt(); },
         [&] { return Wrap32(LuaCall(L, "ArraySum")); }},
        {"10^6 built-in host calls",
         [&] { return (long long)VM.CallFunction(pScript, Func("HostCalls"), "").ToInt(); },
         [&] { return LuaCall(L, "HostCalls"); }},
        {"10^5 calls from C++",
         [&] {
             const sFuncNode* pAdd = Func("Add2");
             long long Sum = 0;
             for (int i = 0; i < CALLS; ++i)
                 Sum += VM.CallFunction(pScript, pAdd, {sOp(i), sOp(1)}).ToInt();
             return Sum;
         },
         [&] {
             long long Sum = 0;
             for (int i = 0; i < CALLS; ++i)
             {
                 lua_getglobal(L, "Add2");
                 lua_pushinteger(L, i);
                 lua_pushinteger(L, 1);
                 lua_call(L, 2, 1);
                 Sum += lua_tointeger(L, -1);
                 lua_pop(L, 1);
             }
             return Sum;
         }},
    };

    bool AllMatch = true;
    std::printf("%-28s %10s %10s %8s  %s\n", "benchmark", "ZOLT ms", "Lua ms", "ratio", "result");
    for (const sRow& Row : Rows)
    {
        // The two sides take turns, so a busy machine slows both alike.
        long long Rz = 0, Rl = 0;
        double Tz = 1e300, Tl = 1e300;
        for (int i = 0; i < RUNS; ++i)
        {
            Tz = std::min(Tz, TimeMs(Row.Zolt, Rz));
            Tl = std::min(Tl, TimeMs(Row.Lua, Rl));
        }
        bool Match = Rz == Rl;
        AllMatch = AllMatch && Match;
        std::printf("%-28s %10.2f %10.2f %8.2f  %lld %s\n", Row.Name, Tz, Tl, Tz / Tl, Rz,
                    Match ? "(both)" : "MISMATCH with Lua");
        std::fflush(stdout);
    }
    lua_close(L);
    delete pScript;
    return AllMatch ? 0 : 1;
}
