// Two transports talking over loopback: the link set-up, both directions of
// TCP and UDP traffic, the callbacks and their threads, and the life of
// slots across many connections.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "net_helpers.h"

using namespace nettest;

namespace
{
// Owns a listening server transport and a connecting client transport, each with its own recording
// app. A Port of zero makes Start fail before Listen is ever called.
struct sPair
{
    cTestApp ServerApp;
    cTestApp ClientApp;
    // Both transports are held by pointer so that the destructor can end them at a chosen moment.
    std::unique_ptr<cNetwork> Server = std::make_unique<cNetwork>();
    std::unique_ptr<cNetwork> Client = std::make_unique<cNetwork>();
    Uint16 Port = FreePort();

    // Slots sets the size of the server's slot table and defaults to 4.
    bool Start(short Slots = 4)
    {
        return Port && Server->Listen(&ServerApp, Port, Slots);
    }
    // A true Connect only means the attempt began. Each side reports its peer through its own
    // callback on its own thread, so the wait lasts until both apps have recorded a Connected.
    bool Join()
    {
        if (!Client->Connect(&ClientApp, "127.0.0.1", Port))
            return false;
        return WaitFor([&] { return !ClientApp.ConnectedList().empty() && !ServerApp.ConnectedList().empty(); });
    }
    // Delivers queued messages to the apps on the calling thread. The tests pass it as WaitFor's
    // poll step, which is why every received record carries the test thread's id.
    void Pump()
    {
        Server->ProcessMsgQueue(-1);
        Client->ProcessMsgQueue(-1);
    }
    // Ends the client before the server, and both before the apps they were given, so no transport
    // is left calling an app that is already gone.
    ~sPair()
    {
        Client.reset();
        Server.reset();
    }
};

// Keeps the received payloads with the given header, in arrival order. For example, records with
// headers 10, 11, 10 and Header 10 yield the first and third payloads.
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
    // The first peer on either side occupies slot 0.
    EXPECT_EQ(p.ServerApp.ConnectedList(), std::vector<int>{0});
    EXPECT_EQ(p.ClientApp.ConnectedList(), std::vector<int>{0});
    // The server learns of the peer on its listening thread, the client on
    // its peer thread; neither on the thread that runs the test.
    EXPECT_NE(p.ServerApp.ConnectedThread(), std::this_thread::get_id());
    EXPECT_NE(p.ClientApp.ConnectedThread(), std::this_thread::get_id());

    // Each pass sends four frames. Header 10 goes with the fourth argument false (TCP) and header
    // 11 with it true (the datagrams), in both directions, giving N of each kind per side.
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
    // All four streams must reach N. Pumping on each poll is what moves the frames from the queues
    // into Got.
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
    // Every frame the server received came from its only peer in slot 0, over a bound link, and
    // was delivered on the test thread by Pump.
    for (const sGot& g : p.ServerApp.Got())
    {
        EXPECT_EQ(g.Index, 0);
        EXPECT_FALSE(g.FromUnbound);
        EXPECT_EQ(g.Thread, std::this_thread::get_id());
    }
    // Neither of these lines may appear in the log during normal traffic.
    EXPECT_EQ(LogText().find("HAXXOR"), std::string::npos);
    EXPECT_EQ(LogText().find("FATAL ERROR IN UDP"), std::string::npos);

    // The server received N TCP and N UDP frames and sent the same number, hence at least 2N each.
    // The payloads "msg0" to "msg99" are 4 or 5 characters long.
    sNetworkStats s = p.Server->GetStats();
    EXPECT_GE(s.MessagesRecieved, static_cast<Uint32>(2 * N));
    EXPECT_GE(s.MessagesSent, static_cast<Uint32>(2 * N));
    EXPECT_GT(s.AvgSentSize, 4.0f);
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
    // The too-big datagram is still accepted by SendData (true), yet it never arrives. The same
    // bytes over TCP do arrive. Header 22 is awaited first, so by the time header 20 shows up, any
    // copy of 21 would have had time to arrive too.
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

// 65535 is the largest payload this test expects to pass. One byte more makes SendData return
// false and log the size, and nothing of header 30 reaches the client.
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

// With 4 slots, the first client is in slot 0 and Second in slot 1. Slot 2 is free, 4 lies past
// the table, and -1 is no slot for IsConnected.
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

    // Index -1 is a broadcast. Only the two connected slots should receive it, and the free slots
    // must not produce a "not connected" log line.
    EXPECT_TRUE(p.Server->SendData(Payload("all"), 40, -1, false, false));
    ASSERT_TRUE(WaitFor(
        [&] { return Payloads(p.ClientApp.Got(), 40).size() == 1 && Payloads(SecondApp.Got(), 40).size() == 1; },
        WAIT_MS, [&] { p.Pump(); Second.ProcessMsgQueue(-1); }));
    EXPECT_EQ(LogText().find("ain't connected"), std::string::npos);
    // A free slot refuses a direct send.
    EXPECT_FALSE(p.Server->SendData(Payload("x"), 40, 2, false, false));
    EXPECT_TRUE(WaitForLog("Client #2 ain't connected\n"));
}

