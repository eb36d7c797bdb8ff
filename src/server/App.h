#ifndef TV_SERVER_APP_H
#define TV_SERVER_APP_H

#include <SDL/SDL.h>
#include <SDL/SDL_thread.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <stack>
#include <string>
#include <vector>

#include "Char.h"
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

#include "FloodLimit.h"
#include "GameMode.h"
#include "LoginLimiter.h"
#include "ServerInfo.h"
#include "ServerNet.h"

// Player slots: slot i belongs to peer slot i, and the transport has no
// more peers than this.
constexpr int MAX_PLAYER_SLOTS = NET_MAX_PEERS;
// Teams a setting may ask for: the team manager's own ceiling.
constexpr int MAX_CONF_TEAMS = static_cast<int>(cTeamManager::MAX_TEAMS);
// Seconds of game time between two master-server updates, in milliseconds.
constexpr Uint32 MASTER_REFRESH_MS = 30000;
// The frame rate below which the frame warns.
constexpr Uint32 LOW_FPS = 30;
// Longest player name; longer ones are cut.
constexpr size_t MAX_NAME_LENGTH = 32;
// Longest chat or command text a client may send; longer ones are ignored.
constexpr size_t MAX_CLIENT_TEXT = 512;
// Chat and command lines one player may send: a burst of a few, then a
// steady rate that nobody types faster, so that no player's lines can crowd
// out what the others receive.
constexpr double CHAT_LINES_PER_SECOND = 2.0;
constexpr double CHAT_LINE_BURST = 8.0;
// Team choices one player may make: each kills and respawns the character
// and is told to everyone, many times the size of the request.
constexpr double TEAM_CHANGES_PER_SECOND = 1.0;
constexpr double TEAM_CHANGE_BURST = 3.0;
// The fastest game speed: beyond it one frame's movement and collision
// sweeps would take longer than the frame itself.
constexpr float MAX_GAME_SPEED = 10.0f;
// The most game time one frame simulates, in milliseconds: a server that
// stalled resumes where it was instead of simulating the stall in one step.
constexpr float MAX_FRAME_GAME_MS = 1000.0f;
// A peer that has not asked to join (Msg_Join) this long after its link
// became ready is dropped: until then it holds a slot for nothing.
constexpr Uint32 JOIN_TIMEOUT_MS = 10000;
// The console thread's pause between two lines.
constexpr Uint32 CONSOLE_IDLE_MS = 10;
// How long after the last player left the server hands the allocator's
// spare memory back: later than the leaving peers' threads need to finish
// (their last writes are bounded by a second), so theirs goes back too.
constexpr Uint32 TRIM_DELAY_MS = 2000;

// One player slot.
struct sClient
{
    struct sMouse
    {
        bool LeftPressed = false;  // the fire button is held
        float cosv = 0.0f, sinv = 0.0f;  // unit aim vector toward the mouse
    };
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

    // ---- public: replication, messages, joining and leaving ----
    // The entity-state block of Entity for the ENTITY_FLAGS in Flags.
    cSerializer CreateEntityMessage(const cEntity& Entity, Uint8 Flags);

    // ---- public: combat, scoring and game modes ----

    // Ends the match in favour of team Team, which may have no member to
    // hand to Victory: its name is announced, the freeze and the restart
    // follow, the lines to each player are left out.
    void TeamVictory(int Team);
    // A kill at Now continues the chain of quick kills begun by the kill
    // at LastKill.
    static bool InMultiKillWindow(Uint32 LastKill, Uint32 Now);

    // ---- public: host functions ----

    // ---- public: console, server information and master server ----

    // Transport callbacks.
    void Connected(int Index) override;
    void Disconnect(int Index) override;
    void ServerFull(void* pSocket) override;
    bool ProcessMessage(cSerializer& Data, Uint16 Header, int Index, void* pIP) override;

    // Builds the transport that Init listens with; tests hand in a fake.
    void SetNetworkFactory(std::function<std::unique_ptr<cServerNet>()> Factory) { m_NetFactory = std::move(Factory); }

