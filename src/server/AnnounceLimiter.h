#ifndef TV_SERVER_ANNOUNCELIMITER_H
#define TV_SERVER_ANNOUNCELIMITER_H

#include <SDL/SDL.h>

#include <iterator>
#include <map>

#include "FloodLimit.h"

// Arrivals and departures one address may have told to every player: a
// room of players behind one address all joining, and some coming back,
// then a steady rate that no honest address needs, so that churning
// connections cannot flood everyone's chat and speakers.
constexpr double ANNOUNCEMENTS_PER_SECOND = 0.2;
constexpr double ANNOUNCEMENT_BURST = 10.0;
// An address unheard of this long has its whole allowance back: its record
// may go.
constexpr Uint32 ANNOUNCE_FORGET_MS = static_cast<Uint32>(ANNOUNCEMENT_BURST / ANNOUNCEMENTS_PER_SECOND * 1000.0);
// Addresses counted one by one; beyond them every address shares one
// allowance, so the table stays small and forgetting gains nothing.
constexpr size_t ANNOUNCE_MAX_SOURCES = 256;

// The allowance of announcements of each address. Announcements beyond it
// are not made; what the players' lists show is told apart from them.
// Used by the main thread and the join threads under the world lock.
class cAnnounceLimiter
{
public:
    // True when one more arrival or departure from Source (an IPv4 address;
    // 0, no address known, is not limited) may be told at Now.
    bool Take(Uint32 Source, Uint32 Now)
    {
        if (Source == 0)
            return true;
        auto It = m_Sources.find(Source);
        if (It == m_Sources.end())
        {
            if (m_Sources.size() >= ANNOUNCE_MAX_SOURCES)
                Forget(Now);
            if (m_Sources.size() >= ANNOUNCE_MAX_SOURCES)
                return m_Others.Take(Now);
            It = m_Sources.emplace(Source, sRecord()).first;
        }
        It->second.Last = Now;
        return It->second.Allowance.Take(Now);
    }

    size_t Size() const { return m_Sources.size(); }

private:
    struct sRecord
    {
        cFloodLimit Allowance{ANNOUNCEMENTS_PER_SECOND, ANNOUNCEMENT_BURST};
        Uint32 Last = 0;  // GetTime of its last announcement
    };

    void Forget(Uint32 Now)
    {
        for (auto It = m_Sources.begin(); It != m_Sources.end();)
            It = Now - It->second.Last >= ANNOUNCE_FORGET_MS ? m_Sources.erase(It) : std::next(It);
    }

    std::map<Uint32, sRecord> m_Sources;
    cFloodLimit m_Others{ANNOUNCEMENTS_PER_SECOND, ANNOUNCEMENT_BURST};
};

#endif
