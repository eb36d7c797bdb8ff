// A main for a libFuzzer target in builds without libFuzzer, so that the
// test suite runs it briefly: every file of the directories named on the
// command line is run once (the kept corpus and the inputs that once
// crashed), then, for -seconds=N (default 10), mutations of them from a
// fixed seed: bytes changed, inserted, removed, runs copied from another
// input. A fault aborts the program as it would under libFuzzer, and the
// input that ran is written to "crash-input" in the working directory.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);

namespace
{
// Longest mutated input: the targets read a few hundred steps at most.
constexpr size_t LONGEST_INPUT = 4096;

std::vector<std::string> Files(const std::string& Dir)
{
    std::vector<std::string> Names;
    if (DIR* d = opendir(Dir.c_str()))
    {
        while (dirent* e = readdir(d))
        {
            const std::string Path = Dir + "/" + e->d_name;
            struct stat st;
            if (e->d_name[0] != '.' && stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                Names.push_back(Path);
        }
        closedir(d);
    }
    return Names;
}

// The input running now, for the fault handlers.
const std::string* g_pRunning = nullptr;

void SaveRunning()
{
    if (!g_pRunning)
        return;
    const int Fd = open("crash-input", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (Fd >= 0)
    {
        ssize_t Written = write(Fd, g_pRunning->data(), g_pRunning->size());
        (void)Written;
        close(Fd);
        static const char Note[] = "the input is kept in crash-input\n";
        Written = write(2, Note, sizeof Note - 1);
    }
    g_pRunning = nullptr;
}

void OnSignal(int Signal)
{
    SaveRunning();
    std::signal(Signal, SIG_DFL);
    std::raise(Signal);
}

void Run(const std::string& Input)
{
    g_pRunning = &Input;
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(Input.data()), Input.size());
    g_pRunning = nullptr;
}

std::string Mutate(std::string s, const std::vector<std::string>& Pool, std::mt19937& Rng)
{
    const int Changes = 1 + static_cast<int>(Rng() % 8);
    for (int c = 0; c < Changes; ++c)
    {
        const size_t At = s.empty() ? 0 : Rng() % s.size();
        switch (Rng() % 5)
        {
        case 0:
            if (!s.empty())
                s[At] = static_cast<char>(Rng());
            break;
        case 1: s.insert(At, 1, static_cast<char>(Rng())); break;
        case 2:
            if (!s.empty())
                s.erase(At, 1 + Rng() % 4);
            break;
        case 3:
            if (!s.empty())
                s[At] = static_cast<char>(s[At] ^ (1u << (Rng() % 8)));
            break;
        default:
        {
            const std::string& Other = Pool[Rng() % Pool.size()];
            if (Other.empty())
                break;
            const size_t From = Rng() % Other.size();
            s.insert(At, Other.substr(From, 1 + Rng() % 32));
            break;
        }
        }
    }
    if (s.size() > LONGEST_INPUT)
        s.resize(LONGEST_INPUT);
    return s;
}
}  // namespace

// The sanitizers' report ends the program without a signal; they call this
// first when it is there.
extern "C" void __sanitizer_set_death_callback(void (*)(void)) __attribute__((weak));

int main(int argc, char** argv)
{
    std::signal(SIGABRT, OnSignal);
    std::signal(SIGSEGV, OnSignal);
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(SaveRunning);
    double Seconds = 10.0;
    std::vector<std::string> Pool;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp(argv[i], "-seconds=", 9) == 0)
        {
            Seconds = std::atof(argv[i] + 9);
            continue;
        }
        for (const std::string& Path : Files(argv[i]))
        {
            std::ifstream In(Path, std::ios::binary);
            Pool.emplace_back(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
            Run(Pool.back());
        }
    }
    std::printf("%zu kept inputs run\n", Pool.size());
    if (Pool.empty())
        Pool.emplace_back();
    std::mt19937 Rng(20261216);
    const auto End = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
    long Runs = 0;
    while (std::chrono::steady_clock::now() < End)
    {
        std::string Input = Mutate(Pool[Rng() % Pool.size()], Pool, Rng);
        Run(Input);
        ++Runs;
        // Inputs that ran become material for the next ones.
        if (Runs % 16 == 0 && Pool.size() < 4096)
            Pool.push_back(std::move(Input));
    }
    std::printf("%ld mutated inputs run in %.0f s\n", Runs, Seconds);
    return 0;
}
