// The listening side against a raw-protocol peer that speaks the wire
// format directly: malformed frames and datagrams, the UDP link set-up under
// attack, queue caps, a full table and messages that must be heard.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <thread>

#include "framework/Util.h"
#include "net_helpers.h"

using namespace nettest;

namespace
{
struct sServer
{
    cTestApp App;
    std::unique_ptr<cNetwork> Net = std::make_unique<cNetwork>();
    Uint16 Port = FreePort();

    bool Start(short Slots = 4) { return Port && Net->Listen(&App, Port, Slots); }
    void Pump() { Net->ProcessMsgQueue(-1); }
    std::vector<sGot> WaitGot(size_t n)
    {
        WaitFor([&] { return App.Got().size() >= n; }, WAIT_MS, [&] { Pump(); });
        return App.Got();
    }
    ~sServer() { Net.reset(); }
};

// A raw client that has completed the link set-up with slot 0.
struct sLinked
{
    cRawClient Tcp;
    cRawUDP Udp;
    Uint16 ServerUDP = 0;
    Sint32 Id = 0;
    bool Link(sServer& s)
    {
        return Tcp.Connect(s.Port) && Tcp.Handshake(Udp, &ServerUDP, &Id) &&
               WaitFor([&] { return !s.App.ConnectedList().empty(); });
    }
};
}  // namespace

TEST(NetHostile, RawPeerGetsTCPAndUDPFramesAndUDPChoiceFallsBackToTCPBeforeTheLink)
{
    ClearLog();
    sServer s;
    ASSERT_TRUE(s.Start());
    cRawClient Tcp;
    cRawUDP Udp;
    ASSERT_TRUE(Tcp.Connect(s.Port));
    Uint16 UDPPort;
    Sint32 Id;
    ASSERT_TRUE(Tcp.ReadSetup(UDPPort, Id));
    EXPECT_EQ(UDPPort, s.Port);
    EXPECT_NE(Id, 0);
    // Marked for UDP while the link is not up: it goes by TCP.
    ASSERT_TRUE(s.Net->SendData(Payload("early"), 7, 0, true, false));
    sRawFrame f;
    ASSERT_TRUE(Tcp.ReadNonProbe(f));
    EXPECT_EQ(f.Header, 7);
    EXPECT_EQ(f.Payload, "early");

    Udp.SendTo(UDPPort, Frame(NetCtl_UDPSetup, BE32(Id)));
    ASSERT_TRUE(Tcp.ReadNonProbe(f));
    EXPECT_EQ(f.Header, NetCtl_Ready);
    ASSERT_TRUE(WaitFor([&] { return s.App.ConnectedList() == std::vector<int>{0}; }));

    // After the link: UDP frames come as datagrams from the server's port,
    // TCP frames on the stream, each in order.
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE(s.Net->SendData(Payload("u" + std::to_string(i)), 8, 0, true, false));
        ASSERT_TRUE(s.Net->SendData(Payload("t" + std::to_string(i)), 9, 0, false, false));
    }
    for (int i = 0; i < 5; ++i)
    {
        std::string d;
        Uint16 From = 0;
        ASSERT_TRUE(Udp.Recv(d, WAIT_MS, &From));
        EXPECT_EQ(From, s.Port);
        EXPECT_EQ(d, Frame(8, "u" + std::to_string(i)));
        ASSERT_TRUE(Tcp.ReadNonProbe(f));
        EXPECT_EQ(f.Header, 9);
        EXPECT_EQ(f.Payload, "t" + std::to_string(i));
    }
    // And back: a datagram from the bound address is queued for slot 0.
    Udp.SendTo(UDPPort, Frame(12, "from udp"));
    std::vector<sGot> Got = s.WaitGot(1);
    ASSERT_EQ(Got.size(), 1u);
    EXPECT_EQ(Got[0].Header, 12);
    EXPECT_EQ(Got[0].Index, 0);
    EXPECT_FALSE(Got[0].FromUnbound);
}

