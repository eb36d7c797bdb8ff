// Pieces of the connection sequence that need no running client: the
// address rule and the status texts of the connection screen.
#ifndef TV_CLIENT_CONNECTION_H
#define TV_CLIENT_CONNECTION_H

#include <SDL/SDL.h>

#include <string>

// The user-event code with which a network thread hands a lost link to the
// main thread.
constexpr int CLIENT_EVENT_LINK_LOST = 1;

struct sServerAddress
{
    std::string Host;
    Uint16 Port = 0;
};

// "host:port" split at the first ':'; the port is atoi of the rest, kept to
// 16 bits (0 when it is no number), and the default port without a ':'.
sServerAddress ParseServerAddress(const std::string& Text);

// The connection screen's text for a CONNECTION_STATUS; empty for states
// that show none.
std::string ConnectionStatusText(short State, const std::string& KickReason);

#endif
