/*
 * Tests how each game mode scores kills and ends a match. The GameModes fixture adds three helpers
 * to the combat fixture: Kill deals 1000 damage from one slot's character to another's and by
 * default revives the victim, Won reads a finished match as a positive sv_restart, and Order
 * decodes the statistics and chat messages that the fake transport recorded. Each test starts a
 * mode by its short name, adds players with a team (-1 for none) and sets cvars. It then kills and
 * checks scores, announcements, the victory freeze and the restart that follows.
 */
#include "server_combat_helpers.h"

namespace
{
class GameModes : public cCombatFixture
{
public:
    // A negative Killer deals the damage from ID 0 instead of from a character. Passing Revive as
    // false leaves the victim dead, so its dying animation can still be checked.
    void Kill(int Killer, int Victim, bool Revive = true)
    {
        Deal(Killer < 0 ? 0 : ID(Char(Killer)), ID(Char(Victim)), 1000);
        if (Revive)
            cCombatFixture::Revive(Victim);
    }
    // The end of a match is read from sv_restart, which the deathmatch victory sets to 8.
    bool Won() { return CVars().GetNumber("sv_restart") > 0; }
    // The statistics and chat lines sent, in order.
    std::vector<std::string> Order()
    {
        std::vector<std::string> Lines;
        for (const cFakeNet::sSent& Message : m_pNet->Sent)
        {
            cSerializer Data;
            Data.PutRaw(Message.Payload);
            cWireReader In(Data, 10000);
            if (Message.Header == Msg_Stats)
            {
                Sint16 Player = -1;
                Sint32 Score = 0, Deaths = 0;
                EXPECT_TRUE(GetStats(In, Player, Score, Deaths));
                Lines.push_back("stats " + std::to_string(Player) + ": " + std::to_string(Score) + " " +
                                std::to_string(Deaths));
            }
            else if (Message.Header == Msg_Chat)
            {
                std::string Text;
                Uint8 Kind = 0;
                EXPECT_TRUE(GetChatToClient(In, Text, Kind));
                // Colour codes are stripped so the expected lines are plain text; messages with
                // any other header are skipped.
                Lines.push_back("chat: " + TextColour::ExtractString(Text));
            }
        }
        return Lines;
    }
};
}  // namespace

TEST_F(GameModes, TheModeTable)
{
    Start("dm");
    const cGameMode* Modes[] = {&g_GM_DM, &g_GM_TDM, &g_GM_CTF, &g_GM_BASE};
    const char* Names[][2] = {
        {"Deathmatch", "dm"}, {"Team Deathmatch", "tdm"}, {"Capture The Flag", "ctf"}, {"AYBABTU", "base"}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(Modes[i]->Name(), Names[i][0]);
        EXPECT_EQ(Modes[i]->ShortName(), Names[i][1]);
        EXPECT_EQ(Modes[i]->Teamplay(), i > 0);
    }
}

// With sv_limit 2.9 the limit is 2. The suicide takes Al to -1, the kills of Bo and Cy take Al to
// 1, and the fourth kill takes Al to 2, which wins.
TEST_F(GameModes, DeathmatchToTheLimitThenVictoryFreezeAndRestart)
{
    Start("dm");
    AddPlayer(0, "Al", -1, 300);
    AddPlayer(1, "Bo", -1, 400);
    AddPlayer(2, "Cy", -1, 500);
    AddPlayer(3, "Di", -1, 600);
    Char(3).GetPosition().pLevel = nullptr;  // a spectator
    Set("sv_limit", "2.9");                  // counts as 2

    Kill(0, 0);  // a suicide costs a point and never wins
    EXPECT_EQ(Char(0).GetScore(), -1);
    Kill(0, 1);
    Kill(0, 2);
    EXPECT_FALSE(Won());
    // Bo holds a key and a jetpack value so the freeze can be seen clearing both.
    Slot(1).Keystate[KEY_RIGHT] = true;
    Slot(1).Char.GetAcc().AddAcc("jetpack")->x = 5;
    // Clearing here leaves only what the winning kill produces for Order to decode.
    Clear();
    Kill(0, 2, false);
    EXPECT_EQ(Char(0).GetScore(), 2);
    ASSERT_TRUE(Won());
    EXPECT_EQ(CVars().GetNumber("sv_restart"), 8.0f);
    EXPECT_TRUE(Said("-1: Al wins the match!"));
    EXPECT_EQ(Sounds().back(), "-1: winfanfare.ogg");
    EXPECT_EQ(m_Log.Text().find("sv_restart set"), std::string::npos) << "set silently";
    // Cy's line shows score 0 and 2 deaths; Al's shows score 2 and the 1 death from the suicide.
    EXPECT_EQ(Order(), (std::vector<std::string>{"stats 2: 0 2", "chat: Al just made Cy's time.",
                                                 "chat: Al is on a killing spree!", "chat: Al wins the match!",
                                                 "stats 0: 2 1"}))
        << "the victim's deaths, the kill, the victory, then the winner's score";

    // Everyone in a level is frozen; the living show who won.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(Slot(i).KeysEnabled) << i;
    EXPECT_TRUE(Slot(3).KeysEnabled);
    EXPECT_FALSE(Slot(1).Keystate[KEY_RIGHT]);
    EXPECT_EQ(Slot(1).Char.GetAcc().GetAcc("jetpack")->x, 0.0f);
    EXPECT_EQ(Char(0).GetAnimation().GetName(), "char_victory");
    EXPECT_EQ(Char(0).GetAnimation().GetLength(), 2000.0f);
    EXPECT_EQ(Char(1).GetAnimation().GetName(), "char_defeat");
    // Cy, killed without a revive, keeps the dying animation instead of the defeat one.
    EXPECT_EQ(Char(2).GetAnimation().GetName(), "char_dying");
    EXPECT_NE(Char(3).GetAnimation().GetName(), "char_defeat");
    EXPECT_EQ(Char(1).UpdateFlags & (ENTITY_POSITION | ENTITY_ANIMATION), ENTITY_POSITION | ENTITY_ANIMATION);

    // Eight seconds of game time later the match starts again.
    int Frames = 0;
    // Steps 1000 ms frames until Al's keys return, capped at 20 so that a restart which never
    // comes fails instead of looping; 8 frames match sv_restart 8.
    while (!Slot(0).KeysEnabled && Frames < 20)
    {
        Frame(1000);
        ++Frames;
    }
    EXPECT_EQ(Frames, 8);
    EXPECT_EQ(Char(0).GetScore(), 0);
    EXPECT_FALSE(Char(2).IsDead());
}

