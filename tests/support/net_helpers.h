// Shared fixtures of the networking tests: a recording application, log
// capture, free loopback ports and a raw-protocol peer written on plain BSD
// sockets. Every address used here is a loopback address.
#ifndef TV_TESTS_NET_HELPERS_H
#define TV_TESTS_NET_HELPERS_H

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/Application.h"
#include "framework/Logger.h"
#include "framework/Serializer.h"
#include "network/Network.h"
#include "support/FreePort.h"
#include "support/LogCapture.h"

namespace nettest
{
// Generous: the suite may run under a sanitizer on a loaded machine.
constexpr int WAIT_MS = 10000;

// --- Log capture: the shared one (support/LogCapture.h) ----------------------

using ::ClearLog;
using ::LogText;

// Checks Pred about every 2 ms until the deadline. Pump runs before each check, so a caller can
// drive event handling on the test thread. After the deadline, one last pump and check catch a
// condition that became true during the final sleep. With TimeoutMs of 0 the loop never runs and
// only that last check decides.
inline bool WaitFor(const std::function<bool()>& Pred, int TimeoutMs = WAIT_MS,
                    const std::function<void()>& Pump = nullptr)
{
    auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (std::chrono::steady_clock::now() < End)
    {
        if (Pump)
            Pump();
        if (Pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (Pump)
        Pump();
    return Pred();
}

// Searches the whole captured log on every poll, so text logged before this call also matches
// unless ClearLog ran first.
inline bool WaitForLog(const std::string& Text, int TimeoutMs = WAIT_MS)
{
    return WaitFor([&] { return LogText().find(Text) != std::string::npos; }, TimeoutMs);
}

// Each entry of /proc/self/task is one live thread of this process. The "." and ".." entries are
// skipped. Returns 0 when the directory cannot be opened.
inline int ThreadCount()
{
    int n = 0;
    if (DIR* pDir = opendir("/proc/self/task"))
    {
        while (dirent* pEnt = readdir(pDir))
            if (pEnt->d_name[0] != '.')
                ++n;
        closedir(pDir);
    }
    return n;
}

// Voluntary context switches summed over this process's threads: each time
// a thread blocks counts one, so a thread that wakes on a timer shows up.
inline long VoluntarySwitches()
{
    // Sampled per thread at call time. A thread that exits between two samples drops out of the
    // sum, so a later sample can be smaller than an earlier one.
    long Sum = 0;
    if (DIR* pDir = opendir("/proc/self/task"))
    {
        while (dirent* pEnt = readdir(pDir))
        {
            if (pEnt->d_name[0] == '.')
                continue;
            std::string Path = std::string("/proc/self/task/") + pEnt->d_name + "/status";
            if (FILE* pFile = fopen(Path.c_str(), "r"))
            {
                char Line[256];
                long n = 0;
                // sscanf matches only the line that starts with that label. Every other line
                // returns 0 and is skipped.
                while (fgets(Line, sizeof(Line), pFile))
                    if (sscanf(Line, "voluntary_ctxt_switches: %ld", &n) == 1)
                        Sum += n;
                fclose(pFile);
            }
        }
        closedir(pDir);
    }
    return Sum;
}

// --- Recording application ---------------------------------------------------

struct sGot
{
    // One ProcessMessage call, as recorded.
    Uint16 Header = 0;
    std::string Payload;
    int Index = 0;
    bool FromUnbound = false;  // came with a sender address (no slot)
    // The host field copied unchanged from the IPaddress the call passed; stays 0 when no address
    // came.
    Uint32 Host = 0;
    // Lets tests check which thread delivered the message.
    std::thread::id Thread;
};

// Records every network callback under one mutex, because the callbacks may run on a thread other
// than the test's. The accessors return copies, so tests inspect them without holding the lock.
class cTestApp : public cApplication
{
public:
    cTestApp() : cApplication("net test", nullptr) {}

    void Connected(int Index) override
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_Connected.push_back(Index);
        // Only the thread of the latest Connected call is kept.
        m_ConnectedThread = std::this_thread::get_id();
    }
    void Disconnect(int Index) override
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_Disconnected.push_back(Index);
    }
    void ServerFull(void* pSocket) override
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        ++m_Full;
        cSocket* pSock = static_cast<cSocket*>(pSocket);
        // A null socket counts as not open. Each call overwrites the flag, so it reflects the last
        // full-server event only.
        m_FullSocketOpen = pSock && pSock->GetTCPSocket() != nullptr;
    }
    bool ProcessMessage(cSerializer& Data, Uint16 Header, int Index, void* pIP) override
    {
        sGot g;
        g.Header = Header;
        // Copied by length, so payloads holding zero bytes arrive intact.
        g.Payload.assign(Data.Peek(), Data.GetLength());
        g.Index = Index;
        g.FromUnbound = pIP != nullptr;
        if (pIP)
            g.Host = static_cast<IPaddress*>(pIP)->host;
        // Taken before locking so it names the delivering thread.
        g.Thread = std::this_thread::get_id();
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_Got.push_back(g);
        // The answer handed back to the network layer; tests set m_Accept to false to make every
        // later message report failure.
        return m_Accept;
    }

