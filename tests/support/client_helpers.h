// Shared pieces of the client tests: a data directory with fixture
// pictures, a private X server, the client run in process frame by frame,
// synthetic input and screenshots.
#ifndef TV_TESTS_CLIENT_HELPERS_H
#define TV_TESTS_CLIENT_HELPERS_H

#include <GL/gl.h>
#include <dlfcn.h>
#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App.h"
#include "framework/Util.h"
#include "support/LogCapture.h"
#include "support/Png.h"
#include "support/ScratchDir.h"
#include "support/Xvfb.h"

namespace clienttest
{
const std::string FONT = std::string(TV_SOURCE_DIR) + "/data/cour.ttf";

// Whether a 0xRRGGBB pixel is within Tol of the expected one in every
// channel (blending rounds differently in the two back ends).
inline ::testing::AssertionResult NearRgb(Uint32 Got, Uint32 Want, int Tol)
{
    for (int Shift = 0; Shift <= 16; Shift += 8)
    {
        const int d = static_cast<int>((Got >> Shift) & 0xFF) - static_cast<int>((Want >> Shift) & 0xFF);
        if (d > Tol || d < -Tol)
        {
            char Text[64];
            std::snprintf(Text, sizeof(Text), "got 0x%06X, want 0x%06X", Got, Want);
            return ::testing::AssertionFailure() << Text;
        }
    }
    return ::testing::AssertionSuccess();
}

// The network interfaces of this process's namespace: only "lo" inside
// the private one the client tests run in.
inline std::vector<std::string> Interfaces()
{
    std::vector<std::string> Names;
    if (struct if_nameindex* pList = if_nameindex())
    {
        for (struct if_nameindex* p = pList; p->if_index != 0; ++p)
            Names.push_back(p->if_name);
        if_freenameindex(pList);
    }
    return Names;
}

// A solid w x h picture of one colour (0xRRGGBBAA).
inline void WriteImage(const std::string& Path, int w, int h, Uint32 Rgba)
{
    WritePng(Path, w, h, std::vector<Uint32>(static_cast<size_t>(w) * h, Rgba));
}

// The button strip: a released row over a pressed row, grey with a
// lighter rim, 40 x 40.
inline void WriteButtons(const std::string& Path)
{
    std::vector<Uint32> Px(40 * 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            Px[static_cast<size_t>(y) * 40 + x] = (y % 20 == 0 || y % 20 == 19) ? 0xC0C0C0FF : 0x606060FF;
    WritePng(Path, 40, 40, Px);
}

// Fixture colours of the screen backgrounds and the logo.
constexpr Uint32 MENU_BG = 0x203060FF;
constexpr Uint32 SETTINGS_BG = 0x206030FF;
constexpr Uint32 HELP_BG = 0x603020FF;
constexpr Uint32 LOGO = 0xE02020FF;

// A working directory for the client: the font, and with Pictures the
// fixture backgrounds, logo and button strip. The process changes into it
// and back out when done.
class cDataDir
{
public:
    explicit cDataDir(bool Font = true, bool Pictures = true)
    {
        char Cwd[4096];
        m_Old = getcwd(Cwd, sizeof Cwd) ? Cwd : "/";
        if (Font)
        {
            std::ifstream In(FONT, std::ios::binary);
            std::ofstream Out(m_Dir / "cour.ttf", std::ios::binary);
            Out << In.rdbuf();
        }
        mkdir((m_Dir / "graphics").c_str(), 0755);
        if (Pictures)
        {
            WriteImage(m_Dir / "graphics/Start_back.jpg", 64, 48, MENU_BG);
            WriteImage(m_Dir / "graphics/settingsscreen.jpg", 64, 48, SETTINGS_BG);
            WriteImage(m_Dir / "graphics/helpscreen.jpg", 64, 48, HELP_BG);
            WriteImage(m_Dir / "graphics/tavrune.png", 200, 60, LOGO);
            WriteButtons(m_Dir / "graphics/buttons.png");
        }
        if (chdir(m_Dir.Path().c_str()) != 0)
            ADD_FAILURE() << "cannot enter " << m_Dir.Path();
    }
    ~cDataDir()
    {
        if (chdir(m_Old.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << m_Old;
    }
    const cScratchDir& Dir() const { return m_Dir; }

private:
    cScratchDir m_Dir;
    std::string m_Old;
};

// Resets what a client run leaves in globals.
inline void ResetGlobals()
{
    g_Res = sResolution{DEFAULT_WIDTH, DEFAULT_HEIGHT, DEFAULT_BPP};
    g_Restart = false;
}

// A frame read from the software screen: 0xRRGGBB per pixel.
struct sShot
{
    int w = 0, h = 0;
    std::vector<Uint32> Px;
    Uint32 At(int x, int y) const { return Px[static_cast<size_t>(y) * w + x]; }
    // Writes a PNG into $TV_GFX_SHOTS, when set, for looking at by eye.
    void Save(const std::string& Name) const
    {
        const char* Dir = std::getenv("TV_GFX_SHOTS");
        if (!Dir)
            return;
        std::vector<Uint32> Rgba;
        for (Uint32 p : Px)
            Rgba.push_back(p << 8 | 0xFF);
        WritePng(std::string(Dir) + "/" + Name + ".png", w, h, Rgba);
    }
    // Pixels in the rectangle that differ from Colour.
    int CountOther(int x, int y, int rw, int rh, Uint32 Colour) const
    {
        int n = 0;
        for (int j = y; j < y + rh; ++j)
            for (int i = x; i < x + rw; ++i)
                n += At(i, j) != Colour;
        return n;
    }
};

inline sShot Shoot(SDL_Surface* s)
{
    sShot f;
    if (!s)
        return f;
    f.w = s->w;
    f.h = s->h;
    f.Px.resize(static_cast<size_t>(f.w) * f.h);
    SDL_LockSurface(s);
    for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x)
        {
            Uint8 r, g, b;
            Uint32 Raw = 0;
            std::memcpy(&Raw, static_cast<Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel,
                        s->format->BytesPerPixel);
            SDL_GetRGB(Raw, s->format, &r, &g, &b);
            f.Px[static_cast<size_t>(y) * f.w + x] = static_cast<Uint32>(r << 16 | g << 8 | b);
        }
    SDL_UnlockSurface(s);
    return f;
}

// The frame being drawn, in either back end (before the buffer swap).
inline sShot Shoot(cApp& App)
{
    if (!App.m_Graphics.UsingOGL())
        return Shoot(App.m_Graphics.GetScreen());
    sShot f;
    f.w = App.m_Graphics.GetResX();
    f.h = App.m_Graphics.GetResY();
    std::vector<unsigned char> Rgb(static_cast<size_t>(f.w) * f.h * 3);
    App.m_Graphics.FlushGL();
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, f.w, f.h, GL_RGB, GL_UNSIGNED_BYTE, Rgb.data());
    f.Px.resize(static_cast<size_t>(f.w) * f.h);
    for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x)
        {
            const unsigned char* p = &Rgb[(static_cast<size_t>(f.h - 1 - y) * f.w + x) * 3];
            f.Px[static_cast<size_t>(y) * f.w + x] = static_cast<Uint32>(p[0] << 16 | p[1] << 8 | p[2]);
        }
    return f;
}

// The client quits SDL when it ends, which closes the X connection and lets
// Mesa unload its software driver; the driver's kept allocations could
// then no longer be named by the leak checker's suppressions. Loading the
// driver once more, never to be unloaded, keeps it mapped.
inline void KeepGLDriverLoaded()
{
    static void* pDriver =
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    (void)pDriver;
}

// Synthetic input, queued for the main loop's next turn.
inline void PushKey(SDLKey Sym, bool Press)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = Press ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = Press ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = Sym;
    SDL_PushEvent(&e);
}
inline void TapKey(SDLKey Sym)
{
    PushKey(Sym, true);
    PushKey(Sym, false);
}
inline void Click(int x, int y)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.x = static_cast<Uint16>(x);
    e.motion.y = static_cast<Uint16>(y);
    SDL_PushEvent(&e);
    for (bool Press : {true, false})
    {
        std::memset(&e, 0, sizeof e);
        e.type = Press ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = Press ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = static_cast<Uint16>(x);
        e.button.y = static_cast<Uint16>(y);
        SDL_PushEvent(&e);
    }
}
inline void PushQuit()
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

