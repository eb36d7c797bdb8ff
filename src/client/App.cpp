/*
 * Runs the client application. Run repeats the game loop while a settings change asks for a
 * restart. Init sets up video, sound, fonts, scripts and the menu GUI from the resolution and
 * options that SetArg and LoadSettings chose, and Shutdown releases them so the next run starts
 * afresh. Frame runs once per frame: it handles network messages, processes the top state and
 * draws the GUI, the ping and frame-rate text and the cursor. SaveSettings writes the settings
 * file and asks for a restart when video options change.
 */
#include "App.h"

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "clipboard/Clipboard.h"
#include "framework/Logger.h"
#include "framework/Util.h"
#include "ServerInput.h"

namespace
{
// SDL subsystems of the client: event thread, joystick, video and audio.
constexpr Uint32 CLIENT_SDL_FLAGS = SDL_INIT_EVENTTHREAD | SDL_INIT_JOYSTICK | SDL_INIT_VIDEO | SDL_INIT_AUDIO;
// Smoothing asked of every rescale of the client's images.
constexpr int SMOOTH = 1;

const char* YesNo(bool b)
{
    return b ? "Yes" : "No";
}
}  // namespace

cApp::cApp(const char* Title, const char* Icon)
    : cApplication(Title, Icon), m_ScriptList(m_VM, "./scripts"), m_LocalRefresh(Proto_UDP)
{
    UseClientPathRules(true);
    // Each action may have several keys; up, for example, answers to space, W and the up arrow.
    m_KeyBinds[KEY_LEFT] = {SDLK_a, SDLK_LEFT};
    m_KeyBinds[KEY_RIGHT] = {SDLK_d, SDLK_RIGHT};
    m_KeyBinds[KEY_UP] = {SDLK_SPACE, SDLK_w, SDLK_UP};
    m_KeyBinds[KEY_USE] = {SDLK_e};
}

cApp::~cApp()
{
    // The widgets are members: nothing may keep pointing at them.
    m_GUIBase.Clear(true);
    m_StateManager.Free();
}

void cApp::Run()
{
    do
    {
        // Cleared before each run, so only a SaveSettings during this run can ask for another.
        g_Restart = false;
        GameLoop(true, true);
    } while (g_Restart);
}

cImage* cApp::GetImage(const char* File)
{
    return m_ImgList.AddSurf(File);
}

cImage* cApp::LoadImage(const std::string& File)
{
    // Tile sets are named inside level data that a server sent.
    if (!AcceptServerFile("graphics/", File, "tile set"))
        return nullptr;
    cImage* pImage = GetImage(File.c_str());
    // An image that is refused or not loaded yields null and gets no texture.
    if (pImage)
        pImage->CreateTexture(true);
    return pImage;
}

bool cApp::SetArg(int argc, char** argv)
{
    LoadSettings();
    for (int i = 0; i < argc; ++i)
    {
        const char* Arg = argv[i];
        if (!Arg || !*Arg)
            continue;
        if (CheckStringUntilNULL(Arg, "-full"))
        {
            m_Fullscreen = true;
            g_Logger << "Fullscreen specified.\n";
            continue;
        }
        // Options compare case-insensitively; any other argument is skipped.
        if (stricmp(Arg, "-gl") == 0)
        {
            m_UseOpenGL = true;
            continue;
        }
        if (stricmp(Arg, "-nogl") == 0)
        {
            m_UseOpenGL = false;
            continue;
        }
        const bool Res = stricmp(Arg, "-res") == 0, ResX = stricmp(Arg, "-resx") == 0,
                   ResY = stricmp(Arg, "-resy") == 0, ResBpp = stricmp(Arg, "-resbpp") == 0;
        if (!(Res || ResX || ResY || ResBpp))
            continue;
        // A value option without its value is ignored.
        if (i + 1 >= argc || !argv[i + 1])
            break;
        // atol yields 0 for text that is not a number, so "-res abc" selects 800 x 600 at 32 bpp;
        // a preset other than 0, 1 or 2 leaves g_Res unchanged.
        const long Value = std::atol(argv[++i]);
        if (Res)
        {
            switch (Value)
            {
            case 0:
                g_Res = {800, 600, 32};
                break;
            case 1:
                g_Res = {1024, 768, 32};
                break;
            case 2:
                g_Res = {1680, 1050, 32};
                break;
            default:
                break;
            }
        }
        else if (ResX)
            g_Res.Width = CheckScreenSide(Value, DEFAULT_WIDTH, "width", "the command line");
        else if (ResY)
            g_Res.Height = CheckScreenSide(Value, DEFAULT_HEIGHT, "height", "the command line");
        else
            g_Res.bpp = CheckScreenBpp(Value, "the command line");
    }
    return true;
}

