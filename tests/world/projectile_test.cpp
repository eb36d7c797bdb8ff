#include <gtest/gtest.h>

#include "Projectile.h"
#include "framework/Util.h"
#include "support/ScriptedWorld.h"

namespace
{
TEST(ProjectileManager, IdentifiersReuseTheLowestFreeAndUnknownOnesAreNone)
{
    cTestHost Host;
    cProjectileManager Manager;
    EXPECT_EQ(Manager.AddProjectile(0), 0u);
    EXPECT_EQ(Manager.AddProjectile(0), 1u);
    EXPECT_EQ(Manager.AddProjectile(7), 7u) << "a free identifier asked for is used";
    Manager.RemoveProjectile(0);
    EXPECT_EQ(Manager.GetProjByID(0), nullptr);
    EXPECT_EQ(Manager.AddProjectile(0), 0u) << "0 again as soon as it is free";
    EXPECT_EQ(Manager.AddProjectile(1), 2u) << "taken: counted on";
    Manager.RemoveProjectile(99); // no such projectile: nothing
    EXPECT_EQ(Manager.GetProjectiles().size(), 4u);
    ASSERT_NE(Manager.GetProjByID(7), nullptr);
    EXPECT_EQ(Manager.GetProjByID(7)->GetTime(), 0xFFFFFFFFu) << "never expires until set";
    Manager.Free();
    EXPECT_TRUE(Manager.GetProjectiles().empty());
}

#ifdef TAVRUNE_SERVER
cProjectileManager* g_pProjectiles = nullptr;
cEntityList* g_pRegistry = nullptr;

class ProjectileTest : public cScriptedWorld
{
protected:
    void SetUp() override
    {
        cScriptedWorld::SetUp();
        g_pProjectiles = &m_Projectiles;
        // RemoveProj(id): removes the projectile with that identifier.
        m_VM.AddHostFunc("RemoveProj", [](ZOLT::sScriptInstance*, const ZOLT::HostArgs& a) -> long {
            g_pProjectiles->RemoveProjectile(static_cast<Uint32>(a[0]->ToInt()));
            return 0;
        }, {ZOLT::ARG_TYPE_INT});
        // KillEntity(id): the registered entity's health drops to 0.
        g_pRegistry = &m_Host.List;
        m_VM.AddHostFunc("KillEntity", [](ZOLT::sScriptInstance*, const ZOLT::HostArgs& a) -> long {
            g_pRegistry->GetEntity(static_cast<Uint32>(a[0]->ToInt()))->GetHealth().CurrentHP = 0;
            return 0;
        }, {ZOLT::ARG_TYPE_INT});
        ASSERT_TRUE(LoadScript("host RemoveProj(id);\n"
                               "host KillEntity(id);\n"
                               "func kill(id, what) { Note(id, what); if (what >= 0) KillEntity(what); return 0; }\n"
                               "func fly(id) { Note(id, 0); return 0; }\n"
                               "func hit(id, what) { Note(id, what); return 0; }\n"
                               "func burst(id, what) { Note(id, what); return -1; }\n"
                               "func takenext(id, what) { Note(id, what); RemoveProj(id + 1); return 0; }\n"
                               "func takeself(id) { RemoveProj(id); return 0; }\n"));
    }
    void TearDown() override
    {
        g_pProjectiles = nullptr;
        g_pRegistry = nullptr;
        cScriptedWorld::TearDown();
    }

    // A registered 10 x 10 projectile at (x, y) in the level, moving at
    // (vx, vy), with the given functions of script "w" (empty: none).
    cProjectile& Add(float x, float y, float vx, float vy, const char* Update, const char* Impact)
    {
        cProjectile& Proj = *m_Projectiles.GetProjByID(m_Projectiles.AddProjectile(0));
        Proj.SetSize(10, 10);
        Proj.SetStaticPosition(x, y, &m_Level);
        Proj.GetPosition().x_vel = vx;
        Proj.GetPosition().y_vel = vy;
        Proj.SetUpdateScript(Update);
        Proj.SetImpactScript(Impact);
        m_Host.AddEntity(Proj, ENTITY_POSITION, -1, true, 0);
        return Proj;
    }

