// The tinted, alpha-blended software blit: blend values, clipping and
// unsupported destinations. In-memory surfaces only.
#include <gtest/gtest.h>

#include <memory>

#include "graphics/Surface.h"
#include "support/LogCapture.h"

namespace
{
using SurfacePtr = std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)>;

// Make picks the constructor by depth. A 32-bit request with a nonzero alpha mask goes to
// SDL_Create32Surface, 16 bits gets 5-6-5 masks, and any other depth gets 8-bit RGB masks with no
// alpha mask. The returned pointer frees the surface through SDL_FreeSurface when it goes out of
// scope.
SurfacePtr Make(int w, int h, int Bits, Uint32 Amask = 0)
{
    SDL_Surface* s = Bits == 32 && Amask ? SDL_Create32Surface(w, h)
                     : Bits == 16        ? SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 16, 0xF800, 0x07E0, 0x001F, 0)
                                         : SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, Bits, 0xFF0000, 0xFF00, 0xFF, 0);
    return SurfacePtr(s, SDL_FreeSurface);
}

// The null rectangle fills the whole surface. Alpha only matters on surfaces that have an alpha
// mask, because SDL_MapRGBA ignores it otherwise.
void Fill(SDL_Surface* s, Uint8 r, Uint8 g, Uint8 b, Uint8 a = 255)
{
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, r, g, b, a));
}

struct sRGB
{
    int r, g, b;
};

// Pixel unpacks the raw value through the surface's own format, so 16-bit and 24-bit results
// compare as 8-bit channels. Alpha is dropped.
sRGB Pixel(SDL_Surface* s, int x, int y)
{
    Uint8 r, g, b;
    SDL_GetRGB(getpixel(s, x, y), s->format, &r, &g, &b);
    return {r, g, b};
}

TEST(GraphicsBlit, TintBlendValues)
{
    struct sCase
    {
        const char* Name;
        int Bits;                 // destination depth
        Uint8 SrcR, SrcG, SrcB, SrcA;
        float Tint[4];
        // This is the colour read at (2,2), which lies inside the 2x2 copy placed at (1,1).
        sRGB Expected;            // destination starts mid grey (100, 100, 100)
    };
    const sCase Cases[] = {
        // weight 255 * 255 / 256 = 254; source 200 * 255 / 256 = 199;
        // 100 + floor(99 * 254 / 256) = 198 and 100 + floor(-100 * 254 / 256) = 0
        {"opaque source, no tint", 32, 200, 0, 255, 255, {1, 1, 1, 1}, {198, 0, 252}},
        // red tinted to 200 * 127 / 256 = 99: 100 + floor(-1 * 254 / 256) = 99
        {"tinted channel, flooring", 32, 200, 200, 200, 255, {0.5f, 1, 0, 1}, {99, 198, 0}},
        // weight 255 * 127 / 256 = 126: 100 + floor(99 * 126 / 256) = 148
        {"half tint alpha", 32, 200, 200, 200, 255, {1, 1, 1, 0.5f}, {148, 148, 148}},
        {"transparent source", 32, 255, 0, 0, 0, {1, 1, 1, 1}, {100, 100, 100}},
        // three bytes: first a pass weighted by the tint alone,
        // 100 + floor(99 * 255 * 127 / 65536) = 148, then the usual one,
        // 148 + floor(51 * 126 / 256) = 173
        {"three-byte destination blends twice", 24, 200, 200, 200, 255, {1, 1, 1, 0.5f}, {173, 173, 173}},
        {"three-byte first pass ignores source alpha", 24, 200, 200, 200, 0, {1, 1, 1, 0.5f}, {148, 148, 148}},
    };
    // Each case builds fresh surfaces, so no blend from an earlier case carries over.
    for (const sCase& c : Cases)
    {
        SCOPED_TRACE(c.Name);
        SurfacePtr Src = Make(2, 2, 32, 0xFF000000);
        SurfacePtr Dst = Make(4, 4, c.Bits);
        Fill(Src.get(), c.SrcR, c.SrcG, c.SrcB, c.SrcA);
        Fill(Dst.get(), 100, 100, 100);
        // Only the position matters here. With zero size the whole 2x2 source lands on (1,1) to
        // (2,2).
        SDL_Rect To = {1, 1, 0, 0};
        // Success is 0. ASSERT stops the current case rather than reading pixels from a failed
        // blit.
        ASSERT_EQ(SDL_BlitBlended(Src.get(), nullptr, Dst.get(), &To, c.Tint), 0);
        sRGB p = Pixel(Dst.get(), 2, 2);
        EXPECT_EQ(p.r, c.Expected.r);
        EXPECT_EQ(p.g, c.Expected.g);
        EXPECT_EQ(p.b, c.Expected.b);
        // (0,0) is outside the copied square, so it must keep the grey fill.
        sRGB Outside = Pixel(Dst.get(), 0, 0);
        EXPECT_EQ(Outside.r, 100);
    }
}

// The tint is null and no rectangles are given, so the whole source lands at the origin. Red
// follows the same full-weight step as the opaque case: 255 becomes 254, and 0 + floor(254 * 254 /
// 256) = 252. Alpha 37 is left as it was.
TEST(GraphicsBlit, DestinationAlphaStays)
{
    SurfacePtr Src = Make(1, 1, 32, 0xFF000000);
    SurfacePtr Dst = Make(1, 1, 32, 0xFF000000);
    Fill(Src.get(), 255, 255, 255);
    Fill(Dst.get(), 0, 0, 0, 37);
    ASSERT_EQ(SDL_BlitBlended(Src.get(), nullptr, Dst.get(), nullptr, nullptr), 0);
    Uint8 r, g, b, a;
    SDL_GetRGBA(getpixel(Dst.get(), 0, 0), Dst->format, &r, &g, &b, &a);
    EXPECT_EQ(r, 252); // 254 * 254 / 256
    EXPECT_EQ(a, 37);
}

