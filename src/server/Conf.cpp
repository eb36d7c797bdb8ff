#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "App.h"
#include "framework/ControlChars.h"
#include "framework/Logger.h"

namespace
{
// The highest frame rate a setting keeps: the main loop waits in whole
// milliseconds, so any rate above it already means no wait at all, and a
// higher one is cut to it.
constexpr double MAX_CONF_FPS = 1000.0;
// Ports a server can listen on (0 would pick a random port, another for
// TCP than for UDP).
constexpr double MIN_CONF_PORT = 1.0;
constexpr double MAX_CONF_PORT = 65535.0;

// A map name becomes part of a path below "./maps/": only a plain file
// name may reach it.
bool IsPlainFileName(const std::string& Name)
{
    if (Name.empty() || Name.find("..") != std::string::npos)
        return false;
    for (unsigned char c : Name)
        if (!std::isalnum(c) && c != '_' && c != '-' && c != '.')
            return false;
    return true;
}

// The number a whole text reads as (blanks around it allowed); false for
// a text that is not one number, such as "abc", "" or "12abc".
bool ReadNumber(const std::string& Text, double& Number)
{
    const char* Start = Text.c_str();
    char* End = nullptr;
    Number = std::strtod(Start, &End);
    if (End == Start)
        return false;
    while (*End != '\0' && std::isspace(static_cast<unsigned char>(*End)))
        ++End;
    return *End == '\0' && static_cast<size_t>(End - Start) == Text.size();
}
}  // namespace

void cApp::RegisterConf()
{
    m_CVars.RegisterCVar("sv_adminpasswd", "");
    m_CVars.RegisterCVar("sv_maxplayers", 8.0f);
    m_CVars.RegisterCVar("sv_name", "Game Server");
    m_CVars.RegisterCVar("sv_map", "default");
    m_CVars.RegisterCVar("sv_mode", "dm");
    m_CVars.RegisterCVar("sv_limit", 0.0f);
    m_CVars.RegisterCVar("sv_numteams", 2.0f);
    m_CVars.RegisterCVar("sv_resolvehost", 0.0f);
    m_CVars.RegisterCVar("sv_master", 0.0f);
    m_CVars.RegisterCVar("sv_port", 31337.0f);
    m_CVars.RegisterCVar("sv_gamespeed", 1.0f);
    m_CVars.RegisterCVar("sv_fps", 100.0f);
    m_CVars.RegisterCVar("sv_restart", 0.0f);
    m_CVars.RegisterCVar("sv_friendlyfire", 0.0f);
    m_CVars.RegisterCVar("sv_gravity", 200.0f);
    m_CVars.RegisterCVar("sv_jetpack", 300.0f);
    m_CVars.RegisterCVar("sv_jumpvel", 200.0f);
    m_CVars.RegisterCVar("sv_walkspeed", 200.0f);
    m_CVars.RegisterCVar("sv_maxperip", SLOTS_PER_ADDRESS);
}

