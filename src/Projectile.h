#ifndef TV_WORLD_PROJECTILE_H
#define TV_WORLD_PROJECTILE_H

#include <SDL/SDL.h>

#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "Entity.h"
#include "EntityList.h"
#include "PassList.h"
#include "zoltc/ScriptList.h"

// A short-lived entity made by weapon scripts: bullets, grenades, laser
// segments. Its identifier is the projectile list's own (not the entity
// registry's). The client never creates projectiles; its class has no
// scripts.
class cProjectile : public cEntity
{
public:
    explicit cProjectile(Uint32 ID) : m_ID(ID) {}
    cProjectile(const cProjectile&) = default;
    cProjectile& operator=(const cProjectile&) = default;
    ~cProjectile() override = default;

    Uint32 GetID() const { return m_ID; }
    // GetTime() moment after which the projectile expires.
    Uint32 GetTime() const { return m_Time; }
    void SetTime(Uint32 Time) { m_Time = Time; }

#ifdef TAVRUNE_SERVER
    // Each stores Name ("key:function") and resolves it in the script
    // registry; an unknown name or no registry leaves it unresolved.
    void SetUpdateScript(const char* Name);
    void SetImpactScript(const char* Name);
    // Resolves both stored names again (after scripts were reloaded).
    void ReloadScriptFunctions();
    const ZOLTC::sScriptFunction& GetUpdateScript() const { return m_UpdateScriptFunction; }
    const ZOLTC::sScriptFunction& GetImpactScript() const { return m_ImpactScriptFunction; }
    const std::string& GetUpdateScriptName() const { return m_UpdateScript; }
    const std::string& GetImpactScriptName() const { return m_ImpactScript; }
#endif

private:
    Uint32 m_ID;
    Uint32 m_Time = 0xFFFFFFFF; // never
#ifdef TAVRUNE_SERVER
    std::string m_UpdateScript;
    std::string m_ImpactScript;
    ZOLTC::sScriptFunction m_UpdateScriptFunction;
    ZOLTC::sScriptFunction m_ImpactScriptFunction;
#endif
};

// The projectiles of one program, in creation order. Used by the main
// thread under the server's world lock. The client's list only holds and
// drops entries.
class cProjectileManager
{
public:
    using iterator = std::list<cProjectile>::iterator;

    cProjectileManager() = default;
    ~cProjectileManager() = default;
    cProjectileManager(const cProjectileManager&) = delete;
    cProjectileManager& operator=(const cProjectileManager&) = delete;

    // Appends a projectile under ID when no projectile has it (0 included),
    // otherwise under the next free counted identifier; returns the one used.
    // So 0 is used again as soon as it is free.
    Uint32 AddProjectile(Uint32 ID);
    // Null when no projectile has the identifier.
    cProjectile* GetProjByID(Uint32 ID);
    std::list<cProjectile>& GetProjectiles() { return m_Projectiles.Items(); }
    // Nothing when no projectile has the identifier.
    void RemoveProjectile(Uint32 ID);
    // Server: unregisters the projectile and tells the clients (with the
    // UDP choice when it moves), then drops it; client: drops it.
    void RemoveProjectile(iterator It);
    // Removes every projectile, first to last.
    void Free();

#ifdef TAVRUNE_SERVER
    // The per-frame step (Elapsed: scaled frame milliseconds): expiry, the
    // out-of-level test, the scripts, the move with collision, and the
    // ENTITY_POSITION mark for the clients.
    void Update(float Elapsed);
#endif

private:
#ifdef TAVRUNE_SERVER
    void UpdateProjectile(cProjectile& Proj, size_t Index, float Elapsed);
    // Removes the projectile after a negative script result; false when
    // its handling must end (removed by the result or by the script).
    bool Keep(cProjectile& Proj, size_t Index, Sint32 Result);

    sLivingEntities m_Living;                            // kept within a pass
    std::vector<std::pair<Uint32, cEntity*>> m_Touching; // reused by UpdateProjectile
#endif
    Uint32 m_Current = 0; // the last identifier handed out by counting
    cPassList<cProjectile> m_Projectiles;
    // Scripts name projectiles by identifier several times a step each.
    std::unordered_map<Uint32, cProjectile*> m_ByID;
};

#endif
