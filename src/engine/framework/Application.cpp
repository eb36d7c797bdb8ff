#include "Application.h"

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <vector>

#include "Logger.h"
#include "Util.h"

cApplication::cApplication(const char* Title, const char* Icon)
{
    srand(static_cast<unsigned>(time(nullptr)));
    m_Title = Title ? Title : "Untitled window";
    if (Icon)
        m_Icon = Icon;
    SetFPS(0);
    SDL_Init(0);
    m_Now = [] { return GetTime(); };
    m_Delay = [](Uint32 Ms) { SDL_Delay(Ms); };
    m_Poll = [](SDL_Event* pEvent) { return SDL_PollEvent(pEvent); };
}

cApplication::~cApplication()
{
    if (m_bInitialized)
    {
        cApplication::Shutdown();
        m_bInitialized = false;
    }
    if (m_Multithread)
        SDL_QuitSubSystem(SDL_INIT_EVENTTHREAD);
    SDL_Quit();
}

bool cApplication::InputEvent(const SDL_Event&) { return true; }
bool cApplication::Init() { return true; }
bool cApplication::Frame(float) { return false; }
void cApplication::Shutdown() {}
void cApplication::Connected(int) {}
void cApplication::Disconnect(int) {}
void cApplication::ServerFull(void*) {}
bool cApplication::ProcessMessage(cSerializer&, Uint16, int, void*) { return true; }

void cApplication::SetFPS(int FPS)
{
    int Time = FPS == 0 ? 0 : 1000 / FPS;
    m_FrameTime = Time > 0 ? static_cast<Uint32>(Time) : 0;
}

void cApplication::SetLoopHooks(std::function<Uint32()> Now, std::function<void(Uint32)> Delay,
                                std::function<int(SDL_Event*)> Poll)
{
    if (Now)
        m_Now = std::move(Now);
    if (Delay)
        m_Delay = std::move(Delay);
    if (Poll)
        m_Poll = std::move(Poll);
}

bool cApplication::SetupSDL(sResolution* pRes, Uint32 sdlflags, Uint32 winflags)
{
    if (sdlflags & SDL_INIT_EVENTTHREAD)
    {
        sdlflags &= ~static_cast<Uint32>(SDL_INIT_EVENTTHREAD);
        m_Multithread = true;
    }
    if (SDL_InitSubSystem(sdlflags | SDL_INIT_TIMER) < 0)
    {
        g_Logger.LogLine("Unable to initialize SDL. Error: ", SDL_GetError());
        return false;
    }
    if (m_Multithread && SDL_InitSubSystem(SDL_INIT_EVENTTHREAD) < 0)
    {
        g_Logger.LogLine("Unable to initialize multithreading. Error: ", SDL_GetError());
        return false;
    }
    if ((sdlflags & SDL_INIT_VIDEO) && pRes)
    {
        // The renderer draws flat with the depth test off; a depth buffer
        // would only make a software rasteriser load and store it for every
        // tile it draws, which also keeps it off its fast path for opaque
        // images. Set between the video start and the window.
        if (winflags & SDL_OPENGL)
            SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        m_pScreen = SDL_SetVideoMode(pRes->Width, pRes->Height, pRes->bpp, winflags);
        if (!m_pScreen)
        {
            g_Logger << "Unable to initialize window.\n";
            return false;
        }
        SDL_WM_SetCaption(m_Title.c_str(), m_Title.c_str());
    }
    SDL_EnableUNICODE(1);
    return true;
}

std::string cApplication::ClientAppDir(const char* Path)
{
    std::string Text = Path ? Path : "";
    size_t Slash = Text.rfind('/');
    if (Slash == std::string::npos)
        return "/usr/share/morvex";
    if (Text.compare(0, 2, "./") == 0)
        return Text.substr(0, Slash);
    return Text;
}

void cApplication::SetAppPath(const char* Path)
{
    if (!Path)
        return;
    m_AppPath = Path;
    int Ignored = 0;
    if (m_ClientPathRules)
    {
        m_AppPath = ClientAppDir(Path);
        // A failed change is silent: a program path that names the file
        // itself leaves us where we were before going up.
        Ignored += chdir(m_AppPath.c_str());
    }
    Ignored += chdir("../");
    (void)Ignored;
}

