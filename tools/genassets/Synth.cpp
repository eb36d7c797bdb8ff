/*
 * Synthesizes audio procedurally for asset generation. A cTrack stores interleaved float samples
 * at SAMPLE_RATE with one or more channels. Oscillators and envelopes are evaluated once per frame
 * through Render to build mono notes and drum hits. These are then shaped in place with filters,
 * echo, reverb, fades, gain and drive, and placed into longer tracks with Add or AddWrapped.
 * Speech is produced by running espeak-ng into a temporary WAV file, which is read back and
 * resampled to the common rate.
 */
#include "Synth.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace gen
{
namespace
{
constexpr float PI = 3.14159265f;

// Reads a 16-bit PCM WAV file as espeak-ng writes it (mono, any rate) and
// resamples it linearly to the common rate.
cTrack ReadWav(const std::string& Path)
{
    FILE* f = std::fopen(Path.c_str(), "rb");
    // If the file cannot be opened, the result is an empty zero-second track, not an error.
    if (!f)
        return cTrack(0.0f);
    std::vector<uint8_t> Bytes;
    uint8_t Buf[4096];
    size_t n;
    while ((n = std::fread(Buf, 1, sizeof Buf, f)) > 0)
        Bytes.insert(Bytes.end(), Buf, Buf + n);
    std::fclose(f);
    // Little-endian field readers; callers check the buffer size before using them.
    auto U32 = [&](size_t p) { return uint32_t(Bytes[p]) | uint32_t(Bytes[p + 1]) << 8 | uint32_t(Bytes[p + 2]) << 16 | uint32_t(Bytes[p + 3]) << 24; };
    auto U16 = [&](size_t p) { return uint16_t(Bytes[p] | Bytes[p + 1] << 8); };
    if (Bytes.size() < 12 || std::memcmp(Bytes.data(), "RIFF", 4) || std::memcmp(Bytes.data() + 8, "WAVE", 4))
        return cTrack(0.0f);
    // These defaults apply if the data chunk appears before any fmt chunk.
    int Rate = SAMPLE_RATE, Channels = 1, Bits = 16;
    size_t p = 12;
    // Walks the RIFF chunks, each a 4-byte id and a 4-byte length followed by the body.
    while (p + 8 <= Bytes.size())
    {
        const uint32_t Len = U32(p + 4);
        if (!std::memcmp(Bytes.data() + p, "fmt ", 4) && p + 24 <= Bytes.size())
        {
            // Channels sit at +10, the rate at +12 and bits per sample at +22, counted from the
            // chunk id.
            Channels = U16(p + 10);
            Rate = static_cast<int>(U32(p + 12));
            Bits = U16(p + 22);
        }
        else if (!std::memcmp(Bytes.data() + p, "data", 4))
        {
            // Only 16-bit samples with a positive rate and at least one channel are decoded.
            if (Bits != 16 || Channels < 1 || Rate <= 0)
                return cTrack(0.0f);
            // End is clamped to the file size so a truncated data chunk still yields the frames
            // present.
            const size_t Start = p + 8, End = std::min(Bytes.size(), Start + static_cast<size_t>(Len));
            // Counts whole frames only; for example, 1000 bytes of stereo gives 1000 / 4 = 250
            // frames.
            const size_t Frames = (End - Start) / (2 * Channels);
            std::vector<float> In(Frames);
            for (size_t i = 0; i < Frames; ++i)
                In[i] = static_cast<int16_t>(U16(Start + i * 2 * Channels)) / 32768.0f;
            // Source frames per output frame; a 22050 Hz file against a 44100 Hz common rate gives
            // 0.5.
            const float Ratio = static_cast<float>(Rate) / SAMPLE_RATE;
            // Frames / Ratio / SAMPLE_RATE equals Frames / Rate, so the duration is preserved.
            cTrack Out(Frames / Ratio / SAMPLE_RATE);
            for (int i = 0; i < Out.Frames(); ++i)
            {
                const float x = i * Ratio;
                const size_t k = static_cast<size_t>(x);
                const float t = x - k;
                // Linear interpolation: with Ratio 0.5, i = 3 gives x = 1.5, halfway between In[1]
                // and In[2]; reads past the end count as 0.
                const float a = k < Frames ? In[k] : 0, b = k + 1 < Frames ? In[k + 1] : 0;
                Out.At(i) = a + (b - a) * t;
            }
            return Out;
        }
        // Chunk bodies are padded to an even length.
        p += 8 + Len + (Len & 1);
    }
    return cTrack(0.0f);
}
}  // namespace

cTrack::cTrack(float Seconds, int Channels)
{
    m_A.Channels = Channels;
    // The frame count is truncated, and a negative Seconds gives an empty track.
    m_A.Samples.assign(static_cast<size_t>(std::max(0.0f, Seconds) * SAMPLE_RATE) * Channels, 0.0f);
}

float cTrack::Get(int Frame, int Channel) const
{
    // Reading out of range returns silence; a channel past the last one reads the last channel, so
    // mono tracks answer any channel.
    if (Frame < 0 || Frame >= Frames())
        return 0;
    return m_A.Samples[static_cast<size_t>(Frame) * m_A.Channels + std::min(Channel, m_A.Channels - 1)];
}

void cTrack::Add(const cTrack& Mono, float When, float g, float Pan)
{
    const int Start = static_cast<int>(When * SAMPLE_RATE);
    // Constant-power pan from -1 (left) to +1 (right). At Pan 0 both sides are about g, matching
    // the mono gain; at Pan 1, L is 0 and R is about 1.414 g.
    const float L = g * std::sqrt((1 - Pan) / 2) * 1.41421f, R = g * std::sqrt((1 + Pan) / 2) * 1.41421f;
    for (int i = 0; i < Mono.Frames(); ++i)
    {
        const int k = Start + i;
        // Frames falling outside this track are dropped, so a negative When clips the start of the
        // source.
        if (k < 0 || k >= Frames())
            continue;
        const float s = Mono.Get(i);
        // A mono target ignores Pan.
        if (m_A.Channels == 1)
            At(k) += s * g;
        else
        {
            At(k, 0) += s * L;
            At(k, 1) += s * R;
        }
    }
}

void cTrack::AddWrapped(const cTrack& Mono, float When, float g, float Pan)
{
    Add(Mono, When, g, Pan);
    // For looping material, any tail past the end is added again from the start. For example, a 1
    // s sound at 3.5 s in a 4 s track has its last 0.5 s placed at 0. Only one wrap is done.
    const float Over = When + Mono.Seconds() - Seconds();
    if (Over > 0)
        Add(Mono, When - Seconds(), g, Pan);
}

void cTrack::LowPass(float Cutoff)
{
    // One-pole coefficient: a higher Cutoff pushes a toward 1, so the output follows the input
    // more closely.
    const float a = 1 - std::exp(-2 * PI * Cutoff / SAMPLE_RATE);
    for (int c = 0; c < m_A.Channels; ++c)
    {
        // Filter state restarts at zero for each channel.
        float y = 0;
        for (int i = 0; i < Frames(); ++i)
            At(i, c) = y += a * (At(i, c) - y);
    }
}

void cTrack::HighPass(float Cutoff)
{
    const float a = 1 - std::exp(-2 * PI * Cutoff / SAMPLE_RATE);
    for (int c = 0; c < m_A.Channels; ++c)
    {
        float y = 0;
        for (int i = 0; i < Frames(); ++i)
        {
            // The high-pass output is the input minus its one-pole low-pass.
            y += a * (At(i, c) - y);
            At(i, c) -= y;
        }
    }
}

void cTrack::Echo(float Delay, float Feedback, float Mix)
{
    // The delay is at least one frame, so Wet never reads itself.
    const int d = std::max(1, static_cast<int>(Delay * SAMPLE_RATE));
    for (int c = 0; c < m_A.Channels; ++c)
    {
        std::vector<float> Wet(Frames(), 0.0f);
        for (int i = 0; i < Frames(); ++i)
            Wet[i] = (i >= d ? (Get(i - d, c) + Wet[i - d] * Feedback) : 0);
        for (int i = 0; i < Frames(); ++i)
            At(i, c) += Wet[i] * Mix;
    }
}

void cTrack::Reverb(float Size, float Mix)
{
    // Four parallel comb filters and two all-passes per channel, with
    // slightly different lengths on the right for width.
    static const float Combs[4] = {0.0297f, 0.0371f, 0.0411f, 0.0437f};
    static const float Alls[2] = {0.005f, 0.0017f};
    for (int c = 0; c < m_A.Channels; ++c)
    {
        // Dry is copied first because the channel is overwritten at the end.
        std::vector<float> Dry(Frames()), Wet(Frames(), 0.0f);
        for (int i = 0; i < Frames(); ++i)
            Dry[i] = Get(i, c);
        for (float Len : Combs)
        {
            // Comb length is Len × Size seconds, and channels after the first use 3% longer lines.
            const int d = static_cast<int>(Len * Size * SAMPLE_RATE * (c ? 1.03f : 1.0f));
            std::vector<float> Buf(Frames(), 0.0f);
            for (int i = 0; i < Frames(); ++i)
                Buf[i] = Dry[i] + (i >= d ? Buf[i - d] * 0.78f : 0);
            for (int i = 0; i < Frames(); ++i)
                Wet[i] += Buf[i] * 0.25f;
        }
        for (float Len : Alls)
        {
            const int d = std::max(1, static_cast<int>(Len * SAMPLE_RATE));
            std::vector<float> Out(Frames(), 0.0f);
            for (int i = 0; i < Frames(); ++i)
            {
                const float Delayed = i >= d ? Out[i - d] : 0, In = Wet[i];
                // All-pass stage with gain 0.5: minus half the input, plus the input delayed by d,
                // plus half the output delayed by d.
                Out[i] = -0.5f * In + (i >= d ? Wet[i - d] : 0) + 0.5f * Delayed;
            }
            // The swap makes this stage's output the next stage's input.
            Wet.swap(Out);
        }
        for (int i = 0; i < Frames(); ++i)
            At(i, c) = Dry[i] * (1 - Mix * 0.5f) + Wet[i] * Mix;
    }
}

void cTrack::Normalize(float Peak)
{
    // The peak is taken across all channels; a silent track is left unchanged.
    float Max = 0;
    for (float s : m_A.Samples)
        Max = std::max(Max, std::fabs(s));
    if (Max > 0)
        Gain(Peak / Max);
}

void cTrack::FadeIn(float Seconds)
{
    // The ramp runs from 0 up to (n-1)/n and is limited to the track length.
    const int n = std::min(Frames(), static_cast<int>(Seconds * SAMPLE_RATE));
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < m_A.Channels; ++c)
            At(i, c) *= static_cast<float>(i) / n;
}

