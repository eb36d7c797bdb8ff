#ifndef TV_SERVER_JOIN_H
#define TV_SERVER_JOIN_H

#include <SDL/SDL.h>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "AnnounceLimiter.h"
#include "FloodLimit.h"
#include "network/Network.h"

// Player slots: slot i belongs to peer slot i, and the transport has no
// more peers than this.
constexpr int MAX_PLAYER_SLOTS = NET_MAX_PEERS;
// Chat and command lines one player may send: a burst of a few, then a
// steady rate that nobody types faster, so that no player's lines can crowd
// out what the others receive.
constexpr double CHAT_LINES_PER_SECOND = 2.0;
constexpr double CHAT_LINE_BURST = 8.0;
// Team choices one player may make: each kills and respawns the character
// and is told to everyone, many times the size of the request.
constexpr double TEAM_CHANGES_PER_SECOND = 1.0;
constexpr double TEAM_CHANGE_BURST = 3.0;
// Name changes one player may make: each is told to everyone, and nobody
// renames faster than this.
constexpr double NAME_CHANGES_PER_SECOND = 1.0;
constexpr double NAME_CHANGE_BURST = 5.0;
// Weapon selections one player may make: each is told to everyone. The
// burst covers a respawn's weapons, each of which the client selects as it
// is equipped, and a quick turn of the wheel.
constexpr double SELECTIONS_PER_SECOND = 10.0;
constexpr double SELECTION_BURST = 20.0;
// A peer that has not asked to join (Msg_Join) this long after its link
// became ready is dropped: until then it holds a slot for nothing.
constexpr Uint32 JOIN_TIMEOUT_MS = 10000;

// A connection's arrival (Connect) or departure as the transport reported
// it, waiting for the main thread.
struct sLinkEvent
{
    bool Connect = false;
    int Slot = 0;
    Uint32 Connection = 0;  // the transport's connection, for an arrival
    Uint32 Source = 0;      // the peer's IPv4 address, for an arrival
};

// What the server keeps of each slot's present connection.
struct sLink
{
    bool Announced = false;    // its Connected has been handled
    Uint32 Generation = 0;     // bumped by each arrival and departure
    Uint32 LinkTime = 0;       // GetTime of the arrival
    Uint32 Source = 0;         // the peer's IPv4 address: its lines' source, even after it left
    bool JoinStarted = false;  // its first Msg_Join came
    // Its join reached the arrival's announcement: only such a player's
    // departure is told to everyone.
    bool Joined = false;
    // Its join has sent it every entity: only from then on may it get
    // state updates, which name entities by identifier.
    bool InWorld = false;
    // Its name has been told to everyone. Until then even a name equal to
    // the slot's last player's is told: who came meanwhile never heard it.
    bool NameTold = false;
    cFloodLimit Talk{CHAT_LINES_PER_SECOND, CHAT_LINE_BURST};
    cFloodLimit TeamChanges{TEAM_CHANGES_PER_SECOND, TEAM_CHANGE_BURST};
    cFloodLimit NameChanges{NAME_CHANGES_PER_SECOND, NAME_CHANGE_BURST};
    cFloodLimit Selections{SELECTIONS_PER_SECOND, SELECTION_BURST};
};

// The bookkeeping around joining and leaving: the transport's reports of
// arrivals and departures, queued by its threads for the main thread; the
// record of each slot's present connection; and the join threads, counted
// so that the shutdown can stop them and wait for them.
class cJoin
{
public:
    // Any thread: queues an arrival or departure of slot Slot; a slot
    // beyond the table is ignored.
    void Queue(bool Connect, int Slot, Uint32 Connection = 0, Uint32 Source = 0);
    // Takes the oldest queued event; false when none waits.
    bool Next(sLinkEvent& Event);

    // The record of slot Slot (0 to MAX_PLAYER_SLOTS - 1); world lock.
    sLink& Link(int Slot) { return m_Link[static_cast<size_t>(Slot)]; }
    const sLink& Link(int Slot) const { return m_Link[static_cast<size_t>(Slot)]; }
    // A new connection from Source on Slot at Now: a fresh record of a new
    // generation.
    void Arrived(int Slot, Uint32 Now, Uint32 Source);
    // Slot's connection went: its record ends the generation.
    void Left(int Slot);
    // One more arrival or departure from Source may be told to everyone
    // at Now (the address's allowance); world lock.
    bool MayAnnounce(Uint32 Source, Uint32 Now) { return m_Announcements.Take(Source, Now); }
    // Slot's join has sent it every entity: it may get state updates.
    bool InWorld(int Slot) const { return Slot >= 0 && Slot < MAX_PLAYER_SLOTS && Link(Slot).InWorld; }

    // The thread that handles the events at once when it drops a peer
    // itself; set by Init.
    void SetMainThread(Uint32 ThreadID) { m_MainThread = ThreadID; }
    bool OnMainThread() const { return SDL_ThreadID() == m_MainThread; }

    // Runs Body on a join thread of its own that nothing waits for but
    // StopThreads; false (with the reason in Why) when none could start.
    bool StartThread(std::function<void()> Body, std::string& Why);
    // Join threads are to stop at their next step (shutdown).
    bool Stopping() const { return m_Stop; }
    // Join threads that have not ended.
    int Threads() const { return m_Threads; }
    // Stops the join threads at their next step and waits until they ended.
    void StopThreads();

private:
    std::array<sLink, MAX_PLAYER_SLOTS> m_Link;  // world lock
    cAnnounceLimiter m_Announcements;            // world lock
    std::mutex m_EventMutex;                     // guards m_Events
    std::deque<sLinkEvent> m_Events;
    std::atomic<int> m_Threads{0};
    std::atomic<bool> m_Stop{false};
    Uint32 m_MainThread = 0;  // SDL_ThreadID of the main thread
};

#endif
