// The game view made only of fixed server messages, in both back ends:
// tiles and background, a mirrored character holding its weapon, health
// bars, panels, the mini-map's marks, edge arrows, the score board, and
// the heartbeat of a wounded own character.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Recipes.h"
#include "client_helpers.h"
#include "client_scene.h"

namespace
{
using namespace clienttest;
namespace cs = clientscene;

// Fixture colours (0xRRGGBB): none is a team colour (pure red or blue).
constexpr Uint32 BG = 0x405060;
constexpr Uint32 BODY_LEFT = 0x30C0A0;  // left half of every character frame
constexpr Uint32 BODY_RIGHT = 0xE0A020; // right half
constexpr Uint32 WEAPON = 0xC020C0;
constexpr Uint32 SHOT = 0x20E0E0;
constexpr Uint32 PANEL_TOP = 0x808020;
constexpr Uint32 PANEL_BOT = 0x208080;
constexpr Uint32 ARROW = 0xFFFFFF;
constexpr Uint32 RING = 0xE0E0E0;
// Tile n of the set: 0x10 * n in green over a fixed red and blue.
Uint32 TileColour(int n)
{
    return 0x600020u | static_cast<Uint32>(0x10 * n) << 8;
}

const std::vector<std::string> ANIMS = {"char_walk",   "weapon_rifle", "weapon_pistol", "weapon_blade", "weapon_grenade",
                                        "proj_bullet", "lazer_beam",   "proj_grenade",  "powerup_health"};

// Frames of name: count, width and height, from the asset generator's layouts.
bool Layout(const std::string& Name, int& Frames, int& w, int& h)
{
    for (const std::string& Line : gen::SpriteLayouts())
        if (Line.compare(0, Name.size() + 3, Name + " | ") == 0)
        {
            const size_t At = Line.find(".png | ");
            return At != std::string::npos && std::sscanf(Line.c_str() + At + 7, "%d frames of %d x %d", &Frames, &w, &h) == 3;
        }
    return false;
}

// The client's content for the view: solid pictures of the fixture
// colours under the names the bundled content uses, the animation script
// for them, and the level data file.
void WriteContent(cDataDir& Dir, const cs::sSpec& Spec)
{
    const cScratchDir& d = Dir.Dir();
    for (const char* Sub : {"graphics/sprites", "graphics/tiles", "graphics/backgrounds", "scripts"})
        mkdir((d / Sub).c_str(), 0755);
    for (const std::string& n : ANIMS)
    {
        int Frames = 0, w = 0, h = 0;
        ASSERT_TRUE(Layout(n, Frames, w, h)) << n;
        std::vector<Uint32> Px(static_cast<size_t>(Frames * w * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < Frames * w; ++x)
            {
                Uint32 c = n.compare(0, 7, "weapon_") == 0 ? WEAPON : SHOT;
                if (n == cs::CHAR_ANIM)
                    c = x % w < w / 2 ? BODY_LEFT : BODY_RIGHT;
                Px[static_cast<size_t>(y) * Frames * w + x] = c << 8 | 0xFF;
            }
        WritePng(d / ("graphics/sprites/" + n + ".png"), Frames * w, h, Px);
    }
    std::vector<Uint32> Tiles(static_cast<size_t>(cs::TILE_COLUMNS * cs::TILE * cs::TILE_ROWS * cs::TILE));
    const int TW = cs::TILE_COLUMNS * cs::TILE;
    for (int y = 0; y < cs::TILE_ROWS * cs::TILE; ++y)
        for (int x = 0; x < TW; ++x)
            Tiles[static_cast<size_t>(y) * TW + x] = TileColour(1 + (y / cs::TILE) * cs::TILE_COLUMNS + x / cs::TILE) << 8 | 0xFF;
    WritePng(d / "graphics/tiles/rock.png", TW, cs::TILE_ROWS * cs::TILE, Tiles);
    WriteImage(d / ("graphics/" + std::string(cs::BACKGROUND)), 1400, 800, BG << 8 | 0xFF);
    WriteImage(d / "graphics/Panel_Topp.png", 120, 40, PANEL_TOP << 8 | 0xFF);
    WriteImage(d / "graphics/Panel_Bott.png", 800, 75, PANEL_BOT << 8 | 0xFF);
    WriteImage(d / "graphics/arrow.png", 24, 24, ARROW << 8 | 0xFF);
    WriteImage(d / "graphics/Health_ring.png", 30, 30, RING << 8 | 0xFF);
    d.Write("scripts/anims.zss", gen::ClientAnimScript(ANIMS));
    d.Write("scriptlist.txt", "anims.zss\n");
    ASSERT_TRUE(cs::WriteLevelFile(Spec));
}

::testing::AssertionResult Near(Uint32 Got, Uint32 Want, int Tol = 3)
{
    return NearRgb(Got, Want, Tol);
}

Uint32 Rgb(const GL_Colour& c)
{
    auto B = [](float v) { return static_cast<Uint32>(v * 255.0f + 0.5f); };
    return B(c.r) << 16 | B(c.g) << 8 | B(c.b);
}

// Pixels of exactly Colour in the rectangle.
int Count(const sShot& s, int x, int y, int w, int h, Uint32 Colour, int Tol = 3)
{
    int n = 0;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            n += Near(s.At(i, j), Colour, Tol) ? 1 : 0;
    return n;
}

void PushTab()
{
    PushKey(SDLK_TAB, true);
}

// A small view: the own character, one other player near it, one far off
// (an edge arrow), a fourth slot that is in no level, one projectile and
// one quest mark.
cs::sSpec SmallSpec()
{
    cs::sSpec s;
    s.Players = 3;
    s.OnScreen = 2;
    s.Projectiles = 1;
    s.ProjectilesOnScreen = 1;
    s.Quests = 1;
    s.ChatLines = 2;
    return s;
}

class ClientSceneTest : public cClientTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        cClientTest::SetUp();
        if (GetParam())
            KeepGLDriverLoaded();
    }
    const char* BackEnd() const { return GetParam() ? "-gl" : "-nogl"; }
};
}  // namespace

