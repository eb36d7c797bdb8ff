// The OpenGL back end's queue of primitives: draws of one state are handed
// over together only where that leaves every pixel's order of draws as it
// was, what lies wholly off the screen is not handed over at all, a texture
// deleted mid-frame is drawn before its name goes, and a large opaque
// picture copied to the screen lands between what was drawn before and
// after it, and one copied first leaves the rest of the screen cleared.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>

#include "graphics/GLBatch.h"
#include "graphics/Image.h"
#include "graphics/Surface.h"
#include "graphics_helpers.h"

namespace
{
using gfxtest::Render;
using gfxtest::sFrame;

constexpr Uint32 RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF, WHITE = 0xFFFFFF;

// An opaque 20 x 20 picture of one colour, with its texture.
void MakeSolid(cImage& Img, Uint32 Colour)
{
    SDL_Surface* s = SDL_Create32Surface(20, 20);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, Colour >> 16, (Colour >> 8) & 0xFF, Colour & 0xFF, 255));
    Img.SetSurf(s);
    ASSERT_TRUE(Img.CreateTexture(true));
}

void DrawAt(c2DGraphics& Gfx, const cImage& Img, float x, float y)
{
    Gfx.PushMatrix();
    Gfx.SetPos(x, y);
    Img.Draw(nullptr, nullptr, 0, 0);
    Gfx.PopMatrix();
}

