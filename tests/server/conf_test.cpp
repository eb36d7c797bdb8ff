/*
 * Tests the server's configuration variables against a fixture with a fake transport and a
 * captured log: their defaults, the exact log of every accepted, clamped and refused change, and
 * what a change does to the transport, the slot table, the mode and the teams. Each case clears
 * the log, sets one variable, then compares the log text and the value read back through ValueOf.
 * The start-up fixture skips the normal set-up, so each test adds scripts or arguments and starts
 * and stops the server itself. This shows which effects a script's changes have before the tables
 * are sized.
 */
#include <cmath>

#include "server_helpers.h"

namespace
{
using ServerConf = cServerFixture;

struct sConfCase
{
    const char* Name;
    const char* Value;
    const char* Log;       // the whole log of the call
    const char* Expected;  // the variable's text or number afterwards
};

std::string ValueOf(cCVarEngine& Vars, const char* Name)
{
    std::optional<cCVar> Var = Vars.GetCVar(Name);
    if (!Var)
        return "<none>";
    if (Var->GetType() == CVar_Text)
        return Var->GetText();
    std::ostringstream Out;
    // Default stream formatting prints up to six significant digits with no trailing zeros, so a
    // stored 350.0f reads "350" and 2.9f reads "2.9".
    Out << Var->GetNumber();
    return Out.str();
}
}  // namespace

TEST_F(ServerConf, DefaultsInOrder)
{
    const char* Expected[][2] = {
        {"sv_adminpasswd", ""}, {"sv_maxplayers", "8"},   {"sv_name", "Game Server"}, {"sv_map", "default"},
        {"sv_mode", "dm"},      {"sv_limit", "0"},        {"sv_numteams", "2"},       {"sv_resolvehost", "0"},
        {"sv_master", "0"},     {"sv_port", "31337"},     {"sv_gamespeed", "1"},      {"sv_fps", "100"},
        {"sv_restart", "0"},    {"sv_friendlyfire", "0"}, {"sv_gravity", "200"},      {"sv_jetpack", "300"},
        {"sv_jumpvel", "200"},  {"sv_walkspeed", "200"},  {"sv_maxperip", "4"}};
    // The variable's name is streamed into the failure message so a mismatch names its variable.
    for (auto& Var : Expected)
        EXPECT_EQ(ValueOf(CVars(), Var[0]), Var[1]) << Var[0];
    // The fixture's start-up hands sv_maxplayers, sv_port and sv_maxperip to the slot table and
    // the fake transport, so the defaults 8, 31337 and 4 appear there as well.
    EXPECT_EQ(App().NumSlots(), 8);
    EXPECT_EQ(m_pNet->ListenPort, 31337);
    EXPECT_EQ(m_pNet->Peers, 8);
    EXPECT_EQ(m_pNet->SlotsPerAddress, 4);
}