void cTrack::FadeOut(float Seconds)
{
    const int n = std::min(Frames(), static_cast<int>(Seconds * SAMPLE_RATE));
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < m_A.Channels; ++c)
            At(Frames() - 1 - i, c) *= static_cast<float>(i) / n;
}

void cTrack::Gain(float g)
{
    for (float& s : m_A.Samples)
        s *= g;
}

void cTrack::Drive(float Amount)
{
    // Dividing by tanh(Amount) maps a full-scale input of 1 back to 1.
    const float Norm = std::tanh(Amount);
    for (float& s : m_A.Samples)
        s = std::tanh(s * Amount) / Norm;
}

// MIDI 69 is 440 Hz with 12 steps per octave, so 81 gives 880 Hz.
float NoteHz(int Midi) { return 440.0f * std::pow(2.0f, (Midi - 69) / 12.0f); }

cTrack Render(float Seconds, const Wave& W)
{
    cTrack T(Seconds);
    for (int i = 0; i < T.Frames(); ++i)
        T.At(i) = W(static_cast<float>(i) / SAMPLE_RATE);
    return T;
}

float Sine(float Phase) { return std::sin(2 * PI * Phase); }
// Phase is in cycles; only its fractional part matters, so any real phase works.
float Saw(float Phase) { return 2 * (Phase - std::floor(Phase)) - 1; }
float Square(float Phase, float Duty) { return (Phase - std::floor(Phase)) < Duty ? 1.0f : -1.0f; }
float Triangle(float Phase)
{
    const float f = Phase - std::floor(Phase);
    // The triangle goes from -1 at phase 0 up to 1 at 0.5 and back to -1.
    return f < 0.5f ? 4 * f - 1 : 3 - 4 * f;
}

