// libFuzzer target: several peers at once talking to the server's own
// message handling, in process, on the generated data and a transport
// without sockets. Each input is read as a list of steps: a peer's link
// comes or goes, a peer sends a message of any kind (its greeting, its join,
// name, chat and commands, keys, mouse, weapon and team choices, level
// browsing, or any number with any bytes), a frame runs, or the console
// changes a setting that resizes the slots, changes the mode or the teams or
// restarts the map. Slots are few, so that they are used again. After every
// step every registry entry must name a live object and every player's
// character must be registered at most once; the server is then put back
// to its start for the next input.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <typeinfo>

#include "App.h"
#include "GenData.h"
#include "Protocol.h"
#include "support/FuzzSteps.h"

namespace
{
// Peers the steps name: more than the smallest slot count a step sets.
constexpr int PEERS = 5;
constexpr int MAX_STEPS = 200;
// A join thread that has not ended by then is a hang.
constexpr int JOIN_WAIT_MS = 20000;

// Texts the peers send as chat or command lines, the administrator's
// password among them.
const char* const LINES[] = {"/adminlogin fuzz",
                             "/admin sv_maxplayers 2",
                             "/admin sv_maxplayers 5",
                             "/admin sv_mode ctf",
                             "/admin sv_mode base",
                             "/admin sv_mode tdm",
                             "/admin sv_mode dm",
                             "/admin sv_numteams 3",
                             "/admin sv_map arena",
                             "/admin kick 1",
                             "/admin kick 0 bye",
                             "/admin restart",
                             "/adminlogout",
                             "/kill",
                             "hello",
                             ""};
// Settings the console changes directly.
const char* const SETTINGS[][2] = {{"sv_maxplayers", "1"}, {"sv_maxplayers", "3"}, {"sv_maxplayers", "5"},
                                   {"sv_numteams", "0"},   {"sv_numteams", "4"},   {"sv_mode", "tdm"},
                                   {"sv_mode", "ctf"},     {"sv_mode", "base"},    {"sv_mode", "dm"},
                                   {"sv_restart", "1"},    {"sv_gamespeed", "2"}};
// What the server starts with, and is put back to after each input.
const char* const START[][2] = {{"sv_gamespeed", "1"}, {"sv_mode", "dm"}, {"sv_numteams", "2"},
                                {"sv_maxplayers", "4"}, {"sv_restart", "0"}};

// A transport without sockets: it knows which peers are linked, drops a
// peer the way the real one does, through the application's callback, and
// delivers what is sent only to the connection each slot serves. It follows
// what each connection was told: a state update must name an entity
// announced to it and not removed since.
class cQuietNet : public cServerNet
{
public:
    explicit cQuietNet(cApplication& App) : m_App(App) {}
    bool Listen(cApplication*, Uint16, short) override { return true; }
    void Resize(short n) override
    {
        for (int i = n; i < PEERS; ++i)
            Disconnect(i);
    }
    bool SendData(const cSerializer& Data, short Header, int to_who, bool) override
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        for (int i = 0; i < PEERS; ++i)
            if ((to_who < 0 || to_who == i) && Linked.count(i) && m_Served[i] != 0)
                Deliver(i, Data, Header);
        return true;
    }
    void ProcessMsgQueue() override {}
    void Disconnect(int Who) override
    {
        if (Linked.erase(Who))
            m_App.Disconnect(Who);
    }
    bool IsConnected(int i) const override { return Linked.count(i) != 0; }
    sNetworkStats GetStats() const override { return {}; }
    Uint32 GetConnection(int i) const override { return Linked.count(i) ? m_Connection[i] : 0; }
    void Serve(int i, Uint32 Connection) override
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        if (i < 0 || i >= PEERS || m_Served[i] == Connection)
            return;
        m_Served[i] = Connection;
        m_Known[i].clear();
    }
    // A new connection in slot i.
    void Link(int i)
    {
        Linked.insert(i);
        m_Connection[i] = ++m_Connections;
    }

    std::set<int> Linked;  // the fuzzing thread's only

