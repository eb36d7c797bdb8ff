// A script load in a process of its own, as the server and the client load
// a script from their list: ZOLTC::LoadScript reads the file, compiles a
// .zss source and makes its image; the image is then released and the
// process ends.
//
//   load_script <file>   one load; exit status 0 when the image was made
//   load_script --serve  for each path read from standard input, one load
//                        in a child forked for it, answered on standard
//                        output as "<wall s> <cpu s> <minor faults> <status>"
//
// The server loads nothing itself: each child starts from the same fresh
// process, so it pays for fresh memory and every first use as a program
// started for the load does, without the start-up of the shared libraries
// (some 40 of them, SDL's), which would bury a small load's cost in noise.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "zoltc/ScriptList.h"

namespace
{
bool Load(const std::string& Path)
{
    const size_t Slash = Path.rfind('/');
    const std::string Dir = Slash == std::string::npos ? "" : Path.substr(0, Slash + 1);
    const std::string Name = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
    std::unique_ptr<ZOLT::cScript> pScript(ZOLTC::LoadScript(Name.c_str(), Dir));
    return pScript != nullptr;
}

double Seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

int Serve()
{
    std::string Path;
    while (std::getline(std::cin, Path))
    {
        const auto Start = std::chrono::steady_clock::now();
        const pid_t Child = fork();
        if (Child < 0)
            return 1;
        if (Child == 0)
            _exit(Load(Path) ? 0 : 1); // _exit: the server's output is flushed and not the child's to write

        int Status = 0;
        rusage Usage;
        if (wait4(Child, &Status, 0, &Usage) != Child)
            return 1;
        const double Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        std::printf("%.9f %.9f %ld %d\n", Wall, Seconds(Usage.ru_utime) + Seconds(Usage.ru_stime), Usage.ru_minflt,
                    WIFEXITED(Status) ? WEXITSTATUS(Status) : 255);
        std::fflush(stdout);
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--serve") == 0)
        return Serve();
    if (argc != 2)
        return 2;
    return Load(argv[1]) ? 0 : 1;
}
