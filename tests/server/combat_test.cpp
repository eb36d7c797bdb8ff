/*
 * Tests the server's damage and death handling: health changes under friendly fire and healing,
 * death texts and sounds, scores, first blood, kill sprees and the delayed multi-kill
 * announcements. Combat starts a mode with three players on COMBAT_MAP and applies damage through
 * the fixture's Deal, using id 0 for the environment. It then checks the chats, sounds and log
 * recorded by the fixture. NPC_SCRIPT's death function writes its target and attacker ids into the
 * sv_name and sv_adminpasswd cvars, so a test can read them back. PASS_SCRIPT, with the TestDeal
 * host function, lets NPC update scripts kill during the NPCs' own update pass.
 */
#include <cmath>
#include <functional>

#include "framework/Util.h"
#include "server_combat_helpers.h"

namespace
{
// The death script leaves its two arguments in sv_name.
const char* const NPC_SCRIPT =
    "host SetConf(name, value);\n"
    "func _main() {}\n"
    "func died(target, attacker) { SetConf(\"sv_name\", target); SetConf(\"sv_adminpasswd\", attacker); }\n";

// "TestDeal"(attacker, target, damage): what the damage host function does,
// for scripts called inside a manager's pass.
void HostTestDeal(ZOLT::sScriptInstance*, const ZOLT::HostArgs& Args)
{
    // Every server the fixtures start is a cTestApp.
    static_cast<cTestApp&>(cSingleton<cApp>::GetSingleton())
        .DealDmg(static_cast<Uint32>(Args[0]->IntLiteral), static_cast<Uint32>(Args[1]->IntLiteral),
                 Args[2]->FloatLiteral);
}

// The first character's update kills itself and the second; a victim that
// still runs its update leaves "ran" in sv_name.
const char* const PASS_SCRIPT =
    "host TestDeal(attacker, target, damage);\n"
    "host SetConf(name, value);\n"
    "func _main() {}\n"
    "func killer(me) { TestDeal(me, me + 1, 1000.0); TestDeal(0, me, 1000.0); return 0; }\n"
    "func victim(me) { SetConf(\"sv_name\", \"ran\"); return 0; }\n"
    "func died(target, attacker) { SetConf(\"sv_adminpasswd\", \"died\"); }\n";

class Combat : public cCombatFixture
{
public:
    // Al (slot 0), Bo (slot 1) and Cy (slot 2); in a team mode Al is red,
    // Bo and Cy blue.
    void Players(const char* Mode)
    {
        // Every mode is started with NPC_SCRIPT, so NPCs can be given "combat:died" as their death
        // script.
        Start(Mode, COMBAT_MAP, NPC_SCRIPT);
        const bool Teams = std::string(Mode) != "dm";
        AddPlayer(0, "Al", Teams ? 0 : -1, 300);
        AddPlayer(1, "Bo", Teams ? 1 : -1, 400);
        AddPlayer(2, "Cy", Teams ? 1 : -1, 500);
        Clear();
    }
    void Kill(int Killer, int Victim)
    {
        // A Killer of -1 maps to attacker 0, the environment. Revive lets the same victim be
        // killed again in later steps.
        Deal(Killer < 0 ? 0 : ID(Char(Killer)), ID(Char(Victim)), 1000);
        Revive(Victim);
    }
};
}  // namespace

