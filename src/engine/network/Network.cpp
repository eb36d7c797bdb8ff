// The transport's peer table: starting and stopping, slots and their
// life, sending, the receive queues and their delivery.
#include "Network.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "framework/Application.h"
#include "framework/Logger.h"
#include "framework/Util.h"
#include "network/NetworkDetail.h"

using NetDetail::NET_UDP_TOO_LONG;

void sPeer::Lock()
{
    m_RecvMutex.lock();
    m_Locked = true;
}

void sPeer::Unlock()
{
    m_Locked = false;
    m_RecvMutex.unlock();
}

cNetwork::cNetwork()
    : m_Listen(Proto_TCP), m_Admin(Proto_TCP), m_UDP(Proto_UDP), m_UDPSendFd(open("/dev/null", O_RDWR | O_CLOEXEC)),
      m_UDPWakeFd(MakeWakeFd())
{
    for (int i = 0; i < NET_MAX_PEERS; ++i)
    {
        m_Peers[i].pNetwork = this;
        m_Peers[i].Index = i;
    }
}

cNetwork::~cNetwork()
{
    // Listening first, so nobody new arrives while the slots are emptied.
    // Joined outside m_ThreadMutex: the listening thread may need it to
    // restart the UDP thread.
    m_Listening = false;
    TakeAndJoin(m_ThreadMutex, m_pListenThread);
    DropAndJoinPeers(0);
    // Peer threads may start the UDP thread, so it stops after them.
    m_UDPListening = false;
    WakeUDPThread();
    StopUDPThread();
    m_Listen.Close();
    m_Admin.Close();
    // Every thread has been joined, so nobody waits on or signals these.
    for (sPeer& Peer : m_Peers)
        if (Peer.WakeFd >= 0)
            close(Peer.WakeFd);
    if (m_UDPWakeFd >= 0)
        close(m_UDPWakeFd);
    if (m_UDPSendFd >= 0)
        close(m_UDPSendFd);
}

void cNetwork::WakePeer(sPeer& Peer)
{
    Wake(Peer.WakeFd);
}

void cNetwork::WakeUDPThread()
{
    Wake(m_UDPWakeFd);
}

// ---------------------------------------------------------------------------
// Set-up and teardown

bool cNetwork::Listen(cApplication* Link, Uint16 ListenPort, short MaxPlayers)
{
    if (!Link)
    {
        g_Logger.LogLine("FATAL ERROR, NO LINK TO cApplication IN cNetwork!!\n");
        return false;
    }
    Resize(MaxPlayers);
    m_pAppLink = Link;
    m_ListenPort = ListenPort;
    m_UDPListenPort = ListenPort;
    StopListen(true);
    m_ListeningSide = true;
    m_Listening = true;
    m_LThreadStatus = 0;
    {
        std::lock_guard<std::mutex> Lock(m_ThreadMutex);
        m_pListenThread = SDL_CreateThread(ListenThread, this);
        if (!m_pListenThread)
        {
            m_Listening = false;
            WakeUDPThread();
            return false;
        }
    }
    while (m_LThreadStatus == 0)
        SDL_Delay(10);
    return m_LThreadStatus == 1;
}

bool cNetwork::Connect(cApplication* Link, const char* IP, Uint16 Port)
{
    if (!BeginConnect(Link))
        return false;
    m_ServerName = std::string(IP ? IP : "") + ":" + std::to_string(Port);
    cSocket Sock(Proto_TCP);
    SocketReturn Result = Sock.Connect(IP, Port);
    if (Result != SUCCESS_CALL && Result != WOULD_BLOCK)
        return false;
    std::lock_guard<std::mutex> Lock(m_SlotMutex);
    return StartPeer(0, Sock);
}

bool cNetwork::Adopt(cApplication* Link, cSocket& Connected, const std::string& Name)
{
    if (!BeginConnect(Link))
        return false;
    m_ServerName = Name;
    std::lock_guard<std::mutex> Lock(m_SlotMutex);
    return StartPeer(0, Connected);
}

std::string cNetwork::PeerLabel(int i) const
{
    if (m_ListeningSide || m_ServerName.empty())
        return "Client #" + std::to_string(i);
    return "Server " + m_ServerName;
}

int cNetwork::GetDropReason(int i) const
{
    if (i < 0 || i >= NET_MAX_PEERS)
        return NET_DROP_OTHER;
    return m_Peers[i].DropReason.load();
}

bool cNetwork::BeginConnect(cApplication* Link)
{
    if (!Link)
    {
        g_Logger.LogLine("FATAL ERROR, NO LINK TO cApplication IN cNetwork!!\n");
        return false;
    }
    m_pAppLink = Link;
    // An earlier link's thread could still start a UDP thread, so it ends
    // before the UDP side is reset.
    DropAndJoinPeers(0);
    m_ListeningSide = false;
    StopListen(true);
    Resize(1);
    return true;
}

