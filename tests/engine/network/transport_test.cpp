// Two transports talking over loopback: the link set-up, both directions of
// TCP and UDP traffic, the callbacks and their threads, and the life of
// slots across many connections.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "net_helpers.h"

using namespace nettest;

namespace
{
struct sPair
{
    cTestApp ServerApp;
    cTestApp ClientApp;
    std::unique_ptr<cNetwork> Server = std::make_unique<cNetwork>();
    std::unique_ptr<cNetwork> Client = std::make_unique<cNetwork>();
    Uint16 Port = FreePort();

    bool Start(short Slots = 4)
    {
        return Port && Server->Listen(&ServerApp, Port, Slots);
    }
    bool Join()
    {
        if (!Client->Connect(&ClientApp, "127.0.0.1", Port))
            return false;
        return WaitFor([&] { return !ClientApp.ConnectedList().empty() && !ServerApp.ConnectedList().empty(); });
    }
    void Pump()
    {
        Server->ProcessMsgQueue(-1);
        Client->ProcessMsgQueue(-1);
    }
    ~sPair()
    {
        Client.reset();
        Server.reset();
    }
};

std::vector<std::string> Payloads(const std::vector<sGot>& Got, Uint16 Header)
{
    std::vector<std::string> Out;
    for (const sGot& g : Got)
        if (g.Header == Header)
            Out.push_back(g.Payload);
    return Out;
}
}  // namespace

TEST(NetTransport, ConnectsAndExchangesFramesBothWaysInOrder)
{
    ClearLog();
    sPair p;
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Join());
    EXPECT_EQ(p.ServerApp.ConnectedList(), std::vector<int>{0});
    EXPECT_EQ(p.ClientApp.ConnectedList(), std::vector<int>{0});
    // The server learns of the peer on its listening thread, the client on
    // its peer thread; neither on the thread that runs the test.
    EXPECT_NE(p.ServerApp.ConnectedThread(), std::this_thread::get_id());
    EXPECT_NE(p.ClientApp.ConnectedThread(), std::this_thread::get_id());

    const int N = 100;
    std::vector<std::string> Expected;
    for (int i = 0; i < N; ++i)
    {
        Expected.push_back("msg" + std::to_string(i));
        ASSERT_TRUE(p.Server->SendData(Payload(Expected.back()), 10, 0, false, false));
        ASSERT_TRUE(p.Client->SendData(Payload(Expected.back()), 10, 0, false, false));
        ASSERT_TRUE(p.Server->SendData(Payload(Expected.back()), 11, 0, true, false));
        ASSERT_TRUE(p.Client->SendData(Payload(Expected.back()), 11, 0, true, false));
    }
    auto Done = [&] {
        return Payloads(p.ServerApp.Got(), 10).size() == N && Payloads(p.ClientApp.Got(), 10).size() == N &&
               Payloads(p.ServerApp.Got(), 11).size() == N && Payloads(p.ClientApp.Got(), 11).size() == N;
    };
    ASSERT_TRUE(WaitFor(Done, WAIT_MS, [&] { p.Pump(); }));
    EXPECT_EQ(Payloads(p.ServerApp.Got(), 10), Expected);
    EXPECT_EQ(Payloads(p.ClientApp.Got(), 10), Expected);
    // Loopback keeps datagrams in order.
    EXPECT_EQ(Payloads(p.ServerApp.Got(), 11), Expected);
    EXPECT_EQ(Payloads(p.ClientApp.Got(), 11), Expected);
    for (const sGot& g : p.ServerApp.Got())
    {
        EXPECT_EQ(g.Index, 0);
        EXPECT_FALSE(g.FromUnbound);
        EXPECT_EQ(g.Thread, std::this_thread::get_id());
    }
    EXPECT_EQ(LogText().find("HAXXOR"), std::string::npos);
    EXPECT_EQ(LogText().find("FATAL ERROR IN UDP"), std::string::npos);

    sNetworkStats s = p.Server->GetStats();
    EXPECT_GE(s.MessagesRecieved, static_cast<Uint32>(2 * N));
    EXPECT_GE(s.MessagesSent, static_cast<Uint32>(2 * N));
    EXPECT_GT(s.AvgSentSize, 4.0f);
}

