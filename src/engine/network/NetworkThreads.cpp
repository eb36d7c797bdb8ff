// The link set-up and the three kinds of network thread: listening,
// one per peer, and UDP.
#include "Network.h"

#include <pthread.h>
#include <sys/random.h>

#include <cstdio>
#include <string>
#include <thread>

#include "framework/Application.h"
#include "framework/Logger.h"
#include "framework/Util.h"
#include "network/NetworkDetail.h"

using NetDetail::NET_UDP_TOO_LONG;

// ---------------------------------------------------------------------------
// Link set-up

Sint32 cNetwork::NewUDPID()
{
    // The id is all that proves a UDP answer comes from the newcomer, so it
    // must not be guessable; it is also unique among live slots and never 0
    // (the value of a slot that never had one).
    for (;;)
    {
        Sint32 Id = 0;
        if (getrandom(&Id, sizeof(Id), 0) != static_cast<ssize_t>(sizeof(Id)))
        {
            FILE* pFile = fopen("/dev/urandom", "rb");
            if (!pFile || fread(&Id, sizeof(Id), 1, pFile) != 1)
                Id = 0;
            if (pFile)
                fclose(pFile);
        }
        if (Id == 0)
            continue;
        bool Taken = false;
        std::lock_guard<std::mutex> Lock(m_TableMutex);
        for (int i = 0; i < NET_MAX_PEERS; ++i)
            if (m_Peers[i].State != sPeer::STATE_FREE && m_Peers[i].UDPID == Id)
                Taken = true;
        if (!Taken)
            return Id;
    }
}

void cNetwork::BeginUDPSetup(int Slot, bool Announce)
{
    sPeer& Peer = m_Peers[Slot];
    // A newcomer that left at once has nothing to set up.
    if (!IsConnected(Slot))
        return;
    // Until the answer comes, what is marked for UDP goes by TCP.
    Peer.UDPConnected = false;
    Sint32 Id = NewUDPID();
    Peer.UDPID = Id;
    Peer.UDPStatus = 1;
    cSerializer Request;
    Uint16 Port = m_UDPListenPort;
    Request.Put(Port);
    Request.Put(Id);
    SendData(Request, NetCtl_UDPSetup, Slot, false, false);
    cSerializer Probe;
    Probe.Put(Id);
    SendData(Probe, NetCtl_UDPProbe, Slot, false, false);
    const Uint32 Now = GetTime();
    const Uint32 Connection = Peer.Generation;
    for (sSetup& Setup : m_Setups)
        if (Setup.Slot == Slot)
        {
            // Asked again (a new UDP socket): a newcomer still gets announced.
            Announce = Announce || (Setup.Announce && Setup.Connection == Connection);
            Setup = sSetup{Slot, Connection, Now, Now, Announce};
            return;
        }
    m_Setups.push_back(sSetup{Slot, Connection, Now, Now, Announce});
}

void cNetwork::ServiceSetups()
{
    for (size_t n = 0; n < m_Setups.size();)
    {
        const sSetup Setup = m_Setups[n];
        sPeer& Peer = m_Peers[Setup.Slot];
        const Uint32 Now = GetTime();
        if (Peer.State != sPeer::STATE_CONNECTED || Peer.Generation != Setup.Connection)
        {
            m_Setups.erase(m_Setups.begin() + static_cast<long>(n));
            continue;
        }
        if (Peer.UDPStatus != 0)
        {
            if (Now - Setup.Start > NET_UDP_SETUP_TIMEOUT_MS)
            {
                g_Logger.LogFrom(Peer.Socket.GetRemoteHost(), "Client #", Setup.Slot,
                                 " did not answer the UDP set-up in time, dropping it\n");
                m_Setups.erase(m_Setups.begin() + static_cast<long>(n));
                DropPeer(Setup.Slot, false);
                continue;
            }
            if (Now - Setup.LastProbe > NET_UDP_PROBE_INTERVAL_MS)
            {
                cSerializer Probe;
                Probe.Put(static_cast<Sint32>(Peer.UDPID));
                SendData(Probe, NetCtl_UDPProbe, Setup.Slot, false, false);
                m_Setups[n].LastProbe = Now;
            }
            ++n;
            continue;
        }
        m_Setups.erase(m_Setups.begin() + static_cast<long>(n));
        const int Slot = Setup.Slot;
        // A drop while Connected runs is reported after it.
        if (!Setup.Announce || !BeginAnnounce(Slot))
            continue;
        // The application hears of the newcomer before Ready leaves: a peer
        // that answers Ready at once must never find its first message ahead of
        // its own Connected (a loaded machine may stall this thread between the
        // two, and the message would be refused as coming from nobody).
        cApplication* pApp = m_pAppLink;
        if (pApp)
            pApp->Connected(Slot);
        // Announcing ends before Ready leaves: once the newcomer knows it is in,
        // a kick is reported at once, on the thread that kicks.
        EndAnnounce(Slot);
        if (IsConnected(Slot))
        {
            cSerializer Empty;
            SendData(Empty, NetCtl_Ready, Slot, false, false);
        }
    }
}

