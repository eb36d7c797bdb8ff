/*
 * Turns a server character's input into motion. CharKey and CharMouse apply key and mouse messages
 * at once, and StepChar advances the character by one frame. The three share the Keys array, the
 * mouse state and the character's "jetpack" acceleration: CharMouse creates and sets it, and the
 * other two read it. StepChar works in a fixed order: accelerations, animation time, walking,
 * firing, walls, triggers, tile collision, movement and level bounds, so each stage acts on what
 * the earlier ones left. A dead character can only ask to come back, through the input functions'
 * return value.
 */
#include "CharMotion.h"

#ifdef TAVRUNE_SERVER

#include <cmath>
#include <string>

#include "Char.h"
#include "Level.h"
#include "framework/Geometry.h"

namespace
{
// Playback length of the rest after dying, in milliseconds.
constexpr float DEAD_LENGTH = 1000.0f;
// Aim of a jetpack: the rotation points the character's head along it.
constexpr double QUARTER_TURN = 1.570796325;
// An aim vector shorter than this many pixels points nowhere: it counts as
// no aim, like the zero vector.
constexpr double MIN_AIM_LENGTH = 1e-6;
}  // namespace

bool CharKey(cChar& Char, bool (&Keys)[KEY_MAX], Sint32 Key, bool Pressed, const sMotionSettings& Settings)
{
    // The range is checked before Keys is written, so Key only indexes the array inside
    // KEY_LEFT..KEY_USE.
    if (Key < KEY_LEFT || Key > KEY_USE)
        return false;
    // The key is recorded even for a dead or level-less character, so StepChar sees which keys are
    // held.
    Keys[Key] = Pressed;
    sPosition& P = Char.GetPosition();
    cLevel* L = P.pLevel;
    if (!L)
        return false;
    // A dying character gets false for every key. A dead one asks to respawn with up or use,
    // whether pressed or released.
    if (Char.IsDead())
        return Char.GetAnimation().GetName() == CHAR_ANIM_DEAD && (Key == KEY_UP || Key == KEY_USE);
    if (Pressed)
    {
        if (Key == KEY_LEFT)
            P.Direction = DIRECTION_LEFT;
        else if (Key == KEY_RIGHT)
            P.Direction = DIRECTION_RIGHT;
        Char.UpdateFlags |= ENTITY_POSITION;
    }
    if (Key != KEY_UP || !Pressed)
        return false;

    // On the ground a jump is always allowed; in the air it is allowed only while moving sideways
    // with a solid tile found beside the box.
    bool Allowed = !L->InAir(Char);
    const cTileSet* pTiles = L->GetTileSet();
    if (!Allowed && pTiles && P.x_vel != 0)
    {
        // A wall jump: a solid tile beside the box, on the side the
        // character moves away from.
        const SDL_Rect& B = Char.GetBinding();
        const int tw = pTiles->GetTileWidth(), th = pTiles->GetTileHeight();
        // Example: with tw 32, x 100 and B.x 35, moving right gives 135 / 32 - 1 = 3. Moving left
        // with B.w 30 gives 165 / 32 + 2 = 7.
        const int Column =
            P.x_vel > 0 ? (static_cast<int>(P.x) + B.x) / tw - 1 : (static_cast<int>(P.x) + B.x + B.w) / tw + 2;
        if (Column >= 0)
        {
            const int Top = (static_cast<int>(P.y) + B.y) / th;
            // End is one past the row holding the box's bottom edge. Example: y 0, B.y 7, B.h 93
            // and th 32 test rows 0 to 3.
            const int End = (static_cast<int>(P.y) + B.y + B.h) / th + 1;
            for (int Row = Top; Row < End && !Allowed; ++Row)
                Allowed = L->IsSolid(Column, Row);
        }
    }
    if (Allowed)
    {
        const float JumpVel = Settings.JumpVel;
        // This only raises the upward speed, since up is negative; a character already rising
        // faster than JumpVel keeps its speed.
        if (P.y_vel > -JumpVel)
            P.y_vel = -JumpVel;
        Char.UpdateFlags |= ENTITY_POSITION;
    }
    // Every pressed up key, even one whose jump was refused, resets the animation: idle without a
    // running jetpack, jetpack otherwise.
    const Point2D* pJet = Char.GetAcc().GetAcc("jetpack");
    cAnimInstance& Anim = Char.GetAnimation();
    if (!pJet || (pJet->x == 0 && pJet->y == 0))
    {
        // With no list, SetAnim stores the name and zeroes length and elapsed time, so the idle
        // length must be set again after it.
        Anim.SetAnim(CHAR_ANIM_IDLE, nullptr);
        Anim.SetTime(CHAR_IDLE_LENGTH, 0.0f);
    }
    else
        Anim.SetAnim(CHAR_ANIM_JETPACK, nullptr);
    Char.UpdateFlags |= ENTITY_ANIMATION;
    return false;
}

