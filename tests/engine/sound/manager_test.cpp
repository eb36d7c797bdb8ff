/*
 * Tests a sound manager built on SDL_mixer against a dummy audio device, using no real hardware.
 * Each test writes synthetic square-wave WAV files into a scratch directory and makes that the
 * working directory, so the manager's relative ./sounds paths resolve there. A post-mix hook
 * records the peak of each mixed block, which lets the tests check volume, panning and music swaps
 * by amplitude. RunBlocks and FadeOutEnds poll that hook's counters or the music state from the
 * main thread, with timeouts, while the mixer runs on its own thread.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sound/SoundManager.h"
#include "support/LogCapture.h"
#include "support/ScratchDir.h"

namespace
{
// The manager is opened at this rate and the WAVs are written at it, so no resampling changes the
// measured peaks.
constexpr int kFreq = 22050;

// Writes little-endian, low byte first, as the RIFF format requires.
void Put16(std::string& s, Uint16 v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
// Low 16 bits first keeps the whole 32-bit value little-endian.
void Put32(std::string& s, Uint32 v)
{
    Put16(s, static_cast<Uint16>(v & 0xFFFF));
    Put16(s, static_cast<Uint16>(v >> 16));
}

// A square-wave tone of the given amplitude on both sides (about 440 Hz),
// 16-bit stereo at the mixer's own rate, so SDL_mixer converts nothing and
// the mixed output shows volume and panning exactly. (Fades in the tests
// span several mixing blocks: SDL_mixer leaves wave music silent until it
// loops when its fade-in ends within the first block.)
std::string ToneWav(int Amplitude, int Ms)
{
    // For example, 3000 ms gives 22050 * 3000 / 1000 = 66150 frames, each 4 bytes (two 16-bit
    // samples).
    const Uint32 Frames = static_cast<Uint32>(kFreq) * Ms / 1000;
    std::string Data;
    for (Uint32 i = 0; i < Frames; ++i)
    {
        // The sign flips every 25 frames, so one period is 50 frames: 22050 / 50 = 441 Hz.
        Sint16 v = static_cast<Sint16>((i / 25) % 2 ? -Amplitude : Amplitude);
        Put16(Data, static_cast<Uint16>(v));
        Put16(Data, static_cast<Uint16>(v));
    }
    std::string w = "RIFF";
    // The RIFF size counts everything after this field: "WAVE" (4), the fmt chunk (8 + 16) and the
    // data chunk header (8), which makes 36, plus the sample bytes.
    Put32(w, 36 + static_cast<Uint32>(Data.size()));
    w += "WAVEfmt ";
    Put32(w, 16);
    Put16(w, 1);  // PCM
    Put16(w, 2);
    Put32(w, kFreq);
    // Byte rate is rate times block align (2 channels * 2 bytes = 4).
    Put32(w, kFreq * 4);
    Put16(w, 4);
    Put16(w, 16);
    w += "data";
    Put32(w, static_cast<Uint32>(Data.size()));
    return w + Data;
}

// Peaks of the latest block SDL_mixer handed to the (dummy) device.
struct sMeter
{
    // Atomics, because the mixer's thread writes these while the test thread reads them.
    std::atomic<int> Left{0}, Right{0}, Blocks{0};
};
sMeter g_Meter;

void MeterPostMix(void*, Uint8* pStream, int Len)
{
    const Sint16* s = reinterpret_cast<const Sint16*>(pStream);
    int L = 0, R = 0;
    // Len is in bytes, so Len / 2 is the number of 16-bit samples; stepping by 2 walks interleaved
    // left/right pairs.
    for (int i = 0; i + 1 < Len / 2; i += 2)
    {
        L = std::max(L, std::abs(static_cast<int>(s[i])));
        R = std::max(R, std::abs(static_cast<int>(s[i + 1])));
    }
    g_Meter.Left = L;
    g_Meter.Right = R;
    ++g_Meter.Blocks;
}

class SoundManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The driver must be chosen before SDL_Init starts the audio subsystem.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        SDL_Init(SDL_INIT_AUDIO);
    }
    static void TearDownTestSuite() { SDL_Quit(); }

    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.Ok());
        // Each test gets a fresh sounds directory; mkdir fails if it already exists.
        ASSERT_EQ(0, mkdir((m_Dir / "sounds").c_str(), 0755));
        m_Dir.Write("sounds/tone.wav", ToneWav(8000, 3000));
        m_Dir.Write("sounds/short.wav", ToneWav(8000, 100));
        m_Dir.Write("sounds/a.wav", ToneWav(4000, 1000));
        m_Dir.Write("sounds/b.wav", ToneWav(16000, 1000));
        ASSERT_TRUE(getcwd(m_OldDir, sizeof m_OldDir));
        // The manager loads by relative path, so the scratch directory must be current until
        // TearDown restores the saved one.
        ASSERT_EQ(0, chdir(m_Dir.Path().c_str()));
        ClearLog();
    }
    void TearDown() override { EXPECT_EQ(0, chdir(m_OldDir)); }

    void Open(cSoundManager& s)
    {
        ASSERT_TRUE(s.Init(kFreq));
        // The hook is installed after Init, once the mixer is open.
        Mix_SetPostMix(MeterPostMix, nullptr);
    }

    // Lets the mixer run n more blocks, calling Update between them as the
    // client's frames would (when asked to).
    static void RunBlocks(int n, cSoundManager* pFrames = nullptr)
    {
        // Waits for the hook's block counter, not for time; the 5 s limit keeps a stalled device
        // from hanging the test.
        const int Until = g_Meter.Blocks + n;
        const Uint32 Start = SDL_GetTicks();
        while (g_Meter.Blocks < Until && SDL_GetTicks() - Start < 5000)
        {
            if (pFrames)
                pFrames->Update();
            SDL_Delay(5);
        }
    }

    // Waits, without frames, until a fade-out has ended.
    static bool FadeOutEnds(const cSoundManager& s)
    {
        const Uint32 Start = SDL_GetTicks();
        while (s.MusicPlaying() && SDL_GetTicks() - Start < 3000)
            SDL_Delay(5);
        return !s.MusicPlaying();
    }

    cScratchDir m_Dir;
    char m_OldDir[4096] = {};
};

TEST_F(SoundManagerTest, BeforeInitEveryOperationDoesNothing)
{
    cSoundManager s;
    EXPECT_EQ(-1, s.LoadWav("tone.wav"));
    s.PlayWav("tone.wav", 128, 255, 255);
    EXPECT_EQ(nullptr, s.LoadMusic("a.wav"));
    EXPECT_FALSE(s.SwapMusic("a.wav", 100));
    EXPECT_EQ(0, s.MusicVolume(64));
    EXPECT_FALSE(s.MusicPlaying());
    s.StopMusic();
    s.Update();
    // 40 is the bytes the manager reports with nothing loaded; the memory-usage figures below
    // build on it.
    EXPECT_EQ(40, s.GetMemUsage());
    EXPECT_EQ("", LogText());

    EXPECT_TRUE(s.Init(kFreq));
    EXPECT_FALSE(s.Init(kFreq)) << "a second Init must fail while open";
}

TEST_F(SoundManagerTest, AFailedInitIsLoggedAndLeavesTheManagerClosed)
{
    // Someone else holds the (one) audio device.
    SDL_AudioSpec Spec{};
    Spec.freq = kFreq;
    Spec.format = AUDIO_S16LSB;
    Spec.channels = 2;
    Spec.samples = 1024;
    Spec.callback = [](void*, Uint8* p, int n) { std::memset(p, 0, n); };
    // The legacy SDL_OpenAudio claims the device, so the manager's own open inside Init fails.
    ASSERT_EQ(0, SDL_OpenAudio(&Spec, nullptr));
    {
        cSoundManager s;
        EXPECT_FALSE(s.Init(kFreq));
        const std::string Log = LogText();
        EXPECT_EQ(0u, Log.find("Error: ")) << Log;
        EXPECT_EQ('\n', Log.back());
        EXPECT_EQ(-1, s.LoadWav("tone.wav"));
        EXPECT_FALSE(s.SwapMusic("a.wav", 0));
    }
    SDL_CloseAudio();
}

TEST_F(SoundManagerTest, SoundVolumeIsCappedAndNegativeOnlyReads)
{
    cSoundManager s;
    EXPECT_EQ(128, s.SoundVolume(-1));
    // Values above 128 are capped at 128, the mixer's maximum.
    EXPECT_EQ(128, s.SoundVolume(200));
    EXPECT_EQ(40, s.SoundVolume(40));
    EXPECT_EQ(40, s.SoundVolume(-5));
    EXPECT_EQ(0, s.SoundVolume(0));
}

TEST_F(SoundManagerTest, EffectsTakeTheLowestFreeChannelAndAddOneWhenAllAreBusy)
{
    cSoundManager s;
    Open(s);
    EXPECT_EQ(8, Mix_AllocateChannels(-1));
    for (int i = 0; i < 9; ++i)
        s.PlayWav("tone.wav", 128, 255, 255);
    // Nine effects on eight channels: the ninth call grows the pool to nine rather than dropping
    // the sound.
    EXPECT_EQ(9, Mix_AllocateChannels(-1));
    for (int c = 0; c < 9; ++c)
        EXPECT_TRUE(Mix_Playing(c)) << "channel " << c;

    // With channel 3 free, the next effect takes it and the pool stays at nine.
    Mix_HaltChannel(3);
    s.PlayWav("tone.wav", 128, 255, 255);
    EXPECT_TRUE(Mix_Playing(3));
    EXPECT_EQ(9, Mix_AllocateChannels(-1));

    // A finished effect frees its channel again.
    Mix_HaltChannel(-1);
    // short.wav (100 ms) lands on channel 0 and tone.wav on 1; once short ends, channel 0 is the
    // lowest free one again.
    s.PlayWav("short.wav", 128, 255, 255);
    s.PlayWav("tone.wav", 128, 255, 255);
    EXPECT_TRUE(Mix_Playing(0) && Mix_Playing(1));
    RunBlocks(4);
    EXPECT_FALSE(Mix_Playing(0));
    s.PlayWav("tone.wav", 128, 255, 255);
    EXPECT_TRUE(Mix_Playing(0));
    EXPECT_EQ(9, Mix_AllocateChannels(-1));
}

TEST_F(SoundManagerTest, VolumeAndPanningReachTheMixedOutput)
{
    struct Case
    {
        int SoundVolume, Volume;
        Uint8 PanLeft, PanRight;
        int ChannelVolume;
        double Left, Right;  // expected peaks as parts of the tone's amplitude
    };
    // ChannelVolume is SoundVolume * Volume / 128, e.g. 32 * 64 / 128 = 16, which is 16 / 128 =
    // 0.125 of the tone's 8000 amplitude. A pan byte scales its side by value / 255.
    const Case Cases[] = {
        {128, 128, 255, 255, 128, 1.0, 1.0},
        {128, 64, 255, 255, 64, 0.5, 0.5},
        {32, 64, 255, 255, 16, 0.125, 0.125},
        {128, 128, 255, 0, 128, 1.0, 0.0},
        {128, 128, 0, 255, 128, 0.0, 1.0},
        {128, 128, 255, 128, 128, 1.0, 128.0 / 255},
        {64, 128, 128, 255, 64, 0.5 * 128 / 255, 0.5},
    };
    cSoundManager s;
    Open(s);
    for (const Case& c : Cases)
    {
        SCOPED_TRACE("sound volume " + std::to_string(c.SoundVolume) + ", volume " + std::to_string(c.Volume) +
                     ", pan " + std::to_string(c.PanLeft) + "/" + std::to_string(c.PanRight));
        // Halting first puts each case's effect on channel 0.
        Mix_HaltChannel(-1);
        s.SoundVolume(c.SoundVolume);
        s.PlayWav("tone.wav", c.Volume, c.PanLeft, c.PanRight);
        ASSERT_TRUE(Mix_Playing(0));
        EXPECT_EQ(c.ChannelVolume, Mix_Volume(0, -1));
        RunBlocks(3);
        // The tolerance is 2% of the amplitude, 160.
        EXPECT_NEAR(c.Left * 8000, g_Meter.Left.load(), 8000 * 0.02);
        EXPECT_NEAR(c.Right * 8000, g_Meter.Right.load(), 8000 * 0.02);
    }
}

TEST_F(SoundManagerTest, CachesByExactNameAndRetriesFilesThatFailedToLoad)
{
    cSoundManager s;
    Open(s);
    EXPECT_EQ(0, s.LoadWav("tone.wav"));
    EXPECT_EQ(1, s.LoadWav("short.wav"));
    EXPECT_EQ(0, s.LoadWav("tone.wav"));

    // A missing file gives -1 and an "Error: " log line naming the resolved path.
    EXPECT_EQ(-1, s.LoadWav("later.wav"));
    const std::string Log = LogText();
    EXPECT_EQ(0u, Log.find("Error: ")) << Log;
    EXPECT_NE(std::string::npos, Log.find("\nUnable to load ./sounds/later.wav\n")) << Log;
    ClearLog();
    Mix_HaltChannel(-1);
    // Playing an unloaded name tries the load again and logs again; the failure is not cached.
    s.PlayWav("later.wav", 128, 255, 255);
    EXPECT_FALSE(Mix_Playing(0));
    EXPECT_NE(std::string::npos, LogText().find("Unable to load ./sounds/later.wav"));

    m_Dir.Write("sounds/later.wav", ToneWav(1000, 200));
    // The file now exists, so the retry succeeds and takes the next index, 2.
    EXPECT_EQ(2, s.LoadWav("later.wav"));

    Mix_Music* pA = s.LoadMusic("a.wav");
    ASSERT_NE(nullptr, pA);
    EXPECT_EQ(pA, s.LoadMusic("a.wav"));
    ClearLog();
    EXPECT_EQ(nullptr, s.LoadMusic("none.wav"));
    EXPECT_EQ(0u, LogText().find("Error: "));

    // 40 + per effect 8 + name + 1 + 16 + sample bytes; per music 8 + name
    // + 1 + 4; no current music.
    const int Samples = (kFreq * 3000 / 1000 + kFreq * 100 / 1000 + kFreq * 200 / 1000) * 4;
    // Names with terminator: tone.wav 9, short.wav 10, later.wav 10. Samples are (66150 + 2205 +
    // 4410) * 4 = 291060 bytes, so the total is 40 + 72 + 29 + 291060 + 18 = 291219.
    EXPECT_EQ(40 + 3 * (8 + 16) + 9 + 10 + 10 + Samples + 8 + 6 + 4, s.GetMemUsage());
}

TEST_F(SoundManagerTest, SwapMusicStartsAtOnceWhenNothingPlaysAndKeepsTheCurrentPiece)
{
    cSoundManager s;
    Open(s);
    EXPECT_TRUE(s.SwapMusic("a.wav", 300));
    EXPECT_TRUE(s.MusicPlaying());
    // Nothing was playing, so the piece starts immediately with a fade-in instead of waiting for a
    // fade-out.
    EXPECT_EQ(MIX_FADING_IN, Mix_FadingMusic());
    RunBlocks(8, &s);
    EXPECT_EQ(MIX_NO_FADING, Mix_FadingMusic());
    EXPECT_NEAR(4000, g_Meter.Left.load(), 4000 * 0.02);

    EXPECT_TRUE(s.SwapMusic("a.wav", 500));
    EXPECT_EQ(MIX_NO_FADING, Mix_FadingMusic()) << "the same piece must keep playing untouched";
    // Relative to an idle manager, the extra 5 matches the length of the current piece's name,
    // a.wav.
    EXPECT_EQ(40 + 8 + 6 + 4 + 5, s.GetMemUsage());

    // A piece that cannot be loaded is logged and leaves no music playing.
    ClearLog();
    // SwapMusic returns true even though the piece fails to load; the failure appears only in the
    // log and in MusicPlaying.
    EXPECT_TRUE(s.SwapMusic("none.wav", 0));
    EXPECT_FALSE(s.MusicPlaying());
    EXPECT_EQ(0u, LogText().find("Error: "));
}

TEST_F(SoundManagerTest, FadeOutEndsThroughTheHookAndTheFrameStartsTheNextPiece)
{
    cSoundManager s;
    Open(s);
    ASSERT_TRUE(s.SwapMusic("a.wav", 0));
    RunBlocks(3, &s);
    ASSERT_NEAR(4000, g_Meter.Left.load(), 4000 * 0.02);

    // Music is playing, so a different piece first fades the current one out.
    ASSERT_TRUE(s.SwapMusic("b.wav", 300));
    EXPECT_EQ(MIX_FADING_OUT, Mix_FadingMusic());
    // No frames: the hook may only note the end, so after the fade-out
    // nothing plays until the main thread's Update.
    ASSERT_TRUE(FadeOutEnds(s));
    RunBlocks(4);
    EXPECT_FALSE(s.MusicPlaying());
    EXPECT_EQ(0, g_Meter.Left.load());

    // Only Update, on the main thread, starts the pending piece after the fade-out has ended.
    s.Update();
    EXPECT_TRUE(s.MusicPlaying());
    EXPECT_EQ(MIX_FADING_IN, Mix_FadingMusic());
    RunBlocks(10, &s);
    // b plays at full volume, and further frames did not restart it.
    EXPECT_EQ(MIX_NO_FADING, Mix_FadingMusic());
    EXPECT_NEAR(16000, g_Meter.Left.load(), 16000 * 0.02);

    // An end the frame has not taken yet must not restart a piece that a
    // swap started meanwhile.
    ASSERT_TRUE(s.SwapMusic("a.wav", 300));
    ASSERT_TRUE(FadeOutEnds(s));
    ASSERT_TRUE(s.SwapMusic("b.wav", 300));
    EXPECT_TRUE(s.MusicPlaying());
    RunBlocks(6);
    ASSERT_EQ(MIX_NO_FADING, Mix_FadingMusic());
    // This Update sees the stale end but must leave the already-playing b alone, with no new
    // fade-in.
    s.Update();
    EXPECT_EQ(MIX_NO_FADING, Mix_FadingMusic());

    // Halting forgets the piece: no frame brings it back.
    s.StopMusic();
    RunBlocks(3, &s);
    EXPECT_FALSE(s.MusicPlaying());
}

TEST_F(SoundManagerTest, ASwapDuringAFadeOutPlaysTheLastNamedPiece)
{
    cSoundManager s;
    Open(s);
    ASSERT_TRUE(s.SwapMusic("a.wav", 0));
    ASSERT_TRUE(s.SwapMusic("b.wav", 200));
    // The second request arrives during b's fade-out and replaces b as the piece to start.
    ASSERT_TRUE(s.SwapMusic("a.wav", 200));
    const Uint32 Start = SDL_GetTicks();
    while (Mix_FadingMusic() != MIX_NO_FADING || !s.MusicPlaying())
    {
        ASSERT_LT(SDL_GetTicks() - Start, 3000u);
        s.Update();
        SDL_Delay(5);
    }
    RunBlocks(3, &s);
    // 4000 is a.wav's amplitude, so the last named piece is the one playing.
    EXPECT_NEAR(4000, g_Meter.Left.load(), 4000 * 0.02);
}
}  // namespace
