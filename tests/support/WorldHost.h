#ifndef TV_TESTS_WORLDHOST_H
#define TV_TESTS_WORLDHOST_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Char.h"
#include "EntityList.h"
#include "GameHost.h"
#include "MapManager.h"
#include "zoltc/ScriptList.h"

// The program's side of the host interface for world-model tests: it
// records what the world asks for.
class cTestHost : public cGameHost
{
public:
    cEntityList* GetEntityList() override { return &List; }
#ifdef TAVRUNE_SERVER
    Uint32 AddEntity(cEntity& Entity, Uint8 Flags, int, bool, Uint32 ID) override
    {
        AddedFlags.push_back(Flags);
        return List.AddEntity(&Entity, ID, false, false);
    }
    void RemoveEntity(cEntity& Entity, bool UDP) override
    {
        Removed.push_back({List.GetID(&Entity), UDP});
        List.RemoveEntity(&Entity);
    }
    void JoinTeam(cChar&, cTeam*, Sint16) override {}
    void Trigger(const cEntity& Entity, const ZOLTC::sScriptFunction& Function) override
    {
        Triggered.push_back(Function.pFunction);
        if (OnTrigger)
            OnTrigger(Entity);
    }
    void AddResource(const sResource& Resource) override { Resources.push_back(Resource.File); }
    int GetSlotCount() override { return static_cast<int>(Slots.size()); }
    cChar& GetSlotChar(int Index) override { return *Slots[Index]; }

    std::vector<Uint8> AddedFlags;
    std::vector<const void*> Triggered; // the function of each call
    std::function<void(const cEntity&)> OnTrigger;
    std::vector<std::string> Resources;
    // Each removal: the identifier the entity had (ENTITY_ID_NONE when it
    // was not registered) and the UDP choice.
    std::vector<std::pair<Uint32, bool>> Removed;
    std::vector<cChar*> Slots; // the player slots' characters
#else
    cImage* LoadImage(const std::string& File) override
    {
        Images.push_back(File);
        return nullptr;
    }
    std::vector<std::string> Images;
#endif

    cEntityList List;
};

#endif
