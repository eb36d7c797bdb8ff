// The server's host functions: their registration, and those of
// configuration and time, map and level, weapons and players. Entities are
// in HostAPIEntities.cpp, creation, damage and effects in HostAPIObjects.cpp.
// They run on the main thread inside the calling script (frame, restart,
// script loads), which holds the world lock for everything they touch.
#include <algorithm>
#include <cstdlib>

#include "App.h"
#include "HostAPIArgs.h"
#include "Level.h"
#include "Trigger.h"

using namespace hapi;

namespace
{
// The argument kinds, short enough for one registration a line (the console
// parser's kinds have the plain names).
constexpr ZOLT::ARGUMENT_TYPE INT_ARG = ZOLT::ARG_TYPE_INT;
constexpr ZOLT::ARGUMENT_TYPE FLOAT_ARG = ZOLT::ARG_TYPE_FLOAT;
constexpr ZOLT::ARGUMENT_TYPE STRING_ARG = ZOLT::ARG_TYPE_STRING;
constexpr ZOLT::ARGUMENT_TYPE ARRAY_ARG = ZOLT::ARG_TYPE_ARRAY;

// The largest ammunition a carried weapon can hold: its count is 16-bit on
// the wire and in memory.
constexpr long MAX_CARRIED_AMMO = 32767;

std::string UnknownLevel(const char* Function, const std::string& Name)
{
    return std::string("In ") + Function + "; invalid map name \"" + Name + "\", that level doesn't exsist!\n";
}

std::string BadPlayer(const char* Function, long Index)
{
    return std::string("In ") + Function + "; invalid player index " + std::to_string(Index);
}
}  // namespace