TEST_F(Combat, DeathTexts)
{
    struct
    {
        const char* What;
        const char* Mode;
        std::function<Uint32(Combat&)> Attacker;  // the attacker's identifier; Bo dies
        const char* Line;
        std::vector<std::string> Sounds;
    } Cases[] = {
        {"environment", "dm", [](Combat&) { return 0u; }, "-1: Bo got slain by the environment, lol.",
         {"-1: explosion.wav @arena"}},
        {"suicide", "dm", [](Combat& t) { return t.ID(t.Char(1)); }, "-1: Bo just slain him-/herself, roflcopter!",
         {"1: hit_indication.wav", "-1: explosion.wav @arena", "-1: roflcopter.wav"}},
        {"player", "dm", [](Combat& t) { return t.ID(t.Char(0)); }, "-1: Al just made Bo's time.",
         {"0: hit_indication.wav", "-1: explosion.wav @arena", "-1: spree/firstblood.wav"}},
        {"player of the other team", "tdm", [](Combat& t) { return t.ID(t.Char(0)); },
         "-1: Al just made Bo's time.",
         {"0: hit_indication.wav", "-1: explosion.wav @arena", "-1: spree/firstblood.wav"}},
        {"team mate", "tdm", [](Combat& t) { return t.ID(t.Char(2)); }, "-1: Cy teamkilled his/her mate Bo",
         {"2: hit_indication.wav", "-1: explosion.wav @arena", "-1: spree/firstblood.wav"}},
        {"computer-controlled character", "dm", [](Combat& t) { return t.ID(t.AddNPC("Grunt")); },
         "-1: Grunt just made Bo's time.", {"-1: explosion.wav @arena"}},
        {"other entity", "dm",
         [](Combat& t) {
             // Static, so the entity outlives the lambda that adds it. AddEntity returns its id.
             static cEntity Rock;
             return t.App().AddEntity(Rock, 0, -1, false, 0);
         },
         "-1: Something just made Bo's time.", {"-1: explosion.wav @arena"}},
    };
    for (auto& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        // Players restarts the mode, so each case starts with fresh health, scores and first-blood
        // state. Friendly fire at 1 lets the team-kill case land its full damage.
        Players(Case.Mode);
        Set("sv_friendlyfire", "1");
        // The attacker is created before the log is cleared, so only the death is logged
        // afterwards.
        const Uint32 Attacker = Case.Attacker(*this);
        m_Log.Clear();
        Deal(Attacker, ID(Char(1)), 1000);

        const std::vector<std::string> Lines = Chats();
        ASSERT_FALSE(Lines.empty());
        EXPECT_EQ(Lines[0], Case.Line);
        // Only an attacking player hears hit_indication, in its own slot. First blood follows a
        // kill by another player, team mates included, but not a suicide, an NPC or a plain
        // entity.
        EXPECT_EQ(Sounds(), Case.Sounds);
        // The log has the line without its colour codes.
        EXPECT_NE(m_Log.Text().find(std::string(Case.Line).substr(4) + "\n"), std::string::npos) << m_Log.Text();

        cChar& Bo = Char(1);
        EXPECT_EQ(Bo.GetDeaths(), 1);
        EXPECT_EQ(Bo.GetAnimation().GetName(), "char_dying");
        EXPECT_EQ(Bo.GetAnimation().GetLength(), 1000.0f);
        EXPECT_EQ(Bo.GetHealth().CurrentHP, 0.0f);
        EXPECT_EQ(Bo.GetBinding().y, 20);
        EXPECT_EQ(Bo.GetBinding().h, 30);
        EXPECT_EQ(Bo.GetMiniMapDisplay().Type, MINIMAP_NONE);
        EXPECT_EQ(Bo.UpdateFlags & (ENTITY_POSITION | ENTITY_ANIMATION | ENTITY_MINIMAP | ENTITY_HEALTH),
                  ENTITY_POSITION | ENTITY_ANIMATION | ENTITY_MINIMAP | ENTITY_HEALTH);
    }
}

