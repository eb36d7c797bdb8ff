// The screens on the state stack (main menu, in-game menu, console,
// settings, help), their widgets and the callbacks that open and close them.
#include <cstdio>
#include <string>

#include "App.h"
#include "framework/Logger.h"

namespace
{
// The main menu's music, below the sounds directory, and its cross-fade.
constexpr const char* MENU_MUSIC = "music/Tavrune - Menu Theme.mp3";
constexpr int MENU_MUSIC_FADE_MS = 1000;
// Where the image cache keeps its files: the logo is found by this name.
constexpr const char* LOGO_PATH = "./graphics/tavrune.png";
// The same names load these backgrounds through LoadBackground and remove them from the image
// cache when their screen leaves, so both uses must match.
constexpr const char* SETTINGS_IMAGE = "settingsscreen.jpg";
constexpr const char* HELP_IMAGE = "helpscreen.jpg";
// Width of the small settings fields and buttons.
constexpr Uint16 SETTINGS_FIELD_WIDTH = 75;
// Smoothing asked of the screens' background rescales.
constexpr int SMOOTH = 1;

// Opaque white RGBA, the one colour DrawText uses.
const float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};

SDL_Rect Rect(int x, int y, int w, int h)
{
    // SDL_Rect holds a Sint16 position and a Uint16 size, so every layout value is narrowed here
    // and nowhere else.
    return SDL_Rect{static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(w), static_cast<Uint16>(h)};
}

std::string Number(int Value)
{
    // 16 bytes hold any 32-bit int: ten digits, a sign and the terminator. snprintf would cut a
    // longer result rather than overrun.
    char Text[16];
    std::snprintf(Text, sizeof Text, "%i", Value);
    return Text;
}

// Draws pImage, when it is loaded, centred on (x, y).
void DrawCentred(c2DGraphics& Graphics, const cImage* pImage, int x, int y)
{
    // A background that failed to load, or was already removed, leaves its pointer null, and that
    // frame simply draws nothing.
    if (!pImage)
        return;
    // The matrix push and pop restore the caller's position, so each helper can place its item
    // absolutely.
    Graphics.PushMatrix();
    Graphics.SetPos(static_cast<float>(x), static_cast<float>(y));
    pImage->Draw(nullptr, nullptr);
    Graphics.PopMatrix();
}

void DrawText(c2DGraphics& Graphics, cFont& Font, const char* Text, int x, int y, int Flags)
{
    Graphics.PushMatrix();
    Graphics.SetPos(static_cast<float>(x), static_cast<float>(y));
    Font.DrawString(Text, Flags, WHITE);
    Graphics.PopMatrix();
}

// A background screen image: loaded, scaled to the screen and made a texture.
cImage* LoadBackground(cImgList& Images, const char* File)
{
    cImage* pImage = Images.AddSurf(File);
    if (pImage)
    {
        // The image is rescaled before its texture is made, so the uploaded texture already fills
        // the screen.
        pImage->Rescale(g_Res.Width, g_Res.Height, SMOOTH);
        pImage->CreateTexture(true);
    }
    return pImage;
}
}  // namespace

// Each adapter casts the void* state argument back to the cApp and forwards Purpose. For
// FrameGameMenu and FrameKonsol, the one-argument member of the same name is the target.
bool cApp::FrameMenu(void* pApp, short Purpose) { return static_cast<cApp*>(pApp)->FrameMainMenu(Purpose); }
bool cApp::FrameCnct(void* pApp, short Purpose) { return static_cast<cApp*>(pApp)->FrameConnect(Purpose); }
bool cApp::FrameGame(void* pApp, short Purpose) { return static_cast<cApp*>(pApp)->FrameInGame(Purpose); }
bool cApp::FrameGameMenu(void* pApp, short Purpose) { return static_cast<cApp*>(pApp)->FrameGameMenu(Purpose); }
bool cApp::FrameKonsol(void* pApp, short Purpose) { return static_cast<cApp*>(pApp)->FrameKonsol(Purpose); }
bool cApp::FrameSettngs(void* pApp, short Purpose) { return static_cast<cApp*>(pApp)->FrameSettings(Purpose); }
bool cApp::FrameHlp(void* pApp, short Purpose) { return static_cast<cApp*>(pApp)->FrameHelp(Purpose); }

// GUI callbacks receive the app as a long, which From turns back into the cApp. Return pops the
// top screen, while ShowHelp and ShowSettings push a new one over the current one.
void cApp::Return(long App) { From(App).m_StateManager.Pop(&From(App), true); }
void cApp::ShowHelp(long App) { From(App).m_StateManager.Push(FrameHlp, &From(App), true); }
void cApp::ShowSettings(long App) { From(App).m_StateManager.Push(FrameSettngs, &From(App), true); }
// This is the name field's callback: confirming it moves the focus to the next widget.
void cApp::Tab(long App) { From(App).m_GUIBase.FocusNext(); }

