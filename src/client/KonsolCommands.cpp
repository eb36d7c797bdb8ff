// Commands typed into the client's console.
#include "App.h"

void cApp::KonsolCommand(long, const std::string&)
{
}
