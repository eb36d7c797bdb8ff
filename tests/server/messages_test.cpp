#include <algorithm>
#include <cmath>
#include <functional>

#include "CommandQueue.h"
#include "Level.h"
#include "server_link_helpers.h"

namespace
{
// The arena's floor row begins at this y; a respawned character stands on it.
constexpr float FLOOR_Y = (GEN_LEVEL_HEIGHT - 1) * GEN_TILE_SIZE;
constexpr float STAND_Y = FLOOR_Y - 32 - 0.5f;

class Messages : public cServerFixture
{
protected:
    // Slot i's link is ready: the transport reported it.
    void Link(int i)
    {
        m_pNet->ConnectedPeers.insert(i);
        App().Connected(i);
    }
    // Slot i linked and proved its version.
    void Valid(int i, const std::string& Name = "")
    {
        Link(i);
        cSerializer Out;
        PutInitToServer(Out);
        Send(i, Msg_Init, Out);
        ASSERT_TRUE(Client(i).Valid);
        if (!Name.empty())
            Client(i).Char.GetName() = Name;
    }
    // Slot i in the game: valid, registered and standing in the arena.
    void InGame(int i, const std::string& Name)
    {
        Valid(i, Name);
        App().SetInWorld(i);
        App().AddEntity(Char(i), 0, -1, false, 0);
        App().Respawn(static_cast<Sint16>(i));
        Char(i).GetPosition() = sPosition(300, STAND_Y, Arena());
        Char(i).UpdateFlags = 0;
    }
    bool Send(int From, short Header, const cSerializer& Payload)
    {
        cSerializer Copy = Payload;
        return App().ProcessMessage(Copy, static_cast<Uint16>(Header), From, nullptr);
    }
    bool Send(int From, short Header) { return Send(From, Header, cSerializer()); }
    static cSerializer SelectionPayload(const sSelectedWeapon& Selected)
    {
        cSerializer Out;
        PutSelectWeaponToServer(Out, Selected);
        return Out;
    }
    static cSerializer ProfilePayload(const std::string& Name)
    {
        cSerializer Out;
        PutProfileToServer(Out, Name);
        return Out;
    }
    void Chat(int From, const std::string& Text)
    {
        cSerializer Out;
        PutChatToServer(Out, Text);
        Send(From, Msg_Chat, Out);
    }
    void Command(int From, const std::string& Text)
    {
        cSerializer Out;
        PutCommand(Out, Text);
        Send(From, Msg_Command, Out);
    }
    void Key(int From, Sint32 Key, bool Pressed)
    {
        cSerializer Out;
        PutMoveRequest(Out, Key, Pressed);
        Send(From, Msg_MoveRequest, Out);
    }
    void Mouse(int From, Uint8 Action, Uint8 Buttons, float x, float y)
    {
        cSerializer Out;
        PutMouseRequest(Out, Action, Buttons, Point2D{x, y});
        Send(From, Msg_MouseRequest, Out);
    }
    sClient& Client(int i) { return App().Slot(i); }
    cChar& Char(int i) { return Client(i).Char; }
    cLevel* Arena() { return App().Maps().GetLevel("arena"); }
    std::string Log() { return m_Log.Text(); }
    bool Logged(const std::string& Text) { return Log().find(Text) != std::string::npos; }
};
}  // namespace

TEST_F(Messages, TheGateLetsOnlyTheRightVersionIn)
{
    Link(3);
    // Anything but Msg_Init is refused with a log line.
    cSerializer Text;
    PutChatToServer(Text, "hi");
    EXPECT_FALSE(Send(3, Msg_Chat, Text));
    EXPECT_TRUE(Logged("Client #3 still hasn't validated itself (invalid Header: 13) \n"));
    EXPECT_TRUE(m_pNet->Sent.empty());

    // A wrong version: the refusal, then the link is dropped.
    cSerializer Wrong;
    Wrong.Put(static_cast<Sint32>(NETWORK_GUID + 1));
    EXPECT_TRUE(Send(3, Msg_Init, Wrong));
    ASSERT_EQ(m_pNet->Sent.size(), 1u);
    EXPECT_EQ(m_pNet->Sent[0].Header, Msg_ConnectError);
    EXPECT_EQ(m_pNet->Sent[0].Payload, std::vector<char>{CONNECT_ERROR_VERSION});
    EXPECT_EQ(m_pNet->Dropped, std::vector<int>{3});
    EXPECT_FALSE(Client(3).Valid);

    // The right one: valid, input on, the game parameters back.
    m_pNet->Sent.clear();
    Link(4);
    cSerializer Right;
    PutInitToServer(Right);
    EXPECT_TRUE(Send(4, Msg_Init, Right));
    EXPECT_TRUE(Client(4).Valid);
    EXPECT_TRUE(Client(4).KeysEnabled);
    ASSERT_EQ(m_pNet->Of(Msg_Init).size(), 1u);
    EXPECT_EQ(m_pNet->Of(Msg_Init)[0].To, 4);

    // Slots beyond the player limit are not served at all.
    EXPECT_TRUE(Send(12, Msg_Chat, Text));
}

