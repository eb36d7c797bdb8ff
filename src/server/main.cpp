#include <malloc.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "App.h"
#include "framework/Logger.h"

namespace
{
// Memory arenas the allocator may make. By default every thread that
// allocates gets one of its own, up to eight a core, and each keeps up to
// its trim threshold after its thread has ended, which malloc_trim does not
// give back: with a peer thread for each player that stayed megabytes above
// the start after they left. The other threads allocate little (received
// messages) beside the main one, and the messages the main thread makes
// are freed by them in its arena anyway, so one arena costs little waiting.
constexpr int MALLOC_ARENAS = 1;

// The end-of-run pause waits for a key only when someone at a terminal can
// press one, and never for a server started in the background.
void Pause(bool Daemon)
{
    if (Daemon || !isatty(STDIN_FILENO))
        return;
    std::cout << "Press Enter to continue...\n" << std::flush;
    std::string Line;
    std::getline(std::cin, Line);
}
}  // namespace

int main(int argc, char** argv)
{
    bool Daemon = false;
    bool Failed = false;
    // Before any thread starts, so that every thread keeps to the limit.
    mallopt(M_ARENA_MAX, MALLOC_ARENAS);
    // Names, chat and settings reach the log from players and administrators.
    g_Logger.SetBlankControls(true);
    {
        cApp App("Tavrune Server");
        App.SetAppPath(argv[0]);
        if (!App.SetArg(argc, argv))
            return 0;
        for (int i = 0; i < argc; ++i)
            if (std::string(argv[i]) == "-d")
                Daemon = true;
        g_Logger.OpenLoggFile();
        g_Logger << "Tavrune dedicated server starting.\n";
        g_Logger << "Initializing server...\n";
        App.GameLoop(false, true);
        // A server that never came up tells whatever started it.
        Failed = App.InitFailed();
        Pause(Daemon);
    }
    return Failed ? 1 : 0;
}
