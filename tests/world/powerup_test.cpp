/*
 * Drives the power-up list through 10 ms updates in a scripted world and checks spawning, the
 * order in which slots are asked to pick up, respawn timing, unresolved script functions and
 * freeing the list during a pass. Each test adds power-ups through Add, runs Update, then reads
 * the host's recorded additions and removals and the (slot, id) pairs that the script's Note calls
 * left in Calls().
 */
#include <gtest/gtest.h>

#include "Char.h"
#include "PowerUp.h"
#include "support/ScriptedWorld.h"

namespace
{
#ifdef TAVRUNE_SERVER
// Three player slots whose characters stand on the power-up unless a test
// moves them; the pick-up function refuses slot 0 and takes any other.
class PowerupTest : public cScriptedWorld
{
protected:
    // The two script functions differ only in slot 0: pick returns -1 for it and 0 for any other
    // slot, while greedy returns 0 for every slot.
    void SetUp() override
    {
        cScriptedWorld::SetUp();
        // Note records (slot, id) on every call, so Calls() shows which slots were asked and in
        // what order, including the ones that refused.
        ASSERT_TRUE(LoadScript("func pick(slot, id) { Note(slot, id); if (slot == 0) return -1; return 0; }\n"
                               "func greedy(slot, id) { Note(slot, id); return 0; }\n"));
        // Slots are pushed in array order, so slot index i is m_Chars[i].
        for (cChar& Char : m_Chars)
        {
            Char.SetStaticPosition(20, 20, &m_Level);
            m_Host.Slots.push_back(&Char);
        }
    }

    // AddPowerup's result is cast to cPowerUp, and the power-up is placed at (60, 60) with size 20
    // x 20, which gives the 50..70 box noted on m_Chars.
    cPowerUp& Add(const char* Script, float Respawn, Sint32 Flags)
    {
        cPowerUp& Powerup = *static_cast<cPowerUp*>(m_Powerups.AddPowerup(Script, Respawn, Flags));
        Powerup.SetStaticPosition(60, 60, &m_Level);
        Powerup.SetSize(20, 20);
        return Powerup;
    }