void cApp::LoadSettings()
{
    // Starting from the current g_Res size means a missing or empty settings file keeps the
    // resolution chosen so far, with sSettings' defaults for everything else.
    sSettings Settings;
    Settings.Width = g_Res.Width;
    Settings.Height = g_Res.Height;

    std::ifstream In(SETTINGS_FILE, std::ios::binary);
    std::string Bytes;
    if (In)
        Bytes.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    if (!Bytes.empty())
    {
        cSerializer Data;
        // ReadSettings receives at most SETTINGS_SIZE bytes, however long the file is.
        Data.PutRaw(Bytes.data(), static_cast<int>(std::min(Bytes.size(), SETTINGS_SIZE)));
        ReadSettings(Data, Settings);
        // g_Res is always usable, so only a side read from the file can fail.
        Settings.Width = CheckScreenSide(Settings.Width, DEFAULT_WIDTH, "width", SETTINGS_FILE);
        Settings.Height = CheckScreenSide(Settings.Height, DEFAULT_HEIGHT, "height", SETTINGS_FILE);
    }
    m_UseOpenGL = Settings.UseOpenGL;
    m_Fullscreen = Settings.Fullscreen;
    m_DisplayBG = Settings.DisplayBG;
    g_Res.Width = Settings.Width;
    g_Res.Height = Settings.Height;
    m_MusicVolume = Settings.MusicVolume;
    m_SoundVolume = Settings.SoundVolume;
    // Volumes reach the sound manager here only when a file was read; Init applies them again
    // after starting it.
    if (!Bytes.empty())
    {
        m_SoundManager.MusicVolume(m_MusicVolume);
        m_SoundManager.SoundVolume(m_SoundVolume);
    }
}

void cApp::SaveSettings()
{
    const long Width = std::atoi(m_GUIResX.GetText().c_str());
    const long Height = std::atoi(m_GUIResY.GetText().c_str());
    const Sint16 NewWidth = CheckScreenSide(Width, DEFAULT_WIDTH, "width", "the settings screen");
    const Sint16 NewHeight = CheckScreenSide(Height, DEFAULT_HEIGHT, "height", "the settings screen");
    const bool NewFull = m_GUIFullScreen.GetValue();
    const bool NewGL = m_GUIOpenGL.GetValue();
    const bool NewBG = m_GUIDisplayBG.GetValue();
    m_MusicVolume = std::atoi(m_GUIMusicVolume.GetText().c_str());
    m_SoundVolume = std::atoi(m_GUISoundVolume.GetText().c_str());

    // Volumes and the background take effect at once. Size, fullscreen and OpenGL take effect only
    // through a restart, because Init builds the window from them.
    m_SoundManager.MusicVolume(m_MusicVolume);
    m_SoundManager.SoundVolume(m_SoundVolume);
    m_DisplayBG = NewBG;

    bool Restart = false;
    if (NewWidth != g_Res.Width)
    {
        g_Res.Width = NewWidth;
        Restart = true;
    }
    if (NewHeight != g_Res.Height)
    {
        g_Res.Height = NewHeight;
        Restart = true;
    }
    if (NewFull != m_Fullscreen)
    {
        m_Fullscreen = NewFull;
        Restart = true;
    }
    if (NewGL != m_UseOpenGL)
    {
        m_UseOpenGL = NewGL;
        Restart = true;
    }

    sSettings Settings;
    Settings.UseOpenGL = m_UseOpenGL;
    Settings.Fullscreen = m_Fullscreen;
    Settings.DisplayBG = m_DisplayBG;
    Settings.Width = g_Res.Width;
    Settings.Height = g_Res.Height;
    Settings.MusicVolume = m_MusicVolume;
    Settings.SoundVolume = m_SoundVolume;
    cSerializer Data;
    WriteSettings(Data, Settings);
    std::ofstream Out(SETTINGS_FILE, std::ios::binary | std::ios::trunc);
    if (Out)
        Out.write(Data.Peek(), static_cast<std::streamsize>(Data.GetLength()));
    // Checked after the write, so both a failed open and a failed write are logged.
    if (!Out)
        g_Logger.LogLine("Unable to write the settings to \"", SETTINGS_FILE, "\"\n");

    // g_Restart makes Run call GameLoop again once this one ends, and that run's Init builds the
    // window from the new values.
    if (Restart)
    {
        m_StateManager.PopAll(this);
        g_Restart = true;
    }
}