private:
    void Deliver(int To, const cSerializer& Data, short Header)
    {
        if (Header != Msg_AddEntity && Header != Msg_RemoveEntity && Header != Msg_Entity)
            return;
        cSerializer Copy = Data;
        Uint32 ID = 0;
        if (!Copy.Get(ID))
            return;
        if (Header == Msg_AddEntity)
            m_Known[To].insert(ID);
        else if (Header == Msg_RemoveEntity)
            m_Known[To].erase(ID);
        else if (!m_Known[To].count(ID))
        {
            std::fprintf(stderr, "peer %d got the state of entity %u, which it was never told of\n", To, ID);
            std::abort();
        }
    }

    cApplication& m_App;
    std::mutex m_Mutex;  // guards what follows: join threads send too
    Uint32 m_Served[PEERS] = {};
    std::set<Uint32> m_Known[PEERS];
    Uint32 m_Connection[PEERS] = {};
    Uint32 m_Connections = 0;
};

class cFuzzServer : public cApp
{
public:
    using cApp::cApp;
    using cApp::Frame;
    using cApp::Init;
    using cApp::Slot;
    void Set(const char* Name, const char* Value) { SetConf(Name, Value, true); }
    std::string Get(const char* Name) { return m_CVars.GetText(Name); }
    int Slots() const { return m_NumClients; }
    int JoinThreads() const { return m_Join.Threads(); }
    cEntityList& Entities() { return m_EntityList; }
    cQuietNet* pNet = nullptr;
};

cFuzzServer& Server()
{
    static cFuzzServer* pApp = [] {
        char Template[] = "/tmp/tv_server_fuzz_XXXXXX";
        const char* Dir = mkdtemp(Template);
        if (!Dir || !GenerateServerData(Dir) || chdir(Dir) != 0)
            std::abort();
        mkdir("bin", 0755);
        auto* p = new cFuzzServer("Tavrune Server");
        char Prog[] = "server", Daemon[] = "-d";
        char* Argv[] = {Prog, Daemon};
        p->SetArg(2, Argv);
        p->SetNetworkFactory([p] {
            auto pNet = std::make_unique<cQuietNet>(*p);
            p->pNet = pNet.get();
            return std::unique_ptr<cServerNet>(std::move(pNet));
        });
        if (!p->Init())
            std::abort();
        p->Set("sv_adminpasswd", "fuzz");
        return p;
    }();
    return *pApp;
}

