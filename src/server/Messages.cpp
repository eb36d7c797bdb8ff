#include <algorithm>
#include <cctype>
#include <memory>

#include "App.h"
#include "CharMotion.h"
#include "CommandQueue.h"
#include "Level.h"
#include "framework/Colour.h"
#include "framework/ControlChars.h"
#include "framework/Geometry.h"
#include "framework/Logger.h"
#include "framework/Util.h"

// Handling of the clients' messages. Everything but the server query runs
// on the main thread inside the frame, under the world lock.

namespace
{
// What a receiver reads a client's text with before judging its length:
// the longest a frame can carry.
constexpr size_t MAX_WIRE_TEXT = 65535;

// The text that ">9000" answers with: three speakers, and the question of
// the first line that, typed on its own, brings the second line.
const char* const OVER_NINE_THOUSAND = ">9000";
const char* const GAUGE_QUESTION = "Captain, how strong is the newcomer?";
const char* const GAUGE_LINES[] = {
    "Rook: Captain, how strong is the newcomer?",
    "Captain: Stronger than any gauge we own, far past nine thousand.",
    "Rook: Then our gauges need new numbers.",
};

bool EqualNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Compares without leaving the position of the first difference in the
// time it takes; only the lengths may show.
bool EqualConstantTime(const std::string& a, const std::string& b)
{
    unsigned char Diff = a.size() == b.size() ? 0 : 1;
    const size_t n = a.size() > b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
    {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        Diff = static_cast<unsigned char>(Diff | (x ^ y));
    }
    return Diff == 0;
}
}  // namespace

std::string cApp::CleanClientText(std::string Text)
{
    return BlankControlChars(Text);
}

std::string cApp::CleanName(const std::string& Name)
{
    std::string Plain = TextColour::ExtractString(CleanClientText(Name));
    // "||" is left as a bar, which would start a code where the name is shown.
    Plain.erase(std::remove(Plain.begin(), Plain.end(), '|'), Plain.end());
    if (Plain.size() > MAX_NAME_LENGTH)
        Plain.resize(MAX_NAME_LENGTH);
    return Plain;
}

bool cApp::WithinLimit(int From, cFloodLimit& Limit, const char* What)
{
    const Uint32 Now = GetTime();
    if (Limit.Take(Now))
        return true;
    if (const Uint32 Ignored = Limit.DueReport(Now))
        g_Logger.LogFrom(SourceOf(From), "Client #", From, " sends ", What, " too fast; ", Ignored, " ignored\n");
    return false;
}

template <class... T>
void cApp::RefuseMessage(int From, const T&... Line)
{
    g_Logger.LogFrom(SourceOf(From), Line...);
    if (m_pNetwork)
        m_pNetwork->BadFrame(From);
}

