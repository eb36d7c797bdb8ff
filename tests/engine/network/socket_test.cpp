// cSocket on its own (the bytes of frames and number fields, errors by
// protocol, time-outs) and the connecting side of the transport against a
// raw-protocol server.
#include <gtest/gtest.h>

#include <memory>

#include "net_helpers.h"

using namespace nettest;

namespace
{
// A listening cSocket and one raw client connected to it.
struct sSocketPair
{
    // Open returns false when FreePort gave 0, so a test that cannot get a port fails its
    // assertion instead of listening on an arbitrary one.
    Uint16 Port = FreePort();
    cSocket Listener{Proto_TCP};
    cSocket Accepted{Proto_TCP};
    cRawClient Raw;

    // The order matters: the raw client must connect before WaitForData, because the listener only
    // reads as ready once a connection is pending, and Accept is called only after that wait
    // succeeds.
    bool Open()
    {
        if (!Port || Listener.Listen(Port, nullptr) != SUCCESS_CALL || !Raw.Connect(Port))
            return false;
        return Listener.WaitForData(WAIT_MS, nullptr) && Accepted.Accept(Listener) == SUCCESS_CALL;
    }
};

// A raw TCP listening socket: the server side played by the test.
class cRawListener
{
public:
    // Binds a plain stream socket on the loopback port with a backlog of 4; SO_REUSEADDR lets the
    // port be bound again right after an earlier socket on it has closed.
    explicit cRawListener(Uint16 Port)
    {
        m_Fd = socket(AF_INET, SOCK_STREAM, 0);
        int One = 1;
        setsockopt(m_Fd, SOL_SOCKET, SO_REUSEADDR, &One, sizeof(One));
        sockaddr_in a = Loopback(Port);
        bind(m_Fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        listen(m_Fd, 4);
    }
    ~cRawListener()
    {
        if (m_Conn >= 0)
            close(m_Conn);
        close(m_Fd);
    }
    // Waits at most WAIT_MS for a pending connection, so a client that never connects makes the
    // test fail rather than hang; the accepted descriptor is kept in m_Conn and closed by the
    // destructor.
    bool Accept()
    {
        pollfd p{m_Fd, POLLIN, 0};
        if (poll(&p, 1, WAIT_MS) <= 0)
            return false;
        m_Conn = accept(m_Fd, nullptr, nullptr);
        return m_Conn >= 0;
    }
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE; true
    // only when a single send took every byte.
    bool Send(const std::string& Bytes) const
    {
        return send(m_Conn, Bytes.data(), Bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(Bytes.size());
    }
    int Conn() const { return m_Conn; }

private:
    int m_Fd = -1;
    int m_Conn = -1;
};

// Building from pointer and length keeps embedded NUL bytes, which a bare string literal would
// stop at.
std::string Bytes(const char* p, size_t n)
{
    return std::string(p, n);
}
}  // namespace

// A frame is a 2-byte big-endian payload length, a 2-byte big-endian header, then the payload;
// numbers and string lengths go as decimal text padded with NULs to 16 bytes, so the expected read
// is 6 + 4 + 16 + 16 + 16 + 3 = 61 bytes.
TEST(NetSocket, FramesAndNumberFieldsHaveTheirExactBytes)
{
    sSocketPair p;
    ASSERT_TRUE(p.Open());
    cSerializer Two;
    Two.PutRaw("\x01\x02", 2);
    EXPECT_EQ(p.Accepted.Send(Two, 13, nullptr, 0, 0), SUCCESS_CALL);
    EXPECT_EQ(Two.GetLength(), 2u);  // the payload stays unread
    EXPECT_EQ(p.Accepted.Send(cSerializer(), -3, nullptr, 0, 0), SUCCESS_CALL);
    EXPECT_TRUE(p.Accepted.SendInt(31337));
    EXPECT_TRUE(p.Accepted.SendInt(-5));
    EXPECT_TRUE(p.Accepted.SendString("abc"));
    std::string Got;
    ASSERT_TRUE(p.Raw.ReadExactly(Got, 6 + 4 + 16 + 16 + 16 + 3));
    // Worked bytes: 00 02 is length 2, 00 0D is header 13, then 01 02; header -3 with no payload
    // is 00 00 FF FD in two's complement; "abc" goes as the field "3" followed by its three bytes.
    std::string Want = Bytes("\x00\x02\x00\x0D\x01\x02", 6) + Bytes("\x00\x00\xFF\xFD", 4) +
                       std::string("31337") + std::string(11, '\0') + std::string("-5") + std::string(14, '\0') +
                       std::string("3") + std::string(15, '\0') + "abc";
    EXPECT_EQ(Got, Want);

    // And back through the reading side.
    ASSERT_TRUE(p.Raw.Send(std::string("31337") + std::string(11, '\0') + std::string("-5") +
                           std::string(14, '\0') + std::string("3") + std::string(15, '\0') + std::string("a\0c", 3) +
                           std::string("0") + std::string(15, '\0')));
    // The bytes sent in are two numbers, then a string field of length 3 holding a, NUL, c, then a
    // string of length 0.
    EXPECT_EQ(p.Accepted.RecvInt(), 31337);
    EXPECT_EQ(p.Accepted.RecvInt(), -5);
    EXPECT_EQ(p.Accepted.RecvString(), "a");  // cut at the first NUL
    EXPECT_EQ(p.Accepted.RecvString(), "");
}

TEST(NetSocket, RecvStringRefusesAnAbsurdLength)
{
    ClearLog();
    sSocketPair p;
    ASSERT_TRUE(p.Open());
    // A length field of 999999999 padded to 16 bytes; RecvString gives an empty result and logs
    // the refusal.
    ASSERT_TRUE(p.Raw.Send(std::string("999999999") + std::string(7, '\0')));
    EXPECT_EQ(p.Accepted.RecvString(), "");
    EXPECT_TRUE(WaitForLog("Refusing a text of 999999999 bytes"));
}

TEST(NetSocket, RecvMessageReadsEmptyFramesAndReportsBrokenHeads)
{
    ClearLog();
    sSocketPair p;
    ASSERT_TRUE(p.Open());
    // The first four bytes are a whole frame of length 0 and header 8, followed by a frame with
    // header -2 and payload "xyz".
    ASSERT_TRUE(p.Raw.Send(Bytes("\x00\x00\x00\x08", 4) + Frame(-2, "xyz")));
    // pBuf starts non-null so the test can see that RecvMessage sets it to nullptr for an empty
    // frame.
    char* pBuf = reinterpret_cast<char*>(1);
    short Header = 0;
    EXPECT_EQ(p.Accepted.RecvMessage(pBuf, Header), 0);
    EXPECT_EQ(pBuf, nullptr);
    EXPECT_EQ(Header, 8);
    EXPECT_EQ(p.Accepted.RecvMessage(pBuf, Header), 3);
    ASSERT_NE(pBuf, nullptr);
    EXPECT_EQ(std::string(pBuf, 3), "xyz");
    EXPECT_EQ(Header, -2);
    // The payload buffer from RecvMessage belongs to the caller and is freed with delete[].
    delete[] pBuf;

    // Only two of the four header bytes arrive before the peer closes, so the header read fails,
    // -1 comes back and pBuf is left null.
    ASSERT_TRUE(p.Raw.Send(Bytes("\x00\x05", 2)));
    p.Raw.Close();
    EXPECT_EQ(p.Accepted.RecvMessage(pBuf, Header), -1);
    EXPECT_EQ(pBuf, nullptr);
    EXPECT_TRUE(WaitForLog("Unable to read message header\n"));
}

TEST(NetSocket, RecvFrameRefusesTooLongFramesBeforeReadingThem)
{
    sSocketPair p;
    ASSERT_TRUE(p.Open());
    std::string Body(200, 'q');
    ASSERT_TRUE(p.Raw.Send(Frame(1, Body)));
    ASSERT_TRUE(p.Accepted.WaitForData(WAIT_MS, nullptr));
    std::vector<char> Buf;
    short Header = 0;
    // The payload is 200 bytes and the limit 199, so the length in the header is enough to refuse
    // the frame; Buf stays empty and the 200 payload bytes are left unread.
    EXPECT_EQ(p.Accepted.RecvFrame(Buf, Header, 199, nullptr), NET_RECV_TOO_LONG);
    EXPECT_TRUE(Buf.empty());
    // The payload was left in the stream, not taken into memory.
    char Next[200];
    EXPECT_EQ(p.Accepted.Recv(Next, 200, nullptr, nullptr, -1), 200);
    EXPECT_EQ(std::string(Next, 200), Body);
}

TEST(NetSocket, HalfFrameThenSilenceTimesOut)
{
    ClearLog();
    sSocketPair p;
    ASSERT_TRUE(p.Open());
    // Frame(1, "abcdef") is 4 + 6 = 10 bytes; sending the first 6 delivers the header and two
    // payload bytes, then nothing more.
    ASSERT_TRUE(p.Raw.Send(Frame(1, "abcdef").substr(0, 6)));
    ASSERT_TRUE(p.Accepted.WaitForData(WAIT_MS, nullptr));
    std::vector<char> Buf;
    short Header = 0;
    Uint32 Start = SDL_GetTicks();
    EXPECT_EQ(p.Accepted.RecvFrame(Buf, Header, NET_MAX_PAYLOAD, nullptr), NET_RECV_BROKEN);
    Uint32 Took = SDL_GetTicks() - Start;
    // RecvFrame must have waited about NET_FRAME_TIMEOUT_MS for the rest; 50 ms of slack covers
    // tick granularity.
    EXPECT_GE(Took + 50, NET_FRAME_TIMEOUT_MS);
    EXPECT_TRUE(WaitForLog("One message was unable to be recieved.\n"));
}

TEST(NetSocket, WaitEndsOnAWakeUpOnDataAndOnHangUp)
{
    sSocketPair s;
    ASSERT_TRUE(s.Open());
    int WakeFd = MakeWakeFd();
    ASSERT_GE(WakeFd, 0);
    // Each step happens on another thread while the wait is under way.
    auto Later = [](std::function<void()> Do) {
        return std::thread([Do] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            Do();
        });
    };
    bool Ok = false;
    std::thread t = Later([&] { Wake(WakeFd); });
    // A wake-up ends the wait with false while Ok reports that the wait itself worked.
    EXPECT_FALSE(s.Accepted.WaitForDataOrWake(WakeFd, WAIT_MS, &Ok));
    EXPECT_TRUE(Ok);
    t.join();
    // The wake-up was consumed: the next wait lasts until data comes.
    t = Later([&] { s.Raw.Send(Bytes("\x00\x00\x00\x07", 4)); });
    Ok = false;
    EXPECT_TRUE(s.Accepted.WaitForDataOrWake(WakeFd, WAIT_MS, &Ok));
    EXPECT_TRUE(Ok);
    t.join();
    std::vector<char> Payload;
    short Header = 0;
    EXPECT_EQ(s.Accepted.RecvFrame(Payload, Header, NET_MAX_PAYLOAD, nullptr), 0);
    EXPECT_EQ(Header, 7);
    // A closed connection reads as ready, so its reader finds out.
    t = Later([&] { s.Raw.Close(); });
    EXPECT_TRUE(s.Accepted.WaitForDataOrWake(WakeFd, WAIT_MS, &Ok));
    t.join();
    EXPECT_EQ(s.Accepted.RecvFrame(Payload, Header, NET_MAX_PAYLOAD, nullptr), NET_RECV_BROKEN);