TEST_P(ClientSceneTest, GameViewFromServerMessages)
{
    cDataDir Dir;
    const cs::sSpec Spec = SmallSpec();
    WriteContent(Dir, Spec);
    if (HasFatalFailure())
        return;
    std::vector<cs::sMessage> Messages = cs::Messages(Spec);
    {
        // One more slot, never placed in a level; and player 2 renamed.
        cSerializer d;
        PutInitToClient(d, 4, 0, 1.0f, cs::TEAMS);
        Messages.front().Bytes.assign(d.Peek(), d.GetLength());
        cSerializer n;
        PutProfileToClient(n, 2, "|Zed");
        Messages.push_back({Msg_Profile, std::string(n.Peek(), n.GetLength())});
    }
    sShot View, Board;
    RunClient({"client", BackEnd()}, {
                                         [&](cApp& a) {
                                             cs::Feed(a, Messages);
                                             a.m_StateManager.Push(cApp::FrameGame, &a, true);
                                             if (GetParam())
                                             {
                                                 // Flat drawing: a depth buffer only costs.
                                                 GLint Bits = -1;
                                                 glGetIntegerv(GL_DEPTH_BITS, &Bits);
                                                 EXPECT_EQ(Bits, 0);
                                             }
                                         },
                                         [](cApp&) { PushTab(); },
                                         [&](cApp& a) {
                                             EXPECT_TRUE(a.m_TabPressed);
                                             Board = Shoot(a);
                                             PushKey(SDLK_TAB, false);
                                         },
                                         [&](cApp& a) { View = Shoot(a); },
                                     });
    const std::string Name = std::string("client_scene_") + (GetParam() ? "opengl" : "software");
    View.Save(Name);
    Board.Save(Name + "_board");
    ASSERT_EQ(View.w, 800);
    ASSERT_EQ(Board.w, 800);

    // Camera: the own character's box ends 25 right of and 32 below its
    // position, and the box's far corner is centred in 800 x 600.
    const sPosition Me = cs::MyPosition(Spec);
    const float CamX = Me.x - (800 - 25) / 2.0f, CamY = Me.y - (600 - 32) / 2.0f;
    const int sx = static_cast<int>(Me.x - CamX), sy = static_cast<int>(Me.y - CamY);

    // Background where no tile is; a platform of row 30 at the left edge
    // (columns 37 to 39 are the end of the platform from column 32).
    EXPECT_TRUE(Near(View.At(200, 100), BG));
    const int PlatformY = 30 * cs::TILE - static_cast<int>(CamY) + cs::TILE / 2;
    EXPECT_TRUE(Near(View.At(40, PlatformY), TileColour(cs::PLATFORM)));
    EXPECT_TRUE(Near(View.At(100, PlatformY), BG)) << "column 40 is empty";

    // The own character faces left: its picture is mirrored, so the
    // picture's right half shows on the left. The weapon is linked to the
    // hand in front of the body.
    EXPECT_TRUE(Near(View.At(sx - 20, sy - 20), BODY_RIGHT));
    EXPECT_TRUE(Near(View.At(sx + 20, sy - 20), BODY_LEFT));
    EXPECT_GT(Count(View, sx - 40, sy - 10, 80, 30, WEAPON), 100);
    // Player 1 faces right: not mirrored.
    const sPosition P1 = cs::PlayerPosition(Spec, 1);
    const int p1x = static_cast<int>(P1.x - CamX), p1y = static_cast<int>(P1.y - CamY);
    EXPECT_TRUE(Near(View.At(p1x - 20, p1y - 20), BODY_LEFT));
    EXPECT_TRUE(Near(View.At(p1x + 20, p1y - 20), BODY_RIGHT));
    // Health bars: the own one full (green), player 1's at 87 of 100.
    EXPECT_TRUE(Near(View.At(sx, sy - 51), 0x00FF00, 4));
    EXPECT_TRUE(Near(View.At(p1x - 20, p1y - 51), Rgb(GL_Colour(0.13f, 0.87f, 0.0f, 1.0f)), 4));

    // Panels: the top one stretched across, the bottom one along the edge.
    EXPECT_TRUE(Near(View.At(300, 20), PANEL_TOP));
    EXPECT_TRUE(Near(View.At(400, 590), PANEL_BOT));
    // The health ring, full: from its top to its bottom.
    EXPECT_TRUE(Near(View.At(4, 2 + 1), RING));
    EXPECT_TRUE(Near(View.At(4, 2 + 28), RING));

    // Mini-map, 2 pixels a tile at the top right: team-coloured square marks
    // of the own character and of the far player.
    const int mx = 800 - Spec.Width * 2 - 15, my = 15;
    auto Mark = [&](const sPosition& p) {
        return std::make_pair(static_cast<int>(p.x) * 2 / cs::TILE + mx, static_cast<int>(p.y) * 2 / cs::TILE + my);
    };
    const auto MyMark = Mark(Me);
    EXPECT_TRUE(Near(View.At(MyMark.first, MyMark.second), Rgb(GetIndexColour(0))));
    const auto FarMark = Mark(cs::PlayerPosition(Spec, 2));
    EXPECT_TRUE(Near(View.At(FarMark.first, FarMark.second), Rgb(GetIndexColour(0))));
    // The far player and the quest mark lie left and up: arrows along the
    // left edge of the view, tinted half way to their colours.
    EXPECT_GT(View.CountOther(0, 45, 50, 525 - 45, BG), 50);

    // Score board: a row for each player in a level, in slot order, in its
    // team's colour; none for the fourth slot.
    const int Left = 400 - 225;
    const Uint32 Red = Rgb(GetIndexColour(0)), Blue = Rgb(GetIndexColour(1));
    EXPECT_GT(Count(Board, Left, 200 - 8, 80, 16, 0xFFFFFF, 0), 20) << "the header";
    EXPECT_GT(Count(Board, Left, 220 - 8, 80, 16, Red), 20);
    EXPECT_GT(Count(Board, Left, 240 - 8, 80, 16, Blue), 20);
    EXPECT_GT(Count(Board, Left, 260 - 8, 80, 16, Red), 10);
    EXPECT_EQ(Count(Board, Left, 280 - 8, 80, 16, Red) + Count(Board, Left, 280 - 8, 80, 16, Blue), 0);
    EXPECT_EQ(Count(View, Left, 220 - 8, 80, 16, Red), 0) << "no board without Tab";
    EXPECT_NE(LogText().find("NAME: |Zed\n"), std::string::npos);
}

