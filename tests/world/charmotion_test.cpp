/*
 * Server-only checks of the character motion functions: CharKey and CharMouse apply one input
 * event, StepChar advances one frame, and each reports update flags that the cases compare along
 * with position, velocity, thrust and animation. Every entry of CASES runs on a fresh sWorld, a
 * single character in an 8 x 6 tile room with its own key array, mouse state and settings.
 * sFireCount takes the place of the weapon callback that StepChar calls, so a case can count shots
 * and add flags or move the character from inside that call.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CharMotion.h"

#ifdef TAVRUNE_SERVER
#include "Char.h"
#include "Level.h"
#include "framework/Geometry.h"
#include "support/WorldHost.h"

namespace
{
// Tiles of 32 x 32 pixels; the level is 8 x 6 tiles, 256 pixels wide.
cTileSet g_Tiles("t", 32, 32, 1, 1);
// clang-format off
const std::vector<std::string> ROOM = {
    "........",
    "........",
    "#.......",
    "#.......",
    "#......#",
    "########",
};
// clang-format on
// A 32 x 32 box standing on the floor (row 5 begins at y 160).
constexpr float STAND_Y = 160 - 32 - 0.5f;

// Test settings, apart from the server's defaults so that a number read
// from the wrong field shows.
constexpr float WALK = 200, JUMP = 400, JET = 500;

// Counts the step's calls to fire; Then runs inside the call.
struct sFireCount : cCharFire
{
    // StepChar passes its update flags as Result, so Then can add to what the step returns.
    void Fire(Uint8& Result) override
    {
        ++Calls;
        if (Then)
            Then(Result);
    }
    int Calls = 0;
    std::function<void(Uint8&)> Then;
};

// One character in ROOM with its input, fresh for each case.
struct sWorld
{
    // Host is declared first, so it is built before and destroyed after Level and Char.
    sWorld() : Level("room")
    {
        Level.SetTileSet(&g_Tiles);
        Level.Resize(static_cast<int>(ROOM[0].size()), static_cast<int>(ROOM.size()));
        // The level is indexed column first, [x][y]; with '#' solid, the floor is row 5, column 0
        // is a wall in rows 2 to 4, and column 7 is solid in row 4.
        for (size_t y = 0; y < ROOM.size(); ++y)
            for (size_t x = 0; x < ROOM[y].size(); ++x)
                Level[static_cast<int>(x)][static_cast<int>(y)].Flags = ROOM[y][x] == '#' ? BOUND_SOLID : 0;
        Settings.WalkSpeed = WALK;
        Settings.JumpVel = JUMP;
        Settings.Jetpack = JET;
        Char.GetBinding() = SDL_Rect{0, 0, 32, 32};
        // At x 96 on STAND_Y the box's bottom is at 159.5, half a pixel above the floor at 160.
        Place(96, STAND_Y);
        Char.GetAnimation().SetAnim("char_idle", nullptr);
        Char.GetAnimation().SetTime(3000, 0);
    }
    void Place(float x, float y, float vx = 0, float vy = 0)
    {
        P() = sPosition(x, y, &Level);
        P().x_vel = vx;
        P().y_vel = vy;
    }
    sPosition& P() { return Char.GetPosition(); }
    std::string Anim() { return Char.GetAnimation().GetName(); }
    // Returns the ENTITY_ flags for what the step changed; a 10 ms step at WALK covers 2 pixels.
    Uint8 Step(float Ms = 10) { return StepChar(Char, Keys, Mouse, Ms, Settings, Fire); }
    // In these cases it returns true only for a dead character asking to come back; the key's
    // state lands in Keys even when it returns false.
    bool Key(Sint32 k, bool Pressed = true) { return CharKey(Char, Keys, k, Pressed, Settings); }
    bool MouseAt(Uint8 Action, Uint8 Buttons, float dx, float dy)
    {
        return CharMouse(Char, Mouse, Action, Buttons, dx, dy, Settings);
    }
    // The cases read it even before any press, when both parts are zero.
    Point2D Jet() { return *Char.GetAcc().GetAcc("jetpack"); }

    cTestHost Host;
    cLevel Level;
    cChar Char;
    // Entries past the four listed, up to KEY_MAX, are zero-initialised, so every key starts
    // released.
    bool Keys[KEY_MAX] = {false, false, false, false};
    sMouseState Mouse;
    sMotionSettings Settings;
    sFireCount Fire;
};

// What labels the case in failure output; Run performs and checks it on the world it is given.
struct sCase
{
    const char* What;
    std::function<void(sWorld&)> Run;
};

const sCase CASES[] = {
    // Walking and stopping.
    {"walking right from rest",
     [](sWorld& w)
     {
         w.P().Direction = DIRECTION_LEFT;
         w.Keys[KEY_RIGHT] = true;
         EXPECT_EQ(w.Step(), ENTITY_POSITION | ENTITY_ANIMATION);
         EXPECT_EQ(w.P().Direction, DIRECTION_RIGHT);
         EXPECT_EQ(w.P().x_vel, WALK);
         // 10 ms at 200 pixels a second is 2 pixels.
         EXPECT_FLOAT_EQ(w.P().x, 98);
         EXPECT_EQ(w.Anim(), "char_walk");
     }},
    {"both keys keep the direction",
     [](sWorld& w)
     {
         w.Place(96, STAND_Y, -WALK);
         w.P().Direction = DIRECTION_LEFT;
         w.Keys[KEY_LEFT] = w.Keys[KEY_RIGHT] = true;
         w.Step();
         // Holding both keys keeps the leftward walk rather than picking a side.
         EXPECT_EQ(w.P().x_vel, -WALK);
     }},
    {"a faster push in the walking direction stays",
     [](sWorld& w)
     {
         w.Place(96, STAND_Y, 500);
         w.Keys[KEY_RIGHT] = true;
         w.Step();
         EXPECT_EQ(w.P().x_vel, 500);
     }},
    {"no key on the ground stops at once",
     [](sWorld& w)
     {
         w.Place(96, STAND_Y, WALK);
         w.Char.GetAnimation().SetAnim("char_walk", nullptr);
         EXPECT_EQ(w.Step(), ENTITY_POSITION | ENTITY_ANIMATION);
         EXPECT_EQ(w.P().x_vel, 0);
         // The velocity is zeroed before the move, so x stays at 96.
         EXPECT_EQ(w.P().x, 96);
         EXPECT_EQ(w.Anim(), "char_idle");
         // Naming char_walk with no list left the length at 0, so the 3000 comes from the step
         // choosing the idle animation.
         EXPECT_EQ(w.Char.GetAnimation().GetLength(), 3000);
     }},
    {"no key in the air keeps the motion, as clients predict",
     [](sWorld& w)
     {
         w.Place(96, 10, WALK);
         // At y 10 the character is in the air; the step keeps x_vel and returns no flags.
         EXPECT_EQ(w.Step(), 0);
         EXPECT_EQ(w.P().x_vel, WALK);
     }},
    {"standing still changes nothing",
     [](sWorld& w)
     {
         EXPECT_EQ(w.Step(), 0);
         EXPECT_EQ(w.P().y, STAND_Y);
     }},
    {"a dead character does not walk",
     [](sWorld& w)
     {
         w.Char.GetAnimation().SetAnim(CHAR_ANIM_DEAD, nullptr);
         w.Keys[KEY_RIGHT] = true;
         w.Step();
         EXPECT_EQ(w.P().x_vel, 0);
     }},
    {"without a level nothing moves",
     [](sWorld& w)
     {
         // Without a level the step returns 0 and x stays, and the up key is recorded in Keys
         // without a jump.
         w.P().pLevel = nullptr;
         w.Keys[KEY_RIGHT] = true;
         EXPECT_EQ(w.Step(), 0);
         EXPECT_EQ(w.P().x, 96);
         EXPECT_FALSE(w.Key(KEY_UP));
         EXPECT_TRUE(w.Keys[KEY_UP]);
         EXPECT_EQ(w.P().y_vel, 0);
     }},

    // Walls and level bounds.
    {"a wall within a pixel on the right stops walking into it",
     [](sWorld& w)
     {
         // The box's right edge is at 223.5, half a pixel short of column 7 at 224; the step keeps
         // x, zeroes x_vel and returns only the animation flag.
         w.Place(191.5f, STAND_Y);
         w.P().Direction = DIRECTION_RIGHT;
         w.Keys[KEY_RIGHT] = true;
         EXPECT_EQ(w.Step(), ENTITY_ANIMATION);
         EXPECT_EQ(w.P().x_vel, 0);
         EXPECT_EQ(w.P().x, 191.5f);
     }},
    {"a wall within a pixel on the left stops walking into it",
     [](sWorld& w)
     {
         // Column 0 ends at x 32, so the box's left edge is half a pixel from it.
         w.Place(32.5f, STAND_Y);
         w.P().Direction = DIRECTION_LEFT;
         w.Keys[KEY_LEFT] = true;
         w.Step();
         EXPECT_EQ(w.P().x_vel, 0);
         EXPECT_EQ(w.P().x, 32.5f);
     }},
    {"a wall does not stop walking away from it",
     [](sWorld& w)
     {
         w.Place(32.5f, STAND_Y);
         w.Keys[KEY_RIGHT] = true;
         w.Step();
         EXPECT_EQ(w.P().x_vel, WALK);
     }},
    {"running into a wall stands beside it",
     [](sWorld& w)
     {
         // 100 ms at WALK would reach 210, but the sweep stops the right edge half a pixel before
         // 224, at x 191.5.
         w.Place(190, STAND_Y, 0);
         w.P().Direction = DIRECTION_RIGHT;
         w.Keys[KEY_RIGHT] = true;
         EXPECT_EQ(w.Step(100), ENTITY_POSITION | ENTITY_ANIMATION);
         EXPECT_EQ(w.P().x, 224 - 32 - 0.5f);
         EXPECT_EQ(w.P().x_vel, 0);
     }},
    // The grid's outside is solid, so a sweep stops a box half a pixel
    // inside; the bounds put back a box that is already past an edge.
    {"a box past the level's left edge is put back on it",
     [](sWorld& w)
     {
         // With the box offset 8 and 16 wide, x -10 puts its left edge at -2; it is moved to x -8
         // so the edge sits at 0.
         w.Char.GetBinding() = SDL_Rect{8, 0, 16, 32};
         w.Place(-10, 10, -WALK);
         EXPECT_EQ(w.Step(), ENTITY_POSITION);
         EXPECT_EQ(w.P().x, -8);
         EXPECT_EQ(w.P().x_vel, 0);
     }},
    {"a box past the level's right edge is put back on it",
     [](sWorld& w)
     {
         w.Char.GetBinding() = SDL_Rect{8, 0, 16, 32};
         // Here the box spans 244 to 260; x goes to 232 so its right edge meets 256.
         w.Place(236, 10, WALK);
         EXPECT_EQ(w.Step(), ENTITY_POSITION);
         EXPECT_EQ(w.P().x, 256 - 8 - 16);
         EXPECT_EQ(w.P().x_vel, 0);
     }},

    // Jumps.
    {"up on the ground jumps",
     [](sWorld& w)
     {
         // A living character's jump returns false; the flags go to Char.UpdateFlags, and the idle
         // animation stays.
         EXPECT_FALSE(w.Key(KEY_UP));
         EXPECT_EQ(w.P().y_vel, -JUMP);
         EXPECT_EQ(w.Char.UpdateFlags, ENTITY_POSITION | ENTITY_ANIMATION);
         EXPECT_EQ(w.Anim(), "char_idle");
     }},
    {"a faster rise stays",
     [](sWorld& w)
     {
         // A rise faster than JUMP is kept, not cut to -400.
         w.Place(96, STAND_Y, 0, -900);
         w.Key(KEY_UP);
         EXPECT_EQ(w.P().y_vel, -900);
     }},
    {"up in mid-air beside no wall does not jump, but sets the animation",
     [](sWorld& w)
     {
         // At y 40 the box touches no wall, so y_vel keeps its 50, yet the flags are still marked.
         w.Place(96, 40, 100, 50);
         w.Key(KEY_UP);
         EXPECT_EQ(w.P().y_vel, 50);
         EXPECT_EQ(w.Char.UpdateFlags, ENTITY_POSITION | ENTITY_ANIMATION);
     }},
    {"up released does not jump",
     [](sWorld& w)
     {
         w.Key(KEY_UP, false);
         EXPECT_EQ(w.P().y_vel, 0);
         EXPECT_EQ(w.Char.UpdateFlags, 0);
     }},
    {"wall jump: moving right off a wall on the left",
     [](sWorld& w)
     {
         w.Place(32.5f, 70, 100);
         w.Key(KEY_UP);
         EXPECT_EQ(w.P().y_vel, -JUMP);
     }},
    {"wall jump: moving left, the column two right of the box's edge",
     [](sWorld& w)
     {
         // The box spans 130 to 162 across rows 3 and 4; its right edge lies in column 5, and
         // column 7 in row 4, two to the right, is solid.
         w.Place(130, 100, -100);
         w.Key(KEY_UP);
         EXPECT_EQ(w.P().y_vel, -JUMP);
     }},
    {"no wall jump without horizontal motion",
     [](sWorld& w)
     {
         // Same spot as the wall jump above but with no x_vel.
         w.Place(32.5f, 70);
         w.Key(KEY_UP);
         EXPECT_EQ(w.P().y_vel, 0);
     }},
    {"up with the jetpack on keeps its animation",
     [](sWorld& w)
     {
         w.MouseAt(MOUSE_PRESSED, MOUSE_BUTTON_RIGHT, 0, -1);
         w.Key(KEY_UP);
         EXPECT_EQ(w.Anim(), "char_jetpack");
     }},
    {"a key outside left..use changes nothing",
     [](sWorld& w)
     {
         EXPECT_FALSE(w.Key(KEY_HIT));
         EXPECT_FALSE(w.Key(-1));
         EXPECT_EQ(w.Char.UpdateFlags, 0);
     }},
    {"a pressed key turns the character and marks the position",
     [](sWorld& w)
     {
         w.P().Direction = DIRECTION_RIGHT;
         w.Key(KEY_LEFT);
         EXPECT_TRUE(w.Keys[KEY_LEFT]);
         EXPECT_EQ(w.P().Direction, DIRECTION_LEFT);
         EXPECT_EQ(w.Char.UpdateFlags, ENTITY_POSITION);
     }},

    // The jetpack and the fire button.
    {"jetpack thrust along the aim",
     [](sWorld& w)
     {
         // The aim (3, -4) has length 5, so it becomes (0.6, -0.8) and the thrust (300, -400); rot
         // is that angle plus a quarter turn.
         EXPECT_FALSE(w.MouseAt(MOUSE_PRESSED, MOUSE_BUTTON_RIGHT, 3, -4));
         EXPECT_FLOAT_EQ(w.Jet().x, 0.6f * JET);
         EXPECT_FLOAT_EQ(w.Jet().y, -0.8f * JET);
         EXPECT_FLOAT_EQ(w.P().rot, GetAngle(0.6f, -0.8f) + 1.570796325f);
         EXPECT_EQ(w.Anim(), "char_jetpack");
         EXPECT_EQ(w.Char.UpdateFlags, ENTITY_POSITION | ENTITY_ANIMATION);
         w.Char.UpdateFlags = 0;
         // The next step carries the thrust in y_acc and lifts the character above STAND_Y.
         EXPECT_EQ(w.Step() & ENTITY_POSITION, ENTITY_POSITION);
         EXPECT_FLOAT_EQ(w.P().y_acc, -0.8f * JET);
         EXPECT_LT(w.P().y, STAND_Y);
     }},
    {"jetpack stops on release",
     [](sWorld& w)
     {
         w.MouseAt(MOUSE_PRESSED, MOUSE_BUTTON_RIGHT, 3, -4);
         w.Char.UpdateFlags = 0;
         w.MouseAt(MOUSE_RELEASED, MOUSE_BUTTON_RIGHT, 3, -4);
         // Release zeroes both thrust parts and rot, goes back to idle, and marks position and
         // animation.
         EXPECT_EQ(w.Jet().x, 0);
         EXPECT_EQ(w.Jet().y, 0);
         EXPECT_EQ(w.P().rot, 0);
         EXPECT_EQ(w.Anim(), "char_idle");
         EXPECT_EQ(w.Char.UpdateFlags, ENTITY_POSITION | ENTITY_ANIMATION);
     }},
    {"jetpack stops when aimed nowhere",
     [](sWorld& w)
     {
         w.MouseAt(MOUSE_PRESSED, MOUSE_BUTTON_RIGHT, 3, -4);
         w.MouseAt(MOUSE_MOTION, MOUSE_BUTTON_RIGHT, 0, 0);
         EXPECT_EQ(w.Jet().x, 0);
         EXPECT_EQ(w.Anim(), "char_idle");
     }},
    {"motion with the jetpack on turns it, level with the character",
     [](sWorld& w)
     {
         w.MouseAt(MOUSE_PRESSED, MOUSE_BUTTON_RIGHT, 3, -4);
         // (10, 0) normalises to (1, 0): full thrust to the right, none upward.
         w.MouseAt(MOUSE_MOTION, MOUSE_BUTTON_RIGHT, 10, 0);
         EXPECT_FLOAT_EQ(w.Jet().x, JET);
         EXPECT_EQ(w.Jet().y, 0);
     }},
    {"motion with the jetpack off leaves it off",
     [](sWorld& w)
     {
         w.MouseAt(MOUSE_MOTION, MOUSE_BUTTON_RIGHT, 10, 0);
         EXPECT_EQ(w.Jet().x, 0);
         EXPECT_EQ(w.Anim(), "char_idle");
     }},
    {"the fire button aims with a unit vector",
     [](sWorld& w)
     {
         w.MouseAt(MOUSE_PRESSED, MOUSE_BUTTON_LEFT, -3, 4);
         EXPECT_TRUE(w.Mouse.LeftPressed);
         // (-3, 4) has length 5, so the fire direction is stored as cosv -0.6 and sinv 0.8.
         EXPECT_FLOAT_EQ(w.Mouse.cosv, -0.6f);
         EXPECT_FLOAT_EQ(w.Mouse.sinv, 0.8f);
         w.MouseAt(MOUSE_RELEASED, MOUSE_BUTTON_LEFT, -3, 4);
         EXPECT_FALSE(w.Mouse.LeftPressed);
     }},
    {"the step fires while the button is held with a weapon selected",
     [](sWorld& w)
     {
         w.Mouse.LeftPressed = true;
         w.Step();
         EXPECT_EQ(w.Fire.Calls, 0);  // no weapon
         // An entry in the melee slot is enough for a shot; Then adds the animation flag, which
         // the step returns.
         w.Char.GetInventory().GetInventory()[WEAPON_MELEE].push_back(sWeaponInstance(0, 1, nullptr));
         w.Fire.Then = [](Uint8& Result) { Result |= ENTITY_ANIMATION; };
         EXPECT_EQ(w.Step(), ENTITY_ANIMATION);
         EXPECT_EQ(w.Fire.Calls, 1);
         w.Mouse.LeftPressed = false;
         w.Step();
         EXPECT_EQ(w.Fire.Calls, 1);
     }},
    {"a fire script that moves the character ends its motion for the frame",
     [](sWorld& w)
     {
         // Other lives for the whole lambda, so the position pointing at it stays valid while
         // checked.
         cLevel Other("other");
         w.Char.GetInventory().GetInventory()[WEAPON_MELEE].push_back(sWeaponInstance(0, 1, nullptr));
         w.Mouse.LeftPressed = true;
         w.Place(96, 10, 0, 300);
         w.Fire.Then = [&](Uint8&)
         {
             w.P() = sPosition(50, 60, &Other);
             w.P().y_vel = 300;
         };
         // After the fire call moved the character, the step applies no more of the 300 y_vel: y
         // stays at 60 on Other.
         w.Step();
         EXPECT_EQ(w.P().pLevel, &Other);
         EXPECT_EQ(w.P().y, 60);
     }},

    // Dead characters: the player's request to come back.
    {"a dead character's up or use asks to come back",
     [](sWorld& w)
     {
         // Up pressed and use released both ask to come back, left does not, and the left button
         // asks on press but not on release; none of them sets y_vel.
         w.Char.GetAnimation().SetAnim(CHAR_ANIM_DEAD, nullptr);
         EXPECT_TRUE(w.Key(KEY_UP));
         EXPECT_TRUE(w.Key(KEY_USE, false));
         EXPECT_FALSE(w.Key(KEY_LEFT));
         EXPECT_TRUE(w.MouseAt(MOUSE_PRESSED, MOUSE_BUTTON_LEFT, 1, 0));
         EXPECT_FALSE(w.MouseAt(MOUSE_RELEASED, MOUSE_BUTTON_LEFT, 1, 0));
         EXPECT_EQ(w.P().y_vel, 0);
     }},
    {"a dying character cannot come back yet",
     [](sWorld& w)
     {
         w.Char.GetAnimation().SetAnim(CHAR_ANIM_DYING, nullptr);
         EXPECT_FALSE(w.Key(KEY_UP));
         EXPECT_FALSE(w.MouseAt(MOUSE_PRESSED, MOUSE_BUTTON_LEFT, 1, 0));
     }},
    {"the dying animation runs out into rest",
     [](sWorld& w)
     {
         // Elapsed 95 of 100 plus a 10 ms step passes the end, so the step switches to char_dead
         // with a 1000 ms length and reports only the animation flag.
         w.Char.GetAnimation().SetAnim(CHAR_ANIM_DYING, nullptr);
         w.Char.GetAnimation().SetTime(100, 95);
         EXPECT_EQ(w.Step(), ENTITY_ANIMATION);
         EXPECT_EQ(w.Anim(), CHAR_ANIM_DEAD);
         EXPECT_EQ(w.Char.GetAnimation().GetLength(), 1000);
     }},
};
}  // namespace

// Each case builds its own sWorld, so no state carries over; SCOPED_TRACE tags failures with the
// case's description.
TEST(CharMotion, KeysMouseAndStep)
{
    for (const sCase& c : CASES)
    {
        SCOPED_TRACE(c.What);
        sWorld World;
        c.Run(World);
    }
}
#endif