void cApp::SaveSettings(long App)
{
    // The callback form: From turns the value passed to the callback back into the application,
    // and the top state is popped after saving.
    cApp& Self = From(App);
    Self.SaveSettings();
    Self.m_StateManager.Pop(&Self, true);
}

bool cApp::Init()
{
    const int W = g_Res.Width, H = g_Res.Height;
    g_Logger << "Using OpenGL:\t" << YesNo(m_UseOpenGL) << "\nScreen resolution:\n x:\t" << W << " px\n y:\t" << H
             << " px\n bpp:\t" << static_cast<int>(g_Res.bpp) << "\n";

    // A double-buffered hardware surface, plus fullscreen and OpenGL blitting when chosen.
    Uint32 WinFlags = SDL_HWSURFACE | SDL_DOUBLEBUF;
    if (m_Fullscreen)
        WinFlags |= SDL_FULLSCREEN;
    if (m_UseOpenGL)
        WinFlags |= SDL_OPENGLBLIT;
    // SDL and the window must exist before the renderer, sound and fonts below are set up.
    if (!SetupSDL(&g_Res, CLIENT_SDL_FLAGS, WinFlags))
        return false;

    init_scrap();
    m_Graphics.Init(W, H, m_UseOpenGL, m_pScreen);

    m_SoundManager.Init(CLIENT_AUDIO_FREQ);
    m_SoundManager.MusicVolume(m_MusicVolume);
    m_SoundManager.SoundVolume(m_SoundVolume);

    // Create frees what a previous run of the loop opened.
    if (!m_Font.Create("./cour.ttf", FONT_SIZE))
    {
        // A font that fails to load is logged and followed by a pause; startup then carries on and
        // still sets it as the default font.
        g_Logger << "Unable to load font\n";
        SDL_Delay(FONT_FAIL_PAUSE_MS);
    }
    else
        g_Logger << "Loaded font successfully\n";
    m_Graphics.SetDefaultFont(&m_Font);
    m_FontSmall.Create("./cour.ttf", FONT_SIZE_SMALL);

    m_Chat.Init(m_Graphics, m_Font);

    // The script machine is initialised and the host functions are added before any script is
    // compiled.
    m_VM.Init();
    AddHostAPI();

    g_Logger << "Initializing and compiling scripts" << "\n";
    const Uint32 Start = GetTime();
    m_ScriptList.LoadScripts("./scriptlist.txt");
    g_Logger << "Compile time: " << static_cast<unsigned>(GetTime() - Start) << " ms\n";

    m_LocalRefresh.SetProtocol(Proto_UDP);
    m_LocalRefresh.Listen(0, nullptr);

    m_MaxFps = CLIENT_FOCUS_FPS;
    SetFPS(m_MaxFps);

    // The menu is the first state of every run.
    m_StateManager.Push(FrameMenu, this, true);
    m_ShowBindings = false;
    m_ResDiff = Point2D(W / DESIGN_WIDTH, H / DESIGN_HEIGHT);

    LoadImages();

    cBaseGUIObject::SetGlobalFont(&m_Font);

    m_GUIChat.TextColour() = GL_Colour(1.0f, 1.0f, 1.0f, 1.0f);
    m_GUIChat.BorderColour() = GL_Colour(1.0f, 1.0f, 1.0f, 0.5f);
    m_GUIChat.SetPos(SDL_Rect{100, 150, 200, TEXTFIELD_HEIGHT});
    m_GUIChat.SetFont(&m_Font);

    SetupTitleGUI();
    SetupMenuGUI();
    SetupSettingGUI();

    // Centres the console: its left edge is at (W - KONSOL_WIDTH) / 2 and its top edge at (H -
    // KONSOL_HEIGHT) / 2.
    m_GUIKonsol.SetPos(SDL_Rect{static_cast<Sint16>((W - KONSOL_WIDTH) / 2), static_cast<Sint16>((H - KONSOL_HEIGHT) / 2),
                                KONSOL_WIDTH, KONSOL_HEIGHT});
    m_GUIKonsol.SetFont(&m_Font);
    m_GUIKonsol.SetCallback(KonsolCommand, Self());

    OpenJoystick();
    return true;
}

