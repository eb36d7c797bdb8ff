/*
 * Exercises the base-capture game mode through cCombatFixture: bases built from the map, team
 * immunity, takeovers, the win when no other team holds a base, and respawn points. Each test
 * starts the mode with Al on red and Bo on blue, then clears the captured chats, sounds and
 * messages. Damage is applied through Deal, and the bases are reached by index in map order.
 * Updates decodes the entity messages recorded by the fake network into short strings, so a test
 * can compare recipient, protocol, entity id and update flags.
 */
#include <functional>
#include <set>

#include "PlayerColour.h"
#include "server_combat_helpers.h"

namespace
{
// COMBAT_MAP: red's base at x 200, blue's at 1000, neutral ones at 500 and 700.
class BaseMode : public cCombatFixture
{
public:
    // Al red (slot 0), Bo blue (slot 1).
    void SetUp() override
    {
        Start("base");
        AddPlayer(0, "Al", 0, 300);
        AddPlayer(1, "Bo", 1, 400);
        Clear();
    }
    // GetBases hands out const entries, and the tests change teams directly. Indices follow
    // COMBAT_MAP: 0 is red at 200, 1 is blue at 1000, 2 and 3 are neutral at 500 and 700.
    cBase& Base(size_t i) { return const_cast<cBase&>(g_GM_BASE.GetBases()[i]); }
    // 1000 damage is well above the 500 HP every base starts with. An Attacker of 0 means no
    // attacker.
    void Destroy(Uint32 Attacker, size_t i) { Deal(Attacker, ID(Base(i)), 1000); }
    // Each recorded Msg_Entity payload is copied into a serializer and read back with GetEntity.
    // For example, a TCP broadcast of entity 7 with flags 6 becomes "-1 tcp: 7 6".
    std::vector<std::string> Updates()
    {
        std::vector<std::string> Lines;
        for (const cFakeNet::sSent& Message : m_pNet->Of(Msg_Entity))
        {
            cSerializer Data;
            Data.PutRaw(Message.Payload);
            cWireReader In(Data, 10000);
            Uint32 Who = 0;
            sEntityState State;
            EXPECT_TRUE(GetEntity(In, Who, State));
            Lines.push_back(std::to_string(Message.To) + (Message.UDP ? " udp: " : " tcp: ") +
                            std::to_string(Who) + " " + std::to_string(State.Flags));
        }
        return Lines;
    }
};
}  // namespace

TEST_F(BaseMode, SetBuildsTeamAndNeutralBases)
{
    struct
    {
        float x;
        int Team;
        const char* Anim;
    } Expected[] = {{200, 0, "base_red"}, {1000, 1, "base_blue"}, {500, -1, "base"}, {700, -1, "base"}};
    ASSERT_EQ(g_GM_BASE.GetBases().size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        cBase& B = Base(i);
        EXPECT_NE(ID(B), ENTITY_ID_NONE);
        EXPECT_EQ(B.GetPosition().x, Expected[i].x);
        EXPECT_EQ(B.GetTeam(), Expected[i].Team);
        EXPECT_EQ(B.GetAnimation().GetName(), Expected[i].Anim);
        EXPECT_EQ(B.GetHealth().HP, 500.0f);
        EXPECT_EQ(B.GetHealth().CurrentHP, 500.0f);
        EXPECT_EQ(B.GetHealth().HPReg, 5.0f);
        EXPECT_EQ(B.GetBinding().w, 200);
        EXPECT_EQ(B.GetBinding().h, 120);
        EXPECT_EQ(B.GetMiniMapDisplay().Type, MINIMAP_QUEST);
        // Neutral bases show white on the minimap and team bases their team colour; only the green
        // channel is compared.
        const GL_Colour Colour = Expected[i].Team < 0 ? GL_Colour{1, 1, 1, 1} : GetIndexColour(Expected[i].Team);
        EXPECT_EQ(B.GetMiniMapDisplay().Colour.g, Colour.g);
    }
    // Two bases are neutral (team -1).
    EXPECT_EQ(g_GM_BASE.BasesLeft(-1), 2);

    // Leaving the mode removes every base but leaves the characters registered.
    Set("sv_mode", "dm");
    EXPECT_TRUE(g_GM_BASE.GetBases().empty());
    EXPECT_EQ(App().Entities().GetEntity(ID(Char(0))), &Char(0));
    // Without flag points the mode is refused.
    Start("dm", "TVMFILE maps/default.txt\nMAP arena\nRESPAWNPOINT 100 300\nBASE 500 400\n");
    Set("sv_mode", "base");
    // The refused switch leaves sv_mode at its previous value.
    EXPECT_EQ(CVars().GetText("sv_mode"), "dm");
    EXPECT_TRUE(g_GM_BASE.GetBases().empty());
}