float cNoise::Next()
{
    m_State ^= m_State << 13;
    m_State ^= m_State >> 17;
    m_State ^= m_State << 5;
    // The low 24 bits are mapped to [-1, 1): 0 gives -1 and 0xFFFFFF gives just under 1.
    return (m_State & 0xFFFFFF) / 8388608.0f - 1.0f;
}

float Env(float t, float Attack, float Decay, float Length)
{
    // Linear attack to 1, then exponential decay with time constant Decay; silent outside [0,
    // Length].
    if (t < 0 || t > Length)
        return 0;
    if (t < Attack)
        return t / Attack;
    return std::exp(-(t - Attack) / Decay);
}

float Adsr(float t, float Attack, float Decay, float Sustain, float Hold, float Release)
{
    if (t < 0)
        return 0;
    float v;
    if (t < Attack)
        v = t / Attack;
    else
        v = Sustain + (1 - Sustain) * std::exp(-(t - Attack) / Decay);
    // After Hold, a linear release scales the level to 0 over Release. For example, Sustain 0.6
    // and Decay 0.15 give about 0.747 at Attack + 0.15, before any release.
    if (t > Hold)
        v *= std::max(0.0f, 1 - (t - Hold) / Release);
    return v;
}

cTrack Pluck(int Midi, float Seconds, float Brightness, uint32_t Seed)
{
    // Karplus-Strong: a noise burst in a delay line that averages itself.
    cTrack T(Seconds);
    // The line holds one period in samples, at least 2.
    const int Len = std::max(2, static_cast<int>(SAMPLE_RATE / NoteHz(Midi)));
    std::vector<float> Line(Len);
    cNoise N(Seed);
    for (float& s : Line)
        s = N.Next();
    // Brightness 1 gives Mixb 0.5, an even average of the current and previous samples; Brightness
    // 0 gives 0.75.
    const float Damp = 0.996f, Mixb = 0.5f + 0.5f * (1 - Brightness) * 0.5f;
    float Prev = 0;
    for (int i = 0; i < T.Frames(); ++i)
    {
        const int k = i % Len;
        const float Out = Line[k];
        // Each trip around the line replaces the sample with a damped blend, so the tone decays
        // and smooths over time.
        Line[k] = Damp * (Mixb * Out + (1 - Mixb) * Prev);
        Prev = Out;
        T.At(i) = Out * 0.5f;
    }
    // The fade lasts at most 0.05 s, or a quarter of the note if that is shorter.
    T.FadeOut(std::min(0.05f, Seconds / 4));
    return T;
}

