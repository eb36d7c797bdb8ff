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
};

// Reaches the application's private parts for the tests.
struct cAppTestAccess
{
    static bool Init(cApp& App) { return App.Init(); }
    static bool Frame(cApp& App, float Elapsed) { return App.Frame(Elapsed); }
    static void Shutdown(cApp& App) { App.Shutdown(); }
    static void SetConf(cApp& App, const char* Name, const char* Value, bool Silent = false)
    {
        App.SetConf(Name, Value, Silent);
    }
    static Uint8 UpdateChar(cApp& App, Sint16 Who, float Elapsed) { return App.UpdateChar(Who, Elapsed); }
    static void Respawn(cApp& App, Sint16 Who) { App.Respawn(Who); }
    static sClient& Slot(cApp& App, int i) { return App.Slot(i); }
    static int NumSlots(const cApp& App) { return App.m_NumClients; }
    static cCVarEngine& CVars(cApp& App) { return App.m_CVars; }
    static cGameMode& Mode(cApp& App) { return App.CurrentMode(); }
    static cTeamManager& Teams(cApp& App) { return App.m_Teams; }
    static cMapManager& Maps(cApp& App) { return App.m_MapManager; }
    static cWeaponList& Weapons(cApp& App) { return App.m_WeaponList; }
    static ZOLTC::cScriptList& Scripts(cApp& App) { return App.m_ScriptList; }
    static std::list<sLoadScript>& LoadScript(cApp& App) { return App.m_LoadScript; }
    static bool Running(const cApp& App) { return App.m_Running; }
    static Sint8 CommandStatus(const cApp& App) { return App.m_CommandStatus; }
    // Slot i's join has sent it every entity: it may get state updates.
    static void SetInWorld(cApp& App, int i, bool In = true) { App.m_Join.Link(i).InWorld = In; }
    // Host functions.
    static cProjectileManager& Projectiles(cApp& App) { return App.m_ProjectileManager; }
    static cNPCManager& NPCs(cApp& App) { return App.m_NPCManager; }
    static cPowerupList& Powerups(cApp& App) { return App.m_PowerupList; }
    static std::list<sResource>& Resources(cApp& App) { return App.m_Resources; }
    static std::stack<float>& CurrDmg(cApp& App) { return App.m_CurrDmg; }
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
        m_pApp.reset(new cApp("Tavrune Server"));
        char Prog[] = "server", Daemon[] = "-d";
        char* Argv[] = {Prog, Daemon};
        m_pApp->SetArg(2, Argv);
        m_pApp->SetNetworkFactory([this] {
            auto pNet = std::make_unique<cFakeNet>();
            m_pNet = pNet.get();
            return std::unique_ptr<cServerNet>(std::move(pNet));
        });
        const bool Ok = cAppTestAccess::Init(*m_pApp);
        if (InitOk)
        {
            ASSERT_TRUE(Ok);
        }
    }
    void StopServer()
    {
        if (!m_pApp)
            return;
        cAppTestAccess::Shutdown(*m_pApp);
        m_pApp.reset();
        m_pNet = nullptr;
    }

    cApp& App() { return *m_pApp; }
    cCVarEngine& CVars() { return cAppTestAccess::CVars(*m_pApp); }
    void Set(const char* Name, const char* Value) { cAppTestAccess::SetConf(*m_pApp, Name, Value); }

    cDataDir m_Data;
    cLogCapture m_Log;
    std::unique_ptr<cApp> m_pApp;
    cFakeNet* m_pNet = nullptr;
};

#endif
