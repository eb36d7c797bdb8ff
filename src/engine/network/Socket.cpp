/*
 * Wraps SDL_net's TCP and UDP handles in cSocket, which opens, listens, connects, accepts, sends
 * and receives, and reaches past SDL_net to the system descriptors for socket options, poll-based
 * waits and batched datagram sends. Messages travel as frames: a four-byte big-endian head holding
 * payload length and header, then the payload, built by cFrameBuffer or AppendFrame and read back
 * by RecvFrame or RecvMessage through RecvAll's deadline loop. Each system descriptor is found by
 * reading SDL_net's private handle and checking it against what the system reports, so a mismatch
 * only disables the descriptor-based features. SDL_net is started by the first cSocket and stopped
 * by the last, under a shared counter and mutex. Name lookups share one mutex because the resolver
 * answers in static storage.
 */
#include "Socket.h"

// Before the system's network headers, whose byte-order macros would
// rewrite the framework's functions of the same names.
#include "framework/Assert.h"
#include "framework/Logger.h"
#include "framework/Serializer.h"
#include "framework/Util.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

// Count of live cSocket objects, read and written only under g_SocketCountMutex; SDL_net runs
// while it is above zero.
int cSocket::ms_NumSockets = 0;

namespace
{
// Guards ms_NumSockets and SDL_net's start and stop, which every thread
// that makes or destroys a socket reaches.
std::mutex g_SocketCountMutex;

// Guards the system's name resolver: gethostbyname and gethostbyaddr, which
// SDL_net and GetIPAddresses call, answer in static storage, and the
// server's join threads resolve names while its main thread does too.
std::mutex g_ResolverMutex;

// Same result as SDLNet_ResolveHost, serialized with every other lookup in this file; because
// std::mutex is not recursive, callers must not already hold g_ResolverMutex.
int ResolveHost(IPaddress* pIP, const char* Host, Uint16 Port)
{
    std::lock_guard<std::mutex> Lock(g_ResolverMutex);
    return SDLNet_ResolveHost(pIP, Host, Port);
}

// Milliseconds until Deadline, negative once it has passed (wrap-safe).
Sint32 Remaining(Uint32 Deadline)
{
    // Unsigned subtraction then a signed cast survives the clock wrapping: Deadline 5 with GetTime
    // 0xFFFFFFFE gives 7, still in the future.
    return static_cast<Sint32>(Deadline - GetTime());
}

// SDL_net keeps the descriptor right after its ready flag; the layout has
// not changed across 1.2 but is checked against the address SDL_net reports
// before use, so a different layout only loses what needs the descriptor.
struct sSDLNetLayout
{
    int ready;
    int channel;
};

// Accepts the descriptor read from the handle only when getpeername on it reports the same IPv4
// host and port, both in network order, that SDL_net keeps for the peer; any mismatch yields -1.
int DescriptorOf(TCPsocket Sock)
{
    if (!Sock)
        return -1;
    IPaddress* pPeer = SDLNet_TCP_GetPeerAddress(Sock);
    if (!pPeer)
        return -1;
    int Fd = reinterpret_cast<const sSDLNetLayout*>(Sock)->channel;
    sockaddr_in Addr{};
    socklen_t Len = sizeof(Addr);
    if (Fd < 0 || getpeername(Fd, reinterpret_cast<sockaddr*>(&Addr), &Len) != 0)
        return -1;
    if (Addr.sin_family != AF_INET || Addr.sin_addr.s_addr != pPeer->host || Addr.sin_port != pPeer->port)
        return -1;
    return Fd;
}

// A socket's integer option, -1 when it cannot be read.
int IntOption(int Fd, int Option)
{
    int Value = 0;
    socklen_t Len = sizeof(Value);
    return getsockopt(Fd, SOL_SOCKET, Option, &Value, &Len) == 0 ? Value : -1;
}

// The IPv4 port a socket is bound to, in network order; -1 when it has none.
int OwnPort(int Fd)
{
    sockaddr_in Addr{};
    socklen_t Len = sizeof(Addr);
    if (getsockname(Fd, reinterpret_cast<sockaddr*>(&Addr), &Len) != 0 || Addr.sin_family != AF_INET)
        return -1;
    return Addr.sin_port;
}

// A port of 0 means the socket's own address is unknown, so there is nothing to check the
// descriptor against and -1 is returned.
int DescriptorOf(UDPsocket Sock)
{
    if (!Sock)
        return -1;
    // Channel -1: the socket's own address, port included.
    IPaddress* pOwn = SDLNet_UDP_GetPeerAddress(Sock, -1);
    if (!pOwn || pOwn->port == 0)
        return -1;
    int Fd = reinterpret_cast<const sSDLNetLayout*>(Sock)->channel;
    if (Fd < 0 || IntOption(Fd, SO_TYPE) != SOCK_DGRAM || OwnPort(Fd) != pOwn->port)
        return -1;
    return Fd;
}

// The listening TCP handle's system descriptor, -1 when SDL_net's layout
// hides it (checked as DescriptorOf does, against the port it listens on).
int ListeningDescriptorOf(TCPsocket Sock, Uint16 Port)
{
    if (!Sock)
        return -1;
    int Fd = reinterpret_cast<const sSDLNetLayout*>(Sock)->channel;
    if (Fd < 0 || IntOption(Fd, SO_ACCEPTCONN) <= 0)
        return -1;
    const int Own = OwnPort(Fd);
    // Port 0 accepts whatever port the system chose; otherwise the bound port, turned to host
    // order, must equal the requested one.
    if (Own < 0 || (Port != 0 && ntohs(static_cast<Uint16>(Own)) != Port))
        return -1;
    return Fd;
}

// The descriptor of an accepted TCP handle even when its peer has gone
// (DescriptorOf asks for the peer's address, which a reset connection has
// no more): checked to be a connected stream socket on the listening port.
int AcceptedDescriptorOf(TCPsocket Sock, Uint16 ListenPort)
{
    if (!Sock)
        return -1;
    int Fd = reinterpret_cast<const sSDLNetLayout*>(Sock)->channel;
    // SO_ACCEPTCONN being 0 excludes the listening socket itself, which shares the same local port
    // as the connections it accepts.
    if (Fd < 0 || IntOption(Fd, SO_TYPE) != SOCK_STREAM || IntOption(Fd, SO_ACCEPTCONN) != 0)
        return -1;
    const int Own = OwnPort(Fd);
    if (Own < 0 || ntohs(static_cast<Uint16>(Own)) != ListenPort)
        return -1;
    return Fd;
}

// The longest accept queue the system allows: connections that arrive
// while the listening thread is busy wait there instead of being dropped
// and retried by their senders seconds later.
int ListenBacklog()
{
    // SOMAXCONN is the fallback when the proc file is missing, unreadable or holds a value that is
    // not positive.
    int Max = SOMAXCONN;
    if (FILE* pFile = fopen("/proc/sys/net/core/somaxconn", "r"))
    {
        int Value = 0;
        if (fscanf(pFile, "%d", &Value) == 1 && Value > 0)
            Max = Value;
        fclose(pFile);
    }
    return Max;
}

// Writes the frame head (length, header, both big-endian) into Out.
void PutHead(char* Out, Uint16 Length, short Header)
{
    Uint16 h = static_cast<Uint16>(Header);
    // Length 300 with Header -2 gives the bytes 0x01 0x2C 0xFF 0xFE; RecvFrame and RecvMessage
    // reassemble the same order.
    Out[0] = static_cast<char>(Length >> 8);
    Out[1] = static_cast<char>(Length & 0xFF);
    Out[2] = static_cast<char>(h >> 8);
    Out[3] = static_cast<char>(h & 0xFF);
}

// True, with a log line, when Length exceeds NET_MAX_PAYLOAD; both frame builders test this before
// the length is narrowed to the 16-bit head field.
bool FrameTooLong(Uint32 Length)
{
    if (Length <= NET_MAX_PAYLOAD)
        return false;
    g_Logger.LogLine("Cannot send a message of ", Length, " bytes, the largest is ", NET_MAX_PAYLOAD, "\n");
    return true;
}

// One whole frame (head and payload) in one buffer: on the stack for the
// usual small frame, on the heap beyond that.
class cFrameBuffer
{
public:
    // Build must run before Data or Size are used; until then Size is 0.
    cFrameBuffer() = default;
    cFrameBuffer(const cFrameBuffer&) = delete;  // m_pFrame may point into m_Stack
    cFrameBuffer& operator=(const cFrameBuffer&) = delete;

