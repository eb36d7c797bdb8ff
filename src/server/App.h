#ifndef TV_SERVER_APP_H
#define TV_SERVER_APP_H

#include <SDL/SDL.h>
#include <SDL/SDL_thread.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <stack>
#include <string>
#include <vector>

#include "Char.h"
#include "CharMotion.h"
#include "Commands.h"
#include "EntityList.h"
#include "GameHost.h"
#include "Map.h"
#include "MapManager.h"
#include "NPC.h"
#include "PowerUp.h"
#include "Projectile.h"
#include "Protocol.h"
#include "Team.h"
#include "Weapon.h"
#include "DeDazazoZar/VirtualMachine.h"
#include "framework/Application.h"
#include "framework/CVar.h"
#include "framework/Singleton.h"
#include "network/Socket.h"
#include "zoltc/ScriptList.h"

#include "Console.h"
#include "FloodLimit.h"
#include "GameMode.h"
#include "Join.h"
#include "LoginLimiter.h"
#include "MemoryTrim.h"
#include "ServerInfo.h"
#include "ServerNet.h"

// Teams a setting may ask for: the team manager's own ceiling.
constexpr int MAX_CONF_TEAMS = static_cast<int>(cTeamManager::MAX_TEAMS);
// Seconds of game time between two master-server updates, in milliseconds.
constexpr Uint32 MASTER_REFRESH_MS = 30000;
// The frame rate below which the frame warns.
constexpr Uint32 LOW_FPS = 30;
// Longest player name; longer ones are cut.
constexpr size_t MAX_NAME_LENGTH = 32;
// Bytes of a name as a client sent it that are looked at: room for a colour
// code and its end around each character of the longest name.
constexpr size_t MAX_SENT_NAME = 512;
// Longest chat or command text a client may send; longer ones are ignored.
constexpr size_t MAX_CLIENT_TEXT = 512;
// The fastest game speed: beyond it one frame's movement and collision
// sweeps would take longer than the frame itself.
constexpr float MAX_GAME_SPEED = 10.0f;
// The most game time one frame simulates, in milliseconds: a server that
// stalled resumes where it was instead of simulating the stall in one step.
constexpr float MAX_FRAME_GAME_MS = 1000.0f;

// One player slot.
struct sClient
{
    using sMouse = sMouseState;
    struct sPing
    {
        Uint32 Time = 0;
        bool Waiting = false;
        Uint32 Latency = 0;  // ms
    };

    sClient();

    bool Valid = false;
    bool Admin = false;
    bool KeysEnabled = false;
    cChar Char;
    bool Keystate[KEY_MAX] = {false, false, false, false};
    sMouse Mousestate;
    sPing Ping;
    bool Invis = false;
    Uint32 SpreeTimer = 0;
    Uint16 FastSpree = 0;
    Uint16 Spree = 0;
};

// A script action typed on the console, carried out at the end of a frame.
struct sLoadScript
{
    enum : Uint8
    {
        ACTION_LOAD = 1,
        ACTION_RELOAD = 2,
        ACTION_UNLOAD = 3
    };
    std::string Name;  // relative to the script directory
    Uint8 Action = 0;
};

// The dedicated server.
//
// Threads and the world lock: m_WorldMutex guards the player slots, the
// characters, the entity registry, the teams, the map and map manager, the
// weapon list and the other managers, the virtual machine and the script
// registry. The main thread holds it for the whole of every frame and for
// start-up and shutdown steps that touch the world; join threads take it
// while they act. Network threads never take it: what their callbacks must
// do to the world is handed to the frame, so the main thread may resize,
// re-listen or delete the transport (which waits for network threads) while
// it holds the lock. Configuration variables and the command queue have
// their own locks and may be touched under the world lock, never the
// reverse.
class cApp : public cApplication, public cSingleton<cApp>, public cGameHost
{
public:
    explicit cApp(const char* Title);
    ~cApp() override;

    bool SetArg(int argc, char** argv);

    const cMap& GetCurrentMap() const { return m_Map; }
    cMap& GetCurrentMap() { return m_Map; }
    const cTeamManager& GetTeams() const { return m_Teams; }
    void AddResource(const sResource& Resource) override;

