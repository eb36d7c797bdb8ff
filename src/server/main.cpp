#include <unistd.h>

#include <iostream>
#include <string>

#include "App.h"
#include "framework/Logger.h"

namespace
{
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
        Pause(Daemon);
    }
    return 0;
}
