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
    // Callbacks of the message transport (cNetwork). Threads: the main
    // thread runs GameLoop; the transport has a listening thread (server),
    // one peer thread per connected slot and one UDP thread. The transport
    // holds none of its own locks while it calls any of these, so a callback
    // may call SendData, Disconnect and IsConnected; Listen, Connect, Resize,
    // StopListen and deleting the transport wait for its threads and belong
    // to the main thread, never to a callback on a network thread. Callbacks
    // on different threads run at the same time as each other and as the
    // frame: the program guards the data they share with its own lock.

    // Slot Index is linked. Server: on the listening thread, once the
    // newcomer's UDP link is up and Ready is queued; the listening thread
    // admits nobody else until it returns. Client: Index 0, on the peer
    // thread when Ready arrives; that thread reads and writes nothing for the
    // link meanwhile (a blocking SendData from here is written at once).
    virtual void Connected(int Index);
    // Slot Index is gone; once per connection, and never before that
    // connection's Connected has returned (a drop meanwhile is reported right
    // after it, on the same thread). A newcomer dropped during its set-up is
    // reported without a Connected. On the thread that drops the slot: the
    // main thread (Disconnect, Resize, Connect, deleting the transport), the
    // slot's peer thread when the link breaks, a write fails or the peer
    // floods its receive queue, the listening thread when a newcomer does not
    // answer the UDP set-up in time, or any thread whose SendData finds the
    // slot's send queue full.
    virtual void Disconnect(int Index);
    // Server, on the listening thread: a connection arrived and no slot is
    // free. pSocket is the accepted cSocket, open during the call and closed
    // after it.
    virtual void ServerFull(void* pSocket);
    // One received message. Index >= 0, pIP null: a queued message of that
    // slot, on the thread that calls ProcessMsgQueue (the main thread's
    // frame); with ProcessWhenRecieved(true), on the slot's peer thread (TCP)
    // or the UDP thread (datagrams) as it arrives. A peer that sends during
    // its set-up may have messages delivered before its Connected. Index -1:
    // a datagram from a sender without a slot, on the UDP thread, which reads
    // nothing else until it returns; pIP is the sender's IPaddress, valid
    // during the call only. False refuses the message (logged and dropped).
    virtual bool ProcessMessage(cSerializer& Data, Uint16 Header, int Index, void* pIP);

    // Stores the program path and moves the working directory one level up.
    void SetAppPath(const char* Path);
    // The client resolves its program directory first (see ClientAppDir).
    void UseClientPathRules(bool Client) { m_ClientPathRules = Client; }
    // The directory the client changes to before going one level up.
    static std::string ClientAppDir(const char* Path);

    void GameLoop(bool PollEvents, bool SDL_Time);
    // The last GameLoop ended because Init failed (the program's exit
    // status says so).
    bool InitFailed() const { return m_InitFailed; }
    void SetFPS(int FPS);
    Uint32 GetFPS() const { return m_FPS; }
    Uint32 GetFrameTime() const { return m_FrameTime; }
    const std::string& GetTitle() const { return m_Title; }

    // Seams for the loop's clock, sleep and event source, so its timing
    // rules can be checked without real time passing.
    void SetLoopHooks(std::function<Uint32()> Now, std::function<void(Uint32)> Delay,
                      std::function<int(SDL_Event*)> Poll);

protected:
    bool SetupSDL(sResolution* pRes, Uint32 sdlflags, Uint32 winflags);

    // Every field below belongs to the main thread: the constructor, SetAppPath,
    // SetupSDL, GameLoop and the getters run there and nowhere else.
private:
    bool m_bInitialized = false;
    bool m_InitFailed = false;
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
