#include "ServerGuard.h"

bool cServerGuard::MayLog(Uint32 Now, Uint32& Suppressed)
{
    Suppressed = 0;
    // Unsigned difference: the clock may wrap.
    if (!m_LogOpen || Now - m_LogStart >= SERVER_LOG_WINDOW_MS)
    {
        Suppressed = m_Held;
        m_LogOpen = true;
        m_LogStart = Now;
        m_Logged = 0;
        m_Held = 0;
    }
    if (m_Logged < SERVER_LOG_LINES)
    {
        ++m_Logged;
        return true;
    }
    ++m_Held;
    return false;
}

bool cServerGuard::NoteMalformed(Uint32 Now)
{
    if (!m_BadOpen || Now - m_BadStart >= SERVER_MALFORMED_WINDOW_MS)
    {
        m_BadOpen = true;
        m_BadStart = Now;
        m_Bad = 0;
    }
    return ++m_Bad == SERVER_MALFORMED_LIMIT;
}
