#ifndef TV_SOUND_SOUNDMANAGER_H
#define TV_SOUND_SOUNDMANAGER_H

#include <SDL/SDL.h>
#include <SDL/SDL_mixer.h>

#include <atomic>
#include <string>

// Directory below the working directory that holds every effect and piece
// of music; a name F is opened as "./sounds/F".
constexpr const char* SOUND_DIR = "sounds";
// Mixing channels opened with the device; more are added when all are busy.
constexpr int SOUND_START_CHANNELS = 8;
// Largest effect and music volume SDL_mixer knows.
constexpr int SOUND_MAX_VOLUME = MIX_MAX_VOLUME;
// Sample rate the chunk size was chosen for: 2048 samples at this rate.
constexpr int SOUND_BASE_FREQ = 22050;
constexpr int SOUND_BASE_CHUNK = 2048;

// A cached effect. Owns its chunk and its copy of the file name.
struct sSndElement
{
    Mix_Chunk* Sound = nullptr;
    char* Filename = nullptr;
    void Free();
};

// A cached piece of music. Owns the music and its copy of the file name.
struct sMusElement
{
    Mix_Music* Music = nullptr;
    char* Filename = nullptr;
    void Free();
};

// Sound effects and music of the client. Every file is loaded once and kept
// until the manager is destroyed.
//
// Threads: every operation runs on the main thread. SDL_mixer calls the
// music-finished hook on its audio thread; the hook only raises
// m_MusicEnded, and the main thread starts the next piece in Update(), so
// SDL_mixer is never called from inside its own hook and all other fields
// belong to the main thread alone.
class cSoundManager
{
public:
    cSoundManager();
    ~cSoundManager();
    cSoundManager(const cSoundManager&) = delete;
    cSoundManager& operator=(const cSoundManager&) = delete;

    // Opens the audio device at freq Hz; false when already open or when
    // SDL_mixer fails.
    bool Init(int freq);

    // Index of the cached effect, loading it on first use; -1 when not open
    // or when the file cannot be loaded.
    long LoadWav(const char* Filename);
    // Plays an effect once on the lowest free channel at m_SoundVolume *
    // Volume / 128, panned by Pan_Left and Pan_Right (0 to 255 each).
    void PlayWav(const char* WaveFile, int Volume, Uint8 Pan_Left, Uint8 Pan_Right);
    // Sets the effect volume (a negative Vol only reads it); returns it.
    int SoundVolume(int Vol);
    // Sets the music volume and returns the previous one (-1 only reads);
    // 0 when not open.
    int MusicVolume(int Vol);

    // The cached music, loading it on first use; null when not open or on
    // failure.
    Mix_Music* LoadMusic(const char* Filename);
    // Fades the current music out over Time ms and the named one in over
    // the same time. True when the switch is under way (or the name already
    // plays); false when not open.
    bool SwapMusic(const char* Filename, int Time);
    // Halts the music and forgets which piece was to play.
    void StopMusic();
    // SDL_mixer plays music (also while it fades).
    bool MusicPlaying() const;
    // Once a frame on the main thread: starts the piece that is to play next
    // when the previous one has ended.
    void Update();

    // SDL_mixer's music-finished hook (audio thread, under SDL's audio lock).
    static void MusicFinished();

    // An estimate of the bytes held.
    int GetMemUsage();

private:
    // Starts m_File fading in over m_FadeTime, after halting what plays.
    void StartNextMusic();
    void FreeAll();

    // The manager the hook reports to; written by constructor and destructor
    // around (un)installing the hook, which SDL_mixer does under the audio
    // lock.
    static std::atomic<cSoundManager*> pThis;

    bool m_Init = false;
    sSndElement* m_pSndList = nullptr;
    long m_SndSize = 0;
    int m_NumChannels = 0;
    int m_SoundVolume = SOUND_MAX_VOLUME;
    Mix_Music* m_CurrMusic = nullptr;  // the music playing or fading in
    sMusElement* m_pMusList = nullptr;
    long m_MusSize = 0;
    std::string m_File;                // music that plays or is to play next
    int m_FadeTime = 0;                // fade-in of the next music, in ms
    // Raised by the hook (audio thread), taken by Update (main thread).
    std::atomic<bool> m_MusicEnded{false};
};

#endif