// Every log form of a change and every refusal, with the value that stays.
TEST_F(ServerConf, LogLinesAndRefusals)
{
    // The cases run in order on one server, so a refused case expects whatever an earlier case
    // left. For example, sv_gravity is set to 350 first, so the refused "12abc" and "inf" both
    // expect 350, and sv_fps is back at 100 only because no case before "-1" changed it. A clamped
    // change logs two lines: the limit, then the set line with the clamped value. A refused number
    // is echoed in stream format, so "1000000" appears as 1e+06.
    const sConfCase Cases[] = {
        {"sv_gravity", "350", "sv_gravity set to 350\n", "350"},
        // Only a whole number is one: a text would read as 0.
        {"sv_gravity", "12abc", "sv_gravity refused: \"12abc\" is not a number\n", "350"},
        {"sv_fps", "fast", "sv_fps refused: \"fast\" is not a number\n", "100"},
        {"sv_limit", "seven", "sv_limit refused: \"seven\" is not a number\n", "0"},
        {"sv_limit", "", "sv_limit refused: \"\" is not a number\n", "0"},
        {"sv_limit", " 7 ", "sv_limit set to 7\n", "7"},
        {"sv_name", "My Server", "sv_name set to \"My Server\"\n", "My Server"},
        {"sv_adminpasswd", "secret", "sv_adminpasswd set to \n", "secret"},
        {"sv_nothing", "1", "Unknown cvar \"sv_nothing\"\n", "<none>"},
        // Non-finite numbers never reach a variable.
        {"sv_gravity", "inf", "sv_gravity refused: inf is not a finite number\n", "350"},
        {"sv_walkspeed", "nan", "sv_walkspeed refused: nan is not a finite number\n", "200"},
        // A number is checked as read, before it becomes a float.
        {"sv_jetpack", "1e39", "sv_jetpack refused: 1e+39 is not a finite number\n", "300"},
        // The player slots: at least one, at most the transport's peers.
        {"sv_maxplayers", "0.5", "sv_maxplayers refused: 0.5 is below 1\n", "8"},
        {"sv_maxplayers", "-3", "sv_maxplayers refused: -3 is below 1\n", "8"},
        {"sv_maxplayers", "33", "sv_maxplayers is at most 32\nsv_maxplayers set to 32\n", "32"},
        {"sv_numteams", "33", "sv_numteams refused: 33 is outside 0 to 32\n", "2"},
        {"sv_numteams", "-1", "sv_numteams refused: -1 is outside 0 to 32\n", "2"},
        {"sv_numteams", "32", "sv_numteams set to 32\n", "32"},
        {"sv_numteams", "0", "sv_numteams set to 0\n", "0"},
        {"sv_fps", "-1", "sv_fps refused: -1 is below 0\n", "100"},
        // Above 1000 a frame already has no wait: cut to 1000.
        {"sv_fps", "1001", "sv_fps is at most 1000\nsv_fps set to 1000\n", "1000"},
        {"sv_fps", "0", "sv_fps set to 0\n", "0"},
        {"sv_fps", "1e30", "sv_fps is at most 1000\nsv_fps set to 1000\n", "1000"},
        {"sv_fps", "1000", "sv_fps set to 1000\n", "1000"},
        // Ports the transport can listen on; 0 would be a random one.
        {"sv_port", "0", "sv_port refused: 0 is outside 1 to 65535\n", "31337"},
        {"sv_port", "0.99", "sv_port refused: 0.99 is outside 1 to 65535\n", "31337"},
        {"sv_port", "65536", "sv_port refused: 65536 is outside 1 to 65535\n", "31337"},
        {"sv_port", "-1e30", "sv_port refused: -1e+30 is outside 1 to 65535\n", "31337"},
        {"sv_port", "65535", "sv_port set to 65535\n", "65535"},
        {"sv_maxplayers", "1e30", "sv_maxplayers is at most 32\nsv_maxplayers set to 32\n", "32"},
        // Slots per address: 0 (no cap) up to the slots there can be.
        {"sv_maxperip", "-1", "sv_maxperip refused: -1 is below 0\n", "4"},
        {"sv_maxperip", "1e30", "sv_maxperip is at most 32\nsv_maxperip set to 32\n", "32"},
        {"sv_maxperip", "0", "sv_maxperip set to 0\n", "0"},
        {"sv_maxperip", "2.9", "sv_maxperip set to 2.9\n", "2.9"},
        // Texts others see lose their control characters; the password is kept as typed.
        {"sv_name", "a\x1b[1mb\x07\xc2\x9b", "sv_name set to \"a [1mb  \"\n", "a [1mb  "},
        {"sv_adminpasswd", "p\x01w", "sv_adminpasswd set to \n", "p\x01w"},
        // Beyond the fastest game speed a frame would outlast itself.
        {"sv_gamespeed", "10.5", "sv_gamespeed refused: 10.5 is outside 0 to 10\n", "1"},
        {"sv_gamespeed", "1000000", "sv_gamespeed refused: 1e+06 is outside 0 to 10\n", "1"},
        {"sv_gamespeed", "-1", "sv_gamespeed refused: -1 is outside 0 to 10\n", "1"},
        {"sv_gamespeed", "10", "sv_gamespeed set to 10\n", "10"},
        // The map name becomes part of a path: plain file names only.
        {"sv_map", "../secret", "sv_map refused: \"../secret\" is not a plain file name; the map stays\n", "default"},
        {"sv_map", "maps/x", "sv_map refused: \"maps/x\" is not a plain file name; the map stays\n", "default"},
        {"sv_map", "a\\b", "sv_map refused: \"a\\b\" is not a plain file name; the map stays\n", "default"},
        {"sv_map", "", "sv_map refused: \"\" is not a plain file name; the map stays\n", "default"},
        // A change goes only to a map that loads; the running one stays.
        {"sv_map", "arena-2_b.v1",
         "sv_map refused: map file ./maps/arena-2_b.v1.tvw: does not open; the map stays \"default\"\n", "default"},
        {"sv_map", "default", "sv_map set to \"default\"\n", "default"},
        // A mode that matches none is refused, with that line only.
        {"sv_mode", "CTF", "sv_mode refused: \"CTF\" is none of dm, tdm, ctf, base; the mode stays \"dm\"\n", "dm"},
        {"sv_mode", "tdm", "sv_mode set to \"tdm\"\n", "tdm"},
    };
    for (const sConfCase& Case : Cases)
    {
        // Clearing before each call makes the comparison cover only that call's lines.
        m_Log.Clear();
        Set(Case.Name, Case.Value);
        EXPECT_EQ(m_Log.Text(), Case.Log) << Case.Name << " " << Case.Value;
        EXPECT_EQ(ValueOf(CVars(), Case.Name), Case.Expected) << Case.Name << " " << Case.Value;
    }
    // The last mode case set tdm, the last accepted port was 65535, and the last sv_maxperip case
    // set 2.9, which reaches the transport as 2.
    EXPECT_EQ(App().Mode().ShortName(), "tdm");
    EXPECT_EQ(m_pNet->ListenPort, 65535);
    // Truncated, as every integer a variable holds.
    EXPECT_EQ(m_pNet->SlotsPerAddress, 2);
}

