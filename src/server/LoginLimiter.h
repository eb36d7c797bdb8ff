#ifndef TV_SERVER_LOGINLIMITER_H
#define TV_SERVER_LOGINLIMITER_H

#include <SDL/SDL.h>

#include <iterator>
#include <map>
#include <string>

// Wrong administrator passwords an address may try before it has to wait:
// a mistyped password or two costs nothing.
constexpr int LOGIN_FREE_TRIES = 3;
// Each wrong try beyond the free ones makes the address wait this much
// longer before its next try is looked at: about 20 tries in the first
// minute, ever fewer after.
constexpr Uint32 LOGIN_DELAY_STEP_MS = 500;
// The longest wait, so that the legitimate administrator is never locked
// out for long.
constexpr Uint32 LOGIN_DELAY_MAX_MS = 30000;
// An address whose last wrong try is this old starts again from nothing.
constexpr Uint32 LOGIN_FORGET_MS = 600000;
// Addresses remembered at once; beyond that the stalest is forgotten, so
// the table stays small whatever connects.
constexpr size_t LOGIN_MAX_ADDRESSES = 1024;

// The count of wrong administrator passwords and the wait that grows with
// it belong to the address a try comes from, not to its connection, so
// reconnecting gains nothing. Used by the main thread under the world lock.
class cLoginLimiter
{
public:
    // True when a password from Address may be checked at Now. Otherwise
    // WaitMs is what is left of the wait, and Report is true for the first
    // try refused in this wait (the only one worth a log line).
    bool MayTry(const std::string& Address, Uint32 Now, Uint32& WaitMs, bool& Report)
    {
        WaitMs = 0;
        Report = false;
        auto It = Find(Address, Now);
        if (It == m_Addresses.end())
            return true;
        sRecord& Record = It->second;
        const Uint32 Waited = Now - Record.LastFailure;
        if (Waited >= Record.Delay)
            return true;
        WaitMs = Record.Delay - Waited;
        Report = !Record.Reported;
        Record.Reported = true;
        return false;
    }

    // A wrong password from Address at Now; the number of wrong tries it
    // has made.
    int Failed(const std::string& Address, Uint32 Now)
    {
        auto It = Find(Address, Now);
        if (It == m_Addresses.end())
        {
            MakeRoom(Now);
            It = m_Addresses.emplace(Address, sRecord()).first;
        }
        sRecord& Record = It->second;
        ++Record.Failures;
        Record.LastFailure = Now;
        Record.Reported = false;
        const Uint32 Beyond = static_cast<Uint32>(Record.Failures > LOGIN_FREE_TRIES ? Record.Failures - LOGIN_FREE_TRIES : 0);
        Record.Delay = Beyond >= LOGIN_DELAY_MAX_MS / LOGIN_DELAY_STEP_MS ? LOGIN_DELAY_MAX_MS
                                                                         : Beyond * LOGIN_DELAY_STEP_MS;
        return Record.Failures;
    }

    // The right password from Address: its count starts again.
    void Succeeded(const std::string& Address) { m_Addresses.erase(Address); }

    size_t Size() const { return m_Addresses.size(); }

private:
    struct sRecord
    {
        int Failures = 0;
        Uint32 LastFailure = 0;
        Uint32 Delay = 0;       // ms after LastFailure before the next try
        bool Reported = false;  // a refused try of this wait was reported
    };
    using tTable = std::map<std::string, sRecord>;

    // The record of Address, dropping it when it is old enough to forget.
    tTable::iterator Find(const std::string& Address, Uint32 Now)
    {
        auto It = m_Addresses.find(Address);
        if (It != m_Addresses.end() && Now - It->second.LastFailure >= LOGIN_FORGET_MS)
        {
            m_Addresses.erase(It);
            return m_Addresses.end();
        }
        return It;
    }

    void MakeRoom(Uint32 Now)
    {
        if (m_Addresses.size() < LOGIN_MAX_ADDRESSES)
            return;
        for (auto It = m_Addresses.begin(); It != m_Addresses.end();)
            It = Now - It->second.LastFailure >= LOGIN_FORGET_MS ? m_Addresses.erase(It) : std::next(It);
        if (m_Addresses.size() < LOGIN_MAX_ADDRESSES)
            return;
        auto Stalest = m_Addresses.begin();
        for (auto It = m_Addresses.begin(); It != m_Addresses.end(); ++It)
            if (Now - It->second.LastFailure > Now - Stalest->second.LastFailure)
                Stalest = It;
        m_Addresses.erase(Stalest);
    }

    tTable m_Addresses;
};

#endif
