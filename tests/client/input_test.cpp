// Input to requests: the client's events as the bytes a fake server on
// 127.0.0.1 receives, in order.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "client_helpers.h"

namespace
{
using namespace clienttest;

// The server's end: records every message it is handed.
class cFakeServer : public cApplication
{
public:
    cFakeServer() : cApplication("fake server", nullptr) {}
    void Connected(int) override { ++m_Connected; }
    void Disconnect(int) override {}
    bool ProcessMessage(cSerializer& Data, Uint16 Header, int, void*) override
    {
        m_Got.emplace_back(Header, std::string(Data.Peek(), Data.GetLength()));
        return true;
    }
    std::atomic<int> m_Connected{0}; // counted on the transport's listening thread
    std::vector<std::pair<Uint16, std::string>> m_Got; // main thread only: filled by ProcessMsgQueue
};

std::pair<Uint16, std::string> Msg(Uint16 Header, const cSerializer& s)
{
    return {Header, std::string(s.Peek(), s.GetLength())};
}

void Motion(int x, int y, Uint8 State)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.x = static_cast<Uint16>(x);
    e.motion.y = static_cast<Uint16>(y);
    e.motion.state = State;
    SDL_PushEvent(&e);
}

void Button(int x, int y, bool Press)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = Press ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = static_cast<Uint16>(x);
    e.button.y = static_cast<Uint16>(y);
    SDL_PushEvent(&e);
}

void JoyAxis(Uint8 Axis, Sint16 Value)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_JOYAXISMOTION;
    e.jaxis.axis = Axis;
    e.jaxis.value = Value;
    SDL_PushEvent(&e);
}

void JoyHat(Uint8 Value)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_JOYHATMOTION;
    e.jhat.value = Value;
    SDL_PushEvent(&e);
}

class ClientInputTest : public cClientTest
{
protected:
    // Runs the game screen connected to the fake server, with the own
    // character in a level at (400, 300) seen from (0, 0); Events push
    // the input, and the messages the server got are returned once
    // Expected of them arrived.
    std::vector<std::pair<Uint16, std::string>> Run(const std::vector<Step>& Events, size_t Expected)
    {
        cDataDir Dir;
        // Private network namespace: any port is free.
        const Uint16 Port = static_cast<Uint16>(30000 + getpid() % 20000);
        cFakeServer Fake;
        cNetwork Server;
        EXPECT_TRUE(Server.Listen(&Fake, Port, 4));
        cLevel Level("arena");
        std::vector<Step> Steps;
        Steps.push_back([&](cApp& a) {
            ASSERT_TRUE(a.m_Network.Connect(&a, "127.0.0.1", Port));
            a.m_Char.resize(1);
            a.m_MyNr = 0;
            a.m_Char[0].GetPosition() = sPosition(400.0f, 300.0f, &Level);
            a.m_StateManager.Push(cApp::FrameGame, &a, true);
        });
        Steps.push_back([&](cApp&) {
            for (int i = 0; i < 500 && !Fake.m_Connected; ++i)
            {
                Server.ProcessMsgQueue(-1);
                SDL_Delay(10);
            }
            ASSERT_EQ(Fake.m_Connected, 1);
        });
        for (const Step& s : Events)
            Steps.push_back([&, s](cApp& a) {
                // The game frame moves the camera; the test aims from a fixed one.
                a.m_Camera.x = a.m_Camera.y = 0.0f;
                s(a);
            });
        Steps.push_back([&](cApp&) {
            for (int i = 0; i < 500 && Fake.m_Got.size() < Expected; ++i)
            {
                Server.ProcessMsgQueue(-1);
                SDL_Delay(10);
            }
            SDL_Delay(100);
            Server.ProcessMsgQueue(-1);
        });
        RunClient({"client", "-nogl"}, Steps);
        Server.StopListen(true);
        return Fake.m_Got;
    }
};

cSerializer Move(int Key, bool Pressed)
{
    cSerializer s;
    PutMoveRequest(s, Key, Pressed);
    return s;
}
cSerializer Mouse(Uint8 Action, Uint8 Buttons, float x, float y)
{
    cSerializer s;
    PutMouseRequest(s, Action, Buttons, Point2D(x, y));
    return s;
}
} // namespace

