// The game screen drawn from a fixed world: the level's tiles, a mirrored
// character with its health bar, the panels, the health ring, the mini-map
// with its marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "client_helpers.h"
#include "graphics/Surface.h"

namespace
{
using namespace clienttest;

class ClientGameTest : public cClientTest
{
};

constexpr Uint32 TILE = 0x30A030;  // the one tile of the set
constexpr Uint32 BODY = 0x2040E0;  // the character's picture
constexpr Uint32 PANEL_TOP = 0x808020FF;
constexpr Uint32 PANEL_BOT = 0x208080FF;
constexpr Uint32 RING = 0xE0E0E0FF;

// Pixels the surface owns in the display; the test keeps them alive.
struct sWorld
{
    std::unique_ptr<cImage> TileImage, BodyImage;
    std::unique_ptr<cTileSet> Tiles;
};

std::unique_ptr<cImage> Solid(int w, int h, Uint32 Rgb)
{
    auto p = std::make_unique<cImage>();
    SDL_Surface* s = SDL_Create32Surface(w, h);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, Rgb >> 16, (Rgb >> 8) & 0xFF, Rgb & 0xFF, 255));
    p->SetSurf(s);
    return p;
}

// A 40 x 30-tile level of 32-pixel tiles with a floor row at y 20, the own
// character at (600, 600) facing left at half health, another player's
// square mark at (100, 100).
void BuildWorld(cApp& a, sWorld& w)
{
    w.TileImage = Solid(32, 32, TILE);
    w.BodyImage = Solid(40, 60, BODY);
    w.Tiles = std::make_unique<cTileSet>("t", 32, 32, 1, 1);
    w.Tiles->SetImage(w.TileImage.get());
    cLevel& Level = a.m_MapManager.GetLevels().emplace_back("arena");
    Level.SetTileSet(w.Tiles.get());
    Level.Resize(40, 30);
    for (int x = 0; x < 40; ++x)
        Level[x][20].Tile = 1;

    cAnim* pBody = a.m_AnimList.AddAnim("body");
    pBody->InitAnim(1, 1000.0f, ANIM_TYPE_NORMAL);
    (*pBody)[0].w = 40;
    (*pBody)[0].h = 60;
    (*pBody)[0].pImage = w.BodyImage.get();

    a.m_Char.resize(2);
    a.m_MyNr = 0;
    cChar& Me = a.m_Char[0];
    Me.GetName() = "me";
    Me.GetAnimation().SetAnim(pBody);
    Me.GetPosition() = sPosition(600.0f, 600.0f, &Level);
    Me.GetPosition().Direction = DIRECTION_LEFT;
    Me.GetHealth() = sHealth(100.0f, 50.0f);
    a.m_EntityList.AddEntity(&Me, 0, false, false);
    cChar& Other = a.m_Char[1];
    Other.GetPosition() = sPosition(100.0f, 100.0f, &Level);
    Other.GetMiniMapDisplay().Type = MINIMAP_PLAYER;
    Other.GetMiniMapDisplay().Colour = GL_Colour(1.0f, 0.0f, 0.0f, 1.0f);
    a.m_EntityList.AddEntity(&Other, 0, false, false);
}

// Within the blending's rounding of an expected 0xRRGGBB.
::testing::AssertionResult Near(Uint32 Got, Uint32 Want, int Tol = 2)
{
    return NearRgb(Got, Want, Tol);
}
} // namespace

