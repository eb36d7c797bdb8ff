#ifndef TV_SERVER_GAMEMODE_H
#define TV_SERVER_GAMEMODE_H

#include <string>

#include "Entity.h"
#include "framework/Singleton.h"

class cChar;

// The rules of a match. Exactly one mode is current; the server reaches it
// through its mode table. The defaults below are the whole behaviour of a
// mode that overrides nothing; scoring, winning and the flag and base rules
// are filled in by the modes themselves.
class cGameMode
{
public:
    virtual bool TryWinning(cChar& Char) const;
    virtual ~cGameMode() = default;
    virtual std::string Name() const = 0;
    virtual std::string ShortName() const = 0;
    virtual bool Teamplay() const = 0;
    virtual long TotalScore(cChar& Char) const;
    virtual void Update(float Elapsed);
    virtual void Frag(cEntity* pAttacker, cEntity* pTarget);
    // Where a player of team TeamIndex (-1: none) comes back into play.
    virtual sPosition Respawn(int TeamIndex);
    // False refuses to become current.
    virtual bool Set();
    virtual void Unset();
};

class cModeDMBase : public cGameMode
{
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

class cModeCaptureTheFlag : public cGameMode, public cSingleton<cModeCaptureTheFlag>
{
public:
    std::string Name() const override { return "Capture The Flag"; }
    std::string ShortName() const override { return "ctf"; }
    bool Teamplay() const override { return true; }
};

class cModeAYBABTU : public cGameMode, public cSingleton<cModeAYBABTU>
{
public:
    std::string Name() const override { return "AYBABTU"; }
    std::string ShortName() const override { return "base"; }
    bool Teamplay() const override { return true; }
};

// The four modes live for the whole program.
extern cModeDeathmatch g_GM_DM;
extern cModeTeamDeathmatch g_GM_TDM;
extern cModeCaptureTheFlag g_GM_CTF;
extern cModeAYBABTU g_GM_BASE;

#endif
