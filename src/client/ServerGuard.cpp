#include "ServerGuard.h"

bool cServerGuard::MayLog(Uint32 Now, Uint32& Suppressed)
{
    Suppressed = m_Log.Roll(Now);
    return m_Log.Take();
}

bool cServerGuard::NoteMalformed(Uint32 Now)
{
    m_Malformed.Roll(Now);
    // The ones beyond the limit are held back: only the one that reaches
    // it answers true.
    return m_Malformed.Take() && m_Malformed.Passed() == SERVER_MALFORMED_LIMIT;
}
