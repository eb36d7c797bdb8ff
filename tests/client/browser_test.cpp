// The server browser inside the private network namespace: the query's
// broadcast address, local answers read from a responder on the loopback,
// a master-server stand-in on 127.0.0.1:17788 and two quick refreshes.
#include "Browser.h"
#include "ServerInput.h"
#include "client_helpers.h"
#include "support/SilentListener.h"

// After the project's headers, whose byte-order helpers share names with
// these headers' macros.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace
{
using namespace clienttest;

// Writes v in decimal and pads it with NUL bytes to a fixed 16-byte field; for example, 3 becomes
// "3" followed by 15 NULs.
std::string IntField(int v)
{
    std::string f = std::to_string(v);
    f.resize(16, '\0');
    return f;
}
// A text field is its length as an IntField followed by the raw bytes, so "map" takes 16 + 3 = 19
// bytes.
std::string TextField(const std::string& s) { return IntField(static_cast<int>(s.size())) + s; }
// Field order of one list entry: name, map, host, an unused text, players, slots, port. The rows
// the tests expect show name, map, host:port and players/slots.
std::string Entry(const std::string& Name, const std::string& Host, int Port, int Players = 1, int Slots = 8)
{
    return TextField(Name) + TextField("map") + TextField(Host) + TextField("x") + IntField(Players) +
           IntField(Slots) + IntField(Port);
}

// A master server on 127.0.0.1:17788 that sends each connection the next
// of its scripts (after its delay) and closes it.
class cMasterStandIn
{
public:
    struct sReply
    {
        std::string Bytes;
        int DelayMs = 0;
    };
    // SO_REUSEADDR lets each loop case rebind the same port while the previous connection is still
    // closing. If bind or listen fails, m_Ok stays false, but the accept thread is still started.
    explicit cMasterStandIn(std::vector<sReply> Replies) : m_Replies(std::move(Replies))
    {
        m_Fd = socket(AF_INET, SOCK_STREAM, 0);
        int One = 1;
        setsockopt(m_Fd, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(MASTER_SERVER_PORT);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_Ok = bind(m_Fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(m_Fd, 8) == 0;
        // Accepts one connection per reply, in order. Each reply goes out on its own detached
        // thread, so a delayed reply does not hold up the next accept; this lets a later refresh
        // be answered before an earlier slow one.
        m_Thread = std::thread([this] {
            for (const sReply& r : m_Replies)
            {
                // accept fails once the destructor shuts the socket down, which ends the loop even
                // if fewer connections came than there are replies.
                int c = accept(m_Fd, nullptr, nullptr);
                if (c < 0)
                    return;
                // r is copied into the detached thread, so its bytes stay valid after the object
                // and m_Replies are gone.
                std::thread([c, r] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(r.DelayMs));
                    (void)!send(c, r.Bytes.data(), r.Bytes.size(), MSG_NOSIGNAL);
                    close(c);
                }).detach();
                // Counted when a connection is handed off, not when its reply has been sent.
                ++m_Served;
            }
        });
    }
    ~cMasterStandIn()
    {
        // shutdown wakes the blocked accept; without it, the join below could wait forever.
        shutdown(m_Fd, SHUT_RDWR);
        close(m_Fd);
        m_Thread.join();
    }
    bool Ok() const { return m_Ok; }
    int Served() const { return m_Served; }

private:
    std::vector<sReply> m_Replies;
    int m_Fd = -1;
    bool m_Ok = false;
    // Atomic because the accept thread writes it while the test thread reads it.
    std::atomic<int> m_Served{0};
    std::thread m_Thread;
};

// A server on UDP port 31337 that answers every query with its record.
class cResponder
{
public:
    // Bound on every address at SERVER_QUERY_PORT, so a query broadcast or sent to any local
    // address reaches it.
    explicit cResponder(const std::string& Record)
    {
        m_Fd = socket(AF_INET, SOCK_DGRAM, 0);
        int One = 1;
        setsockopt(m_Fd, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(SERVER_QUERY_PORT);
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        m_Ok = bind(m_Fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        // The 50 ms receive timeout makes recvfrom return periodically, so the loop rechecks
        // m_Stop; otherwise the destructor's join would block until a datagram arrived.
        timeval Tv{0, 50000};
        setsockopt(m_Fd, SOL_SOCKET, SO_RCVTIMEO, &Tv, sizeof Tv);
        m_Thread = std::thread([this, Record] {
            char Buf[64];
            while (!m_Stop)
            {
                sockaddr_in From{};
                socklen_t Len = sizeof From;
                ssize_t n = recvfrom(m_Fd, Buf, sizeof Buf, 0, reinterpret_cast<sockaddr*>(&From), &Len);
                // Only an exact 4-byte query counts: a zero length, a zero byte and Msg_Refresh,
                // the same header layout Answer builds. The reply goes back to the sender's own
                // address.
                if (n == 4 && Buf[0] == 0 && Buf[1] == 0 && Buf[2] == 0 && Buf[3] == Msg_Refresh)
                {
                    ++m_Queries;
                    sendto(m_Fd, Record.data(), Record.size(), 0, reinterpret_cast<sockaddr*>(&From), Len);
                }
            }
        });
    }
    ~cResponder()
    {
        // Set before the join; the thread sees it within one receive timeout.
        m_Stop = true;
        m_Thread.join();
        close(m_Fd);
    }
    bool Ok() const { return m_Ok; }
    int Queries() const { return m_Queries; }

private:
    int m_Fd = -1;
    bool m_Ok = false;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_Queries{0};
    std::thread m_Thread;
};

// A framed Msg_Refresh answer with the server-information record.
std::string Answer(const std::string& Name, const std::string& AddressText, Sint32 Max, Sint32 Players,
                   const std::string& Map)
{
    // Record order: name, address text, max, players, a 16-bit value of 4000, map. The address
    // text is not what the row shows; the sender's address is.
    cSerializer Rec;
    Rec.Put(Name);
    Rec.Put(AddressText);
    Rec.Put(Max);
    Rec.Put(Players);
    Rec.Put(static_cast<Uint16>(4000));
    Rec.Put(Map);
    std::string Out(Rec.Peek(), Rec.GetLength());
    const Uint32 n = Rec.GetLength();
    // The header is two length bytes, high byte first, then a zero byte and the message number.
    // For example, a 300-byte record gives 1, 44, 0, Msg_Refresh.
    return std::string{static_cast<char>(n >> 8), static_cast<char>(n & 0xFF), 0, static_cast<char>(Msg_Refresh)} + Out;
}

std::vector<std::vector<std::string>> Rows(cApp& App)
{
    std::vector<std::vector<std::string>> Out;
    // The list exposes only its selected row, so each row is selected in turn. The earlier
    // selection is restored so reading leaves no trace for later steps.
    const long Keep = App.m_GUIServerList.GetSelectIndex();
    for (size_t i = 0; i < App.m_GUIServerList.NumItems(); ++i)
    {
        App.m_GUIServerList.SetSelectIndex(static_cast<long>(i));
        Out.push_back(App.m_GUIServerList.GetSelected());
    }
    App.m_GUIServerList.SetSelectIndex(Keep);
    return Out;
}

// Steps that let Ms milliseconds of frames pass.
std::vector<Step> Wait(int Ms)
{
    // Integer division: Wait(610) gives 30 steps of 20 ms, which is 600 ms, and anything under 20
    // gives no steps at all.
    return std::vector<Step>(static_cast<size_t>(Ms / 20), [](cApp&) { SDL_Delay(20); });
}

class ClientBrowser : public cClientTest
{
protected:
    void SetUp() override
    {
        // The base setup may have failed fatally, so nothing more is set up in that case.
        cClientTest::SetUp();
        if (HasFatalFailure())
            return;
        // Points the client at the loopback, where cMasterStandIn or cSilentListener listens on
        // MASTER_SERVER_PORT.
        setenv(MASTER_HOST_VARIABLE, "127.0.0.1", 1);
    }
    void TearDown() override
    {
        // Unset so the host does not leak into tests outside this fixture.
        unsetenv(MASTER_HOST_VARIABLE);
        ResetGlobals();
    }
};

TEST(ClientBrowserParts, BroadcastAddressByClass)
{
    // By leading octet: 10 and 127 keep one octet, 172 keeps two, 192 keeps three. The 224 case
    // also keeps three.
    const std::pair<const char*, const char*> Cases[] = {{"10.1.2.3", "10.255.255.255"},
                                                         {"172.16.5.9", "172.16.255.255"},
                                                         {"192.168.1.20", "192.168.1.255"},
                                                         {"127.0.0.1", "127.255.255.255"},
                                                         {"224.1.2.3", "224.1.2.255"}};
    for (const auto& c : Cases)
    {
        in_addr In{}, Want{};
        inet_aton(c.first, &In);
        inet_aton(c.second, &Want);
        // ClassBroadcast works on host byte order, so both sides are converted with ntohl.
        EXPECT_EQ(ClassBroadcast(ntohl(In.s_addr)), ntohl(Want.s_addr)) << c.first;
    }
}

TEST(ClientBrowserParts, AnswersGiveTheSendersAddressOrAreDropped)
{
    IPaddress From{};
    SDLNet_Write32(0xC0A80114u, &From.host); // 192.168.1.20
    SDLNet_Write16(31337, &From.port);
    const std::string Good = Answer("Arena", "anything at all", 8, 3, "dm1");
    std::vector<std::string> Row;
    ASSERT_TRUE(AnswerRow(Good.data(), static_cast<int>(Good.size()), From, Row));
    // The address column is the sender's address and port; the record's "anything at all" text is
    // ignored.
    EXPECT_EQ(Row, (std::vector<std::string>{"Arena", "dm1", "192.168.1.20:31337", "3/8"}));
    std::string WrongNumber = Good;
    // Byte 3 is the message number; any other value must make the answer refused.
    WrongNumber[3] = 33;
    std::string LongerThanSent = Good;
    // Raising the low length byte makes the header claim one byte more than was received.
    LongerThanSent[1] = static_cast<char>(LongerThanSent[1] + 1);
    // Refused: a header cut to three bytes, the wrong message number, a length longer than the
    // bytes sent, and a record cut off after 10 bytes.
    for (const std::string& Bad : {std::string("\0\0\0", 3), WrongNumber, LongerThanSent, Good.substr(0, 10)})
        EXPECT_FALSE(AnswerRow(Bad.data(), static_cast<int>(Bad.size()), From, Row)) << Bad.size();

    // A hostile server: its texts shown on one line, counts that cannot be
    // refused with a reason.
    const struct
    {
        std::string Name, Map;
        Sint32 Max, Players;
        std::vector<std::string> Want; // empty: refused
    } Cases[] = {
        {"Two\nLines\r\x1b", "m\tap", 8, 3, {"Two Lines  ", "m ap", "192.168.1.20:31337", "3/8"}},
        {std::string(5000, 'n'), "m", 8, 3, {std::string(MAX_SERVER_TEXT, 'n'), "m", "192.168.1.20:31337", "3/8"}},
        {"Empty", "m", 0, 0, {"Empty", "m", "192.168.1.20:31337", "0/0"}},
        {"Full", "m", 8, 8, {"Full", "m", "192.168.1.20:31337", "8/8"}},
        {"Over", "m", 8, 9, {}},
        {"Negative", "m", 8, -1, {}},
        {"Smallest", "m", 2147483647, -2147483647 - 1, {}},
        {"No slots", "m", -2, 0, {}},
    };
    for (const auto& c : Cases)
    {
        // Newline, carriage return, escape and tab each become one space, and the name is cut to
        // MAX_SERVER_TEXT. Players must lie between 0 and max, so 9 of 8, a negative count and a
        // negative max are all refused.
        const std::string Bytes = Answer(c.Name, "x", c.Max, c.Players, c.Map);
        std::string Refusal;
        Row.clear();
        const bool Shown = AnswerRow(Bytes.data(), static_cast<int>(Bytes.size()), From, Row, &Refusal);
        EXPECT_EQ(!c.Want.empty(), Shown) << c.Name.substr(0, 10);
        EXPECT_EQ(c.Want.empty() ? std::vector<std::string>{} : c.Want, Row) << c.Name.substr(0, 10);
        // The refusal text names the sender's address exactly when the answer is refused; a shown
        // row leaves it without the address.
        EXPECT_EQ(c.Want.empty(), Refusal.find("192.168.1.20:31337") != std::string::npos) << Refusal;
    }
}

TEST_F(ClientBrowser, MasterListsOfEveryShape)
{
    const std::string Three = IntField(3) + Entry("one", "10.0.0.1", 4001) + Entry("two", "10.0.0.2", 4002) +
                              Entry("three", "10.0.0.3", 4003);
    // Claims three entries but stops after the second entry's name, so only the complete first
    // entry is shown.
    const std::string BreaksOff = IntField(3) + Entry("first", "10.0.0.9", 4009) + TextField("half");
    // The second entry's name claims MASTER_MAX_TEXT + 1 bytes; that entry is dropped and the one
    // before it is kept.
    const std::string TooLong = IntField(2) + Entry("ok", "10.0.0.7", 4007) + IntField(MASTER_MAX_TEXT + 1) +
                                std::string(MASTER_MAX_TEXT + 1, 'x');
    // Bad counts refuse their own row only; texts are shown on one line.
    const std::string Hostile = IntField(4) + Entry("neg", "10.0.0.4", 1, -2147483647 - 1, 2147483647) +
                                Entry("over", "10.0.0.4", 2, 9, 8) + Entry("a\nb\x7f", "h\n1", 3, 0, 0) +
                                Entry("last", "10.0.0.4", 4, 8, 8);
    struct sCase
    {
        std::string Bytes;
        std::vector<std::vector<std::string>> Want;
    } Cases[] = {
        {IntField(0), {}},
        {Three,
         {{"one", "map", "10.0.0.1:4001", "1/8"}, {"two", "map", "10.0.0.2:4002", "1/8"},
          {"three", "map", "10.0.0.3:4003", "1/8"}}},
        {BreaksOff, {{"first", "map", "10.0.0.9:4009", "1/8"}}},
        {TooLong, {{"ok", "map", "10.0.0.7:4007", "1/8"}}},
        {Hostile, {{"a b ", "map", "h 1:3", "0/0"}, {"last", "map", "10.0.0.4:4", "8/8"}}},
    };
    for (const sCase& c : Cases)
    {
        ClearLog();
        cDataDir Dir;
        // A fresh data directory and a one-connection server per case; the client's startup
        // refresh takes that single reply.
        cMasterStandIn Master({{c.Bytes, 0}});
        ASSERT_TRUE(Master.Ok());
        std::vector<Step> Steps = Wait(600);
        Steps.push_back([&](cApp& App) {
            EXPECT_EQ(Rows(App), c.Want);
            if (!c.Want.empty())
            {
                // Selecting a row puts its address into the address field.
                App.m_GUIServerList.SetSelectIndex(0);
                // The callback receives the application as a long, the same way as Refresh below.
                cApp::SelectServer(reinterpret_cast<long>(&App));
                EXPECT_EQ(App.m_GUIAddress.GetText(), c.Want[0][2]);
            }
        });
        RunClient({"client"}, Steps);
        // No list shape, even a malformed one, is reported as a connection failure.
        EXPECT_EQ(LogText().find("Unable to connect to the master server"), std::string::npos);
        // Only the Hostile list logs refusals: "neg" and "over" make the two.
        EXPECT_EQ(c.Bytes == Hostile,
                  LogText().find("Refused 2 entries of the master server's list") != std::string::npos);
    }
}

TEST_F(ClientBrowser, NoMasterServerOnlyLogs)
{
    // An empty host and a loopback with nothing listening must both end in only the log line and
    // an empty list.
    for (const char* Host : {"", "127.0.0.1"})
    {
        ClearLog();
        // Overrides the host SetUp put in place, for this pass only.
        setenv(MASTER_HOST_VARIABLE, Host, 1);
        cDataDir Dir;
        std::vector<Step> Steps = Wait(300);
        Steps.push_back([&](cApp& App) { EXPECT_TRUE(Rows(App).empty()); });
        RunClient({"client"}, Steps);
        EXPECT_NE(LogText().find("Unable to connect to the master server\n"), std::string::npos) << Host;
    }
}

// A master server whose port drops the SYN: refreshing and quitting answer
// at once, though the refresh threads still wait for it.
TEST_F(ClientBrowser, AMasterServerThatNeverAnswersHoldsNothing)
{
    cDataDir Dir;
    cSilentListener Master(MASTER_SERVER_PORT);
    ASSERT_TRUE(Master.Ok());
    // Generous for a loaded machine; the old client waited 30 s and more.
    constexpr Uint32 LIMIT_MS = 3000;
    Uint32 Quit = 0;
    std::vector<Step> Steps = Wait(300);
    Steps.push_back([&](cApp& App) {
        // Both Refresh calls together must return within LIMIT_MS while the listener never
        // completes a connection.
        const Uint32 Start = WallMs();
        cApp::Refresh(reinterpret_cast<long>(&App));
        cApp::Refresh(reinterpret_cast<long>(&App));
        EXPECT_LT(WallMs() - Start, LIMIT_MS);
        EXPECT_TRUE(Rows(App).empty());
    });
    // Recorded in the last step, so the check after RunClient measures how long the client takes
    // to quit.
    Steps.push_back([&](cApp&) { Quit = WallMs(); });
    RunClient({"client"}, Steps);
    EXPECT_LT(WallMs() - Quit, LIMIT_MS);
    // The connection never fails within the run; it just hangs, so no failure is logged.
    EXPECT_EQ(LogText().find("Unable to connect to the master server"), std::string::npos);
}

// Whether the machine's host name resolves to a loopback address, which the
// refresh tests need to see their own answers inside the namespace.
bool HostNameIsLoopback()
{
    // The addresses come in network order, so ntohl puts the first octet in the top byte for the
    // 127 check.
    for (Uint32 a : cSocket::GetIPAddresses())
        if ((ntohl(a) >> 24) == 127)
            return true;
    return false;
}

// Two refreshes at once: the first one's slow list is never shown, and
// answers from the loopback responder show its real address.
TEST_F(ClientBrowser, SecondRefreshWinsAndLocalAnswersShowTheSender)
{
    if (!HostNameIsLoopback())
        GTEST_SKIP() << "the host name does not map to a loopback address here";
    cDataDir Dir;
    cResponder Server(Answer("Local", "1.2.3.4", 8, 3, "ctf1"));
    ASSERT_TRUE(Server.Ok());
    // The startup refresh takes "start", the first Refresh gets "slow" after 800 ms, and the
    // second gets "fast" at once. Only "fast" may remain, so both the startup list and the slower,
    // older reply are discarded.
    cMasterStandIn Master({{IntField(1) + Entry("start", "10.0.0.1", 1), 0},
                           {IntField(1) + Entry("slow", "10.0.0.2", 2), 800},
                           {IntField(1) + Entry("fast", "10.0.0.3", 3), 0}});
    ASSERT_TRUE(Master.Ok());
    std::vector<Step> Steps = Wait(400);
    Steps.push_back([](cApp& App) {
        cApp::Refresh(reinterpret_cast<long>(&App));
        SDL_Delay(100);
        cApp::Refresh(reinterpret_cast<long>(&App));
    });
    for (const Step& s : Wait(1500))
        Steps.push_back(s);
    Steps.push_back([&](cApp& App) {
        const auto Got = Rows(App);
        const std::vector<std::string> Fast = {"fast", "map", "10.0.0.3:3", "1/8"};
        const std::vector<std::string> Local = {"Local", "ctf1", "127.0.0.1:31337", "3/8"};
        int Fasts = 0, Locals = 0;
        for (const auto& r : Got)
        {
            EXPECT_TRUE(r == Fast || r == Local) << r[0];
            Fasts += r == Fast;
            Locals += r == Local;
        }
        EXPECT_EQ(Fasts, 1);
        // At least one local row, because the responder answers each of the three refreshes.
        EXPECT_GE(Locals, 1);
        EXPECT_EQ(Master.Served(), 3);
        EXPECT_GE(Server.Queries(), 3);
    });
    RunClient({"client"}, Steps, 2000);
}

// The real server, started on a copy of the bundled scripts and maps,
// answers the real client's query.
TEST_F(ClientBrowser, TheServerAnswersTheClient)
{
    const std::string Server = std::string(TV_BIN_DIR) + "/server";
    if (access(Server.c_str(), X_OK) != 0)
        GTEST_SKIP() << "no server program at " << Server;
    if (!HostNameIsLoopback())
        GTEST_SKIP() << "the host name does not map to a loopback address here";
    unsetenv(MASTER_HOST_VARIABLE);
    cScratchDir Home;
    const std::string Data = std::string(TV_SOURCE_DIR) + "/data";
    // The server runs from an empty bin directory inside the scratch home, next to copies of the
    // scripts, maps and script list.
    const std::string Copy = "cp -r '" + Data + "/scripts' '" + Data + "/maps' '" + Data + "/serverscriptlist.txt' '" +
                             Home.Path() + "/' && mkdir '" + Home.Path() + "/bin'";
    ASSERT_EQ(std::system(Copy.c_str()), 0);
    const std::string Out = Home / "server.out";
    const pid_t Pid = fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0)
    {
        // Exit code 127 marks a failed chdir, redirect or exec. Standard output goes to server.out
        // so the parent can poll it.
        if (chdir((Home / "bin").c_str()) != 0 || !freopen(Out.c_str(), "w", stdout) || !freopen("/dev/null", "r", stdin))
            _exit(127);
        // With -nomaster and the host variable unset, only the local query path is exercised.
        execl(Server.c_str(), Server.c_str(), "-nomaster", static_cast<char*>(nullptr));
        _exit(127);
    }
    bool Up = false;
    // Polls up to 300 times 50 ms, which is 15 s, for the server's ready line.
    for (int i = 0; i < 300 && !Up; ++i)
    {
        SDL_Delay(50);
        Up = Home.Read("server.out").find("Your server is now successfully up and running!") != std::string::npos;
    }
    if (Up)
    {
        cDataDir Dir;
        std::vector<Step> Steps = Wait(1000);
        Steps.push_back([&](cApp& App) {
            const auto Got = Rows(App);
            ASSERT_FALSE(Got.empty()) << Home.Read("server.out");
            EXPECT_EQ(Got[0][2].rfind("127.0.0.1:", 0), 0u) << Got[0][2];
            EXPECT_NE(Got[0][3].find('/'), std::string::npos);
        });
        RunClient({"client"}, Steps);
    }
    // The server gets up to 100 times 50 ms, which is 5 s, to exit after SIGTERM. Then SIGKILL and
    // a blocking waitpid reap it, so no child is left behind.
    kill(Pid, SIGTERM);
    int Status = 0;
    for (int i = 0; i < 100 && waitpid(Pid, &Status, WNOHANG) == 0; ++i)
        SDL_Delay(50);
    if (waitpid(Pid, &Status, WNOHANG) == 0)
    {
        kill(Pid, SIGKILL);
        waitpid(Pid, &Status, 0);
    }
    // Checked only after the cleanup, so the server is stopped even when it never came up.
    EXPECT_TRUE(Up) << Home.Read("server.out");
}
}  // namespace
