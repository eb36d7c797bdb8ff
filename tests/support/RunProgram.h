#ifndef TV_TESTS_SUPPORT_RUNPROGRAM_H
#define TV_TESTS_SUPPORT_RUNPROGRAM_H

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL/SDL.h>

#include <string>
#include <vector>

// A program run to its end with the given input; its standard output, or
// "<timeout>" when it had not ended after five seconds (it is then killed).
// SDL's events are pumped meanwhile in case SDL runs no event thread.
inline std::string RunProgram(const std::vector<std::string>& Args, const std::string& Input)
{
    int In[2], Out[2];
    if (pipe(In) != 0 || pipe(Out) != 0)
        return "<pipe>";
    pid_t Pid = fork();
    if (Pid == 0)
    {
        dup2(In[0], 0);
        dup2(Out[1], 1);
        close(In[1]);
        close(Out[0]);
        std::vector<char*> Argv;
        for (const std::string& a : Args)
            Argv.push_back(const_cast<char*>(a.c_str()));
        Argv.push_back(nullptr);
        execvp(Argv[0], Argv.data());
        _exit(127);
    }
    close(In[0]);
    close(Out[1]);
    if (!Input.empty())
    {
        ssize_t Written = write(In[1], Input.data(), Input.size());
        (void)Written;  // a short write shows in the output checked
    }
    close(In[1]);

    std::string Result;
    bool Ended = false;
    const Uint32 Start = SDL_GetTicks();
    while (SDL_GetTicks() - Start < 5000)
    {
        SDL_PumpEvents();
        pollfd p{Out[0], POLLIN, 0};
        if (poll(&p, 1, 10) > 0)
        {
            char Buf[4096];
            ssize_t n = read(Out[0], Buf, sizeof Buf);
            if (n <= 0)
            {
                Ended = true;
                break;
            }
            Result.append(Buf, static_cast<size_t>(n));
        }
    }
    close(Out[0]);
    if (!Ended)
        kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
    return Ended ? Result : "<timeout>";
}

#endif
