#include <gtest/gtest.h>

#include <algorithm>

#include "NPC.h"
#include "support/ScriptedWorld.h"

namespace
{
#ifdef TAVRUNE_SERVER
cEntity* EntityOf(const ZOLT::sOp* pID)
{
    return cGameHost::GetSingleton().GetEntityList()->GetEntity(static_cast<Uint32>(pID->ToInt()));
}

class NPCTest : public cScriptedWorld
{
protected:
    void SetUp() override
    {
        cScriptedWorld::SetUp();
        // Kill(id): removes that character; Stop(id): stops it;
        // Unlevel(id): takes it out of its level; Clear():
        // removes every character at once.
        m_VM.AddHostFunc("Kill", [](ZOLT::sScriptInstance*, const ZOLT::HostArgs& a) -> long {
            cNPCManager& M = cNPCManager::GetSingleton();
            M.RemoveNPC(M.GetNPCIt(dynamic_cast<cNPC*>(EntityOf(a[0]))));
            return 0;
        }, {ZOLT::ARG_TYPE_INT});
        m_VM.AddHostFunc("Stop", [](ZOLT::sScriptInstance*, const ZOLT::HostArgs& a) -> long {
            EntityOf(a[0])->GetPosition().x_vel = 0;
            EntityOf(a[0])->GetPosition().y_vel = 0;
            return 0;
        }, {ZOLT::ARG_TYPE_INT});
        m_VM.AddHostFunc("Unlevel", [](ZOLT::sScriptInstance*, const ZOLT::HostArgs& a) -> long {
            EntityOf(a[0])->GetPosition().pLevel = nullptr;
            return 0;
        }, {ZOLT::ARG_TYPE_INT});
        m_VM.AddHostFunc("Clear", [](ZOLT::sScriptInstance*, const ZOLT::HostArgs&) -> long {
            cNPCManager::GetSingleton().RemoveAll();
            return 0;
        }, {});
    }

    // A registered 10 x 10 character at (x, y) in the level, moving at
    // (vx, vy), with the given functions of script "w" (empty: none).
    cNPC& Add(float x, float y, float vx, float vy, const char* Update, const char* Impact)
    {
        cNPC& NPC = m_NPCs.AddNPC(cNPC("bot"));
        NPC.SetSize(10, 10);
        NPC.SetStaticPosition(x, y, &m_Level);
        NPC.GetPosition().x_vel = vx;
        NPC.GetPosition().y_vel = vy;
        NPC.SetUpdateScript(Update);
        NPC.SetImpactScript(Impact);
        m_Host.AddEntity(NPC, ENTITY_POSITION, -1, false, 0);
        return NPC;
    }
    Sint32 ID(cNPC& NPC) { return static_cast<Sint32>(m_Host.List.GetID(&NPC)); }

    cNPCManager m_NPCs;
};

const char* SCRIPT = "host Kill(id); host Stop(id); host Unlevel(id);\n"
                     "func still(id) { return 0; }\n"
                     "func gone(id) { Note(id, 0); return -1; }\n"
                     "func touch(id, what) { Note(id, what); return 0; }\n"
                     "func dies(id, what) { Note(id, what); return -1; }\n"
                     "func halt(id, what) { Note(id, what); Stop(id); return 0; }\n"
                     "func leave(id, what) { Note(id, what); Unlevel(id); return 0; }\n";

TEST_F(NPCTest, LevelContactPassesTheNegatedFaces)
{
    ASSERT_TRUE(LoadScript(SCRIPT));
    // A wall at column 5, a floor at row 5; boxes are centred on the position.
    Draw({".....#", ".....#", ".....#", ".....#", ".....#", "######"});
    const struct
    {
        float x, y, vx, vy;
        Sint32 Face;
    } Cases[] = {
        {40, 15, 1000, 0, -BOUND_LEFT},  // right edge 45 reaches the wall's left face at 50
        {15, 40, 0, 1000, -BOUND_TOP},   // falling onto the floor
    };
    for (const auto& c : Cases)
    {
        Calls().clear();
        m_Host.Removed.clear();
        cNPC& NPC = Add(c.x, c.y, c.vx, c.vy, "", "w:dies");
        const Sint32 Id = ID(NPC);
        m_NPCs.Update(10);
        EXPECT_EQ(Calls(), (std::vector<Call>{{Id, c.Face}})) << c.Face;
        EXPECT_TRUE(m_NPCs.GetList().empty()) << "a result below 0 removes it";
        EXPECT_EQ(m_Host.Removed, (std::vector<std::pair<Uint32, bool>>{{Uint32(Id), false}}));
    }
}

TEST_F(NPCTest, OnlyDepartingFromThePredictionMarksThePosition)
{
    ASSERT_TRUE(LoadScript(SCRIPT));
    Draw({".....#"});
    cNPC& Free = Add(15, 50, 100, 0, "", "");
    cNPC& Walker = Add(32.5f, 5, 100, 0, "w:still", "w:halt");
    for (int Frame = 0; Frame < 10; ++Frame)
    {
        m_NPCs.Update(10);
        EXPECT_EQ(Free.UpdateFlags, 0) << "moves as the clients extrapolate";
    }
    EXPECT_FLOAT_EQ(Free.GetPosition().x, 25);
    EXPECT_EQ(Walker.UpdateFlags, 0) << "not at the wall yet (right edge 37.5 + 10 ms steps)";
    EXPECT_TRUE(Calls().empty());

    // The right edge reaches the wall at 50 within the next frames: the touch stops it.
    for (int Frame = 0; Frame < 10 && Calls().empty(); ++Frame)
        m_NPCs.Update(10);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Walker.UpdateFlags, ENTITY_POSITION);
    Walker.UpdateFlags = 0;
    m_NPCs.Update(10);
    EXPECT_EQ(Walker.UpdateFlags, 0) << "at rest after the touch";
    EXPECT_EQ(Calls().size(), 1u);
}

