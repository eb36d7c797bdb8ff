#ifndef TV_FRAMEWORK_APPLICATION_H
#define TV_FRAMEWORK_APPLICATION_H

#include <SDL/SDL.h>

#include <functional>
#include <string>

#include "Geometry.h"

class cSerializer;

// Base of each program's application object: SDL set-up, working
// directory, frame cap and the main loop, plus the callbacks through which
// the message transport reaches the program.
class cApplication
{
public:
    cApplication(const char* Title, const char* Icon);
    virtual ~cApplication();

protected:
    virtual bool InputEvent(const SDL_Event& Event);
    virtual bool Init();
    virtual bool Frame(float Elapsed);
    virtual void Shutdown();

public:
    virtual void Connected(int Index);
    virtual void Disconnect(int Index);
    virtual void ServerFull(void* pSocket);
    virtual bool ProcessMessage(cSerializer& Data, Uint16 Header, int Index, void* pIP);

    // Stores the program path and moves the working directory one level up.
    void SetAppPath(const char* Path);
    // The client resolves its program directory first (see ClientAppDir).
    void UseClientPathRules(bool Client) { m_ClientPathRules = Client; }
    // The directory the client changes to before going one level up.
    static std::string ClientAppDir(const char* Path);

    void GameLoop(bool PollEvents, bool SDL_Time);
    void SetFPS(int FPS);
    Uint32 GetFPS() const { return m_FPS; }
    Uint32 GetFrameTime() const { return m_FrameTime; }
    const std::string& GetTitle() const { return m_Title; }
    const std::string& GetAppPath() const { return m_AppPath; }

    // Seams for the loop's clock, sleep and event source, so its timing
    // rules can be checked without real time passing.
    void SetLoopHooks(std::function<Uint32()> Now, std::function<void(Uint32)> Delay,
                      std::function<int(SDL_Event*)> Poll);

protected:
    bool SetupSDL(sResolution* pRes, Uint32 sdlflags, Uint32 winflags);

private:
    bool m_bInitialized = false;
    Uint32 m_FrameTime = 0;  // ms between frames; 0 = no cap
    Uint32 m_FPS = 0;  // frames of the last measured second
    bool m_Multithread = false;
    std::string m_AppPath;
    std::string m_Title;
    std::string m_Icon;
    bool m_ClientPathRules = false;

    std::function<Uint32()> m_Now;
    std::function<void(Uint32)> m_Delay;
    std::function<int(SDL_Event*)> m_Poll;

protected:
    SDL_Surface* m_pScreen = nullptr;
    bool m_Restart = false;  // set by a derived class to run the loop again
};

#endif
