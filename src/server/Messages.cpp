#include "App.h"

// Handling of the clients' messages; until it exists a peer takes part in
// nothing.
bool cApp::ProcessMessage(cSerializer&, Uint16 Header, int Index, void* pIP)
{
    if (Index < 0 && Header == Msg_Refresh)
        AnswerServerQuery(pIP);
    return true;
}
