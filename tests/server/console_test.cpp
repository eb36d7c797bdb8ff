// The helpers first: the framework's byte-order functions share their names
// with the C library's macros.
#include "server_helpers.h"

#include <sys/wait.h>

#include <algorithm>
#include <regex>

#include "CommandQueue.h"
#include "server_combat_helpers.h"
#include "support/FreePort.h"

namespace
{
// The help and error texts exactly as the server prints them, spelling included, so a change to
// any of them shows up here.
const char* const HELP_HELP =
    "Displays help about a specific command. If a command's argument\n"
    "has a star (*), it is required that you pass that argument.\nUsage:\nhelp [command]\n";
const char* const HELP_KICK = "Kick a player, usage:\nkick *[name/index] [reason]\n";
const char* const HELP_SCRIPT =
    "Loads/frees/reloads a specified script, (if (re-)loaded, the script's _Main()function will be "
    "executed, if unloaded, _Shutdown() is called)\n";
const char* const INVALID_ARG = "Invalid argument(-s)\n";
const char* const UNKNOWN = "Unknown/undefined command.\n";

// One console line and everything the server writes for it. A Pattern is a
// regular expression for output that holds a measured number.
struct sLine
{
    std::string Input;
    std::string Output;
    // When true, Output is a regular expression that must match the whole of the line's output.
    bool Pattern = false;
};

// The lines that the frame's rate report may write at any moment.
std::string WithoutRateReports(const std::string& Text)
{
    // A line is kept unless it starts with one of the two prefixes; rfind with position 0 tests
    // only the start. Each kept line gets its newline back, so a last line without one gains one.
    std::istringstream In(Text);
    std::string Line, Out;
    while (std::getline(In, Line))
        if (Line.rfind("FPS fortunately went", 0) != 0 && Line.rfind("WARNING! FPS", 0) != 0)
            Out += Line + "\n";
    return Out;
}

// The server as a process, its console fed from a file: after each line a
// marker line (an unknown variable of its own name) closes that line's
// output, so every line's output is compared whole.
class ConsoleProcess : public ::testing::Test
{
protected:
    // Runs the server binary with the given lines as its console. A start-up script sets a port
    // that is free at that moment. After each line comes its marker, and after all of them comes
    // quit. Standard output and errors go to one file, and the timeout bounds the run at 60
    // seconds. The run must end with exit status 0. The rate-report lines are removed from the
    // text returned.
    std::string Run(const std::vector<sLine>& Lines)
    {
        const int Port = FreePort();
        m_Data.AddStartupScript("SetConf(\"sv_port\", \"" + std::to_string(Port) + "\");\n");
        std::string Input;
        for (size_t i = 0; i < Lines.size(); ++i)
            Input += Lines[i].Input + "\n" + Marker(i) + "\n";
        m_Data.Write("input.txt", Input + "quit\n");
        // Running from the data directory's bin lets ../input.txt and ../out.txt name files in
        // that data directory.
        const std::string Cmd = "cd '" + m_Data.Path() + "/bin' && timeout 60 '" TV_BIN_DIR
                                "/server' < ../input.txt > ../out.txt 2>&1";
        const int Status = std::system(Cmd.c_str());
        EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
        std::ifstream In(m_Data.Path() + "/out.txt");
        std::stringstream Text;
        Text << In.rdbuf();
        return WithoutRateReports(Text.str());
    }
    static std::string Marker(size_t i) { return "sv_marker" + std::to_string(i); }
    // The marker output includes the closing quote, so the output for marker 1 never matches
    // inside the output for marker 10.
    static std::string MarkerOutput(size_t i) { return "Unknown cvar \"" + Marker(i) + "\", cannot get data sorry!\n"; }

