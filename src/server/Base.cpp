/*
 * Runs the base mode: two team bases stand on the map's first two flag points and neutral bases on
 * its base points, each registered as an entity. A fragged base passes to the attacking
 * character's team, or to neutral when an NPC fragged it. It is then healed, repainted and resent.
 * When one team keeps bases and the other has none, the first wins. Respawns pick a random base of
 * the player's team, so Set must run before Frag or Respawn.
 */
#include "Base.h"

#include <cstdlib>

#include "App.h"
#include "GameMode.h"
#include "PlayerColour.h"

// The base mode. Runs on the main thread under the world lock.

namespace
{
// The two teams that own bases and can win.
constexpr int BASE_TEAMS = 2;
// Volume of the take-over sound.
constexpr Uint8 CAPTURE_VOLUME = 32;

cApp& App() { return cSingleton<cApp>::GetSingleton(); }
}  // namespace

cBase::cBase()
{
    GetMiniMapDisplay().Type = MINIMAP_QUEST;
    SetSize(WIDTH, HEIGHT);
    RestoreBase();
}

void cBase::RestoreBase()
{
    GetHealth().HP = FULL_HP;
    GetHealth().CurrentHP = FULL_HP;
    GetHealth().HPReg = HP_REGEN;
}

std::string cModeAYBABTU::GetBaseAnim(int Team)
{
    if (Team == 0)
        return "base_red";
    if (Team == 1)
        return "base_blue";
    return "base";
}

void cModeAYBABTU::Paint(cBase& Base)
{
    // Team 0 and 1 get their own animation and index colour; a neutral base (-1) gets the plain
    // animation and a white minimap mark.
    Base.GetAnimation().SetAnim(GetBaseAnim(Base.GetTeam()), nullptr);
    Base.GetMiniMapDisplay().Colour = Base.GetTeam() < 0 ? GL_Colour{1.0f, 1.0f, 1.0f, 1.0f}
                                                         : GetIndexColour(Base.GetTeam());
}

bool cModeAYBABTU::Set()
{
    // Set twice without Unset would leave the registry pointing into the
    // old vector.
    Unset();
    // The team bases come first, so the base at index i belongs to team i.
    m_Bases.assign(BASE_TEAMS, cBase());
    const cMap& Map = App().GetCurrentMap();
    if (Map.GetFlagPoints().size() < static_cast<size_t>(BASE_TEAMS))
        return false;
    for (int i = 0; i < BASE_TEAMS; ++i)
    {
        m_Bases[i].GetPosition() = Map.GetFlagPoints()[i];
        m_Bases[i].SetTeam(i);
    }
    for (const sPosition& Point : Map.GetBasePoints())
    {
        m_Bases.emplace_back();
        m_Bases.back().GetPosition() = Point;
        m_Bases.back().SetTeam(-1);
    }
    // Registered by address: nothing is appended from here on.
    for (cBase& Base : m_Bases)
    {
        // Set fails at the first base without a level; Unset removes the bases already registered.
        if (!Base.GetPosition().pLevel)
            return false;
        Paint(Base);
        Base.RestoreBase();
        App().AddEntity(Base, ENTITY_POSITION | ENTITY_ANIMATION | ENTITY_HEALTH | ENTITY_MINIMAP, -1, false, 0);
    }
    return true;
}

void cModeAYBABTU::Unset()
{
    for (cBase& Base : m_Bases)
        // The match restart has unregistered everything already.
        if (App().GetEntityList()->GetID(&Base) != ENTITY_ID_NONE)
            App().RemoveEntity(Base, false);
    m_Bases.clear();
}

int cModeAYBABTU::BasesLeft(int Team) const
{
    int n = 0;
    for (const cBase& Base : m_Bases)
        if (Base.GetTeam() == Team)
            ++n;
    return n;
}

bool cModeAYBABTU::TryWinning() const
{
    const bool Red = BasesLeft(0) > 0, Blue = BasesLeft(1) > 0;
    // Both teams keeping bases, or neither keeping one, gives no winner.
    if (Red == Blue)
        return false;
    App().TeamVictory(Red ? 0 : 1);
    return true;
}

void cModeAYBABTU::Frag(cEntity* pAttacker, cEntity* pTarget)
{
    cBase* pBase = dynamic_cast<cBase*>(pTarget);
    if (!pAttacker || !pBase)
        return;
    cApp& A = App();
    const int Old = pBase->GetTeam();
    // A neutral base (Old is -1) is named "neutral"; otherwise it is named by its team's coloured
    // name.
    const std::string Whose = Old < 0 ? "neutral" : "of " + A.TeamColouredName(Old) + "'s";
    if (const cChar* pChar = dynamic_cast<const cChar*>(pAttacker))
    {
        // A character without a team makes the base neutral; capturing one's own team's base
        // changes nothing.
        const int New = pChar->GetTeam() ? pChar->GetTeam()->GetIndex() : -1;
        if (New == Old)
            return;
        pBase->SetTeam(New);
        A.SendChat(pChar->GetColouredName(-1) + " took over some " + Whose + " base", -1, CHAT_BOARD);
    }
    else if (dynamic_cast<const cNPC*>(pAttacker))
    {
        pBase->SetTeam(-1);
        A.SendChat("Neutrals took over some " + Whose + " base", -1, CHAT_BOARD);
    }
    // Any other attacker leaves the owner unchanged, but the base is still healed and resent.
    pBase->RestoreBase();
    Paint(*pBase);
    A.UpdateEntity(*pBase, ENTITY_ANIMATION | ENTITY_MINIMAP, -1, false);
    // The take-over sound plays only when the capture did not end the match.
    if (!TryWinning())
        A.PlaySound("base/capturebase.ogg", -1, nullptr, 0.0f, 0.0f, CAPTURE_VOLUME);
}

sPosition cModeAYBABTU::Respawn(int TeamIndex)
{
    std::vector<const cBase*> Own;
    for (const cBase& Base : m_Bases)
        if (Base.GetTeam() == TeamIndex)
            Own.push_back(&Base);
    if (Own.empty())
        return sPosition(0.0f, 0.0f, nullptr);
    // For example, with three own bases and rand() giving 7, index 7 % 3 = 1 is chosen.
    return Own[static_cast<size_t>(std::rand()) % Own.size()]->GetPosition();
}
