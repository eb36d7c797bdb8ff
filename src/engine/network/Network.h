#ifndef TV_NETWORK_NETWORK_H
#define TV_NETWORK_NETWORK_H

#include <SDL/SDL.h>
#include <SDL/SDL_net.h>
#include <SDL/SDL_thread.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/Serializer.h"
#include "network/Socket.h"

class cApplication;

// Negative frame headers: the link's own control messages.
enum NetControl
{
    NetCtl_UDPSetup = -1,  // TCP, listening -> connecting: Uint16 UDP port, Sint32 UDPID; UDP, back: Sint32 UDPID
    NetCtl_UDPProbe = -2,  // TCP, listening -> connecting: Sint32 UDPID; asks for the UDP answer again
    NetCtl_Ready = -3      // TCP, listening -> connecting: empty; the link is up
};

// SDL_net has this many UDP channels and peer i receives on channel i, so
// a larger table would silently lose the UDP input of the extra peers.
constexpr int NET_MAX_PEERS = SDLNET_MAX_UDPCHANNELS;
// Largest UDP frame, head included; stays below common path MTUs.
constexpr int NET_UDP_SIZE = 4096;
// How long a newcomer's slot waits for its UDP answer before it is
// dropped. Newcomers are set up side by side, so a silent one holds only
// its own slot meanwhile.
constexpr Uint32 NET_UDP_SETUP_TIMEOUT_MS = 5000;
// Gap between repeated UDP set-up probes while the answer is awaited.
constexpr Uint32 NET_UDP_PROBE_INTERVAL_MS = 50;
// The listening thread's turn: how soon it notices that it is to stop.
constexpr Uint32 NET_LISTEN_IDLE_MS = 100;
// Its turn while newcomers wait for their UDP answers: they are probed
// and their answers noticed this often.
constexpr Uint32 NET_SETUP_TURN_MS = 10;
// Malformed or unexpected frames a peer may send before it is dropped: a
// working peer sends none, one that keeps sending them only costs.
constexpr Uint32 NET_MAX_BAD_FRAMES = 10;
// Peer and UDP threads sleep until their socket or their wake-up signal is
// ready; only where SDL_net hides the socket's descriptor do they wake
// this often instead, which bounds how late a queued message is written.
constexpr Uint32 NET_PEER_IDLE_MS = 10;
// Caps on one peer's queues: messages not yet delivered to the application
// and messages not yet written. A peer that fills them is not keeping up
// (or is flooding) and is dropped before it exhausts memory.
constexpr size_t NET_MAX_QUEUED_MESSAGES = 8192;
constexpr size_t NET_MAX_QUEUED_BYTES = 8u << 20;
// Received datagrams have an allowance of their own beside those caps:
// anyone who knows a peer's address can forge them, so they must never use
// up the room its TCP messages need. Those over it are dropped, the link
// stays. A frame's worth of honest datagrams is far below either bound.
constexpr size_t NET_MAX_QUEUED_DATAGRAMS = 8192;
constexpr size_t NET_MAX_QUEUED_DATAGRAM_BYTES = 1u << 20;
// A peer thread writes the TCP frames it takes from its queue in writes of
// about this size: one call for many small frames, a bounded copy for many.
constexpr size_t NET_BATCH_BYTES = 64u << 10;
// Datagrams a peer thread gathers for one system call: a frame's updates
// for one player, as a rule, leave together.
constexpr int NET_UDP_BATCH = 64;
// How long a peer's thread keeps writing already queued messages after the
// peer was dropped for a reason it must hear (a kick, a refused version).
constexpr Uint32 NET_CLOSE_FLUSH_MS = 1000;
// How long the listening thread waits for the slot of a peer it dropped to
// make room for a newcomer; its thread notices the drop within about 10 ms.
constexpr Uint32 NET_MAKE_ROOM_WAIT_MS = 500;
// A peer not yet admitted gives its slot to a newcomer only once it has
// been connected this long. An honest client's handshake (the UDP set-up,
// its version, its name and its request to join) is a few round trips,
// well under a second even on a slow or loaded link; one that takes longer
// than this is not about to join.
constexpr Uint32 NET_HANDSHAKE_GRACE_MS = 3000;

