#include <algorithm>

#include "App.h"
#include "CharMotion.h"
#include "CommandQueue.h"
#include "Level.h"
#include "framework/Logger.h"
#include "framework/Util.h"

namespace
{
// Health a respawned character regains per second.
constexpr float RESPAWN_HP_REGEN = 0.5f;
// A respawned character's box.
constexpr Uint16 CHAR_WIDTH = 50, CHAR_HEIGHT = 64;
// Volume of the empty weapon's click.
constexpr Uint8 CLICK_VOLUME = 128;
// What a fire script answers when the player may carry no more.
constexpr Sint32 FIRE_MAX_STOCK = -2;

// Holds the writing of the frame's messages until the frame is done, then
// wakes each writing thread once (see cServerNet::HoldWrites).
class cWriteHold
{
public:
    explicit cWriteHold(cServerNet* pNet) : m_pNet(pNet)
    {
        if (m_pNet)
            m_pNet->HoldWrites(true);
    }
    ~cWriteHold()
    {
        if (m_pNet)
            m_pNet->HoldWrites(false);
    }
    cWriteHold(const cWriteHold&) = delete;
    cWriteHold& operator=(const cWriteHold&) = delete;

private:
    cServerNet* m_pNet;
};
}  // namespace

bool cApp::Frame(float Elapsed)
{
    std::lock_guard<std::recursive_mutex> Lock(m_WorldMutex);
    const cWriteHold Hold(m_pNetwork.get());
    m_Elapsed = Elapsed;
    if (!m_pGameSpeed)
    {
        m_pGameSpeed.reset(new cCVarNumberRef(m_CVars.GetNumberR("sv_gamespeed")));
        m_OldFPS = GetFPS();
    }
    const float dt = std::min(Elapsed * m_pGameSpeed->Get(), MAX_FRAME_GAME_MS);

    ServiceLinks();
    if (m_pNetwork)
        m_pNetwork->ProcessMsgQueue();

    const Uint32 Now = GetTime();
    m_ServerInfo.PumpMaster();
    if (Now - m_MasterTime > MASTER_REFRESH_MS || Now < m_MasterTime)
        SendMaster();

    const Sint16 Count = static_cast<Sint16>(m_NumClients);
    for (Sint16 i = 0; i < Count; ++i)
        if (Slot(i).Valid && IsConnected(i))
            Slot(i).Char.UpdateFlags |= UpdateChar(i, dt);

    const Uint32 FPS = GetFPS();
    if (FPS != m_OldFPS)
    {
        if (FPS < LOW_FPS)
            g_Logger.LogLine("WARNING! FPS is only @ ", FPS, "\n");
        else if (m_OldFPS < LOW_FPS)
            g_Logger.LogLine("FPS fortunately went from ", m_OldFPS, " to ", FPS, "\n");
        m_OldFPS = FPS;
    }

    m_ProjectileManager.Update(dt);
    m_PowerupList.Update(dt);
    m_NPCManager.Update(dt);
    CurrentMode().Update(dt);
    // What scripts asked of the map, the slots, the teams and the mode.
    ApplyScriptConf();
    RunAnnouncements(GetTime());
    m_Trim.Run(GetTime(), [this] { return PlayersConnected() == 0; });

    const float Gravity = m_CVars.GetNumber("sv_gravity");
    for (sEntity& Entry : m_EntityList)
    {
        cEntity& Entity = *Entry.pEntity;
        Entity.GetHealth().Update(dt);
        if (Entity.GetFlags() & cEntity::FLAG_GRAVITY)
        {
            const cLevel* pLevel = Entity.GetPosition().pLevel;
            const bool Standing = (Entity.GetFlags() & cEntity::FLAG_SOLID) && pLevel && !pLevel->InAir(Entity);
            if (Point2D* pAcc = Entity.GetAcc().GetAcc("gravity"))
                pAcc->y = Standing ? 0.0f : Gravity;
        }
        if (Entity.UpdateFlags)
        {
            UpdateEntity(Entity, Entity.UpdateFlags, -1, !Entity.UpdateTCP);
            Entity.UpdateFlags = 0;
            Entity.UpdateTCP = false;
        }
    }

    if (!ExecuteCommands())
    {
        m_Running = false;
        return false;
    }

    const float r = m_CVars.GetNumber("sv_restart");
    if (r > 0)
    {
        const float s = dt / 1000.0f;
        // At r == s the time is up too: ending the count without the
        // restart would leave the players frozen after a victory.
        if (r <= s)
        {
            m_CVars.SetNumber("sv_restart", 0.0f);
            Restart();
        }
        else
            m_CVars.SetNumber("sv_restart", r - s);
    }

    RunScriptActions();
    // What the scripts' warning limit left out is counted once its second is over.
    m_ScriptList.ReportHeld();
    return m_Running;
}