TEST(NetTransport, IdleLinkSleepsUntilAMessageIsQueued)
{
    sPair p;
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Join());
    // Set-up traffic (probes, Ready) is over once a frame each way arrived.
    ASSERT_TRUE(p.Server->SendData(Payload("a"), 10, 0, false, false));
    ASSERT_TRUE(p.Client->SendData(Payload("b"), 10, 0, true, false));
    ASSERT_TRUE(WaitFor([&] { return p.ServerApp.Got().size() == 1 && p.ClientApp.Got().size() == 1; }, WAIT_MS,
                        [&] { p.Pump(); }));

    // Two peer threads and two UDP threads that polled every 10 ms would
    // block about 200 times here; what is left is the listening thread's
    // 100 ms turn and this thread's own sleep.
    long Before = VoluntarySwitches();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LT(VoluntarySwitches() - Before, 40);

    // The sleeping threads are woken by what is queued for them.
    ASSERT_TRUE(p.Server->SendData(Payload("c"), 10, 0, true, false));
    ASSERT_TRUE(p.Client->SendData(Payload("d"), 10, 0, false, false));
    ASSERT_TRUE(WaitFor([&] { return p.ServerApp.Got().size() == 2 && p.ClientApp.Got().size() == 2; }, WAIT_MS,
                        [&] { p.Pump(); }));
    EXPECT_EQ(p.ServerApp.Got()[1].Payload, "d");
    EXPECT_EQ(p.ClientApp.Got()[1].Payload, "c");
}

TEST(NetTransport, SenderWritesToAnIdlePeerItselfUnlessWakesAreHeld)
{
    sPair p;
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Join());
    ASSERT_TRUE(p.Client->SendData(Payload("a"), 10, 0, false, false));
    ASSERT_TRUE(WaitFor([&] { return p.ServerApp.Got().size() == 1; }, WAIT_MS, [&] { p.Pump(); }));
    // Nothing is queued for the peer, so each frame is written before
    // SendData returns, by TCP and by UDP; no thread is woken for it.
    const Uint32 Before = p.Server->GetStats().MessagesSent;
    ASSERT_TRUE(p.Server->SendData(Payload("tcp"), 10, 0, false, false));
    EXPECT_EQ(p.Server->GetStats().MessagesSent, Before + 1);
    ASSERT_TRUE(p.Server->SendData(Payload("udp"), 11, 0, true, false));
    EXPECT_EQ(p.Server->GetStats().MessagesSent, Before + 2);
    // While wakes are held, frames wait for the release.
    p.Server->HoldWakes(true);
    ASSERT_TRUE(p.Server->SendData(Payload("held"), 10, 0, false, false));
    EXPECT_EQ(p.Server->GetStats().MessagesSent, Before + 2);
    p.Server->HoldWakes(false);
    ASSERT_TRUE(WaitFor([&] { return p.ClientApp.Got().size() == 3; }, WAIT_MS, [&] { p.Pump(); }));
    EXPECT_EQ(Payloads(p.ClientApp.Got(), 10), (std::vector<std::string>{"tcp", "held"}));
    EXPECT_EQ(Payloads(p.ClientApp.Got(), 11), std::vector<std::string>{"udp"});
    EXPECT_EQ(p.Server->GetStats().MessagesSent, Before + 3);
}

TEST(NetTransport, MessagesQueuedWhileWakesAreHeldLeaveAfterTheRelease)
{
    sPair p;
    ASSERT_TRUE(p.Start(4));
    ASSERT_TRUE(p.Join());
    cTestApp SecondApp;
    cNetwork Second;
    ASSERT_TRUE(Second.Connect(&SecondApp, "127.0.0.1", p.Port));
    ASSERT_TRUE(WaitFor([&] { return !SecondApp.ConnectedList().empty(); }));
    auto PumpAll = [&] {
        p.Pump();
        Second.ProcessMsgQueue(-1);
    };
    // Several rounds, each while the server's peer threads sleep: a wake-up
    // lost between the hold and its release would leave a round undelivered.
    for (int Round = 0; Round < 5; ++Round)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string Tcp = "tcp" + std::to_string(Round), Udp = "udp" + std::to_string(Round);
        p.Server->HoldWakes(true);
        ASSERT_TRUE(p.Server->SendData(Payload(Tcp), 50, -1, false, false));
        ASSERT_TRUE(p.Server->SendData(Payload(Udp), 51, -1, true, false));
        p.Server->HoldWakes(false);
        const size_t Want = static_cast<size_t>(Round) + 1;
        ASSERT_TRUE(WaitFor(
            [&] {
                return Payloads(p.ClientApp.Got(), 50).size() == Want && Payloads(SecondApp.Got(), 50).size() == Want &&
                       Payloads(p.ClientApp.Got(), 51).size() == Want && Payloads(SecondApp.Got(), 51).size() == Want;
            },
            WAIT_MS, PumpAll))
            << "round " << Round;
        EXPECT_EQ(Payloads(SecondApp.Got(), 50).back(), Tcp);
        EXPECT_EQ(Payloads(SecondApp.Got(), 51).back(), Udp);
    }
}