void cApp::LoadImages()
{
    const int W = g_Res.Width, H = g_Res.Height;
    // The logo's picture stays in the image cache only; no pointer to it is kept.
    if (cImage* pLogo = GetImage("tavrune.png"))
        pLogo->CreateTexture(true);
    else
        g_Logger << "Unable to load texture \"tavrune.png\"\n";

    m_pCursor = GetImage("cursor.png");
    // The system cursor is hidden only when a picture can replace it, and the drawn cursor starts
    // at the screen centre, (400, 300) at 800 x 600.
    if (m_pCursor)
    {
        SDL_ShowCursor(0);
        m_CursorPos = Point2D(static_cast<float>(W / 2), static_cast<float>(H / 2));
        m_pCursor->CreateTexture(true);
    }

    m_pMenuBackground = GetImage("Start_back.jpg");
    if (m_pMenuBackground)
    {
        // Stretched to exactly the screen size, whatever its own proportions.
        m_pMenuBackground->Rescale(W, H, SMOOTH);
        m_pMenuBackground->CreateTexture(true);
    }

    m_pLifeBar = GetImage("Health_ring.png");
    m_pPanelTop = GetImage("Panel_Topp.png");
    m_pPanelBot = GetImage("Panel_Bott.png");
    m_pArrow = GetImage("arrow.png");
    // Missing pictures stay null and are skipped wherever they are drawn.
    if (m_pLifeBar)
    {
        // The life bar scales by m_ResDiff on both axes; the panels below take the full screen
        // width and scale only their height.
        m_pLifeBar->Rescale(static_cast<int>(m_pLifeBar->GetWidth() * m_ResDiff.x),
                            static_cast<int>(m_pLifeBar->GetHeight() * m_ResDiff.y), SMOOTH);
        m_pLifeBar->CreateTexture(true);
    }
    for (cImage* pPanel : {m_pPanelTop, m_pPanelBot})
    {
        if (!pPanel)
            continue;
        pPanel->Rescale(W, static_cast<int>(pPanel->GetHeight() * m_ResDiff.y), SMOOTH);
        pPanel->CreateTexture(true);
    }
    if (m_pArrow)
        m_pArrow->CreateTexture(true);
}

void cApp::OpenJoystick()
{
    SDL_JoystickEventState(SDL_ENABLE);
    if (SDL_NumJoysticks() <= 0)
    {
        g_Logger << "Couldn't find any joysticks l\xE5\xE5\n";
        return;
    }
    // Only joystick 0 is ever opened.
    m_Joystick = SDL_JoystickOpen(0);
    if (!m_Joystick)
    {
        std::cout << "Couldn't open Joystick 0";
        return;
    }
    std::cout << "Opened Joystick 0" << "Name: " << SDL_JoystickName(0) << "\n";
    g_Logger << "Number of Axes: " << SDL_JoystickNumAxes(m_Joystick) << "\n";
    g_Logger << "Number of Buttons: " << SDL_JoystickNumButtons(m_Joystick) << "\n";
    g_Logger << "Number of Balls: " << SDL_JoystickNumBalls(m_Joystick) << "\n";
    g_Logger << "Number of Hats: " << SDL_JoystickNumHats(m_Joystick) << "\n";
}

