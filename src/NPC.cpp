/*
 * Implements the NPC script setters and the NPC list. Each setter keeps the script name so
 * ReloadScriptFunctions can resolve it again later. In the server, Update walks the list in one
 * cPassList pass: for each character it predicts the move without collision, runs the update
 * script, then either the impact steps or the plain move, and finally flags what changed for the
 * clients. After every script call, Keep decides whether handling goes on, removing the character
 * on a negative result.
 */
#include "NPC.h"

#include "GameHost.h"
#include "ScriptedStep.h"

#ifdef TAVRUNE_SERVER
#include "EntityList.h"
#endif

void cNPC::SetUpdateScript(const char* Name)
{
    // A null Name is stored as an empty string.
    m_UpdateScript = Name ? Name : "";
    m_UpdateScriptFunction = ResolveScriptFunction(m_UpdateScript, 1);
}

void cNPC::SetImpactScript(const char* Name)
{
    m_ImpactScript = Name ? Name : "";
    m_ImpactScriptFunction = ResolveScriptFunction(m_ImpactScript, 2);
}

void cNPC::SetDeathScript(const char* Name)
{
    m_DeathScript = Name ? Name : "";
    m_DeathScriptFunction = ResolveScriptFunction(m_DeathScript, 2);
}

void cNPC::ReloadScriptFunctions()
{
    m_UpdateScriptFunction = ResolveScriptFunction(m_UpdateScript, 1);
    m_ImpactScriptFunction = ResolveScriptFunction(m_ImpactScript, 2);
    m_DeathScriptFunction = ResolveScriptFunction(m_DeathScript, 2);
}

cNPC& cNPCManager::AddNPC(const cNPC& NPC)
{
    GetList().push_back(NPC);
    return GetList().back();
}

void cNPCManager::RemoveNPC(iterator It)
{
    if (It == GetList().end())
        return;
#ifdef TAVRUNE_SERVER
    // The entity must still exist while it is unregistered, so this comes before the erase.
    cGameHost::GetSingleton().RemoveEntity(*It, false);
#endif
    // Inside a pass this only moves the storage to the pass list's removed list, so a reference
    // the running update holds stays valid until the pass ends.
    m_NPCs.Erase(It);
}

void cNPCManager::RemoveAll()
{
    // Each call erases the front entry, so the loop ends once the list is empty.
    while (!GetList().empty())
        RemoveNPC(GetList().begin());
}

cNPCManager::iterator cNPCManager::GetNPCIt(cNPC* pNPC)
{
    return m_NPCs.Find(pNPC);
}

#ifdef TAVRUNE_SERVER
void cNPCManager::Update(float Elapsed)
{
    // Drops what m_Living gathered in the previous pass, so this pass starts from the current
    // entities.
    m_Living.Forget();
    m_NPCs.Pass([this, Elapsed](cNPC& NPC, size_t Index) { UpdateNPC(NPC, Index, Elapsed); });
}

bool cNPCManager::Keep(cNPC& NPC, size_t Index, Sint32 Result)
{
    // Checked first: a script that already removed the character ends its handling without a
    // second removal.
    if (m_NPCs.Removed(Index))
        return false;
    if (Result >= 0)
        return true;
    RemoveNPC(GetNPCIt(&NPC));
    return false;
}

void cNPCManager::UpdateNPC(cNPC& NPC, size_t Index, float Elapsed)
{
    // Predicted is the move without collision; only a final position that differs from it, such as
    // one stopped by a wall or set by a script, is flagged for the clients.
    sPosition Predicted = NPC.GetPosition();
    Predicted.Update(Elapsed);
    // Copied before the animation update, which may change the name.
    const std::string OldAnim = NPC.GetAnimation().GetName();
    NPC.GetAnimation().Update(Elapsed, true);

    const Sint32 ID = static_cast<Sint32>(cGameHost::GetSingleton().GetEntityList()->GetID(&NPC));
    if (NPC.GetUpdateScript().Callable() && !Keep(NPC, Index, CallScriptFunction(NPC.GetUpdateScript(), ID)))
        return;

    // Without an impact script, or off any level, the character moves without collision.
    if (NPC.GetImpactScript().Callable() && NPC.GetPosition().pLevel)
    {
        auto KeepNPC = [this, &NPC, Index](Sint32 Result) { return Keep(NPC, Index, Result); };
        if (!ImpactSteps(NPC, NPC.GetImpactScript(), ID, Elapsed, m_Living, m_Touching, KeepNPC))
            return;
    }
    else
        NPC.GetPosition().Update(Elapsed);

    if (NPC.GetPosition() != Predicted)
        NPC.UpdateFlags |= ENTITY_POSITION;
    if (NPC.GetAnimation().GetName() != OldAnim)
        NPC.UpdateFlags |= ENTITY_ANIMATION;
}
#else
void cNPCManager::Update(float)
{
}
#endif
