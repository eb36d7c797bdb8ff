// The world's drawing in the software back end: linked animations placed
// on their attachment points, entities with health bars and weapons, a
// level's tiles with black bars, and the mini-map's colours.
#include <array>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "Anim.h"
#include "Char.h"
#include "Level.h"
#include "Weapon.h"
#include "graphics/Image.h"
#include "graphics/Surface.h"
#include "graphics_helpers.h"

namespace
{
using gfxtest::sFrame;

constexpr Uint32 RED = 0xFF0000;
constexpr Uint32 GREEN = 0x00FF00;
constexpr Uint32 BLUE = 0x0000FF;

// An image of w x h pixels in one opaque colour (0xRRGGBB).
std::unique_ptr<cImage> Solid(int w, int h, Uint32 Rgb)
{
    auto p = std::make_unique<cImage>();
    SDL_Surface* s = SDL_Create32Surface(w, h);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, Rgb >> 16, (Rgb >> 8) & 0xFF, Rgb & 0xFF, 255));
    p->SetSurf(s);
    return p;
}

// One frame of the whole image, with attachment points.
void OneFrame(cAnim& Anim, cImage* pImage, std::initializer_list<sAnimLink> Links)
{
    Anim.InitAnim(1, 1000.0f, ANIM_TYPE_NORMAL);
    sAnimFrame& f = Anim[0];
    f.w = static_cast<Sint16>(pImage->GetWidth());
    f.h = static_cast<Sint16>(pImage->GetHeight());
    f.pImage = pImage;
    f.Links.assign(Links);
}

sAnimLink AttachPoint(Uint32 id, float x, float y, float Rotation = 0.0f)
{
    sAnimLink l;
    l.id = id;
    l.p = Point2D(x, y);
    l.Rotation = Rotation;
    return l;
}

// Drawn on a black screen inside one transform.
sFrame Soft(const std::function<void(c2DGraphics&)>& Scene)
{
    return gfxtest::Render(false, [&](c2DGraphics& g) {
        static const float Black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        g.DrawFillBox(0, 0, gfxtest::SCREEN_W, gfxtest::SCREEN_H, Black);
        g.PushMatrix();
        Scene(g);
        g.PopMatrix();
    });
}

// Within the blending's rounding of an expected 0xRRGGBB.
::testing::AssertionResult Near(Uint32 Got, Uint32 Want)
{
    for (int Shift = 0; Shift <= 16; Shift += 8)
    {
        const int d = static_cast<int>((Got >> Shift) & 0xFF) - static_cast<int>((Want >> Shift) & 0xFF);
        if (d > 2 || d < -2)
        {
            char Text[64];
            std::snprintf(Text, sizeof(Text), "got 0x%06X, want 0x%06X", Got, Want);
            return ::testing::AssertionFailure() << Text;
        }
    }
    return ::testing::AssertionSuccess();
}
} // namespace

// A 40 x 40 blue body with point 1 at (30, 20), ten pixels right of its
// centre; a 10 x 2 green bar hangs on it by its left end. The body is
// drawn centred on (400, 300).
TEST(ClientDraw, LinkPlacementForMirroredAndRotatedFrames)
{
    TV_REQUIRE_DISPLAY();
    auto Body = Solid(40, 40, BLUE);
    auto Bar = Solid(10, 2, GREEN);
    cAnim BodyAnim("body"), BarAnim("bar");
    OneFrame(BodyAnim, Body.get(), {AttachPoint(1, 30, 20)});
    OneFrame(BarAnim, Bar.get(), {AttachPoint(1, 0, 1)});
    struct sCase
    {
        bool Mirror;
        int ZOrder;
        float Rotation;         // the link's
        int gx, gy;             // a pixel of the bar
        int bx, by;             // a pixel the bar must leave to the body
    } Cases[] = {
        {false, 1, 0.0f, 415, 300, 405, 300},
        // The mirrored point sits ten pixels left of the centre.
        {true, 1, 0.0f, 385, 300, 395, 300},
        // A positive quarter turn points the bar down the screen (y grows downwards).
        {false, 1, 1.5707964f, 410, 305, 415, 300},
        // Mirroring negates the turn and flips the frame: still down.
        {true, 1, 1.5707964f, 390, 305, 385, 300},
        // Behind the body the bar is hidden.
        {false, -1, 0.0f, -1, -1, 415, 300},
    };
    for (const sCase& c : Cases)
    {
        SCOPED_TRACE(testing::Message() << "mirror " << c.Mirror << " z " << c.ZOrder << " rot " << c.Rotation);
        BodyAnim.GetLinks().clear();
        BodyAnim.GetLinks().emplace_back(&BarAnim, c.ZOrder, c.Rotation);
        cAnimInstance Inst;
        Inst.SetAnim(&BodyAnim);
        bool Drawn = false;
        sFrame f = Soft([&](c2DGraphics& g) {
            g.PushMatrix();
            g.SetPos(400, 300);
            Drawn = Inst.DrawAnimation(c.Mirror, 0xFFFFFFFF, nullptr, nullptr);
            g.PopMatrix();
        });
        ASSERT_TRUE(Drawn);
        if (c.gx >= 0)
        {
            EXPECT_TRUE(Near(f.At(c.gx, c.gy), GREEN));
        }
        EXPECT_TRUE(Near(f.At(c.bx, c.by), BLUE));
        EXPECT_TRUE(Near(f.At(370, 300), 0u)); // outside the body
    }
}