bool cApp::ProcessMessage(cSerializer& Data, Uint16 Header, int From, void* pIP)
{
    const Sint16 MaxPlayers = static_cast<Sint16>(static_cast<int>(m_CVars.GetNumber("sv_maxplayers")));
    if (From < 0)
    {
        // The UDP thread, for a sender without a slot: nothing of the
        // world may be touched here.
        if (Header == Msg_Refresh)
            // The transport read once: Shutdown clears the pointer before
            // it deletes the transport, and the deletion waits for this
            // thread.
            m_ServerInfo.AnswerQuery(m_pNetwork.get(), pIP);
        return true;
    }
    std::lock_guard<std::recursive_mutex> Lock(m_WorldMutex);
    if (From >= MaxPlayers || From >= m_NumClients)
        return true;
    if (!m_Join.Link(From).Announced)
    {
        // The transport may hand over what a newcomer sent before its
        // Connected was handled; that would reset the slot afterwards.
        DrainLinkEvents();
        if (!m_Join.Link(From).Announced)
        {
            g_Logger.LogFrom(SourceOf(From), "Client #", From,
                             " sent a message before its connection was set up; dropped\n");
            return true;
        }
    }
    sClient& Client = Slot(From);
    cWireReader In(Data, MAX_WIRE_TEXT);

    if (!Client.Valid)
    {
        if (Header != Msg_Init)
        {
            g_Logger.LogFrom(SourceOf(From), "Client #", From,
                             " still hasn't validated itself (invalid Header: ", Header, ") \n");
            return false;
        }
        Sint32 Guid = 0;
        GetInitToServer(In, Guid);
        if (Guid == NETWORK_GUID)
        {
            Client.Valid = true;
            Client.KeysEnabled = true;
            SendInit(static_cast<Sint16>(From));
        }
        else if (m_pNetwork)
        {
            cSerializer Out;
            PutConnectError(Out, CONNECT_ERROR_VERSION);
            m_pNetwork->SendData(Out, Msg_ConnectError, From, false);
            // No pause: the peer's own thread writes the refusal before it
            // closes the link, and the frame goes on meanwhile.
            m_pNetwork->Disconnect(From);
        }
        return true;
    }

    cChar& Char = Client.Char;
    switch (Header)
    {
    case Msg_Init: break;
    case Msg_Ping:
        Client.Ping.Latency = GetTime() - Client.Ping.Time;
        Client.Ping.Time = GetTime();
        Client.Ping.Waiting = false;
        break;
    case Msg_Join:
        if (m_Join.Link(From).JoinStarted)
            RefuseMessage(From, "Client #", From, " asked to join again; ignored\n");
        else
            StartJoin(From);
        break;
    case Msg_Profile: HandleProfile(From, In); break;
    case Msg_Chat:
    {
        if (!WithinLimit(From, m_Join.Link(From).Talk, "chat and command lines"))
            break;
        std::string Text;
        GetChatToServer(In, Text);
        if (Text.size() > MAX_CLIENT_TEXT)
            g_Logger.LogFrom(SourceOf(From), "Client #", From, " sent a chat text of ", Text.size(),
                             " bytes; ignored\n");
        else
            HandleChat(From, CleanClientText(Text));
        break;
    }
    case Msg_Command:
    {
        if (!WithinLimit(From, m_Join.Link(From).Talk, "chat and command lines"))
            break;
        std::string Text;
        GetCommand(In, Text);
        if (Text.size() > MAX_CLIENT_TEXT)
            g_Logger.LogFrom(SourceOf(From), "Client #", From, " sent a command of ", Text.size(), " bytes; ignored\n");
        else
            HandleCommand(From, Text);
        break;
    }
    case Msg_MoveRequest:
        if (Client.KeysEnabled)
        {
            Sint32 Key = -1;
            Uint8 Pressed = 0;
            GetMoveRequest(In, Key, Pressed);
            if (CharKey(Char, Client.Keystate, Key, Pressed != 0, MotionSettings()))
                Respawn(static_cast<Sint16>(From));
        }
        break;
    case Msg_MouseRequest:
        if (Client.KeysEnabled)
        {
            Uint8 Action = 0, Buttons = 0;
            Point2D Aim{0.0f, 0.0f};
            GetMouseRequest(In, Action, Buttons, Aim);
            if (!In.IsFinite())
                RefuseMessage(From, "Client #", From, " sent a mouse request with a non-finite aim; ignored\n");
            else if (CharMouse(Char, Client.Mousestate, Action, Buttons, Aim.x, Aim.y, MotionSettings()))
                Respawn(static_cast<Sint16>(From));
        }
        break;
    case Msg_SelectWeapon: HandleSelection(From, In); break;
    case Msg_JoinTeam:
    {
        if (!WithinLimit(From, m_Join.Link(From).TeamChanges, "team choices"))
            break;
        Sint16 Team = JOIN_TEAM_SPECTATE - 1;
        GetJoinTeamToServer(In, Team);
        HandleTeamChoice(From, Team);
        break;
    }
    case Msg_Spectate: HandleSpectate(From, In); break;
    default: RefuseMessage(From, "Recieved an unknown message: ", Header, "\n"); break;
    }
    return true;
}

void cApp::HandleProfile(int From, cWireReader& In)
{
    std::string Sent;
    if (!GetProfileToServer(In, Sent))
    {
        RefuseMessage(From, "Client #", From, " sent a name change that is cut short; ignored\n");
        return;
    }
    // Cut and counted before any work on it: a frame may carry 64 KB.
    if (Sent.size() > MAX_SENT_NAME)
        Sent.resize(MAX_SENT_NAME);
    sLink& Link = m_Join.Link(From);
    if (!WithinLimit(From, Link.NameChanges, "name changes"))
        return;
    std::string& Name = Slot(From).Char.GetName();
    const std::string Kept = CleanName(Sent);
    // Told to everyone: only a change.
    if (Link.NameTold && Kept == Name)
        return;
    Name = Kept;
    Link.NameTold = true;
    if (m_pNetwork)
    {
        cSerializer Out;
        PutProfileToClient(Out, static_cast<Sint16>(From), Name);
        m_pNetwork->SendData(Out, Msg_Profile, -1, false);
    }
}

void cApp::HandleSelection(int From, cWireReader& In)
{
    sSelectedWeapon Selected(WEAPON_MELEE, 0);
    if (!GetSelectWeaponToServer(In, Selected))
    {
        RefuseMessage(From, "Client #", From, " sent a weapon selection that is cut short; ignored\n");
        return;
    }
    // Every client drops a server that keeps telling it such a selection:
    // it is never passed on.
    if (!IsWeaponCategory(Selected.Category) || Selected.Index < 0)
    {
        RefuseMessage(From, "Client #", From, " sent a weapon selection of category ",
                      static_cast<int>(Selected.Category), ", index ", Selected.Index, "; ignored\n");
        return;
    }
    // Told to everyone: only a change, and only within the allowance. Every
    // change the server makes itself is told as well, so a client's
    // selection is never left behind by one that is not.
    cInventory& Inventory = Slot(From).Char.GetInventory();
    if (Selected == Inventory.GetSelected() || !WithinLimit(From, m_Join.Link(From).Selections, "weapon selections"))
        return;
    Inventory.SetSelected(Selected);
    if (m_pNetwork)
    {
        cSerializer Out;
        PutSelectWeaponToClient(Out, static_cast<Sint16>(From), Selected);
        m_pNetwork->SendData(Out, Msg_SelectWeapon, -1, false);
    }
}