// Why the transport dropped a peer, where the application may tell its
// user (cNetwork::GetDropReason).
enum eNetDropReason
{
    NET_DROP_OTHER = 0,  // any other reason, or none yet
    NET_DROP_FLOODED = 1 // it sent more than the receive queue holds
};

// One queued message.
struct sMessage
{
    short Header = 0;
    cSerializer Serializer;  // the payload
    bool UDP = false;        // to go by UDP when the link allows
};

// One message queued for writing: its whole frame, head included. Framed
// once and shared by every peer a broadcast goes to, so a server frame that
// sends an update to every player copies its bytes once, not once a player.
struct sOutMessage
{
    std::shared_ptr<const std::vector<char>> pFrame;  // never null
    bool UDP = false;                                 // to go by UDP when the link allows
    // The unwritten end of a TCP frame whose start a sender wrote itself:
    // the frame was counted as sent then.
    bool Rest = false;
};

struct sNetworkStats
{
    Uint32 MessagesRecieved = 0;
    Uint32 MessagesSent = 0;
    float AvgRecvSize = 0;  // running mean of frame sizes (payload + 4)
    float AvgSentSize = 0;
    // Datagrams of peers with a UDP link dropped because their message
    // kind is not taken by UDP (see cNetwork::SetUDPFilter).
    Uint32 UDPRefused = 0;
};

class cNetwork;

// One slot of the peer table. Slots live in a fixed array for the whole
// life of the transport, so threads may keep their address.
struct sPeer
{
    sPeer() : Socket(Proto_TCP) {}
    sPeer(const sPeer&) = delete;
    sPeer& operator=(const sPeer&) = delete;

    // Guard of RecvMessageQueue. Lock waits until it can take it.
    void Lock();
    void Unlock();
    bool Locked() const { return m_Locked.load(); }

    // Slot life: Free -> Connected -> Closing (dropped; its thread writes
    // what must still be heard, then closes) -> Free.
    enum eState
    {
        STATE_FREE,
        STATE_CONNECTED,
        STATE_CLOSING
    };

    std::atomic<bool> m_Locked{false};  // mirrors m_RecvMutex being held
    std::mutex m_RecvMutex;             // guards RecvMessageQueue and its counts

    // Opened by the listening thread or Connect before the slot's thread
    // starts; from then on only that thread reads, writes and closes it
    // (the close also holds cNetwork::m_TableMutex).
    cSocket Socket;
    // Guarded by cNetwork::m_TableMutex. Stays set after the thread ended
    // until JoinEndedPeers, the next user of the slot, Resize or the destructor joins it.
    SDL_Thread* pThread = nullptr;

    // Guards SendMessageQueue, SendBytes, DirectFd and Writing; never held
    // across a write (a sender writing to the socket itself sets Writing).
    std::mutex m_SendMutex;
    // Guarded by m_SendMutex. Taken whole by swapping with the thread's own
    // vector, so both keep their storage and steady traffic allocates none.
    std::vector<sOutMessage> SendMessageQueue;
    size_t SendBytes = 0;  // guarded by m_SendMutex
    // Guarded by m_SendMutex. The socket's descriptor while the slot's thread
    // runs its loop, -1 otherwise: a sender finding nothing of the slot's
    // waiting to be written writes its frame on it at once, without waiting.
    // The thread ends its loop only while nobody else is Writing.
    int DirectFd = -1;
    // Guarded by m_SendMutex: the slot's thread, or the thread releasing
    // held wakes (cNetwork::WriteHeldDatagrams), is writing messages it took
    // from the queue, so later ones queue behind them.
    bool Writing = false;
    std::deque<sMessage> RecvMessageQueue;  // guarded by Lock/Unlock
    // Guarded by Lock/Unlock: what RecvMessageQueue holds, as payload bytes
    // of TCP messages, and count and payload bytes of datagrams.
    size_t RecvBytes = 0;
    size_t RecvDatagrams = 0;
    size_t RecvDatagramBytes = 0;
    bool RecvFullLogged = false;  // guarded by Lock/Unlock
    // Empties RecvMessageQueue and its counts (Lock held).
    void ClearRecv();

