// A window of a rotozoomed picture against SDL_gfx's whole picture, pixel
// for pixel; and the software back end's drawing of a large, turned,
// partly off-screen sprite against drawing SDL_gfx's whole picture.
#include <SDL/SDL_rotozoom.h>

#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "graphics/Graphics.h"
#include "graphics/Image.h"
#include "graphics/Rotozoom.h"
#include "graphics/Surface.h"
#include "graphics_helpers.h"

namespace
{
// A surface of random pixels, alpha included, so that every channel's
// blending shows.
SDL_Surface* Noise(int w, int h, unsigned Seed)
{
    // Rows are filled through the pitch, and each 32-bit pixel takes one draw of a seeded mt19937,
    // so a given Seed gives the same picture every run, with random alpha in it too.
    SDL_Surface* s = SDL_Create32Surface(w, h);
    std::mt19937 Random(Seed);
    for (int y = 0; y < h; ++y)
    {
        // The row start comes from pitch, not from w * 4, because a surface's rows may be padded
        // past their last pixel.
        Uint32* pRow = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < w; ++x)
            pRow[x] = Random();
    }
    return s;
}

// Rect of pSurf as a surface of its own, as SDL_gfx would be handed it.
SDL_Surface* Cut(SDL_Surface* pSurf, const SDL_Rect& Rect)
{
    // Rows are copied as raw bytes without clipping, so pSurf must hold 4 bytes per pixel and Rect
    // must lie wholly inside it.
    SDL_Surface* s = SDL_Create32Surface(Rect.w, Rect.h);
    for (int y = 0; y < Rect.h; ++y)
        std::memcpy(static_cast<Uint8*>(s->pixels) + y * s->pitch,
                    static_cast<Uint8*>(pSurf->pixels) + (Rect.y + y) * pSurf->pitch + Rect.x * 4, Rect.w * 4);
    return s;
}

// The first pixel of Window where pPart differs from pWhole, or "".
std::string FirstDifference(SDL_Surface* pWhole, SDL_Surface* pPart, const SDL_Rect& Window)
{
    // Compares raw 32-bit words, alpha and unused bits included. Window indexes pWhole, while
    // pPart is read from its own origin, so pPart must be exactly Window's size.
    for (int j = 0; j < Window.h; ++j)
        for (int i = 0; i < Window.w; ++i)
        {
            Uint32 a, b;
            std::memcpy(&a, static_cast<Uint8*>(pWhole->pixels) + (Window.y + j) * pWhole->pitch + (Window.x + i) * 4, 4);
            std::memcpy(&b, static_cast<Uint8*>(pPart->pixels) + j * pPart->pitch + i * 4, 4);
            if (a != b)
                return "at (" + std::to_string(Window.x + i) + ", " + std::to_string(Window.y + j) + ") whole " +
                       std::to_string(a) + ", window " + std::to_string(b);
        }
    return "";
}

// Angle is in degrees for rotozoomSurfaceXY; a negative zoom mirrors that axis.
struct sCase
{
    double Angle, ZoomX, ZoomY;
};

// Unturned zooms below and above 1, mirrors on either axis or both, near-zero angles, quarter and
// half turns, and zooms up to 16.
const sCase CASES[] = {
    {0.0, 1.0, 1.0},     {0.0, 0.37, 0.37},  {0.0, 1.5, 1.5},    {0.0, 2.0, 3.0},     {0.0, 16.0, 16.0},
    {0.0, -1.0, 1.0},    {0.0, 1.0, -2.5},   {0.0, -3.0, -3.0},  {0.0005, 4.0, 4.0},  {0.01, 1.0, 1.0},
    {30.0, 1.0, 1.0},    {30.0, 2.5, 2.5},   {90.0, 16.0, 16.0}, {180.0, -1.0, 1.0},  {271.3, 0.6, 0.6},
    {359.9, 16.0, 16.0}, {-45.0, 3.0, 1.0},  {123.4, -2.0, -2.0}, {330.0, 1.0, -1.5},
};
}  // namespace