TEST_F(Messages, NothingIsDeliveredBeforeTheArrivalIsHandled)
{
    // The transport handed a message over before reporting the link.
    m_pNet->ConnectedPeers.insert(2);
    cSerializer Init;
    PutInitToServer(Init);
    EXPECT_TRUE(Send(2, Msg_Init, Init));
    EXPECT_FALSE(Client(2).Valid);
    EXPECT_TRUE(m_pNet->Of(Msg_Init).empty());
    EXPECT_TRUE(Logged("Client #2 sent a message before its connection was set up; dropped\n"));

    // Once it is reported, even before a frame, the next one counts and
    // nothing undoes it later.
    App().Connected(2);
    EXPECT_TRUE(Send(2, Msg_Init, Init));
    EXPECT_TRUE(Client(2).Valid);
    App().Frame(10);
    EXPECT_TRUE(Client(2).Valid);
}

TEST_F(Messages, APeerThatDoesNotJoinInTimeIsDropped)
{
    Link(1);   // silent
    Valid(2);  // proved its version, never asked to join
    Valid(5);
    App().JoinStarted(5) = true;
    for (int i : {1, 2, 5})
        App().LinkTime(i) -= JOIN_TIMEOUT_MS - 1000;
    App().Frame(10);
    EXPECT_TRUE(m_pNet->Dropped.empty());
    // Past the time-out: both peers that never joined go, the joined one stays.
    for (int i : {1, 2, 5})
        App().LinkTime(i) -= 1001;
    App().Frame(10);
    EXPECT_EQ(m_pNet->Dropped, (std::vector<int>{1, 2}));
    EXPECT_TRUE(Logged("Client #1 has not joined within 10 seconds; disconnecting\n"));
}

TEST_F(Messages, ChatIsEchoedWithTheColouredNameAndCleaned)
{
    Valid(0, "ann");
    Chat(0, "hello\tall\x7f");
    auto Lines = ChatLines(*m_pNet);
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0], "-1 1: " + Char(0).GetColouredName(-1) + ": hello all ");
    EXPECT_TRUE(Logged("ann: hello all \n"));

    // Too long: ignored with a log line.
    m_pNet->Sent.clear();
    Chat(0, std::string(MAX_CLIENT_TEXT + 1, 'x'));
    EXPECT_TRUE(m_pNet->Sent.empty());
    EXPECT_TRUE(Logged("Client #0 sent a chat text of 513 bytes; ignored\n"));
    Chat(0, std::string(MAX_CLIENT_TEXT, 'x'));
    EXPECT_EQ(m_pNet->Of(Msg_Chat).size(), 1u);

    // The exchange: three lines instead of the player's, nothing logged;
    // the question on its own is answered after the player's line.
    m_pNet->Sent.clear();
    m_Log.Clear();
    Chat(0, ">9000");
    Lines = ChatLines(*m_pNet);
    ASSERT_EQ(Lines.size(), 3u);
    EXPECT_EQ(Log(), "");
    const std::string Answer = Lines[1];
    m_pNet->Sent.clear();
    Chat(0, "CAPTAIN, how strong is the newcomer?");
    Lines = ChatLines(*m_pNet);
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_NE(Lines[0].find("ann"), std::string::npos);
    EXPECT_EQ(Lines[1], Answer);
}