// Registered once, before any script loads; the order is the table every
// script writer reads (names are unique, so it does not matter to binding).
void cApp::AddHostAPI()
{
    m_VM.AddHostFunc("AddFunc", &cApp::HAPI_AddFunc, {STRING_ARG, INT_ARG});
    m_VM.AddHostFunc("SetConf", &cApp::HAPI_SetConf, {STRING_ARG, STRING_ARG});
    m_VM.AddHostFunc("GetConf", &cApp::HAPI_GetConf, {STRING_ARG});
    m_VM.AddHostFunc("GetElapsed", &cApp::HAPI_GetElapsed, {});
    m_VM.AddHostFunc("AddResource", &cApp::HAPI_AddResource, {INT_ARG, STRING_ARG});
    m_VM.AddHostFunc("SetLevelData", &cApp::HAPI_SetLevelData, {STRING_ARG, STRING_ARG});
    m_VM.AddHostFunc("GetTileSolid", &cApp::HAPI_GetTileSolid, {STRING_ARG, INT_ARG, INT_ARG});
    m_VM.AddHostFunc("AddTrigger", &cApp::HAPI_AddTrigger,
                     {STRING_ARG, STRING_ARG, INT_ARG, INT_ARG, INT_ARG, INT_ARG});
    m_VM.AddHostFunc("AddWeapon", &cApp::HAPI_AddWeapon,
                     {INT_ARG, STRING_ARG, STRING_ARG, STRING_ARG, INT_ARG, INT_ARG});
    m_VM.AddHostFunc("EquipWeapon", &cApp::HAPI_EquipWeapon, {INT_ARG, STRING_ARG, INT_ARG});
    m_VM.AddHostFunc("GetMaxPly", &cApp::HAPI_GetMaxPly, {});
    m_VM.AddHostFunc("PlayerInfo", &cApp::HAPI_PlayerInfo, {INT_ARG});
    m_VM.AddHostFunc("GetPlayerEntity", &cApp::HAPI_GetPlayerEntity, {INT_ARG});
    m_VM.AddHostFunc("GetPlayerIndex", &cApp::HAPI_GetPlayerIndex, {INT_ARG});
    m_VM.AddHostFunc("GetProjEntity", &cApp::HAPI_GetProjEntity, {INT_ARG});
    m_VM.AddHostFunc("GetPowerupEntity", &cApp::HAPI_GetPowerupEntity, {INT_ARG});
    m_VM.AddHostFunc("GetEntityTeam", &cApp::HAPI_GetEntityTeam, {INT_ARG});
    m_VM.AddHostFunc("GetLivingEntities", &cApp::HAPI_GetLivingEntities, {STRING_ARG, FLOAT_ARG, FLOAT_ARG, FLOAT_ARG});
    m_VM.AddHostFunc("DistanceToEntity", &cApp::HAPI_DistanceToEntity, {INT_ARG, FLOAT_ARG, FLOAT_ARG});
    m_VM.AddHostFunc("GetStun", &cApp::HAPI_GetStun, {INT_ARG});
    m_VM.AddHostFunc("SetStun", &cApp::HAPI_SetStun, {INT_ARG, INT_ARG});
    m_VM.AddHostFunc("AddPowerup", &cApp::HAPI_AddPowerup, {ARRAY_ARG});
    m_VM.AddHostFunc("AddProj", &cApp::HAPI_AddProj, {ARRAY_ARG});
    m_VM.AddHostFunc("AddNPC", &cApp::HAPI_AddNPC, {STRING_ARG, STRING_ARG, ARRAY_ARG});
    m_VM.AddHostFunc("RemoveProj", &cApp::HAPI_RemoveProj, {INT_ARG});
    m_VM.AddHostFunc("GetEntData", &cApp::HAPI_GetEntData, {INT_ARG});
    m_VM.AddHostFunc("SetEntData", &cApp::HAPI_SetEntData, {INT_ARG, ARRAY_ARG});
    m_VM.AddHostFunc("GetPos", &cApp::HAPI_GetPos, {INT_ARG});
    m_VM.AddHostFunc("SetPos", &cApp::HAPI_SetPos, {INT_ARG, ARRAY_ARG});
    m_VM.AddHostFunc("SetScale", &cApp::HAPI_SetScale, {INT_ARG, FLOAT_ARG, FLOAT_ARG});
    m_VM.AddHostFunc("SetBounds", &cApp::HAPI_SetBounds, {INT_ARG, INT_ARG, INT_ARG, INT_ARG, INT_ARG});
    m_VM.AddHostFunc("SetHP", &cApp::HAPI_SetHP, {INT_ARG, INT_ARG});
    m_VM.AddHostFunc("SetNPCFunc", &cApp::HAPI_SetNPCFunc, {INT_ARG, INT_ARG, STRING_ARG});
    m_VM.AddHostFunc("SetProjInfo", &cApp::HAPI_SetProjInfo, {INT_ARG, STRING_ARG, STRING_ARG, ARRAY_ARG});
    m_VM.AddHostFunc("GetCurrDmg", &cApp::HAPI_GetCurrDmg, {});
    m_VM.AddHostFunc("SetCurrDmg", &cApp::HAPI_SetCurrDmg, {FLOAT_ARG});
    m_VM.AddHostFunc("DealDmg", &cApp::HAPI_DealDmg, {INT_ARG, INT_ARG, FLOAT_ARG, INT_ARG});
    m_VM.AddHostFunc("Lazer", &cApp::HAPI_Lazer, {ARRAY_ARG, ARRAY_ARG, INT_ARG, FLOAT_ARG, ARRAY_ARG});
    m_VM.AddHostFunc("SetEntColour", &cApp::HAPI_SetEntColour, {INT_ARG, INT_ARG, ARRAY_ARG, INT_ARG, ARRAY_ARG});
    m_VM.AddHostFunc("PlaySound", &cApp::HAPI_PlaySound, {STRING_ARG, INT_ARG, ARRAY_ARG, INT_ARG});
    m_VM.AddHostFunc("CreateLabel", &cApp::HAPI_CreateLabel,
                     {STRING_ARG, INT_ARG, INT_ARG, INT_ARG, INT_ARG, INT_ARG, INT_ARG, INT_ARG});
    m_VM.AddHostFunc("SetInvis", &cApp::HAPI_SetInvis, {INT_ARG, INT_ARG});
    m_VM.AddHostFunc("GetInvis", &cApp::HAPI_GetInvis, {INT_ARG});
}

long cApp::HAPI_AddFunc(ZOLT::sScriptInstance*, const ZOLT::HostArgs&)
{
    return 1;
}

namespace
{
// The variables whose change reshapes what the server walks: a new map
// restarts the match (every object freed, the map's levels and triggers
// loaded again), and the slots, the teams and the mode change who is in
// the game.
bool ReshapesWorld(const std::string& Name)
{
    return Name == "sv_map" || Name == "sv_maxplayers" || Name == "sv_numteams" || Name == "sv_mode";
}
}  // namespace

void cApp::HAPI_SetConf(ZOLT::sScriptInstance*, const ZOLT::HostArgs& Args)
{
    cApp& App = HostApp();
    const std::string Name = Text(Args[0]);
    const std::string Value = Text(Args[1]);
    if (!ReshapesWorld(Name) || App.m_Initializing)
    {
        App.SetConf(Name.c_str(), Value.c_str(), true);
        return;
    }
    // Scripts run in the middle of what the server walks (a character's
    // step, a trigger list, a manager's pass, a restart, a map load): the
    // change waits until the frame's updates are done.
    App.m_ScriptConf.emplace_back(Name, Value);
}

