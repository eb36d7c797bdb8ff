#ifndef TV_NETWORK_SOCKET_H
#define TV_NETWORK_SOCKET_H

#include <SDL/SDL.h>
#include <SDL/SDL_net.h>

#include <atomic>
#include <string>
#include <vector>

class cSerializer;

enum Protocol
{
    Proto_TCP = 0,
    Proto_UDP = 1
};

// Result of the socket operations that report a status. WOULD_BLOCK,
// BIND_ERROR and CALL_INTERRUPT are never produced; WOULD_BLOCK counts as
// success wherever a result is tested.
enum SocketReturn
{
    SUCCESS_CALL = 0,
    WOULD_BLOCK = 1,
    INVALID_ADDRESS = 2,
    ACCEPT_FAILED = 3,
    BIND_ERROR = 4,
    LISTEN_ERROR = 5,
    CONNECT_ERROR = 6,
    WRONG_PROTOCOL = 7,
    OTHER_ERROR = 8,
    NOT_CONNECTED = 9,
    CALL_INTERRUPT = 10
};

// Largest payload a frame's 16-bit length field can describe.
constexpr Uint32 NET_MAX_PAYLOAD = 65535;
// Length field plus header in front of every payload.
constexpr int NET_FRAME_HEAD = 4;
// Frames up to this size are built on the stack; only larger TCP frames
// allocate (the UDP limit is 4096, so datagrams never do).
constexpr int NET_STACK_FRAME = 4096 + NET_FRAME_HEAD;
// How long the rest of a started frame may take to arrive before the
// sender is treated as broken; a peer must not hold a thread forever by
// stopping half-way.
constexpr Uint32 NET_FRAME_TIMEOUT_MS = 3000;
// A blocked write (the other side stopped reading) fails after this long,
// so a thread that writes to a stalled peer can always be stopped.
constexpr Uint32 NET_SEND_TIMEOUT_MS = 3000;
// Longest text RecvString takes from the master server; a longer claimed
// length is a broken or hostile answer.
constexpr int NET_MAX_RECV_STRING = 1 << 20;
// Field width of the numbers written as text.
constexpr int NET_INT_FIELD = 16;

// Result codes of RecvFrame beyond a payload length.
constexpr int NET_RECV_BROKEN = -1;    // closed, failed or timed out
constexpr int NET_RECV_TOO_LONG = -2;  // length above the caller's limit; nothing of the payload was read

// One TCP or UDP socket over SDL_net. A TCP socket is used by one thread at
// a time; a UDP socket may be read and written from different threads, but
// its opening, closing and channel bindings are serialised by its owner.
class cSocket
{
public:
    explicit cSocket(Protocol Proto);
    ~cSocket();
    cSocket(const cSocket&) = delete;
    cSocket& operator=(const cSocket&) = delete;

    void SetProtocol(Protocol Proto);
    SocketReturn Close();
    TCPsocket GetTCPSocket() const { return m_TCPS; }
    // The open TCP handle's system descriptor, -1 when closed or when
    // SDL_net's layout hides it.
    int GetTCPDescriptor() const;
    UDPsocket GetUDPSocket() const { return m_UDPS; }
    // The open UDP handle's system descriptor, -1 when closed or when
    // SDL_net's layout hides it.
    int GetUDPDescriptor() const;
    void SetTCPSocket(TCPsocket Sock);
    // Hands this socket's open TCP handle to Other, leaving this one closed.
    void GiveTCPSocket(cSocket& Other);

    SocketReturn Listen(Uint16 Port, const char* Address);
    SocketReturn Connect(const char* Address, Uint16 Port);
    SocketReturn Accept(cSocket& Listener);
    SocketReturn Accept(TCPsocket Listening);

    long Bind(Uint16 Port, int Channel, const char* Address);
    long Bind(IPaddress& ip, int Channel);
    void Unbind(int Channel);
    // The first address bound to Channel, or null.
    IPaddress* GetBoundAddress(int Channel) const;

    // flags bit 0: Address points to an IPaddress (UDP only).
    SocketReturn Send(const char* Data, int DataSize, const char* Address, Uint16 Port, int flags) const;
    SocketReturn SendUDP(const char* Data, int DataSize, int Channel) const;
    SocketReturn Send(const cSerializer& Data, short Header, const char* Address, Uint16 Port, int flags) const;
    SocketReturn SendUDP(const cSerializer& Data, short Header, int Channel) const;
    // Appends one whole frame to Out, to be sent with others in one call;
    // false (logged) when the payload is too long for a frame.
    static bool AppendFrame(std::vector<char>& Out, const cSerializer& Data, short Header);