    // Everything up to the up-and-running line is skipped. Each line's output is then the text
    // between the end of the previous marker's output and its own marker's output. What remains
    // after the last marker must be exactly the two shutdown lines, so quit writes nothing else.
    void Check(const std::vector<sLine>& Lines)
    {
        const std::string Out = Run(Lines);
        const std::string Up = "Your server is now successfully up and running!\n";
        size_t At = Out.find(Up);
        ASSERT_NE(At, std::string::npos) << Out;
        At += Up.size();
        for (size_t i = 0; i < Lines.size(); ++i)
        {
            const size_t End = Out.find(MarkerOutput(i), At);
            ASSERT_NE(End, std::string::npos) << "no output after " << Lines[i].Input << " in\n" << Out;
            const std::string Got = Out.substr(At, End - At);
            if (Lines[i].Pattern)
                EXPECT_TRUE(std::regex_match(Got, std::regex(Lines[i].Output))) << Lines[i].Input << ":\n" << Got;
            else
                EXPECT_EQ(Got, Lines[i].Output) << Lines[i].Input;
            At = End + MarkerOutput(i).size();
        }
        EXPECT_EQ(Out.compare(At, std::string::npos, "Shutting down server...\nMain thread was released\n"), 0)
            << Out.substr(At);
    }

    cDataDir m_Data;
};
}  // namespace

TEST_F(ConsoleProcess, EveryCommandAsTyped)
{
    // Commands and variables are matched as typed, so "Quit" is not quit. "sv_gravity 1 2 3" keeps
    // only the last word, 3. "loadscript" with no name writes nothing. "kick 1.5" writes the
    // argument error and the help, then still reports an invalid player. The commands mypos, name,
    // showbindings, musicvolume and nobg are unknown to the server, even to help.
    const std::vector<sLine> Lines = {
        {"bogus", "Invalid command!\n"},
        {"", "Invalid command!\n"},
        {"Quit", "Invalid command!\n"},
        {"help", HELP_HELP},
        {"help kick", HELP_KICK},
        {"help 5", std::string(INVALID_ARG) + HELP_HELP},
        {"help nothing", UNKNOWN},
        {"help mypos", UNKNOWN},
        {"fps", "The current FPS is: [0-9]+ frames per second\n", true},
        {"getfps", "The current FPS is: [0-9]+ frames per second\n", true},
        // Before any message the averages are 0, not a division by zero.
        {"netstats",
         "Messages recieved:         0\nMessages sent:             0\nMessages:                  0\n"
         "Average recv message size: 0\nAverage sent message size: 0\nAverage message size:      0\n"
         "Bytes recieved: 0\nBytes sent: 0\nBytes total: 0\n"},
        {"players", "Players connected:\n"},
        {"sv_gravity", "sv_gravity equals to 200\n"},
        {"sv_gravity 350", "sv_gravity set to 350\n"},
        {"sv_gravity", "sv_gravity equals to 350\n"},
        {"sv_gamespeed 1.5", "sv_gamespeed set to 1.5\n"},
        {"sv_gravity 1 2 3", "sv_gravity set to 3\n"},
        // The parser: unquoted words are separate, the last one is the
        // value; quotes keep blanks and the letters right after them.
        {"sv_name two words", "sv_name set to \"words\"\n"},
        {"sv_name \"two words\"", "sv_name set to \"two words\"\n"},
        {"sv_name", "sv_name equals to \"two words\"\n"},
        {"sv_map \"", "sv_map refused: \"\" is not a plain file name; the map stays\n"},
        {"sv_adminpasswd secret", "sv_adminpasswd set to \n"},
        {"sv_adminpasswd", "sv_adminpasswd equals to \n"},
        {"sv_nothing", "Unknown cvar \"sv_nothing\", cannot get data sorry!\n"},
        {"sv_nothing 1", "Unknown cvar \"sv_nothing\"\n"},
        {"s", "Unknown cvar \"s\", cannot get data sorry!\n"},
        {"kick", std::string(INVALID_ARG) + HELP_KICK},
        {"kick a b c", std::string(INVALID_ARG) + HELP_KICK},
        {"kick nobody", "First argument: nobody\nInvalid player!\n"},
        {"kick \"no body\" reason", "First argument: no body\nInvalid player!\n"},
        {"kick 1.5", std::string(INVALID_ARG) + HELP_KICK + "Invalid player!\n"},
        {"loadscript", ""},
        {"loadscript 5", std::string(INVALID_ARG) + HELP_SCRIPT},
        {"removescript 0.5", std::string(INVALID_ARG) + HELP_SCRIPT},
        {"loadscript ../extra.zss",
         "Refused script name ../extra.zss: it must be a relative path inside the script directory\n"},
        {"reloadscript /etc/passwd",
         "Refused script name /etc/passwd: it must be a relative path inside the script directory\n"},
        {"reloadscripts",
         "Unloading all scripts\nCompiling and initializing scripts\nServer script loaded\nCompile time: [0-9]+ ms\n",
         true},
        {"move", "Move need moar arguments!\n"},
        {"move 0 100", "Move need moar arguments!\n"},
        {"move 0 100 50", "Invalid player!\n"},
        {"name someone", UNKNOWN},
        {"mypos", UNKNOWN},
        {"showbindings", UNKNOWN},
        {"musicvolume 5", UNKNOWN},
        {"nobg", UNKNOWN},
    };
    Check(Lines);
}

