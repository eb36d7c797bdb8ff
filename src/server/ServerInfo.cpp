#include "App.h"

// Server information, local-network answers and the master server.
cSerializer cApp::GetRefreshData() const { return cSerializer(); }

bool cApp::AnswerServerQuery(void*) { return false; }

void cApp::SendMaster()
{
    m_MasterTime = GetTime();
}