void cApp::Shutdown(long App)
{
    cApp& Self = From(App);
    // The connection state is set to CNCT_DONE before PopAll empties the whole state stack.
    Self.m_CnctState = CNCT_DONE;
    Self.m_StateManager.PopAll(&Self);
}

void cApp::SetupTitleGUI()
{
    const int W = g_Res.Width, H = g_Res.Height;
    // The server list ends at T and the row of fields starts 10 pixels below it. For H = 600, T =
    // 300 - int(37.5) = 263, so the list spans y 30 to 263 with 30-pixel side margins.
    const int T = H / 2 - static_cast<int>(static_cast<float>(H) / 800.0f * 50.0f);
    const GL_Colour White(1.0f, 1.0f, 1.0f, 1.0f), HalfWhite(1.0f, 1.0f, 1.0f, 0.5f);

    m_GUIServerList.SetTitle(cGUIList::Row{"Server name", "Map name", "IP-address", "Players"});
    m_GUIServerList.SetPos(Rect(30, 30, W - 60, T - 30));
    // Activating a row and confirming the address field or the Connect button all lead to Connect.
    // A plain selection goes to SelectServer.
    m_GUIServerList.SetCallback(Connect, Self());
    m_GUIServerList.SetSelectCallback(SelectServer, Self());

    m_GUIAddress.SetText("localhost");
    m_GUIAddress.SetPos(Rect(30, T + 10, 150, TEXTFIELD_HEIGHT));
    m_GUIAddress.SetCallback(Connect, Self());

    m_GUIConnect.SetText("Connect");
    m_GUIConnect.SetPos(Rect(190, T + 10, 75, BUTTON_HEIGHT));
    m_GUIConnect.SetCallback(Connect, Self());

    m_GUIRefresh.SetText("Refresh");
    m_GUIRefresh.SetPos(Rect(275, T + 10, 75, BUTTON_HEIGHT));
    m_GUIRefresh.SetCallback(Refresh, Self());

    m_GUIName.SetText("Nameless");
    m_GUIName.SetPos(Rect(W / 2 - 75, T + 75, 100, TEXTFIELD_HEIGHT));
    m_GUIName.SetCallback(Tab, Self());

    m_GUIHelp.SetText("Controls");
    m_GUIHelp.SetPos(Rect(W / 2 - 75, T + 125, 100, BUTTON_HEIGHT));
    m_GUIHelp.SetCallback(ShowHelp, Self());

    m_GUISettings.SetText("Settings");
    m_GUISettings.SetPos(Rect(W / 2 - 75, T + 155, 100, BUTTON_HEIGHT));
    m_GUISettings.SetCallback(ShowSettings, Self());

    for (cGUITextField* pField : {&m_GUIName, &m_GUIAddress})
    {
        pField->TextColour() = White;
        pField->BorderColour() = HalfWhite;
    }
    // The server list is filled once here, before the main menu is first shown.
    Refresh(Self());
}

void cApp::SetupMenuGUI()
{
    const int H = g_Res.Height;
    // References bind each entry to the real member widget, so the loop below configures the
    // widgets themselves.
    struct sItem
    {
        cGUIMenuItem& Item;
        const char* Text;
        TRIGGERFUNC Func;
    };
    const sItem Items[] = {
        {m_GUIReturn, "Return to Game", Return},
        {m_GUIMenuHelp, "Display Help", ShowHelp},
        {m_GUIOptions, "Settings", ShowSettings},
        {m_GUIDisconnect, "Disconnect from this server", static_cast<TRIGGERFUNC>(&cApp::Disconnect)},
        {m_GUIQuit, "Quit Tavrune", static_cast<TRIGGERFUNC>(&cApp::Shutdown)},
    };
    // The items stack 50 pixels apart from H/2 - 200. For H = 600 they sit at 100, 150, 200, 250
    // and 300.
    int y = H / 2 - 200;
    for (const sItem& Item : Items)
    {
        Item.Item.SetText(Item.Text);
        Item.Item.SetFont(&m_Font);
        Item.Item.SetCallback(Item.Func, Self());
        Item.Item.SetLevel(y);
        y += 50;
    }
}

