#ifndef TV_FRAMEWORK_LOGGER_H
#define TV_FRAMEWORK_LOGGER_H

#include <cstring>
#include <fstream>
#include <list>
#include <mutex>
#include <ostream>
#include <string>

#include "Singleton.h"

// The one sink of every message of the program: each inserted value goes,
// in order, to every registered stream. No levels, no time stamps.
//
// Threads: every thread writes to g_Logger. One insertion or one LogLine
// call writes all it was given to every stream while holding the logger's
// lock, so nothing of another thread lands inside it. A chain of
// insertions is several calls and may be split between two values by
// another thread; a thread that is not alone writes its lines with LogLine.
class cLogger : public cSingleton<cLogger>
{
public:
    cLogger() = default;
    ~cLogger() override;

    void AddStream(std::ostream& Stream);
    // For a stream that ends before the logger does (zoltc's own log file).
    void RemoveStream(std::ostream& Stream);

    template <class T>
    cLogger& operator<<(const T& Value)
    {
        LogLine(Value);
        return *this;
    }

    // Writes the values one after the other, formatted as insertions are,
    // as one unit that no other thread's output can split: a whole line
    // from any thread. The caller ends the line with "\n".
    template <class... T>
    void LogLine(const T&... Values)
    {
        static_assert(sizeof...(T) > 0, "LogLine needs something to write");
        std::lock_guard<std::mutex> Lock(m_Mutex);
        for (std::ostream* pStream : m_List)
            (*pStream << ... << Values);
        AfterValue(LastEndsLine(Values...));
    }

    // Opens "<date>.log" in the working directory and registers it.
    void OpenLoggFile();
    // Local date and time as YYYY-MM-DD HH.MM.SS.
    std::string GetDate() const;
    // Writes out whatever every stream still buffers (shutdown, assertions).
    void FlushAll();

private:
    template <class T>
    static bool EndsLine(const T&) { return false; }
    static bool EndsLine(const std::string& s) { return !s.empty() && s.back() == '\n'; }
    static bool EndsLine(const char* s) { size_t n = s ? std::strlen(s) : 0; return n && s[n - 1] == '\n'; }
    static bool EndsLine(char* s) { return EndsLine(static_cast<const char*>(s)); }
    template <size_t N>
    static bool EndsLine(const char (&s)[N]) { return EndsLine(static_cast<const char*>(s)); }
    static bool EndsLine(char c) { return c == '\n'; }
    template <class T>
    static bool LastEndsLine(const T& Value) { return EndsLine(Value); }
    template <class T, class... R>
    static bool LastEndsLine(const T&, const R&... Rest) { return LastEndsLine(Rest...); }

    // A complete message goes out to the console at once, so output read
    // through a pipe is not lost when the program dies later.
    void AfterValue(bool LineEnded);

    std::mutex m_Mutex;            // guards m_List, m_Fout and every write
    std::list<std::ostream*> m_List;
    std::ofstream m_Fout;
};

extern cLogger g_Logger;

#endif