TEST_F(ClientInputTest, KeysMouseAndChatBecomeRequests)
{
    cSerializer Command, Chat, Team;
    PutCommand(Command, "/login secret");
    PutChatToServer(Chat, "hello");
    PutJoinTeamToServer(Team, JOIN_TEAM_SPECTATE);
    auto Got = Run(
        {
            [](cApp&) { TapKey(SDLK_a); },
            [](cApp&) {
                Button(410, 300, true);         // aim (10, 0)
                Motion(416, 300, SDL_BUTTON(1)); // 6 pixels: nothing
                Motion(417, 300, SDL_BUTTON(1)); // 7 pixels: one report
                Button(417, 300, false);
            },
            [](cApp&) { TapKey(SDLK_RETURN); }, // opens the chat line
            [](cApp& a) {
                EXPECT_TRUE(a.m_GUIBase.FindObject(a.m_GUIChat));
                a.m_GUIChat.SetText("/login secret");
                TapKey(SDLK_RETURN);
            },
            [](cApp& a) {
                EXPECT_FALSE(a.m_GUIBase.FindObject(a.m_GUIChat));
                TapKey(SDLK_RETURN);
            },
            [](cApp& a) {
                a.m_GUIChat.SetText("hello");
                TapKey(SDLK_d); // chat open: no move request
                TapKey(SDLK_RETURN);
            },
            [](cApp&) { PushKey(SDLK_u, true); },
        },
        8);
    const std::vector<std::pair<Uint16, std::string>> Want = {
        Msg(Msg_MoveRequest, Move(KEY_LEFT, true)),
        Msg(Msg_MoveRequest, Move(KEY_LEFT, false)),
        Msg(Msg_MouseRequest, Mouse(MOUSE_PRESSED, MOUSE_BUTTON_LEFT, 10, 0)),
        Msg(Msg_MouseRequest, Mouse(MOUSE_MOTION, MOUSE_BUTTON_LEFT, 17, 0)),
        Msg(Msg_MouseRequest, Mouse(MOUSE_RELEASED, MOUSE_BUTTON_LEFT, 17, 0)),
        Msg(Msg_Command, Command),
        Msg(Msg_Chat, Chat),
        Msg(Msg_JoinTeam, Team),
    };
    // The motion report travels by UDP and may pass the TCP ones: compare
    // as sets of messages, then the TCP order alone.
    ASSERT_EQ(Got.size(), Want.size());
    std::vector<std::pair<Uint16, std::string>> GotTcp, WantTcp;
    for (auto& m : Got)
        if (m != Want[3])
            GotTcp.push_back(m);
    for (auto& m : Want)
        if (m != Want[3])
            WantTcp.push_back(m);
    EXPECT_EQ(GotTcp, WantTcp);
    EXPECT_EQ(Got.size() - GotTcp.size(), 1u) << "one motion report";
    EXPECT_EQ(LogText().find("secret"), std::string::npos) << "a command's text is not logged";
}

TEST_F(ClientInputTest, JoystickAxesAndHat)
{
    auto Got = Run(
        {
            [](cApp&) {
                JoyAxis(0, 32000);  // neutral to right
                JoyAxis(0, -32000); // right to left
                JoyAxis(0, -3000);  // into the dead zone
                JoyAxis(0, 0);      // nothing held: nothing sent
            },
            [](cApp&) {
                JoyHat(SDL_HAT_UP);
                JoyHat(SDL_HAT_CENTERED);
            },
        },
        6);
    const std::vector<std::pair<Uint16, std::string>> Want = {
        Msg(Msg_MoveRequest, Move(KEY_RIGHT, true)), Msg(Msg_MoveRequest, Move(KEY_RIGHT, false)),
        Msg(Msg_MoveRequest, Move(KEY_LEFT, true)),  Msg(Msg_MoveRequest, Move(KEY_LEFT, false)),
        Msg(Msg_MoveRequest, Move(KEY_UP, true)),    Msg(Msg_MoveRequest, Move(KEY_UP, false)),
    };
    EXPECT_EQ(Got, Want);
}

