#ifndef TV_WORLD_ENTITY_H
#define TV_WORLD_ENTITY_H

#include <SDL/SDL.h>

#include <list>
#include <string>

#include "Anim.h"
#include "DeDazazoZar/Value.h"
#include "framework/Colour.h"
#include "framework/Geometry.h"

// Every object of the game world is a cEntity. Both programs move entities
// with the same constant-acceleration step (sPosition::Update): the server
// runs the simulation, the client extrapolates what the server reports.

class cLevel;

// Bits of an entity's state: what a state block carries, and in the
// server what changed since the last replication. Bit 2 is not used.
enum ENTITY_FLAGS : Uint8
{
    ENTITY_POSITION = 1,
    ENTITY_ANIMATION = 4,
    ENTITY_BOUNDS = 8,
    ENTITY_HEALTH = 16,
    ENTITY_SCALE = 32,
    ENTITY_COLOUR = 64,
    ENTITY_MINIMAP = 128,
    ENTITY_EVERYTHING = 255,
    ENTITY_MOST = ENTITY_EVERYTHING & ~ENTITY_COLOUR
};

// Fixed underlying type: the value comes from scripts and the network, and
// any byte of it must be a defined value of the type.
enum FACING_DIRECTION : Uint8
{
    DIRECTION_LEFT = 0,
    DIRECTION_RIGHT = 1
};

// One full turn in radians, as the motion step wraps rotations.
constexpr float ROTATION_WRAP = 6.2831855f;

// An entity's motion state.
struct sPosition
{
    float x, y;         // pixels within the level, y downwards
    float x_vel, y_vel; // pixels per second
    float x_acc, y_acc; // pixels per second squared
    float rot;          // radians; a negative value is not wrapped
    float rot_vel;      // radians per second
    cLevel* pLevel;     // null = in no level
    FACING_DIRECTION Direction;

    sPosition(float X = 0.0f, float Y = 0.0f, cLevel* Level = nullptr)
        : x(X), y(Y), x_vel(0.0f), y_vel(0.0f), x_acc(0.0f), y_acc(0.0f), rot(0.0f), rot_vel(0.0f),
          pLevel(Level), Direction(DIRECTION_RIGHT)
    {
    }

    // Advances the motion by Elapsed milliseconds (trapezoidal step).
    void Update(float Elapsed);

    // y_vel and y_acc take no part: the change detection of the server
    // relies on exactly this comparison.
    bool operator==(const sPosition& Other) const;
    bool operator!=(const sPosition& Other) const { return !(*this == Other); }

#ifdef TAVRUNE_SERVER
    // Same level and no farther apart than Distance.
    bool Intersect(const sPosition& Pos, float Distance) const;
#endif
};

// Hit points; living while both HP and CurrentHP are above 0.
struct sHealth
{
    float HP;        // maximum
    float CurrentHP;
    float HPReg;     // per second; negative drains without limit

    sHealth(float Max = 0.0f, float Current = 0.0f, float Reg = 0.0f) : HP(Max), CurrentHP(Current), HPReg(Reg) {}

    void Update(float Elapsed);
};

// A colour that changes over time: Colour1 until Time1, Colour2 from
// Time2, blended in between. Each colour's bytes in memory order are red,
// green, blue, alpha.
struct sColourStruct
{
    union
    {
        Uint32 Colour1;
        struct
        {
            Uint8 Red1, Green1, Blue1, Alpha1;
        };
        Uint8 pColour1[4];
    };
    Uint32 Time1; // GetTime() milliseconds
    union
    {
        Uint32 Colour2;
        struct
        {
            Uint8 Red2, Green2, Blue2, Alpha2;
        };
        Uint8 pColour2[4];
    };
    Uint32 Time2;

    sColourStruct() : Colour1(0xFFFFFFFF), Time1(0), Colour2(0xFFFFFFFF), Time2(1) {}
};

// The colour at GetTime(); opaque white for null.
Uint32 GetCurrentColour(const sColourStruct* pColour);
// The colour at the moment Now; times compare as unsigned 32-bit numbers.
Uint32 GetCurrentColour(const sColourStruct* pColour, Uint32 Now);

enum MINIMAP_TYPE : Uint8
{
    MINIMAP_NONE = 0, // not shown
    MINIMAP_PLAYER = 1,
    MINIMAP_QUEST = 2
};

struct sMiniMapDisplay
{
    Uint8 Type = MINIMAP_NONE; // MINIMAP_TYPE
    GL_Colour Colour{1.0f, 1.0f, 1.0f, 1.0f};
};

// Named accelerations whose sum drives an entity. Names in use: "gravity"
// and "jetpack". Names compare exactly.
class cAccManager
{
public:
    struct sAcceleration
    {
        std::string Name;
        Point2D Acceleration; // pixels per second squared
    };