// Script actions are carried out at the end of the frame, after every
// command of that frame: their output is compared as a whole.
TEST_F(ConsoleProcess, ScriptActionsInTheOrderTyped)
{
    // Both entry points print, so the log shows when the script's _main and _shutdown run.
    m_Data.Write("scripts/extra.zss", "func _main() { print \"extra main\\n\"; }\n"
                                      "func _shutdown() { print \"extra shutdown\\n\"; }\n");
    const std::vector<sLine> Lines = {
        {"loadscript extra.zss", "extra main\nLoaded script extra.zss successfully\n"},
        {"reloadscript extra.zss",
         "extra shutdown\nUnloaded script extra.zss successfully\nextra main\nLoaded script extra.zss successfully\n"},
        {"removescript extra.zss", "extra shutdown\nUnloaded script extra.zss successfully\n"},
        {"removescript extra.zss", "Could not find script extra.zss to unload\n"},
        {"loadscript sub/../extra.zss",
         "Refused script name sub/../extra.zss: it must be a relative path inside the script directory\n"},
    };
    // The markers are cut out wherever they land, because script output can follow a later marker.
    // The remaining text after start-up must then equal every line's expected output, joined in
    // the order typed.
    std::string Out = Run(Lines), Expected;
    for (size_t i = 0; i < Lines.size(); ++i)
    {
        const size_t At = Out.find(MarkerOutput(i));
        ASSERT_NE(At, std::string::npos) << Out;
        Out.erase(At, MarkerOutput(i).size());
        Expected += Lines[i].Output;
    }
    const std::string Up = "Your server is now successfully up and running!\n";
    const size_t Start = Out.find(Up);
    ASSERT_NE(Start, std::string::npos) << Out;
    EXPECT_EQ(Out.substr(Start + Up.size()),
              Expected + "Shutting down server...\nMain thread was released\n");
}

// The console in process, with a fake transport whose slots are connected
// at will.
class Console : public cServerFixture
{
protected:
    // Parses the line as the console does, queues the command, then runs one frame of 10 with a
    // cleared log. It returns that frame's log without rate reports.
    std::string Type(const char* Line)
    {
        std::unique_ptr<sCommand> pCommand(GetInput(Line));
        g_CommandList.Push(*pCommand);
        m_Log.Clear();
        App().Frame(10);
        return WithoutRateReports(m_Log.Text());
    }
    sClient& Slot(int i) { return App().Slot(i); }
    // Only marks the peer connected and names its character; the slot's Valid flag is left as it
    // is.
    void Connect(int i, const char* Name)
    {
        m_pNet->ConnectedPeers.insert(i);
        Slot(i).Char.GetName() = Name;
    }
};