TEST(NetTransport, UDPFrameLimitIsExactAndTCPCarriesTheSamePayload)
{
    ClearLog();
    sPair p;
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Join());
    // 4092 + 4 = 4096 fits a datagram; 4093 + 4 does not.
    std::string Fits(4092, 'a');
    std::string TooBig(4093, 'b');
    ASSERT_TRUE(p.Server->SendData(Payload(Fits), 20, 0, true, false));
    ASSERT_TRUE(p.Server->SendData(Payload(TooBig), 21, 0, true, false));
    ASSERT_TRUE(p.Server->SendData(Payload(TooBig), 22, 0, false, false));
    ASSERT_TRUE(WaitFor([&] { return Payloads(p.ClientApp.Got(), 22).size() == 1; }, WAIT_MS, [&] { p.Pump(); }));
    ASSERT_TRUE(WaitFor([&] { return Payloads(p.ClientApp.Got(), 20).size() == 1; }, WAIT_MS, [&] { p.Pump(); }));
    EXPECT_TRUE(WaitForLog("Cannot send UDP package larger than 4 kb!\n"));
    EXPECT_EQ(Payloads(p.ClientApp.Got(), 22)[0], TooBig);
    EXPECT_TRUE(Payloads(p.ClientApp.Got(), 21).empty());
    // The refusal does not cost the link.
    EXPECT_TRUE(p.Server->IsConnected(0));
    EXPECT_TRUE(p.ClientApp.DisconnectedList().empty());
}

TEST(NetTransport, PayloadAboveTheLengthFieldIsRefusedNotTruncated)
{
    ClearLog();
    sPair p;
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Join());
    std::string Max(65535, 'm');
    std::string Over(65536, 'o');
    EXPECT_FALSE(p.Server->SendData(Payload(Over), 30, 0, false, false));
    EXPECT_TRUE(WaitForLog("Cannot send a message of 65536 bytes"));
    EXPECT_TRUE(p.Server->SendData(Payload(Max), 31, 0, false, false));
    ASSERT_TRUE(WaitFor([&] { return Payloads(p.ClientApp.Got(), 31).size() == 1; }, WAIT_MS, [&] { p.Pump(); }));
    EXPECT_EQ(Payloads(p.ClientApp.Got(), 31)[0], Max);
    EXPECT_TRUE(Payloads(p.ClientApp.Got(), 30).empty());
    EXPECT_TRUE(p.Server->IsConnected(0));
}

TEST(NetTransport, BroadcastReachesConnectedSlotsAndSkipsFreeOnes)
{
    ClearLog();
    sPair p;
    ASSERT_TRUE(p.Start(4));
    ASSERT_TRUE(p.Join());
    cTestApp SecondApp;
    cNetwork Second;
    ASSERT_TRUE(Second.Connect(&SecondApp, "127.0.0.1", p.Port));
    ASSERT_TRUE(WaitFor([&] { return !SecondApp.ConnectedList().empty(); }));
    EXPECT_TRUE(p.Server->IsConnected(1));
    EXPECT_FALSE(p.Server->IsConnected(2));
    EXPECT_FALSE(p.Server->IsConnected(4));
    EXPECT_FALSE(p.Server->IsConnected(-1));

    EXPECT_TRUE(p.Server->SendData(Payload("all"), 40, -1, false, false));
    ASSERT_TRUE(WaitFor(
        [&] { return Payloads(p.ClientApp.Got(), 40).size() == 1 && Payloads(SecondApp.Got(), 40).size() == 1; },
        WAIT_MS, [&] { p.Pump(); Second.ProcessMsgQueue(-1); }));
    EXPECT_EQ(LogText().find("ain't connected"), std::string::npos);
    // A free slot refuses a direct send.
    EXPECT_FALSE(p.Server->SendData(Payload("x"), 40, 2, false, false));
    EXPECT_TRUE(WaitForLog("Client #2 ain't connected\n"));
}