    // False (logged) when the payload is too long for a frame.
    bool Build(const cSerializer& Data, short Header)
    {
        Uint32 Length = Data.GetLength();
        if (FrameTooLong(Length))
            return false;
        // Frames up to NET_STACK_FRAME bytes stay in m_Stack; larger ones resize m_Heap and point
        // m_pFrame at it, so Data stays valid only while this object lives.
        m_Size = static_cast<int>(Length) + NET_FRAME_HEAD;
        m_pFrame = m_Stack;
        if (m_Size > NET_STACK_FRAME)
        {
            m_Heap.resize(m_Size);
            m_pFrame = m_Heap.data();
        }
        PutHead(m_pFrame, static_cast<Uint16>(Length), Header);
        if (Length)
            memcpy(m_pFrame + NET_FRAME_HEAD, Data.Peek(), Length);
        return true;
    }
    const char* Data() const { return m_pFrame; }
    int Size() const { return m_Size; }

private:
    char m_Stack[NET_STACK_FRAME];
    std::vector<char> m_Heap;
    char* m_pFrame = m_Stack;
    int m_Size = 0;
};
}  // namespace

// The counter rises even when SDLNet_Init fails, so the destructor's matching decrement keeps the
// count balanced.
cSocket::cSocket(Protocol Proto) : m_Protocol(Proto)
{
    std::lock_guard<std::mutex> Lock(g_SocketCountMutex);
    if (ms_NumSockets == 0 && SDLNet_Init() == -1)
    {
        g_Logger.LogLine("SDLNet_Init: ", SDLNet_GetError(), "\n");
        TV_ASSERT(0 && "Failed to initialize SDL_net in cSocket::cSocket()");
    }
    ++ms_NumSockets;
}

