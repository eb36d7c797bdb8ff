#ifndef TV_NETWORK_NETWORKDETAIL_H
#define TV_NETWORK_NETWORKDETAIL_H

// Helpers shared by the transport's source files; not part of its interface.

namespace NetDetail
{
// WriteFrame's answer for a datagram above the UDP frame limit.
constexpr int NET_UDP_TOO_LONG = -100;
}  // namespace NetDetail

#endif