bool cApp::CheckNumber(const std::string& Name, double Number, float& Value)
{
    auto Refuse = [&](const char* Why)
    {
        g_Logger.LogLine(Name, " refused: ", Number, " ", Why, "\n");
        return false;
    };
    // Above Max the value is cut to it (a variable's integer is its number
    // truncated, so "above" starts at Max + 1).
    auto CutTo = [&](auto Max)
    {
        if (Number < Max + 1.0)
            return;
        g_Logger.LogLine(Name, " is at most ", Max, "\n");
        Number = Max;
    };
    // Every comparison below is on the number as read: a value is converted
    // (to float, and by the readers to an integer) only once it is known to
    // fit. A variable's integer is its number truncated toward zero, so
    // "the integer is at least 1" is "the number is at least 1", and "at
    // most 32" is "below 33".
    if (!std::isfinite(Number) || std::fabs(Number) > static_cast<double>(FLT_MAX))
        return Refuse("is not a finite number");
    if (Name == "sv_maxplayers")
    {
        if (Number < 1.0)
            return Refuse("is below 1");
        CutTo(MAX_PLAYER_SLOTS);
    }
    else if (Name == "sv_maxperip")
    {
        if (Number <= -1.0)
            return Refuse("is below 0");
        CutTo(MAX_PLAYER_SLOTS);
    }
    else if (Name == "sv_numteams" && (Number <= -1.0 || Number >= MAX_CONF_TEAMS + 1.0))
        return Refuse("is outside 0 to 32");
    else if (Name == "sv_port" && (Number < MIN_CONF_PORT || Number >= MAX_CONF_PORT + 1.0))
    {
        static_assert(MAX_CONF_PORT == 65535.0, "the refusal names the range");
        return Refuse("is outside 1 to 65535");
    }
    else if (Name == "sv_fps")
    {
        if (Number < 0)
            return Refuse("is below 0");
        CutTo(MAX_CONF_FPS);
    }
    else if (Name == "sv_gamespeed" && (Number < 0 || Number > MAX_GAME_SPEED))
    {
        static_assert(MAX_GAME_SPEED == 10.0f, "the refusal names the range");
        return Refuse("is outside 0 to 10");
    }
    Value = static_cast<float>(Number);
    return true;
}

void cApp::SetConf(const char* which, const char* val, bool Silent)
{
    const std::string Name = which ? which : "";
    const std::string Value = val ? val : "";
    std::optional<cCVar> Previous = m_CVars.GetCVar(Name);
    if (!Previous)
    {
        if (!Silent)
            g_Logger.LogLine("Unknown cvar \"", Name, "\"\n");
        return;
    }
    if (Name == "sv_mode")
    {
        SetMode(*Previous, Value, Silent);
        return;
    }
    if (Previous->GetType() == CVar_Text)
    {
        if (Name == "sv_map" && !IsPlainFileName(Value))
        {
            g_Logger.LogLine("sv_map refused: \"", Value, "\" is not a plain file name; the map stays\n");
            return;
        }
        if (Name == "sv_map" && !m_Initializing)
        {
            // The running map is dropped only for one that will load.
            const std::string Path = "./maps/" + Value + ".tvw";
            std::string Problem;
            if (!cMap::Check(Path.c_str(), m_MapManager, Problem))
            {
                g_Logger.LogLine("sv_map refused: map file ", Path, ": ", Problem, "; the map stays \"",
                                 m_CVars.GetText(Name), "\"\n");
                return;
            }
        }
        // The password is compared as typed; every other text is shown to
        // players, to server lists or in the log.
        m_CVars.SetText(Name, Name == "sv_adminpasswd" ? Value : BlankControlChars(Value));
        if (!Silent)
        {
            if (Name == "sv_adminpasswd")
                g_Logger.LogLine(Name, " set to \n");
            else
                g_Logger.LogLine(Name, " set to \"", m_CVars.GetText(Name), "\"\n");
        }
    }
    else
    {
        // A text that is not a number would read as 0 (a match limit of 0
        // never ends a match): it is refused, as every value out of range.
        double Read = 0.0;
        if (!ReadNumber(Value, Read))
        {
            g_Logger.LogLine(Name, " refused: \"", Value, "\" is not a number\n");
            return;
        }
        float Number = 0.0f;
        if (!CheckNumber(Name, Read, Number))
            return;
        m_CVars.SetNumber(Name, Number);
        if (!Silent)
            g_Logger.LogLine(Name, " set to ", Number, "\n");
    }

    if (m_Initializing)
        return;

    if (Name == "sv_maxplayers")
    {
        if (!m_pNetwork)
            return;
        const int n = static_cast<Sint16>(static_cast<int>(m_CVars.GetNumber(Name)));
        for (int i = n; i < m_NumClients; ++i)
            if (IsConnected(i))
                Kick(static_cast<Sint16>(i), "Kicked because server closed your spot");
        // Waits for the peer threads of the closed slots.
        m_pNetwork->Resize(static_cast<short>(n));
        // The mode sees the departures now, while the characters still
        // have their names: a carried flag is dropped before its carrier's
        // slot is cleared.
        CurrentMode().Update(0.0f);
        ResizeClients(n);
        SendInit(-1);
        SendMaster();
    }
    else if (Name == "sv_gamespeed")
        SendInit(-1);
    else if (Name == "sv_name")
        SendMaster();
    else if (Name == "sv_port")
    {
        if (!m_pNetwork)
            return;
        if (!m_pNetwork->Listen(this, static_cast<Uint16>(static_cast<int>(m_CVars.GetNumber(Name))),
                                static_cast<short>(static_cast<int>(m_CVars.GetNumber("sv_maxplayers")))))
        {
            g_Logger << "Unable to listen\n";
            return;
        }
        SendMaster();
    }
    else if (Name == "sv_map")
    {
        Restart();
        SendMaster();
    }
    else if (Name == "sv_numteams")
    {
        if (!CurrentMode().Teamplay())
            return;
        m_Teams.SetNumTeams(static_cast<unsigned>(m_CVars.GetNumber(Name)));
        SendInit(-1);
    }
    else if (Name == "sv_master")
    {
        if (m_CVars.GetNumber(Name) == 0)
            m_ServerInfo.CloseMaster();
        else if (m_ServerInfo.ConnectMaster())
            SendMaster();
        else
            g_Logger << "Unable to connect to master server, your server won't be listed on the "
                     << "master server list.\n";
    }
    else if (Name == "sv_fps")
        SetFPS(static_cast<int>(m_CVars.GetNumber(Name)));
    else if (Name == "sv_maxperip" && m_pNetwork)
        m_pNetwork->LimitSlotsPerAddress(static_cast<int>(m_CVars.GetNumber(Name)));
}

