#include "Level.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "GameHost.h"
#include "framework/Geometry.h"
#include "framework/Logger.h"

namespace
{
// Pixel coordinates are truncated into this range before the integer grid
// arithmetic, so a far-off position cannot overflow it.
constexpr Sint64 MAX_GRID_COORD = Sint64(1) << 40;

// Truncation towards zero, defined for every float.
Sint64 Trunc(float v)
{
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<float>(MAX_GRID_COORD))
        return MAX_GRID_COORD;
    if (v <= -static_cast<float>(MAX_GRID_COORD))
        return -MAX_GRID_COORD;
    return static_cast<Sint64>(v);
}

bool HasHorizontal(Uint8 Where)
{
    return (Where & BOUND_XWALL) != 0;
}

bool HasVertical(Uint8 Where)
{
    return (Where & BOUND_YWALL) != 0;
}

// The cells [x0, x1] x [y0, y1] reach past the grid: the border's faces
// (the side of the grid beyond the box) are hit at Time.
bool BorderHit(sCollisionStats& Result, Sint64 x0, Sint64 x1, Sint64 y0, Sint64 y1, Sint64 Width, Sint64 Height,
               float Time)
{
    if (x0 >= 0 && x1 <= Width - 1 && y0 >= 0 && y1 <= Height - 1)
        return false;
    if (x0 < 0)
    {
        Result.Where |= BOUND_RIGHT;
        Result.x = -1;
    }
    else if (x1 > Width - 1)
    {
        Result.Where |= BOUND_LEFT;
        Result.x = static_cast<Sint16>(Width);
    }
    if (y0 < 0)
    {
        Result.Where |= BOUND_BOTTOM;
        Result.y = -1;
    }
    else if (y1 > Height - 1)
    {
        Result.Where |= BOUND_TOP;
        Result.y = static_cast<Sint16>(Height);
    }
    Result.Collision = true;
    Result.Time = Time;
    return true;
}

// The first solid cell beyond a crossed grid line whose neighbour on the
// mover's side is free: Line is the column (Horizontal) or row of the
// cells, [Lo, Hi] their range along it, all inside the grid. Vel is the
// speed across the line; 0 is a hit without a face.
void ScanCells(const cLevel& Level, bool Horizontal, Sint64 Line, Sint64 Lo, Sint64 Hi, float Vel, float Time,
               sCollisionStats& Result)
{
    for (Sint64 i = Lo; i <= Hi; ++i)
    {
        const int x = static_cast<int>(Horizontal ? Line : i);
        const int y = static_cast<int>(Horizontal ? i : Line);
        if (!Level[x][y].IsSolid())
            continue;
        if (Vel != 0.0f)
        {
            const int Back = Vel > 0.0f ? -1 : 1; // towards the mover
            if (Horizontal ? Level.IsSolid(x + Back, y) : Level.IsSolid(x, y + Back))
                continue;
            if (Horizontal)
                Result.Where |= Vel > 0.0f ? BOUND_LEFT : BOUND_RIGHT;
            else
                Result.Where |= Vel > 0.0f ? BOUND_TOP : BOUND_BOTTOM;
        }
        else
            g_Logger << "WHAT THEM HELLZ?\n";
        // The blocked axis keeps the cell of its own hit.
        if (Horizontal || !HasHorizontal(Result.Where))
            Result.x = static_cast<Sint16>(x);
        if (!Horizontal || !HasVertical(Result.Where))
            Result.y = static_cast<Sint16>(y);
        if (!Result.Collision)
        {
            Result.Collision = true;
            Result.Time = Time;
        }
        return;
    }
}

#ifdef TAVRUNE_SERVER
// IsSolid for cells computed in wide integers: far outside is solid too.
bool SolidAt(const cLevel& Level, Sint64 x, Sint64 y)
{
    if (x < 0 || y < 0 || x >= Level.GetWidth() || y >= Level.GetHeight())
        return true;
    return Level.IsSolid(static_cast<int>(x), static_cast<int>(y));
}
#endif
} // namespace

void GetAbsBinding(const sPosition& Pos, const SDL_Rect& Bindings, float* Char)
{
    Char[0] = Pos.x + Bindings.x;
    Char[1] = Char[0] + Bindings.w;
    Char[2] = Pos.y + Bindings.y;
    Char[3] = Char[2] + Bindings.h;
}

int cLevel::GetPxWidth() const
{
    return m_pTileSet ? GetWidth() * m_pTileSet->GetTileWidth() : 0;
}

int cLevel::GetPxHeight() const
{
    return m_pTileSet ? GetHeight() * m_pTileSet->GetTileHeight() : 0;
}

