#ifndef TV_ZOLTC_SCRIPTLIST_H
#define TV_ZOLTC_SCRIPTLIST_H

#include <list>
#include <string>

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

    sScript() = default;
    sScript(const std::string& Key, const ZOLT::cScript& Image) : File(Key), Script(Image) {}
    // A copy starts uninitialised, so only the stored entry runs _Shutdown.
    sScript(const sScript& Other) : File(Other.File), Script(Other.Script) {}
    sScript& operator=(const sScript& Other);
    ~sScript() { Free(); }

    // Runs _Shutdown when initialised, then empties the image.
    void Free();
};

// A handle to one function of a registered script; valid until its entry
// is erased or the registry cleared. A null pFunction is unresolved.
struct sScriptFunction
{
    ZOLT::cScript* pScript = nullptr;
    ZOLT::sFuncNode* pFunction = nullptr;

    sScriptFunction() = default;
    sScriptFunction(ZOLT::cScript* Script, ZOLT::sFuncNode* Function) : pScript(Script), pFunction(Function) {}
};

// Longest wall time a script's _Main may run while the script loads: a
// _Main that never ends is stopped and its script skipped, instead of
// holding the program's start-up for ever.
const Uint32 MAIN_LOAD_TIME_LIMIT_MS = 5000;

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
    // the script is logged and not registered.
    bool AddScript(const std::string& Name);
    // The load time limit in milliseconds (MAIN_LOAD_TIME_LIMIT_MS unless
    // set; tests shorten it).
    void SetMainTimeLimit(Uint32 Ms) { m_MainTimeLimit = Ms; }
    iterator GetScript(const char* Key);
    // Resolves "key:function" (function names ignore case).
    sScriptFunction GetFunction(const char* Name);
    // Calls the function with no argument, Arg1, or Arg1 and Arg2, and
    // returns its result as an integer; -1 when the handle is unresolved.
    // A call runs to its end, however long: no time limit applies.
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

private:
    std::list<sScript> m_Script;  // load order; entries never move
    ZOLT::cVirtualMachine& m_VM;
    std::string m_Path;  // ends with '/'
    Uint32 m_MainTimeLimit = MAIN_LOAD_TIME_LIMIT_MS;
};

}  // namespace ZOLTC

#endif