TEST_F(Console, KickByIndexAndByName)
{
    Connect(2, "ann");
    Connect(3, "bob");
    Connect(5, "bob");
    Type("kick 3");
    Type("kick 5 \"bad words\"");
    // A number past the slots does not wrap onto slot 2.
    EXPECT_EQ(Type("kick 65538"), "Player out of bounds!\n");
    EXPECT_EQ(m_pNet->Dropped, (std::vector<int>{3, 5}));
    // By name: the lower of two slots with that name, the reason quoted.
    Connect(3, "bob");
    Connect(7, "bob");
    // Slots 3 and 7 both carry the name bob, and the kick goes to slot 3. The first log line
    // echoes the parsed name, and the reason is given without its quotes.
    const std::string Log = Type("kick bob \"bad words\"");
    EXPECT_EQ(Log.substr(0, Log.find('\n') + 1), "First argument: bob\n");
    EXPECT_NE(Log.find("Kicked player #3, reason: bad words\n"), std::string::npos) << Log;
    EXPECT_EQ(m_pNet->Dropped, (std::vector<int>{3, 5, 3}));
}

TEST_F(Console, PlayersListsConnectedSlotsBelowTheLimit)
{
    // Only connected slots are listed, in index order. Slot 0 has no team and shows "No Team".
    // Slot 6 shows its team's name, its ping in ms, its score, and its deaths, even when they are
    // negative.
    Connect(0, "ann");
    Connect(6, "bob");
    Slot(6).Ping.Latency = 42;
    Slot(6).Char.SetScore(3);
    Slot(6).Char.SetDeaths(-1);
    Set("sv_mode", "tdm");
    App().Teams().GetTeam(1)->AddChar(Slot(6).Char);
    const std::string Team = App().Teams().GetTeam(1)->GetName();
    EXPECT_EQ(Type("players"), "Players connected:\n#0: ann, No Team, Ping: 0 ms, Score: 0, Deaths: 0\n#6: bob, " +
                                   Team + ", Ping: 42 ms, Score: 3, Deaths: -1\n");
}

TEST_F(Console, MoveSetsThePositionAndOnlyAKnownLevel)
{
    Connect(1, "ann");
    // P refers to slot 1's position, so each case starts from where the previous one left it. Each
    // "Old" line therefore repeats the previous "New" line.
    sPosition& P = Slot(1).Char.GetPosition();
    cLevel* pArena = App().Maps().GetLevel("arena");
    ASSERT_NE(pArena, nullptr);
    // Starting with no level makes the first case print "none" for the level.
    P = sPosition(1, 2, nullptr);
    const struct
    {
        const char* Line;
        const char* Log;
        float x, y;
        cLevel* pLevel;
    } Cases[] = {
        {"move 1 100 50", "Old: x: 1, y: 2, Level: none\nNew: x: 100, y: 50, Level: none\n", 100, 50, nullptr},
        {"move 1 7.5 -3 arena", "Old: x: 100, y: 50, Level: arena\nNew: x: 7.5, y: -3, Level: arena\n", 7.5f, -3,
         pArena},
        {"move 1 1 1 nowhere", "Old: x: 7.5, y: -3, Level: arena\nNew: x: 1, y: 1, Level: arena\n", 1, 1, pArena},
        // A level that is not a word is ignored.
        {"move 1 2 2 5", "Old: x: 1, y: 1, Level: arena\nNew: x: 2, y: 2, Level: arena\n", 2, 2, pArena},
        // No connected slot, or no number: nothing moves.
        {"move 0 9 9", "Invalid player!\n", 2, 2, pArena},
        {"move -1 9 9", "Invalid player!\n", 2, 2, pArena},
        {"move 40 9 9", "Invalid player!\n", 2, 2, pArena},
        {"move ann 9 9", "Invalid player!\n", 2, 2, pArena},
        {"move 1 x 9", "Invalid argument(-s)\nMove a player to a position\n", 2, 2, pArena},
    };
    for (const auto& c : Cases)
    {
        m_pNet->Sent.clear();
        EXPECT_EQ(Type(c.Line), c.Log) << c.Line;
        EXPECT_EQ(P.x, c.x) << c.Line;
        EXPECT_EQ(P.y, c.y) << c.Line;
        EXPECT_EQ(P.pLevel, c.pLevel) << c.Line;
        // Sent is cleared before each case, so this checks that a move sends no message even when
        // it succeeds.
        EXPECT_TRUE(m_pNet->Sent.empty()) << c.Line << ": move sends nothing";
    }
}

