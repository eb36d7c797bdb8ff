#ifndef TV_WORLD_ENTITYLIST_H
#define TV_WORLD_ENTITYLIST_H

#include <SDL/SDL.h>

#include <list>
#include <unordered_map>
#include <vector>

#include "Entity.h"
#include "framework/Singleton.h"

// One registry entry. An owning entry deletes its entity; copying one
// makes an owned base-class copy of the entity (its cEntity part only).
struct sEntity
{
    Uint32 ID = 0;
    cEntity* pEntity = nullptr;
    bool Allocated = false;  // the entry owns pEntity

    sEntity() = default;
    sEntity(Uint32 Id, cEntity* Entity, bool Owned) : ID(Id), pEntity(Entity), Allocated(Owned) {}
    sEntity(const sEntity& Other);
    sEntity& operator=(const sEntity& Other);
    ~sEntity();
};

// The identifier of no registered entity.
constexpr Uint32 ENTITY_ID_NONE = 0xFFFFFFFF;

// The living entities of the registry (what GetLivingEntities gives) with
// their levels, as the scripted objects' steps take them (see ImpactSteps):
// taken once and used again by the steps of a pass that follow while the
// registry is unchanged and no script has run, as within a pass only a
// script changes an entity's health or level. Every projectile step asks
// for them, and walking the whole registry for each was most of the
// projectiles' cost. A pass's owner forgets them when the pass begins, as
// anything may have changed between passes.
struct sLivingEntities
{
    struct sLiving
    {
        Uint32 ID;
        cEntity* pEntity;
        const cLevel* pLevel;
    };
    std::vector<sLiving> List;
    Uint32 Generation = 0;  // the registry's when taken
    Uint32 Calls = 0;       // script calls counted when taken
    bool Taken = false;

    void Forget() { Taken = false; }
};

// The registry that gives every entity its 32-bit identifier, in
// insertion order. Identifiers are unique among the entries; 0 asks the
// registry to choose. Entries keep their addresses while registered.
// It takes no lock: in the server every caller holds the world lock.
class cEntityList : public cSingleton<cEntityList>
{
public:
    using iterator = std::list<sEntity>::iterator;
    using const_iterator = std::list<sEntity>::const_iterator;

    cEntityList() = default;
    ~cEntityList() override = default;

    // Registers pEntity under ID, or under the next free counted
    // identifier when ID is 0 or taken; returns the identifier used. With
    // Copy the entry owns either pEntity itself (Allocated) or a new
    // base-class copy of it; without Copy it only refers to pEntity.
    Uint32 AddEntity(cEntity* pEntity, Uint32 ID, bool Copy, bool Allocated);
    // Remove the first entry of that entity or identifier; nothing when none.
    void RemoveEntity(cEntity* pEntity);
    void RemoveEntity(Uint32 ID);

    cEntity* GetEntity(Uint32 ID) const;
    // ENTITY_ID_NONE when the entity is not registered.
    Uint32 GetID(cEntity* pEntity) const;

    iterator begin() { return m_List.begin(); }
    iterator end() { return m_List.end(); }
    const_iterator begin() const { return m_List.begin(); }
    const_iterator end() const { return m_List.end(); }
    bool empty() const { return m_List.empty(); }
    size_t size() const { return m_List.size(); }
    // Changes with every registration and removal, so that what was taken
    // from the registry earlier can tell whether it still holds.
    Uint32 GetGeneration() const { return m_Generation; }

    // The living entities (HP and CurrentHP above 0), in registry order,
    // of pLevel when it is not null and, for a Range above 0, whose box
    // (taken as centred on the position) lies within Range of (x, y).
    std::list<sEntity*> GetLivingEntities(cLevel* pLevel, float x, float y, float Range);
    // The rule of living that GetLivingEntities applies. Inline: every
    // projectile step asks it of every registered entity.
    static bool IsLiving(const cEntity& Entity)
    {
        const sHealth& Health = Entity.GetHealth();
        return Health.CurrentHP > 0.0f && Health.HP > 0.0f;
    }

#ifdef TAVRUNE_CLIENT
    void Clear();
#endif

    // Test seam: makes Last the last identifier handed out by counting, so
    // that tests reach the counter's wrap without 2^32 registrations.
    void SetLastCounted(Uint32 Last)
    {
        m_Current = Last;
    }

private:
    const_iterator FindEntity(cEntity* pEntity) const;
    void Erase(const_iterator it);

    Uint32 m_Current = 0;       // the last identifier handed out by counting
    std::list<sEntity> m_List;  // in insertion order
    Uint32 m_Generation = 0;
    // Look-ups by identifier and by entity beside the ordered list; an
    // entity registered twice has one index entry per registration.
    std::unordered_map<Uint32, iterator> m_ByID;
    std::unordered_multimap<cEntity*, iterator> m_ByEntity;
};

#endif
