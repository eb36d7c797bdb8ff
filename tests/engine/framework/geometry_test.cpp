/*
 * Checks the free geometry helpers on edge values: strict bounds, touching segments and circles,
 * the angle range, the collision-time solver, angle wrapping on wild input, and small point
 * operations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/Geometry.h"

TEST(Geometry, IsInBoundIsStrict)
{
    // x must lie strictly between 10 and 30 and y strictly above 0, so points on the left edge,
    // the top edge or at x + w are outside.
    SDL_Rect r{10, 0, 20, 20};
    EXPECT_FALSE(IsInBound(10, 10, r));
    EXPECT_TRUE(IsInBound(29, 10, r));
    EXPECT_FALSE(IsInBound(30, 10, r));
    EXPECT_FALSE(IsInBound(15, 0, r));
    EXPECT_TRUE(IsInBound(Point(15, 1), 10, 0, 20, 20));
}

TEST(Geometry, Line1DIntersect)
{
    // Segments that only touch at an end count as intersecting, and the order of each segment's
    // endpoints does not matter.
    EXPECT_TRUE(Line1DIntersect(0, 5, 5, 9));
    EXPECT_FALSE(Line1DIntersect(0, 5, 5.01f, 9));
    EXPECT_TRUE(Line1DIntersect(5, 0, 9, 2));
}

TEST(Geometry, LineBoxIntersect)
{
    EXPECT_TRUE(LineBoxIntersect(Point2D(0, 0), Point2D(0, 10), SDL_Rect{-1, 5, 2, 2}));
    EXPECT_FALSE(LineBoxIntersect(Point2D(0, 0), Point2D(0, 10), SDL_Rect{1, 5, 2, 2}));
    EXPECT_TRUE(LineBoxIntersect(Point2D(0, 0), Point2D(10, 10), SDL_Rect{4, 4, 2, 2}));
    EXPECT_FALSE(LineBoxIntersect(Point2D(0, 0), Point2D(10, 0), SDL_Rect{4, 4, 2, 2}));
}

TEST(Geometry, GetAngle)
{
    const float Pi = 3.14159265f;
    // Angles fall in [0, 2π): straight down gives 3π/2 rather than −π/2, and NaN gives 0.
    EXPECT_NEAR(GetAngle(0, 1), Pi / 2, 1e-5);
    EXPECT_NEAR(GetAngle(-1, 0), Pi, 1e-5);
    EXPECT_NEAR(GetAngle(0, -1), 4.712389f, 1e-4);
    EXPECT_EQ(GetAngle(1, 0), 0.0f);
    EXPECT_EQ(GetAngle(std::nanf(""), 0), 0.0f);
}

TEST(Geometry, Collision)
{
    // The expected times fit Start + Velocity·t + Acceleration·t²/2 = Goal, solved for the
    // earliest t ≥ 0 and given in ms; for example 100t − 50t² = 40 gives t = 1 − √0.2 ≈ 0.5528 s.
    // A result of -1 means the goal is never reached, and 0 means it is already there.
    struct
    {
        double Start, Velocity, Acceleration, Goal, Expected;
    } Cases[] = {
        {0, 0, 200, 100, 1000}, {0, 100, 0, 50, 500},   {0, -100, 0, 50, -1},  {0, 100, -100, 50, 1000},
        {0, 100, -100, 40, 552.786}, {0, 100, -400, 50, -1}, {3, 7, 9, 3, 0},    {0, 0, 0, 5, -1},
    };
    for (auto& c : Cases)
        EXPECT_NEAR(Collision(c.Start, c.Velocity, c.Acceleration, c.Goal), c.Expected, 0.01)
            << c.Start << " " << c.Velocity << " " << c.Acceleration << " " << c.Goal;
}

TEST(Geometry, CutOffWrapsAndAlwaysEnds)
{
    const float TwoPi = 6.2831853f;
    struct
    {
        float In, Out;
    } Cases[] = {{7.0f, 7.0f - TwoPi}, {-1.0f, TwoPi - 1.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}};
    for (auto& c : Cases)
    {
        float v = c.In;
        EXPECT_TRUE(CutOff(v, 0.0f, TwoPi));
        EXPECT_NEAR(v, c.Out, 1e-5) << c.In;
    }
    // Huge, infinite and NaN inputs must still end inside [0, 2π), so the wrap can neither loop
    // forever nor leave them out of range.
    for (float Bad : {1e30f, -1e30f, std::numeric_limits<float>::infinity(), std::nanf("")})
    {
        float v = Bad;
        CutOff(v, 0.0f, TwoPi);
        EXPECT_GE(v, 0.0f) << Bad;
        EXPECT_LT(v, TwoPi) << Bad;
    }
}

TEST(Geometry, SmallHelpers)
{
    EXPECT_TRUE(CircleIntersect(Point2D(0, 0), 1, Point2D(2, 0), 1));
    EXPECT_FALSE(CircleIntersect(Point2D(0, 0), 1, Point2D(2.1f, 0), 1));
    // CircleIntersect on 3D points ignores z, so points 50 apart in z still touch, while
    // SphereIntersect counts that distance.
    EXPECT_TRUE(CircleIntersect(Point3D(0, 0, 0), 1, Point3D(2, 0, 50), 1));
    EXPECT_FALSE(SphereIntersect(Point3D(0, 0, 0), 1, Point3D(2, 0, 50), 1));
    EXPECT_TRUE(XOR(true, false));
    EXPECT_FALSE(XOR(true, true));
    float x = -5, y = 50;
    SetBound(x, y, 0, 0, 10, 10);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 10);
    EXPECT_FLOAT_EQ(Point2D(1, 2).DistanceSq(Point2D(4, 6)), 25.0f);
    EXPECT_FLOAT_EQ(LineLength(0, 0, 3, 4), 5.0f);
    Point2D p(1, 2);
    p += Point2D(1, 1);
    p *= 2.0f;
    EXPECT_EQ(p.x, 4.0f);
    EXPECT_EQ(p.y, 6.0f);
}
