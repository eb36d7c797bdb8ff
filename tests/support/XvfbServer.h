#ifndef TV_TESTS_XVFBSERVER_H
#define TV_TESTS_XVFBSERVER_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// A private X server for tests that open windows: Xvfb started directly on
// a free display number and stopped with the object. Sets DISPLAY for the
// process (and the programs it starts).
class cXvfbServer
{
public:
    cXvfbServer() = default;
    ~cXvfbServer() { Stop(); }
    cXvfbServer(const cXvfbServer&) = delete;
    cXvfbServer& operator=(const cXvfbServer&) = delete;

    // True when a program of that name is on PATH.
    static bool OnPath(const std::string& Program)
    {
        const char* pPath = std::getenv("PATH");
        std::string Path = pPath ? pPath : "/usr/bin:/bin";
        size_t Begin = 0;
        while (Begin <= Path.size())
        {
            size_t End = Path.find(':', Begin);
            if (End == std::string::npos)
                End = Path.size();
            std::string File = Path.substr(Begin, End - Begin) + "/" + Program;
            if (access(File.c_str(), X_OK) == 0)
                return true;
            Begin = End + 1;
        }
        return false;
    }

    // Starts the server; false when Xvfb is missing or did not come up.
    bool Start()
    {
        if (!OnPath("Xvfb"))
            return false;
        // Tests running side by side start from different numbers. A number
        // whose lock or socket exists belongs to a running server: even a
        // failing start of a second server there could remove its socket.
        const int First = 100 + static_cast<int>(getpid() % 800);
        for (int Display = First; Display < First + 50; ++Display)
        {
            const std::string N = std::to_string(Display);
            if (access(("/tmp/.X" + N + "-lock").c_str(), F_OK) == 0 ||
                access(("/tmp/.X11-unix/X" + N).c_str(), F_OK) == 0)
                continue;
            if (Launch(Display))
                return true;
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

    const std::string& Name() const { return m_Name; }

private:
    // Xvfb writes its display number to the pipe once it accepts
    // connections; it exits instead when the number is taken. -noreset: SDL
    // opens and closes a probe connection first, and a server resetting
    // after its last client refuses the next one for a moment.
    bool Launch(int Display)
    {
        int Fd[2];
        if (pipe(Fd) != 0)
            return false;
        const std::string Name = ":" + std::to_string(Display);
        pid_t Pid = fork();
        if (Pid < 0)
        {
            close(Fd[0]);
            close(Fd[1]);
            return false;
        }
        if (Pid == 0)
        {
            // A test killed before its clean-up takes its server with it.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(Fd[0]);
            int Null = open("/dev/null", O_RDWR);
            dup2(Null, 0);
            dup2(Null, 1);
            dup2(Null, 2);
            const std::string FdText = std::to_string(Fd[1]);
            execlp("Xvfb", "Xvfb", Name.c_str(), "-displayfd", FdText.c_str(), "-screen", "0", "800x600x24",
                   "-nolisten", "tcp", "-noreset", nullptr);
            _exit(127);
        }
        close(Fd[1]);
        std::string Ready;
        pollfd p{Fd[0], POLLIN, 0};
        while (Ready.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0)
        {
            char c[16];
            ssize_t n = read(Fd[0], c, sizeof c);
            if (n <= 0)
                break;
            Ready.append(c, static_cast<size_t>(n));
        }
        close(Fd[0]);
        m_Pid = Pid;
        if (Ready.find('\n') == std::string::npos)
        {
            Stop();
            return false;
        }
        m_Name = Name;
        setenv("DISPLAY", m_Name.c_str(), 1);
        return true;
    }

    pid_t m_Pid = -1;
    std::string m_Name;
};

#endif