cTrack Pad(int Midi, float Seconds, float Brightness)
{
    const float f = NoteHz(Midi);
    cTrack T = Render(Seconds, [=](float t) {
        // Attack takes 30% of the note, and release starts at 70% and lasts 30%, reaching zero at
        // the end.
        const float e = Adsr(t, Seconds * 0.3f, 1.0f, 0.8f, Seconds * 0.7f, Seconds * 0.3f);
        // Three saws detuned by ±0.5% with offset phases, plus a sine an octave below.
        return e * 0.25f * (Saw(f * t) + Saw(f * 1.005f * t + 0.3f) + Saw(f * 0.995f * t + 0.6f) + 0.8f * Sine(f * 0.5f * t));
    });
    // Two one-pole stages in series give a steeper slope, and Brightness raises both cutoffs.
    T.LowPass(300 + 2500 * Brightness);
    T.LowPass(600 + 3000 * Brightness);
    return T;
}

cTrack Bass(int Midi, float Seconds)
{
    const float f = NoteHz(Midi);
    cTrack T = Render(Seconds, [=](float t) {
        // The release finishes exactly at the end of the note.
        const float e = Adsr(t, 0.005f, 0.15f, 0.6f, Seconds - 0.05f, 0.05f);
        return e * (0.7f * Square(f * t, 0.4f) + 0.6f * Sine(f * t));
    });
    T.LowPass(500);
    T.LowPass(900);
    return T;
}

