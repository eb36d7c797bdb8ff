/*
 * Runs the server console. A thread reads stdin line by line through a custom stream that also
 * watches a wake-up pipe, parses each line into an sCommand and pushes it to g_CommandList. The
 * main thread's ExecuteCommands drains that queue and dispatches each command to an Execute
 * method. Open must create the pipe before the thread starts reading, and Stop writes a byte to
 * it, joins the thread and closes both ends.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>

#include "App.h"
#include "Console.h"
#include "CommandQueue.h"
#include "framework/Logger.h"
#include "framework/Util.h"

namespace
{
// What a level shows in the move command's lines when there is none.
const char* const NO_LEVEL = "none";

// The arguments in the order they were typed (the parser keeps them in
// reverse).
std::vector<const sArg*> TypedArgs(const sCommand& Command)
{
    // Args[0] is therefore the first word the user typed.
    std::vector<const sArg*> Args;
    for (auto It = Command.Arg.rbegin(); It != Command.Arg.rend(); ++It)
        Args.push_back(&*It);
    return Args;
}

// An argument as the text a configuration variable is set from.
std::string ArgText(const sArg& Arg)
{
    // snprintf truncates rather than overflows. For example, integer 7 becomes "7" and float 2.5
    // becomes "2.500000".
    char Buffer[64];
    switch (Arg.Type)
    {
    case ARG_TYPE_INT: std::snprintf(Buffer, sizeof Buffer, "%i", static_cast<int>(Arg.Long)); return Buffer;
    case ARG_TYPE_FLOAT: std::snprintf(Buffer, sizeof Buffer, "%f", static_cast<double>(Arg.Float)); return Buffer;
    default: return Arg.String;
    }
}

float ArgNumber(const sArg& Arg)
{
    // Any argument that is not a float is read from its Long.
    return Arg.Type == ARG_TYPE_FLOAT ? Arg.Float : static_cast<float>(Arg.Long);
}

std::string LevelName(const cLevel* pLevel)
{
    return pLevel ? pLevel->GetName() : NO_LEVEL;
}

// The console's input, read through a stream of its own whose reads wait
// for the input and for the shutdown's wake-up at once: a console left open
// then cannot keep the thread from being joined. The wake-up reads as the
// end of input.
struct sConsoleSource
{
    int Fd;
    int WakeFd;  // -1: nothing wakes the reader
};

// The read function for the fopencookie stream. A return of 0 is end of file and -1 is an error.
// poll waits with no timeout, and it ignores a WakeFd of -1.
ssize_t ReadConsoleSource(void* pCookie, char* pBuffer, size_t Size)
{
    const sConsoleSource& Source = *static_cast<const sConsoleSource*>(pCookie);
    for (;;)
    {
        pollfd Wait[2] = {{Source.Fd, POLLIN, 0}, {Source.WakeFd, POLLIN, 0}};
        const int Ready = poll(Wait, 2, -1);
        if (Ready < 0 && errno == EINTR)
            continue;
        if (Ready < 0)
            return -1;
        // The wake-up is checked before the input, so a pending wake-up ends reading even when
        // input is also ready.
        if (Wait[1].revents != 0 || (Wait[0].revents & POLLNVAL) != 0)
            return 0;
        const ssize_t Got = read(Source.Fd, pBuffer, Size);
        // A descriptor left non-blocking by someone else waits in poll.
        if (Got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        return Got;
    }
}
}  // namespace

bool cConsole::Open()
{
    // m_Wake[0] is the read end that the reader polls, and m_Wake[1] is the end Stop writes to.
    return pipe2(m_Wake, O_CLOEXEC) == 0;
}

void cConsole::Stop(SDL_Thread*& pThread)
{
    if (pThread)
    {
        const char Wake = 0;
        // The byte is never read, so the pipe stays readable and any later read also ends at once.
        while (write(m_Wake[1], &Wake, 1) < 0 && errno == EINTR)
        {
        }
        SDL_WaitThread(pThread, nullptr);
        pThread = nullptr;
    }
    Close();
}

void cConsole::Close()
{
    // Setting each end to -1 makes a second Close a no-op.
    for (int& Fd : m_Wake)
    {
        if (Fd >= 0)
            close(Fd);
        Fd = -1;
    }
}

// m_Status is 1 while reading, -1 if the stream could not be made, and 0 once reading has ended.
void cConsole::Read(std::FILE* pInput)
{
    sConsoleSource Source{fileno(pInput), m_Wake[0]};
    // Only a read function is supplied, so fclose later leaves stdin's descriptor open. Source
    // lives on this frame until that fclose.
    std::FILE* pSource = fopencookie(&Source, "r", cookie_io_functions_t{ReadConsoleSource, nullptr, nullptr, nullptr});
    m_Status = pSource ? 1 : -1;
    m_Started = true;
    if (!pSource)
        return;
    std::string Line;
    while (m_Running)
    {
        // At the end of input the console is gone for good: stop reading
        // instead of queueing empty lines, and let the server run on.
        if (!ReadInputLine(pSource, Line))
            break;
        // The command returned by GetInput is owned here: the queue stores a copy and the original
        // is freed at the end of the loop.
        std::unique_ptr<sCommand> pCommand(GetInput(Line.c_str()));
        g_CommandList.Push(*pCommand);
        SDL_Delay(CONSOLE_IDLE_MS);
    }
    std::fclose(pSource);
    m_Status = 0;
}

int cApp::CmdThread(void* data)
{
    static_cast<cApp*>(data)->m_Console.Read(stdin);
    return 0;
}

// Returns false on quit, leaving any later commands in the queue. Otherwise it runs until the
// queue is empty.
bool cApp::ExecuteCommands()
{
    sCommand Command;
    while (g_CommandList.Pop(Command))
    {
        const std::vector<const sArg*> Args = TypedArgs(Command);
        switch (Command.Type)
        {
        case COMMAND_TYPE_INVALID: g_Logger << "Invalid command!\n"; break;
        case COMMAND_TYPE_QUIT: return false;
        case COMMAND_TYPE_KICK: ExecuteKick(Args); break;
        case COMMAND_TYPE_HELP:
            // With no argument it shows the general help, with a word it shows that command's
            // help, and with any other argument it shows the help with the flag set.
            if (Args.empty())
                g_Logger << DisplayHelp(COMMAND_TYPE_HELP, false);
            else if (Args[0]->Type == ARG_TYPE_STRING)
                g_Logger << DisplayHelp(GetTypeFromString(Args[0]->String), false);
            else
                g_Logger << DisplayHelp(COMMAND_TYPE_HELP, true);
            break;
        case COMMAND_TYPE_FPS: g_Logger.LogLine("The current FPS is: ", GetFPS(), " frames per second\n"); break;
        case COMMAND_TYPE_NETSTAT: ExecuteNetstat(); break;
        case COMMAND_TYPE_PLAYERS: ExecutePlayers(); break;
        case COMMAND_TYPE_RELOADSCRIPTS: ExecuteReloadScripts(); break;
        case COMMAND_TYPE_RELOADSCRIPT:
        case COMMAND_TYPE_LOADSCRIPT:
        case COMMAND_TYPE_FREESCRIPT: ExecuteScriptAction(Command.Type, Args); break;
        case COMMAND_TYPE_CVAR: ExecuteConf(Args); break;
        case COMMAND_TYPE_MOVE: ExecuteMove(Args); break;
        default:
            // The client's own commands.
            g_Logger << DisplayHelp(COMMAND_TYPE_INVALID, false);
            break;
        }
    }
    return true;
}

void cApp::ExecuteKick(const std::vector<const sArg*>& Args)
{
    // The kick command takes a player and an optional reason.
    if (Args.empty() || Args.size() > 2)
    {
        g_Logger << DisplayHelp(COMMAND_TYPE_KICK, true);
        return;
    }
    const sArg& Player = *Args[0];
    Sint16 Index = -1;
    bool Found = true;
    // For example, 70000 lies outside Sint16 and becomes -1 instead of a wrapped index.
    if (Player.Type == ARG_TYPE_INT)
        // A number beyond any slot must not wrap around onto one.
        Index = Player.Long >= SHRT_MIN && Player.Long <= SHRT_MAX ? static_cast<Sint16>(Player.Long) : -1;
    else if (Player.Type == ARG_TYPE_STRING)
    {
        g_Logger.LogLine("First argument: ", Player.String, "\n");
        Index = GetPlayerFromName(Player.String);
        Found = Index >= 0;
    }
    else
    {
        g_Logger << DisplayHelp(COMMAND_TYPE_KICK, true);
        Found = false;
    }
    if (!Found)
    {
        g_Logger << "Invalid player!\n";
        return;
    }
    // The reason is used only when it is a word.
    const char* pReason = Args.size() == 2 && Args[1]->Type == ARG_TYPE_STRING ? Args[1]->String : nullptr;
    Kick(Index, pReason);
}

void cApp::ExecuteNetstat()
{
    // Without a network, every statistic is zero.
    const sNetworkStats Stats = m_pNetwork ? m_pNetwork->GetStats() : sNetworkStats();
    const Uint64 Received = Stats.MessagesRecieved, Sent = Stats.MessagesSent;
    const Uint64 Total = Received + Sent;
    // Before any message the average has nothing to divide: it shows 0.
    const float Average =
        Total ? (static_cast<float>(Sent) * Stats.AvgSentSize + static_cast<float>(Received) * Stats.AvgRecvSize) /
                    static_cast<float>(Total)
              : 0.0f;
    // The averages are weighted by message count: 10 messages sent averaging 20 bytes and 30
    // received averaging 40 give (200 + 1200) / 40 = 35.
    g_Logger.LogLine("Messages recieved:         ", Received, "\n", "Messages sent:             ", Sent, "\n",
                     "Messages:                  ", Total, "\n", "Average recv message size: ", Stats.AvgRecvSize, "\n",
                     "Average sent message size: ", Stats.AvgSentSize, "\n", "Average message size:      ", Average,
                     "\n", "Bytes recieved: ", Stats.AvgRecvSize * static_cast<float>(Received), "\n",
                     "Bytes sent: ", Stats.AvgSentSize * static_cast<float>(Sent), "\n",
                     "Bytes total: ", static_cast<float>(Total) * Average, "\n");
}

void cApp::ExecutePlayers()
{
    g_Logger << "Players connected:\n";
    // Lists only slots below both sv_maxplayers and the current client count.
    const int Count =
        std::min<int>(static_cast<Sint16>(static_cast<int>(m_CVars.GetNumber("sv_maxplayers"))), m_NumClients);
    for (int i = 0; i < Count; ++i)
    {
        if (!IsConnected(i))
            continue;
        const sClient& Client = Slot(i);
        const cTeam* pTeam = Client.Char.GetTeam();
        g_Logger.LogLine("#", i, ": ", Client.Char.GetName(), ", ", pTeam ? pTeam->GetName() : "No Team",
                         ", Ping: ", Client.Ping.Latency, " ms, Score: ", Client.Char.GetScore(),
                         ", Deaths: ", Client.Char.GetDeaths(), "\n");
    }
}

void cApp::ExecuteReloadScripts()
{
    g_Logger << "Unloading all scripts\n";
    m_ScriptList.clear();
    // The map's scripts went with the rest and are not loaded again.
    m_Map.ForgetScripts();
    g_Logger << "Compiling and initializing scripts"
             << "\n";
    const Uint32 Start = GetTime();
    m_ScriptList.LoadScripts("./serverscriptlist.txt");
    ReloadScriptFunctions();
    g_Logger.LogLine("Compile time: ", static_cast<unsigned>(GetTime() - Start), " ms\n");
}

// Script actions are only appended to m_LoadScript here, not carried out. With no argument nothing
// happens and nothing is logged.
void cApp::ExecuteScriptAction(COMMAND_TYPE Type, const std::vector<const sArg*>& Args)
{
    if (Args.empty())
        return;
    if (Args[0]->Type != ARG_TYPE_STRING)
    {
        g_Logger << DisplayHelp(Type, true);
        return;
    }
    // Typed or sent by an administrator: only names inside the script
    // directory (the check logs a refusal).
    if (!ZOLTC::IsSafeScriptName(Args[0]->String))
        return;
    sLoadScript Action;
    Action.Name = Args[0]->String;
    Action.Action = Type == COMMAND_TYPE_LOADSCRIPT     ? sLoadScript::ACTION_LOAD
                    : Type == COMMAND_TYPE_RELOADSCRIPT ? sLoadScript::ACTION_RELOAD
                                                        : sLoadScript::ACTION_UNLOAD;
    m_LoadScript.push_back(Action);
}

void cApp::ExecuteConf(const std::vector<const sArg*>& Args)
{
    // The name was typed first; the last value word typed is the value.
    const std::string Name = Args.back()->String;
    // With more than one argument the variable is set; otherwise its value is shown. The admin
    // password's value is never printed.
    if (Args.size() > 1)
    {
        SetConf(Name.c_str(), ArgText(*Args[Args.size() - 2]).c_str(), false);
        return;
    }
    const std::optional<cCVar> Variable = m_CVars.GetCVar(Name);
    if (!Variable)
        g_Logger.LogLine("Unknown cvar \"", Name, "\", cannot get data sorry!\n");
    else if (Name == "sv_adminpasswd")
        g_Logger.LogLine(Name, " equals to \n");
    else if (Variable->GetType() == CVar_Text)
        g_Logger.LogLine(Name, " equals to \"", Variable->GetText(), "\"\n");
    else
        g_Logger.LogLine(Name, " equals to ", Variable->GetNumber(), "\n");
}

// The arguments are the player's slot, x, y and an optional level name. An unknown level name
// keeps the current level. The level is switched before the "Old" line is logged, so both lines
// name the new level.
void cApp::ExecuteMove(const std::vector<const sArg*>& Args)
{
    if (Args.size() < 3)
    {
        g_Logger << "Move need moar arguments!\n";
        return;
    }
    const sArg& Player = *Args[0];
    if (Player.Type != ARG_TYPE_INT || Player.Long < 0 || Player.Long >= m_NumClients ||
        !IsConnected(static_cast<int>(Player.Long)))
    {
        g_Logger << "Invalid player!\n";
        return;
    }
    // Both coordinates must be numbers, either integer or float.
    if (Args[1]->Type == ARG_TYPE_STRING || Args[2]->Type == ARG_TYPE_STRING)
    {
        g_Logger << DisplayHelp(COMMAND_TYPE_MOVE, true);
        return;
    }
    sPosition& P = Slot(static_cast<int>(Player.Long)).Char.GetPosition();
    if (Args.size() > 3 && Args[3]->Type == ARG_TYPE_STRING)
        if (cLevel* pLevel = m_MapManager.GetLevel(Args[3]->String))
            P.pLevel = pLevel;
    g_Logger.LogLine("Old: x: ", P.x, ", y: ", P.y, ", Level: ", LevelName(P.pLevel), "\n");
    P.x = ArgNumber(*Args[1]);
    P.y = ArgNumber(*Args[2]);
    g_Logger.LogLine("New: x: ", P.x, ", y: ", P.y, ", Level: ", LevelName(P.pLevel), "\n");
}