namespace
{
// The frame-work measurement of the load benchmark: when this variable
// names a file, the main loop times every Frame call and writes the times
// there when it ends, a frame a line: its wall time and the main thread's
// processor time in microseconds (the difference is waiting, for a lock or
// for a core), and when it began in milliseconds of the monotonic clock (so
// the benchmark can keep the frames of its play). Off otherwise.
constexpr const char* FRAME_TIMES_VARIABLE = "TAVRUNE_FRAME_TIMES";
// At most this many frames are kept: 3 hours at 100 frames a second, 12 MB.
constexpr size_t MAX_FRAME_TIMES = size_t(1) << 20;

struct sFrameTime
{
    Uint32 WallUs, CpuUs;
    Uint64 StartMs;
};

Uint64 ThreadCpuUs()
{
    timespec Now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
    return static_cast<Uint64>(Now.tv_sec) * 1000000u + static_cast<Uint64>(Now.tv_nsec) / 1000u;
}
// Longest sleep of one turn of the timed loop while no frame is due, so a
// slow frame cap still polls events and notices a changed cap this often.
constexpr Sint32 LOOP_IDLE_MS = 10;

// Runs one frame, timing it when Times is given.
template <class FRAME>
bool TimedFrame(std::vector<sFrameTime>* pTimes, FRAME&& Run)
{
    if (!pTimes)
        return Run();
    const auto Start = std::chrono::steady_clock::now();
    const Uint64 Cpu = ThreadCpuUs();
    const bool Result = Run();
    const Uint64 CpuUsed = ThreadCpuUs() - Cpu;
    const auto End = std::chrono::steady_clock::now();
    if (pTimes->size() < MAX_FRAME_TIMES)
        pTimes->push_back(
            {static_cast<Uint32>(std::chrono::duration_cast<std::chrono::microseconds>(End - Start).count()),
             static_cast<Uint32>(CpuUsed),
             static_cast<Uint64>(
                 std::chrono::duration_cast<std::chrono::milliseconds>(Start.time_since_epoch()).count())});
    return Result;
}
}  // namespace

void cApplication::GameLoop(bool PollEvents, bool SDL_Time)
{
    const char* pTimesFile = std::getenv(FRAME_TIMES_VARIABLE);
    std::vector<sFrameTime> Times;
    std::vector<sFrameTime>* pTimes = pTimesFile && *pTimesFile ? &Times : nullptr;
    bool Running = true;
    Uint32 Frames = 0;
    Uint32 Due = 0;
    Uint32 SecondStamp;
    Uint32 PrevStart;  // when the previous frame began

    m_bInitialized = true;
    m_InitFailed = !Init();
    if (m_InitFailed)
    {
        g_Logger << "Sorry, the application failed to initialize.\n";
    }
    else
    {
        SecondStamp = m_Now();
        if (SDL_Time)
            Due = m_Now();
        // The first frame is told the time since start plus one frame time.
        PrevStart = Due - m_FrameTime;
        while (Running)
        {
            if (PollEvents)
            {
                SDL_Event Event;
                while (m_Poll(&Event))
                    if (!InputEvent(Event))
                        Running = false;
            }
            if (SDL_Time)
            {
                Uint32 Now = m_Now();
                if (Now - SecondStamp >= 1000)
                {
                    SecondStamp = m_Now();
                    m_FPS = Frames;
                    Frames = 0;
                }
                // Signed difference: works across the 32-bit tick wrap.
                const Sint32 Early = static_cast<Sint32>(Due - m_Now());
                if (Early > 0)
                {
                    // Only until the frame is due: a whole idle turn after
                    // a frame that took a few milliseconds would push every
                    // frame late and cost a fifth of the rate at 100.
                    m_Delay(static_cast<Uint32>(Early < LOOP_IDLE_MS ? Early : LOOP_IDLE_MS));
                    continue;
                }
                Uint32 Start = m_Now();
                Uint32 Elapsed = Start - PrevStart;
                PrevStart = Start;
                // The beat is kept while frames start less than a frame time
                // late (a busy machine wakes a sleeper a little late every
                // time, which would otherwise add up); a frame later than
                // that starts a new beat, so no burst of frames catches up.
                Due += m_FrameTime;
                if (static_cast<Sint32>(Start - Due) >= 0)
                    Due = Start + m_FrameTime;
                if (!TimedFrame(pTimes, [&] { return Frame(static_cast<float>(Elapsed)); }))
                    Running = false;
                ++Frames;
            }
            else
            {
                if (!TimedFrame(pTimes, [&] { return Frame(0.0f); }))
                    Running = false;
                ++Frames;
                m_Delay(1);
            }
        }
    }
    if (pTimes)
    {
        std::ofstream Out(pTimesFile, std::ios::trunc);
        for (const sFrameTime& Time : Times)
            Out << Time.WallUs << ' ' << Time.CpuUs << ' ' << Time.StartMs << '\n';
    }
    Shutdown();
    m_bInitialized = false;
    if (m_Restart)
    {
        m_Restart = false;
        GameLoop(PollEvents, SDL_Time);
    }
}
