#include "Flag.h"

#include <cmath>

#include "App.h"
#include "GameMode.h"
#include "Level.h"
#include "PlayerColour.h"
#include "framework/Util.h"

// Capture the flag. Runs on the main thread under the world lock.

namespace
{
// How near (pixels) a character must come to take or return a flag, and a
// carrier to its own flag to capture.
constexpr float TOUCH_RANGE = 50.0f;
// A dropped flag that nobody touches goes home after this many ms.
constexpr Uint32 IDLE_RETURN_MS = 30000;
// Volume of the flag sounds.
constexpr Uint8 FLAG_VOLUME = 128;

cApp& App() { return cSingleton<cApp>::GetSingleton(); }

// The team index of a character that may take part: teams 0 and 1 only,
// as no other team has a flag to capture at; -1 otherwise.
int FlagTeam(const cChar& Char)
{
    const cTeam* pTeam = Char.GetTeam();
    if (!pTeam || pTeam->GetIndex() < 0 || pTeam->GetIndex() >= static_cast<int>(cModeCaptureTheFlag::NUM_FLAGS))
        return -1;
    return pTeam->GetIndex();
}
}  // namespace

cFlag::cFlag()
{
    SetSize(WIDTH, HEIGHT);
    GetMiniMapDisplay().Type = MINIMAP_QUEST;
}

std::string cFlag::GetColouredName(int Index) const
{
    return "|c" + GetIndexColour(Index).GetColourString() + m_Name + "|r";
}

cModeCaptureTheFlag::cModeCaptureTheFlag() : m_Flags(NUM_FLAGS)
{
    m_Flags[0].GetAnimation().SetAnim("flag_red", nullptr);
    m_Flags[0].SetName("Red Flag");
    m_Flags[1].GetAnimation().SetAnim("flag_blue", nullptr);
    m_Flags[1].SetName("Blue Flag");
}

bool cModeCaptureTheFlag::Set()
{
    // Set twice without Unset would register the flags twice.
    Unset();
    const std::vector<sPosition>& Points = App().GetCurrentMap().GetFlagPoints();
    if (Points.size() < NUM_FLAGS)
        return false;
    for (unsigned i = 0; i < NUM_FLAGS; ++i)
    {
        cFlag& Flag = m_Flags[i];
        Flag.GetPosition() = Points[i];
        if (!Flag.GetPosition().pLevel)
            return false;
        Flag.SetInSpawn(true);
        Flag.SetCarrier(nullptr);
        Flag.GetMiniMapDisplay().Colour = GetIndexColour(static_cast<int>(i));
        App().AddEntity(Flag, ENTITY_POSITION | ENTITY_ANIMATION | ENTITY_MINIMAP, -1, false, 0);
    }
    return true;
}

void cModeCaptureTheFlag::Unset()
{
    for (cFlag& Flag : m_Flags)
    {
        // The match restart has unregistered everything already.
        if (App().GetEntityList()->GetID(&Flag) != ENTITY_ID_NONE)
            App().RemoveEntity(Flag, false);
        Flag.SetCarrier(nullptr);
    }
}

void cModeCaptureTheFlag::ReturnFlag(unsigned Index, cChar* pChar)
{
    if (Index >= NUM_FLAGS)
        return;
    cFlag& Flag = m_Flags[Index];
    const std::vector<sPosition>& Points = App().GetCurrentMap().GetFlagPoints();
    if (Index < Points.size())
        Flag.GetPosition() = Points[Index];
    Flag.SetInSpawn(true);
    // A flag stolen and returned in one pass would otherwise be at home
    // and carried at once.
    Flag.SetCarrier(nullptr);
    if (pChar)
        App().SendChat(Flag.GetColouredName(static_cast<int>(Index)) + " returned by " + pChar->GetColouredName(-1), -1,
                       CHAT_BOARD);
    else
        App().SendChat(Flag.GetColouredName(static_cast<int>(Index)) + " was returned because of 30 seconds of idle",
                       -1, CHAT_BOARD);
}

void cModeCaptureTheFlag::Update(float Elapsed)
{
    for (unsigned i = 0; i < NUM_FLAGS; ++i)
        UpdateFlag(i, Elapsed);
}

