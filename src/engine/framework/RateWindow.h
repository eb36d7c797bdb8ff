#ifndef TV_FRAMEWORK_RATEWINDOW_H
#define TV_FRAMEWORK_RATEWINDOW_H

#include <SDL/SDL.h>

// A fixed-window allowance: at most Limit events pass in each window of
// WindowMs milliseconds, and those beyond it are counted as held back. A
// window opens at the first event after the last one ended. Times are
// GetTime() milliseconds and may wrap. The holder's lock guards it.
class cRateWindow
{
public:
    cRateWindow(Uint32 Limit, Uint32 WindowMs) : m_Limit(Limit), m_WindowMs(WindowMs) {}

    // No window is open at Now: none was, or the last one has ended.
    bool Over(Uint32 Now) const { return !m_Open || Now - m_Start >= m_WindowMs; }
    // Opens a new window at Now when the last one is over, and returns how
    // many events that one held back; 0 when it is still open.
    Uint32 Roll(Uint32 Now)
    {
        if (!Over(Now))
            return 0;
        const Uint32 Held = m_Held;
        m_Open = true;
        m_Start = Now;
        m_Passed = 0;
        m_Held = 0;
        return Held;
    }
    // Counts one event in the open window: true when it is within the
    // limit, false when it is held back.
    bool Take()
    {
        if (m_Passed < m_Limit)
        {
            ++m_Passed;
            return true;
        }
        ++m_Held;
        return false;
    }
    // The events of the open window that passed, and that were held back.
    Uint32 Passed() const { return m_Passed; }
    Uint32 Held() const { return m_Held; }

private:
    Uint32 m_Limit;
    Uint32 m_WindowMs;
    bool m_Open = false;
    Uint32 m_Start = 0;  // GetTime when the open window began
    Uint32 m_Passed = 0;
    Uint32 m_Held = 0;
};

#endif
