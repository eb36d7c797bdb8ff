#ifndef TV_TESTS_LOGCAPTURE_H
#define TV_TESTS_LOGCAPTURE_H

#include <sstream>
#include <string>

#include "framework/Logger.h"

// What the logger wrote since the last Clear(). The stream is registered
// once per test program and lives as long as the logger does.
inline std::ostringstream& CapturedLogStream()
{
    static std::ostringstream* pOut = [] {
        auto* p = new std::ostringstream;
        g_Logger.AddStream(*p);
        return p;
    }();
    return *pOut;
}

inline void ClearLog()
{
    CapturedLogStream().str("");
}

inline std::string LogText()
{
    return CapturedLogStream().str();
}

#endif
