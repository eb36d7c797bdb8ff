// Level pictures: tile sets and backgrounds.
//
// A tile set is 4 tiles across and 2 down of 32 x 32 pixels; tile n (from 1)
// lies in column (n - 1) mod 4 and row (n - 1) div 4. The client takes each
// tile's mini-map colour from its centre pixel, so centres are kept in the
// tile's main colour and opaque for solid tiles.

#include "Recipes.h"

#include "Palette.h"

#include <cmath>
#include <cstdlib>
#include <functional>

namespace gen
{
namespace
{
constexpr int TILE = 32;
constexpr int ACROSS = 4;
constexpr int DOWN = 2;

// Draws one tile into its cell of the set; F gives the colour of a pixel
// of the tile from its position inside the tile.
void Tile(cCanvas& Set, int n, const std::function<Colour(int x, int y)>& F)
{
    const int x0 = ((n - 1) % ACROSS) * TILE, y0 = ((n - 1) / ACROSS) * TILE;
    for (int y = 0; y < TILE; ++y)
        for (int x = 0; x < TILE; ++x)
            Set.Set(x0 + x, y0 + y, F(x, y));
}

// Bevel: light on the top and left edge, dark on the bottom and right.
Colour Bevel(Colour C, int x, int y, float Amount = 0.25f)
{
    if (x == 0 || y == 0)
        return Shade(C, 1 + Amount);
    if (x == TILE - 1 || y == TILE - 1)
        return Shade(C, 1 - Amount);
    return C;
}

// Noise that repeats every tile, so neighbours join without seams.
float TN(int x, int y, float Scale, uint32_t Seed) { return Noise(static_cast<float>(x), static_cast<float>(y), Scale, 3, Seed, TILE); }

Colour Stone(int x, int y, const Colour& Base, uint32_t Seed)
{
    const float n = TN(x, y, 8, Seed), m = TN(x, y, 4, Seed + 9);
    Colour C = Shade(Base, 0.78f + 0.35f * n + 0.1f * (m - 0.5f));
    if (n > 0.72f)
        C = Shade(C, 1.12f);
    return C;
}

Colour Brick(int x, int y, const Colour& Base, uint32_t Seed)
{
    const int Row = y / 8, Off = (Row % 2) * 8;
    const bool Mortar = y % 8 == 7 || (x + Off) % 16 == 15;
    if (Mortar)
        return Shade(Base, 0.45f);
    Colour C = Shade(Base, 0.85f + 0.25f * TN(x, y, 4, Seed));
    if (y % 8 == 0 || (x + Off) % 16 == 0)
        C = Shade(C, 1.15f);
    return C;
}

Colour Portal(int x, int y, const Colour& Frame, const Colour& Glow)
{
    const bool Edge = x < 5 || x > 26 || y < 5 || y > 26;
    if (Edge)
    {
        Colour C = Shade(Frame, (x < 2 || y < 2) ? 1.3f : ((x > 29 || y > 29) ? 0.6f : 1.0f));
        if ((x + y) % 6 == 0)
            C = Shade(C, 0.85f);
        return C;
    }
    const float d = std::hypot(x - 15.5f, y - 15.5f) / 11;
    return Mix(Shade(Glow, 1.4f), Shade(Glow, 0.5f), std::min(1.0f, d));
}

void RockSet(cCanvas& S)
{
    Tile(S, 1, [](int x, int y) { return Bevel(Stone(x, y, pal::Rock, 1), x, y, 0.12f); });
    Tile(S, 2, [](int x, int y) {
        const float Edge = 7 + 3 * TN(x, 0, 8, 2);
        if (y < Edge)
            return Shade(Mix(Rgb(120, 200, 80), pal::Grass, y / Edge), 0.9f + 0.2f * TN(x, y, 4, 3));
        if (y < Edge + 2)
            return Rgb(62, 90, 40);
        return Stone(x, y, pal::Rock, 1);
    });
    Tile(S, 3, [](int x, int y) {
        // A stone ledge for platforms: a light slab over darker supports.
        if (y < 12)
            return Bevel(Stone(x, y, Rgb(150, 140, 124), 4), x, y == 11 ? TILE - 1 : y, 0.2f);
        if (y < 14)
            return Rgb(50, 44, 40);
        // Supports at the edges and the centre; the centre one gives the
        // tile its mini-map colour.
        const bool Support = x < 4 || x > 27 || std::abs(x - 16) < 4;
        return Support ? Shade(Stone(x, y, pal::Rock, 5), 0.8f) : Colour{0, 0, 0, 0};
    });
    Tile(S, 4, [](int x, int y) { return Brick(x, y, Rgb(150, 140, 128), 6); });
    Tile(S, 5, [](int x, int y) { return Brick(x, y, Rgb(180, 60, 50), 7); });
    Tile(S, 6, [](int x, int y) { return Brick(x, y, Rgb(60, 90, 180), 8); });
    Tile(S, 7, [](int x, int y) { return Portal(x, y, Rgb(120, 110, 100), Rgb(150, 90, 230)); });
    Tile(S, 8, [](int x, int y) {
        Colour C = Stone(x, y, Rgb(52, 46, 50), 10);
        C.a = 1;
        return C;
    });
}

void MetalSet(cCanvas& S)
{
    auto Plate = [](int x, int y, const Colour& Base, uint32_t Seed) {
        Colour C = Shade(Base, 0.9f + 0.15f * TN(x, y, 16, Seed) + 0.05f * TN(x * 4, y, 2, Seed + 1));
        C = Bevel(C, x, y, 0.3f);
        const bool Rivet = (x == 4 || x == 27) && (y == 4 || y == 27);
        if (Rivet)
            C = Shade(Base, 1.4f);
        return C;
    };
    Tile(S, 1, [&](int x, int y) { return Plate(x, y, pal::Metal, 1); });
    Tile(S, 2, [&](int x, int y) {
        // Floor: a tread pattern under a lit top edge.
        if (y < 3)
            return Shade(pal::Metal, 1.35f - 0.1f * y);
        Colour C = Plate(x, y, Shade(pal::Metal, 0.9f), 2);
        if (((x + y) % 8 == 0 || (x - y + 64) % 8 == 0) && y > 4 && y < 28)
            C = Shade(C, 1.2f);
        return C;
    });
    Tile(S, 3, [](int x, int y) {
        // Grating for platforms: bars with holes.
        if (y < 3)
            return Shade(pal::Metal, 1.3f);
        if (y > 10)
            return std::abs(x - 16) < 3 ? Shade(pal::Metal, 0.6f) : Colour{0, 0, 0, 0};  // a strut under the centre
        if (x % 6 < 2)
            return Colour{0.05f, 0.05f, 0.07f, 0.6f};
        return Shade(pal::Metal, 1.0f - 0.04f * y);
    });
    Tile(S, 4, [](int x, int y) {
        // Pipes running down a dark wall.
        Colour C = Shade(pal::Slate, 0.8f + 0.1f * TN(x, y, 8, 4));
        for (int cx : {8, 23})
        {
            const float d = std::fabs(x - cx + 0.5f);
            if (d < 5)
                C = Shade(Rgb(150, 120, 90), 1.3f - d / 5);
        }
        if (y % 16 == 0 || y % 16 == 1)
            C = Shade(C, 0.7f);
        return C;
    });
    Tile(S, 5, [](int x, int y) {
        const bool Yellow = ((x + y) / 8) % 2 == 0;
        Colour C = Yellow ? Rgb(230, 190, 40) : Rgb(30, 30, 34);
        return Bevel(Shade(C, 0.9f + 0.15f * TN(x, y, 8, 5)), x, y, 0.25f);
    });
    Tile(S, 6, [](int x, int y) {
        // A wooden crate with a braced front.
        const Colour Wood = Rgb(150, 104, 56);
        Colour C = Shade(Wood, 0.8f + 0.3f * TN(x * 3, y / 2, 8, 6));
        if (y % 8 == 0)
            C = Shade(C, 0.7f);
        const bool Frame = x < 3 || x > 28 || y < 3 || y > 28, Brace = std::abs(x - y) < 2 || std::abs(x + y - 31) < 2;
        if (Frame || Brace)
            C = Shade(Wood, Frame ? 0.6f : 0.75f);
        return Bevel(C, x, y, 0.2f);
    });
    Tile(S, 7, [](int x, int y) { return Portal(x, y, Rgb(110, 120, 135), Rgb(60, 200, 230)); });
    Tile(S, 8, [](int x, int y) {
        Colour C = Shade(Rgb(34, 40, 54), 0.9f + 0.2f * TN(x, y, 8, 8));
        if (x % 16 == 0 || y % 16 == 0)
            C = Shade(C, 0.75f);
        if ((x % 16 == 8) && (y % 16 == 8))
            C = Rgb(90, 200, 120);
        return C;
    });
}

void GenericSet(cCanvas& S, uint32_t Seed)
{
    for (int n = 1; n <= ACROSS * DOWN; ++n)
    {
        const Colour Base = Mix(pal::Rock, pal::Metal, static_cast<float>(n) / (ACROSS * DOWN));
        Tile(S, n, [&](int x, int y) { return Bevel(Stone(x, y, Base, Seed + n), x, y, 0.2f); });
    }
}

// Level background: a sky and layered scenery for a parallax view.
// Level backgrounds are hazy and light, in neutral tones within a narrow
// band of brightness: names are drawn over them in every player colour,
// from pure blue to yellow, and each must read; a dark or strongly
// coloured ground would swallow some of them.
cCanvas Backdrop(int W, int H, bool Inside, uint32_t Seed)
{
    cCanvas C(W, H);
    if (!Inside)
    {
        C.Each([&](int x, int y, const Colour&) {
            const float t = static_cast<float>(y) / H;
            const Colour Sky = Mix(Rgb(168, 178, 192), Rgb(192, 186, 180), t);
            const float Cloud = std::max(0.0f, Noise(static_cast<float>(x), y * 2.5f, 260, 5, Seed) - 0.52f) * 2.2f;
            return Mix(Sky, Rgb(204, 204, 208), Cloud * 0.6f);
        });
        cCanvas Glow(W, H);
        Glow.Fill(Circle(W * 0.25f, H * 0.2f, 70), Solid(Rgb(255, 240, 210, 0.25f)), W * 0.25f - 80, H * 0.2f - 80, W * 0.25f + 80, H * 0.2f + 80);
        C.Draw(Glow.Blurred(20), 0, 0);
        C.Fill(Circle(W * 0.25f, H * 0.2f, 34), Radial(W * 0.25f - 8, H * 0.2f - 8, 44, Rgb(222, 216, 200), Rgb(206, 198, 184)), W * 0.25f - 40,
               H * 0.2f - 40, W * 0.25f + 40, H * 0.2f + 40);
        for (int i = 0; i < 3; ++i)
        {
            const float Base = H * (0.55f + 0.15f * i), Height = H * (0.3f - 0.06f * i);
            // Farther ridges paler, as in haze; the nearest stays mid-grey.
            const Colour Top = Mix(Rgb(166, 168, 178), Rgb(150, 146, 146), i / 2.0f);
            for (int x = 0; x < W; ++x)
            {
                const float Peak = Base - Height * Noise(static_cast<float>(x), 7.0f * i, 240 - 60 * i, 5, Seed + 10 + i);
                for (int y = std::max(0, static_cast<int>(Peak)); y < H; ++y)
                    C.Set(x, y, Shade(Top, 1 - 0.08f * (y - Peak) / H));
            }
        }
    }
    else
    {
        // Inside a vault: pale stone panels, pillars and lamps.
        C.Each([&](int x, int y, const Colour&) {
            Colour Wall = Shade(Rgb(172, 168, 160), 0.95f + 0.07f * Noise(static_cast<float>(x), static_cast<float>(y), 120, 4, Seed));
            if (x % 160 < 4 || y % 120 < 3)
                Wall = Shade(Wall, 0.88f);
            return Wall;
        });
        for (int x = 80; x < W; x += 320)
        {
            C.Fill(RoundRect(x - 26.0f, 0, x + 26.0f, static_cast<float>(H), 4), Horizontal(x - 26.0f, Rgb(178, 174, 168), x + 26.0f, Rgb(150, 146, 140)),
                   x - 30.0f, 0, x + 30.0f, static_cast<float>(H));
            cCanvas Glow(W, H);
            Glow.Fill(Circle(static_cast<float>(x + 160), H * 0.25f, 40), Solid(Rgb(230, 240, 236, 0.4f)), x + 110.0f, H * 0.25f - 50, x + 210.0f,
                      H * 0.25f + 50);
            C.Draw(Glow.Blurred(20), 0, 0);
            C.Fill(Circle(static_cast<float>(x + 160), H * 0.25f, 8), Solid(Rgb(236, 240, 236)), x + 150.0f, H * 0.25f - 10, x + 170.0f,
                   H * 0.25f + 10);
        }
        C.Each([&](int, int y, const Colour& Old) { return Mix(Old, Rgb(140, 138, 136), 0.4f * static_cast<float>(y) / H); });
    }
    return C;
}
}  // namespace

bool MakeTileSet(const std::string& Name, const std::string& Path)
{
    cCanvas S(TILE * ACROSS, TILE * DOWN);
    if (Name == "rock")
        RockSet(S);
    else if (Name == "metal")
        MetalSet(S);
    else
        GenericSet(S, static_cast<uint32_t>(Name.size()) * 131u);
    return WriteImage(Path, S);
}

bool MakeBackground(const std::string& Name, const std::string& Path)
{
    // Larger than the view at 800 x 600 and 1024 x 768, smaller than the
    // levels, so the picture scrolls more slowly than the tiles.
    if (Name == "vault")
        return WriteImage(Path, Backdrop(1152, 720, true, 7));
    return WriteImage(Path, Backdrop(1400, 800, false, Name == "arena" ? 3 : static_cast<uint32_t>(Name.size())));
}
}  // namespace gen