TEST(NetTransport, MessagesTiedToAConnectionNeverReachTheNextInItsSlot)
{
    sPair p;
    ASSERT_TRUE(p.Start(1));
    ASSERT_TRUE(p.Join());
    const Uint32 First = p.Server->GetConnection(0);
    p.Client.reset();
    ASSERT_TRUE(WaitFor([&] { return !p.Server->IsConnected(0); }));
    cTestApp NextApp;
    cNetwork Next;
    ASSERT_TRUE(Next.Connect(&NextApp, "127.0.0.1", p.Port));
    ASSERT_TRUE(WaitFor([&] { return !NextApp.ConnectedList().empty(); }));
    const Uint32 Second = p.Server->GetConnection(0);
    ASSERT_NE(First, Second);

    // Meant for the peer that left: refused, directly and in a broadcast.
    const Uint32 Old[NET_MAX_PEERS] = {First};
    EXPECT_FALSE(p.Server->SendData(Payload("old"), 40, 0, false, false, Old));
    EXPECT_TRUE(p.Server->SendData(Payload("old all"), 40, -1, false, false, Old));
    const Uint32 Now[NET_MAX_PEERS] = {Second};
    EXPECT_TRUE(p.Server->SendData(Payload("new"), 40, 0, false, false, Now));
    ASSERT_TRUE(WaitFor([&] { return !Payloads(NextApp.Got(), 40).empty(); }, WAIT_MS,
                        [&] { Next.ProcessMsgQueue(-1); }));
    EXPECT_EQ(Payloads(NextApp.Got(), 40), std::vector<std::string>{"new"});
}

TEST(NetTransport, DisconnectIsReportedOnceOnEachSide)
{
    sPair p;
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Join());
    // A kick from the main thread: the peer thread ends later and must not
    // report it again.
    p.Server->Disconnect(0);
    EXPECT_EQ(p.ServerApp.DisconnectedList(), std::vector<int>{0});
    EXPECT_FALSE(p.Server->IsConnected(0));
    ASSERT_TRUE(WaitFor([&] { return p.ClientApp.DisconnectedList().size() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(p.ServerApp.DisconnectedList().size(), 1u);
    EXPECT_EQ(p.ClientApp.DisconnectedList().size(), 1u);
    // The slot is free again and takes the next newcomer.
    p.ServerApp.ClearGot();
    ASSERT_TRUE(p.Client->Connect(&p.ClientApp, "127.0.0.1", p.Port));
    ASSERT_TRUE(WaitFor([&] { return p.ServerApp.ConnectedList().size() == 2; }));
    EXPECT_EQ(p.ServerApp.ConnectedList()[1], 0);
}

TEST(NetTransport, ResizeDropsExactlyTheSlotsBeyondTheNewSize)
{
    sPair p;
    ASSERT_TRUE(p.Start(3));
    ASSERT_TRUE(p.Join());
    cTestApp Apps[2];
    cNetwork Nets[2];
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(Nets[i].Connect(&Apps[i], "127.0.0.1", p.Port));
        ASSERT_TRUE(WaitFor([&] { return !Apps[i].ConnectedList().empty(); }));
    }
    p.Server->Resize(1);
    std::vector<int> Dropped = p.ServerApp.DisconnectedList();
    std::sort(Dropped.begin(), Dropped.end());
    EXPECT_EQ(Dropped, (std::vector<int>{1, 2}));
    EXPECT_TRUE(p.Server->IsConnected(0));
    EXPECT_EQ(p.Server->GetNumPeers(), 1);
    EXPECT_TRUE(p.ClientApp.DisconnectedList().empty());
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(WaitFor([&] { return Apps[i].DisconnectedList().size() == 1; }));
}

TEST(NetTransport, MoreThanThirtyTwoPeersAreRefusedWithALogLine)
{
    ClearLog();
    cNetwork Net;
    Net.Resize(40);
    EXPECT_EQ(Net.GetNumPeers(), NET_MAX_PEERS);
    EXPECT_TRUE(WaitForLog("only 32 can have UDP links"));
}

TEST(NetTransport, ManyConnectCyclesLeaveNoThreadOrSocketBehind)
{
    // ThreadSanitizer starts a thread of its own with the process's first
    // one: it must be there before the count is taken.
    std::thread([] {}).join();
    int Threads = ThreadCount();
    int Sockets = cSocket::ms_NumSockets;
    {
        sPair p;
        ASSERT_TRUE(p.Start(4));
        const int Cycles = 200;
        for (int c = 0; c < Cycles; ++c)
        {
            size_t Before = p.ServerApp.DisconnectedList().size();
            ASSERT_TRUE(p.Client->Connect(&p.ClientApp, "127.0.0.1", p.Port)) << "cycle " << c;
            ASSERT_TRUE(WaitFor([&] { return p.ClientApp.ConnectedList().size() == static_cast<size_t>(c + 1); }))
                << "cycle " << c;
            p.Client->Disconnect(-1);
            ASSERT_TRUE(WaitFor([&] { return p.ServerApp.DisconnectedList().size() == Before + 1; })) << "cycle " << c;
        }
        EXPECT_EQ(p.ServerApp.ConnectedList().size(), static_cast<size_t>(Cycles));
        EXPECT_EQ(p.ClientApp.DisconnectedList().size(), static_cast<size_t>(Cycles));
    }
    EXPECT_EQ(cSocket::ms_NumSockets, Sockets);
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() == Threads; })) << ThreadCount() << " vs " << Threads;
}