// An arrow points from the own character to each marked entity outside
// the view; an entity at the own character's very place has no direction
// and gets none. The own character spectates here (it is in no level),
// so the camera shows another player and the own place can lie outside.
TEST_P(ClientSceneTest, EdgeArrowsAndNoneAtDistanceZero)
{
    cDataDir Dir;
    cs::sSpec Spec = SmallSpec();
    Spec.Background = false;
    Spec.Quests = 0;
    Spec.Projectiles = 0;
    Spec.ChatLines = 0;
    WriteContent(Dir, Spec);
    if (HasFatalFailure())
        return;
    cLevel Named(cs::LEVEL);
    // Player 0 (own) in no level at (3000, 1100); player 1 in the level's
    // top left corner (the camera); player 2 at Where.
    auto Place = [&](int Player, float x, float y, bool InLevel) {
        cEntity e;
        e.GetPosition() = sPosition(x, y, InLevel ? &Named : nullptr);
        e.GetMiniMapDisplay().Type = MINIMAP_PLAYER;
        e.GetMiniMapDisplay().Colour = GL_Colour(0.0f, 1.0f, 0.0f, 1.0f);
        cSerializer d;
        PutAddEntity(d, cs::CHAR_ID + static_cast<Uint32>(Player), ET_CHAR, Player, e,
                     ENTITY_POSITION | ENTITY_MINIMAP);
        return cs::sMessage{Msg_AddEntity, std::string(d.Peek(), d.GetLength())};
    };
    std::vector<cs::sMessage> Base(cs::Messages(Spec));
    Base.resize(3); // greeting, level file and level data only
    Base.push_back(Place(0, 3000.0f, 1100.0f, false));
    Base.push_back(Place(1, 300.0f, 300.0f, true));
    // Shots of separate runs are compared whole, the frame rate shown
    // included: the loop's clock is fixed.
    auto Shot = [&](std::vector<cs::sMessage> More) {
        std::vector<cs::sMessage> All = Base;
        All.insert(All.end(), More.begin(), More.end());
        sShot s;
        RunClient({"client", BackEnd()}, {[&](cApp& a) {
                                              cs::Feed(a, All);
                                              a.m_StateManager.Push(cApp::FrameGame, &a, true);
                                          },
                                          [](cApp&) {},
                                          [&](cApp& a) { s = Shoot(a); }},
                  600, FixedLoopClock);
        ResetGlobals();
        return s;
    };
    const sShot Alone = Shot({});
    const sShot Far = Shot({Place(2, 3000.0f, 200.0f, true)});  // straight up from the own place
    const sShot Same = Shot({Place(2, 3000.0f, 1100.0f, true)}); // the own place
    Far.Save(std::string("client_arrow_") + (GetParam() ? "opengl" : "software"));
    ASSERT_EQ(Alone.w, 800);
    ASSERT_EQ(Far.w, 800);
    ASSERT_EQ(Same.w, 800);
    // Everything outside the mini-map compared with the view without player 2.
    auto Differing = [&](const sShot& s, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
            {
                const bool MiniMap = x >= 800 - Spec.Width * 2 - 15 - 3 && y < 15 + Spec.Height * 2 + 3;
                n += !MiniMap && s.At(x, y) != Alone.At(x, y);
            }
        return n;
    };
    // Straight up: the arrow sits on the top edge of the view, at the
    // middle of the screen.
    EXPECT_GT(Differing(Far, 400 - 40, 0, 400 + 40, 60), 50);
    EXPECT_EQ(Differing(Far, 0, 100, 800, 600), 0) << "one arrow only, at the top";
    EXPECT_EQ(Differing(Same, 0, 0, 800, 600), 0) << "no arrow at distance 0";
}