cTrack Lead(int Midi, float Seconds, float Vibrato)
{
    const float f = NoteHz(Midi);
    cTrack T = Render(Seconds, [=](float t) {
        // Vibrato depth is 1.2% × Vibrato at 5.5 Hz, faded in over the first third of a second.
        const float v = 1 + Vibrato * 0.012f * Sine(5.5f * t) * std::min(1.0f, t * 3);
        const float e = Adsr(t, 0.02f, 0.3f, 0.7f, Seconds - 0.06f, 0.06f);
        return e * 0.5f * (Square(f * v * t, 0.3f) * 0.5f + Saw(f * v * t + 0.1f) * 0.5f);
    });
    T.LowPass(2600);
    return T;
}

cTrack Brass(int Midi, float Seconds)
{
    const float f = NoteHz(Midi);
    cTrack T = Render(Seconds, [=](float t) {
        const float e = Adsr(t, 0.04f, 0.25f, 0.75f, Seconds - 0.08f, 0.08f);
        // Brightness rises from 0.4 to 1 over 80 ms, and harmonic h is weighted Bright^(h-1) / h.
        const float Bright = 0.4f + 0.6f * std::min(1.0f, t / 0.08f);
        float s = 0;
        for (int h = 1; h <= 8; ++h)
            s += Sine(f * h * t) * std::pow(Bright, static_cast<float>(h - 1)) / h;
        return e * 0.6f * s;
    });
    return T;
}

cTrack Bell(int Midi, float Seconds)
{
    const float f = NoteHz(Midi);
    return Render(Seconds, [=](float t) {
        // Inharmonic partials at 2.76× and 5.4× the fundamental decay faster than it does.
        return 0.4f * (Sine(f * t) * Env(t, 0.002f, 0.9f) + 0.5f * Sine(f * 2.76f * t) * Env(t, 0.002f, 0.3f) +
                       0.3f * Sine(f * 5.4f * t) * Env(t, 0.001f, 0.12f));
    });
}

cTrack Kick()
{
    return Render(0.35f, [](float t) {
        // Phase is the integral of a frequency of 45 + 90·e^(−t/0.04) Hz, which sweeps from 135 Hz
        // toward 45 Hz.
        const float Phase = 45 * t + 90 * 0.04f * (1 - std::exp(-t / 0.04f));
        return std::tanh(1.6f * Sine(Phase) * Env(t, 0.001f, 0.12f));
    });
}

cTrack Snare(uint32_t Seed)
{
    cNoise N(Seed);
    // N is captured by reference and advances once per frame, in Render's frame order.
    cTrack T = Render(0.25f, [&](float t) { return 0.6f * N.Next() * Env(t, 0.001f, 0.06f) + 0.4f * Sine(185 * t) * Env(t, 0.001f, 0.04f); });
    T.HighPass(400);
    return T;
}

cTrack HiHat(bool Open, uint32_t Seed)
{
    cNoise N(Seed);
    cTrack T = Render(Open ? 0.3f : 0.08f, [&](float t) { return 0.5f * N.Next() * Env(t, 0.001f, Open ? 0.09f : 0.018f); });
    T.HighPass(6000);
    return T;
}

cTrack Speak(const std::string& Text, const std::string& Voice, int Pitch, int Speed)
{
    char Tmp[] = "/tmp/genassets-speech-XXXXXX";
    // mkstemp creates the file and fills in the XXXXXX; the descriptor is closed so espeak-ng can
    // write by path.
    const int Fd = mkstemp(Tmp);
    if (Fd < 0)
        return cTrack(0.0f);
    close(Fd);
    const std::string Path = Tmp, P = std::to_string(Pitch), S = std::to_string(Speed);
    const pid_t Pid = fork();
    if (Pid == 0)
    {
        // The child replaces itself with espeak-ng and exits with 127 only if exec fails.
        execlp("espeak-ng", "espeak-ng", "-v", Voice.c_str(), "-p", P.c_str(), "-s", S.c_str(), "-w", Path.c_str(), Text.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    int Status = 0;
    cTrack Out(0.0f);
    // The WAV is read only when the child exits normally with status 0; a fork failure or an error
    // leaves an empty track.
    if (Pid > 0 && waitpid(Pid, &Status, 0) == Pid && WIFEXITED(Status) && WEXITSTATUS(Status) == 0)
        Out = ReadWav(Path);
    // The temporary file is removed however the child ended.
    std::remove(Path.c_str());
    return Out;
}
}  // namespace gen
