#ifndef TV_TESTS_SUPPORT_XVFB_H
#define TV_TESTS_SUPPORT_XVFB_H

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL/SDL.h>

#include <cstdlib>
#include <string>

// Milliseconds to wait for Xvfb to announce its display.
constexpr int XVFB_START_MS = 15000;

// One Xvfb per test program, on a display number it picks itself, killed
// when the program ends. It must not reset when the last window closes:
// a test opening the next window would find no server for a moment.
class cXvfb
{
public:
    // True when DISPLAY names a private server started here.
    static bool Ensure()
    {
        static cXvfb Server;
        return Server.m_Pid > 0;
    }
    ~cXvfb()
    {
        if (m_Pid > 0)
        {
            kill(m_Pid, SIGTERM);
            waitpid(m_Pid, nullptr, 0);
        }
    }

private:
    cXvfb()
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("SDL_VIDEODRIVER", "x11", 1); // no fallback to a text-terminal driver
        std::string Path = FindProgram("Xvfb");
        if (Path.empty())
            return;
        int Fd[2];
        if (pipe(Fd) != 0)
            return;
        pid_t Pid = fork();
        if (Pid == 0)
        {
            close(Fd[0]);
            std::string DisplayFd = std::to_string(Fd[1]);
            execl(Path.c_str(), "Xvfb", "-displayfd", DisplayFd.c_str(), "-screen", "0", "1024x768x24",
                  "+extension", "GLX", "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(Fd[1]);
        if (Pid < 0)
        {
            close(Fd[0]);
            return;
        }
        m_Pid = Pid;
        std::string Number;
        pollfd p = {Fd[0], POLLIN, 0};
        while (poll(&p, 1, XVFB_START_MS) > 0)
        {
            char c;
            if (read(Fd[0], &c, 1) != 1 || c == '\n')
                break;
            Number += c;
        }
        close(Fd[0]);
        if (Number.empty())
        {
            kill(m_Pid, SIGTERM);
            waitpid(m_Pid, nullptr, 0);
            m_Pid = -1;
            return;
        }
        setenv("DISPLAY", (":" + Number).c_str(), 1);
    }

    static std::string FindProgram(const char* Name)
    {
        const char* Env = std::getenv("PATH");
        std::string PathList = Env ? Env : "/usr/bin:/bin";
        size_t Start = 0;
        while (Start <= PathList.size())
        {
            size_t End = PathList.find(':', Start);
            if (End == std::string::npos)
                End = PathList.size();
            std::string Candidate = PathList.substr(Start, End - Start) + "/" + Name;
            if (access(Candidate.c_str(), X_OK) == 0)
                return Candidate;
            Start = End + 1;
        }
        return std::string();
    }

    pid_t m_Pid = -1;
};

// Opens (or reopens) a w x h x 32 window in one back end, asking OpenGL
// for 8 bits a channel and double buffering; null on failure. SDL's video
// stays up for the rest of the program, as in the client: closing the X
// connection would unload Mesa's driver with its allocations, which leak
// checkers could then no longer name.
inline SDL_Surface* OpenWindow(int w, int h, bool UseGL)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) < 0)
        return nullptr;
    if (UseGL)
    {
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    }
    return SDL_SetVideoMode(w, h, 32, UseGL ? SDL_OPENGL : SDL_SWSURFACE);
}

#endif
