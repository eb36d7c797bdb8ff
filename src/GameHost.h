#ifndef TV_WORLD_GAMEHOST_H
#define TV_WORLD_GAMEHOST_H

#include <SDL/SDL.h>

#include <string>

#include "framework/Singleton.h"

class cEntity;
class cEntityList;
#ifdef TAVRUNE_SERVER
class cChar;
class cTeam;
struct sResource;
namespace ZOLTC
{
struct sScriptFunction;
}
#endif
#ifdef TAVRUNE_CLIENT
class cImage;
#endif

// What the world model asks of the running program. The world model knows
// neither program's application class; each program's cApp derives from
// cGameHost as well and overrides these (the names and arguments are the
// cApp operations they stand for), and world-model tests implement it with
// a small fake. Reach it with cGameHost::GetSingleton(); exactly one
// exists while the world model runs.
//
// Every call comes from the thread that is changing the world (the main
// thread, or in the server a join thread) and that thread holds the
// server's world lock, so the host may send and update the registry at
// once. Later world-model pieces add their callbacks here, each with the
// build it belongs to.
class cGameHost : public cSingleton<cGameHost>
{
public:
    cGameHost() = default;
    ~cGameHost() override = default;

    // The program's entity registry.
    virtual cEntityList* GetEntityList() = 0;

#ifdef TAVRUNE_SERVER
    // Registers Entity (under a new identifier when ID is 0) and announces
    // the state parts in Flags (ENTITY_FLAGS) to to_who (-1 every client),
    // by the UDP choice when UDP is set. Returns the identifier.
    virtual Uint32 AddEntity(cEntity& Entity, Uint8 Flags, int to_who, bool UDP, Uint32 ID) = 0;
    // Unregisters Entity and tells every client, by the UDP choice when set.
    virtual void RemoveEntity(cEntity& Entity, bool UDP) = 0;
    // Puts Char into pTeam (null: no team) and tells Who (-1 every client).
    virtual void JoinTeam(cChar& Char, cTeam* pTeam, Sint16 Who) = 0;
    // Entity touched a trigger whose script function is Function.
    virtual void Trigger(const cEntity& Entity, const ZOLTC::sScriptFunction& Function) = 0;
    // Records a resource (a level data file) that joining clients must load.
    virtual void AddResource(const sResource& Resource) = 0;
    // The number of player slots, and the character of slot Index (from 0
    // to that number - 1). Power-ups are offered to the slots in index order.
    virtual int GetSlotCount() = 0;
    virtual cChar& GetSlotChar(int Index) = 0;
#endif
#ifdef TAVRUNE_CLIENT
    // The image File from the program's image cache, with a texture made
    // of it; null when it does not load. Tile sets fetch their images so.
    virtual cImage* LoadImage(const std::string& File) = 0;
#endif
};

#endif