void cApp::SetMode(const cCVar& Previous, const std::string& Value, bool Silent)
{
    const std::string Wanted = BlankControlChars(Value);
    int Found = -1;
    std::string Names;
    for (size_t i = 0; i < m_GameModes.size(); ++i)
    {
        if (m_GameModes[i]->ShortName() == Wanted && Found < 0)
            Found = static_cast<int>(i);
        Names += (i ? ", " : "") + m_GameModes[i]->ShortName();
    }
    // A refusal is logged whoever asked (a script as well): the mode is
    // what the administrator or author meant to change.
    if (Found < 0)
    {
        g_Logger.LogLine("sv_mode refused: \"", Wanted, "\" is none of ", Names, "; the mode stays \"",
                         Previous.GetText(), "\"\n");
        return;
    }
    m_CVars.SetText("sv_mode", Wanted);
    const bool WasTeamplay = CurrentMode().Teamplay();
    if (!m_Initializing)
        CurrentMode().Unset();
    const Sint16 Old = m_CurrentGameMode;
    m_CurrentGameMode = static_cast<Sint16>(Found);
    if (!m_Initializing && !CurrentMode().Set())
    {
        CurrentMode().Unset();
        m_CurrentGameMode = Old;
        CurrentMode().Set();
        m_CVars.SetText("sv_mode", Previous.GetText());
        g_Logger.LogLine("sv_mode refused: the map has too few flag points for \"", Wanted, "\"; the mode stays \"",
                         Previous.GetText(), "\"\n");
        return;
    }
    if (!Silent)
        g_Logger.LogLine("sv_mode set to \"", Wanted, "\"\n");
    const bool Teamplay = CurrentMode().Teamplay();
    if (Teamplay == WasTeamplay)
        return;
    if (Teamplay)
    {
        m_Teams.SetNumTeams(static_cast<unsigned>(m_CVars.GetNumber("sv_numteams")));
        SendInit(-1);
        for (int i = 0; i < m_NumClients; ++i)
            if (Slot(i).Valid)
                m_Teams.AutoAssign(Slot(i).Char);  // announces the team itself
    }
    else
    {
        for (int i = 0; i < m_NumClients; ++i)
            if (Slot(i).Valid)
                JoinTeam(Slot(i).Char, nullptr, -1);
        m_Teams.SetNumTeams(0);
        SendInit(-1);
    }
}
