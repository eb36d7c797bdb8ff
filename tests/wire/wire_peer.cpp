// Echo peer for the raw-protocol client's end-to-end test: the real message
// transport listening on a free port. It prints "PORT <n>" once listening,
// echoes message 100 by TCP and message 101 with the UDP choice, and exits
// with 0 once a client has been connected and every client has left. The
// only argument is the number of slots (1 when left out).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "framework/Application.h"
#include "framework/Serializer.h"
#include "network/Network.h"

namespace
{
constexpr Uint16 MSG_ECHO_TCP = 100;  // echoed back by TCP
constexpr Uint16 MSG_ECHO_UDP = 101;  // echoed back with the UDP choice
// The tests finish within seconds; the bound only stops a stray peer.
constexpr int LIFETIME_MS = 30000;
// Port picks can race with other tests; a few attempts suffice.
constexpr int PORT_TRIES = 20;

class cEchoApp : public cApplication
{
public:
    cEchoApp() : cApplication("wire peer", nullptr) {}

    void Connected(int Index) override
    {
        if (Index < 0 || Index >= NET_MAX_PEERS)
            return;
        m_Ready[Index] = true;
        ++m_Links;  // before m_Ever, so that Done never sees a ready link uncounted
        m_Ever = true;
    }
    // Only slots that reached Connected count down.
    void Disconnect(int Index) override
    {
        if (Index >= 0 && Index < NET_MAX_PEERS && m_Ready[Index].exchange(false))
            --m_Links;
    }
    bool ProcessMessage(cSerializer& Data, Uint16 Header, int Index, void*) override
    {
        if (Index < 0 || (Header != MSG_ECHO_TCP && Header != MSG_ECHO_UDP))
            return false;
        return m_pNet->SendData(Data, static_cast<short>(Header), Index, Header == MSG_ECHO_UDP, false);
    }

    cNetwork* m_pNet = nullptr;                // set before listening, read by the main thread only
    std::atomic<bool> m_Ever{false};           // a link was ever ready
    std::atomic<int> m_Links{0};               // links ready and not yet dropped
    std::atomic<bool> m_Ready[NET_MAX_PEERS] = {};  // slot reached Connected; atomics, no lock

    bool Done() const { return m_Ever && m_Links == 0; }
};

// A port that the system reports free for TCP and UDP on loopback right now.
Uint16 PickPort()
{
    int t = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Len = sizeof(a);
    Uint16 Port = 0;
    if (bind(t, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        getsockname(t, reinterpret_cast<sockaddr*>(&a), &Len) == 0)
        Port = ntohs(a.sin_port);
    close(t);
    return Port;
}
}  // namespace

int main(int argc, char** argv)
{
    int Slots = argc > 1 ? std::atoi(argv[1]) : 1;
    if (Slots < 1 || Slots > NET_MAX_PEERS)
    {
        std::printf("slots must be 1 to %d\n", NET_MAX_PEERS);
        return 1;
    }
    cEchoApp App;
    cNetwork Net;
    App.m_pNet = &Net;
    Uint16 Port = 0;
    for (int Try = 0; Try < PORT_TRIES && !Port; ++Try)
    {
        Uint16 Pick = PickPort();
        if (Pick && Net.Listen(&App, Pick, static_cast<short>(Slots)))
            Port = Pick;
    }
    if (!Port)
    {
        std::printf("NOPORT\n");
        return 1;
    }
    std::printf("PORT %u\n", static_cast<unsigned>(Port));
    std::fflush(stdout);

    auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(LIFETIME_MS);
    while (!App.Done() && std::chrono::steady_clock::now() < End)
    {
        Net.ProcessMsgQueue(-1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return App.Done() ? 0 : 2;
}