TEST_F(ClientGameTest, GameViewOfAFixedWorld)
{
    cDataDir Dir;
    WriteImage(Dir.Dir() / "graphics/Panel_Topp.png", 120, 40, PANEL_TOP);
    WriteImage(Dir.Dir() / "graphics/Panel_Bott.png", 800, 75, PANEL_BOT);
    WriteImage(Dir.Dir() / "graphics/Health_ring.png", 30, 30, RING);
    sWorld World;
    sShot Shot;
    cEntity* pMe = nullptr;
    RunClient({"client", "-nogl"}, {
                                       [&](cApp& a) {
                                           BuildWorld(a, World);
                                           pMe = &a.m_Char[0];
                                           a.m_StateManager.Push(cApp::FrameGame, &a, true);
                                       },
                                       [](cApp&) {},
                                       [&](cApp& a) {
                                           Shot = Shoot(a);
                                       },
                                   });
    Shot.Save("client_game_view");
    ASSERT_NE(pMe, nullptr);
    // Camera: the character's box (35, 7, 30 x 93) centred in 800 x 600.
    const int cx = 600 - (800 - 65) / 2, cy = 600 - (600 - 100) / 2;
    const int sx = 600 - cx, sy = 600 - cy; // the character on screen
    // The floor row, on screen at 20 * 32 - cy.
    EXPECT_TRUE(Near(Shot.At(100, 20 * 32 - cy + 16), TILE));
    // The body is centred on its position, mirrored.
    EXPECT_TRUE(Near(Shot.At(sx, sy), BODY));
    // Nothing clears the screen under a level without background: white
    // here. Health bar, half full: left half yellow-ish, right half shaded.
    const Uint32 Left = Shot.At(sx - 12, sy - 51), Right = Shot.At(sx + 12, sy - 51);
    EXPECT_GT((Left >> 16) & 0xFF, 0x70u);
    EXPECT_GT((Left >> 8) & 0xFF, 0x70u);
    EXPECT_TRUE(Near(Right, 0x808080u));
    // Panels: the top one at the corner, the bottom one along the bottom edge.
    EXPECT_TRUE(Near(Shot.At(100, 35), PANEL_TOP >> 8));
    EXPECT_TRUE(Near(Shot.At(400, 590), PANEL_BOT >> 8));
    // The ring is filled from below to half its height.
    EXPECT_TRUE(Near(Shot.At(4, 2 + 28), RING >> 8));
    EXPECT_NE(Shot.At(4, 2 + 5), RING >> 8);
    // Mini-map: 80 x 60 at (705, 15); the floor and the other player's mark.
    // Tiles show at three quarters of their alpha over the white beneath.
    EXPECT_TRUE(Near(Shot.At(705 + 20, 15 + 40), 0x65B865, 4));
    EXPECT_TRUE(Near(Shot.At(705 + 100 * 2 / 32, 15 + 100 * 2 / 32), 0xFF0000u));
}

// The health ring's fill stays within the ring whatever the server sends:
// no maximum, nothing left, or more than the maximum.
TEST_F(ClientGameTest, HealthRingKeepsWithinTheRing)
{
    struct sCase
    {
        float HP, CurrentHP;
        bool BottomFilled, TopFilled;
    };
    const sCase Cases[] = {
        {0.0f, 50.0f, false, false},   // no maximum: empty, no division by it
        {100.0f, 0.0f, false, false},  // dead
        {100.0f, -20.0f, false, false},
        {100.0f, 250.0f, true, true},  // over the maximum: full, not beyond
    };
    for (const sCase& c : Cases)
    {
        SCOPED_TRACE(::testing::Message() << "HP " << c.HP << ", current " << c.CurrentHP);
        cDataDir Dir;
        WriteImage(Dir.Dir() / "graphics/Health_ring.png", 30, 30, RING);
        sWorld World;
        sShot Shot;
        RunClient({"client", "-nogl"}, {
                                           [&](cApp& a) {
                                               BuildWorld(a, World);
                                               a.m_Char[0].GetHealth() = sHealth(c.HP, c.CurrentHP);
                                               a.m_StateManager.Push(cApp::FrameGame, &a, true);
                                           },
                                           [](cApp&) {},
                                           [&](cApp& a) { Shot = Shoot(a); },
                                       });
        EXPECT_EQ(c.BottomFilled, static_cast<bool>(Near(Shot.At(4, 2 + 28), RING >> 8)));
        EXPECT_EQ(c.TopFilled, static_cast<bool>(Near(Shot.At(4, 2 + 1), RING >> 8)));
    }
}

// Finite numbers at the float's limits, as a hostile server may send them:
// the frame draws (the sanitizer build checks every conversion), the own
// character's extrapolation stays finite, and marks too far away for the
// screen are left out rather than drawn at a wrapped place.
TEST_F(ClientGameTest, NumbersAtTheFloatsLimitsAreDrawnWithoutOverflow)
{
    cDataDir Dir;
    sWorld World;
    sShot Before, After;
    sPosition Mine;
    RunClient({"client", "-nogl"},
              {
                  [&](cApp& a) {
                      BuildWorld(a, World);
                      a.m_StateManager.Push(cApp::FrameGame, &a, true);
                  },
                  [&](cApp& a) { Before = Shoot(a); },
                  [&](cApp& a) {
                      cChar& Me = a.m_Char[0];
                      Me.GetPosition().x_vel = 3e38f;
                      Me.GetPosition().y_acc = -3e38f;
                      Me.GetPosition().rot = -3e38f;
                      Me.GetHealth() = sHealth(1.0f, 1e30f);
                      Me.GetMiniMapDisplay().Type = MINIMAP_QUEST;
                      Me.GetMiniMapDisplay().Colour = GL_Colour(1e30f, -1e30f, 3e38f, 1.0f);
                      cChar& Other = a.m_Char[1];
                      Other.GetPosition().x = 1.5e9f;
                      Other.GetPosition().y = -3e38f;
                      Other.GetPosition().rot_vel = -3e38f;
                  },
                  [](cApp&) {},
                  [&](cApp& a) {
                      Mine = a.m_Char[0].GetPosition();
                      After = Shoot(a);
                  },
              });
    EXPECT_TRUE(std::isfinite(Mine.x) && std::isfinite(Mine.y)) << Mine.x << ", " << Mine.y;
    // The far player's mark is gone from the mini-map's corner.
    EXPECT_TRUE(Near(Before.At(705 + 100 * 2 / 32, 15 + 100 * 2 / 32), 0xFF0000u));
    EXPECT_FALSE(Near(After.At(705 + 100 * 2 / 32, 15 + 100 * 2 / 32), 0xFF0000u));
}

