/*
 * Runs the client with log lines on standard output; the inner block ends cApp before main
 * returns.
 */
#include <iostream>

#include "App.h"
#include "framework/Logger.h"

int main(int argc, char** argv)
{
    g_Logger.AddStream(std::cout);
    {
        cApp App("Tavrune", "graphics/icon.png");
        App.SetAppPath(argc > 0 ? argv[0] : nullptr);
        App.SetArg(argc, argv);
        App.Run();
    }
    return 0;
}
