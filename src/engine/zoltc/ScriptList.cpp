/*
 * Loads scripts and keeps them in a list that runs and calls them. LoadScript picks the route from
 * the file: a compiled image by its leading four-byte id, compiled source by a .zss ending, or
 * assembly text otherwise. AddScript names an entry by its key (the name without its extension),
 * takes the loaded image into it and runs _Main under time and cycle bounds. The entry counts as
 * initialised only when _Main ends, and only initialised entries run _Shutdown when freed. Calls
 * go through sScriptFunction handles whose mark bytes hold a per-function record of count reports
 * and runaway calls.
 */
#include "zoltc/ScriptList.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "DeDazazoZar/Assembler.h"
#include "DeDazazoZar/SafeFile.h"
#include "framework/Assert.h"
#include "framework/Logger.h"
#include "framework/Util.h"
#include "zoltc/Compiler.h"

namespace ZOLTC
{

namespace
{
// Case-insensitive match of the last three characters, so "AI.ZSS" and "ai.zss" both pass; names
// shorter than three give false.
bool EndsWithZss(const char* Name)
{
    size_t Len = std::strlen(Name);
    if (Len < 3)
        return false;
    const char* End = Name + Len - 3;
    return (End[0] == 'z' || End[0] == 'Z') && (End[1] == 's' || End[1] == 'S') && (End[2] == 's' || End[2] == 'S');
}

bool StartsWithZesId(const std::string& Path)
{
    // Only a regular file within the image size bound counts; a shorter file fails the four-byte
    // read and gives false.
    int fd = ZOLT::OpenRegularFile(Path.c_str(), ZOLT::ZES_MAX_FILE_SIZE);
    if (fd < 0)
        return false;
    char Id[4];
    ssize_t n = read(fd, Id, 4);
    close(fd);
    return n == 4 && std::memcmp(Id, "ZOLT", 4) == 0;
}

}  // namespace

// The caller owns the script returned; nullptr after a logged failure. A null Name reads the path
// Dir alone.
ZOLT::cScript* LoadScript(const char* Name, std::string Dir)
{
    std::string Path = Dir + (Name ? Name : "");
    if (StartsWithZesId(Path))
    {
        ZOLT::cScript* pScript = new ZOLT::cScript;
        if (!pScript->LoadFromFile(Path.c_str()))
        {
            delete pScript;
            g_Logger << "Unable to load script " << Path << ", sorry!\n";
            return nullptr;
        }
        return pScript;
    }

    // The assembler (whose tables take building) is made only where the
    // load reads assembly text.
    ZOLT::SourceLines Lines;
    long Count = 0;
    if (Name && EndsWithZss(Name))
    {
        cICode* pCode = nullptr;
        {
            // The compiler and the source text are released before the
            // image is built, which can then take their memory.
            cCompiler Compiler;
            std::string Source;
            if (cCompiler::ReadSource(Path.c_str(), Source))
                pCode = Compiler.CompileText(Source.data(), Source.size());
        }
        if (!pCode)
        {
            g_Logger << "Unable to load script source file " << Path << ", sorry!\n";
            return nullptr;
        }
        // The image straight from the intermediate code when it takes
        // the direct route, without the assembler's name tables, which
        // nothing that runs it reads; otherwise through the assembly
        // text, which builds the same image or reports why it cannot.
        if (ZOLT::cScript* pDirect = pCode->ImageEmission(false))
        {
            delete pCode;
            return pDirect;
        }
        std::string Text = pCode->CodeEmission();
        delete pCode;
        if (Text.empty())
        {
            g_Logger << "Unable to load script source file " << Path << ", sorry!\n";
            return nullptr;
        }
        // The emitted text is assembled where it lies; it is split into
        // lines only when a failure shows it.
        ZOLT::cAssembler Assembler;
        // The emitted text is passed as a view, so Text must live until Assemble returns.
        ZOLT::cScript* pScript = Assembler.Assemble(std::string_view(Text));
        if (!pScript)
        {
            g_Logger << "Could not assemble " << Path << ".\n";
            if (Assembler.LoadSourceString(Text.c_str(), Lines, Count))
                for (const std::string& Line : Lines)
                    g_Logger << Line;
            Assembler.FreeSourceFile(Lines, Count);
        }
        return pScript;
    }
    ZOLT::cAssembler Assembler;
    if (!Assembler.LoadSourceFile(Path.c_str(), Lines, Count) || Count == 0)
    {
        g_Logger << "Unable to load script source file " << Path << ", sorry!\n";
        return nullptr;
    }
    ZOLT::cScript* pScript = Assembler.Assemble(Lines, Count);
    if (!pScript)
    {
        g_Logger << "Could not assemble " << Path << ".\n";
        for (const std::string& Line : Lines)
            g_Logger << Line;
    }
    Assembler.FreeSourceFile(Lines, Count);
    return pScript;
}

bool IsSafeScriptName(const std::string& Name)
{
    // Each part between separators is checked, so "ai/../x" fails on its second part, while
    // "ai/..x" and "a/" pass, as the empty last part is not "..".
    bool Safe = !Name.empty() && Name[0] != '/' && Name[0] != '\\';
    if (Safe)
    {
        // Both separators count: names written on other systems use '\'.
        size_t Start = 0;
        while (Start <= Name.size())
        {
            size_t End = Name.find_first_of("/\\", Start);
            if (End == std::string::npos)
                End = Name.size();
            if (Name.compare(Start, End - Start, "..") == 0 && End - Start == 2)
            {
                Safe = false;
                break;
            }
            Start = End + 1;
        }
    }
    if (!Safe)
        g_Logger << "Refused script name " << Name << ": it must be a relative path inside the script directory\n";
    return Safe;
}

std::string ScriptKey(const std::string& Name)
{
    // The key drops everything from the last dot: "boss.zss" and "boss.zes" both give "boss", and
    // a name without a dot is its own key.
    size_t Dot = Name.rfind('.');
    return Dot == std::string::npos ? Name : Name.substr(0, Dot);
}

sScript& sScript::operator=(const sScript& Other)
{
    // Without this guard Free would clear the script before it is copied from itself.
    if (this == &Other)
        return *this;
    // Free runs the old _Shutdown when it was initialised and leaves Initialized false, so the
    // copy never runs _Shutdown until it is initialised anew.
    Free();
    File = Other.File;
    Script = Other.Script;
    SizeMarks();
    return *this;
}

// The mark of a function is found by its index in the function table; a pointer outside the table
// or past the marks gives nullptr.
Uint8* sScript::MarkOf(const ZOLT::sFuncNode* pFunction)
{
    const std::vector<ZOLT::sFuncNode>& Table = Script.m_FuncTable;
    if (!pFunction || Table.empty() || pFunction < Table.data() || pFunction >= Table.data() + Table.size())
        return nullptr;
    const size_t Index = static_cast<size_t>(pFunction - Table.data());
    return Index < Marks.size() ? &Marks[Index] : nullptr;
}

void sScript::Free()
{
    if (Initialized)
    {
        // Cleared first: _Shutdown runs once even if it leads back here.
        Initialized = false;
        // _Shutdown is called with no arguments and only while a script list exists to call it.
        if (ZOLT::sFuncNode* pShutdown = Script.GetFuncByName("_Shutdown"))
            if (cScriptList* pList = cScriptList::GetSingletonPointer())
                pList->CallScript(sScriptFunction(&Script, pShutdown, MarkOf(pShutdown)), false, 0, false, 0);
    }
    Script.Free();
}

cScriptList::cScriptList(ZOLT::cVirtualMachine& VM, const std::string& Path) : m_VM(VM), m_Path(Path)
{
    // Names are joined to the directory by plain concatenation; an empty path becomes "/".
    if (m_Path.empty() || m_Path.back() != '/')
        m_Path += '/';
}

cScriptList::~cScriptList()
{
    clear();
}

void cScriptList::clear()
{
    // Entries go in load order, each running its _Shutdown.
    while (!m_Script.empty())
        m_Script.pop_front();
}

// Always true: a missing or unreadable list means no scripts, and names that fail to load are
// logged and skipped.
bool cScriptList::LoadScripts(const char* ListFile)
{
    std::string Text;
    if (!ListFile || !ZOLT::ReadRegularFile(ListFile, MAX_LIST_FILE_SIZE, Text))
        return true;
    std::string Name;
    for (size_t i = 0; i < Text.size(); ++i)
    {
        char c = Text[i];
        // A lone CR ends a name like LF does, so files written on any system split the same way.
        if (c == '\r')
            c = '\n';
        if (c != '\n')
        {
            Name += c;
            continue;
        }
        // One more line break is taken with this one, as before.
        if (i + 1 < Text.size() && (Text[i + 1] == '\n' || Text[i + 1] == '\r'))
            ++i;
        // An empty line gives an empty name, which AddScript refuses without a report.
        AddScript(Name);
        Name.clear();
    }
    if (!Name.empty())
        AddScript(Name);
    return true;
}

bool cScriptList::AddScript(const std::string& Name)
{
    if (Name.empty())
        return false;
    if (!IsSafeScriptName(Name))
        return false;
    std::string Key = ScriptKey(Name);
    // Duplicates are found by key, so "x.zss" after "x.zes" is refused.
    if (GetScript(Key.c_str()) != m_Script.end())
    {
        g_Logger << "Script " << Name << " already found in the script list!\n";
        return false;
    }
    std::unique_ptr<ZOLT::cScript> pLoaded(LoadScript(Name.c_str(), m_Path));
    if (!pLoaded)
        return false;
    pLoaded->SetName(Name);
    m_Script.emplace_back();
    m_Script.back().File = Key;
    m_Script.back().Script.TakeLoadedImage(*pLoaded);
    // Report limiting is switched on for every script the list holds.
    m_Script.back().Script.LimitReports(true);
    m_Script.back().SizeMarks();

    // Held by position: _Main may add scripts of its own through the host.
    const iterator It = std::prev(m_Script.end());
    sScript& Entry = *It;
    // _Main is started here; the loop below steps the machine five cycles at a time until the
    // instance ends.
    m_VM.InitScript(&Entry.Script);
    bool Faulted = false;
    if (ZOLT::sScriptInstance* pInstance = m_VM.RunScript(&Entry.Script, &Faulted))
    {
        const Uint32 Start = GetTime();
        Uint32 Cycles = 0;
        while (m_VM.IsRunning(pInstance))
        {
            // Time bounds a _Main that pauses; cycles one that computes, the
            // same on every machine.
            const bool TooLong = GetTime() - Start >= m_MainTimeLimit;
            // A cycle limit of zero bounds _Main by time only; m_MainTimeLimit is in milliseconds,
            // and the unsigned difference stays right across a wrap of the clock.
            if (TooLong || (m_MainCycleLimit != 0 && Cycles >= m_MainCycleLimit))
            {
                m_VM.StopInstance(pInstance);
                g_Logger.LogLine("Script ", Name, ": _Main still running after ",
                                 TooLong ? m_MainTimeLimit : m_MainCycleLimit,
                                 TooLong ? " ms" : " instruction cycles", ", script skipped\n");
                m_Script.erase(It); // never initialised: no _Shutdown runs
                return false;
            }
            const Uint32 Ran = m_VM.Execute(5);
            // Saturating sum: with Cycles 0xFFFFFFF0 and Ran 0x20 the count stays at 0xFFFFFFFF
            // instead of wrapping to 0x10 and hiding the limit.
            Cycles = Ran < 0xFFFFFFFFu - Cycles ? Cycles + Ran : 0xFFFFFFFFu;
        }
    }
    if (Faulted)
    {
        // What _Main did not get to set up is missing: the script is not
        // there, as after any other failed load.
        g_Logger.LogLine("Script ", Name, ": _Main was ended by a virtual machine error, script skipped\n");
        m_Script.erase(It);  // never initialised: no _Shutdown runs
        return false;
    }
    // A script whose _Main did not start at all without a fault is kept and marked initialised
    // too.
    Entry.Initialized = true;
    return true;
}

cScriptList::iterator cScriptList::GetScript(const char* Key)
{
    // A linear search by key; a null key finds nothing.
    for (auto It = m_Script.begin(); It != m_Script.end(); ++It)
        if (Key && It->File == Key)
            return It;
    return m_Script.end();
}

sScriptFunction cScriptList::GetFunction(const char* Name, int ParamCount)
{
    // The name takes the form "key:function", the key without extension; parts past the second are
    // ignored.
    std::vector<std::string> Parts = SplitString(Name ? Name : "", ":");
    if (Parts.size() < 2)
        return sScriptFunction();
    auto It = GetScript(Parts[0].c_str());
    if (It == m_Script.end())
        return sScriptFunction();
    ZOLT::sFuncNode* pFunction = It->Script.GetFuncByName(Parts[1].c_str());
    const sScriptFunction Function(&It->Script, pFunction, It->MarkOf(pFunction));
    // A count that does not match makes the handle empty, so the caller sees the function as not
    // found.
    if (pFunction && ParamCount != ANY_PARAM_COUNT && !CheckCount(Function, static_cast<size_t>(ParamCount)))
        return sScriptFunction();
    return Function;
}

// True only on an exact match; a mismatch is logged once per function with marks and on every call
// for a handle without them.
bool cScriptList::CheckCount(const sScriptFunction& Function, size_t Count)
{
    const size_t Declared = Function.pFunction->paramcount;
    if (Declared == Count)
        return true;
    if (Function.pMarks && (*Function.pMarks & MARK_COUNT_REPORTED))
        return false;
    if (Function.pMarks)
        *Function.pMarks |= MARK_COUNT_REPORTED;
    g_Logger.LogLine("Script ", Function.pScript ? Function.pScript->GetName() : std::string(), ": ",
                     Function.pFunction->name, " declares ", Declared, Declared == 1 ? " parameter" : " parameters",
                     " but is called with ", Count, Count == 1 ? " argument" : " arguments",
                     "; it is not called\n");
    return false;
}

void cScriptList::ReportHeld()
{
    const Uint32 Now = GetTime();
    for (sScript& Entry : m_Script)
    {
        // Each script hands over the reports it held back, given the current time.
        const std::string Line = Entry.Script.TakeHeldReports(Now);
        if (!Line.empty())
            g_Logger << Line;
    }
}

void cScriptList::SetCallCycleLimit(Uint32 Cycles)
{
    // One value bounds both _Main in later AddScript calls and every call the machine makes.
    m_MainCycleLimit = Cycles;
    m_VM.SetCallCycleLimit(Cycles);
}

bool cScriptList::CheckCut(const sScriptFunction& Function) const
{
    // Runs after each call: only a call the machine cut short marks the function and logs.
    if (!m_VM.LastCallCut())
        return false;
    const std::string Script = Function.pScript ? Function.pScript->GetName() : std::string();
    if (Function.pMarks)
        *Function.pMarks |= MARK_RAN_AWAY;
    g_Logger.LogLine("Script ", Script, ": ", Function.pFunction->name, " ran past ", m_VM.GetCallCycleLimit(),
                     " instruction cycles and was stopped",
                     Function.pMarks ? "; it is not called again until the script is reloaded\n" : "\n");
    return true;
}

Sint32 cScriptList::CallScript(const sScriptFunction& Function, bool Argument1, Sint32 Arg1, bool Argument2,
                               Sint32 Arg2) const
{
    if (!Function.Callable())
        return -1;
    // An array travels through the overload that takes its address: a
    // 32-bit integer cannot carry one.
    TV_ASSERT(!(!Argument1 && Argument2) && "CallScript: pass arrays through the array form");
    // The arguments give the count checked: two when both flags are set, one with the first, else
    // none.
    if (!CheckCount(Function, Argument2 ? 2 : Argument1 ? 1 : 0))
        return -1;
    ZOLT::sOp Result;
    if (Argument1 && Argument2)
        Result = m_VM.CallFunction(Function.pScript, Function.pFunction, {ZOLT::sOp(Arg1), ZOLT::sOp(Arg2)});
    else if (Argument1)
        Result = m_VM.CallFunction(Function.pScript, Function.pFunction, {ZOLT::sOp(Arg1)});
    else
        Result = m_VM.CallFunction(Function.pScript, Function.pFunction, nullptr, 0);
    // A cut call gives 0, a call refused before it ran gives -1.
    if (CheckCut(Function))
        return 0;
    return static_cast<Sint32>(Result.ToInt());
}

Sint32 cScriptList::CallScript(const sScriptFunction& Function, Sint32 Arg1, ZOLT::sArray* pArray) const
{
    if (!Function.Callable() || !CheckCount(Function, 2))
        return -1;
    // The format "iv" passes the integer first and the array second, matching the two parameters
    // checked above.
    ZOLT::sOp Result = m_VM.CallFunction(Function.pScript, Function.pFunction, "iv", Arg1, pArray);
    if (CheckCut(Function))
        return 0;
    return static_cast<Sint32>(Result.ToInt());
}

}  // namespace ZOLTC