INSTANTIATE_TEST_SUITE_P(BackEnds, ClientSceneTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "OpenGL" : "Software"; });

class ClientHeartTest : public cClientTest
{
};

// The heart beats while the own health is below half, faster as it falls,
// never again before the pause of its rate; not at full health, nor at 0.
TEST_F(ClientHeartTest, HeartbeatRateFollowsHealth)
{
    cDataDir Dir;
    const cs::sSpec Spec = SmallSpec();
    WriteContent(Dir, Spec);
    if (HasFatalFailure())
        return;
    struct sBeat
    {
        Uint32 At;
        std::string File;
        int Volume, Left, Right;
    };
    std::vector<sBeat> Beats;
    // Phases from the start, in milliseconds, with the own health in each.
    struct sPhase
    {
        Uint32 From;
        float Current;
    };
    const sPhase Phases[] = {{0, 80.0f}, {300, 10.0f}, {1600, 40.0f}, {3000, 0.0f}, {3400, -1.0f}};
    Uint32 PhaseStart[5] = {};
    Uint32 Start = 0;
    size_t Phase = 0;
    auto Health = [](float Current) {
        cEntity e;
        e.GetHealth() = sHealth(100.0f, Current);
        cSerializer d;
        PutEntity(d, cs::CHAR_ID, e, ENTITY_HEALTH);
        return cs::sMessage{Msg_Entity, std::string(d.Peek(), d.GetLength())};
    };
    Step Tick = [&](cApp& a) {
        const Uint32 Now = GetTime();
        if (Phase >= 5 || Now - Start < Phases[Phase].From)
            return;
        PhaseStart[Phase] = Now;
        if (Phases[Phase].Current < 0.0f)
            PushQuit();
        else
            cs::Feed(a, {Health(Phases[Phase].Current)});
        ++Phase;
    };
    std::vector<Step> Steps = {[&](cApp& a) {
        a.m_SoundSeam = [&](const std::string& File, int Volume, int Left, int Right) {
            Beats.push_back({GetTime(), File, Volume, Left, Right});
        };
        cs::Feed(a, cs::Messages(Spec));
        a.m_StateManager.Push(cApp::FrameGame, &a, true);
        Start = GetTime();
    }};
    Steps.insert(Steps.end(), 2000, Tick);
    RunClient({"client", "-nogl"}, Steps, 3000);
    ASSERT_EQ(Phase, 5u) << "the run ended early";

    auto In = [&](int k) {
        std::vector<sBeat> Out;
        for (const sBeat& b : Beats)
            if (b.At > PhaseStart[k] && b.At <= PhaseStart[k + 1])
                Out.push_back(b);
        return Out;
    };
    EXPECT_TRUE(In(0).empty()) << "80 of 100: no beat";
    const std::vector<sBeat> Fast = In(1), Slow = In(2);
    ASSERT_GE(Fast.size(), 2u) << "10 of 100 for 1.3 s: a beat every 0.5 s";
    for (size_t i = 0; i < Fast.size(); ++i)
    {
        EXPECT_EQ(Fast[i].File, "heartbeat_fastest.ogg");
        EXPECT_EQ(Fast[i].Volume, 128);
        EXPECT_EQ(Fast[i].Left, 255);
        EXPECT_EQ(Fast[i].Right, 255);
        if (i > 0)
        {
            EXPECT_GE(Fast[i].At - Fast[i - 1].At, 500u);
        }
    }
    ASSERT_EQ(Slow.size(), 1u) << "40 of 100 for 1.4 s: one beat, the next only after 1.9 s";
    EXPECT_EQ(Slow[0].File, "heartbeat.ogg");
    EXPECT_GE(Slow[0].At - Fast.back().At, 500u);
    EXPECT_TRUE(In(3).empty()) << "no health at all: no beat";
}