void cNetwork::AbandonSetups()
{
    std::vector<sSetup> Setups;
    Setups.swap(m_Setups);
    for (const sSetup& Setup : Setups)
        if (m_Peers[Setup.Slot].Generation == Setup.Connection)
            DropPeer(Setup.Slot, false);
}

bool cNetwork::TooManyNewcomers(const cSocket& Spare)
{
    const int Cap = m_NewcomersPerAddress;
    if (Cap <= 0)
        return false;
    const Uint32 Host = Spare.GetRemoteHost();
    int Count = 0;
    {
        std::lock_guard<std::mutex> Lock(m_TableMutex);
        for (int i = 0; i < m_NumPeers; ++i)
        {
            const sPeer& Peer = m_Peers[i];
            if (Peer.State == sPeer::STATE_CONNECTED && !Peer.Admitted && Peer.Socket.GetRemoteHost() == Host)
                ++Count;
        }
    }
    if (Count < Cap)
        return false;
    g_Logger.LogFrom(Host, "Refused a connection from ", inet_ntoa(Host), ": it has ", Count,
                     " connections that have not joined\n");
    return true;
}

int cNetwork::SlotsAtCap(Uint32 Host)
{
    const int Cap = m_SlotsPerAddress;
    if (Cap <= 0)
        return 0;
    int Count = 0;
    std::lock_guard<std::mutex> Lock(m_TableMutex);
    for (int i = 0; i < m_NumPeers; ++i)
        if (m_Peers[i].State == sPeer::STATE_CONNECTED && m_Peers[i].Socket.GetRemoteHost() == Host)
            ++Count;
    return Count >= Cap ? Count : 0;
}

