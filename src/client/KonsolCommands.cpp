// Commands typed into the client's console: carried out at once on the
// main thread (the console widget calls back while it handles a key), and
// answered on the console.
#include <cstdio>
#include <memory>

#include "App.h"
#include "Commands.h"
#include "Level.h"
#include "framework/Logger.h"
#include "framework/Util.h"

namespace
{
// The parser keeps arguments last first; these are in typed order.
std::vector<const sArg*> TypedArgs(const sCommand& Command)
{
    // Reverses the parser's order so Args[0] is the first word typed; the pointers refer into
    // Command.Arg and stay valid only while the command lives.
    std::vector<const sArg*> Args;
    for (auto It = Command.Arg.rbegin(); It != Command.Arg.rend(); ++It)
        Args.push_back(&*It);
    return Args;
}

// The name up to its last ".", under which the script list keeps it.
std::string ScriptKeyOf(const std::string& Name)
{
    // Example: "maps/a.zs" gives "maps/a", "a.b.c" gives "a.b", and a name with no dot is kept
    // whole.
    const size_t Dot = Name.rfind('.');
    return Dot == std::string::npos ? Name : Name.substr(0, Dot);
}

std::string LoadScript(ZOLTC::cScriptList& Scripts, const std::string& Name)
{
    // AddScript gets the name as typed, extension included, while unloading looks it up by
    // ScriptKeyOf.
    if (Scripts.AddScript(Name))
        return "Loaded script " + Name + " successfully";
    return "Failed to load script " + Name;
}

std::string UnloadScript(ZOLTC::cScriptList& Scripts, const std::string& Name)
{
    auto It = Scripts.GetScript(ScriptKeyOf(Name).c_str());
    if (It == Scripts.end())
        return "Could not find script " + Name + " to unload";
    Scripts.erase(It);
    return "Unloaded script " + Name + " successfully";
}
}  // namespace

void cApp::KonsolCommand(long App, const std::string& Line)
{
    cApp& Self = From(App);
    // The parsed command is owned here and freed at return, after every use of Args.
    std::unique_ptr<sCommand> pCommand(GetInput(Line.c_str()));
    const std::vector<const sArg*> Args = TypedArgs(*pCommand);
    const COMMAND_TYPE Type = pCommand->Type;
    // True when the first typed argument is a word; the help, script and name branches test it.
    const bool WordArg = !Args.empty() && Args[0]->Type == ARG_TYPE_STRING;
    std::string Output;
    switch (Type)
    {
    case COMMAND_TYPE_INVALID:
        Output = "Invalid command!";
        break;
    case COMMAND_TYPE_HELP:
        // No argument gives general help, a word gives that command's help, and any other argument
        // calls DisplayHelp with its flag set.
        if (Args.empty())
            Output = DisplayHelp(COMMAND_TYPE_HELP, false);
        else if (WordArg)
            Output = DisplayHelp(GetTypeFromString(Args[0]->String), false);
        else
            Output = DisplayHelp(COMMAND_TYPE_HELP, true);
        break;
    case COMMAND_TYPE_PLAYERS:
        Output = "Players connected:\n";
        // Characters with no level are skipped, so the numbers shown are m_Char indices and may
        // have gaps.
        for (size_t i = 0; i < Self.m_Char.size(); ++i)
        {
            const cChar& Char = Self.m_Char[i];
            if (!Char.GetPosition().pLevel)
                continue;
            Output += "#" + std::to_string(i) + ": " + Char.GetName() + ", " +
                      (Char.GetTeam() ? Char.GetTeam()->GetName() : std::string("No Team")) +
                      ", Score: " + std::to_string(Char.GetScore()) + ", Deaths: " + std::to_string(Char.GetDeaths()) +
                      "\n";
        }
        break;
    case COMMAND_TYPE_RELOADSCRIPTS:
    {
        g_Logger << "Unloading all scripts\n";
        // Clears every script before reloading the list; this branch reports its progress and
        // timing to the logger rather than in Output.
        Self.m_ScriptList.clear();
        g_Logger << "Compiling and initializing scripts" << "\n";
        const Uint32 Start = GetTime();
        Self.m_ScriptList.LoadScripts("./scriptlist.txt");
        g_Logger << "Compile time: " << static_cast<unsigned>(GetTime() - Start) << " ms\n";
        break;
    }
    case COMMAND_TYPE_RELOADSCRIPT:
    case COMMAND_TYPE_LOADSCRIPT:
    case COMMAND_TYPE_FREESCRIPT:
        if (!WordArg)
        {
            Output = DisplayHelp(Type, true);
            break;
        }
        // Reload runs both steps, and its Output ends as the load message, replacing the unload
        // one; free only unloads and load only loads.
        if (Type != COMMAND_TYPE_LOADSCRIPT)
            Output = UnloadScript(Self.m_ScriptList, Args[0]->String);
        if (Type != COMMAND_TYPE_FREESCRIPT)
            Output = LoadScript(Self.m_ScriptList, Args[0]->String);
        break;
    case COMMAND_TYPE_NAME:
    {
        if (!WordArg)
        {
            Output = DisplayHelp(Type, true);
            break;
        }
        // The new name goes to the server in a profile message and is also shown in the name
        // field.
        cSerializer Profile;
        PutProfileToServer(Profile, Args[0]->String);
        Self.m_Network.SendData(Profile, Msg_Profile, 0, false, false);
        Self.m_GUIName.SetText(Args[0]->String);
        break;
    }
    case COMMAND_TYPE_MYPOS:
    {
        // Before a game there is no own character to tell of.
        if (Self.m_MyNr < 0 || static_cast<size_t>(Self.m_MyNr) >= Self.m_Char.size())
        {
            Output = "Your position: none";
            break;
        }
        const sPosition& Pos = Self.m_Char[Self.m_MyNr].GetPosition();
        char Text[160];
        std::snprintf(Text, sizeof Text, "Your position: (%f, %f), Camera; (%f, %f)", Pos.x, Pos.y,
                      Self.m_Camera.x, Self.m_Camera.y);
        Output = Text;
        break;
    }
    case COMMAND_TYPE_SHOWBINDINGS:
        Self.m_ShowBindings = !Self.m_ShowBindings;
        break;
    case COMMAND_TYPE_MUSICVOLUME:
        // Only an integer argument sets the volume; anything else shows this command's help.
        if (Args.empty() || Args[0]->Type != ARG_TYPE_INT)
            Output = DisplayHelp(Type, true);
        else
            Self.m_SoundManager.MusicVolume(static_cast<int>(Args[0]->Long));
        break;
    case COMMAND_TYPE_NOBG:
        Self.m_DisplayBG = !Self.m_DisplayBG;
        break;
    default:
        // The server's commands.
        Output = DisplayHelp(COMMAND_TYPE_INVALID, false);
        break;
    }
    // Every branch reaches this line, and its Output is added to the console.
    Self.m_GUIKonsol.AddString(Output);
}
