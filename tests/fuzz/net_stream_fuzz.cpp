// libFuzzer target: arbitrary bytes arriving on a TCP connection, read
// frame by frame the way a peer thread reads them (with a payload limit)
// and the way the plain frame reader does. Nothing may be read beyond the
// frame, and every outcome must be a frame, a refusal or a broken link.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "network/Socket.h"

namespace
{
// The listening side lives for the whole run; each input gets its own
// connection, written whole and closed, so reads never wait for more.
struct sLoopback
{
    cSocket Listener{Proto_TCP};
    Uint16 Port = 0;
    sLoopback()
    {
        for (Uint16 Try = 36000; Try < 36200 && !Port; ++Try)
            if (Listener.Listen(Try, nullptr) == SUCCESS_CALL)
                Port = Try;
        if (!Port)
            std::abort();
    }
};

bool Feed(sLoopback& l, const uint8_t* Data, size_t Size, cSocket& Into)
{
    int Fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(l.Port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(Fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
        std::abort();
    if (Size && send(Fd, Data, Size, MSG_NOSIGNAL) != static_cast<ssize_t>(Size))
        std::abort();
    close(Fd);
    if (!l.Listener.WaitForData(1000, nullptr) || Into.Accept(l.Listener) != SUCCESS_CALL)
        std::abort();
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static sLoopback* pLoop = new sLoopback;
    // Small enough that inputs reach it often.
    const Uint32 MaxPayload = 300;
    cSocket Peer(Proto_TCP);
    Feed(*pLoop, Data, Size, Peer);
    std::vector<char> Payload;
    size_t Consumed = 0;
    for (;;)
    {
        if (!Peer.WaitForData(1000, nullptr))
            break;
        short Header = 0;
        int n = Peer.RecvFrame(Payload, Header, MaxPayload, nullptr);
        if (n < 0)
            break;
        if (static_cast<size_t>(n) != Payload.size() && !(n == 0 && Payload.empty()))
            std::abort();
        Consumed += 4 + static_cast<size_t>(n);
        if (Consumed > Size)
            std::abort();
    }
    cSocket Plain(Proto_TCP);
    Feed(*pLoop, Data, Size, Plain);
    for (Consumed = 0;;)
    {
        char* pBuf = nullptr;
        short Header = 0;
        int n = Plain.RecvMessage(pBuf, Header);
        if (n < 0)
        {
            if (pBuf)
                std::abort();
            break;
        }
        Consumed += 4 + static_cast<size_t>(n);
        if (Consumed > Size || (n > 0) != (pBuf != nullptr))
            std::abort();
        delete[] pBuf;
    }
    return 0;
}
