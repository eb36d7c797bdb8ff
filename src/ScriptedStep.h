#ifndef TV_WORLD_SCRIPTEDSTEP_H
#define TV_WORLD_SCRIPTEDSTEP_H

#include <SDL/SDL.h>

#include <string>
#include <utility>
#include <vector>

#include "Entity.h"
#include "EntityList.h"
#include "zoltc/ScriptList.h"

// What script-driven world objects (computer-controlled characters,
// projectiles, power-ups) share: resolving and calling their functions,
// and the touch and level steps of their per-frame update.

// Name ("key:function") resolved in the script registry for a call with
// Args arguments; unresolved when there is no registry, no such function,
// or one that declares another number of parameters.
inline ZOLTC::sScriptFunction ResolveScriptFunction(const std::string& Name, int Args)
{
    ZOLTC::cScriptList* pScripts = ZOLTC::cScriptList::GetSingletonPointer();
    return pScripts ? pScripts->GetFunction(Name.c_str(), Args) : ZOLTC::sScriptFunction();
}

// Counts the calls made below, so that what a pass took from the world
// can tell whether a script has run since (and may have changed it).
inline Uint32 g_ScriptedCalls = 0;

// The call forms with one and two integers; -1 when unresolved.
inline Sint32 CallScriptFunction(const ZOLTC::sScriptFunction& Function, Sint32 Arg1)
{
    ZOLTC::cScriptList* pScripts = ZOLTC::cScriptList::GetSingletonPointer();
    ++g_ScriptedCalls;
    return pScripts ? pScripts->CallScript(Function, true, Arg1, false, 0) : -1;
}
inline Sint32 CallScriptFunction(const ZOLTC::sScriptFunction& Function, Sint32 Arg1, Sint32 Arg2)
{
    ZOLTC::cScriptList* pScripts = ZOLTC::cScriptList::GetSingletonPointer();
    ++g_ScriptedCalls;
    return pScripts ? pScripts->CallScript(Function, true, Arg1, true, Arg2) : -1;
}

#ifdef TAVRUNE_SERVER
// The impact argument for a level collision: the negated faces, or -16
// when the collision names none.
constexpr Sint32 IMPACT_NO_FACE = -16;

// The touch and level steps of a scripted object Self in a level, whose
// impact function is Impact and whose first script argument is OwnID:
// calls Impact(OwnID, entity identifier) for each living entity of its
// level it touches within Elapsed, then moves it through its level,
// calling Impact(OwnID, -faces) at each contact. Keep(Result) removes the
// object after a negative result and answers whether its handling goes
// on; false ends the steps. Living is kept between the steps of a pass;
// Touching is scratch storage.
//
// Scripts may unregister any entity meanwhile, so an entity is used only
// while the registry still holds it under the same identifier; a script
// that moves Self into no level stops the level step.
template <class KEEP>
bool ImpactSteps(cEntity& Self, const ZOLTC::sScriptFunction& Impact, Sint32 OwnID, float Elapsed,
                 sLivingEntities& Living, std::vector<std::pair<Uint32, cEntity*>>& Touching, KEEP Keep);
#endif

#ifdef TAVRUNE_SERVER
#include "EntityList.h"
#include "GameHost.h"
#include "Level.h"

template <class KEEP>
bool ImpactSteps(cEntity& Self, const ZOLTC::sScriptFunction& Impact, Sint32 OwnID, float Elapsed,
                 sLivingEntities& Living, std::vector<std::pair<Uint32, cEntity*>>& Touching, KEEP Keep)
{
    cEntityList& Registry = *cGameHost::GetSingleton().GetEntityList();
    if (!Living.Taken || Living.Generation != Registry.GetGeneration() || Living.Calls != g_ScriptedCalls)
    {
        Living.List.clear();
        for (sEntity& Entry : Registry)
            if (cEntityList::IsLiving(*Entry.pEntity))
                Living.List.push_back({Entry.ID, Entry.pEntity, Entry.pEntity->GetPosition().pLevel});
        Living.Generation = Registry.GetGeneration();
        Living.Calls = g_ScriptedCalls;
        Living.Taken = true;
    }
    Touching.clear();
    const cLevel* pOwnLevel = Self.GetPosition().pLevel;
    for (const sLivingEntities::sLiving& Entry : Living.List)
        if (Entry.pEntity != &Self && (!pOwnLevel || Entry.pLevel == pOwnLevel))
            Touching.emplace_back(Entry.ID, Entry.pEntity);
    bool ScriptRan = false;  // until one runs, the registry is as taken
    for (const std::pair<Uint32, cEntity*>& Other : Touching)
    {
        if (ScriptRan && Registry.GetEntity(Other.first) != Other.second)
            continue; // removed by a script of this step
        if (!Impact.Callable())
            break; // it ran away in this step: the rest of the step goes without it
        if (Self.Collision(*Other.second, Elapsed) < 0.0f)
            continue;
        ScriptRan = true;
        if (!Keep(CallScriptFunction(Impact, OwnID, static_cast<Sint32>(Other.first))))
            return false;
    }

    float Remaining = Elapsed;
    while (Remaining > 0.0f)
    {
        const cLevel* pLevel = Self.GetPosition().pLevel;
        if (!pLevel)
            break;
        if (!Impact.Callable())
        {
            // As an object without an impact function moves.
            Self.GetPosition().Update(Remaining);
            break;
        }
        const sCollisionStats Stats = pLevel->Collision(Self, Remaining);
        if (!(Stats.Collision && Stats.Time > 0.0f))
        {
            Self.GetPosition().Update(Remaining);
            break;
        }
        Self.GetPosition().Update(Stats.Time);
        // A contact too close to change what is left would come back for ever.
        const float Left = Remaining - Stats.Time;
        Remaining = Left < Remaining ? Left : 0.0f;
        const Sint32 Face = Stats.Where ? -static_cast<Sint32>(Stats.Where) : IMPACT_NO_FACE;
        if (!Keep(CallScriptFunction(Impact, OwnID, Face)))
            return false;
    }
    return true;
}
#endif

#endif