// A source of 8 columns whose column i has red 10 * i.
SurfacePtr Columns()
{
    // The source is opaque with an alpha mask, so every column blends at full source weight.
    SurfacePtr s = Make(8, 2, 32, 0xFF000000);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 2; ++y)
            putpixel(s.get(), x, y, SDL_MapRGBA(s->format, static_cast<Uint8>(10 * x), 0, 0, 255));
    return s;
}

TEST(GraphicsBlit, ClippingTable)
{
    // Full weight (tint alpha 1, source alpha 255) moves black 254/256 of the
    // way, so a source red of 10 * i lands as floor(10 * i * 254 / 256).
    auto Landed = [](int Column) { return 10 * Column * 255 / 256 * 254 / 256; };
    // FirstDest is the first destination column written, and FirstSourceColumn is the source
    // column that lands there. Count is how many columns are written; every other column must keep
    // blue 255.
    struct sCase
    {
        const char* Name;
        SDL_Rect Src;
        Sint16 DstX;
        int FirstDest, FirstSourceColumn, Count;
    };
    // Worked rows. At x -5, source columns 0 to 4 fall off, so columns 5 to 7 land at 0 to 2. At x
    // 6, only 4 of 8 columns fit in width 10. A rectangle from x 4 is cut to source columns 4 to
    // 7. A rectangle at x -2 loses two columns and moves the destination 2 right. Landed(5) is
    // floor(49 * 254 / 256) = 48.
    const sCase Cases[] = {
        {"negative destination x skips the first source columns", {0, 0, 8, 2}, -5, 0, 5, 3},
        {"right edge cuts the copy", {0, 0, 8, 2}, 6, 6, 0, 4},
        {"source reaching past the image is cut to it", {4, 0, 20, 2}, 0, 0, 4, 4},
        {"negative source x moves the destination on", {-2, 0, 4, 2}, 0, 2, 0, 2},
        {"width 0 takes the source's width", {0, 0, 0, 0}, 1, 1, 0, 8},
    };
    for (const sCase& c : Cases)
    {
        SCOPED_TRACE(c.Name);
        SurfacePtr Src = Columns();
        // The destination has no alpha mask and is filled pure blue. A written column's blue is
        // pulled toward 0, so blue 255 marks an untouched column.
        SurfacePtr Dst = Make(10, 2, 32);
        Fill(Dst.get(), 0, 0, 255);
        SDL_Rect From = c.Src, To = {c.DstX, 0, 0, 0};
        ASSERT_EQ(SDL_BlitBlended(Src.get(), &From, Dst.get(), &To, nullptr), 0);
        for (int x = 0; x < 10; ++x)
        {
            // i indexes the written run. Row 1 is checked, and the source is 2 rows tall, so it
            // covers that row too.
            int i = x - c.FirstDest;
            sRGB p = Pixel(Dst.get(), x, 1);
            if (i >= 0 && i < c.Count)
                EXPECT_EQ(p.r, Landed(c.FirstSourceColumn + i)) << "column " << x;
            else
                EXPECT_EQ(p.b, 255) << "column " << x << " should be untouched";
        }
    }
}

// Four positions lie wholly outside the 4x4 destination: left by the source's width 8, past the
// right edge, below, and above by its height 2. Each must still return 0 and write nothing.
TEST(GraphicsBlit, NothingOutsideTheDestination)
{
    SurfacePtr Src = Columns();
    SurfacePtr Dst = Make(4, 4, 32);
    Fill(Dst.get(), 0, 0, 255);
    for (SDL_Rect To : {SDL_Rect{-8, 0, 0, 0}, SDL_Rect{4, 0, 0, 0}, SDL_Rect{0, 4, 0, 0}, SDL_Rect{0, -2, 0, 0}})
        EXPECT_EQ(SDL_BlitBlended(Src.get(), nullptr, Dst.get(), &To, nullptr), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Pixel(Dst.get(), x, y).b, 255);
    // A null source or a null destination returns -1.
    EXPECT_EQ(SDL_BlitBlended(nullptr, nullptr, Dst.get(), nullptr, nullptr), -1);
    EXPECT_EQ(SDL_BlitBlended(Src.get(), nullptr, nullptr, nullptr, nullptr), -1);
}

// A 16-bit destination is not blended. The call returns -1, logs the exact line checked below and
// leaves the pixels as they were.
TEST(GraphicsBlit, UnsupportedDestinationLogsOnceAndDrawsNothing)
{
    SurfacePtr Src = Columns();
    SurfacePtr Dst = Make(8, 8, 16);
    Fill(Dst.get(), 0, 0, 255);
    // This pixel lies inside the area the copy would cover, so a partial write would change it.
    Uint32 Before = getpixel(Dst.get(), 3, 1);
    // The log is cleared first, so LogText holds only this call's output.
    ClearLog();
    EXPECT_EQ(SDL_BlitBlended(Src.get(), nullptr, Dst.get(), nullptr, nullptr), -1);
    EXPECT_EQ(LogText(), std::string("Inbalid BPP: \x02\n"));
    EXPECT_EQ(getpixel(Dst.get(), 3, 1), Before);
}
}