int cNetwork::MakeRoomFor(Uint32 Host, bool OwnOnly)
{
    int Victim = -1;
    Uint32 VictimHost = 0;
    {
        const Uint32 Now = GetTime();
        const Uint32 Grace = m_MakeRoomGraceMs;
        std::lock_guard<std::mutex> Lock(m_TableMutex);
        // Unadmitted peers by address: how many, and the oldest of each that
        // may give way: one past its handshake, or one whose other side has
        // already gone (an honest joiner keeps its link).
        struct sAddress
        {
            Uint32 Host;
            int Count;
            int Oldest;  // -1: none may give way
        };
        sAddress Addresses[NET_MAX_PEERS];
        int NumAddresses = 0;
        int NewcomerCount = 0;
        for (int i = 0; i < m_NumPeers; ++i)
        {
            const sPeer& Peer = m_Peers[i];
            if (Peer.State != sPeer::STATE_CONNECTED || Peer.Admitted)
                continue;
            const Uint32 From = Peer.Socket.GetRemoteHost();
            if (From == Host)
                ++NewcomerCount;
            int k = 0;
            while (k < NumAddresses && Addresses[k].Host != From)
                ++k;
            if (k == NumAddresses)
                Addresses[NumAddresses++] = sAddress{From, 0, -1};
            sAddress& A = Addresses[k];
            ++A.Count;
            // An address at its share of slots makes room only in its own.
            if (OwnOnly && From != Host)
                continue;
            // The socket is closed only under the table lock, so it may be
            // looked at here.
            if (Now - Peer.AcceptTime <= Grace && !Peer.Socket.HungUp(m_ListenPort))
                continue;
            if (A.Oldest < 0 || static_cast<Sint32>(Peer.AcceptTime - m_Peers[A.Oldest].AcceptTime) < 0)
                A.Oldest = i;
        }
        const sAddress* pMost = nullptr;
        for (int k = 0; k < NumAddresses; ++k)
        {
            const sAddress& A = Addresses[k];
            if (A.Oldest < 0)
                continue;
            if (!pMost || A.Count > pMost->Count ||
                (A.Count == pMost->Count &&
                 static_cast<Sint32>(m_Peers[A.Oldest].AcceptTime - m_Peers[pMost->Oldest].AcceptTime) < 0))
                pMost = &A;
        }
        // An address never gives way to one that already has as many.
        if (!pMost || (!OwnOnly && pMost->Count <= NewcomerCount))
            return -1;
        Victim = pMost->Oldest;
        VictimHost = pMost->Host;
    }
    g_Logger.LogFrom(VictimHost, "Client #", Victim, " from ", inet_ntoa(VictimHost),
                     " has not joined; its slot goes to a newcomer\n");
    // As a broken link: nothing more is written to it, so its thread ends at once.
    DropPeer(Victim, true);
    const Uint32 Start = GetTime();
    for (;;)
    {
        {
            std::lock_guard<std::mutex> Lock(m_TableMutex);
            if (m_Peers[Victim].State == sPeer::STATE_FREE)
                return Victim;
        }
        if (GetTime() - Start >= NET_MAKE_ROOM_WAIT_MS)
            return -1;
        SDL_Delay(1);
    }
}

void cNetwork::RedoUDPSetups()
{
    for (int i = 0; i < m_NumPeers && m_Listening; ++i)
    {
        bool Connected;
        {
            std::lock_guard<std::mutex> Lock(m_TableMutex);
            Connected = m_Peers[i].State == sPeer::STATE_CONNECTED;
        }
        if (Connected)
            BeginUDPSetup(i, false);
    }
}

bool cNetwork::BeginAnnounce(int Slot)
{
    sPeer& Peer = m_Peers[Slot];
    std::lock_guard<std::mutex> Lock(m_TableMutex);
    if (Peer.State != sPeer::STATE_CONNECTED)
        return false;
    Peer.Announcing = true;
    return true;
}

void cNetwork::FinishAnnounce(int Slot)
{
    cApplication* pApp = m_pAppLink;
    if (pApp)
        pApp->Connected(Slot);
    EndAnnounce(Slot);
}

void cNetwork::EndAnnounce(int Slot)
{
    sPeer& Peer = m_Peers[Slot];
    cApplication* pApp = m_pAppLink;
    bool Pending;
    {
        std::lock_guard<std::mutex> Lock(m_TableMutex);
        Peer.Announcing = false;
        Pending = Peer.DisconnectPending;
        Peer.DisconnectPending = false;
    }
    // A drop that came while Connected ran is reported after it, so the
    // application never sees the two out of order.
    if (Pending && pApp)
        pApp->Disconnect(Slot);
}