TEST_F(Messages, NamesAreCutAndCleanedAndTold)
{
    Valid(1);
    // Colour codes would let one player show as another: they and any
    // bar go, before the name is cut.
    const struct
    {
        const char* Sent;
        const char* Kept;
    } Cases[] = {
        {"|cff00ff00Victim|r", "Victim"},
        {"||cff00ff00Victim", "cff00ff00Victim"},
        {"a|xb|", "ab"},
        {"|c12", "12"},
    };
    for (const auto& Case : Cases)
    {
        cSerializer Out;
        PutProfileToServer(Out, Case.Sent);
        Send(1, Msg_Profile, Out);
        EXPECT_EQ(Char(1).GetName(), Case.Kept) << Case.Sent;
    }
    m_pNet->Sent.clear();
    cSerializer Out;
    PutProfileToServer(Out, "a\nb|cff112233" + std::string(40, 'n'));
    Send(1, Msg_Profile, Out);
    EXPECT_EQ(Char(1).GetName(), "a b" + std::string(29, 'n'));
    const auto Profiles = m_pNet->Of(Msg_Profile);
    ASSERT_EQ(Profiles.size(), 1u);
    EXPECT_EQ(Profiles[0].To, -1);
    cSerializer Data = Payload(Profiles[0]);
    cWireReader In(Data, TEST_MAX_TEXT);
    Sint16 Index = -1;
    std::string Name;
    ASSERT_TRUE(GetProfileToClient(In, Index, Name));
    EXPECT_EQ(Index, 1);
    EXPECT_EQ(Name, Char(1).GetName());
}

TEST_F(Messages, AdministratorLogIn)
{
    Valid(0, "ann");
    Valid(1, "bob");
    m_pNet->Sent.clear();
    // No password set: nobody gets in, whatever is typed.
    Command(0, "/adminlogin ");
    Command(0, "/adminlogin x");
    EXPECT_FALSE(Client(0).Admin);
    EXPECT_TRUE(m_pNet->Sent.empty());

    Set("sv_adminpasswd", "s3cret");
    m_Log.Clear();
    Command(1, "/adminlogin wrong");
    EXPECT_FALSE(Client(1).Admin);
    EXPECT_TRUE(m_pNet->Sent.empty());
    EXPECT_TRUE(Logged("Administrator log-in refused for client #1 (), attempt 1 from this address\n"));
    EXPECT_FALSE(Logged("wrong"));

    Command(0, "/adminlogin s3cret");
    EXPECT_TRUE(Client(0).Admin);
    EXPECT_EQ(ChatLines(*m_pNet), std::vector<std::string>{"0 1: You're now admin"});
    Command(0, "adminlogin s3cret");  // already: no answer
    EXPECT_EQ(ChatLines(*m_pNet).size(), 1u);

    // The right password started the address's count again; the wrong
    // tries count for the address (all of the fake's peers share one),
    // and a new connection goes on counting.
    for (int i = 0; i < LOGIN_FREE_TRIES; ++i)
        Command(1, "/adminlogin nope");
    App().Disconnect(1);
    Valid(1, "bob");
    Command(1, "/adminlogin nope");
    EXPECT_TRUE(Logged("attempt 4 from this address\n"));
    // Now the address waits, and within the wait even the right password
    // is not looked at.
    m_Log.Clear();
    Command(1, "/adminlogin s3cret");
    Command(1, "/adminlogin s3cret");
    EXPECT_FALSE(Client(1).Admin);
    const std::string Waiting = Log();
    EXPECT_EQ(Waiting.find("Administrator log-in of client #1 () ignored: "), 0u) << Waiting;
    EXPECT_EQ(std::count(Waiting.begin(), Waiting.end(), '\n'), 1) << "one line for the wait";

    m_pNet->Sent.clear();
    Command(0, "/adminlogout");
    Command(0, "/adminlogout");
    EXPECT_EQ(ChatLines(*m_pNet), std::vector<std::string>{"0 1: You're no longer admin"});
    EXPECT_FALSE(Client(0).Admin);
}