TEST(NetTransport, DisconnectIsReportedOnceOnEachSide)
{
    sPair p;
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.Join());
    // A kick from the main thread: the peer thread ends later and must not
    // report it again.
    p.Server->Disconnect(0);
    // The server's Disconnect callback has already run when Disconnect(0) returns, on the test
    // thread.
    EXPECT_EQ(p.ServerApp.DisconnectedList(), std::vector<int>{0});
    EXPECT_FALSE(p.Server->IsConnected(0));
    ASSERT_TRUE(WaitFor([&] { return p.ClientApp.DisconnectedList().size() == 1; }));
    // Gives the server's peer thread time to end. A second report would show up as a second entry
    // here.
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
    // Three slots: the pair's client takes 0, and the two extra clients take 1 and 2.
    ASSERT_TRUE(p.Start(3));
    ASSERT_TRUE(p.Join());
    cTestApp Apps[2];
    cNetwork Nets[2];
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(Nets[i].Connect(&Apps[i], "127.0.0.1", p.Port));
        ASSERT_TRUE(WaitFor([&] { return !Apps[i].ConnectedList().empty(); }));
    }
    // Shrinking to one slot reports the dropped slots 1 and 2 synchronously. Their order is not
    // asserted, hence the sort. The remote clients notice the drop later, so they are waited for.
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
    // No Listen is needed. The request for 40 slots is clamped to NET_MAX_PEERS, and the clamp is
    // logged.
    Net.Resize(40);
    EXPECT_EQ(Net.GetNumPeers(), NET_MAX_PEERS);
    EXPECT_TRUE(WaitForLog("only 32 can have UDP links"));
}

TEST(NetTransport, ManyConnectCyclesLeaveNoThreadOrSocketBehind)
{
    // Baselines are taken before any transport exists. After the pair is destroyed, the socket
    // counter must be back at once, while thread exit is only waited for.
    int Threads = ThreadCount();
    int Sockets = cSocket::ms_NumSockets;
    {
        sPair p;
        ASSERT_TRUE(p.Start(4));
        const int Cycles = 200;
        for (int c = 0; c < Cycles; ++c)
        {
            size_t Before = p.ServerApp.DisconnectedList().size();
            // The same client transport is reused on every cycle. ConnectedList is never cleared,
            // so after cycle c it holds c + 1 entries.
            ASSERT_TRUE(p.Client->Connect(&p.ClientApp, "127.0.0.1", p.Port)) << "cycle " << c;
            ASSERT_TRUE(WaitFor([&] { return p.ClientApp.ConnectedList().size() == static_cast<size_t>(c + 1); }))
                << "cycle " << c;
            p.Client->Disconnect(-1);
            // Waiting for the server's report before the next Connect keeps the cycles from
            // overlapping.
            ASSERT_TRUE(WaitFor([&] { return p.ServerApp.DisconnectedList().size() == Before + 1; })) << "cycle " << c;
        }
        EXPECT_EQ(p.ServerApp.ConnectedList().size(), static_cast<size_t>(Cycles));
        EXPECT_EQ(p.ClientApp.DisconnectedList().size(), static_cast<size_t>(Cycles));
    }
    EXPECT_EQ(cSocket::ms_NumSockets, Sockets);
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() == Threads; })) << ThreadCount() << " vs " << Threads;
}

TEST(NetTransport, SendersOnManyThreadsSurviveKicksReconnectsAndResizes)
{
    sPair p;
    ASSERT_TRUE(p.Start(4));
    const int Clients = 3;
    cTestApp Apps[Clients];
    cNetwork Nets[Clients];
    for (int i = 0; i < Clients; ++i)
        ASSERT_TRUE(Nets[i].Connect(&Apps[i], "127.0.0.1", p.Port));
    ASSERT_TRUE(WaitFor([&] { return p.ServerApp.ConnectedList().size() == Clients; }));

    // Join and announcement threads of the server send while the main
    // thread kicks, shrinks and grows the table and delivers messages.
    std::atomic<bool> Run{true};
    std::vector<std::thread> Senders;
    // Four threads send payloads of 100, 600, 1100 and 1600 bytes. The index cycles through -1
    // (broadcast) and 0 to 3, and slots 2 and 3 vanish whenever the table is shrunk to two. The
    // protocol alternates with the parity of n. Refused sends are expected, so return values are
    // ignored. The sleep every 64 sends keeps the main thread from being starved.
    for (int t = 0; t < 4; ++t)
        Senders.emplace_back([&, t] {
            cSerializer s = Payload(std::string(100 + t * 500, 's'));
            for (int n = 0; Run; ++n)
            {
                p.Server->SendData(s, 50, (n % 5) - 1, (n & 1) != 0, false);
                if (n % 64 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    // Each round kicks one of the three slots, toggles the table between 2 and 4 slots, and pumps.
    // Each client reconnects if its link dropped, then sends "up" over alternating protocols.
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
            Nets[i].SendData(Payload("up"), 51, 0, Round % 2 == 0, false);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // The senders must be joined before the table is restored, so that the final check runs
    // without concurrent traffic.
    Run = false;
    for (std::thread& t : Senders)
        t.join();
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
    // Sets the flag only after logging "connected begin", then holds the callback for 300 ms so
    // that the test can kick during it.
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
    // Returns a copy taken under the lock, since the callback threads keep appending.
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> Lock(m_EventMutex);
        return m_Events;
    }
    // Written on the callback thread and polled by the test thread, hence atomic.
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
    // Waits until the server is inside Connected before the kick.
    ASSERT_TRUE(WaitFor([&] { return ServerApp.m_InConnected.load(); }));
    Server.Disconnect(0);
    // The slot reads as free at once, even while Connected is still running.
    EXPECT_FALSE(Server.IsConnected(0));
    ASSERT_TRUE(WaitFor([&] { return ServerApp.Events().size() == 3; }));
    // The disconnect callback must follow "connected end", whatever Disconnect(0) itself waits
    // for.
    EXPECT_EQ(ServerApp.Events(), (std::vector<std::string>{"connected begin", "connected end", "disconnect"}));
}
