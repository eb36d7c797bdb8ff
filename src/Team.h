#ifndef TV_WORLD_TEAM_H
#define TV_WORLD_TEAM_H

#include <SDL/SDL.h>

#include <list>
#include <string>

class cChar;

// A team: its number selects its colour and default name. A character
// belongs to at most one team, and its GetTeam names that team. Members
// are held by address, so a member must neither move nor die while it
// belongs to the team.
class cTeam
{
public:
    using const_iterator = std::list<cChar*>::const_iterator;

    cTeam(const std::string& Name, int Index) : m_Name(Name), m_Index(Index) {}
    // Copies take name, index and member list; the members still name the
    // original, so a copy changes no membership, not even when destroyed.
    cTeam(const cTeam&) = default;
    cTeam& operator=(const cTeam&) = default;
    // Every member that names this team is left without one.
    ~cTeam();

    const std::string& GetName() const { return m_Name; }
    int GetIndex() const { return m_Index; }
    int NumMembers() const { return static_cast<int>(m_Members.size()); }
    const_iterator begin() const { return m_Members.begin(); }
    const_iterator end() const { return m_Members.end(); }

    std::string GetColouredName() const;
    // Moves Char here from its old team; nothing when it is a member.
    void AddChar(cChar& Char);
    // Only when Char belongs to this team: it leaves and has no team.
    void RemoveChar(cChar& Char);
    // The sum of the members' scores, wide enough for any member count.
    Sint64 TeamScore() const;

private:
    std::string m_Name;
    int m_Index;
    std::list<cChar*> m_Members; // in joining order
};

// The teams of a match, in index order. Each program holds one; no lock of
// its own: in the server every caller holds the world lock.
class cTeamManager
{
public:
    using iterator = std::list<cTeam>::iterator;
    using const_iterator = std::list<cTeam>::const_iterator;

    cTeamManager() = default;
    // Characters hold the addresses of these teams.
    cTeamManager(const cTeamManager&) = delete;
    cTeamManager& operator=(const cTeamManager&) = delete;

    int GetNumTeams() const { return static_cast<int>(m_Teams.size()); }
    iterator begin() { return m_Teams.begin(); }
    iterator end() { return m_Teams.end(); }
    const_iterator begin() const { return m_Teams.begin(); }
    const_iterator end() const { return m_Teams.end(); }
    // The team at that position; end() when out of range.
    iterator GetTeam(int Index);
    const_iterator GetTeam(int Index) const;

    // Removes teams from the back (their members lose their team), then
    // appends "<colour> Team", from index 8 on with " #" and Index / 8. A
    // count above MAX_TEAMS is refused with a log line (false).
    bool SetNumTeams(unsigned NumTeams);
    // The team with the fewest members, the first on ties; null without
    // teams. The server then puts the character into it through the
    // program's JoinTeam, which tells every client; the client only asks.
    cTeam* AutoAssign(cChar& Char);

    // A negative count from a setting or a message arrives as billions of
    // teams; no match needs more than this.
    static constexpr unsigned MAX_TEAMS = 32;

private:
    std::list<cTeam> m_Teams; // entries keep their addresses
};

#endif
