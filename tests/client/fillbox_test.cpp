// The translucent box fill of the software back end draws exactly what
// SDL_gfx's boxRGBA draws: random boxes, colours and alphas, corners in
// either order, partly or wholly outside the clip rectangle, lines and
// points, on a screen-like 32-bit surface and on one with alpha.
#include <gtest/gtest.h>

#include <SDL/SDL_gfxPrimitives.h>

#include <cstring>
#include <random>

#include "graphics/Graphics.h"

TEST(ClientFillBox, SameAsSDLGfxToTheBit)
{
    const Uint32 Masks[2][4] = {{0xFF0000u, 0xFF00u, 0xFFu, 0}, {0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u}};
    std::mt19937 Rng(7);
    for (const Uint32* m : Masks)
    {
        SDL_Surface* Fast = SDL_CreateRGBSurface(SDL_SWSURFACE, 40, 30, 32, m[0], m[1], m[2], m[3]);
        SDL_Surface* Ref = SDL_CreateRGBSurface(SDL_SWSURFACE, 40, 30, 32, m[0], m[1], m[2], m[3]);
        ASSERT_TRUE(Fast && Ref);
        SDL_Rect Clip = {3, 2, 30, 25};
        SDL_SetClipRect(Fast, &Clip);
        SDL_SetClipRect(Ref, &Clip);
        for (int i = 0; i < 3000; ++i)
        {
            // Pixels with every byte set, the unused top byte included.
            for (int p = 0; p < 40 * 30; ++p)
                static_cast<Uint32*>(Fast->pixels)[p] = static_cast<Uint32>(Rng());
            std::memcpy(Ref->pixels, Fast->pixels, static_cast<size_t>(Fast->pitch) * Fast->h);
            auto Coord = [&](int Span) { return static_cast<Sint16>(static_cast<int>(Rng() % (Span + 20)) - 10); };
            const Sint16 x1 = Coord(40), y1 = Coord(30);
            const Sint16 x2 = i % 10 == 0 ? x1 : Coord(40), y2 = i % 15 == 0 ? y1 : Coord(30);
            const Uint8 a = i % 20 == 0 ? 0 : i % 20 == 1 ? 255 : static_cast<Uint8>(Rng());
            const Uint8 r = static_cast<Uint8>(Rng()), g = static_cast<Uint8>(Rng()), b = static_cast<Uint8>(Rng());
            ASSERT_TRUE(SDL_BlendBox(Fast, x1, y1, x2, y2, r, g, b, a));
            boxRGBA(Ref, x1, y1, x2, y2, r, g, b, a);
            ASSERT_EQ(std::memcmp(Fast->pixels, Ref->pixels, static_cast<size_t>(Fast->pitch) * Fast->h), 0)
                << "box (" << x1 << ", " << y1 << ") to (" << x2 << ", " << y2 << "), colour " << int(r) << " "
                << int(g) << " " << int(b) << " " << int(a) << ", alpha mask " << m[3];
        }
        SDL_FreeSurface(Fast);
        SDL_FreeSurface(Ref);
    }
    EXPECT_FALSE(SDL_BlendBox(nullptr, 0, 0, 1, 1, 0, 0, 0, 128));
}