TEST_F(BaseMode, DamageToBases)
{
    // Al is red, so base 0 is his own and base 1 his enemy's.
    Deal(ID(Char(0)), ID(Base(0)), 100);  // the own base is immune
    EXPECT_EQ(Base(0).GetHealth().CurrentHP, 500.0f);
    Deal(ID(Char(0)), ID(Base(1)), 100);  // an enemy's is not, and gives no "ouch"
    EXPECT_EQ(Base(1).GetHealth().CurrentHP, 400.0f);
    EXPECT_TRUE(Sounds().empty());

    // Destroyed with no attacker: stays dead in its colour.
    Destroy(0, 2);
    EXPECT_EQ(Base(2).GetHealth().CurrentHP, 0.0f);
    EXPECT_EQ(Base(2).GetHealth().HPReg, 0.0f);
    EXPECT_EQ(Base(2).GetTeam(), -1);
    EXPECT_TRUE(Chats().empty());
}

TEST_F(BaseMode, TakeOvers)
{
    struct
    {
        const char* What;
        std::function<Uint32(BaseMode&)> Attacker;
        size_t Base;
        int Team;  // afterwards
        const char* Line;
    } Cases[] = {
        {"player takes a neutral base", [](BaseMode& t) { return t.ID(t.Char(1)); }, 2, 1,
         "-1: Bo took over some neutral base"},
        {"player takes the enemy's", [](BaseMode& t) { return t.ID(t.Char(1)); }, 0, 1,
         "-1: Bo took over some of Red Team's base"},
        {"computer-controlled character", [](BaseMode& t) { return t.ID(t.AddNPC("Grunt")); }, 0, -1,
         "-1: Neutrals took over some of Red Team's base"},
    };
    for (auto& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        // Rerunning SetUp restarts the mode, so each case begins from fresh bases and players.
        SetUp();
        // Red keeps a second base, so nobody wins yet.
        Base(3).SetTeam(0);
        // The attacker is created before Clear, so that an NPC's own spawn messages do not count
        // as updates.
        const Uint32 Attacker = Case.Attacker(*this);
        Clear();
        Destroy(Attacker, Case.Base);
        cBase& B = Base(Case.Base);
        // A capture gives the base to the attacker's team, or to neutral (-1) when the attacker is
        // a computer-controlled character. It also restores 500 HP and regeneration 5, and sends
        // one TCP broadcast with the animation and minimap flags, while health stays pending in
        // UpdateFlags.
        EXPECT_EQ(B.GetTeam(), Case.Team);
        EXPECT_EQ(Chats(), std::vector<std::string>{Case.Line});
        EXPECT_EQ(Sounds(), std::vector<std::string>{"-1: base/capturebase.ogg vol 32"});
        EXPECT_EQ(B.GetHealth().CurrentHP, 500.0f);
        EXPECT_EQ(B.GetHealth().HPReg, 5.0f);
        EXPECT_EQ(B.GetAnimation().GetName(), cModeAYBABTU::GetBaseAnim(Case.Team));
        EXPECT_EQ(Updates(), std::vector<std::string>{"-1 tcp: " + std::to_string(ID(B)) + " " +
                                                      std::to_string(ENTITY_ANIMATION | ENTITY_MINIMAP)});
        EXPECT_TRUE(B.UpdateFlags & ENTITY_HEALTH);
        EXPECT_EQ(CVars().GetNumber("sv_restart"), 0.0f);
    }
}