cSocket::~cSocket()
{
    // Handles are closed before the count lock is taken, so SDL_net is still running when its
    // close calls execute; the last socket to go then calls SDLNet_Quit.
    Close();
    std::lock_guard<std::mutex> Lock(g_SocketCountMutex);
    if (--ms_NumSockets == 0)
        SDLNet_Quit();
}

// The protocol changes only while no handle is open; otherwise the call is ignored, so an open
// handle always matches m_Protocol.
void cSocket::SetProtocol(Protocol Proto)
{
    if (!m_TCPS && !m_UDPS)
        m_Protocol = Proto;
}

// The socket set and the cached descriptor describe the current handle, so both are dropped
// whenever the handle is closed or handed on; WaitForData and WaitForDataOrWake rebuild them on
// their next call.
void cSocket::ForgetPollState()
{
    if (m_pSet)
    {
        SDLNet_FreeSocketSet(m_pSet);
        m_pSet = nullptr;
    }
    m_PollFd = POLL_FD_UNKNOWN;
}

// Safe to call repeatedly: each handle is closed only if present and then nulled, and the result
// is SUCCESS_CALL on every path.
SocketReturn cSocket::Close()
{
    ForgetPollState();
    m_RemoteHost = 0;
    if (m_TCPS)
    {
        SDLNet_TCP_Close(m_TCPS);
        m_TCPS = nullptr;
    }
    if (m_UDPS)
    {
        SDLNet_UDP_Close(m_UDPS);
        m_UDPS = nullptr;
    }
    return SUCCESS_CALL;
}

void cSocket::TakeHandle(TCPsocket Sock)
{
    m_TCPS = Sock;
    IPaddress* pPeer = Sock ? SDLNet_TCP_GetPeerAddress(Sock) : nullptr;
    // Told once, when the handle arrives: asking later would read the
    // handle from threads that do not own it.
    if (Sock && !pPeer)
        printf("SDLNet_TCP_GetPeerAddress: %s\n", SDLNet_GetError());
    // A null handle, or one whose peer cannot be read, leaves the cached address at 0, which
    // GetRemoteAddr turns into an empty string.
    m_RemoteHost = pPeer ? pPeer->host : 0;
}

// Takes ownership of Sock; any handle this object already held is closed first.
void cSocket::SetTCPSocket(TCPsocket Sock)
{
    Close();
    TakeHandle(Sock);
    TuneTCP();
}

bool cSocket::HungUp(Uint16 ListenPort) const
{
    const int Fd = AcceptedDescriptorOf(m_TCPS, ListenPort);
    if (Fd < 0)
        return false;
    // A zero timeout makes this a non-blocking check; POLLRDHUP also catches a peer that has shut
    // down only its writing side.
    pollfd p{Fd, POLLRDHUP, 0};
    // False also when the descriptor cannot be verified, so a hidden layout never reports a
    // hang-up.
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0;
}

int cSocket::GetTCPDescriptor() const
{
    return DescriptorOf(m_TCPS);
}

int cSocket::GetUDPDescriptor() const
{
    return DescriptorOf(m_UDPS);
}

// Host and Port are in network order and are used as the sockaddr fields directly. Returns how
// many datagrams were written or dropped, or -1 if an error struck before any. Example: 150
// datagrams go out in calls of 64, 64 and 22.
int SendDatagrams(int Fd, Uint32 Host, Uint16 Port, const sDatagram* pGrams, int Count, bool Wait)
{
    // Most a single call carries; more are written in further calls.
    constexpr int MAX_PER_CALL = 64;
    sockaddr_in To{};
    To.sin_family = AF_INET;
    To.sin_addr.s_addr = Host;
    To.sin_port = Port;
    mmsghdr Msgs[MAX_PER_CALL];
    iovec Iov[MAX_PER_CALL];
    int Done = 0;
    while (Done < Count)
    {
        int n = std::min(Count - Done, MAX_PER_CALL);
        for (int k = 0; k < n; ++k)
        {
            Iov[k].iov_base = const_cast<char*>(pGrams[Done + k].pData);
            Iov[k].iov_len = pGrams[Done + k].Size;
            Msgs[k] = mmsghdr{};
            Msgs[k].msg_hdr.msg_name = &To;
            Msgs[k].msg_hdr.msg_namelen = sizeof(To);
            Msgs[k].msg_hdr.msg_iov = &Iov[k];
            Msgs[k].msg_hdr.msg_iovlen = 1;
        }
        int Sent = sendmmsg(Fd, Msgs, static_cast<unsigned>(n), Wait ? 0 : MSG_DONTWAIT);
        if (Sent > 0)
        {
            Done += Sent;
            continue;
        }
        if (Sent < 0 && errno == EINTR)
            continue;
        // ENOBUFS counts as full alongside EAGAIN, so a momentarily exhausted system queue is
        // treated like a full socket buffer.
        bool Full = Sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS);
        // Without waiting, the caller keeps what the socket did not take.
        if (Full && !Wait)
            return Done;
        // A full buffer or queue loses the datagram, as the network may.
        if (Full)
        {
            ++Done;
            continue;
        }
        // A hard error after some progress reports that progress, so the caller can tell partial
        // success from total failure.
        return Done > 0 ? Done : -1;
    }
    return Done;
}