bool CharMouse(cChar& Char, sMouseState& Mouse, Uint8 Action, Uint8 Buttons, float dx, float dy,
               const sMotionSettings& Settings)
{
    // A dying character's mouse is ignored. A dead one asks to respawn with any action except a
    // release.
    if (Char.IsDead())
        return Char.GetAnimation().GetName() == CHAR_ANIM_DEAD && Action != MOUSE_RELEASED;
    // In double precision, so that no finite vector's length underflows
    // or overflows; a vector too short to point anywhere is no aim.
    const double Length = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
    // The comparison is negated so that a NaN length also counts as no aim.
    const bool Zero = !(Length >= MIN_AIM_LENGTH);
    const double ux = Zero ? 0.0 : dx / Length, uy = Zero ? 0.0 : dy / Length;
    if (Buttons & MOUSE_BUTTON_LEFT)
    {
        // Motion keeps the button held only if it already was; a press starts holding, and every
        // other action lets go.
        const bool Held = Action == MOUSE_PRESSED || (Action == MOUSE_MOTION && Mouse.LeftPressed);
        // Releasing on a zero aim means that a held fire button always carries a unit aim vector.
        if (!Held || Zero)
            Mouse.LeftPressed = false;
        else
        {
            Mouse.LeftPressed = true;
            Mouse.cosv = static_cast<float>(ux);
            Mouse.sinv = static_cast<float>(uy);
        }
    }
    if (Buttons & MOUSE_BUTTON_RIGHT)
    {
        const float J = Settings.Jetpack;
        // The jetpack acceleration is created on first use and afterwards only zeroed; a zero
        // vector means off.
        Point2D* pJet = Char.GetAcc().GetAcc("jetpack");
        if (!pJet)
            pJet = Char.GetAcc().AddAcc("jetpack");
        // On or off is read from the vector itself: any nonzero component means on.
        const bool WasOn = pJet->x != 0 || pJet->y != 0;
        const bool On = Action == MOUSE_PRESSED || (Action == MOUSE_MOTION && WasOn);
        sPosition& P = Char.GetPosition();
        cAnimInstance& Anim = Char.GetAnimation();
        if (!On || Zero)
        {
            if (Anim.GetName() == CHAR_ANIM_JETPACK)
            {
                Anim.SetAnim(CHAR_ANIM_IDLE, nullptr);
                Anim.SetTime(CHAR_IDLE_LENGTH, 0.0f);
                P.rot = 0;
                Char.UpdateFlags |= ENTITY_ANIMATION;
            }
            pJet->x = pJet->y = 0;
        }
        else
        {
            // The thrust is J along the unit aim. Example: aim (3, 4) with J 200 gives (120, 160).
            pJet->x = static_cast<float>(ux * J);
            pJet->y = static_cast<float>(uy * J);
            P.rot = static_cast<float>(GetAngle(static_cast<float>(ux), static_cast<float>(uy)) + QUARTER_TURN);
            if (Anim.GetName() != CHAR_ANIM_JETPACK)
            {
                Anim.SetAnim(CHAR_ANIM_JETPACK, nullptr);
                Char.UpdateFlags |= ENTITY_ANIMATION;
            }
        }
        // Position is flagged for every right-button message, since thrust or rotation may have
        // changed.
        Char.UpdateFlags |= ENTITY_POSITION;
    }
    return false;
}