    // Appends (0, 0) under Name; null and no change when the name exists.
    Point2D* AddAcc(const char* Name);
    // Removes the acceleration of that name; nothing when absent.
    void RemoveAdd(const char* Name);
    Point2D* GetAcc(const char* Name);
    // The sum of all vectors; (0, 0) for none.
    Point2D GetResult() const;

private:
    std::list<sAcceleration> m_AccList; // in insertion order
};

// Finds a loaded level by name for SetPos; null when none has that name.
// The map manager installs its look-up while it exists; without one every
// name gives no level.
using LevelLookupFunc = cLevel* (*)(const char* Name);
void SetLevelLookup(LevelLookupFunc Func);

// The base of every world object. Copies copy every field (the
// accelerations and the script value deeply, the animation instance
// without its ownership).
class cEntity
{
public:
    enum FLAGS : Uint8
    {
        FLAG_SOLID = 1,   // collides with the level when standing
        FLAG_GRAVITY = 2  // gets the "gravity" acceleration
    };

    cEntity() = default;
    cEntity(const cEntity&) = default;
    cEntity& operator=(const cEntity&) = default;
    virtual ~cEntity() = default;

    // When, within the next Elapsed milliseconds, the two boxes first
    // touch (tested every 5 ms from 0), or -1. Boxes whose left or top
    // edges are equal do not overlap on that axis, so an entity never
    // touches itself. Neither entity moves.
    virtual float Collision(const cEntity& Entity, float Elapsed) const;
#ifdef TAVRUNE_CLIENT
    // Draws the entity (animation, box when Bindings, health bar) for a
    // camera whose top left is (off_x, off_y).
    virtual void Paint(float off_x, float off_y, bool Bindings);
#endif

    sPosition& GetPosition() { return m_Position; }
    const sPosition& GetPosition() const { return m_Position; }
    Point2D& GetScale() { return m_Scale; }
    const Point2D& GetScale() const { return m_Scale; }
    cAnimInstance& GetAnimation() { return m_Animation; }
    const cAnimInstance& GetAnimation() const { return m_Animation; }
    sColourStruct& GetColour() { return m_ColourStruct; }
    const sColourStruct& GetColour() const { return m_ColourStruct; }
    SDL_Rect& GetBinding() { return m_BoundRect; }
    const SDL_Rect& GetBinding() const { return m_BoundRect; }
    cAccManager& GetAcc() { return m_Acc; }
    const cAccManager& GetAcc() const { return m_Acc; }
    sHealth& GetHealth() { return m_Health; }
    const sHealth& GetHealth() const { return m_Health; }
    sMiniMapDisplay& GetMiniMapDisplay() { return m_MiniMapDisplay; }
    const sMiniMapDisplay& GetMiniMapDisplay() const { return m_MiniMapDisplay; }

    // Sets the box size and centres it on the position (halves truncated).
    void SetSize(Uint16 w, Uint16 h);
    // Puts the entity at rest there; rotation and direction stay.
    void SetStaticPosition(float x, float y, cLevel* pLevel);
    // Takes a script array {x, y, x_vel, y_vel, x_acc, y_acc, level name,
    // direction, animation name, elapsed, length, rot, rot_vel} (rot and
    // rot_vel only from 13 elements on) and returns the ENTITY_FLAGS of what changed. A value that is no
    // array, has fewer than 11 elements or holds a non-finite number is
    // refused with a log line and changes nothing (result 0).
    Uint8 SetPos(const ZOLT::sOp& Position);

#ifdef TAVRUNE_SERVER
    // ORs the bits in; FLAG_GRAVITY first adds the "gravity" acceleration.
    void SetFlag(Uint8 Flags);
    // Clears the bits; the "gravity" acceleration stays.
    void UnsetFlag(Uint8 Flags) { m_Flags &= static_cast<Uint8>(~Flags); }
    Uint8 GetFlags() const { return m_Flags; }

    ZOLT::sOp Array;        // what scripts attach to the entity
    Uint8 UpdateFlags = 0;  // ENTITY_FLAGS changed since the last replication
    bool UpdateTCP = false; // the pending update must go by TCP
#endif

private:
    sPosition m_Position;
    Point2D m_Scale{1.0f, 1.0f};
    cAnimInstance m_Animation; // the server keeps name, length and elapsed only
    sColourStruct m_ColourStruct;
    SDL_Rect m_BoundRect{0, 0, 0, 0}; // collision box, offset from the position
    cAccManager m_Acc;
    sHealth m_Health;
    sMiniMapDisplay m_MiniMapDisplay;
#ifdef TAVRUNE_SERVER
    Uint8 m_Flags = 0; // FLAGS bits
#endif
};

#endif
