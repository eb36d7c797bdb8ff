// The server browser: a refresh thread asks the local network by broadcast
// and reads the master server's list; the main menu's frame takes the
// local answers, one a frame; selecting a row fills the address field.
#include "Browser.h"

#include <cstdlib>

#include "App.h"
#include "framework/Logger.h"

namespace
{
std::string Dotted(Uint32 HostOrder)
{
    return std::to_string(HostOrder >> 24) + "." + std::to_string(HostOrder >> 16 & 0xFF) + "." +
           std::to_string(HostOrder >> 8 & 0xFF) + "." + std::to_string(HostOrder & 0xFF);
}
}  // namespace

Uint32 ClassBroadcast(Uint32 Address)
{
    const Uint32 a = Address >> 24;
    if (a < 128)
        return Address | 0x00FFFFFFu;
    if (a < 192)
        return Address | 0x0000FFFFu;
    return Address | 0x000000FFu;
}

bool AnswerRow(const char* Data, int Len, const IPaddress& From, std::vector<std::string>& Row)
{
    if (!Data || Len < NET_FRAME_HEAD)
        return false;
    const Uint8* p = reinterpret_cast<const Uint8*>(Data);
    const int Payload = p[0] << 8 | p[1];
    const int Number = p[2] << 8 | p[3];
    if (Payload > Len - NET_FRAME_HEAD || Number != Msg_Refresh)
        return false;
    cSerializer Record;
    Record.PutRaw(Data + NET_FRAME_HEAD, Payload);
    std::string Name, Address, Map;
    Sint32 MaxPlayers = 0, Players = 0;
    Uint16 Port = 0;
    if (!Record.Get(Name) || !Record.Get(Address) || !Record.Get(MaxPlayers) || !Record.Get(Players) ||
        !Record.Get(Port) || !Record.Get(Map))
        return false;
    // Where the answer came from, not what the record says.
    IPaddress Sender = From;
    Row = std::vector<std::string>{
        Name, Map, Dotted(SDLNet_Read32(&Sender.host)) + ":" + std::to_string(SDLNet_Read16(&Sender.port)),
        std::to_string(Players) + "/" + std::to_string(MaxPlayers)};
    return true;
}

int ReadMasterList(cSocket& Socket, const std::atomic<bool>* pKeepGoing,
                   const std::function<bool(const std::vector<std::string>&)>& Add)
{
    int Count = 0;
    if (!Socket.RecvInt(Count, pKeepGoing))
        return 0;
    if (Count > MASTER_MAX_ENTRIES)
        Count = MASTER_MAX_ENTRIES;
    int Rows = 0;
    for (int i = 0; i < Count; ++i)
    {
        std::string Name, Map, Host, Unused;
        int First = 0, Second = 0, Port = 0;
        if (!Socket.RecvString(Name, MASTER_MAX_TEXT, pKeepGoing) ||
            !Socket.RecvString(Map, MASTER_MAX_TEXT, pKeepGoing) ||
            !Socket.RecvString(Host, MASTER_MAX_TEXT, pKeepGoing) ||
            !Socket.RecvString(Unused, MASTER_MAX_TEXT, pKeepGoing) || !Socket.RecvInt(First, pKeepGoing) ||
            !Socket.RecvInt(Second, pKeepGoing) || !Socket.RecvInt(Port, pKeepGoing))
            break;
        if (!Add({Name, Map, Host + ":" + std::to_string(Port), std::to_string(First) + "/" + std::to_string(Second)}))
            break;
        ++Rows;
    }
    return Rows;
}

