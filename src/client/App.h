#ifndef TV_CLIENT_APP_H
#define TV_CLIENT_APP_H

#include <SDL/SDL.h>
#include <SDL/SDL_thread.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Anim.h"
#include "Char.h"
#include "EntityList.h"
#include "GameHost.h"
#include "MapManager.h"
#include "Protocol.h"
#include "Team.h"
#include "Weapon.h"
#include "DeDazazoZar/VirtualMachine.h"
#include "framework/Application.h"
#include "framework/Geometry.h"
#include "framework/Serializer.h"
#include "framework/Singleton.h"
#include "framework/StateManager.h"
#include "graphics/Font.h"
#include "graphics/Graphics.h"
#include "graphics/Image.h"
#include "gui/GUIBase.h"
#include "gui/GUIButton.h"
#include "gui/GUICheckBox.h"
#include "gui/GUIKonsol.h"
#include "gui/GUIList.h"
#include "gui/GUIMenuItem.h"
#include "gui/GUITextField.h"
#include "network/Network.h"
#include "network/Socket.h"
#include "sound/SoundManager.h"
#include "zoltc/ScriptList.h"

#include "Connection.h"
#include "MessageBoard.h"
#include "ServerGuard.h"
#include "Settings.h"

// The client's connection state (m_CnctState): negative values are
// failures.
enum CONNECTION_STATUS : short
{
    CNCT_ERROR = -100,
    CNCT_ERR_CNCT = -99,
    CNCT_ERR_VERSION = -98,
    CNCT_ERR_WRONGVER = -97,
    CNCT_ERR_PROFILE = -96,
    CNCT_ERR_FULL = -95,
    CNCT_ERR_DISCON = -94,
    CNCT_ERR_KICKED = -93,
    CNCT_ERR_FLOODED = -92, // the server sent more than the client's queue holds
    CNCT_CONCT = 0,
    CNCT_CONNECTING = 1,
    CNCT_CONNECTING2 = 2,
    CNCT_CHK_VERSION = 3,
    CNCT_CHK_WAITV = 4,
    CNCT_CHK_RES = 5,
    CNCT_SND_PROFILE = 6,
    CNCT_CHK_WAITP = 7,
    CNCT_SND_INV = 8,
    CNCT_SND_INV2 = 9,
    CNCT_SND_SPL = 10,
    CNCT_WAITSERVER = 11,
    CNCT_DONE = 12,
};

// Frame cap while the window has the input focus and is shown ...
constexpr int CLIENT_FOCUS_FPS = 60;
// ... and while it has not: an unseen window needs few frames.
constexpr int CLIENT_IDLE_FPS = 3;
// Every frame ends with this pause, so the client leaves time to others.
constexpr Uint32 CLIENT_FRAME_SLEEP_MS = 10;
// The design size that every layout scale is measured against.
constexpr float DESIGN_WIDTH = 800.0f;
constexpr float DESIGN_HEIGHT = 600.0f;
// Sample rate the sound device is opened at.
constexpr int CLIENT_AUDIO_FREQ = 22050;
// Point sizes of the two fonts cut from "./cour.ttf".
constexpr int FONT_SIZE = 14;
constexpr int FONT_SIZE_SMALL = 10;
// A missing font is shown for this long before start-up goes on.
constexpr Uint32 FONT_FAIL_PAUSE_MS = 1000;
// The console panel's size, centred on the screen.
constexpr int KONSOL_WIDTH = 400;
constexpr int KONSOL_HEIGHT = 300;
// A ping above this is shown as "N/A".
constexpr Uint32 MAX_SHOWN_PING = 15000;

// The client program's application object: renderer, fonts, images,
// sound, scripts, network link, world registries, widgets and chat board.
//
// Threads: everything here belongs to the main thread unless its comment
// says otherwise. The connection thread, the server-browser thread and the
// network's threads reach m_CnctState (atomic), the server list widget
// (under its own lock) and the transport (its own locks).
class cApp : public cApplication, public cSingleton<cApp>, public cGameHost
{
public:
    cApp(const char* Title, const char* Icon);
    ~cApp() override;