// Chat and command lines share one allowance, team choices have their
// own; what is beyond is ignored with one log line.
TEST_F(Messages, FloodsOfLinesAndTeamChoicesAreCut)
{
    Set("sv_mode", "tdm");
    InGame(0, "ann");
    m_pNet->Sent.clear();
    for (int i = 0; i < 10; ++i)
        Chat(0, "line");
    for (int i = 0; i < 10; ++i)
        Command(0, "/nothing");
    const size_t Echoed = m_pNet->Of(Msg_Chat).size();
    EXPECT_GE(Echoed, static_cast<size_t>(CHAT_LINE_BURST));
    EXPECT_LT(Echoed, 10u);
    EXPECT_TRUE(Logged("Client #0 sends chat and command lines too fast; 1 ignored\n"));

    auto Choose = [&](Sint16 Team) {
        cSerializer Out;
        PutJoinTeamToServer(Out, Team);
        Send(0, Msg_JoinTeam, Out);
    };
    m_pNet->Sent.clear();
    for (int i = 0; i < 10; ++i)
        Choose(JOIN_TEAM_AUTO);
    const size_t Choices = m_pNet->Of(Msg_JoinTeam).size();
    EXPECT_GE(Choices, static_cast<size_t>(TEAM_CHANGE_BURST));
    EXPECT_LT(Choices, 10u);
    EXPECT_TRUE(Logged("Client #0 sends team choices too fast; 1 ignored\n"));
    // Another player has an allowance of its own.
    InGame(1, "bob");
    m_pNet->Sent.clear();
    Chat(1, "hello");
    EXPECT_EQ(m_pNet->Of(Msg_Chat).size(), 1u);
}

TEST_F(Messages, AdminCommandsAreQueuedForTheFrame)
{
    g_CommandList.Clear();
    Valid(0, "ann");
    Valid(2, "cat");
    Command(0, "/admin kick 2");
    EXPECT_EQ(ChatLines(*m_pNet),
              std::vector<std::string>{"0 1: You don't have persmission to execute that command"});
    EXPECT_EQ(g_CommandList.Size(), 0u);
    Client(0).Admin = true;
    Command(0, "/admin kick 2");
    sCommand Queued;
    ASSERT_TRUE(g_CommandList.Pop(Queued));
    EXPECT_EQ(Queued.Type, COMMAND_TYPE_KICK);
    // Unknown commands and a missing slash change nothing.
    Command(0, "/dance");
    Command(0, "");
    EXPECT_EQ(g_CommandList.Size(), 0u);
}

