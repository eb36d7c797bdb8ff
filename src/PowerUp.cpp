/*
 * Runs the server's power-ups. Each one waits unspawned for its time left, then is registered as
 * an entity. While it is spawned, the first player slot whose character touches it and whose
 * pick-up script returns a non-negative result takes it. Taking it unregisters it and restarts the
 * wait. Update runs as one cPassList pass, so a script that frees the list leaves the running
 * power-up's storage alive until the pass ends.
 */
#include "PowerUp.h"

#ifdef TAVRUNE_SERVER
#include "Char.h"
#include "GameHost.h"
#include "ScriptedStep.h"

cPowerUp::cPowerUp(const std::string& Script, float RespawnTime, Sint32 Flags)
    : m_Script(Script), m_ScriptFunction(ResolveScriptFunction(Script, 2)), m_RespawnTime(RespawnTime), m_Flags(Flags)
{
}

Sint32 cPowerUp::CallScript(Sint32 PlayerIndex, Sint32 PowerupID) const
{
    return CallScriptFunction(m_ScriptFunction, PlayerIndex, PowerupID);
}

void cPowerUp::ReloadScriptFunction()
{
    m_ScriptFunction = ResolveScriptFunction(m_Script, 2);
}

cEntity* cPowerupList::AddPowerup(const std::string& Script, float RespawnTime, Sint32 Flags)
{
    GetList().emplace_back(Script, RespawnTime, Flags);
    cPowerUp& Powerup = GetList().back();
    // Zero time left spawns it at the first update.
    Powerup.m_TimeLeft = (Flags & POWERUP_NOSPAWNATSTART) ? RespawnTime : 0.0f;
    return &Powerup;
}

cPowerUp* cPowerupList::GetPowerup(Uint32 ID)
{
    for (cPowerUp& Powerup : GetList())
        if (Powerup.GetID() == ID)
            return &Powerup;
    return nullptr;
}

void cPowerupList::Update(float Elapsed)
{
    m_Powerups.Pass([this, Elapsed](cPowerUp& Powerup, size_t Index) { UpdatePowerup(Powerup, Index, Elapsed); });
}

void cPowerupList::UpdatePowerup(cPowerUp& Powerup, size_t Index, float Elapsed)
{
    if (!Powerup.m_IsSpawned)
    {
        // With 20 ms left and 16 ms frames, this gives 4, then -12 on the next frame, which spawns
        // it.
        Powerup.m_TimeLeft -= Elapsed;
        if (Powerup.m_TimeLeft <= 0.0f)
            SpawnPowerup(Powerup);
        return;
    }
    cGameHost& Host = cGameHost::GetSingleton();
    const int Slots = Host.GetSlotCount();
    for (int Slot = 0; Slot < Slots; ++Slot)
    {
        cChar& Char = Host.GetSlotChar(Slot);
        // Slots without a level or with a dead character are skipped, and a negative collision
        // value counts as no touch.
        if (!Char.GetPosition().pLevel || Char.IsDead() || Powerup.Collision(Char, 1.0f) < 0.0f)
            continue;
        const Sint32 Result = Powerup.CallScript(Slot, static_cast<Sint32>(Powerup.GetID()));
        // The script may have freed the power-ups (a restart).
        if (m_Powerups.Removed(Index))
            return;
        // A refusal leaves the power-up for the next slot in this frame.
        if (Result < 0)
            continue;
        Powerup.m_IsSpawned = false;
        Powerup.m_TimeLeft = Powerup.m_RespawnTime;
        Host.RemoveEntity(Powerup, false);
        return;
    }
}

void cPowerupList::SpawnPowerup(cPowerUp& Powerup)
{
    Powerup.m_IsSpawned = true;
    cGameHost::GetSingleton().AddEntity(Powerup, ENTITY_POSITION | ENTITY_ANIMATION, -1, false, 0);
}

void cPowerupList::Free()
{
    while (!GetList().empty())
    {
        // Unregistered while its storage still exists, then erased.
        cGameHost::GetSingleton().RemoveEntity(GetList().front(), false);
        m_Powerups.Erase(GetList().begin());
    }
}
#endif