    std::atomic<Sint32> UDPID{0};           // set by the listening thread, read by the UDP thread
    std::atomic<bool> TCPThread{false};     // the peer thread is to run
    std::atomic<bool> UDPConnected{false};  // the UDP channel is bound to the other side
    // The address bound to the slot's UDP channel, packed by PackUDPAddr; 0
    // while none is. Changed with the binding, under cNetwork::m_UDPMutex;
    // read without it by whoever writes the slot a datagram, so that no
    // sender waits for another's system call.
    std::atomic<Uint64> UDPAddr{0};
    std::atomic<Sint8> UDPStatus{0};  // 1 while the UDP answer is awaited
    // The application took the peer in for good (cNetwork::Admit): it no
    // longer counts against its address's newcomers. Reset by StartPeer.
    std::atomic<bool> Admitted{false};
    // GetTime when the present connection was accepted; set by StartPeer.
    std::atomic<Uint32> AcceptTime{0};
    // Malformed or unexpected frames of the present connection (BadFrame).
    std::atomic<Uint32> BadFrames{0};
    // eNetDropReason of the present connection, set before it is dropped.
    std::atomic<int> DropReason{NET_DROP_OTHER};
    std::atomic<Uint32> ThreadID{0};  // SDL id of the slot's thread, set by that thread
    // Wakes the slot's thread: signalled when a message is queued while the
    // thread sleeps, and when it is to end. Made by the slot's first
    // StartPeer (under cNetwork::m_TableMutex), closed by the destructor.
    std::atomic<int> WakeFd{-1};
    // Set by the slot's thread before it looks at its send queue a last time
    // and sleeps; the first thread that queues a message and finds it set
    // clears it and signals WakeFd, so a frame's many messages cost one
    // signal. A busy thread is not signalled: it looks at the queue anyway.
    std::atomic<bool> Sleeping{false};
    // A message was queued while wakes were held (cNetwork::HoldWakes): the
    // release wakes this slot's thread.
    std::atomic<bool> WakeHeld{false};

    // Guarded by cNetwork::m_TableMutex (atomic so that IsConnected may
    // read it without the lock).
    std::atomic<int> State{STATE_FREE};
    // Guarded by cNetwork::m_TableMutex (atomic so that a delivery may look
    // at it between messages without the lock): bumped each time the slot
    // takes a new connection, so work taken for one connection never
    // reaches the next.
    std::atomic<Uint32> Generation{0};
    // Guarded by cNetwork::m_TableMutex: Connected is due or running for
    // this slot (from before Ready is queued); a disconnection meanwhile is
    // reported when it returns, never before.
    bool Announcing = false;
    bool DisconnectPending = false;
    // Guarded by cNetwork::m_TableMutex: the slot was dropped because its
    // link broke, so nothing more can be written to it.
    bool LinkBroken = false;

    cNetwork* pNetwork = nullptr;  // set once at construction
    int Index = 0;                 // set once at construction
};

// Message transport: the peer table, framing, per-peer queues and the
// listening, peer and UDP threads.
class cNetwork
{
public:
    // Size of one UDP frame, head included.
    static const int m_UDPSize = NET_UDP_SIZE;

    cNetwork();
    ~cNetwork();
    cNetwork(const cNetwork&) = delete;
    cNetwork& operator=(const cNetwork&) = delete;

