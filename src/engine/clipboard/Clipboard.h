#ifndef TV_CLIPBOARD_CLIPBOARD_H
#define TV_CLIPBOARD_CLIPBOARD_H

#include <SDL/SDL.h>

// The client's clipboard on X11: the data live in the root window's
// CUT_BUFFER0 and the client owns the PRIMARY selection while its data are
// the latest. Data carry a 32-bit type code; text is "TEXT" read as a
// big-endian number.
constexpr int SCRAP_TEXT = ('T' << 24) | ('E' << 16) | ('X' << 8) | 'T';
// How long get_scrap waits for another selection owner to answer; an owner
// that never does must not freeze the client.
constexpr Uint32 SCRAP_WAIT_MS = 1000;
// Most bytes get_scrap reads from a property; pastes go into short text
// fields, and another program's selection may be of any size.
constexpr long SCRAP_MAX_BYTES = 64 * 1024;

// Hooks into SDL's window-manager events and installs clipboard_filter.
// 0 on success; -1 (with SDL's error text set) without SDL window-manager
// information or when the window system is not X11. Main thread, after the
// window is open.
int init_scrap();
// Publishes srclen bytes of src as type and claims the PRIMARY selection.
// Main thread.
void put_scrap(int type, int srclen, const char* src);
// Fetches data of type: *dst is reallocated (realloc) to *dstlen bytes and
// filled; *dstlen is 0 and *dst untouched when there are none. The caller
// passes *dst null or a malloc'd buffer and frees the result. Main thread.
void get_scrap(int type, int* dstlen, char** dst);
// True when another window owns the PRIMARY selection. Main thread.
int lost_scrap();
// SDL's event filter: answers other X clients that ask for our data. Runs
// wherever SDL filters events (its event thread when it has one); drops
// nothing, always 1.
int clipboard_filter(const SDL_Event* event);

#endif
