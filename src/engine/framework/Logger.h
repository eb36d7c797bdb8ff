#ifndef TV_FRAMEWORK_LOGGER_H
#define TV_FRAMEWORK_LOGGER_H

#include <SDL/SDL.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <ostream>
#include <string>

#include "RateWindow.h"
#include "Singleton.h"

// Lines caused by a peer's input (malformed frames, junk datagrams) are
// limited per source address, so that no peer can fill the disk: the first
// LOG_LINES_PER_SOURCE of each second pass, the rest are counted and
// summed up in one line when the second is over.
constexpr Uint32 LOG_LINES_PER_SOURCE = 10;
constexpr Uint32 LOG_SOURCE_WINDOW_MS = 1000;
// Sources counted one by one; beyond them (forged addresses, say) every
// source shares one count, so the table stays small.
constexpr size_t LOG_MAX_SOURCES = 64;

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
            (Put(*pStream, Values), ...);
        AfterValue(LastEndsLine(Values...));
    }

    // From now on every text written has its control characters blanked
    // (line feeds and tabs stay; framework/ControlChars.h), so that no text
    // from a player, an administrator or a script can reach the terminal or
    // the log file as an escape sequence. Set before other threads start.
    void SetBlankControls(bool Blank) { m_BlankControls = Blank; }

    // LogLine for a line that a peer's input caused; Source is its IPv4
    // address (network byte order). Limited per source, see above; 0 (no
    // address known: no peer behind it) is not limited.
    template <class... T>
    void LogFrom(Uint32 Source, const T&... Values)
    {
        if (AdmitFrom(Source))
            LogLine(Values...);
    }
    // Writes the summary of every source whose second is over and whose
    // lines were ignored in it. Called often (each server frame); cheap
    // when nothing was ignored.
    void ReportIgnored();

    // Opens "<date>.log" in the working directory and registers it.
    void OpenLoggFile();
    // Local date and time as YYYY-MM-DD HH.MM.SS.
    std::string GetDate() const;
    // Writes out whatever every stream still buffers (shutdown, assertions).
    void FlushAll();

private:
    // One value to one stream (m_Mutex held): texts through PutText, the
    // rest formatted as the stream does.
    template <class T>
    void Put(std::ostream& Stream, const T& Value)
    {
        Stream << Value;
    }
    void Put(std::ostream& Stream, const std::string& Value) { PutText(Stream, Value.data(), Value.size()); }
    void Put(std::ostream& Stream, const char* Value)
    {
        if (Value)
            PutText(Stream, Value, std::strlen(Value));
    }
    void Put(std::ostream& Stream, char* Value) { Put(Stream, static_cast<const char*>(Value)); }
    template <size_t N>
    void Put(std::ostream& Stream, const char (&Value)[N])
    {
        Put(Stream, static_cast<const char*>(Value));
    }
    void Put(std::ostream& Stream, char Value) { PutText(Stream, &Value, 1); }
    void Put(std::ostream& Stream, unsigned char Value)
    {
        const char c = static_cast<char>(Value);
        PutText(Stream, &c, 1);
    }
    // Blanks control characters when asked; allocates only for a text that
    // holds one.
    void PutText(std::ostream& Stream, const char* p, size_t n);

    template <class T>
    static bool EndsLine(const T&)
    {
        return false;
    }
    static bool EndsLine(const std::string& s) { return !s.empty() && s.back() == '\n'; }
    static bool EndsLine(const char* s)
    {
        size_t n = s ? std::strlen(s) : 0;
        return n && s[n - 1] == '\n';
    }
    static bool EndsLine(char* s) { return EndsLine(static_cast<const char*>(s)); }
    template <size_t N>
    static bool EndsLine(const char (&s)[N])
    {
        return EndsLine(static_cast<const char*>(s));
    }
    static bool EndsLine(char c) { return c == '\n'; }
    template <class T>
    static bool LastEndsLine(const T& Value)
    {
        return EndsLine(Value);
    }
    template <class T, class... R>
    static bool LastEndsLine(const T&, const R&... Rest)
    {
        return LastEndsLine(Rest...);
    }

    // A complete message goes out to every stream at once, so that the log
    // file and output read through a pipe survive a crash or a kill.
    void AfterValue(bool LineEnded);

    // Counts a line from Source; true when it may be written.
    bool AdmitFrom(Uint32 Source);
    // Takes the summaries of the seconds over at Now (m_SourceMutex held)
    // into Out, and forgets sources that were quiet.
    void TakeSummaries(Uint32 Now, std::string& Out);
    // Opens Source's next second at Now, adding the summary of the one
    // that ended to Out when it ignored lines.
    static void Summarise(const char* From, cRateWindow& Source, Uint32 Now, std::string& Out);

    std::mutex m_Mutex;  // guards m_List, m_Fout and every write
    bool m_BlankControls = false;  // set at start-up, before other threads; read under m_Mutex
    std::list<std::ostream*> m_List;
    std::ofstream m_Fout;

    // Guards m_Sources and m_Others; never held while m_Mutex is taken.
    std::mutex m_SourceMutex;
    std::map<Uint32, cRateWindow> m_Sources;                           // each source's current second
    cRateWindow m_Others{LOG_LINES_PER_SOURCE, LOG_SOURCE_WINDOW_MS};  // every source beyond LOG_MAX_SOURCES
    std::atomic<bool> m_AnyIgnored{false};                             // some second holds ignored lines
};

extern cLogger g_Logger;

#endif
