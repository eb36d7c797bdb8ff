// The connection to a server: the callbacks that start and leave it, the
// connection thread, the connection screen's state machine and the
// transport's reports.
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "App.h"
#include "framework/Logger.h"

namespace
{
// Sound effects of connecting, failing and leaving, at full volume on both
// sides.
constexpr const char* CONNECT_SOUND = "connect.wav";
constexpr const char* FAIL_SOUND = "disconnect.wav";
constexpr const char* LEAVE_SOUND = "playerdiscon.wav";
constexpr int FULL_VOLUME = 128;
constexpr Uint8 FULL_PAN = 255;
// The server's port when the address names none.
constexpr Uint16 DEFAULT_PORT = 31337;
// The status text sits this far above the screen's centre.
constexpr float STATUS_RAISE = 50.0f;
// The server is the one peer of the client's network.
constexpr int SERVER_PEER = 0;

const float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};

bool IsFailure(short State)
{
    return State < 0;
}
}  // namespace

sServerAddress ParseServerAddress(const std::string& Text)
{
    sServerAddress Address;
    const size_t Colon = Text.find(':');
    if (Colon == std::string::npos)
    {
        Address.Host = Text;
        Address.Port = DEFAULT_PORT;
        return Address;
    }
    Address.Host = Text.substr(0, Colon);
    Address.Port = static_cast<Uint16>(std::atoi(Text.c_str() + Colon + 1));
    return Address;
}

std::string ConnectionStatusText(short State, const std::string& KickReason)
{
    switch (State)
    {
    case CNCT_CONCT:
    case CNCT_CONNECTING:
    case CNCT_CONNECTING2:
        return "Connecting to server, please wait...";
    case CNCT_CHK_VERSION:
        return "Checking versions...";
    case CNCT_CHK_WAITV:
        return "Waiting for the server...";
    case CNCT_SND_PROFILE:
        return "Sending profile data...";
    case CNCT_WAITSERVER:
        return "Synchronizing data";
    case CNCT_DONE:
        return "We're now connected to the server!";
    case CNCT_ERR_CNCT:
        return "|cffff0000Unable to connect to server;\nmaybe there is no server running on that port.|r";
    case CNCT_ERR_WRONGVER:
        return "|cffff0000We've got a different version than the server.|r";
    case CNCT_ERR_FULL:
        return "|cffff0000The server you are trying to connect to is Full.|r";
    case CNCT_ERR_DISCON:
        return "|cffff0000You got disconnected.|r";
    case CNCT_ERR_KICKED:
        return "|cffff0000You got kicked." + KickReason + "|r";
    case CNCT_ERR_FLOODED:
        return "|cffff0000The server sent more than we can handle.|r";
    default:
        return std::string();
    }
}

void cApp::PlaySound(const char* File, int Volume, int Left, int Right)
{
    if (m_SoundSeam)
        m_SoundSeam(File, Volume, Left, Right);
    m_SoundManager.PlayWav(File, Volume, static_cast<Uint8>(Left), static_cast<Uint8>(Right));
}

bool cApp::AdvanceCnct(short From1, short From2, short To)
{
    short Now = m_CnctState.load();
    while (Now == From1 || Now == From2)
        if (m_CnctState.compare_exchange_weak(Now, To))
            return true;
    return false;
}

void cApp::Connect(long App)
{
    cApp& Self = From(App);
    Self.PlaySound(CONNECT_SOUND, FULL_VOLUME, FULL_PAN, FULL_PAN);
    Self.m_CnctState = CNCT_CONCT;
    Self.m_StateManager.Push(FrameCnct, &Self, true);
}

void cApp::Disconnect(long App)
{
    cApp& Self = From(App);
    Self.PlaySound(LEAVE_SOUND, FULL_VOLUME, FULL_PAN, FULL_PAN);
    Self.m_CnctState = CNCT_DONE;
    // The in-game menu, then the game, whose shutdown drops the link.
    Self.m_StateManager.Pop(&Self, true);
    Self.m_StateManager.Pop(&Self, true);
}