void cNetwork::HandleControl(sPeer& Peer, short Header, cSerializer& Data)
{
    int i = Peer.Index;
    bool Known = Header == NetCtl_UDPSetup || Header == NetCtl_UDPProbe || Header == NetCtl_Ready;
    if (m_ListeningSide || !Known)
    {
        g_Logger.LogFrom(Peer.Socket.GetRemoteHost(), "HAXXOR\n");
        BadFrame(i);
        return;
    }
    if (Header == NetCtl_Ready)
    {
        if (BeginAnnounce(i))
            FinishAnnounce(i);
        return;
    }
    if (Header == NetCtl_UDPProbe)
    {
        Sint32 Id;
        if (!Data.Get(Id))
        {
            g_Logger.LogLine("Malformed UDP probe from the server, dropped\n");
            return;
        }
        cSerializer Answer;
        Answer.Put(Id);
        if (!SendData(Answer, NetCtl_UDPSetup, i, true, false))
            g_Logger.LogLine("Epic failz?\n");
        return;
    }
    Uint16 Port;
    Sint32 Id;
    if (!Data.Get(Port) || !Data.Get(Id))
    {
        g_Logger.LogLine("Malformed UDP set-up from the server, dropped\n");
        return;
    }
    bool Open;
    {
        std::lock_guard<std::mutex> Lock(m_UDPMutex);
        if (!m_UDP.GetUDPSocket())
        {
            if (m_UDP.Listen(0, nullptr) != SUCCESS_CALL)
                g_Logger.LogLine("Cannot listen?\n");
            else
                UDPOpened();
        }
        Open = m_UDP.GetUDPSocket() != nullptr;
        if (Open)
        {
            IPaddress Server;
            Server.host = Peer.Socket.GetRemoteHost();
            SDLNet_Write16(Port, &Server.port);
            BindChannel(i, Server);
        }
    }
    m_UDPListening = true;
    if (Open)
        StartUDPThread();
    Peer.UDPConnected = true;
    cSerializer Answer;
    Answer.Put(Id);
    if (!SendData(Answer, NetCtl_UDPSetup, i, true, false))
        g_Logger.LogLine("Epic fail?\n");
}

void cNetwork::HandleUDPSetupAnswer(cSerializer& Data, const IPaddress& From)
{
    Sint32 Id;
    if (!Data.Get(Id))
    {
        g_Logger.LogFrom(From.host, "FATAL ERROR IN UDP REALLY!\n");
        return;
    }
    {
        std::lock_guard<std::mutex> Lock(m_TableMutex);
        for (int i = 0; i < m_NumPeers; ++i)
        {
            sPeer& Peer = m_Peers[i];
            if (Peer.State != sPeer::STATE_CONNECTED || Peer.UDPID != Id)
                continue;
            // Answers to later probes arrive after the link is up; the link
            // keeps its first address, so nobody can take it over.
            if (Peer.UDPConnected || Peer.UDPStatus != 1)
                return;
            if (From.host != Peer.Socket.GetRemoteHost())
                break;
            {
                std::lock_guard<std::mutex> ULock(m_UDPMutex);
                BindChannel(i, From);
            }
            Peer.UDPConnected = true;
            Peer.UDPStatus = 0;
            return;
        }
    }
    g_Logger.LogFrom(From.host, "FATAL ERROR IN UDP REALLY!\n");
}

// ---------------------------------------------------------------------------
// Threads

namespace
{
// Names the calling thread, so that per-thread figures (top -H, /proc)
// tell the transport's threads apart.
void NameThread(const std::string& Name)
{
    pthread_setname_np(pthread_self(), Name.substr(0, 15).c_str());
}
}  // namespace

int cNetwork::ListenThread(void* pData)
{
    NameThread("net listen");
    static_cast<cNetwork*>(pData)->ListenLoop();
    return 0;
}

int cNetwork::PeerThread(void* pData)
{
    sPeer* pPeer = static_cast<sPeer*>(pData);
    NameThread("net peer " + std::to_string(pPeer->Index));
    pPeer->pNetwork->PeerLoop(*pPeer);
    return 0;
}

int cNetwork::UDPThread(void* pData)
{
    cNetwork* pNet = static_cast<cNetwork*>(pData);
    NameThread("net udp");
    pNet->UDPLoop();
    pNet->m_UDPThreadRunning = false;
    // A release of held wakes that found this thread still running left
    // them to it.
    pNet->WakeHeldPeers();
    return 0;
}