    // Registers Target as a living 10 x 10 entity at (52, 52) in the level.
    Uint32 AddTarget(cEntity& Target)
    {
        Target.SetSize(10, 10);
        Target.GetHealth() = sHealth(10, 10);
        Target.SetStaticPosition(52, 52, &m_Level);
        return m_Host.List.AddEntity(&Target, 0, false, false);
    }

    cProjectileManager m_Projectiles;
};

TEST_F(ProjectileTest, ImpactWithACharacterAndWithTheLevel)
{
    cEntity Target;
    const Uint32 TargetID = AddTarget(Target);
    m_Projectiles.AddProjectile(0); // identifier 0 is taken: the next is 1
    cProjectile& Proj = Add(50, 50, 0, 0, "w:fly", "w:hit");
    m_Projectiles.Update(10);
    EXPECT_EQ(Calls(), (std::vector<Call>{{1, 0}, {1, static_cast<Sint32>(TargetID)}}))
        << "update with the projectile's own identifier, impact with the entity's";

    Calls().clear();
    Draw({"...#"});
    Proj.SetStaticPosition(20, 5, &m_Level);
    Proj.GetPosition().x_vel = 1000;
    Proj.SetUpdateScript("");
    Proj.SetImpactScript("w:burst");
    m_Projectiles.Update(10);
    EXPECT_EQ(Calls(), (std::vector<Call>{{1, -BOUND_LEFT}}));
    EXPECT_EQ(m_Projectiles.GetProjByID(1), nullptr);
    EXPECT_EQ(m_Host.Removed.back().second, true) << "a moving projectile's removal goes by the UDP choice";
}

TEST_F(ProjectileTest, SteadyFlightMarksNothing)
{
    cProjectile& Proj = Add(10, 50, 300, 0, "", "");
    for (int Frame = 0; Frame < 10; ++Frame)
        m_Projectiles.Update(10);
    EXPECT_FLOAT_EQ(Proj.GetPosition().x, 40);
    EXPECT_EQ(Proj.UpdateFlags, 0);
}

TEST_F(ProjectileTest, ExpiryAfterItsTime)
{
    while (GetTime() < 2)
        SDL_Delay(1);
    Add(50, 50, 0, 0, "", "").SetTime(GetTime() + 100000);
    Add(50, 50, 0, 0, "", "").SetTime(GetTime() - 1);
    m_Projectiles.Update(10);
    ASSERT_EQ(m_Projectiles.GetProjectiles().size(), 1u);
    EXPECT_EQ(m_Projectiles.GetProjectiles().front().GetID(), 0u);
    EXPECT_EQ(m_Host.Removed, (std::vector<std::pair<Uint32, bool>>{{2, false}})) << "at rest: by TCP";
}

// Expiry is strictly after the time: at the very millisecond it stays.
TEST_F(ProjectileTest, ExpiryTimeEqualToNowSurvivesThatFrame)
{
    bool Checked = false;
    // Only an update within the same millisecond tells; the clock may tick.
    for (int Attempt = 0; Attempt < 100 && !Checked; ++Attempt)
    {
        if (m_Projectiles.GetProjectiles().empty())
            Add(50, 50, 0, 0, "", "");
        const Uint32 Now = GetTime();
        m_Projectiles.GetProjectiles().front().SetTime(Now);
        m_Projectiles.Update(10);
        if (GetTime() != Now)
            continue;
        Checked = true;
        EXPECT_EQ(m_Projectiles.GetProjectiles().size(), 1u);
    }
    ASSERT_TRUE(Checked);
    const Uint32 Expiry = m_Projectiles.GetProjectiles().front().GetTime();
    while (GetTime() <= Expiry)
        SDL_Delay(1);
    m_Projectiles.Update(10);
    EXPECT_TRUE(m_Projectiles.GetProjectiles().empty());
}

// The level is 100 x 100 pixels; boxes are 10 x 10, centred.
TEST_F(ProjectileTest, RemovedOnlyWhenItsBoxLeavesTheLevel)
{
    const struct
    {
        float x, y;
        bool Stays;
    } Cases[] = {
        {95, 50, true},  // right edge exactly on the border
        {96, 50, false}, // one pixel beyond
        {5, 5, true},    // top-left corner
        {4.5f, 50, false},
        {50, 95.5f, false},
    };
    for (const auto& c : Cases)
    {
        cProjectile& Proj = Add(c.x, c.y, 0, 0, "", "");
        const Uint32 ID = Proj.GetID();
        m_Projectiles.Update(10);
        EXPECT_EQ(m_Projectiles.GetProjByID(ID) != nullptr, c.Stays) << c.x << ", " << c.y;
        m_Projectiles.Free();
    }

    // Without a tile set a level has no pixel size and no such test: the
    // projectile still runs its functions.
    cLevel Bare("bare");
    cProjectile& Proj = Add(500, 500, 0, 0, "w:fly", "");
    Proj.GetPosition().pLevel = &Bare;
    m_Projectiles.Update(10);
    EXPECT_EQ(m_Projectiles.GetProjectiles().size(), 1u);
    EXPECT_EQ(Calls().size(), 1u);
}

// Scripts that remove another projectile, or their own, during the pass:
// nothing removed is used again (AddressSanitizer watches the storage).
TEST_F(ProjectileTest, ScriptsRemovingProjectilesDuringThePass)
{
    cEntity Target;
    const Sint32 TargetID = static_cast<Sint32>(AddTarget(Target));
    // 0 removes 1 on touching the target; 1 would note its update.
    Add(50, 50, 0, 0, "", "w:takenext");
    Add(50, 50, 0, 0, "w:fly", "");
    // 2 removes itself in its update: its impact is not called.
    Add(50, 50, 0, 0, "w:takeself", "w:hit");
    m_Projectiles.Update(10);
    EXPECT_EQ(Calls(), (std::vector<Call>{{0, TargetID}}));
    ASSERT_EQ(m_Projectiles.GetProjectiles().size(), 1u);
    EXPECT_EQ(m_Projectiles.GetProjectiles().front().GetID(), 0u);
    EXPECT_EQ(m_Projectiles.GetProjByID(1), nullptr);
    EXPECT_EQ(m_Projectiles.GetProjByID(2), nullptr);
    EXPECT_EQ(m_Host.Removed.size(), 2u) << "each removal announced once";
}

// Which entities are living is taken once for the steps of a pass: what
// a script changes, or what changed between passes, must still be seen.
TEST_F(ProjectileTest, ImpactsSeeHealthChangedEarlierInThePassAndBetweenPasses)
{
    cEntity Target;
    const Sint32 TargetID = static_cast<Sint32>(AddTarget(Target));
    Add(50, 50, 0, 0, "", "w:hit");
    Add(50, 50, 0, 0, "", "w:kill");
    Add(50, 50, 0, 0, "", "w:hit");
    m_Projectiles.Update(10);
    EXPECT_EQ(Calls(), (std::vector<Call>{{0, TargetID}, {1, TargetID}})) << "killed by 1: 2 does not touch it";

    Calls().clear();
    m_Projectiles.Update(10);
    EXPECT_TRUE(Calls().empty());

    Target.GetHealth() = sHealth(10, 10); // revived between passes, not by a script
    m_Projectiles.Update(10);
    EXPECT_EQ(Calls(), (std::vector<Call>{{0, TargetID}, {1, TargetID}}));

    Calls().clear();
    Target.GetHealth() = sHealth(10, 10);
    cEntity Second;
    const Sint32 SecondID = static_cast<Sint32>(AddTarget(Second));
    m_Projectiles.RemoveProjectile(1);
    m_Projectiles.Update(10);
    EXPECT_EQ(Calls(), (std::vector<Call>{{0, TargetID}, {0, SecondID}, {2, TargetID}, {2, SecondID}}))
        << "registered between passes";
    m_Host.List.RemoveEntity(static_cast<Uint32>(SecondID));
}

TEST_F(ProjectileTest, ReloadedScriptsResolveAgain)
{
    cProjectile& Proj = Add(50, 50, 0, 0, "w:fly", "w:hit");
    ASSERT_TRUE(LoadScript("func fly(id) { Note(id, 5); return 0; }\n"));
    Proj.ReloadScriptFunctions();
    EXPECT_NE(Proj.GetUpdateScript().pFunction, nullptr);
    EXPECT_EQ(Proj.GetImpactScript().pFunction, nullptr);
    EXPECT_EQ(Proj.GetImpactScriptName(), "w:hit");
    m_Projectiles.Update(10);
    EXPECT_EQ(Calls(), (std::vector<Call>{{0, 5}}));
}
#endif
} // namespace
