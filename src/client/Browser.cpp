// The server browser's hooks in the main menu; the browser itself (local
// network query, master-server list) fills them in.
#include "App.h"

void cApp::Refresh(long)
{
}

void cApp::SelectServer(long)
{
}

void cApp::ReadServerAnswer()
{
}