void cApp::ApplyScriptConf()
{
    // What these changes' own scripts ask for (a respawn script that sets
    // a new map at every restart) waits for the next frame.
    std::vector<std::pair<std::string, std::string>> Pending;
    Pending.swap(m_ScriptConf);
    for (const std::pair<std::string, std::string>& Change : Pending)
        SetConf(Change.first.c_str(), Change.second.c_str(), true);
}

float cApp::HAPI_GetConf(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    const std::string Name = Text(Args[0]);
    std::optional<cCVar> Var = HostApp().m_CVars.GetCVar(Name);
    if (!Var)
    {
        // A typo in a script must not stop the server.
        Warn(pInstance, "In GetConf; unknown variable \"" + Name + "\"");
        return 0.0f;
    }
    return Var->GetNumber();
}

float cApp::HAPI_GetElapsed(ZOLT::sScriptInstance*, const ZOLT::HostArgs&)
{
    return HostApp().m_Elapsed;
}

long cApp::HAPI_GetMaxPly(ZOLT::sScriptInstance*, const ZOLT::HostArgs&)
{
    return static_cast<long>(HostApp().m_CVars.GetNumber("sv_maxplayers"));
}

void cApp::HAPI_AddResource(ZOLT::sScriptInstance*, const ZOLT::HostArgs& Args)
{
    cApp& App = HostApp();
    sResource Resource;
    Resource.Type = static_cast<RESOURCE_TYPES>(static_cast<Uint32>(Int(Args[0])));
    Resource.File = Text(Args[1]);
    for (const sResource& Listed : App.m_Resources)
        if (Listed.File == Resource.File)
            return;
    if (Resource.Type == RESOURCE_MAP)
        App.m_MapManager.Load(Resource.File.c_str());
    App.m_Resources.push_back(Resource);
}

void cApp::HAPI_SetLevelData(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    const std::string Name = Text(Args[0]);
    cLevel* pLevel = HostApp().m_MapManager.GetLevel(Name.c_str());
    if (!pLevel)
    {
        Warn(pInstance, UnknownLevel("SetLevelData", Name));
        return;
    }
    pLevel->SetBGFile(Text(Args[1]));
}

long cApp::HAPI_GetTileSolid(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    const std::string Name = Text(Args[0]);
    const cLevel* pLevel = HostApp().m_MapManager.GetLevel(Name.c_str());
    if (!pLevel)
    {
        Warn(pInstance, UnknownLevel("GetTileSolid", Name));
        return 0;
    }
    return pLevel->IsSolid(Int(Args[1]), Int(Args[2])) ? 1 : 0;
}

void cApp::HAPI_AddTrigger(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    const std::string Name = Text(Args[0]);
    cLevel* pLevel = HostApp().m_MapManager.GetLevel(Name.c_str());
    if (!pLevel)
    {
        Warn(pInstance, UnknownLevel("AddTrigger", Name));
        return;
    }
    cTrigger Trigger;
    Trigger.SetScriptFunction(Text(Args[1]));
    Trigger.SetStaticPosition(static_cast<float>(Int(Args[2])), static_cast<float>(Int(Args[3])), pLevel);
    Trigger.GetBinding() = SDL_Rect{0, 0, static_cast<Uint16>(Int(Args[4])), static_cast<Uint16>(Int(Args[5]))};
    for (const cTrigger& Held : pLevel->GetTriggers())
        if (Held == Trigger)
            return;
    // Not registered as an entity: clients are not told of it.
    pLevel->AddTrigger(Trigger);
}

void cApp::HAPI_AddWeapon(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    cApp& App = HostApp();
    const Sint32 Category = Int(Args[0]);
    if (!IsWeaponCategory(Category))
    {
        // Inventories index their categories by it.
        Warn(pInstance, "In AddWeapon; invalid weapon category " + std::to_string(Category));
        return;
    }
    const cWeapon Weapon(static_cast<WEAPON_TYPE>(Category), Text(Args[1]), Text(Args[2]), Text(Args[3]),
                         static_cast<Uint32>(Int(Args[4])), static_cast<Sint16>(Int(Args[5])));
    cWeapon* pWeapon = App.m_WeaponList.GetWeapon(Weapon.GetName());
    if (pWeapon)
        *pWeapon = Weapon;  // carried weapons point at the entry and see the new values
    else
    {
        App.m_WeaponList.AddWeapon(Weapon);
        pWeapon = App.m_WeaponList.GetWeapon(Weapon.GetName());
    }
    if (!pWeapon || !App.m_pNetwork)
        return;
    cSerializer Out;
    PutAddWeapon(Out, *pWeapon);
    App.m_pNetwork->SendData(Out, Msg_AddWeapon, -1, false);
}