TEST(GraphicsRotozoomWindow, EveryWindowMatchesSDLGfxsWholePicture)
{
    // One noise sheet serves every source rectangle; seed 7 keeps failures repeatable.
    SDL_Surface* pSheet = Noise(90, 70, 7);
    // A frame inside a larger sheet, and pictures of odd and tiny sizes.
    const SDL_Rect Sources[] = {{10, 5, 37, 23}, {0, 0, 90, 70}, {50, 40, 1, 5}, {3, 3, 2, 2}};
    // 4 sources by 19 cases by 2 smoothing modes: 152 comparisons.
    for (const SDL_Rect& Src : Sources)
        for (const sCase& c : CASES)
            for (int Smooth = 0; Smooth <= 1; ++Smooth)
            {
                SCOPED_TRACE(testing::Message() << "source " << Src.w << "x" << Src.h << " angle " << c.Angle
                                                << " zoom " << c.ZoomX << "," << c.ZoomY << " smooth " << Smooth);
                // SDL_gfx gets the rectangle as a surface of its own, while RotozoomWindow reads
                // it from inside the sheet, so any read outside Src shows as a difference.
                SDL_Surface* pPiece = Cut(pSheet, Src);
                SDL_Surface* pWhole = rotozoomSurfaceXY(pPiece, c.Angle, c.ZoomX, c.ZoomY, Smooth);
                ASSERT_NE(pWhole, nullptr);
                int w = 0, h = 0;
                // RotozoomSize must predict SDL_gfx's output size exactly.
                ASSERT_TRUE(RotozoomSize(Src.w, Src.h, c.Angle, c.ZoomX, c.ZoomY, w, h));
                EXPECT_EQ(w, pWhole->w);
                EXPECT_EQ(h, pWhole->h);
                // Windows are checked only when the sizes agree, since they are cut from pWhole.
                // For a 37 x 23 result they are the whole, a 19 x 8 corner (halves and thirds
                // rounded up), a 25 x 11 strip at (12, 5) and the pixel (36, 22); max(1, h / 2)
                // keeps the strip at least one row high.
                if (w == pWhole->w && h == pWhole->h)
                {
                    // The whole, a corner, a middle strip and a single pixel.
                    const SDL_Rect Windows[] = {
                        {0, 0, static_cast<Uint16>(w), static_cast<Uint16>(h)},
                        {0, 0, static_cast<Uint16>((w + 1) / 2), static_cast<Uint16>((h + 2) / 3)},
                        {static_cast<Sint16>(w / 3), static_cast<Sint16>(h / 4), static_cast<Uint16>(w - w / 3),
                         static_cast<Uint16>(std::max(1, h / 2))},
                        {static_cast<Sint16>(w - 1), static_cast<Sint16>(h - 1), 1, 1},
                    };
                    for (const SDL_Rect& Window : Windows)
                    {
                        // Only Window of the turned picture is rendered, and it must match the
                        // whole picture's pixels bit for bit.
                        SDL_Surface* pPart =
                            RotozoomWindow(pSheet, Src, c.Angle, c.ZoomX, c.ZoomY, Smooth, Window);
                        ASSERT_NE(pPart, nullptr);
                        EXPECT_EQ(FirstDifference(pWhole, pPart, Window), "")
                            << "window " << Window.x << "," << Window.y << " " << Window.w << "x" << Window.h;
                        SDL_FreeSurface(pPart);
                    }
                }
                SDL_FreeSurface(pWhole);
                SDL_FreeSurface(pPiece);
            }
    SDL_FreeSurface(pSheet);
}