    // Reads the settings file, then the command line; always true.
    bool SetArg(int argc, char** argv);
    void LoadSettings();
    void SaveSettings();
    // Runs the main loop, again after each video change that asked for a
    // restart; the settings in memory carry over.
    void Run();

    // cGameHost
    cEntityList* GetEntityList() override { return &m_EntityList; }
    cImage* LoadImage(const std::string& File) override;

    // Transport callbacks.
    void Connected(int Index) override;
    void Disconnect(int Index) override;
    bool ProcessMessage(cSerializer& Data, Uint16 Header, int Index, void* pIP) override;

    // Screens on the state stack: the data pointer is this object.
    static bool FrameMenu(void* pApp, short Purpose);
    static bool FrameCnct(void* pApp, short Purpose);
    static bool FrameGame(void* pApp, short Purpose);
    static bool FrameGameMenu(void* pApp, short Purpose);
    static bool FrameKonsol(void* pApp, short Purpose);
    static bool FrameSettngs(void* pApp, short Purpose);
    static bool FrameHlp(void* pApp, short Purpose);

    bool FrameMainMenu(short Purpose);
    bool FrameConnect(short Purpose);
    bool FrameInGame(short Purpose);
    bool FrameGameMenu(short Purpose);
    bool FrameKonsol(short Purpose);
    bool FrameSettings(short Purpose);
    bool FrameHelp(short Purpose);

    // Widget callbacks: the value is this object.
    static void Return(long App);
    static void ShowHelp(long App);
    static void ShowSettings(long App);
    static void Tab(long App);
    static void Shutdown(long App);
    static void SaveSettings(long App);
    static void Connect(long App);
    static void Disconnect(long App);
    static void Refresh(long App);
    static void SelectServer(long App);
    static void KonsolCommand(long App, const std::string& Line);

