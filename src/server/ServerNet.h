#ifndef TV_SERVER_SERVERNET_H
#define TV_SERVER_SERVERNET_H

#include <SDL/SDL.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "Protocol.h"
#include "network/Network.h"

// Connections from one address that may be in set-up or not yet joined at
// once: enough for a few players behind one router, too few to hold the
// server's slots.
constexpr int NEWCOMERS_PER_ADDRESS = 4;
// Default of the slots one address may hold, joined or not: a few players
// behind one router, while the 8 slots of a default server still leave
// room for others.
constexpr float SLOTS_PER_ADDRESS = 4.0f;

class cApplication;
class cSerializer;

// What the server asks of its message transport. The frame, the senders
// and the "is this slot's peer connected" test go through this interface
// only, so tests put a recording fake in place of the sockets.
class cServerNet
{
public:
    virtual ~cServerNet() = default;

    // Listens on Port for MaxPlayers peers (TCP and UDP); false when the
    // port cannot be opened.
    virtual bool Listen(cApplication* Link, Uint16 Port, short MaxPlayers) = 0;
    // Resizes the peer table; peers at or beyond n are disconnected.
    virtual void Resize(short n) = 0;
    // Queues Data under Header for to_who (negative: every connected peer),
    // only to the connection each slot serves (Serve).
    virtual bool SendData(const cSerializer& Data, short Header, int to_who, bool UDP) = 0;
    // The connection slot i holds now (see cNetwork::GetConnection).
    virtual Uint32 GetConnection(int) const { return 0; }
    // From now on slot i's messages go to its connection Connection only
    // (0: to nobody), so a message for a player who left never reaches the
    // next one in the slot.
    virtual void Serve(int, Uint32) {}
    // The player in slot i has joined: it no longer counts as a newcomer
    // of its address.
    virtual void Admit(int) {}
    // At most n slots for the peers of one address, joined or not; 0: no
    // limit. Further connections are refused as by a full server.
    virtual void LimitSlotsPerAddress(int) {}
    // Slot i's peer sent a malformed or unexpected message; enough of them
    // drop it.
    virtual void BadFrame(int) {}
    // The IPv4 address (network byte order) of slot i's peer, 0 when unknown.
    virtual Uint32 GetRemoteHost(int) const { return 0; }
    // Hands every queued received message to the application.
    virtual void ProcessMsgQueue() = 0;
    // Between the two calls messages are queued without waking the threads
    // that write them; the second call wakes them (see cNetwork::HoldWakes).
    virtual void HoldWrites(bool) {}
    virtual void Disconnect(int Who) = 0;
    virtual bool IsConnected(int i) const = 0;
    virtual sNetworkStats GetStats() const = 0;
    // The address text of slot i's peer ("" when unknown).
    virtual std::string GetRemoteAddr(int) { return std::string(); }
    // One datagram from the UDP socket straight to To; false when it was
    // not sent (a transport without sockets sends none).
    virtual bool SendTo(const cSerializer&, short, const IPaddress&) { return false; }
};

// The real transport behind the interface.
class cServerNetwork : public cServerNet
{
public:
    cServerNetwork()
    {
        m_Network.SetUDPFilter(ClientSendsByUDP);
        m_Network.LimitNewcomers(NEWCOMERS_PER_ADDRESS);
        // Connections that have not joined never keep a player out.
        m_Network.MakeRoomForNewcomers(true);
    }
    bool Listen(cApplication* Link, Uint16 Port, short MaxPlayers) override
    {
        return m_Network.Listen(Link, Port, MaxPlayers);
    }
    void Resize(short n) override { m_Network.Resize(n); }
    bool SendData(const cSerializer& Data, short Header, int to_who, bool UDP) override
    {
        Uint32 Tie[NET_MAX_PEERS];
        for (int i = 0; i < NET_MAX_PEERS; ++i)
            Tie[i] = m_Serving[static_cast<size_t>(i)].load(std::memory_order_relaxed);
        return m_Network.SendData(Data, Header, to_who, UDP, false, Tie);
    }
    Uint32 GetConnection(int i) const override { return m_Network.GetConnection(i); }
    void Serve(int i, Uint32 Connection) override
    {
        if (i >= 0 && i < NET_MAX_PEERS)
            m_Serving[static_cast<size_t>(i)] = Connection;
    }
    void Admit(int i) override { m_Network.Admit(i); }
    void LimitSlotsPerAddress(int n) override { m_Network.LimitSlotsPerAddress(n); }
    void BadFrame(int i) override { m_Network.BadFrame(i); }
    Uint32 GetRemoteHost(int i) const override { return m_Network.GetRemoteHost(i); }
    void ProcessMsgQueue() override { m_Network.ProcessMsgQueue(-1); }
    void HoldWrites(bool Hold) override { m_Network.HoldWakes(Hold); }
    void Disconnect(int Who) override { m_Network.Disconnect(Who); }
    bool IsConnected(int i) const override { return m_Network.IsConnected(i); }
    sNetworkStats GetStats() const override { return m_Network.GetStats(); }
    std::string GetRemoteAddr(int i) override
    {
        return i >= 0 && i < NET_MAX_PEERS ? m_Network[i].GetRemoteAddr() : std::string();
    }
    bool SendTo(const cSerializer& Data, short Header, const IPaddress& To) override
    {
        return m_Network.SendTo(Data, Header, To);
    }

private:
    cNetwork m_Network;
    // The connection each slot's messages are for; written by the main
    // thread as it handles arrivals and departures, read by every sender.
    std::array<std::atomic<Uint32>, NET_MAX_PEERS> m_Serving{};
};

#endif