void cLevel::Resize(int w, int h)
{
    m_Tile.assign(w > 0 ? w : 0, std::vector<sTile>(h > 0 ? h : 0));
}

cTrigger& cLevel::AddTrigger(const cTrigger& Trigger)
{
    m_Triggers.push_back(Trigger);
    return m_Triggers.back();
}

bool cLevel::IsSolid(int x, int y) const
{
    if (x < 0 || y < 0 || x >= GetWidth() || y >= GetHeight())
        return true;
    return m_Tile[x][y].IsSolid();
}

sCollisionStats cLevel::Collision(const cEntity& Entity, float Elapse) const
{
    sCollisionStats Result;
    if (!m_pTileSet)
        return Result;
    sPosition Pos = Entity.GetPosition();
    const SDL_Rect& Box = Entity.GetBinding();
    if (Pos.x_vel == 0.0f && Pos.x_acc == 0.0f && Pos.y_vel == 0.0f && Pos.y_acc == 0.0f)
        return Result;

    const Sint64 TW = m_pTileSet->GetTileWidth();
    const Sint64 TH = m_pTileSet->GetTileHeight();
    if (TW == 0 || TH == 0)
        return Result;
    const Sint64 Width = GetWidth();
    const Sint64 Height = GetHeight();

    float E[4];
    GetAbsBinding(Pos, Box, E);
    const float A[4] = {Pos.x_acc, Pos.x_acc, Pos.y_acc, Pos.y_acc};
    const Uint8 S[4] = {BOUND_LEFT, BOUND_RIGHT, BOUND_TOP, BOUND_BOTTOM};
    // The edges where the movement code puts them at the end of the span
    // (one Update over all of it, in floats): a line that the solved time
    // puts at or just past the end, by rounding or exactly, is reached all
    // the same, and an edge left on a line beyond it would count the line as
    // crossed next time and sink into the tiles behind it.
    sPosition EndPos = Pos;
    EndPos.Update(Elapse);
    float End[4];
    GetAbsBinding(EndPos, Box, End);
    float Now = 0.0f;

    while (Now < Elapse)
    {
        Sint64 L[4] = {(Trunc(E[0]) / TW) * TW, (Trunc(E[1]) / TW + 1) * TW, (Trunc(E[2]) / TH) * TH,
                       (Trunc(E[3]) / TH + 1) * TH};
        const float V[4] = {Pos.x_vel, Pos.x_vel, Pos.y_vel, Pos.y_vel};
        // A left or top edge on a grid line, heading left or up, meets the
        // next line a tile further on: the line it sits on never counts (its
        // crossing time is 0), so looking at that line again would let a step
        // of more than a tile left or up pass the tiles beyond it, as a step
        // right or down never does.
        for (int i = 0; i < 4; i += 2)
            if (E[i] == static_cast<float>(L[i]) && (V[i] < 0.0f || (V[i] == 0.0f && A[i] < 0.0f)))
                L[i] -= i == 0 ? TW : TH;

        Uint8 Which = 0;
        float Step = -1.0f;
        Uint8 AtEnd = 0;  // lines reached only at the end of the span
        for (int i = 0; i < 4; ++i)
        {
            if (i < 2 ? HasHorizontal(Result.Where) : HasVertical(Result.Where))
                continue;
            const float t = static_cast<float>(::Collision(E[i], V[i], A[i], static_cast<double>(L[i])));
            // The whole span, not what remains of it: as the movement code expects.
            if (!(t > 0.0f && t < Elapse))
            {
                // Left and top edges look at the line at or before them, the
                // others at the next one; an edge on its line stays as it is.
                const float Line = static_cast<float>(L[i]);
                if (i % 2 == 0 ? Line < E[i] && End[i] <= Line : End[i] >= Line)
                    AtEnd |= S[i];
                continue;
            }
            if (Step < 0.0f || t < Step)
            {
                Which = S[i];
                Step = t;
            }
            else if (t == Step)
                Which |= S[i];
        }
        if (Step < 0.0f && AtEnd)
        {
            Which = AtEnd;
            Step = Elapse - Now;
        }
        if (Step < 0.0f)
            return Result;

        // A long span's clock may be too coarse for a crossing just ahead:
        // the sweep goes on as long as the edges still move.
        const bool ClockStands = !(Now + Step > Now);
        const float Before[4] = {E[0], E[1], E[2], E[3]};
        Pos.Update(Step);
        GetAbsBinding(Pos, Box, E);
        if (ClockStands && std::equal(E, E + 4, Before))
        {
            // Neither moves: the copy is pushed on by the least step of its
            // coordinates across the lines it meets, or the same crossing
            // would come back for ever.
            if (HasHorizontal(Which))
                Pos.x = std::nextafter(Pos.x, (V[0] != 0.0f ? V[0] : A[0]) > 0.0f ? HUGE_VALF : -HUGE_VALF);
            if (HasVertical(Which))
                Pos.y = std::nextafter(Pos.y, (V[2] != 0.0f ? V[2] : A[2]) > 0.0f ? HUGE_VALF : -HUGE_VALF);
            GetAbsBinding(Pos, Box, E);
        }

        const float Time = Now + Step;
        if (HasHorizontal(Which))
        {
            // The column beyond the crossed line, over the rows the box covers.
            const Sint64 X = (Which & BOUND_LEFT) ? L[0] / TW - 1 : L[1] / TW;
            const Sint64 y0 = Trunc(E[2]) / TH, y1 = Trunc(E[3]) / TH;
            if (!BorderHit(Result, X, X, y0, y1, Width, Height, Time))
                ScanCells(*this, true, X, y0, y1, Pos.x_vel, Time, Result);
        }
        if (HasVertical(Which))
        {
            // The row beyond the crossed line, over the columns the box covers.
            const Sint64 Y = (Which & BOUND_TOP) ? L[2] / TH - 1 : L[3] / TH;
            const Sint64 x0 = Trunc(E[0]) / TW, x1 = Trunc(E[1]) / TW;
            if (!BorderHit(Result, x0, x1, Y, Y, Width, Height, Time))
                ScanCells(*this, false, Y, x0, x1, Pos.y_vel, Time, Result);
        }

        if (HasHorizontal(Result.Where) && HasVertical(Result.Where))
            return Result;
        Now += Step;
    }
    return Result;
}

