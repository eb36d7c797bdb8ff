#ifndef TV_TESTS_SERVER_HELPERS_H
#define TV_TESTS_SERVER_HELPERS_H

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App.h"
#include "GenData.h"
#include "Protocol.h"
#include "framework/Logger.h"

// A transport that records instead of using sockets.
class cFakeNet : public cServerNet
{
public:
    struct sSent
    {
        short Header;
        int To;
        bool UDP;
        std::vector<char> Payload;
    };

    bool Listen(cApplication*, Uint16 Port, short MaxPlayers) override
    {
        ListenPort = Port;
        Peers = MaxPlayers;
        return ListenResult;
    }
    void Resize(short n) override { Peers = n; }
    bool SendData(const cSerializer& Data, short Header, int to_who, bool UDP) override
    {
        std::vector<char> Bytes(Data.GetLength());
        if (!Bytes.empty())
            Data.GetRawConst(Bytes.data(), static_cast<int>(Bytes.size()));
        Sent.push_back({Header, to_who, UDP, Bytes});
        return true;
    }
    void ProcessMsgQueue() override { ++QueueRuns; }
    void Disconnect(int Who) override
    {
        Dropped.push_back(Who);
        ConnectedPeers.erase(Who);
    }
    bool IsConnected(int i) const override { return ConnectedPeers.count(i) != 0; }
    sNetworkStats GetStats() const override { return {}; }
    Uint32 GetConnection(int i) const override
    {
        auto It = Connections.find(i);
        return It == Connections.end() ? 0 : It->second;
    }
    void Serve(int i, Uint32 Connection) override { Serving[i] = Connection; }
    void Admit(int i) override { Admitted.insert(i); }
    void LimitSlotsPerAddress(int n) override { SlotsPerAddress = n; }
    void BadFrame(int i) override { BadFrames.push_back(i); }

    // The messages sent under Header, in order.
    std::vector<sSent> Of(short Header) const
    {
        std::vector<sSent> Found;
        for (const sSent& Message : Sent)
            if (Message.Header == Header)
                Found.push_back(Message);
        return Found;
    }

    bool ListenResult = true;
    Uint16 ListenPort = 0;
    short Peers = 0;
    int QueueRuns = 0;
    std::set<int> ConnectedPeers;
    std::vector<int> Dropped;
    std::vector<sSent> Sent;
    std::map<int, Uint32> Connections;  // what GetConnection answers
    std::map<int, Uint32> Serving;      // what the server asked to serve
    std::set<int> Admitted;
    int SlotsPerAddress = -1;    // the last limit asked for
    std::vector<int> BadFrames;  // one entry per BadFrame call
};

// The server application with what the in-process tests drive and inspect
// in reach: cApp keeps its lifecycle, a few operations and its state
// protected for this class.
class cTestApp : public cApp
{
public:
    using cApp::cApp;

    using cApp::Frame;
    using cApp::Init;
    using cApp::Shutdown;
    void SetConf(const char* Name, const char* Value, bool Silent = false) { cApp::SetConf(Name, Value, Silent); }
    using cApp::Respawn;
    using cApp::Slot;
    using cApp::UpdateChar;
    int NumSlots() const { return m_NumClients; }
    cCVarEngine& CVars() { return m_CVars; }
    cGameMode& Mode() { return CurrentMode(); }
    cTeamManager& Teams() { return m_Teams; }
    cMapManager& Maps() { return m_MapManager; }
    cWeaponList& Weapons() { return m_WeaponList; }
    ZOLTC::cScriptList& Scripts() { return m_ScriptList; }
    const ZOLT::cVirtualMachine& VM() const { return m_VM; }
    std::list<sLoadScript>& LoadScript() { return m_LoadScript; }
    bool Running() const { return m_Running; }
    // Slot i's join has sent it every entity: it may get state updates.
    void SetInWorld(int i, bool In = true) { m_Join.Link(i).InWorld = In; }

    // Host functions.
    cProjectileManager& Projectiles() { return m_ProjectileManager; }
    cNPCManager& NPCs() { return m_NPCManager; }
    cPowerupList& Powerups() { return m_PowerupList; }
    std::list<sResource>& Resources() { return m_Resources; }
    std::stack<float>& CurrDmg() { return m_CurrDmg; }