// With the third argument true, an accepted change and an unknown name log nothing, but a refusal
// still logs its line, both for the mode list and for a number below its minimum.
TEST_F(ServerConf, SilentChangesLogOnlyRefusals)
{
    m_Log.Clear();
    App().SetConf("sv_gravity", "300", true);
    App().SetConf("sv_nothing", "1", true);
    EXPECT_EQ(m_Log.Text(), "");
    App().SetConf("sv_mode", "nope", true);
    EXPECT_EQ(m_Log.Text(), "sv_mode refused: \"nope\" is none of dm, tdm, ctf, base; the mode stays \"dm\"\n");
    m_Log.Clear();
    // The silent change did take effect even though it wrote nothing.
    EXPECT_EQ(CVars().GetNumber("sv_gravity"), 300.0f);
    App().SetConf("sv_maxplayers", "0", true);
    EXPECT_EQ(m_Log.Text(), "sv_maxplayers refused: 0 is below 1\n");
}

// Slots 2 and 6 are connected and valid. Lowering the limit to 4 drops only peer 6 and shrinks
// both the transport's peers and the slot count. The one remaining client gets a single Msg_Init
// whose payload starts with the new slot count and then its own index, each read as a Sint16.
// Raising the limit to 8 again keeps slot 2's character at the same address, while slot 6 returns
// unused, with its character's index still 6.
TEST_F(ServerConf, FewerPlayersKickTheClosedSpotsAndKeepSlotAddresses)
{
    for (int i : {2, 6})
    {
        m_pNet->ConnectedPeers.insert(i);
        App().Slot(i).Valid = true;
    }
    // The address is taken before the table shrinks and grows so the later comparison shows that
    // slot 2's storage did not move.
    const cChar* pKept = &App().Slot(2).Char;
    Set("sv_maxplayers", "4");
    EXPECT_EQ(m_pNet->Dropped, std::vector<int>{6});
    // The remaining client learns the new slot count.
    auto Inits = m_pNet->Of(Msg_Init);
    ASSERT_EQ(Inits.size(), 1u);
    EXPECT_EQ(Inits[0].To, 2);
    cSerializer Data;
    Data.PutRaw(Inits[0].Payload);
    Sint16 Slots = 0, Own = 0;
    // Get fails on a payload too short for two values, and the assertion then stops the test
    // before it compares stale zeros.
    ASSERT_TRUE(Data.Get(Slots) && Data.Get(Own));
    EXPECT_EQ(Slots, 4);
    EXPECT_EQ(Own, 2);
    EXPECT_EQ(m_pNet->Peers, 4);
    EXPECT_EQ(App().NumSlots(), 4);
    EXPECT_TRUE(App().Slot(2).Valid);
    Set("sv_maxplayers", "8");
    EXPECT_EQ(&App().Slot(2).Char, pKept);
    EXPECT_FALSE(App().Slot(6).Valid) << "a slot coming back into use starts afresh";
    EXPECT_EQ(App().Slot(6).Char.GetIndex(), 6);
}

