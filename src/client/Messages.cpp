// Messages from the server.
#include "App.h"

bool cApp::ProcessMessage(cSerializer&, Uint16, int, void*)
{
    return true;
}