    // ---- host functions for the client's scripts (HostAPI.cpp) ----
    static long HAPI_AddFunc(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_RemoveFunc(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static long HAPI_GetMyNr(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static long HAPI_GetMaxPly(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static std::string HAPI_PlayerName(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static ZOLT::sOp HAPI_PlayerInfo(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static ZOLT::sOp HAPI_GetScroll(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static ZOLT::sOp HAPI_PlayerPosition(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static ZOLT::sOp HAPI_GetPlayerColor(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_DrawLine(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_DrawBox(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_DrawText(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_FillBox(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_Blit(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static void HAPI_OpenMenu(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static long HAPI_AddAnim(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static long HAPI_AddAnimPoint(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static long HAPI_AddAnimLink(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static long HAPI_RemoveAnimPoint(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    static long HAPI_RemoveAnimLink(ZOLT::sScriptInstance* pInstance, const ZOLT::HostArgs& Args);
    // ---- end of host functions ----

    // ---- server browser (Browser.cpp) ----
    // One refresh, shared with the thread that runs it. The thread is never
    // waited for: a master server that does not answer must not hold the
    // client. Abandoning a refresh cuts the thread off from the client
    // under Lock, so a thread that ends late touches nothing but this.
    struct sRefreshJob
    {
        std::string MasterHost;           // set before the thread starts
        std::atomic<bool> Current{true};  // cleared when abandoned; ends the thread's reads
        std::mutex Lock;                  // guards pList and pQuery
        cGUIList* pList = nullptr;        // the server list; null once abandoned
        cSocket* pQuery = nullptr;        // the query socket; null once abandoned
    };
    // Abandons the running refresh, if any, without waiting for its thread;
    // its rows stop at once. Main thread.
    void StopRefresh();
    std::shared_ptr<sRefreshJob> m_pRefresh;  // the current refresh or null; main thread only
    int m_AnswerRows = 0;                     // rows from local answers this refresh; main thread only
    int m_RefusedAnswers = 0;                 // local answers refused this refresh; main thread only
    // ---- end of server browser ----

    // Height of the game view: the screen above the bottom panel.
    int ViewHeight() const;

    // Called at the end of every frame, before the picture is shown; a
    // seam for tests that look at frames and drive the program.
    void SetFrameHook(std::function<void(cApp&)> Hook) { m_FrameHook = std::move(Hook); }
    // The pause at the end of every frame; the frame benchmark sets 0 to
    // time the frame's own work.
    Uint32 m_FrameSleepMs = CLIENT_FRAME_SLEEP_MS;

protected:
    bool InputEvent(const SDL_Event& Event) override;
    bool Init() override;
    bool Frame(float Elapsed) override;
    void Shutdown() override;

private:
    void SetupTitleGUI();
    void SetupMenuGUI();
    void SetupSettingGUI();
    void LoadImages();
    void OpenJoystick();
    // Registers the client's host functions with m_VM (before scripts load).
    void AddHostAPI();
    // Main menu: takes at most one local-network answer into the server list.
    void ReadServerAnswer();
    // ---- game screen: frame, camera and world (GameFrame.cpp) ----
    void GameFrame();
    void PlaceCamera();
    // True when the own character is in no level.
    bool Spectating() const;
    // ---- heads-up display over the world (Hud.cpp) ----
    // Builds m_MiniMap again when the camera shows another level.
    void UpdateMiniMap();
    // Everything drawn over the world; View is the height above the bottom panel.
    void DrawHud(int View);
    void DrawHealth(const cChar& Me);
    void DrawMinimapView(cLevel& Level, int View);
    void DrawWeaponText(const cChar& Me);
    void DrawChat();
    void ShowScoreBoard();
    cLevel* m_MiniMapLevel = nullptr;  // the level m_MiniMap was built for; null for none
    // ---- game input: requests to the server (GameInput.cpp) ----
    // Key, mouse and joystick events while the game screen is on top,
    // handed to the handler of their kind. The mouse-button and joystick
    // handlers answer what InputEvent answered for the event they made up.
    bool GameInput(const SDL_Event& Event);
    void GameKey(SDLKey Key, bool Pressed);
    void GameMouseMotion(const SDL_MouseMotionEvent& Motion);
    bool GameMouseButton(const SDL_MouseButtonEvent& Event, bool Pressed);
    void JoyAxis(int Axis, int Value);
    void JoyHat(const SDL_JoyHatEvent& Event);
    bool JoyButton(Uint8 Button, bool Pressed);
    void SendMove(int Key, bool Pressed);
    // The vector from the own character's screen position to (x, y).
    Point2D AimFrom(float x, float y) const;
    // Sends a selection changed since Before and takes it back until confirmed.
    void SendSelection(const sSelectedWeapon& Before);
    // ---- end of game screen ----
    // An image of the cache, null when it does not load.
    cImage* GetImage(const char* File);
    static cApp& From(long Value) { return *reinterpret_cast<cApp*>(Value); }
    long Self() { return reinterpret_cast<long>(this); }
    bool TopIs(STATEFUNCTION Function) const;

public:
    // Fields in the order the application keeps them.
    float m_Elapsed = 0.0f;
    float m_GameSpeed = 1.0f;
    c2DGraphics m_Graphics;
    Point2D m_ResDiff{1.0f, 1.0f};
    cFont m_Font;
    cFont m_FontSmall;
    cImgList m_ImgList;
    cImage* m_pCursor = nullptr;
    cImage* m_pMenuBackground = nullptr;
    cImage* m_pPanelTop = nullptr;
    cImage* m_pPanelBot = nullptr;
    cImage* m_pLifeBar = nullptr;
    cImage* m_pArrow = nullptr;
    Point2D m_CursorPos{0.0f, 0.0f};
    Point2D m_CursorVel{0.0f, 0.0f};  // pixels per second, set by the joystick
    ZOLT::cVirtualMachine m_VM;
    ZOLTC::cScriptList m_ScriptList;
    Uint32 m_Latency = 0;
    std::string m_KickReason;
    int m_MaxFps = CLIENT_FOCUS_FPS;
    bool m_UseOpenGL = false;
    bool m_Fullscreen = false;
    bool m_ShowBindings = false;
    bool m_DisplayBG = true;
    int m_MusicVolume = DEFAULT_MUSIC_VOLUME;
    int m_SoundVolume = DEFAULT_SOUND_VOLUME;
    std::vector<SDLKey> m_KeyBinds[KEY_MAX];
    SDL_Joystick* m_Joystick = nullptr;
    long m_LastXAxis = -1;
    long m_LastYAxis = -1;
    Uint32 m_HeartBeatTimer = 0;
    // Written by the main thread, the connection thread and the peer's
    // thread; atomic so that a writer can refuse to undo a newer state.
    std::atomic<short> m_CnctState{CNCT_DONE};
    cNetwork m_Network;
    cSocket m_LocalRefresh;
    bool m_LeftPressed = false;
    bool m_RightPressed = false;
    bool m_TabPressed = false;
    Point2D m_LastMouse{0.0f, 0.0f};
    Point2D m_MousePos{0.0f, 0.0f};
    // Read by the thread that drops the link.
    std::atomic<bool> m_ShuttingDown{false};
    // The connection attempt under way, shared with its thread (see
    // Connection.cpp); null when none runs. Main thread only.
    std::shared_ptr<sConnectAttempt> m_pConnectAttempt;
    cEntityList m_EntityList;
    cStateManager m_StateManager;
    cMapManager m_MapManager;
    cImage m_MiniMap;
    cWeaponList m_WeaponList;
    cAnimList m_AnimList;
    cSoundManager m_SoundManager;
    // One character per player slot; a deque, so that growing it never moves
    // the characters the registry and the teams point at.
    std::deque<cChar> m_Char;
    short m_MyNr = 0;
    cTeamManager m_Teams;
    sPosition m_Camera;
    cBaseGUIObject m_GUIBase;
    cGUIButton m_GUIConnect, m_GUIRefresh, m_GUIHelp, m_GUISettings, m_GUI3DTest, m_GUISave, m_GUICancel;
    cGUITextField m_GUIName, m_GUIAddress, m_GUIChat, m_GUIResX, m_GUIResY, m_GUIMusicVolume, m_GUISoundVolume;
    cGUIKonsol m_GUIKonsol;
    cGUIMenuItem m_GUIReturn, m_GUIMenuHelp, m_GUIOptions, m_GUIDisconnect, m_GUIQuit;
    cGUICheckBox m_GUIOpenGL, m_GUIFullScreen, m_GUIDisplayBG;
    cGUIList m_GUIServerList;
    cMessageBoard m_Chat;

private:
    // Background images of the settings and help screens; each lives in the
    // image cache while its screen is shown.
    cImage* m_pSettingsBackground = nullptr;
    cImage* m_pHelpBackground = nullptr;
    std::function<void(cApp&)> m_FrameHook;

    // ---- connection sequence and server messages ----
public:
    // m_CnctState becomes To only while it is From1 or From2, so that no
    // thread undoes a newer state; true when it changed.
    bool AdvanceCnct(short From1, short From2, short To);
    // Empties entities, characters, teams' members, levels and the camera.
    void ClearWorld();
    // The main thread's half of Disconnect(int).
    void LinkLost();
    // The character of a player slot the server named; null outside the
    // slots. MyChar: the own one, null when m_MyNr names no slot.
    cChar* GetPlayer(int Index);
    cChar* MyChar();
    // Plays an effect through the sound manager; every effect of the
    // connection and of the server's messages goes through here.
    void PlaySound(const char* File, int Volume, int Left, int Right);
    // Told of every effect PlaySound plays; a seam for tests.
    std::function<void(const std::string&, int, int, int)> m_SoundSeam;

private:
    // Abandons a running connection attempt without waiting for its
    // thread, which from then on reaches nothing of the client. Main thread.
    void StopConnecting();
    // Takes the result of a finished attempt: its connection becomes the
    // link, and the state moves on. Main thread.
    void TakeConnectResult();
    // Server messages (Messages.cpp): ApplyMessage hands each to the
    // handler of its number; all handlers share one signature. The
    // server's input is checked as it is applied: a handler reads its
    // payload from In and refuses with a reason in Why, and answers false
    // when the message was already reported or ignored on purpose, so that
    // ProcessMessage adds nothing.
    bool ApplyMessage(cWireReader& In, Uint16 Header, std::string& Why);
    bool HandleInit(cWireReader& In, std::string& Why);
    bool HandlePing(cWireReader& In, std::string& Why);
    bool HandleConnectError(cWireReader& In, std::string& Why);
    bool HandleConnected(cWireReader& In, std::string& Why);
    bool HandleKick(cWireReader& In, std::string& Why);
    bool HandleProfile(cWireReader& In, std::string& Why);
    bool HandleAddEntity(cWireReader& In, std::string& Why);
    bool HandleEntity(cWireReader& In, std::string& Why);
    bool HandleRemoveEntity(cWireReader& In, std::string& Why);
    bool HandleChat(cWireReader& In, std::string& Why);
    bool HandleAddWeapon(cWireReader& In, std::string& Why);
    bool HandleEquip(cWireReader& In, std::string& Why);
    bool HandleSelectWeapon(cWireReader& In, std::string& Why);
    bool HandleStats(cWireReader& In, std::string& Why);
    bool HandleResource(cWireReader& In, std::string& Why);
    bool HandleMap(cWireReader& In, std::string& Why);
    bool HandlePlaySnd(cWireReader& In, std::string& Why);
    bool HandleJoinTeam(cWireReader& In, std::string& Why);
    bool HandleSpectate(cWireReader& In, std::string& Why);
    // A state block for entity ID (added or updated); the reason it was
    // refused, or empty.
    std::string ApplyState(Uint32 ID, cWireReader& In);
    // The slots of a greeting and its teams.
    void SetSlots(Sint16 Slots, Sint16 Teams);
    // Who owns what the registry names: a character belongs to its slot in
    // m_Char and is registered by reference at most once, every other
    // entity belongs to the registry. Whatever destroys a character takes
    // it out of the registry and its team first (ForgetChar).
    //
    // Registers a new plain entity (pChar null) or the character *pChar
    // under ID, replacing whatever ID named and the character's earlier
    // registration; false, with neither put back, when the registry is full.
    bool Register(Uint32 ID, cChar* pChar);
    // Takes every registration of Char out of the registry.
    void Unregister(cChar& Char);
    // Unregister, and out of its team: nothing names Char any more.
    void ForgetChar(cChar& Char);
    // A log line about the server's input, within the guard's bounds; a
    // Malformed one also counts towards dropping the server.
    void LogServerInput(const std::string& Line, bool Malformed);
    void RefuseServerMessage(Uint16 Header, const std::string& Why);
    // A file the server names, checked and reported through LogServerInput.
    bool AcceptFileFromServer(const char* Dir, const std::string& Name, const char* What);
    cServerGuard m_ServerGuard;
    // When a map change last had the allocator give its spare memory back
    // (GetTime); main thread only.
    Uint32 m_LastTrim = 0;
    // The connection screen's remembered state (main thread only).
    bool m_CnctScreenSeen = false;
    short m_CnctShownState = CNCT_DONE;
};

#endif
