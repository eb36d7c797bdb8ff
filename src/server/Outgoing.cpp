#include "App.h"
#include "Level.h"
#include "framework/Logger.h"
#include "framework/Util.h"

// Replication and the game messages. Until the protocol records exist the
// senders below send nothing; what they must do is said where each stands.

Uint32 cApp::AddEntity(cEntity& Entity, Uint8, int, bool, Uint32 ID)
{
    // Registers only; the announcement comes with the protocol records.
    if (ID != 0)
        return ID;
    return m_EntityList.AddEntity(&Entity, 0, false, false);
}

void cApp::RemoveEntity(cEntity& Entity, bool)
{
    m_EntityList.RemoveEntity(&Entity);
}

void cApp::JoinTeam(cChar& Char, cTeam* pTeam, Sint16)
{
    if (pTeam && Char.GetTeam() != pTeam)
        pTeam->AddChar(Char);
}

void cApp::Trigger(const cEntity& Entity, const ZOLTC::sScriptFunction& Function)
{
    if (const cChar* pChar = dynamic_cast<const cChar*>(&Entity))
        m_ScriptList.CallScript(Function, true, pChar->GetIndex(), false, 0);
}

bool cApp::UpdateEntity(cEntity&, Uint8, int, bool)
{
    return m_pNetwork != nullptr;
}

void cApp::SendChat(const std::string&, int, Uint8) {}

void cApp::PlaySound(const std::string&, Sint16, cLevel*, float, float, Uint8) {}

void cApp::SendInit(Sint16) {}

void cApp::SendEquip(Sint16, const std::string&, Sint16, int, bool) {}

void cApp::SendSelectWeapon(Sint16, int) {}

// The players' part of the match restart; clearing the world, reloading the
// map and telling the clients come with replication.
void cApp::Restart()
{
    for (int i = 0; i < m_NumClients; ++i)
    {
        sClient& Client = Slot(i);
        if (Client.Valid && IsConnected(i))
        {
            Client.Char.SetScore(0);
            Client.Char.SetDeaths(0);
            Client.Char.Array = ZOLT::sOp(0);
            Client.FastSpree = 0;
            Client.Spree = 0;
        }
    }
    m_FirstBlood = false;
    for (int i = 0; i < m_NumClients; ++i)
        if (Slot(i).Valid)
        {
            Respawn(static_cast<Sint16>(i));
            Slot(i).KeysEnabled = true;
        }
}

void cApp::Kick(int Slot, const char*)
{
    if (m_pNetwork)
        m_pNetwork->Disconnect(Slot);
}

void cApp::SendMaster()
{
    m_MasterTime = GetTime();
}

void cApp::ReloadScriptFunctions()
{
    for (cLevel& Level : m_MapManager.GetLevels())
        for (cTrigger& Trigger : Level.GetTriggers())
            Trigger.RefreshScriptFunction();
    for (cWeapon& Weapon : m_WeaponList.GetList())
        Weapon.ReloadScriptFunction();
}
