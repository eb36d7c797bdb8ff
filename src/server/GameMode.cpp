/*
 * Gives the base game-mode defaults and deathmatch scoring. A frag changes the killer's score,
 * then TryWinning compares TotalScore (the team's or the character's own) with the truncated
 * sv_limit and ends the match through the application. The base Update and Frag do nothing, Set
 * always accepts, and Respawn asks the current map for a point of the team.
 */
#include "GameMode.h"

#include <cmath>

#include "App.h"

namespace
{
cApp& App() { return cSingleton<cApp>::GetSingleton(); }
}  // namespace

bool cGameMode::TryWinning(cChar& Char) const
{
    // Compared as a whole number of points: 10.9 asks for 10.
    const double Limit = std::trunc(static_cast<double>(App().m_CVars.GetNumber("sv_limit")));
    // A limit of 0, a negative one or NaN turns winning off.
    if (!(Limit > 0.0))
        return false;
    if (static_cast<double>(TotalScore(Char)) < Limit)
        return false;
    App().Victory(Char);
    return true;
}

long cGameMode::TotalScore(cChar& Char) const
{
    if (!Teamplay())
        return Char.GetScore();
    // Without a team the -1 can never reach a positive limit.
    return Char.GetTeam() ? static_cast<long>(Char.GetTeam()->TeamScore()) : -1;
}

void cGameMode::Update(float) {}
void cGameMode::Frag(cEntity*, cEntity*) {}

sPosition cGameMode::Respawn(int TeamIndex)
{
    return App().GetCurrentMap().Respawn(TeamIndex);
}

bool cGameMode::Set() { return true; }
void cGameMode::Unset() {}

void cModeDMBase::Frag(cEntity* pAttacker, cEntity* pTarget)
{
    cChar* pKiller = dynamic_cast<cChar*>(pAttacker);
    const cChar* pVictim = dynamic_cast<const cChar*>(pTarget);
    if (!pKiller || !pVictim)
        return;
    // Teamless characters count as one team.
    if (pKiller == pVictim || (Teamplay() && pKiller->GetTeam() == pVictim->GetTeam()))
        pKiller->SetScore(pKiller->GetScore() - 1);
    else
    {
        pKiller->SetScore(pKiller->GetScore() + 1);
        TryWinning(*pKiller);
    }
    App().UpdateStats(*pKiller, pKiller->GetIndex(), -1);
}
