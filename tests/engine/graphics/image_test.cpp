// Images: the cache, rotation and zoom limits, and drawing in both back
// ends (hot spot, tint, rotation, scale, mirror, clipped rectangles).
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <string>

#include "graphics/Image.h"
#include "graphics/Surface.h"
#include "graphics_helpers.h"
#include "support/LogCapture.h"
#include "support/ScratchDir.h"

namespace
{
using gfxtest::Render;
using gfxtest::sFrame;

constexpr Uint32 RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF, YELLOW = 0xFFFF00, WHITE = 0xFFFFFF;

// Runs the test body inside Dir, so that "./graphics/" lies there.
class cInDir
{
public:
    explicit cInDir(const std::string& Dir)
    {
        char Buf[4096];
        m_Old = getcwd(Buf, sizeof Buf) ? Buf : ".";
        EXPECT_EQ(chdir(Dir.c_str()), 0);
    }
    ~cInDir() { EXPECT_EQ(chdir(m_Old.c_str()), 0); }

private:
    std::string m_Old;
};

void SaveBmp(const std::string& Path, int w, int h)
{
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 10, 20, 30));
    SDL_SaveBMP(s, Path.c_str());
    SDL_FreeSurface(s);
}

TEST(GraphicsImageCache, LoadsOnceForgetsFailuresAndRemovesByName)
{
    cScratchDir Dir;
    ASSERT_TRUE(Dir.Ok());
    ASSERT_EQ(system(("mkdir -p '" + Dir.Path() + "/graphics'").c_str()), 0);
    SaveBmp(Dir / "graphics/a.bmp", 4, 3);
    cInDir In(Dir.Path());

    cImgList Cache;
    EXPECT_EQ(Cache.GetMemUsage(), 12);
    ClearLog();
    cImage* pA = Cache.AddSurf("a.bmp");
    ASSERT_NE(pA, nullptr);
    EXPECT_EQ(Cache.AddSurf("a.bmp"), pA);
    EXPECT_EQ(Cache.Size(), 1u);
    EXPECT_EQ(pA->GetFile(), "./graphics/a.bmp");
    // Without a window the display-format conversion fails and the load stands.
    if (!SDL_GetVideoSurface())
    {
        EXPECT_NE(LogText().find("Failed to convert format of image ./graphics/a.bmp\n"), std::string::npos);
    }
    const SDL_Surface* s = pA->GetSurf();
    EXPECT_EQ(Cache.GetMemUsage(), 12 + 16 + 17 + 60 + 40 + s->format->BytesPerPixel * 4 * 3);

    ClearLog();
    EXPECT_EQ(Cache.AddSurf("late.bmp"), nullptr);
    EXPECT_EQ(Cache.Size(), 1u);
    EXPECT_EQ(LogText().rfind("IMG_LoadPNG_RW: ", 0), 0u);
    EXPECT_NE(LogText().find(", File: ./graphics/late.bmp\n"), std::string::npos);
    SaveBmp(Dir / "graphics/late.bmp", 2, 2);
    cImage* pLate = Cache.AddSurf("late.bmp");
    ASSERT_NE(pLate, nullptr);
    EXPECT_EQ(pLate->GetWidth(), 2);

    // A full-screen picture rescaled keeps its name, so removal by name finds it.
    ASSERT_TRUE(pA->Rescale(80, 60, 0));
    EXPECT_EQ(pA->GetWidth(), 80);
    EXPECT_EQ(Cache.GetItFromName("./graphics/a.bmp"), Cache.GetItFromName(pA->GetFile().c_str()));
    EXPECT_NE(Cache.GetItFromName("./graphics/a.bmp"), Cache.End());
    Cache.RemoveSurf("a.bmp");
    EXPECT_EQ(Cache.GetItFromName("./graphics/a.bmp"), Cache.End());
    Cache.RemoveSurf(pLate);
    EXPECT_EQ(Cache.Size(), 0u);

    cImage Empty;
    EXPECT_EQ(Empty.GetWidth(), -1);
    EXPECT_EQ(Empty.GetHeight(), -1);
    EXPECT_FALSE(Empty.Draw(nullptr, nullptr));
    EXPECT_FALSE(Empty.Rescale(10, 10, 0));
}

