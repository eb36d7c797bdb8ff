/*
 * Checks how the client settles its display and audio values from a settings file and from
 * command-line options, and how the settings screen saves and applies them. Each case goes through
 * Start, which resets the globals, writes or removes the settings file, builds a new cApp and
 * calls SetArg. The result is read back through Seen, partly from the application and partly from
 * the global g_Res. ClientSaveTest adds Save, which pushes the menu and then the settings screen,
 * lets a case edit the widgets, calls SaveSettings and returns the file's bytes.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client_helpers.h"

namespace
{
using clienttest::cDataDir;

// The values the command line and the settings file decide.
struct sSeen
{
    // Three flags, then the resolution and colour depth, then the music and sound volumes, in the
    // order of the constructor lists below.
    bool Full, GL, BG;
    int W, H, Bpp, Music, Sound;
    bool operator==(const sSeen& o) const
    {
        return Full == o.Full && GL == o.GL && BG == o.BG && W == o.W && H == o.H && Bpp == o.Bpp &&
               Music == o.Music && Sound == o.Sound;
    }
};
std::ostream& operator<<(std::ostream& os, const sSeen& s)
{
    return os << "full " << s.Full << " gl " << s.GL << " bg " << s.BG << " " << s.W << "x" << s.H << "x" << s.Bpp
              << " music " << s.Music << " sound " << s.Sound;
}

// The resolution comes from the global g_Res and not from the application, so a value left over
// from an earlier start would show here unless the globals are reset first.
sSeen Seen(const cApp& App)
{
    return {App.m_Fullscreen, App.m_UseOpenGL, App.m_DisplayBG, g_Res.Width, g_Res.Height, g_Res.bpp,
            App.m_MusicVolume, App.m_SoundVolume};
}

// What a start gives with no file and no options: windowed, software drawing, backgrounds on, 800
// x 600 x 32, music 32, sound 128.
const sSeen DEFAULTS{false, false, true, 800, 600, 32, 32, 128};

// The 15 bytes of a settings file.
std::string SettingsBytes(bool GL, bool Full, bool BG, Sint16 W, Sint16 H, Sint32 Music, Sint32 Sound)
{
    // Three flag bytes (GL, full screen, background), then width and height as big-endian 16-bit
    // values, then music and sound as big-endian 32-bit values: 3 + 4 + 8 = 15. For example, width
    // 1024 becomes 0x04 then 0x00.
    std::string s;
    s += static_cast<char>(GL);
    s += static_cast<char>(Full);
    s += static_cast<char>(BG);
    for (int v : {static_cast<int>(W), static_cast<int>(H)})
    {
        s += static_cast<char>((v >> 8) & 0xFF);
        s += static_cast<char>(v & 0xFF);
    }
    for (Sint32 v : {Music, Sound})
        for (int Shift = 24; Shift >= 0; Shift -= 8)
            s += static_cast<char>((v >> Shift) & 0xFF);
    return s;
}

class ClientSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clienttest::ResetGlobals();
        ClearLog();
    }
    void TearDown() override { clienttest::ResetGlobals(); }

    // A fresh client reading Args (the program path first) with the
    // settings file holding File (none when null).
    sSeen Start(std::vector<std::string> Args, const std::string* pFile)
    {
        // Resetting here as well as in SetUp keeps g_Res from the previous case out of this one.
        clienttest::ResetGlobals();
        if (pFile)
            Dir.Dir().Write("settings", *pFile);
        else
            std::remove("settings");
        // Argv points into the strings of the by-value Args, which stay alive until SetArg has
        // returned.
        std::vector<char*> Argv;
        for (std::string& a : Args)
            Argv.push_back(&a[0]);
        // The old application is destroyed before the new one is built.
        App.reset(); // one application at a time
        App = std::make_unique<cApp>("Tavrune", "graphics/icon.png");
        EXPECT_TRUE(App->SetArg(static_cast<int>(Argv.size()), Argv.data()));
        return Seen(*App);
    }

    cDataDir Dir{false, false};
    std::unique_ptr<cApp> App;
};

TEST_F(ClientSettingsTest, SettingsFileLengthsAndValues)
{
    // The cases below cut prefixes of this file. Five bytes give the flags and the width (1024),
    // with the height left at 600. Six bytes hold half a height, which is ignored. Eleven bytes (3
    // + 4 + 4) add music 64 while sound stays at 128. Note that the flag order here (GL, full)
    // differs from sSeen's (full, GL).
    const std::string Full = SettingsBytes(true, true, false, 1024, 768, 64, 100);
    struct sCase
    {
        const char* Name;
        bool Present;
        std::string Bytes;
        sSeen Want;
    } Cases[] = {
        {"missing", false, "", DEFAULTS},
        {"empty", true, "", DEFAULTS},
        {"three bytes: only the flags", true, Full.substr(0, 3), {true, true, false, 800, 600, 32, 32, 128}},
        {"width without height", true, Full.substr(0, 5), {true, true, false, 1024, 600, 32, 32, 128}},
        {"half a height", true, Full.substr(0, 6), {true, true, false, 1024, 600, 32, 32, 128}},
        {"music without sound", true, Full.substr(0, 11), {true, true, false, 1024, 768, 32, 64, 128}},
        {"whole", true, Full, {true, true, false, 1024, 768, 32, 64, 100}},
        {"twenty bytes read as fifteen", true, Full + "\x01\x02\x03\x04\x05", {true, true, false, 1024, 768, 32, 64, 100}},
    };
    for (const sCase& c : Cases)
        EXPECT_EQ(Start({"client"}, c.Present ? &c.Bytes : nullptr), c.Want) << c.Name;
    // Short, empty and over-long files all produce no log line at all.
    EXPECT_EQ(LogText(), "") << "defaults for what is missing, silently";
}

// A side that reaches the window set-up must make a usable window.
TEST_F(ClientSettingsTest, UnusableSidesFromTheFileFallBackWithALogLine)
{
    // Each side falls back on its own when it lies outside 320 to 8192. For example, -640 x 480
    // keeps the height 480 and only the width becomes 800.
    struct sCase
    {
        Sint16 W, H;
        int WantW, WantH;
    } Cases[] = {
        {0, 0, 800, 600},
        {319, 8193, 800, 600},
        {320, 8192, 320, 8192},
        {-640, 480, 800, 480},
    };
    for (const sCase& c : Cases)
    {
        ClearLog();
        const std::string File = SettingsBytes(false, false, true, c.W, c.H, 32, 128);
        sSeen s = Start({"client"}, &File);
        EXPECT_EQ(s.W, c.WantW) << c.W;
        EXPECT_EQ(s.H, c.WantH) << c.H;
        // One log line is expected when either side fell back, and none when both were kept.
        const bool Fell = c.WantW != c.W || c.WantH != c.H;
        EXPECT_EQ(LogText().find("not between 320 and 8192") != std::string::npos, Fell) << LogText();
    }
}

TEST_F(ClientSettingsTest, CommandLineOptions)
{
    const sSeen D = DEFAULTS;
    // Copies the defaults and applies one change, so each case states only what differs.
    auto With = [&](auto Change) {
        sSeen s = D;
        Change(s);
        return s;
    };
    // The expected options ignore case for -gl, -nogl and -resy, yet "-FULL" and "-Full" leave the
    // window as it is while "-", "-f" and "-fullscreen" turn on full screen. The last of
    // conflicting options wins.
    struct sCase
    {
        std::vector<std::string> Args;
        sSeen Want;
    } Cases[] = {
        {{"client"}, D},
        {{"client", "-f"}, With([](sSeen& s) { s.Full = true; })},
        {{"client", "-"}, With([](sSeen& s) { s.Full = true; })},
        {{"client", "-fullscreen"}, With([](sSeen& s) { s.Full = true; })},
        {{"client", "-FULL"}, D},
        {{"client", "-Full"}, D},
        {{"client", ""}, D},
        {{"client", "-GL"}, With([](sSeen& s) { s.GL = true; })},
        {{"client", "-gl", "-NoGL"}, D},
        {{"client", "-res", "1"}, With([](sSeen& s) { s.W = 1024; s.H = 768; })},
        {{"client", "-res", "2"}, With([](sSeen& s) { s.W = 1680; s.H = 1050; })},
        {{"client", "-resx", "1280", "-res", "7"}, With([](sSeen& s) { s.W = 1280; })}, // 7 consumed, no change
        {{"client", "-resx", "1280", "-res", "word"}, D},                               // reads 0: 800 x 600
        {{"client", "-resx", "1280", "-RESY", "1024"}, With([](sSeen& s) { s.W = 1280; s.H = 1024; })},
        {{"client", "-resbpp", "16"}, With([](sSeen& s) { s.Bpp = 16; })},
        {{"client", "-res", "-gl"}, D},  // "-gl" is taken as the value
        {{"client", "-gl", "-resx"}, With([](sSeen& s) { s.GL = true; })}, // no value: ignored
        {{"client", "-resy"}, D},
        {{"client", "unknown", "-x"}, D},
    };
    for (const sCase& c : Cases)
    {
        // The brackets make an empty argument visible in a failure message.
        std::string Joined;
        for (const std::string& a : c.Args)
            Joined += "[" + a + "]";
        EXPECT_EQ(Start(c.Args, nullptr), c.Want) << Joined;
    }
}

TEST_F(ClientSettingsTest, UnusableCommandLineValuesFallBackWithALogLine)
{
    // Each out-of-range value falls back to 800 x 600 x 32 and is named in the log. 66336 cut to
    // 16 bits would be 66336 - 65536 = 800, which would pass the range check unnoticed.
    struct sCase
    {
        std::vector<std::string> Args;
        int W, H, Bpp;
        const char* Log;
    } Cases[] = {
        {{"client", "-resx", "0"}, 800, 600, 32, "Screen width 0 from the command line"},
        {{"client", "-resx", "66336"}, 800, 600, 32, "Screen width 66336"}, // not cut to 16 bits first
        {{"client", "-resy", "100"}, 800, 600, 32, "Screen height 100"},
        {{"client", "-resbpp", "15"}, 800, 600, 32, "Colour depth 15"},
        {{"client", "-resbpp", "288"}, 800, 600, 32, "Colour depth 288"},
    };
    for (const sCase& c : Cases)
    {
        ClearLog();
        sSeen s = Start(c.Args, nullptr);
        EXPECT_EQ(s.W, c.W);
        EXPECT_EQ(s.H, c.H);
        EXPECT_EQ(s.Bpp, c.Bpp);
        EXPECT_NE(LogText().find(c.Log), std::string::npos) << LogText();
    }
}

TEST_F(ClientSettingsTest, CommandLineOverridesTheFileForThisRunOnly)
{
    const std::string File = SettingsBytes(false, false, true, 640, 480, 32, 128);
    sSeen s = Start({"client", "-resx", "1280", "-resy", "1024"}, &File);
    EXPECT_EQ(s.W, 1280);
    EXPECT_EQ(s.H, 1024);
    // The file still holds 640 x 480: options apply to this run and are never written back.
    EXPECT_EQ(Dir.Dir().Read("settings"), File);
}

// Fills the settings screen as on entry, and returns the file written by
// saving after Edit changed the widgets.
class ClientSaveTest : public ClientSettingsTest
{
protected:
    // The menu goes below the settings screen so that a save which needs no restart leaves the
    // menu on top.
    std::string Save(const std::function<void(cApp&)>& Edit)
    {
        App->m_StateManager.Push(cApp::FrameMenu, App.get(), true);
        App->m_StateManager.Push(cApp::FrameSettngs, App.get(), true);
        Edit(*App);
        cApp::SaveSettings(reinterpret_cast<long>(App.get()));
        return Dir.Dir().Read("settings");
    }
};

TEST_F(ClientSaveTest, TheSettingsScreenShowsTheValuesInForceAndCancelKeepsThem)
{
    // The file says 1024 x 768 and the command line overrides only the height, so the screen must
    // show 1024 and 700.
    const std::string File = SettingsBytes(false, true, false, 1024, 768, 77, 90);
    Start({"client", "-gl", "-resy", "700"}, &File);
    App->m_StateManager.Push(cApp::FrameMenu, App.get(), true);
    App->m_StateManager.Push(cApp::FrameSettngs, App.get(), true);
    EXPECT_TRUE(App->m_GUIOpenGL.GetValue());
    EXPECT_TRUE(App->m_GUIFullScreen.GetValue());
    EXPECT_FALSE(App->m_GUIDisplayBG.GetValue());
    EXPECT_EQ(App->m_GUIResX.GetText(), "1024");
    EXPECT_EQ(App->m_GUIResY.GetText(), "700");
    // The audio device is closed here, so the mixer would say 0; the field
    // shows the stored volume.
    EXPECT_EQ(App->m_GUIMusicVolume.GetText(), "77");
    EXPECT_EQ(App->m_GUISoundVolume.GetText(), "90");

    // Cancel pops back to the menu, leaves the file untouched and keeps the height in force.
    cApp::Return(reinterpret_cast<long>(App.get())); // Cancel
    EXPECT_EQ(clienttest::Top(*App), cApp::FrameMenu);
    EXPECT_EQ(Dir.Dir().Read("settings"), File);
    EXPECT_EQ(g_Res.Height, 700);
}

TEST_F(ClientSaveTest, VolumesAndBackgroundApplyAtOnceWithoutARestart)
{
    Start({"client"}, nullptr);
    // A sound volume of 300 is stored as typed, and only the sound manager limits it to 128.
    // Volume and background changes need no restart.
    const std::string Written = Save([](cApp& a) {
        a.m_GUIMusicVolume.SetText("50");
        a.m_GUISoundVolume.SetText("300");
        a.m_GUIDisplayBG.SetValue(false);
    });
    EXPECT_EQ(Written, SettingsBytes(false, false, false, 800, 600, 50, 300));
    EXPECT_EQ(App->m_SoundVolume, 300);  // as typed ...
    EXPECT_EQ(App->m_SoundManager.SoundVolume(-1), 128); // ... the manager caps it
    EXPECT_FALSE(App->m_DisplayBG);
    EXPECT_FALSE(g_Restart);
    EXPECT_EQ(clienttest::Top(*App), cApp::FrameMenu);

    // Read back by the next start: backgrounds stay off.
    App.reset();
    sSeen s = Start({"client"}, &Written);
    EXPECT_FALSE(s.BG);
    EXPECT_EQ(s.Music, 50);
}

TEST_F(ClientSaveTest, VideoChangesAskForARestartAndEmptyTheStack)
{
    // Each video change is written to the file, requests a restart and leaves the state stack
    // empty. A fresh Start per case gives each one new globals and a new application.
    struct sCase
    {
        const char* Name;
        std::function<void(cApp&)> Edit;
        std::string Want;
    } Cases[] = {
        {"width", [](cApp& a) { a.m_GUIResX.SetText("1024"); }, SettingsBytes(false, false, true, 1024, 600, 32, 128)},
        {"height", [](cApp& a) { a.m_GUIResY.SetText("768"); }, SettingsBytes(false, false, true, 800, 768, 32, 128)},
        {"full screen", [](cApp& a) { a.m_GUIFullScreen.SetValue(true); }, SettingsBytes(false, true, true, 800, 600, 32, 128)},
        {"OpenGL", [](cApp& a) { a.m_GUIOpenGL.SetValue(true); }, SettingsBytes(true, false, true, 800, 600, 32, 128)},
    };
    for (const sCase& c : Cases)
    {
        Start({"client"}, nullptr);
        EXPECT_EQ(Save(c.Edit), c.Want) << c.Name;
        EXPECT_TRUE(g_Restart) << c.Name;
        EXPECT_EQ(clienttest::Top(*App), nullptr) << c.Name;
    }
}

TEST_F(ClientSaveTest, UnusableTypedSidesAreNotSavedAndUnwritableFilesAreLogged)
{
    Start({"client"}, nullptr);
    // A width of 0 and non-numeric text both keep 800 x 600, so nothing video-related changed and
    // no restart is asked for. The log names the width.
    const std::string Written = Save([](cApp& a) {
        a.m_GUIResX.SetText("0");
        a.m_GUIResY.SetText("abc");
    });
    EXPECT_EQ(Written, SettingsBytes(false, false, true, 800, 600, 32, 128));
    EXPECT_FALSE(g_Restart);
    EXPECT_NE(LogText().find("Screen width 0 from the settings screen"), std::string::npos) << LogText();

    std::remove("settings");
    // A directory in the file's place makes opening for writing fail, and the failure must be
    // logged with the path.
    ASSERT_EQ(mkdir("settings", 0755), 0); // cannot be opened for writing
    ClearLog();
    Save([](cApp& a) { a.m_GUIMusicVolume.SetText("5"); });
    EXPECT_NE(LogText().find("Unable to write the settings to \"./settings\""), std::string::npos) << LogText();
    // Removed so that later tests can write the file again.
    rmdir("settings");
}
}  // namespace
