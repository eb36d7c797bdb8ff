#ifndef TV_TESTS_LOGCAPTURE_H
#define TV_TESTS_LOGCAPTURE_H

#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

#include "framework/Logger.h"

// What the logger wrote since the last Clear(). The program's other threads
// (the browser's refresh, the transport's) log while a test reads, and the
// logger's lock does not cover a reader: the text has a lock of its own.
class cLogCaptureBuf : public std::streambuf
{
public:
    std::string Text()
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        return m_Text;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_Text.clear();
    }

protected:
    int overflow(int c) override
    {
        if (c != traits_type::eof())
        {
            std::lock_guard<std::mutex> Lock(m_Mutex);
            m_Text.push_back(static_cast<char>(c));
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_Text.append(s, static_cast<size_t>(n));
        return n;
    }

private:
    std::mutex m_Mutex;  // guards m_Text
    std::string m_Text;
};

// Registered once per test program; never destroyed, as the logger still
// flushes its streams when it goes.
inline cLogCaptureBuf& CapturedLog()
{
    struct sSink
    {
        cLogCaptureBuf Buf;
        std::ostream Stream{&Buf};
    };
    static sSink* pSink = [] {
        auto* p = new sSink;
        g_Logger.AddStream(p->Stream);
        return p;
    }();
    return pSink->Buf;
}

inline void ClearLog()
{
    CapturedLog().Clear();
}

inline std::string LogText()
{
    return CapturedLog().Text();
}

#endif
