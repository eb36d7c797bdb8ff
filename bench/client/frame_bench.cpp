// Milliseconds of work per client frame on a full game view, in the
// software and the OpenGL back end, at 800 x 600 x 32 on a private Xvfb
// (OpenGL is Mesa's software renderer there). The view is made only of
// fixed server messages fed to the client's own message handling: a
// 100 x 40-tile level with its background, 32 animated characters holding
// weapons, 200 projectiles, the heads-up display, the mini-map with its
// marks and edge arrows, the score board (Tab held) and 20 chat lines.
// Timed is the whole frame (messages, drawing, buffer flip or swap)
// without the frame's closing sleep; the main loop's frame cap is off.
//
//   frame [frames per round, default 150] [rounds, default 3] [software|opengl]
//
// Runs itself in a private network namespace (the client's start-up
// broadcasts a server query). TV_FRAME_SHOT=<dir> saves the last frame of
// each back end as a PNG there.
#include <GL/gl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <net/if.h>

#include "client_scene.h"
#include "support/Png.h"
#include "support/ScratchDir.h"
#include "support/Xvfb.h"

namespace
{
// Frames drawn before the timing starts: textures, caches and the first
// flips settle.
constexpr int WARM_UP_FRAMES = 20;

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

// The client with its frames timed once Timing is set.
class cTimedApp : public cApp
{
public:
    cTimedApp() : cApp("Tavrune", "graphics/icon.png") {}
    bool Timing = false;
    std::vector<double> Ms;

protected:
    bool Frame(float Elapsed) override
    {
        if (!Timing)
            return cApp::Frame(Elapsed);
        const auto Start = std::chrono::steady_clock::now();
        const bool Going = cApp::Frame(Elapsed);
        if (m_Graphics.UsingOGL())
            glFinish(); // Mesa may still be drawing after the swap
        // The frame that ends the round does extra work: not counted.
        if (Timing)
            Ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count());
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
    std::vector<double> Ms;
    size_t Entities = 0, ChatShown = 0;
    bool TabHeld = false;
};

// One run of the client on the view: Frames timed frames.
sRound Round(bool UseGL, int Frames, const std::string& Shot)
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
        int Frame = 0;
        App->SetFrameHook([&](cApp& a) {
            cTimedApp& t = static_cast<cTimedApp&>(a);
            a.SetFPS(0); // no frame cap: the loop never waits
            ++Frame;
            if (Frame == 1)
            {
                clientscene::Feed(a, Messages);
                a.m_StateManager.Push(cApp::FrameGame, &a, true);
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
    const int Frames = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 150;
    const int Rounds = argc > 2 && std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : 3;
    if (!cXvfb::Ensure())
    {
        std::fprintf(stderr, "Xvfb is needed\n");
        return 1;
    }
    const std::string Only = argc > 3 ? argv[3] : "";
    const char* ShotDir = std::getenv("TV_FRAME_SHOT");
    std::printf("%ld cores; %d frames a round, best of %d rounds\n", sysconf(_SC_NPROCESSORS_ONLN), Frames, Rounds);
    std::printf("| back end | round | median ms | p99 ms | load average | entities | chat lines | Tab |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (bool GL : {false, true})
    {
        if (!Only.empty() && Only != (GL ? "opengl" : "software"))
            continue;
        double BestMedian = 1e30, BestP99 = 1e30;
        for (int r = 0; r < Rounds; ++r)
        {
            const double Load = LoadAverage();
            const std::string Shot =
                ShotDir && r == Rounds - 1 ? std::string(ShotDir) + (GL ? "/frame_opengl.png" : "/frame_software.png")
                                           : std::string();
            const sRound Res = Round(GL, Frames, Shot);
            const double Median = Quantile(Res.Ms, 0.5), P99 = Quantile(Res.Ms, 0.99);
            BestMedian = std::min(BestMedian, Median);
            BestP99 = std::min(BestP99, P99);
            std::printf("| %s | %d | %.2f | %.2f | %.2f | %zu | %zu | %s |\n", GL ? "OpenGL" : "software", r + 1,
                        Median, P99, Load, Res.Entities, Res.ChatShown, Res.TabHeld ? "held" : "NOT HELD");
            std::fflush(stdout);
        }
        std::printf("| %s | best | %.2f | %.2f | %.2f | | | |\n", GL ? "OpenGL" : "software", BestMedian, BestP99,
                    LoadAverage());
    }
    SDL_Quit();
    return 0;
}
