#ifndef TV_TESTS_SILENTLISTENER_H
#define TV_TESTS_SILENTLISTENER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

// A TCP listener on 127.0.0.1 that never accepts and whose queue is full:
// the kernel drops every further SYN, so a connect to it waits for the
// system's retries (minutes) instead of being refused. The one queued
// connection fills a queue of length 0.
class cSilentListener
{
public:
    // Port 0: one the kernel chooses.
    explicit cSilentListener(uint16_t Port = 0)
    {
        m_Listen = socket(AF_INET, SOCK_STREAM, 0);
        int One = 1;
        setsockopt(m_Listen, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(Port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Len = sizeof a;
        if (m_Listen < 0 || bind(m_Listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_Listen, 0) != 0 ||
            getsockname(m_Listen, reinterpret_cast<sockaddr*>(&a), &Len) != 0)
            return;
        m_Port = ntohs(a.sin_port);
        m_Filler = socket(AF_INET, SOCK_STREAM, 0);
        m_Ok = m_Filler >= 0 && connect(m_Filler, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~cSilentListener()
    {
        for (int Fd : {m_Late, m_Queued, m_Filler, m_Listen})
            if (Fd >= 0)
                close(Fd);
    }
    cSilentListener(const cSilentListener&) = delete;
    cSilentListener& operator=(const cSilentListener&) = delete;

    bool Ok() const { return m_Ok; }
    uint16_t Port() const { return m_Port; }

    // Takes the filling connection off the queue: the next retried SYN is
    // answered, and a connect still waiting then succeeds.
    void Release()
    {
        if (m_Queued < 0)
            m_Queued = accept(m_Listen, nullptr, nullptr);
    }
    // After Release: whether, within TimeoutMs, a late connection came and
    // was closed again by its maker.
    bool LateConnectionClosed(int TimeoutMs)
    {
        pollfd p{m_Late >= 0 ? m_Late : m_Listen, POLLIN, 0};
        if (poll(&p, 1, TimeoutMs) <= 0)
            return false;
        if (m_Late < 0)
        {
            m_Late = accept(m_Listen, nullptr, nullptr);
            if (m_Late < 0)
                return false;
            p = pollfd{m_Late, POLLIN, 0};
            if (poll(&p, 1, TimeoutMs) <= 0)
                return false;
        }
        char c;
        return recv(m_Late, &c, 1, MSG_DONTWAIT) == 0;
    }

private:
    int m_Listen = -1;
    int m_Filler = -1;
    int m_Queued = -1;
    int m_Late = -1;
    uint16_t m_Port = 0;
    bool m_Ok = false;
};

#endif
