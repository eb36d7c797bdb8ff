// The server browser: a refresh thread asks the local network by broadcast
// and reads the master server's list; the main menu's frame takes the
// local answers, one a frame; selecting a row fills the address field.
#include "Browser.h"

#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include "App.h"
#include "ServerInput.h"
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

bool PlayerCountsFit(long Players, long Slots)
{
    // A negative slot count never fits, since Players would have to be both at least 0 and at most
    // Slots. Zero players in zero slots fits; 3/2 is refused.
    return Players >= 0 && Players <= Slots;
}

bool AnswerRow(const char* Data, int Len, const IPaddress& From, std::vector<std::string>& Row,
               std::string* pRefusal)
{
    // The frame head is a big-endian 16-bit payload length followed by a 16-bit message number.
    // Len is checked first so that Len - NET_FRAME_HEAD below cannot go negative.
    if (!Data || Len < NET_FRAME_HEAD)
        return false;
    const Uint8* p = reinterpret_cast<const Uint8*>(Data);
    const int Payload = p[0] << 8 | p[1];
    const int Number = p[2] << 8 | p[3];
    // A payload shorter than the datagram is accepted and the trailing bytes are ignored; a longer
    // one, or any other message number, is dropped without a refusal text.
    if (Payload > Len - NET_FRAME_HEAD || Number != Msg_Refresh)
        return false;
    // The fields are read in their sent order, so Address and Port must be read even though the
    // row does not show them. A single field that fails to parse drops the whole answer.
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
    // IPaddress holds host and port in network order; the SDLNet readers turn them into host order
    // for Dotted and for the port text.
    const std::string Where = Dotted(SDLNet_Read32(&Sender.host)) + ":" + std::to_string(SDLNet_Read16(&Sender.port));
    const std::string Counts = std::to_string(Players) + "/" + std::to_string(MaxPlayers);
    if (!PlayerCountsFit(Players, MaxPlayers))
    {
        if (pRefusal)
            *pRefusal = "Refused the server list answer of " + Where + ": " + Counts + " players\n";
        return false;
    }
    // The cells are name, map, "a.b.c.d:port", then "players/slots". SelectServer copies the third
    // cell into the address field, so this order matters.
    Row = std::vector<std::string>{CleanServerLine(Name), CleanServerLine(Map), Where, Counts};
    return true;
}

// Reads the entry count first, then seven fields per entry. A negative count reads nothing. Rows
// already handed to Add stay when a later field fails.
int ReadMasterList(cSocket& Socket, const std::atomic<bool>* pKeepGoing,
                   const std::function<bool(const std::vector<std::string>&)>& Add, int* pRefused)
{
    int Count = 0;
    if (!Socket.RecvInt(Count, pKeepGoing))
        return 0;
    // A listing that claims more entries than MASTER_MAX_ENTRIES is read only up to that many;
    // anything left on the socket is not read.
    if (Count > MASTER_MAX_ENTRIES)
        Count = MASTER_MAX_ENTRIES;
    int Rows = 0;
    for (int i = 0; i < Count; ++i)
    {
        // Each entry has name, map, host, a fourth string that is read and discarded, then
        // players, slots and port.
        std::string Name, Map, Host, Unused;
        int First = 0, Second = 0, Port = 0;
        if (!Socket.RecvString(Name, MASTER_MAX_TEXT, pKeepGoing) ||
            !Socket.RecvString(Map, MASTER_MAX_TEXT, pKeepGoing) ||
            !Socket.RecvString(Host, MASTER_MAX_TEXT, pKeepGoing) ||
            !Socket.RecvString(Unused, MASTER_MAX_TEXT, pKeepGoing) || !Socket.RecvInt(First, pKeepGoing) ||
            !Socket.RecvInt(Second, pKeepGoing) || !Socket.RecvInt(Port, pKeepGoing))
            break;
        if (!PlayerCountsFit(First, Second))
        {
            if (pRefused)
                ++*pRefused;
            continue;
        }
        // This builds the same row shape as AnswerRow, so SelectServer finds "host:port" in the
        // third cell. Add returns false once the refresh is no longer current, which ends the
        // loop.
        if (!Add({CleanServerLine(Name), CleanServerLine(Map), CleanServerLine(Host) + ":" + std::to_string(Port),
                  std::to_string(First) + "/" + std::to_string(Second)}))
            break;
        ++Rows;
    }
    return Rows;
}