TEST_F(Combat, DeathStopsTheVictimsControlsButNotItsFall)
{
    Players("dm");
    sClient& Bo = Slot(1);
    Bo.Keystate[KEY_LEFT] = Bo.Mousestate.LeftPressed = true;
    Bo.Char.GetAcc().AddAcc("jetpack")->y = -300;
    sPosition& P = Bo.Char.GetPosition();
    P.x_vel = 50;
    P.y_vel = -20;
    P.x_acc = P.y_acc = 7;
    P.rot = P.rot_vel = 1;
    // Environment damage of 1000 kills Bo. His keys, mouse button and jetpack acceleration are
    // cleared, his velocity is kept so he keeps falling, and his acceleration and rotation are
    // zeroed.
    Deal(0, ID(Bo.Char), 1000);
    EXPECT_FALSE(Bo.Keystate[KEY_LEFT]);
    EXPECT_FALSE(Bo.Mousestate.LeftPressed);
    EXPECT_EQ(Bo.Char.GetAcc().GetAcc("jetpack")->y, 0.0f);
    EXPECT_EQ(P.x_vel, 50.0f);
    EXPECT_EQ(P.y_vel, -20.0f);
    EXPECT_EQ(P.x_acc + P.y_acc + P.rot + P.rot_vel, 0.0f);
}

TEST_F(Combat, DamageRules)
{
    struct
    {
        const char* What;
        const char* Mode;
        const char* FriendlyFire;
        int Attacker;  // slot, -1 for the environment
        float Before;  // Bo's health first (of 100)
        float Damage;
        float After;
        std::vector<std::string> Sounds;
    } Cases[] = {
        {"enemy hit", "dm", "0", 0, 100, 30, 70, {"0: hit_indication.wav", "-1: ouch.wav @arena"}},
        {"environment", "dm", "0", -1, 100, 30, 70, {"-1: ouch.wav @arena"}},
        {"team mate, no friendly fire", "tdm", "0", 2, 100, 30, 100, {}},
        {"team mate, half friendly fire", "tdm", "0.5", 2, 100, 30, 85,
         {"2: hit_indication.wav", "-1: ouch.wav @arena"}},
        {"to itself in a team mode", "tdm", "0", 1, 100, 30, 70, {"1: hit_indication.wav", "-1: ouch.wav @arena"}},
        {"negative heals up to the maximum", "dm", "0", 0, 90, -30, 100, {}},
        {"to the dead", "dm", "0", 0, 0, 30, 0, {}},
        {"healing the dead", "dm", "0", 0, 0, -30, 0, {}},
    };
    for (auto& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        Players(Case.Mode);
        Set("sv_friendlyfire", Case.FriendlyFire);
        cChar& Bo = Char(1);
        Bo.GetHealth().CurrentHP = Case.Before;
        // Cleared so that the health flag checked below comes from this Deal alone.
        Bo.UpdateFlags = 0;
        Deal(Case.Attacker < 0 ? 0 : ID(Char(Case.Attacker)), ID(Bo), Case.Damage);
        // Worked cases: half friendly fire scales 30 to 15, so 100 becomes 85. No friendly fire
        // leaves 100. Healing 90 by 30 stops at the maximum 100. The dead stay at 0 either way.
        EXPECT_FLOAT_EQ(Bo.GetHealth().CurrentHP, Case.After);
        EXPECT_EQ(Sounds(), Case.Sounds);
        // Health is sent whenever the living were touched, even unchanged.
        EXPECT_EQ((Bo.UpdateFlags & ENTITY_HEALTH) != 0, Case.Before > 0);
        // No case kills Bo, since every living start ends above zero.
        EXPECT_EQ(Bo.GetDeaths(), 0);
    }
}

TEST_F(Combat, DamageWithoutATargetOrHealthOrNumber)
{
    Players("dm");
    cNPC& Stone = AddNPC("Stone");
    Stone.GetHealth() = sHealth(0, 10, 0);  // no maximum: takes nothing
    Stone.UpdateFlags = 0;
    Deal(ID(Char(0)), ID(Stone), 50);
    Deal(ID(Char(0)), 987654, 50);  // no such entity
    // NaN damage is refused and logged, and Bo keeps 100.
    Deal(ID(Char(0)), ID(Char(1)), nanf(""));
    EXPECT_EQ(Stone.GetHealth().CurrentHP, 10.0f);
    EXPECT_EQ(Stone.UpdateFlags, 0);
    EXPECT_EQ(Char(1).GetHealth().CurrentHP, 100.0f);
    EXPECT_TRUE(Sounds().empty());
    EXPECT_NE(m_Log.Text().find("not a number"), std::string::npos);
}