TEST_F(Messages, KeysMoveJumpAndRespawn)
{
    InGame(0, "ann");
    sPosition& P = Char(0).GetPosition();
    struct sCase
    {
        const char* What;
        std::function<void()> Setup;
        Sint32 Key;
        bool Pressed;
        std::function<void()> Check;
    };
    const sCase Cases[] = {
        {"left turns left", [] {}, KEY_LEFT, true,
         [&] {
             EXPECT_EQ(P.Direction, DIRECTION_LEFT);
             EXPECT_TRUE(Client(0).Keystate[KEY_LEFT]);
             EXPECT_EQ(Char(0).UpdateFlags, ENTITY_POSITION);
         }},
        {"a release is only recorded", [&] { Client(0).Keystate[KEY_RIGHT] = true; }, KEY_RIGHT, false,
         [&] {
             EXPECT_FALSE(Client(0).Keystate[KEY_RIGHT]);
             EXPECT_EQ(Char(0).UpdateFlags, 0);
         }},
        {"key 7 changes nothing", [] {}, 7, true, [&] { EXPECT_EQ(Char(0).UpdateFlags, 0); }},
        {"up on the ground jumps and idles", [] {}, KEY_UP, true,
         [&] {
             EXPECT_EQ(P.y_vel, -200.0f);
             EXPECT_EQ(Char(0).GetAnimation().GetName(), "char_idle");
             EXPECT_EQ(Char(0).UpdateFlags, ENTITY_POSITION | ENTITY_ANIMATION);
         }},
        {"a faster rise stays", [&] { P.y_vel = -500; }, KEY_UP, true, [&] { EXPECT_EQ(P.y_vel, -500.0f); }},
        {"in mid-air and no wall: no jump, but the animation",
         [&] {
             P.y = 100;
             P.x_vel = 50;
             P.y_vel = 30;
         },
         KEY_UP, true,
         [&] {
             EXPECT_EQ(P.y_vel, 30.0f);
             EXPECT_EQ(Char(0).UpdateFlags, ENTITY_POSITION | ENTITY_ANIMATION);
         }},
        {"in mid-air, moving left, the level's right edge two columns on: a wall jump",
         [&] {
             P.x = 1196;  // the box's right edge in column 38; column 40 lies beyond the level
             P.y = 100;
             P.x_vel = -50;
         },
         KEY_UP, true, [&] { EXPECT_EQ(P.y_vel, -200.0f); }},
        {"with the jetpack on the animation is the jetpack's",
         [&] { *Char(0).GetAcc().AddAcc("jetpack") = Point2D{0, -300}; }, KEY_UP, true,
         [&] {
             EXPECT_EQ(Char(0).GetAnimation().GetName(), "char_jetpack");
             Char(0).GetAcc().GetAcc("jetpack")->y = 0;
         }},
        {"dead: up respawns", [&] { Char(0).GetAnimation().SetAnim(CHAR_ANIM_DEAD, nullptr); }, KEY_UP, false,
         [&] { EXPECT_EQ(Char(0).GetAnimation().GetName(), "char_idle"); }},
        {"dying: nothing", [&] { Char(0).GetAnimation().SetAnim(CHAR_ANIM_DYING, nullptr); }, KEY_UP, true,
         [&] { EXPECT_EQ(Char(0).GetAnimation().GetName(), CHAR_ANIM_DYING); }},
        {"no level: the key is only recorded", [&] { P.pLevel = nullptr; }, KEY_RIGHT, true,
         [&] {
             EXPECT_TRUE(Client(0).Keystate[KEY_RIGHT]);
             EXPECT_EQ(Char(0).UpdateFlags, 0);
         }},
    };
    for (const sCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        P = sPosition(300, STAND_Y, Arena());
        Char(0).GetAnimation().SetAnim("char_walk", nullptr);
        for (bool& k : Client(0).Keystate)
            k = false;
        Case.Setup();
        Char(0).UpdateFlags = 0;
        Key(0, Case.Key, Case.Pressed);
        Case.Check();
    }
    // Input is ignored while keys are disabled (a match being won).
    Client(0).KeysEnabled = false;
    Key(0, KEY_LEFT, true);
    EXPECT_FALSE(Client(0).Keystate[KEY_LEFT]);
}