TEST(NetHostile, SetupAnswerIsTakenOnlyFromTheNewcomersAddressAndOnlyOnce)
{
    ClearLog();
    sServer s;
    ASSERT_TRUE(s.Start());
    cRawClient Tcp;
    ASSERT_TRUE(Tcp.Connect(s.Port));
    Uint16 UDPPort;
    Sint32 Id;
    ASSERT_TRUE(Tcp.ReadSetup(UDPPort, Id));

    // The right id from another host address (127.0.0.2 is loopback too):
    // refused, the set-up still waits.
    cRawUDP Foreign("127.0.0.2");
    Foreign.SendTo(UDPPort, Frame(NetCtl_UDPSetup, BE32(Id)));
    EXPECT_TRUE(WaitForLog("FATAL ERROR IN UDP REALLY!\n"));
    // A wrong id from the right address: refused as well.
    cRawUDP Guess;
    ClearLog();
    Guess.SendTo(UDPPort, Frame(NetCtl_UDPSetup, BE32(Id ^ 1)));
    EXPECT_TRUE(WaitForLog("FATAL ERROR IN UDP REALLY!\n"));
    EXPECT_TRUE(s.App.ConnectedList().empty());

    cRawUDP Real;
    Real.SendTo(UDPPort, Frame(NetCtl_UDPSetup, BE32(Id)));
    sRawFrame f;
    ASSERT_TRUE(Tcp.ReadNonProbe(f));
    EXPECT_EQ(f.Header, NetCtl_Ready);
    ASSERT_TRUE(WaitFor([&] { return s.App.ConnectedList().size() == 1; }));

    // Once up, a second answer from another local socket does not move the
    // link: datagrams still go to the first socket.
    cRawUDP Thief;
    Thief.SendTo(UDPPort, Frame(NetCtl_UDPSetup, BE32(Id)));
    Thief.SendTo(UDPPort, Frame(NetCtl_UDPSetup, BE32(Id)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(s.Net->SendData(Payload("mine"), 5, 0, true, false));
    std::string d;
    ASSERT_TRUE(Real.Recv(d));
    EXPECT_EQ(d, Frame(5, "mine"));
    EXPECT_FALSE(Thief.Recv(d, 200));
    // The thief's own traffic is that of a stranger, not of slot 0.
    Thief.SendTo(UDPPort, Frame(34, "who"));
    std::vector<sGot> Got = s.WaitGot(1);
    ASSERT_EQ(Got.size(), 1u);
    EXPECT_EQ(Got[0].Index, -1);
    EXPECT_TRUE(Got[0].FromUnbound);
    // Answered on the UDP thread at once, without queueing.
    EXPECT_NE(Got[0].Thread, std::this_thread::get_id());
}

TEST(NetHostile, SilentNewcomerIsDroppedAndTheNextOneGetsIn)
{
    ClearLog();
    sServer s;
    ASSERT_TRUE(s.Start());
    cRawClient Silent;
    ASSERT_TRUE(Silent.Connect(s.Port));
    Uint16 UDPPort;
    Sint32 Id;
    ASSERT_TRUE(Silent.ReadSetup(UDPPort, Id));
    // Arrives while the silent one waits for its answer, and is not held
    // back by it: newcomers are set up side by side.
    sLinked Next;
    ASSERT_TRUE(Next.Tcp.Connect(s.Port));
    ASSERT_TRUE(Next.Tcp.Handshake(Next.Udp));
    ASSERT_TRUE(WaitFor([&] { return s.App.ConnectedList() == std::vector<int>{1}; }));
    EXPECT_TRUE(s.App.DisconnectedList().empty());
    EXPECT_TRUE(Silent.SeesClose(NET_UDP_SETUP_TIMEOUT_MS + WAIT_MS));
    EXPECT_TRUE(WaitForLog("Client #0 did not answer the UDP set-up in time, dropping it\n"));
    // The woken peer thread may close the socket before the listening
    // thread has reported the drop.
    EXPECT_TRUE(WaitFor([&] { return s.App.DisconnectedList() == std::vector<int>{0}; }));
    EXPECT_EQ(s.App.ConnectedList(), std::vector<int>{1});
}

namespace
{
struct sBadInput
{
    const char* Name;
    std::string Bytes;
    bool CloseAfter;      // the raw peer closes right after sending
    bool PeerSurvives;    // otherwise the server drops it
    const char* LogLine;  // what the server logs
};
}  // namespace

TEST(NetHostile, MalformedTCPInputIsDroppedAsTheRulesSay)
{
    const std::vector<sBadInput> Cases = {
        {"short header", std::string("\x00\x05\x00", 3), true, false, "Unable to read message header\n"},
        {"length beyond the data", Frame(3, "abcdefghij").substr(0, 7), true, false,
         "One message was unable to be recieved.\n"},
        {"half frame then silence", Frame(3, "abcdefghij").substr(0, 7), false, false,
         "One message was unable to be recieved.\n"},
        {"oversized frame", Frame(3, std::string(101, 'x')).substr(0, 4), false, false,
         "Client #0 sent a frame longer than 100 bytes, dropping it\n"},
        {"control header for the other side", Frame(NetCtl_UDPProbe, "12345"), false, true, "HAXXOR\n"},
        {"unknown control header", Frame(-9, ""), false, true, "HAXXOR\n"},
    };
    for (const sBadInput& c : Cases)
    {
        SCOPED_TRACE(c.Name);
        ClearLog();
        sServer s;
        s.Net->SetMaxRecvPayload(100);
        ASSERT_TRUE(s.Start());
        sLinked r;
        ASSERT_TRUE(r.Link(s));
        ASSERT_TRUE(r.Tcp.Send(c.Bytes));
        if (c.CloseAfter)
            r.Tcp.Close();
        EXPECT_TRUE(WaitForLog(c.LogLine, NET_FRAME_TIMEOUT_MS + WAIT_MS));
        if (c.PeerSurvives)
        {
            ASSERT_TRUE(r.Tcp.Send(Frame(4, "ok")));
            std::vector<sGot> Got = s.WaitGot(1);
            ASSERT_EQ(Got.size(), 1u);
            EXPECT_EQ(Got[0].Header, 4);
            EXPECT_TRUE(s.App.DisconnectedList().empty());
        }
        else
        {
            EXPECT_TRUE(WaitFor([&] { return s.App.DisconnectedList() == std::vector<int>{0}; }));
            if (!c.CloseAfter)
            {
                EXPECT_TRUE(r.Tcp.SeesClose());
            }
            s.Pump();
            EXPECT_TRUE(s.App.Got().empty());
        }
    }
}

TEST(NetHostile, MalformedDatagramsAreDroppedAndThePeerStays)
{
    ClearLog();
    sServer s;
    ASSERT_TRUE(s.Start());
    sLinked r;
    ASSERT_TRUE(r.Link(s));
    const std::vector<std::pair<std::string, std::string>> Cases = {
        {"", "Failed to recieve a message? :S\n"},
        {std::string("\x00\x01\x00", 3), "too short for a frame"},
        {Frame(6, "abcdef").substr(0, 8), "its frame claims 6 bytes but carries 4"},
    };
    for (const auto& c : Cases)
    {
        ClearLog();
        r.Udp.SendTo(r.ServerUDP, c.first);
        EXPECT_TRUE(WaitForLog(c.second)) << c.second;
    }
    r.Udp.SendTo(r.ServerUDP, Frame(6, "abcdef"));
    std::vector<sGot> Got = s.WaitGot(1);
    ASSERT_EQ(Got.size(), 1u);
    EXPECT_EQ(Got[0].Payload, "abcdef");
    EXPECT_TRUE(s.Net->IsConnected(0));
}

TEST(NetHostile, DatagramsOfKindsNotTakenByUDPAreDroppedAndCounted)
{
    ClearLog();
    sServer s;
    s.Net->SetUDPFilter([](short Header, const char* pPayload, size_t Length) {
        return Header == 6 && Length > 0 && pPayload[0] == 'u';
    });
    ASSERT_TRUE(s.Start());
    sLinked r;
    ASSERT_TRUE(r.Link(s));
    r.Udp.SendTo(r.ServerUDP, Frame(7, "u"));
    r.Udp.SendTo(r.ServerUDP, Frame(6, "t"));
    r.Udp.SendTo(r.ServerUDP, Frame(6, "u"));
    // The same kinds by TCP are the peer's own: all taken.
    ASSERT_TRUE(r.Tcp.Send(Frame(7, "tcp")));
    std::vector<sGot> Got = s.WaitGot(2);
    ASSERT_EQ(Got.size(), 2u);
    std::multiset<std::string> Payloads = {Got[0].Payload, Got[1].Payload};
    EXPECT_EQ(Payloads, (std::multiset<std::string>{"u", "tcp"}));
    EXPECT_EQ(s.Net->GetStats().UDPRefused, 2u);
    EXPECT_TRUE(WaitForLog("Dropped a datagram of message 7 from 127.0.0.1: not taken by UDP\n"));
    EXPECT_TRUE(s.Net->IsConnected(0));
}

TEST(NetHostile, PeerThatKeepsSendingUnexpectedFramesIsDropped)
{
    ClearLog();
    sServer s;
    ASSERT_TRUE(s.Start());
    sLinked r;
    ASSERT_TRUE(r.Link(s));
    for (Uint32 i = 0; i + 1 < NET_MAX_BAD_FRAMES; ++i)
        ASSERT_TRUE(r.Tcp.Send(Frame(-9, "")));
    ASSERT_TRUE(r.Tcp.Send(Frame(4, "ok")));
    ASSERT_EQ(s.WaitGot(1).size(), 1u);
    EXPECT_TRUE(s.App.DisconnectedList().empty());
    ASSERT_TRUE(r.Tcp.Send(Frame(-9, "")));
    EXPECT_TRUE(r.Tcp.SeesClose());
    EXPECT_TRUE(WaitFor([&] { return s.App.DisconnectedList() == std::vector<int>{0}; }));
}

TEST(NetHostile, FloodingPeerIsDroppedAtTheReceiveCap)
{
    ClearLog();
    sServer s;
    ASSERT_TRUE(s.Start());
    sLinked r;
    ASSERT_TRUE(r.Link(s));
    // Nothing is delivered meanwhile (no ProcessMsgQueue), so the queue only
    // grows: one frame past the message cap drops the peer.
    std::string Burst;
    for (size_t i = 0; i < NET_MAX_QUEUED_MESSAGES + 1; ++i)
        Burst += Frame(1, "");
    ASSERT_TRUE(r.Tcp.Send(Burst));
    EXPECT_TRUE(WaitForLog("Client #0 sends more than is handled, dropping it\n"));
    EXPECT_TRUE(WaitFor([&] { return s.App.DisconnectedList() == std::vector<int>{0}; }));
    EXPECT_TRUE(r.Tcp.SeesClose());
}

TEST(NetHostile, DatagramsThatFillTheirAllowanceLeaveTheTCPSideItsWholeRoom)
{
    ClearLog();
    sServer s;
    ASSERT_TRUE(s.Start());
    sLinked r;
    ASSERT_TRUE(r.Link(s));
    // Nothing is delivered meanwhile: the largest datagrams pile up until
    // their allowance is used up (some may be lost on the way, so they are
    // sent until the server says so).
    const std::string Big = Frame(6, std::string(NET_UDP_SIZE - 4, 'd'));
    bool Full = false;
    for (int i = 0; i < 20000 && !Full; ++i)
    {
        r.Udp.SendTo(r.ServerUDP, Big);
        if (i % 32 == 31)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            Full = LogText().find("Dropping datagrams of Client #0: its queue is full\n") != std::string::npos;
        }
    }
    ASSERT_TRUE(Full);
    // The TCP side still has room for its whole cap.
    std::string Burst;
    for (size_t i = 0; i + 1 < NET_MAX_QUEUED_MESSAGES; ++i)
        Burst += Frame(1, "");
    ASSERT_TRUE(r.Tcp.Send(Burst + Frame(2, "last")));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(WaitFor([&] { return !s.App.Got().empty() && s.App.Got().back().Payload == "last"; }, WAIT_MS,
                        [&] { s.Pump(); }));
    EXPECT_TRUE(s.Net->IsConnected(0));
    EXPECT_TRUE(s.App.DisconnectedList().empty());
    EXPECT_EQ(LogText().find("sends more than is handled"), std::string::npos);
    size_t Datagrams = 0;
    for (const sGot& g : s.App.Got())
        Datagrams += g.Header == 6;
    EXPECT_GT(Datagrams, 0u);
    EXPECT_LE(Datagrams * (NET_UDP_SIZE - 4), NET_MAX_QUEUED_DATAGRAM_BYTES);
}

TEST(NetHostile, PeerThatStopsReadingIsDroppedNotWaitedForForever)
{
    ClearLog();
    sServer s;
    ASSERT_TRUE(s.Start());
    sLinked r;
    ASSERT_TRUE(r.Link(s));
    // The raw peer never reads: the kernel buffers fill, then the send queue.
    cSerializer Big = Payload(std::string(60000, 'z'));
    bool Refused = false;
    for (int i = 0; i < 2000 && !Refused; ++i)
        Refused = !s.Net->SendData(Big, 2, 0, false, false);
    EXPECT_TRUE(WaitFor([&] { return s.App.DisconnectedList() == std::vector<int>{0}; },
                        NET_SEND_TIMEOUT_MS + WAIT_MS));
    std::string Log = LogText();
    EXPECT_TRUE(Log.find("does not take its messages") != std::string::npos ||
                Log.find("Error while sending data. SR: 8") != std::string::npos)
        << Log;
}

TEST(NetHostile, FramesFromManySendersToASlowReaderArriveWholeAndInOrder)
{
    sServer s;
    ASSERT_TRUE(s.Start());
    sLinked r;
    ASSERT_TRUE(r.Link(s));
    // A small receive buffer and a reader that starts late: the kernel soon
    // takes only part of a frame, and the rest waits in the queue while
    // other threads keep sending. Lengths vary so that frames are cut at
    // many places.
    int Small = 256 << 10;
    setsockopt(r.Tcp.Fd(), SOL_SOCKET, SO_RCVBUF, &Small, sizeof(Small));
    const int Senders = 4, PerSender = 60;
    auto Text = [](int t, int i) {
        return std::to_string(t) + ":" + std::to_string(i) + ":" +
               std::string(997 * (i % 61) + t, static_cast<char>('a' + t));
    };
    std::vector<std::thread> Threads;
    for (int t = 0; t < Senders; ++t)
        Threads.emplace_back([&, t] {
            for (int i = 0; i < PerSender; ++i)
            {
                // Some rounds with wakes held, as a server frame sends.
                bool Hold = t == 0 && i % 20 == 0;
                if (Hold)
                    s.Net->HoldWakes(true);
                s.Net->SendData(Payload(Text(t, i)), static_cast<short>(80 + t), 0, false, false);
                if (Hold)
                    s.Net->HoldWakes(false);
            }
        });
    // SendData never waits for the reader.
    for (std::thread& Th : Threads)
        Th.join();
    std::map<short, int> Next;
    for (int n = 0; n < Senders * PerSender; ++n)
    {
        sRawFrame f;
        ASSERT_TRUE(r.Tcp.ReadNonProbe(f)) << n;
        ASSERT_TRUE(f.Header >= 80 && f.Header < 80 + Senders) << f.Header;
        ASSERT_EQ(f.Payload, Text(f.Header - 80, Next[f.Header]++));
    }
    EXPECT_TRUE(s.Net->IsConnected(0));
}

TEST(NetHostile, KickedPeerHearsWhatWasQueuedBeforeTheClose)
{
    sServer s;
    ASSERT_TRUE(s.Start());
    sLinked r;
    ASSERT_TRUE(r.Link(s));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(s.Net->SendData(Payload("reason " + std::to_string(i)), 60, 0, false, false));
    s.Net->Disconnect(0);
    EXPECT_EQ(s.App.DisconnectedList(), std::vector<int>{0});
    for (int i = 0; i < 20; ++i)
    {
        sRawFrame f;
        ASSERT_TRUE(r.Tcp.ReadNonProbe(f)) << i;
        EXPECT_EQ(f.Header, 60);
        EXPECT_EQ(f.Payload, "reason " + std::to_string(i));
    }
    EXPECT_TRUE(r.Tcp.SeesClose());
}

TEST(NetHostile, FullTableRefusesNewcomerThroughServerFull)
{
    ClearLog();
    sServer s;
    ASSERT_TRUE(s.Start(1));
    sLinked First;
    ASSERT_TRUE(First.Link(s));
    cRawClient Late;
    ASSERT_TRUE(Late.Connect(s.Port));
    EXPECT_TRUE(WaitFor([&] { return s.App.Full() == 1; }));
    EXPECT_TRUE(s.App.FullSocketOpen());  // the application may still write to it
    EXPECT_TRUE(Late.SeesClose());
    EXPECT_TRUE(WaitForLog("Server is FULL!\n"));
    // The occupied slot does not notice.
    EXPECT_TRUE(s.Net->IsConnected(0));
    ASSERT_TRUE(First.Tcp.Send(Frame(3, "still here")));
    std::vector<sGot> Got = s.WaitGot(1);
    ASSERT_EQ(Got.size(), 1u);
    EXPECT_EQ(Got[0].Payload, "still here");
    EXPECT_TRUE(s.App.DisconnectedList().empty());
}

TEST(NetHostile, FullTableMakesRoomOnlyByTheAddressWithMostUnadmittedPeers)
{
    ClearLog();
    sServer s;
    // Every unadmitted peer is past its handshake here; the grace has a test of its own.
    s.Net->MakeRoomForNewcomers(true, 0);
    ASSERT_TRUE(s.Start(2));
    // Two peers from one address fill the table without being admitted.
    cRawClient Held[2];
    cRawUDP HeldUdp[2] = {cRawUDP("127.0.0.2"), cRawUDP("127.0.0.2")};
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(Held[i].Connect(s.Port, "127.0.0.2"));
        ASSERT_TRUE(Held[i].Handshake(HeldUdp[i]));
        ASSERT_TRUE(WaitFor([&] { return s.App.ConnectedList().size() == static_cast<size_t>(i + 1); }));
    }
    // A newcomer from another address takes the older one's slot.
    sLinked First;
    ASSERT_TRUE(First.Tcp.Connect(s.Port));
    ASSERT_TRUE(First.Tcp.Handshake(First.Udp));
    EXPECT_TRUE(Held[0].SeesClose());
    EXPECT_TRUE(WaitFor([&] { return s.App.ConnectedList() == std::vector<int>({0, 1, 0}); }));
    EXPECT_EQ(s.App.DisconnectedList(), std::vector<int>{0});
    EXPECT_TRUE(WaitForLog("Client #0 from 127.0.0.2 has not joined; its slot goes to a newcomer\n"));
    // Now each address has one: nobody gives way, to either of them.
    for (const char* From : {"127.0.0.1", "127.0.0.2"})
    {
        cRawClient Late;
        ASSERT_TRUE(Late.Connect(s.Port, From));
        EXPECT_TRUE(Late.SeesClose()) << From;
    }
    EXPECT_EQ(s.App.Full(), 2);
    // Admitted peers never give way, to a third address either.
    s.Net->Admit(0);
    s.Net->Admit(1);
    cRawClient Third;
    ASSERT_TRUE(Third.Connect(s.Port, "127.0.0.3"));
    EXPECT_TRUE(Third.SeesClose());
    EXPECT_EQ(s.App.Full(), 3);
    EXPECT_TRUE(s.Net->IsConnected(0));
    EXPECT_TRUE(s.Net->IsConnected(1));
    EXPECT_EQ(s.App.DisconnectedList(), std::vector<int>{0});
}