TEST_F(Combat, ExactDamageKillsAndScoresInDeathmatch)
{
    Players("dm");
    Char(1).GetHealth().CurrentHP = 40;
    // 40 - 39.5 leaves 0.5, so Bo still lives. The next 0.5 brings him exactly to 0, which counts
    // as death and scores for Al.
    Deal(ID(Char(0)), ID(Char(1)), 39.5f);
    EXPECT_FALSE(Char(1).IsDead());
    Deal(ID(Char(0)), ID(Char(1)), 0.5f);
    EXPECT_TRUE(Char(1).IsDead());
    EXPECT_EQ(Char(0).GetScore(), 1);
}

TEST_F(Combat, ComputerControlledCharactersDieThroughTheirScriptAndScoreNothing)
{
    Players("dm");
    cNPC& Grunt = AddNPC("Grunt", "combat:died");
    ASSERT_NE(Grunt.GetDeathScript().pFunction, nullptr);
    const Uint32 GruntID = ID(Grunt), AlID = ID(Char(0));
    // The Grunt goes from 50 to 30 here, and the next 30 kills it.
    Deal(AlID, GruntID, 20);
    EXPECT_EQ(Grunt.GetHealth().CurrentHP, 30.0f);
    EXPECT_EQ(Sounds(), std::vector<std::string>{"-1: ouch.wav @arena"});  // no hit indication: not a player
    Deal(AlID, GruntID, 30);
    // The death script received the Grunt's id as target and Al's as attacker.
    EXPECT_EQ(CVars().GetText("sv_name"), std::to_string(GruntID));
    EXPECT_EQ(CVars().GetText("sv_adminpasswd"), std::to_string(AlID));
    // A dead NPC is removed from both the entity table and the NPC list, and neither scores nor
    // announces.
    EXPECT_EQ(App().Entities().GetEntity(GruntID), nullptr);
    EXPECT_TRUE(App().NPCs().GetList().empty());
    EXPECT_EQ(Char(0).GetScore(), 0);
    EXPECT_TRUE(Chats().empty());

    // Killed by one: no score either, and no death script needed.
    cNPC& Other = AddNPC("Other");
    Deal(ID(Other), ID(Char(1)), 1000);
    EXPECT_EQ(Char(1).GetDeaths(), 1);
    EXPECT_EQ(Char(0).GetScore() + Char(1).GetScore(), 0);
    // Other has no death script, and killing it still removes it.
    Deal(AlID, ID(Other), 1000);
    EXPECT_TRUE(App().NPCs().GetList().empty());
}

TEST_F(Combat, FirstBloodOncePerMatch)
{
    Players("tdm");
    Set("sv_friendlyfire", "1");
    // A suicide and an environment death leave first blood unclaimed.
    Kill(1, 1);  // a suicide is no first blood
    Kill(-1, 1);
    EXPECT_FALSE(App().FirstBlood());
    Clear();
    Kill(2, 1);  // a team kill is
    EXPECT_EQ(Chats(), (std::vector<std::string>{"-1: Cy teamkilled his/her mate Bo", "-1: Cy drew the first blood!"}));
    EXPECT_EQ(Sounds().back(), "-1: spree/firstblood.wav");
    Clear();
    Kill(1, 0);
    EXPECT_EQ(Chats(), std::vector<std::string>{"-1: Bo just made Al's time."});
    // Restart makes first blood available again.
    App().Restart();
    Clear();
    Kill(1, 0);
    EXPECT_TRUE(Said("-1: Bo drew the first blood!"));
}

