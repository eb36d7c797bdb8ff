/*
 * Makes a fresh directory under /tmp when constructed and deletes it with everything inside when
 * destroyed; files in it are written, read and tested by name relative to it.
 */
#ifndef TV_TESTS_SCRATCHDIR_H
#define TV_TESTS_SCRATCHDIR_H

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// A temporary directory for one test, removed with everything in it.
class cScratchDir
{
public:
    cScratchDir()
    {
        char Templ[] = "/tmp/tvtestXXXXXX";
        // mkdtemp fills in the six X's in place; on failure m_Path stays empty, so Ok() is false.
        if (mkdtemp(Templ))
            m_Path = Templ;
    }
    ~cScratchDir()
    {
        if (!m_Path.empty())
            std::system(("rm -rf '" + m_Path + "'").c_str());
    }
    // Each copy's destructor would remove the same directory, so copying is forbidden.
    cScratchDir(const cScratchDir&) = delete;
    cScratchDir& operator=(const cScratchDir&) = delete;

    bool Ok() const { return !m_Path.empty(); }
    // The directory, without a trailing '/'.
    const std::string& Path() const { return m_Path; }
    std::string operator/(const std::string& Name) const { return m_Path + "/" + Name; }

    // Replaces any file of that name; a failed write is not reported.
    void Write(const std::string& Name, const std::string& Text) const
    {
        std::ofstream Out(*this / Name, std::ios::binary);
        Out << Text;
    }
    std::string Read(const std::string& Name) const
    {
        // A missing or unreadable file reads as empty.
        std::ifstream In(*this / Name, std::ios::binary);
        std::stringstream s;
        s << In.rdbuf();
        return s.str();
    }
    bool Exists(const std::string& Name) const { return access((*this / Name).c_str(), F_OK) == 0; }

private:
    std::string m_Path;
};

#endif
