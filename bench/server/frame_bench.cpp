// Times the work of the server's Frame, in process and without sockets:
// one level of 100 x 40 tiles, 32 characters walking, jumping and flying
// with the jetpack, and 200 projectiles with small ZOLT update and impact
// functions. Prints the median and the 99th percentile per frame, best of
// five runs.
//
// Options: "--runs N" runs N times instead of five (one is enough under
// callgrind); "--no-call-limit" runs the scripts without the call cycle
// limit, as the server did before it had one, so that the two can be
// compared by instructions.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "App.h"
#include "GenData.h"

// The server application with the members the benchmark drives made
// reachable, as the server tests' own test application does.
class cBenchApp : public cApp
{
public:
    using cApp::cApp;
    using cApp::Frame;
    using cApp::Init;
    using cApp::Respawn;
    using cApp::Shutdown;
    using cApp::Slot;
    cProjectileManager& Projectiles() { return m_ProjectileManager; }
    void NoCallLimit() { m_ScriptList.SetCallCycleLimit(0); }
};

namespace
{
// A transport that only says every slot is connected.
class cQuietNet : public cServerNet
{
public:
    bool Listen(cApplication*, Uint16, short) override { return true; }
    void Resize(short) override {}
    bool SendData(const cSerializer&, short, int, bool) override { return true; }
    void ProcessMsgQueue() override {}
    void Disconnect(int) override {}
    bool IsConnected(int) const override { return true; }
    sNetworkStats GetStats() const override { return {}; }
};

constexpr int PLAYERS = 32;
constexpr int PROJECTILES = 200;
constexpr int FRAMES = 1000;
constexpr float FRAME_MS = 10.0f;

void Write(const std::string& Path, const std::string& Text)
{
    std::ofstream(Path, std::ios::trunc) << Text;
}

// One run: a fresh server, then FRAMES frames; the time of each frame.
std::vector<double> Run(const std::string& Dir, bool CallLimit)
{
    std::vector<double> Times;
    cBenchApp App("Tavrune Server");
    if (!CallLimit)
        App.NoCallLimit();
    char Prog[] = "server", Daemon[] = "-d";
    char* Argv[] = {Prog, Daemon};
    App.SetArg(2, Argv);
    App.SetNetworkFactory([] { return std::unique_ptr<cServerNet>(new cQuietNet); });
    if (chdir(Dir.c_str()) != 0 || !App.Init())
        return Times;
    cLevel* pLevel = App.GetCurrentMap().GetLevel("arena");
    for (int i = 0; i < PLAYERS; ++i)
    {
        sClient& Client = App.Slot(i);
        Client.Valid = true;
        App.AddEntity(Client.Char, 0, -1, false, 0);
        App.Respawn(static_cast<Sint16>(i));
        Client.Char.GetPosition().x = 100.0f + i * 95.0f;
        Client.Char.GetAcc().AddAcc("jetpack");
    }
    cProjectileManager& Projectiles = App.Projectiles();
    for (int i = 0; i < PROJECTILES; ++i)
    {
        const Uint32 ID = Projectiles.AddProjectile(0);
        cProjectile& Proj = *Projectiles.GetProjByID(ID);
        Proj.SetUpdateScript("bench:pupdate");
        Proj.SetImpactScript("bench:pimpact");
        Proj.SetSize(8, 8);
        Proj.GetPosition() = sPosition(50.0f + (i * 157) % 3100, 60.0f + (i * 37) % 1100, pLevel);
        Proj.GetPosition().x_vel = (i % 2 ? 1 : -1) * 40.0f;
        App.AddEntity(Proj, 0, -1, true, 0);
    }
    for (int f = 0; f < FRAMES; ++f)
    {
        // Walk back and forth, jump now and then, fly with the jetpack.
        for (int i = 0; i < PLAYERS; ++i)
        {
            sClient& Client = App.Slot(i);
            const int Phase = (f / 50 + i) % 4;
            Client.Keystate[KEY_LEFT] = Phase == 0;
            Client.Keystate[KEY_RIGHT] = Phase == 2;
            sPosition& P = Client.Char.GetPosition();
            if ((f + i) % 120 == 0 && P.y_vel == 0)
                P.y_vel = -200.0f;
            Client.Char.GetAcc().GetAcc("jetpack")->y = Phase == 3 ? -300.0f : 0.0f;
        }
        const auto Start = std::chrono::steady_clock::now();
        App.Frame(FRAME_MS);
        const auto End = std::chrono::steady_clock::now();
        Times.push_back(std::chrono::duration<double, std::milli>(End - Start).count());
    }
    int Walking = 0;
    for (int i = 0; i < PLAYERS; ++i)
        Walking += App.Slot(i).Char.GetPosition().pLevel == pLevel;
    std::printf("after the run: %zu projectiles, %d characters in the level\n",
                Projectiles.GetProjectiles().size(), Walking);
    App.Shutdown();
    return Times;
}
}  // namespace

int main(int argc, char** argv)
{
    int Runs = 5;
    bool CallLimit = true;
    for (int i = 1; i < argc; ++i)
    {
        const std::string Arg = argv[i];
        if (Arg == "--runs" && i + 1 < argc)
            Runs = std::max(1, std::atoi(argv[++i]));
        else if (Arg == "--no-call-limit")
            CallLimit = false;
        else
        {
            std::fprintf(stderr, "usage: frame [--runs N] [--no-call-limit]\n");
            return 2;
        }
    }
    char Template[] = "/tmp/tv_frame_bench_XXXXXX";
    const std::string Dir = mkdtemp(Template);
    GenerateServerData(Dir);
    Write(Dir + "/maps/default.txt", GenLevelData(100, 40));
    Write(Dir + "/maps/default.tvw", "TVMFILE maps/default.txt\nMAP arena\nRESPAWNPOINT 100 1000\n");
    Write(Dir + "/scripts/bench.zss",
          "host SetConf(name, value);\n"
          "var ticks;\n"
          "func _main() { SetConf(\"sv_maxplayers\", \"32\"); }\n"
          "func pupdate(id) { ticks += 1; return 0; }\n"
          "func pimpact(id, who) { return 0; }\n");
    Write(Dir + "/serverscriptlist.txt", "server.zss\nbench.zss\n");
    double BestMedian = 1e9, BestP99 = 1e9;
    for (int r = 0; r < Runs; ++r)
    {
        std::vector<double> Times = Run(Dir, CallLimit);
        if (Times.empty())
        {
            std::fprintf(stderr, "frame: the server did not start\n");
            return 1;
        }
        std::sort(Times.begin(), Times.end());
        const double Median = Times[Times.size() / 2], P99 = Times[Times.size() * 99 / 100];
        std::printf("run %d: median %.3f ms, p99 %.3f ms per frame\n", r + 1, Median, P99);
        BestMedian = std::min(BestMedian, Median);
        BestP99 = std::min(BestP99, P99);
    }
    std::printf("best of %d: median %.3f ms, p99 %.3f ms per frame (%d frames of %g ms%s)\n", Runs, BestMedian,
                BestP99, FRAMES, FRAME_MS, CallLimit ? "" : ", no call cycle limit");
    std::system(("rm -rf '" + Dir + "'").c_str());
    return 0;
}