namespace
{
// A raw peer from From that has finished the link set-up.
struct sRawPeer
{
    explicit sRawPeer(const char* IP) : From(IP), Udp(IP) {}
    const char* From;
    cRawClient Tcp;
    cRawUDP Udp;
    bool Link(sServer& s, size_t Connected)
    {
        return Tcp.Connect(s.Port, From) && Tcp.Handshake(Udp) &&
               WaitFor([&] { return s.App.ConnectedList().size() == Connected; });
    }
};
}  // namespace

TEST(NetHostile, PeerInItsHandshakeKeepsItsSlotUntilTheGraceIsOver)
{
    ClearLog();
    sServer s;
    const Uint32 Grace = 2500;
    s.Net->MakeRoomForNewcomers(true, Grace);
    ASSERT_TRUE(s.Start(1));
    const Uint32 Start = GetTime();
    sRawPeer Joining("127.0.0.2");
    ASSERT_TRUE(Joining.Link(s, 1));
    if (GetTime() - Start > Grace / 2)
        GTEST_SKIP() << "the set-up alone took half the grace";
    cRawClient Early;
    ASSERT_TRUE(Early.Connect(s.Port));
    EXPECT_TRUE(Early.SeesClose());
    EXPECT_EQ(s.App.Full(), 1);
    EXPECT_TRUE(s.Net->IsConnected(0));
    EXPECT_TRUE(s.App.DisconnectedList().empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(Grace + 200));
    sRawPeer Late("127.0.0.1");
    ASSERT_TRUE(Late.Link(s, 2));
    EXPECT_TRUE(Joining.Tcp.SeesClose());
    EXPECT_EQ(s.App.DisconnectedList(), std::vector<int>{0});
    EXPECT_EQ(s.App.Full(), 1);
}