TEST_F(NPCTest, AnUnchangedImpactLetsTheCharacterMoveOnThroughTheWall)
{
    ASSERT_TRUE(LoadScript(SCRIPT));
    Draw({"...#"});
    cNPC& NPC = Add(20, 5, 1000, 0, "", "w:touch");
    m_NPCs.Update(10); // right edge 25 -> 35: the wall's face at 30
    EXPECT_EQ(Calls(), (std::vector<Call>{{ID(NPC), -BOUND_LEFT}}));
    EXPECT_FLOAT_EQ(NPC.GetPosition().x, 30) << "the step keeps the velocity";
    EXPECT_EQ(NPC.GetPosition().x_vel, 1000);
}

// The same below a falling character (a downward acceleration, as a script
// gives a bot with gravity): it goes through the floor unless its impact
// function ends the fall when it lands on a top face.
TEST_F(NPCTest, AFallEndsOnTheFloorOnlyWhenTheImpactEndsIt)
{
    m_VM.AddHostFunc("Ground", [](ZOLT::sScriptInstance*, const ZOLT::HostArgs& a) -> long {
        sPosition& P = EntityOf(a[0])->GetPosition();
        P.y_vel = P.y_acc = 0;
        return 0;
    }, {ZOLT::ARG_TYPE_INT});
    ASSERT_TRUE(LoadScript(std::string(SCRIPT) + "host Ground(id);\n"
                           "func land(id, what) { Note(id, what); if (what == -1) Ground(id); return 0; }\n"));
    Draw({"", "", "", "##########"}); // the floor's top face at y = 30
    cNPC& Falls = Add(15, 5, 0, 0, "", "w:touch");
    cNPC& Lands = Add(55, 5, 0, 0, "", "w:land");
    Falls.GetPosition().y_acc = Lands.GetPosition().y_acc = 1000;
    for (int Frame = 0; Frame < 40; ++Frame)
        m_NPCs.Update(10);
    EXPECT_FLOAT_EQ(Lands.GetPosition().y, 25) << "its box's bottom edge on the floor";
    EXPECT_EQ(std::count(Calls().begin(), Calls().end(), Call{ID(Lands), -BOUND_TOP}), 1);
    EXPECT_GT(Falls.GetPosition().y, 45) << "its box's top edge below the floor";
    EXPECT_GE(std::count(Calls().begin(), Calls().end(), Call{ID(Falls), -BOUND_TOP}), 1);
}

TEST_F(NPCTest, TouchedLivingEntitiesInRegistryOrderNeverItself)
{
    ASSERT_TRUE(LoadScript(SCRIPT));
    cEntity a, b, far;
    for (cEntity* p : {&a, &b, &far})
    {
        p->SetSize(10, 10);
        p->GetHealth() = sHealth(10, 10);
        p->SetStaticPosition(50, 50, &m_Level);
        m_Host.List.AddEntity(p, 0, false, false);
    }
    far.GetPosition().x = 90;
    cNPC& NPC = Add(52, 52, 0, 0, "", "w:touch");
    NPC.GetHealth() = sHealth(10, 10);
    m_NPCs.Update(10);
    EXPECT_EQ(Calls(), (std::vector<Call>{{ID(NPC), 1}, {ID(NPC), 2}}));

    // The first touch removes it: the second is not reported.
    Calls().clear();
    NPC.SetImpactScript("w:dies");
    m_NPCs.Update(10);
    EXPECT_EQ(Calls().size(), 1u);
    EXPECT_TRUE(m_NPCs.GetList().empty());
}

TEST_F(NPCTest, UpdateResultBelowZeroRemovesBeforeTheMove)
{
    ASSERT_TRUE(LoadScript(SCRIPT));
    cNPC& NPC = Add(15, 15, 0, 1000, "w:gone", "w:touch");
    const Sint32 Id = ID(NPC);
    m_NPCs.Update(100); // would reach the level's floor otherwise
    EXPECT_EQ(Calls(), (std::vector<Call>{{Id, 0}}));
    EXPECT_TRUE(m_NPCs.GetList().empty());
    EXPECT_EQ(m_Host.List.GetEntity(Id), nullptr);
}