void cNetwork::Resize(short n)
{
    int Size = n < 0 ? 0 : n;
    if (Size > NET_MAX_PEERS)
    {
        g_Logger.LogLine("Cannot serve ", Size, " peers, only ", NET_MAX_PEERS, " can have UDP links; the table holds ",
                         NET_MAX_PEERS, "\n");
        Size = NET_MAX_PEERS;
    }
    {
        // Slots beyond the new size are never claimed again from here on.
        std::lock_guard<std::mutex> Lock(m_TableMutex);
        m_NumPeers = Size;
    }
    // The memory of the slots stays; their threads must be gone before the
    // table could hand them out again.
    DropAndJoinPeers(Size);
}

void cNetwork::StopListen(bool block)
{
    m_Listening = false;
    if (block)
        TakeAndJoin(m_ThreadMutex, m_pListenThread);
    m_UDPListening = false;
    WakeUDPThread();
    if (block)
        StopUDPThread();
}

void cNetwork::TakeAndJoin(std::mutex& Guard, SDL_Thread*& pHandle)
{
    // Taken under its guard, joined outside it: the thread may need the
    // guard to finish.
    SDL_Thread* pThread;
    {
        std::lock_guard<std::mutex> Lock(Guard);
        pThread = pHandle;
        pHandle = nullptr;
    }
    if (pThread)
        SDL_WaitThread(pThread, nullptr);
}

bool cNetwork::StartUDPThread()
{
    std::lock_guard<std::mutex> Lock(m_ThreadMutex);
    if (m_pUDPThread)
    {
        // A repeated set-up keeps the one UDP thread.
        if (m_UDPThreadRunning)
            return true;
        SDL_WaitThread(m_pUDPThread, nullptr);
        m_pUDPThread = nullptr;
    }
    m_UDPThreadRunning = true;
    m_pUDPThread = SDL_CreateThread(UDPThread, this);
    if (!m_pUDPThread)
    {
        m_UDPThreadRunning = false;
        return false;
    }
    return true;
}

void cNetwork::StopUDPThread()
{
    std::lock_guard<std::mutex> Lock(m_ThreadMutex);
    if (m_pUDPThread)
    {
        SDL_WaitThread(m_pUDPThread, nullptr);
        m_pUDPThread = nullptr;
    }
    std::lock_guard<std::mutex> ULock(m_UDPMutex);
    CloseUDP();
}

namespace
{
// A bound address as one word, so that senders read it without a lock;
// never 0.
Uint64 PackUDPAddr(const IPaddress& Addr)
{
    return (Uint64{1} << 48) | (static_cast<Uint64>(Addr.host) << 16) | Addr.port;
}

// Set while this thread hands the application a message that came by UDP
// (see BadFrame).
thread_local bool t_DeliveringDatagram = false;
}  // namespace

void cNetwork::BindChannel(int Slot, const IPaddress& Addr)
{
    m_UDP.Unbind(Slot);
    IPaddress Copy = Addr;
    bool Bound = m_UDP.Bind(Copy, Slot) >= 0;
    m_Peers[Slot].UDPAddr = Bound ? PackUDPAddr(Addr) : 0;
}

void cNetwork::UnbindChannel(int Slot)
{
    m_Peers[Slot].UDPAddr = 0;
    m_UDP.Unbind(Slot);
}

void cNetwork::UDPOpened()
{
    int Fd = m_UDP.GetUDPDescriptor();
    m_UDPSendDirect = Fd >= 0 && m_UDPSendFd >= 0 && dup2(Fd, m_UDPSendFd) >= 0;
}

void cNetwork::CloseUDP()
{
    // The new socket, if one opens, knows none of the bindings.
    for (sPeer& Peer : m_Peers)
        Peer.UDPAddr = 0;
    m_UDPSendDirect = false;
    int Null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (Null >= 0)
    {
        // The old socket must close now, so that its port can be used again.
        if (m_UDPSendFd >= 0)
            dup2(Null, m_UDPSendFd);
        close(Null);
    }
    m_UDP.Close();
}

void cNetwork::DropAndJoinPeers(int First)
{
    // Dropped without any lock held, as the application is called back.
    for (int i = First; i < NET_MAX_PEERS; ++i)
        DropPeer(i, false);
    std::lock_guard<std::mutex> Lock(m_SlotMutex);
    for (int i = First; i < NET_MAX_PEERS; ++i)
        TakeAndJoin(m_TableMutex, m_Peers[i].pThread);
}