TEST_F(Messages, MouseAimsFiresAndFlies)
{
    InGame(0, "ann");
    sClient& C = Client(0);
    Mouse(0, MOUSE_PRESSED, MOUSE_BUTTON_LEFT, 3, -4);
    EXPECT_TRUE(C.Mousestate.LeftPressed);
    EXPECT_FLOAT_EQ(C.Mousestate.cosv, 0.6f);
    EXPECT_FLOAT_EQ(C.Mousestate.sinv, -0.8f);
    Mouse(0, MOUSE_MOTION, MOUSE_BUTTON_LEFT, 0, 5);
    EXPECT_TRUE(C.Mousestate.LeftPressed);
    EXPECT_FLOAT_EQ(C.Mousestate.sinv, 1.0f);
    Mouse(0, MOUSE_MOTION, MOUSE_BUTTON_LEFT, 0, 0);
    EXPECT_FALSE(C.Mousestate.LeftPressed);
    Mouse(0, MOUSE_MOTION, MOUSE_BUTTON_LEFT, 1, 1);  // not held: stays released
    EXPECT_FALSE(C.Mousestate.LeftPressed);

    // Jetpack on, then motion level with the character: still on, sideways.
    Mouse(0, MOUSE_PRESSED, MOUSE_BUTTON_RIGHT, 0, -2);
    const Point2D* pJet = Char(0).GetAcc().GetAcc("jetpack");
    ASSERT_NE(pJet, nullptr);
    EXPECT_FLOAT_EQ(pJet->y, -300.0f);
    EXPECT_EQ(Char(0).GetAnimation().GetName(), "char_jetpack");
    Mouse(0, MOUSE_MOTION, MOUSE_BUTTON_RIGHT, 5, 0);
    EXPECT_FLOAT_EQ(pJet->x, 300.0f);
    EXPECT_FLOAT_EQ(pJet->y, 0.0f);
    EXPECT_FLOAT_EQ(Char(0).GetPosition().rot, GetAngle(1, 0) + 1.570796325f);
    Char(0).UpdateFlags = 0;
    Mouse(0, MOUSE_RELEASED, MOUSE_BUTTON_RIGHT, 5, 0);
    EXPECT_EQ(pJet->x, 0.0f);
    EXPECT_EQ(Char(0).GetAnimation().GetName(), "char_idle");
    EXPECT_EQ(Char(0).GetPosition().rot, 0.0f);
    EXPECT_EQ(Char(0).UpdateFlags, ENTITY_POSITION | ENTITY_ANIMATION);

    // Lengths that single precision cannot hold: a tiny aim is no aim, a
    // huge one still points.
    Mouse(0, MOUSE_PRESSED, MOUSE_BUTTON_LEFT | MOUSE_BUTTON_RIGHT, 1e-30f, 0);
    EXPECT_FALSE(C.Mousestate.LeftPressed);
    EXPECT_EQ(pJet->x, 0.0f);
    Mouse(0, MOUSE_PRESSED, MOUSE_BUTTON_LEFT, 3e38f, -3e38f);
    EXPECT_TRUE(C.Mousestate.LeftPressed);
    EXPECT_FLOAT_EQ(C.Mousestate.cosv, std::sqrt(0.5f));
    EXPECT_FLOAT_EQ(C.Mousestate.sinv, -std::sqrt(0.5f));
    Mouse(0, MOUSE_RELEASED, MOUSE_BUTTON_LEFT, 1, 1);

    // A non-finite aim is ignored whole.
    Mouse(0, MOUSE_PRESSED, MOUSE_BUTTON_LEFT | MOUSE_BUTTON_RIGHT, NAN, 1);
    Mouse(0, MOUSE_PRESSED, MOUSE_BUTTON_LEFT | MOUSE_BUTTON_RIGHT, 1, INFINITY);
    EXPECT_FALSE(C.Mousestate.LeftPressed);
    EXPECT_EQ(pJet->x, 0.0f);
    EXPECT_TRUE(Logged("Client #0 sent a mouse request with a non-finite aim; ignored\n"));
    EXPECT_EQ(m_pNet->BadFrames, (std::vector<int>{0, 0}));

    // Dead: a press respawns, a release does not.
    Char(0).GetAnimation().SetAnim(CHAR_ANIM_DEAD, nullptr);
    Mouse(0, MOUSE_RELEASED, MOUSE_BUTTON_LEFT, 1, 1);
    EXPECT_EQ(Char(0).GetAnimation().GetName(), CHAR_ANIM_DEAD);
    Mouse(0, MOUSE_MOTION, 0, 1, 1);
    EXPECT_EQ(Char(0).GetAnimation().GetName(), "char_idle");
}