TEST_F(Combat, SpreesAndTheirEnd)
{
    Players("dm");
    for (int Kills = 1; Kills <= 10; ++Kills)
    {
        Clear();
        // Victims alternate between Bo and Cy. Kill revives each victim, so the spree keeps
        // counting.
        Kill(0, Kills % 2 ? 1 : 2);
        EXPECT_EQ(Slot(0).Spree, Kills);
        const std::vector<std::string> Lines = Chats();
        if (Kills == 3)
        {
            EXPECT_EQ(Lines.back(), "-1: Al is on a killing spree!");
            EXPECT_EQ(Sounds().back(), "-1: spree/Killing_Spree.wav");
        }
        else if (Kills == 9)
            EXPECT_EQ(Lines.back(), "-1: Al is godlike!");
        else if (Kills == 10)
        {
            EXPECT_EQ(Lines.back(), "-1: Al is BEYOND GODLIKE (10)! SOMEONE STOP HIM!");
            EXPECT_EQ(Sounds().back(), "-1: spree/HolyShit.wav");
        }
        else if (Kills < 3)
        {
            // Only the first kill adds the first-blood line; kill 2 gives just the kill line.
            EXPECT_EQ(Lines.size(), Kills == 1 ? 2u : 1u);  // the kill (and first blood)
        }
    }

    // The environment leaves the spree; the next kill continues it.
    Kill(-1, 0);
    // An environment death leaves Al's spree at 10.
    EXPECT_EQ(Slot(0).Spree, 10);
    Kill(0, 1);
    EXPECT_EQ(Slot(0).Spree, 11);

    // Any attacker ends it, the victim's own hand included.
    Clear();
    Kill(0, 0);
    EXPECT_EQ(Chats(), (std::vector<std::string>{"-1: Al just slain him-/herself, roflcopter!",
                                                 "-1: Al just enden Al's spree on 11 kills"}));
    EXPECT_EQ(Slot(0).Spree, 0);
    // Al's 11 kills minus the suicide's point leave a score of 10.
    EXPECT_EQ(Char(0).GetScore(), 10);  // 11 kills, 1 suicide

    Kill(1, 2);
    Kill(1, 2);
    Clear();
    // Bo's spree ends at 2, and no line is announced for an end below 3.
    Kill(0, 1);  // two kills: no line for its end
    EXPECT_EQ(Chats(), std::vector<std::string>{"-1: Al just made Bo's time."});
    Kill(1, 2);
    Kill(1, 2);
    Kill(1, 2);
    Clear();
    Kill(2, 1);
    EXPECT_TRUE(Said("-1: Cy just enden Bo's spree on 3 kills"));
}

TEST_F(Combat, MultiKillWindow)
{
    struct
    {
        Uint32 Last, Now;
        bool Continues;
    } Cases[] = {
        {1000, 6000, true},            // exactly 5000 later
        {1000, 6001, false},
        {1000, 1000, true},
        {0xFFFFF000u, 0x00000100u, true},  // across the clock's wrap
        {0xFFFFF000u, 0x00002000u, false},
    };
    for (auto& Case : Cases)
        EXPECT_EQ(cApp::InMultiKillWindow(Case.Last, Case.Now), Case.Continues) << Case.Last << " " << Case.Now;
}