void cApp::SetupSettingGUI()
{
    const int W = g_Res.Width, H = g_Res.Height;
    // The two columns are 100 pixels apart. With 75-pixel fields this leaves a 25-pixel gap, where
    // FrameSettings draws its "x".
    const int Left = W / 2 - 130, Right = W / 2 - 30;

    m_GUIOpenGL.SetText("OpenGL");
    m_GUIOpenGL.SetPos(Rect(Left, H / 2 - 150, SETTINGS_FIELD_WIDTH, CHECKBOX_SIZE));
    m_GUIFullScreen.SetText("Fullscreen");
    m_GUIFullScreen.SetPos(Rect(Left, H / 2 - 120, SETTINGS_FIELD_WIDTH, CHECKBOX_SIZE));
    m_GUIDisplayBG.SetText("Display background image");
    m_GUIDisplayBG.SetPos(Rect(Left, H / 2 - 90, SETTINGS_FIELD_WIDTH, CHECKBOX_SIZE));

    m_GUIResX.SetPos(Rect(Left, H / 2 - 30, SETTINGS_FIELD_WIDTH, TEXTFIELD_HEIGHT));
    m_GUIResY.SetPos(Rect(Right, H / 2 - 30, SETTINGS_FIELD_WIDTH, TEXTFIELD_HEIGHT));
    m_GUISoundVolume.SetText("Sound");
    m_GUISoundVolume.SetPos(Rect(Right, H / 2 + 60, SETTINGS_FIELD_WIDTH, TEXTFIELD_HEIGHT));
    m_GUIMusicVolume.SetText("Music");
    m_GUIMusicVolume.SetPos(Rect(Left, H / 2 + 60, SETTINGS_FIELD_WIDTH, TEXTFIELD_HEIGHT));

    m_GUISave.SetText("Save");
    m_GUISave.SetPos(Rect(Left, H / 2 + 120, SETTINGS_FIELD_WIDTH, BUTTON_HEIGHT));
    // Save goes through SaveSettings, while Cancel only pops the screen. The fields are refilled
    // from the stored values the next time the screen opens, so edits left unsaved are lost.
    m_GUISave.SetCallback(static_cast<TRIGGERFUNC>(&cApp::SaveSettings), Self());
    m_GUICancel.SetText("Cancel");
    m_GUICancel.SetPos(Rect(Right, H / 2 + 120, SETTINGS_FIELD_WIDTH, BUTTON_HEIGHT));
    m_GUICancel.SetCallback(Return, Self());
}

bool cApp::FrameMainMenu(short Purpose)
{
    switch (Purpose)
    {
    case PURPOSE_INIT:
    case PURPOSE_BROUGHT_FORWARD:
        // Entering or returning to the main menu ends any connection and resets m_Latency.
        // m_ShuttingDown is raised only while Disconnect(-1) runs.
        m_ShuttingDown = true;
        m_Network.Disconnect(-1);
        m_Latency = 0xFFFFFFFF;
        m_ShuttingDown = false;
        // The widgets are added again on every entry, because leaving or being covered clears
        // m_GUIBase below.
        for (cBaseGUIObject* p : std::initializer_list<cBaseGUIObject*>{
                 &m_GUIServerList, &m_GUIName, &m_GUIAddress, &m_GUIConnect, &m_GUIRefresh, &m_GUIHelp,
                 &m_GUISettings})
            m_GUIBase.AddObject(*p);
        m_SoundManager.SwapMusic(MENU_MUSIC, MENU_MUSIC_FADE_MS);
        break;
    case PURPOSE_FRAME:
    {
        // Replies from servers are read on each frame of the main menu.
        ReadServerAnswer();
        const SDL_Rect& Name = m_GUIName.GetPos();
        DrawCentred(m_Graphics, m_pMenuBackground, g_Res.Width / 2, g_Res.Height / 2);
        // The logo is looked up by path on every frame and drawn only if the cache holds it, 100
        // pixels above the name field.
        auto Logo = m_ImgList.GetItFromName(LOGO_PATH);
        if (Logo != m_ImgList.End())
            DrawCentred(m_Graphics, &*Logo, g_Res.Width / 2, Name.y - 100);
        DrawText(m_Graphics, m_Font, "Name:", Name.x, Name.y - 10, DS_ALIGN_LEFT);
        break;
    }
    case PURPOSE_SHUTDOWN:
    case PURPOSE_BROUGHT_BACK:
        // Leaving the main menu, or having it covered, takes its widgets out of m_GUIBase. INIT
        // and BROUGHT_FORWARD put them back.
        m_GUIBase.Clear(true);
        break;
    default:
        break;
    }
    return true;
}

bool cApp::FrameGameMenu(short Purpose)
{
    switch (Purpose)
    {
    case PURPOSE_INIT:
    // Unlike the main menu, the game menu also handles focus changes: GOTFOCUS adds its items and
    // LOSTFOCUS clears them.
    case PURPOSE_GOTFOCUS:
    case PURPOSE_BROUGHT_FORWARD:
        for (cGUIMenuItem* p : {&m_GUIReturn, &m_GUIMenuHelp, &m_GUIOptions, &m_GUIDisconnect, &m_GUIQuit})
            m_GUIBase.AddObject(*p);
        break;
    case PURPOSE_FRAME:
        // The game keeps being drawn beneath the menu items.
        FrameInGame(PURPOSE_FRAME);
        break;
    case PURPOSE_SHUTDOWN:
    case PURPOSE_LOSTFOCUS:
    case PURPOSE_BROUGHT_BACK:
        m_GUIBase.Clear(true);
        break;
    default:
        break;
    }
    return true;
}