void WaitForJoins(cFuzzServer& App)
{
    for (int Waited = 0; App.JoinThreads() > 0; ++Waited)
    {
        if (Waited > JOIN_WAIT_MS)
        {
            std::fprintf(stderr, "a join thread did not end\n");
            std::abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Every registry entry names a live object, and a character is registered
// at most once.
void Check(cFuzzServer& App, int n)
{
    std::map<const cEntity*, int> Seen;
    for (const sEntity& Entry : App.Entities())
    {
        const char* Fault = nullptr;
        if (!Entry.pEntity)
            Fault = "names nothing";
        else if (typeid(*Entry.pEntity) == typeid(cChar) && ++Seen[Entry.pEntity] > 1)
            Fault = "registers a character a second time";
        if (Fault)
        {
            std::fprintf(stderr, "after step %d: identifier %u %s\n", n, Entry.ID, Fault);
            std::abort();
        }
    }
}

class cSteps : public cFuzzSteps
{
public:
    using cFuzzSteps::cFuzzSteps;
    float Number()
    {
        static const float Values[] = {0.0f, 1.0f, -1.0f, 30.0f, -250.0f, 1e30f, 3.4e38f, 1e-30f};
        const Uint8 b = Byte();
        return b & 0x80 ? static_cast<float>(static_cast<Sint8>(b << 1)) * 4.0f : Values[b & 7];
    }
};

// From -1: a datagram from a sender without a slot, whose address the
// transport hands over with it.
void Send(cFuzzServer& App, int From, Uint16 Header, const cSerializer& Payload)
{
    IPaddress Sender{};
    cSerializer Copy = Payload;
    App.ProcessMessage(Copy, Header, From, From < 0 ? &Sender : nullptr);
}

void Step(cFuzzServer& App, cSteps& In)
{
    const Uint8 Kind = In.Byte();
    const int Peer = In.Byte() % PEERS;
    cSerializer d;
    switch (Kind % 20)
    {
    case 0:
        // A link is ready (a slot beyond the table is the transport's to refuse).
        if (Peer < App.Slots() && !App.pNet->Linked.count(Peer))
        {
            App.pNet->Link(Peer);
            App.Connected(Peer);
        }
        return;
    case 1: App.pNet->Disconnect(Peer); return;
    case 2:
        if (In.Byte() % 8 == 0)
            d.Put(static_cast<Sint32>(NETWORK_GUID + 1));
        else
            PutInitToServer(d);
        return Send(App, Peer, Msg_Init, d);
    case 3:
        Send(App, Peer, Msg_Join, d);
        return WaitForJoins(App);
    case 4: PutProfileToServer(d, In.Bytes(16)); return Send(App, Peer, Msg_Profile, d);
    case 5:
    {
        const std::string Line = LINES[In.Byte() % (sizeof LINES / sizeof LINES[0])];
        if (!Line.empty() && Line[0] == '/')
        {
            PutCommand(d, Line);
            return Send(App, Peer, Msg_Command, d);
        }
        PutChatToServer(d, Line);
        return Send(App, Peer, Msg_Chat, d);
    }
    case 6:
    case 7:
    {
        const Sint32 Key = static_cast<Sint32>(In.Byte() % 10) - 1;
        PutMoveRequest(d, Key, In.Byte() & 1);
        return Send(App, Peer, Msg_MoveRequest, d);
    }
    case 8:
    {
        const Uint8 Action = In.Byte() % 4, Buttons = In.Byte() % 8;
        const float x = In.Number(), y = In.Number();
        PutMouseRequest(d, Action, Buttons, Point2D(x, y));
        return Send(App, Peer, Msg_MouseRequest, d);
    }
    case 9:
    {
        const WEAPON_TYPE Category = static_cast<WEAPON_TYPE>(static_cast<int>(In.Byte() % 7) - 1);
        PutSelectWeaponToServer(d, sSelectedWeapon(Category, static_cast<int>(In.Byte() % 5) - 1));
        return Send(App, Peer, Msg_SelectWeapon, d);
    }
    case 10: PutJoinTeamToServer(d, static_cast<Sint16>(static_cast<int>(In.Byte() % 7) - 2)); return Send(App, Peer, Msg_JoinTeam, d);
    case 11:
        d.Put(static_cast<Sint16>(In.Byte() & 1 ? -1 : 0));
        d.Put(static_cast<bool>(In.Byte() & 1));
        d.Put(std::string(In.Byte() & 1 ? "arena" : In.Bytes(6)));
        return Send(App, Peer, Msg_Spectate, d);
    case 12: PutPing(d, In.Long()); return Send(App, Peer, Msg_Ping, d);
    case 13:
    {
        // Any message number with any payload, from a slot or from nowhere.
        const Uint16 Header = In.Byte() % 40;
        const std::string Bytes = In.Bytes(32);
        d.PutRaw(Bytes.data(), static_cast<int>(Bytes.size()));
        return Send(App, In.Byte() & 1 ? Peer : -1, Header, d);
    }
    case 14:
    case 15:
    case 16: App.Frame(static_cast<float>(In.Byte() % 64) * 2.0f); return;
    case 17:
    {
        const auto& Setting = SETTINGS[In.Byte() % (sizeof SETTINGS / sizeof SETTINGS[0])];
        App.Set(Setting[0], Setting[1]);
        return;
    }
    default:
        // A join while another runs: the frame goes on meanwhile.
        Send(App, Peer, Msg_Join, d);
        App.Frame(10.0f);
        return WaitForJoins(App);
    }
}

// Everyone leaves and the settings go back to their start.
void Reset(cFuzzServer& App)
{
    WaitForJoins(App);
    for (int i = 0; i < PEERS; ++i)
        App.pNet->Disconnect(i);
    App.Frame(0.0f);
    for (const auto& Setting : START)
        if (App.Get(Setting[0]) != Setting[1])
            App.Set(Setting[0], Setting[1]);
    App.Frame(0.0f);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    cFuzzServer& App = Server();
    static const bool Started = [&] {
        Reset(App);
        return true;
    }();
    (void)Started;
    cSteps In(Data, Size);
    for (int n = 0; n < MAX_STEPS && In.More(); ++n)
    {
        Step(App, In);
        Check(App, n);
    }
    Reset(App);
    Check(App, -1);
    return 0;
}