namespace
{
// Hands the client one message as the server's.
template <class PUT>
void FromServer(cApp& a, Uint16 Header, PUT&& Put)
{
    cSerializer d;
    Put(d);
    a.ProcessMessage(d, Header, 0, nullptr);
}

cSerializer Select(WEAPON_TYPE Category, int Index)
{
    cSerializer s;
    PutSelectWeaponToServer(s, sSelectedWeapon(Category, Index));
    return s;
}
} // namespace

// A weapon key asks the server and keeps showing the old weapon until the
// server confirms; a key that changes nothing sends nothing.
TEST_F(ClientInputTest, WeaponKeysWaitForTheServer)
{
    auto Selected = [](cApp& a) { return a.m_Char[0].GetInventory().GetSelected(); };
    auto Got = Run(
        {
            [](cApp& a) {
                // Two weapons: each new one asks for its selection (Rifle,
                // then Pistol); the server picks the rifle.
                FromServer(a, Msg_AddWeapon, [](cSerializer& d) {
                    PutAddWeapon(d, cWeapon(WEAPON_RIFLE, "Rifle", "", "weapon_rifle", 500, 30));
                });
                FromServer(a, Msg_AddWeapon, [](cSerializer& d) {
                    PutAddWeapon(d, cWeapon(WEAPON_PISTOL, "Pistol", "", "weapon_pistol", 500, 12));
                });
                FromServer(a, Msg_Equip, [](cSerializer& d) { PutEquip(d, 0, "Rifle", 30); });
                FromServer(a, Msg_Equip, [](cSerializer& d) { PutEquip(d, 0, "Pistol", 12); });
                FromServer(a, Msg_SelectWeapon,
                           [](cSerializer& d) { PutSelectWeaponToClient(d, 0, sSelectedWeapon(WEAPON_RIFLE, 0)); });
                TapKey(SDLK_2);
            },
            [&](cApp& a) {
                EXPECT_EQ(Selected(a), sSelectedWeapon(WEAPON_RIFLE, 0)) << "shown only once confirmed";
                FromServer(a, Msg_SelectWeapon,
                           [](cSerializer& d) { PutSelectWeaponToClient(d, 0, sSelectedWeapon(WEAPON_PISTOL, 0)); });
                EXPECT_EQ(Selected(a), sSelectedWeapon(WEAPON_PISTOL, 0));
                TapKey(SDLK_q); // back to the last one: asked, not shown
                TapKey(SDLK_2); // the pistol is the only one of its kind: no change
                TapKey(SDLK_5); // nothing carried there: refused
            },
            [&](cApp& a) { EXPECT_EQ(Selected(a), sSelectedWeapon(WEAPON_PISTOL, 0)); },
        },
        4);
    const std::vector<std::pair<Uint16, std::string>> Want = {
        Msg(Msg_SelectWeapon, Select(WEAPON_RIFLE, 0)),
        Msg(Msg_SelectWeapon, Select(WEAPON_PISTOL, 0)),
        Msg(Msg_SelectWeapon, Select(WEAPON_PISTOL, 0)),
        Msg(Msg_SelectWeapon, Select(WEAPON_RIFLE, 0)),
    };
    EXPECT_EQ(Got, Want);
}

// The team key cycles through the teams from the own one; the spectate key
// leaves the game while playing and joins again while spectating; a
// spectator's digit and "x" ask for the next view, "z" for the previous.
TEST_F(ClientInputTest, TeamAndSpectatorKeys)
{
    auto Team = [](Sint16 t) {
        cSerializer s;
        PutJoinTeamToServer(s, t);
        return Msg(Msg_JoinTeam, s);
    };
    auto Spectate = [](bool Next) {
        cSerializer s;
        PutSpectateToServer(s, Next, "arena");
        return Msg(Msg_Spectate, s);
    };
    auto Got = Run(
        {
            [](cApp& a) {
                FromServer(a, Msg_Init, [](cSerializer& d) { PutInitToClient(d, 1, 0, 1.0f, 2); });
                FromServer(a, Msg_JoinTeam, [](cSerializer& d) { PutJoinTeamToClient(d, 0, 0); });
                PushKey(SDLK_i, true); // team 0 to 1
            },
            [](cApp& a) {
                FromServer(a, Msg_JoinTeam, [](cSerializer& d) { PutJoinTeamToClient(d, 0, 1); });
                PushKey(SDLK_i, true); // the last team wraps to 0
            },
            [](cApp& a) {
                // The server takes the own character out of every level.
                FromServer(a, Msg_AddEntity, [](cSerializer& d) {
                    cEntity Away;
                    PutAddEntity(d, 7, ET_CHAR, 0, Away, ENTITY_POSITION);
                });
                ASSERT_EQ(a.m_Char[0].GetPosition().pLevel, nullptr);
                PushKey(SDLK_u, true);
                TapKey(SDLK_3);
                TapKey(SDLK_z);
                TapKey(SDLK_x);
            },
        },
        6);
    const std::vector<std::pair<Uint16, std::string>> Want = {
        Team(1), Team(0), Team(JOIN_TEAM_AUTO), Spectate(true), Spectate(false), Spectate(true),
    };
    EXPECT_EQ(Got, Want);
}

