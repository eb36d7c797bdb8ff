#include "GameMode.h"

#include "App.h"

bool cGameMode::TryWinning(cChar&) const { return false; }

long cGameMode::TotalScore(cChar& Char) const
{
    if (!Teamplay())
        return Char.GetScore();
    return Char.GetTeam() ? static_cast<long>(Char.GetTeam()->TeamScore()) : -1;
}

void cGameMode::Update(float) {}
void cGameMode::Frag(cEntity*, cEntity*) {}

sPosition cGameMode::Respawn(int TeamIndex)
{
    return cSingleton<cApp>::GetSingleton().GetCurrentMap().Respawn(TeamIndex);
}

bool cGameMode::Set() { return true; }
void cGameMode::Unset() {}
