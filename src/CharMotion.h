#ifndef TV_WORLD_CHARMOTION_H
#define TV_WORLD_CHARMOTION_H

#include <SDL/SDL.h>

#include "Protocol.h"

class cChar;

// How a player's character moves: what its keys and mouse change at once
// (direction, jump and wall jump, aim, jetpack) and one frame's step
// (walking, stopping, walls, tile collision, level bounds). Only the
// server moves characters; a client draws each where the server's last
// state and its extrapolation put it, so the client build has none of it.
// Every call comes from the thread that changes the world, holding the
// server's world lock, like the world model's other operations.
#ifdef TAVRUNE_SERVER

// The numbers the movement reads; the program fills them from its settings.
struct sMotionSettings
{
    float WalkSpeed = 0.0f;  // px/s
    float JumpVel = 0.0f;    // px/s, upward
    float Jetpack = 0.0f;    // px/s/s, the jetpack's thrust
};

// A player's mouse as its messages leave it.
struct sMouseState
{
    bool LeftPressed = false;        // the fire button is held
    float cosv = 0.0f, sinv = 0.0f;  // unit aim vector toward the mouse
};

// Firing the selected weapon runs its script and sends messages, which the
// program does: the step calls Fire while the fire button is held and a
// weapon is selected. Fire may OR ENTITY_ANIMATION into Result.
class cCharFire
{
public:
    virtual void Fire(Uint8& Result) = 0;

protected:
    ~cCharFire() = default;
};

// A move request: records Pressed for Key in Keys and, for a character in
// a level, turns and jumps it. Keys outside KEY_LEFT..KEY_USE change
// nothing. True when a dead character's player asks to come back (the
// program respawns it).
bool CharKey(cChar& Char, bool (&Keys)[KEY_MAX], Sint32 Key, bool Pressed, const sMotionSettings& Settings);

// A mouse request (MOUSE_ACTION, MOUSE_BUTTON bits, aim vector dx, dy from
// the character toward the cursor): aims and holds the fire button, and
// switches and points the jetpack. True as for CharKey.
bool CharMouse(cChar& Char, sMouseState& Mouse, Uint8 Action, Uint8 Buttons, float dx, float dy,
               const sMotionSettings& Settings);

// Moves Char over Elapsed ms as Keys and Mouse hold it, through its level.
// Returns the ENTITY_FLAGS bits that changed beyond what a client
// extrapolating the last state predicts (ENTITY_POSITION, ENTITY_ANIMATION).
Uint8 StepChar(cChar& Char, const bool (&Keys)[KEY_MAX], const sMouseState& Mouse, float Elapsed,
               const sMotionSettings& Settings, cCharFire& Fire);

#endif

#endif