TEST_F(Messages, WeaponSelectionsAreToldOnlyWhenTheyChangeWithinWhatClientsTake)
{
    Valid(0, "ann");
    const sSelectedWeapon Start(WEAPON_TYPE(2), 1);
    cSerializer Short;
    Short.Put(static_cast<Sint16>(2));
    const struct
    {
        cSerializer Payload;
        bool Told;  // echoed to everyone and kept
        const char* Refusal;
    } Cases[] = {
        {SelectionPayload(Start), true, nullptr},
        {SelectionPayload(Start), false, nullptr},  // no change
        // What every client refuses from its server, and so never passed on.
        {SelectionPayload({WEAPON_TYPE(5), 0}), false, "Client #0 sent a weapon selection of category 5, index 0; ignored\n"},
        {SelectionPayload({WEAPON_TYPE(-1), 0}), false, "category -1, index 0; ignored\n"},
        {SelectionPayload({WEAPON_TYPE(1), -1}), false, "category 1, index -1; ignored\n"},
        {Short, false, "Client #0 sent a weapon selection that is cut short; ignored\n"},
        // A place that holds no weapon now is still a place: the client takes it.
        {SelectionPayload({WEAPON_TYPE(4), 300}), true, nullptr},
    };
    sSelectedWeapon Kept = Char(0).GetInventory().GetSelected();
    size_t Refused = 0;
    for (const auto& Case : Cases)
    {
        cSerializer Copy = Case.Payload;
        cWireReader Peek(Copy, TEST_MAX_TEXT);
        sSelectedWeapon Sent;
        GetSelectWeaponToServer(Peek, Sent);
        SCOPED_TRACE(std::to_string(Sent.Category) + " " + std::to_string(Sent.Index));
        m_pNet->Sent.clear();
        m_Log.Clear();
        Send(0, Msg_SelectWeapon, Case.Payload);
        const auto Echo = m_pNet->Of(Msg_SelectWeapon);
        if (Case.Told)
        {
            Kept = Sent;
            ASSERT_EQ(Echo.size(), 1u);
            EXPECT_EQ(Echo[0].To, -1);
            cSerializer Data = Payload(Echo[0]);
            cWireReader In(Data, TEST_MAX_TEXT);
            Sint16 Index = -1;
            sSelectedWeapon Got;
            ASSERT_TRUE(GetSelectWeaponToClient(In, Index, Got));
            EXPECT_EQ(Index, 0);
            EXPECT_EQ(Got, Sent);
        }
        else
            EXPECT_TRUE(Echo.empty());
        EXPECT_EQ(Char(0).GetInventory().GetSelected(), Kept);
        if (Case.Refusal)
        {
            ++Refused;
            EXPECT_TRUE(Logged(Case.Refusal)) << Log();
        }
        else
            EXPECT_EQ(Log(), "");
        EXPECT_EQ(m_pNet->BadFrames, std::vector<int>(Refused, 0));
    }

    // Changes beyond the allowance are neither kept nor told.
    Valid(1, "bob");
    m_pNet->Sent.clear();
    for (int i = 0; i < 3 * SELECTION_BURST; ++i)
        Send(1, Msg_SelectWeapon, SelectionPayload({WEAPON_TYPE(1 + i % 2), 0}));
    const size_t Told = m_pNet->Of(Msg_SelectWeapon).size();
    EXPECT_GE(Told, static_cast<size_t>(SELECTION_BURST));
    EXPECT_LE(Told, static_cast<size_t>(SELECTION_BURST) + 1);
    EXPECT_TRUE(Logged("Client #1 sends weapon selections too fast; 1 ignored\n"));
    EXPECT_EQ(m_pNet->BadFrames.size(), Refused);
}

TEST_F(Messages, NamesAreToldOnlyWhenTheyChange)
{
    // The slot's last player was called ann: the new one's first name is
    // told all the same, for whoever came in between.
    Valid(2, "ann");
    auto Told = [&](const cSerializer& Payload) {
        m_pNet->Sent.clear();
        Send(2, Msg_Profile, Payload);
        return m_pNet->Of(Msg_Profile).size();
    };
    EXPECT_EQ(Told(ProfilePayload("ann")), 1u);
    EXPECT_EQ(Told(ProfilePayload("ann")), 0u);
    EXPECT_EQ(Told(ProfilePayload("|cff00ff00ann|r")), 0u);  // the same once cleaned
    EXPECT_TRUE(m_pNet->BadFrames.empty());
    // An empty frame is no name at all.
    EXPECT_EQ(Told(cSerializer()), 0u);
    EXPECT_EQ(Char(2).GetName(), "ann");
    EXPECT_TRUE(Logged("Client #2 sent a name change that is cut short; ignored\n"));
    EXPECT_EQ(m_pNet->BadFrames, std::vector<int>{2});
    // Changes pass within the allowance, which every name sent counts
    // against before it is looked at: the first name and its two repeats
    // took three tokens.
    size_t Changes = 0;
    for (int i = 0; i < 10; ++i)
        Changes += Told(ProfilePayload(i % 2 ? "ann" : "bob"));
    EXPECT_GE(Changes, static_cast<size_t>(NAME_CHANGE_BURST) - 3);
    EXPECT_LE(Changes, static_cast<size_t>(NAME_CHANGE_BURST) - 2);
    EXPECT_TRUE(Logged("Client #2 sends name changes too fast; 1 ignored\n"));
}