#ifdef TAVRUNE_SERVER
void cLevel::CheckTriggers(cEntity& Entity, float Elapsed) const
{
    if (m_Triggers.empty())
        return;
    // Only the triggers held when the check began: a script may add more
    // (the list keeps every element in place), which wait for the next check.
    const auto Last = std::prev(m_Triggers.end());
    for (auto It = m_Triggers.begin();; ++It)
    {
        const cTrigger& Trigger = *It;
        if (Trigger.Collision(Entity, Elapsed) >= 0.0f)
        {
            cGameHost::GetSingleton().Trigger(Entity, Trigger.GetScriptFunction());
            if (Entity.GetPosition().pLevel != this)
                return;
        }
        if (It == Last)
            return;
    }
}

bool cLevel::InAir(const cEntity& Entity) const
{
    if (!m_pTileSet)
        return true;
    const Sint64 TW = m_pTileSet->GetTileWidth(), TH = m_pTileSet->GetTileHeight();
    float E[4];
    GetAbsBinding(Entity.GetPosition(), Entity.GetBinding(), E);
    const Sint64 Y = Trunc(E[3] + 1.0f) / TH;
    for (Sint64 x = Trunc(E[0]) / TW; x <= Trunc(E[1]) / TW; ++x)
        if (SolidAt(*this, x, Y))
            return false;
    return true;
}

bool cLevel::CloseCeiling(const cEntity& Entity) const
{
    if (!m_pTileSet)
        return false;
    const Sint64 TW = m_pTileSet->GetTileWidth(), TH = m_pTileSet->GetTileHeight();
    float E[4];
    GetAbsBinding(Entity.GetPosition(), Entity.GetBinding(), E);
    const Sint64 Y = Trunc(E[2]) / TH - 1;
    for (Sint64 x = Trunc(E[0]) / TW; x <= Trunc(E[1]) / TW; ++x)
        if (SolidAt(*this, x, Y))
            return true;
    return false;
}

bool cLevel::CloseWall(const cEntity& Entity, bool* pLeft) const
{
    if (!m_pTileSet)
        return false;
    const Sint64 TW = m_pTileSet->GetTileWidth(), TH = m_pTileSet->GetTileHeight();
    float E[4];
    GetAbsBinding(Entity.GetPosition(), Entity.GetBinding(), E);
    const Sint64 XL = Trunc(E[0]) / TW - 1;
    const Sint64 XR = Trunc(E[1]) / TW + 1;
    const bool NearLeft = E[0] - static_cast<float>((XL + 1) * TW) < 1.0f;
    const bool NearRight = static_cast<float>(XR * TW) - E[1] < 1.0f;
    if (!NearLeft && !NearRight)
        return false;
    for (Sint64 Row = Trunc(E[2]) / TH; Row <= Trunc(E[3]) / TH; ++Row)
    {
        if (NearLeft && SolidAt(*this, XL, Row))
        {
            if (pLeft)
                *pLeft = true;
            return true;
        }
        if (NearRight && SolidAt(*this, XR, Row))
        {
            if (pLeft)
                *pLeft = false;
            return true;
        }
    }
    return false;
}
#endif
