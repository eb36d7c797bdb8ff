#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_helpers.h"

namespace
{
using namespace clienttest;

class ClientAppTest : public cClientTest
{
};

// Each text must follow the previous one in the log.
void ExpectInOrder(const std::string& Log, const std::vector<std::string>& Texts)
{
    size_t At = 0;
    for (const std::string& t : Texts)
    {
        size_t Found = Log.find(t, At);
        ASSERT_NE(Found, std::string::npos) << "missing or out of order: \"" << t << "\"\nin:\n" << Log;
        At = Found + t.size();
    }
}

TEST_F(ClientAppTest, StartsUpInOrderWithAndWithoutItsFontAndPictures)
{
    struct sCase
    {
        bool Content;
        const char* Font;
        std::vector<std::string> Extra; // after the compile time
    } Cases[] = {
        {true, "Loaded font successfully\n", {}},
        {false, "Unable to load font\n", {"Unable to load texture \"tavrune.png\"\n"}},
    };
    for (const sCase& c : Cases)
    {
        ClearLog();
        cDataDir Dir(c.Content, c.Content);
        int Frames = 0;
        RunClient({"client"}, {[&](cApp&) { ++Frames; }, [&](cApp&) { ++Frames; }});
        // Missing pictures and font are skipped: the frames still run.
        EXPECT_EQ(Frames, 2);
        std::vector<std::string> Want = {
            "Using OpenGL:\tNo\nScreen resolution:\n x:\t800 px\n y:\t600 px\n bpp:\t32\n", c.Font,
            "Initializing and compiling scripts\n", "Compile time: "};
        Want.insert(Want.end(), c.Extra.begin(), c.Extra.end());
        Want.push_back("Couldn't find any joysticks l\xE5\xE5\n");
        ExpectInOrder(LogText(), Want);
    }
}

void ExpectMainMenu(bool GL);

TEST_F(ClientAppTest, MainMenuLayoutAt800x600)
{
    ExpectMainMenu(false);
}

TEST_F(ClientAppTest, MainMenuLayoutAt800x600InOpenGL)
{
    KeepGLDriverLoaded();
    ExpectMainMenu(true);
}

void ExpectMainMenu(bool GL)
{
    cDataDir Dir;
    sShot Shot;
    RunClient({"client", GL ? "-gl" : "-nogl"}, {[](cApp&) {}, [&](cApp& a) { Shot = Shoot(a); }});
    EXPECT_NE(LogText().find(GL ? "Using OpenGL:\tYes" : "Using OpenGL:\tNo"), std::string::npos);
    Shot.Save(GL ? "client_main_menu_gl" : "client_main_menu");
    ASSERT_EQ(Shot.w, 800);
    const Uint32 Bg = MENU_BG >> 8, Logo = LOGO >> 8;
    EXPECT_EQ(Shot.At(5, 595), Bg);
    // Logo centred on (400, name field y - 100), 200 x 60.
    EXPECT_EQ(Shot.At(400, 238), Logo);
    EXPECT_EQ(Shot.At(301, 210), Logo);
    EXPECT_EQ(Shot.At(296, 238), Bg);
    // Widget corners: name field (325, 338), address (30, 273), Connect
    // (190, 273), Refresh (275, 273), server list (30, 30) 740 x 233,
    // Controls (325, 388) and Settings (325, 418). OpenGL may draw a border
    // line one pixel left of where the software back end does; two pixels
    // further left is background in both.
    struct sCorner
    {
        int x, y;
    } Corners[] = {{325, 338}, {30, 273}, {190, 273}, {275, 273}, {30, 30}, {325, 388}, {325, 418}};
    for (const sCorner& c : Corners)
    {
        EXPECT_GT(Shot.CountOther(c.x - 1, c.y + 5, 2, 1, Bg), 0) << c.x << "," << c.y;
        EXPECT_EQ(Shot.At(c.x - 3, c.y + 5), Bg) << c.x << "," << c.y;
    }
    EXPECT_GT(Shot.CountOther(769, 100, 2, 1, Bg), 0); // the list's right edge
    EXPECT_GT(Shot.CountOther(400, 262, 1, 2, Bg), 0); // its bottom edge
    EXPECT_GT(Shot.CountOther(325, 322, 50, 12, Bg), 20) << "\"Name:\" above the name field";
    EXPECT_GT(Shot.CountOther(710, 560, 80, 30, Bg), 20) << "ping and frame rate";
}

// Drives the screens as a player would and looks at each.
TEST_F(ClientAppTest, ScreenChangesAndTheEscapeRule)
{
    cDataDir Dir;
    sShot Settings, Help, GameMenu;
    bool Ended = true;
    std::vector<Step> Steps = {
        [](cApp&) { Click(375, 428); }, // Settings
        [&](cApp& a) {
            EXPECT_EQ(Top(a), cApp::FrameSettngs);
            Settings = Shoot(a);
            TapKey(SDLK_ESCAPE);
        },
        [](cApp& a) {
            EXPECT_EQ(Top(a), cApp::FrameMenu);
            Click(375, 398); // Controls
        },
        [&](cApp& a) {
            EXPECT_EQ(Top(a), cApp::FrameHlp);
            Help = Shoot(a);
            TapKey(SDLK_ESCAPE);
        },
        [](cApp& a) {
            EXPECT_EQ(Top(a), cApp::FrameMenu);
            a.m_StateManager.Push(cApp::FrameGame, &a, true); // as a completed connection does
            TapKey(SDLK_ESCAPE);
        },
        [&](cApp& a) {
            EXPECT_EQ(Top(a), GAME_MENU);
            EXPECT_EQ(a.m_CnctState, CNCT_ERR_DISCON);
            GameMenu = Shoot(a);
            Click(400, 155); // "Display Help"
        },
        [](cApp& a) {
            EXPECT_EQ(Top(a), cApp::FrameHlp);
            TapKey(SDLK_ESCAPE); // back to the in-game menu, not further
        },
        [](cApp& a) {
            EXPECT_EQ(Top(a), GAME_MENU);
            Click(400, 105); // "Return to Game"
        },
        [](cApp& a) {
            EXPECT_EQ(Top(a), cApp::FrameGame);
            TapKey(SDLK_BACKQUOTE);
        },
        [](cApp& a) {
            EXPECT_EQ(Top(a), KONSOL);
            EXPECT_TRUE(a.m_GUIKonsol.Input().GotFocus() || a.m_GUIKonsol.GotFocus());
            TapKey(SDLK_BACKQUOTE);
        },
        [](cApp& a) {
            EXPECT_EQ(Top(a), cApp::FrameGame);
            TapKey(SDLK_ESCAPE);
        },
        [](cApp& a) {
            EXPECT_EQ(Top(a), GAME_MENU);
            Click(400, 305); // "Quit Tavrune"
        },
        [&](cApp&) { Ended = false; },
    };
    RunClient({"client"}, Steps);
    EXPECT_TRUE(Ended) << "quitting from the in-game menu ends the program";

    Settings.Save("client_settings");
    Help.Save("client_help");
    GameMenu.Save("client_game_menu");
    ASSERT_EQ(Settings.w, 800);
    ASSERT_EQ(Help.w, 800);
    ASSERT_EQ(GameMenu.w, 800);

    // Settings: its own background, its widgets at their places, the main
    // menu's gone.
    const Uint32 SBg = SETTINGS_BG >> 8;
    EXPECT_EQ(Settings.At(5, 5), SBg);
    struct sCorner
    {
        int x, y;
    } Corners[] = {{270, 150}, {270, 180}, {270, 210}, {270, 270}, {370, 270},
                   {270, 360}, {370, 360}, {270, 420}, {370, 420}};
    for (const sCorner& c : Corners)
    {
        EXPECT_NE(Settings.At(c.x, c.y + 5), SBg) << c.x << "," << c.y;
        EXPECT_EQ(Settings.At(c.x - 2, c.y + 5), SBg) << c.x << "," << c.y;
    }
    EXPECT_EQ(Settings.CountOther(325, 388, 100, 20, SBg), 0) << "the main menu's Controls button is gone";
    EXPECT_GT(Settings.CountOther(150, 112, 500, 16, SBg), 100) << "the restart note";
    EXPECT_GT(Settings.CountOther(355, 272, 12, 16, SBg), 3) << "\"x\" between the size fields";
    EXPECT_GT(Settings.CountOther(450, 272, 50, 16, SBg), 10) << "\"pixels\"";
    EXPECT_GT(Settings.CountOther(270, 318, 260, 32, SBg), 50) << "the volume captions";

    // Help: the picture alone, no widgets.
    const Uint32 HBg = HELP_BG >> 8;
    EXPECT_EQ(Help.CountOther(0, 0, 700, 550, HBg), 0);

    // In-game menu: five lines of text centred at the five heights.
    for (int y : {100, 150, 200, 250, 300})
        EXPECT_GT(GameMenu.CountOther(300, y - 6, 200, 12, 0xFFFFFF), 20) << "item at " << y;
    EXPECT_EQ(GameMenu.CountOther(0, 330, 700, 200, 0xFFFFFF), 0);
}

// Return in the name field moves the focus on, and its release starts a
// connection; leaving the connection screen comes back to a main menu that
// has dropped the link and shows no ping.
TEST_F(ClientAppTest, TheMainMenuConnectsOnTheReleaseOfReturn)
{
    cDataDir Dir;
    RunClient({"client"}, {
                              [](cApp&) { Click(330, 345); }, // the name field
                              [](cApp& a) {
                                  EXPECT_TRUE(a.m_GUIName.GotFocus());
                                  PushKey(SDLK_RETURN, true);
                              },
                              [](cApp& a) {
                                  EXPECT_FALSE(a.m_GUIName.GotFocus());
                                  EXPECT_EQ(Top(a), cApp::FrameMenu);
                                  PushKey(SDLK_RETURN, false);
                              },
                              [](cApp& a) {
                                  EXPECT_EQ(Top(a), cApp::FrameCnct);
                                  EXPECT_NE(a.m_CnctState, CNCT_DONE); // the attempt is under way
                                  a.m_Latency = 42;
                                  TapKey(SDLK_ESCAPE);
                              },
                              [](cApp& a) {
                                  EXPECT_EQ(Top(a), cApp::FrameMenu);
                                  EXPECT_EQ(a.m_Latency, 0xFFFFFFFFu);
                                  Click(200, 280); // the Connect button
                              },
                              [](cApp& a) { EXPECT_EQ(Top(a), cApp::FrameCnct); },
                          });
}

TEST_F(ClientAppTest, WithoutAWindowStartUpFailsAndTheProgramEnds)
{
    cDataDir Dir;
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    int Frames = 0;
    RunClient({"client"}, {[&](cApp&) { ++Frames; }});
    setenv("SDL_VIDEODRIVER", "x11", 1);
    EXPECT_EQ(Frames, 0);
    ExpectInOrder(LogText(), {"Unable to initialize SDL. Error: ", "Sorry, the application failed to initialize.\n"});
}

TEST_F(ClientAppTest, TheInGameMenuOpensTheSettingsAndLeavesTheServer)
{
    cDataDir Dir;
    RunClient({"client"}, {
                              [](cApp& a) {
                                  a.m_StateManager.Push(cApp::FrameGame, &a, true);
                                  TapKey(SDLK_ESCAPE);
                              },
                              [](cApp& a) {
                                  EXPECT_EQ(Top(a), GAME_MENU);
                                  Click(400, 205); // "Settings"
                              },
                              [](cApp& a) {
                                  EXPECT_EQ(Top(a), cApp::FrameSettngs);
                                  Click(380, 430); // "Cancel"
                              },
                              [](cApp& a) {
                                  EXPECT_EQ(Top(a), GAME_MENU);
                                  EXPECT_FALSE(g_Restart);
                                  Click(400, 255); // "Disconnect from this server"
                              },
                              [](cApp& a) {
                                  EXPECT_EQ(Top(a), cApp::FrameMenu);
                                  EXPECT_FALSE(a.m_StateManager.FindState(cApp::FrameGame));
                                  EXPECT_EQ(a.m_CnctState, CNCT_DONE);
                              },
                          });
}

TEST_F(ClientAppTest, EscapeOnTheMainMenuEndsTheProgram)
{
    cDataDir Dir;
    bool Ended = true;
    RunClient({"client"}, {[](cApp&) { TapKey(SDLK_ESCAPE); }, [&](cApp&) { Ended = false; }});
    EXPECT_TRUE(Ended);
}

TEST_F(ClientAppTest, FocusLossLowersTheFrameRate)
{
    cDataDir Dir;
    auto Active = [](Uint8 Gain, Uint8 State) {
        SDL_Event e{};
        e.type = SDL_ACTIVEEVENT;
        e.active.gain = Gain;
        e.active.state = State;
        SDL_PushEvent(&e);
    };
    RunClient({"client"}, {
                              [&](cApp& a) {
                                  EXPECT_EQ(a.GetFrameTime(), 1000u / 60);
                                  Active(0, SDL_APPINPUTFOCUS);
                              },
                              [&](cApp& a) {
                                  EXPECT_EQ(a.GetFrameTime(), 1000u / 3);
                                  Active(1, SDL_APPMOUSEFOCUS); // mouse focus alone: no change
                              },
                              [&](cApp& a) {
                                  EXPECT_EQ(a.GetFrameTime(), 1000u / 3);
                                  Active(1, SDL_APPACTIVE);
                              },
                              [&](cApp& a) { EXPECT_EQ(a.GetFrameTime(), 1000u / 60); },
                          });
}

// Saving a new size through the settings screen opens the window again at
// that size with the main menu, without applying the first start's
// command line again.
TEST_F(ClientAppTest, SavingANewSizeRestartsWithIt)
{
    cDataDir Dir;
    std::vector<int> Widths;
    sShot Shot;
    RunClient({"client", "-resx", "1024", "-resy", "768"},
              {
                  [&](cApp& a) {
                      Widths.push_back(a.m_Graphics.GetScreen()->w);
                      // An animation frame cut from a cached picture, as the
                      // client scripts make them.
                      cAnim* pAnim = a.m_AnimList.AddAnim("walk");
                      pAnim->InitAnim(1, 100.0f, ANIM_TYPE_NORMAL);
                      (*pAnim)[0].pImage = a.LoadImage("tavrune.png");
                      EXPECT_NE((*pAnim)[0].pImage, nullptr);
                      cApp::ShowSettings(reinterpret_cast<long>(&a));
                  },
                  [](cApp& a) {
                      a.m_GUIResX.SetText("640");
                      a.m_GUIResY.SetText("480");
                      // Save is at (W/2 - 130, H/2 + 120) for 1024 x 768.
                      Click(382 + 10, 504 + 10);
                  },
                  [&](cApp& a) {
                      Widths.push_back(a.m_Graphics.GetScreen()->w);
                      EXPECT_EQ(Top(a), cApp::FrameMenu);
                      EXPECT_EQ(a.m_GUIName.GetPos().x, 320 - 75); // laid out for the new size
                      // The freed picture is no longer pointed at.
                      EXPECT_EQ((*a.m_AnimList.GetAnim("walk"))[0].pImage, nullptr);
                      Shot = Shoot(a);
                  },
              });
    Shot.Save("client_restarted_640x480");
    ASSERT_EQ(Shot.w, 640);
    const Uint32 Bg = MENU_BG >> 8;
    EXPECT_EQ(Shot.At(635, 475), Bg) << "the background is scaled to the new size";
    // The fonts were made again: "Name:" above the name field at (245, 285).
    EXPECT_GT(Shot.CountOther(245, 269, 40, 12, Bg), 20);
    EXPECT_EQ(Widths, (std::vector<int>{1024, 640}));
    ExpectInOrder(LogText(), {" x:\t1024 px\n y:\t768 px\n", " x:\t640 px\n y:\t480 px\n"});
    EXPECT_EQ(Dir.Dir().Read("settings").substr(3, 4), std::string("\x02\x80\x01\xE0", 4));
}

// The program itself: started from its bin directory, it works one level
// up, logs its start-up and ends cleanly when asked to quit.
TEST_F(ClientAppTest, TheProgramStartsAndQuitsOnSigterm)
{
    cDataDir Dir;
    ASSERT_EQ(mkdir("bin", 0755), 0);
    ASSERT_EQ(symlink(TV_BIN_DIR "/client", "bin/client"), 0);
    int Out[2];
    ASSERT_EQ(pipe(Out), 0);
    pid_t Pid = fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0)
    {
        dup2(Out[1], 1);
        close(Out[0]);
        if (chdir("bin") != 0)
            _exit(126);
        execl("./client", "./client", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(Out[1]);
    std::string Text;
    char Buf[512];
    const std::string Last = "Couldn't find any joysticks";
    ssize_t n;
    while (Text.find(Last) == std::string::npos && (n = read(Out[0], Buf, sizeof Buf)) > 0)
        Text.append(Buf, static_cast<size_t>(n));
    // SDL turns SIGTERM into a quit event.
    kill(Pid, SIGTERM);
    while ((n = read(Out[0], Buf, sizeof Buf)) > 0)
        Text.append(Buf, static_cast<size_t>(n));
    close(Out[0]);
    int Status = 0;
    waitpid(Pid, &Status, 0);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status << "\n" << Text;
    ExpectInOrder(Text, {"Using OpenGL:\tNo\n", "Loaded font successfully\n", "Initializing and compiling scripts\n",
                         "Compile time: ", Last});
}
}  // namespace
