#ifndef TV_GENASSETS_SYNTH_H
#define TV_GENASSETS_SYNTH_H

// Building blocks of the generated sounds and music: a mono or stereo
// track, oscillators with envelopes, filters, echo, a few instruments, a
// note sequencer and short spoken lines through espeak-ng.

#include "Encode.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gen
{
class cTrack
{
public:
    cTrack(float Seconds, int Channels = 1);
    explicit cTrack(sAudio Audio) : m_A(std::move(Audio)) {}

    int Frames() const { return static_cast<int>(m_A.Samples.size() / m_A.Channels); }
    int Channels() const { return m_A.Channels; }
    float Seconds() const { return static_cast<float>(Frames()) / SAMPLE_RATE; }
    float& At(int Frame, int Channel = 0) { return m_A.Samples[static_cast<size_t>(Frame) * m_A.Channels + Channel]; }
    float Get(int Frame, int Channel = 0) const;

    // Adds a mono track at a time offset, with gain and pan (-1 left .. 1
    // right; mono targets ignore the pan). Past the end it is cut off.
    void Add(const cTrack& Mono, float At, float Gain = 1.0f, float Pan = 0.0f);
    // Adds to the start again what runs past the end, so a loop joins.
    void AddWrapped(const cTrack& Mono, float At, float Gain = 1.0f, float Pan = 0.0f);

    void LowPass(float Cutoff);
    void HighPass(float Cutoff);
    void Echo(float Delay, float Feedback, float Mix);
    void Reverb(float Size, float Mix);
    void Normalize(float Peak = 0.89f);
    void FadeIn(float Seconds);
    void FadeOut(float Seconds);
    void Gain(float g);
    // Soft saturation, for grit.
    void Drive(float Amount);

    const sAudio& Audio() const { return m_A; }

private:
    sAudio m_A;
};

float NoteHz(int Midi);

// Per-sample generators: time in seconds -> sample.
using Wave = std::function<float(float t)>;

// Renders a generator for the given length (mono).
cTrack Render(float Seconds, const Wave& W);

float Sine(float Phase);      // phase in cycles
float Saw(float Phase);
float Square(float Phase, float Duty = 0.5f);
float Triangle(float Phase);
// Deterministic white noise from a running counter.
class cNoise
{
public:
    explicit cNoise(uint32_t Seed) : m_State(Seed ? Seed : 1) {}
    float Next();

private:
    uint32_t m_State;
};

// Envelope value at time t: attack, then exponential decay with the given
// time constant; 0 after Length.
float Env(float t, float Attack, float Decay, float Length = 1e9f);
// Attack, hold at Sustain, release over Release seconds after Hold.
float Adsr(float t, float Attack, float Decay, float Sustain, float Hold, float Release);

// Instruments: one note, mono.
cTrack Pluck(int Midi, float Seconds, float Brightness = 0.5f, uint32_t Seed = 1);
cTrack Pad(int Midi, float Seconds, float Brightness = 0.5f);
cTrack Bass(int Midi, float Seconds);
cTrack Lead(int Midi, float Seconds, float Vibrato = 0.2f);
cTrack Brass(int Midi, float Seconds);
cTrack Bell(int Midi, float Seconds);
cTrack Kick();
cTrack Snare(uint32_t Seed = 7);
cTrack HiHat(bool Open = false, uint32_t Seed = 11);

// A spoken line through espeak-ng (voice, pitch 0-99, words a minute);
// an empty track when espeak-ng is missing or fails.
cTrack Speak(const std::string& Text, const std::string& Voice, int Pitch, int Speed);
}  // namespace gen

#endif
