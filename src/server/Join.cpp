#include "Join.h"

#include <cstdlib>
#include <ctime>
#include <functional>
#include <system_error>
#include <thread>

#include "App.h"
#include "framework/Logger.h"
#include "framework/Util.h"

// Joining and leaving. The transport's callbacks run on its threads, which
// never take the world lock (see the class comment): Connected and
// Disconnect only queue what happened, and the main thread handles the
// queue under the world lock, in order, at the start of each frame and
// whenever it is itself the thread that drops a peer.

namespace
{
// Sounds of arrivals and departures, heard without position.
const char* const SOUND_CONNECT = "playercon.wav";
const char* const SOUND_DISCONNECT = "playerdiscon.wav";
constexpr Uint8 SOUND_VOLUME = 128;
// A kick's pause so that its message leaves before the link closes.
constexpr Uint32 KICK_FLUSH_MS = 100;
// A refused connection's pause, and the least time between two pauses, so
// that a burst of refusals slows the listening thread down only so much.
constexpr Uint32 REFUSE_PAUSE_MS = 50;
constexpr Uint32 REFUSE_PAUSE_GAP_MS = 200;
// Health of a character brought into the game.
constexpr int JOIN_HP = 100;
// How often Shutdown looks whether the join threads have ended.
constexpr Uint32 JOIN_WAIT_STEP_MS = 5;
}  // namespace

void cJoin::Queue(bool Connect, int Slot, Uint32 Connection, Uint32 Source)
{
    if (Slot < 0 || Slot >= MAX_PLAYER_SLOTS)
        return;
    std::lock_guard<std::mutex> Lock(m_EventMutex);
    m_Events.push_back({Connect, Slot, Connection, Source});
}

bool cJoin::Next(sLinkEvent& Event)
{
    std::lock_guard<std::mutex> Lock(m_EventMutex);
    if (m_Events.empty())
        return false;
    Event = m_Events.front();
    m_Events.pop_front();
    return true;
}

void cJoin::Arrived(int Slot, Uint32 Now, Uint32 Source)
{
    sLink& Record = Link(Slot);
    ++Record.Generation;
    Record.Announced = true;
    Record.LinkTime = Now;
    Record.Source = Source;
    Record.JoinStarted = false;
    Record.Joined = false;
    Record.InWorld = false;
    Record.NameTold = false;
    Record.Talk = cFloodLimit(CHAT_LINES_PER_SECOND, CHAT_LINE_BURST);
    Record.TeamChanges = cFloodLimit(TEAM_CHANGES_PER_SECOND, TEAM_CHANGE_BURST);
    Record.NameChanges = cFloodLimit(NAME_CHANGES_PER_SECOND, NAME_CHANGE_BURST);
    Record.Selections = cFloodLimit(SELECTIONS_PER_SECOND, SELECTION_BURST);
}

void cJoin::Left(int Slot)
{
    sLink& Record = Link(Slot);
    ++Record.Generation;
    Record.Announced = false;
    Record.JoinStarted = false;
    Record.Joined = false;
    Record.InWorld = false;
}

bool cJoin::StartThread(std::function<void()> Body, std::string& Why)
{
    ++m_Threads;
    try
    {
        std::thread(
            [this, Body]
            {
                Body();
                --m_Threads;
            })
            .detach();
        return true;
    }
    catch (const std::system_error& Error)
    {
        --m_Threads;
        Why = Error.what();
        return false;
    }
}

void cJoin::StopThreads()
{
    m_Stop = true;
    while (m_Threads > 0)
        SDL_Delay(JOIN_WAIT_STEP_MS);
}

void cApp::Connected(int Who)
{
    // Listening thread: log now, touch the world later.
    std::string Line = "Incoming connection: The connection was recieved on socket#" + std::to_string(Who) + ", IP: ";
    const std::string Address = m_pNetwork ? m_pNetwork->GetRemoteAddr(Who) : std::string();
    Line += Address;
    if (m_CVars.GetNumber("sv_resolvehost") != 0)
        Line += ", Host: " + GetHostByIP(Address);
    // Connection churn: limited like every line a peer causes.
    const Uint32 Source = SourceOf(Who);
    g_Logger.LogFrom(Source, Line, "\n");
    m_Join.Queue(true, Who, m_pNetwork ? m_pNetwork->GetConnection(Who) : 0, Source);
}

void cApp::Disconnect(int Who)
{
    // The transport reports the drop before it closes the socket, so the
    // address is still known.
    m_Join.Queue(false, Who, 0, SourceOf(Who));
    // The main thread drops peers under the world lock (a kick, a refused
    // version, a smaller table) or at shutdown: the leave is handled at
    // once, so that it comes before whatever the caller does next.
    if (m_Join.OnMainThread())
        DrainLinkEvents();
}

Uint32 cApp::SourceOf(int Who) const
{
    return m_pNetwork ? m_pNetwork->GetRemoteHost(Who) : 0;
}

