// Milliseconds of work per client frame on a full game view, in the
// software and the OpenGL back end, at 800 x 600 x 32 on a private Xvfb
// (OpenGL is Mesa's software renderer there). The view is made of fixed
// server messages fed to the client's own message handling: a
// 100 x 40-tile level with its background, 32 animated characters holding
// weapons, 200 projectiles, the heads-up display, the mini-map with its
// marks and edge arrows, the score board (Tab held) and 20 chat lines.
// While frames are timed, a feeding server in a process of its own sends
// the 32 players' movement over the loopback link the client connected,
// as a server does: every server frame (100 a second) one entity update
// per player by UDP, so the client's network threads receive them and each
// frame delivers and applies what arrived; a chat line by TCP every 0.4 s
// keeps the chat board at its 20 lines.
// Timed is the whole frame (messages, drawing, buffer flip or swap)
// without the frame's closing sleep; the main loop's frame cap is off.
// Each round is a fresh client; its median and 99th percentile are
// reported as they are, with the median CPU time the client process spent
// on a frame (all its threads: Mesa's rasterising ones too), which a busy
// machine disturbs far less than the wall clock.
//
//   frame [frames per round, default 300] [rounds, default 5] [software|opengl]
//
// Runs itself in a private network namespace (the client's start-up
// broadcasts a server query, and the feed stays on its loopback).
// TV_FRAME_SHOT=<dir> saves the last frame of each back end as a PNG there.
// TV_FRAME_STILL=1 makes that frame the same in every run, for comparing
// pictures: no feed, every frame advances the view by a fixed time, and the
// chat board's clock stands still.
// TV_FRAME_PHASES=1 adds, for each round, the median time from a frame's
// start until everything is drawn (in OpenGL: handed to OpenGL) and until
// the flip or buffer swap has returned: where the wall time goes.
#include <GL/gl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <net/if.h>

#include "client_scene.h"
#include "support/FreePort.h"
#include "support/Png.h"
#include "support/ScratchDir.h"
#include "support/Xvfb.h"

