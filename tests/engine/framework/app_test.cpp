/*
 * Runs cApplication's game loop under cFakeApp, whose clock, sleep and event poll are replaced
 * through SetLoopHooks, so frame pacing, FPS counting, failed init, refused input and restart can
 * be checked against exact times. The fake records every Elapsed value it is given and every
 * sleep, and lets a test add a cost to each frame or act inside a frame. Other tests cover
 * frame-time rounding, the client directory rule, the CVar registry with its cross-thread reads
 * and death checks, and opening a captioned SDL window on Xvfb.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/Application.h"
#include "framework/CVar.h"
#include "framework/Geometry.h"
#include "support/LogCapture.h"
#include "support/Xvfb.h"

namespace
{
// An application whose clock only moves when the loop sleeps or a frame
// says it took time, so timing rules are checked exactly.
class cFakeApp : public cApplication
{
public:
    cFakeApp() : cApplication(nullptr, nullptr)
    {
        // Only the sleep hook and m_FrameCost advance m_Clock, so each sleep the loop asks for
        // shows up both as elapsed time and in m_Sleeps.
        SetLoopHooks([this] { return m_Clock; }, [this](Uint32 Ms) { m_Clock += Ms; m_Sleeps.push_back(Ms); },
                     [this](SDL_Event* pEvent) {
                         // Each poll hands out one SDL_USEREVENT until m_PendingEvents runs out,
                         // then reports an empty queue.
                         if (m_PendingEvents == 0)
                             return 0;
                         --m_PendingEvents;
                         pEvent->type = SDL_USEREVENT;
                         return 1;
                     });
    }

    Uint32 m_Clock = 5000;
    std::vector<Uint32> m_Sleeps;
    std::vector<float> m_Elapsed;
    std::vector<Uint32> m_FrameCost;  // ms each frame takes, by frame number
    std::function<void(cFakeApp&, int)> m_OnFrame;
    int m_MaxFrames = 5;
    int m_PendingEvents = 0;
    int m_EventsSeen = 0;
    bool m_RefuseInput = false;
    bool m_InitResult = true;
    int m_Inits = 0, m_Shutdowns = 0;
    bool m_WantRestart = false;

    using cApplication::m_Restart;

protected:
    bool Init() override
    {
        ++m_Inits;
        return m_InitResult;
    }
    bool InputEvent(const SDL_Event&) override
    {
        ++m_EventsSeen;
        return !m_RefuseInput;
    }
    bool Frame(float Elapsed) override
    {
        // n is the zero-based frame index, taken before the push so m_OnFrame and m_FrameCost use
        // the same one.
        int n = static_cast<int>(m_Elapsed.size());
        m_Elapsed.push_back(Elapsed);
        if (m_OnFrame)
            m_OnFrame(*this, n);
        if (n < static_cast<int>(m_FrameCost.size()))
            m_Clock += m_FrameCost[n];
        // Returning false ends the loop, so exactly m_MaxFrames frames run unless something else
        // stops it first.
        return static_cast<int>(m_Elapsed.size()) < m_MaxFrames;
    }
    void Shutdown() override
    {
        ++m_Shutdowns;
        if (m_WantRestart)
        {
            m_WantRestart = false;
            m_Restart = true;
        }
    }
};
}  // namespace

TEST(Application, SetFpsGivesFrameTime)
{
    cFakeApp App;
    struct
    {
        int Fps;
        Uint32 Time;
    } Cases[] = {{0, 0}, {2000, 0}, {100, 10}, {60, 16}, {3, 333}, {1000, 1}};
    for (auto& c : Cases)
    {
        App.SetFPS(c.Fps);
        EXPECT_EQ(App.GetFrameTime(), c.Time) << c.Fps;
    }
}

TEST(Application, NullTitleIsUntitled)
{
    cFakeApp App;
    EXPECT_EQ(App.GetTitle(), "Untitled window");
}

TEST(Application, FirstFrameAtOnceAndNoCatchUp)
{
    cFakeApp App;
    App.SetFPS(100);
    App.m_FrameCost = {0, 25, 0};
    App.m_MaxFrames = 4;
    // At 10 ms a frame, frame 1 costs 25 ms, so frame 2 starts 15 ms past due and runs at once;
    // being more than a whole frame behind, the schedule restarts from there and frame 3 waits a
    // full 10 ms instead of bursting to catch up.
    App.GameLoop(false, true);
    ASSERT_EQ(App.m_Elapsed.size(), 4u);
    EXPECT_FLOAT_EQ(App.m_Elapsed[0], 10.0f);  // due at once, told one frame time
    EXPECT_FLOAT_EQ(App.m_Elapsed[1], 10.0f);  // slept 10 ms until due
    EXPECT_FLOAT_EQ(App.m_Elapsed[2], 25.0f);  // late: runs at once, real time
    EXPECT_FLOAT_EQ(App.m_Elapsed[3], 10.0f);
    for (Uint32 s : App.m_Sleeps)
        EXPECT_EQ(s, 10u);
}

TEST(Application, SleepsOnlyUntilNextFrameIsDue)
{
    cFakeApp App;
    App.SetFPS(100);
    App.m_FrameCost = {3, 7, 12, 0};
    App.m_MaxFrames = 5;
    // From start S: frame 0 costs 3, sleep 7; frame 1 at S+10 costs 7, sleep 3; frame 2 at S+20
    // ends at S+32, 2 ms late, so frame 3 runs at once with 12; frame 4 stays due at S+40, hence
    // the sleep of 8.
    App.GameLoop(false, true);
    // Frames that take part of their 10 ms keep the rate; a late one runs
    // at once and is told the real time, and the next keeps the beat.
    EXPECT_EQ(App.m_Elapsed, (std::vector<float>{10.0f, 10.0f, 10.0f, 12.0f, 8.0f}));
    EXPECT_EQ(App.m_Sleeps, (std::vector<Uint32>{7, 3, 8}));
}

TEST(Application, ElapsedFollowsRealStartAfterCapChange)
{
    cFakeApp App;
    App.SetFPS(3);
    App.m_MaxFrames = 3;
    App.m_OnFrame = [](cFakeApp& a, int n) {
        if (n == 0)
            a.SetFPS(100);
    };
    App.GameLoop(false, true);
    ASSERT_EQ(App.m_Elapsed.size(), 3u);
    // The second frame began 333 ms (33 idle turns and the rest) after the
    // first, whatever
    // the cap says now.
    EXPECT_FLOAT_EQ(App.m_Elapsed[1], 333.0f);
    EXPECT_FLOAT_EQ(App.m_Elapsed[2], 10.0f);
}

TEST(Application, UncappedRunsEveryTurn)
{
    cFakeApp App;
    App.SetFPS(0);
    App.m_MaxFrames = 3;
    // A frame time of 0 makes the next frame always due, so no turn sleeps.
    App.GameLoop(false, true);
    EXPECT_EQ(App.m_Elapsed.size(), 3u);
    EXPECT_TRUE(App.m_Sleeps.empty());
}

TEST(Application, FpsCountsLastCompletedSecond)
{
    cFakeApp App;
    App.SetFPS(100);
    // 250 frames of 10 ms cover 2.5 simulated seconds: the first frame sees 0 because no second
    // has ended yet, and the last sees the 100 frames of the last full second.
    App.m_MaxFrames = 250;
    std::vector<Uint32> Seen;
    App.m_OnFrame = [&](cFakeApp& a, int) { Seen.push_back(a.GetFPS()); };
    App.GameLoop(false, true);
    EXPECT_EQ(Seen.front(), 0u);
    EXPECT_EQ(Seen.back(), 100u);
}

TEST(Application, UntimedLoopLeavesFpsAtZero)
{
    cFakeApp App;
    App.m_MaxFrames = 3;
    // With timing off, every frame gets Elapsed 0, FPS is never counted, and each turn sleeps 1
    // ms.
    App.GameLoop(false, false);
    EXPECT_EQ(App.m_Elapsed, (std::vector<float>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(App.GetFPS(), 0u);
    EXPECT_EQ(App.m_Sleeps, (std::vector<Uint32>{1, 1, 1}));
}

TEST(Application, FailedInitStillShutsDownOnce)
{
    ClearLog();
    cFakeApp App;
    App.m_InitResult = false;
    App.GameLoop(false, true);
    EXPECT_EQ(App.m_Shutdowns, 1);
    EXPECT_TRUE(App.m_Elapsed.empty());
    EXPECT_EQ(LogText(), "Sorry, the application failed to initialize.\n");
}

TEST(Application, RefusedInputStillFinishesTurn)
{
    cFakeApp App;
    App.SetFPS(100);
    App.m_PendingEvents = 3;
    App.m_RefuseInput = true;
    App.m_MaxFrames = 100;
    // The first refusal ends the loop, yet that turn still hands all three events to InputEvent
    // and runs its one frame.
    App.GameLoop(true, true);
    EXPECT_EQ(App.m_EventsSeen, 3);
    EXPECT_EQ(App.m_Elapsed.size(), 1u);
}

TEST(Application, RestartRunsLoopAgainFromInit)
{
    cFakeApp App;
    App.m_MaxFrames = 1;
    App.m_WantRestart = true;
    // Shutdown requests a restart only once, so Init and Shutdown each run twice.
    App.GameLoop(false, false);
    EXPECT_EQ(App.m_Inits, 2);
    EXPECT_EQ(App.m_Shutdowns, 2);
}

TEST(Application, ClientAppDir)
{
    // A path with a directory keeps that directory, a bare name maps to the fixed install
    // directory, and an absolute path comes back whole.
    EXPECT_EQ(cApplication::ClientAppDir("./client"), ".");
    EXPECT_EQ(cApplication::ClientAppDir("./bin/client"), "./bin");
    EXPECT_EQ(cApplication::ClientAppDir("client"), "/usr/share/morvex");
    EXPECT_EQ(cApplication::ClientAppDir("/opt/x/client"), "/opt/x/client");
}

TEST(CVars, Registry)
{
    cCVarEngine Vars;
    EXPECT_TRUE(Vars.RegisterCVar("sv_port", 31337.0f));
    EXPECT_FALSE(Vars.RegisterCVar("sv_port", std::string("text")));
    EXPECT_EQ(Vars.GetNumber("sv_port"), 31337.0f);
    EXPECT_EQ(Vars.GetText("sv_port"), "");
    EXPECT_FALSE(Vars.GetCVar("SV_PORT"));
    EXPECT_TRUE(Vars.RegisterCVar("sv_name", std::string("x")));
    EXPECT_EQ(Vars.GetNumber("sv_name"), 0.0f);
    EXPECT_EQ(Vars.GetCVar("sv_name")->GetType(), CVar_Text);
    // Taken before a hundred more registrations, the reference must still see later writes.
    cCVarNumberRef Port = Vars.GetNumberR("sv_port");
    for (int i = 0; i < 100; ++i)
        Vars.RegisterCVar("v" + std::to_string(i), CVar_Number);
    Vars.SetNumber("sv_port", 42.0f);
    EXPECT_EQ(Port.Get(), 42.0f);
    Vars.SetText("missing", "ignored");
    EXPECT_EQ(Vars.GetText("missing"), "");
    EXPECT_EQ(&cCVarEngine::GetSingleton(), &Vars);
}

TEST(CVars, ReadersOnOtherThreadsSeeWholeValues)
{
    // The server's main thread changes settings while its network threads
    // read them: every read must see one whole value that was written.
    cCVarEngine Vars;
    // The two texts differ in length, so a read torn between writes would match neither.
    const std::string Short = "a", Long(200, 'b');
    Vars.RegisterCVar("sv_name", Short);
    Vars.RegisterCVar("sv_gamespeed", 1.0f);
    cCVarNumberRef Speed = Vars.GetNumberR("sv_gamespeed");
    std::atomic<bool> Run{true};
    std::thread Writer([&] {
        for (int n = 0; Run; ++n)
        {
            Vars.SetText("sv_name", n % 2 ? Long : Short);
            Vars.SetNumber("sv_gamespeed", n % 2 ? 2.0f : 1.0f);
        }
    });
    int Bad = 0;
    for (int n = 0; n < 20000; ++n)
    {
        std::string Name = Vars.GetText("sv_name");
        std::optional<cCVar> Copy = Vars.GetCVar("sv_name");
        float Now = Speed;
        Bad += (Name != Short && Name != Long) + (!Copy || (Copy->GetText() != Short && Copy->GetText() != Long)) +
               (Now != 1.0f && Now != 2.0f);
    }
    Run = false;
    Writer.join();
    EXPECT_EQ(Bad, 0);
}

TEST(CVarsDeathTest, UnregisteredNumberStops)
{
    cCVarEngine Vars;
    EXPECT_DEATH(Vars.GetNumber("nope"), "cCVarEngine::GetNumberR: Unable to find CVar");
}

TEST(SingletonDeathTest, SecondAndMissingInstanceStop)
{
    // With no engine alive the pointer is null and GetSingleton's assertion fails; a second engine
    // beside One fails the opposite check.
    EXPECT_EQ(cCVarEngine::GetSingletonPointer(), nullptr);
    EXPECT_DEATH(cCVarEngine::GetSingleton(), "ms_pSingleton");
    cCVarEngine One;
    EXPECT_DEATH({ cCVarEngine Two; }, "!ms_pSingleton");
}

// libX11 keeps a few strings until the process ends; they are not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libX11.so\n";
}

namespace
{
class cWindowApp : public cApplication
{
public:
    explicit cWindowApp(const char* Title) : cApplication(Title, nullptr) {}
    bool Open(sResolution* pRes, Uint32 SdlFlags) { return SetupSDL(pRes, SdlFlags, 0); }
    SDL_Surface* Screen() const { return m_pScreen; }
};
}  // namespace

TEST(Application, SetupSDLOpensAWindowWithItsCaption)
{
    if (!cXvfb::OnPath("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(cXvfb::Ensure()) << "Xvfb did not start";

    struct sCase
    {
        const char* Title;
        bool Window;
        Uint32 SdlFlags;
        const char* Caption;
    } Cases[] = {
        {"Tavrune", true, SDL_INIT_VIDEO, "Tavrune"},
        // The client's flags: the event thread, joystick, video and audio.
        {nullptr, true, 0x01000230, "Untitled window"},
        // The server's: no window at all.
        {"server", false, SDL_INIT_EVENTTHREAD, nullptr},
    };
    for (const sCase& c : Cases)
    {
        SCOPED_TRACE(c.Caption ? c.Caption : "no window");
        cWindowApp App(c.Title);
        sResolution Res{320, 240, 32};
        ASSERT_TRUE(App.Open(c.Window ? &Res : nullptr, c.SdlFlags)) << SDL_GetError();
        if (!c.Window)
        {
            EXPECT_EQ(App.Screen(), nullptr);
            continue;
        }
        ASSERT_NE(App.Screen(), nullptr);
        EXPECT_EQ(App.Screen(), SDL_GetVideoSurface());
        EXPECT_EQ(App.Screen()->w, 320);
        EXPECT_EQ(App.Screen()->h, 240);
        char* pTitle = nullptr;
        char* pIcon = nullptr;
        // Title and icon title both get the application title, or the untitled default when the
        // title is null.
        SDL_WM_GetCaption(&pTitle, &pIcon);
        ASSERT_NE(pTitle, nullptr);
        EXPECT_STREQ(pTitle, c.Caption);
        EXPECT_STREQ(pIcon, c.Caption);
    }
    unsetenv("DISPLAY");
}
