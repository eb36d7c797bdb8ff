#ifndef TV_WORLD_POWERUP_H
#define TV_WORLD_POWERUP_H

#ifdef TAVRUNE_SERVER
// Power-ups exist in the server only; clients see them as plain entities.

#include <SDL/SDL.h>

#include <list>
#include <string>

#include "Entity.h"
#include "PassList.h"
#include "framework/Singleton.h"
#include "framework/Util.h"
#include "zoltc/ScriptList.h"

enum POWERUP_FLAGS
{
    POWERUP_NOSPAWNATSTART = 1 // the first spawn comes after one full respawn time
};

// A pick-up item. Its cAutoIncID number identifies it to scripts and stays
// while its entity comes and goes (a new entity identifier at each spawn);
// copies keep that number.
class cPowerUp : public cEntity, public cAutoIncID
{
public:
    // Script is "key:function" of the pick-up function; Flags are
    // POWERUP_FLAGS bits. Position, animation and box are the caller's.
    cPowerUp(const std::string& Script, float RespawnTime, Sint32 Flags);
    cPowerUp(const cPowerUp&) = default;
    cPowerUp& operator=(const cPowerUp&) = default;
    ~cPowerUp() override = default;

    // The pick-up function with (PlayerIndex, PowerupID); -1 when it is
    // unresolved, so such a power-up is never taken.
    Sint32 CallScript(Sint32 PlayerIndex, Sint32 PowerupID) const;
    // Resolves the stored name again (after scripts were reloaded).
    void ReloadScriptFunction();

    const std::string& GetScriptName() const { return m_Script; }
    bool IsSpawned() const { return m_IsSpawned; }
    float GetRespawnTime() const { return m_RespawnTime; }
    float GetTimeLeft() const { return m_TimeLeft; }
    Sint32 GetFlags() const { return m_Flags; }

private:
    friend class cPowerupList;

    std::string m_Script;
    ZOLTC::sScriptFunction m_ScriptFunction;
    bool m_IsSpawned = false; // present in the world and can be taken
    float m_RespawnTime;      // ms between a pick-up and the next spawn
    float m_TimeLeft = 0.0f;  // ms until the next spawn
    Sint32 m_Flags;           // POWERUP_FLAGS
};

// The power-ups, in the order added. Used by the main thread under the
// server's world lock.
class cPowerupList : public cSingleton<cPowerupList>
{
public:
    cPowerupList() = default;
    ~cPowerupList() override = default;

    // Appends a power-up, not spawned: it spawns at the next update, or
    // after RespawnTime with POWERUP_NOSPAWNATSTART. The caller places it
    // and sets its animation and box; it is registered when it spawns.
    cEntity* AddPowerup(const std::string& Script, float RespawnTime, Sint32 Flags);
    // Null when no power-up has that cAutoIncID number.
    cPowerUp* GetPowerup(Uint32 ID);
    std::list<cPowerUp>& GetList() { return m_Powerups.Items(); }
    // The per-frame step (Elapsed: scaled frame milliseconds): pick-up by
    // the player slots in index order, waiting and spawning.
    void Update(float Elapsed);
    // Unregisters every power-up (the clients are told), then empties the list.
    void Free();

private:
    void UpdatePowerup(cPowerUp& Powerup, size_t Index, float Elapsed);
    void SpawnPowerup(cPowerUp& Powerup);

    cPassList<cPowerUp> m_Powerups;
};
#endif

#endif