    std::vector<int> ConnectedList()
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        return m_Connected;
    }
    std::vector<int> DisconnectedList()
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        return m_Disconnected;
    }
    std::vector<sGot> Got()
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        return m_Got;
    }
    void ClearGot()
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_Got.clear();
    }
    int Full()
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        return m_Full;
    }
    bool FullSocketOpen()
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        return m_FullSocketOpen;
    }
    std::thread::id ConnectedThread()
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        return m_ConnectedThread;
    }
    bool m_Accept = true;

private:
    std::mutex m_Mutex;  // guards everything below
    std::vector<int> m_Connected;
    std::vector<int> m_Disconnected;
    std::vector<sGot> m_Got;
    int m_Full = 0;
    bool m_FullSocketOpen = false;
    std::thread::id m_ConnectedThread;
};

inline cSerializer Payload(const std::string& Text)
{
    cSerializer s;
    s.PutRaw(Text.data(), static_cast<int>(Text.size()));
    return s;
}

// --- Ports and raw sockets ---------------------------------------------------

inline sockaddr_in Loopback(Uint16 Port, const char* IP = "127.0.0.1")
{
    // Zero-initialised so the padding bytes are clear. A port of 0 lets bind choose a free
    // ephemeral port. IP must be a dotted IPv4 address.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(Port);
    inet_pton(AF_INET, IP, &a.sin_addr);
    return a;
}

// A port free for TCP and UDP alike at this moment.
using ::FreePort;

// Builds a 4-byte big-endian header, payload length then header, followed by the payload. For
// example, header 3 with payload "ab" gives bytes 00 02 00 03 'a' 'b'. The length is taken modulo
// 65536.
inline std::string Frame(short Header, const std::string& Payload)
{
    std::string f;
    Uint16 n = static_cast<Uint16>(Payload.size());
    Uint16 h = static_cast<Uint16>(Header);
    f.push_back(static_cast<char>(n >> 8));
    f.push_back(static_cast<char>(n & 0xFF));
    f.push_back(static_cast<char>(h >> 8));
    f.push_back(static_cast<char>(h & 0xFF));
    return f + Payload;
}

// Most significant byte first; -2 becomes FF FF FF FE.
inline std::string BE32(Sint32 v)
{
    Uint32 u = static_cast<Uint32>(v);
    std::string s;
    for (int Shift = 24; Shift >= 0; Shift -= 8)
        s.push_back(static_cast<char>((u >> Shift) & 0xFF));
    return s;
}

// Inverse of BE32. The caller must make sure At + 4 does not exceed the string's size.
inline Sint32 ReadBE32(const std::string& s, size_t At)
{
    Uint32 u = 0;
    for (size_t i = 0; i < 4; ++i)
        u = (u << 8) | static_cast<Uint8>(s[At + i]);
    return static_cast<Sint32>(u);
}

struct sRawFrame
{
    short Header = 0;
    std::string Payload;
};