bool cNetwork::StartPeer(int i, cSocket& From)
{
    sPeer& Peer = m_Peers[i];
    SDL_Thread* pOld;
    {
        std::lock_guard<std::mutex> Lock(m_TableMutex);
        if (Peer.State != sPeer::STATE_FREE)
            return false;
        pOld = Peer.pThread;
        Peer.pThread = nullptr;
    }
    // The slot is free, so its previous thread has made its last touch of
    // it; joining here guarantees that it never sees the new connection.
    if (pOld)
        SDL_WaitThread(pOld, nullptr);
    {
        std::lock_guard<std::mutex> Lock(m_UDPMutex);
        UnbindChannel(i);
    }
    std::lock_guard<std::mutex> Lock(m_TableMutex);
    if (i >= m_NumPeers || Peer.State != sPeer::STATE_FREE)
        return false;
    From.GiveTCPSocket(Peer.Socket);
    ++Peer.Generation;
    Peer.Announcing = false;
    Peer.DisconnectPending = false;
    Peer.LinkBroken = false;
    Peer.UDPID = 0;
    Peer.UDPConnected = false;
    Peer.UDPStatus = 0;
    Peer.Admitted = false;
    Peer.AcceptTime = GetTime();
    Peer.BadFrames = 0;
    Peer.DropReason = NET_DROP_OTHER;
    Peer.ThreadID = 0;
    if (Peer.WakeFd < 0)
        Peer.WakeFd = MakeWakeFd();
    Peer.TCPThread = true;
    {
        std::lock_guard<std::mutex> SLock(Peer.m_SendMutex);
        Peer.SendMessageQueue.clear();
        Peer.SendBytes = 0;
    }
    Peer.Lock();
    Peer.ClearRecv();
    Peer.Unlock();
    Peer.State = sPeer::STATE_CONNECTED;
    Peer.pThread = SDL_CreateThread(PeerThread, &Peer);
    if (!Peer.pThread)
    {
        Peer.Socket.Close();
        Peer.TCPThread = false;
        Peer.State = sPeer::STATE_FREE;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Dropping peers

void cNetwork::Disconnect(int Who)
{
    if (Who < 0)
    {
        m_UDPListening = false;
        WakeUDPThread();
        for (int i = 0; i < m_NumPeers; ++i)
            DropPeer(i, false);
        return;
    }
    if (Who >= m_NumPeers)
        return;
    DropPeer(Who, false);
}

void cNetwork::DropPeer(int Who, bool LinkBroken)
{
    if (Who < 0 || Who >= NET_MAX_PEERS)
        return;
    sPeer& Peer = m_Peers[Who];
    bool Report;
    {
        std::lock_guard<std::mutex> Lock(m_TableMutex);
        if (Peer.State != sPeer::STATE_CONNECTED)
            return;
        // The socket stays open: only the slot's own thread closes it, after
        // it has stopped using it.
        Peer.State = sPeer::STATE_CLOSING;
        Peer.LinkBroken = LinkBroken;
        Peer.TCPThread = false;
        WakePeer(Peer);
        Peer.UDPConnected = false;
        Peer.UDPStatus = 0;
        Report = !Peer.Announcing;
        if (!Report)
            Peer.DisconnectPending = true;
    }
    {
        std::lock_guard<std::mutex> Lock(m_UDPMutex);
        UnbindChannel(Who);
    }
    Peer.Lock();
    Peer.ClearRecv();
    Peer.Unlock();
    if (LinkBroken)
    {
        std::lock_guard<std::mutex> Lock(Peer.m_SendMutex);
        Peer.SendMessageQueue.clear();
        Peer.SendBytes = 0;
    }
    cApplication* pApp = m_pAppLink;
    if (Report && pApp)
        pApp->Disconnect(Who);
}

void cNetwork::FinishPeer(sPeer& Peer)
{
    bool Flush;
    {
        std::lock_guard<std::mutex> Lock(m_TableMutex);
        Flush = !Peer.LinkBroken;
    }
    // A peer dropped for a reason it must hear (a kick, a refused version)
    // still gets what was queued for it, within a short bound. The UDP link
    // is already gone, so everything goes by TCP.
    Uint32 Deadline = GetTime() + NET_CLOSE_FLUSH_MS;
    std::vector<sOutMessage> Pending;
    while (Flush && static_cast<Sint32>(Deadline - GetTime()) > 0)
    {
        {
            std::lock_guard<std::mutex> Lock(Peer.m_SendMutex);
            Pending.swap(Peer.SendMessageQueue);
            Peer.SendBytes = 0;
        }
        if (Pending.empty())
            break;
        for (const sOutMessage& Msg : Pending)
        {
            const std::vector<char>& Frame = *Msg.pFrame;
            if (Peer.Socket.Send(Frame.data(), static_cast<int>(Frame.size()), nullptr, 0, 0) != SUCCESS_CALL)
            {
                Flush = false;
                break;
            }
            if (!Msg.Rest)
                CountSent(static_cast<Uint32>(Frame.size()));
            if (static_cast<Sint32>(Deadline - GetTime()) <= 0)
                break;
        }
        Pending.clear();
    }
    {
        std::lock_guard<std::mutex> Lock(m_TableMutex);
        Peer.Socket.Close();
        {
            // Its storage too: the slot may stay empty for a long time.
            std::lock_guard<std::mutex> SLock(Peer.m_SendMutex);
            std::vector<sOutMessage>().swap(Peer.SendMessageQueue);
            Peer.SendBytes = 0;
        }
        // Last touch of the slot by this thread: from here on the slot may
        // be handed to a newcomer (after this thread is joined).
        Peer.State = sPeer::STATE_FREE;
        m_PeerEnded = true;
    }
}

void cNetwork::JoinEndedPeers()
{
    if (!m_PeerEnded.load() || !m_PeerEnded.exchange(false))
        return;
    for (int i = 0; i < NET_MAX_PEERS; ++i)
    {
        SDL_Thread* pThread = nullptr;
        {
            // Only a free slot's handle: its thread is past its last touch,
            // so whoever claims the slot next finds no thread to wait for.
            std::lock_guard<std::mutex> Lock(m_TableMutex);
            if (m_Peers[i].State == sPeer::STATE_FREE)
                std::swap(pThread, m_Peers[i].pThread);
        }
        if (pThread)
            SDL_WaitThread(pThread, nullptr);
    }
}

// ---------------------------------------------------------------------------
// Sending

int cNetwork::WriteFrame(sPeer& Peer, const char* pFrame, size_t Size, bool UDP)
{
    // The link may have gone since it was marked up (the UDP socket
    // reopened, the peer dropped): then the frame takes TCP.
    Uint64 Addr = UDP && Peer.UDPConnected ? Peer.UDPAddr.load() : 0;
    if (Addr && Size > static_cast<size_t>(m_UDPSize))
    {
        g_Logger.LogLine("Cannot send UDP package larger than ", static_cast<float>(m_UDPSize) / 1024.0f, " kb!\n");
        return NET_UDP_TOO_LONG;
    }
    if (Addr)
    {
        sDatagram Gram{pFrame, Size};
        int Error = SUCCESS_CALL;
        int Sent = WriteDatagrams(Peer, Addr, &Gram, 1, true, &Error);
        if (Sent == 1)
            return SUCCESS_CALL;
        if (Sent == 0)
            return Error;
    }
    SocketReturn Result = Peer.Socket.Send(pFrame, static_cast<int>(Size), nullptr, 0, 0);
    if (Result == SUCCESS_CALL || Result == WOULD_BLOCK)
        CountSent(static_cast<Uint32>(Size));
    return Result;
}

int cNetwork::WriteDatagrams(sPeer& Peer, Uint64 Addr, const sDatagram* pGrams, int Count, bool Wait, int* pError)
{
    *pError = SUCCESS_CALL;
    if (Count <= 0)
        return 0;
    int Sent;
    if (m_UDPSendDirect)
    {
        Sent =
            SendDatagrams(m_UDPSendFd, static_cast<Uint32>(Addr >> 16), static_cast<Uint16>(Addr), pGrams, Count, Wait);
        if (Sent < 0 && (errno == ENOTSOCK || errno == EBADF))
            return -1;  // the socket closed meanwhile
        if (Sent < 0)
        {
            printf("sendmmsg: %s\n", strerror(errno));
            *pError = OTHER_ERROR;
            return 0;
        }
    }
    else
    {
        // SDL_net's own send, one datagram at a time, under the lock that
        // keeps the socket and its bindings in place meanwhile.
        std::lock_guard<std::mutex> Lock(m_UDPMutex);
        if (!m_UDP.GetUDPSocket() || !m_UDP.GetBoundAddress(Peer.Index))
            return -1;
        for (Sent = 0; Sent < Count; ++Sent)
            if (m_UDP.SendUDP(pGrams[Sent].pData, static_cast<int>(pGrams[Sent].Size), Peer.Index) != SUCCESS_CALL)
            {
                *pError = OTHER_ERROR;
                break;
            }
    }
    size_t Bytes = 0;
    for (int k = 0; k < Sent; ++k)
        Bytes += pGrams[k].Size;
    CountSent(static_cast<Uint32>(Sent), Bytes);
    return Sent;
}

bool cNetwork::SendTo(const cSerializer& Data, short Header, const IPaddress& To)
{
    const Uint32 FrameSize = Data.GetLength() + NET_FRAME_HEAD;
    if (FrameSize > static_cast<Uint32>(m_UDPSize))
    {
        g_Logger.LogLine("Cannot send UDP package larger than ", static_cast<float>(m_UDPSize) / 1024.0f, " kb!\n");
        return false;
    }
    if (m_UDPSendDirect)
    {
        std::vector<char> Frame;
        if (!cSocket::AppendFrame(Frame, Data, Header))
            return false;
        sDatagram Gram{Frame.data(), Frame.size()};
        if (SendDatagrams(m_UDPSendFd, To.host, To.port, &Gram, 1, true) != 1)
            return false;
    }
    else
    {
        std::lock_guard<std::mutex> Lock(m_UDPMutex);
        if (!m_UDP.GetUDPSocket())
            return false;
        IPaddress Address = To;
        if (m_UDP.Send(Data, Header, reinterpret_cast<const char*>(&Address), 0, 1) != SUCCESS_CALL)
            return false;
    }
    CountSent(FrameSize);
    return true;
}

bool cNetwork::SendData(const cSerializer& Data, short Header, int to_who, bool UDP, bool Blocking,
                        const Uint32* pConnections)
{
    if (to_who >= 0 && !IsConnected(to_who))
    {
        // A peer that comes and goes at once leaves such lines behind: they
        // count as its own while its address is known.
        const Uint32 Host = to_who < NET_MAX_PEERS ? m_Peers[to_who].Socket.GetRemoteHost() : 0;
        g_Logger.LogFrom(Host, "Client #", to_who, " ain't connected\n");
        return false;
    }
    // Framed once, when somebody is to get it; a broadcast shares the bytes.
    std::shared_ptr<std::vector<char>> pFrame;
    for (int i = to_who < 0 ? 0 : to_who; i < (to_who < 0 ? m_NumPeers.load() : to_who + 1); ++i)
    {
        if (!IsConnected(i) || (pConnections && pConnections[i] != m_Peers[i].Generation))
        {
            if (to_who >= 0)
                return false;
            continue;
        }
        if (!pFrame)
        {
            // Truncating the length field would corrupt the stream for good.
            pFrame = std::make_shared<std::vector<char>>();
            if (!cSocket::AppendFrame(*pFrame, Data, Header))
                return to_who < 0;
        }
        if (!SendFrame(i, pFrame, UDP, Blocking, pConnections ? pConnections[i] : 0) && to_who >= 0)
            return false;
    }
    return true;
}

bool cNetwork::SendFrame(int Who, const std::shared_ptr<const std::vector<char>>& pFrame, bool UDP, bool Blocking,
                         Uint32 Connection)
{
    sPeer& Peer = m_Peers[Who];
    // The link's flag only: the write itself looks at the bound address
    // and falls back to TCP when it has gone.
    const bool ByUDP = UDP && Peer.UDPConnected;
    const std::vector<char>& Frame = *pFrame;
    const size_t Payload = Frame.size() - NET_FRAME_HEAD;
    if (Blocking && Peer.ThreadID == SDL_ThreadID())
    {
        // What others queued goes first: it may hold the end of a frame a
        // sender began. Meanwhile nobody else writes to the socket.
        std::vector<sOutMessage> Earlier;
        for (;;)
        {
            // Another thread may be writing held datagrams: they go first.
            std::unique_lock<std::mutex> Lock(Peer.m_SendMutex);
            if (Peer.Writing)
            {
                Lock.unlock();
                std::this_thread::yield();
                continue;
            }
            Earlier.swap(Peer.SendMessageQueue);
            Peer.SendBytes = 0;
            Peer.Writing = true;
            break;
        }
        std::vector<char> Batch;
        int Result = WriteTaken(Peer, Earlier, Batch) ? WriteFrame(Peer, Frame.data(), Frame.size(), ByUDP) : -1;
        {
            std::lock_guard<std::mutex> Lock(Peer.m_SendMutex);
            Peer.Writing = false;
        }
        if (Result == NET_UDP_TOO_LONG)
            return false;
        if (Result == SUCCESS_CALL || Result == WOULD_BLOCK)
            return true;
        if (Result != -1)
            g_Logger.LogLine("Error while sending data. SR: ", Result, "\n");
        DropPeer(Who, true);
        return false;
    }
    bool Full = false;
    {
        std::unique_lock<std::mutex> Lock(Peer.m_SendMutex);
        // Looked at under the queue's lock: StartPeer counts the new
        // connection before it empties the queue under it, so a frame for
        // the slot's previous connection is either emptied with the queue
        // or refused here.
        if (Connection != 0 && Peer.Generation != Connection)
            return false;
        // With nothing of the slot's waiting to be written, the sender writes
        // the frame itself: a thread woken to write it may first wait for a
        // core. Not while wakes are held: a frame's many messages then leave
        // in one write per peer when it is done.
        const bool Direct = !m_HoldWakes && Peer.DirectFd >= 0 && !Peer.Writing && Peer.SendMessageQueue.empty() &&
                            Peer.State == sPeer::STATE_CONNECTED;
        if (!Direct)
        {
            if (Peer.SendMessageQueue.size() >= NET_MAX_QUEUED_MESSAGES ||
                Peer.SendBytes + Payload > NET_MAX_QUEUED_BYTES)
                Full = true;
            else
            {
                Peer.SendBytes += Payload;
                Peer.SendMessageQueue.push_back(sOutMessage{pFrame, ByUDP, false});
            }
        }
        else
        {
            // Written without the lock, so that no sender of this slot
            // waits for another's system call; later frames queue behind
            // it meanwhile, and the socket stays open until it is done.
            Peer.Writing = true;
            const int Fd = Peer.DirectFd;
            Lock.unlock();
            const size_t Written = WriteNow(Peer, Fd, Frame, ByUDP);
            Lock.lock();
            Peer.Writing = false;
            if (Written == Frame.size())
            {
                if (Peer.SendMessageQueue.empty())
                    return true;
            }
            else if (Written > 0)
            {
                // The slot's thread writes the rest before anything sent later.
                auto pRest =
                    std::make_shared<std::vector<char>>(Frame.begin() + static_cast<long>(Written), Frame.end());
                Peer.SendBytes += pRest->size();
                Peer.SendMessageQueue.insert(Peer.SendMessageQueue.begin(), sOutMessage{std::move(pRest), false, true});
            }
            else
            {
                Peer.SendBytes += Payload;
                Peer.SendMessageQueue.insert(Peer.SendMessageQueue.begin(), sOutMessage{pFrame, ByUDP, false});
            }
        }
    }
    if (Full)
    {
        g_Logger.LogLine(PeerLabel(Who), " does not take its messages, dropping it\n");
        DropPeer(Who, true);
        return false;
    }
    // Either the thread sees this message when it looks at its queue before
    // sleeping, or it had already said it sleeps (both sides use the queue's
    // lock and sequentially consistent Sleeping); only the first sender to
    // find it asleep signals it. Held wakes are left to the release:
    // WakeHeld is set before the hold is looked at again, so a release that
    // came meanwhile either finds it or was seen here.
    bool Held = false;
    if (m_HoldWakes)
    {
        Peer.WakeHeld = true;
        Held = m_HoldWakes;
    }
    if (!Held && Peer.Sleeping.load() && Peer.Sleeping.exchange(false))
        WakePeer(Peer);
    return true;
}

size_t cNetwork::WriteNow(sPeer& Peer, int Fd, const std::vector<char>& Frame, bool ByUDP)
{
    if (ByUDP)
    {
        // An oversized datagram, or a link gone meanwhile, is left to the
        // slot's thread, which refuses it or sends it by TCP as it always did.
        Uint64 Addr = Peer.UDPAddr.load();
        if (Frame.size() > static_cast<size_t>(m_UDPSize) || !Addr)
            return 0;
        sDatagram Gram{Frame.data(), Frame.size()};
        int Error;
        return WriteDatagrams(Peer, Addr, &Gram, 1, false, &Error) == 1 ? Frame.size() : 0;
    }
    // A failed connection is left to the slot's thread too: it finds the
    // failure when it writes the frame, as before.
    long Sent = SendSome(Fd, Frame.data(), Frame.size());
    if (Sent <= 0)
        return 0;
    CountSent(static_cast<Uint32>(Frame.size()));
    return static_cast<size_t>(Sent);
}

bool cNetwork::WriteTaken(sPeer& Peer, const std::vector<sOutMessage>& Taken, std::vector<char>& Batch)
{
    // A drop from elsewhere does not stop the walk: what was taken is
    // written (by TCP once the link is down), as a kicked peer must hear it.
    // Consecutive TCP frames go out in one write, as the stream carries them
    // back to back anyway, and consecutive datagrams in one call; each run
    // waits for the run before it, so the order stays.
    Batch.clear();
    Uint32 BatchFrames = 0;
    size_t BatchCounted = 0;  // bytes of the batch's frames not counted yet
    // Datagrams of this run: pointers into Taken's frames.
    sDatagram Grams[NET_UDP_BATCH];
    int NumGrams = 0;
    Uint64 GramsAddr = 0;
    auto FlushTCP = [&]()
    {
        if (Batch.empty())
            return true;
        SocketReturn Result = Peer.Socket.Send(Batch.data(), static_cast<int>(Batch.size()), nullptr, 0, 0);
        if (Result == SUCCESS_CALL)
            CountSent(BatchFrames, BatchCounted);
        Batch.clear();
        BatchFrames = 0;
        BatchCounted = 0;
        if (Result == SUCCESS_CALL)
            return true;
        g_Logger.LogLine("Error while sending data. SR: ", Result, "\n");
        return false;
    };
    auto AddTCP = [&](const sOutMessage& Msg, const char* pData, size_t Size)
    {
        Batch.insert(Batch.end(), pData, pData + Size);
        if (!Msg.Rest)
        {
            ++BatchFrames;
            BatchCounted += Size;
        }
    };
    auto FlushUDP = [&]()
    {
        int Done = 0;
        while (Done < NumGrams)
        {
            int Error;
            int Sent = WriteDatagrams(Peer, GramsAddr, Grams + Done, NumGrams - Done, true, &Error);
            if (Sent < 0)
            {
                // The socket closed meanwhile: the rest go by TCP, as any
                // frame marked for UDP does while the link is down.
                for (int k = Done; k < NumGrams; ++k)
                {
                    Batch.insert(Batch.end(), Grams[k].pData, Grams[k].pData + Grams[k].Size);
                    ++BatchFrames;
                    BatchCounted += Grams[k].Size;
                }
                break;
            }
            if (Sent == 0)
            {
                g_Logger.LogLine("Error while sending data. SR: ", Error, "\n");
                NumGrams = 0;
                return false;
            }
            Done += Sent;
        }
        NumGrams = 0;
        return FlushTCP();
    };
    for (const sOutMessage& Msg : Taken)
    {
        const std::vector<char>& Frame = *Msg.pFrame;
        // The link's address, looked at without a lock; TCP when it has gone.
        Uint64 Addr = Msg.UDP && Peer.UDPConnected ? Peer.UDPAddr.load() : 0;
        if (Addr && Frame.size() > static_cast<size_t>(m_UDPSize))
        {
            g_Logger.LogLine("Cannot send UDP package larger than ", static_cast<float>(m_UDPSize) / 1024.0f, " kb!\n");
            continue;
        }
        if (!Addr)
        {
            if (NumGrams > 0 && !FlushUDP())
                return false;
            AddTCP(Msg, Frame.data(), Frame.size());
            if (Batch.size() >= NET_BATCH_BYTES && !FlushTCP())
                return false;
            continue;
        }
        if (!FlushTCP())
            return false;
        if (NumGrams == NET_UDP_BATCH || (NumGrams > 0 && Addr != GramsAddr))
            if (!FlushUDP())
                return false;
        GramsAddr = Addr;
        Grams[NumGrams++] = sDatagram{Frame.data(), Frame.size()};
    }
    if (NumGrams > 0 && !FlushUDP())
        return false;
    return FlushTCP();
}

void cNetwork::HoldWakes(bool Hold)
{
    m_HoldWakes = Hold;
    if (Hold)
        return;
    if (m_UDPThreadRunning)
    {
        m_WakesDue = true;
        WakeUDPThread();
        // A UDP thread that ends from now on wakes the peers after it has
        // said so; one that already said so may not have.
        if (m_UDPThreadRunning)
            return;
    }
    WakeHeldPeers();
}

void cNetwork::WakeHeldPeers()
{
    // A sender that saw the hold set WakeHeld after queuing; one that saw it
    // cleared wakes by itself. Either way the messages are written here or
    // the sleeping thread is signalled.
    for (int i = 0; i < m_NumPeers; ++i)
    {
        sPeer& Peer = m_Peers[i];
        if (!Peer.WakeHeld.load() || !Peer.WakeHeld.exchange(false))
            continue;
        if (WriteHeldDatagrams(Peer))
            continue;
        if (Peer.Sleeping.load() && Peer.Sleeping.exchange(false))
            WakePeer(Peer);
    }
}

bool cNetwork::WriteHeldDatagrams(sPeer& Peer)
{
    // Kept by each thread that releases held wakes, so that steady traffic
    // allocates nothing: it trades its storage with the peers' queues.
    thread_local std::vector<sOutMessage> Taken;
    const Uint64 Addr = Peer.UDPConnected ? Peer.UDPAddr.load() : 0;
    Uint32 Connection;
    {
        std::lock_guard<std::mutex> Lock(Peer.m_SendMutex);
        // Taken meanwhile by a thread that was awake anyway: no wake-up due.
        if (Peer.SendMessageQueue.empty())
            return true;
        if (!Addr || !m_UDPSendDirect || Peer.DirectFd < 0 || Peer.Writing || Peer.State != sPeer::STATE_CONNECTED)
            return false;
        for (const sOutMessage& Msg : Peer.SendMessageQueue)
            if (!Msg.UDP || Msg.Rest || Msg.pFrame->size() > static_cast<size_t>(m_UDPSize))
                return false;
        Taken.swap(Peer.SendMessageQueue);
        Peer.SendBytes = 0;
        Peer.Writing = true;
        Connection = Peer.Generation;
    }
    size_t Done = 0;
    sDatagram Grams[NET_UDP_BATCH];
    while (Done < Taken.size())
    {
        int n = 0;
        for (size_t k = Done; k < Taken.size() && n < NET_UDP_BATCH; ++k, ++n)
            Grams[n] = sDatagram{Taken[k].pFrame->data(), Taken[k].pFrame->size()};
        int Error;
        const int Sent = WriteDatagrams(Peer, Addr, Grams, n, true, &Error);
        if (Sent <= 0)
            break;  // what is left goes back to the slot's thread, which handles the failure
        Done += static_cast<size_t>(Sent);
    }
    bool Left;
    {
        std::lock_guard<std::mutex> Lock(Peer.m_SendMutex);
        if (Done < Taken.size())
        {
            // Ahead of what was queued meanwhile, so the order stays.
            Peer.SendMessageQueue.insert(Peer.SendMessageQueue.begin(), Taken.begin() + static_cast<long>(Done),
                                         Taken.end());
            for (size_t k = Done; k < Taken.size(); ++k)
                Peer.SendBytes += Taken[k].pFrame->size() - NET_FRAME_HEAD;
        }
        // A slot that took a new connection meanwhile has a new thread,
        // whose own writing this must not end.
        if (Peer.Generation == Connection)
            Peer.Writing = false;
        Left = !Peer.SendMessageQueue.empty();
    }
    Taken.clear();
    // What was queued while this wrote is its thread's: the thread does not
    // take the queue while another writes, so it may have gone to sleep.
    if (Left && Peer.Sleeping.load() && Peer.Sleeping.exchange(false))
        WakePeer(Peer);
    return true;
}

// ---------------------------------------------------------------------------
// Receiving

void sPeer::ClearRecv()
{
    RecvMessageQueue.clear();
    RecvBytes = 0;
    RecvDatagrams = 0;
    RecvDatagramBytes = 0;
    RecvFullLogged = false;
}

bool cNetwork::QueueRecv(sPeer& Peer, sMessage& Msg, bool FromUDP)
{
    size_t Len = Msg.Serializer.GetLength();
    Peer.Lock();
    // Datagrams are easily forged, so a flood of them only costs the
    // datagrams, within their own allowance; a flood over the peer's own
    // connection costs the peer.
    const bool Full = FromUDP ? Peer.RecvDatagrams >= NET_MAX_QUEUED_DATAGRAMS ||
                                    Peer.RecvDatagramBytes + Len > NET_MAX_QUEUED_DATAGRAM_BYTES
                              : Peer.RecvMessageQueue.size() - Peer.RecvDatagrams >= NET_MAX_QUEUED_MESSAGES ||
                                    Peer.RecvBytes + Len > NET_MAX_QUEUED_BYTES;
    if (Full)
    {
        bool First = !Peer.RecvFullLogged;
        if (FromUDP)
            Peer.RecvFullLogged = true;
        Peer.Unlock();
        if (FromUDP && First)
            g_Logger.LogFrom(Peer.Socket.GetRemoteHost(), "Dropping datagrams of ", PeerLabel(Peer.Index),
                             ": its queue is full\n");
        return false;
    }
    if (FromUDP)
    {
        ++Peer.RecvDatagrams;
        Peer.RecvDatagramBytes += Len;
    }
    else
        Peer.RecvBytes += Len;
    Peer.RecvMessageQueue.push_back(std::move(Msg));
    Peer.Unlock();
    return true;
}

void cNetwork::ProcessMsgQueue(long Client)
{
    if (Client < 0)
    {
        JoinEndedPeers();
        for (int i = 0; i < m_NumPeers; ++i)
            ProcessMsgQueue(i);
        return;
    }
    if (Client >= m_NumPeers)
        return;
    sPeer& Peer = m_Peers[Client];
    // Most slots have nothing most of the time: no table lock and no new
    // queue (which allocates) for them.
    Peer.Lock();
    bool Any = !Peer.RecvMessageQueue.empty();
    Peer.Unlock();
    if (!Any)
        return;
    Uint32 Generation;
    {
        std::lock_guard<std::mutex> Lock(m_TableMutex);
        if (Peer.State != sPeer::STATE_CONNECTED)
            return;
        Generation = Peer.Generation;
    }
    std::deque<sMessage> Taken;
    Peer.Lock();
    Taken.swap(Peer.RecvMessageQueue);
    Peer.ClearRecv();
    Peer.Unlock();
    cApplication* pApp = m_pAppLink;
    if (!pApp)
        return;
    for (sMessage& Msg : Taken)
    {
        // A kick caused by an earlier message ends the delivery. Looked at
        // without the table lock, which the network threads take for every
        // datagram: a delivery must not wait behind one that lost its core.
        if (Peer.State != sPeer::STATE_CONNECTED || Peer.Generation != Generation)
            return;
        t_DeliveringDatagram = Msg.UDP;
        const bool Accepted =
            pApp->ProcessMessage(Msg.Serializer, static_cast<Uint16>(Msg.Header), static_cast<int>(Client), nullptr);
        if (!Accepted)
        {
            g_Logger.LogFrom(Peer.Socket.GetRemoteHost(),
                             "Unable to process a message, but we won't push it back ;/\n");
            BadFrame(static_cast<int>(Client));
        }
        t_DeliveringDatagram = false;
    }
}

void cNetwork::CountRecv(Uint32 FrameSize)
{
    std::lock_guard<std::mutex> Lock(m_StatsMutex);
    sNetworkStats& s = m_Stats;
    s.AvgRecvSize = (static_cast<float>(s.MessagesRecieved) * s.AvgRecvSize + static_cast<float>(FrameSize)) /
                    static_cast<float>(s.MessagesRecieved + 1);
    ++s.MessagesRecieved;
}

void cNetwork::CountSent(Uint32 FrameSize)
{
    std::lock_guard<std::mutex> Lock(m_StatsMutex);
    sNetworkStats& s = m_Stats;
    s.AvgSentSize = (static_cast<float>(s.MessagesSent) * s.AvgSentSize + static_cast<float>(FrameSize)) /
                    static_cast<float>(s.MessagesSent + 1);
    ++s.MessagesSent;
}

void cNetwork::CountSent(Uint32 Frames, size_t Bytes)
{
    if (Frames == 0)
        return;
    // The same running mean as one frame at a time: every frame's size adds
    // to the sum once, and the count grows by the number of frames.
    std::lock_guard<std::mutex> Lock(m_StatsMutex);
    sNetworkStats& s = m_Stats;
    s.AvgSentSize = (static_cast<float>(s.MessagesSent) * s.AvgSentSize + static_cast<float>(Bytes)) /
                    static_cast<float>(s.MessagesSent + Frames);
    s.MessagesSent += Frames;
}

sNetworkStats cNetwork::GetStats() const
{
    std::lock_guard<std::mutex> Lock(m_StatsMutex);
    return m_Stats;
}

Uint32 cNetwork::GetConnection(int i) const
{
    return i >= 0 && i < NET_MAX_PEERS ? m_Peers[i].Generation.load() : 0;
}

Uint32 cNetwork::GetRemoteHost(int i) const
{
    return i >= 0 && i < NET_MAX_PEERS ? m_Peers[i].Socket.GetRemoteHost() : 0;
}

void cNetwork::Admit(int i)
{
    if (i >= 0 && i < NET_MAX_PEERS)
        m_Peers[i].Admitted = true;
}

bool cNetwork::BadFrame(int Who)
{
    if (Who < 0 || Who >= m_NumPeers || !IsConnected(Who))
        return false;
    // Anyone may forge a datagram from a peer's address: counting it would
    // let an outsider drop the peer.
    if (t_DeliveringDatagram)
        return false;
    sPeer& Peer = m_Peers[Who];
    if (++Peer.BadFrames != NET_MAX_BAD_FRAMES)
        return false;
    g_Logger.LogFrom(Peer.Socket.GetRemoteHost(), PeerLabel(Who), " sent ", NET_MAX_BAD_FRAMES,
                     " malformed or unexpected frames, dropping it\n");
    DropPeer(Who, false);
    return true;
}

bool cNetwork::IsSocket(int i) const
{
    return IsConnected(i);
}

bool cNetwork::IsConnected(int i) const
{
    return i >= 0 && i < m_NumPeers && m_Peers[i].State == sPeer::STATE_CONNECTED;
}