namespace
{
// Frames drawn before the timing starts: textures, caches and the first
// flips settle.
constexpr int WARM_UP_FRAMES = 20;
// Milliseconds each frame advances the view by in a still run.
constexpr float STILL_FRAME_MS = 10.0f;
// The chat board's clock in a still run: stopped.
constexpr Uint32 STILL_CHAT_TIME = 100000;

bool OnlyLoopback()
{
    std::vector<std::string> Names;
    if (struct if_nameindex* pList = if_nameindex())
    {
        for (struct if_nameindex* p = pList; p->if_index != 0; ++p)
            Names.push_back(p->if_name);
        if_freenameindex(pList);
    }
    return Names == std::vector<std::string>{"lo"};
}

// The feeding server's frames a second, and how far each player walks to
// and fro (pixels) at what speed (pixels a second).
constexpr int FEED_FPS = 100;
constexpr float WALK_RANGE = 120.0f;
constexpr float WALK_SPEED = 240.0f;
// Server frames between two chat lines: the board shows a line for some
// 8 seconds, so 20 lines stay on it as in the scene.
constexpr int CHAT_EVERY = 40;

// The server's end of the link: counts its peer in and out.
class cFeedApp : public cApplication
{
public:
    cFeedApp() : cApplication("feed", nullptr) {}
    std::atomic<bool> Linked{false};
    void Connected(int) override { Linked = true; }
    void Disconnect(int) override { Linked = false; }
    bool ProcessMessage(cSerializer&, Uint16, int, void*) override { return true; }
};

// Player i's place and velocity Seconds into the feed: walking to and fro
// around its place in the scene.
sPosition Walked(const clientscene::sSpec& Spec, int i, double Seconds)
{
    sPosition p = clientscene::PlayerPosition(Spec, i);
    const double Period = 4.0 * WALK_RANGE / WALK_SPEED;
    const double Phase = std::fmod(Seconds + 0.37 * i, Period) / Period; // 0 .. 1
    const double Tri = Phase < 0.5 ? 4.0 * Phase - 1.0 : 3.0 - 4.0 * Phase; // -1 .. 1 .. -1
    p.x += static_cast<float>(Tri * WALK_RANGE);
    p.x_vel = Phase < 0.5 ? WALK_SPEED : -WALK_SPEED;
    p.Direction = p.x_vel > 0 ? DIRECTION_RIGHT : DIRECTION_LEFT;
    return p;
}

// The feeding server (a child process): listens on Port, and while a
// client is linked sends every player's position each server frame, with
// wakes held over the frame as the server holds them. Writes a byte to
// Ready once it listens; ends when Stop is readable (the benchmark closed
// its end).
int Feed(Uint16 Port, int Stop, int Ready)
{
    cFeedApp App;
    cNetwork Net;
    if (!Net.Listen(&App, Port, 1))
        return 1;
    if (write(Ready, "1", 1) != 1)
        return 1;
    close(Ready);
    const clientscene::sSpec Spec;
    cLevel Named(clientscene::LEVEL);
    const auto Start = std::chrono::steady_clock::now();
    auto Next = Start;
    int Frame = 0;
    for (;;)
    {
        pollfd p = {Stop, POLLIN, 0};
        if (poll(&p, 1, 0) > 0)
            break;
        Next += std::chrono::microseconds(1000000 / FEED_FPS);
        std::this_thread::sleep_until(Next);
        if (!App.Linked)
            continue;
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        Net.HoldWakes(true);
        for (int i = 0; i < Spec.Players; ++i)
        {
            cEntity Char;
            Char.GetPosition() = Walked(Spec, i, t);
            Char.GetPosition().pLevel = &Named;
            cSerializer Out;
            PutEntity(Out, clientscene::CHAR_ID + static_cast<Uint32>(i), Char, ENTITY_POSITION);
            Net.SendData(Out, Msg_Entity, 0, true, false);
        }
        // A chat line by TCP every CHAT_EVERY frames keeps the chat board
        // as full as the scene starts it, however long a round takes.
        if (++Frame % CHAT_EVERY == 0)
        {
            cSerializer Out;
            PutChatToClient(Out, clientscene::ChatLine(Frame / CHAT_EVERY), CHAT_BOARD);
            Net.SendData(Out, Msg_Chat, 0, false, false);
        }
        Net.HoldWakes(false);
    }
    Net.Disconnect(-1);
    return 0;
}

// Milliseconds of CPU time this process has used, in all its threads.
double ProcessCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The client with its frames timed once Timing is set.
class cTimedApp : public cApp
{
public:
    cTimedApp() : cApp("Tavrune", "graphics/icon.png") {}
    bool Timing = false;
    bool Still = false; // see STILL_FRAME_MS
    std::vector<double> Ms, CpuMs;
    size_t Updates = 0; // entity updates delivered during timed frames
    // See TV_FRAME_PHASES: milliseconds from the frame's start.
    bool Phases = false;
    std::chrono::steady_clock::time_point FrameStart;
    std::vector<double> DrawnMs, ShownMs;
    double DrawnAt = 0.0; // when the frame being timed was drawn

    double SinceStart() const
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - FrameStart).count();
    }

    bool ProcessMessage(cSerializer& Data, Uint16 Header, int Index, void* pIP) override
    {
        if (Timing && Header == Msg_Entity)
            ++Updates;
        return cApp::ProcessMessage(Data, Header, Index, pIP);
    }

protected:
    bool Frame(float Elapsed) override
    {
        if (Still)
            Elapsed = STILL_FRAME_MS;
        if (!Timing)
            return cApp::Frame(Elapsed);
        const auto Start = std::chrono::steady_clock::now();
        FrameStart = Start;
        const double CpuStart = ProcessCpuMs();
        const bool Going = cApp::Frame(Elapsed);
        if (Phases && Timing)
        {
            DrawnMs.push_back(DrawnAt);
            ShownMs.push_back(SinceStart());
        }
        if (m_Graphics.UsingOGL())
            glFinish(); // Mesa may still be drawing after the swap
        // The frame that ends the round does extra work: not counted.
        if (Timing)
        {
            Ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count());
            CpuMs.push_back(ProcessCpuMs() - CpuStart);
        }
        return Going;
    }
};

void SaveShot(cApp& App, const std::string& Path)
{
    const int w = App.m_Graphics.GetResX(), h = App.m_Graphics.GetResY();
    std::vector<Uint32> Rgba(static_cast<size_t>(w) * h);
    if (App.m_Graphics.UsingOGL())
    {
        std::vector<unsigned char> Rgb(Rgba.size() * 3);
        glFinish();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, Rgb.data());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const unsigned char* p = &Rgb[(static_cast<size_t>(h - 1 - y) * w + x) * 3];
                Rgba[static_cast<size_t>(y) * w + x] = static_cast<Uint32>(p[0] << 24 | p[1] << 16 | p[2] << 8 | 0xFF);
            }
    }
    else
    {
        SDL_Surface* s = App.m_Graphics.GetScreen();
        SDL_LockSurface(s);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                Uint32 Raw = 0;
                std::memcpy(&Raw, static_cast<Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel,
                            s->format->BytesPerPixel);
                Uint8 r, g, b;
                SDL_GetRGB(Raw, s->format, &r, &g, &b);
                Rgba[static_cast<size_t>(y) * w + x] = static_cast<Uint32>(r << 24 | g << 16 | b << 8 | 0xFF);
            }
        SDL_UnlockSurface(s);
    }
    WritePng(Path, w, h, Rgba);
}

