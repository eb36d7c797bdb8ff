// Sound effects, announcer lines and music, all synthesised here; spoken
// lines come from espeak-ng and are dressed with a low hit and a room.

#include "Recipes.h"

#include <cmath>
#include <map>

namespace gen
{
namespace
{
constexpr float PI = 3.14159265f;

// Band-pass biquad over a mono track, for formants and whooshes.
void BandPass(cTrack& T, const std::function<float(float t)>& Centre, float Q)
{
    // Filter memory holds the last two inputs and outputs. It starts at zero, so the first samples
    // are filtered as if silence came before the track.
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int i = 0; i < T.Frames(); ++i)
    {
        // The coefficients are recomputed for every sample because the centre may move with time.
        // w is the centre in radians per sample, so a 1000 Hz centre gives 2π·1000/SAMPLE_RATE.
        const float w = 2 * PI * Centre(static_cast<float>(i) / SAMPLE_RATE) / SAMPLE_RATE;
        const float alpha = std::sin(w) / (2 * Q), cw = std::cos(w), a0 = 1 + alpha;
        const float x = T.At(i);
        // The numerator is alpha·x − alpha·x2 and the feedback uses −2cos w and 1 − alpha, all
        // over a0. That makes a band-pass with gain one at the centre, and Q sets how narrow the
        // band is. The output overwrites the input in place, so callers copy a track first when
        // they need the unfiltered signal too.
        const float y = (alpha * x - alpha * x2 - (-2 * cw) * y1 - (1 - alpha) * y2) / a0;
        // The history shifts only after the output is computed, oldest value first.
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        T.At(i) = y;
    }
}

// A gliding tone whose frequency moves exponentially, so equal times give equal musical intervals.
// From must not be zero, because To / From divides by it.
cTrack Sweep(float Seconds, float From, float To, float (*Osc)(float), float Decay)
{
    float Phase = 0;
    // Phase is captured by copy into a mutable lambda, so each call keeps its own running phase
    // starting from zero.
    return Render(Seconds, [=](float t) mutable {
        // For example, From 640 and To 70 over 0.7 s give 640·(70/640)^0.5 ≈ 212 Hz at 0.35 s.
        const float f = From * std::pow(To / From, t / Seconds);
        // Phase advances by f / SAMPLE_RATE cycles each sample. Adding up the frequency keeps the
        // wave continuous while the pitch glides, where Osc(f·t) would jump.
        Phase += f / SAMPLE_RATE;
        return Osc(Phase) * Env(t, 0.003f, Decay, Seconds);
    });
}

// Sweep takes a plain one-argument function pointer. Square is also called with a second argument,
// so its own type need not fit, and both oscillators are wrapped the same way.
float SawOsc(float p) { return Saw(p); }
float SquareOsc(float p) { return Square(p); }

// A decaying noise hit. The same Seed gives the same samples on every run, so regenerated files
// come out identical.
cTrack NoiseBurst(float Seconds, float Decay, uint32_t Seed)
{
    cNoise N(Seed);
    return Render(Seconds, [&](float t) { return N.Next() * Env(t, 0.002f, Decay, Seconds); });
}

// An explosion body: darkened noise plus a falling sine thump, summed and then driven together.
cTrack Boom(float Seconds, uint32_t Seed)
{
    cTrack T = NoiseBurst(Seconds, Seconds / 4, Seed);
    // Two low-pass passes in a row cut the highs more steeply than one pass would.
    T.LowPass(900);
    T.LowPass(500);
    cTrack Thump = Render(Seconds, [](float t) {
        // The slope of this phase is 38 + 120·exp(−t/0.06). The thump therefore starts at 158 Hz
        // and drops toward 38 Hz, with most of the fall inside the first tenth of a second.
        const float Phase = 38 * t + 120 * 0.06f * (1 - std::exp(-t / 0.06f));
        return Sine(Phase) * Env(t, 0.002f, 0.25f);
    });
    T.Add(Thump, 0, 1.2f);
    T.Drive(2.5f);
    return T;
}

cTrack Chime(const std::vector<int>& Notes, float Step, float Tail)
{
    // The length fits the last bell exactly. Note i starts at i·Step and rings for Tail + Step, so
    // it ends no later than Step·N + Tail. For example, three notes with Step 0.12 and Tail 0.6
    // give 0.96 s, and the last note starts at 0.24 and ends at 0.96.
    cTrack T(Step * Notes.size() + Tail);
    for (size_t i = 0; i < Notes.size(); ++i)
        T.Add(Bell(Notes[i], Tail + Step), i * Step, 0.8f);
    return T;
}

cTrack HeartBeat(float Gap, float Pitch, float Seconds)
{
    // Two thumps per beat; the second comes Gap seconds later, lower in pitch and softer.
    cTrack T = Render(Seconds, [=](float t) {
        auto Beat = [&](float t0, float f, float a) {
            const float u = t - t0;
            if (u < 0)
                return 0.0f;
            // A thump is silent before its start. Its phase slope is f + 10·exp(−u/0.03), so each
            // thump begins 10 Hz above its pitch and settles within a few hundredths of a second.
            return a * Sine(f * u + 10 * 0.03f * (1 - std::exp(-u / 0.03f))) * Env(u, 0.006f, 0.07f);
        };
        return Beat(0.02f, 52 * Pitch, 1.0f) + Beat(0.02f + Gap, 46 * Pitch, 0.75f);
    });
    // The 240 Hz low-pass keeps only the body of the thud.
    T.LowPass(240);
    T.Drive(1.8f);
    return T;
}

// Melody holds pairs of MIDI note and length in beats, and a note of zero or less is a rest. Beat
// is seconds per beat. Melody must not be empty, because its last note places the closing chord.
cTrack Fanfare(const std::vector<std::pair<int, float>>& Melody, const std::vector<int>& Chord, float Beat, bool Drums)
{
    float Len = 0;
    for (auto& n : Melody)
        Len += n.second;
    // The track is stereo, with 2.5 s after the melody for the chord to ring and the reverb to
    // fade. For example, winfanfare's lengths sum to 5 beats at 0.42 s, giving a 4.6 s track.
    cTrack T(Len * Beat + 2.5f, 2);
    float At = 0;
    for (auto& n : Melody)
    {
        if (n.first > 0)
        {
            // Each note fills 95% of its slot, so repeated notes stay separate. An octave below is
            // added, quieter and panned to the other side.
            T.Add(Brass(n.first, n.second * Beat * 0.95f), At * Beat, 0.45f, -0.2f);
            T.Add(Brass(n.first - 12, n.second * Beat * 0.95f), At * Beat, 0.25f, 0.2f);
        }
        if (Drums)
            T.Add(Snare(static_cast<uint32_t>(At * 10 + 3)), At * Beat, 0.35f, 0.1f);
        At += n.second;
    }
    // The chord starts with the last melody note and lasts that note plus 0.6 s. In winfanfare
    // this is at (5 − 2)·0.42 = 1.26 s.
    const float ChordAt = (Len - Melody.back().second) * Beat;
    for (size_t i = 0; i < Chord.size(); ++i)
        T.Add(Brass(Chord[i], Melody.back().second * Beat + 0.6f), ChordAt, 0.3f, -0.5f + static_cast<float>(i) / Chord.size());
    if (Drums)
    {
        T.Add(Kick(), ChordAt, 0.9f);
        T.Add(Boom(1.5f, 9), ChordAt, 0.25f);
    }
    // Reverb comes before the fade and the normalisation, so the fade also ends the reverb tail
    // and the level is set on the finished mix.
    T.Reverb(1.3f, 0.35f);
    T.FadeOut(0.3f);
    T.Normalize(0.85f);
    return T;
}

// An announcer line: the voice, doubled an octave down in a room, over a
// low hit.
cTrack Announce(const std::string& Text)
{
    cTrack Voice = Speak(Text, "en-us+announcer", 30, 135);
    if (Voice.Frames() == 0)
    {
        // Without espeak-ng: a rising signal of three notes stands in.
        cTrack T = Chime({64, 68, 71}, 0.12f, 0.6f);
        T.Normalize();
        return T;
    }
    // The track adds 1.2 s after the voice so the hit and the reverb can ring out.
    cTrack T(Voice.Seconds() + 1.2f);
    T.Add(Boom(1.2f, 21), 0, 0.35f);
    // The voice enters 50 ms after the hit, so the hit's attack is heard first.
    T.Add(Voice, 0.05f, 1.0f);
    T.Drive(1.5f);
    T.Reverb(1.1f, 0.3f);
    // The high-pass comes after the drive and the reverb, so it removes what lies below 60 Hz in
    // the finished mix.
    T.HighPass(60);
    T.FadeOut(0.4f);
    T.Normalize();
    return T;
}

using Maker = std::function<cTrack()>;

// The table is built once, on first use. Each entry is a function, so only the requested sound is
// synthesised. Keys are the names below sounds/ that MakeSound receives.
const std::map<std::string, Maker>& Effects()
{
    static const std::map<std::string, Maker> Table = {
        {"click.wav",
         [] {
             // A click: a short high-passed noise tick, a 2300 Hz ping, and a second, quieter tick
             // 25 ms later.
             cTrack T = NoiseBurst(0.06f, 0.006f, 5);
             T.HighPass(2500);
             T.Add(Render(0.06f, [](float t) { return 0.4f * Sine(2300 * t) * Env(t, 0.001f, 0.01f); }), 0.0f);
             T.Add(NoiseBurst(0.03f, 0.004f, 6), 0.025f, 0.5f);
             T.Normalize(0.7f);
             return T;
         }},
        {"hit_indication.wav",
         [] {
             cTrack T = Render(0.12f, [](float t) { return (Sine(1760 * t) + 0.6f * Sine(2640 * t)) * Env(t, 0.001f, 0.03f); });
             T.Normalize(0.6f);
             return T;
         }},
        {"ouch.wav",
         [] {
             // A short vocal grunt: a falling buzz through two formants.
             float Phase = 0;
             cTrack Src = Render(0.4f, [&](float t) {
                 // The pitch falls linearly from 190 Hz to 100 Hz over the 0.4 s. Phase is
                 // captured by reference and counted in cycles.
                 Phase += (190 - 90 * t / 0.4f) / SAMPLE_RATE;
                 return Saw(Phase) * Adsr(t, 0.015f, 0.1f, 0.6f, 0.28f, 0.12f);
             });
             // Two copies are needed because BandPass filters in place. A's centre slides from 720
             // to 600 Hz and B's from 1150 to 970 Hz, two moving resonances over one buzz.
             cTrack A = Src, B = Src;
             BandPass(A, [](float t) { return 720 - 300 * t; }, 5);
             BandPass(B, [](float t) { return 1150 - 450 * t; }, 6);
             cTrack T(0.45f);
             T.Add(A, 0);
             T.Add(B, 0, 0.6f);
             T.Normalize(0.8f);
             return T;
         }},
        {"explosion.wav",
         [] {
             cTrack T = Boom(1.6f, 31);
             T.Add(NoiseBurst(0.4f, 0.05f, 32), 0, 0.3f);
             T.Reverb(1.2f, 0.25f);
             T.FadeOut(0.3f);
             T.Normalize(0.9f);
             return T;
         }},
        {"roflcopter.wav",
         [] {
             cNoise N(41);
             cTrack Rotor = Render(2.0f, [&](float t) {
                 // A raised sine taken to the sixth power stays near zero with short peaks, so the
                 // noise comes in 13 sharp chops a second.
                 const float Chop = std::pow(0.5f + 0.5f * Sine(13 * t), 6.0f);
                 // min(1, 4t) fades the rotor in over the first 0.25 s, and the 26 Hz sine adds a
                 // low thump under each chop.
                 return N.Next() * Chop * std::min(1.0f, t * 4) + 0.3f * Sine(26 * t) * Chop;
             });
             Rotor.LowPass(700);
             Rotor.FadeOut(0.4f);
             cTrack T(2.0f);
             T.Add(Rotor, 0, 1.5f);
             cTrack Voice = Speak("rofl copter!", "en-us+m3", 75, 170);
             T.Add(Voice, 0.3f, 0.8f);
             T.Normalize(0.85f);
             return T;
         }},
        {"playercon.wav", [] {
             cTrack T = Chime({72, 79, 84}, 0.09f, 0.7f);
             T.Normalize(0.6f);
             return T;
         }},
        {"playerdiscon.wav", [] {
             cTrack T = Chime({79, 72, 67}, 0.11f, 0.7f);
             T.LowPass(3000);
             T.Normalize(0.55f);
             return T;
         }},
        {"connect.wav",
         [] {
             cTrack T(0.6f);
             const int Notes[4] = {60, 64, 67, 72};
             // Four notes 70 ms apart. The init-capture gives each lambda its own pitch.
             for (int i = 0; i < 4; ++i)
                 T.Add(Render(0.2f, [f = NoteHz(Notes[i])](float t) { return 0.5f * Square(f * t, 0.25f) * Env(t, 0.002f, 0.06f); }), i * 0.07f);
             T.LowPass(4000);
             T.Echo(0.11f, 0.3f, 0.3f);
             T.Normalize(0.55f);
             return T;
         }},
        {"disconnect.wav",
         [] {
             // Two falling glides an octave apart: a saw from 640 to 70 Hz and, quieter, a square
             // from 320 to 35 Hz.
             cTrack T = Sweep(0.7f, 640, 70, SawOsc, 0.3f);
             T.LowPass(2200);
             T.Add(Sweep(0.7f, 320, 35, SquareOsc, 0.3f), 0, 0.4f);
             // This second low-pass also softens the square, which is added after the first
             // low-pass.
             T.LowPass(3000);
             T.Normalize(0.6f);
             return T;
         }},
        {"heartbeat.ogg", [] { return HeartBeat(0.24f, 1.0f, 0.7f); }},
        {"heartbeat_faster.ogg", [] { return HeartBeat(0.2f, 1.1f, 0.55f); }},
        {"heartbeat_fastest.ogg", [] { return HeartBeat(0.16f, 1.2f, 0.45f); }},
        {"winfanfare.ogg", [] { return Fanfare({{67, 0.33f}, {67, 0.33f}, {67, 0.34f}, {72, 1}, {0, 0.5f}, {71, 0.5f}, {72, 2}}, {60, 64, 67}, 0.42f, true); }},
        {"base/winbase.ogg",
         [] { return Fanfare({{62, 0.5f}, {65, 0.5f}, {69, 0.5f}, {74, 1}, {72, 0.5f}, {74, 0.5f}, {77, 2}}, {62, 65, 69, 74}, 0.36f, true); }},
        {"base/capturebase.ogg", [] { return Fanfare({{67, 0.25f}, {72, 0.25f}, {76, 1}}, {60, 67, 72}, 0.4f, false); }},
        {"ctf/capturefanfare.ogg", [] { return Fanfare({{64, 0.25f}, {67, 0.25f}, {72, 0.5f}, {71, 0.25f}, {72, 1.5f}}, {60, 64, 67, 72}, 0.4f, true); }},
        {"ctf/getflag.ogg",
         [] {
             cTrack T(1.3f);
             // Four beeps alternate 880 and 660 Hz every 0.18 s. The last one ends at 0.7 s,
             // leaving 0.6 s of the 1.3 s track for the echo.
             for (int i = 0; i < 4; ++i)
                 T.Add(Render(0.16f, [f = i % 2 ? 660.0f : 880.0f](float t) { return 0.5f * Square(f * t, 0.5f) * Adsr(t, 0.005f, 0.05f, 0.7f, 0.13f, 0.03f); }),
                       i * 0.18f);
             T.LowPass(3000);
             T.Echo(0.2f, 0.35f, 0.35f);
             T.Normalize(0.65f);
             return T;
         }},
        {"weapons/swing.wav",
         [] {
             cTrack T = NoiseBurst(0.3f, 0.12f, 51);
             // The band's centre rises from 500 Hz to 4000 Hz at 0.15 s and falls back to 500 Hz
             // by 0.3 s.
             BandPass(T, [](float t) { return 500 + 3500 * std::sin(PI * t / 0.3f); }, 2.5f);
             T.FadeIn(0.08f);
             T.Normalize(0.6f);
             return T;
         }},
        {"weapons/pistol.wav",
         [] {
             cTrack T = NoiseBurst(0.35f, 0.05f, 52);
             T.LowPass(5000);
             // The thump's phase slope is 110 + 100·exp(−t/0.02). It starts at 210 Hz and settles
             // to 110 Hz within about 0.1 s.
             T.Add(Render(0.3f, [](float t) { return Sine(110 * t + 2 * (1 - std::exp(-t / 0.02f))) * Env(t, 0.001f, 0.05f); }), 0, 0.8f);
             T.Drive(2.0f);
             T.Echo(0.09f, 0.25f, 0.2f);
             T.Normalize(0.8f);
             return T;
         }},
        {"weapons/lazer.wav",
         [] {
             float Phase = 0;
             cTrack T = Render(0.45f, [&](float t) {
                 // The pitch starts near 2380 Hz and falls toward 180 Hz with a time constant of
                 // 1/7 s, wobbling by 60 Hz at 40 cycles a second.
                 const float f = 2200 * std::exp(-t * 7) + 180 + 60 * Sine(40 * t);
                 Phase += f / SAMPLE_RATE;
                 return (0.6f * Saw(Phase) + 0.4f * Sine(Phase * 2)) * Env(t, 0.002f, 0.12f);
             });
             T.LowPass(5000);
             T.Echo(0.06f, 0.3f, 0.25f);
             T.Normalize(0.6f);
             return T;
         }},
        {"weapons/throw.wav",
         [] {
             cTrack T = NoiseBurst(0.25f, 0.08f, 53);
             // The centre climbs linearly from 400 to 1900 Hz over the 0.25 s.
             BandPass(T, [](float t) { return 400 + 1500 * t / 0.25f; }, 2.0f);
             T.FadeIn(0.05f);
             T.Add(Render(0.05f, [](float t) { return 0.5f * Sine(900 * t) * Env(t, 0.001f, 0.01f); }), 0);
             T.Normalize(0.5f);
             return T;
         }},
        {"weapons/burst.wav",
         [] {
             cTrack T = Boom(1.2f, 54);
             T.Reverb(1.0f, 0.2f);
             T.FadeOut(0.3f);
             T.Normalize(0.9f);
             return T;
         }},
        {"powerups/health.wav",
         [] {
             cTrack T = Chime({72, 76, 79, 84, 88}, 0.06f, 0.5f);
             T.Normalize(0.55f);
             return T;
         }},
        {"powerups/ammo.wav",
         [] {
             cTrack T(0.4f);
             for (int i = 0; i < 2; ++i)
             {
                 // Two clicks 0.14 s apart, each from its own seed. The second is higher, with a
                 // 2600 Hz band and 1320 Hz tone against 1700 and 990 Hz.
                 cTrack K = NoiseBurst(0.08f, 0.012f, 60 + i);
                 BandPass(K, [i](float) { return i ? 2600.0f : 1700.0f; }, 4);
                 T.Add(K, i * 0.14f, 1.5f);
                 T.Add(Render(0.1f, [i](float t) { return 0.3f * Sine((i ? 1320.0f : 990.0f) * t) * Env(t, 0.001f, 0.02f); }), i * 0.14f);
             }
             T.Normalize(0.6f);
             return T;
         }},
        {"npc/bite.wav",
         [] {
             cTrack T(0.35f);
             // A 70 Hz saw with a slight wobble in its phase, low-passed into a growl.
             cTrack Growl = Render(0.3f, [](float t) { return Saw(70 * t + 0.5f * Sine(23 * t)) * Env(t, 0.02f, 0.12f); });
             Growl.LowPass(800);
             T.Add(Growl, 0, 0.6f);
             for (int i = 0; i < 2; ++i)
             {
                 cTrack S = NoiseBurst(0.05f, 0.008f, 70 + i);
                 S.HighPass(1500);
                 // Two high-passed snaps land at 0.05 and 0.12 s over the growl.
                 T.Add(S, 0.05f + i * 0.07f, 1.2f);
             }
             T.Normalize(0.7f);
             return T;
         }},
        {"npc/crawler_death.wav",
         [] {
             // The band-pass centre follows the sweep down, from 1800 Hz to 1080 Hz at 0.6 s.
             cTrack T = Sweep(0.6f, 1400, 300, SawOsc, 0.25f);
             BandPass(T, [](float t) { return 1800 - 1200 * t; }, 3);
             cTrack Crunch = NoiseBurst(0.3f, 0.06f, 80);
             Crunch.LowPass(1800);
             T.Add(Crunch, 0.15f, 0.8f);
             T.Normalize(0.7f);
             return T;
         }},
        {"portal.wav",
         [] {
             cTrack T(1.2f);
             for (int k = 0; k < 3; ++k)
             {
                 float Phase = 0;
                 // Three voices start at 300, 500 and 700 Hz, each rising 900 Hz a second and
                 // entering 40 ms apart. Phase is declared inside the loop, so each voice
                 // accumulates its own phase.
                 T.Add(Render(1.0f, [&, k](float t) {
                           Phase += (300 + 200 * k + 900 * t) / SAMPLE_RATE;
                           return Sine(Phase + 0.3f * Sine(7 * t)) * Adsr(t, 0.15f, 0.3f, 0.6f, 0.7f, 0.3f);
                       }),
                       k * 0.04f, 0.4f);
             }
             cTrack Air = NoiseBurst(1.0f, 0.5f, 90);
             // The centre of the airy noise rises from 600 to 3100 Hz across the second.
             BandPass(Air, [](float t) { return 600 + 2500 * t; }, 3);
             T.Add(Air, 0, 0.5f);
             T.Reverb(1.0f, 0.3f);
             T.Normalize(0.6f);
             return T;
         }},
    };
    return Table;
}

// The spoken text for each announcer file. A requested name must match its key byte for byte,
// because std::map::find compares the whole string.
const std::map<std::string, std::string>& Lines()
{
    static const std::map<std::string, std::string> Table = {
        {"spree/firstblood.wav", "First blood!"},
        {"spree/Double_Kill.wav", "Double kill!"},
        {"spree/triple_kill.wav", "Triple kill!"},
        {"spree/UltraKill.wav", "Ultra kill!"},
        {"spree/monsterkill.wav", "Monster kill!"},
        {"spree/MegaKill.wav", "Mega kill!"},
        {"spree/monster_kill.wav", "Monster kill!"},
        {"spree/Killing_Spree.wav", "Killing spree!"},
        {"spree/Dominating.wav", "Dominating!"},
        {"spree/Unstoppable.wav", "Unstoppable!"},
        {"spree/GodLike.wav", "Godlike!"},
        {"spree/WhickedSick.wav", "Wicked sick!"},
        {"spree/HolyShit.wav", "Beyond godlike!"},
    };
    return Table;
}

// A 32-bit FNV-1a hash of the name's bytes. It uses only unsigned arithmetic, so the seed and
// pitch it yields are the same on every run.
uint32_t NameSeed(const std::string& Name)
{
    uint32_t h = 2166136261u;
    for (unsigned char c : Name)
        h = (h ^ c) * 16777619u;
    return h;
}

// Any other effect: a short blip whose pitch follows the name.
cTrack Generic(const std::string& Name)
{
    // 300 plus the hash modulo 900 gives 300 to 1199 Hz. A remainder of 250 sounds at 550 Hz, with
    // the square a fifth above at 825 Hz.
    const float f = 300 + NameSeed(Name) % 900;
    cTrack T = Render(0.25f, [=](float t) { return (Sine(f * t) + 0.3f * Square(f * 1.5f * t)) * Env(t, 0.002f, 0.06f); });
    T.LowPass(3500);
    T.Normalize(0.5f);
    return T;
}

struct sChord
{
    int Root;  // semitones above the key's root
    bool Minor;
};

// The parameters of one piece: tempo, key, chord cycle and the bar where each part enters.
// Brightness is passed unchanged to Pad and Pluck.
struct sStyle
{
    float Bpm;
    int Key;  // MIDI note of the key's root, bass octave
    std::vector<sChord> Chords;  // one a bar, repeated
    int Bars;
    int DrumsFrom;  // bar where the drums come in
    int LeadFrom;   // bar where the melody comes in
    bool Bells;
    float Brightness;
};

// Lays out Bars bars of pad, bass, arpeggio, drums and melody, then folds the reverb tail into a
// loop of exactly Bars bars. All randomness comes from Seed. Chords must not be empty, because the
// bar index is taken modulo its size.
cTrack Compose(const sStyle& S, uint32_t Seed)
{
    // For example, 96 BPM gives a 0.625 s beat, a 2.5 s bar and, with 16 bars, a 40 s loop.
    const float Beat = 60.0f / S.Bpm, Bar = 4 * Beat, Len = S.Bars * Bar;
    // Four extra seconds hold the reverb tail until it is folded back onto the start.
    cTrack T(Len + 4.0f, 2);
    cRandom R(Seed);
    // The melody's reference starts two octaves and a fifth above the key's root. The first note's
    // candidates are scored by their distance to it.
    int Last = S.Key + 24 + 7;
    for (int b = 0; b < S.Bars; ++b)
    {
        const sChord& C = S.Chords[b % S.Chords.size()];
        // C.Root is an offset from the key. Third is three semitones for a minor chord and four
        // for a major one.
        const int Root = S.Key + C.Root, Third = C.Minor ? 3 : 4;
        const float At = b * Bar;
        // Pad: the triad, held for the bar.
        for (int n : {Root + 12, Root + 12 + Third, Root + 19})
            T.Add(Pad(n, Bar + 0.3f, S.Brightness), At, 0.16f, (n % 3 - 1) * 0.4f);
        // Bass: root on the beat, off-beat fifth.
        for (int k = 0; k < 8; ++k)
        {
            // Eighths 3 and 7 of each bar take the fifth and the others the root. Before the drums
            // enter, only the on-beat eighths play.
            const int Note = (k % 4 == 3) ? Root + 7 : Root;
            if (b < S.DrumsFrom && k % 2)
                continue;
            T.Add(Bass(Note, Beat / 2 * 0.9f), At + k * Beat / 2, 0.45f);
        }
        // Arpeggio: sixteenths over the chord tones.
        const int Arp[4] = {Root + 24, Root + 24 + Third, Root + 31, Root + 36};
        for (int k = 0; k < 16; ++k)
        {
            // Multiplying odd steps by 3 gives the index pattern 0, 3, 2, 1 every four sixteenths
            // (k = 3 gives 9 mod 4 = 1). The figure is root, octave, fifth, third.
            const int Note = Arp[(k * (k % 2 ? 3 : 1)) % 4];
            // Each pluck gets its own seed from the bar and the step. Pans cycle through −0.525,
            // −0.175, 0.175 and 0.525.
            T.Add(S.Bells ? Bell(Note, Beat) : Pluck(Note, Beat * 1.5f, S.Brightness, Seed + b * 16 + k), At + k * Beat / 4,
                  S.Bells ? 0.12f : 0.22f, ((k % 4) - 1.5f) * 0.35f);
        }
        // Drums.
        if (b >= S.DrumsFrom)
            for (int k = 0; k < 8; ++k)
            {
                const float t = At + k * Beat / 2;
                // Kick on beats 1 and 3, plus the following off-beat in odd bars. Snare on beats 2
                // and 4. A hi-hat plays on every eighth, louder on the beat, with its flag set
                // only on the last eighth of every fourth bar.
                if (k == 0 || k == 4 || (k == 5 && b % 2))
                    T.Add(Kick(), t, 0.8f);
                if (k == 2 || k == 6)
                    T.Add(Snare(Seed + k), t, 0.4f, 0.1f);
                T.Add(HiHat(k == 7 && b % 4 == 3, Seed + k), t, k % 2 ? 0.18f : 0.28f, -0.3f);
            }
        // Melody: a walk over the chord's tones and the scale between them.
        if (b >= S.LeadFrom)
        {
            // Natural minor steps above the key's root, used whatever the current chord is.
            static const int Scale[7] = {0, 2, 3, 5, 7, 8, 10};
            float t = 0;
            while (t < 4)
            {
                // Durations are in beats: one beat with a 60% chance, otherwise half a beat or two
                // beats equally often. A note is clipped so it never crosses the bar line.
                float Dur = R.Uniform() < 0.6f ? 1 : (R.Uniform() < 0.5f ? 0.5f : 2);
                if (t + Dur > 4)
                    Dur = 4 - t;
                // A 15% chance of a rest, never at the bar's start, so each melody bar begins with
                // a note.
                if (R.Uniform() < 0.15f && t > 0)
                {
                    t += Dur;
                    continue;
                }
                int Best = Last, BestScore = -1000;
                // Six random candidates are drawn from the two octaves above Key + 24. Each loses
                // a point per semitone from the last note. It gains 6 for a chord tone on the
                // downbeat or on a note of a beat or more, otherwise 2. The highest score wins,
                // and ties keep the earlier candidate.
                for (int Tries = 0; Tries < 6; ++Tries)
                {
                    const int Oct = S.Key + 24 + (R.Uniform() < 0.5f ? 0 : 12);
                    // Uniform is below 1, so the index is 0 to 6; the modulo keeps it there should
                    // rounding ever reach 7. Every draw from R shifts all later ones, so adding or
                    // removing a draw changes the rest of the piece.
                    const int Cand = Oct + Scale[static_cast<int>(R.Uniform() * 7) % 7];
                    int Score = -std::abs(Cand - Last);
                    // The double modulo keeps Rel in 0 to 11 when Cand lies below Root.
                    const int Rel = ((Cand - Root) % 12 + 12) % 12;
                    if (Rel == 0 || Rel == Third || Rel == 7)
                        Score += (t == 0 || Dur >= 1) ? 6 : 2;
                    if (Score > BestScore)
                        BestScore = Score, Best = Cand;
                }
                // Notes fill 92% of their time so repeated pitches are heard apart.
                T.Add(Lead(Best, Dur * Beat * 0.92f), At + t * Beat, 0.22f, 0.15f);
                Last = Best;
                t += Dur;
            }
        }
    }
    // Reverb runs on the long track, so its tail lies past Len and can be folded back.
    T.Reverb(1.4f, 0.3f);
    // Fold the tail back onto the start so the loop joins without a gap.
    cTrack Loop(Len, 2);
    // Every frame is added at its index modulo the loop length, so the tail past the end lands on
    // the start. With a 40 s loop, sound at 41 s is mixed in at 1 s. The start thus already holds
    // the tail that precedes it when the loop repeats.
    for (int i = 0; i < T.Frames(); ++i)
        for (int c = 0; c < 2; ++c)
            Loop.At(i % Loop.Frames(), c) += T.At(i, c);
    // The high-pass and normalisation come after the fold, because folding sums the start and the
    // tail.
    Loop.HighPass(30);
    Loop.Normalize(0.8f);
    return Loop;
}
}  // namespace