TEST_F(Combat, MultiKillLinesComeOneAndAHalfSecondsLater)
{
    Players("dm");
    const Uint32 Start = GetTime();
    Kill(0, 1);
    Kill(0, 2);  // within the window: a double kill
    EXPECT_EQ(Slot(0).FastSpree, 2);
    Clear();
    // The line waits 1500 ms from the second kill. At 1400 ms past the first kill, nothing is due
    // yet.
    App().RunAnnouncements(Start + 1400);
    EXPECT_TRUE(Chats().empty());
    App().RunAnnouncements(GetTime() + 1500);
    EXPECT_EQ(Chats(), std::vector<std::string>{"-1: Al got a double kill!"});
    EXPECT_EQ(Sounds(), std::vector<std::string>{"-1: spree/Double_Kill.wav"});

    // A kill more than 5 s after the previous one starts a new chain.
    Slot(0).SpreeTimer = GetTime() - 6000;
    Kill(0, 1);
    EXPECT_EQ(Slot(0).FastSpree, 1);
    Slot(0).SpreeTimer = GetTime() - 4000;
    Kill(0, 2);
    EXPECT_EQ(Slot(0).FastSpree, 2);
    Kill(0, 1);
    Kill(0, 2);
    Kill(0, 1);  // five: the third spree kill is on the way too
    Clear();
    // All pending lines come out in order, from the double kill up to the monster kill with its
    // count of 5.
    App().RunAnnouncements(GetTime() + 1500);
    EXPECT_EQ(Chats(), (std::vector<std::string>{"-1: Al got a double kill!", "-1: Al got a triple kill!",
                                                 "-1: Al got an ultra kill!", "-1: Al got a monster (5) kill!"}));
    EXPECT_EQ(Sounds().back(), "-1: spree/monsterkill.wav");

    // Dying does not end a chain.
    Kill(1, 0);
    Kill(0, 1);
    EXPECT_EQ(Slot(0).FastSpree, 6);

    // The frame sends the line once its moment has come.
    Clear();
    // Frame runs on the real clock, so the line is due only after the delay.
    Frame();
    EXPECT_TRUE(Chats().empty());
    SDL_Delay(1600);  // a margin for the clock's granularity
    Frame();
    EXPECT_EQ(Chats(), std::vector<std::string>{"-1: Al got a monster (6) kill!"});
}

TEST_F(Combat, TheMultiKillLineIsForTheSameKillerOnly)
{
    struct
    {
        const char* What;
        std::function<void(Combat&)> Meanwhile;
        bool Said;
    } Cases[] = {
        {"still there", [](Combat&) {}, true},
        {"left", [](Combat& t) { t.m_pNet->ConnectedPeers.erase(2); }, false},
        {"slot no longer valid", [](Combat& t) { t.Slot(2).Valid = false; }, false},
        {"someone else joined in the slot",
         [](Combat& t) {
             // The character is removed and added again in the same slot.
             t.App().RemoveEntity(t.Char(2), false);
             t.App().AddEntity(t.Char(2), 0, -1, false, 0);
         },
         false},
        {"slots cut below it", [](Combat& t) { t.Set("sv_maxplayers", "1"); }, false},
    };
    for (auto& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        Players("dm");
        Kill(2, 1);
        Kill(2, 0);
        Case.Meanwhile(*this);
        Clear();
        App().RunAnnouncements(GetTime() + 1500);
        // Only the case where nothing changed in slot 2 still announces Cy's double kill.
        EXPECT_EQ(Said("-1: Cy got a double kill!"), Case.Said);
    }
}

TEST_F(Combat, DeathsInsideTheComputerControlledCharactersPass)
{
    Players("dm");
    // Registers HostTestDeal for the scripts' TestDeal calls with int, int and float arguments.
    App().VM().AddHostFunc("TESTDEAL", &HostTestDeal,
                                             {ZOLT::ARG_TYPE_INT, ZOLT::ARG_TYPE_INT, ZOLT::ARG_TYPE_FLOAT});
    m_Data.Write("scripts/pass.zss", PASS_SCRIPT);
    ASSERT_TRUE(App().Scripts().AddScript("pass.zss"));
    cNPC& Killer = AddNPC("Killer", "pass:died");
    cNPC& Victim = AddNPC("Victim");
    Killer.SetUpdateScript("pass:killer");
    Victim.SetUpdateScript("pass:victim");
    // The killer script hits me + 1, so the Victim's id must follow the Killer's directly.
    ASSERT_EQ(ID(Victim), ID(Killer) + 1);
    const std::string Name = CVars().GetText("sv_name");
    // In one update pass, the Killer kills the Victim and then itself. The removed Victim's update
    // is skipped, and the Killer's death script runs.
    Frame();
    EXPECT_TRUE(App().NPCs().GetList().empty());
    EXPECT_EQ(CVars().GetText("sv_name"), Name) << "the removed one was skipped";
    EXPECT_EQ(CVars().GetText("sv_adminpasswd"), "died");
    // A second frame also has to run over the emptied NPC list.
    Frame();
}