// Switching to tdm creates sv_numteams teams (2 by default) and puts every valid slot (0 to 2) on
// a team, while slot 3, not valid, stays without one. In a team mode a new sv_numteams resizes the
// teams at once. Switching to dm removes every team and clears each character's team, and a later
// sv_numteams creates none.
TEST_F(ServerConf, ModeChangesMakeAndEndTeams)
{
    for (int i = 0; i < 3; ++i)
        App().Slot(i).Valid = true;
    Set("sv_mode", "tdm");
    ASSERT_EQ(App().Teams().GetNumTeams(), 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(App().Slot(i).Char.GetTeam(), nullptr) << i;
    EXPECT_EQ(App().Slot(3).Char.GetTeam(), nullptr);
    Set("sv_numteams", "3");
    EXPECT_EQ(App().Teams().GetNumTeams(), 3);
    Set("sv_mode", "dm");
    EXPECT_EQ(App().Teams().GetNumTeams(), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(App().Slot(i).Char.GetTeam(), nullptr) << i;
    Set("sv_numteams", "4");
    EXPECT_EQ(App().Teams().GetNumTeams(), 0) << "no teams outside a team mode";
}

TEST_F(ServerConf, RunTimeSideEffectsOfFramesAndPort)
{
    // The frame time is derived from the rate: 1000 / 50 = 20.
    Set("sv_fps", "50");
    EXPECT_EQ(App().GetFrameTime(), 20u);
    Set("sv_port", "40001");
    EXPECT_EQ(m_pNet->ListenPort, 40001);
    // The fake's next listen call now fails. The port change is still logged as set, and the
    // failure follows as its own line.
    m_pNet->ListenResult = false;
    m_Log.Clear();
    Set("sv_port", "40002");
    EXPECT_EQ(m_Log.Text(), "sv_port set to 40002\nUnable to listen\n");
}

// Start-up scripts set variables before the slots and the peer table are
// sized; only the mode's change has its effect then.
class ServerStartupScripts : public cServerFixture
{
protected:
    // Leaving SetUp empty means no server is running when a test begins; each test starts one
    // itself.
    void SetUp() override {}
};

// Each case runs one start-up script, then checks the slots, the transport's peers, the mode, the
// team count and, when BannerPlayers is not null, a line of the start-up banner. The second and
// third cases differ only in order. sv_numteams before sv_mode gives 3 teams, because the mode's
// change builds the teams from it. After the mode, the change to 3 has no effect and 2 teams
// remain. In the fourth case both changes are refused, so the defaults 8 and "default" stay.
TEST_F(ServerStartupScripts, SizeTheTablesAndPickTheMode)
{
    struct
    {
        const char* Body;
        int Slots;
        const char* Mode;
        int Teams;
        const char* BannerPlayers;
    } Cases[] = {
        {"SetConf(\"sv_maxplayers\", \"16\");\n", 16, "dm", 0, " Max players:\t\t\t16\n"},
        {"SetConf(\"sv_numteams\", \"3\");\nSetConf(\"sv_mode\", \"tdm\");\n", 8, "tdm", 3,
         " Game mode:\t\t\ttdm (Team Deathmatch)\n"},
        {"SetConf(\"sv_mode\", \"tdm\");\nSetConf(\"sv_numteams\", \"3\");\n", 8, "tdm", 2, nullptr},
        {"SetConf(\"sv_maxplayers\", \"0\");\nSetConf(\"sv_map\", \"../x\");\n", 8, "dm", 0, " Map:\t\t\t\tdefault\n"},
        {"SetConf(\"sv_mode\", \"DM\");\n", 8, "dm", 0, " Game mode:\t\t\tdm (Deathmatch)\n"},
    };
    for (auto& Case : Cases)
    {
        m_Data.AddStartupScript(Case.Body);
        m_Log.Clear();
        StartServer();
        EXPECT_EQ(App().NumSlots(), Case.Slots) << Case.Body;
        EXPECT_EQ(m_pNet->Peers, Case.Slots) << Case.Body;
        EXPECT_EQ(App().Mode().ShortName(), Case.Mode) << Case.Body;
        EXPECT_EQ(App().Teams().GetNumTeams(), Case.Teams) << Case.Body;
        if (Case.BannerPlayers)
        {
            EXPECT_NE(m_Log.Text().find(Case.BannerPlayers), std::string::npos) << m_Log.Text();
        }
        // Stopping after each case makes the next case start a fresh server.
        StopServer();
    }
}

// The script turns master registration on, and the banner still reports yes. The -nomaster
// argument then wins: the log says there will be no registration, and sv_master ends at 0.
TEST_F(ServerStartupScripts, NoMasterWinsOverAScriptButTheBannerSaysYes)
{
    m_Data.AddStartupScript("SetConf(\"sv_master\", \"1\");\n");
    m_pApp.reset(new cTestApp("Tavrune Server"));
    char Prog[] = "server", Daemon[] = "-d", NoMaster[] = "-nomaster";
    char* Argv[] = {Prog, Daemon, NoMaster};
    m_pApp->SetArg(3, Argv);
    // The factory hands Init the fake transport in place of a real one.
    m_pApp->SetNetworkFactory([] { return std::unique_ptr<cServerNet>(new cFakeNet); });
    ASSERT_TRUE(App().Init());
    EXPECT_NE(m_Log.Text().find(" Register to master server:\tyes\n"), std::string::npos);
    EXPECT_NE(m_Log.Text().find("There'll be no registration on the master server\n"), std::string::npos);
    EXPECT_EQ(CVars().GetNumber("sv_master"), 0.0f);
    StopServer();
}

TEST_F(ServerStartupScripts, AFailedListenFailsStartUp)
{
    m_pApp.reset(new cTestApp("Tavrune Server"));
    char Prog[] = "server", Daemon[] = "-d";
    char* Argv[] = {Prog, Daemon};
    m_pApp->SetArg(2, Argv);
    m_pApp->SetNetworkFactory([] {
        auto pNet = std::make_unique<cFakeNet>();
        pNet->ListenResult = false;
        return std::unique_ptr<cServerNet>(std::move(pNet));
    });
    // Init fails when the transport cannot listen, and "Unable to listen" directly follows the
    // network set-up line.
    EXPECT_FALSE(App().Init());
    EXPECT_NE(m_Log.Text().find("Setting up network engine\nUnable to listen\n"), std::string::npos);
    StopServer();
}

// A map named in a script that does not load leaves the server not running. The absence of the
// network set-up line shows that the map is loaded, and fails, before the network engine is set
// up.
TEST_F(ServerStartupScripts, AMapThatDoesNotLoadFailsStartUp)
{
    m_Data.AddStartupScript("SetConf(\"sv_map\", \"outpst\");\n");
    StartServer(false);
    EXPECT_FALSE(App().Running());
    EXPECT_NE(m_Log.Text().find("Loading map \"outpst\" with resources\n"
                                "Unable to load map \"outpst\": map file ./maps/outpst.tvw: does not open\n"),
              std::string::npos)
        << m_Log.Text();
    EXPECT_EQ(m_Log.Text().find("Setting up network engine"), std::string::npos);
    StopServer();
}