// The view ends above the bottom panel, whose 75 design rows are scaled by
// the screen's height over 600 in double precision: at 1024 x 768 the
// float scale lies just below 1.28 and the panel takes 95 rows, not 96. A
// camera at the foot of a level taller than the view stops one view
// height above the level's bottom.
TEST_F(ClientGameTest, ViewHeightAtEachResolution)
{
    struct sCase
    {
        const char* Res;
        int Width, Height, View;
    };
    const sCase Cases[] = {
        {"0", 800, 600, 525},
        {"1", 1024, 768, 673},
        {"2", 1680, 1050, 919},
    };
    for (const sCase& c : Cases)
    {
        SCOPED_TRACE(::testing::Message() << c.Width << " x " << c.Height);
        cDataDir Dir;
        sWorld World;
        int View = 0, Lh = 0, Width = 0;
        float CameraY = 0.0f;
        RunClient({"client", "-nogl", "-res", c.Res}, {
                                                         [&](cApp& a) {
                                                             BuildWorld(a, World);
                                                             a.m_Char[0].GetPosition().y = 940.0f;
                                                             a.m_StateManager.Push(cApp::FrameGame, &a, true);
                                                         },
                                                         [](cApp&) {},
                                                         [&](cApp& a) {
                                                             View = a.ViewHeight();
                                                             Lh = a.m_Camera.pLevel->GetPxHeight();
                                                             CameraY = a.m_Camera.y;
                                                             Width = a.m_Graphics.GetResX();
                                                         },
                                                     });
        EXPECT_EQ(Width, c.Width);
        EXPECT_EQ(View, c.View);
        EXPECT_EQ(CameraY, static_cast<float>(Lh - c.View));
    }
}

// Every map change names the levels' backgrounds again: a cached picture
// that has its texture keeps it, rather than being uploaded anew each time
// (which left the allocator megabytes of freed blocks per change). The
// cached surface is painted over between the two messages: a texture made
// again would show the new colour.
// Named for OpenGL: its window takes the OpenGL leak suppressions.
TEST_F(ClientGameTest, ABackgroundNamedAgainKeepsItsOpenGLTexture)
{
    KeepGLDriverLoaded();
    cDataDir Dir;
    WriteImage(Dir.Dir() / "graphics/bg.png", 64, 48, 0x405060FF);
    cImage* pFirst = nullptr;
    cImage* pAgain = nullptr;
    Uint32 First = 0, Again = 0;
    unsigned char Texel[4] = {0, 0, 0, 0};
    auto SendMap = [](cApp& a) {
        cSerializer d;
        PutMap(d, sLevelData{"arena", "bg.png", ""});
        a.ProcessMessage(d, Msg_Map, 0, nullptr);  // from the server's peer slot
    };
    RunClient({"client", "-gl"}, {
                                     [&](cApp& a) {
                                         a.m_MapManager.GetLevels().emplace_back("arena");
                                         SendMap(a);
                                         pFirst = a.m_MapManager.GetLevel("arena")->GetBG();
                                         if (!pFirst)
                                             return;
                                         First = pFirst->GetHandle();
                                         SDL_Surface* s = pFirst->GetSurf();
                                         SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 255, 0, 0, 255));
                                         SendMap(a);
                                         pAgain = a.m_MapManager.GetLevel("arena")->GetBG();
                                         Again = pFirst->GetHandle();
                                         a.m_Graphics.FlushGL();
                                         std::vector<unsigned char> Pixels(64 * 48 * 4);
                                         glBindTexture(GL_TEXTURE_RECTANGLE_ARB, pFirst->GetHandle());
                                         glGetTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                                       Pixels.data());
                                         std::copy(Pixels.begin(), Pixels.begin() + 4, Texel);
                                     },
                                 });
    // The pointers are only compared: the cache is gone with the client.
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(pAgain, pFirst) << "the cache's picture";
    EXPECT_NE(First, 0u);
    EXPECT_EQ(Again, First);
    EXPECT_EQ(Texel[0], 0x40);
    EXPECT_EQ(Texel[1], 0x50);
    EXPECT_EQ(Texel[2], 0x60);
}
