#include "Recipes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Records which generator version made the files in a data directory.
constexpr const char* STAMP = ".genassets";
// Files are made on a few threads; the machine is shared with builds.
constexpr unsigned MAX_THREADS = 4;

bool Exists(const std::string& Path)
{
    struct stat St;
    return stat(Path.c_str(), &St) == 0;
}

void MakeParents(const std::string& Path)
{
    for (size_t p = Path.find('/', 1); p != std::string::npos; p = Path.find('/', p + 1))
        mkdir(Path.substr(0, p).c_str(), 0755);
}

int StampVersion(const std::string& Dir)
{
    std::ifstream In(Dir + "/" + STAMP);
    int v = -1;
    In >> v;
    return In ? v : -1;
}
}  // namespace

// genassets [--list | --sprites] [--force] [data directory]: draws the client's pictures
// and synthesises its sounds and music into the data directory (the one
// above this program's own by default). Files that exist are kept unless
// they were made by an older generator or --force is given. --list prints
// the files it makes, one a line, and writes nothing; --sprites prints the
// frame layout of every animation picture, for the client's scripts.
int main(int argc, char** argv)
{
    std::string Dir = "..";
    bool List = false, Force = false, Layouts = false;
    for (int i = 1; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--list"))
            List = true;
        else if (!std::strcmp(argv[i], "--sprites"))
            Layouts = true;
        else if (!std::strcmp(argv[i], "--force"))
            Force = true;
        else
            Dir = argv[i];
    }
    if (Layouts)
    {
        for (const auto& l : gen::SpriteLayouts())
            std::printf("%s\n", l.c_str());
        return 0;
    }
    const std::vector<gen::sAsset> All = gen::Manifest(Dir);
    if (List)
    {
        for (const auto& a : All)
            std::printf("%s\n", a.Path.c_str());
        return 0;
    }
    Force = Force || StampVersion(Dir) != gen::ASSET_VERSION;
    std::vector<const gen::sAsset*> Todo;
    size_t Made = 0;
    for (const auto& a : All)
        if (a.Always || Force || !Exists(Dir + "/" + a.Path))
        {
            Todo.push_back(&a);
            Made += !a.Always;
        }
    if (Made)
        std::printf("genassets: making %zu files in %s\n", Made, Dir.c_str());
    std::atomic<size_t> Next{0};
    std::atomic<int> Failed{0};
    std::mutex Out;
    auto Work = [&] {
        for (size_t i; (i = Next++) < Todo.size();)
        {
            const std::string Path = Dir + "/" + Todo[i]->Path;
            MakeParents(Path);
            // Written under a temporary name, so an interrupted run leaves no
            // half file that a later run would keep; the name keeps its
            // extension, which chooses the format, and the process number,
            // so two builds making the same file do not share one.
            const size_t Slash = Path.rfind('/');
            const std::string Tmp = Path.substr(0, Slash + 1) + ".part-" + std::to_string(getpid()) + "-" + Path.substr(Slash + 1);
            const bool Ok = Todo[i]->Make(Tmp) && std::rename(Tmp.c_str(), Path.c_str()) == 0;
            if (!Ok)
            {
                std::remove(Tmp.c_str());
                ++Failed;
                std::lock_guard<std::mutex> Lock(Out);
                std::fprintf(stderr, "genassets: cannot make %s\n", Path.c_str());
            }
        }
    };
    const unsigned n = std::max(1u, std::min(MAX_THREADS, std::thread::hardware_concurrency()));
    std::vector<std::thread> Threads;
    for (unsigned t = 0; t < n; ++t)
        Threads.emplace_back(Work);
    for (auto& t : Threads)
        t.join();
    if (Failed)
        return 1;
    std::ofstream(Dir + "/" + STAMP) << gen::ASSET_VERSION << "\n";
    return 0;
}