void cNetwork::ListenLoop()
{
    cSocket Spare(Proto_TCP);
    for (;;)
    {
        SocketReturn Result = m_Listen.Listen(m_ListenPort, nullptr);
        if (Result != SUCCESS_CALL)
        {
            g_Logger.LogLine("Unable to listen: ", Result, "\n");
            m_LThreadStatus = -1;
            return;
        }
        bool UDPOpen;
        bool Reopened = false;
        {
            std::lock_guard<std::mutex> Lock(m_UDPMutex);
            if (!m_UDP.GetUDPSocket())
            {
                if (m_UDP.Listen(m_UDPListenPort, nullptr) == SUCCESS_CALL)
                    UDPOpened();
                Reopened = true;
            }
            UDPOpen = m_UDP.GetUDPSocket() != nullptr;
        }
        if (!UDPOpen || !StartUDPThread())
        {
            m_Listen.Close();
            m_LThreadStatus = -1;
            return;
        }
        m_LThreadStatus = 1;
        if (Reopened)
            RedoUDPSetups();
        bool Reset = false;
        while (m_Listening && !Reset)
        {
            // Newcomers are set up side by side: one that never answers
            // holds only its own slot, never the door.
            ServiceSetups();
            bool Ok = true;
            if (!m_Listen.WaitForData(m_Setups.empty() ? NET_LISTEN_IDLE_MS : NET_SETUP_TURN_MS, &Ok))
            {
                if (!Ok)
                    Reset = true;
                continue;
            }
            if (Spare.Accept(m_Listen) != SUCCESS_CALL)
            {
                g_Logger.LogLine("Unable to accept connection!\n");
                Spare.Close();
                continue;
            }
            // Connect-and-reset churn: a connection already gone costs no
            // thread, and the ones queued behind it are reached sooner.
            if (Spare.HungUp(m_ListenPort))
            {
                Spare.Close();
                continue;
            }
            if (TooManyNewcomers(Spare))
            {
                Spare.Close();
                continue;
            }
            const Uint32 Host = Spare.GetRemoteHost();
            int Slot = -1;
            if (const int Held = SlotsAtCap(Host))
            {
                // Only a stale connection of its own address makes room for it.
                if (m_MakeRoom)
                    Slot = MakeRoomFor(Host, true);
                if (Slot < 0)
                {
                    g_Logger.LogFrom(Host, "Refused a connection from ", inet_ntoa(Host), ": it holds ", Held,
                                     " slots\n");
                    cApplication* pApp = m_pAppLink;
                    if (pApp)
                        pApp->ServerFull(&Spare);
                    Spare.Close();
                    continue;
                }
            }
            if (Slot < 0)
            {
                std::lock_guard<std::mutex> TLock(m_TableMutex);
                for (int i = 0; i < m_NumPeers && Slot < 0; ++i)
                    if (m_Peers[i].State == sPeer::STATE_FREE)
                        Slot = i;
            }
            if (Slot < 0 && m_MakeRoom)
                Slot = MakeRoomFor(Host, false);
            if (Slot >= 0)
            {
                // StartPeer looks again whether the slot is free and in the
                // table: Resize may have shrunk it meanwhile.
                std::lock_guard<std::mutex> Lock(m_SlotMutex);
                if (!StartPeer(Slot, Spare))
                {
                    Spare.Close();
                    continue;
                }
            }
            if (Slot < 0)
            {
                // Connection churn: limited like any line a peer causes.
                g_Logger.LogFrom(Host, "Server is FULL!\n");
                cApplication* pApp = m_pAppLink;
                if (pApp)
                    pApp->ServerFull(&Spare);
                Spare.Close();
                continue;
            }
            BeginUDPSetup(Slot, true);
        }
        if (!Reset)
            break;
        g_Logger.LogLine("Listening failed, trying to reset listening socket...\n");
        Spare.Close();
        m_Listen.Close();
        SDL_Delay(NET_LISTEN_IDLE_MS);
    }
    AbandonSetups();
    Spare.Close();
    m_Listen.Close();
    m_LThreadStatus = 0;
}