void cApp::RunScriptActions()
{
    for (const sLoadScript& Entry : m_LoadScript)
    {
        const std::string Key = ZOLTC::ScriptKey(Entry.Name);
        if (Entry.Action == sLoadScript::ACTION_RELOAD || Entry.Action == sLoadScript::ACTION_UNLOAD)
        {
            auto It = m_ScriptList.GetScript(Key.c_str());
            if (It != m_ScriptList.end())
            {
                m_ScriptList.erase(It);
                g_Logger.LogLine("Unloaded script ", Entry.Name, " successfully\n");
            }
            else
                g_Logger.LogLine("Could not find script ", Entry.Name, " to unload\n");
            ReloadScriptFunctions();
        }
        if (Entry.Action == sLoadScript::ACTION_LOAD || Entry.Action == sLoadScript::ACTION_RELOAD)
        {
            if (m_ScriptList.AddScript(Entry.Name))
                g_Logger.LogLine("Loaded script ", Entry.Name, " successfully\n");
            else
                g_Logger.LogLine("Failed to load script ", Entry.Name, "\n");
            ReloadScriptFunctions();
        }
    }
    m_LoadScript.clear();
}

Uint8 cApp::UpdateChar(Sint16 Who, float Elapsed)
{
    // The weapon's half of the step: firing runs scripts and sends messages.
    struct sFire final : cCharFire
    {
        sFire(cApp& App, sClient& Client) : m_App(App), m_Client(Client) {}
        void Fire(Uint8& Result) override { m_App.FireWeapon(m_Client, Result); }
        cApp& m_App;
        sClient& m_Client;
    };
    sClient& Client = Slot(Who);
    sFire Fire(*this, Client);
    return StepChar(Client.Char, Client.Keystate, Client.Mousestate, Elapsed, MotionSettings(), Fire);
}

sMotionSettings cApp::MotionSettings() const
{
    sMotionSettings Settings;
    Settings.WalkSpeed = m_CVars.GetNumber("sv_walkspeed");
    Settings.JumpVel = m_CVars.GetNumber("sv_jumpvel");
    Settings.Jetpack = m_CVars.GetNumber("sv_jetpack");
    return Settings;
}

namespace
{
// The carried weapon of type pType at Where, found again after a script
// ran: equipping appends to the category (and may move its storage), a
// respawn empties the inventory. Null when it is carried no more.
sWeaponInstance* FindCarried(cInventory& Inventory, const sSelectedWeapon& Where, const cWeapon* pType)
{
    std::vector<sWeaponInstance>& Category = Inventory.GetInventory()[static_cast<size_t>(Where.Category)];
    const size_t At = static_cast<size_t>(Where.Index);
    if (At < Category.size() && Category[At].pWeapon == pType)
        return &Category[At];
    for (sWeaponInstance& Carried : Category)
        if (Carried.pWeapon == pType)
            return &Carried;
    return nullptr;
}
}  // namespace

