#include <cmath>

#include "App.h"
#include "Level.h"
#include "PlayerColour.h"
#include "Trigger.h"
#include "framework/ControlChars.h"
#include "framework/Logger.h"
#include "framework/Util.h"

// Replication and the game messages. Every operation here runs under the
// world lock: the frame holds it, and join and announcement threads take it
// before they call in.

Uint32 cApp::AddEntity(cEntity& Entity, Uint8 Flags, int to_who, bool UDP, Uint32 ID)
{
    if (ID != 0)
    {
        // Announced again under its identifier; a broadcast of one already
        // registered would tell every client of a second entity.
        if (to_who < 0 && m_EntityList.GetEntity(ID))
        {
            g_Logger << "FAILD BCUZ ENTITY EXSISTS ?\n";
            return 0;
        }
    }
    else
    {
        ID = m_EntityList.AddEntity(&Entity, 0, false, false);
        if (m_LoadingMap && dynamic_cast<const cTrigger*>(&Entity))
            m_MapTriggers.insert(&Entity);
    }

    Flags |= Entity.UpdateFlags;
    if (Flags & ENTITY_POSITION)
        KeepFinite(Entity);
    const cChar* pChar = dynamic_cast<const cChar*>(&Entity);
    if (pChar && pChar->GetIndex() < 0)
    {
        g_Logger << "ZOMG invalid player index ? =S\n";
        return 0;
    }
    cSerializer Out;
    PutAddEntity(Out, ID, pChar ? ET_CHAR : ET_ENTITY, pChar ? pChar->GetIndex() : 0, Entity, Flags);
    // Only a broadcast delivers the pending changes to everyone; an
    // announcement to one newcomer leaves them for the others' next update.
    if (Flags && to_who < 0)
        Entity.UpdateFlags = 0;
    if (m_pNetwork)
        m_pNetwork->SendData(Out, Msg_AddEntity, to_who, UDP);
    return ID;
}

void cApp::RemoveEntity(cEntity& Entity, bool UDP)
{
    // An unregistered entity still goes out, as ENTITY_ID_NONE: clients
    // know no entity of that identifier and ignore it.
    if (m_pNetwork)
    {
        cSerializer Out;
        PutRemoveEntity(Out, m_EntityList.GetID(&Entity));
        m_pNetwork->SendData(Out, Msg_RemoveEntity, -1, UDP);
    }
    m_EntityList.RemoveEntity(&Entity);
}

cSerializer cApp::CreateEntityMessage(const cEntity& Entity, Uint8 Flags)
{
    cSerializer Out;
    PutEntityState(Out, Entity, Flags);
    return Out;
}

void cApp::JoinTeam(cChar& Char, cTeam* pTeam, Sint16 Who)
{
    if (m_pNetwork)
    {
        cSerializer Out;
        PutJoinTeamToClient(Out, Char.GetIndex(), pTeam ? static_cast<Sint16>(pTeam->GetIndex()) : JOIN_TEAM_NONE);
        m_pNetwork->SendData(Out, Msg_JoinTeam, Who, false);
    }
    Char.GetMiniMapDisplay().Colour = GetIndexColour(pTeam ? pTeam->GetIndex() : Char.GetIndex());
    UpdateEntity(Char, ENTITY_MINIMAP, Who, false);
    if (pTeam && Char.GetTeam() != pTeam)
    {
        SendChat(Char.GetColouredName(-1) + " just joined " + pTeam->GetColouredName(), Who, CHAT_BOARD);
        pTeam->AddChar(Char);
    }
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
    // A peer whose join has not sent it every entity yet learns this state
    // with the entity's announcement; an update before it would name an
    // identifier it does not know.
    if (to_who >= 0 && !m_Join.InWorld(to_who))
        return true;
    if (Flags & ENTITY_POSITION)
        KeepFinite(Entity);
    cSerializer Out;
    PutEntity(Out, ID, Entity, Flags);
    if (to_who >= 0)
        return m_pNetwork->SendData(Out, Msg_Entity, to_who, UDP);
    bool Everyone = true;
    for (int i = 0; i < m_NumClients && Everyone; ++i)
        Everyone = m_Join.InWorld(i) || !m_pNetwork->IsConnected(i);
    // The common case keeps the transport's broadcast, which frames once.
    if (Everyone)
        return m_pNetwork->SendData(Out, Msg_Entity, -1, UDP);
    for (int i = 0; i < m_NumClients; ++i)
        if (m_Join.InWorld(i) && m_pNetwork->IsConnected(i))
            m_pNetwork->SendData(Out, Msg_Entity, i, UDP);
    return true;
}

