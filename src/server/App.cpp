#include "App.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "framework/Logger.h"
#include "framework/Util.h"

sClient::sClient() : SpreeTimer(GetTime()) {}

cApp::cApp(const char* Title)
    : cApplication(Title, nullptr), m_ScriptList(m_VM, "./scripts"), m_Master(Proto_TCP),
      m_NetFactory([] { return std::unique_ptr<cServerNet>(new cServerNetwork); })
{
    m_GameModes = {&g_GM_DM, &g_GM_TDM, &g_GM_CTF, &g_GM_BASE};
    m_CurrentGameMode = 0;
    m_FirstBlood = false;
    m_Initializing = true;
    m_CommandStatus = 0;
    // No script the server waits for may hold its frame for ever.
    m_ScriptList.SetCallCycleLimit(ZOLTC::SCRIPT_CALL_CYCLE_LIMIT);
}

cApp::~cApp()
{
    // The base's destructor would run only its own Shutdown; the world must
    // be taken down while the members still exist.
    if (m_pNetwork || m_Running)
        Shutdown();
}

bool cApp::SetArg(int argc, char** argv)
{
    m_InitNoMaster = false;
    m_InitDaemon = false;
    for (int i = 0; i < argc; ++i)
    {
        if (!argv[i] || !*argv[i])
            continue;
        if (std::strcmp(argv[i], "-d") == 0)
            m_InitDaemon = true;
        else if (std::strcmp(argv[i], "-nomaster") == 0)
            m_InitNoMaster = true;
    }
    if (!m_InitDaemon)
        g_Logger.AddStream(std::cout);
    return true;
}

void cApp::ResizeClients(int n)
{
    if (n < 0)
        n = 0;
    if (n > MAX_PLAYER_SLOTS)
        n = MAX_PLAYER_SLOTS;
    std::lock_guard<std::recursive_mutex> Lock(m_WorldMutex);
    // Slots that leave use, and slots that come into use, start afresh.
    const int Low = std::min(n, m_NumClients), High = std::max(n, m_NumClients);
    for (int i = Low; i < High; ++i)
    {
        sClient& Client = Slot(i);
        if (cTeam* pTeam = Client.Char.GetTeam())
            pTeam->RemoveChar(Client.Char);
        if (m_EntityList.GetID(&Client.Char) != ENTITY_ID_NONE)
            m_EntityList.RemoveEntity(&Client.Char);
        Client = sClient();
    }
    m_NumClients = n;
    for (int i = 0; i < MAX_PLAYER_SLOTS; ++i)
        Slot(i).Char.SetIndex(static_cast<Sint16>(i));
}