// Links that a script got wrong stop: a cycle, a zero length, no frames.
TEST(ClientDraw, FaultyLinksEndAndLeaveTheFrame)
{
    TV_REQUIRE_DISPLAY();
    auto Body = Solid(40, 40, BLUE);
    cAnim Self("self"), Zero("zero"), Empty("empty");
    OneFrame(Self, Body.get(), {AttachPoint(1, 20, 20)});
    Self.GetLinks().emplace_back(&Self, 1, 0.0f);
    OneFrame(Zero, Body.get(), {AttachPoint(1, 20, 20)});
    Zero.InitAnim(1, 0.0f, ANIM_TYPE_NORMAL);
    Self.GetLinks().emplace_back(&Zero, 1, 0.0f);
    Self.GetLinks().emplace_back(&Empty, 1, 0.0f);
    Self.GetLinks().emplace_back(nullptr, 1, 0.0f);
    cAnimInstance Inst;
    Inst.SetAnim(&Self);
    Inst.SetElapsed(500.0f);
    bool Drawn = false;
    sFrame f = Soft([&](c2DGraphics& g) {
        g.SetPos(400, 300);
        Drawn = Inst.DrawAnimation(false, 0xFFFFFFFF, nullptr, nullptr);
    });
    EXPECT_TRUE(Drawn);
    EXPECT_TRUE(Near(f.At(400, 300), BLUE));
}

// A character of 40 x 40 facing left at (200, 200) with half its health,
// a weapon linked by the aim; drawn with and without its collision box.
TEST(ClientDraw, CharacterHealthBarAndWeapon)
{
    TV_REQUIRE_DISPLAY();
    auto Body = Solid(40, 40, BLUE);
    auto Gun = Solid(10, 2, RED);
    cAnimList Anims;
    cAnim* pBody = Anims.AddAnim("body");
    cAnim* pGun = Anims.AddAnim("gun");
    OneFrame(*pBody, Body.get(), {AttachPoint(1, 30, 20)});
    OneFrame(*pGun, Gun.get(), {AttachPoint(1, 0, 1)});
    cWeapon Weapon(WEAPON_MELEE, "knife", "", "gun", 0, 0);
    cWeapon Missing(WEAPON_MELEE, "fist", "", "no such", 0, 0);

    for (cWeapon* pWeapon : {&Weapon, &Missing})
        for (bool Bindings : {false, true})
        {
            SCOPED_TRACE(testing::Message() << pWeapon->GetName() << " bindings " << Bindings);
            cChar Char;
            Char.GetAnimation().SetAnim(pBody);
            Char.GetPosition().x = 250.0f;
            Char.GetPosition().y = 220.0f;
            Char.GetPosition().Direction = DIRECTION_LEFT;
            Char.GetHealth().HP = 100.0f;
            Char.GetHealth().CurrentHP = 50.0f;
            Char.SetAngle(3.14159265f); // aiming left: the weapon points the way it faces
            Char.GetInventory().GetInventory()[WEAPON_MELEE].emplace_back(0, 0, pWeapon);
            sFrame f = Soft([&](c2DGraphics&) { Char.Paint(50.0f, 20.0f, Bindings); });
            EXPECT_TRUE(pBody->GetLinks().empty());
            EXPECT_TRUE(Near(f.At(200, 200), BLUE));
            // Mirrored, the weapon hangs on the left and points left.
            EXPECT_TRUE(Near(f.At(185, 200), pWeapon == &Weapon ? RED : BLUE));
            // Health bar two pixels high from y - 52: left half (0.5, 0.5, 0), right half shaded.
            EXPECT_TRUE(Near(f.At(185, 149), 0x7F7F00u));
            EXPECT_TRUE(Near(f.At(215, 149), 0u));
            EXPECT_TRUE(Near(f.At(175, 147), 0xFFFFFFu)); // the outline's top
            if (Bindings)
            {
                EXPECT_TRUE(Near(f.At(200 + Char.GetBinding().x, 210), 0x00FFFFu));
            }
        }
}

