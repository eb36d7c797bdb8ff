#ifndef TV_SERVER_QUERYLIMITER_H
#define TV_SERVER_QUERYLIMITER_H

#include <SDL/SDL.h>

#include <deque>
#include <map>
#include <mutex>

// The answer to a local-network query is about ten times the size of the
// query, and UDP senders can be forged: unlimited answers would let anyone
// flood a third party through the server. Answers are counted over the last
// second, per source address and in all.
constexpr size_t QUERY_ANSWERS_PER_SOURCE = 5;   // a browser asks once per refresh
constexpr size_t QUERY_ANSWERS_IN_ALL = 100;     // every browser of a busy network
constexpr Uint32 QUERY_WINDOW_MS = 1000;

class cQueryLimiter
{
public:
    // True when an answer to Host (IPv4, any byte order) may go out at
    // Now (milliseconds), and counts it; false drops the query.
    bool Allow(Uint32 Host, Uint32 Now)
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        auto Expired = [Now](Uint32 Time) { return Now - Time >= QUERY_WINDOW_MS; };
        while (!m_All.empty() && Expired(m_All.front()))
            m_All.pop_front();
        // Only answered sources are kept, so the map never holds more than
        // QUERY_ANSWERS_IN_ALL of them.
        for (auto It = m_BySource.begin(); It != m_BySource.end();)
        {
            while (!It->second.empty() && Expired(It->second.front()))
                It->second.pop_front();
            It = It->second.empty() ? m_BySource.erase(It) : std::next(It);
        }
        if (m_All.size() >= QUERY_ANSWERS_IN_ALL)
            return false;
        std::deque<Uint32>& Source = m_BySource[Host];
        if (Source.size() >= QUERY_ANSWERS_PER_SOURCE)
            return false;
        Source.push_back(Now);
        m_All.push_back(Now);
        return true;
    }

private:
    std::mutex m_Mutex;  // guards m_All and m_BySource
    std::deque<Uint32> m_All;                         // times of the answers of the last second
    std::map<Uint32, std::deque<Uint32>> m_BySource;  // the same, by source address
};

#endif