namespace
{
// The connection thread: only the attempt is touched, never the client.
void Connecting(std::shared_ptr<sConnectAttempt> pAttempt)
{
    sConnectAttempt& Attempt = *pAttempt;
    const SocketReturn Result = Attempt.Socket.Connect(Attempt.Address.Host.c_str(), Attempt.Address.Port);
    Attempt.Made = Result == SUCCESS_CALL || Result == WOULD_BLOCK;
    Attempt.Done = true;
}
}  // namespace

void cApp::StopConnecting()
{
    // The connect cannot be interrupted; its thread ends on its own
    // (refused, unreachable or made) and closes what it made.
    m_pConnectAttempt.reset();
}

void cApp::TakeConnectResult()
{
    if (!m_pConnectAttempt || !m_pConnectAttempt->Done)
        return;
    const std::shared_ptr<sConnectAttempt> pAttempt = std::move(m_pConnectAttempt);
    // Log lines name the server by the address it was reached at.
    const std::string Name = pAttempt->Address.Host + ":" + std::to_string(pAttempt->Address.Port);
    const bool Made = pAttempt->Made && m_Network.Adopt(this, pAttempt->Socket, Name);
    AdvanceCnct(CNCT_CONCT, CNCT_CONNECTING, Made ? CNCT_CONNECTING2 : CNCT_ERR_CNCT);
}

void cApp::ClearWorld()
{
    // Registry entries first: characters are registered by reference.
    m_EntityList.Clear();
    for (cTeam& Team : m_Teams)
        while (Team.NumMembers() > 0)
            Team.RemoveChar(**Team.begin());
    m_Char.clear();
    m_MapManager.Free();
    // Both referred to the freed levels.
    m_Camera.pLevel = nullptr;
    m_MiniMapLevel = nullptr;
}

bool cApp::FrameConnect(short Purpose)
{
    switch (Purpose)
    {
    case PURPOSE_INIT:
        // Remembered before the first thread starts: a refusal that comes
        // before the first frame still counts as news and is heard.
        if (!m_CnctScreenSeen)
        {
            m_CnctScreenSeen = true;
            m_CnctShownState = m_CnctState.load();
        }
        if (m_CnctState == CNCT_CONCT)
        {
            m_Latency = 0;
            // A new server's world starts empty.
            ClearWorld();
            StopConnecting();
            auto pAttempt = std::make_shared<sConnectAttempt>();
            pAttempt->Address = ParseServerAddress(m_GUIAddress.GetText());
            try
            {
                std::thread(Connecting, pAttempt).detach();
                m_pConnectAttempt = std::move(pAttempt);
            }
            catch (const std::system_error& Error)
            {
                g_Logger.LogLine("Unable to start the connection thread: ", Error.what(), "\n");
                AdvanceCnct(CNCT_CONCT, CNCT_CONNECTING, CNCT_ERR_CNCT);
            }
        }
        m_SoundManager.StopMusic();
        return true;
    case PURPOSE_BROUGHT_FORWARD:
    case PURPOSE_GOTFOCUS:
        m_SoundManager.StopMusic();
        return true;
    case PURPOSE_SHUTDOWN:
    {
        StopConnecting();
        // Leaving for the game keeps what the server sent; any other way
        // out forgets it, so a failed synchronisation leaves no old world.
        const short State = m_CnctState.load();
        if (State != CNCT_DONE)
            ClearWorld();
        // An attempt left half-way is over: a late report of its link
        // finds no state to move on.
        if (State >= CNCT_CONCT && State != CNCT_DONE)
            AdvanceCnct(State, State, CNCT_DONE);
        return true;
    }
    case PURPOSE_FRAME:
        break;
    default:
        return true;
    }

    TakeConnectResult();
    const short State = m_CnctState.load();
    if (IsFailure(State) && !IsFailure(m_CnctShownState))
        PlaySound(FAIL_SOUND, FULL_VOLUME, FULL_PAN, FULL_PAN);
    m_CnctShownState = State;

    const int W = g_Res.Width, H = g_Res.Height;
    if (m_pMenuBackground)
    {
        m_Graphics.PushMatrix();
        m_Graphics.SetPos(static_cast<float>(W / 2), static_cast<float>(H / 2));
        m_pMenuBackground->Draw(nullptr, nullptr);
        m_Graphics.PopMatrix();
    }
    const std::string Text = ConnectionStatusText(State, m_KickReason);
    if (!Text.empty())
    {
        m_Graphics.PushMatrix();
        m_Graphics.SetPos(W / 2.0f, H / 2.0f - STATUS_RAISE);
        m_Font.DrawString(Text.c_str(), DS_ALIGN_CENTER, WHITE);
        m_Graphics.PopMatrix();
    }

    // A failure already shown stays: only a live state becomes "lost".
    if (State > CNCT_CONNECTING && !m_Network.IsConnected(SERVER_PEER))
        AdvanceCnct(State, State, CNCT_ERR_DISCON);

    cSerializer Data;
    switch (m_CnctState.load())
    {
    case CNCT_CONCT:
        AdvanceCnct(CNCT_CONCT, CNCT_CONCT, CNCT_CONNECTING);
        break;
    case CNCT_CHK_VERSION:
        PutInitToServer(Data);
        m_Network.SendData(Data, Msg_Init, -1, false, false);
        AdvanceCnct(CNCT_CHK_VERSION, CNCT_CHK_VERSION, CNCT_CHK_WAITV);
        break;
    case CNCT_SND_PROFILE:
    {
        PutProfileToServer(Data, m_GUIName.GetText());
        m_Network.SendData(Data, Msg_Profile, -1, false, false);
        cSerializer Empty;
        m_Network.SendData(Empty, Msg_Join, -1, false, false);
        AdvanceCnct(CNCT_SND_PROFILE, CNCT_SND_PROFILE, CNCT_WAITSERVER);
        break;
    }
    case CNCT_DONE:
        m_StateManager.Pop(this, false);
        m_StateManager.Push(FrameGame, this, true);
        break;
    default:
        break;
    }
    return true;
}