// Returns the bytes written, 0 when the buffer is full, or -1 on error; a partial count is
// possible and the caller resends the rest.
long SendSome(int Fd, const char* Data, size_t Size)
{
    for (;;)
    {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error rather than a signal
        // that would end the process.
        ssize_t Sent = send(Fd, Data, Size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (Sent >= 0)
            return static_cast<long>(Sent);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

// Hands this socket's TCP handle to Other; the poll set refers to the handle, so it is freed here
// before the handle leaves.
void cSocket::GiveTCPSocket(cSocket& Other)
{
    TCPsocket Sock = m_TCPS;
    ForgetPollState();
    // Nulling the handle before the transfer keeps this object's Close and destructor from closing
    // a handle that Other now owns.
    m_TCPS = nullptr;
    m_RemoteHost = 0;
    Other.SetTCPSocket(Sock);
}

void cSocket::TuneTCP()
{
    int Fd = DescriptorOf(m_TCPS);
    if (Fd < 0)
        return;
    timeval Tv{};
    // The millisecond constant splits into seconds and microseconds; 2500 ms, for example, becomes
    // 2 s and 500000 µs. The option bounds how long a blocking send may stall.
    Tv.tv_sec = NET_SEND_TIMEOUT_MS / 1000;
    Tv.tv_usec = (NET_SEND_TIMEOUT_MS % 1000) * 1000;
    setsockopt(Fd, SOL_SOCKET, SO_SNDTIMEO, &Tv, sizeof(Tv));
    // Frames are written whole; waiting to coalesce them only adds latency.
    int One = 1;
    setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof(One));
}

SocketReturn cSocket::Listen(Uint16 Port, const char* Address)
{
    Close();
    // A UDP socket opens on Port alone; Address is not used on this path.
    if (m_Protocol == Proto_UDP)
    {
        m_UDPS = SDLNet_UDP_Open(Port);
        return m_UDPS ? SUCCESS_CALL : LISTEN_ERROR;
    }
    IPaddress ip;
    // With a null Address SDL_net resolves to INADDR_ANY, and SDLNet_TCP_Open then creates a
    // listening server socket rather than connecting out.
    if (ResolveHost(&ip, Address, Port) == -1)
    {
        printf("SDLNet_ResolveHost: %s\n", SDLNet_GetError());
        return INVALID_ADDRESS;
    }
    m_TCPS = SDLNet_TCP_Open(&ip);
    if (!m_TCPS)
    {
        printf("SDLNet_TCP_Open: %s\n", SDLNet_GetError());
        return LISTEN_ERROR;
    }
    // SDL_net listens with a queue of 5; listening again only lengthens it.
    int Fd = ListeningDescriptorOf(m_TCPS, Port);
    if (Fd >= 0)
        listen(Fd, ListenBacklog());
    return SUCCESS_CALL;
}

// Unlike Listen, the protocol is checked before Close, so a UDP socket keeps its open handle when
// Connect is refused.
SocketReturn cSocket::Connect(const char* Address, Uint16 Port)
{
    if (m_Protocol == Proto_UDP)
        return WRONG_PROTOCOL;
    Close();
    IPaddress ip;
    if (ResolveHost(&ip, Address, Port) == -1)
    {
        printf("SDLNet_ResolveHost: %s\n", SDLNet_GetError());
        return INVALID_ADDRESS;
    }
    TCPsocket Sock = SDLNet_TCP_Open(&ip);
    if (!Sock)
    {
        printf("SDLNet_TCP_Open: %s\n", SDLNet_GetError());
        return CONNECT_ERROR;
    }
    TakeHandle(Sock);
    TuneTCP();
    return SUCCESS_CALL;
}

SocketReturn cSocket::Accept(cSocket& Listener)
{
    return Accept(Listener.GetTCPSocket());
}

SocketReturn cSocket::Accept(TCPsocket Listening)
{
    if (m_Protocol == Proto_UDP)
        return WRONG_PROTOCOL;
    Close();
    // A null listening handle fails without calling SDL_net; this object's previous handle is
    // closed either way.
    TCPsocket Sock = Listening ? SDLNet_TCP_Accept(Listening) : nullptr;
    if (!Sock)
    {
        printf("SDLNet_TCP_Accept: %s\n", SDLNet_GetError());
        return ACCEPT_FAILED;
    }
    TakeHandle(Sock);
    TuneTCP();
    return SUCCESS_CALL;
}

// Return codes: -2 when the name does not resolve, -3 for a TCP socket, -4 when no UDP handle is
// open, -1 when SDL_net refuses; otherwise the channel bound.
long cSocket::Bind(Uint16 Port, int Channel, const char* Address)
{
    IPaddress ip;
    if (ResolveHost(&ip, Address, Port) == -1)
    {
        printf("SDLNet_ResolveHost: %s\n", SDLNet_GetError());
        return -2;
    }
    return Bind(ip, Channel);
}

long cSocket::Bind(IPaddress& ip, int Channel)
{
    if (m_Protocol == Proto_TCP)
        return -3;
    if (!m_UDPS)
        return -4;
    // A Channel of -1 lets SDL_net pick the first free channel, which is then returned.
    int Result = SDLNet_UDP_Bind(m_UDPS, Channel, &ip);
    if (Result == -1)
    {
        printf("OTHER_ERROR: %s\n", SDLNet_GetError());
        return -1;
    }
    return Result;
}

void cSocket::Unbind(int Channel)
{
    if (m_UDPS)
        SDLNet_UDP_Unbind(m_UDPS, Channel);
}

IPaddress* cSocket::GetBoundAddress(int Channel) const
{
    // Channel -1 is refused here, though SDL_net would answer it with the socket's own address, so
    // only real channels are reported.
    if (!m_UDPS || Channel < 0 || Channel >= SDLNET_MAX_UDPCHANNELS)
        return nullptr;
    return SDLNet_UDP_GetPeerAddress(m_UDPS, Channel);
}

SocketReturn cSocket::Send(const char* Data, int DataSize, const char* Address, Uint16 Port, int flags) const
{
    if (m_Protocol == Proto_TCP)
    {
        if (!m_TCPS)
            return NOT_CONNECTED;
        int Sent = SDLNet_TCP_Send(m_TCPS, Data, DataSize);
        // The TCP path ignores Address, Port and flags; a short write counts as an error.
        return Sent < DataSize ? OTHER_ERROR : SUCCESS_CALL;
    }
    if (!m_UDPS)
        return NOT_CONNECTED;
    IPaddress ip;
    // Bit 0 of flags says Address points to a ready IPaddress rather than a host name, so no
    // lookup is made.
    if (flags & 1)
    {
        if (!Address)
            return INVALID_ADDRESS;
        ip = *reinterpret_cast<const IPaddress*>(Address);
    }
    else if (ResolveHost(&ip, Address, Port) == -1 || ip.host == INADDR_NONE)
        return INVALID_ADDRESS;
    UDPpacket Packet{};
    // Channel -1 makes SDL_net send to Packet.address instead of a bound channel.
    Packet.channel = -1;
    Packet.data = reinterpret_cast<Uint8*>(const_cast<char*>(Data));
    Packet.len = DataSize;
    Packet.maxlen = DataSize;
    Packet.address = ip;
    // SDLNet_UDP_Send returns the number of destinations reached, so 0 means nothing was sent.
    return SDLNet_UDP_Send(m_UDPS, -1, &Packet) == 0 ? OTHER_ERROR : SUCCESS_CALL;
}

// Sends to every address bound to Channel; no lookup is done.
SocketReturn cSocket::SendUDP(const char* Data, int DataSize, int Channel) const
{
    if (!m_UDPS)
        return NOT_CONNECTED;
    UDPpacket Packet{};
    Packet.channel = Channel;
    Packet.data = reinterpret_cast<Uint8*>(const_cast<char*>(Data));
    Packet.len = DataSize;
    Packet.maxlen = DataSize;
    if (SDLNet_UDP_Send(m_UDPS, Channel, &Packet) == 0)
    {
        printf("SDLNet_UDP_Send: %s\n", SDLNet_GetError());
        return OTHER_ERROR;
    }
    return SUCCESS_CALL;
}

// Builds the whole frame in one buffer and passes it to the raw Send, so over TCP the head and
// payload go out in a single write.
SocketReturn cSocket::Send(const cSerializer& Data, short Header, const char* Address, Uint16 Port,
                           int flags) const
{
    cFrameBuffer Frame;
    if (!Frame.Build(Data, Header))
        return OTHER_ERROR;
    return Send(Frame.Data(), Frame.Size(), Address, Port, flags);
}

// Appends one frame to Out so that many frames can go out in one write; when the payload is too
// long, Out is left unchanged.
bool cSocket::AppendFrame(std::vector<char>& Out, const cSerializer& Data, short Header)
{
    Uint32 Length = Data.GetLength();
    if (FrameTooLong(Length))
        return false;
    size_t At = Out.size();
    Out.resize(At + NET_FRAME_HEAD + Length);
    PutHead(Out.data() + At, static_cast<Uint16>(Length), Header);
    if (Length)
        memcpy(Out.data() + At + NET_FRAME_HEAD, Data.Peek(), Length);
    return true;
}

SocketReturn cSocket::SendUDP(const cSerializer& Data, short Header, int Channel) const
{
    cFrameBuffer Frame;
    if (!Frame.Build(Data, Header))
        return OTHER_ERROR;
    return SendUDP(Frame.Data(), Frame.Size(), Channel);
}

int cSocket::Recv(char* Data, int DataSize, IPaddress* pIP, int* RecvChannel, int Channel)
{
    if (DataSize <= 0 || !Data)
        return 0;
    if (m_Protocol == Proto_TCP)
    {
        if (!m_TCPS)
            return -1;
        // SDLNet_TCP_Recv blocks until at least one byte arrives and returns 0 or less when the
        // connection closes or fails; the count can be short of DataSize.
        int Got = SDLNet_TCP_Recv(m_TCPS, Data, DataSize);
        if (Got < DataSize)
        {
            const char* pErr = SDLNet_GetError();
            if (pErr && *pErr)
                printf("SDLNet_TCP_Recv: %s\n", pErr);
        }
        return Got;
    }
    if (!m_UDPS)
        return -1;
    UDPpacket Packet{};
    Packet.channel = Channel;
    Packet.data = reinterpret_cast<Uint8*>(Data);
    Packet.maxlen = DataSize;
    // SDLNet_UDP_Recv returns 0 when no datagram waits and -1 on error; on success the packet
    // reports the sender and the channel it is bound to, or -1.
    int Result = SDLNet_UDP_Recv(m_UDPS, &Packet);
    if (Result <= 0)
        return Result;
    if (pIP)
        *pIP = Packet.address;
    if (RecvChannel)
        *RecvChannel = Packet.channel;
    return Packet.len;
}

bool cSocket::IsDataWaiting(bool* Success)
{
    return WaitForData(0, Success);
}

// Returns whether the socket is readable within TimeoutMs; Success separates "nothing came" (true)
// from a failure of the set (false).
bool cSocket::WaitForData(Uint32 TimeoutMs, bool* Success)
{
    if (!m_TCPS && !m_UDPS)
        return false;
    // The one-socket set is built lazily and reused across calls, holding the TCP handle when
    // there is one and the UDP handle otherwise.
    if (!m_pSet)
    {
        m_pSet = SDLNet_AllocSocketSet(1);
        if (!m_pSet)
        {
            printf("SDLNet_AllocSocketSet: %s\n", SDLNet_GetError());
            if (Success)
                *Success = false;
            return false;
        }
        int Added = m_TCPS ? SDLNet_TCP_AddSocket(m_pSet, m_TCPS) : SDLNet_UDP_AddSocket(m_pSet, m_UDPS);
        if (Added == -1)
        {
            printf(m_TCPS ? "SDLNet_TCP_AddSocket: %s\n" : "SDLNet_UDP_AddSocket: %s\n", SDLNet_GetError());
            SDLNet_FreeSocketSet(m_pSet);
            m_pSet = nullptr;
            if (Success)
                *Success = false;
            return false;
        }
    }
    // SDLNet_CheckSockets returns the number of ready sockets, or -1 on error.
    int Ready = SDLNet_CheckSockets(m_pSet, TimeoutMs);
    if (Ready == -1)
    {
        printf("SDLNet_CheckSockets: %s\n", SDLNet_GetError());
        if (Success)
            *Success = false;
        return false;
    }
    if (Success)
        *Success = true;
    return Ready > 0;
}

// Waits with no time limit until the socket is readable or WakeFd is signalled, so another thread
// can interrupt a blocked reader through Wake.
bool cSocket::WaitForDataOrWake(int WakeFd, Uint32 FallbackMs, bool* Success)
{
    if (!m_TCPS && !m_UDPS)
        return false;
    // The descriptor is looked up once per handle and cached; ForgetPollState resets the cache to
    // unknown.
    if (m_PollFd == POLL_FD_UNKNOWN)
        m_PollFd = m_TCPS ? DescriptorOf(m_TCPS) : DescriptorOf(m_UDPS);
    if (m_PollFd < 0 || WakeFd < 0)
    {
        // Without both descriptors the wait cannot cover the two; a bounded
        // wait on the socket keeps the wake-up late by at most FallbackMs.
        bool Ready = WaitForData(FallbackMs, Success);
        if (WakeFd >= 0)
            ConsumeWake(WakeFd);
        return Ready;
    }
    pollfd Fds[2] = {{m_PollFd, POLLIN, 0}, {WakeFd, POLLIN, 0}};
    // Timeout -1 means the only ways out are data, an error or hang-up, a wake, or a signal.
    int Got = poll(Fds, 2, -1);
    if (Got < 0)
    {
        // A signal cut the wait short: the caller simply looks again.
        if (errno == EINTR)
        {
            if (Success)
                *Success = true;
            return false;
        }
        printf("poll: %s\n", strerror(errno));
        if (Success)
            *Success = false;
        return false;
    }
    if (Fds[1].revents & POLLIN)
        ConsumeWake(WakeFd);
    if (Fds[0].revents & POLLNVAL)
    {
        if (Success)
            *Success = false;
        return false;
    }
    if (Success)
        *Success = true;
    // An error or hang-up reads as ready: the read that follows reports it.
    return (Fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
}

// Non-blocking so ConsumeWake never stalls on an empty counter; returns -1 on failure, which
// WaitForDataOrWake handles with its bounded fallback wait.
int MakeWakeFd()
{
    return eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

void Wake(int WakeFd)
{
    if (WakeFd < 0)
        return;
    // A full counter already means "wake up", so a failed write loses nothing.
    eventfd_t One = 1;
    // Writing 1 adds to the eventfd counter, so any number of Wake calls before a wait collapse
    // into a single wake-up.
    ssize_t Written = write(WakeFd, &One, sizeof(One));
    (void)Written;
}

void ConsumeWake(int WakeFd)
{
    eventfd_t Count;
    // One read returns the whole counter and resets it to zero; on an empty counter it fails at
    // once because the descriptor is non-blocking.
    ssize_t Got = read(WakeFd, &Count, sizeof(Count));
    (void)Got;
}

// Reads until Len bytes arrive or it gives up, returning the count so far, which callers compare
// with Len.
int cSocket::RecvAll(char* Data, int Len, bool FirstBlocks, const std::atomic<bool>* pKeepGoing)
{
    int Got = 0;
    Uint32 Deadline = 0;
    bool Started = false;
    while (Got < Len)
    {
        // With FirstBlocks set, the first read may block indefinitely for a message to begin; once
        // a byte arrives, or from the start without FirstBlocks, every read waits within one
        // NET_FRAME_TIMEOUT_MS deadline.
        if (Got > 0 || !FirstBlocks)
        {
            // The frame has begun: the rest must come within the time-out.
            if (!Started)
            {
                Deadline = GetTime() + NET_FRAME_TIMEOUT_MS;
                Started = true;
            }
            bool Ok = true;
            bool Ready = false;
            while (!Ready)
            {
                Sint32 Left = Remaining(Deadline);
                if (Left <= 0 || (pKeepGoing && !pKeepGoing->load()))
                    return Got;
                // Waiting in slices of at most 10 ms lets pKeepGoing be checked at least that
                // often, so a stop request takes effect within about 10 ms.
                Ready = WaitForData(Left < 10 ? static_cast<Uint32>(Left) : 10, &Ok);
                if (!Ok)
                    return Got;
            }
        }
        // Reached only after WaitForData reports data, or on the blocking first read, so the
        // time-out bounds each wait but not a read once it starts.
        int r = SDLNet_TCP_Recv(m_TCPS, Data + Got, Len - Got);
        if (r <= 0)
            return Got;
        Got += r;
    }
    return Got;
}

// On success the caller owns data_buf and must delete[] it; a payload of length 0 returns 0 with
// data_buf left null.
int cSocket::RecvMessage(char*& data_buf, short& Header)
{
    data_buf = nullptr;
    if (!m_TCPS)
        return -1;
    char Head[NET_FRAME_HEAD];
    int Got = RecvAll(Head, NET_FRAME_HEAD, true, nullptr);
    // Fewer than 2 bytes is taken as a closed connection and fails silently; 2 or 3 bytes is a
    // cut-off head and is logged.
    if (Got < 2)
        return -1;
    if (Got < NET_FRAME_HEAD)
    {
        g_Logger << "Unable to read message header\n";
        return -1;
    }
    Uint16 Length = static_cast<Uint16>((static_cast<Uint8>(Head[0]) << 8) | static_cast<Uint8>(Head[1]));
    Header = static_cast<short>((static_cast<Uint8>(Head[2]) << 8) | static_cast<Uint8>(Head[3]));
    if (Length == 0)
        return 0;
    // Length comes from the 16-bit head field, so at most 65535 bytes are allocated; the buffer is
    // freed on a short read.
    char* pBuf = new char[Length];
    int Body = RecvAll(pBuf, Length, false, nullptr);
    if (Body < Length)
    {
        g_Logger << (Body == 0 ? "Fail?\n" : "One message was unable to be recieved.\n");
        delete[] pBuf;
        return -1;
    }
    data_buf = pBuf;
    return Length;
}

// Returns the payload length, 0 for an empty payload, NET_RECV_TOO_LONG when the head announces
// more than MaxPayload, or NET_RECV_BROKEN on a closed, cut-off or timed-out connection.
int cSocket::RecvFrame(std::vector<char>& Payload, short& Header, Uint32 MaxPayload,
                       const std::atomic<bool>* pKeepGoing)
{
    Payload.clear();
    if (!m_TCPS)
        return NET_RECV_BROKEN;
    char Head[NET_FRAME_HEAD];
    int Got = RecvAll(Head, NET_FRAME_HEAD, true, pKeepGoing);
    if (Got < 2)
        return NET_RECV_BROKEN;
    if (Got < NET_FRAME_HEAD)
    {
        g_Logger << "Unable to read message header\n";
        return NET_RECV_BROKEN;
    }
    Uint16 Length = static_cast<Uint16>((static_cast<Uint8>(Head[0]) << 8) | static_cast<Uint8>(Head[1]));
    Header = static_cast<short>((static_cast<Uint8>(Head[2]) << 8) | static_cast<Uint8>(Head[3]));
    // The limit is checked before anything is allocated or read, so MaxPayload bounds the memory
    // one frame can claim.
    if (Length > MaxPayload)
        return NET_RECV_TOO_LONG;
    if (Length == 0)
        return 0;
    // Capacity is kept between frames, so a steady stream does not allocate.
    Payload.resize(Length);
    int Body = RecvAll(Payload.data(), Length, false, pKeepGoing);
    if (Body < Length)
    {
        g_Logger << (Body == 0 ? "Fail?\n" : "One message was unable to be recieved.\n");
        Payload.clear();
        return NET_RECV_BROKEN;
    }
    return Length;
}

// m_RemoteHost is atomic, written by TakeHandle and cleared on Close, so a concurrent reader sees
// either the old address or 0.
std::string cSocket::GetRemoteAddr() const
{
    // Only the cached address is read, so any thread may ask while the
    // owning thread closes the handle.
    Uint32 Host = m_RemoteHost.load();
    return Host ? inet_ntoa(Host) : std::string();
}

// The number is sent as decimal text in a fixed field of NET_INT_FIELD bytes; bytes after the
// digits stay zero, and snprintf cuts a number too long for the field.
bool cSocket::SendInt(int Integer) const
{
    char Field[NET_INT_FIELD] = {};
    snprintf(Field, sizeof(Field), "%i", Integer);
    return Send(Field, NET_INT_FIELD, nullptr, 0, 0) == SUCCESS_CALL;
}

bool cSocket::SendString(const char* Text) const
{
    if (!Text)
        Text = "";
    int Len = static_cast<int>(strlen(Text));
    if (!SendInt(Len))
        return false;
    // The length always goes first; an empty text sends only that field.
    return Len == 0 || Send(Text, Len, nullptr, 0, 0) == SUCCESS_CALL;
}

int cSocket::RecvInt()
{
    // One byte more than the field is read, so the zeroed buffer always ends in a terminator for
    // atoi.
    char Field[NET_INT_FIELD + 1] = {};
    if (!m_TCPS || RecvAll(Field, NET_INT_FIELD, true, nullptr) < NET_INT_FIELD)
        return 0;
    return atoi(Field);
}

std::string cSocket::RecvString()
{
    int Len = RecvInt();
    if (Len <= 0)
        return "";
    // Lengths above NET_MAX_RECV_STRING are refused before anything is allocated; the text's bytes
    // are then left unread on the connection.
    if (Len > NET_MAX_RECV_STRING)
    {
        g_Logger.LogLine("Refusing a text of ", Len, " bytes from the server\n");
        return "";
    }
    std::string Text(static_cast<size_t>(Len), '\0');
    if (RecvAll(&Text[0], Len, true, nullptr) < Len)
        return "";
    // Text ends at its first NUL, so embedded zero bytes cut the result short.
    size_t Nul = Text.find('\0');
    if (Nul != std::string::npos)
        Text.resize(Nul);
    return Text;
}

bool cSocket::RecvInt(int& Value, const std::atomic<bool>* pKeepGoing)
{
    char Field[NET_INT_FIELD + 1] = {};
    Value = 0;
    // FirstBlocks is false here, so even the first byte must arrive within the frame time-out and
    // pKeepGoing can stop the wait.
    if (!m_TCPS || RecvAll(Field, NET_INT_FIELD, false, pKeepGoing) < NET_INT_FIELD)
        return false;
    Value = atoi(Field);
    return true;
}

bool cSocket::RecvString(std::string& Text, int MaxLen, const std::atomic<bool>* pKeepGoing)
{
    Text.clear();
    int Len = 0;
    // A negative length or an unreadable field fails; MaxLen is checked before the text is
    // allocated.
    if (!RecvInt(Len, pKeepGoing) || Len < 0)
        return false;
    if (Len > MaxLen)
    {
        g_Logger.LogLine("Refusing a text of ", Len, " bytes\n");
        return false;
    }
    Text.assign(static_cast<size_t>(Len), '\0');
    if (Len > 0 && RecvAll(&Text[0], Len, false, pKeepGoing) < Len)
    {
        Text.clear();
        return false;
    }
    size_t Nul = Text.find('\0');
    if (Nul != std::string::npos)
        Text.resize(Nul);
    return true;
}

// Returns this host's IPv4 addresses in network byte order, or an empty list when the name or its
// lookup fails.
std::vector<Uint32> cSocket::GetIPAddresses()
{
    std::vector<Uint32> Result;
    char Name[255];
    if (gethostname(Name, sizeof(Name)) != 0)
        return Result;
    // gethostname need not terminate a name that fills the buffer, so the last byte is forced to
    // zero.
    Name[sizeof(Name) - 1] = '\0';
    // The lock is held while the addresses are copied out, since gethostbyname's answer lives in
    // static storage another lookup would overwrite.
    std::lock_guard<std::mutex> Lock(g_ResolverMutex);
    hostent* pHost = gethostbyname(Name);
    if (!pHost || pHost->h_addrtype != AF_INET)
        return Result;
    for (char** pp = pHost->h_addr_list; *pp; ++pp)
    {
        Uint32 Addr;
        memcpy(&Addr, *pp, sizeof(Addr));
        Result.push_back(Addr);
    }
    return Result;
}

std::string GetHostByIP(const char* IP)
{
    if (!IP)
        return "";
    IPaddress Addr;
    // A numeric or named address is accepted; ResolveHost takes and releases the resolver lock
    // itself, so the lock for the reverse lookup is taken only afterward.
    if (ResolveHost(&Addr, IP, 0) == -1 || Addr.host == INADDR_NONE)
        return "";
    std::lock_guard<std::mutex> Lock(g_ResolverMutex);
    // The returned name lives in SDL_net's storage, so it is copied into the string before the
    // lock is released.
    const char* pName = SDLNet_ResolveIP(&Addr);
    return pName ? pName : "";
}

std::string GetHostByIP(const std::string& IP)
{
    return GetHostByIP(IP.c_str());
}

// Returns the same fixed text on every call, without looking at any interface.
std::string GetLocalAddr()
{
    return "Invalid IP";
}