TEST(ClientDraw, NoHealthBarWithoutMaximum)
{
    TV_REQUIRE_DISPLAY();
    cEntity e;
    e.GetPosition().x = 200.0f;
    e.GetPosition().y = 200.0f;
    sFrame f = Soft([&](c2DGraphics&) { e.Paint(0.0f, 0.0f, false); });
    for (int x = 170; x < 230; ++x)
        for (int y = 140; y < 155; ++y)
            ASSERT_TRUE(Near(f.At(x, y), 0u)) << x << ", " << y;
}

// A 10 x 5 level of 32-pixel tiles from a set of two (red, green), narrower
// and lower than the screen, seen from (-100, -50).
TEST(ClientDraw, MapTilesAndBlackBars)
{
    TV_REQUIRE_DISPLAY();
    auto Set = std::make_unique<cImage>();
    SDL_Surface* s = SDL_Create32Surface(64, 32);
    SDL_Rect Half = {32, 0, 32, 32};
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 255, 0, 0, 255));
    SDL_FillRect(s, &Half, SDL_MapRGBA(s->format, 0, 255, 0, 255));
    Set->SetSurf(s);
    auto BG = Solid(800, 600, 0x404040);
    cTileSet Tiles("t", 32, 32, 2, 1);
    Tiles.SetImage(Set.get());
    cLevel Level("l");
    Level.SetTileSet(&Tiles);
    Level.SetBG(BG.get());
    Level.Resize(10, 5);
    Level[0][0].Tile = 1;
    Level[1][0].Tile = 2;
    Level[2][0].Tile = 3; // past the set
    Level[9][4].Tile = 1;
    sFrame f = Soft([&](c2DGraphics& g) { Level.DrawMap(g, -100.0f, -50.0f, 600, true); });
    f.Save("client_draw_map");
    EXPECT_TRUE(Near(f.At(110, 60), RED));
    EXPECT_TRUE(Near(f.At(140, 60), GREEN));
    EXPECT_TRUE(Near(f.At(180, 60), 0x404040u)); // tile 3: the background shows
    EXPECT_TRUE(Near(f.At(100 + 9 * 32 + 5, 50 + 4 * 32 + 5), RED));
    EXPECT_TRUE(Near(f.At(50, 300), 0u));  // left bar, 100 wide
    EXPECT_TRUE(Near(f.At(99, 300), 0u));
    EXPECT_TRUE(Near(f.At(750, 300), 0u)); // right bar
    EXPECT_TRUE(Near(f.At(400, 20), 0u));  // top bar, 50 high
    EXPECT_TRUE(Near(f.At(400, 300), 0x404040u));
}

// The mini-map shows a tile in its screen colour whatever the byte layout
// of the tile-set image.
TEST(ClientDraw, MinimapColoursAndSize)
{
    TV_REQUIRE_DISPLAY();
    // Bytes R, G, B, A in memory, and the display's B, G, R, A.
    SDL_Surface* Layouts[] = {
        SDL_Create32Surface(32, 32),
        SDL_CreateRGBSurface(SDL_SWSURFACE, 32, 32, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)};
    for (SDL_Surface* s : Layouts)
    {
        cImage Image;
        SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 200, 100, 50, 255));
        Image.SetSurf(s);
        cTileSet Tiles("t", 32, 32, 1, 1);
        Tiles.SetImage(&Image);
        cLevel Level("l");
        Level.SetTileSet(&Tiles);
        Level.Resize(10, 5);
        Level[3][2].Tile = 1;
        SDL_Surface* m = Level.DrawMinimap(4);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->w, 40);
        EXPECT_EQ(m->h, 20);
        Uint8 r, g, b, a;
        SDL_GetRGBA(getpixel(m, 0, 0), m->format, &r, &g, &b, &a);
        EXPECT_EQ((std::array<int, 4>{r, g, b, a}), (std::array<int, 4>{0, 0, 0, 63}));
        SDL_GetRGBA(getpixel(m, 3 * 4 + 3, 2 * 4), m->format, &r, &g, &b, &a);
        EXPECT_EQ((std::array<int, 4>{r, g, b, a}), (std::array<int, 4>{200, 100, 50, 190}));
        SDL_FreeSurface(m);
    }
}
