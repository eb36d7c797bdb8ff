#include "Entity.h"

#include <cmath>
#include <cstring>

#include "framework/Logger.h"
#include "framework/Util.h"

// Milliseconds between the instants at which Collision compares the boxes.
constexpr int COLLISION_STEP_MS = 5;

// Script arrays shorter than this are no position (elements 0 to 10).
constexpr unsigned SETPOS_MIN_ELEMENTS = 11;
// Rotation and its speed are taken only from arrays longer than this.
constexpr unsigned SETPOS_ROTATION_AFTER = 12;

void sPosition::Update(float Elapsed)
{
    const float t = Elapsed / 1000.0f;
    const float old_x_vel = x_vel;
    const float old_y_vel = y_vel;
    x_vel += x_acc * t;
    y_vel += y_acc * t;
    x += (x_vel + old_x_vel) / 2.0f * t;
    y += (y_vel + old_y_vel) / 2.0f * t;
    rot += rot_vel * t;
    // One remainder gives what subtracting a turn at a time gives, without
    // looping for ever on a huge value.
    if (!std::isfinite(rot))
        rot = 0.0f;
    else if (rot > ROTATION_WRAP)
        rot = std::fmod(rot, ROTATION_WRAP);
}

bool sPosition::operator==(const sPosition& Other) const
{
    return x == Other.x && y == Other.y && x_vel == Other.x_vel && x_acc == Other.x_acc && rot == Other.rot &&
           rot_vel == Other.rot_vel && pLevel == Other.pLevel && Direction == Other.Direction;
}

#ifdef TAVRUNE_SERVER
bool sPosition::Intersect(const sPosition& Pos, float Distance) const
{
    if (pLevel != Pos.pLevel)
        return false;
    const float dx = x - Pos.x;
    const float dy = y - Pos.y;
    return dx * dx + dy * dy <= Distance * Distance;
}
#endif

void sHealth::Update(float Elapsed)
{
    CurrentHP += HPReg * Elapsed / 1000.0f;
    if (CurrentHP > HP)
        CurrentHP = HP;
}

Uint32 GetCurrentColour(const sColourStruct* pColour)
{
    if (!pColour)
        return 0xFFFFFFFF;
    return GetCurrentColour(pColour, GetTime());
}

Uint32 GetCurrentColour(const sColourStruct* pColour, Uint32 Now)
{
    if (!pColour)
        return 0xFFFFFFFF;
    if (Now < pColour->Time1)
        return pColour->Colour1;
    if (Now > pColour->Time2)
        return pColour->Colour2;
    if (pColour->Time2 == pColour->Time1)
        return pColour->Colour1;
    // Time1 <= Now <= Time2 here, so both differences are unsigned-safe.
    const float Span = static_cast<float>(pColour->Time2 - pColour->Time1);
    const float Done = static_cast<float>(Now - pColour->Time1);
    Uint8 Out[4];
    for (int i = 0; i < 4; ++i)
    {
        const float Step = static_cast<float>(pColour->pColour2[i] - pColour->pColour1[i]) / Span * Done;
        Out[i] = static_cast<Uint8>(pColour->pColour1[i] + static_cast<int>(Step));
    }
    Uint32 Result;
    std::memcpy(&Result, Out, sizeof(Result));
    return Result;
}

Point2D* cAccManager::AddAcc(const char* Name)
{
    if (GetAcc(Name))
        return nullptr;
    m_AccList.push_back(sAcceleration{Name, Point2D()});
    return &m_AccList.back().Acceleration;
}

void cAccManager::RemoveAdd(const char* Name)
{
    for (auto it = m_AccList.begin(); it != m_AccList.end(); ++it)
        if (it->Name == Name)
        {
            m_AccList.erase(it);
            return;
        }
}

Point2D* cAccManager::GetAcc(const char* Name)
{
    for (sAcceleration& Acc : m_AccList)
        if (Acc.Name == Name)
            return &Acc.Acceleration;
    return nullptr;
}