    // A UDP socket waits the same way.
    cSocket Udp(Proto_UDP);
    ASSERT_EQ(Udp.Listen(0, nullptr), SUCCESS_CALL);
    t = Later([&] { Wake(WakeFd); });
    EXPECT_FALSE(Udp.WaitForDataOrWake(WakeFd, WAIT_MS, &Ok));
    t.join();
    // Listening on port 0 lets the system choose; in SDL_net, channel -1 gives the socket's own
    // address, and SDLNet_Read16 converts its port from network order.
    Uint16 UdpPort = SDLNet_Read16(&SDLNet_UDP_GetPeerAddress(Udp.GetUDPSocket(), -1)->port);
    cRawUDP Sender;
    t = Later([&] { Sender.SendTo(UdpPort, Bytes("\x00\x00\x00\x07", 4)); });
    EXPECT_TRUE(Udp.WaitForDataOrWake(WakeFd, WAIT_MS, &Ok));
    t.join();
    close(WakeFd);
}

TEST(NetSocket, OperationsOnTheWrongKindOfSocketFailWithTheirCodes)
{
    cSocket Udp(Proto_UDP);
    cSocket Tcp(Proto_TCP);
    EXPECT_EQ(Udp.Connect("127.0.0.1", 1), WRONG_PROTOCOL);
    EXPECT_EQ(Udp.GetUDPSocket(), nullptr);
    EXPECT_EQ(Udp.Accept(Tcp), WRONG_PROTOCOL);
    EXPECT_EQ(Tcp.Bind(1, 0, "127.0.0.1"), -3);
    EXPECT_EQ(Udp.Bind(1, 0, "127.0.0.1"), -4);
    EXPECT_EQ(Tcp.Send("x", 1, nullptr, 0, 0), NOT_CONNECTED);
    EXPECT_EQ(Udp.SendUDP("x", 1, 0), NOT_CONNECTED);
    char Buf[4];
    EXPECT_EQ(Tcp.Recv(Buf, 4, nullptr, nullptr, -1), -1);
    EXPECT_EQ(Tcp.Recv(Buf, 0, nullptr, nullptr, -1), 0);
    bool Success = true;
    EXPECT_FALSE(Tcp.IsDataWaiting(&Success));
    EXPECT_TRUE(Success);  // untouched without a handle
    EXPECT_EQ(Tcp.GetRemoteAddr(), "");

    // Nothing pending on a listening socket: accepting fails at once.
    Uint16 Port = FreePort();
    cSocket Listener(Proto_TCP);
    ASSERT_EQ(Listener.Listen(Port, nullptr), SUCCESS_CALL);
    // With nothing pending, Accept fails at once with ACCEPT_FAILED, and the same unconnected
    // cSocket can still Connect afterwards.
    EXPECT_EQ(Tcp.Accept(Listener), ACCEPT_FAILED);
    EXPECT_EQ(Tcp.Connect("127.0.0.1", Port), SUCCESS_CALL);
    EXPECT_EQ(Tcp.GetRemoteAddr(), "127.0.0.1");
}

TEST(NetSocket, WriteToAPeerThatNeverReadsFailsAfterTheSendTimeOut)
{
    Uint16 Port = FreePort();
    cRawListener Server(Port);
    cSocket Sock(Proto_TCP);
    ASSERT_EQ(Sock.Connect("127.0.0.1", Port), SUCCESS_CALL);
    ASSERT_TRUE(Server.Accept());
    // Up to 2000 writes of 60000 bytes exceed any socket buffer while the raw server never reads,
    // so a send must block; it has to give up with OTHER_ERROR before NET_SEND_TIMEOUT_MS plus
    // WAIT_MS has passed.
    std::string Blob(60000, 'w');
    Uint32 Start = SDL_GetTicks();
    SocketReturn Result = SUCCESS_CALL;
    for (int i = 0; i < 2000 && Result == SUCCESS_CALL; ++i)
        Result = Sock.Send(Blob.data(), static_cast<int>(Blob.size()), nullptr, 0, 0);
    EXPECT_EQ(Result, OTHER_ERROR);
    EXPECT_LT(SDL_GetTicks() - Start, NET_SEND_TIMEOUT_MS + WAIT_MS);
}

TEST(NetSocket, ConnectingSideFollowsTheServersSetupAndDropsWhatIsNotForIt)
{
    ClearLog();
    Uint16 Port = FreePort();
    cRawListener Server(Port);
    cRawUDP ServerUdp;
    cTestApp App;
    auto Net = std::make_unique<cNetwork>();
    ASSERT_TRUE(Net->Connect(&App, "127.0.0.1", Port));
    ASSERT_TRUE(Server.Accept());
    const Sint32 Id = 0x12345678;
    // The set-up payload is the server's UDP port as two big-endian bytes followed by the 4-byte
    // big-endian Id.
    auto Setup = [&] {
        std::string Pl;
        Pl.push_back(static_cast<char>(ServerUdp.Port() >> 8));
        Pl.push_back(static_cast<char>(ServerUdp.Port() & 0xFF));
        return Frame(NetCtl_UDPSetup, Pl + BE32(Id));
    };
    ASSERT_TRUE(Server.Send(Setup()));
    std::string d;
    Uint16 ClientPort = 0;
    // The client answers by datagram with a UDPSetup frame echoing the Id; ClientPort records the
    // port it sent from, used to reach it later.
    ASSERT_TRUE(ServerUdp.Recv(d, WAIT_MS, &ClientPort));
    EXPECT_EQ(d, Frame(NetCtl_UDPSetup, BE32(Id)));
    // Every probe is answered the same way.
    ASSERT_TRUE(Server.Send(Frame(NetCtl_UDPProbe, BE32(Id))));
    ASSERT_TRUE(ServerUdp.Recv(d));
    EXPECT_EQ(d, Frame(NetCtl_UDPSetup, BE32(Id)));
    // Neither the set-up nor the probe makes the link connected; only NetCtl_Ready does, and the
    // callback runs on a thread other than the test's.
    EXPECT_TRUE(App.ConnectedList().empty());
    ASSERT_TRUE(Server.Send(Frame(NetCtl_Ready, "")));
    ASSERT_TRUE(WaitFor([&] { return App.ConnectedList() == std::vector<int>{0}; }));
    EXPECT_NE(App.ConnectedThread(), std::this_thread::get_id());

    // A repeated set-up keeps the one UDP thread.
    int Threads = ThreadCount();
    ASSERT_TRUE(Server.Send(Setup()));
    ASSERT_TRUE(ServerUdp.Recv(d));
    EXPECT_EQ(d, Frame(NetCtl_UDPSetup, BE32(Id)));
    EXPECT_EQ(ThreadCount(), Threads);

    // Control headers that are not the connecting side's to act on.
    ASSERT_TRUE(Server.Send(Frame(-7, "")));
    EXPECT_TRUE(WaitForLog("HAXXOR\n"));
    // A UDPSetup datagram sent to the connecting side must be dropped; had it been delivered, Got
    // would hold four entries instead of three.
    ServerUdp.SendTo(ClientPort, Frame(NetCtl_UDPSetup, BE32(Id)));
    // Ordinary traffic still flows by both ways, and a stranger's datagram
    // reaches the application with its address.
    ServerUdp.SendTo(ClientPort, Frame(5, "by udp"));
    ASSERT_TRUE(Server.Send(Frame(6, "by tcp")));
    cRawUDP Stranger;
    Stranger.SendTo(ClientPort, Frame(34, "hello"));
    // The third argument is run while waiting, so ProcessMsgQueue(-1) hands queued messages to App
    // until three have arrived.
    ASSERT_TRUE(WaitFor([&] { return App.Got().size() >= 3; }, WAIT_MS, [&] { Net->ProcessMsgQueue(-1); }));
    // A short pause and one more pass, so any late extra message would show up in the size check
    // below.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Net->ProcessMsgQueue(-1);
    std::vector<sGot> Got = App.Got();
    ASSERT_EQ(Got.size(), 3u);
    // Bit mask of kinds seen: 1 for the UDP frame, 2 for the TCP frame, 4 for the stranger's
    // datagram; 7 means all three arrived.
    int Seen = 0;
    for (const sGot& g : Got)
    {
        if (g.Header == 5)
        {
            EXPECT_EQ(g.Index, 0);
            EXPECT_EQ(g.Payload, "by udp");
            Seen |= 1;
        }
        else if (g.Header == 6)
        {
            EXPECT_EQ(g.Index, 0);
            Seen |= 2;
        }
        else if (g.Header == 34)
        {
            EXPECT_EQ(g.Index, -1);
            EXPECT_TRUE(g.FromUnbound);
            Seen |= 4;
        }
    }
    EXPECT_EQ(Seen, 7);
    // None of the datagrams above, the dropped set-up included, may have caused a fatal UDP error.
    EXPECT_EQ(LogText().find("FATAL ERROR IN UDP"), std::string::npos);

    // The server going away is a broken link, reported on the peer thread.
    Net->SendData(Payload("bye"), 1, 0, false, false);
    Net.reset();
    EXPECT_EQ(App.DisconnectedList(), std::vector<int>{0});
}