Uint8 StepChar(cChar& Char, const bool (&Keys)[KEY_MAX], const sMouseState& Mouse, float Elapsed,
               const sMotionSettings& Settings, cCharFire& Fire)
{
    sPosition& P = Char.GetPosition();
    const SDL_Rect& B = Char.GetBinding();
    cLevel* L = P.pLevel;
    Uint8 Result = 0;

    // This snapshot of position and animation name from before the step feeds the change flags at
    // the end.
    sPosition Old = P;
    const std::string OldAnim = Char.GetAnimation().GetName();
    if (!L)
        return 0;
    const bool InAir = L->InAir(Char);
    // Old is extrapolated over Elapsed the way a client would do it, so only motion beyond that
    // prediction is reported.
    Old.Update(Elapsed);

    const Point2D Acc = Char.GetAcc().GetResult();
    P.x_acc = Acc.x;
    P.y_acc = Acc.y;
    // On the ground a downward pull is dropped, and under a ceiling an upward one, so neither
    // pushes into the tile.
    if (!InAir && P.y_acc > 0)
        P.y_acc = 0;
    if (L->CloseCeiling(Char) && P.y_acc < 0)
        P.y_acc = 0;

    cAnimInstance& Anim = Char.GetAnimation();
    Anim.SetElapsed(Anim.GetElapsed() + Elapsed);
    // The elapsed time wraps by whole lengths, so a long Elapsed passes several loops. Example:
    // length 500 and elapsed 1200 become 700, then 200. A zero length ends the loop, and dying
    // becomes dead starting at time 0.
    while (Anim.GetLength() > 0 && Anim.GetElapsed() >= Anim.GetLength())
    {
        Anim.SetElapsed(Anim.GetElapsed() - Anim.GetLength());
        if (Anim.GetName() == CHAR_ANIM_DYING)
        {
            Anim.SetAnim(CHAR_ANIM_DEAD, nullptr);
            Anim.SetTime(DEAD_LENGTH, 0.0f);
        }
    }

    const bool Left = Keys[KEY_LEFT], Right = Keys[KEY_RIGHT];
    // With no walking key on the ground the character stops at once; in the air it keeps its
    // sideways speed.
    if (!Left && !Right && !InAir)
    {
        P.x_acc = 0;
        P.x_vel = 0;
    }

    if (!Char.IsDead())
    {
        if (Left || Right)
        {
            const float w = Settings.WalkSpeed;
            if (Right && !Left)
                P.Direction = DIRECTION_RIGHT;
            else if (Left && !Right)
                P.Direction = DIRECTION_LEFT;
            // Walking only enforces a minimum speed in the facing direction, so faster motion such
            // as a jetpack's is kept. With both keys held the last direction stays.
            if (P.Direction == DIRECTION_RIGHT)
            {
                if (P.x_vel < w)
                    P.x_vel = w;
            }
            else if (P.x_vel > -w)
                P.x_vel = -w;
            // Only idle animations switch to walking, so a jetpack or other animation keeps
            // playing while walking.
            if (Anim.GetName() == CHAR_ANIM_IDLE || Anim.GetName() == CHAR_ANIM_IDLE1)
                Anim.SetAnim(CHAR_ANIM_WALK, nullptr);
        }
        else if (Anim.GetName() == CHAR_ANIM_WALK)
        {
            Anim.SetAnim(CHAR_ANIM_IDLE, nullptr);
            Anim.SetTime(CHAR_IDLE_LENGTH, 0.0f);
        }
        if (Mouse.LeftPressed && Char.GetInventory().GetSelectedWeapon())
        {
            Fire.Fire(Result);
            if (P.pLevel != L)
            {
                // The fire script moved the character: it stays where it was put.
                L = P.pLevel;
                Elapsed = 0;
            }
        }
    }

    // Animations are compared by name, so restarting the same animation is not reported here.
    if (Anim.GetName() != OldAnim)
        Result |= ENTITY_ANIMATION;

    bool WallLeft = false;
    // Wall contact removes only the speed and pull toward the wall; motion away from it stays.
    if (L && L->CloseWall(Char, &WallLeft))
    {
        if (WallLeft)
        {
            if (P.x_vel < 0)
                P.x_vel = 0;
            if (P.x_acc < 0)
                P.x_acc = 0;
        }
        else
        {
            if (P.x_vel > 0)
                P.x_vel = 0;
            if (P.x_acc > 0)
                P.x_acc = 0;
        }
    }

    if (L)
        L->CheckTriggers(Char, Elapsed);
    if (P.pLevel != L)
    {
        // A trigger script moved the character: it stays where it was put.
        L = P.pLevel;
        Elapsed = 0;
    }

    if (L)
    {
        // The box is placed half a pixel off the hit tile's edge, and that axis stops. Example: tw
        // 32, CS.x 5, B.x 35, B.w 30 with BOUND_LEFT give x = 160 - 65 - 0.5 = 94.5.
        const sCollisionStats CS = L->Collision(Char, Elapsed);
        const cTileSet* pTiles = L->GetTileSet();
        if (CS.Collision && pTiles)
        {
            const float tw = pTiles->GetTileWidth(), th = pTiles->GetTileHeight();
            if (CS.Where & BOUND_LEFT)
            {
                P.x = CS.x * tw - (B.x + B.w) - 0.5f;
                P.x_acc = P.x_vel = 0;
            }
            if (CS.Where & BOUND_RIGHT)
            {
                P.x = (CS.x + 1) * tw - B.x + 0.5f;
                P.x_acc = P.x_vel = 0;
            }
            if (CS.Where & BOUND_TOP)
            {
                P.y = CS.y * th - (B.y + B.h) - 0.5f;
                P.y_acc = P.y_vel = 0;
            }
            if (CS.Where & BOUND_BOTTOM)
            {
                P.y = (CS.y + 1) * th - B.y + 0.5f;
                P.y_acc = P.y_vel = 0;
            }
        }
    }

    // The move runs after the collision fixes, so a zeroed axis stays still for this frame.
    P.Update(Elapsed);

    if (P.pLevel)
    {
        // Only x is clamped: the box's left edge to 0 and its right edge to the level's pixel
        // width.
        const float Width = static_cast<float>(P.pLevel->GetPxWidth());
        if (B.x + P.x < 0)
        {
            P.x = -B.x;
            P.x_acc = P.x_vel = 0;
        }
        else if (B.x + P.x + B.w > Width)
        {
            P.x = Width - B.x - B.w;
            P.x_acc = P.x_vel = 0;
        }
    }

    // The comparison is against the extrapolated Old, so a steady fall or flight adds no
    // ENTITY_POSITION.
    if (P != Old)
        Result |= ENTITY_POSITION;
    return Result;
}

#endif
