#include <gtest/gtest.h>

#include <SDL/SDL_syswm.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/Clipboard.h"
#include "support/RunProgram.h"
#include "support/Xvfb.h"

// Sanitizer builds: the X library keeps what SDL's input context asks it
// to copy; its frames carry no frame pointers, so only the library's name
// is left to match. Nothing outside libX11 is suppressed.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libX11.so\n";
}

namespace
{
std::string Bytes(const char* p, int n)
{
    return n > 0 ? std::string(p, static_cast<size_t>(n)) : std::string();
}

std::string Word(Uint32 v)
{
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// A buffer get_scrap must leave alone when it has nothing to hand back.
struct sKeptBuffer
{
    sKeptBuffer() : p(static_cast<char*>(std::malloc(5))) { std::memcpy(p, "keep", 5); }
    ~sKeptBuffer() { std::free(p); }
    bool Untouched(const char* q) const { return q == p && std::strcmp(p, "keep") == 0; }
    char* p;
};

class ClipboardTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!cXvfb::Ensure())
        {
            s_Why = "Xvfb is missing or did not start";
            return;
        }
        // As the client does: SDL pumps events on a thread of its own, so
        // the filter answers requests while the main thread is busy.
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTTHREAD) != 0 || !SDL_SetVideoMode(160, 120, 0, SDL_SWSURFACE) ||
            init_scrap() != 0)
        {
            s_Why = std::string("SDL on ") + cXvfb::Name() + ": " + SDL_GetError();
            return;
        }
        SDL_SysWMinfo Info;
        SDL_VERSION(&Info.version);
        SDL_GetWMInfo(&Info);
        s_OurWindow = Info.info.x11.window;
        s_pPeer = XOpenDisplay(cXvfb::Name().c_str());
    }
    static void TearDownTestSuite()
    {
        if (s_pPeer)
            XCloseDisplay(s_pPeer);
        s_pPeer = nullptr;
        SDL_Quit();
    }

    void SetUp() override
    {
        if (!s_pPeer)
            GTEST_SKIP() << "no X server for the clipboard: " << s_Why;
        // Every test starts with an empty cut buffer and nobody owning PRIMARY.
        XDeleteProperty(s_pPeer, DefaultRootWindow(s_pPeer), XA_CUT_BUFFER0);
        XSetSelectionOwner(s_pPeer, XA_PRIMARY, None, CurrentTime);
        XSync(s_pPeer, False);
        DrainEvents();
    }

    static void DrainEvents()
    {
        SDL_Event e;
        SDL_PumpEvents();
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_ALLEVENTS) > 0)
        {
        }
    }

    // The root window's cut buffer as another X client sees it.
    static std::string CutBuffer(std::string* pTypeName)
    {
        Atom Type = None;
        int Bits = 0;
        unsigned long Items = 0, After = 0;
        unsigned char* p = nullptr;
        XGetWindowProperty(s_pPeer, DefaultRootWindow(s_pPeer), XA_CUT_BUFFER0, 0, 1 << 20, False,
                           AnyPropertyType, &Type, &Bits, &Items, &After, &p);
        std::string Data = p ? std::string(reinterpret_cast<char*>(p), Items) : std::string();
        if (p)
            XFree(p);
        char* pName = Type != None ? XGetAtomName(s_pPeer, Type) : nullptr;
        *pTypeName = pName ? pName : "";
        if (pName)
            XFree(pName);
        return Data;
    }

    static void SetProperty(Window w, const char* Name, Atom Type, int Bits, const std::string& Data)
    {
        Atom Prop = Name ? XInternAtom(s_pPeer, Name, False) : XA_CUT_BUFFER0;
        const int Items = static_cast<int>(Data.size()) / (Bits / 8);
        XChangeProperty(s_pPeer, w, Prop, Type, Bits, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(Data.data()), Items);
        XSync(s_pPeer, False);
    }

    // A text paste that must hand back nothing and leave the caller's
    // buffer alone; returns how many milliseconds it took.
    static Uint32 GetNoText()
    {
        sKeptBuffer Kept;
        char* p = Kept.p;
        int Len = -1;
        const Uint32 Start = SDL_GetTicks();
        get_scrap(SCRAP_TEXT, &Len, &p);
        const Uint32 Took = SDL_GetTicks() - Start;
        EXPECT_EQ(0, Len);
        EXPECT_TRUE(Kept.Untouched(p));
        return Took;
    }

    static Display* s_pPeer;  // the test's own connection, main thread only
    static Window s_OurWindow;
    static std::string s_Why;  // why the suite has no X server
};
std::string ClipboardTest::s_Why = "the test's own connection failed";
Display* ClipboardTest::s_pPeer = nullptr;
Window ClipboardTest::s_OurWindow = None;