Point2D cAccManager::GetResult() const
{
    Point2D Sum;
    for (const sAcceleration& Acc : m_AccList)
        Sum += Acc.Acceleration;
    return Sum;
}

namespace
{
LevelLookupFunc g_LevelLookup = nullptr; // set once by the map manager, read by the main thread

cLevel* FindLevel(const std::string& Name)
{
    return g_LevelLookup ? g_LevelLookup(Name.c_str()) : nullptr;
}

// Box edge on one axis: the float sum truncated towards zero. Kept wide so
// that far-off or non-finite positions cannot overflow the comparisons.
Sint64 BoxEdge(Sint16 Offset, float Pos)
{
    return ZOLT::FloatToInt32(static_cast<float>(Offset) + Pos);
}

// Up to this Elapsed, Collision first asks whether the boxes are too far
// apart to meet at all; beyond it the rounding of many steps adds up.
constexpr float COLLISION_CULL_MAX_MS = 1000.0f;
// Slack of that question in pixels: two truncated edges and the rounding of
// the steps, plus a part of the magnitudes involved for the latter.
constexpr double COLLISION_CULL_SLACK = 3.0;
constexpr double COLLISION_CULL_RELATIVE = 1e-4;

// True when boxes on one axis, at Own and Other with the given offsets and
// sizes, cannot overlap at any instant of T seconds of motion: their gap
// stays wider than either box even if both move towards each other as
// fast as their speed and acceleration allow. Non-finite input: false.
bool FarApart(float Own, float OwnVel, float OwnAcc, Sint16 OwnOffset, Uint16 OwnSize, float Other, float OtherVel,
              float OtherAcc, Sint16 OtherOffset, Uint16 OtherSize, double T)
{
    const double a = static_cast<double>(Own) + OwnOffset, b = static_cast<double>(Other) + OtherOffset;
    const double Reach = (std::fabs(static_cast<double>(OwnVel)) + std::fabs(static_cast<double>(OtherVel))) * T +
                         (std::fabs(static_cast<double>(OwnAcc)) + std::fabs(static_cast<double>(OtherAcc))) * T * T / 2;
    const double Size = OwnSize > OtherSize ? OwnSize : OtherSize;
    const double Slack = COLLISION_CULL_SLACK + COLLISION_CULL_RELATIVE * (std::fabs(a) + std::fabs(b) + Reach);
    const double Gap = std::fabs(a - b) - Reach;
    // A comparison with NaN is false, so non-finite input never culls.
    return Gap > Size + Slack;
}

// Equal edges do not overlap.
bool Overlap(Sint64 a, Sint64 aSize, Sint64 b, Sint64 bSize)
{
    return (a > b && b + bSize > a) || (b > a && a + aSize > b);
}
} // namespace

void SetLevelLookup(LevelLookupFunc Func)
{
    g_LevelLookup = Func;
}

float cEntity::Collision(const cEntity& Entity, float Elapsed) const
{
    if (m_Position.pLevel != Entity.m_Position.pLevel)
        return -1.0f;
    sPosition Own = m_Position;
    sPosition Other = Entity.m_Position;
    const SDL_Rect& OwnBox = m_BoundRect;
    const SDL_Rect& OtherBox = Entity.m_BoundRect;
    // Most pairs a projectile is checked against are far apart: answered
    // without the steps, which give the same answer for them.
    if (Elapsed <= COLLISION_CULL_MAX_MS)
    {
        const double T = static_cast<double>(Elapsed) / 1000.0;
        if (FarApart(Own.x, Own.x_vel, Own.x_acc, OwnBox.x, OwnBox.w, Other.x, Other.x_vel, Other.x_acc, OtherBox.x,
                     OtherBox.w, T) ||
            FarApart(Own.y, Own.y_vel, Own.y_acc, OwnBox.y, OwnBox.h, Other.y, Other.y_vel, Other.y_acc, OtherBox.y,
                     OtherBox.h, T))
            return -1.0f;
    }
    // Counted in whole steps: a float time would stop growing on a huge
    // Elapsed.
    for (Sint64 Step = 0; static_cast<float>(Step * COLLISION_STEP_MS) < Elapsed; ++Step)
    {
        const bool Horizontal = Overlap(BoxEdge(OwnBox.x, Own.x), OwnBox.w, BoxEdge(OtherBox.x, Other.x), OtherBox.w);
        const bool Vertical = Overlap(BoxEdge(OwnBox.y, Own.y), OwnBox.h, BoxEdge(OtherBox.y, Other.y), OtherBox.h);
        if (Horizontal && Vertical)
            return static_cast<float>(Step * COLLISION_STEP_MS);
        Own.Update(COLLISION_STEP_MS);
        Other.Update(COLLISION_STEP_MS);
    }
    return -1.0f;
}