    // Combat and scoring.
    void DealDmg(Uint32 Attacker, Uint32 Target, float Damage) { cApp::DealDmg(Attacker, Target, Damage, 0); }
    using cApp::RunAnnouncements;
    cEntityList& Entities() { return m_EntityList; }
    bool FirstBlood() const { return m_FirstBlood; }
    ZOLT::cVirtualMachine& VM() { return m_VM; }

    // Replication, messages, joining and leaving.
    cMap& Map() { return m_Map; }
    Uint32& LinkTime(int i) { return m_Join.Link(i).LinkTime; }
    bool& JoinStarted(int i) { return m_Join.Link(i).JoinStarted; }
    int JoinThreads() const { return m_Join.Threads(); }
    using cApp::Kick;
    Sint16 PlayerFromName(const char* Name) { return GetPlayerFromName(Name); }
    std::recursive_mutex& WorldLock() { return m_WorldMutex; }
};

// A generated data directory in a fresh temporary directory, made the
// working directory for the test's life.
class cDataDir
{
public:
    cDataDir()
    {
        char Template[] = "/tmp/tv_server_XXXXXX";
        m_Dir = mkdtemp(Template);
        EXPECT_TRUE(GenerateServerData(m_Dir));
        mkdir((m_Dir + "/bin").c_str(), 0755);
        m_OldCwd = getcwd(nullptr, 0);
        EXPECT_EQ(chdir(m_Dir.c_str()), 0);
    }
    ~cDataDir()
    {
        EXPECT_EQ(chdir(m_OldCwd), 0);
        free(m_OldCwd);
        std::system(("rm -rf '" + m_Dir + "'").c_str());
    }
    const std::string& Path() const { return m_Dir; }
    void Write(const std::string& Name, const std::string& Text) const
    {
        std::ofstream(m_Dir + "/" + Name, std::ios::trunc) << Text;
    }
    // Adds a start-up script "conf.zss" whose _Main runs Body, listed after
    // the generated script.
    void AddStartupScript(const std::string& Body) const
    {
        Write("scripts/conf.zss", "host SetConf(name, value);\nfunc _main()\n{\n" + Body + "}\n");
        Write("serverscriptlist.txt", "server.zss\nconf.zss\n");
    }

private:
    std::string m_Dir;
    char* m_OldCwd = nullptr;
};

// Collects what the logger writes while it lives.
class cLogCapture
{
public:
    cLogCapture() { g_Logger.AddStream(m_Text); }
    ~cLogCapture() { g_Logger.RemoveStream(m_Text); }
    std::string Text() const { return m_Text.str(); }
    void Clear() { m_Text.str(""); }

private:
    std::ostringstream m_Text;
};

// A server started in process on a generated data directory, with a fake
// transport and no console thread.
class cServerFixture : public ::testing::Test
{
protected:
    void SetUp() override { StartServer(); }
    void TearDown() override { StopServer(); }

    void StartServer(bool InitOk = true)
    {
        m_pApp.reset(new cTestApp("Tavrune Server"));
        char Prog[] = "server", Daemon[] = "-d";
        char* Argv[] = {Prog, Daemon};
        m_pApp->SetArg(2, Argv);
        m_pApp->SetNetworkFactory([this] {
            auto pNet = std::make_unique<cFakeNet>();
            m_pNet = pNet.get();
            return std::unique_ptr<cServerNet>(std::move(pNet));
        });
        const bool Ok = m_pApp->Init();
        if (InitOk)
        {
            ASSERT_TRUE(Ok);
        }
    }
    void StopServer()
    {
        if (!m_pApp)
            return;
        m_pApp->Shutdown();
        m_pApp.reset();
        m_pNet = nullptr;
    }

    cTestApp& App() { return *m_pApp; }
    cCVarEngine& CVars() { return m_pApp->CVars(); }
    void Set(const char* Name, const char* Value) { m_pApp->SetConf(Name, Value); }

    cDataDir m_Data;
    cLogCapture m_Log;
    std::unique_ptr<cTestApp> m_pApp;
    cFakeNet* m_pNet = nullptr;
};

#endif
