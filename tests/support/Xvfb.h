#ifndef TV_TESTS_SUPPORT_XVFB_H
#define TV_TESTS_SUPPORT_XVFB_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Milliseconds to wait for one Xvfb to accept connections.
constexpr int XVFB_START_MS = 15000;
// Display numbers tried, from a start that depends on the process id: CTest
// runs many test processes at once, and each wants a server of its own.
constexpr int XVFB_FIRST_DISPLAY = 100;
constexpr int XVFB_DISPLAY_SPAN = 800;
constexpr int XVFB_TRIES = 60;
// Where the claim files live; they stay (empty) for later runs.
constexpr const char* XVFB_CLAIM_DIR = "/tmp/.tavrune-xvfb";

// One private X server per test process, started on first use and stopped
// when the process ends (or dies: the server gets SIGTERM with it).
//
// The display number is claimed before Xvfb runs: an flock on a file of our
// own per number (held for the process's life, dropped by the kernel when
// it dies) keeps our concurrent starts apart, and a number whose X lock or
// socket exists is skipped, because even a failing second server on a
// taken number may remove the running one's socket. Xvfb's own -displayfd
// search is not used for the same reason. -noreset: SDL opens and closes a
// probe connection first, and a server resetting after its last client
// refuses the next one for a moment.
class cXvfb
{
public:
    // True when DISPLAY names a running private server. Also sets the SDL
    // drivers: X11 video without a fallback to a text terminal, dummy audio.
    static bool Ensure()
    {
        static cXvfb Server;
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        if (Server.m_Pid <= 0)
            return false;
        setenv("DISPLAY", Server.m_Name.c_str(), 1);
        return true;
    }
    // ":N" of the running server; empty before Ensure or when it failed.
    static std::string Name() { return Ensure() ? std::getenv("DISPLAY") : std::string(); }

    // True when a program of that name is on PATH.
    static bool OnPath(const std::string& Program)
    {
        const char* Env = std::getenv("PATH");
        const std::string PathList = Env ? Env : "/usr/bin:/bin";
        size_t Start = 0;
        while (Start <= PathList.size())
        {
            size_t End = PathList.find(':', Start);
            if (End == std::string::npos)
                End = PathList.size();
            if (access((PathList.substr(Start, End - Start) + "/" + Program).c_str(), X_OK) == 0)
                return true;
            Start = End + 1;
        }
        return false;
    }

    cXvfb(const cXvfb&) = delete;
    cXvfb& operator=(const cXvfb&) = delete;
    ~cXvfb()
    {
        Stop();
        if (m_ClaimFd >= 0)
            close(m_ClaimFd);
    }

private:
    cXvfb()
    {
        if (!OnPath("Xvfb"))
            return;
        const int First = static_cast<int>(getpid() % XVFB_DISPLAY_SPAN);
        for (int i = 0; i < XVFB_TRIES && m_Pid <= 0; ++i)
        {
            const int Display = XVFB_FIRST_DISPLAY + (First + i) % XVFB_DISPLAY_SPAN;
            if (Claim(Display) && !Launch(Display))
            {
                close(m_ClaimFd);
                m_ClaimFd = -1;
            }
        }
    }

    // Ours alone among test processes, and no X server's lock or socket.
    bool Claim(int Display)
    {
        const std::string N = std::to_string(Display);
        mkdir(XVFB_CLAIM_DIR, 0777); // already there, most times
        const std::string Own = std::string(XVFB_CLAIM_DIR) + "/" + N + ".lock";
        int Fd = open(Own.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (Fd < 0)
            return false;
        if (flock(Fd, LOCK_EX | LOCK_NB) != 0 || access(("/tmp/.X" + N + "-lock").c_str(), F_OK) == 0 ||
            access(("/tmp/.X11-unix/X" + N).c_str(), F_OK) == 0)
        {
            close(Fd);
            return false;
        }
        m_ClaimFd = Fd;
        return true;
    }

    bool Launch(int Display)
    {
        int Fd[2];
        if (pipe(Fd) != 0)
            return false;
        const std::string Name = ":" + std::to_string(Display);
        const pid_t Parent = getpid();
        pid_t Pid = fork();
        if (Pid < 0)
        {
            close(Fd[0]);
            close(Fd[1]);
            return false;
        }
        if (Pid == 0)
        {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != Parent)
                _exit(127); // the test died before the line above
            close(Fd[0]);
            int Null = open("/dev/null", O_RDWR);
            dup2(Null, 0);
            dup2(Null, 1);
            dup2(Null, 2);
            const std::string FdText = std::to_string(Fd[1]);
            execlp("Xvfb", "Xvfb", Name.c_str(), "-displayfd", FdText.c_str(), "-screen", "0", "1024x768x24",
                   "+extension", "GLX", "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(Fd[1]);
        m_Pid = Pid;
        // Xvfb writes the number and a line break once it takes clients, and
        // exits instead when it cannot have the number.
        std::string Ready;
        pollfd p{Fd[0], POLLIN, 0};
        while (Ready.find('\n') == std::string::npos && poll(&p, 1, XVFB_START_MS) > 0)
        {
            char c[16];
            ssize_t n = read(Fd[0], c, sizeof c);
            if (n <= 0)
                break;
            Ready.append(c, static_cast<size_t>(n));
        }
        close(Fd[0]);
        if (Ready.find('\n') == std::string::npos || !Accepts(Display))
        {
            Stop();
            return false;
        }
        m_Name = Name;
        return true;
    }

    // The server's socket takes a connection.
    static bool Accepts(int Display)
    {
        const std::string Path = "/tmp/.X11-unix/X" + std::to_string(Display);
        for (int Try = 0; Try < 100; ++Try)
        {
            int Fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un Addr{};
            Addr.sun_family = AF_UNIX;
            std::snprintf(Addr.sun_path, sizeof Addr.sun_path, "%s", Path.c_str());
            const bool Up = Fd >= 0 && connect(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) == 0;
            if (Fd >= 0)
                close(Fd);
            if (Up)
                return true;
            usleep(50000);
        }
        return false;
    }

    void Stop()
    {
        if (m_Pid <= 0)
            return;
        kill(m_Pid, SIGTERM);
        waitpid(m_Pid, nullptr, 0);
        m_Pid = -1;
    }

    pid_t m_Pid = -1;
    int m_ClaimFd = -1; // flock on our claim file while the server runs
    std::string m_Name;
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
