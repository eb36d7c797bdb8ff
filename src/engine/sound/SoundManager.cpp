/*
 * Caches sound effects and music pieces by file name in two realloc-grown arrays, plays effects on
 * the first idle mixer channel, and swaps looping background music with fades. Music changes cross
 * threads: SDL_mixer's finished hook only sets a flag through the static instance pointer, and
 * Update, called on the main thread, then starts the piece named in m_File. Init must succeed
 * before loading or playing does anything. The destructor unhooks the callback before it halts
 * music, frees the caches and closes audio.
 */
#include "SoundManager.h"

#include <cstdlib>
#include <cstring>

#include "framework/Logger.h"

// Read by the music-finished hook on the audio thread, hence atomic; null while no manager is
// hooked.
std::atomic<cSoundManager*> cSoundManager::pThis{nullptr};

namespace
{
// Paths are relative to the working directory, e.g. "shot.wav" becomes "./" + SOUND_DIR +
// "/shot.wav".
std::string SoundPath(const char* Filename)
{
    return std::string("./") + SOUND_DIR + "/" + Filename;
}

// Index of the cache entry of that exact name, or -1.
template <class T>
long FindByName(const T* pList, long Size, const char* Name)
{
    // Linear search; a freed entry has a null Filename and never matches.
    for (long i = 0; i < Size; ++i)
        if (pList[i].Filename && std::strcmp(pList[i].Filename, Name) == 0)
            return i;
    return -1;
}

// Appends an empty cache entry owning a copy of Name; null when out of
// memory (the cache is then unchanged).
template <class T>
T* AppendNamed(T*& pList, long& Size, const char* Name)
{
    char* pName = strdup(Name);
    // realloc runs only once the name copy exists; if it fails the old array is untouched, so only
    // the copy is released.
    T* pNew = pName ? static_cast<T*>(std::realloc(pList, sizeof(T) * (Size + 1))) : nullptr;
    if (!pNew)
    {
        std::free(pName);
        return nullptr;
    }
    pList = pNew;
    // Value-initialises the slot so its sound or music pointer is null until the caller fills it.
    pList[Size] = T();
    pList[Size].Filename = pName;
    // The pointer holds only until the next append, which may move the array; indices stay valid
    // until FreeAll.
    return &pList[Size++];
}
}  // namespace

void sSndElement::Free()
{
    if (Sound)
        Mix_FreeChunk(Sound);
    std::free(Filename);
    // Nulling both pointers makes a second Free do nothing.
    Sound = nullptr;
    Filename = nullptr;
}

void sMusElement::Free()
{
    if (Music)
        Mix_FreeMusic(Music);
    std::free(Filename);
    Music = nullptr;
    Filename = nullptr;
}

cSoundManager::cSoundManager()
{
    // SDL_mixer keeps a single finished hook, so the manager constructed last receives it.
    pThis = this;
    Mix_HookMusicFinished(&cSoundManager::MusicFinished);
}

cSoundManager::~cSoundManager()
{
    // After this returns the hook cannot be running: SDL_mixer swaps it
    // under the audio lock it calls it under.
    if (pThis == this)
    {
        Mix_HookMusicFinished(nullptr);
        pThis = nullptr;
    }
    // Music is halted before FreeAll so the mixer never holds a Mix_Music that is being freed.
    StopMusic();
    FreeAll();
    if (m_Init)
        Mix_CloseAudio();
    m_Init = false;
}

void cSoundManager::FreeAll()
{
    for (long i = 0; i < m_SndSize; ++i)
        m_pSndList[i].Free();
    for (long i = 0; i < m_MusSize; ++i)
        m_pMusList[i].Free();
    std::free(m_pSndList);
    std::free(m_pMusList);
    m_pSndList = nullptr;
    m_pMusList = nullptr;
    m_SndSize = m_MusSize = 0;
    m_CurrMusic = nullptr;
}

bool cSoundManager::Init(int freq)
{
    if (m_Init)
        return false;
    // The chunk size scales with the rate: at twice SOUND_BASE_FREQ it is twice SOUND_BASE_CHUNK
    // samples.
    int Chunk = static_cast<int>(static_cast<float>(freq) / SOUND_BASE_FREQ * SOUND_BASE_CHUNK);
    if (Mix_OpenAudio(freq, AUDIO_S16LSB, 2, Chunk) != 0)
    {
        g_Logger << "Error: " << SDL_GetError() << "\n";
        return false;
    }
    // Stores the count actually allocated, which PlayWav uses as its channel bound.
    m_NumChannels = Mix_AllocateChannels(SOUND_START_CHANNELS);
    m_Init = true;
    return true;
}

long cSoundManager::LoadWav(const char* Filename)
{
    if (!m_Init || !Filename)
        return -1;
    long Cached = FindByName(m_pSndList, m_SndSize, Filename);
    if (Cached >= 0)
        return Cached;

    std::string Path = SoundPath(Filename);
    // The 1 makes the loader close the file stream itself.
    Mix_Chunk* pChunk = Mix_LoadWAV_RW(SDL_RWFromFile(Path.c_str(), "rb"), 1);
    if (!pChunk)
    {
        g_Logger << "Error: " << SDL_GetError() << "\n" << "Unable to load " << Path << "\n";
        return -1;
    }
    sSndElement* pEntry = AppendNamed(m_pSndList, m_SndSize, Filename);
    if (!pEntry)
    {
        Mix_FreeChunk(pChunk);
        return -1;
    }
    pEntry->Sound = pChunk;
    // The new entry is always last.
    return m_SndSize - 1;
}