    bool Listen(cApplication* Link, Uint16 ListenPort, short MaxPlayers);
    bool Connect(cApplication* Link, const char* IP, Uint16 Port);
    // As Connect, with a TCP socket that the caller connected itself (so
    // that it may give up waiting for the connection); its handle is taken.
    // Name is how log lines call the server (the address the user gave).
    bool Adopt(cApplication* Link, cSocket& Connected, const std::string& Name = std::string());
    void Resize(short n);
    void StopListen(bool block);

    // pConnections ties the message to connections: when given, it holds
    // for every slot index the connection (GetConnection) that may receive
    // it, and a slot that holds another one, or whose entry is 0, gets
    // nothing. So a message meant for a peer that has left never reaches
    // the next peer in its slot.
    bool SendData(const cSerializer& Data, short Header, int to_who, bool UDP, bool Blocking,
                  const Uint32* pConnections = nullptr);
    // While held, messages are queued, never written by their sender, and
    // queuing wakes no peer thread; after the release each one that got a
    // message meanwhile is woken, once. A sender of many messages
    // in one go (a server frame) holds them, so that it is not slowed by
    // the threads it would wake while it still works; its messages leave
    // when it is done. The release signals only the UDP thread, which wakes
    // the peers: waking a thread costs a system call, and tens of them were
    // most of a frame's work. Called by one thread, in pairs.
    void HoldWakes(bool Hold);
    void ProcessMsgQueue(long Client);
    void Disconnect(int Who);

    bool IsSocket(int i) const;
    bool IsConnected(int i) const;
    // The slot's socket. Its handle belongs to the slot's thread; other
    // threads should only ask it for the remote address.
    cSocket& operator[](int i) { return m_Peers[i].Socket; }
    cSocket& GetUDPSocket() { return m_UDP; }
    // One datagram straight from the UDP socket to To (the answer to a
    // sender that holds no slot); false when it could not be sent.
    bool SendTo(const cSerializer& Data, short Header, const IPaddress& To);
    void ProcessWhenRecieved(bool b) { m_bProcessWhenRecieved = b; }

    int GetNumPeers() const { return m_NumPeers.load(); }
    // The connection slot i holds now: a number that changes with each
    // peer placed in the slot (0 for a slot never used).
    Uint32 GetConnection(int i) const;
    // The IPv4 address (network byte order) of slot i's peer, 0 when none.
    Uint32 GetRemoteHost(int i) const;
    // Why slot i's present or last connection was dropped (eNetDropReason);
    // set before the application hears of the drop.
    int GetDropReason(int i) const;

    // Which messages a peer with a UDP link may send by UDP; a datagram of
    // any other kind is dropped and counted (UDPRefused), as anyone can
    // forge the source of a datagram. Without a filter every kind is taken.
    // Set before listening.
    using UDPFilter = bool (*)(short Header, const char* pPayload, size_t Length);
    void SetUDPFilter(UDPFilter Filter) { m_UDPFilter = Filter; }
    // At most PerAddress connections from one address that the application
    // has not admitted (in set-up, or not yet taken in by it); further
    // connections from that address are closed at once. 0: no limit.
    void LimitNewcomers(int PerAddress) { m_NewcomersPerAddress = PerAddress; }
    // At most PerAddress slots for the peers of one address, admitted or
    // not; a further connection from it is refused as a full table refuses
    // one (ServerFull). 0: no limit. Applies to connections that arrive from
    // then on.
    void LimitSlotsPerAddress(int PerAddress) { m_SlotsPerAddress = PerAddress; }
    // With the table full, a newcomer takes the slot of a peer that the
    // application has not admitted and that has been connected for longer
    // than GraceMs (or whose other side has closed its connection already):
    // the oldest one of the address that has the most
    // unadmitted peers, when that address has more of them than the
    // newcomer's. So connections that never join cannot keep anybody out,
    // and one still in its handshake is not pushed out by the next; only
    // admitted peers make the table full. A newcomer whose address holds
    // its whole share of slots (LimitSlotsPerAddress) takes, table full or
    // not, only such a slot of its own address. Off by default.
    void MakeRoomForNewcomers(bool On, Uint32 GraceMs = NET_HANDSHAKE_GRACE_MS)
    {
        m_MakeRoomGraceMs = GraceMs;
        m_MakeRoom = On;
    }
    // The application has taken slot i's present peer in for good.
    void Admit(int i);
    // Counts a malformed or unexpected frame of slot Who's peer; at
    // NET_MAX_BAD_FRAMES the peer is dropped (true then). A message that
    // ProcessMsgQueue is handing over and that came by UDP is not counted:
    // its sender may be forged.
    bool BadFrame(int Who);
    sNetworkStats GetStats() const;
    // Frames longer than this are refused by the receiving side and their
    // sender dropped; the default accepts every frame that can be encoded.
    void SetMaxRecvPayload(Uint32 Max) { m_MaxRecvPayload = Max; }

private:
    static int ListenThread(void* pData);
    static int PeerThread(void* pData);
    static int UDPThread(void* pData);