    // The console thread's loop over one input; ends at the end of input
    // or at the shutdown. It reads pInput's descriptor itself, so the stream
    // must hold no input read ahead.
    void ReadCommands(std::FILE* pInput);

protected:
    bool Init() override;
    bool Frame(float Elapsed) override;
    void Shutdown() override;

    friend struct cAppTestAccess;

private:
    void RegisterConf();
    void SetConf(const char* which, const char* val, bool Silent);
    // False (with a log line, always) when the variable refuses the number.
    bool CheckNumber(const std::string& Name, float& Value);
    void SetMode(const cCVar& Previous, bool Silent);
    void ResizeClients(int n);

    Uint8 UpdateChar(Sint16 Who, float Elapsed);
    void Respawn(Sint16 PlayerIndex);
    void FireWeapon(sClient& Client, Uint8& Result);
    void RunScriptActions();

    // Joining and leaving.
    void Kick(Sint16 Player, const char* Reason);
    Sint16 GetPlayerFromName(const char* Name);
    int PlayersConnected() const;

    // Server information: answers a query from a sender without a slot;
    // false when nothing was sent.
    bool AnswerServerQuery(void* pIP);
    void SendMaster();

    // Combat and scoring.
    void DealDmg(Uint32 Attacker, Uint32 Target, float Damage, long Flags);
    void KillChar(cChar* pChar, cEntity* pAttacker);

    // ---- private: replication, messages, joining and leaving ----
    friend struct cLinkTestAccess;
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
    void HandleChat(int From, const std::string& Text);
    void HandleCommand(int From, std::string Text);
    void HandleKey(int From, Sint32 Key, bool Pressed);
    void HandleMouse(int From, Uint8 Action, Uint8 Buttons, float dx, float dy);
    void HandleTeamChoice(int From, Sint16 Team);
    void HandleSpectate(int From, cWireReader& In);

    // A connection's arrival (Connect) or departure as the transport
    // reported it, waiting for the main thread.
    struct sLinkEvent
    {
        bool Connect = false;
        int Slot = 0;
        Uint32 Connection = 0;  // the transport's connection, for an arrival
    };
    void QueueLinkEvent(bool Connect, int Who, Uint32 Connection = 0);
    // The address of slot Who's peer, the source of the log lines it causes.
    Uint32 SourceOf(int Who) const;
    // Handles the queued arrivals and departures in order (world lock).
    void DrainLinkEvents();
    // The frame's part: the queued events, then the peers that never
    // joined.
    void ServiceLinks();
    void HandleConnected(int Who, Uint32 Connection);
    void HandleDisconnect(int Who);
    // Once the server has been empty for TRIM_DELAY_MS, gives the memory
    // that its busiest moment needed back to the system (world lock).
    void TrimWhenEmpty(Uint32 Now);
    void StartJoin(int Who);
    // The join sequence for the connection Generation of slot Who.
    void ConnectThread(Sint16 Who, Uint32 Generation);
    // Slot Who still holds connection Generation, valid and connected (world lock).
    bool SameConnection(int Who, Uint32 Generation);
    // Stops the join threads at their next step and waits until they ended.
    void WaitForJoinThreads();

    // ---- private: combat, scoring and game modes ----

    // One kill's announcement of the killer's spree and multi-kill chain.
    struct sSpreeMsg
    {
        int Who = -1;        // the killer's player index
        int FastSpree = 0;   // the killer's counts after the kill
        int Spree = 0;
        Uint32 KillerID = 0; // the killer character's entity identifier at the kill
        Uint32 Time = 0;     // GetTime() of the kill
    };
    // The spree line now; the multi-kill line is queued for later.
    void ShowSpreeing(const sSpreeMsg& Msg);
    // Sends the queued multi-kill lines whose moment has come by Now.
    void RunAnnouncements(Uint32 Now);
    void WinMatch(cChar* pChar, const cTeam* pTeam, int TeamIndex);
    // The team's name, or the name it would have when it does not exist.
    std::string TeamName(int Team) const;
    std::string TeamColouredName(int Team) const;

