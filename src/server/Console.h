#ifndef TV_SERVER_CONSOLE_H
#define TV_SERVER_CONSOLE_H

#include <SDL/SDL.h>
#include <SDL/SDL_thread.h>

#include <atomic>
#include <cstdio>

// The console thread's pause between two lines.
constexpr Uint32 CONSOLE_IDLE_MS = 10;

// The reading side of the server console: the console thread's loop, which
// parses each typed line into the command queue, and the wake-up through
// which the shutdown ends it even while the console is left open.
class cConsole
{
public:
    // Running and Status are the application's: the thread reads while
    // Running is set and reports its start and end through Status (1 while
    // it runs, 0 after, negative when it could not start).
    cConsole(const std::atomic<bool>& Running, std::atomic<Sint8>& Status) : m_Running(Running), m_Status(Status) {}
    ~cConsole() { Close(); }
    cConsole(const cConsole&) = delete;
    cConsole& operator=(const cConsole&) = delete;

    // Opens the wake-up pipe; before the thread starts. False when it
    // cannot be opened.
    bool Open();
    // The console thread's loop over one input; ends at the end of input
    // or at the shutdown. It reads pInput's descriptor itself, so the stream
    // must hold no input read ahead.
    void Read(std::FILE* pInput);
    // Set once the thread has begun: at the end of its input it may have
    // set its status back to 0 before the starter looks.
    bool Started() const { return m_Started; }
    // Wakes the thread pThread (null: none runs) and waits for it to end;
    // after this it touches the application no more. Closes the pipe.
    void Stop(SDL_Thread*& pThread);

private:
    void Close();

    const std::atomic<bool>& m_Running;
    std::atomic<Sint8>& m_Status;
    // The pipe whose write end wakes the thread at the shutdown; opened
    // before the thread starts and closed after it ended (main thread).
    int m_Wake[2] = {-1, -1};
    std::atomic<bool> m_Started{false};
};

#endif