void cNetwork::PeerLoop(sPeer& Peer)
{
    const int i = Peer.Index;
    Peer.ThreadID = SDL_ThreadID();
    // Kept across turns so steady traffic reuses their storage.
    std::vector<char> Payload;
    std::vector<sOutMessage> Outgoing;
    std::vector<char> Batch;  // TCP frames of this turn not yet written
    bool Broken = false;      // the link failed: nothing more can be written
    bool Failed = false;      // this thread drops the slot
    {
        // From now on a sender may write to the socket itself.
        int Fd = Peer.Socket.GetTCPDescriptor();
        std::lock_guard<std::mutex> Lock(Peer.m_SendMutex);
        Peer.DirectFd = Fd;
        Peer.Writing = false;
    }
    // The last wait told whether the socket is ready, so the turn after it
    // needs no poll of its own: a poll is a system call, and every frame of
    // the server wakes each peer's thread once.
    bool Known = false;
    bool KnownReady = false;
    while (Peer.TCPThread && !Failed)
    {
        bool Busy = false;
        bool Ok = true;
        bool Ready = Known ? KnownReady : Peer.Socket.IsDataWaiting(&Ok);
        Known = false;
        if (!Ok)
        {
            Failed = Broken = true;
            break;
        }
        if (Ready)
        {
            short Header = 0;
            int Length = Peer.Socket.RecvFrame(Payload, Header, m_MaxRecvPayload, &Peer.TCPThread);
            if (Length == NET_RECV_TOO_LONG)
            {
                g_Logger.LogFrom(Peer.Socket.GetRemoteHost(), PeerLabel(i), " sent a frame longer than ",
                                 m_MaxRecvPayload.load(), " bytes, dropping it\n");
                Failed = Broken = true;
                break;
            }
            if (Length < 0)
            {
                Failed = Broken = true;
                break;
            }
            Busy = true;
            CountRecv(static_cast<Uint32>(Length) + NET_FRAME_HEAD);
            sMessage Msg;
            Msg.Header = Header;
            if (Length > 0)
                Msg.Serializer.PutRaw(Payload.data(), Length);
            if (Header >= 0)
            {
                if (!QueueRecv(Peer, Msg, false))
                {
                    g_Logger.LogFrom(Peer.Socket.GetRemoteHost(), PeerLabel(i),
                                     " sends more than is handled, dropping it\n");
                    Peer.DropReason = NET_DROP_FLOODED;
                    Failed = Broken = true;
                    break;
                }
                if (m_bProcessWhenRecieved)
                    ProcessMsgQueue(i);
            }
            else
                HandleControl(Peer, Header, Msg.Serializer);
        }
        {
            // While another thread writes held datagrams, what was queued
            // after them waits for it (it wakes this thread when done).
            std::lock_guard<std::mutex> Lock(Peer.m_SendMutex);
            if (!Peer.Writing)
            {
                Outgoing.swap(Peer.SendMessageQueue);
                Peer.SendBytes = 0;
                Peer.Writing = !Outgoing.empty();
            }
        }
        // The queue was taken whole, so a failed write (which empties the
        // slot's queue) cannot disturb this walk.
        if (!Outgoing.empty())
        {
            Busy = true;
            if (!WriteTaken(Peer, Outgoing, Batch))
                Failed = Broken = true;
            std::lock_guard<std::mutex> Lock(Peer.m_SendMutex);
            Peer.Writing = false;
        }
        Outgoing.clear();
        if (Busy)
            continue;
        // Sleeps until the peer sends, a message is queued or the thread is
        // to end; a failed wait is seen by the next turn's poll.
        Peer.Sleeping = true;
        bool Queued;
        {
            std::lock_guard<std::mutex> Lock(Peer.m_SendMutex);
            Queued = !Peer.SendMessageQueue.empty() && !Peer.Writing;
        }
        if (!Queued && Peer.TCPThread)
        {
            KnownReady = Peer.Socket.WaitForDataOrWake(Peer.WakeFd, NET_PEER_IDLE_MS, &Ok);
            Known = Ok;
        }
        Peer.Sleeping = false;
    }
    for (;;)
    {
        // Whatever is still to be written is written by this thread alone,
        // and the socket is closed only after this; a sender writing to it
        // (without the lock) finishes first, without waiting itself.
        std::unique_lock<std::mutex> Lock(Peer.m_SendMutex);
        if (!Peer.Writing)
        {
            Peer.DirectFd = -1;
            break;
        }
        Lock.unlock();
        std::this_thread::yield();
    }
    if (Failed)
        DropPeer(i, Broken);
    FinishPeer(Peer);
}