// An image of Width columns, one row, column i with red 10 * i.
void MakeColumns(cImage& Img, int Width)
{
    SDL_Surface* s = SDL_Create32Surface(Width, 1);
    for (int x = 0; x < Width; ++x)
        putpixel(s, x, 0, SDL_MapRGBA(s->format, static_cast<Uint8>(10 * x), 0, 0, 255));
    Img.SetSurf(s);
}

TEST(GraphicsImageRotozoom, SourceClippedAndOversizedZoomRefused)
{
    cImage Img;
    MakeColumns(Img, 4);
    struct sCase
    {
        const char* Name;
        SDL_Rect Src;
        Point2D Scale;
        int Width; // 0: refused
        int FirstRed;
    };
    const float Inf = std::numeric_limits<float>::infinity();
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    const sCase Cases[] = {
        {"inside", {1, 0, 2, 1}, {1, 1}, 2, 10},
        {"reaching past the right edge", {2, 0, 10, 1}, {1, 1}, 2, 20},
        {"starting left of the image", {-3, 0, 5, 1}, {1, 1}, 2, 0},
        {"wholly outside", {4, 0, 2, 1}, {1, 1}, 0, 0},
        {"exactly the largest width", {0, 0, 4, 1}, {2048, 1}, 8192, 0},
        {"one pixel wider", {0, 0, 4, 1}, {2048.25f, 1}, 0, 0},
        {"a mirrored width over the limit", {0, 0, 4, 1}, {-2049, 1}, 0, 0},
        {"infinite zoom", {0, 0, 4, 1}, {Inf, 1}, 0, 0},
        {"zoom that is not a number", {0, 0, 4, 1}, {1, NaN}, 0, 0},
    };
    for (const sCase& c : Cases)
    {
        SCOPED_TRACE(c.Name);
        SDL_Surface* pOut = Img.Rotozoom(c.Src, c.Scale, 0.0f, 0);
        if (!c.Width)
        {
            EXPECT_EQ(pOut, nullptr);
            continue;
        }
        ASSERT_NE(pOut, nullptr);
        EXPECT_EQ(pOut->w, c.Width);
        Uint8 r, g, b, a;
        SDL_GetRGBA(getpixel(pOut, 0, 0), pOut->format, &r, &g, &b, &a);
        EXPECT_EQ(r, c.FirstRed);
        SDL_FreeSurface(pOut);
    }
}