struct sRound
{
    std::vector<double> Ms, CpuMs;
    std::vector<double> DrawnMs, ShownMs; // see TV_FRAME_PHASES
    size_t Entities = 0, ChatShown = 0, Updates = 0;
    bool TabHeld = false;
};

// One run of the client on the view: Frames timed frames, with the feeding
// server on FeedPort.
sRound Round(bool UseGL, int Frames, const std::string& Shot, Uint16 FeedPort)
{
    sRound Result;
    cScratchDir Dir;
    const std::string Data = std::string(TV_SOURCE_DIR) + "/data";
    const std::string Copy = "cp -r '" + Data + "/graphics' '" + Data + "/cour.ttf' '" + Dir.Path() + "/' && mkdir '" +
                             Dir.Path() + "/scripts' && cp '" + Data + "/scripts/anims.zss' '" + Dir.Path() +
                             "/scripts/'";
    if (std::system(Copy.c_str()) != 0)
    {
        std::fprintf(stderr, "no generated content in %s: run tools/build.sh first\n", Data.c_str());
        std::exit(1);
    }
    Dir.Write("scriptlist.txt", "anims.zss\n");
    char Old[4096];
    if (!getcwd(Old, sizeof Old) || chdir(Dir.Path().c_str()) != 0)
        std::exit(1);

    const clientscene::sSpec Spec;
    clientscene::WriteLevelFile(Spec);
    const std::vector<clientscene::sMessage> Messages = clientscene::Messages(Spec);
    g_Res = sResolution{800, 600, 32};
    {
        auto App = std::make_unique<cTimedApp>();
        std::string Args[] = {"client", UseGL ? "-gl" : "-nogl"};
        char* Argv[] = {&Args[0][0], &Args[1][0]};
        App->SetArg(2, Argv);
        App->m_FrameSleepMs = 0;
        App->Still = std::getenv("TV_FRAME_STILL") != nullptr;
        App->Phases = std::getenv("TV_FRAME_PHASES") != nullptr;
        int Frame = 0;
        App->SetFrameHook([&](cApp& a) {
            cTimedApp& t = static_cast<cTimedApp&>(a);
            a.SetFPS(0); // no frame cap: the loop never waits
            // The hook runs once the frame is drawn, before the flip or swap.
            if (t.Phases && t.Timing)
                t.DrawnAt = t.SinceStart();
            ++Frame;
            if (Frame == 1)
            {
                // A still run's chat lines never expire: however slowly the
                // frames go (under a profiler), each shows the same board.
                if (t.Still)
                    a.m_Chat.SetClock([] { return STILL_CHAT_TIME; });
                clientscene::Feed(a, Messages);
                a.m_StateManager.Push(cApp::FrameGame, &a, true);
                if (!t.Still && !a.m_Network.Connect(&a, "127.0.0.1", FeedPort))
                {
                    std::fprintf(stderr, "no link to the feeding server\n");
                    std::exit(1);
                }
            }
            else if (Frame == 2)
            {
                SDL_Event e;
                std::memset(&e, 0, sizeof e);
                e.type = SDL_KEYDOWN;
                e.key.state = SDL_PRESSED;
                e.key.keysym.sym = SDLK_TAB;
                SDL_PushEvent(&e);
            }
            else if (Frame == 2 + WARM_UP_FRAMES)
                t.Timing = true;
            else if (t.Timing && static_cast<int>(t.Ms.size()) >= Frames)
            {
                // The last timed frame: what it showed, then stop.
                Result.Entities = static_cast<size_t>(std::distance(a.m_EntityList.begin(), a.m_EntityList.end()));
                Result.ChatShown = a.m_Chat.Messages().size();
                Result.TabHeld = a.m_TabPressed;
                if (!Shot.empty())
                    SaveShot(a, Shot);
                SDL_Event e;
                std::memset(&e, 0, sizeof e);
                e.type = SDL_QUIT;
                SDL_PushEvent(&e);
                t.Timing = false;
            }
        });
        App->Run();
        Result.Ms = App->Ms;
        Result.CpuMs = App->CpuMs;
        Result.Updates = App->Updates;
        Result.DrawnMs = App->DrawnMs;
        Result.ShownMs = App->ShownMs;
    }
    if (chdir(Old) != 0)
        std::exit(1);
    return Result;
}

double Quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

double LoadAverage()
{
    double l[1] = {0.0};
    return getloadavg(l, 1) == 1 ? l[0] : -1.0;
}
}  // namespace

int main(int argc, char** argv)
{
    if (!OnlyLoopback())
    {
        // Again, inside a namespace of our own with only the loopback.
        std::vector<char*> Args = {const_cast<char*>("sh"), const_cast<char*>(TV_NETNS_SCRIPT)};
        char Self[4096];
        const ssize_t n = readlink("/proc/self/exe", Self, sizeof Self - 1);
        if (n <= 0)
            return 1;
        Self[n] = '\0';
        Args.push_back(Self);
        for (int i = 1; i < argc; ++i)
            Args.push_back(argv[i]);
        Args.push_back(nullptr);
        execv("/bin/sh", Args.data());
        std::perror("netns");
        return 1;
    }
    const int Frames = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 300;
    const int Rounds = argc > 2 && std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : 5;
    // The feeding server starts before anything else, while this process
    // has no threads of its own.
    const Uint16 FeedPort = FreePort();
    // Closed on exec, so that the private X server started later does not
    // hold the stop pipe open and keep the feeder (and so this wait) going.
    int StopPipe[2], ReadyPipe[2];
    if (FeedPort == 0 || pipe2(StopPipe, O_CLOEXEC) != 0 || pipe2(ReadyPipe, O_CLOEXEC) != 0)
        return 1;
    const pid_t Feeder = fork();
    if (Feeder < 0)
        return 1;
    if (Feeder == 0)
    {
        close(StopPipe[1]);
        close(ReadyPipe[0]);
        _exit(Feed(FeedPort, StopPipe[0], ReadyPipe[1]));
    }
    close(StopPipe[0]);
    close(ReadyPipe[1]);
    // The feeder reports once it listens (or closes its end when it cannot).
    char Ready = 0;
    if (read(ReadyPipe[0], &Ready, 1) != 1)
    {
        std::fprintf(stderr, "the feeding server could not listen on port %u\n", FeedPort);
        return 1;
    }
    close(ReadyPipe[0]);
    if (!cXvfb::Ensure())
    {
        std::fprintf(stderr, "Xvfb is needed\n");
        return 1;
    }
    const std::string Only = argc > 3 ? argv[3] : "";
    const char* ShotDir = std::getenv("TV_FRAME_SHOT");
    std::printf("%ld cores; %d timed frames a round, %d rounds; 32 players' updates arriving at %d a second each\n",
                sysconf(_SC_NPROCESSORS_ONLN), Frames, Rounds, FEED_FPS);
    std::printf("| back end | round | median ms | p99 ms | median CPU ms | updates per frame | load average | entities | "
                "chat lines | "
                "Tab |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    for (bool GL : {false, true})
    {
        if (!Only.empty() && Only != (GL ? "opengl" : "software"))
            continue;
        for (int r = 0; r < Rounds; ++r)
        {
            const double Load = LoadAverage();
            const std::string Shot =
                ShotDir && r == Rounds - 1 ? std::string(ShotDir) + (GL ? "/frame_opengl.png" : "/frame_software.png")
                                           : std::string();
            const sRound Res = Round(GL, Frames, Shot, FeedPort);
            const double Median = Quantile(Res.Ms, 0.5), P99 = Quantile(Res.Ms, 0.99);
            std::printf("| %s | %d | %.2f | %.2f | %.2f | %.1f | %.2f | %zu | %zu | %s |\n", GL ? "OpenGL" : "software",
                        r + 1, Median, P99, Quantile(Res.CpuMs, 0.5), Res.Ms.empty() ? 0.0 : static_cast<double>(Res.Updates) / Res.Ms.size(), Load,
                        Res.Entities, Res.ChatShown, Res.TabHeld ? "held" : "NOT HELD");
            if (!Res.DrawnMs.empty())
                std::printf("  phases, median ms from the frame's start: drawn %.2f, shown %.2f, whole frame %.2f\n",
                            Quantile(Res.DrawnMs, 0.5), Quantile(Res.ShownMs, 0.5), Median);
            std::fflush(stdout);
        }
    }
    close(StopPipe[1]);
    int Status = 0;
    waitpid(Feeder, &Status, 0);
    SDL_Quit();
    return 0;
}
