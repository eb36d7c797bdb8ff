#include "Logger.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>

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
    m_List.push_back(&Stream);
}

void cLogger::RemoveStream(std::ostream& Stream)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    Stream.flush();
    m_List.remove(&Stream);
}

void cLogger::AfterValue(bool LineEnded)
{
    if (!LineEnded)
        return;
    for (std::ostream* pStream : m_List)
        if (pStream == &std::cout || pStream == &std::cerr)
            pStream->flush();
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
    localtime_r(&Now, &Local);
    char Text[64];
    snprintf(Text, sizeof(Text), "%04d-%02d-%02d %02d.%02d.%02d", Local.tm_year + 1900, Local.tm_mon + 1,
             Local.tm_mday, Local.tm_hour, Local.tm_min, Local.tm_sec);
    return Text;
}

void cLogger::OpenLoggFile()
{
    std::string Name = GetDate() + ".log";
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_Fout.open(Name.c_str(), std::ios::out | std::ios::trunc);
    }
    AddStream(m_Fout);
    LogLine("Logfile ", Name, " created\n");
}

void TvAssertFail(const char* Expr, const char* File, int Line)
{
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", Expr, File, Line);
    std::fflush(stderr);
    // The logger may be the very object whose construction failed.
    if (cLogger* pLogger = cLogger::GetSingletonPointer())
        pLogger->FlushAll();
    std::abort();
}