void cModeCaptureTheFlag::UpdateFlag(unsigned Index, float Elapsed)
{
    cApp& A = App();
    cFlag& Flag = m_Flags[Index];
    // A flag that Set could not place is not in the world.
    if (A.GetEntityList()->GetID(&Flag) == ENTITY_ID_NONE)
        return;
    const int Team = static_cast<int>(Index);
    sPosition& Pos = Flag.GetPosition();
    sPosition Predicted = Pos;
    Predicted.Update(Elapsed);

    if (!Flag.GetCarrier())
    {
        // Without a level the range test would take every level's entities.
        std::list<sEntity*> Near;
        if (Pos.pLevel)
            Near = A.GetEntityList()->GetLivingEntities(Pos.pLevel, Pos.x, Pos.y, TOUCH_RANGE);
        for (sEntity* pEntry : Near)
        {
            cChar* pChar = dynamic_cast<cChar*>(pEntry->pEntity);
            if (!pChar)
                continue;
            const int CharTeam = FlagTeam(*pChar);
            if (CharTeam < 0)
                continue;
            if (CharTeam == Team)
            {
                if (!Flag.GetInSpawn())
                    ReturnFlag(Index, pChar);
                continue;
            }
            Flag.SetInSpawn(false);
            Flag.SetCarrier(pChar);
            A.SendChat(Flag.GetColouredName(Team) + " was stolen by " + pChar->GetColouredName(-1), -1, CHAT_BOARD);
            A.PlaySound("ctf/getflag.ogg", -1, nullptr, 0.0f, 0.0f, FLAG_VOLUME);
            Pos.rot = 1.0f;
        }
        if (!Flag.GetInSpawn() && !Flag.GetCarrier())
        {
            Fall(Flag, Elapsed);
            if (static_cast<Sint32>(GetTime() - Flag.GetDropTime()) > 0)
                ReturnFlag(Index, nullptr);
        }
    }
    else
    {
        cChar& Carrier = *Flag.GetCarrier();
        if (!Carrier.IsDead() && A.IsConnected(Carrier.GetIndex()))
        {
            Pos = Carrier.GetPosition();
            // The tilt follows the facing in both, so that it alone does
            // not make the position be sent.
            Pos.rot = Predicted.rot = Carrier.GetPosition().Direction == DIRECTION_LEFT ? 1.0f : -1.0f;
            const int Own = FlagTeam(Carrier);
            if (Own >= 0 && m_Flags[Own].GetInSpawn() &&
                Carrier.GetPosition().Intersect(m_Flags[Own].GetPosition(), TOUCH_RANGE))
            {
                const std::vector<sPosition>& Points = A.GetCurrentMap().GetFlagPoints();
                if (Index < Points.size())
                    Pos = Points[Index];
                Flag.SetInSpawn(true);
                Flag.SetCarrier(nullptr);
                A.SendChat(Carrier.GetColouredName(-1) + " captured the " + Flag.GetColouredName(Team), -1,
                           CHAT_BOARD);
                Carrier.SetScore(Carrier.GetScore() + 1);
                A.UpdateStats(Carrier, Carrier.GetIndex(), -1);
                if (!TryWinning(Carrier))
                    A.PlaySound("ctf/capturefanfare.ogg", -1, nullptr, 0.0f, 0.0f, FLAG_VOLUME);
            }
        }
        else
        {
            Flag.SetCarrier(nullptr);
            A.SendChat(Carrier.GetColouredName(-1) + " dropped the flag", -1, CHAT_BOARD);
            Pos.x_acc = 0.0f;
            Pos.y_acc = A.m_CVars.GetNumber("sv_gravity");
            Pos.rot = 0.0f;
            Flag.SetDropTime(GetTime() + IDLE_RETURN_MS);
        }
    }

    if (Pos != Predicted)
        Flag.UpdateFlags |= ENTITY_POSITION;
}

void cModeCaptureTheFlag::Fall(cFlag& Flag, float Elapsed)
{
    sPosition& Pos = Flag.GetPosition();
    const cLevel* pLevel = Pos.pLevel;
    if (!pLevel)
        return;
    float t = Elapsed;
    while (t > 0.0f)
    {
        const sCollisionStats Hit = pLevel->Collision(Flag, t);
        if (!Hit.Collision)
        {
            Pos.Update(t);
            break;
        }
        Pos.Update(Hit.Time);
        t -= std::fabs(Hit.Time);
        if (Hit.Where & (BOUND_LEFT | BOUND_RIGHT | BOUND_TOP))
            Pos.x_vel = Pos.x_acc = 0.0f;
        if (Hit.Where & (BOUND_TOP | BOUND_BOTTOM))
            Pos.y_vel = Pos.y_acc = 0.0f;
        if (Hit.Time == 0.0f)
            break;
    }
    if (pLevel->InAir(Flag))
        Pos.y_acc = cSingleton<cApp>::GetSingleton().m_CVars.GetNumber("sv_gravity");
}
