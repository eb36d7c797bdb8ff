#ifndef TV_SERVER_SERVERINFO_H
#define TV_SERVER_SERVERINFO_H

#include <SDL/SDL.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "ServerNet.h"
#include "framework/CVar.h"
#include "framework/Serializer.h"
#include "network/Socket.h"

// The answer to a local-network query is about ten times the size of the
// query, and UDP senders can be forged: unlimited answers would let anyone
// flood a third party through the server. Answers are counted over the last
// second, per source address and in all.
constexpr size_t QUERY_ANSWERS_PER_SOURCE = 5;  // a browser asks once per refresh
constexpr size_t QUERY_ANSWERS_IN_ALL = 100;    // every browser of a busy network
constexpr Uint32 QUERY_WINDOW_MS = 1000;
// A master server that takes not one byte of a waiting update for this
// long is not reading: its link is given up instead of being waited for.
constexpr Uint32 MASTER_STALL_MS = 10000;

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
    std::mutex m_Mutex;                               // guards m_All and m_BySource
    std::deque<Uint32> m_All;                         // times of the answers of the last second
    std::map<Uint32, std::deque<Uint32>> m_BySource;  // the same, by source address
};

// How players find the server: the server-information record, the answers
// to local-network queries and the registration with the master server.
class cServerInfo
{
public:
    // Master and MasterTime are the application's; this object guards them
    // (MasterTime only its stamp: the frame reads it without the lock).
    cServerInfo(const cCVarEngine& CVars, cSocket& Master, std::atomic<Uint32>& MasterTime)
        : m_CVars(CVars), m_Master(Master), m_MasterTime(MasterTime)
    {
    }

    // The server-information record with Players as the player count.
    cSerializer Record(int Players) const;
    // Answers a query from pIP (an IPaddress) through pNet, the transport
    // as the caller read it once; false when nothing was sent.
    bool AnswerQuery(cServerNet* pNet, void* pIP);
    // Connects to the master server; false when no host is set or the
    // connection fails. Logs nothing.
    bool ConnectMaster();
    void CloseMaster();
    // Stamps the master time and writes Record to the master server as far
    // as its link takes it now, never waiting: what it does not take waits
    // for PumpMaster, and while it waits a newer update replaces an older
    // one not yet begun. Without a connection the update fails silently.
    void SendMaster(const cSerializer& Record);
    // Writes on what waits for the master server (each frame); gives the
    // link up, with one log line, once the master has taken nothing for
    // MASTER_STALL_MS. Cheap when nothing waits.
    void PumpMaster();

private:
    // Writes what waits as far as the link takes it (m_MasterMutex held).
    void FlushMaster(Uint32 Now);
    void ForgetPending();

    const cCVarEngine& m_CVars;
    cSocket& m_Master;                  // guarded by m_MasterMutex
    std::atomic<Uint32>& m_MasterTime;  // stamped under m_MasterMutex
    // Updates come from the main thread, join threads and whichever thread
    // reports a leave; none of them ever waits for the master server.
    std::mutex m_MasterMutex;
    int m_MasterFd = -1;             // m_Master's descriptor; m_MasterMutex
    std::vector<char> m_MasterOut;   // unwritten end of the frame begun; m_MasterMutex
    std::vector<char> m_MasterNext;  // the newest update not begun; m_MasterMutex
    Uint32 m_MasterProgress = 0;     // GetTime the link last took bytes or was idle; m_MasterMutex
    std::atomic<bool> m_MasterWaiting{false};  // m_MasterOut or m_MasterNext holds bytes
    cQueryLimiter m_QueryLimit;  // local-network answers; its own lock
};

#endif
