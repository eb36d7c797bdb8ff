#include "App.h"
#include "Level.h"
#include "framework/Logger.h"
#include "framework/Util.h"

// Replication and the game messages. The announcement and removal of
// entities, team messages, kicks and the master server come with the join
// sequence and replication; what stands here is what the frame, the
// movement, the respawn and the configuration variables send.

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

bool cApp::UpdateEntity(cEntity& Entity, Uint8 Flags, int to_who, bool UDP)
{
    if (!m_pNetwork)
        return false;
    // Boxes reach clients only with the entity's announcement.
    Flags &= static_cast<Uint8>(~ENTITY_BOUNDS);
    if (!Flags)
        return true;
    const Uint32 ID = m_EntityList.GetID(&Entity);
    if (ID == ENTITY_ID_NONE)
        return false;
    cSerializer Out;
    PutEntity(Out, ID, Entity, Flags);
    return m_pNetwork->SendData(Out, Msg_Entity, to_who, UDP);
}

void cApp::SendChat(const std::string& Text, int toWho, Uint8 Display)
{
    if (!m_pNetwork)
        return;
    cSerializer Out;
    PutChatToClient(Out, Text, Display);
    m_pNetwork->SendData(Out, Msg_Chat, toWho, false);
}

void cApp::PlaySound(const std::string& SoundFile, Sint16 Who, cLevel* pLevel, float x, float y, Uint8 Volume)
{
    if (!m_pNetwork)
        return;
    sPlaySound Sound;
    Sound.SoundFile = SoundFile;
    Sound.x = x;
    Sound.y = y;
    Sound.pLevel = pLevel;
    Sound.Volume = Volume;
    cSerializer Out;
    PutPlaySnd(Out, Sound);
    m_pNetwork->SendData(Out, Msg_PlaySnd, Who, true);
}

void cApp::SendInit(Sint16 Who)
{
    if (!m_pNetwork)
        return;
    if (Who < 0)
    {
        for (int i = 0; i < m_NumClients; ++i)
            if (IsConnected(i))
                SendInit(static_cast<Sint16>(i));
        return;
    }
    cSerializer Out;
    PutInitToClient(Out, static_cast<Sint16>(m_NumClients), Who, m_CVars.GetNumber("sv_gamespeed"),
                    static_cast<Sint16>(m_Teams.GetNumTeams()));
    m_pNetwork->SendData(Out, Msg_Init, Who, false);
}

void cApp::SendEquip(Sint16 Index, const std::string& Weapon, Sint16 Ammo, int toWho, bool UDP)
{
    if (!m_pNetwork)
        return;
    cSerializer Out;
    PutEquip(Out, Index, Weapon, Ammo);
    m_pNetwork->SendData(Out, Msg_Equip, toWho, UDP);
}

void cApp::SendSelectWeapon(Sint16 Index, int toWho)
{
    if (!m_pNetwork)
        return;
    cSerializer Out;
    PutSelectWeaponToClient(Out, Index, Slot(Index).Char.GetInventory().GetSelected());
    m_pNetwork->SendData(Out, Msg_SelectWeapon, toWho, false);
}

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

void cApp::UpdateStats(cChar&, Sint16, Sint16) {}

void cApp::ReloadScriptFunctions()
{
    for (cLevel& Level : m_MapManager.GetLevels())
        for (cTrigger& Trigger : Level.GetTriggers())
            Trigger.RefreshScriptFunction();
    for (cNPC& NPC : m_NPCManager.GetList())
        NPC.ReloadScriptFunctions();
    for (cProjectile& Projectile : m_ProjectileManager.GetProjectiles())
        Projectile.ReloadScriptFunctions();
    for (cWeapon& Weapon : m_WeaponList.GetList())
        Weapon.ReloadScriptFunction();
    for (cPowerUp& Powerup : m_PowerupList.GetList())
        Powerup.ReloadScriptFunction();
}
