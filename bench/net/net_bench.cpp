// Messages per second and the latency from SendData to the receiving
// ProcessMessage, for TCP and UDP frames, with 32 peers on loopback.
//
// Each peer sends numbered frames that carry their send time. The server
// delivers them on its main thread with ProcessMsgQueue, as a frame would,
// and checks that TCP frames arrive complete and in order. Frames written
// by the senders' transports and frames delivered are counted apart.
//
// Fan-out: the server sends as its game frame does, 100 times a second,
// with wake-ups held: a set of UDP updates and one TCP message, each to
// every peer; the peers deliver on a thread of their own.
//
//   net_bench [messages per peer in the burst, default 2000] [paced|fanout]
//
// "paced" runs the paced phases alone, "fanout" the fan-out alone.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/Application.h"
#include "framework/Serializer.h"
#include "network/Network.h"

namespace
{
// As many peers as the table can hold.
constexpr int PEERS = NET_MAX_PEERS;
// Paced phase: each peer sends one frame every this many microseconds.
constexpr int PACE_US = 2000;
constexpr int PACED_PER_PEER = 500;
// Payload bytes of a frame: sequence number, send time, filler.
constexpr int PAYLOAD = 64;
// Fan-out: server frames, their spacing, and what each sends to every
// peer: UDP updates of the size of an entity's state (the load benchmark
// sees about 30 a frame per player) and one TCP message.
constexpr int FAN_FRAMES = 500;
constexpr int FAN_FRAME_US = 10000;
constexpr int FAN_UDP_PER_FRAME = 30;
constexpr int FAN_UDP_PAYLOAD = 40;

Uint64 NowNs()
{
    return static_cast<Uint64>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

class cBenchApp : public cApplication
{
public:
    cBenchApp() : cApplication("net bench", nullptr) {}

    void Connected(int) override
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        ++m_Connected;
    }
    bool ProcessMessage(cSerializer& Data, Uint16 Header, int Index, void*) override
    {
        Uint64 Now = NowNs();
        if (Data.GetLength() < 12 || Index < 0 || Index >= PEERS)
            return true;
        Uint32 Seq;
        Uint32 Hi;
        Uint32 Lo;
        Data.Get(Seq);
        Data.Get(Hi);
        Data.Get(Lo);
        Uint64 Sent = (static_cast<Uint64>(Hi) << 32) | Lo;
        m_Latency.push_back(Now - Sent);
        // The peers of the fan-out all report slot 0: the deliverer says whose turn it is.
        if (Header == HEADER_FAN_TCP || Header == HEADER_FAN_UDP)
            Index = m_Current;
        if (Header == HEADER_TCP || Header == HEADER_FAN_TCP)
        {
            if (Seq != m_NextSeq[Index])
                ++m_Reordered;
            m_NextSeq[Index] = Seq + 1;
        }
        ++m_Received;
        return true;
    }
    int ConnectedCount()
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        return m_Connected;
    }
    void Reset(size_t Expected)
    {
        m_Latency.clear();
        m_Latency.reserve(Expected);
        std::fill(std::begin(m_NextSeq), std::end(m_NextSeq), 0u);
        m_Reordered = 0;
        m_Received = 0;
    }

    static const Uint16 HEADER_TCP = 1;
    static const Uint16 HEADER_UDP = 2;
    static const Uint16 HEADER_FAN_TCP = 3;
    static const Uint16 HEADER_FAN_UDP = 4;
    // Touched by the delivering thread only (ProcessMsgQueue).
    int m_Current = 0;
    std::vector<Uint64> m_Latency;
    Uint32 m_NextSeq[PEERS] = {};
    size_t m_Reordered = 0;
    size_t m_Received = 0;

private:
    std::mutex m_Mutex;  // guards m_Connected
    int m_Connected = 0;
};

cSerializer MakeFrame(Uint32 Seq, int Payload = PAYLOAD)
{
    cSerializer s;
    Uint64 Now = NowNs();
    s.Put(Seq);
    s.Put(static_cast<Uint32>(Now >> 32));
    s.Put(static_cast<Uint32>(Now & 0xFFFFFFFFu));
    char Filler[PAYLOAD - 12] = {};
    s.PutRaw(Filler, static_cast<Uint32>(Payload - 12));
    return s;
}

Uint32 SentBy(std::vector<std::unique_ptr<cNetwork>>& Nets)
{
    Uint32 n = 0;
    for (auto& p : Nets)
        n += p->GetStats().MessagesSent;
    return n;
}

struct sResult
{
    double MsgsPerSec = 0;
    double MedianMs = 0;
    double P99Ms = 0;
    size_t Received = 0;
    size_t Sent = 0;  // written by the sending transports
    size_t Expected = 0;
    size_t Reordered = 0;
};