namespace
{
// The stress senders' frames: sender, whether it was sent by TCP, its
// sequence number, then filler up to a size that tells the senders apart.
constexpr int STRESS_SENDERS = 4;
size_t StressSize(int Sender) { return 100 + static_cast<size_t>(Sender) * 500; }

cSerializer StressFrame(int Sender, bool ByTCP, Uint32 Seq)
{
    std::string Bytes(StressSize(Sender), 's');
    Bytes[0] = static_cast<char>(Sender);
    Bytes[1] = ByTCP ? 1 : 0;
    for (int b = 0; b < 4; ++b)
        Bytes[2 + b] = static_cast<char>(Seq >> (24 - 8 * b));
    return Payload(Bytes);
}

// Checks every stress frame as it is delivered instead of keeping them: it
// must be whole, and a sender's TCP frames arrive in the order sent (also
// across reconnects, as a new link only carries later frames). A datagram
// that lands between a drop and the reconnect comes from a sender without a
// slot, and is delivered as such.
class cStressApp : public cTestApp
{
public:
    bool ProcessMessage(cSerializer& Data, Uint16 Header, int Index, void* pIP) override
    {
        if (Header != 50)
            return cTestApp::ProcessMessage(Data, Header, Index, pIP);
        std::string Bytes(Data.Peek(), Data.GetLength());
        int Sender = Bytes.size() > 6 ? static_cast<Uint8>(Bytes[0]) : -1;
        bool Whole = Sender >= 0 && Sender < STRESS_SENDERS && Bytes.size() == StressSize(Sender) &&
                     Bytes.find_first_not_of('s', 6) == std::string::npos && Index == (pIP ? -1 : 0);
        std::lock_guard<std::mutex> Lock(m_Mutex);
        if (!Whole)
        {
            ++m_Bad;
            return true;
        }
        Sint64 Seq = static_cast<Uint32>(ReadBE32(Bytes, 2));
        if (Bytes[1] && Seq <= m_LastTCP[Sender])
            ++m_Bad;
        if (Bytes[1])
            m_LastTCP[Sender] = Seq;
        ++m_Good[Sender];
        return true;
    }
    int Bad()
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        return m_Bad;
    }
    int Good(int Sender)
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        return m_Good[Sender];
    }

private:
    std::mutex m_Mutex;  // guards everything below
    int m_Bad = 0;
    int m_Good[STRESS_SENDERS] = {};
    Sint64 m_LastTCP[STRESS_SENDERS] = {-1, -1, -1, -1};
};
}  // namespace

