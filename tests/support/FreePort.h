#ifndef TV_TESTS_FREEPORT_H
#define TV_TESTS_FREEPORT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

// A port free for TCP and UDP alike on every address at this moment, as the
// kernel hands them out: a port worked out from the process id may be
// taken by another test's connection or datagram socket (most such numbers
// lie in the kernel's own range), and the server then cannot listen.
inline uint16_t FreePort()
{
    // Ports tried before giving up: one free for TCP is nearly always free
    // for UDP too.
    constexpr int TRIES = 50;
    for (int Try = 0; Try < TRIES; ++Try)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t Len = sizeof a;
        const int t = socket(AF_INET, SOCK_STREAM, 0);
        const bool Bound = t >= 0 && bind(t, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                           getsockname(t, reinterpret_cast<sockaddr*>(&a), &Len) == 0;
        if (t >= 0)
            close(t);
        if (!Bound)
            continue;
        const int u = socket(AF_INET, SOCK_DGRAM, 0);
        const bool Ok = u >= 0 && bind(u, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (u >= 0)
            close(u);
        if (Ok)
            return ntohs(a.sin_port);
    }
    return 0;
}

#endif
