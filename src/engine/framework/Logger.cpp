/*
 * Implements the program-wide logger. Registered streams receive each write under m_Mutex, while a
 * second lock, m_SourceMutex, keeps the per-address allowances for lines that a peer caused.
 * AdmitFrom and ReportIgnored gather summaries of held-back lines under the source lock and write
 * them with LogLine only after releasing it, so the two locks are never nested.
 */
#include "Logger.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "ControlChars.h"
#include "Util.h"

cLogger g_Logger;

cLogger::~cLogger()
{
    FlushAll();
    std::lock_guard<std::mutex> Lock(m_Mutex);
    m_List.clear();
    if (m_Fout.is_open())
        m_Fout.close();
}

void cLogger::AddStream(std::ostream& Stream)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    // The list holds pointers only, so each registered stream must outlive its registration or be
    // removed with RemoveStream.
    m_List.push_back(&Stream);
}

void cLogger::RemoveStream(std::ostream& Stream)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    Stream.flush();
    m_List.remove(&Stream);
}

void cLogger::PutText(std::ostream& Stream, const char* p, size_t n)
{
    // Line feeds and tabs survive (KeepLayout), and a text without control characters is written
    // straight through with no copy.
    if (m_BlankControls && HasControlChars(p, n, true))
    {
        const std::string Blanked = BlankControlChars(p, n, true);
        Stream.write(Blanked.data(), static_cast<std::streamsize>(Blanked.size()));
    }
    else
        Stream.write(p, static_cast<std::streamsize>(n));
}

void cLogger::AfterValue(bool LineEnded)
{
    if (!LineEnded)
        return;
    for (std::ostream* pStream : m_List)
        pStream->flush();
}

bool cLogger::AdmitFrom(Uint32 Source)
{
    if (Source == 0)
        return true;
    const Uint32 Now = GetTime();
    std::string Summaries;
    bool Admit;
    {
        std::lock_guard<std::mutex> Lock(m_SourceMutex);
        auto It = m_Sources.find(Source);
        // A new address that meets a full table first prunes sources whose second is over, which
        // may free a slot; failing that, it shares m_Others.
        if (It == m_Sources.end() && m_Sources.size() >= LOG_MAX_SOURCES)
            TakeSummaries(Now, Summaries);
        cRateWindow* pSource = &m_Others;
        if (It != m_Sources.end())
            pSource = &It->second;
        else if (m_Sources.size() < LOG_MAX_SOURCES)
        {
            pSource = &m_Sources.emplace(Source, cRateWindow(LOG_LINES_PER_SOURCE, LOG_SOURCE_WINDOW_MS)).first->second;
            // Opens the new source's first second at once, so Over is false and no summary is
            // taken for it.
            pSource->Roll(Now);
        }
        // With a limit of 10, twelve lines in one second pass ten and hold two; the first line
        // after that second ends adds "2 more log lines ignored from" and the address.
        if (pSource->Over(Now))
            Summarise(pSource == &m_Others ? "other sources" : inet_ntoa(Source).c_str(), *pSource, Now, Summaries);
        Admit = pSource->Take();
        if (!Admit)
            m_AnyIgnored = true;
    }
    // Written after the source lock is released, because LogLine takes m_Mutex.
    if (!Summaries.empty())
        LogLine(Summaries);
    return Admit;
}

void cLogger::ReportIgnored()
{
    // The per-frame fast path takes no lock while nothing is held back.
    if (!m_AnyIgnored.load())
        return;
    std::string Summaries;
    {
        std::lock_guard<std::mutex> Lock(m_SourceMutex);
        TakeSummaries(GetTime(), Summaries);
    }
    if (!Summaries.empty())
        LogLine(Summaries);
}

void cLogger::TakeSummaries(Uint32 Now, std::string& Out)
{
    bool Pending = false;
    for (auto It = m_Sources.begin(); It != m_Sources.end();)
    {
        cRateWindow& Source = It->second;
        if (Source.Over(Now))
        {
            Summarise(inet_ntoa(It->first).c_str(), Source, Now, Out);
            It = m_Sources.erase(It);
            continue;
        }
        Pending = Pending || Source.Held() > 0;
        ++It;
    }
    if (m_Others.Over(Now))
        Summarise("other sources", m_Others, Now, Out);
    // The flag stays set only while an open second still holds ignored lines; m_Others is rolled
    // but never erased.
    m_AnyIgnored = Pending || m_Others.Held() > 0;
}

void cLogger::Summarise(const char* From, cRateWindow& Source, Uint32 Now, std::string& Out)
{
    if (const Uint32 Ignored = Source.Roll(Now))
        Out += std::to_string(Ignored) + " more log lines ignored from " + From + "\n";
}

void cLogger::FlushAll()
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    for (std::ostream* pStream : m_List)
        pStream->flush();
}

std::string cLogger::GetDate() const
{
    time_t Now = time(nullptr);
    struct tm Local;
    // Uses the reentrant localtime_r, which fills a caller-owned struct.
    localtime_r(&Now, &Local);
    char Text[64];
    snprintf(Text, sizeof(Text), "%04d-%02d-%02d %02d.%02d.%02d", Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday,
             Local.tm_hour, Local.tm_min, Local.tm_sec);
    return Text;
}

void cLogger::OpenLoggFile()
{
    // The time uses dots rather than colons so that it can stand in a file name; a second file
    // opened in the same second truncates the first.
    std::string Name = GetDate() + ".log";
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_Fout.open(Name.c_str(), std::ios::out | std::ios::trunc);
    }
    // AddStream takes m_Mutex itself, so it is called only after the lock above is released.
    AddStream(m_Fout);
    LogLine("Logfile ", Name, " created\n");
}

void TvAssertFail(const char* Expr, const char* File, int Line)
{
    // Writes straight to stderr rather than through the logger, which may itself be the object
    // that failed.
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", Expr, File, Line);
    std::fflush(stderr);
    // The logger may be the very object whose construction failed.
    if (cLogger* pLogger = cLogger::GetSingletonPointer())
        pLogger->FlushAll();
    std::abort();
}