void cApp::KeepFinite(cEntity& Entity)
{
    sPosition& P = Entity.GetPosition();
    float* const Numbers[] = {&P.x, &P.y, &P.x_vel, &P.y_vel, &P.x_acc, &P.y_acc, &P.rot, &P.rot_vel};
    bool Repaired = false;
    for (float* pNumber : Numbers)
        if (!std::isfinite(*pNumber))
        {
            *pNumber = 0.0f;
            Repaired = true;
        }
    if (!Repaired)
        return;
    const Uint32 Now = GetTime();
    m_NonFiniteReport.Take(Now);
    if (const Uint32 Count = m_NonFiniteReport.DueReport(Now))
        g_Logger.LogLine("Entity ", m_EntityList.GetID(&Entity), " had a non-finite position; set to 0 (", Count,
                         " such repairs)\n");
}

void cApp::SendChat(const std::string& Text, int toWho, Uint8 Display)
{
    if (!m_pNetwork)
        return;
    cSerializer Out;
    // Scripts and the game build chat lines from names and texts of
    // their own: none may carry a control character to a screen.
    if (HasControlChars(Text.data(), Text.size(), false))
        PutChatToClient(Out, BlankControlChars(Text), Display);
    else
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

void cApp::UpdateStats(cChar& Char, Sint16 Index, Sint16 Who)
{
    if (!m_pNetwork)
        return;
    if (Index < 0)
        Index = Char.GetIndex();
    cSerializer Out;
    PutStats(Out, Index, Char.GetScore(), Char.GetDeaths());
    m_pNetwork->SendData(Out, Msg_Stats, Who, false);
}

void cApp::SendResources(int Who)
{
    if (!m_pNetwork)
        return;
    for (const sResource& Resource : m_Resources)
    {
        cSerializer Out;
        PutResource(Out, Resource);
        m_pNetwork->SendData(Out, Msg_Resource, Who, false);
    }
}

void cApp::SendLevels(int Who)
{
    if (!m_pNetwork)
        return;
    for (const cLevel& Level : m_MapManager.GetLevels())
    {
        sLevelData Data;
        Data.LevelName = Level.GetName();
        Data.Background = Level.GetBGFile();
        Data.Music = Level.GetMusicFile();
        cSerializer Out;
        PutMap(Out, Data);
        m_pNetwork->SendData(Out, Msg_Map, Who, false);
    }
}

bool cApp::LoadMap(const std::string& Path)
{
    // The levels outlive a map load, and with them the triggers the map
    // file placed last time: those go before the file places them again.
    // Triggers that scripts added stay.
    for (cLevel& Level : m_MapManager.GetLevels())
        Level.GetTriggers().remove_if(
            [this](const cTrigger& Trigger)
            {
                if (!m_MapTriggers.count(&Trigger))
                    return false;
                if (m_EntityList.GetID(const_cast<cTrigger*>(&Trigger)) != ENTITY_ID_NONE)
                    RemoveEntity(const_cast<cTrigger&>(Trigger), false);
                return true;
            });
    m_MapTriggers.clear();
    m_LoadingMap = true;
    const bool Loaded = m_Map.Load(Path.c_str());
    m_LoadingMap = false;
    // The map file registered its own triggers; those that scripts added
    // stay out of the registry, and clients never hear of them.
    return Loaded;
}

void cApp::Restart()
{
    const std::string Path = "./maps/" + m_CVars.GetText("sv_map") + ".tvw";
    m_ProjectileManager.Free();
    m_NPCManager.RemoveAll();
    m_PowerupList.Free();
    while (!m_EntityList.empty())
    {
        const size_t Before = m_EntityList.size();
        RemoveEntity(*m_EntityList.begin()->pEntity, false);
        if (m_EntityList.size() >= Before)
        {
            g_Logger << "Restart: an entity would not leave the registry\n";
            break;
        }
    }
    for (int i = 0; i < m_NumClients; ++i)
    {
        sClient& Client = Slot(i);
        if (!Client.Valid || !IsConnected(i))
            continue;
        Client.Char.SetScore(0);
        Client.Char.SetDeaths(0);
        Client.Char.Array = ZOLT::sOp(0);
        UpdateStats(Client.Char, static_cast<Sint16>(i), -1);
        Client.FastSpree = 0;
        Client.Spree = 0;
    }
    CurrentMode().Unset();
    LoadMap(Path);
    ReloadScriptFunctions();
    CurrentMode().Set();
    m_FirstBlood = false;
    SendResources(-1);
    SendLevels(-1);
    for (int i = 0; i < m_NumClients; ++i)
        if (Slot(i).Valid)
        {
            AddEntity(Slot(i).Char, ENTITY_EVERYTHING, -1, false, 0);
            Respawn(static_cast<Sint16>(i));
            Slot(i).KeysEnabled = true;
        }
}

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
