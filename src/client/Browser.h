// The server browser's pieces that need no application: the query's
// broadcast address, the reading of a local-network answer and of the
// master server's list.
#ifndef TV_CLIENT_BROWSER_H
#define TV_CLIENT_BROWSER_H

#include <SDL/SDL.h>
#include <SDL/SDL_net.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "network/Socket.h"

// The UDP port servers hear the local-network query on.
constexpr Uint16 SERVER_QUERY_PORT = 31337;
// The master server's TCP port.
constexpr Uint16 MASTER_SERVER_PORT = 17788;
// The environment variable that names the master server's host; the server
// reads the same one. Empty or unset: no master server.
constexpr const char* MASTER_HOST_VARIABLE = "TAVRUNE_MASTER_HOST";
// A text of the master list longer than this is refused: names and hosts
// are short, and a hostile listing must not make the client hold much.
constexpr int MASTER_MAX_TEXT = 4096;
// At most this many entries of a master list are read, whatever its count.
constexpr int MASTER_MAX_ENTRIES = 1024;
// Rows one refresh takes from local-network answers: a flood of answers
// must not grow the list without end.
constexpr int MAX_ANSWER_ROWS = 256;
// The largest local-network answer read.
constexpr int MAX_ANSWER_BYTES = 4096;

// The broadcast address of an IPv4 address by its class; both in host order.
Uint32 ClassBroadcast(Uint32 Address);

// Local answers refused in one refresh that are logged; a flood of them
// must not flood the log.
constexpr int MAX_LOGGED_REFUSALS = 4;

// Whether a server's player count and slot count can be shown: both
// within 0..slots.
bool PlayerCountsFit(long Players, long Slots);

// A local-network answer from From (network order, as SDL_net gives it) as
// a row of the server list, its texts on one line each; false for a
// datagram that is not a whole Msg_Refresh answer, and for one whose
// player counts do not fit, which pRefusal, when given, then describes.
bool AnswerRow(const char* Data, int Len, const IPaddress& From, std::vector<std::string>& Row,
               std::string* pRefusal = nullptr);

// Reads a master list from Socket, handing each entry's row (texts on one
// line each) to Add, which returns false to stop. An entry whose player
// counts do not fit is skipped and counted in *pRefused. Stops at the
// first field that does not arrive whole; returns the rows handed over.
int ReadMasterList(cSocket& Socket, const std::atomic<bool>* pKeepGoing,
                   const std::function<bool(const std::vector<std::string>&)>& Add, int* pRefused = nullptr);

#endif