void cApp::FireWeapon(sClient& Client, Uint8& Result)
{
    cChar& Char = Client.Char;
    cInventory& Inventory = Char.GetInventory();
    const sWeaponInstance& W = *Inventory.GetSelectedWeapon();
    const sPosition& P = Char.GetPosition();
    const Sint16 Index = Char.GetIndex();
    // One rule with the inventory: a maximum of 0 or less is unlimited.
    const bool Unlimited = !W.pWeapon || W.pWeapon->IsUnlimited();
    if (W.Ammo < 1 && !Unlimited)
    {
        PlaySound("click.wav", -1, P.pLevel, P.x, P.y, CLICK_VOLUME);
        Client.Mousestate.LeftPressed = false;
        Inventory.SelectNext();
        SendSelectWeapon(Index, -1);
        return;
    }
    if (GetTime() < W.Cooldown)
        return;
    const sSelectedWeapon Fired = Inventory.GetSelected();
    cWeapon* const pType = W.pWeapon;
    ZOLT::sArray Aim(2);
    Aim.Elements[0] = ZOLT::sOp(Client.Mousestate.cosv);
    Aim.Elements[1] = ZOLT::sOp(Client.Mousestate.sinv);
    // W is not used past the script: it may have moved or gone.
    const Sint32 R = pType ? m_ScriptList.CallScript(pType->GetScript(), Index, &Aim) : -1;
    sWeaponInstance* pFired = FindCarried(Inventory, Fired, pType);
    if (pFired)
        pFired->Cooldown = GetTime() + (pType ? pType->GetCooldown() : 0);
    cAnimInstance& Anim = Char.GetAnimation();
    if (Anim.GetName() == CHAR_ANIM_IDLE1)
    {
        Anim.SetAnim(CHAR_ANIM_IDLE, nullptr);
        Anim.SetTime(CHAR_IDLE_LENGTH, 0.0f);
        Result |= ENTITY_ANIMATION;
    }
    if (R == FIRE_MAX_STOCK)
        SendChat("Max stock reached", Index, CHAT_BOARD);
    else if (R < 0)
        SendChat("Unable to fire", Index, CHAT_BOARD);
    else if (!Unlimited && pFired)
    {
        --pFired->Ammo;
        SendEquip(Index, pType->GetName(), pFired->Ammo, Index, true);
    }
}

void cApp::Respawn(Sint16 PlayerIndex)
{
    if (PlayerIndex < 0 || PlayerIndex >= m_NumClients)
        return;
    cChar& Char = Slot(PlayerIndex).Char;
    sHealth& Health = Char.GetHealth();
    Health.CurrentHP = Health.HP;
    Health.HPReg = RESPAWN_HP_REGEN;
    Char.UpdateFlags |= ENTITY_HEALTH;
    Char.SetSize(CHAR_WIDTH, CHAR_HEIGHT);
    Char.UpdateFlags |= ENTITY_BOUNDS;
    Char.GetAnimation().SetAnim(CHAR_ANIM_IDLE, nullptr);
    Char.GetAnimation().SetTime(CHAR_IDLE_LENGTH, 0.0f);
    Char.UpdateFlags |= ENTITY_ANIMATION;
    Char.GetInventory().Renew();
    SendEquip(PlayerIndex, "", 0, -1, false);
    int Team = -1;
    if (CurrentMode().Teamplay() && Char.GetTeam())
        Team = Char.GetTeam()->GetIndex();
    Char.GetPosition() = CurrentMode().Respawn(Team);
    Char.UpdateFlags |= ENTITY_POSITION;
    Char.GetMiniMapDisplay().Type = MINIMAP_PLAYER;
    Char.UpdateFlags |= ENTITY_MINIMAP;
    const ZOLTC::sScriptFunction Hook = m_ScriptList.GetFunction("server:respawn", 1);
    if (Hook.Callable())
        m_ScriptList.CallScript(Hook, true, PlayerIndex, false, 0);
    Char.GetInventory().SelectNext();
    SendSelectWeapon(PlayerIndex, -1);
    Char.UpdateTCP = true;
}