// Scripts that remove other characters, themselves or all characters
// during the pass: nothing removed is used again (AddressSanitizer watches
// the storage). Identifiers are consecutive in the order added.
TEST_F(NPCTest, ScriptsRemovingCharactersDuringThePass)
{
    ASSERT_TRUE(LoadScript(std::string(SCRIPT) +
                           "host Clear();\n"
                           "func killer(id) { Kill(id + 1); Kill(id); return 0; }\n"
                           "func killtouched(id, other) { Note(id, other); Kill(other + 1); return 0; }\n"
                           "func wipe(id) { Note(id, 0); Clear(); return 0; }\n"));

    // The first removes the next and itself in its update: neither is
    // handled further, though the first touches a living entity.
    cNPC& A = Add(50, 50, 0, 0, "w:killer", "w:touch");
    cNPC& B = Add(52, 52, 0, 0, "w:gone", "");
    B.GetHealth() = sHealth(10, 10);
    const Uint32 IdA = ID(A), IdB = ID(B);
    m_NPCs.Update(10);
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(m_NPCs.GetList().empty());
    EXPECT_EQ(m_Host.Removed, (std::vector<std::pair<Uint32, bool>>{{IdB, false}, {IdA, false}}));

    // A touch that removes the next touched character: it is neither
    // touched nor updated.
    cNPC& C = Add(50, 50, 0, 0, "", "w:killtouched");
    cNPC& D = Add(52, 52, 0, 0, "w:gone", "");
    cNPC& E = Add(48, 48, 0, 0, "w:gone", "");
    D.GetHealth() = E.GetHealth() = sHealth(10, 10);
    const Sint32 IdC = ID(C), IdD = ID(D);
    m_NPCs.Update(10);
    EXPECT_EQ(Calls(), (std::vector<Call>{{IdC, IdD}, {IdD, 0}}));
    EXPECT_EQ(m_NPCs.GetList().size(), 1u);

    // Removing every character from a script (a restart the server did
    // not defer) ends the pass.
    m_NPCs.RemoveAll();
    Calls().clear();
    cNPC& F = Add(10, 10, 0, 0, "w:wipe", "");
    Add(20, 20, 0, 0, "w:gone", "");
    const Sint32 IdF = ID(F);
    m_NPCs.Update(10);
    EXPECT_EQ(Calls(), (std::vector<Call>{{IdF, 0}}));
    EXPECT_TRUE(m_NPCs.GetList().empty());
}

TEST_F(NPCTest, ImpactThatTakesTheCharacterOutOfItsLevelStopsTheStep)
{
    ASSERT_TRUE(LoadScript(SCRIPT));
    Draw({"...#......", "...#......"});
    cNPC& NPC = Add(20, 5, 1000, 0, "", "w:leave");
    m_NPCs.Update(100); // would go on through the wall otherwise
    EXPECT_EQ(Calls().size(), 1u);
    EXPECT_EQ(NPC.GetPosition().pLevel, nullptr);
    EXPECT_FLOAT_EQ(NPC.GetPosition().x, 25) << "at the contact: no move after the level is lost";
}

TEST_F(NPCTest, ReloadedScriptsResolveAgain)
{
    ASSERT_TRUE(LoadScript(SCRIPT));
    cNPC& NPC = Add(10, 10, 0, 0, "w:still", "w:touch");
    NPC.SetDeathScript("w:gone");
    ASSERT_TRUE(LoadScript("func still(id) { Note(id, 7); return 0; }\n"
                           "func touch(id, what) { return 0; }\n"));
    NPC.ReloadScriptFunctions();
    EXPECT_NE(NPC.GetUpdateScript().pFunction, nullptr);
    EXPECT_NE(NPC.GetImpactScript().pFunction, nullptr);
    EXPECT_EQ(NPC.GetDeathScript().pFunction, nullptr) << "no longer in the script";
    EXPECT_EQ(NPC.GetDeathScriptName(), "w:gone");
    m_NPCs.Update(10);
    EXPECT_EQ(Calls(), (std::vector<Call>{{ID(NPC), 7}})) << "the reloaded function runs";
}
#else
TEST(NPCManager, ClientHoldsAndDropsEntries)
{
    cNPCManager Manager;
    cNPC& NPC = Manager.AddNPC(cNPC("bot"));
    NPC.GetPosition().x_vel = 100;
    Manager.Update(10);
    EXPECT_EQ(NPC.GetPosition().x, 0) << "the client moves nothing here";
    EXPECT_EQ(NPC.GetName(), "bot");
    Manager.RemoveNPC(Manager.GetNPCIt(&NPC));
    EXPECT_TRUE(Manager.GetList().empty());
    Manager.RemoveNPC(Manager.GetNPCIt(&NPC)); // not listed: nothing
}
#endif
} // namespace