// Milliseconds of the wall clock, for tests that look at how soon the
// client answers (the client's own clock stops with SDL).
inline Uint32 WallMs()
{
    return static_cast<Uint32>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The screens' stack functions (two share their names with methods).
const STATEFUNCTION GAME_MENU = cApp::FrameGameMenu;
const STATEFUNCTION KONSOL = cApp::FrameKonsol;

// The top screen of the stack, or null.
inline STATEFUNCTION Top(cApp& App)
{
    cStateManager::sState* p = App.m_StateManager.GetTopState();
    return p ? p->Function : nullptr;
}

// Runs the client in process from the current directory: the steps run at
// the end of successive frames (events they push reach the next frame);
// after the last one the client is told to quit. Frames beyond MaxFrames
// quit too, with a failure.
// Before, when given, runs on the client before its loop starts.
using Step = std::function<void(cApp&)>;
inline void RunClient(std::vector<std::string> Args, const std::vector<Step>& Steps, int MaxFrames = 600,
                      const Step& Before = nullptr)
{
    std::vector<char*> Argv;
    for (std::string& a : Args)
        Argv.push_back(&a[0]);
    auto App = std::make_unique<cApp>("Tavrune", "graphics/icon.png");
    App->SetArg(static_cast<int>(Argv.size()), Argv.data());
    if (Before)
        Before(*App);
    size_t Next = 0;
    int Frames = 0;
    App->SetFrameHook([&](cApp& a) {
        ++Frames;
        if (Next < Steps.size())
            Steps[Next++](a);
        else if (Next == Steps.size())
        {
            ++Next;
            PushQuit();
        }
        if (Frames > MaxFrames)
        {
            ADD_FAILURE() << "the client did not stop after " << MaxFrames << " frames";
            PushQuit();
        }
    });
    App->Run();
}
// A loop clock that moves only while the loop waits for its next frame:
// every frame lasts the frame time, and the frame rate the screen shows
// stays at its start, however long the machine keeps the client waiting.
// For pictures compared between runs; nothing else in the client may need
// time to pass.
inline void FixedLoopClock(cApp& App)
{
    auto pNow = std::make_shared<Uint32>(GetTime());
    App.SetLoopHooks([pNow] { return *pNow; }, [pNow](Uint32 Ms) { *pNow += Ms; }, nullptr);
}

// The set-up every windowed client test shares: the start-up may broadcast,
// so only the private loopback may be there to hear it; a private X server;
// no state left from the previous test.
class cClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(Interfaces(), std::vector<std::string>{"lo"}) << "not inside a private network namespace";
        ASSERT_TRUE(cXvfb::Ensure());
        ResetGlobals();
        ClearLog();
    }
    void TearDown() override { ResetGlobals(); }
};

// A client test with a data directory of its own that has a "scripts"
// folder, for the tests that give the client scripts to load.
class cClientScriptTest : public cClientTest
{
protected:
    void SetUp() override
    {
        cClientTest::SetUp();
        if (HasFatalFailure())
            return;
        mkdir((m_Dir.Dir() / "scripts").c_str(), 0755);
    }
    cDataDir m_Dir;
};
}  // namespace clienttest

#endif