TEST_F(ClipboardTest, PutStoresEachTypeInItsFormAndGetReturnsIt)
{
    const int Other = 0x41424344;
    struct Case
    {
        int Type;
        std::string Put;
        std::string TypeName;  // the cut buffer's type atom
        std::string Stored;
        std::string Returned;
    };
    const Case Cases[] = {
        {SCRAP_TEXT, "one\rtwo\r\n", "STRING", std::string("one\ntwo\n\n\0", 10), std::string("one\rtwo\r\r\0", 10)},
        {SCRAP_TEXT, "", "STRING", std::string(1, '\0'), std::string(1, '\0')},
        // Text put with its terminating zero counted comes back the same.
        {SCRAP_TEXT, std::string("ab\0", 3), "STRING", std::string("ab\0\0", 4), std::string("ab\0", 3)},
        {Other, std::string("\x01\0\r\n", 4), "SDL_scrap_0x41424344", Word(4) + std::string("\x01\0\r\n", 4),
         std::string("\x01\0\r\n", 4)},
        {-2, "x", "SDL_scrap_0xfffffffe", Word(1) + "x", "x"},
    };
    for (const Case& c : Cases)
    {
        SCOPED_TRACE(c.TypeName + " \"" + c.Put + "\"");
        put_scrap(c.Type, static_cast<int>(c.Put.size()), c.Put.data());
        EXPECT_EQ(s_OurWindow, XGetSelectionOwner(s_pPeer, XA_PRIMARY));
        EXPECT_FALSE(lost_scrap());
        std::string TypeName;
        EXPECT_EQ(c.Stored, CutBuffer(&TypeName));
        EXPECT_EQ(c.TypeName, TypeName);

        int Len = -1;
        char* p = nullptr;
        get_scrap(c.Type, &Len, &p);
        EXPECT_EQ(c.Returned, Bytes(p, Len));
        std::free(p);
    }
}

TEST_F(ClipboardTest, GetTakesEveryLengthFromTheCutBufferItself)
{
    const Atom Other = XInternAtom(s_pPeer, "SDL_scrap_0x41424344", False);
    const std::string Big(70000, 'q');
    struct Case
    {
        const char* Name;
        Atom Type;
        int Bits;
        std::string Data;
        int GetType;
        std::string Returned;  // empty: nothing handed back
    };
    const Case Cases[] = {
        {"text without its zero", XA_STRING, 8, "x\ny", SCRAP_TEXT, std::string("x\ry\0", 4)},
        {"text ends at its first zero", XA_STRING, 8, std::string("ab\0cd", 5), SCRAP_TEXT, std::string("ab\0", 3)},
        {"text beyond 64 KiB is cut", XA_STRING, 8, Big, SCRAP_TEXT, std::string(65536, 'q') + '\0'},
        {"text asked, other type held", Other, 8, Word(1) + "z", SCRAP_TEXT, ""},
        {"other type asked, text held", XA_STRING, 8, "text", 0x41424344, ""},
        {"text of 16-bit units", XA_STRING, 16, "abcd", SCRAP_TEXT, ""},
        {"length word beyond the data", Other, 8, Word(1000) + "abc", 0x41424344, "abc"},
        {"length word within the data", Other, 8, Word(2) + "abcde", 0x41424344, "ab"},
        {"shorter than a length word", Other, 8, "ab", 0x41424344, ""},
        {"zero length word", Other, 8, Word(0) + "ab", 0x41424344, ""},
    };
    for (const Case& c : Cases)
    {
        SCOPED_TRACE(c.Name);
        SetProperty(DefaultRootWindow(s_pPeer), nullptr, c.Type, c.Bits, c.Data);
        sKeptBuffer Kept;
        char* p = Kept.p;
        int Len = -1;
        get_scrap(c.GetType, &Len, &p);
        if (c.Returned.empty())
        {
            EXPECT_EQ(0, Len);
            EXPECT_TRUE(Kept.Untouched(p));
        }
        else
        {
            EXPECT_EQ(c.Returned, Bytes(p, Len));
            Kept.p = p;  // reallocated: freed as the kept buffer
        }
    }

    // Nothing ever published.
    XDeleteProperty(s_pPeer, DefaultRootWindow(s_pPeer), XA_CUT_BUFFER0);
    XSync(s_pPeer, False);
    GetNoText();
}