TEST_F(BaseMode, TakingTheEnemysLastBaseWins)
{
    // Cy joins red in slot 2, so the win reaches two winners and one loser.
    AddPlayer(2, "Cy", 0, 500);
    Destroy(ID(Char(0)), 2);  // red takes a neutral one first
    Clear();
    // After this, red holds bases 0, 1 and 2 while base 3 is still neutral. The win still comes,
    // because no other team holds a base.
    Destroy(ID(Char(0)), 1);
    // A win sets sv_restart to 8; in the other tests it stays 0.
    EXPECT_EQ(CVars().GetNumber("sv_restart"), 8.0f);
    const std::vector<std::string> Lines = Chats();
    ASSERT_EQ(Lines.size(), 7u);
    EXPECT_EQ(Lines[0], "-1: Al took over some of Blue Team's base");
    EXPECT_EQ(Lines[1], "-1: Red Team now holds every base on the map!");
    // The personal lines: one to each winner (slots 0 and 2, with the same text) and three to the
    // loser.
    EXPECT_EQ(Lines[2].substr(0, 3), "0: ");  // one line to each winner
    EXPECT_EQ(Lines[3].substr(0, 3), "1: ");  // three to the loser
    EXPECT_EQ(Lines[4].substr(0, 3), "1: ");
    EXPECT_EQ(Lines[5].substr(0, 3), "1: ");
    EXPECT_EQ(Lines[6], "2: " + Lines[2].substr(3));
    EXPECT_EQ(Sounds(), std::vector<std::string>{"-1: base/winbase.ogg"});
    EXPECT_EQ(Char(0).GetAnimation().GetName(), "char_victory");
    EXPECT_EQ(Char(2).GetAnimation().GetName(), "char_victory");
    EXPECT_EQ(Char(1).GetAnimation().GetName(), "char_defeat");
}

TEST_F(BaseMode, NeutralsCanHandTheMatchToATeamWithoutMembers)
{
    // Nobody plays blue; red loses its only base to a computer-controlled
    // character.
    Start("base");
    AddPlayer(0, "Al", 0, 300);
    cNPC& Grunt = AddNPC("Grunt");
    Clear();
    // Red's only base goes neutral, which leaves blue as the only team not without a base.
    Destroy(ID(Grunt), 0);
    EXPECT_EQ(Base(0).GetTeam(), -1);
    EXPECT_EQ(Chats(), (std::vector<std::string>{"-1: Neutrals took over some of Red Team's base",
                                                 "-1: Blue Team now holds every base on the map!"}));
    EXPECT_EQ(CVars().GetNumber("sv_restart"), 8.0f);
    EXPECT_EQ(Char(0).GetAnimation().GetName(), "char_defeat");
    // The loser's keys are disabled along with the defeat animation.
    EXPECT_FALSE(Slot(0).KeysEnabled);
}

TEST_F(BaseMode, NobodyWinsWhileAllBasesAreNeutral)
{
    Base(0).SetTeam(-1);
    cNPC& Grunt = AddNPC("Grunt");
    // With base 0 made neutral and blue's base taken by the Grunt, all four bases are neutral, and
    // nobody wins.
    Destroy(ID(Grunt), 1);
    EXPECT_EQ(g_GM_BASE.BasesLeft(-1), 4);
    EXPECT_EQ(CVars().GetNumber("sv_restart"), 0.0f);
    // Bo gives blue a base, and no other team holds one.
    Destroy(ID(Char(1)), 3);
    EXPECT_EQ(CVars().GetNumber("sv_restart"), 8.0f);
    EXPECT_TRUE(Said("-1: Blue Team now holds every base on the map!"));
}

TEST_F(BaseMode, RespawnAtAnOwnBaseOrNowhere)
{
    // Blue now holds base 1 at 1000 and base 2 at 500. Fifty respawns are expected to use both
    // positions and nothing else.
    Destroy(ID(Char(1)), 2);
    std::set<float> Seen;
    for (int i = 0; i < 50; ++i)
    {
        App().Respawn(1);
        EXPECT_EQ(Char(1).GetPosition().pLevel, m_pArena);
        Seen.insert(Char(1).GetPosition().x);
    }
    EXPECT_EQ(Seen, (std::set<float>{500, 1000}));

    cNPC& Grunt = AddNPC("Grunt");
    Destroy(ID(Grunt), 0);  // red holds nothing now (and blue wins)
    // A team without a base gets no level, and x stays 0.
    App().Respawn(0);
    EXPECT_EQ(Char(0).GetPosition().pLevel, nullptr);
    EXPECT_EQ(Char(0).GetPosition().x, 0.0f);
}
