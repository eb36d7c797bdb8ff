#include "App.h"

// Joining and leaving. Until the join sequence exists a peer that connects
// takes part in nothing.
void cApp::Connected(int) {}
void cApp::Disconnect(int) {}
void cApp::ServerFull(void*) {}

void cApp::Kick(Sint16 Player, const char*)
{
    if (m_pNetwork)
        m_pNetwork->Disconnect(Player);
}

Sint16 cApp::GetPlayerFromName(const char*) { return -1; }

int cApp::PlayersConnected() const
{
    if (!m_pNetwork)
        return 0;
    int n = 0;
    for (int i = 0; i < m_NumClients; ++i)
        if (m_pNetwork->IsConnected(i))
            ++n;
    return n;
}