void cEntity::SetSize(Uint16 w, Uint16 h)
{
    m_BoundRect.w = w;
    m_BoundRect.h = h;
    m_BoundRect.x = static_cast<Sint16>(-(w / 2));
    m_BoundRect.y = static_cast<Sint16>(-(h / 2));
}

void cEntity::SetStaticPosition(float x, float y, cLevel* pLevel)
{
    m_Position.x = x;
    m_Position.y = y;
    m_Position.pLevel = pLevel;
    m_Position.x_vel = m_Position.y_vel = 0.0f;
    m_Position.x_acc = m_Position.y_acc = 0.0f;
}

Uint8 cEntity::SetPos(const ZOLT::sOp& Position)
{
    if (Position.type != ZOLT::OP_TYPE_ARRAY || Position.pArrayLiteral->Size() < SETPOS_MIN_ELEMENTS)
    {
        g_Logger << "SetPos refused: the position must be an array of at least " << SETPOS_MIN_ELEMENTS
                 << " elements\n";
        return 0;
    }
    const std::vector<ZOLT::sOp>& E = Position.pArrayLiteral->Elements;
    const bool WithRotation = E.size() > SETPOS_ROTATION_AFTER;
    float Num[13];
    const unsigned NumberIndex[] = {0, 1, 2, 3, 4, 5, 9, 10, 11, 12};
    for (unsigned i : NumberIndex)
    {
        if (i > 10 && !WithRotation)
            continue;
        Num[i] = E[i].ToFloat();
        if (!std::isfinite(Num[i]))
        {
            g_Logger << "SetPos refused: element " << i << " is not a finite number\n";
            return 0;
        }
    }

    Uint8 Changed = 0;
    const sPosition Old = m_Position;
    m_Position.x = Num[0];
    m_Position.y = Num[1];
    m_Position.x_vel = Num[2];
    m_Position.y_vel = Num[3];
    m_Position.x_acc = Num[4];
    m_Position.y_acc = Num[5];
    m_Position.pLevel = FindLevel(E[6].ToString());
    m_Position.Direction = static_cast<FACING_DIRECTION>(E[7].ToInt32());
    if (WithRotation)
    {
        m_Position.rot = Num[11];
        m_Position.rot_vel = Num[12];
    }

    const std::string AnimName = E[8].ToString();
    if (AnimName != m_Animation.GetName())
    {
        Changed |= ENTITY_ANIMATION;
        m_Animation.SetAnim(AnimName, nullptr);
    }
    if (Num[9] != m_Animation.GetElapsed())
    {
        Changed |= ENTITY_ANIMATION;
        m_Animation.SetElapsed(Num[9]);
    }
    if (Num[10] != m_Animation.GetLength())
    {
        Changed |= ENTITY_ANIMATION;
        m_Animation.SetLength(Num[10]);
    }
    if (m_Position != Old)
        Changed |= ENTITY_POSITION;
    return Changed;
}

#ifdef TAVRUNE_SERVER
void cEntity::SetFlag(Uint8 Flags)
{
    if (Flags & FLAG_GRAVITY)
        m_Acc.AddAcc("gravity");
    m_Flags |= Flags;
}
#endif