    // The rules of the modes act on the world through the application.
    friend class cGameMode;
    friend class cModeDMBase;
    friend class cModeCaptureTheFlag;
    friend class cModeAYBABTU;
    friend struct cCombatTestAccess;

    // ---- private: host functions ----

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

    // ---- private: console, server information and master server ----

    // Connects m_Master to the master server; false when no host is set
    // or the connection fails. Logs nothing.
    bool ConnectMaster();
    // The server-information record with Players as the player count.
    cSerializer RefreshRecord(int Players) const;
    void CloseMaster();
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
    // Wakes the console thread and waits for it to end: after this it
    // touches the application no more.
    void StopConsole();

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
    cSocket m_Master;
    std::atomic<Uint32> m_MasterTime{0};  // stamped under m_MasterMutex, read by the frame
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
    // The pipe whose write end wakes the console thread at the shutdown;
    // opened before the thread starts and closed after it ended (main thread).
    int m_ConsoleWake[2] = {-1, -1};
    std::atomic<Sint8> m_CommandStatus{0};  // console thread: 0 idle, 1 running, < 0 failed
    // Set once the console thread has begun: at the end of its input it may
    // have set its status back to 0 before Init looks.
    std::atomic<bool> m_CommandStarted{false};
    std::atomic<bool> m_Running{false};
    Sint16 m_CThreadStatus = -1;
    std::stack<float> m_CurrDmg;

    std::recursive_mutex m_WorldMutex;  // the world lock (see the class comment)
    std::function<std::unique_ptr<cServerNet>()> m_NetFactory;
    // Set on the first frame.
    std::unique_ptr<cCVarNumberRef> m_pGameSpeed;
    Uint32 m_OldFPS = 0;

    // ---- members: replication, messages, joining and leaving ----
    // World lock: a map load is running, and the triggers it placed.
    bool m_LoadingMap = false;
    std::set<const cEntity*> m_MapTriggers;
    // What the server keeps of each slot's present connection (world lock).
    struct sLink
    {
        bool Announced = false;   // its Connected has been handled
        Uint32 Generation = 0;    // bumped by each arrival and departure
        Uint32 LinkTime = 0;      // GetTime of the arrival
        bool JoinStarted = false; // its first Msg_Join came
        // Its join has sent it every entity: only from then on may it get
        // state updates, which name entities by identifier.
        bool InWorld = false;
        cFloodLimit Talk{CHAT_LINES_PER_SECOND, CHAT_LINE_BURST};
        cFloodLimit TeamChanges{TEAM_CHANGES_PER_SECOND, TEAM_CHANGE_BURST};
    };
    std::array<sLink, MAX_PLAYER_SLOTS> m_Link;
    std::mutex m_LinkEventMutex;          // guards m_LinkEvents
    std::deque<sLinkEvent> m_LinkEvents;
    // World lock: counts repairs of non-finite positions for a log line a
    // second (it lets nothing through; only its report is used).
    cFloodLimit m_NonFiniteReport{0.0, 0.0};
    std::atomic<int> m_JoinThreads{0};    // join threads that have not ended
    std::atomic<bool> m_JoinStop{false};  // join threads are to stop (shutdown)
    Uint32 m_MainThread = 0;              // SDL_ThreadID of the main thread, set by Init
    // World lock: when the memory is to be given back (0: not due).
    Uint32 m_TrimAt = 0;

    // ---- members: combat, scoring and game modes ----

    // Multi-kill lines waiting for their moment, in the order of the kills;
    // main thread, under the world lock.
    std::list<sSpreeMsg> m_SpreeMsgs;

    // ---- members: host functions ----

    // Changes of the variables that reshape the world, asked for by
    // scripts, in order, for the frame to apply (world lock).
    std::vector<std::pair<std::string, std::string>> m_ScriptConf;

    // ---- members: console, server information and master server ----

    // Guards m_Master and m_MasterTime's stamp: updates come from the main
    // thread, join threads and whichever thread reports a leave.
    std::mutex m_MasterMutex;
    cQueryLimiter m_QueryLimit;  // local-network answers; its own lock
    cLoginLimiter m_LoginLimit;  // administrator log-ins by address; world lock
};

#endif