void cNetwork::UDPLoop()
{
    char Buffer[NET_UDP_SIZE];
    // After a datagram, the next is read without waiting first (the receive
    // checks by itself whether one is pending), so a burst is taken in one
    // go instead of one wait per datagram.
    bool Draining = false;
    while (m_Listening || m_UDPListening)
    {
        if (m_WakesDue.load() && m_WakesDue.exchange(false))
            WakeHeldPeers();
        if (!Draining)
        {
            // The handle is closed only by this thread, so waiting on it
            // needs no lock; the lock would stall every sender meanwhile.
            bool Ok = true;
            if (!m_UDP.WaitForDataOrWake(m_UDPWakeFd, NET_PEER_IDLE_MS, &Ok))
            {
                if (!Ok || !m_UDP.GetUDPSocket())
                    SDL_Delay(NET_PEER_IDLE_MS);
                continue;
            }
        }
        IPaddress From{};
        int Channel = -1;
        int Got;
        {
            std::lock_guard<std::mutex> Lock(m_UDPMutex);
            Got = m_UDP.Recv(Buffer, sizeof(Buffer), &From, &Channel, -1);
        }
        if (Got < 0)
        {
            printf("Error in SDLNet_UDP_Recv(): %s\n", SDLNet_GetError());
            break;
        }
        bool Polled = !Draining;
        Draining = Got > 0;
        if (Got == 0 && !Polled)
            continue;  // the burst is over
        if (Got == 0)
        {
            g_Logger.LogLine("Failed to recieve a message? :S\n");
            printf("Error in SDLNet_UDP_Recv(): %s\n", SDLNet_GetError());
            continue;
        }
        if (Got < NET_FRAME_HEAD)
        {
            g_Logger.LogFrom(From.host, "Dropped a datagram of ", Got, " bytes from ", inet_ntoa(From.host),
                             ": too short for a frame\n");
            continue;
        }
        Uint16 Length = static_cast<Uint16>((static_cast<Uint8>(Buffer[0]) << 8) | static_cast<Uint8>(Buffer[1]));
        short Header = static_cast<short>((static_cast<Uint8>(Buffer[2]) << 8) | static_cast<Uint8>(Buffer[3]));
        if (Length > Got - NET_FRAME_HEAD)
        {
            g_Logger.LogFrom(From.host, "Dropped a datagram from ", inet_ntoa(From.host), ": its frame claims ", Length,
                             " bytes but carries ", Got - NET_FRAME_HEAD, "\n");
            continue;
        }
        CountRecv(static_cast<Uint32>(Length) + NET_FRAME_HEAD);
        sMessage Msg;
        Msg.Header = Header;
        Msg.UDP = true;
        if (Length > 0)
            Msg.Serializer.PutRaw(Buffer + NET_FRAME_HEAD, Length);
        const UDPFilter Filter = m_UDPFilter;
        if (Header >= 0 && Channel >= 0 && Filter && !Filter(Header, Buffer + NET_FRAME_HEAD, Length))
        {
            // Anyone may forge a peer's address on a datagram: what the
            // peer may send only by TCP is never taken this way.
            {
                std::lock_guard<std::mutex> Lock(m_StatsMutex);
                ++m_Stats.UDPRefused;
            }
            g_Logger.LogFrom(From.host, "Dropped a datagram of message ", Header, " from ", inet_ntoa(From.host),
                             ": not taken by UDP\n");
        }
        else if (Header >= 0 && Channel >= 0)
        {
            bool Queued = false;
            {
                // Under the table lock, so a datagram taken just before its
                // slot was dropped never reaches the slot's next connection.
                std::lock_guard<std::mutex> Lock(m_TableMutex);
                if (Channel < m_NumPeers && m_Peers[Channel].State == sPeer::STATE_CONNECTED &&
                    m_Peers[Channel].UDPConnected)
                    Queued = QueueRecv(m_Peers[Channel], Msg, true);
            }
            if (Queued && m_bProcessWhenRecieved)
                ProcessMsgQueue(Channel);
        }
        else if (Header == NetCtl_UDPSetup)
        {
            if (m_ListeningSide)
                HandleUDPSetupAnswer(Msg.Serializer, From);
        }
        else if (Channel < 0)
        {
            cApplication* pApp = m_pAppLink;
            if (pApp)
                pApp->ProcessMessage(Msg.Serializer, static_cast<Uint16>(Header), -1, &From);
        }
    }
    std::lock_guard<std::mutex> Lock(m_UDPMutex);
    CloseUDP();
}