TEST_F(GameModes, NoLimitNoVictory)
{
    Start("dm");
    AddPlayer(0, "Al", -1, 300);
    AddPlayer(1, "Bo", -1, 400);
    for (int i = 0; i < 20; ++i)
        Kill(0, 1);
    EXPECT_EQ(Char(0).GetScore(), 20);
    EXPECT_FALSE(Won());
}

TEST_F(GameModes, TeamDeathmatchCountsTheTeamsScore)
{
    Start("tdm");
    AddPlayer(0, "Al", 0, 300);
    AddPlayer(1, "Bo", 1, 400);
    AddPlayer(2, "Cy", 1, 500);
    AddPlayer(3, "Di", 0, 600);
    Set("sv_limit", "4");
    Set("sv_friendlyfire", "1");

    // Team 1 reaches 3 from Bo's two kills and Cy's one; the limit of 4 counts the team's total.
    Kill(1, 0);
    Kill(1, 3);
    Kill(2, 0);
    EXPECT_EQ(Char(1).GetScore() + Char(2).GetScore(), 3);
    // A team kill and a suicide cost their maker a point and never win,
    // whatever the team's score.
    Char(1).SetScore(10);
    // Cy's team kill and suicide take Cy from 1 to -1 while Bo holds 10.
    Kill(2, 1);
    Kill(2, 2);
    EXPECT_EQ(Char(2).GetScore(), -1);
    EXPECT_FALSE(Won());
    // The scores are set back to 2 and 1 so the next kill brings team 1 to exactly 4.
    Char(1).SetScore(2);
    Char(2).SetScore(1);

    Clear();
    Kill(2, 0, false);  // blue: 2 + 2
    ASSERT_TRUE(Won());
    EXPECT_TRUE(Said("-1: Blue Team wins the match!"));
    EXPECT_EQ(Char(1).GetAnimation().GetName(), "char_victory");
    EXPECT_EQ(Char(2).GetAnimation().GetName(), "char_victory");
    EXPECT_EQ(Char(3).GetAnimation().GetName(), "char_defeat");
    EXPECT_EQ(Char(0).GetAnimation().GetName(), "char_dying");
}

// Kills by an enemy, by the victim itself and by a team-mate all leave every score at 0, while Bo
// still counts three deaths.
TEST_F(GameModes, KillsScoreNothingInTheFlagAndBaseModes)
{
    for (const char* Mode : {"ctf", "base"})
    {
        SCOPED_TRACE(Mode);
        Start(Mode);
        AddPlayer(0, "Al", 0, 300);
        AddPlayer(1, "Bo", 1, 400);
        AddPlayer(2, "Cy", 1, 500);
        Set("sv_friendlyfire", "1");
        Kill(0, 1);
        Kill(1, 1);
        Kill(2, 1);
        EXPECT_EQ(Char(0).GetScore() + Char(1).GetScore() + Char(2).GetScore(), 0);
        EXPECT_EQ(Char(1).GetDeaths(), 3);
    }
}
