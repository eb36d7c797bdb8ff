// Pieces of the connection sequence that need no running client: the
// address rule and the status texts of the connection screen.
#ifndef TV_CLIENT_CONNECTION_H
#define TV_CLIENT_CONNECTION_H

#include <SDL/SDL.h>

#include <atomic>
#include <string>

#include "network/Socket.h"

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

// One attempt to connect, shared by the main thread and the thread that
// makes the TCP connection. The thread touches nothing else, so an attempt
// that the user abandoned may end whenever the system lets it, long after
// the client moved on or quit; its connection is then closed with it.
struct sConnectAttempt
{
    sServerAddress Address;       // set before the thread starts
    cSocket Socket{Proto_TCP};    // the connection; the main thread's once Done is set
    std::atomic<bool> Made{false};
    std::atomic<bool> Done{false}; // set last by the thread
};

// The connection screen's text for a CONNECTION_STATUS; empty for states
// that show none.
std::string ConnectionStatusText(short State, const std::string& KickReason);

#endif
