/*
 * Tests the entity layer. sPosition is checked for its motion and rotation step and its equality,
 * sHealth for regeneration, and GetCurrentColour for blending sColourStruct colours over time.
 * cAccManager is checked for its named acceleration vectors, and cEntity for box sizing, timed
 * collision, script-driven SetPos, copying, defaults and flags. FakeLevel supplies distinct level
 * pointers that are only compared, and the SetPosTest fixture installs a name-to-level lookup
 * before each of its tests and removes it afterwards. Intersect, the script Array, flags and
 * update state are only built and tested with TAVRUNE_SERVER.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Entity.h"
#include "support/LogCapture.h"

namespace
{

const float Inf = std::numeric_limits<float>::infinity();
const float NaN = std::numeric_limits<float>::quiet_NaN();

// Levels are only compared by address here.
cLevel* FakeLevel(int i)
{
    // Static storage keeps each index's pointer equal across calls; indices 0 to 3 stay inside the
    // buffer.
    static char Storage[4];
    return reinterpret_cast<cLevel*>(&Storage[i]);
}

// Update(ms) moves by the mean of the old and new speed over ms / 1000 seconds. For example x 10,
// speed 100 and acceleration -100 over 1000 ms give a new speed of 0, a mean of 50 and x 60.
// Acceleration 1000 over 10 ms gives a speed of 10, a mean of 5 and a move of 0.05.
TEST(Motion, TrapezoidalStep)
{
    struct
    {
        float x, vel, acc, ms;
        float ExpX, ExpVel;
    } Cases[] = {
        {0, 100, 0, 500, 50, 100},
        {0, 0, 200, 1000, 100, 200},  // mean of old and new speed
        {10, 100, -100, 1000, 60, 0},
        {5, -40, 0, 0, 5, -40},
        {0, 0, 1000, 10, 0.05f, 10},
    };
    for (const auto& c : Cases)
    {
        // Both axes get the same values, so one expected pair checks x and y together.
        sPosition Pos(c.x, c.x);
        Pos.x_vel = Pos.y_vel = c.vel;
        Pos.x_acc = Pos.y_acc = c.acc;
        Pos.Update(c.ms);
        EXPECT_FLOAT_EQ(Pos.x, c.ExpX) << c.x << " " << c.vel << " " << c.acc << " " << c.ms;
        EXPECT_FLOAT_EQ(Pos.y, c.ExpX);
        EXPECT_FLOAT_EQ(Pos.x_vel, c.ExpVel);
        EXPECT_FLOAT_EQ(Pos.y_vel, c.ExpVel);
    }
}

TEST(Motion, RotationWrap)
{
    // Subtracting one turn at a time, for a few turns; over many turns its
    // rounding drifts from the exact remainder, which is what is kept.
    auto Subtracted = [](float r) {
        while (r > ROTATION_WRAP)
            r -= ROTATION_WRAP;
        return r;
    };
    struct
    {
        float Rot, RotVel, ms;
        float Expected;
    } Cases[] = {
        {7.0f, 0, 0, 0.7168145f}, // wrapped by any update, Update(0) too
        {3.0f, 0, 0, 3.0f},
        {ROTATION_WRAP, 0, 0, ROTATION_WRAP}, // only above a turn
        {-1.0f, 0, 0, -1.0f},                  // a negative rotation stays
        {-100.0f, 0, 0, -100.0f},
        {6.0f, 1.0f, 1000, 0.7168145f},
        {20.0f, 0, 0, Subtracted(20.0f)},
        {13.0f, 0, 0, Subtracted(13.0f)},
        {1000.0f, 0, 0, static_cast<float>(std::fmod(1000.0, static_cast<double>(ROTATION_WRAP)))},
        {NaN, 0, 0, 0},
        {Inf, 0, 0, 0},
        {-Inf, 0, 0, 0},
        {1.0f, Inf, 10, 0},
    };
    for (const auto& c : Cases)
    {
        sPosition Pos;
        Pos.rot = c.Rot;
        Pos.rot_vel = c.RotVel;
        Pos.Update(c.ms);
        EXPECT_NEAR(Pos.rot, c.Expected, 1e-4f) << "rot " << c.Rot << " vel " << c.RotVel;
    }

    // A huge rotation ends up within one turn instead of hanging.
    sPosition Pos;
    Pos.rot = 3.0e38f;
    // 3e38 must still end within one turn after a single update.
    Pos.Update(0);
    EXPECT_GE(Pos.rot, 0.0f);
    EXPECT_LE(Pos.rot, ROTATION_WRAP);
}

// Equality covers x, y, horizontal speed and acceleration, both rotation fields, the level and the
// direction, but not vertical speed or acceleration; the Changes table proves each covered field
// matters on its own.
TEST(Motion, EqualityIgnoresVerticalSpeedAndAcceleration)
{
    sPosition a(1, 2, FakeLevel(0));
    sPosition b = a;
    b.y_vel = 50;
    b.y_acc = -9;
    EXPECT_EQ(a, b);

    using Change = void (*)(sPosition&);
    const Change Changes[] = {
        [](sPosition& p) { p.x += 1; },       [](sPosition& p) { p.y += 1; },
        [](sPosition& p) { p.x_vel += 1; },   [](sPosition& p) { p.x_acc += 1; },
        [](sPosition& p) { p.rot += 1; },     [](sPosition& p) { p.rot_vel += 1; },
        [](sPosition& p) { p.pLevel = FakeLevel(1); },
        [](sPosition& p) { p.Direction = DIRECTION_LEFT; },
    };
    for (size_t i = 0; i < sizeof(Changes) / sizeof(Changes[0]); ++i)
    {
        // Each change is applied to a fresh copy of a, so exactly one field differs.
        sPosition c = a;
        Changes[i](c);
        EXPECT_NE(a, c) << "change " << i;
    }
}

#ifdef TAVRUNE_SERVER
TEST(Motion, IntersectWithinDistanceInOneLevel)
{
    sPosition a(0, 0, FakeLevel(0));
    sPosition b(3, 4, FakeLevel(0));
    // The points form a 3-4-5 triangle, so a distance of exactly 5 counts as intersecting and 4.99
    // does not; another level never intersects at any distance.
    EXPECT_TRUE(a.Intersect(b, 5));
    EXPECT_FALSE(a.Intersect(b, 4.99f));
    b.pLevel = FakeLevel(1);
    EXPECT_FALSE(a.Intersect(b, 100));
}
#endif

// Regeneration adds Reg per second times ms / 1000 and caps at HP but has no floor. For example 50
// + (-20 × 5) = -50, and 95 + 10 is capped to 100.
TEST(Health, RegenerationStopsAtMaximumOnly)
{
    struct
    {
        float HP, Cur, Reg, ms, Expected;
    } Cases[] = {
        {100, 50, 10, 1000, 60},
        {100, 95, 10, 1000, 100},
        {100, 50, -20, 5000, -50}, // no lower bound
    };
    for (const auto& c : Cases)
    {
        sHealth h(c.HP, c.Cur, c.Reg);
        h.Update(c.ms);
        EXPECT_FLOAT_EQ(h.CurrentHP, c.Expected);
    }
}

// Packs the four bytes in memory order whatever the byte order of Uint32, matching how Red1 to
// Alpha1 overlay Colour1.
Uint32 Rgba(Uint8 r, Uint8 g, Uint8 b, Uint8 a)
{
    const Uint8 Bytes[4] = {r, g, b, a};
    Uint32 v;
    std::memcpy(&v, Bytes, 4);
    return v;
}

// At or before Time1 the result is Colour1, at or after Time2 it is Colour2, and in between each
// channel is blended linearly and truncated. For example at 1050 blue is 200.5, cut to 200, and
// alpha is 155. At 1099 green is 1 and alpha is 57. Without a colour the result is opaque white.
TEST(Colour, CurrentColourOverTime)
{
    sColourStruct c;
    c.Red1 = 0, c.Green1 = 100, c.Blue1 = 200, c.Alpha1 = 255;
    c.Colour2 = Rgba(100, 0, 201, 55);
    EXPECT_EQ(c.Colour1, Rgba(0, 100, 200, 255)); // bytes in memory order
    EXPECT_EQ(c.pColour2[2], 201);

    struct
    {
        Uint32 Time1, Time2, Now, Expected;
    } Cases[] = {
        {1000, 1100, 999, Rgba(0, 100, 200, 255)},
        {1000, 1100, 1000, Rgba(0, 100, 200, 255)},
        {1000, 1100, 1050, Rgba(50, 50, 200, 155)}, // 200.5 cut to 200
        {1000, 1100, 1099, Rgba(99, 1, 200, 57)},
        {1000, 1100, 1100, Rgba(100, 0, 201, 55)},
        {1000, 1100, 1101, Rgba(100, 0, 201, 55)},
        {1000, 1000, 1000, Rgba(0, 100, 200, 255)}, // zero span
        // Times compare unsigned: a signed compare would call these early.
        {0x7FFFFFFF, 0x80000063, 0x80000031, Rgba(50, 50, 200, 155)},
        {0xFFFFFF00, 0xFFFFFFF0, 5, Rgba(0, 100, 200, 255)},
    };
    // The same colour struct is reused, with only the two times changed per case.
    for (const auto& t : Cases)
    {
        c.Time1 = t.Time1;
        c.Time2 = t.Time2;
        EXPECT_EQ(GetCurrentColour(&c, t.Now), t.Expected) << t.Time1 << ".." << t.Time2 << " at " << t.Now;
    }
    EXPECT_EQ(GetCurrentColour(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(GetCurrentColour(nullptr, 5), 0xFFFFFFFFu);
}

TEST(Acceleration, NamedVectorsSum)
{
    // AddAcc returns a new named vector or null when the name exists, GetResult sums every vector,
    // and RemoveAdd drops one by name, ignoring unknown names.
    cAccManager Acc;
    Point2D* pGravity = Acc.AddAcc("gravity");
    ASSERT_NE(pGravity, nullptr);
    *pGravity = Point2D(0, 200);
    EXPECT_EQ(Acc.AddAcc("gravity"), nullptr);
    *Acc.AddAcc("jetpack") = Point2D(0, -300);
    EXPECT_EQ(Acc.GetAcc("Gravity"), nullptr); // names are exact
    EXPECT_FLOAT_EQ(Acc.GetResult().y, -100);

    Acc.RemoveAdd("gravity");
    Acc.RemoveAdd("none");
    EXPECT_EQ(Acc.GetAcc("gravity"), nullptr);
    EXPECT_FLOAT_EQ(Acc.GetResult().y, -300);
    // Re-adding after removal succeeds, and the new vector adds nothing until it is set.
    ASSERT_NE(Acc.AddAcc("gravity"), nullptr); // one entry was left, not two
    EXPECT_FLOAT_EQ(Acc.GetResult().y, -300);
}

// The binding offset is minus half the size with the half truncated: 93 gives -46, 35 gives -17
// and 1 gives 0, while the width stays the full size.
TEST(EntityBox, SetSizeCentresWithTruncatedHalves)
{
    cEntity e;
    e.SetSize(30, 93);
    EXPECT_EQ(e.GetBinding().x, -15);
    EXPECT_EQ(e.GetBinding().y, -46);
    e.SetSize(35, 1);
    EXPECT_EQ(e.GetBinding().x, -17);
    EXPECT_EQ(e.GetBinding().y, 0);
    EXPECT_EQ(e.GetBinding().w, 35);
}

TEST(EntityBox, StaticPositionStopsButKeepsTurn)
{
    cEntity e;
    sPosition& p = e.GetPosition();
    p.x_vel = p.y_vel = p.x_acc = p.y_acc = 3;
    p.rot = 1, p.rot_vel = 2, p.Direction = DIRECTION_LEFT;
    // SetStaticPosition sets place and level and zeroes both speeds and accelerations, but leaves
    // rotation, turning speed and direction alone.
    e.SetStaticPosition(10, 20, FakeLevel(1));
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 20);
    EXPECT_EQ(p.pLevel, FakeLevel(1));
    EXPECT_EQ(p.x_vel + p.y_vel + p.x_acc + p.y_acc, 0);
    EXPECT_EQ(p.rot, 1);
    EXPECT_EQ(p.rot_vel, 2);
    EXPECT_EQ(p.Direction, DIRECTION_LEFT);
}

// A 10 x 10 box centred on (x, y).
cEntity Boxed(float x, float y, float x_vel = 0)
{
    cEntity e;
    e.SetSize(10, 10);
    e.GetPosition().x = x;
    e.GetPosition().y = y;
    e.GetPosition().x_vel = x_vel;
    return e;
}

cEntity Accelerated(float x, float y, float x_acc)
{
    cEntity e = Boxed(x, y);
    e.GetPosition().x_acc = x_acc;
    return e;
}

// Collision returns the instant in ms of the first overlap before Elapsed, or -1. Overlap needs a
// gap on both axes, with edges truncated toward zero. An overlap at 0 only counts when Elapsed is
// above 0. For the far case, -10000 px/s covers 500 px by 50 ms, putting the other box's left edge
// at 0, inside the still box's right edge at 5. -2000 px/s covers only 200 px in 100 ms.
TEST(EntityCollision, OverlapRuleAndInstants)
{
    const cEntity Still = Boxed(0, 0);
    struct
    {
        const char* What;
        cEntity Other;
        float Elapsed;
        float Expected;
    } Cases[] = {
        {"same box, same place", Boxed(0, 0), 100, -1},
        {"one pixel off on both axes", Boxed(1, 1), 100, 0},
        {"offset only horizontally", Boxed(1, 0), 100, -1},
        {"edges just touching", Boxed(10, 10), 100, -1},
        {"one pixel inside the corner", Boxed(9, 9), 100, 0},
        // Edges truncate towards zero: -5.5 gives -5, the still box's edge.
        {"fraction below an edge", Boxed(-0.5f, -0.5f), 100, -1},
        {"fraction above an edge", Boxed(0.9f, 0.9f), 100, 0},
        {"overlap now, Elapsed 0", Boxed(1, 1), 0, -1},
        {"overlap now, Elapsed 5", Boxed(1, 1), 5, 0},
        // Closing at 10 pixels per 5 ms: apart at 0 and 5, overlapping at 10.
        {"reached at 10, Elapsed 12", Boxed(24, 1, -2000), 12, 10},
        {"reached at 10, Elapsed 10", Boxed(24, 1, -2000), 10, -1},
        {"reached at 10, Elapsed 5", Boxed(24, 1, -2000), 5, -1},
        // Far apart at first: only the speed or the acceleration brings them
        // together, and the far pair is still found at the right instant.
        {"far, fast, reached at 50", Boxed(505, 1, -10000), 100, 50},
        {"far, slower, never reached", Boxed(505, 1, -2000), 100, -1},
        {"reached by acceleration at 5", Accelerated(59, 1, -4000000), 10, 5},
        {"accelerating too little", Accelerated(59, 1, -3000000), 10, -1},
    };
    for (const auto& c : Cases)
    {
        EXPECT_EQ(Still.Collision(c.Other, c.Elapsed), c.Expected) << c.What;
        // The result must not depend on which entity asks.
        EXPECT_EQ(c.Other.Collision(Still, c.Elapsed), c.Expected) << c.What << " (swapped)";
    }
    // The entities themselves do not move.
    cEntity Mover = Boxed(24, 1, -2000);
    // Collision predicts positions without moving either entity.
    Still.Collision(Mover, 12);
    EXPECT_EQ(Mover.GetPosition().x, 24);
}

TEST(EntityCollision, OtherLevelNeverTouches)
{
    cEntity a = Boxed(0, 0), b = Boxed(1, 1);
    a.GetPosition().pLevel = FakeLevel(0);
    // A level on one side and none on the other counts as different levels; only equal levels can
    // collide.
    EXPECT_EQ(a.Collision(b, 100), -1);
    b.GetPosition().pLevel = FakeLevel(1);
    EXPECT_EQ(a.Collision(b, 100), -1);
    b.GetPosition().pLevel = FakeLevel(0);
    EXPECT_EQ(a.Collision(b, 100), 0);
}

TEST(EntityCollision, FarOffPositionsAreSafe)
{
    // Edges beyond 32 bits or non-finite must not overflow the comparison.
    cEntity a = Boxed(0, 0), b = Boxed(0, 0);
    a.GetPosition().x = 3.0e9f;
    b.GetPosition().x = NaN;
    b.GetBinding().w = 65535;
    // Positions beyond 32 bits, NaN and a very wide box must still give a defined -1.
    EXPECT_EQ(a.Collision(b, 10), -1);
}

// The script array SetPos takes, cut to Size elements.
ZOLT::sArray PosArray(unsigned Size = 13)
{
    ZOLT::sArray a(13);
    const float Num[] = {10, 20, 1, 2, 3, 4};
    for (int i = 0; i < 6; ++i)
        a.Elements[i] = Num[i];
    a.Elements[6] = "level_b";
    a.Elements[7] = 0;
    a.Elements[8] = "char_walk";
    a.Elements[9] = 50.0f;
    a.Elements[10] = 400.0f;
    a.Elements[11] = 1.5f;
    a.Elements[12] = 0.25f;
    a.SetSize(Size);
    return a;
}

// Only "level_b" resolves, to FakeLevel(2); every other name gives null.
cLevel* LookupForTest(const char* Name)
{
    return std::strcmp(Name, "level_b") == 0 ? FakeLevel(2) : nullptr;
}

class SetPosTest : public ::testing::Test
{
protected:
    // The lookup is removed after each test so other tests see no level lookup installed.
    void SetUp() override { SetLevelLookup(LookupForTest); }
    void TearDown() override { SetLevelLookup(nullptr); }
};

TEST_F(SetPosTest, StoresFieldsAndReportsWhatChanged)
{
    cEntity e;
    // SetPos returns a mask of what changed: ENTITY_POSITION for the position fields,
    // ENTITY_ANIMATION for the animation name and times.
    EXPECT_EQ(e.SetPos(ZOLT::sOp(PosArray())), ENTITY_POSITION | ENTITY_ANIMATION);
    const sPosition& p = e.GetPosition();
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 20);
    EXPECT_EQ(p.x_vel, 1);
    EXPECT_EQ(p.y_vel, 2);
    EXPECT_EQ(p.x_acc, 3);
    EXPECT_EQ(p.y_acc, 4);
    EXPECT_EQ(p.pLevel, FakeLevel(2));
    EXPECT_EQ(p.Direction, DIRECTION_LEFT);
    EXPECT_EQ(p.rot, 1.5f);
    EXPECT_EQ(p.rot_vel, 0.25f);
    EXPECT_EQ(e.GetAnimation().GetName(), "char_walk");
    EXPECT_EQ(e.GetAnimation().GetElapsed(), 50);
    EXPECT_EQ(e.GetAnimation().GetLength(), 400);

    // Against that state: one change at a time.
    struct
    {
        const char* What;
        unsigned Index;
        ZOLT::sOp Value;
        Uint8 Expected;
    } Cases[] = {
        {"nothing", 0, 10, 0},
        {"y speed only", 3, 99, 0},
        {"y acceleration only", 5, 99, 0},
        {"x", 0, 11, ENTITY_POSITION},
        {"direction", 7, 1, ENTITY_POSITION},
        {"unknown level", 6, "nowhere", ENTITY_POSITION},
        {"rotation", 11, 2.0f, ENTITY_POSITION},
        {"elapsed", 9, 60.0f, ENTITY_ANIMATION},
        {"length", 10, 300.0f, ENTITY_ANIMATION},
        {"animation", 8, "char_dead", ENTITY_ANIMATION},
    };
    for (const auto& c : Cases)
    {
        // Each case starts from a copy of the state set above and changes a single element.
        cEntity Same = e;
        ZOLT::sArray a = PosArray();
        a.Elements[c.Index] = c.Value;
        EXPECT_EQ(Same.SetPos(ZOLT::sOp(a)), c.Expected) << c.What;
    }
}

TEST_F(SetPosTest, RotationOnlyFromThirteenElements)
{
    cEntity e;
    // With 12 elements the rotation fields are not read, so 3.0 at index 11 is ignored; 13
    // elements then set rotation 1.5 and report a position change.
    ZOLT::sArray a = PosArray(12);
    a.Elements[11] = 3.0f;
    e.SetPos(ZOLT::sOp(a));
    EXPECT_EQ(e.GetPosition().rot, 0);
    EXPECT_EQ(e.SetPos(ZOLT::sOp(PosArray(13))), ENTITY_POSITION);
    EXPECT_EQ(e.GetPosition().rot, 1.5f);
}

TEST_F(SetPosTest, RefusesMalformedPositionsWithoutChange)
{
    // Builds a full array of the given size with one element overwritten.
    auto With = [](unsigned Index, float v, unsigned Size = 13) {
        ZOLT::sArray a = PosArray(Size);
        a.Elements[Index] = v;
        return ZOLT::sOp(a);
    };
    struct
    {
        const char* What;
        ZOLT::sOp Value;
    } Cases[] = {
        {"an integer", ZOLT::sOp(5)},
        {"a text", ZOLT::sOp("10 20")},
        {"ten elements", ZOLT::sOp(PosArray(10))},
        {"an empty array", ZOLT::sOp(ZOLT::sArray())},
        {"NaN x", With(0, NaN)},
        {"infinite y speed", With(3, Inf)},
        {"infinite length", With(10, -Inf)},
        {"NaN rotation", With(11, NaN)},
        {"infinite rotation speed", With(12, Inf)},
        {"text overflowing a float", [] {
             ZOLT::sArray a = PosArray();
             a.Elements[1] = "1e99";
             return ZOLT::sOp(a);
         }()},
    };
    for (const auto& c : Cases)
    {
        cEntity e;
        e.GetPosition().x = 7;
        // Setting x and animation times first makes an unchanged result distinguishable from a
        // reset.
        e.GetAnimation().SetTime(30, 5);
        const sPosition Before = e.GetPosition();
        ClearLog();
        EXPECT_EQ(e.SetPos(c.Value), 0) << c.What;
        EXPECT_EQ(e.GetPosition(), Before) << c.What;
        EXPECT_EQ(e.GetPosition().y_vel, 0) << c.What;
        EXPECT_EQ(e.GetAnimation().GetLength(), 30) << c.What;
        EXPECT_EQ(e.GetAnimation().GetElapsed(), 5) << c.What;
        EXPECT_NE(LogText().find("SetPos refused"), std::string::npos) << c.What;
    }

    // Element 11 of a 12-element array is not read, so it cannot refuse.
    cEntity e;
    // Element 11 of a 12-element array is never read, so its NaN cannot cause a refusal.
    EXPECT_NE(e.SetPos(With(11, NaN, 12)), 0);
}

TEST(EntityCopy, CopiesEveryFieldDeeply)
{
    cEntity a;
    a.GetAcc().AddAcc("jetpack")->y = -300;
    a.GetHealth() = sHealth(100, 40, 1);
    a.SetSize(8, 6);
#ifdef TAVRUNE_SERVER
    ZOLT::sArray Data(2);
    Data.Elements[1] = "kept";
    a.Array = Data;
    a.SetFlag(cEntity::FLAG_SOLID);
#endif
    cEntity b(a);
    // The copy gets its own acceleration vectors, so changing b's jetpack leaves a's at -300.
    b.GetAcc().GetAcc("jetpack")->y = 5;
    EXPECT_EQ(a.GetAcc().GetAcc("jetpack")->y, -300);
    EXPECT_EQ(b.GetHealth().CurrentHP, 40);
    EXPECT_EQ(b.GetBinding().x, -4);
#ifdef TAVRUNE_SERVER
    // The script array is copied deeply too: changing b's element leaves a's text "kept".
    b.Array.pArrayLiteral->Elements[1] = "changed";
    EXPECT_EQ(a.Array.pArrayLiteral->Elements[1].ToString(), "kept");
    EXPECT_EQ(b.GetFlags(), cEntity::FLAG_SOLID);
#endif
}

TEST(EntityDefaults, NewEntityIsAtRestAndNotLiving)
{
    // A new entity has a default position facing right, scale 1, opaque white colour with Time2 1,
    // no health, and no minimap display, yet its minimap colour has alpha 1.
    const cEntity e;
    EXPECT_EQ(e.GetPosition(), sPosition());
    EXPECT_EQ(e.GetPosition().Direction, DIRECTION_RIGHT);
    EXPECT_EQ(e.GetScale().x, 1);
    EXPECT_EQ(e.GetColour().Colour1, 0xFFFFFFFFu);
    EXPECT_EQ(e.GetColour().Time2, 1u);
    EXPECT_EQ(e.GetHealth().HP, 0);
    EXPECT_EQ(e.GetMiniMapDisplay().Type, MINIMAP_NONE);
    EXPECT_EQ(e.GetMiniMapDisplay().Colour.a, 1);
#ifdef TAVRUNE_SERVER
    EXPECT_EQ(e.UpdateFlags, 0);
    EXPECT_FALSE(e.UpdateTCP);
    EXPECT_EQ(e.GetFlags(), 0);
#endif
}

#ifdef TAVRUNE_SERVER
TEST(EntityFlags, GravityFlagAddsItsAccelerationOnce)
{
    cEntity e;
    // Setting the gravity flag adds a "gravity" vector; setting it again adds no second one, so
    // the sum stays 200.
    e.SetFlag(cEntity::FLAG_GRAVITY | cEntity::FLAG_SOLID);
    ASSERT_NE(e.GetAcc().GetAcc("gravity"), nullptr);
    e.GetAcc().GetAcc("gravity")->y = 200;
    e.SetFlag(cEntity::FLAG_GRAVITY);
    EXPECT_EQ(e.GetAcc().GetResult().y, 200); // still one entry
    // Clearing the flag removes only the flag bit; the "gravity" vector stays in the manager.
    e.UnsetFlag(cEntity::FLAG_GRAVITY);
    EXPECT_EQ(e.GetFlags(), cEntity::FLAG_SOLID);
    EXPECT_NE(e.GetAcc().GetAcc("gravity"), nullptr);
}
#endif

} // namespace