void cApp::Connected(int)
{
    // Only the attempt under way moves on; a link that comes up after the
    // user left changes nothing.
    short Now = m_CnctState.load();
    while (Now >= CNCT_CONCT && Now <= CNCT_CONNECTING2)
        if (m_CnctState.compare_exchange_weak(Now, CNCT_CHK_VERSION))
            return;
}

void cApp::Disconnect(int)
{
    // The client's own drops report nothing; the rest is the main thread's
    // work, since screens, widgets and music belong to it.
    if (m_ShuttingDown)
        return;
    // A server dropped for flooding is named as the reason, in the game as
    // on the connection screen; any other drop keeps its state's text.
    if (m_Network.GetDropReason(SERVER_PEER) == NET_DROP_FLOODED)
    {
        short Now = m_CnctState.load();
        while (Now == CNCT_ERR_DISCON || (Now >= CNCT_CONNECTING2 && Now < CNCT_DONE))
            if (m_CnctState.compare_exchange_weak(Now, CNCT_ERR_FLOODED))
                break;
    }
    SDL_Event Event;
    SDL_memset(&Event, 0, sizeof Event);
    Event.type = SDL_USEREVENT;
    Event.user.code = CLIENT_EVENT_LINK_LOST;
    if (SDL_PushEvent(&Event) != 0)
        g_Logger.LogLine("Unable to report the lost link: ", SDL_GetError(), "\n");
}

void cApp::LinkLost()
{
    // The connection screen notices a lost link itself; a drop of our own
    // made while the report waited is no loss.
    if (m_ShuttingDown || TopIs(FrameCnct))
        return;
    while (!TopIs(FrameMenu))
    {
        if (!m_StateManager.GetTopState())
        {
            m_StateManager.Push(FrameMenu, this, true);
            break;
        }
        m_StateManager.Pop(this, true);
    }
    if (m_CnctState != CNCT_DONE)
        m_StateManager.Push(FrameCnct, this, true);
}
