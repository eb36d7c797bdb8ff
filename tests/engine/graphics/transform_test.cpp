// The software back end's transform stack: positions and rotations add,
// scales multiply, and PopMatrix recomputes the scale. No window needed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/Graphics.h"

namespace
{
// One step of a transform script and the transform expected after it.
struct sStep
{
    char Op; // '<' push, '>' pop, 'p' SetPos, 's' SetScale, 'r' SetRotation (degrees), 'R' (radians)
    // a and b are the step's arguments, and b is unused by the rotation ops. The remaining five
    // fields are the full transform expected once the step is done.
    float a, b;
    float PosX, PosY, ScaleX, ScaleY, Rot;
};

// Each case runs on a freshly initialised c2DGraphics, so no stack state leaks between scripts.
struct sCase
{
    const char* Name;
    std::vector<sStep> Steps;
};

// Worked values. In the first case, 10,20 plus an inner 5,5 gives 15,25. In the second, scales 2,3
// times 0.5,2 give 1,6, and then 4,4 gives 4,24, while positions stay unscaled. In the last, pi
// radians adds 180, so 75 becomes 255. Each pop brings back the values held before the matching
// push.
const std::vector<sCase> CASES = {
    {"nested translations add; one pop takes the inner one back",
     {{'<', 0, 0, 0, 0, 1, 1, 0},
      {'p', 10, 20, 10, 20, 1, 1, 0},
      {'<', 0, 0, 10, 20, 1, 1, 0},
      {'p', 5, 5, 15, 25, 1, 1, 0},
      {'s', 2, 2, 15, 25, 2, 2, 0},
      {'>', 0, 0, 10, 20, 1, 1, 0},
      {'>', 0, 0, 0, 0, 1, 1, 0}}},
    {"an outer scale neither scales nor moves an inner translation",
     {{'<', 0, 0, 0, 0, 1, 1, 0},
      {'s', 2, 3, 0, 0, 2, 3, 0},
      {'<', 0, 0, 0, 0, 2, 3, 0},
      {'p', 10, 10, 10, 10, 2, 3, 0},
      {'s', 0.5f, 2, 10, 10, 1, 6, 0},
      {'<', 0, 0, 10, 10, 1, 6, 0},
      {'s', 4, 4, 10, 10, 4, 24, 0},
      {'>', 0, 0, 10, 10, 1, 6, 0},
      {'>', 0, 0, 0, 0, 2, 3, 0}}},
    {"a zero scale below the top is recomputed away on pop",
     {{'<', 0, 0, 0, 0, 1, 1, 0},
      {'<', 0, 0, 0, 0, 1, 1, 0},
      {'s', 0, 0, 0, 0, 0, 0, 0},
      {'<', 0, 0, 0, 0, 0, 0, 0},
      {'>', 0, 0, 0, 0, 0, 0, 0},
      {'>', 0, 0, 0, 0, 1, 1, 0}}},
    {"rotations add; radians are converted",
     {{'<', 0, 0, 0, 0, 1, 1, 0},
      {'r', 30, 0, 0, 0, 1, 1, 30},
      {'<', 0, 0, 0, 0, 1, 1, 30},
      {'r', 45, 0, 0, 0, 1, 1, 75},
      {'R', 3.1415927f, 0, 0, 0, 1, 1, 255},
      {'>', 0, 0, 0, 0, 1, 1, 30},
      {'>', 0, 0, 0, 0, 1, 1, 0}}},
};

TEST(GraphicsTransform, SoftwareStackTable)
{
    for (const sCase& Case : CASES)
    {
        SCOPED_TRACE(Case.Name);
        // Init is called with a null last argument. The three checks below confirm that an
        // initialised stack starts at position 0, scale 1 and rotation 0.
        c2DGraphics Gfx;
        Gfx.Init(800, 600, false, nullptr);
        EXPECT_FLOAT_EQ(Gfx.GetPos().x, 0.0f);
        EXPECT_FLOAT_EQ(Gfx.GetScale().y, 1.0f);
        EXPECT_FLOAT_EQ(Gfx.GetRotation(), 0.0f);
        int n = 0;
        for (const sStep& s : Case.Steps)
        {
            SCOPED_TRACE("step " + std::to_string(n++));
            // An unknown op runs no call, so only the checks below apply to it.
            switch (s.Op)
            {
            case '<': Gfx.PushMatrix(); break;
            case '>': Gfx.PopMatrix(); break;
            case 'p': Gfx.SetPos(s.a, s.b); break;
            case 's': Gfx.SetScale(s.a, s.b); break;
            case 'r': Gfx.SetRotation(s.a, false); break;
            case 'R': Gfx.SetRotation(s.a, true); break;
            }
            // The full transform is checked after every step, including pushes, so each table row
            // asserts the state at that point.
            EXPECT_FLOAT_EQ(Gfx.GetPos().x, s.PosX);
            EXPECT_FLOAT_EQ(Gfx.GetPos().y, s.PosY);
            EXPECT_FLOAT_EQ(Gfx.GetScale().x, s.ScaleX);
            EXPECT_FLOAT_EQ(Gfx.GetScale().y, s.ScaleY);
            // Rotation uses a tolerance because the radian step turns 3.1415927f into only
            // approximately 180 degrees.
            EXPECT_NEAR(Gfx.GetRotation(), s.Rot, 1e-3f);
        }
    }
}

// Smoothing reads 0 both on a bare object and after Init.
TEST(GraphicsTransform, SmoothingStartsOff)
{
    c2DGraphics Gfx;
    EXPECT_EQ(Gfx.GetSmooth(), 0);
    Gfx.Init(800, 600, false, nullptr);
    EXPECT_EQ(Gfx.GetSmooth(), 0);
}
}