namespace
{
// The refresh thread: it reaches the list and the query socket only through
// the job, and only while the job is current.
void Refreshing(std::shared_ptr<cApp::sRefreshJob> pJob)
{
    // The thread holds its own shared_ptr, so the job outlives StopRefresh's reset. Job.Lock
    // guards pList and pQuery, which StopRefresh clears.
    cApp::sRefreshJob& Job = *pJob;
    // Runs Change under the job's lock only while pList is still set, and reports whether it ran.
    // That result is what lets the master list reading stop once the refresh is cancelled.
    auto WhileCurrent = [&](const std::function<void()>& Change) {
        std::lock_guard<std::mutex> Lock(Job.Lock);
        if (!Job.pList)
            return false;
        Change();
        return true;
    };

    WhileCurrent([&] { Job.pList->ClearItems(); });

    // Looked up without the lock: the resolver may take its time.
    const std::vector<Uint32> Addresses = cSocket::GetIPAddresses();
    // Sends one empty Msg_Refresh query per local address, to that address's class broadcast. The
    // answers come back on m_LocalRefresh and are read by ReadServerAnswer on the main thread.
    WhileCurrent([&] {
        for (Uint32 Address : Addresses)
        {
            const std::string Broadcast = Dotted(ClassBroadcast(SDLNet_Read32(&Address)));
            Job.pQuery->Send(cSerializer(), Msg_Refresh, Broadcast.c_str(), SERVER_QUERY_PORT, 0);
        }
    });

    // Job.Current is checked before connecting and is also handed to the receives as pKeepGoing.
    cSocket Master(Proto_TCP);
    if (Job.Current && !Job.MasterHost.empty() &&
        Master.Connect(Job.MasterHost.c_str(), MASTER_SERVER_PORT) == SUCCESS_CALL)
    {
        int Refused = 0;
        ReadMasterList(Master, &Job.Current, [&](const std::vector<std::string>& Row) {
            return WhileCurrent([&] { Job.pList->AddItem(Row); });
        }, &Refused);
        // Refusals are logged once as a total, and only while the job is still current.
        if (Refused > 0)
            WhileCurrent([&] {
                g_Logger.LogLine("Refused ", Refused,
                                 " entries of the master server's list: player counts outside 0..slots\n");
            });
    }
    else
        WhileCurrent([] { g_Logger << "Unable to connect to the master server\n"; });
}
}  // namespace

void cApp::Refresh(long App)
{
    // The previous refresh is stopped first so its thread can no longer add rows to the list this
    // one fills. The counters that cap ReadServerAnswer start over for each refresh.
    cApp& Self = From(App);
    Self.StopRefresh();
    Self.m_AnswerRows = 0;
    Self.m_RefusedAnswers = 0;
    auto pJob = std::make_shared<sRefreshJob>();
    // The environment variable is read on every refresh; when it is unset, MasterHost stays empty
    // and the thread skips the master server.
    const char* pHost = std::getenv(MASTER_HOST_VARIABLE);
    pJob->MasterHost = pHost ? pHost : "";
    pJob->pList = &Self.m_GUIServerList;
    pJob->pQuery = &Self.m_LocalRefresh;
    try
    {
        // The thread receives its own copy of pJob before the move, so the job lives as long as
        // whichever side holds it last. If the thread cannot start, m_pRefresh stays empty and
        // StopRefresh does nothing.
        std::thread(Refreshing, pJob).detach();
        Self.m_pRefresh = std::move(pJob);
    }
    catch (const std::system_error& Error)
    {
        g_Logger.LogLine("Unable to start the server list refresh: ", Error.what(), "\n");
    }
}

void cApp::StopRefresh()
{
    // Taking the lock means any WhileCurrent step in progress finishes before this returns, and
    // every later step does nothing.
    if (!m_pRefresh)
        return;
    {
        // Once this is done the thread never reaches the client again; it
        // may still be waiting for the master server, and ends by itself.
        std::lock_guard<std::mutex> Lock(m_pRefresh->Lock);
        m_pRefresh->pList = nullptr;
        m_pRefresh->pQuery = nullptr;
        m_pRefresh->Current = false;
    }
    m_pRefresh.reset();
}

void cApp::SelectServer(long App)
{
    cApp& Self = From(App);
    const cGUIList::Row Row = Self.m_GUIServerList.GetSelected();
    // Rows from both sources carry the address in their third cell; a shorter row leaves the
    // address field as it was.
    if (Row.size() > 2)
        Self.m_GUIAddress.SetText(Row[2]);
}

void cApp::ReadServerAnswer()
{
    bool Ok = true;
    // Returns at once when nothing is waiting or the check itself fails. Each call takes at most
    // one datagram.
    if (!m_LocalRefresh.IsDataWaiting(&Ok) || !Ok)
        return;
    char Data[MAX_ANSWER_BYTES];
    IPaddress From{};
    const int Len = m_LocalRefresh.Recv(Data, sizeof Data, &From, nullptr, -1);
    std::vector<std::string> Row;
    std::string Refusal;
    if (Len <= 0 || !AnswerRow(Data, Len, From, Row, &Refusal))
    {
        // Every refusal is counted, but only the first MAX_LOGGED_REFUSALS are logged: counts 0 to
        // 3 log and the fifth refusal on stays silent. Datagrams that are not whole answers leave
        // Refusal empty and are dropped without a word.
        if (!Refusal.empty() && m_RefusedAnswers++ < MAX_LOGGED_REFUSALS)
            g_Logger << Refusal;
        return;
    }
    // The datagram is still consumed once the cap is reached, so a flood of answers drains without
    // growing the list; the 257th row is dropped.
    if (m_AnswerRows >= MAX_ANSWER_ROWS)
        return;
    ++m_AnswerRows;
    m_GUIServerList.AddItem(Row);
}