    // cGameHost
    cEntityList* GetEntityList() override { return &m_EntityList; }
    Uint32 AddEntity(cEntity& Entity, Uint8 Flags, int to_who, bool UDP, Uint32 ID) override;
    void RemoveEntity(cEntity& Entity, bool UDP) override;
    void JoinTeam(cChar& Char, cTeam* pTeam, Sint16 Who) override;
    void Trigger(const cEntity& Entity, const ZOLTC::sScriptFunction& Function) override;
    int GetSlotCount() override { return m_NumClients; }
    cChar& GetSlotChar(int Index) override { return Slot(Index).Char; }

    // Outgoing messages.
    bool UpdateEntity(cEntity& Entity, Uint8 Flags, int to_who, bool UDP);
    void SendChat(const std::string& Text, int toWho, Uint8 Display);
    void PlaySound(const std::string& SoundFile, Sint16 Who, cLevel* pLevel, float x, float y, Uint8 Volume);
    void UpdateStats(cChar& Char, Sint16 Index, Sint16 Who);
    void SendInit(Sint16 Who);
    void Restart();
    void ReloadScriptFunctions();

    bool IsConnected(int Index) const;

    // The server-information record (server information and master server).
    cSerializer GetRefreshData() const;

    // Ends the match in favour of Char (combat and game modes).
    void Victory(cChar& Char);

    // The entity-state block of Entity for the ENTITY_FLAGS in Flags.
    cSerializer CreateEntityMessage(const cEntity& Entity, Uint8 Flags);

    // Ends the match in favour of team Team, which may have no member to
    // hand to Victory: its name is announced, the freeze and the restart
    // follow, the lines to each player are left out.
    void TeamVictory(int Team);
    // A kill at Now continues the chain of quick kills begun by the kill
    // at LastKill.
    static bool InMultiKillWindow(Uint32 LastKill, Uint32 Now);

    // Transport callbacks.
    void Connected(int Index) override;
    void Disconnect(int Index) override;
    void ServerFull(void* pSocket) override;
    bool ProcessMessage(cSerializer& Data, Uint16 Header, int Index, void* pIP) override;

    // Builds the transport that Init listens with; tests hand in a fake.
    void SetNetworkFactory(std::function<std::unique_ptr<cServerNet>()> Factory) { m_NetFactory = std::move(Factory); }

protected:
    // Protected, like the state below, for the in-process tests' derived
    // application (tests/support/server_helpers.h), which drives the server
    // without a main loop or sockets; nothing else derives from cApp.
    bool Init() override;
    bool Frame(float Elapsed) override;
    void Shutdown() override;

    void SetConf(const char* which, const char* val, bool Silent);
    Uint8 UpdateChar(Sint16 Who, float Elapsed);
    void Respawn(Sint16 PlayerIndex);
    void Kick(Sint16 Player, const char* Reason);
    Sint16 GetPlayerFromName(const char* Name);
    void DealDmg(Uint32 Attacker, Uint32 Target, float Damage, long Flags);
    // Sends the queued multi-kill lines whose moment has come by Now.
    void RunAnnouncements(Uint32 Now);

private:
    void RegisterConf();
    // False (with a log line, always) when the variable refuses the number
    // Number as read; otherwise Value is the number to store. The range is
    // checked on Number, before any conversion.
    bool CheckNumber(const std::string& Name, double Number, float& Value);
    // Sets sv_mode to Value when a mode has that short name and can be set;
    // otherwise logs the refusal and keeps the mode.
    void SetMode(const cCVar& Previous, const std::string& Value, bool Silent);
    void ResizeClients(int n);

    // The movement's numbers as the settings stand now.
    sMotionSettings MotionSettings() const;
    void FireWeapon(sClient& Client, Uint8& Result);
    void RunScriptActions();

    // Joining and leaving.
    int PlayersConnected() const;

    // Sends the server-information record to the master server at once.
    void SendMaster();

    // Combat and scoring.
    void KillChar(cChar* pChar, cEntity* pAttacker);

    // Every resource, and every level's data, to Who (negative: everyone).
    void SendResources(int Who);
    void SendLevels(int Who);
    // Loads the map file Path, first dropping the triggers that the last
    // map load placed; false when the map does not load.
    bool LoadMap(const std::string& Path);
    // Non-finite numbers in Entity's motion become 0 (with a rate-limited
    // log line), so that none is ever sent.
    void KeepFinite(cEntity& Entity);