bool cApp::FrameKonsol(short Purpose)
{
    switch (Purpose)
    {
    case PURPOSE_INIT:
        // The console adds only its own widget and takes the focus.
        m_GUIBase.AddObject(m_GUIKonsol);
        m_GUIKonsol.SetFocus(true);
        break;
    case PURPOSE_FRAME:
        FrameInGame(PURPOSE_FRAME);
        break;
    case PURPOSE_SHUTDOWN:
        // Only the console widget is removed here, not a Clear, so anything else in m_GUIBase
        // stays.
        m_GUIBase.RemoveObject(m_GUIKonsol);
        m_GUIKonsol.Unfocus();
        break;
    default:
        break;
    }
    return true;
}

bool cApp::FrameSettings(short Purpose)
{
    const int W = g_Res.Width, H = g_Res.Height;
    switch (Purpose)
    {
    case PURPOSE_INIT:
    case PURPOSE_BROUGHT_FORWARD:
        // The background is loaded again each time the screen appears, since leaving removes it
        // from the cache.
        m_pSettingsBackground = LoadBackground(m_ImgList, SETTINGS_IMAGE);
        m_GUIOpenGL.SetValue(m_UseOpenGL);
        m_GUIFullScreen.SetValue(m_Fullscreen);
        m_GUIDisplayBG.SetValue(m_DisplayBG);
        // The stored volume, not the mixer's: a closed mixer reads 0, and
        // saving that would lose the user's value.
        m_GUIMusicVolume.SetText(Number(m_MusicVolume));
        m_GUISoundVolume.SetText(Number(m_SoundManager.SoundVolume(-1)));
        m_GUIResX.SetText(Number(g_Res.Width));
        m_GUIResY.SetText(Number(g_Res.Height));
        for (cBaseGUIObject* p : std::initializer_list<cBaseGUIObject*>{
                 &m_GUIOpenGL, &m_GUIFullScreen, &m_GUIDisplayBG, &m_GUIResX, &m_GUIResY, &m_GUIMusicVolume,
                 &m_GUISoundVolume, &m_GUISave, &m_GUICancel})
            m_GUIBase.AddObject(*p);
        break;
    case PURPOSE_FRAME:
    {
        DrawCentred(m_Graphics, m_pSettingsBackground, W / 2, H / 2);
        // The labels sit on the field layout. For W = 800 and H = 600 the note is at (400, 120),
        // "x" at (355, 280) between the resolution fields at 270 to 345 and 370 to 445, "pixels"
        // at (450, 280), and the volume caption is centred at (360, 325) above the volume fields
        // at y 360.
        int x = W / 2, y = H / 2 - 180;
        DrawText(m_Graphics, m_Font, "Note that when you change the graphics settings, the game will be restarted!", x,
                 y, DS_ALIGN_CENTER);
        x -= 45;
        y += 160;
        DrawText(m_Graphics, m_Font, "x", x, y, DS_ALIGN_LEFT);
        x += 95;
        DrawText(m_Graphics, m_Font, "pixels", x, y, DS_ALIGN_LEFT);
        x -= 90;
        y += 45;
        DrawText(m_Graphics, m_Font, "Music volume  Sound volume\n(0 - 128)", x, y, DS_ALIGN_CENTER);
        break;
    }
    case PURPOSE_SHUTDOWN:
    case PURPOSE_BROUGHT_BACK:
        // The pointer is nulled together with the removal, so no later frame draws the removed
        // image.
        m_ImgList.RemoveSurf(SETTINGS_IMAGE);
        m_pSettingsBackground = nullptr;
        m_GUIBase.Clear(true);
        break;
    default:
        break;
    }
    return true;
}

bool cApp::FrameHelp(short Purpose)
{
    switch (Purpose)
    {
    case PURPOSE_INIT:
    case PURPOSE_BROUGHT_FORWARD:
        m_pHelpBackground = LoadBackground(m_ImgList, HELP_IMAGE);
        break;
    case PURPOSE_FRAME:
        DrawCentred(m_Graphics, m_pHelpBackground, g_Res.Width / 2, g_Res.Height / 2);
        break;
    case PURPOSE_SHUTDOWN:
    case PURPOSE_BROUGHT_BACK:
        // The help background follows the same rule as the settings one: it is removed on leave,
        // and its pointer is nulled so that PURPOSE_FRAME draws nothing.
        m_ImgList.RemoveSurf(HELP_IMAGE);
        m_pHelpBackground = nullptr;
        break;
    default:
        break;
    }
    return true;
}
