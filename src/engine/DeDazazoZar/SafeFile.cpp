#include "DeDazazoZar/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace ZOLT
{

int OpenRegularFile(const char* Path, size_t MaxSize, std::string* pWhy)
{
    auto Fail = [pWhy](const std::string& Why) {
        if (pWhy)
            *pWhy = Why;
        return -1;
    };
    if (!Path || !*Path)
        return Fail("no file name");
    // O_NONBLOCK: opening a FIFO with no writer must not wait for one.
    int fd = open(Path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Fail(std::strerror(errno));
    struct stat St;
    if (fstat(fd, &St) != 0 || !S_ISREG(St.st_mode))
    {
        close(fd);
        return Fail("not a regular file");
    }
    if (static_cast<unsigned long long>(St.st_size) > MaxSize)
    {
        close(fd);
        return Fail("longer than " + std::to_string(MaxSize) + " bytes");
    }
    return fd;
}

bool ReadRegularFile(const char* Path, size_t MaxSize, std::string& Out, std::string* pWhy)
{
    Out.clear();
    int fd = OpenRegularFile(Path, MaxSize, pWhy);
    if (fd < 0)
        return false;
    bool Ok = true;
    try
    {
        // The text takes the file's size at once and is read in place: a
        // text grown chunk by chunk is copied through fresh memory several
        // times over, and a script's load pays for every fresh page.
        struct stat St;
        if (fstat(fd, &St) == 0 && St.st_size > 0 && static_cast<unsigned long long>(St.st_size) <= MaxSize)
        {
            Out.resize(static_cast<size_t>(St.st_size));
            size_t Have = 0;
            while (Ok && Have < Out.size())
            {
                const ssize_t n = read(fd, &Out[Have], Out.size() - Have);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                {
                    if (pWhy)
                        *pWhy = std::strerror(errno);
                    Ok = false;
                }
                if (n <= 0)
                    break;
                Have += static_cast<size_t>(n);
            }
            // A file that shrank meanwhile ends where its reading did.
            Out.resize(Have);
        }
        // Read one byte past the cap: a file that grew meanwhile is refused
        // instead of being read without end.
        char Chunk[65536];
        while (Ok)
        {
            ssize_t n = read(fd, Chunk, sizeof(Chunk));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
            {
                if (pWhy)
                    *pWhy = std::strerror(errno);
                Ok = false;
                break;
            }
            if (n == 0)
                break;
            if (Out.size() + static_cast<size_t>(n) > MaxSize)
            {
                if (pWhy)
                    *pWhy = "longer than " + std::to_string(MaxSize) + " bytes";
                Ok = false;
                break;
            }
            Out.append(Chunk, static_cast<size_t>(n));
        }
    }
    catch (const std::bad_alloc&)
    {
        if (pWhy)
            *pWhy = "out of memory";
        Ok = false;
    }
    close(fd);
    if (!Ok)
        std::string().swap(Out);
    return Ok;
}

} // namespace ZOLT