    // Control characters of a client's text become blanks.
    static std::string CleanClientText(std::string Text);
    // A name as a client sent it, made fit to show: cleaned, without colour
    // codes or bars (which would let it pass for another player), and cut.
    static std::string CleanName(const std::string& Name);
    // The token of slot From's Limit for one more message; false (with
    // the rate-limited log line naming What) when it is to be ignored.
    bool WithinLimit(int From, cFloodLimit& Limit, const char* What);
    // A message from slot From that no standard client sends: its log
    // line, under the limit of the peer's address, and a step towards
    // dropping the peer (cNetwork::BadFrame, which does not count what came
    // by UDP: its sender may be forged). Defined beside message handling,
    // its only user.
    template <class... T>
    void RefuseMessage(int From, const T&... Line);
    void HandleProfile(int From, cWireReader& In);
    void HandleSelection(int From, cWireReader& In);
    void HandleChat(int From, const std::string& Text);
    void HandleCommand(int From, std::string Text);
    void HandleTeamChoice(int From, Sint16 Team);
    void HandleSpectate(int From, cWireReader& In);

    // The address of slot Who's peer, the source of the log lines it causes.
    Uint32 SourceOf(int Who) const;
    // Handles the queued arrivals and departures in order (world lock).
    void DrainLinkEvents();
    // The frame's part: the queued events, then the peers that never
    // joined.
    void ServiceLinks();
    // Source: the peer's IPv4 address, the source of the lines they log.
    void HandleConnected(int Who, Uint32 Connection, Uint32 Source);
    void HandleDisconnect(int Who, Uint32 Source);
    void StartJoin(int Who);
    // The join sequence for the connection Generation of slot Who.
    void ConnectThread(Sint16 Who, Uint32 Generation);
    // Slot Who still holds connection Generation, valid and connected (world lock).
    bool SameConnection(int Who, Uint32 Generation);

    // One kill's announcement of the killer's spree and multi-kill chain.
    struct sSpreeMsg
    {
        int Who = -1;       // the killer's player index
        int FastSpree = 0;  // the killer's counts after the kill
        int Spree = 0;
        Uint32 KillerID = 0;  // the killer character's entity identifier at the kill
        Uint32 Time = 0;      // GetTime() of the kill
    };
    // The spree line now; the multi-kill line is queued for later.
    void ShowSpreeing(const sSpreeMsg& Msg);
    void WinMatch(cChar* pChar, const cTeam* pTeam, int TeamIndex);
    // The team's name, or the name it would have when it does not exist.
    std::string TeamName(int Team) const;
    std::string TeamColouredName(int Team) const;

    // The rules of the modes act on the world through the application.
    friend class cGameMode;
    friend class cModeDMBase;
    friend class cModeCaptureTheFlag;
    friend class cModeAYBABTU;

