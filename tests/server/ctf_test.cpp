/*
 * Tests the capture-the-flag mode on the combat fixture's map. Each test starts the mode with two
 * players on teams 0 and 1 and empties the recorded messages. It then moves characters along x
 * with Place and drives the mode through g_GM_CTF.Update, or through one whole server Frame in the
 * last test. Outcomes are read from the flags, which are fetched by team index, from scores, and
 * from the chat and sound lines, recorded as "to: text", where -1 is everyone.
 */
#include "PlayerColour.h"
#include "framework/Util.h"
#include "server_combat_helpers.h"

namespace
{
// Red's flag stands at x 200, blue's at 1000 (COMBAT_MAP).
constexpr float RED_HOME = 200, BLUE_HOME = 1000;

class CaptureTheFlag : public cCombatFixture
{
public:
    // Al red (slot 0), Bo blue (slot 1), both far from the flags.
    void SetUp() override
    {
        // The mode is set up before the players join, so the flags already stand at their points
        // when the characters are added.
        Start("ctf");
        AddPlayer(0, "Al", 0, 600);
        AddPlayer(1, "Bo", 1, 700);
        // Throws away the join and spawn messages, so each test's Chats() and Sounds() hold only
        // what its own steps caused.
        Clear();
    }
    cFlag& Red() { return g_GM_CTF.GetFlag(0); }
    cFlag& Blue() { return g_GM_CTF.GetFlag(1); }
    // Drives the mode alone, without a server frame; the default step is 10 ms.
    void Update(float Ms = 10) { g_GM_CTF.Update(Ms); }
    // Changes only x, so the character keeps whatever height and level the fixture gave it.
    void Move(int Player, float x) { Place(Char(Player), x); }
};
}  // namespace

// The loop index i is also the team index, which picks the colour that the coloured name and the
// minimap marker must use.
TEST_F(CaptureTheFlag, SetPutsBothFlagsHome)
{
    struct
    {
        cFlag& Flag;
        float x;
        const char* Anim;
        const char* Name;
    } Flags[] = {{Red(), RED_HOME, "flag_red", "Red Flag"}, {Blue(), BLUE_HOME, "flag_blue", "Blue Flag"}};
    for (int i = 0; i < 2; ++i)
    {
        cFlag& Flag = Flags[i].Flag;
        EXPECT_NE(ID(Flag), ENTITY_ID_NONE);
        EXPECT_EQ(Flag.GetPosition().x, Flags[i].x);
        EXPECT_EQ(Flag.GetPosition().pLevel, m_pArena);
        EXPECT_TRUE(Flag.GetInSpawn());
        EXPECT_EQ(Flag.GetCarrier(), nullptr);
        EXPECT_EQ(Flag.GetAnimation().GetName(), Flags[i].Anim);
        EXPECT_EQ(Flag.GetName(), Flags[i].Name);
        // The coloured name wraps the plain name as "|c", then the team colour string, then the
        // name, then "|r"; for team 0 that is "|c" + GetIndexColour(0).GetColourString() + "Red
        // Flag|r".
        EXPECT_EQ(Flag.GetColouredName(i), "|c" + GetIndexColour(i).GetColourString() + Flags[i].Name + "|r");
        EXPECT_EQ(Flag.GetMiniMapDisplay().Type, MINIMAP_QUEST);
        EXPECT_EQ(Flag.GetMiniMapDisplay().Colour.r, GetIndexColour(i).r);
        EXPECT_EQ(Flag.GetBinding().w, 38);
        EXPECT_EQ(Flag.GetBinding().h, 75);
    }

    // Switching away removes them; a map without flag points refuses the mode.
    Set("sv_mode", "dm");
    // Leaving ctf takes both flags out of the entity list, so their IDs fall back to
    // ENTITY_ID_NONE.
    EXPECT_EQ(ID(Red()), ENTITY_ID_NONE);
    EXPECT_EQ(ID(Blue()), ENTITY_ID_NONE);
    // This map has a flag point only for team 0. The ctf switch that follows is refused, sv_mode
    // stays "dm", and no red flag is made.
    Start("dm", "TVMFILE maps/default.txt\nMAP arena\nRESPAWNPOINT 100 300\nFLAG 200 400 0\n");
    Set("sv_mode", "ctf");
    EXPECT_EQ(CVars().GetText("sv_mode"), "dm");
    EXPECT_EQ(ID(Red()), ENTITY_ID_NONE);
}