void cApp::DrainLinkEvents()
{
    std::lock_guard<std::recursive_mutex> World(m_WorldMutex);
    sLinkEvent Event;
    while (m_Join.Next(Event))
    {
        if (Event.Connect)
            HandleConnected(Event.Slot, Event.Connection, Event.Source);
        else
            HandleDisconnect(Event.Slot, Event.Source);
    }
}

void cApp::ServiceLinks()
{
    g_Logger.ReportIgnored();
    DrainLinkEvents();
    if (!m_pNetwork)
        return;
    const Uint32 Now = GetTime();
    for (int i = 0; i < m_NumClients; ++i)
    {
        const sLink& Link = m_Join.Link(i);
        if (Link.Announced && !Link.JoinStarted && Now - Link.LinkTime > JOIN_TIMEOUT_MS && IsConnected(i))
        {
            g_Logger.LogFrom(SourceOf(i), "Client #", i, " has not joined within ", JOIN_TIMEOUT_MS / 1000,
                             " seconds; disconnecting\n");
            m_pNetwork->Disconnect(i);
        }
    }
}

void cApp::HandleConnected(int Who, Uint32 Connection, Uint32 Source)
{
    if (m_pNetwork)
        m_pNetwork->Serve(Who, Connection);
    m_Join.Arrived(Who, GetTime(), Source);

    sClient& Client = Slot(Who);
    Client.Valid = false;
    Client.Admin = false;
    cChar& Char = Client.Char;
    Char.UpdateFlags = 0;
    Client.Ping.Time = GetTime();
    Char.SetScore(0);
    Char.SetDeaths(0);
    Char.Array = ZOLT::sOp(0);
    Client.SpreeTimer = GetTime();
    Client.FastSpree = 0;
    Client.Spree = 0;
    if (Point2D* pJet = Char.GetAcc().GetAcc("jetpack"))
        pJet->x = pJet->y = 0;
}

void cApp::HandleDisconnect(int Who, Uint32 Source)
{
    const sLink& Link = m_Join.Link(Who);
    if (Source == 0 && Link.Announced)
        Source = Link.Source;
    // Only a player the others were told of is told to have left.
    const bool Joined = Link.Announced && Link.Joined;
    if (m_pNetwork)
        m_pNetwork->Serve(Who, 0);
    m_Join.Left(Who);

    sClient& Client = Slot(Who);
    cChar& Char = Client.Char;
    if (Client.Valid && Joined && m_Join.MayAnnounce(Source, GetTime()))
    {
        SendChat(Char.GetColouredName(-1) + " just left the server", -1, CHAT_BOARD);
        PlaySound(SOUND_DISCONNECT, -1, nullptr, 0, 0, SOUND_VOLUME);
    }
    Client.Valid = false;
    Client.Admin = false;
    Client.KeysEnabled = false;
    Char.GetPosition().pLevel = nullptr;
    UpdateEntity(Char, ENTITY_POSITION, -1, false);
    g_Logger.LogFrom(Source, "Player ", Who, " disconnected\n");
    RemoveEntity(Char, false);
    SendMaster();
    if (PlayersConnected() == 0)
        m_Trim.Schedule(GetTime());
}

void cApp::ServerFull(void* pSocket)
{
    // Listening thread: the refusal is written at once on the refused socket.
    static Uint32 LastPause = 0;  // listening thread only
    if (pSocket)
    {
        cSerializer Out;
        PutConnectError(Out, CONNECT_ERROR_FULL);
        static_cast<cSocket*>(pSocket)->Send(Out, Msg_ConnectError, nullptr, 0, 0);
    }
    const Uint32 Now = GetTime();
    if (Now - LastPause > REFUSE_PAUSE_GAP_MS)
    {
        LastPause = Now;
        SDL_Delay(REFUSE_PAUSE_MS);
    }
}

void cApp::StartJoin(int Who)
{
    sLink& Link = m_Join.Link(Who);
    Link.JoinStarted = true;
    if (m_pNetwork)
        m_pNetwork->Admit(Who);
    const Uint32 Generation = Link.Generation;
    // The thread is handed its slot and connection at its creation.
    std::string Why;
    if (!m_Join.StartThread([this, Who, Generation] { ConnectThread(static_cast<Sint16>(Who), Generation); }, Why))
    {
        Link.JoinStarted = false;  // the client may ask again
        g_Logger.LogLine("Unable to start the join thread of client #", Who, ": ", Why, "\n");
    }
}

bool cApp::SameConnection(int Who, Uint32 Generation)
{
    const sLink& Link = m_Join.Link(Who);
    return !m_Join.Stopping() && Who < m_NumClients && Link.Announced && Link.Generation == Generation &&
           Slot(Who).Valid && IsConnected(Who);
}

