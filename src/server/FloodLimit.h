#ifndef TV_SERVER_FLOODLIMIT_H
#define TV_SERVER_FLOODLIMIT_H

#include <SDL/SDL.h>

#include "framework/RateWindow.h"

// A report of ignored messages goes out at most this often, so that a flood
// writes one log line a second instead of one per message.
constexpr Uint32 FLOOD_REPORT_MS = 1000;

// One player's allowance of one kind of message: a bucket of Burst tokens
// that refills at PerSecond tokens a second; each message takes a token,
// and what finds the bucket empty is to be ignored. Times are GetTime()
// milliseconds; the holder's lock guards it.
class cFloodLimit
{
public:
    cFloodLimit(double PerSecond, double Burst) : m_PerSecond(PerSecond), m_Burst(Burst), m_Tokens(Burst) {}

    // True when one more message may pass at Now (and takes its token);
    // false counts it as ignored.
    bool Take(Uint32 Now)
    {
        if (m_Started)
        {
            const double Refill = static_cast<double>(Now - m_Last) * m_PerSecond / 1000.0;
            m_Tokens = m_Tokens + Refill > m_Burst ? m_Burst : m_Tokens + Refill;
        }
        m_Started = true;
        m_Last = Now;
        if (m_Tokens >= 1.0)
        {
            m_Tokens -= 1.0;
            return true;
        }
        ++m_Ignored;
        return false;
    }

    // The number ignored since the last report when a report is due at
    // Now (the first ignored message's report is due at once); 0 otherwise.
    Uint32 DueReport(Uint32 Now)
    {
        if (m_Ignored == 0)
            return 0;
        m_Reports.Roll(Now);
        if (!m_Reports.Take())
            return 0;
        const Uint32 Count = m_Ignored;
        m_Ignored = 0;
        return Count;
    }

private:
    double m_PerSecond;
    double m_Burst;
    double m_Tokens;
    bool m_Started = false;  // m_Last holds the time of an earlier Take
    Uint32 m_Last = 0;
    Uint32 m_Ignored = 0;  // since the last report
    cRateWindow m_Reports{1, FLOOD_REPORT_MS};
};

#endif
