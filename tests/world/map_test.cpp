/*
 * Tests how map files are parsed and what loading one leaves behind. SplitCommand turns a line
 * into words, and cMap loads a file that names level data, scripts, respawn, flag and base points,
 * triggers, power-ups and characters into the levels of a cMapManager. The fixture makes a scratch
 * directory the working directory, writes the files a map refers to and gives every test a fresh
 * script registry. cMap::Check is tested apart from loading: it reports the first problem as text
 * and loads nothing.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "DeDazazoZar/VirtualMachine.h"
#include "Map.h"
#include "MapManager.h"
#include "NPC.h"
#include "PowerUp.h"
#include "support/LogCapture.h"
#include "support/ScratchDir.h"
#include "support/WorldHost.h"
#include "zoltc/ScriptList.h"

namespace
{
using Words = std::vector<std::string>;

// Blanks and tabs split words, quotes join text into one word, and a backslash escapes the next
// character. A trailing empty word follows whenever the line ends in blanks, a comment or a
// closing quote. A lone trailing backslash is kept, and a carriage return stays inside the word,
// so CRLF lines must be dealt with by the loader (see CarriageReturnsAndTrailingBlanks).
TEST(SplitCommand, WordsAsWritten)
{
    const struct
    {
        const char* Line;
        Words Expected;
    } Cases[] = {
        {"  MAP   \"two words\"  # comment", {"MAP", "two words", ""}},
        {"a\\;b", {"a;b"}},
        {"x\"y z\"w", {"xy z", "w"}},
        {"", {""}},
        {"   ", {""}},
        {"MAP one ", {"MAP", "one", ""}},
        {"MAP\tone", {"MAP", "one"}},
        {"a \"\" b", {"a", "", "b"}},
        {"\"a;b#c\"", {"a;b#c", ""}},
        {"\"a\\\"b\"", {"a\"b", ""}},
        {"end\\", {"end\\"}},
        {"; all comment", {""}},
        {"MAP one\r", {"MAP", "one\r"}},
    };
    for (const auto& c : Cases)
        EXPECT_EQ(SplitCommand(c.Line), c.Expected) << c.Line;
}

#ifdef TAVRUNE_SERVER
// A scratch directory as the working directory (map files name level data
// by relative paths), a script registry over its "scripts" directory, and
// a level data file with the levels "one" and "two".
class MapTest : public ::testing::Test
{
protected:
    // Map files name level data by relative paths, so SetUp must change the working directory
    // before anything is loaded. The old directory is saved so TearDown can restore it for the
    // tests that follow.
    void SetUp() override
    {
        ASSERT_TRUE(m_Scratch.Ok());
        char Cwd[4096];
        ASSERT_NE(getcwd(Cwd, sizeof(Cwd)), nullptr);
        m_OldCwd = Cwd;
        ASSERT_EQ(chdir(m_Scratch.Path().c_str()), 0);
        m_Scratch.Write("levels.txt", "1\nset\n32 32 1 1\n2\none\n1 1\n0\n0\ntwo\n1 1\n0\n0\n");
        ASSERT_EQ(system("mkdir scripts"), 0);
        m_Scratch.Write("scripts/trig.zss", "func _main() { }\nfunc touch(a) { return a; }\n");
        // The machine is initialised before the script list is built on it, and the log is cleared
        // last so each test sees only its own lines.
        m_VM.Init();
        m_pScripts = new ZOLTC::cScriptList(m_VM, m_Scratch / "scripts");
        ClearLog();
    }
    void TearDown() override
    {
        m_Map.Free();
        delete m_pScripts;
        ASSERT_EQ(chdir(m_OldCwd.c_str()), 0);
    }
    bool LoadMap(const std::string& Text)
    {
        m_Scratch.Write("test.tvw", Text);
        // The map takes its name from the file name without the extension: "test.tvw" gives
        // "test".
        return m_Map.Load("test.tvw");
    }

    cScratchDir m_Scratch;
    std::string m_OldCwd;
    cTestHost m_Host;
    cMapManager m_Maps;
    ZOLT::cVirtualMachine m_VM;
    ZOLTC::cScriptList* m_pScripts = nullptr;
    cMap m_Map;
};

TEST_F(MapTest, EveryKeyword)
{
    // Keywords match in any case. Lines that name no level (MAP nowhere) or have too few words
    // still leave a trace only where the assertions below say so.
    ASSERT_TRUE(LoadMap("# a comment line\n"
                        "tvmfile levels.txt\n"
                        "TVMFILE /etc/passwd\n"
                        "SCRIPT trig.zss\n"
                        "script trig.zss\n"
                        "SCRIPT missing.zss\n"
                        "SCRIPT ../trig.zss\n"
                        "RESPAWNPOINT 1 2\n"
                        "MAP one\n"
                        "LEVELDATA bg.png \"my music.ogg\"\n"
                        "RESPAWNPOINT 10.5 20 0\n"
                        "TRIGGER trig:touch 5 6 32 16\n"
                        "Trigger trig:touch 5 6 32 16 ; the same again\n"
                        "FLAG 1 2 2\n"
                        "FLAG 3 4 -1\n"
                        "FLAG 5 6 64\n"
                        "BASE 7 8\n"
                        "UNKNOWN 1 2 3\n"
                        "MAP nowhere\n"
                        "BASE 9 x\n"
                        "TRIGGER trig:touch 1 1 1 1\n"
                        "LEVELDATA a b\n"
                        "RESPAWNPOINT 5\n"));
    cLevel* pOne = m_Maps.GetLevel("one");
    ASSERT_NE(pOne, nullptr);
    EXPECT_EQ(m_Map.GetName(), "test");
    EXPECT_EQ(m_Host.Resources, Words{"levels.txt"});
    // "MAP nowhere" adds a null entry rather than being skipped.
    EXPECT_EQ(m_Map.GetLevels(), (std::list<cLevel*>{pOne, nullptr}));
    EXPECT_EQ(m_Map.GetLevel("one"), pOne);
    EXPECT_EQ(m_Map.GetLevel("two"), nullptr) << "loaded, but not named by the map";

    // The same script named twice is loaded once, and the refused and missing names add nothing.
    // Failed names are logged without their ".zss".
    EXPECT_EQ(m_pScripts->size(), 1u);
    const std::string Log = LogText();
    EXPECT_NE(Log.find("Failed to load script missing\n"), std::string::npos) << Log;
    EXPECT_NE(Log.find("Failed to load script ../trig\n"), std::string::npos) << Log;
    EXPECT_NE(Log.find("Refused script name /etc/passwd"), std::string::npos) << Log;
    EXPECT_NE(Log.find("FLAG for team 64"), std::string::npos) << Log;

    EXPECT_EQ(pOne->GetBGFile(), "bg.png");
    EXPECT_EQ(pOne->GetMusicFile(), "my music.ogg");
    ASSERT_EQ(pOne->GetTriggers().size(), 2u) << "equal triggers are both kept";
    const cTrigger& t = pOne->GetTriggers().front();
    // The four numbers after the function give the position 5, 6 and a 32 x 16 binding anchored at
    // 0, 0.
    EXPECT_EQ(t.GetBinding(), (SDL_Rect{0, 0, 32, 16}));
    EXPECT_EQ(t.GetPosition(), sPosition(5, 6, pOne));
    EXPECT_NE(t.GetScriptFunction().pFunction, nullptr);
    // Only the two triggers in level "one" are registered. The TRIGGER after "MAP nowhere" adds no
    // entity.
    EXPECT_EQ(m_Host.AddedFlags, (std::vector<Uint8>{ENTITY_EVERYTHING, ENTITY_EVERYTHING}));
    // The first trigger is the first entity registered with the host, so its identifier is 1.
    EXPECT_EQ(m_Host.List.GetID(const_cast<cTrigger*>(&t)), 1u);

    // The team number indexes the list: team 2 makes it three long, with default positions before
    // it, and team 64 is refused with a log line.
    ASSERT_EQ(m_Map.GetFlagPoints().size(), 3u);
    EXPECT_EQ(m_Map.GetFlagPoints()[0], sPosition());
    EXPECT_EQ(m_Map.GetFlagPoints()[2], sPosition(1, 2, pOne));
    // The unreadable "x" reads as 0, and the base takes the current level, which is null after
    // "MAP nowhere".
    EXPECT_EQ(m_Map.GetBasePoints(), (std::list<sPosition>{sPosition(7, 8, pOne), sPosition(9, 0, nullptr)}));

    // The point before any MAP line serves every team, in no level.
    std::set<float> Seen;
    // Respawn picks among the points at random, so 64 draws are taken to see both the team-0 point
    // (10.5) and the point for every team (1).
    for (int i = 0; i < 64; ++i)
        Seen.insert(m_Map.Respawn(0).x);
    EXPECT_EQ(Seen, (std::set<float>{1, 10.5f}));

    m_Map.Free();
    EXPECT_EQ(m_pScripts->size(), 0u) << "the map's scripts are unloaded";
    EXPECT_TRUE(m_Map.GetLevels().empty());
    EXPECT_EQ(pOne->GetTriggers().size(), 2u) << "triggers stay for the server to remove";
}

TEST_F(MapTest, PowerupAndNPCLines)
{
    // The callback captures nothing, so it records into a static, which is cleared first in case
    // the test runs more than once.
    static std::vector<long> s_Seen;
    s_Seen.clear();
    m_VM.AddHostFunc("Seen", [](ZOLT::sScriptInstance*, const ZOLT::HostArgs& a) -> long {
        s_Seen.push_back(a[0]->ToInt());
        return 0;
    }, {ZOLT::ARG_TYPE_INT});
    m_Scratch.Write("scripts/npc.zss", "host Seen(id);\nfunc _main() { }\nfunc init(id) { Seen(id); }\n");
    cNPCManager NPCs;
    cPowerupList Powerups;
    // The optional words after the respawn time on a POWERUP line give the time left (3), a flag
    // (1) and a binding width and height.
    ASSERT_TRUE(LoadMap("TVMFILE levels.txt\nSCRIPT npc.zss\nMAP one\nRESPAWNPOINT 0 0\n"
                        "POWERUP npc:init heart 10 20 500\n"
                        "POWERUP npc:init star 1 2 3 1 30.7 8\n"
                        "NPC bob 5 6 npc:init\n"
                        "NPC ann 7 8 npc:missing\n"));
    cLevel* pOne = m_Maps.GetLevel("one");
    ASSERT_EQ(Powerups.GetList().size(), 2u);
    const cPowerUp& Heart = Powerups.GetList().front();
    const cPowerUp& Star = Powerups.GetList().back();
    EXPECT_EQ(Heart.GetPosition(), sPosition(10, 20, pOne));
    EXPECT_EQ(Heart.GetAnimation().GetName(), "heart");
    EXPECT_EQ(Heart.GetRespawnTime(), 500);
    EXPECT_EQ(Heart.GetFlags(), 0);
    EXPECT_EQ(Heart.GetBinding(), (SDL_Rect{0, 0, 0, 0}));
    EXPECT_EQ(Star.GetFlags(), POWERUP_NOSPAWNATSTART);
    EXPECT_EQ(Star.GetTimeLeft(), 3);
    // The width 30.7 is truncated to 30, and the box is centred on the position: -30/2 = -15 and
    // -8/2 = -4.
    EXPECT_EQ(Star.GetBinding(), (SDL_Rect{-15, -4, 30, 8}));
    EXPECT_FALSE(Heart.IsSpawned()) << "spawned by the first update";

    ASSERT_EQ(NPCs.GetList().size(), 2u);
    cNPC& Bob = NPCs.GetList().front();
    EXPECT_EQ(Bob.GetName(), "bob");
    EXPECT_EQ(Bob.GetPosition(), sPosition(5, 6, pOne));
    const Uint32 BobID = m_Host.List.GetID(&Bob);
    // Both characters are listed, but only bob's init function exists, so it alone is called with
    // bob's identifier.
    EXPECT_EQ(s_Seen, (std::vector<long>{static_cast<long>(BobID)})) << "the unknown function is not called";
    EXPECT_EQ(m_Host.AddedFlags, (std::vector<Uint8>{ENTITY_POSITION, ENTITY_POSITION}));
    // The managers are emptied before these locals go out of scope.
    NPCs.RemoveAll();
    Powerups.Free();
}

TEST_F(MapTest, ScriptsLoadedBeforeTheMapStay)
{
    ASSERT_TRUE(m_pScripts->AddScript("trig.zss"));
    ASSERT_TRUE(LoadMap("SCRIPT trig.zss\nRESPAWNPOINT 0 0\n"));
    m_Map.Free();
    // A script already in the registry before loading is not unloaded when the map is freed.
    EXPECT_EQ(m_pScripts->size(), 1u);
}

// Reloading every script empties the registry under the map; a script of
// the same key loaded afterwards belongs to whoever loaded it.
TEST_F(MapTest, ScriptsForgottenAfterTheRegistryWasEmptiedStay)
{
    ASSERT_TRUE(LoadMap("SCRIPT trig.zss\nRESPAWNPOINT 0 0\n"));
    m_pScripts->clear();
    m_Map.ForgetScripts();
    ASSERT_TRUE(m_pScripts->AddScript("trig.zss"));
    m_Map.Free();
    EXPECT_EQ(m_pScripts->size(), 1u);
}

TEST_F(MapTest, CarriageReturnsAndTrailingBlanks)
{
    // The trailing blank and carriage return on each line must not add a word, or the MAP line
    // would name no level.
    ASSERT_TRUE(LoadMap("TVMFILE levels.txt\r\nMAP one\r\nRESPAWNPOINT 10 20 \r\nRESPAWNPOINT 1 1 0 \n"));
    ASSERT_EQ(m_Map.GetLevels().size(), 1u);
    EXPECT_NE(m_Map.GetLevels().front(), nullptr) << "the CRLF line names its level";
    // Team 1 has no point of its own: only the point for every team serves.
    for (int i = 0; i < 16; ++i)
    {
        // The only point with a team belongs to team 0, so team 1 always gets the point for every
        // team, at rest and facing right.
        const sPosition p = m_Map.Respawn(1);
        EXPECT_EQ(p.x, 10);
        EXPECT_EQ(p.pLevel, m_Maps.GetLevel("one"));
        EXPECT_EQ(p.x_vel, 0);
        EXPECT_EQ(p.Direction, DIRECTION_RIGHT);
    }
}

TEST_F(MapTest, RespawnWithoutAPointForTheTeamOrAtAll)
{
    ASSERT_TRUE(LoadMap("RESPAWNPOINT 3 4 0\n"));
    // With no point for team 5, Respawn falls back to any point.
    EXPECT_EQ(m_Map.Respawn(5).x, 3) << "no point for the team: any point";
    ClearLog();
    // A file with no respawn point fails and drops the earlier map's points, so Respawn then
    // returns a default position with no level.
    EXPECT_FALSE(LoadMap("TVMFILE levels.txt\nMAP one\n"));
    EXPECT_EQ(LogText(), "Couldn't find any respawn points in the .tvw-file, sorry!\n");
    const sPosition p = m_Map.Respawn(0);
    EXPECT_EQ(p.pLevel, nullptr);
    EXPECT_EQ(p.x, 0);
}

TEST_F(MapTest, UnopenableFilesFailSilently)
{
    ClearLog();
    EXPECT_FALSE(m_Map.Load("maps/missing.tvw"));
    // Neither a missing file nor a directory is loaded, and neither logs anything or sets a name.
    EXPECT_FALSE(m_Map.Load("."));
    EXPECT_EQ(LogText(), "");
    EXPECT_EQ(m_Map.GetName(), "");
}

// A map is checked before a change drops the running one: the check loads
// nothing and names the file and the problem.
TEST_F(MapTest, CheckNamesWhyAMapWouldNotLoad)
{
    m_Scratch.Write("cut.txt", "1\nset\n32 32 1 1\n1\ncut\n2 1\n0 0\n0");
    m_Scratch.Write("wide.txt", "1\nset\n0 32 1 1\n1\nwide\n1 1\n0\n0\n");
    const struct
    {
        const char* Text;  // of the map file; null: no file
        const char* Problem;
    } Cases[] = {
        {"TVMFILE levels.txt\nMAP one\nRESPAWNPOINT 1 2\n", ""},
        {nullptr, "does not open"},
        {"TVMFILE levels.txt\nMAP one\n", "names no respawn point"},
        {"TVMFILE levels.txt\nRESPAWNPOINT 1\n", "names no respawn point"},  // too few words
        {"TVMFILE missing.txt\nRESPAWNPOINT 1 2\n", "level data file missing.txt: does not open"},
        {"TVMFILE cut.txt\nRESPAWNPOINT 1 2\n", "level data file cut.txt: the file ends inside a number"},
        {"TVMFILE wide.txt\nRESPAWNPOINT 1 2\n", "level data file wide.txt: tile set set has tiles of 0 x 32 pixels"},
        {"TVMFILE ../levels.txt\nRESPAWNPOINT 1 2\n",
         "level data file ../levels.txt: is not a relative name inside the data directory"},
        // The first problem is the one named.
        {"TVMFILE cut.txt\nTVMFILE missing.txt\n", "level data file cut.txt: the file ends inside a number"},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Text ? Case.Text : "(no file)");
        // The file is removed first so that the null case really has no file to open.
        std::remove("check.tvw");
        if (Case.Text)
            m_Scratch.Write("check.tvw", Case.Text);
        // The result starts with a non-empty text so the check is seen to overwrite it, with "" on
        // success.
        std::string Problem = "stale";
        // Check succeeds exactly when the expected problem text is empty.
        EXPECT_EQ(cMap::Check("check.tvw", m_Maps, Problem), *Case.Problem == 0);
        EXPECT_EQ(Problem, Case.Problem);
    }
    // However many cases run, the manager gets no level from Check.
    EXPECT_TRUE(m_Maps.GetLevels().empty()) << "a check loads no level";
    // Only the name check speaks, as it does for every name it refuses.
    EXPECT_EQ(LogText(), "Refused script name ../levels.txt: it must be a relative path inside the script directory\n");
}
#endif
} // namespace