TEST_F(Messages, TeamChoice)
{
    InGame(0, "ann");
    InGame(1, "bob");
    // The switch to a team mode announces each player's team once.
    m_pNet->Sent.clear();
    Set("sv_mode", "tdm");
    EXPECT_EQ(m_pNet->Of(Msg_JoinTeam).size(), 2u);
    cTeamManager& Teams = App().Teams();
    auto Choose = [&](int From, Sint16 Team) {
        cSerializer Out;
        PutJoinTeamToServer(Out, Team);
        Send(From, Msg_JoinTeam, Out);
    };
    Choose(0, 1);
    EXPECT_EQ(Char(0).GetTeam(), &*Teams.GetTeam(1));
    Choose(0, 2);  // no such team
    EXPECT_EQ(Char(0).GetTeam(), &*Teams.GetTeam(1));
    Choose(0, JOIN_TEAM_SPECTATE);
    EXPECT_EQ(Char(0).GetPosition().pLevel, nullptr);
    EXPECT_EQ(Char(0).GetTeam(), &*Teams.GetTeam(1));
    // Automatic: the emptier team, announced once, and back into the game.
    m_pNet->Sent.clear();
    Choose(1, JOIN_TEAM_AUTO);
    EXPECT_EQ(Char(1).GetTeam(), &*Teams.GetTeam(0));
    EXPECT_EQ(m_pNet->Of(Msg_JoinTeam).size(), 1u);
    EXPECT_EQ(Char(1).GetPosition().pLevel, Arena());
}

TEST_F(Messages, SpectatorsBrowseTheLoadedLevels)
{
    // Three levels named by the map, one of which does not exist.
    std::string Data = GenLevelData(4, 4);
    std::string Two = Data;
    Two.replace(Two.find("\narena\n"), 7, "\nyard\n");
    m_Data.Write("maps/more.txt", Two);
    m_Data.Write("maps/default.tvw",
                 "TVMFILE maps/default.txt\nTVMFILE maps/more.txt\nMAP arena\nRESPAWNPOINT 100 300\n"
                 "MAP nowhere\nMAP yard\n");
    StopServer();
    StartServer();
    Valid(0, "ann");
    auto Browse = [&](bool Next, const std::string& Shown) {
        m_pNet->Sent.clear();
        cSerializer Out;
        PutSpectateToServer(Out, Next, Shown);
        Send(0, Msg_Spectate, Out);
        const auto Answers = m_pNet->Of(Msg_Spectate);
        if (Answers.empty())
            return std::string("-");
        cSerializer Data = Payload(Answers[0]);
        cWireReader In(Data, TEST_MAX_TEXT);
        Uint8 Mode = 9;
        std::string Level;
        EXPECT_TRUE(GetSpectateToClient(In, Mode, Level));
        EXPECT_EQ(Answers[0].To, 0);
        return Level;
    };
    EXPECT_EQ(Browse(true, "arena"), "yard");
    EXPECT_EQ(Browse(true, "yard"), "arena");
    EXPECT_EQ(Browse(false, "arena"), "yard");
    EXPECT_EQ(Browse(true, "unknown"), "yard");  // from the first level
    // A non-negative first value asks for nothing.
    cSerializer Other;
    Other.Put(static_cast<Sint16>(0));
    Other.Put(true);
    m_pNet->Sent.clear();
    Send(0, Msg_Spectate, Other);
    EXPECT_TRUE(m_pNet->Sent.empty());
}

TEST_F(Messages, AMapWithoutLevelsGetsNoBrowsingAnswer)
{
    m_Data.Write("maps/default.tvw", "MAP nowhere\nRESPAWNPOINT 100 300\n");
    StopServer();
    StartServer();
    Valid(0, "ann");
    cSerializer Out;
    PutSpectateToServer(Out, true, "");
    Send(0, Msg_Spectate, Out);
    EXPECT_TRUE(m_pNet->Of(Msg_Spectate).empty());
}

TEST_F(Messages, PingAndUnknownMessages)
{
    Valid(0, "ann");
    Client(0).Ping.Time = GetTime() - 40;
    Client(0).Ping.Waiting = true;
    cSerializer Ping;
    PutPing(Ping, 1);
    Send(0, Msg_Ping, Ping);
    EXPECT_GE(Client(0).Ping.Latency, 40u);
    EXPECT_FALSE(Client(0).Ping.Waiting);
    EXPECT_TRUE(Send(0, 17));
    EXPECT_TRUE(Logged("Recieved an unknown message: 17\n"));
}