    // The host functions, in the order AddHostAPI registers them.
    static long HAPI_AddFunc(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static float HAPI_GetElapsed(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_AddResource(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_SetLevelData(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static long HAPI_GetTileSolid(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_AddTrigger(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_AddWeapon(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_EquipWeapon(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static long HAPI_GetMaxPly(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static ZOLT::sOp HAPI_PlayerInfo(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static long HAPI_GetPlayerEntity(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static long HAPI_GetPlayerIndex(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static long HAPI_GetProjEntity(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static long HAPI_GetPowerupEntity(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static long HAPI_GetEntityTeam(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static ZOLT::sOp HAPI_GetLivingEntities(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static float HAPI_DistanceToEntity(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static long HAPI_GetStun(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_SetStun(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static long HAPI_AddPowerup(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static long HAPI_AddProj(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static long HAPI_AddNPC(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_RemoveProj(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static ZOLT::sOp HAPI_GetEntData(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_SetEntData(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static ZOLT::sOp HAPI_GetPos(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_SetPos(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_SetScale(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_SetBounds(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_SetHP(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_SetNPCFunc(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_SetProjInfo(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static float HAPI_GetCurrDmg(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_SetCurrDmg(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_DealDmg(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_Lazer(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_SetEntColour(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_PlaySound(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_CreateLabel(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_SetInvis(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static long HAPI_GetInvis(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);

    // The running server, for the host functions.
    static cApp& HostApp() { return cSingleton<cApp>::GetSingleton(); }
    // A player slot in use (0 to the number of slots - 1).
    bool IsPlayerIndex(long Index) const { return Index >= 0 && Index < m_NumClients; }
    // The registered entity with that identifier; null for none.
    cEntity* ScriptEntity(long ID) const { return m_EntityList.GetEntity(static_cast<Uint32>(ID)); }

    void ExecuteKick(const std::vector<const sArg*>& Args);
    void ExecuteNetstat();
    void ExecutePlayers();
    void ExecuteReloadScripts();
    void ExecuteScriptAction(COMMAND_TYPE Type, const std::vector<const sArg*>& Args);
    void ExecuteConf(const std::vector<const sArg*>& Args);
    void ExecuteMove(const std::vector<const sArg*>& Args);

    void SendEquip(Sint16 Index, const std::string& Weapon, Sint16 Ammo, int toWho, bool UDP);
    void SendSelectWeapon(Sint16 Index, int toWho);

    void AddHostAPI();
    // Applies the script changes of m_ScriptConf (from the frame, outside
    // every walk).
    void ApplyScriptConf();
    static void HAPI_SetConf(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static float HAPI_GetConf(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);

    bool ExecuteCommands();
    static int CmdThread(void* data);

protected:
    cGameMode& CurrentMode() { return *m_GameModes[static_cast<size_t>(m_CurrentGameMode)]; }
    sClient& Slot(int i) { return m_Client[static_cast<size_t>(i)]; }

    bool m_InitDaemon = false;
    bool m_InitNoMaster = false;
    float m_Elapsed = 0.0f;
    bool m_Initializing = true;
    ZOLT::cVirtualMachine m_VM;
    ZOLTC::cScriptList m_ScriptList;
    std::list<sLoadScript> m_LoadScript;  // main thread only
    cCVarEngine m_CVars;
    std::vector<cGameMode*> m_GameModes;
    Sint16 m_CurrentGameMode = 0;
    std::list<sResource> m_Resources;
    cEntityList m_EntityList;
    std::unique_ptr<cServerNet> m_pNetwork;  // created by Init, deleted by Shutdown; main thread
    cSocket m_Master;                        // m_ServerInfo's lock
    std::atomic<Uint32> m_MasterTime{0};     // stamped by m_ServerInfo under its lock, read by the frame
    // Stable storage: a slot never moves, whatever sv_maxplayers does;
    // m_NumClients of them are in use.
    std::array<sClient, MAX_PLAYER_SLOTS> m_Client;
    int m_NumClients = 0;
    cTeamManager m_Teams;
    bool m_FirstBlood = false;
    cMapManager m_MapManager;
    cMap m_Map;
    cWeaponList m_WeaponList;
    cPowerupList m_PowerupList;
    cProjectileManager m_ProjectileManager;
    cNPCManager m_NPCManager;
    SDL_Thread* m_pCommandThread = nullptr;  // main thread
    std::atomic<Sint8> m_CommandStatus{0};   // console thread: 0 idle, 1 running, < 0 failed
    std::atomic<bool> m_Running{false};
    Sint16 m_CThreadStatus = -1;
    std::stack<float> m_CurrDmg;

    std::recursive_mutex m_WorldMutex;  // the world lock (see the class comment)
    std::function<std::unique_ptr<cServerNet>()> m_NetFactory;
    // Set on the first frame.
    std::unique_ptr<cCVarNumberRef> m_pGameSpeed;
    Uint32 m_OldFPS = 0;

    // World lock: a map load is running, and the triggers it placed.
    bool m_LoadingMap = false;
    std::set<const cEntity*> m_MapTriggers;
    // Link events, each slot's connection record (world lock) and the
    // join threads.
    cJoin m_Join;
    // World lock: counts repairs of non-finite positions for a log line a
    // second (it lets nothing through; only its report is used).
    cFloodLimit m_NonFiniteReport{0.0, 0.0};
    cMemoryTrim m_Trim;  // world lock

    // Multi-kill lines waiting for their moment, in the order of the kills;
    // main thread, under the world lock.
    std::list<sSpreeMsg> m_SpreeMsgs;

    // Changes of the variables that reshape the world, asked for by
    // scripts, in order, for the frame to apply (world lock).
    std::vector<std::pair<std::string, std::string>> m_ScriptConf;

    cConsole m_Console{m_Running, m_CommandStatus};
    // The record, the local-network answers and m_Master with its lock.
    cServerInfo m_ServerInfo{m_CVars, m_Master, m_MasterTime};
    cLoginLimiter m_LoginLimit;  // administrator log-ins by address; world lock
};

#endif