bool cApp::Init()
{
    m_Join.SetMainThread(SDL_ThreadID());
    if (!SetupSDL(nullptr, SDL_INIT_EVENTTHREAD, 0))
        return false;
    // The server arms no SDL timer, and SDL 1.2 runs its timer subsystem as a
    // thread that wakes every millisecond whether a timer is armed or not;
    // the tick count and SDL_Delay work without it.
    SDL_QuitSubSystem(SDL_INIT_TIMER);
    RegisterConf();
    ResizeClients(static_cast<int>(m_CVars.GetNumber("sv_maxplayers")));

    std::unique_lock<std::recursive_mutex> Lock(m_WorldMutex);
    m_VM.Init();
    AddHostAPI();

    g_Logger << "Compiling and initializing scripts"
             << "\n";
    const Uint32 Start = GetTime();
    m_ScriptList.LoadScripts("./serverscriptlist.txt");
    ReloadScriptFunctions();
    g_Logger << "Compile time: " << static_cast<unsigned>(GetTime() - Start) << " ms\n";

    ResizeClients(static_cast<int>(m_CVars.GetNumber("sv_maxplayers")));
    m_Initializing = false;

    g_Logger << "**************************************\n";
    g_Logger << " Server Settings\n";
    g_Logger << " Name:\t\t\t\t" << m_CVars.GetText("sv_name") << "\n";
    g_Logger << " Map:\t\t\t\t" << m_CVars.GetText("sv_map") << "\n";
    g_Logger << " Game mode:\t\t\t" << m_CVars.GetText("sv_mode") << " (" << CurrentMode().Name() << ")\n";
    g_Logger << " Max players:\t\t\t" << m_CVars.GetNumber("sv_maxplayers") << "\n";
    g_Logger << " Register to master server:\t" << (m_CVars.GetNumber("sv_master") != 0 ? "yes" : "no") << "\n";
    g_Logger << " Gravity:\t\t\t" << m_CVars.GetNumber("sv_gravity") << "\n";
    g_Logger << " Jump velocity:\t\t\t" << m_CVars.GetNumber("sv_jumpvel") << "\n";
    g_Logger << " Resolve host:\t\t\t" << (m_CVars.GetNumber("sv_resolvehost") != 0 ? "yes" : "no") << "\n";
    g_Logger << "**************************************\n";

    const std::string Map = m_CVars.GetText("sv_map");
    g_Logger << "Loading map \"" << Map << "\" with resources\n";
    // Without a map nobody who joins ever gets a character: a server that
    // would start on one that does not load does not start. (A level data
    // file that does not load leaves the rest of the map in play.)
    const std::string MapPath = "./maps/" + Map + ".tvw";
    if (!LoadMap(MapPath))
    {
        std::string Problem;
        cMap::Check(MapPath.c_str(), m_MapManager, Problem);
        g_Logger.LogLine("Unable to load map \"", Map, "\": map file ", MapPath, ": ",
                         Problem == "does not open" ? Problem : std::string("names no respawn point"), "\n");
        return false;
    }
    CurrentMode().Set();
    Lock.unlock();

    g_Logger << "Setting up network engine\n";
    m_pNetwork = m_NetFactory();
    m_pNetwork->LimitSlotsPerAddress(static_cast<int>(m_CVars.GetNumber("sv_maxperip")));
    if (!m_pNetwork->Listen(this, static_cast<Uint16>(static_cast<int>(m_CVars.GetNumber("sv_port"))),
                            static_cast<short>(static_cast<int>(m_CVars.GetNumber("sv_maxplayers")))))
    {
        g_Logger << "Unable to listen\n";
        return false;
    }

    if (m_InitNoMaster)
        m_CVars.SetNumber("sv_master", 0.0f);
    if (m_CVars.GetNumber("sv_master") != 0)
    {
        g_Logger << "Connecting to master server...";
        if (m_ServerInfo.ConnectMaster())
        {
            g_Logger << "Success!\n";
            SendMaster();
        }
        else
            g_Logger << "Fail\nUnable to connect to master server, your server won't be listed on the "
                     << "master server list.\n";
    }
    else
        g_Logger << "There'll be no registration on the master server\n";

    g_Logger << "Going into main loop\n";
    SetFPS(static_cast<int>(m_CVars.GetNumber("sv_fps")));
    m_Running = true;

    if (!m_InitDaemon)
    {
        if (m_Console.Open())
            m_pCommandThread = SDL_CreateThread(CmdThread, this);
        if (m_pCommandThread)
            while (!m_Console.Started())
                SDL_Delay(1);
        if (!m_pCommandThread || m_CommandStatus < 0)
        {
            g_Logger << "Failed to start input thread.\n";
            return false;
        }
    }
    g_Logger << "Your server is now successfully up and running!\n";
    return true;
}

void cApp::Shutdown()
{
    g_Logger << "Shutting down server...\n";
    m_Running = false;
    m_Console.Stop(m_pCommandThread);
    g_Logger << "Main thread was released\n";
    m_ServerInfo.CloseMaster();
    m_Join.StopThreads();
    // Deleting the transport waits for its threads, which never take the
    // world lock; its disconnection reports arrive meanwhile.
    m_pNetwork.reset();
    std::lock_guard<std::recursive_mutex> Lock(m_WorldMutex);
    DrainLinkEvents();
    m_Map.Free();
    m_ScriptList.clear();
    ResizeClients(0);
}

void cApp::AddResource(const sResource& Resource)
{
    // Every map load names its level data again: one entry per file is
    // enough for a joining client, and the list does not grow per restart.
    for (const sResource& Known : m_Resources)
        if (Known.File == Resource.File)
            return;
    m_Resources.push_back(Resource);
}

bool cApp::IsConnected(int Index) const
{
    return m_pNetwork && Index >= 0 && m_pNetwork->IsConnected(Index);
}