TEST(GraphicsGLBatch, LaterDrawsStayOnTopWhereTheyOverlap)
{
    TV_REQUIRE_DISPLAY();
    const float HalfBlue[4] = {0.0f, 0.0f, 1.0f, 0.5f};
    const float White[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const sFrame f = Render(true, [&](c2DGraphics& Gfx) {
        cImage Red, Green;
        MakeSolid(Red, RED);
        MakeSolid(Green, GREEN);
        if (::testing::Test::HasFatalFailure())
            return;
        // Red, green over its right half, red again over green's right half.
        DrawAt(Gfx, Red, 100, 100);
        DrawAt(Gfx, Green, 110, 100);
        DrawAt(Gfx, Red, 120, 100);
        // Apart from each other: any order shows the same.
        DrawAt(Gfx, Red, 300, 100);
        DrawAt(Gfx, Green, 340, 100);
        DrawAt(Gfx, Red, 380, 100);
        // A translucent box over red, red over half of the box, and an
        // outline and a line over all of it.
        DrawAt(Gfx, Red, 100, 200);
        Gfx.DrawFillBox(100, 200, 140, 220, HalfBlue);
        DrawAt(Gfx, Red, 130, 200);
        Gfx.DrawBox(95, 195, 155, 225, White);
        Gfx.DrawLine(125, 190, 125, 230, White);
        DrawAt(Gfx, Green, 160, 200);
    });
    ASSERT_FALSE(f.Px.empty());
    const struct
    {
        int x, y;
        Uint32 Colour;
    } Expected[] = {
        {105, 110, RED},   {115, 110, GREEN}, {125, 110, RED},   {135, 110, RED},   {310, 110, RED},
        {350, 110, GREEN}, {390, 110, RED},   {135, 210, RED},   {165, 210, GREEN},
    };
    for (const auto& e : Expected)
        EXPECT_EQ(f.At(e.x, e.y), e.Colour) << "(" << e.x << ", " << e.y << ")";
    // A line on a pixel border lights the column on either side of it.
    auto WhiteNear = [&](int x, int y) { return f.At(x - 1, y) == WHITE || f.At(x, y) == WHITE; };
    EXPECT_TRUE(WhiteNear(95, 210));
    EXPECT_TRUE(WhiteNear(155, 210));
    EXPECT_TRUE(WhiteNear(125, 195));
    EXPECT_TRUE(WhiteNear(125, 210)) << "the line drawn last is over the box and the red";
    // Half blue over red, and the red drawn after the box left unblended.
    EXPECT_NEAR(f.R(110, 210), 0x80, 2);
    EXPECT_NEAR(f.B(110, 210), 0x80, 2);
    EXPECT_EQ(f.G(110, 210), 0);
}

// A quad or a line with its box at (x0, y0) - (x1, y1) on a 100 x 50 screen.
struct sCullCase
{
    unsigned Mode;
    float x0, y0, x1, y1;
    bool Queued;
};

TEST(GraphicsGLBatch, OnlyWhatMayTouchTheScreenIsQueued)
{
    // Pixel centres lie at half pixels: a quad ending on the screen's edge
    // covers none of its pixels, one reaching half a pixel in covers a
    // column; a line lights pixels up to one pixel beside its ends.
    const sCullCase Cases[] = {
        {GL_QUADS, -20, 10, 0, 20, false},    {GL_QUADS, -20, 10, 0.5f, 20, true},
        {GL_QUADS, 100, 10, 120, 20, false},  {GL_QUADS, 99.5f, 10, 120, 20, true},
        {GL_QUADS, 10, -20, 20, 0, false},    {GL_QUADS, 10, 50, 20, 70, false},
        {GL_QUADS, 10, 49.5f, 20, 70, true},  {GL_QUADS, -500, -500, 500, 500, true},
        {GL_QUADS, 120, 60, 140, 80, false},  {GL_LINES, -5, 10, -1, 10, false},
        {GL_LINES, -5, 10, -0.5f, 10, true},  {GL_LINES, 10, 50.5f, 20, 50.5f, true},
        {GL_LINES, 10, 51, 20, 51, false},    {GL_LINES, -10, -10, 110, 60, true},
    };
    sGLState State;
    for (const sCullCase& c : Cases)
    {
        State.Mode = c.Mode;
        const sGLVertex v[4] = {{c.x0, c.y1, 0, 0, 1, 1, 1, 1},
                                {c.x1, c.y1, 0, 0, 1, 1, 1, 1},
                                {c.x1, c.y0, 0, 0, 1, 1, 1, 1},
                                {c.x0, c.y0, 0, 0, 1, 1, 1, 1}};
        const int Count = c.Mode == GL_QUADS ? 4 : 2;
        const sGLVertex Line[2] = {v[3], v[1]};
        cGLBatch Batch;
        Batch.SetScreen(100, 50);
        Batch.Add(State, Count == 4 ? v : Line, Count);
        EXPECT_EQ(!Batch.Empty(), c.Queued) << (c.Mode == GL_QUADS ? "quad " : "line ") << c.x0 << "," << c.y0
                                            << " - " << c.x1 << "," << c.y1;
        // Without a screen size everything is queued.
        cGLBatch Unsized;
        Unsized.Add(State, Count == 4 ? v : Line, Count);
        EXPECT_FALSE(Unsized.Empty());
        Batch.Clear();
        Unsized.Clear();
    }
}

TEST(GraphicsGLBatch, PicturesAcrossTheScreensEdgesStillLandAndOnesBeyondThemDoNot)
{
    TV_REQUIRE_DISPLAY();
    const float Blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const sFrame f = Render(true, [&](c2DGraphics& Gfx) {
        cImage Red;
        MakeSolid(Red, RED);
        if (::testing::Test::HasFatalFailure())
            return;
        // Half over the left edge, half over the bottom one, and wholly
        // past the right one; a box past the top.
        DrawAt(Gfx, Red, -10, 100);
        DrawAt(Gfx, Red, 100, static_cast<float>(Gfx.GetResY() - 10));
        DrawAt(Gfx, Red, static_cast<float>(Gfx.GetResX()), 100);
        Gfx.DrawFillBox(50, -30, 70, -10, Blue);
    });
    ASSERT_FALSE(f.Px.empty());
    EXPECT_EQ(f.At(0, 110), RED);
    EXPECT_EQ(f.At(9, 110), RED);
    EXPECT_EQ(f.At(10, 110), WHITE);
    EXPECT_EQ(f.At(110, f.h - 1), RED);
    EXPECT_EQ(f.At(f.w - 1, 110), WHITE);
    EXPECT_EQ(f.At(60, 0), WHITE);
}

TEST(GraphicsGLBatch, TextureDeletedMidFrameIsDrawnFirst)
{
    TV_REQUIRE_DISPLAY();
    const sFrame f = Render(true, [](c2DGraphics& Gfx) {
        {
            cImage Red;
            MakeSolid(Red, RED);
            if (::testing::Test::HasFatalFailure())
                return;
            DrawAt(Gfx, Red, 100, 100);
        }
        // The name the red texture had is free, and likely given again.
        cImage Blue;
        MakeSolid(Blue, BLUE);
        if (::testing::Test::HasFatalFailure())
            return;
        DrawAt(Gfx, Blue, 200, 100);
    });
    ASSERT_FALSE(f.Px.empty());
    EXPECT_EQ(f.At(110, 110), RED);
    EXPECT_EQ(f.At(210, 110), BLUE);
}

// A picture of distinct pixels, large enough to be copied to the screen:
// pixel (x, y) is (x mod 256, y mod 256, 64 (x / 256) + 16 (y / 256)).
SDL_Surface* DistinctPixels(int w, int h)
{
    SDL_Surface* s = SDL_Create32Surface(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            putpixel(s, x, y, SDL_MapRGBA(s->format, x & 0xFF, y & 0xFF, (x >> 8) * 64 + (y >> 8) * 16, 255));
    return s;
}

Uint32 DistinctPixel(int x, int y)
{
    return static_cast<Uint32>((x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x >> 8) * 64 + (y >> 8) * 16));
}

TEST(GraphicsGLBatch, PictureCopiedFirstLeavesTheRestOfTheScreenCleared)
{
    TV_REQUIRE_DISPLAY();
    const float HalfBlue[4] = {0.0f, 0.0f, 1.0f, 0.5f};
    // Where the frame's first drawing, a copied picture, lands: inside the
    // screen, over its top left corner, over its bottom right corner,
    // wholly outside it, and over all of it.
    const struct
    {
        int x, y, w, h;
    } Places[] = {{50, 40, 400, 300}, {-30, -20, 400, 300}, {500, 400, 400, 300}, {900, 0, 300, 300},
                  {-10, -10, 820, 620}};
    for (const auto& p : Places)
    {
        SCOPED_TRACE("picture at (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")");
        const sFrame f = Render(true, [&](c2DGraphics& Gfx) {
            cImage Img;
            Img.SetSurf(DistinctPixels(p.w, p.h));
            ASSERT_TRUE(Img.CreateTexture(true));
            Gfx.PushMatrix();
            Gfx.SetPos(static_cast<float>(p.x), static_cast<float>(p.y));
            Img.Draw(nullptr, nullptr, 0, 0);
            Gfx.PopMatrix();
            // Drawn after the copy, over the screen's left edge.
            Gfx.DrawFillBox(0, 280, 20, 300, HalfBlue);
        });
        ASSERT_FALSE(f.Px.empty());
        int Wrong = 0;
        for (int y = 0; y < f.h; ++y)
            for (int x = 0; x < f.w; ++x)
            {
                if (x < 20 && y >= 280 && y < 300)
                    continue;
                const bool In = x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h;
                const Uint32 Want = In ? DistinctPixel(x - p.x, y - p.y) : WHITE;
                if (f.At(x, y) != Want && ++Wrong <= 5)
                    ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << f.At(x, y) << ", not " << Want;
            }
        EXPECT_EQ(Wrong, 0);
        // The box blends with what lies under it: the picture or the clear.
        const bool Under = p.x <= 10 && p.x + p.w > 10 && p.y <= 290 && p.y + p.h > 290;
        const Uint32 Below = Under ? DistinctPixel(10 - p.x, 290 - p.y) : WHITE;
        EXPECT_NEAR(f.R(10, 290), static_cast<int>(Below >> 16) / 2, 2);
        EXPECT_NEAR(f.B(10, 290), (static_cast<int>(Below & 0xFF) + 255) / 2, 2);
    }
}

TEST(GraphicsGLBatch, LargeOpaquePictureIsCopiedInItsPlaceAndOrder)
{
    TV_REQUIRE_DISPLAY();
    const float HalfBlue[4] = {0.0f, 0.0f, 1.0f, 0.5f};
    // A picture of distinct pixels, large enough to be copied, drawn from
    // a rectangle inside it: between a box under it and a box over it.
    auto Scene = [&](c2DGraphics& Gfx) {
        cImage Img;
        SDL_Surface* s = SDL_Create32Surface(400, 300);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x)
                putpixel(s, x, y, SDL_MapRGBA(s->format, x & 0xFF, y & 0xFF, (x >> 8) * 64 + (y >> 8) * 16, 255));
        Img.SetSurf(s);
        if (Gfx.UsingOGL())
        {
            ASSERT_TRUE(Img.CreateTexture(true));
        }
        Gfx.DrawFillBox(0, 0, 200, 200, HalfBlue);
        const SDL_Rect Src = {30, 20, 350, 260};
        ASSERT_GE(Src.w * Src.h, cImage::COPY_MIN_PIXELS);
        Gfx.PushMatrix();
        Gfx.SetPos(50, 40);
        Img.Draw(&Src, nullptr, 0, 0);
        Gfx.PopMatrix();
        Gfx.DrawFillBox(300, 250, 500, 400, HalfBlue);
    };
    sFrame Soft, GL;
    ASSERT_TRUE(gfxtest::RenderBoth("copied_picture", Scene, Soft, GL));
    // The picture where no box lies over it, as the software back end
    // shows it (whose blit of a picture with alpha rounds by one or two).
    auto Near = [](Uint32 p, Uint32 q) {
        for (int Shift = 0; Shift <= 16; Shift += 8)
            if (std::abs(static_cast<int>((p >> Shift) & 0xFF) - static_cast<int>((q >> Shift) & 0xFF)) > 2)
                return false;
        return true;
    };
    int Differing = 0;
    for (int y = 40; y < 300; ++y)
        for (int x = 50; x < 400; ++x)
            if (!(x >= 300 && y >= 250) && !Near(Soft.At(x, y), GL.At(x, y)) && ++Differing <= 5)
                ADD_FAILURE() << "(" << x << ", " << y << "): software " << std::hex << Soft.At(x, y) << ", OpenGL "
                              << GL.At(x, y);
    EXPECT_EQ(Differing, 0);
    // The picture's pixel (30 + 10, 20 + 10) exactly at (60, 50), the box
    // under it hidden.
    EXPECT_EQ(GL.At(60, 50), 0x281E00u);
    // The box drawn after it lies over it: picture pixel (330, 240) is
    // (74, 240, 64), half blue over it about (37, 120, 160).
    EXPECT_NEAR(GL.R(350, 260), 37, 3);
    EXPECT_NEAR(GL.G(350, 260), 120, 3);
    EXPECT_NEAR(GL.B(350, 260), 160, 3);
    // The box under the picture shows beside it.
    EXPECT_NEAR(GL.B(20, 20), 0xFF, 1);
    EXPECT_NEAR(GL.R(20, 20), 0x80, 2);
}
}  // namespace