    void ListenLoop();
    void PeerLoop(sPeer& Peer);
    void UDPLoop();

    // The connecting side's set-up before its one slot is filled: drops
    // what it had and stops listening. False without an application.
    bool BeginConnect(cApplication* Link);
    // How log lines call slot i's peer: a listening side's peers by their
    // slot, a connecting side's one server by the name it connected to.
    std::string PeerLabel(int i) const;
    // Places an accepted TCP handle in slot i and starts its thread.
    bool StartPeer(int i, cSocket& From);
    // Drops every slot from First on, then joins their threads.
    void DropAndJoinPeers(int First);
    // Joins the threads of slots that have been freed since, so that their
    // stacks go back to the system while the slots stay empty.
    void JoinEndedPeers();
    // One slot waiting for its UDP answer (listening thread only).
    struct sSetup
    {
        int Slot = 0;
        Uint32 Connection = 0;  // the slot's connection when it began
        Uint32 Start = 0;       // GetTime of the set-up request
        Uint32 LastProbe = 0;   // GetTime of the last probe
        bool Announce = false;  // a new slot: Connected follows the answer
    };
    // Sends the UDP set-up to slot Slot; its answer is awaited by
    // ServiceSetups, beside every other newcomer's. Announce: the slot is
    // new, and Connected follows the answer.
    void BeginUDPSetup(int Slot, bool Announce);
    // Probes the slots that wait for their UDP answer, drops those that
    // waited too long and announces those that answered.
    void ServiceSetups();
    // Drops every slot still waiting for its answer (listening stops).
    void AbandonSetups();
    // The peer accepted into Spare comes from an address that already has
    // its share of newcomers.
    bool TooManyNewcomers(const cSocket& Spare);
    // Slots held by the peers of Host, when Host holds its whole share of
    // them (LimitSlotsPerAddress); 0 otherwise.
    int SlotsAtCap(Uint32 Host);
    // A newcomer from Host arrives and the table is full (or, OwnOnly, Host
    // holds its share of slots): drops the peer that MakeRoomForNewcomers
    // names, if any (OwnOnly: only one of Host's own), and waits until its
    // slot is free. The slot, or -1 when nobody gives way (listening
    // thread only).
    int MakeRoomFor(Uint32 Host, bool OwnOnly);
    // A new UDP socket (after listening again, on another port) knows none
    // of the peers already connected: each gets the UDP set-up again, so
    // its link keeps working on the new port.
    void RedoUDPSetups();
    // Connected for a slot still connected: Begin marks it announcing (a
    // drop from then on is held back), Finish calls Connected, then reports
    // a drop that came meanwhile.
    bool BeginAnnounce(int Slot);
    void FinishAnnounce(int Slot);
    // The second half of FinishAnnounce: the end of announcing, and the
    // report of a drop that came meanwhile.
    void EndAnnounce(int Slot);
    // Marks slot Who dropped and reports it once. When the link still
    // works, its thread writes what is queued before closing.
    void DropPeer(int Who, bool LinkBroken);
    void FinishPeer(sPeer& Peer);
    bool QueueRecv(sPeer& Peer, sMessage& Msg, bool FromUDP);
    void HandleControl(sPeer& Peer, short Header, cSerializer& Data);
    void HandleUDPSetupAnswer(cSerializer& Data, const IPaddress& From);
    // Clears a thread handle under Guard and waits for that thread.
    static void TakeAndJoin(std::mutex& Guard, SDL_Thread*& pHandle);
    bool StartUDPThread();
    void StopUDPThread();
    void CountRecv(Uint32 FrameSize);
    void CountSent(Uint32 FrameSize);
    // Frames frames of Bytes bytes in all, written in one go.
    void CountSent(Uint32 Frames, size_t Bytes);
    // Writes one whole frame to the slot now; by UDP when asked and the link
    // is up at this moment. NET_UDP_TOO_LONG refuses an oversized datagram.
    int WriteFrame(sPeer& Peer, const char* pFrame, size_t Size, bool UDP);
    // Writes datagrams, in order, to the packed address Addr, without any
    // lock: returns how many were taken, or -1 when the UDP socket is
    // closed (the caller sends by TCP); a failed write gives OTHER_ERROR.
    int WriteDatagrams(sPeer& Peer, Uint64 Addr, const sDatagram* pGrams, int Count, bool Wait, int* pError);
    // Channel bindings with the senders' copy of them (m_UDPMutex held).
    void BindChannel(int Slot, const IPaddress& Addr);
    void UnbindChannel(int Slot);
    // After m_UDP was opened, and before it is closed (m_UDPMutex held):
    // points m_UDPSendFd at the new socket, or away from the old one.
    void UDPOpened();
    void CloseUDP();
    // Writes a framed message to slot Who: at once when nothing of the
    // slot's waits to be written and wakes are not held (what the socket
    // does not take now is queued), queued for the slot's thread otherwise,
    // and whole from the slot's own thread when Blocking. False when the
    // slot was dropped.
    // Connection: the slot's connection the frame is for, 0 for any.
    bool SendFrame(int Who, const std::shared_ptr<const std::vector<char>>& pFrame, bool UDP, bool Blocking,
                   Uint32 Connection = 0);
    // The bytes of the frame written at once, without waiting, by the
    // thread that sends it (Peer.Writing set by it, nothing queued before
    // the frame; Fd is the slot's DirectFd).
    size_t WriteNow(sPeer& Peer, int Fd, const std::vector<char>& Frame, bool ByUDP);
    // Writes messages taken from Peer's queue, in order: consecutive TCP
    // frames in writes of about NET_BATCH_BYTES, a datagram after the TCP
    // frames before it. False (logged) when the link failed.
    bool WriteTaken(sPeer& Peer, const std::vector<sOutMessage>& Taken, std::vector<char>& Batch);
    // Writes what each peer got while wakes were held, or wakes its thread
    // to write it.
    void WakeHeldPeers();
    // A queue of datagrams only is written here, without waking the slot's
    // thread: a wake-up costs more than the write. False when the queue is
    // the thread's to write (TCP frames in it, another writer, no link).
    bool WriteHeldDatagrams(sPeer& Peer);
    // Stops the slot's thread (TCPThread cleared) or the UDP thread
    // (m_Listening and m_UDPListening cleared) waiting, so it sees the change.
    static void WakePeer(sPeer& Peer);
    void WakeUDPThread();
    Sint32 NewUDPID();