namespace
{
void JoyButton(Uint8 Button, bool Press)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = Press ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
    e.jbutton.button = Button;
    SDL_PushEvent(&e);
}

void Wheel(Uint8 Button, bool Press)
{
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = Press ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = Button;
    e.button.x = 420;
    e.button.y = 300;
    SDL_PushEvent(&e);
}
} // namespace

// Joystick buttons stand in for the left mouse button (aimed at the last
// mouse position) and the up key; the wheel's releases act as "z" and "x".
TEST_F(ClientInputTest, JoystickButtonsAndWheel)
{
    auto Got = Run(
        {
            [](cApp& a) {
                a.m_MousePos = Point2D(420.0f, 300.0f); // aim (20, 0)
                JoyButton(4, true);
                JoyButton(4, false);
                JoyButton(2, true);
                JoyButton(2, false);
                JoyButton(9, true); // no use: logged
            },
            [](cApp& a) {
                // Pistol, shotgun and rifle carried; the rifle selected.
                const cWeapon Kinds[] = {cWeapon(WEAPON_RIFLE, "Rifle", "", "weapon_rifle", 500, 30),
                                         cWeapon(WEAPON_PISTOL, "Pistol", "", "weapon_pistol", 500, 12),
                                         cWeapon(WEAPON_SHOTGUN, "Shotgun", "", "weapon_shotgun", 500, 8)};
                for (const cWeapon& w : Kinds)
                {
                    FromServer(a, Msg_AddWeapon, [&](cSerializer& d) { PutAddWeapon(d, w); });
                    FromServer(a, Msg_Equip, [&](cSerializer& d) { PutEquip(d, 0, w.GetName(), 5); });
                }
                FromServer(a, Msg_SelectWeapon,
                           [](cSerializer& d) { PutSelectWeaponToClient(d, 0, sSelectedWeapon(WEAPON_RIFLE, 0)); });
                Wheel(SDL_BUTTON_WHEELUP, true); // a press does nothing
                Wheel(SDL_BUTTON_WHEELUP, false);
                Wheel(SDL_BUTTON_WHEELDOWN, false);
            },
        },
        9);
    const std::vector<std::pair<Uint16, std::string>> Want = {
        Msg(Msg_MouseRequest, Mouse(MOUSE_PRESSED, MOUSE_BUTTON_LEFT, 20, 0)),
        Msg(Msg_MouseRequest, Mouse(MOUSE_RELEASED, MOUSE_BUTTON_LEFT, 20, 0)),
        Msg(Msg_MoveRequest, Move(KEY_UP, true)),
        Msg(Msg_MoveRequest, Move(KEY_UP, false)),
        Msg(Msg_SelectWeapon, Select(WEAPON_RIFLE, 0)),
        Msg(Msg_SelectWeapon, Select(WEAPON_PISTOL, 0)),
        Msg(Msg_SelectWeapon, Select(WEAPON_SHOTGUN, 0)),
        Msg(Msg_SelectWeapon, Select(WEAPON_SHOTGUN, 0)), // "z": the previous one
        Msg(Msg_SelectWeapon, Select(WEAPON_PISTOL, 0)),  // "x": the next one
    };
    EXPECT_EQ(Got, Want);
    EXPECT_NE(LogText().find("DASSTICK button: 9\n"), std::string::npos);
}