void cApp::Refresh(long App)
{
    cApp& Self = From(App);
    std::lock_guard<std::mutex> Lock(Self.m_RefreshLock);
    // Threads that have ended are waited for now; a running one is told to
    // stop and waited for later, so its handle is never lost.
    for (auto It = Self.m_RefreshJobs.begin(); It != Self.m_RefreshJobs.end();)
    {
        (*It)->Current = false;
        if ((*It)->Done)
        {
            SDL_WaitThread((*It)->pThread, nullptr);
            It = Self.m_RefreshJobs.erase(It);
        }
        else
            ++It;
    }
    ++Self.m_RefreshNumber;
    Self.m_AnswerRows = 0;
    Self.m_pRefreshThread = nullptr;
    auto pJob = std::make_unique<sRefreshJob>();
    pJob->pApp = &Self;
    pJob->Number = Self.m_RefreshNumber;
    pJob->pThread = SDL_CreateThread(Refreshing, pJob.get());
    if (!pJob->pThread)
    {
        g_Logger << "Unable to start the server list refresh\n";
        return;
    }
    Self.m_pRefreshThread = pJob->pThread;
    Self.m_RefreshJobs.push_back(std::move(pJob));
}

void cApp::StopRefresh()
{
    std::list<std::unique_ptr<sRefreshJob>> Jobs;
    {
        std::lock_guard<std::mutex> Lock(m_RefreshLock);
        ++m_RefreshNumber;
        for (auto& p : m_RefreshJobs)
            p->Current = false;
        Jobs.swap(m_RefreshJobs);
        m_pRefreshThread = nullptr;
    }
    // Without the lock: an ending thread takes it.
    for (auto& p : Jobs)
        SDL_WaitThread(p->pThread, nullptr);
}

int cApp::Refreshing(void* pData)
{
    sRefreshJob& Job = *static_cast<sRefreshJob*>(pData);
    cApp& Self = *Job.pApp;
    // Changes the list only while this refresh is the current one.
    auto WhileCurrent = [&](const std::function<void()>& Change) {
        std::lock_guard<std::mutex> Lock(Self.m_RefreshLock);
        if (Self.m_RefreshNumber != Job.Number)
            return false;
        Change();
        return true;
    };

    WhileCurrent([&] { Self.m_GUIServerList.ClearItems(); });

    for (Uint32 Address : cSocket::GetIPAddresses())
    {
        if (!Job.Current)
            break;
        const std::string Broadcast = Dotted(ClassBroadcast(SDLNet_Read32(&Address)));
        Self.m_LocalRefresh.Send(cSerializer(), Msg_Refresh, Broadcast.c_str(), SERVER_QUERY_PORT, 0);
    }

    const char* pHost = std::getenv(MASTER_HOST_VARIABLE);
    cSocket Master(Proto_TCP);
    if (Job.Current && pHost && *pHost && Master.Connect(pHost, MASTER_SERVER_PORT) == SUCCESS_CALL)
        ReadMasterList(Master, &Job.Current, [&](const std::vector<std::string>& Row) {
            return WhileCurrent([&] { Self.m_GUIServerList.AddItem(Row); });
        });
    else if (Job.Current)
        g_Logger << "Unable to connect to the master server\n";
    Master.Close();

    std::lock_guard<std::mutex> Lock(Self.m_RefreshLock);
    if (Self.m_RefreshNumber == Job.Number)
        Self.m_pRefreshThread = nullptr;
    Job.Done = true;
    return 0;
}

void cApp::SelectServer(long App)
{
    cApp& Self = From(App);
    const cGUIList::Row Row = Self.m_GUIServerList.GetSelected();
    if (Row.size() > 2)
        Self.m_GUIAddress.SetText(Row[2]);
}

void cApp::ReadServerAnswer()
{
    bool Ok = true;
    if (!m_LocalRefresh.IsDataWaiting(&Ok) || !Ok)
        return;
    char Data[MAX_ANSWER_BYTES];
    IPaddress From{};
    const int Len = m_LocalRefresh.Recv(Data, sizeof Data, &From, nullptr, -1);
    std::vector<std::string> Row;
    if (Len <= 0 || !AnswerRow(Data, Len, From, Row))
        return;
    if (m_AnswerRows >= MAX_ANSWER_ROWS)
        return;
    ++m_AnswerRows;
    m_GUIServerList.AddItem(Row);
}