void cApp::HandleChat(int From, const std::string& Text)
{
    const cChar& Char = Slot(From).Char;
    if (Text == OVER_NINE_THOUSAND)
    {
        for (const char* Line : GAUGE_LINES)
            SendChat(Line, -1, CHAT_BOARD);
    }
    else
    {
        SendChat(Char.GetColouredName(-1) + ": " + Text, -1, CHAT_BOARD);
        // Every line the chat allowance lets through is kept: that
        // allowance, per player, already bounds them.
        g_Logger.LogLine(Char.GetName(), ": ", Text, "\n");
    }
    if (EqualNoCase(Text, GAUGE_QUESTION))
        SendChat(GAUGE_LINES[1], -1, CHAT_BOARD);
}

void cApp::HandleCommand(int From, std::string Text)
{
    sClient& Client = Slot(From);
    if (!Text.empty() && Text[0] == '/')
        Text.erase(0, 1);
    std::string Args;
    const size_t Blank = Text.find(' ');
    if (Blank != std::string::npos)
    {
        Args = Text.substr(Blank + 1);
        Text.resize(Blank);
    }

    if (Text == "kill")
    {
        const Uint32 ID = m_EntityList.GetID(&Client.Char);
        DealDmg(ID, ID, Client.Char.GetHealth().CurrentHP + 1, 0);
    }
    else if (Text == "adminlogin")
    {
        // Nobody logs in without a password: nothing to guess, nothing to count.
        const std::string Password = m_CVars.GetText("sv_adminpasswd");
        if (Client.Admin || Password.empty())
            return;
        // Counted by address: a new connection starts no new count.
        const std::string Address = m_pNetwork ? m_pNetwork->GetRemoteAddr(From) : std::string();
        const Uint32 Now = GetTime();
        Uint32 Wait = 0;
        bool Report = false;
        if (!m_LoginLimit.MayTry(Address, Now, Wait, Report))
        {
            // Not even the right password passes now: guessing must wait.
            if (Report)
                g_Logger.LogFrom(SourceOf(From), "Administrator log-in of client #", From, " (", Address,
                                 ") ignored: ", Wait, " ms left to wait after wrong passwords\n");
            return;
        }
        if (EqualConstantTime(Password, Args))
        {
            m_LoginLimit.Succeeded(Address);
            SendChat("You're now admin", From, CHAT_BOARD);
            Client.Admin = true;
            return;
        }
        const int Failures = m_LoginLimit.Failed(Address, Now);
        g_Logger.LogFrom(SourceOf(From), "Administrator log-in refused for client #", From, " (", Address,
                         "), attempt ", Failures, " from this address\n");
    }
    else if (Text == "adminlogout")
    {
        if (Client.Admin)
        {
            SendChat("You're no longer admin", From, CHAT_BOARD);
            Client.Admin = false;
        }
    }
    else if (Text == "admin")
    {
        if (!Client.Admin)
        {
            SendChat("You don't have persmission to execute that command", From, CHAT_BOARD);
            return;
        }
        std::unique_ptr<sCommand> pCommand(GetInput(Args.c_str()));
        if (pCommand)
            g_CommandList.Push(*pCommand);
    }
}

void cApp::HandleTeamChoice(int From, Sint16 Team)
{
    cChar& Char = Slot(From).Char;
    const Uint32 ID = m_EntityList.GetID(&Char);
    DealDmg(ID, ID, Char.GetHealth().HP + 1, 0);
    if (Team == JOIN_TEAM_SPECTATE)
        Char.GetPosition().pLevel = nullptr;
    else if (Team == JOIN_TEAM_AUTO)
    {
        if (CurrentMode().Teamplay())
            m_Teams.AutoAssign(Char);  // announces the team itself
        Respawn(static_cast<Sint16>(From));
    }
    else if (Team >= 0 && CurrentMode().Teamplay() && Team < m_Teams.GetNumTeams())
        JoinTeam(Char, &*m_Teams.GetTeam(Team), -1);
}

void cApp::HandleSpectate(int From, cWireReader& In)
{
    Sint16 Value = 0;
    bool Next = false;
    std::string Shown;
    GetSpectateToServer(In, Value, Next, Shown);
    if (Value >= 0 || !m_pNetwork)
        return;
    // Levels the map names but that did not load are no place to look at.
    std::vector<cLevel*> Levels;
    for (cLevel* pLevel : m_Map.GetLevels())
        if (pLevel)
            Levels.push_back(pLevel);
    if (Levels.empty())
        return;
    size_t At = 0;
    for (size_t i = 0; i < Levels.size(); ++i)
        if (Levels[i]->GetName() == Shown)
        {
            At = i;
            break;
        }
    At = Next ? (At + 1) % Levels.size() : (At + Levels.size() - 1) % Levels.size();
    cSerializer Out;
    PutSpectateToClient(Out, Levels[At]->GetName());
    m_pNetwork->SendData(Out, Msg_Spectate, From, false);
}