void cApp::Shutdown()
{
    // The joystick is closed only while its subsystem is running and device 0 is open.
    if (SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_JoystickOpened(0))
        SDL_JoystickClose(m_Joystick);
    m_Joystick = nullptr;
    m_SoundManager.StopMusic();
    m_ScriptList.clear();
    StopRefresh();
    m_LocalRefresh.Close();
    m_Network.Disconnect(-1);
    m_StateManager.PopAll(this);
    m_ImgList.Free();
    // Their textures belong to this run's OpenGL context, which a video
    // change replaces.
    m_Font.ClearCache();
    m_FontSmall.ClearCache();
    // Every picture pointer into the cache is gone with it; animation frames
    // are defined again by the scripts of the next run.
    m_pCursor = m_pMenuBackground = m_pPanelTop = m_pPanelBot = m_pLifeBar = m_pArrow = nullptr;
    m_pSettingsBackground = m_pHelpBackground = nullptr;
    for (cAnim& Anim : m_AnimList)
        for (int i = 0; i < Anim.GetNumFrames(); ++i)
            Anim[i].pImage = nullptr;
}

bool cApp::Frame(float Elapsed)
{
    const int W = g_Res.Width, H = g_Res.Height;
    m_Elapsed = Elapsed;
    // Network messages are handled before the state runs, so the state sees this frame's updates.
    m_Network.ProcessMsgQueue(-1);
    m_SoundManager.Update();
    m_Graphics.Begin();

    // A state whose processing fails is popped. Frame returns false only when no state remains,
    // and it closes the frame first.
    if (!m_StateManager.Process(this))
    {
        m_StateManager.Pop(this, true);
        if (!m_StateManager.GetTopState())
        {
            // Leaves the renderer's frame state balanced for a restart.
            m_Graphics.End();
            return false;
        }
    }

    m_GUIBase.Paint();

    const float Blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    char Text[64];
    // A latency above MAX_SHOWN_PING is shown as N/A; the 64-byte buffer holds either text.
    if (m_Latency <= MAX_SHOWN_PING)
        std::snprintf(Text, sizeof Text, "Ping: %i\nFPS: %i", static_cast<int>(m_Latency), static_cast<int>(GetFPS()));
    else
        std::snprintf(Text, sizeof Text, "Ping: N/A\nFPS: %i", static_cast<int>(GetFPS()));
    m_Graphics.PushMatrix();
    // Placed 90 px left of the right edge and 30 px above the bottom edge.
    m_Graphics.SetPos(static_cast<float>(W - 90), static_cast<float>(H - 30));
    m_Font.DrawString(Text, DS_ALIGN_LEFT, Blue);
    m_Graphics.PopMatrix();

    if (m_CursorVel.x != 0.0f || m_CursorVel.y != 0.0f)
    {
        // Elapsed is in milliseconds and the velocity in pixels per second: at 200 px/s, a 16 ms
        // frame moves the cursor 3.2 px.
        Point2D n = m_CursorPos + m_CursorVel * (Elapsed / 1000.0f);
        // Rounded to the nearest pixel by adding 0.5 before truncating, so 12.6 becomes 13.
        Sint16 px = static_cast<Sint16>(static_cast<int>(n.x + 0.5f));
        Sint16 py = static_cast<Sint16>(static_cast<int>(n.y + 0.5f));
        if (m_CursorPos.x < 0.0f)
            n.x = m_CursorPos.x = px = 0;
        else if (m_CursorPos.x > W)
            n.x = m_CursorPos.x = px = static_cast<Sint16>(W);
        SDL_WarpMouse(static_cast<Uint16>(px), static_cast<Uint16>(py));
        m_CursorPos += n - Point2D(px, py);
    }
    if (m_pCursor)
    {
        m_Graphics.PushMatrix();
        m_Graphics.SetPos(m_CursorPos);
        m_pCursor->Draw(nullptr, nullptr);
        m_Graphics.PopMatrix();
    }

    if (m_FrameHook)
    {
        m_Graphics.FlushGL(); // the hook may read the frame before End
        m_FrameHook(*this);
    }
    m_Graphics.End();
    if (m_FrameSleepMs > 0)
        SDL_Delay(m_FrameSleepMs);
    return true;
}

bool cApp::TopIs(STATEFUNCTION Function) const
{
    // GetTopState is not const; the cast only lets this const method read the top state.
    cStateManager::sState* pTop = const_cast<cStateManager&>(m_StateManager).GetTopState();
    return pTop && pTop->Function == Function;
}