    cChar m_Chars[3]; // boxes (55..85, 27..120) cover the power-up's (50..70, 50..70)
    cPowerupList m_Powerups;
};

// Now spawns on the first update. Late carries POWERUP_NOSPAWNATSTART and waits one full respawn
// time: after 999 updates of 10 ms it has waited 9990 ms and is still absent, and the 1000th
// update reaches 10000.
TEST_F(PowerupTest, SpawnsAtOnceOrAfterOneRespawnTime)
{
    cPowerUp& Now = Add("w:pick", 5000, 0);
    cPowerUp& Late = Add("w:pick", 10000, POWERUP_NOSPAWNATSTART);
    // Taking the characters out of the level keeps them from touching anything, so no pick-up
    // function runs and Calls() stays empty.
    for (cChar& Char : m_Chars)
        Char.GetPosition().pLevel = nullptr; // nobody takes anything
    m_Powerups.Update(10);
    EXPECT_TRUE(Now.IsSpawned());
    EXPECT_NE(m_Host.List.GetID(&Now), ENTITY_ID_NONE);
    EXPECT_EQ(m_Host.AddedFlags, (std::vector<Uint8>{ENTITY_POSITION | ENTITY_ANIMATION}));
    for (int Frame = 2; Frame < 1000; ++Frame) // frames 2 to 999
        m_Powerups.Update(10);
    EXPECT_FALSE(Late.IsSpawned()) << "9990 ms waited";
    m_Powerups.Update(10);
    EXPECT_TRUE(Late.IsSpawned()) << "10000 ms waited";
    EXPECT_TRUE(Calls().empty());
}

// One update spawns the power-up and the next offers it to the slots in order. Its 50 ms respawn
// is then checked across five more updates: 40 ms is too early and 50 ms brings it back.
TEST_F(PowerupTest, TakenByTheFirstSlotWhoseFunctionAgreesThenRespawns)
{
    cPowerUp& Powerup = Add("w:pick", 50, 0);
    const Sint32 PID = static_cast<Sint32>(Powerup.GetID());
    m_Powerups.Update(10); // spawns
    const Uint32 FirstEntity = m_Host.List.GetID(&Powerup);
    m_Powerups.Update(10);
    EXPECT_EQ(Calls(), (std::vector<Call>{{0, PID}, {1, PID}})) << "slot 0 refused, slot 1 took it, slot 2 not asked";
    EXPECT_FALSE(Powerup.IsSpawned());
    EXPECT_EQ(m_Host.Removed, (std::vector<std::pair<Uint32, bool>>{{FirstEntity, false}}));

    Calls().clear();
    for (int Frame = 0; Frame < 4; ++Frame)
        m_Powerups.Update(10);
    EXPECT_FALSE(Powerup.IsSpawned()) << "40 of 50 ms";
    m_Powerups.Update(10);
    ASSERT_TRUE(Powerup.IsSpawned());
    EXPECT_NE(m_Host.List.GetID(&Powerup), FirstEntity) << "a new entity identifier";
    EXPECT_EQ(static_cast<Sint32>(Powerup.GetID()), PID) << "the same power-up identifier";
    EXPECT_EQ(m_Powerups.GetPowerup(Powerup.GetID()), &Powerup);
    EXPECT_TRUE(Calls().empty());
}

// Each character is excluded a different way: dying animation, no level, or moved to x = 200
// outside the box. Moving slot 2 back makes it the only slot asked.
TEST_F(PowerupTest, DeadAbsentAndUntouchingCharactersNeverTakeIt)
{
    cPowerUp& Powerup = Add("w:greedy", 50, 0);
    m_Chars[0].GetAnimation().SetAnim(CHAR_ANIM_DYING, nullptr);
    m_Chars[1].GetPosition().pLevel = nullptr;
    m_Chars[2].GetPosition().x = 200;
    m_Powerups.Update(10);
    m_Powerups.Update(10);
    EXPECT_TRUE(Powerup.IsSpawned());
    EXPECT_TRUE(Calls().empty());
    m_Chars[2].GetPosition().x = 20;
    m_Powerups.Update(10);
    EXPECT_EQ(Calls(), (std::vector<Call>{{2, static_cast<Sint32>(Powerup.GetID())}}));
}

TEST_F(PowerupTest, AnUnresolvedFunctionIsNeverTaken)
{
    cPowerUp& Powerup = Add("w:missing", 50, 0);
    m_Powerups.Update(10);
    m_Powerups.Update(10);
    EXPECT_TRUE(Powerup.IsSpawned());
    // With no resolved function, CallScript answers -1, which the pick-up treats as a refusal.
    EXPECT_EQ(Powerup.CallScript(0, 0), -1);

    // After a reload that brings the function, the stored name resolves.
    ASSERT_TRUE(LoadScript("func missing(slot, id) { Note(slot, id); return 0; }\n"));
    // Resolves the stored name "w:missing" again against the reloaded script.
    Powerup.ReloadScriptFunction();
    m_Powerups.Update(10);
    EXPECT_FALSE(Powerup.IsSpawned());
    EXPECT_EQ(Calls().size(), 1u);
}

// FreeAll empties the list from inside the first pick-up call. The second power-up's greedy is
// never called, which shows the pass stops once the list is freed.
TEST_F(PowerupTest, FreeFromThePickUpFunctionEndsThePass)
{
    m_VM.AddHostFunc("FreeAll", [](ZOLT::sScriptInstance*, const ZOLT::HostArgs&) -> long {
        cPowerupList::GetSingleton().Free();
        return 0;
    }, {});
    ASSERT_TRUE(LoadScript("host FreeAll();\n"
                           "func wipe(slot, id) { Note(slot, id); FreeAll(); return 0; }\n"
                           "func greedy(slot, id) { Note(slot, id); return 0; }\n"));
    Add("w:wipe", 50, 0);
    Add("w:greedy", 50, 0);
    m_Powerups.Update(10);
    m_Powerups.Update(10);
    EXPECT_EQ(Calls().size(), 1u);
    EXPECT_TRUE(m_Powerups.GetList().empty());
}
#endif
} // namespace