// A 40 x 20 picture in four quadrants: red, green / blue, yellow.
void MakeQuadrants(cImage& Img, bool Texture)
{
    SDL_Surface* s = SDL_Create32Surface(40, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
        {
            Uint32 c = y < 10 ? (x < 20 ? RED : GREEN) : (x < 20 ? BLUE : YELLOW);
            putpixel(s, x, y, SDL_MapRGBA(s->format, c >> 16, (c >> 8) & 0xFF, c & 0xFF, 255));
        }
    Img.SetSurf(s);
    // The display format with alpha: what a loaded picture has.
    EXPECT_TRUE(Img.OptimizeSurface());
    if (Texture)
    {
        EXPECT_TRUE(Img.CreateTexture(true));
    }
}

const float OPAQUE_WHITE[4] = {1, 1, 1, 1};
const float HALF_ALPHA[4] = {1, 1, 1, 0.5f};
const float DARKER[4] = {0.5f, 0.5f, 0.5f, 1};
const float INVISIBLE[4] = {0, 0, 0, 0};

// Untransformed draws: both back ends must agree pixel for pixel.
void PlainScene(c2DGraphics& Gfx)
{
    cImage Img;
    MakeQuadrants(Img, Gfx.UsingOGL());
    auto At = [&](float x, float y, auto Draw) {
        Gfx.PushMatrix();
        Gfx.SetPos(x, y);
        Draw();
        Gfx.PopMatrix();
    };
    At(100, 100, [&] { EXPECT_TRUE(Img.Draw(nullptr, OPAQUE_WHITE)); });
    At(200, 100, [&] { EXPECT_TRUE(Img.Draw(nullptr, HALF_ALPHA)); });
    At(300, 100, [&] { EXPECT_TRUE(Img.Draw(nullptr, DARKER)); });
    At(400, 100, [&] { EXPECT_TRUE(Img.Draw(nullptr, INVISIBLE)); });
    SDL_Rect PastCorner = {30, 10, 20, 20}, BeforeCorner = {-10, -10, 20, 20};
    At(100, 300, [&] { EXPECT_TRUE(Img.Draw(&PastCorner, nullptr, 0, 0)); });
    At(200, 300, [&] { EXPECT_TRUE(Img.Draw(&BeforeCorner, nullptr, 0, 0)); });
}

TEST(GraphicsImageDraw, PlainTintedAndClippedDrawsMatchInBothBackEnds)
{
    TV_REQUIRE_DISPLAY();
    sFrame Soft, GL;
    ASSERT_TRUE(gfxtest::RenderBoth("images", PlainScene, Soft, GL));
    for (const sFrame* f : {&Soft, &GL})
    {
        SCOPED_TRACE(f == &GL ? "OpenGL" : "software");
        // Hot spot at the centre: the picture spans (80, 90) to (120, 110),
        // in its own colours (no channel swapped) and, with a tint of
        // exactly white, copied unchanged.
        EXPECT_EQ(f->At(85, 95), RED);
        EXPECT_EQ(f->At(115, 95), GREEN);
        EXPECT_EQ(f->At(85, 105), BLUE);
        EXPECT_EQ(f->At(115, 105), YELLOW);
        EXPECT_EQ(f->At(78, 95), WHITE);
        EXPECT_EQ(f->At(122, 105), WHITE);
        // Half transparent over white.
        EXPECT_NEAR(f->R(185, 95), 255, 2);
        EXPECT_NEAR(f->G(185, 95), 128, 3);
        // Darkened by the tint.
        EXPECT_NEAR(f->R(285, 95), 127, 3);
        EXPECT_NEAR(f->B(285, 105), 127, 3);
        EXPECT_NEAR(f->G(285, 95), 0, 2);
        // Alpha 0 draws nothing.
        EXPECT_EQ(f->At(400, 100), WHITE);
        // A rectangle past the bottom right corner keeps only the yellow
        // 10 x 10 inside the picture, its hot spot still on its corner.
        EXPECT_EQ(f->At(101, 301), YELLOW);
        EXPECT_EQ(f->At(108, 308), YELLOW);
        EXPECT_EQ(f->At(112, 305), WHITE);
        EXPECT_EQ(f->At(105, 312), WHITE);
        // One before the top left corner: the red part stays where the whole
        // rectangle would have put it.
        EXPECT_EQ(f->At(205, 305), WHITE);
        EXPECT_EQ(f->At(211, 311), RED);
        EXPECT_EQ(f->At(218, 318), RED);
    }
    EXPECT_TRUE(gfxtest::SameFrames(Soft, GL, 4));
}

// Scaled, mirrored and rotated draws, with the hot spot at the centre and
// at a corner.
void TransformedScene(c2DGraphics& Gfx)
{
    cImage Img;
    MakeQuadrants(Img, Gfx.UsingOGL());
    Gfx.PushMatrix();
    Gfx.SetPos(300, 100);
    Gfx.SetScale(-2, 2);
    EXPECT_TRUE(Img.Draw(nullptr, nullptr));
    Gfx.PopMatrix();

    Gfx.PushMatrix();
    Gfx.SetPos(500, 100);
    Gfx.SetRotation(90, false);
    EXPECT_TRUE(Img.Draw(nullptr, nullptr));
    Gfx.PopMatrix();

    Gfx.PushMatrix();
    Gfx.SetPos(150, 300);
    Gfx.SetRotation(1.5707964f, true);
    Gfx.SetScale(2, 2);
    EXPECT_TRUE(Img.Draw(nullptr, nullptr, 0, 0));
    Gfx.PopMatrix();

    Gfx.PushMatrix();
    Gfx.SetPos(400, 300);
    Gfx.SetScale(-1, 1);
    EXPECT_TRUE(Img.Draw(nullptr, nullptr, 0, 0));
    Gfx.PopMatrix();
}

TEST(GraphicsImageDraw, HotSpotHoldsUnderScaleMirrorAndRotation)
{
    TV_REQUIRE_DISPLAY();
    sFrame Soft, GL;
    ASSERT_TRUE(gfxtest::RenderBoth("transformed", TransformedScene, Soft, GL));
    struct sProbe
    {
        int x, y;
        Uint32 Colour;
    };
    const sProbe Probes[] = {
        // Mirrored and doubled about the centre: (260, 80) to (340, 120), green on the left.
        {270, 90, GREEN}, {330, 90, RED}, {270, 112, YELLOW}, {330, 112, BLUE}, {256, 100, WHITE}, {344, 100, WHITE},
        // A quarter turn clockwise about the centre: (490, 80) to (510, 120).
        {495, 90, BLUE}, {505, 90, RED}, {495, 112, YELLOW}, {505, 112, GREEN}, {486, 100, WHITE}, {514, 100, WHITE},
        // A quarter turn and doubled about the top left corner at (150, 300):
        // image point (u, v) lands at (150 - 2v, 300 + 2u).
        {140, 320, RED}, {140, 360, GREEN}, {120, 320, BLUE}, {120, 360, YELLOW}, {155, 320, WHITE}, {140, 295, WHITE},
        // Mirrored about the top left corner at (400, 300): spans (360, 300) to (400, 320).
        {395, 305, RED}, {365, 305, GREEN}, {395, 315, BLUE}, {405, 305, WHITE},
    };
    for (const sFrame* f : {&Soft, &GL})
    {
        for (const sProbe& p : Probes)
            EXPECT_EQ(f->At(p.x, p.y), p.Colour)
                << (f == &GL ? "OpenGL" : "software") << " at (" << p.x << ", " << p.y << ")";
    }
}

// An 8 x 8 image of black and white columns, black first: any smoothing
// or shift shows.
void MakeStripes(cImage& Img)
{
    SDL_Surface* s = SDL_Create32Surface(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            const Uint8 v = x % 2 ? 255 : 0;
            putpixel(s, x, y, SDL_MapRGBA(s->format, v, v, v, 255));
        }
    Img.SetSurf(s);
}

// OpenGL draws an image that lands pixel for pixel (whole-pixel place,
// scale 1 or a mirror) exactly as it is, and smooths one that lands
// between pixels.
TEST(GraphicsImageDraw, OpenGLSmoothsOnlyWhatFallsBetweenPixels)
{
    TV_REQUIRE_DISPLAY();
    const sFrame f = Render(true, [](c2DGraphics& Gfx) {
        cImage Img;
        MakeStripes(Img);
        ASSERT_TRUE(Img.CreateTexture(true));
        const struct
        {
            float x, Scale;
        } Draws[] = {{100, 1}, {200, -1}, {300.5f, 1}, {400, 1}};
        for (const auto& d : Draws)
        {
            Gfx.PushMatrix();
            Gfx.SetPos(d.x, 100);
            Gfx.SetScale(d.Scale, 1);
            EXPECT_TRUE(Img.Draw(nullptr, nullptr, 0, 0));
            Gfx.PopMatrix();
        }
    });
    ASSERT_FALSE(f.Px.empty());
    for (int x = 0; x < 8; ++x)
    {
        SCOPED_TRACE("column " + std::to_string(x));
        EXPECT_EQ(f.R(100 + x, 104), x % 2 ? 255 : 0);
        EXPECT_EQ(f.R(199 - x, 104), x % 2 ? 255 : 0); // mirrored
        EXPECT_EQ(f.R(400 + x, 104), x % 2 ? 255 : 0); // the same image again
    }
    for (int x = 302; x < 307; ++x)
        EXPECT_NEAR(f.R(x, 104), 128, 8) << "half a pixel along, at " << x;
}

// A whole number of quarter turns is exact in OpenGL: a picture mirrored
// and turned by pi radians (a weapon aimed straight ahead, facing left)
// lands pixel for pixel, as one turned by 0 or 360 degrees does.
TEST(GraphicsImageDraw, OpenGLHalfTurnsLandPixelForPixel)
{
    TV_REQUIRE_DISPLAY();
    const struct
    {
        float Mirror, Turn;
        bool Radians, Exact;
    } Cases[] = {{-1, 3.14159265f, true, true}, {1, -180, false, true}, {1, 360, false, true},
                 {1, 540, false, true},         {1, 90, false, false},  {1, 30, false, false}};
    const sFrame f = Render(true, [&](c2DGraphics& Gfx) {
        cImage Img;
        MakeStripes(Img);
        ASSERT_TRUE(Img.CreateTexture(true));
        for (const auto& c : Cases)
        {
            SCOPED_TRACE("turn " + std::to_string(c.Turn));
            Gfx.PushMatrix();
            Gfx.SetPos(100, 100);
            Gfx.SetScale(c.Mirror, 1);
            Gfx.SetRotation(c.Turn, c.Radians);
            EXPECT_EQ(Gfx.PixelExact(), c.Exact);
            Gfx.PopMatrix();
        }
        // Mirrored and turned half way: the columns keep their order, the
        // rows turn over.
        Gfx.PushMatrix();
        Gfx.SetPos(100, 100);
        Gfx.SetScale(-1, 1);
        Gfx.SetRotation(3.14159265f, true);
        EXPECT_TRUE(Img.Draw(nullptr, nullptr, 0, 0));
        Gfx.PopMatrix();
    });
    ASSERT_FALSE(f.Px.empty());
    for (int x = 0; x < 8; ++x)
        for (int y = 92; y < 100; ++y)
            EXPECT_EQ(f.R(100 + x, y), x % 2 ? 255 : 0) << "at " << 100 + x << ", " << y;
}

// An 80 x 24 picture, transparent but for fully opaque ink: a red diagonal
// through every band of rows, a green block across a band's edge and a blue
// pixel in two opposite corners.
SDL_Surface* SparsePicture()
{
    SDL_Surface* s = SDL_Create32Surface(80, 24);
    auto Ink = [&](int x, int y, Uint32 c) {
        putpixel(s, x, y, SDL_MapRGBA(s->format, c >> 16, (c >> 8) & 0xFF, c & 0xFF, 255));
    };
    for (int y = 0; y < 24; ++y)
        Ink(y + 8, y, RED);
    for (int y = 6; y < 10; ++y)
        for (int x = 30; x < 38; ++x)
            Ink(x, y, GREEN);
    Ink(0, 23, BLUE);
    Ink(79, 0, BLUE);
    return s;
}

// Pixel-exact draws of a mostly transparent picture (OpenGL draws only its
// inked pieces): whole, a rectangle of it with its hot spot at a corner, mirrored,
// again, and after the picture changed. Both back ends agree on every pixel.
void SparseScene(c2DGraphics& Gfx)
{
    cImage Img;
    Img.SetSurf(SparsePicture());
    EXPECT_TRUE(Img.OptimizeSurface());
    if (Gfx.UsingOGL())
    {
        EXPECT_TRUE(Img.CreateTexture(true));
    }
    auto At = [&](float x, float y, float Scale, auto Draw) {
        Gfx.PushMatrix();
        Gfx.SetPos(x, y);
        Gfx.SetScale(Scale, 1);
        Draw();
        Gfx.PopMatrix();
    };
    const SDL_Rect Inner = {4, 4, 30, 16};
    At(100, 100, 1, [&] { EXPECT_TRUE(Img.Draw(nullptr, nullptr)); });
    At(200, 100, 1, [&] { EXPECT_TRUE(Img.Draw(&Inner, nullptr, 0, 0)); });
    At(350, 100, -1, [&] { EXPECT_TRUE(Img.Draw(nullptr, nullptr, 0, 0)); });
    At(450, 100, 1, [&] { EXPECT_TRUE(Img.Draw(nullptr, nullptr)); });
    // The same picture object with other ink: a yellow block far from the
    // first picture's ink.
    SDL_Surface* s = SparsePicture();
    SDL_Rect Block = {50, 14, 10, 7};
    SDL_FillRect(s, &Block, SDL_MapRGBA(s->format, 255, 255, 0, 255));
    Img.Free();
    Img.SetSurf(s);
    EXPECT_TRUE(Img.OptimizeSurface());
    if (Gfx.UsingOGL())
    {
        EXPECT_TRUE(Img.CreateTexture(true));
    }
    At(600, 100, 1, [&] { EXPECT_TRUE(Img.Draw(nullptr, nullptr)); });
}

TEST(GraphicsImageDraw, SparsePictureLandsPixelForPixelInBothBackEnds)
{
    TV_REQUIRE_DISPLAY();
    sFrame Soft, GL;
    ASSERT_TRUE(gfxtest::RenderBoth("sparse", SparseScene, Soft, GL));
    int Differing = 0, Inked = 0;
    for (int y = 0; y < Soft.h; ++y)
        for (int x = 0; x < Soft.w; ++x)
        {
            Inked += Soft.At(x, y) != WHITE;
            if (Soft.At(x, y) != GL.At(x, y) && ++Differing <= 5)
                ADD_FAILURE() << "(" << x << ", " << y << "): software " << std::hex << Soft.At(x, y) << ", OpenGL "
                              << GL.At(x, y);
        }
    EXPECT_EQ(Differing, 0);
    // Five draws of 24 red, 32 green and 2 blue pixels, the inner rectangle showing
    // 16 red and 16 green of them, and 70 yellow ones in the last.
    EXPECT_EQ(Inked, 4 * 58 + 32 + 70);
}

// Turned, scaled and off-pixel draws of a mostly transparent picture, whose
// ink reaches the edges of the picture and of the drawn rectangle: OpenGL
// draws only the pieces around the ink, and shows what one quad over the
// whole rectangle shows (the alpha test drops every pixel that only
// transparent pixels reach), up to the rounding of where the quads meet.
TEST(GraphicsImageDraw, OpenGLTurnedOrScaledDrawShowsWhatTheWholeRectangleShows)
{
    TV_REQUIRE_DISPLAY();
    const SDL_Rect Whole = {0, 0, 80, 24}, Inner = {4, 4, 30, 16};
    const struct
    {
        float x, y, Degrees, ScaleX, ScaleY;
        SDL_Rect Src;
    } Draws[] = {
        {200.5f, 100.25f, 30, 1, 1, Whole},     {150, 250, 0, 2.5f, 1.5f, Inner}, {500, 200, -100, 0.7f, 0.7f, Inner},
        {400.5f, 400, 0, -1, 1, Whole},         {650, 450, 200, 1.3f, -2, Whole}, {300, 500, 45, 3, 3, Inner},
    };
    // One frame with the picture's own draws, one with a quad over each
    // whole rectangle in the state the picture draws it with.
    auto Scene = [&](bool Reference) {
        return [&, Reference](c2DGraphics& Gfx) {
            cImage Img;
            SDL_Surface* s = SparsePicture();
            // Soft ink too: a half transparent column beside the green block.
            for (int y = 6; y < 10; ++y)
                putpixel(s, 38, y, SDL_MapRGBA(s->format, 0, 0, 0, 128));
            Img.SetSurf(s);
            ASSERT_TRUE(Img.CreateTexture(true));
            for (const auto& d : Draws)
            {
                Gfx.PushMatrix();
                Gfx.SetPos(d.x, d.y);
                Gfx.SetRotation(d.Degrees, false);
                Gfx.SetScale(d.ScaleX, d.ScaleY);
                const int cx = d.Src.w / 2, cy = d.Src.h / 2;
                if (!Reference)
                    EXPECT_TRUE(Img.Draw(&d.Src, nullptr));
                else
                {
                    sGLState State;
                    State.Mode = GL_QUADS;
                    State.Target = GL_TEXTURE_RECTANGLE_ARB;
                    State.Texture = Img.GetHandle();
                    State.Filter = GL_LINEAR;
                    State.Replace = true;
                    const float x1 = static_cast<float>(-cx), x2 = x1 + d.Src.w;
                    const float y1 = static_cast<float>(-cy), y2 = y1 + d.Src.h;
                    const float tx1 = d.Src.x, tx2 = tx1 + d.Src.w, ty1 = d.Src.y, ty2 = ty1 + d.Src.h;
                    const float v[4][4] = {{x1, y2, tx1, ty2}, {x2, y2, tx2, ty2}, {x2, y1, tx2, ty1}, {x1, y1, tx1, ty1}};
                    Gfx.GLDraw(State, nullptr, v, 4);
                }
                Gfx.PopMatrix();
            }
            Gfx.FlushGL(); // before the texture goes
        };
    };
    const sFrame Pieces = Render(true, Scene(false));
    const sFrame Quad = Render(true, Scene(true));
    ASSERT_FALSE(Pieces.Px.empty());
    ASSERT_FALSE(Quad.Px.empty());
    Pieces.Save("turned_pieces");
    Quad.Save("turned_quad");
    int Inked = 0, Differing = 0;
    for (int y = 0; y < Quad.h; ++y)
        for (int x = 0; x < Quad.w; ++x)
        {
            Inked += Quad.At(x, y) != WHITE;
            int Most = 0;
            for (int Shift = 0; Shift <= 16; Shift += 8)
                Most = std::max(Most, std::abs(static_cast<int>((Pieces.At(x, y) >> Shift) & 0xFF) -
                                               static_cast<int>((Quad.At(x, y) >> Shift) & 0xFF)));
            if (Most > 2 && ++Differing <= 5)
                ADD_FAILURE() << "(" << x << ", " << y << "): pieces " << std::hex << Pieces.At(x, y) << ", quad "
                              << Quad.At(x, y);
        }
    EXPECT_GT(Inked, 1000);
    EXPECT_EQ(Differing, 0);
}

TEST(GraphicsImageDraw, OpenGLNeedsATexture)
{
    TV_REQUIRE_DISPLAY();
    Render(true, [](c2DGraphics&) {
        cImage Img;
        MakeQuadrants(Img, false);
        ClearLog();
        EXPECT_FALSE(Img.Draw(nullptr, nullptr));
        EXPECT_EQ(LogText(), "No handle ZOMG!\n");
        EXPECT_TRUE(Img.Draw(nullptr, INVISIBLE)); // nothing to draw is no failure
        EXPECT_TRUE(Img.CreateTexture(true));
        EXPECT_NE(Img.GetHandle(), 0u);
        ASSERT_TRUE(Img.Rescale(80, 40, 1));
        EXPECT_NE(Img.GetHandle(), 0u); // remade after the rescale
        EXPECT_TRUE(Img.Draw(nullptr, nullptr));
    });
}
}
