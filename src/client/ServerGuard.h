// What the client does with malformed input from its server: log lines
// kept to a few a second, whatever the server sends, and a server that
// keeps sending malformed messages dropped. Main thread only.
#ifndef TV_CLIENT_SERVERGUARD_H
#define TV_CLIENT_SERVERGUARD_H

#include <SDL/SDL.h>

#include "framework/RateWindow.h"

// Log lines about the server's input allowed per window; the rest are
// counted and reported in one line when the next window opens, so that a
// flood cannot fill the disk.
constexpr Uint32 SERVER_LOG_LINES = 10;
constexpr Uint32 SERVER_LOG_WINDOW_MS = 1000;
// Malformed messages tolerated within one window. A sound server sends
// none; this many in a few seconds is a broken or hostile one.
constexpr Uint32 SERVER_MALFORMED_LIMIT = 50;
constexpr Uint32 SERVER_MALFORMED_WINDOW_MS = 5000;

class cServerGuard
{
public:
    // Whether a log line about the server's input may be written at Now.
    // Suppressed receives how many were held back in the window that just
    // closed (0 mostly): the caller says so before its own line.
    bool MayLog(Uint32 Now, Uint32& Suppressed);
    // Counts one malformed message at Now; true exactly when this one
    // reaches the limit and the server is to be dropped.
    bool NoteMalformed(Uint32 Now);

private:
    cRateWindow m_Log{SERVER_LOG_LINES, SERVER_LOG_WINDOW_MS};
    cRateWindow m_Malformed{SERVER_MALFORMED_LIMIT, SERVER_MALFORMED_WINDOW_MS};
};

#endif