    int Recv(char* Data, int DataSize, IPaddress* pIP, int* RecvChannel, int Channel);
    bool IsDataWaiting(bool* Success);
    // As IsDataWaiting, but waits up to TimeoutMs for the socket to become
    // ready.
    bool WaitForData(Uint32 TimeoutMs, bool* Success);
    // Waits, with no time-out, until the socket is ready (true) or WakeFd
    // (from MakeWakeFd) is signalled (false); the signal is consumed. Where
    // SDL_net's descriptor cannot be reached, waits at most FallbackMs.
    bool WaitForDataOrWake(int WakeFd, Uint32 FallbackMs, bool* Success);

    // One frame from a TCP socket; data_buf is new[]-allocated (null for an
    // empty payload) and released by the caller.
    int RecvMessage(char*& data_buf, short& Header);
    // One frame into a reusable buffer. Call only after a poll said the
    // socket is ready. A frame whose length exceeds MaxPayload is refused
    // before its payload is read (NET_RECV_TOO_LONG). The rest of a started
    // frame must arrive within NET_FRAME_TIMEOUT_MS, and the wait also ends
    // when *pKeepGoing turns false.
    int RecvFrame(std::vector<char>& Payload, short& Header, Uint32 MaxPayload,
                  const std::atomic<bool>* pKeepGoing);

    // A connection just accepted from a listener on ListenPort whose other
    // side has already closed or reset it: nothing is left to serve. False
    // when it cannot tell (SDL_net's layout hides the descriptor).
    bool HungUp(Uint16 ListenPort) const;

    std::string GetRemoteAddr() const;
    // Remote IPv4 address of the TCP connection in network order, 0 when
    // closed. Cached when the handle is set, so any thread may ask.
    Uint32 GetRemoteHost() const { return m_RemoteHost.load(); }

    bool SendInt(int Integer) const;
    bool SendString(const char* Text) const;
    int RecvInt();
    std::string RecvString();
    // Forms that say whether the field arrived whole: each waits at most
    // NET_FRAME_TIMEOUT_MS, also from its first byte, and gives up once
    // *pKeepGoing turns false; a text longer than MaxLen is refused.
    bool RecvInt(int& Value, const std::atomic<bool>* pKeepGoing);
    bool RecvString(std::string& Text, int MaxLen, const std::atomic<bool>* pKeepGoing);

    static std::vector<Uint32> GetIPAddresses();

    // Live cSocket objects. Guarded by the socket-count mutex in Socket.cpp.
    static int ms_NumSockets;

private:
    // Reads until Len bytes arrived; returns how many did. Gives up when the
    // connection closes, after NET_FRAME_TIMEOUT_MS without completion, or
    // when *pKeepGoing turns false. The first read blocks when FirstBlocks.
    int RecvAll(char* Data, int Len, bool FirstBlocks, const std::atomic<bool>* pKeepGoing);
    void TakeHandle(TCPsocket Sock);
    // Frees the poll set and forgets the descriptor, as the handle changes.
    void ForgetPollState();
    void TuneTCP();

    Protocol m_Protocol;
    TCPsocket m_TCPS = nullptr;
    UDPsocket m_UDPS = nullptr;
    // Poll set of the open handle, made on first poll and freed on close;
    // used only by the thread that polls this socket.
    SDLNet_SocketSet m_pSet = nullptr;
    // The open handle's system descriptor for poll, found on first wait:
    // -1 when SDL_net's layout hides it. Same thread rule as m_pSet.
    static constexpr int POLL_FD_UNKNOWN = -2;
    int m_PollFd = POLL_FD_UNKNOWN;
    std::atomic<Uint32> m_RemoteHost{0};
};

// Writes as much of Data to the connected TCP descriptor Fd as it takes
// now, without waiting: the number of bytes written (0 when it takes none
// at the moment), or -1 when the connection has failed.
long SendSome(int Fd, const char* Data, size_t Size);

// One datagram of a batch written by SendDatagrams.
struct sDatagram
{
    const char* pData;
    size_t Size;
};
// Writes datagrams, in order, to one IPv4 address (host and port in network
// order, as in IPaddress) through descriptor Fd, many in one system call.
// Returns how many were taken, or -1 (errno set) when the first failed.
// Waiting, a datagram the system has no room for counts as taken (UDP may
// lose it anyway); without waiting, the count stops before it.
int SendDatagrams(int Fd, Uint32 Host, Uint16 Port, const sDatagram* pGrams, int Count, bool Wait);

// Wake-up signals for threads that wait in WaitForDataOrWake: an eventfd
// (-1 when none could be made), set by Wake from any thread.
int MakeWakeFd();
void Wake(int WakeFd);
void ConsumeWake(int WakeFd);

std::string GetHostByIP(const char* IP);
std::string GetHostByIP(const std::string& IP);
std::string GetLocalAddr();

#endif
