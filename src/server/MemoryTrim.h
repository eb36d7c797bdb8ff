#ifndef TV_SERVER_MEMORYTRIM_H
#define TV_SERVER_MEMORYTRIM_H

#include <SDL/SDL.h>

// How long after the last player left the server hands the allocator's
// spare memory back: later than the leaving peers' threads need to finish
// (their last writes are bounded by a second), so theirs goes back too.
constexpr Uint32 TRIM_DELAY_MS = 2000;

// Gives the memory that the server's busiest moment needed back to the
// system once the server has stayed empty a while. World lock.
class cMemoryTrim
{
public:
    // The last player left at Now.
    void Schedule(Uint32 Now) { m_At = Now + TRIM_DELAY_MS; }
    // Hands the memory back when the trim is due at Now and Empty tells
    // that nobody arrived meanwhile; Empty is asked only then.
    template <class F>
    void Run(Uint32 Now, F Empty)
    {
        if (m_At == 0 || static_cast<Sint32>(Now - m_At) < 0)
            return;
        m_At = 0;
        if (Empty())
            GiveBack();
    }

private:
    static void GiveBack();

    Uint32 m_At = 0;  // when the memory is to be given back (0: not due)
};

#endif