TEST_F(CaptureTheFlag, StealCarryAndCapture)
{
    // A player at their own flag while it is home does not count as touching it, so no chat is
    // sent.
    Move(1, BLUE_HOME + 40);  // an owner beside the flag at home does nothing
    Update();
    EXPECT_TRUE(Chats().empty());
    Move(1, 500);

    Move(0, BLUE_HOME - 70);  // the box comes within 50
    Update();
    EXPECT_EQ(Blue().GetCarrier(), &Char(0));
    EXPECT_FALSE(Blue().GetInSpawn());
    // The steal is announced to everyone (-1) and plays the pickup sound once.
    EXPECT_EQ(Chats(), std::vector<std::string>{"-1: Blue Flag was stolen by Al"});
    EXPECT_EQ(Sounds(), std::vector<std::string>{"-1: ctf/getflag.ogg"});

    Move(0, 700);
    Char(0).GetPosition().Direction = DIRECTION_LEFT;
    // UpdateFlags is cleared first, so the check below sees only what this update marked on the
    // flag.
    Blue().UpdateFlags = 0;
    Update();
    // A carried flag follows the carrier: it takes x 700 and, with the carrier facing left, rot 1.
    // Because it moved, it is marked for a position update.
    EXPECT_EQ(Blue().GetPosition().x, 700);
    EXPECT_EQ(Blue().GetPosition().rot, 1.0f);
    EXPECT_TRUE(Blue().UpdateFlags & ENTITY_POSITION);

    Clear();
    Move(0, RED_HOME + 45);  // positions within 50 of the own flag at home
    Update();
    EXPECT_EQ(Chats(), std::vector<std::string>{"-1: Al captured the Blue Flag"});
    EXPECT_EQ(Sounds(), std::vector<std::string>{"-1: ctf/capturefanfare.ogg"});
    // A capture scores 1, empties the carrier slot and puts the blue flag back at BLUE_HOME with
    // rot 0.
    EXPECT_EQ(Char(0).GetScore(), 1);
    EXPECT_EQ(Blue().GetCarrier(), nullptr);
    EXPECT_TRUE(Blue().GetInSpawn());
    EXPECT_EQ(Blue().GetPosition().x, BLUE_HOME);
    EXPECT_EQ(Blue().GetPosition().rot, 0.0f);
}

TEST_F(CaptureTheFlag, NoCaptureWhileTheOwnFlagIsAway)
{
    Move(0, BLUE_HOME);
    Move(1, RED_HOME);
    Update();
    // Each player now carries the other team's flag, so neither team's own flag is at home.
    ASSERT_EQ(Blue().GetCarrier(), &Char(0));
    ASSERT_EQ(Red().GetCarrier(), &Char(1));
    Move(1, 500);
    Move(0, RED_HOME);
    Update();
    // Al stands at his home point, but the red flag is away with Bo, so the capture is refused.
    EXPECT_EQ(Char(0).GetScore(), 0);

    // Bo dies: the red flag lies there; Al, its owner, returns it and
    // then scores.
    Deal(0, ID(Char(1)), 1000);
    Update();
    Move(0, 500);
    Clear();
    Update();
    EXPECT_EQ(Chats(), std::vector<std::string>{"-1: Red Flag returned by Al"});
    EXPECT_TRUE(Red().GetInSpawn());
    EXPECT_EQ(Red().GetPosition().x, RED_HOME);
    Move(0, RED_HOME);
    Update();
    EXPECT_EQ(Char(0).GetScore(), 1);
}

