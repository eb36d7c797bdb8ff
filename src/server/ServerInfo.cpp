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
    ForgetPending();
    m_MasterFd = -1;
    const std::string Host = MasterHost();
    if (Host.empty())
        return false;
    if (m_Master.Connect(Host.c_str(), MASTER_PORT) != SUCCESS_CALL)
        return false;
    m_MasterFd = m_Master.GetTCPDescriptor();
    return true;
}

void cServerInfo::CloseMaster()
{
    std::lock_guard<std::mutex> Lock(m_MasterMutex);
    m_Master.Close();
    ForgetPending();
    m_MasterFd = -1;
}

void cServerInfo::ForgetPending()
{
    m_MasterOut.clear();
    m_MasterNext.clear();
    m_MasterWaiting = false;
}

void cServerInfo::SendMaster(const cSerializer& Data)
{
    std::lock_guard<std::mutex> Lock(m_MasterMutex);
    const Uint32 Now = GetTime();
    m_MasterTime = Now;
    if (!m_Master.GetTCPSocket())
        return;  // fails silently, as a send without a connection does
    if (m_MasterFd < 0)
    {
        // Where SDL_net hides the descriptor the update can only be sent
        // the blocking way.
        m_Master.Send(Data, Msg_UpdateServer, nullptr, 0, 0);
        return;
    }
    std::vector<char> Frame;
    if (!cSocket::AppendFrame(Frame, Data, Msg_UpdateServer))
        return;
    // Every update carries the whole record, so a newer one makes an older
    // one that has not begun to leave worthless.
    if (m_MasterOut.empty())
    {
        m_MasterOut.swap(Frame);
        m_MasterProgress = Now;
    }
    else
        m_MasterNext.swap(Frame);
    FlushMaster(Now);
}

void cServerInfo::PumpMaster()
{
    if (!m_MasterWaiting.load())
        return;
    std::lock_guard<std::mutex> Lock(m_MasterMutex);
    FlushMaster(GetTime());
}

void cServerInfo::FlushMaster(Uint32 Now)
{
    for (;;)
    {
        if (m_MasterOut.empty())
        {
            if (m_MasterNext.empty())
                break;
            m_MasterOut.swap(m_MasterNext);
            m_MasterNext.clear();
        }
        const long Sent = SendSome(m_MasterFd, m_MasterOut.data(), m_MasterOut.size());
        if (Sent < 0)
        {
            // A link that failed takes nothing more; as before, later
            // updates fail on it silently.
            ForgetPending();
            return;
        }
        if (Sent == 0)
        {
            if (Now - m_MasterProgress < MASTER_STALL_MS)
                break;
            g_Logger.LogLine("The master server has taken no update for ", MASTER_STALL_MS / 1000,
                             " seconds; giving up the link to it\n");
            m_Master.Close();
            m_MasterFd = -1;
            ForgetPending();
            return;
        }
        m_MasterProgress = Now;
        m_MasterOut.erase(m_MasterOut.begin(), m_MasterOut.begin() + Sent);
    }
    m_MasterWaiting = !m_MasterOut.empty() || !m_MasterNext.empty();
}
