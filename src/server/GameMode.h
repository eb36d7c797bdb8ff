#ifndef TV_SERVER_GAMEMODE_H
#define TV_SERVER_GAMEMODE_H

#include <string>
#include <vector>

#include "Base.h"
#include "Entity.h"
#include "Flag.h"
#include "framework/Singleton.h"

class cChar;

// The rules of a match. Exactly one mode is current; the server reaches it
// through its mode table. Every operation runs on the main thread (or a
// join thread) under the server's world lock.
class cGameMode
{
public:
    // Ends the match through cApp::Victory when Char's score that counts
    // (TotalScore) has reached sv_limit; true when it did.
    virtual bool TryWinning(cChar& Char) const;
    virtual ~cGameMode() = default;
    virtual std::string Name() const = 0;
    virtual std::string ShortName() const = 0;
    virtual bool Teamplay() const = 0;
    // The team's summed score in a team mode (-1 without a team), else the
    // character's own.
    virtual long TotalScore(cChar& Char) const;
    // Once a frame with the scaled frame milliseconds.
    virtual void Update(float Elapsed);
    // Every death; either pointer may be null (the environment, or a
    // target that is gone).
    virtual void Frag(cEntity* pAttacker, cEntity* pTarget);
    // Where a player of team TeamIndex (-1: none) comes back into play.
    virtual sPosition Respawn(int TeamIndex);
    // False refuses to become current.
    virtual bool Set();
    virtual void Unset();
};

// Deathmatch scoring: a kill of another player character scores 1, a
// suicide or team kill costs 1; nothing else counts.
class cModeDMBase : public cGameMode
{
public:
    void Frag(cEntity* pAttacker, cEntity* pTarget) override;
};

class cModeDeathmatch : public cModeDMBase, public cSingleton<cModeDeathmatch>
{
public:
    std::string Name() const override { return "Deathmatch"; }
    std::string ShortName() const override { return "dm"; }
    bool Teamplay() const override { return false; }
};

class cModeTeamDeathmatch : public cModeDMBase, public cSingleton<cModeTeamDeathmatch>
{
public:
    std::string Name() const override { return "Team Deathmatch"; }
    std::string ShortName() const override { return "tdm"; }
    bool Teamplay() const override { return true; }
};

// Teams 0 and 1 each have a flag; only captures score.
class cModeCaptureTheFlag : public cGameMode, public cSingleton<cModeCaptureTheFlag>
{
public:
    // One flag for each of teams 0 and 1, indexed by team.
    static constexpr unsigned NUM_FLAGS = 2;

    cModeCaptureTheFlag();
    std::string Name() const override { return "Capture The Flag"; }
    std::string ShortName() const override { return "ctf"; }
    bool Teamplay() const override { return true; }
    void Update(float Elapsed) override;
    // Both flags home on the map's flag points; false when the map has no
    // flag point, or one outside every level, for teams 0 and 1.
    bool Set() override;
    void Unset() override;

    // Sends flag Index home; pChar returned it, null after idling.
    void ReturnFlag(unsigned Index, cChar* pChar);
    cFlag& GetFlag(unsigned Index) { return m_Flags[Index]; }

private:
    void UpdateFlag(unsigned Index, float Elapsed);
    // A lying flag falls and slides until the level stops it.
    void Fall(cFlag& Flag, float Elapsed);

    std::vector<cFlag> m_Flags; // NUM_FLAGS, registered by address while the mode is set
};

// Teams 0 and 1 fight for bases; a team that holds every base of the two
// wins. Kills score nothing.
class cModeAYBABTU : public cGameMode, public cSingleton<cModeAYBABTU>
{
public:
    std::string Name() const override { return "AYBABTU"; }
    std::string ShortName() const override { return "base"; }
    bool Teamplay() const override { return true; }
    // The take-over of a destroyed base.
    void Frag(cEntity* pAttacker, cEntity* pTarget) override;
    // A random base of the team, or no level when it holds none.
    sPosition Respawn(int TeamIndex) override;
    // Team bases on the flag points of teams 0 and 1, neutral ones on the
    // base points; false when a point is missing or outside every level.
    bool Set() override;
    void Unset() override;

    int BasesLeft(int Team) const;
    using cGameMode::TryWinning;
    // Ends the match when exactly one of teams 0 and 1 holds a base.
    bool TryWinning() const;
    static std::string GetBaseAnim(int Team);
    const std::vector<cBase>& GetBases() const { return m_Bases; }

private:
    // Animation and mini-map colour after the base's team.
    static void Paint(cBase& Base);

    std::vector<cBase> m_Bases; // teams 0 and 1, then the neutral ones; registered by address while set
};

// The four modes live for the whole program.
extern cModeDeathmatch g_GM_DM;
extern cModeTeamDeathmatch g_GM_TDM;
extern cModeCaptureTheFlag g_GM_CTF;
extern cModeAYBABTU g_GM_BASE;

#endif