TEST_F(Console, ReloadingEveryScriptLeavesTheMapNothingToUnload)
{
    // Appending a SCRIPT line to the default map and restarting makes the map itself load
    // mapscript.zss.
    m_Data.Write("scripts/mapscript.zss", "func _main() { }\n");
    std::ofstream(m_Data.Path() + "/maps/default.tvw", std::ios::app) << "SCRIPT mapscript.zss\n";
    StopServer();
    StartServer();
    ZOLTC::cScriptList& Scripts = App().Scripts();
    ASSERT_NE(Scripts.GetScript("mapscript"), Scripts.end());
    // reloadscripts unloads the map's script and does not load it again. When the console loads it
    // afterwards, the script stays after the map is freed.
    Type("reloadscripts");
    EXPECT_EQ(Scripts.GetScript("mapscript"), Scripts.end()) << "the map's scripts are not loaded again";
    Type("loadscript mapscript.zss");
    ASSERT_NE(Scripts.GetScript("mapscript"), Scripts.end());
    App().GetCurrentMap().Free();
    EXPECT_NE(Scripts.GetScript("mapscript"), Scripts.end()) << "loaded by the console, not by the map";
}

// A lowered player limit takes the characters of the closed spots out of
// the game before their slots are freed.
TEST_F(Console, FewerPlayersTakeTheClosedSpotsOutOfTheGame)
{
    // Both characters are in the game as entities and on team 0 before the limit drops, so the
    // kick must undo both.
    Set("sv_mode", "tdm");
    cEntityList& Entities = *App().GetEntityList();
    for (int i : {2, 6})
    {
        Connect(i, i == 2 ? "ann" : "bob");
        Slot(i).Valid = true;
        Entities.AddEntity(&Slot(i).Char, 0, false, false);
        App().Teams().GetTeam(0)->AddChar(Slot(i).Char);
    }
    // The closed spot's player is kicked with a fixed reason, and the kick is logged right after
    // the set line.
    EXPECT_EQ(Type("sv_maxplayers 4"),
              "sv_maxplayers set to 4\nKicked player #6, reason: Kicked because server closed your spot\n");
    EXPECT_EQ(m_pNet->Dropped, std::vector<int>{6});
    EXPECT_EQ(Entities.GetID(&Slot(6).Char), ENTITY_ID_NONE);
    EXPECT_EQ(Slot(6).Char.GetTeam(), nullptr);
    const cTeam& Team = *App().Teams().GetTeam(0);
    // Team 0 keeps only slot 2's character, and slot 2 keeps its entity id.
    EXPECT_EQ(std::vector<const cChar*>(Team.begin(), Team.end()), std::vector<const cChar*>{&Slot(2).Char});
    EXPECT_NE(Entities.GetID(&Slot(2).Char), ENTITY_ID_NONE);
    EXPECT_EQ(Type("players"), "Players connected:\n#2: ann, " + Team.GetName() + ", Ping: 0 ms, Score: 0, Deaths: 0\n");
}

namespace
{
class ConsoleCombat : public cCombatFixture
{
};
}  // namespace

TEST_F(ConsoleCombat, AClosedSpotsCarrierDropsTheFlagAtOnce)
{
    // In ctf, Bo at slot 6 carries the first flag outside its spawn. Lowering the limit to 4
    // closes slot 6, so the flag loses its carrier at once, a drop line is chatted, and Bo leaves
    // his team and the entity list.
    Start("ctf");
    AddPlayer(2, "Al", 1, 600);
    AddPlayer(6, "Bo", 1, 700);
    cFlag& Red = g_GM_CTF.GetFlag(0);
    Red.SetCarrier(&Char(6));
    Red.SetInSpawn(false);
    // The recorded chats are cleared, so Said sees only what the limit change caused.
    Clear();
    Set("sv_maxplayers", "4");
    EXPECT_EQ(Red.GetCarrier(), nullptr);
    EXPECT_TRUE(Said("-1: Bo dropped the flag")) << ::testing::PrintToString(Chats());
    EXPECT_EQ(Char(6).GetTeam(), nullptr);
    EXPECT_EQ(ID(Char(6)), ENTITY_ID_NONE);
}