double Percentile(std::vector<Uint64>& v, double p)
{
    if (v.empty())
        return 0;
    size_t k = static_cast<size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return static_cast<double>(v[k]) / 1e6;
}

// Every peer thread sends PerPeer frames, pausing PaceUs between them
// (0 = as fast as SendData returns); the main thread delivers until all
// arrived or the time-out passed.
sResult Run(cNetwork& Server, cBenchApp& App, std::vector<std::unique_ptr<cNetwork>>& Clients, bool UDP,
            int PerPeer, int PaceUs)
{
    size_t Expected = static_cast<size_t>(PerPeer) * PEERS;
    App.Reset(Expected);
    Uint16 Header = UDP ? cBenchApp::HEADER_UDP : cBenchApp::HEADER_TCP;
    // The senders start together once all exist: making threads stalls the
    // process meanwhile, which would weigh on the first frames.
    std::promise<void> Go;
    std::shared_future<void> Started = Go.get_future().share();
    std::vector<std::thread> Senders;
    const Uint32 SentBefore = SentBy(Clients);
    for (auto& pClient : Clients)
    {
        cNetwork* pNet = pClient.get();
        Senders.emplace_back([=] {
            Started.wait();
            auto Next = std::chrono::steady_clock::now();
            for (int i = 0; i < PerPeer; ++i)
            {
                pNet->SendData(MakeFrame(static_cast<Uint32>(i)), static_cast<short>(Header), 0, UDP, false);
                if (PaceUs)
                {
                    Next += std::chrono::microseconds(PaceUs);
                    std::this_thread::sleep_until(Next);
                }
            }
        });
    }
    Uint64 Start = NowNs();
    Go.set_value();
    Uint64 Deadline = Start + 30ull * 1000000000ull;
    Uint64 LastArrival = Start;
    size_t LastCount = 0;
    while (App.m_Received < Expected && NowNs() < Deadline)
    {
        Server.ProcessMsgQueue(-1);
        if (App.m_Received != LastCount)
        {
            LastCount = App.m_Received;
            LastArrival = NowNs();
        }
        // Lost datagrams never come: stop once the stream has gone quiet.
        if (UDP && NowNs() - LastArrival > 1000000000ull)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (std::thread& t : Senders)
        t.join();
    sResult r;
    double Seconds = static_cast<double>(LastArrival - Start) / 1e9;
    r.Received = App.m_Received;
    r.Sent = SentBy(Clients) - SentBefore;
    r.Expected = Expected;
    r.Reordered = App.m_Reordered;
    r.MsgsPerSec = Seconds > 0 ? static_cast<double>(r.Received) / Seconds : 0;
    r.MedianMs = Percentile(App.m_Latency, 0.5);
    r.P99Ms = Percentile(App.m_Latency, 0.99);
    return r;
}

void Print(const char* Name, const sResult& r)
{
    printf("%-12s %10.0f msgs/s delivered  median %7.2f ms  p99 %7.2f ms  sent %zu  delivered %zu of %zu  out of order "
           "%zu\n",
           Name, r.MsgsPerSec, r.MedianMs, r.P99Ms, r.Sent, r.Received, r.Expected, r.Reordered);
}

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The server's fan-out: FAN_FRAMES frames FAN_FRAME_US apart, each sending
// FAN_UDP_PER_FRAME updates by UDP and one message by TCP to every peer with
// wake-ups held, as the game frame does. A thread delivers the peers'
// queues meanwhile.
void FanOut(cNetwork& Server, std::vector<std::unique_ptr<cNetwork>>& Clients, cBenchApp& ClientApp)
{
    ClientApp.Reset(static_cast<size_t>(FAN_FRAMES) * (FAN_UDP_PER_FRAME + 1) * PEERS);
    const Uint32 SentBefore = Server.GetStats().MessagesSent;
    std::atomic<bool> Sending{true};
    std::atomic<Uint64> LastArrival{0};
    std::thread Deliverer([&] {
        size_t Count = 0;
        Uint64 QuietSince = 0;
        for (;;)
        {
            for (int k = 0; k < PEERS; ++k)
            {
                ClientApp.m_Current = k;
                Clients[static_cast<size_t>(k)]->ProcessMsgQueue(-1);
            }
            Uint64 Now = NowNs();
            if (ClientApp.m_Received != Count)
            {
                Count = ClientApp.m_Received;
                LastArrival = Now;
                QuietSince = 0;
            }
            else if (!Sending)
            {
                // Lost datagrams never come: stop once the stream has gone quiet.
                if (!QuietSince)
                    QuietSince = Now;
                else if (Now - QuietSince > 1000000000ull)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::vector<double> WallMs, CpuMs;
    Uint32 Seq = 0;
    Uint32 TcpSeq = 0;
    auto Next = std::chrono::steady_clock::now();
    for (int f = 0; f < FAN_FRAMES; ++f)
    {
        Uint64 W0 = NowNs();
        double C0 = ThreadCpuMs();
        Server.HoldWakes(true);
        for (int u = 0; u < FAN_UDP_PER_FRAME; ++u)
            Server.SendData(MakeFrame(Seq++, FAN_UDP_PAYLOAD), cBenchApp::HEADER_FAN_UDP, -1, true, false);
        Server.SendData(MakeFrame(TcpSeq++, FAN_UDP_PAYLOAD), cBenchApp::HEADER_FAN_TCP, -1, false, false);
        Server.HoldWakes(false);
        CpuMs.push_back(ThreadCpuMs() - C0);
        WallMs.push_back(static_cast<double>(NowNs() - W0) / 1e6);
        Next += std::chrono::microseconds(FAN_FRAME_US);
        std::this_thread::sleep_until(Next);
    }
    Sending = false;
    Deliverer.join();
    const size_t PerPeerUDP = static_cast<size_t>(FAN_FRAMES) * FAN_UDP_PER_FRAME;
    const size_t Expected = (PerPeerUDP + FAN_FRAMES) * PEERS;
    const size_t Sent = Server.GetStats().MessagesSent - SentBefore;
    auto Median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    auto P99 = [](std::vector<double> v) {
        size_t k = static_cast<size_t>(0.99 * static_cast<double>(v.size() - 1));
        std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
        return v[k];
    };
    printf("fan-out      %d frames, each %d UDP + 1 TCP to %d peers: sent %zu of %zu, delivered %zu (%.1f %%), "
           "TCP out of order %zu\n",
           FAN_FRAMES, FAN_UDP_PER_FRAME, PEERS, Sent, Expected, ClientApp.m_Received,
           100.0 * static_cast<double>(ClientApp.m_Received) / static_cast<double>(Expected), ClientApp.m_Reordered);
    printf("             SendData to delivery median %.2f ms, p99 %.2f ms; the sending frame median %.3f ms "
           "(processor %.3f ms), p99 %.3f ms\n",
           Percentile(ClientApp.m_Latency, 0.5), Percentile(ClientApp.m_Latency, 0.99), Median(WallMs),
           Median(CpuMs), P99(WallMs));
}
}  // namespace

int main(int argc, char** argv)
{
    int Burst = argc > 1 ? atoi(argv[1]) : 2000;
    if (Burst <= 0)
        Burst = 2000;
    const bool PacedOnly = argc > 2 && strcmp(argv[2], "paced") == 0;
    const bool FanOnly = argc > 2 && strcmp(argv[2], "fanout") == 0;
    cBenchApp ServerApp;
    cBenchApp ClientApp;
    cNetwork Server;
    Uint16 Port = 0;
    for (Uint16 Try = 35000; Try < 35100 && !Port; ++Try)
        if (Server.Listen(&ServerApp, Try, PEERS))
            Port = Try;
    if (!Port)
    {
        printf("No free port to listen on\n");
        return 1;
    }
    std::vector<std::unique_ptr<cNetwork>> Clients;
    for (int i = 0; i < PEERS; ++i)
    {
        Clients.push_back(std::make_unique<cNetwork>());
        if (!Clients.back()->Connect(&ClientApp, "127.0.0.1", Port))
        {
            printf("Peer %d could not connect\n", i);
            return 1;
        }
    }
    for (int Wait = 0; (ServerApp.ConnectedCount() < PEERS || ClientApp.ConnectedCount() < PEERS) && Wait < 3000; ++Wait)
        SDL_Delay(10);
    if (ServerApp.ConnectedCount() < PEERS || ClientApp.ConnectedCount() < PEERS)
    {
        printf("Only %d peers linked\n", ServerApp.ConnectedCount());
        return 1;
    }
    printf("%d peers on loopback, %d-byte payloads; burst %d frames per peer, paced %d per peer every %d us\n",
           PEERS, PAYLOAD, Burst, PACED_PER_PEER, PACE_US);
    if (!PacedOnly && !FanOnly)
        Print("TCP burst", Run(Server, ServerApp, Clients, false, Burst, 0));
    if (!FanOnly)
        Print("TCP paced", Run(Server, ServerApp, Clients, false, PACED_PER_PEER, PACE_US));
    if (!PacedOnly && !FanOnly)
        Print("UDP burst", Run(Server, ServerApp, Clients, true, Burst, 0));
    if (!FanOnly)
        Print("UDP paced", Run(Server, ServerApp, Clients, true, PACED_PER_PEER, PACE_US));
    if (!PacedOnly)
        FanOut(Server, Clients, ClientApp);
    Clients.clear();
    return 0;
}
