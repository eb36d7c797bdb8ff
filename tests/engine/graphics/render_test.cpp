// The renderer's primitives drawn in both back ends under a private X
// server, read back and compared pixel by pixel.
#include <gtest/gtest.h>

#include "graphics_helpers.h"

namespace
{
using gfxtest::Render;
using gfxtest::sFrame;

const float RED[4] = {1.0f, 0.0f, 0.0f, 1.0f};
const float GREEN[4] = {0.0f, 1.0f, 0.0f, 1.0f};
const float BLUE[4] = {0.0f, 0.0f, 1.0f, 1.0f};
const float HALF_BLACK[4] = {0.0f, 0.0f, 0.0f, 0.5f};

// Boxes and a circle under a translation, as the widgets draw them, plus
// an untransformed line.
void Primitives(c2DGraphics& Gfx)
{
    Gfx.PushMatrix();
    Gfx.SetPos(100, 50);
    Gfx.DrawFillBox(0, 0, 10, 10, RED);        // relative: lands at (100, 50)
    Gfx.DrawBox(10, 10, 20, 20, BLUE);         // screen: stays at (10, 10)
    Gfx.DrawCircle(300, 300, 8, GREEN);        // screen: centre stays
    Gfx.DrawFillBox(100, 200, 160, 240, HALF_BLACK);
    Gfx.PopMatrix();
    Gfx.DrawLine(400, 20, 500, 20, BLUE);
}

TEST(GraphicsRender, PrimitivesLandOnTheSamePixelsInBothBackEnds)
{
    TV_REQUIRE_DISPLAY();
    sFrame Soft, GL;
    ASSERT_TRUE(gfxtest::RenderBoth("primitives", Primitives, Soft, GL));

    for (const sFrame* f : {&Soft, &GL})
    {
        SCOPED_TRACE(f == &GL ? "OpenGL" : "software");
        // Filled box moved by the translation: (100, 50) to (110, 60).
        EXPECT_EQ(f->At(101, 51), 0xFF0000u);
        EXPECT_EQ(f->At(108, 58), 0xFF0000u);
        EXPECT_EQ(f->At(98, 48), 0xFFFFFFu);
        EXPECT_EQ(f->At(112, 62), 0xFFFFFFu);
        // Outline box in screen coordinates: its inside stays white.
        EXPECT_EQ(f->At(15, 15), 0xFFFFFFu);
        EXPECT_EQ(f->At(15, 20), 0x0000FFu);
        // Half-transparent black over the white clear colour.
        EXPECT_NEAR(f->R(230, 270), 127, 2);
        // The circle's inside is empty; the background is white.
        EXPECT_EQ(f->At(300, 300), 0xFFFFFFu);
        EXPECT_EQ(f->At(700, 500), 0xFFFFFFu);
    }
    EXPECT_TRUE(gfxtest::SameFrames(Soft, GL, 4));
}
}
