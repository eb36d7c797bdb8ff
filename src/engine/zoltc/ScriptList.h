#ifndef TV_ZOLTC_SCRIPTLIST_H
#define TV_ZOLTC_SCRIPTLIST_H

#include <list>
#include <string>
#include <vector>

#include "DeDazazoZar/Script.h"
#include "DeDazazoZar/VirtualMachine.h"
#include "framework/Singleton.h"

namespace ZOLTC
{

// Loads dir + name: a ZES image when the file starts with "ZOLT", ZOLT
// source when the name ends in "zss" (any case), assembly text otherwise.
// A new image owned by the caller, or null after the reason was logged.
ZOLT::cScript* LoadScript(const char* Name, std::string Dir);

// Script names from list files, maps and administrators must stay below the
// script directory: no absolute path, no ".." component. Logs the refusal.
bool IsSafeScriptName(const std::string& Name);

// The key of a script file: its name up to the last '.'.
std::string ScriptKey(const std::string& Name);

// One registry entry: key, the entry's own image, and whether _Main ran.
struct sScript
{
    std::string File;
    ZOLT::cScript Script;
    bool Initialized = false;
    // One set of marks (MARK_ bits) per function of the image, by its table
    // position: what the registry learnt about the function while this
    // entry lives. Reloading the script makes a new entry, and so clears
    // them. Sized with the image and never resized after, so handles may
    // point at an element.
    std::vector<Uint8> Marks;

    sScript() = default;
    sScript(const std::string& Key, const ZOLT::cScript& Image) : File(Key), Script(Image) { SizeMarks(); }
    // A copy starts uninitialised, so only the stored entry runs _Shutdown.
    sScript(const sScript& Other) : File(Other.File), Script(Other.Script) { SizeMarks(); }
    sScript& operator=(const sScript& Other);
    ~sScript() { Free(); }

    // Runs _Shutdown when initialised, then empties the image.
    void Free();
    // Cleared marks for every function of the image.
    void SizeMarks() { Marks.assign(Script.m_FuncTable.size(), 0); }
    // The marks of the function pFunction of this entry's image; null when it is not one.
    Uint8* MarkOf(const ZOLT::sFuncNode* pFunction);
};

// A call of the function ran past the call cycle limit: it is not called
// again while its entry lives.
constexpr Uint8 MARK_RAN_AWAY = 1;
// A call or a look-up with another number of arguments than the function
// declares was refused and logged; later ones are refused silently.
constexpr Uint8 MARK_COUNT_REPORTED = 2;

// A look-up that does not check the number of parameters.
constexpr int ANY_PARAM_COUNT = -1;

// A handle to one function of a registered script; valid until its entry
// is erased or the registry cleared. A null pFunction is unresolved.
// pMarks, when set, are the function's marks in its entry (sScript::Marks).
struct sScriptFunction
{
    ZOLT::cScript* pScript = nullptr;
    ZOLT::sFuncNode* pFunction = nullptr;
    Uint8* pMarks = nullptr;

    sScriptFunction() = default;
    sScriptFunction(ZOLT::cScript* Script, ZOLT::sFuncNode* Function, Uint8* FunctionMarks = nullptr)
        : pScript(Script), pFunction(Function), pMarks(FunctionMarks)
    {
    }
    // Resolved, and not given up for running away: what the game calls.
    // A function that ran away counts as unresolved: callers that skip an
    // unresolved function skip it, the others get -1 from CallScript.
    bool Callable() const { return pFunction && !(pMarks && (*pMarks & MARK_RAN_AWAY)); }
};

// Longest wall time a script's _Main may run while the script loads: a
// _Main that never ends is stopped and its script skipped, instead of
// holding the program's start-up for ever.
const Uint32 MAIN_LOAD_TIME_LIMIT_MS = 5000;

// Most instruction cycles one blocking script call (a hook the game waits
// for, or a _Main while its script loads) may run in the server before it is
// abandoned, so that a script that never ends cannot stop the game. The
// bundled content plays its whole wire suite under a limit a thousand times
// lower; this one is a few tenths of a second of one core.
const Uint32 SCRIPT_CALL_CYCLE_LIMIT = 100000000;

// The game's entry point to scripts. No lock of its own: callers hold the
// lock that guards the virtual machine.
class cScriptList : public cSingleton<cScriptList>
{
public:
    using iterator = std::list<sScript>::iterator;

    cScriptList(ZOLT::cVirtualMachine& VM, const std::string& Path);
    ~cScriptList() override;

    // Adds every script a list file names; an unreadable file adds nothing.
    bool LoadScripts(const char* ListFile);
    // Loads one script, registers it under its key and runs its _Main to the
    // end. A _Main still running after the load time limit is stopped, and
    // one ended by a virtual machine fault (a stack overflow) is over too:
    // either way the script is logged and not registered.
    bool AddScript(const std::string& Name);
    // The load time limit in milliseconds (MAIN_LOAD_TIME_LIMIT_MS unless
    // set; tests shorten it).
    void SetMainTimeLimit(Uint32 Ms) { m_MainTimeLimit = Ms; }
    // The most instruction cycles of a call (on the virtual machine) and of
    // a _Main while its script loads; 0, the default, for none. A call that
    // runs past it returns 0 and is logged, and its function is marked and
    // not called again until its script is reloaded.
    void SetCallCycleLimit(Uint32 Cycles);
    iterator GetScript(const char* Key);
    // Resolves "key:function" (function names ignore case). With a
    // parameter count (the arguments the caller will pass), a function that
    // declares another number resolves to nothing, as a missing one does:
    // its parameters would be read from the wrong stack slots. The first
    // such refusal for a function is logged.
    sScriptFunction GetFunction(const char* Name, int ParamCount = ANY_PARAM_COUNT);
    // Calls the function with no argument, Arg1, or Arg1 and Arg2, and
    // returns its result as an integer; -1 when the handle is unresolved,
    // its function ran away before (not Callable) or it declares another
    // number of parameters than the call passes (not run; logged once). A
    // call runs to its end, or to the call cycle limit when one is set
    // (then 0).
    Sint32 CallScript(const sScriptFunction& Function, bool Argument1, Sint32 Arg1, bool Argument2,
                      Sint32 Arg2) const;
    // The integer-and-array form: Arg1 and a caller-owned array.
    Sint32 CallScript(const sScriptFunction& Function, Sint32 Arg1, ZOLT::sArray* pArray) const;

    iterator begin() { return m_Script.begin(); }
    iterator end() { return m_Script.end(); }
    sScript& back() { return m_Script.back(); }
    void clear();
    iterator erase(iterator It) { return m_Script.erase(It); }
    size_t size() const { return m_Script.size(); }
    const std::string& GetPath() const { return m_Path; }

    // Logs, once a second for each script, how many of its warnings and
    // errors the virtual machine left out (cScript::AdmitReport). Called
    // often (each server frame); cheap when nothing was left out.
    void ReportHeld();

private:
    // After a call of Function: a call cut at the cycle limit marks its
    // function and logs it once; returns whether it was cut.
    bool CheckCut(const sScriptFunction& Function) const;
    // Whether Function declares Count parameters; when not, the first
    // refusal is logged (and marked).
    static bool CheckCount(const sScriptFunction& Function, size_t Count);

    std::list<sScript> m_Script;  // load order; entries never move
    ZOLT::cVirtualMachine& m_VM;
    std::string m_Path;  // ends with '/'
    Uint32 m_MainTimeLimit = MAIN_LOAD_TIME_LIMIT_MS;
    Uint32 m_MainCycleLimit = 0;  // 0: none
};

}  // namespace ZOLTC

#endif
