#include <cstdlib>

#include "ServerInfo.h"

#include "App.h"
#include "framework/Logger.h"
#include "framework/Util.h"

// Server information, local-network answers and the master server.

namespace
{
// The master server listens for registrations on this TCP port.
constexpr Uint16 MASTER_PORT = 18877;
// The master server's host is a setting of the machine the server runs on,
// never built in: without it the server is simply not listed.
const char* const MASTER_HOST_VARIABLE = "TAVRUNE_MASTER_HOST";
// The record names no public address: receivers take the one it came from.
const char* const RECORD_ADDRESS = "127.0.0.1";

std::string MasterHost()
{
    const char* pHost = std::getenv(MASTER_HOST_VARIABLE);
    return pHost ? pHost : "";
}
}  // namespace

cSerializer cApp::GetRefreshData() const
{
    return m_ServerInfo.Record(PlayersConnected());
}

void cApp::SendMaster()
{
    m_ServerInfo.SendMaster(GetRefreshData());
}

cSerializer cServerInfo::Record(int Players) const
{
    cSerializer Data;
    Data.Put(m_CVars.GetText("sv_name"));
    Data.Put(std::string(RECORD_ADDRESS));
    Data.Put(static_cast<Sint32>(m_CVars.GetNumber("sv_maxplayers")));
    Data.Put(static_cast<Sint32>(Players));
    Data.Put(static_cast<Uint16>(static_cast<int>(m_CVars.GetNumber("sv_port"))));
    Data.Put(m_CVars.GetText("sv_map"));
    return Data;
}

// Runs on the network's UDP thread.
bool cServerInfo::AnswerQuery(cServerNet* pNet, void* pIP)
{
    if (!pIP || !pNet)
        return false;
    const IPaddress& From = *static_cast<const IPaddress*>(pIP);
    // Dropped without a word: a log line per query would be a flood too.
    if (!m_QueryLimit.Allow(From.host, GetTime()))
        return false;
    // The connected peers below the player limit, counted through the same
    // pointer.
    const int Slots = static_cast<Sint16>(static_cast<int>(m_CVars.GetNumber("sv_maxplayers")));
    int Players = 0;
    for (int i = 0; i < Slots; ++i)
        if (pNet->IsConnected(i))
            ++Players;
    return pNet->SendTo(Record(Players), Msg_Refresh, From);
}

bool cServerInfo::ConnectMaster()
{
    std::lock_guard<std::mutex> Lock(m_MasterMutex);
    m_Master.Close();
    const std::string Host = MasterHost();
    if (Host.empty())
        return false;
    return m_Master.Connect(Host.c_str(), MASTER_PORT) == SUCCESS_CALL;
}

void cServerInfo::CloseMaster()
{
    std::lock_guard<std::mutex> Lock(m_MasterMutex);
    m_Master.Close();
}

void cServerInfo::SendMaster(const cSerializer& Data)
{
    std::lock_guard<std::mutex> Lock(m_MasterMutex);
    m_MasterTime = GetTime();
    // Not looked at: without a connection the update fails silently and
    // the next one tries again on the same socket.
    m_Master.Send(Data, Msg_UpdateServer, nullptr, 0, 0);
}