void cApp::HAPI_EquipWeapon(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    cApp& App = HostApp();
    const Sint32 Player = Int(Args[0]);
    const std::string Name = Text(Args[1]);
    const long Ammo = Int(Args[2]);
    if (!App.IsPlayerIndex(Player))
    {
        Warn(pInstance, BadPlayer("EquipWeapon", Player));
        return;
    }
    cWeapon* pWeapon = App.m_WeaponList.GetWeapon(Name);
    if (!pWeapon)
    {
        Warn(pInstance, "In EquipWeapon; unknown weapon \"" + Name + "\"");
        return;
    }
    const long Max = pWeapon->GetMaxAmmo();
    cInventory::Category& Carried = App.Slot(Player).Char.GetInventory().GetInventory()[pWeapon->GetType()];
    auto It = std::find_if(Carried.begin(), Carried.end(),
                           [&](const sWeaponInstance& w) { return w.pWeapon && w.pWeapon->GetName() == Name; });
    long NewAmmo;
    if (It != Carried.end())
    {
        // A negative argument adds too.
        NewAmmo = It->Ammo + std::labs(Ammo);
        if (Max > 0 && NewAmmo > Max)
            NewAmmo = Max;
    }
    else
    {
        if (Ammo < 0)
            return;
        NewAmmo = Ammo;
        if (Max > 0 && NewAmmo > Max)
            NewAmmo = Max;
    }
    NewAmmo = std::min(NewAmmo, MAX_CARRIED_AMMO);
    if (It != Carried.end())
        It->Ammo = static_cast<Sint16>(NewAmmo);
    else
        Carried.push_back(sWeaponInstance(0, static_cast<Sint16>(NewAmmo), pWeapon));
    App.SendEquip(static_cast<Sint16>(Player), Name, static_cast<Sint16>(NewAmmo), -1, false);
}

ZOLT::sOp cApp::HAPI_PlayerInfo(ZOLT::sScriptInstance*, const ZOLT::HostArgs& Args)
{
    cApp& App = HostApp();
    const Sint32 Player = Int(Args[0]);
    const long Slots =
        std::min(static_cast<long>(App.m_CVars.GetNumber("sv_maxplayers")), static_cast<long>(MAX_PLAYER_SLOTS));
    if (Player < 0 || Player >= Slots)
        return ZOLT::sOp(0);
    const sHealth& Health = App.Slot(Player).Char.GetHealth();
    ZOLT::sArray Info(3);
    Info.Elements[0] = 0;
    Info.Elements[1] = ZOLT::FloatToInt32(Health.HP);
    Info.Elements[2] = ZOLT::FloatToInt32(Health.CurrentHP);
    return ZOLT::sOp(std::move(Info));
}

long cApp::HAPI_GetPlayerEntity(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    cApp& App = HostApp();
    const Sint32 Player = Int(Args[0]);
    if (!App.IsPlayerIndex(Player))
    {
        Warn(pInstance, BadPlayer("GetPlayerEntity", Player));
        return -1;
    }
    return static_cast<Sint32>(App.m_EntityList.GetID(&App.Slot(Player).Char));
}

long cApp::HAPI_GetPlayerIndex(ZOLT::sScriptInstance*, const ZOLT::HostArgs& Args)
{
    const cChar* pChar = dynamic_cast<const cChar*>(HostApp().ScriptEntity(Int(Args[0])));
    return pChar ? pChar->GetIndex() : -1;
}

void cApp::HAPI_SetInvis(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    cApp& App = HostApp();
    const Sint32 Player = Int(Args[0]);
    if (!App.IsPlayerIndex(Player))
    {
        Warn(pInstance, BadPlayer("SetInvis", Player));
        return;
    }
    App.Slot(Player).Invis = Int(Args[1]) != 0;
}

long cApp::HAPI_GetInvis(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args)
{
    cApp& App = HostApp();
    const Sint32 Player = Int(Args[0]);
    if (!App.IsPlayerIndex(Player))
    {
        Warn(pInstance, BadPlayer("GetInvis", Player));
        return 0;
    }
    return App.Slot(Player).Invis ? 1 : 0;
}
