#ifndef TV_WORLD_NPC_H
#define TV_WORLD_NPC_H

#include <list>
#include <string>
#include <vector>

#include "Entity.h"
#include "EntityList.h"
#include "PassList.h"
#include "framework/Singleton.h"
#include "zoltc/ScriptList.h"

// A computer-controlled character: its behaviour lives in server scripts,
// an update function called every frame, an impact function called per
// touch of a living entity or of its level's tiles, and a death function
// the combat rules call. A new character is not living until a script
// gives it hit points.
class cNPC : public cEntity
{
public:
    explicit cNPC(const std::string& Name = std::string()) : m_Name(Name) {}
    cNPC(const cNPC&) = default;
    cNPC& operator=(const cNPC&) = default;
    ~cNPC() override = default;

    // Each stores Name ("key:function") and resolves it in the script
    // registry; an unknown name or no registry leaves it unresolved.
    void SetUpdateScript(const char* Name);
    void SetImpactScript(const char* Name);
    void SetDeathScript(const char* Name);
    // Resolves the three stored names again (after scripts were reloaded).
    void ReloadScriptFunctions();

    const ZOLTC::sScriptFunction& GetUpdateScript() const { return m_UpdateScriptFunction; }
    const ZOLTC::sScriptFunction& GetImpactScript() const { return m_ImpactScriptFunction; }
    const ZOLTC::sScriptFunction& GetDeathScript() const { return m_DeathScriptFunction; }
    const std::string& GetUpdateScriptName() const { return m_UpdateScript; }
    const std::string& GetImpactScriptName() const { return m_ImpactScript; }
    const std::string& GetDeathScriptName() const { return m_DeathScript; }
    const std::string& GetName() const { return m_Name; }

private:
    std::string m_Name; // death messages use it
    std::string m_UpdateScript;
    std::string m_ImpactScript;
    std::string m_DeathScript;
    ZOLTC::sScriptFunction m_UpdateScriptFunction;
    ZOLTC::sScriptFunction m_ImpactScriptFunction;
    ZOLTC::sScriptFunction m_DeathScriptFunction;
};

// The computer-controlled characters, in the order added. Used by the
// main thread under the server's world lock. The client's list only holds
// and drops entries: its update does nothing.
class cNPCManager : public cSingleton<cNPCManager>
{
public:
    using iterator = std::list<cNPC>::iterator;

    cNPCManager() = default;
    ~cNPCManager() override = default;

    // Appends a copy and returns the stored one; the caller registers it.
    cNPC& AddNPC(const cNPC& NPC);
    // Server: unregisters the character and tells the clients, then drops
    // it; client: drops it. The end iterator is ignored.
    void RemoveNPC(iterator It);
    // Removes every character, first to last.
    void RemoveAll();
    // The end when the character is not listed.
    iterator GetNPCIt(cNPC* pNPC);
    std::list<cNPC>& GetList() { return m_NPCs.Items(); }

    // The per-frame step (Elapsed: scaled frame milliseconds). Calls the
    // scripts, moves every character with collision and marks in
    // UpdateFlags what the clients must be sent. Does nothing in the client.
    void Update(float Elapsed);

private:
#ifdef TAVRUNE_SERVER
    void UpdateNPC(cNPC& NPC, size_t Index, float Elapsed);
    // Removes the character after a negative script result; false when
    // its handling must end (removed by the result or by the script).
    bool Keep(cNPC& NPC, size_t Index, Sint32 Result);

    sLivingEntities m_Living;                            // kept within a pass
    std::vector<std::pair<Uint32, cEntity*>> m_Touching; // reused by UpdateNPC
#endif
    cPassList<cNPC> m_NPCs;
};

#endif
