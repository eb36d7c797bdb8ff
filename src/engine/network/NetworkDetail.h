#ifndef TV_NETWORK_NETWORKDETAIL_H
#define TV_NETWORK_NETWORKDETAIL_H

// Helpers shared by the transport's source files; not part of its interface.

#include <string>

#include "framework/Logger.h"

namespace NetDetail
{
// WriteFrame's answer for a datagram above the UDP frame limit.
constexpr int NET_UDP_TOO_LONG = -100;

inline std::string ClientText(int i)
{
    return std::string("Client #") + std::to_string(i);
}

// One insertion per line, so lines of different threads never mix.
inline void LogLine(const std::string& Text)
{
    g_Logger << Text;
}
}  // namespace NetDetail

#endif