// Looks the name up among the effects first, then among the announcer lines. Any other name still
// gets a generic blip, so every request produces a file. Returns what WriteSound reports.
bool MakeSound(const std::string& Name, const std::string& Path)
{
    const auto& E = Effects();
    auto It = E.find(Name);
    if (It != E.end())
        return WriteSound(Path, It->second().Audio());
    const auto& L = Lines();
    auto Li = L.find(Name);
    if (Li != L.end())
        return WriteSound(Path, Announce(Li->second).Audio());
    return WriteSound(Path, Generic(Name).Audio());
}

// The style comes from the first of these substrings found in the name, and the search is
// case-sensitive. Any other name gets a default style whose key moves up by up to six semitones
// with its hash.
bool MakeMusic(const std::string& Name, const std::string& Path)
{
    sStyle S;
    if (Name.find("Menu Theme") != std::string::npos)
        S = sStyle{96, 45, {{0, true}, {8, false}, {3, false}, {10, false}}, 16, 4, 8, false, 0.45f};
    else if (Name.find("arena") != std::string::npos)
        S = sStyle{126, 40, {{0, true}, {8, false}, {3, false}, {10, false}, {0, true}, {5, true}, {8, false}, {7, false}}, 16, 0, 8, false, 0.6f};
    else if (Name.find("vault") != std::string::npos)
        S = sStyle{92, 38, {{0, true}, {10, false}, {7, true}, {7, false}}, 16, 4, 8, true, 0.35f};
    else
        S = sStyle{110, 40 + static_cast<int>(NameSeed(Name) % 7), {{0, true}, {5, true}, {10, false}, {3, false}}, 16, 4, 8, false, 0.5f};
    // Seeding with the name's hash makes each name's piece differ from the others yet come out the
    // same on every run.
    return WriteSound(Path, Compose(S, NameSeed(Name)).Audio());
}
}  // namespace gen
