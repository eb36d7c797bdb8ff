/*
 * Keeps teams and their members in step: cTeam holds member addresses while each character names
 * its team through SetTeam, and AddChar, RemoveChar and the destructor always change both sides
 * together. cTeamManager owns the teams in a list, grows or shrinks it by index, and picks the
 * least-filled team for a new character.
 */
#include "Team.h"

#include <algorithm>

#include "Char.h"
#include "GameHost.h"
#include "PlayerColour.h"
#include "framework/Logger.h"

cTeam::~cTeam()
{
    // Only members that still name this team are reset, so destroying a copy, which shares the
    // member list but is named by no character, leaves every character's team as it was.
    for (auto It = m_Members.rbegin(); It != m_Members.rend(); ++It)
        if ((*It)->GetTeam() == this)
            (*It)->SetTeam(nullptr);
}

std::string cTeam::GetColouredName() const
{
    return "|c" + GetIndexColour(m_Index).GetColourString() + m_Name + "|r";
}

void cTeam::AddChar(cChar& Char)
{
    if (Char.GetTeam() == this)
        return;
    // Leaving the old team first keeps a character in only one member list.
    if (Char.GetTeam())
        Char.GetTeam()->RemoveChar(Char);
    m_Members.push_back(&Char);
    Char.SetTeam(this);
}

void cTeam::RemoveChar(cChar& Char)
{
    if (Char.GetTeam() != this)
        return;
    // The character's team is cleared even when this list does not hold it.
    auto It = std::find(m_Members.begin(), m_Members.end(), &Char);
    if (It != m_Members.end())
        m_Members.erase(It);
    Char.SetTeam(nullptr);
}

Sint64 cTeam::TeamScore() const
{
    Sint64 Sum = 0;
    for (const cChar* pChar : m_Members)
        Sum += pChar->GetScore();
    return Sum;
}

cTeamManager::iterator cTeamManager::GetTeam(int Index)
{
    if (Index < 0 || Index >= GetNumTeams())
        return m_Teams.end();
    return std::next(m_Teams.begin(), Index);
}

cTeamManager::const_iterator cTeamManager::GetTeam(int Index) const
{
    if (Index < 0 || Index >= GetNumTeams())
        return m_Teams.end();
    return std::next(m_Teams.begin(), Index);
}

bool cTeamManager::SetNumTeams(unsigned NumTeams)
{
    if (NumTeams > MAX_TEAMS)
    {
        g_Logger << "Number of teams " << NumTeams << " refused: at most " << MAX_TEAMS << "\n";
        return false;
    }
    // Shrinking destroys the back teams, and their destructors clear their members' team. Growing
    // from 2 to 4 appends indices 2 and 3. An index of PLAYER_COLOUR_COUNT or more gains " #" and
    // Index / PLAYER_COLOUR_COUNT.
    while (m_Teams.size() > NumTeams)
        m_Teams.pop_back();
    while (m_Teams.size() < NumTeams)
    {
        const int Index = GetNumTeams();
        std::string Name = GetIndexName(Index) + " Team";
        if (Index >= PLAYER_COLOUR_COUNT)
            Name += " #" + std::to_string(Index / PLAYER_COLOUR_COUNT);
        m_Teams.emplace_back(Name, Index);
    }
    return true;
}

cTeam* cTeamManager::AutoAssign(cChar& Char)
{
    cTeam* pSmallest = nullptr;
    for (cTeam& Team : m_Teams)
        if (!pSmallest || Team.NumMembers() < pSmallest->NumMembers())
            pSmallest = &Team;
#ifdef TAVRUNE_SERVER
    if (pSmallest)
        cGameHost::GetSingleton().JoinTeam(Char, pSmallest, -1);
#else
    (void)Char;
#endif
    return pSmallest;
}