void cApp::ConnectThread(Sint16 Who, Uint32 Generation)
{
    sClient& Client = Slot(Who);
    cChar& Char = Client.Char;
    // The arrival is told to everyone within its address's allowance; the
    // players' lists learn of it all the same.
    bool Tell = false;
    const std::function<void()> Steps[] = {
        [&]
        {
            for (bool& Key : Client.Keystate)
                Key = false;
            Client.Mousestate.LeftPressed = false;
        },
        [&] { SendResources(Who); },
        [&] { SendLevels(Who); },
        [&]
        {
            if (!m_pNetwork)
                return;
            for (const cWeapon& Weapon : m_WeaponList.GetList())
            {
                cSerializer Out;
                PutAddWeapon(Out, Weapon);
                m_pNetwork->SendData(Out, Msg_AddWeapon, Who, false);
            }
        },
        [&]
        {
            sLink& Link = m_Join.Link(Who);
            Link.Joined = true;
            Tell = m_Join.MayAnnounce(Link.Source, GetTime());
            for (int i = 0; i < m_NumClients; ++i)
            {
                if (i == Who || !IsConnected(i))
                    continue;
                cChar& Other = Slot(i).Char;
                cSerializer Out;
                PutProfileToClient(Out, static_cast<Sint16>(i), Other.GetName());
                m_pNetwork->SendData(Out, Msg_Profile, Who, false);
                SendChat(Other.GetName() + " is connected to the server", Who, CHAT_PLAYER_LIST);
                if (Tell)
                    PlaySound(SOUND_CONNECT, static_cast<Sint16>(i), nullptr, 0, 0, SOUND_VOLUME);
                UpdateStats(Other, static_cast<Sint16>(i), Who);
                JoinTeam(Other, Other.GetTeam(), Who);
            }
        },
        [&]
        {
            if (Tell)
                SendChat(Char.GetName() + " just connected to the server!", -1, CHAT_BOARD);
        },
        [&]
        {
            if (CurrentMode().Teamplay())
                m_Teams.AutoAssign(Char);  // announces the team itself
            else
                JoinTeam(Char, nullptr, -1);
        },
        [&]
        {
            for (sEntity& Entry : m_EntityList)
                AddEntity(*Entry.pEntity, ENTITY_EVERYTHING, Who, false, Entry.ID);
            // In the same step under the world lock: no update can slip in
            // between the announcements and the flag.
            m_Join.Link(Who).InWorld = true;
        },
        [&]
        {
            sPosition& P = Char.GetPosition();
            P.pLevel = nullptr;
            P.x = P.y = P.x_vel = P.y_vel = P.x_acc = P.y_acc = 0;
            Char.GetHealth().HP = JOIN_HP;
            const Uint32 ID = m_EntityList.GetID(&Char);
            if (ID == ENTITY_ID_NONE)
                AddEntity(Char, ENTITY_EVERYTHING, -1, false, 0);
            else
                AddEntity(Char, 0, Who, false, ID);
        },
        [&] { UpdateStats(Char, Who, -1); },
        [&] { std::srand(static_cast<unsigned>(std::time(nullptr))); },
        [&] { Respawn(Who); },
        [&]
        {
            cSerializer Empty;
            m_pNetwork->SendData(Empty, Msg_Connected, Who, false);
        },
        [&] { SendMaster(); },
    };
    for (const std::function<void()>& Step : Steps)
    {
        std::lock_guard<std::recursive_mutex> Lock(m_WorldMutex);
        // A client that left meanwhile, or a slot that already serves the
        // next connection, gets nothing more from this thread.
        if (!SameConnection(Who, Generation))
            return;
        Step();
    }
}

void cApp::Kick(Sint16 Player, const char* Reason)
{
    if (!m_pNetwork)
        return;
    const std::string Why = Reason ? CleanClientText(Reason) : std::string();
    const std::string Text = Why.empty() ? std::string() : " Reason: " + Why + ".";
    if (Player < 0 || Player >= m_NumClients)
    {
        g_Logger << "Player out of bounds!\n";
        return;
    }
    if (!IsConnected(Player))
    {
        g_Logger << "There is no player connected on that socket!\n";
        return;
    }
    cSerializer Out;
    PutKick(Out, Text);
    m_pNetwork->SendData(Out, Msg_Kick, Player, false);
    SDL_Delay(KICK_FLUSH_MS);
    SendChat(Slot(Player).Char.GetName() + " just got kicked from the server." + Text, -1, CHAT_BOARD);
    SendChat("You got kicked from the server" + Text, Player, CHAT_CONSOLE_LOG);
    if (Why.empty())
        g_Logger.LogLine("Kicked player #", Player, "\n");
    else
        g_Logger.LogLine("Kicked player #", Player, ", reason: ", Why, "\n");
    m_pNetwork->Disconnect(Player);
}

Sint16 cApp::GetPlayerFromName(const char* Name)
{
    if (!Name)
        return -1;
    const int Max = static_cast<Sint16>(static_cast<int>(m_CVars.GetNumber("sv_maxplayers")));
    for (int i = 0; i < Max && i < m_NumClients; ++i)
        if (IsConnected(i) && Slot(i).Char.GetName() == Name)
            return static_cast<Sint16>(i);
    return -1;
}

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
