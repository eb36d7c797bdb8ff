#include <memory>

#include "App.h"
#include "CommandQueue.h"
#include "framework/Logger.h"

namespace
{
// Whether the console thread may still touch the application after a read
// returns. The thread blocks in its read and is never joined, so it can
// outlive the application; this flag outlives both.
std::atomic<bool> s_ConsoleMayRun{false};
}  // namespace

void cApp::ReleaseConsole()
{
    s_ConsoleMayRun = false;
}

int cApp::CmdThread(void* data)
{
    cApp* pApp = static_cast<cApp*>(data);
    s_ConsoleMayRun = true;
    pApp->ReadCommands(stdin);
    return 0;
}

void cApp::ReadCommands(std::FILE* pInput)
{
    m_CommandStatus = 1;
    m_CommandStarted = true;
    std::string Line;
    while (m_Running)
    {
        // At the end of input the console is gone for good: stop reading
        // instead of queueing empty lines, and let the server run on.
        if (!ReadInputLine(pInput, Line))
            break;
        if (!s_ConsoleMayRun && pInput == stdin)
            return;
        std::unique_ptr<sCommand> pCommand(GetInput(Line.c_str()));
        g_CommandList.Push(*pCommand);
        SDL_Delay(CONSOLE_IDLE_MS);
    }
    if (pInput == stdin && !s_ConsoleMayRun)
        return;
    m_CommandStatus = 0;
}

bool cApp::ExecuteCommands()
{
    sCommand Command;
    while (g_CommandList.Pop(Command))
    {
        switch (Command.Type)
        {
        case COMMAND_TYPE_QUIT:
            return false;
        case COMMAND_TYPE_INVALID:
            g_Logger << "Invalid command!\n";
            break;
        default:
            // The other console commands come with the console's own code.
            break;
        }
    }
    return true;
}