TEST_F(CaptureTheFlag, ADroppedFlagFallsLandsAndGoesHomeAfterIdling)
{
    Move(0, BLUE_HOME);
    Update();
    // The carrier is lifted to y 200 so that the flag has to fall after the drop.
    Place(Char(0), 850, 200);  // carried up into the air
    Update();
    ASSERT_EQ(Blue().GetPosition().y, 200);

    Deal(0, ID(Char(0)), 1000);
    const Uint32 Dropped = GetTime();
    Clear();
    Update();
    EXPECT_EQ(Chats(), std::vector<std::string>{"-1: Al dropped the flag"});
    EXPECT_EQ(Blue().GetCarrier(), nullptr);
    EXPECT_FALSE(Blue().GetInSpawn());
    // When dropped, the flag takes sv_gravity as its vertical acceleration, loses its rotation and
    // gets an idle deadline of 30000 ms from the moment of the drop.
    EXPECT_EQ(Blue().GetPosition().y_acc, CVars().GetNumber("sv_gravity"));
    EXPECT_EQ(Blue().GetPosition().rot, 0.0f);
    EXPECT_GE(Blue().GetDropTime(), Dropped + 30000);
    EXPECT_LE(Blue().GetDropTime(), GetTime() + 30000);

    // Falls and stops with its box on the floor (row 14 from y 448).
    for (int i = 0; i < 300; ++i)
        Update(10);
    const sPosition& P = Blue().GetPosition();
    EXPECT_NEAR(P.y + Blue().GetBinding().y + Blue().GetBinding().h, 448.0f, 1.0f);
    EXPECT_EQ(P.y_vel, 0.0f);
    EXPECT_EQ(P.x, 850);
    EXPECT_FALSE(Blue().GetInSpawn());

    Clear();
    // Moving the deadline just into the past brings about the idle return without waiting 30 real
    // seconds.
    Blue().SetDropTime(GetTime() - 1);
    Update();
    EXPECT_EQ(Chats(), std::vector<std::string>{"-1: Blue Flag was returned because of 30 seconds of idle"});
    EXPECT_TRUE(Blue().GetInSpawn());
    EXPECT_EQ(Blue().GetPosition().x, BLUE_HOME);
}

TEST_F(CaptureTheFlag, ACarrierWhoLeavesDropsTheFlag)
{
    Move(0, BLUE_HOME);
    Update();
    // Removing slot 0's peer from the connected set is how a leaving player looks to the mode; the
    // next update drops the flag.
    m_pNet->ConnectedPeers.erase(0);
    Clear();
    Update();
    EXPECT_EQ(Chats(), std::vector<std::string>{"-1: Al dropped the flag"});
    EXPECT_EQ(Blue().GetCarrier(), nullptr);
}

TEST_F(CaptureTheFlag, StolenAndReturnedInOnePassEndsAtHomeWithoutCarrier)
{
    // Order matters in one pass: Al is handled first and steals the flag. Bo, its owner, is then
    // beside a flag that is no longer home, so he returns it at once.
    Move(0, BLUE_HOME - 30);  // registered before Bo: takes it first
    Move(1, BLUE_HOME + 30);
    Update();
    EXPECT_EQ(Chats(), (std::vector<std::string>{"-1: Blue Flag was stolen by Al", "-1: Blue Flag returned by Bo"}));
    EXPECT_TRUE(Blue().GetInSpawn());
    EXPECT_EQ(Blue().GetCarrier(), nullptr);
    Move(0, RED_HOME);
    Update();
    // The flag Al took was returned and taken from him, so reaching his home scores nothing.
    EXPECT_EQ(Char(0).GetScore(), 0);
}

TEST_F(CaptureTheFlag, OnlyTeamsZeroAndOneTakeFlags)
{
    // A third team is allowed, but the mode only lets teams 0 and 1 take flags. Cy, on team 2,
    // stands on the blue flag and nothing happens.
    Set("sv_numteams", "3");
    AddPlayer(2, "Cy", 2, BLUE_HOME);
    Clear();
    Update();
    EXPECT_TRUE(Chats().empty());
    EXPECT_EQ(Blue().GetCarrier(), nullptr);
}

TEST_F(CaptureTheFlag, TheCaptureThatReachesTheLimitWinsInsteadOfTheFanfare)
{
    // From score 2, one capture reaches the limit of 3: the win message and the win sound replace
    // the capture fanfare, and a restart countdown of 8 seconds begins.
    Set("sv_limit", "3");
    Char(0).SetScore(2);
    Move(0, BLUE_HOME);
    Update();
    Move(0, RED_HOME);
    Clear();
    Update();
    EXPECT_EQ(Char(0).GetScore(), 3);
    EXPECT_TRUE(Said("-1: Red Team wins the match!"));
    EXPECT_EQ(Sounds(), std::vector<std::string>{"-1: winfanfare.ogg"});
    EXPECT_EQ(CVars().GetNumber("sv_restart"), 8.0f);
}

TEST_F(CaptureTheFlag, TheFrameRunsTheFlags)
{
    Move(0, BLUE_HOME);
    // Frame runs the ctf update itself; no direct call to g_GM_CTF.Update is made.
    Frame();
    EXPECT_EQ(Blue().GetCarrier(), &Char(0));
}