TEST(NetTransport, SendersOnManyThreadsSurviveKicksReconnectsAndResizes)
{
    sPair p;
    ASSERT_TRUE(p.Start(4));
    const int Clients = 3;
    cStressApp Apps[Clients];
    cNetwork Nets[Clients];
    for (int i = 0; i < Clients; ++i)
        ASSERT_TRUE(Nets[i].Connect(&Apps[i], "127.0.0.1", p.Port));
    ASSERT_TRUE(WaitFor([&] { return p.ServerApp.ConnectedList().size() == Clients; }));

    // Join and announcement threads of the server send while the main
    // thread kicks, shrinks and grows the table and delivers messages.
    std::atomic<bool> Run{true};
    std::vector<std::thread> Senders;
    for (int t = 0; t < STRESS_SENDERS; ++t)
        Senders.emplace_back([&, t] {
            for (Uint32 n = 0; Run; ++n)
            {
                bool UDP = (n & 1) != 0;
                p.Server->SendData(StressFrame(t, !UDP, n), 50, static_cast<int>(n % 5) - 1, UDP, false);
                if (n % 64 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    int UpsSent = 0;
    for (int Round = 0; Round < 10; ++Round)
    {
        p.Server->Disconnect(Round % Clients);
        p.Server->Resize(Round % 2 ? 2 : 4);
        p.Server->ProcessMsgQueue(-1);
        for (int i = 0; i < Clients; ++i)
        {
            Nets[i].ProcessMsgQueue(-1);
            if (!Nets[i].IsConnected(0))
                Nets[i].Connect(&Apps[i], "127.0.0.1", p.Port);
            UpsSent += Nets[i].SendData(Payload("up"), 51, 0, Round % 2 == 0, false);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    Run = false;
    for (std::thread& t : Senders)
        t.join();
    for (int i = 0; i < Clients; ++i)
        Nets[i].ProcessMsgQueue(-1);
    p.Server->ProcessMsgQueue(-1);

    // What arrived is what was sent: whole frames, in order, to the peer
    // they were meant for, from every sender.
    for (int t = 0; t < STRESS_SENDERS; ++t)
    {
        int Got = 0;
        for (int i = 0; i < Clients; ++i)
            Got += Apps[i].Good(t);
        EXPECT_GT(Got, 0) << "sender " << t;
    }
    for (int i = 0; i < Clients; ++i)
        EXPECT_EQ(Apps[i].Bad(), 0) << "client " << i;
    std::vector<std::string> Ups = Payloads(p.ServerApp.Got(), 51);
    EXPECT_GT(UpsSent, 0);
    EXPECT_LE(Ups.size(), static_cast<size_t>(UpsSent));
    EXPECT_EQ(std::count(Ups.begin(), Ups.end(), "up"), static_cast<long>(Ups.size()));

    p.Server->Resize(4);
    // Still sound afterwards: a newcomer links as usual. (Newcomers kicked
    // during their set-up are reported gone without having been reported
    // present, so the two callback counts need not match.)
    cTestApp LateApp;
    cNetwork Late;
    p.Server->Disconnect(-1);
    ASSERT_TRUE(Late.Connect(&LateApp, "127.0.0.1", p.Port));
    EXPECT_TRUE(WaitFor([&] { return LateApp.ConnectedList().size() == 1; }));
}

namespace
{
// Records the order of callbacks; Connected lingers so that a kick can
// arrive while it runs.
class cSlowConnectApp : public cTestApp
{
public:
    void Connected(int Index) override
    {
        Log("connected begin");
        m_InConnected = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Log("connected end");
        cTestApp::Connected(Index);
    }
    void Disconnect(int Index) override
    {
        Log("disconnect");
        cTestApp::Disconnect(Index);
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> Lock(m_EventMutex);
        return m_Events;
    }
    std::atomic<bool> m_InConnected{false};

private:
    void Log(const char* Event)
    {
        std::lock_guard<std::mutex> Lock(m_EventMutex);
        m_Events.push_back(Event);
    }
    std::mutex m_EventMutex;  // guards m_Events
    std::vector<std::string> m_Events;
};
}  // namespace

TEST(NetTransport, KickDuringConnectedIsReportedAfterIt)
{
    cSlowConnectApp ServerApp;
    cNetwork Server;
    Uint16 Port = FreePort();
    ASSERT_TRUE(Server.Listen(&ServerApp, Port, 2));
    cTestApp ClientApp;
    cNetwork Client;
    ASSERT_TRUE(Client.Connect(&ClientApp, "127.0.0.1", Port));
    ASSERT_TRUE(WaitFor([&] { return ServerApp.m_InConnected.load(); }));
    Server.Disconnect(0);
    EXPECT_FALSE(Server.IsConnected(0));
    ASSERT_TRUE(WaitFor([&] { return ServerApp.Events().size() == 3; }));
    EXPECT_EQ(ServerApp.Events(), (std::vector<std::string>{"connected begin", "connected end", "disconnect"}));
}

namespace
{
// Sends from inside Connected(0), which the client runs on its peer thread:
// a blocking send there is written at once instead of queued.
class cSendOnConnectApp : public cTestApp
{
public:
    struct sCase
    {
        short Header;
        size_t Size;
        bool UDP;
        bool Result;       // what SendData answers
        Uint32 WrittenNow;  // frames written by the time it returns
    };
    static constexpr sCase Cases[] = {
        {70, 10, false, true, 1},
        {71, 10, true, true, 1},
        // Refused before anything is written; the link stays.
        {72, 5000, true, false, 0},
    };

    cNetwork* m_pNet = nullptr;
    bool m_Result[3] = {};
    Uint32 m_Written[3] = {};

    void Connected(int Index) override
    {
        for (size_t i = 0; i < 3; ++i)
        {
            Uint32 Before = m_pNet->GetStats().MessagesSent;
            m_Result[i] =
                m_pNet->SendData(Payload(std::string(Cases[i].Size, 'k')), Cases[i].Header, 0, Cases[i].UDP, true);
            m_Written[i] = m_pNet->GetStats().MessagesSent - Before;
        }
        cTestApp::Connected(Index);
    }
};
}  // namespace

TEST(NetTransport, BlockingSendFromThePeersOwnThreadIsWrittenAtOnce)
{
    ClearLog();
    cSendOnConnectApp ClientApp;  // outlives the transport that calls it
    sPair p;
    ClientApp.m_pNet = p.Client.get();
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Client->Connect(&ClientApp, "127.0.0.1", p.Port));
    ASSERT_TRUE(WaitFor([&] { return ClientApp.ConnectedList().size() == 1; }));
    for (size_t i = 0; i < 3; ++i)
    {
        const cSendOnConnectApp::sCase& c = cSendOnConnectApp::Cases[i];
        SCOPED_TRACE(c.Header);
        EXPECT_EQ(ClientApp.m_Result[i], c.Result);
        EXPECT_EQ(ClientApp.m_Written[i], c.WrittenNow);
    }
    EXPECT_TRUE(WaitForLog("Cannot send UDP package larger than 4 kb!\n"));
    ASSERT_TRUE(WaitFor([&] { return p.ServerApp.Got().size() == 2; }, WAIT_MS, [&] { p.Pump(); }));
    EXPECT_EQ(Payloads(p.ServerApp.Got(), 70).size(), 1u);
    EXPECT_EQ(Payloads(p.ServerApp.Got(), 71).size(), 1u);
    EXPECT_TRUE(p.Client->IsConnected(0));
}

TEST(NetTransport, DeliveryOnReceiptRunsOnTheNetworkThreadsWithoutAPump)
{
    sPair p;
    p.Server->ProcessWhenRecieved(true);
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Join());
    ASSERT_TRUE(p.Client->SendData(Payload("by tcp"), 60, 0, false, false));
    ASSERT_TRUE(p.Client->SendData(Payload("by udp"), 61, 0, true, false));
    // Nobody calls ProcessMsgQueue on the server: the peer thread and the
    // UDP thread deliver (either may hand over both, whichever empties the
    // slot's queue first).
    ASSERT_TRUE(WaitFor([&] { return p.ServerApp.Got().size() == 2; }));
    std::vector<sGot> Got = p.ServerApp.Got();
    std::sort(Got.begin(), Got.end(), [](const sGot& a, const sGot& b) { return a.Header < b.Header; });
    EXPECT_EQ(Got[0].Payload, "by tcp");
    EXPECT_EQ(Got[1].Payload, "by udp");
    for (const sGot& g : Got)
    {
        EXPECT_EQ(g.Index, 0);
        EXPECT_FALSE(g.FromUnbound);
        EXPECT_NE(g.Thread, std::this_thread::get_id());
    }
}

namespace
{
// The listening socket of Port, found among the process's descriptors.
int ListeningFd(Uint16 Port)
{
    for (int Fd = 0; Fd < 1024; ++Fd)
    {
        int Listening = 0;
        socklen_t Len = sizeof(Listening);
        sockaddr_in a{};
        socklen_t ALen = sizeof(a);
        if (getsockopt(Fd, SOL_SOCKET, SO_ACCEPTCONN, &Listening, &Len) == 0 && Listening &&
            getsockname(Fd, reinterpret_cast<sockaddr*>(&a), &ALen) == 0 && a.sin_family == AF_INET &&
            ntohs(a.sin_port) == Port)
            return Fd;
    }
    return -1;
}

// Breaks the listening socket from the listening thread itself (Connected
// runs there), so that its next poll fails.
class cBreakListenerApp : public cTestApp
{
public:
    Uint16 m_Port = 0;
    std::atomic<bool> m_Broken{false};
    void Connected(int Index) override
    {
        if (!m_Broken)
        {
            int Fd = ListeningFd(m_Port);
            m_Broken = Fd >= 0 && close(Fd) == 0;
        }
        cTestApp::Connected(Index);
    }
};
}  // namespace

TEST(NetTransport, ListeningSocketThatFailsIsReopenedAndServesTheNextNewcomer)
{
    ClearLog();
    cBreakListenerApp ServerApp;
    cNetwork Server;
    ServerApp.m_Port = FreePort();
    ASSERT_TRUE(Server.Listen(&ServerApp, ServerApp.m_Port, 2));
    cTestApp FirstApp, SecondApp;
    cNetwork First, Second;
    ASSERT_TRUE(First.Connect(&FirstApp, "127.0.0.1", ServerApp.m_Port));
    ASSERT_TRUE(WaitFor([&] { return FirstApp.ConnectedList().size() == 1; }));
    ASSERT_TRUE(ServerApp.m_Broken);
    EXPECT_TRUE(WaitForLog("Listening failed, trying to reset listening socket...\n"));
    // Reopened after a short pause; a newcomer meanwhile would be refused.
    ASSERT_TRUE(WaitFor([&] { return ListeningFd(ServerApp.m_Port) >= 0; }));
    ASSERT_TRUE(Second.Connect(&SecondApp, "127.0.0.1", ServerApp.m_Port));
    EXPECT_TRUE(WaitFor([&] { return SecondApp.ConnectedList().size() == 1; }));
    EXPECT_EQ(ServerApp.ConnectedList(), (std::vector<int>{0, 1}));
    // The peers already linked do not notice.
    EXPECT_TRUE(Server.IsConnected(0));
    EXPECT_TRUE(FirstApp.DisconnectedList().empty());
}

namespace
{
// A server whose Connected is slow, as a listening thread descheduled on a
// loaded machine would be.
class cSlowAnnounceApp : public cTestApp
{
public:
    void Connected(int Index) override
    {
        SDL_Delay(300);
        cTestApp::Connected(Index);
    }
};

// A client that notes, on hearing that its link is up, whether the server
// had already been told of it.
class cReadyWatcher : public cTestApp
{
public:
    explicit cReadyWatcher(cTestApp& Server) : m_Server(Server) {}
    void Connected(int Index) override
    {
        m_ServerKnewFirst = !m_Server.ConnectedList().empty();
        cTestApp::Connected(Index);
    }
    cTestApp& m_Server;
    std::atomic<bool> m_ServerKnewFirst{false};
};
}  // namespace

TEST(NetTransport, NewcomerHearsReadyOnlyAfterTheServerHeardOfIt)
{
    // A newcomer may send its first message the moment Ready arrives; had
    // the server not been told of the connection by then, that message
    // would come from a slot it does not know.
    cSlowAnnounceApp ServerApp;
    cReadyWatcher ClientApp(ServerApp);
    cNetwork Server, Client;
    const Uint16 Port = FreePort();
    ASSERT_TRUE(Port && Server.Listen(&ServerApp, Port, 2));
    ASSERT_TRUE(Client.Connect(&ClientApp, "127.0.0.1", Port));
    ASSERT_TRUE(WaitFor([&] { return !ClientApp.ConnectedList().empty(); }));
    EXPECT_TRUE(ClientApp.m_ServerKnewFirst);
}

namespace
{
// Records, at each report of a drop, the reason the transport gives.
class cReasonApp : public cTestApp
{
public:
    cNetwork* pNet = nullptr;
    void Disconnect(int Index) override
    {
        {
            std::lock_guard<std::mutex> Lock(m_ReasonMutex);
            m_Reasons.push_back(pNet->GetDropReason(Index));
        }
        cTestApp::Disconnect(Index);
    }
    std::vector<int> Reasons()
    {
        std::lock_guard<std::mutex> Lock(m_ReasonMutex);
        return m_Reasons;
    }

private:
    std::mutex m_ReasonMutex;
    std::vector<int> m_Reasons;
};
}  // namespace

TEST(NetTransport, ServerThatFloodsTheConnectingSideIsNamedAndItsReasonKept)
{
    ClearLog();
    cTestApp ServerApp;
    cNetwork Server;
    const Uint16 Port = FreePort();
    ASSERT_TRUE(Port && Server.Listen(&ServerApp, Port, 4));
    cReasonApp ClientApp;
    cNetwork Client;
    ClientApp.pNet = &Client;
    const std::string Name = "localhost:" + std::to_string(Port);
    cSocket Sock(Proto_TCP);
    ASSERT_EQ(Sock.Connect("127.0.0.1", Port), SUCCESS_CALL);
    ASSERT_TRUE(Client.Adopt(&ClientApp, Sock, Name));
    ASSERT_TRUE(WaitFor([&] { return !ClientApp.ConnectedList().empty() && !ServerApp.ConnectedList().empty(); }));

    // A drop for another reason first: the server leaves.
    Server.Disconnect(0);
    ASSERT_TRUE(WaitFor([&] { return ClientApp.Reasons().size() == 1; }));
    EXPECT_EQ(ClientApp.Reasons()[0], NET_DROP_OTHER);

    // Again, and this time the client delivers nothing while the server
    // sends one message past its queue.
    cSocket Again(Proto_TCP);
    ASSERT_EQ(Again.Connect("127.0.0.1", Port), SUCCESS_CALL);
    ASSERT_TRUE(Client.Adopt(&ClientApp, Again, Name));
    ASSERT_TRUE(WaitFor([&] { return ClientApp.ConnectedList().size() == 2 && ServerApp.ConnectedList().size() == 2; }));
    cSerializer Empty;
    for (size_t i = 0; i < NET_MAX_QUEUED_MESSAGES + 1; ++i)
        ASSERT_TRUE(Server.SendData(Empty, 1, 0, false, false));
    EXPECT_TRUE(WaitForLog("Server " + Name + " sends more than is handled, dropping it\n"));
    ASSERT_TRUE(WaitFor([&] { return ClientApp.Reasons().size() == 2; }));
    EXPECT_EQ(ClientApp.Reasons()[1], NET_DROP_FLOODED);
    EXPECT_EQ(Client.GetDropReason(0), NET_DROP_FLOODED);
    EXPECT_EQ(LogText().find("Client #0 sends more than is handled"), std::string::npos);
}