TEST_F(ClipboardTest, RoundTripWithXclip)
{
    if (!cXvfb::OnPath("xclip"))
        GTEST_SKIP() << "xclip is not installed";

    // Another program pastes what we put, without our stored zero byte.
    put_scrap(SCRAP_TEXT, 7, "one\rtwo");
    EXPECT_EQ("one\ntwo", RunProgram({"xclip", "-o", "-selection", "primary", "-t", "STRING"}, ""));

    // We paste what another program owns. xclip serves one request and ends.
    int In[2];
    ASSERT_EQ(0, pipe(In));
    pid_t Pid = fork();
    if (Pid == 0)
    {
        dup2(In[0], 0);
        close(In[1]);
        int Null = open("/dev/null", O_WRONLY);
        dup2(Null, 2);  // its notes on waiting for a request
        execlp("xclip", "xclip", "-i", "-selection", "primary", "-t", "STRING", "-quiet", "-loops", "1", nullptr);
        _exit(127);
    }
    close(In[0]);
    ASSERT_EQ(7, write(In[1], "abc\ndef", 7));
    close(In[1]);
    const Uint32 Start = SDL_GetTicks();
    while (!lost_scrap() && SDL_GetTicks() - Start < 5000)
        SDL_Delay(10);
    EXPECT_TRUE(lost_scrap());

    int Len = -1;
    char* p = nullptr;
    get_scrap(SCRAP_TEXT, &Len, &p);
    EXPECT_EQ(std::string("abc\rdef\0", 8), Bytes(p, Len));
    std::free(p);

    for (int i = 0; i < 200 && waitpid(Pid, nullptr, WNOHANG) == 0; ++i)
        SDL_Delay(10);
    if (kill(Pid, 0) == 0)
    {
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
    }
}

// An owner that never answers must not hold the paste for longer than the
// bound, and the events that were queued or arrived meanwhile come out in
// their order.
TEST_F(ClipboardTest, ASilentOwnerEndsTheWaitAndKeepsTheEventsInOrder)
{
    Window Silent = XCreateSimpleWindow(s_pPeer, DefaultRootWindow(s_pPeer), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(s_pPeer, XA_PRIMARY, Silent, CurrentTime);
    XSync(s_pPeer, False);
    ASSERT_TRUE(lost_scrap());

    auto Push = [](int Code) {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = SDL_USEREVENT;
        e.user.code = Code;
        SDL_PushEvent(&e);
    };
    Push(1);
    Push(2);
    std::thread Later([&] {
        SDL_Delay(200);
        Push(3);
        Push(4);
    });

    const Uint32 Took = GetNoText();
    Later.join();
    EXPECT_GE(Took, SCRAP_WAIT_MS - 50);
    EXPECT_LT(Took, SCRAP_WAIT_MS + 1000);

    std::vector<int> Codes;
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_ALLEVENTS) > 0)
        if (e.type == SDL_USEREVENT)
            Codes.push_back(e.user.code);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), Codes);
    XDestroyWindow(s_pPeer, Silent);
    XSync(s_pPeer, False);
}

// An owner that refuses the conversion: what an earlier paste left in our
// window's property is not this paste.
TEST_F(ClipboardTest, ARefusedConversionHandsBackNothing)
{
    SetProperty(s_OurWindow, "SDL_SELECTION", XA_STRING, 8, "stale");

    Display* pOwner = XOpenDisplay(cXvfb::Name().c_str());
    ASSERT_NE(nullptr, pOwner);
    Window Refuser = XCreateSimpleWindow(pOwner, DefaultRootWindow(pOwner), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(pOwner, XA_PRIMARY, Refuser, CurrentTime);
    XSync(pOwner, False);
    std::thread Owner([pOwner] {
        for (int i = 0; i < 300; ++i)
        {
            while (XPending(pOwner))
            {
                XEvent x;
                XNextEvent(pOwner, &x);
                if (x.type != SelectionRequest)
                    continue;
                XEvent a;
                std::memset(&a, 0, sizeof a);
                a.xselection.type = SelectionNotify;
                a.xselection.requestor = x.xselectionrequest.requestor;
                a.xselection.selection = x.xselectionrequest.selection;
                a.xselection.target = x.xselectionrequest.target;
                a.xselection.property = None;
                a.xselection.time = x.xselectionrequest.time;
                XSendEvent(pOwner, a.xselection.requestor, False, 0, &a);
                XFlush(pOwner);
                return;
            }
            usleep(10000);
        }
    });

    const Uint32 Took = GetNoText();
    Owner.join();
    EXPECT_LT(Took, SCRAP_WAIT_MS / 2) << "the refusal should end the wait";
    XCloseDisplay(pOwner);
}
}  // namespace