    // Atomics below: written by the thread that starts or stops the
    // transport (Listen, Connect, StopListen), read by every network thread.
    std::atomic<cApplication*> m_pAppLink{nullptr};
    // This transport accepts connections (the server), so link control
    // headers arriving on its peers are never meant for it.
    std::atomic<bool> m_ListeningSide{false};
    std::atomic<Uint16> m_ListenPort{0};
    std::atomic<Uint16> m_UDPListenPort{0};
    cSocket m_Listen;  // used only by the listening thread while it runs
    cSocket m_Admin;   // never opened
    // Handle, bindings and receives guarded by m_UDPMutex; sends go through
    // m_UDPSendFd without it.
    cSocket m_UDP;
    // Stays open, under the same number, for the transport's whole life: a
    // duplicate of m_UDP's descriptor while that is open (UDPOpened), of
    // /dev/null otherwise (CloseUDP), switched atomically by dup2. A sender
    // that read a peer's address just before the socket closed thus fails
    // (ENOTSOCK) instead of writing to a reused descriptor.
    const int m_UDPSendFd;
    // m_UDPSendFd reaches the open m_UDP; where SDL_net hides the socket's
    // descriptor, datagrams go through SDL_net under m_UDPMutex instead.
    std::atomic<bool> m_UDPSendDirect{false};
    sPeer m_Peers[NET_MAX_PEERS];
    std::atomic<int> m_NumPeers{0};         // table size; changed under m_TableMutex
    [[maybe_unused]] bool m_UseUDP = true;  // peers always get UDP links
    std::atomic<bool> m_bProcessWhenRecieved{false};
    std::atomic<bool> m_HoldWakes{false};  // set and cleared by HoldWakes, read by every sender
    std::atomic<bool> m_WakesDue{false};   // set by HoldWakes, taken by the UDP thread
    std::atomic<bool> m_PeerEnded{false};  // a slot's thread made its last touch; JoinEndedPeers clears it
    std::atomic<bool> m_Listening{false};
    std::atomic<bool> m_UDPListening{false};
    // Guarded by m_ThreadMutex. The listening thread is joined outside it
    // (it may start the UDP thread); the UDP thread, which never takes it,
    // is joined under it.
    SDL_Thread* m_pListenThread = nullptr;
    [[maybe_unused]] SDL_Thread* m_pAdminThread = nullptr;  // never started
    SDL_Thread* m_pUDPThread = nullptr;
    std::atomic<short> m_LThreadStatus{0};
    std::atomic<bool> m_UDPThreadRunning{false};  // the UDP thread has not yet finished
    const int m_UDPWakeFd;                        // wakes the UDP thread; made and closed with the transport
    [[maybe_unused]] short m_AThreadStatus = 0;
    std::atomic<Uint32> m_MaxRecvPayload{NET_MAX_PAYLOAD};
    std::atomic<UDPFilter> m_UDPFilter{nullptr};
    std::atomic<int> m_NewcomersPerAddress{0};
    std::atomic<int> m_SlotsPerAddress{0};
    std::atomic<bool> m_MakeRoom{false};
    std::atomic<Uint32> m_MakeRoomGraceMs{NET_HANDSHAKE_GRACE_MS};
    // The connecting side's name of its server (see Adopt). Written by
    // Connect and Adopt only once BeginConnect has joined every slot's
    // thread, before the new one starts; read by that thread and senders.
    std::string m_ServerName;
    std::vector<sSetup> m_Setups;  // listening thread only

    mutable std::mutex m_StatsMutex;  // guards m_Stats
    sNetworkStats m_Stats;

    // Guards every slot's State, Generation, Announcing, DisconnectPending,
    // LinkBroken, pThread, the closing of slot sockets and m_NumPeers.
    // Never held while the application is called or a thread is joined.
    mutable std::mutex m_TableMutex;
    // Serialises the claiming of slots (joining a slot's old thread and
    // starting its new one) against the joining of slot threads by Connect,
    // Resize and the destructor; never held by peer threads, so joining
    // under it cannot deadlock, and never while the application is called.
    std::mutex m_SlotMutex;
    std::mutex m_UDPMutex;     // guards m_UDP's opening, closing, bindings and receives
    std::mutex m_ThreadMutex;  // guards m_pListenThread and m_pUDPThread
    // Lock order, where two are held: m_SlotMutex, then m_TableMutex, then
    // a slot's queue lock or m_UDPMutex; m_ThreadMutex, then m_UDPMutex; a
    // slot's send lock, then m_UDPMutex; m_StatsMutex last.
};

#endif