TEST(NetHostile, AnAddressAtItsShareOfSlotsGetsOnlyItsOwnStaleSlot)
{
    ClearLog();
    sServer s;
    const Uint32 Grace = 2500;
    s.Net->LimitSlotsPerAddress(2);
    s.Net->MakeRoomForNewcomers(true, Grace);
    ASSERT_TRUE(s.Start(3));
    // Slot 0: a player of 127.0.0.2; slot 1: a newcomer of the same
    // address; slot 2: a newcomer of 127.0.0.1.
    sRawPeer Player("127.0.0.2"), Newcomer("127.0.0.2"), Other("127.0.0.1");
    ASSERT_TRUE(Player.Link(s, 1));
    s.Net->Admit(0);
    const Uint32 Start = GetTime();
    ASSERT_TRUE(Newcomer.Link(s, 2));
    ASSERT_TRUE(Other.Link(s, 3));
    if (GetTime() - Start > Grace / 2)
        GTEST_SKIP() << "the set-ups alone took half the grace";
    // At its share, and its newcomer is still young: refused as by a full table.
    {
        cRawClient Refused;
        ASSERT_TRUE(Refused.Connect(s.Port, "127.0.0.2"));
        EXPECT_TRUE(Refused.SeesClose());
        EXPECT_EQ(s.App.Full(), 1);
        EXPECT_TRUE(WaitForLog("Refused a connection from 127.0.0.2: it holds 2 slots\n"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(Grace + 200));
    // Its own stale newcomer gives way, not the other address's.
    sRawPeer Again("127.0.0.2");
    ASSERT_TRUE(Again.Link(s, 4));
    EXPECT_TRUE(Newcomer.Tcp.SeesClose());
    EXPECT_EQ(s.App.DisconnectedList(), std::vector<int>{1});
    EXPECT_EQ(s.App.ConnectedList().back(), 1);
    s.Net->Admit(1);
    // With no stale slot of its own, a stale one of another address does not make room for it...
    {
        cRawClient Refused;
        ASSERT_TRUE(Refused.Connect(s.Port, "127.0.0.2"));
        EXPECT_TRUE(Refused.SeesClose());
        EXPECT_EQ(s.App.Full(), 2);
    }
    EXPECT_TRUE(s.Net->IsConnected(2));
    // ...but it does for an address below its share.
    sRawPeer Third("127.0.0.3");
    ASSERT_TRUE(Third.Link(s, 5));
    EXPECT_TRUE(Other.Tcp.SeesClose());
    EXPECT_EQ(s.App.DisconnectedList(), std::vector<int>({1, 2}));
    EXPECT_EQ(s.App.Full(), 2);
}