TEST(GraphicsRotozoomWindow, PictureWithoutAlphaIsBlittedAsSDLGfxsWouldBe)
{
    // No alpha mask, one colour: the window's output format must follow SDL_gfx's for such a
    // picture too.
    SDL_Surface* pSheet = SDL_CreateRGBSurface(SDL_SWSURFACE, 20, 12, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_FillRect(pSheet, nullptr, 0x123456);
    const SDL_Rect All = {0, 0, 20, 12};
    // One plain doubling and one smoothed 45-degree turn.
    for (const sCase& c : {sCase{0.0, 2.0, 2.0}, sCase{45.0, 1.5, 1.5}})
    {
        SDL_Surface* pWhole = rotozoomSurfaceXY(pSheet, c.Angle, c.ZoomX, c.ZoomY, 1);
        ASSERT_NE(pWhole, nullptr);
        const SDL_Rect Window = {0, 0, static_cast<Uint16>(pWhole->w), static_cast<Uint16>(pWhole->h)};
        SDL_Surface* pPart = RotozoomWindow(pSheet, All, c.Angle, c.ZoomX, c.ZoomY, 1, Window);
        ASSERT_NE(pPart, nullptr);
        EXPECT_EQ(FirstDifference(pWhole, pPart, Window), "");
        // Amask, the per-surface alpha and the alpha and colour-key flags decide how the result
        // later blits, so they must match as well as the pixels.
        EXPECT_EQ(pWhole->format->Amask, pPart->format->Amask);
        EXPECT_EQ(pWhole->flags & (SDL_SRCALPHA | SDL_SRCCOLORKEY), pPart->flags & (SDL_SRCALPHA | SDL_SRCCOLORKEY));
        EXPECT_EQ(pWhole->format->alpha, pPart->format->alpha);
        SDL_FreeSurface(pPart);
        SDL_FreeSurface(pWhole);
    }
    SDL_FreeSurface(pSheet);
}

TEST(GraphicsRotozoomWindow, RefusesWindowsOutsideThePictureAndOtherDepths)
{
    SDL_Surface* pSheet = Noise(16, 16, 3);
    const SDL_Rect All = {0, 0, 16, 16};
    int w = 0, h = 0;
    // 16 columns at zoom 2 give exactly 32.
    ASSERT_TRUE(RotozoomSize(16, 16, 0.0, 2.0, 2.0, w, h));
    EXPECT_EQ(w, 32);
    const SDL_Rect Past = {0, 0, 33, 1};
    // A window 33 wide runs one column past the 32-column picture and is refused.
    EXPECT_EQ(RotozoomWindow(pSheet, All, 0.0, 2.0, 2.0, 0, Past), nullptr);
    // This source reaches column 20 of a 16-wide sheet, so even a one-pixel window is refused.
    const SDL_Rect Outside = {4, 4, 16, 16};
    const SDL_Rect One = {0, 0, 1, 1};
    EXPECT_EQ(RotozoomWindow(pSheet, Outside, 0.0, 2.0, 2.0, 0, One), nullptr);
    // A picture 32000 columns wide is refused, as is a NaN angle.
    EXPECT_FALSE(RotozoomSize(16, 16, 0.0, 2000.0, 1.0, w, h));
    EXPECT_FALSE(RotozoomSize(16, 16, NAN, 1.0, 1.0, w, h));
    // A 16-bit surface is refused even with a valid source and window.
    SDL_Surface* pShort = SDL_CreateRGBSurface(SDL_SWSURFACE, 16, 16, 16, 0xF800, 0x07E0, 0x001F, 0);
    EXPECT_EQ(RotozoomWindow(pShort, All, 0.0, 2.0, 2.0, 0, One), nullptr);
    SDL_FreeSurface(pShort);
    SDL_FreeSurface(pSheet);
}

namespace
{
// A sprite frame of 192 x 192 with a transparent border, soft edges and
// an opaque, many-coloured middle.
void MakeSprite(cImage& Img)
{
    SDL_Surface* s = SDL_Create32Surface(192, 192);
    for (int y = 0; y < 192; ++y)
        for (int x = 0; x < 192; ++x)
        {
            // d is the larger of the distances from the centre (96, 96) along x and y, so the
            // alpha rings are square.
            const int d = std::max(std::abs(x - 96), std::abs(y - 96));
            // Past 80 transparent, from 71 to 80 fading: d = 75 gives alpha 125, d = 80 gives 0.
            // The colour products below wrap in Uint8.
            const Uint8 Alpha = d > 80 ? 0 : d > 70 ? static_cast<Uint8>((80 - d) * 25) : 255;
            putpixel(s, x, y, SDL_MapRGBA(s->format, static_cast<Uint8>(x * 7), static_cast<Uint8>(y * 5),
                                          static_cast<Uint8>((x ^ y) * 3), Alpha));
        }
    Img.SetSurf(s);
}

// The drawing as it was: SDL_gfx's whole picture, placed by the same rule
// and blitted, the screen's clipping left to the blit.
void DrawWhole(c2DGraphics& Gfx, const cImage& Img, const float* pColour, int CenterX, int CenterY)
{
    // Reads the position, scale and rotation that the pushed matrix holds, then builds and blits
    // SDL_gfx's whole picture.
    const Point2D Pos = Gfx.GetPos(), Scale = Gfx.GetScale();
    const float Rotation = Gfx.GetRotation();
    const int w = Img.GetWidth(), h = Img.GetHeight();
    // rotozoomSurfaceXY receives 360 minus the rotation, and smoothing is turned off whenever
    // either axis is mirrored.
    const float Turn = Rotation != 0.0f ? 360.0f - Rotation : 0.0f;
    const int Smooth = Scale.x < 0.0f || Scale.y < 0.0f ? 0 : Gfx.GetSmooth();
    SDL_Surface* pZoomed = rotozoomSurfaceXY(Img.GetSurf(), Turn, Scale.x, Scale.y, Smooth);
    ASSERT_NE(pZoomed, nullptr);
    const int cx = w / 2, cy = h / 2;
    int x = static_cast<int>(Pos.x - cx), y = static_cast<int>(Pos.y - cy);
    // The hot spot's offset from the centre, scaled, then turned with the picture below.
    float ox = Scale.x * (CenterX - cx), oy = Scale.y * (CenterY - cy);
    if (Rotation != 0.0f)
    {
        const float a = Rotation * 3.14159265f / 180.0f;
        const float c = std::cos(a), s = std::sin(a);
        const float rx = ox * c - oy * s, ry = ox * s + oy * c;
        ox = rx;
        oy = ry;
    }
    // Shifts by how far the zoomed picture outgrew its centre, plus the hot spot offset. A
    // 192-wide sprite at scale 16 with its hot spot at x = 60 and Pos.x = 400: x = 304 - (96 * 15
    // - 576) = -560, and -560 + 60 * 16 = 400. The casts truncate toward zero.
    x -= static_cast<int>(cx * (static_cast<float>(pZoomed->w) / w - 1.0f) + ox);
    y -= static_cast<int>(cy * (static_cast<float>(pZoomed->h) / h - 1.0f) + oy);
    SDL_Rect To = {static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
    // Any tint other than opaque white takes the blended blit; otherwise SDL_UpperBlit clips
    // against the screen.
    const bool Tinted =
        pColour && (pColour[0] != 1.0f || pColour[1] != 1.0f || pColour[2] != 1.0f || pColour[3] != 1.0f);
    if (Tinted)
        SDL_BlitBlended(pZoomed, nullptr, Gfx.GetScreen(), &To, pColour);
    else
        SDL_UpperBlit(pZoomed, nullptr, Gfx.GetScreen(), &To);
    SDL_FreeSurface(pZoomed);
}

struct sPlacement
{
    float x, y, Scale, Rotation;
    int Smooth;
    bool Tint;
    // False only for the placement at x = 1400, which must leave every pixel grey.
    bool Shows;         // some of it lands on the screen
    // Defaults to false, so only the last two placements draw the picture without alpha.
    bool Keyed = false; // the picture without alpha, its black cut out by the colour key
};
}  // namespace

TEST(GraphicsImageDraw, SoftwareZoomedSpriteShowsWhatTheWholePictureShows)
{
    TV_REQUIRE_DISPLAY();
    cImage Sprite, Keyed;
    // Scales up to the largest a server may set, turned or not, mirrored,
    // tinted, smoothed, partly off every edge and wholly inside.
    const sPlacement Placements[] = {
        {400.0f, 300.0f, 16.0f, 0.0f, 0, false, true},  {-700.0f, 250.0f, 16.0f, 37.0f, 0, false, true},
        {780.0f, 590.0f, 16.0f, 200.0f, 1, true, true}, {400.0f, 200.0f, -9.5f, 91.0f, 0, false, true},
        {100.0f, 100.0f, 1.5f, 0.0f, 1, false, true},   {790.0f, 300.0f, 2.0f, 315.0f, 1, false, true},
        {5.0f, 595.0f, -3.0f, 0.0f, 0, true, true},     {1400.0f, 300.0f, 4.0f, 10.0f, 0, false, false},
        {-300.0f, 100.0f, 8.0f, 33.0f, 0, false, true, true}, {700.0f, 500.0f, 3.0f, 0.0f, 1, true, true, true},
    };
    // Changes green, blue and alpha, so a swapped channel would show.
    const float Tint[4] = {1.0f, 0.5f, 0.75f, 0.8f};
    const float Grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    for (const sPlacement& p : Placements)
    {
        SCOPED_TRACE(testing::Message() << "at " << p.x << "," << p.y << " scale " << p.Scale << " rotation "
                                        << p.Rotation << " smooth " << p.Smooth);
        // Frames[0] comes from Img.Draw, Frames[1] from DrawWhole.
        gfxtest::sFrame Frames[2];
        for (int Old = 0; Old <= 1; ++Old)
            Frames[Old] = gfxtest::Render(false, [&](c2DGraphics& Gfx) {
                // Both sprites are built on the first render and reused for every placement and
                // both frames.
                if (!Sprite.GetSurf())
                {
                    MakeSprite(Sprite);
                    // The same without alpha: every fourth row black.
                    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 192, 192, 32, 0xFF0000, 0xFF00, 0xFF, 0);
                    SDL_BlitSurface(Sprite.GetSurf(), nullptr, s, nullptr);
                    for (int y = 0; y < 192; y += 4)
                    {
                        SDL_Rect Row = {0, static_cast<Sint16>(y), 192, 1};
                        SDL_FillRect(s, &Row, 0);
                    }
                    Keyed.SetSurf(s);
                }
                const cImage& Img = p.Keyed ? Keyed : Sprite;
                // Grey at half intensity reads back as 0x7F7F7F below, so the sprite's pixels
                // stand out from it.
                Gfx.DrawFillBox(0, 0, gfxtest::SCREEN_W, gfxtest::SCREEN_H, Grey);
                Gfx.SetSmooth(p.Smooth);
                Gfx.PushMatrix();
                Gfx.SetPos(p.x, p.y);
                // Only a negative x mirrors; the y scale is always its absolute value.
                Gfx.SetScale(p.Scale, std::fabs(p.Scale));
                Gfx.SetRotation(p.Rotation, false);
                const float* pColour = p.Tint ? Tint : nullptr;
                if (Old)
                    DrawWhole(Gfx, Img, pColour, 60, 130);
                else
                    EXPECT_TRUE(Img.Draw(nullptr, pColour, 60, 130));
                Gfx.PopMatrix();
            });
        ASSERT_FALSE(Frames[0].Px.empty());
        ASSERT_FALSE(Frames[1].Px.empty());
        // Differ counts pixels where the two draws disagree; Drawn counts pixels DrawWhole changed
        // from the grey.
        size_t Differ = 0, Drawn = 0;
        for (size_t i = 0; i < Frames[0].Px.size(); ++i)
        {
            Differ += Frames[0].Px[i] != Frames[1].Px[i];
            Drawn += Frames[1].Px[i] != 0x7F7F7F; // the grey behind
        }
        EXPECT_EQ(Differ, 0u);
        if (p.Shows)
            EXPECT_GT(Drawn, 1000u) << "the sprite shows on screen";
        else
            EXPECT_EQ(Drawn, 0u);
        // The placement's index names the saved frames, so a failing case can be found by its
        // files.
        const std::string Name = "zoomed_sprite_" + std::to_string(&p - Placements);
        Frames[0].Save(Name + "_new");
        Frames[1].Save(Name + "_old");
    }
}
