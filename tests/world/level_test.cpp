#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Level.h"
#include "support/LogCapture.h"
#include "support/WorldHost.h"

namespace
{
// Tiles of 32 x 32 pixels; every grid line is a multiple of 32.
cTileSet g_Tiles("t", 32, 32, 1, 1);

// A level from rows drawn top to bottom: '#' is solid (BOUND_SOLID),
// 'n' carries only BOUND_NONE, anything else is empty.
cLevel MakeLevel(const std::vector<std::string>& Rows, cTileSet* pSet = &g_Tiles)
{
    cLevel Level("test");
    Level.SetTileSet(pSet);
    Level.Resize(static_cast<int>(Rows[0].size()), static_cast<int>(Rows.size()));
    for (size_t y = 0; y < Rows.size(); ++y)
        for (size_t x = 0; x < Rows[y].size(); ++x)
            Level[static_cast<int>(x)][static_cast<int>(y)].Flags =
                Rows[y][x] == '#' ? BOUND_SOLID : Rows[y][x] == 'n' ? BOUND_NONE : 0;
    return Level;
}

// A 16 x 16 box whose top left corner is the position.
cEntity MakeBox(float x, float y, float vx = 0, float vy = 0, float ax = 0, float ay = 0)
{
    cEntity e;
    e.GetBinding() = SDL_Rect{0, 0, 16, 16};
    sPosition& p = e.GetPosition();
    p.x = x, p.y = y, p.x_vel = vx, p.y_vel = vy, p.x_acc = ax, p.y_acc = ay;
    return e;
}

const std::vector<std::string> EMPTY = {"....", "....", "....", "...."};
const std::vector<std::string> FLOOR = {"....", "....", "....", "####"};
const std::vector<std::string> CEILING = {"####", "....", "....", "...."};
const std::vector<std::string> WALL_LEFT = {"#...", "#...", "#...", "#..."};
const std::vector<std::string> WALL_RIGHT = {"...#", "...#", "...#", "...#"};
const std::vector<std::string> CORNER = {"...#", "...#", "...#", "####"};
const std::vector<std::string> THICK = {".##.", ".##.", ".##.", ".##."};
const std::vector<std::string> SOLID = {"####", "####", "####", "####"};
const std::vector<std::string> LONG_ROW = {"...................#"};

// Random sweeps of the border test.
constexpr int SWEEPS = 300000;

struct sSweepCase
{
    const char* Name;
    const std::vector<std::string>* Map;
    float x, y, vx, vy, ax, ay, Elapse;
    Uint8 Where;
    float Time;
    bool Hit;
    Sint16 cx, cy;
};

// Speeds of 256 px/s and grid distances of 8 or 40 px keep the times exact.
const sSweepCase SWEEP_CASES[] = {
    {"falls onto the floor", &FLOOR, 40, 40, 0, 256, 0, 0, 1000, BOUND_TOP, 156.25f, true, 1, 3},
    {"falls under gravity", &FLOOR, 40, 40, 0, 0, 0, 512, 1000, BOUND_TOP, 395.285f, true, 1, 3},
    {"floor beyond the step", &FLOOR, 40, 40, 0, 256, 0, 0, 100, 0, -1, false, 0, 0},
    // As written: each crossing counts while it lies within the whole
    // step, measured from the last crossing, so a hit may lie beyond it.
    {"crossing within the whole step", &FLOOR, 40, 40, 0, 256, 0, 0, 150, BOUND_TOP, 156.25f, true, 1, 3},
    // A line reached exactly when the step ends is crossed within it: an
    // edge left on the line would count it as crossed next time.
    {"floor reached as the step ends", &FLOOR, 40, 72, 0, 256, 0, 0, 31.25f, BOUND_TOP, 31.25f, true, 1, 3},
    {"wall reached as the step ends", &WALL_LEFT, 40, 40, -256, 0, 0, 0, 31.25f, BOUND_RIGHT, 31.25f, true, 0, 1},
    {"jumps into the ceiling", &CEILING, 40, 40, 0, -256, 0, 0, 1000, BOUND_BOTTOM, 31.25f, true, 1, 0},
    {"runs right into a wall", &WALL_RIGHT, 40, 40, 256, 0, 0, 0, 1000, BOUND_LEFT, 156.25f, true, 3, 1},
    {"runs left into a wall", &WALL_LEFT, 40, 40, -256, 0, 0, 0, 1000, BOUND_RIGHT, 31.25f, true, 0, 1},
    // Two lines in one step, each way: the edge left on the first line
    // goes on to the next, as it does running right.
    {"runs left across a tile into a wall", &WALL_LEFT, 72, 40, -256, 0, 0, 0, 1000, BOUND_RIGHT, 156.25f, true, 0,
     1},
    {"jumps across a tile into the ceiling", &CEILING, 40, 72, 0, -256, 0, 0, 1000, BOUND_BOTTOM, 156.25f, true, 1,
     0},
    {"right border", &EMPTY, 104, 40, 256, 0, 0, 0, 1000, BOUND_LEFT, 31.25f, true, 4, 0},
    {"left border", &EMPTY, 8, 40, -256, 0, 0, 0, 1000, BOUND_RIGHT, 31.25f, true, -1, 0},
    {"bottom border", &EMPTY, 40, 104, 0, 256, 0, 0, 1000, BOUND_TOP, 31.25f, true, 0, 4},
    {"top border", &EMPTY, 40, 8, 0, -256, 0, 0, 1000, BOUND_BOTTOM, 31.25f, true, 0, -1},
    // Wall and floor reached at the same instant: both faces, at once.
    {"corner tie", &CORNER, 72, 72, 256, 256, 0, 0, 1000, BOUND_LEFT | BOUND_TOP, 31.25f, true, 3, 3},
    // Leaving a solid column into a solid column is no face; the border is.
    {"solid neighbour is no face", &THICK, 40, 40, 256, 0, 0, 0, 1000, BOUND_LEFT, 281.25f, true, 4, 0},
    {"rest inside solid tiles", &SOLID, 40, 40, 0, 0, 0, 0, 1000, 0, -1, false, 0, 0},
    // An edge on a grid line does not cross it (the wall beyond is the
    // contact queries' business); it does cross the next one.
    {"edge on a grid line", &WALL_LEFT, 32, 40, -256, 0, 0, 0, 1000, BOUND_RIGHT, 125, true, -1, 0},
    // Turning back exactly on the ceiling's line: a hit without a face.
    {"velocity 0 at the crossing", &CEILING, 40, 48, 0, -128, 0, 512, 400, 0, 250, true, 1, 0},
    {"velocity 0 at a wall's line", &WALL_LEFT, 48, 40, -128, 0, 512, 0, 400, 0, 250, true, 0, 1},
    // Eighteen open columns crossed one line at a time before the wall.
    {"long sweep of many passes", &LONG_ROW, 8, 8, 256, 0, 0, 0, 3000, BOUND_LEFT, 2281.25f, true, 19, 0},
    // The ceiling is met first; the border later, and its time is the one kept.
    {"border after a tile hit", &CEILING, 40, 33, 256, -16, 0, 0, 1000, BOUND_BOTTOM | BOUND_LEFT, 281.25f, true, 4,
     0},
};

TEST(LevelCollision, SweptCases)
{
    for (const sSweepCase& c : SWEEP_CASES)
    {
        SCOPED_TRACE(c.Name);
        const cLevel Level = MakeLevel(*c.Map);
        const cEntity Box = MakeBox(c.x, c.y, c.vx, c.vy, c.ax, c.ay);
        ClearLog();
        const sCollisionStats s = Level.Collision(Box, c.Elapse);
        EXPECT_EQ(s.Where, c.Where);
        EXPECT_NEAR(s.Time, c.Time, 0.01f);
        EXPECT_EQ(s.Collision, c.Hit);
        EXPECT_EQ(s.x, c.cx);
        EXPECT_EQ(s.y, c.cy);
        EXPECT_EQ(LogText().find("WHAT THEM HELLZ?\n") != std::string::npos, c.Hit && c.Where == 0);
        // The entity itself never moves.
        EXPECT_EQ(Box.GetPosition().x, c.x);
    }
}

// Long frames: wherever a sweep ends beyond the level's border, it met the
// border on the way, however close to a grid line a crossing falls.
TEST(LevelCollision, NoSweepEndsBeyondTheBorderUnseen)
{
    const cLevel Level = MakeLevel(std::vector<std::string>(8, "........"));
    const float Size = 8 * 32;
    Uint32 Seed = 12345;
    auto Next = [&Seed](float Lo, float Hi) {
        Seed = Seed * 1664525u + 1013904223u;
        return Lo + (Hi - Lo) * static_cast<float>(Seed >> 8) / static_cast<float>(1u << 24);
    };
    int Missed = 0;
    for (int i = 0; i < SWEEPS; ++i)
    {
        float v[6];
        v[0] = Next(1, Size - 17);
        v[1] = Next(1, Size - 17);
        for (int k = 2; k < 6; ++k)
            v[k] = Next(-2000, 2000);
        const cEntity Box = MakeBox(v[0], v[1], v[2], v[3], v[4], v[5]);
        sPosition End = Box.GetPosition();
        End.Update(1000);
        const bool Outside = End.x < 0 || End.x + 16 > Size || End.y < 0 || End.y + 16 > Size;
        if (Outside && !Level.Collision(Box, 1000).Collision && ++Missed <= 5)
            ADD_FAILURE() << "missed: " << Box.GetPosition().x << ", " << Box.GetPosition().y << " moving "
                          << Box.GetPosition().x_vel << ", " << Box.GetPosition().y_vel << " accelerating "
                          << Box.GetPosition().x_acc << ", " << Box.GetPosition().y_acc;
    }
    EXPECT_EQ(Missed, 0);
}

TEST(LevelCollision, WithoutTileSetNothingCollidesOrMeasures)
{
    const cLevel Level = MakeLevel(SOLID, nullptr);
    const sCollisionStats s = Level.Collision(MakeBox(40, 40, 256, 256), 1000);
    EXPECT_FALSE(s.Collision);
    EXPECT_EQ(s.Where, 0);
    EXPECT_EQ(Level.GetPxWidth(), 0);
    EXPECT_EQ(Level.GetPxHeight(), 0);
#ifdef TAVRUNE_SERVER
    const cEntity Box = MakeBox(40, 40);
    bool Left = false;
    EXPECT_TRUE(Level.InAir(Box));
    EXPECT_FALSE(Level.CloseCeiling(Box));
    EXPECT_FALSE(Level.CloseWall(Box, &Left));
#endif
}

TEST(Level, GridSizesAndSolidity)
{
    const cLevel Level = MakeLevel({"#n.", "..."});
    EXPECT_EQ(Level.GetWidth(), 3);
    EXPECT_EQ(Level.GetHeight(), 2);
    EXPECT_EQ(Level.GetPxWidth(), 96);
    EXPECT_EQ(Level.GetPxHeight(), 64);
    EXPECT_TRUE(Level.IsSolid(0, 0));
    EXPECT_FALSE(Level.IsSolid(1, 0)) << "BOUND_NONE alone is not solid";
    EXPECT_FALSE(Level.IsSolid(2, 1));
    for (auto xy : {std::pair<int, int>{-1, 0}, {3, 0}, {0, -1}, {0, 2}})
        EXPECT_TRUE(Level.IsSolid(xy.first, xy.second)) << xy.first << "," << xy.second;
    cLevel None;
    EXPECT_EQ(None.GetHeight(), 0);
}

#ifdef TAVRUNE_SERVER
TEST(LevelContact, InAirCeilingAndWallAtTheirEdges)
{
    const cLevel Floor = MakeLevel(FLOOR);
    EXPECT_FALSE(Floor.InAir(MakeBox(40, 79))) << "bottom one pixel above the floor";
    EXPECT_TRUE(Floor.InAir(MakeBox(40, 78)));
    EXPECT_TRUE(Floor.InAir(MakeBox(40, 15))) << "two tiles above";
    EXPECT_FALSE(MakeLevel(EMPTY).InAir(MakeBox(40, 111))) << "the bottom border is ground";

    const cLevel Ceiling = MakeLevel(CEILING);
    EXPECT_TRUE(Ceiling.CloseCeiling(MakeBox(40, 63)));
    EXPECT_FALSE(Ceiling.CloseCeiling(MakeBox(40, 64)));

    bool Left = false;
    const cLevel WallLeft = MakeLevel(WALL_LEFT);
    EXPECT_TRUE(WallLeft.CloseWall(MakeBox(32, 40), &Left)) << "left edge on the grid line";
    EXPECT_TRUE(Left);
    EXPECT_FALSE(WallLeft.CloseWall(MakeBox(33, 40), &Left));
    const cLevel WallRight = MakeLevel(WALL_RIGHT);
    EXPECT_FALSE(WallRight.CloseWall(MakeBox(80, 40), &Left)) << "right edge on the grid line";
    EXPECT_TRUE(WallRight.CloseWall(MakeBox(79.5f, 40), &Left));
    EXPECT_FALSE(Left);
    EXPECT_TRUE(WallRight.CloseWall(MakeBox(79.5f, 40), nullptr));
}

// Far-off positions must not wrap into grid indices.
TEST(LevelContact, FarOffPositionsAreOutside)
{
    const cLevel Level = MakeLevel(EMPTY);
    for (float v : {1e12f, -1e12f, 4294967296.0f + 40})
    {
        EXPECT_FALSE(Level.InAir(MakeBox(v, v)));
        EXPECT_TRUE(Level.CloseCeiling(MakeBox(v, v)));
        EXPECT_TRUE(Level.Collision(MakeBox(v, v, 256, 0), 1000).Collision);
    }
}

TEST(LevelTriggers, CalledInOrderUntilTheEntityLeavesTheLevel)
{
    cTestHost Host;
    cLevel Level = MakeLevel(EMPTY);
    cLevel Other = MakeLevel(EMPTY);
    cTrigger a, b, far;
    a.SetStaticPosition(0, 0, &Level);
    a.GetBinding() = SDL_Rect{0, 0, 64, 64};
    b = a;
    b.GetBinding().w = 65;
    far = a;
    far.SetStaticPosition(100, 100, &Level);
    // Distinct handles, to tell the calls apart.
    ZOLT::sFuncNode FuncA, FuncB;
    Level.AddTrigger(a);
    Level.AddTrigger(far);
    Level.AddTrigger(b);
    const_cast<ZOLTC::sScriptFunction&>(Level.GetTriggers().front().GetScriptFunction()).pFunction = &FuncA;
    const_cast<ZOLTC::sScriptFunction&>(Level.GetTriggers().back().GetScriptFunction()).pFunction = &FuncB;

    cEntity Player = MakeBox(10, 10);
    Player.GetPosition().pLevel = &Level;
    Level.CheckTriggers(Player, 20);
    EXPECT_EQ(Host.Triggered, (std::vector<const void*>{&FuncA, &FuncB}));

    Host.Triggered.clear();
    Host.OnTrigger = [&](const cEntity&) { Player.GetPosition().pLevel = &Other; };
    Level.CheckTriggers(Player, 20);
    EXPECT_EQ(Host.Triggered, (std::vector<const void*>{&FuncA}));
}
#endif

TEST(Trigger, EqualityAsWritten)
{
    cLevel Level;
    cTrigger a;
    a.SetScriptFunction("map:touch");
    a.SetStaticPosition(10, 10, &Level);
    a.GetBinding() = SDL_Rect{0, 0, 32, 32};

    cTrigger Elsewhere = a;
    Elsewhere.SetStaticPosition(500, 90, nullptr);
    Elsewhere.SetScriptFunction("map:other");
    EXPECT_TRUE(a == Elsewhere) << "equal boxes compare equal wherever they stand";

    cTrigger Bigger = Elsewhere;
    Bigger.GetBinding().h = 33;
    EXPECT_FALSE(a == Bigger);

    cTrigger SameSpot = a;
    SameSpot.GetBinding().w = 1;
    EXPECT_TRUE(a == SameSpot) << "same function and position";
    SameSpot.SetScriptFunction("map:other");
    EXPECT_FALSE(a == SameSpot);
    EXPECT_EQ(a.GetScriptFunction().pFunction, nullptr) << "no registry: unresolved";
}

TEST(Level, StoredTriggersAndCopies)
{
    cLevel Level = MakeLevel(EMPTY);
    cTrigger t;
    cTrigger& Stored = Level.AddTrigger(t);
    Level.AddTrigger(t);
    EXPECT_EQ(&Stored, &Level.GetTriggers().front());
    EXPECT_EQ(Level.GetTriggers().size(), 2u);
    Level.SetBGFile("bg.png");
    Level.SetMusicFile("m.ogg");
    const cLevel Copy = Level;
    EXPECT_EQ(Copy.GetBGFile(), "bg.png");
    EXPECT_EQ(Copy.GetMusicFile(), "m.ogg");
    EXPECT_EQ(Copy.GetTileSet(), &g_Tiles);
    EXPECT_EQ(Copy.GetTriggers().size(), 2u);
    Level.Free();
    EXPECT_EQ(Level.GetWidth(), 0);
}
} // namespace