void cSoundManager::PlayWav(const char* WaveFile, int Volume, Uint8 Pan_Left, Uint8 Pan_Right)
{
    if (!m_Init)
        return;
    long Index = LoadWav(WaveFile);
    if (Index < 0)
        return;

    // With 8 channels all playing, Channel reaches 8 and 9 are requested; if the mixer still
    // reports 8, the sound is dropped.
    int Channel = 0;
    while (Channel < m_NumChannels && Mix_Playing(Channel))
        ++Channel;
    if (Channel == m_NumChannels)
        m_NumChannels = Mix_AllocateChannels(m_NumChannels + 1);
    if (Channel >= m_NumChannels)
        return;

    // Master volume 64 and Volume 128, with a maximum of 128, give a channel volume of 64.
    Mix_Volume(Channel, m_SoundVolume * Volume / SOUND_MAX_VOLUME);
    Mix_SetPanning(Channel, Pan_Left, Pan_Right);
    Mix_PlayChannelTimed(Channel, m_pSndList[Index].Sound, 0, -1);
}

int cSoundManager::SoundVolume(int Vol)
{
    // A negative Vol only queries; larger values are clamped to SOUND_MAX_VOLUME.
    if (Vol >= 0)
        m_SoundVolume = Vol > SOUND_MAX_VOLUME ? SOUND_MAX_VOLUME : Vol;
    return m_SoundVolume;
}

int cSoundManager::MusicVolume(int Vol)
{
    if (!m_Init)
        return 0;
    return Mix_VolumeMusic(Vol);
}

Mix_Music* cSoundManager::LoadMusic(const char* Filename)
{
    if (!m_Init || !Filename)
        return nullptr;
    long Cached = FindByName(m_pMusList, m_MusSize, Filename);
    if (Cached >= 0)
        return m_pMusList[Cached].Music;

    Mix_Music* pMusic = Mix_LoadMUS(SoundPath(Filename).c_str());
    if (!pMusic)
    {
        g_Logger << "Error: " << SDL_GetError() << "\n";
        return nullptr;
    }
    sMusElement* pEntry = AppendNamed(m_pMusList, m_MusSize, Filename);
    if (!pEntry)
    {
        Mix_FreeMusic(pMusic);
        return nullptr;
    }
    pEntry->Music = pMusic;
    return pMusic;
}

bool cSoundManager::SwapMusic(const char* Filename, int Time)
{
    if (!Filename)
        return false;
    // The current name again is a no-op, even before Init, so the piece is not restarted.
    if (m_File == Filename)
        return true;
    if (!m_Init)
        return false;
    if (MusicPlaying())
        Mix_FadeOutMusic(Time);
    m_FadeTime = Time;
    m_File = Filename;
    // Still fading out: the hook reports the end and Update starts the new
    // piece. Nothing (left) playing: start it here, on the main thread.
    if (!MusicPlaying())
        StartNextMusic();
    return true;
}

void cSoundManager::StopMusic()
{
    if (!m_Init)
        return;
    Mix_HaltMusic();
    // Whatever end the hook reported belongs to the music just halted.
    m_MusicEnded = false;
    m_File.clear();
    m_CurrMusic = nullptr;
}

bool cSoundManager::MusicPlaying() const
{
    return m_Init && Mix_PlayingMusic() != 0;
}

void cSoundManager::MusicFinished()
{
    // This runs on the audio thread and only stores a flag; loading and starting the next piece
    // happen in Update.
    cSoundManager* pManager = pThis;
    if (pManager)
        pManager->m_MusicEnded = true;
}

void cSoundManager::Update()
{
    // exchange reads and clears in one step, so an end reported in between is not lost.
    if (m_MusicEnded.exchange(false))
        StartNextMusic();
}

void cSoundManager::StartNextMusic()
{
    if (m_File.empty() || !m_Init)
        return;
    // StopMusic clears m_File and any stale end flag, so the name is kept aside and restored.
    std::string File = m_File;
    StopMusic();
    m_File = File;
    m_CurrMusic = LoadMusic(m_File.c_str());
    if (!m_CurrMusic)
        return;
    // Every piece loops forever; one that ends anyway starts again.
    if (Mix_FadeInMusic(m_CurrMusic, -1, m_FadeTime) != 0)
        g_Logger << "Error: " << SDL_GetError() << "\n";
}

int cSoundManager::GetMemUsage()
{
    // A rough estimate: 40 for the manager, 8 per entry, name bytes plus terminator, 16 plus
    // sample bytes per chunk, 4 per music piece.
    int Size = 40;
    for (long i = 0; i < m_SndSize; ++i)
    {
        const sSndElement& e = m_pSndList[i];
        Size += 8;
        if (e.Filename)
            Size += static_cast<int>(std::strlen(e.Filename)) + 1;
        if (e.Sound)
            Size += 16 + static_cast<int>(e.Sound->alen);
    }
    for (long i = 0; i < m_MusSize; ++i)
    {
        const sMusElement& e = m_pMusList[i];
        Size += 8;
        if (e.Filename)
            Size += static_cast<int>(std::strlen(e.Filename)) + 1;
        if (e.Music)
            Size += 4;
    }
    return Size + static_cast<int>(m_File.size());
}
