// The listening side's send path against a raw peer: datagrams written in
// batches beside the TCP stream, and the UDP socket given up and taken
// again while peers stay linked.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "net_helpers.h"

using namespace nettest;

namespace
{
struct sLinkedPeer
{
    cTestApp App;
    std::unique_ptr<cNetwork> Net = std::make_unique<cNetwork>();
    Uint16 Port = FreePort();
    cRawClient Tcp;
    cRawUDP Udp;

    bool Link()
    {
        return Port && Net->Listen(&App, Port, 4) && Tcp.Connect(Port) && Tcp.Handshake(Udp) &&
               WaitFor([&] { return !App.ConnectedList().empty(); });
    }
    ~sLinkedPeer() { Net.reset(); }
};
}  // namespace

TEST(NetSend, HeldFrameOfManyUpdatesLeavesWholeAndInOrderOnBothChannels)
{
    sLinkedPeer p;
    ASSERT_TRUE(p.Link());
    // More datagrams than one system call takes, with TCP frames between
    // them, all queued while wakes are held as a server frame queues them.
    const int Datagrams = 150;
    // The set-up's last frame is counted just after the peer may have read it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Uint32 SentBefore = p.Net->GetStats().MessagesSent;
    p.Net->HoldWakes(true);
    int Frames = 0;
    for (int i = 0; i < Datagrams; ++i)
    {
        ASSERT_TRUE(p.Net->SendData(Payload("u" + std::to_string(i)), 8, 0, true, false));
        ++Frames;
        if (i % 10 == 9)
        {
            ASSERT_TRUE(p.Net->SendData(Payload("t" + std::to_string(i / 10)), 9, 0, false, false));
            ++Frames;
        }
    }
    p.Net->HoldWakes(false);
    for (int i = 0; i < Datagrams; ++i)
    {
        std::string d;
        Uint16 From = 0;
        ASSERT_TRUE(p.Udp.Recv(d, WAIT_MS, &From)) << "datagram " << i;
        EXPECT_EQ(From, p.Port);
        ASSERT_EQ(d, Frame(8, "u" + std::to_string(i)));
    }
    for (int i = 0; i < Datagrams / 10; ++i)
    {
        sRawFrame f;
        ASSERT_TRUE(p.Tcp.ReadNonProbe(f));
        EXPECT_EQ(f.Header, 9);
        EXPECT_EQ(f.Payload, "t" + std::to_string(i));
    }
    WaitFor([&] { return p.Net->GetStats().MessagesSent == SentBefore + static_cast<Uint32>(Frames); });
    EXPECT_EQ(p.Net->GetStats().MessagesSent, SentBefore + static_cast<Uint32>(Frames));
}

TEST(NetSend, ListeningAgainOnTheSamePortGetsTheUDPSocketBackAndTheLinkAgain)
{
    sLinkedPeer p;
    ASSERT_TRUE(p.Link());
    // The UDP socket is closed and opened again on the same port: nothing
    // of the old one may keep the port.
    ASSERT_TRUE(p.Net->Listen(&p.App, p.Port, 4));
    Uint16 UDPPort = 0;
    Sint32 Id = 0;
    ASSERT_TRUE(p.Tcp.ReadSetup(UDPPort, Id));
    EXPECT_EQ(UDPPort, p.Port);
    p.Udp.SendTo(UDPPort, Frame(NetCtl_UDPSetup, BE32(Id)));
    // Until the answer is taken, what is marked for UDP goes by TCP; then
    // as datagrams from the new socket.
    bool ByUDP = false;
    std::string d;
    Uint16 From = 0;
    for (int Try = 0; Try < 100 && !ByUDP; ++Try)
    {
        ASSERT_TRUE(p.Net->SendData(Payload("again"), 8, 0, true, false));
        ByUDP = p.Udp.Recv(d, 50, &From);
    }
    ASSERT_TRUE(ByUDP);
    EXPECT_EQ(From, p.Port);
    EXPECT_EQ(d, Frame(8, "again"));
    EXPECT_TRUE(p.Net->IsConnected(0));
}