// One side of the protocol written on BSD sockets, to play the other end
// exactly (or hostilely).
class cRawUDP
{
public:
    // Bound to port 0 on LocalIP so the kernel picks the port; Port() reads it back with
    // getsockname.
    explicit cRawUDP(const char* LocalIP = "127.0.0.1")
    {
        m_Fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = Loopback(0, LocalIP);
        bind(m_Fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }
    ~cRawUDP() { close(m_Fd); }
    Uint16 Port() const
    {
        sockaddr_in a{};
        socklen_t Len = sizeof(a);
        getsockname(m_Fd, reinterpret_cast<sockaddr*>(&a), &Len);
        return ntohs(a.sin_port);
    }
    void SendTo(Uint16 Port, const std::string& Bytes) const
    {
        sockaddr_in a = Loopback(Port);
        sendto(m_Fd, Bytes.data(), Bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }
    // One datagram, or false after the time-out. From gets the sender port.
    bool Recv(std::string& Out, int TimeoutMs = WAIT_MS, Uint16* pFrom = nullptr) const
    {
        // poll gives 0 on time-out and a negative value on error; both return false.
        pollfd p{m_Fd, POLLIN, 0};
        if (poll(&p, 1, TimeoutMs) <= 0)
            return false;
        // Larger than any UDP payload, so no datagram is cut short.
        char Buf[70000];
        sockaddr_in a{};
        socklen_t Len = sizeof(a);
        ssize_t n = recvfrom(m_Fd, Buf, sizeof(Buf), 0, reinterpret_cast<sockaddr*>(&a), &Len);
        if (n < 0)
            return false;
        Out.assign(Buf, static_cast<size_t>(n));
        if (pFrom)
            *pFrom = ntohs(a.sin_port);
        return true;
    }

private:
    int m_Fd = -1;
};

class cRawClient
{
public:
    cRawClient() = default;
    ~cRawClient() { Close(); }

    // From LocalIP when given (another loopback address: another peer
    // address as the server sees it).
    bool Connect(Uint16 Port, const char* LocalIP = nullptr)
    {
        m_Fd = socket(AF_INET, SOCK_STREAM, 0);
        if (LocalIP)
        {
            sockaddr_in Local = Loopback(0, LocalIP);
            if (bind(m_Fd, reinterpret_cast<sockaddr*>(&Local), sizeof(Local)) != 0)
                return false;
        }
        sockaddr_in a = Loopback(Port);
        return connect(m_Fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    }
    void Close()
    {
        if (m_Fd >= 0)
            close(m_Fd);
        m_Fd = -1;
    }
    bool Send(const std::string& Bytes) const
    {
        // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE,
        // which would end the test process. A partial send also counts as failure.
        return send(m_Fd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(Bytes.size());
    }
    // Exactly n bytes, or false on close, error or time-out.
    bool ReadExactly(std::string& Out, size_t n, int TimeoutMs = WAIT_MS)
    {
        Out.clear();
        while (Out.size() < n)
        {
            pollfd p{m_Fd, POLLIN, 0};
            // The time-out applies to each wait for data, not to the read as a whole.
            if (poll(&p, 1, TimeoutMs) <= 0)
                return false;
            char Buf[65536];
            // Capped at the bytes still wanted, so bytes of the next frame stay in the socket for
            // the following read.
            size_t Want = n - Out.size() < sizeof(Buf) ? n - Out.size() : sizeof(Buf);
            ssize_t r = recv(m_Fd, Buf, Want, 0);
            if (r <= 0)
                return false;
            Out.append(Buf, static_cast<size_t>(r));
        }
        return true;
    }
    bool ReadFrame(sRawFrame& f, int TimeoutMs = WAIT_MS)
    {
        std::string Head;
        if (!ReadExactly(Head, 4, TimeoutMs))
            return false;
        // Length and header are read big-endian, the layout Frame writes.
        size_t n = (static_cast<Uint8>(Head[0]) << 8) | static_cast<Uint8>(Head[1]);
        f.Header = static_cast<short>((static_cast<Uint8>(Head[2]) << 8) | static_cast<Uint8>(Head[3]));
        return ReadExactly(f.Payload, n, TimeoutMs);
    }
    // The next frame whose header is not a probe.
    bool ReadNonProbe(sRawFrame& f, int TimeoutMs = WAIT_MS)
    {
        // Probe frames are dropped. Each read gets the full time-out again, so a steady stream of
        // probes can extend the wait.
        while (ReadFrame(f, TimeoutMs))
            if (f.Header != NetCtl_UDPProbe)
                return true;
        return false;
    }
    // True once the server closed the connection (within the time-out).
    bool SeesClose(int TimeoutMs = WAIT_MS)
    {
        // Polls in 50 ms slices. Data that arrives is read and thrown away; only recv returning 0
        // or an error counts as a close.
        auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
        while (std::chrono::steady_clock::now() < End)
        {
            pollfd p{m_Fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0)
            {
                char Buf[4096];
                ssize_t r = recv(m_Fd, Buf, sizeof(Buf), 0);
                if (r <= 0)
                    return true;
            }
        }
        return false;
    }
    // Reads the UDP set-up request: the server's UDP port and the id.
    bool ReadSetup(Uint16& UDPPort, Sint32& Id)
    {
        sRawFrame f;
        // The payload must be exactly 6 bytes: a 2-byte big-endian UDP port, then a 4-byte
        // big-endian id.
        if (!ReadFrame(f) || f.Header != NetCtl_UDPSetup || f.Payload.size() != 6)
            return false;
        UDPPort = static_cast<Uint16>((static_cast<Uint8>(f.Payload[0]) << 8) | static_cast<Uint8>(f.Payload[1]));
        Id = ReadBE32(f.Payload, 2);
        return true;
    }
    // The whole link set-up, answering from Udp; true once Ready arrived.
    bool Handshake(cRawUDP& Udp, Uint16* pUDPPort = nullptr, Sint32* pId = nullptr)
    {
        Uint16 Port;
        Sint32 Id;
        if (!ReadSetup(Port, Id))
            return false;
        // Echoes the id in a UDPSetup frame, sent from Udp's socket to the port the server named.
        Udp.SendTo(Port, Frame(NetCtl_UDPSetup, BE32(Id)));
        sRawFrame f;
        // Probes arriving before Ready are skipped. Any other non-probe frame fails the handshake.
        if (!ReadNonProbe(f) || f.Header != NetCtl_Ready)
            return false;
        if (pUDPPort)
            *pUDPPort = Port;
        if (pId)
            *pId = Id;
        return true;
    }
    // Exposes the descriptor for raw socket calls the class does not wrap.
    int Fd() const { return m_Fd; }

private:
    int m_Fd = -1;
};

}  // namespace nettest

#endif
