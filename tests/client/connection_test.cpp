// The connection sequence against a fake server on 127.0.0.1 (the
// transport's own listening side with a recording application), and the
// server's messages applied to the client's world.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ServerGuard.h"
#include "ServerInput.h"
#include "client_helpers.h"
#include "net_helpers.h"
#include "support/SilentListener.h"

namespace
{
using clienttest::cDataDir;
using clienttest::ResetGlobals;
using nettest::sGot;

std::string Bytes(const cSerializer& s)
{
    // Copies exactly the bytes written so far into a string, so a payload built here can be
    // compared byte for byte with what the fake server recorded.
    return std::string(s.Peek(), s.GetLength());
}

// A server's end of the link: the transport listening on a free loopback
// port, handing every message to a recording application at once.
class cFakeServer
{
public:
    cFakeServer()
    {
        m_Port = nettest::FreePort();
        // With processing on arrival, the recording application sees each message as soon as it
        // arrives, so the client's frame hook can poll Got() without the server's queue ever being
        // pumped.
        m_Net.ProcessWhenRecieved(true);
        EXPECT_TRUE(m_Net.Listen(&m_App, m_Port, 1));
    }
    ~cFakeServer() { m_Net.Disconnect(-1); }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_Port); }
    // Every send goes to link 0; each test here has at most one client connected to a fake server
    // at a time.
    void Send(short Header, const cSerializer& Data) { m_Net.SendData(Data, Header, 0, false, false); }
    // The payloads received under Header, in order.
    std::vector<std::string> Got(Uint16 Header)
    {
        // Filtering keeps arrival order, and an empty result means nothing with that header has
        // arrived yet, which the scripted steps below use as their wait condition.
        std::vector<std::string> Out;
        for (const sGot& g : m_App.Got())
            if (g.Header == Header)
                Out.push_back(g.Payload);
        return Out;
    }
    // Closes the link from the server's side, so the client sees its connection lost rather than a
    // refusal.
    void Drop() { m_Net.Disconnect(0); }

private:
    nettest::cTestApp m_App;
    cNetwork m_Net;
    Uint16 m_Port = 0;
};

// One step of a scripted run: Do runs at the end of the first frame in
// which Until holds.
struct sStep
{
    // A null Until makes the step fire in the first frame it is reached, and a null Do makes the
    // step use up one frame, so a run of empty steps waits that many frames.
    std::function<bool(cApp&)> Until;
    std::function<void(cApp&)> Do;
};

// Runs the client through the steps, then quits; a step that never comes
// fails after MaxFrames frames. Sounds played are collected in Sounds.
void RunScript(const std::vector<sStep>& Steps, std::vector<std::string>* pSounds = nullptr, int MaxFrames = 1500)
{
    std::vector<char*> Argv;
    auto App = std::make_unique<cApp>("Tavrune", "graphics/icon.png");
    // The client is started with an empty argument list.
    App->SetArg(0, Argv.data());
    if (pSounds)
        App->m_SoundSeam = [pSounds](const std::string& File, int, int, int) { pSounds->push_back(File); };
    // Next is the index of the step still waiting; once the quit has been pushed it goes one past
    // Steps.size(), so neither branch runs again and the quit is pushed only once.
    size_t Next = 0;
    int Frames = 0;
    // The hook runs once per frame, and at most one step advances in a frame, even when several
    // following steps already hold.
    App->SetFrameHook([&](cApp& a) {
        ++Frames;
        if (Next < Steps.size())
        {
            if (!Steps[Next].Until || Steps[Next].Until(a))
            {
                if (Steps[Next].Do)
                    Steps[Next].Do(a);
                ++Next;
            }
        }
        else if (Next == Steps.size())
        {
            ++Next;
            clienttest::PushQuit();
        }
        // Frames is compared for equality, so the failure is reported in one frame only; the quit
        // is pushed even if steps remain, which ends Run instead of hanging the test.
        if (Frames == MaxFrames)
        {
            ADD_FAILURE() << "step " << Next << " did not come in " << MaxFrames << " frames";
            clienttest::PushQuit();
        }
    });
    // Run returns after the pushed quit is handled; the hook captures Steps, Next and Frames by
    // reference, and these live until this call ends.
    App->Run();
}

bool TopIs(cApp& a, STATEFUNCTION f)
{
    return clienttest::Top(a) == f;
}

// Fills the main menu's fields and presses Connect.
sStep ConnectTo(const std::string& Address, const std::string& Name = "Tester")
{
    // Waiting for the main menu first means the step works whether the client starts on the menu
    // or comes back to it later.
    return {[](cApp& a) { return TopIs(a, cApp::FrameMenu); },
            [=](cApp& a) {
                a.m_GUIAddress.SetText(Address);
                a.m_GUIName.SetText(Name);
                // Connect is a static that takes its app as a long, so the app's address is cast
                // to one.
                cApp::Connect(reinterpret_cast<long>(&a));
            }};
}

class ClientConnectionTest : public clienttest::cClientTest
{
};

TEST(ClientAddress, SplitsAtTheFirstColon)
{
    const struct
    {
        const char* Text;
        const char* Host;
        Uint16 Port;
    } Cases[] = {{"example:4000", "example", 4000}, {"example", "example", 31337}, {"example:", "example", 0},
                 {"a:b:c", "a", 0},                 {"h:70000", "h", 70000 & 0xFFFF}, {"", "", 31337}};
    for (const auto& c : Cases)
    {
        sServerAddress a = ParseServerAddress(c.Text);
        EXPECT_EQ(c.Host, a.Host) << c.Text;
        EXPECT_EQ(c.Port, a.Port) << c.Text;
    }
}

TEST(ClientAddress, StatusTexts)
{
    // Error states are wrapped in the |cffff0000 ... |r colour code, and a kick reason is appended
    // straight after "You got kicked." with no separator.
    EXPECT_EQ("|cffff0000You got kicked.|r", ConnectionStatusText(CNCT_ERR_KICKED, ""));
    EXPECT_EQ("|cffff0000You got kicked.Spam|r", ConnectionStatusText(CNCT_ERR_KICKED, "Spam"));
    EXPECT_EQ("Synchronizing data", ConnectionStatusText(CNCT_WAITSERVER, ""));
    EXPECT_EQ("|cffff0000The server sent more than we can handle.|r", ConnectionStatusText(CNCT_ERR_FLOODED, ""));
    // These states have no text, so the connection screen shows nothing for them.
    for (short s : {CNCT_ERROR, CNCT_ERR_VERSION, CNCT_ERR_PROFILE, CNCT_CHK_RES, CNCT_SND_SPL})
        EXPECT_EQ("", ConnectionStatusText(s, "")) << s;
}

TEST(ClientServerInput, FileNamesBelowTheDataDirectoryOnly)
{
    const struct
    {
        std::string Name;
        bool Safe;
    } Cases[] = {{"a.wav", true},
                 {"music/x y.mp3", true},
                 {"..a/b..", true},
                 {std::string(255, 'a'), true},
                 {std::string(256, 'a'), false},
                 {"", false},
                 {"/etc/passwd", false},
                 {"..", false},
                 {"a/../../b", false},
                 {"a/..", false},
                 {"a\\b", false},
                 {"a\nb", false},
                 {"a\x7f", false},
                 {std::string("a\0b", 3), false}};
    for (const auto& c : Cases)
        EXPECT_EQ(c.Safe, IsSafeRelativeName(c.Name)) << c.Name;
}

TEST(ClientServerInput, TextsAreCutAndControlCharactersBlanked)
{
    const struct
    {
        std::string In, Text, Line;
    } Cases[] = {
        {"a\nb\x1b" "c", "a\nb c", "a b c"},
        {"\n\nx\n", "\n\nx\n", "  x "},
        {"cr\r\nlf", "cr \nlf", "cr  lf"},
        {"tab\tdel\x7f", "tab del ", "tab del "},
        {std::string("nul\0!", 5), "nul !", "nul !"},
        {"|cffff0000red|r \xE4", "|cffff0000red|r \xE4", "|cffff0000red|r \xE4"},
    };
    for (const auto& c : Cases)
    {
        EXPECT_EQ(c.Text, CleanServerText(c.In)) << c.In;
        EXPECT_EQ(c.Line, CleanServerLine(c.In)) << c.In;
    }
    EXPECT_EQ(MAX_SERVER_TEXT, CleanServerText(std::string(5000, 'x')).size());
    // Both forms are cut to MAX_SERVER_TEXT characters, even when every character is a newline
    // that gets blanked.
    EXPECT_EQ(MAX_SERVER_TEXT, CleanServerLine(std::string(5000, '\n')).size());
}

TEST(ClientServerInput, PanAndVolumeOfAPositionalSound)
{
    cLevel Level("l");
    sPlaySound s;
    s.pLevel = &Level;
    s.Volume = 100;
    const struct
    {
        float SoundX, SoundY;
        int Volume, Left, Right;
    } Cases[] = {
        {0, 0, 100, 255, 255},     // at the own position
        {100, 0, 100, 205, 255},   // 100 px to the right
        {-100, 0, 100, 255, 205},  // 100 px to the left
        {0, 300, 25, 255, 255},    // 300 px away: a quarter
        {-600, 0, 6, 255, 0},      // far to the left: the right side is silent
        {1e30f, 0, 0, 0, 255},     // absurdly far: no overflow
    };
    for (const auto& c : Cases)
    {
        s.x = c.SoundX;
        s.y = c.SoundY;
        sSoundMix m = PositionalMix(s, 0.0f, 0.0f);
        EXPECT_EQ(c.Volume, m.Volume) << c.SoundX << "," << c.SoundY;
        EXPECT_EQ(c.Left, m.Left) << c.SoundX;
        EXPECT_EQ(c.Right, m.Right) << c.SoundX;
    }
    // Without a level there is no attenuation or panning at all: full volume and both channels at
    // 255, however far away the sound is.
    s.pLevel = nullptr;
    s.x = 5000;
    sSoundMix m = PositionalMix(s, 0.0f, 0.0f);
    EXPECT_EQ(100, m.Volume);
    EXPECT_EQ(255, m.Left);
    EXPECT_EQ(255, m.Right);
}

TEST_F(ClientConnectionTest, TheNormalSequenceReachesTheGameAndALostLinkIsReported)
{
    cDataDir Data;
    cFakeServer Server;
    std::vector<std::string> Sounds;
    cSerializer Init;
    // The expected greeting is built by the same helper the client uses, so the client's first
    // message can be compared with it whole.
    PutInitToServer(Init);
    RunScript(
        {ConnectTo(Server.Address()),
         {[&](cApp&) { return !Server.Got(Msg_Init).empty(); },
          [&](cApp& a) {
              EXPECT_EQ(Bytes(Init), Server.Got(Msg_Init)[0]);
              // After sending its greeting, the client waits in CNCT_CHK_WAITV until the server
              // greets back.
              EXPECT_EQ(CNCT_CHK_WAITV, a.m_CnctState.load());
              cSerializer d;
              // The same argument order as Init below (slots, own index, game speed, teams): 4
              // slots, own index 1, speed 1.5 and 2 teams.
              PutInitToClient(d, 4, 1, 1.5f, 2);
              Server.Send(Msg_Init, d);
          }},
         {[&](cApp&) { return !Server.Got(Msg_Join).empty(); },
          [&](cApp& a) {
              cSerializer Profile;
              PutProfileToServer(Profile, "Tester");
              EXPECT_EQ(std::vector<std::string>{Bytes(Profile)}, Server.Got(Msg_Profile));
              EXPECT_EQ(std::vector<std::string>{""}, Server.Got(Msg_Join));
              EXPECT_EQ(CNCT_WAITSERVER, a.m_CnctState.load());
              // The connection screen shows the menu background, not a blank.
              const clienttest::sShot Shot = clienttest::Shoot(a);
              EXPECT_EQ(clienttest::MENU_BG >> 8, Shot.At(5, 5));
              // Counts pixels that differ from the background in a band 20 rows high that starts
              // 60 rows above the middle, where the status text is drawn.
              EXPECT_GT(Shot.CountOther(0, Shot.h / 2 - 60, Shot.w, 20, clienttest::MENU_BG >> 8), 0)
                  << "the status text";
              // The greeting alone already sized the characters to 4 and set the own index to 1,
              // before Msg_Connected.
              EXPECT_EQ(4u, a.m_Char.size());
              EXPECT_EQ(1, a.m_MyNr);
              cSerializer w;
              PutAddWeapon(w, cWeapon(WEAPON_RIFLE, "Gun", "", "", 100, 10));
              Server.Send(Msg_AddWeapon, w);
              cSerializer e;
              PutEquip(e, 1, "Gun", 0);
              Server.Send(Msg_Equip, e);
              cSerializer c;
              // The weapon and the equip are sent before Msg_Connected, so they are already part
              // of the world when the game starts.
              Server.Send(Msg_Connected, c);
          }},
         {[&](cApp& a) { return TopIs(a, cApp::FrameGame); },
          [&](cApp& a) {
              // In the game the state reads CNCT_ERR_DISCON, the same value it holds after the
              // link is lost below, so only the top frame tells the two apart.
              EXPECT_EQ(CNCT_ERR_DISCON, a.m_CnctState.load());
              EXPECT_EQ(4u, a.m_Char.size()) << "the world stays when the game starts";
          }},
         // The own new weapon is asked to be selected.
         {[&](cApp&) { return !Server.Got(Msg_SelectWeapon).empty(); },
          [&](cApp&) {
              cSerializer Sel;
              PutSelectWeaponToServer(Sel, sSelectedWeapon(WEAPON_RIFLE, 0));
              // The client asks to select the rifle it was just equipped with, at index 0, encoded
              // exactly as PutSelectWeaponToServer encodes it.
              EXPECT_EQ(Bytes(Sel), Server.Got(Msg_SelectWeapon)[0]);
              Server.Drop();
          }},
         {[&](cApp& a) { return TopIs(a, cApp::FrameCnct); },
          [&](cApp& a) {
              // Losing the link takes the client back to the connection screen and clears the
              // characters it got from the server.
              EXPECT_EQ(CNCT_ERR_DISCON, a.m_CnctState.load());
              EXPECT_TRUE(a.m_Char.empty()) << "the lost server's world is gone";
          }},
         {nullptr, [](cApp&) {}}},
        &Sounds);
    // Exactly one connect sound and one disconnect sound, in that order, over the whole run.
    EXPECT_EQ((std::vector<std::string>{"connect.wav", "disconnect.wav"}), Sounds);
}

TEST_F(ClientConnectionTest, EachFailureShowsItsTextAndPlaysOneSound)
{
    cDataDir Data;
    struct sCase
    {
        const char* What;
        std::function<void(cFakeServer&)> Answer; // null: no server at all
        short State;
        const char* Text;
    };
    // Send builds an Answer that fills a fresh serializer and sends it under Header; Fill is
    // copied into the returned lambda, so it outlives this expression.
    auto Send = [](short Header, std::function<void(cSerializer&)> Fill) {
        return [=](cFakeServer& s) {
            cSerializer d;
            Fill(d);
            s.Send(Header, d);
        };
    };
    const sCase Cases[] = {
        {"refused", nullptr, CNCT_ERR_CNCT,
         "|cffff0000Unable to connect to server;\nmaybe there is no server running on that port.|r"},
        {"version", Send(Msg_ConnectError, [](cSerializer& d) { PutConnectError(d, CONNECT_ERROR_VERSION); }),
         CNCT_ERR_WRONGVER, "|cffff0000We've got a different version than the server.|r"},
        {"full", Send(Msg_ConnectError, [](cSerializer& d) { PutConnectError(d, CONNECT_ERROR_FULL); }),
         CNCT_ERR_FULL, "|cffff0000The server you are trying to connect to is Full.|r"},
        {"kicked", Send(Msg_Kick, [](cSerializer& d) { PutKick(d, "No\ncheats\a"); }), CNCT_ERR_KICKED,
         "|cffff0000You got kicked.No\ncheats |r"},
        {"kicked silently", Send(Msg_Kick, [](cSerializer& d) { PutKick(d, ""); }), CNCT_ERR_KICKED,
         "|cffff0000You got kicked.|r"},
    };
    for (const sCase& c : Cases)
    {
        SCOPED_TRACE(c.What);
        std::unique_ptr<cFakeServer> pServer(new cFakeServer);
        std::string Address = pServer->Address();
        // The server is created only to get a free port and then destroyed, so the connect meets a
        // port with nothing listening and is refused.
        if (!c.Answer)
            pServer.reset(); // nothing listens on that port any more
        std::vector<std::string> Sounds;
        RunScript({ConnectTo(Address),
                   {[&](cApp&) { return !c.Answer || !pServer->Got(Msg_Init).empty(); },
                    [&](cApp&) {
                        if (c.Answer)
                            c.Answer(*pServer);
                    }},
                   // The server then drops the link: the reason stays.
                   {[&](cApp& a) { return a.m_CnctState.load() < 0; },
                    [&](cApp&) {
                        if (pServer)
                            pServer->Drop();
                    }},
                   // A few more frames: the state must hold and no second sound come.
                   {nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr},
                   {[&](cApp& a) { return !c.Answer || !a.m_Network.IsConnected(0); }, nullptr},
                   {nullptr, nullptr},
                   {nullptr,
                    [&](cApp& a) {
                        EXPECT_TRUE(TopIs(a, cApp::FrameCnct));
                        EXPECT_EQ(c.State, a.m_CnctState.load());
                        // "No\ncheats\a" is shown as "No\ncheats ": the newline is kept and the
                        // bell is blanked to a space.
                        EXPECT_EQ(c.Text, ConnectionStatusText(a.m_CnctState, a.m_KickReason));
                    }}},
                  &Sounds);
        // Each failure plays exactly one connect and one disconnect sound, even though a failure
        // and then a dropped link both happen.
        EXPECT_EQ((std::vector<std::string>{"connect.wav", "disconnect.wav"}), Sounds);
    }
    // No ClearLog runs inside the loop, so these searches cover the log of all five cases; the
    // kick line keeps the newline and the blanked bell.
    EXPECT_NE(std::string::npos, LogText().find("Wrong version\n"));
    EXPECT_NE(std::string::npos, LogText().find("Kicked, Reason: No\ncheats \n"));
}

// A client that never opened a window, its messages applied directly.
class ClientMessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearLog();
        // The app is created with no icon; the tests in this fixture apply messages through
        // ProcessMessage and never run its frame loop.
        m_pApp.reset(new cApp("Tavrune", nullptr));
        // Each played sound is recorded with its volume and both channels, so a test can check the
        // mix as well as the file.
        m_pApp->m_SoundSeam = [this](const std::string& File, int Volume, int Left, int Right) {
            m_Sounds.push_back(File + " " + std::to_string(Volume) + " " + std::to_string(Left) + " " +
                               std::to_string(Right));
        };
        // Every test in this fixture starts from 4 slots, own index 1 and 2 teams.
        Init(4, 1, 2);
    }
    // The app is destroyed here, while m_Data still exists; members would otherwise be destroyed
    // in reverse order of declaration.
    void TearDown() override { m_pApp.reset(); }

    void Msg(short Header, const std::function<void(cSerializer&)>& Fill, int Index = 0)
    {
        cSerializer d;
        Fill(d);
        // Every call expects true, refused and malformed messages included, so a refusal shows
        // only in the world's state and in the log.
        EXPECT_TRUE(m_pApp->ProcessMessage(d, static_cast<Uint16>(Header), Index, nullptr));
    }
    void Init(Sint16 Slots, Sint16 Me, Sint16 Teams)
    {
        // The game speed is always 1.0 here, the value the malformed-message test later expects to
        // be left unchanged.
        Msg(Msg_Init, [&](cSerializer& d) { PutInitToClient(d, Slots, Me, 1.0f, Teams); });
    }
    void AddChar(Uint32 ID, Sint32 Player)
    {
        cEntity None;
        // No state flags are sent, so the character keeps whatever its slot already held.
        Msg(Msg_AddEntity, [&](cSerializer& d) { PutAddEntity(d, ID, ET_CHAR, Player, None, 0); });
    }
    cApp& App() { return *m_pApp; }

    cDataDir m_Data{false, false};
    std::unique_ptr<cApp> m_pApp;
    std::vector<std::string> m_Sounds;
};

TEST_F(ClientMessagesTest, AGreetingOutsideTheLimitsIsRefusedAndANewOneLeavesNoStalePointers)
{
    // Slot counts of 0 and 33 and team counts of -1 and 33 are refused; each refusal must leave
    // the 4 slots and 2 teams from SetUp untouched.
    const Sint16 Bad[][2] = {{0, 2}, {33, 2}, {4, -1}, {4, 33}};
    for (const auto& b : Bad)
    {
        Init(b[0], 0, b[1]);
        EXPECT_EQ(4u, App().m_Char.size()) << b[0] << " slots, " << b[1] << " teams";
        EXPECT_EQ(2, App().m_Teams.GetNumTeams());
    }
    EXPECT_NE(std::string::npos, LogText().find("Refused the server's greeting"));

    // A character registered and in a team, then a greeting with fewer slots.
    AddChar(100, 3);
    Msg(Msg_JoinTeam, [](cSerializer& d) { PutJoinTeamToClient(d, 3, 0); });
    ASSERT_EQ(&App().m_Char[3], App().m_EntityList.GetEntity(100));
    ASSERT_EQ(1, App().m_Teams.begin()->NumMembers());
    // Shrinking to 2 slots removes slot 3; its entity registration and its team membership have to
    // go with it, or both would point into a character that no longer exists.
    Init(2, 7, 2);
    EXPECT_EQ(nullptr, App().m_EntityList.GetEntity(100));
    EXPECT_EQ(0, App().m_Teams.begin()->NumMembers());
    // The slot that stays keeps its index.
    EXPECT_EQ(1, App().m_Char[1].GetIndex());
    EXPECT_EQ(nullptr, App().MyChar()) << "own index 7 outside 2 slots";
    // Player indices outside the slots are ignored.
    Msg(Msg_Stats, [](cSerializer& d) { PutStats(d, 2, 5, 5); });
    AddChar(101, -1);
    EXPECT_EQ(nullptr, App().m_EntityList.GetEntity(101));
}

// The server greets again in the middle of a game whenever a setting
// changes (the mode, the speed, the number of slots).
TEST_F(ClientMessagesTest, AGreetingInTheGameKeepsTheCharactersAndTeamsOfTheSlotsThatStay)
{
    AddChar(100, 1);
    AddChar(101, 3);
    Msg(Msg_JoinTeam, [](cSerializer& d) { PutJoinTeamToClient(d, 1, 1); });
    Msg(Msg_JoinTeam, [](cSerializer& d) { PutJoinTeamToClient(d, 3, 0); });
    // 4 keeps the slot count and 9 grows it; in both cases the entity list and the teams must
    // point at the elements now in m_Char, which the address comparisons below check.
    for (Sint16 Slots : {4, 9})
    {
        Init(Slots, 1, 2);
        ASSERT_EQ(static_cast<size_t>(Slots), App().m_Char.size());
        EXPECT_EQ(&App().m_Char[1], App().m_EntityList.GetEntity(100)) << Slots << " slots";
        EXPECT_EQ(&App().m_Char[3], App().m_EntityList.GetEntity(101)) << Slots << " slots";
        EXPECT_EQ(2u, App().m_EntityList.size()) << Slots << " slots";
        ASSERT_NE(nullptr, App().m_Char[1].GetTeam());
        EXPECT_EQ(1, App().m_Char[1].GetTeam()->GetIndex());
        ASSERT_NE(nullptr, App().m_Char[3].GetTeam());
        EXPECT_EQ(0, App().m_Char[3].GetTeam()->GetIndex());
        // After each greeting the first team holds exactly one member, so the re-registration
        // added no duplicate.
        EXPECT_EQ(1, App().m_Teams.begin()->NumMembers());
    }
}

TEST_F(ClientMessagesTest, EntitiesAreReplacedUnknownOnesIgnoredAndHostileStatesCut)
{
    cEntity Plain;
    Plain.GetPosition().x = 7.0f;
    // The first add of identifier 5 is a plain entity that the list itself creates, with its
    // position taken from the message.
    Msg(Msg_AddEntity, [&](cSerializer& d) { PutAddEntity(d, 5, ET_ENTITY, 0, Plain, ENTITY_POSITION); });
    ASSERT_NE(nullptr, App().m_EntityList.GetEntity(5));
    EXPECT_EQ(7.0f, App().m_EntityList.GetEntity(5)->GetPosition().x);
    // The same identifier again, now a character without state: it replaces
    // the owned entity and leaves the character as it was.
    App().m_Char[2].GetPosition().x = 3.0f;
    // The same identifier again, now as a character: the owned entity is replaced by the slot's
    // character instead of being added a second time.
    AddChar(5, 2);
    EXPECT_EQ(&App().m_Char[2], App().m_EntityList.GetEntity(5));
    EXPECT_EQ(3.0f, App().m_Char[2].GetPosition().x);
    EXPECT_EQ(1u, App().m_EntityList.size());

    // An identifier nobody has: ignored with its state.
    Plain.GetPosition().x = 99.0f;
    // The message is read through to its end, so the unknown identifier takes its state with it
    // instead of leaving it for the next field.
    Msg(Msg_Entity, [&](cSerializer& d) { PutEntity(d, 77, Plain, ENTITY_POSITION); });
    EXPECT_EQ(1u, App().m_EntityList.size());

    // A scale far too large is limited; a NaN position ends the block, so
    // the scale after it is not applied either.
    cEntity Big;
    Big.GetScale() = Point2D(1000.0f, -1000.0f);
    Msg(Msg_Entity, [&](cSerializer& d) { PutEntity(d, 5, Big, ENTITY_SCALE); });
    // Traced: 1000 and -1000 are limited to 16 and -16, with their signs kept.
    EXPECT_EQ(16.0f, App().m_Char[2].GetScale().x);
    EXPECT_EQ(-16.0f, App().m_Char[2].GetScale().y);
    cEntity Nan;
    Nan.GetPosition().x = std::numeric_limits<float>::quiet_NaN();
    Nan.GetScale() = Point2D(2.0f, 2.0f);
    // The position is read before the scale, so the NaN stops the block before the scale of 2 is
    // reached; both values stay as they were.
    Msg(Msg_Entity, [&](cSerializer& d) { PutEntity(d, 5, Nan, ENTITY_POSITION | ENTITY_SCALE); });
    EXPECT_EQ(3.0f, App().m_Char[2].GetPosition().x);
    EXPECT_EQ(16.0f, App().m_Char[2].GetScale().x);
    // A short block applies what it holds whole.
    Msg(Msg_Entity, [](cSerializer& d) {
        d.Put(Uint32(5));
        d.Put(Uint8(ENTITY_POSITION));
        // A single byte cannot hold a whole position, so nothing is applied and x stays 3.
        d.Put(Uint8(1));
    });
    EXPECT_EQ(3.0f, App().m_Char[2].GetPosition().x);

    Msg(Msg_RemoveEntity, [](cSerializer& d) { PutRemoveEntity(d, 5); });
    EXPECT_TRUE(App().m_EntityList.empty());
    // Removing the identifier leaves the character in its slot; only its registration in the
    // entity list goes.
    EXPECT_EQ(4u, App().m_Char.size()) << "the slot itself stays";
}

TEST_F(ClientMessagesTest, ChatKindsReachBoardConsoleAndLog)
{
    const struct
    {
        Uint8 Kind;
        size_t Board, Konsol;
        bool Logged;
    } Cases[] = {{CHAT_BOARD, 1, 2, true}, {CHAT_CONSOLE_LOG, 0, 2, true}, {CHAT_PLAYER_LIST, 0, 2, false}};
    // The console keeps lines only when it can measure them.
    cFont Font;
    ASSERT_TRUE(Font.Create(clienttest::FONT.c_str(), FONT_SIZE));
    App().m_GUIKonsol.SetFont(&Font);
    App().m_GUIKonsol.SetPos(SDL_Rect{0, 0, KONSOL_WIDTH, KONSOL_HEIGHT});
    for (const auto& c : Cases)
    {
        // The board, the console and the log are reset before each kind, so the counts belong to
        // that kind alone.
        App().m_Chat = cMessageBoard();
        App().m_GUIKonsol.ClearText();
        ClearLog();
        Msg(Msg_Chat, [&](cSerializer& d) { PutChatToClient(d, "|cff00ff00Hi\r\nthere|r", c.Kind); });
        EXPECT_EQ(c.Board, App().m_Chat.Messages().size()) << int(c.Kind);
        ASSERT_EQ(c.Konsol, App().m_GUIKonsol.Lines().size()) << int(c.Kind);
        // The line break is kept (the console splits there), the carriage return blanked.
        EXPECT_EQ(c.Logged, LogText().find("Hi \nthere\n") != std::string::npos) << int(c.Kind) << LogText();
    }
    // Only the server's peer is heard; unknown numbers are logged.
    Msg(Msg_Kick, [](cSerializer& d) { PutKick(d, "x"); }, -1);
    EXPECT_NE(CNCT_ERR_KICKED, App().m_CnctState.load());
    // Msg_Label is not one the client handles, so it is logged as an unknown message with its
    // number.
    Msg(Msg_Label, [](cSerializer&) {});
    EXPECT_NE(std::string::npos, LogText().find("Recieved an unknown message: 15\n"));
}

TEST_F(ClientMessagesTest, WeaponsAreOverwrittenInPlaceAndEquipFillsInventories)
{
    Msg(Msg_AddWeapon, [](cSerializer& d) { PutAddWeapon(d, cWeapon(WEAPON_RIFLE, "Gun", "", "", 100, 10)); });
    cWeapon* pGun = App().m_WeaponList.GetWeapon("Gun");
    ASSERT_NE(nullptr, pGun);
    Msg(Msg_Equip, [](cSerializer& d) { PutEquip(d, 2, "Gun", 0); });
    Msg(Msg_Equip, [](cSerializer& d) { PutEquip(d, 2, "Gun", 4); });
    // Equipping the same weapon again updates the ammo of its entry rather than adding a second
    // one, and an unknown weapon name changes nothing.
    Msg(Msg_Equip, [](cSerializer& d) { PutEquip(d, 2, "Nothing", 4); });
    // This reference is held across the messages below; it stays valid only because the weapon is
    // overwritten in place.
    const cInventory::Category& Rifles = App().m_Char[2].GetInventory().GetInventory()[WEAPON_RIFLE];
    ASSERT_EQ(1u, Rifles.size());
    EXPECT_EQ(4, Rifles[0].Ammo);
    // As a reloaded weapon script sends it again: the same entry, the same
    // place in the inventory, nothing added.
    Msg(Msg_AddWeapon, [](cSerializer& d) { PutAddWeapon(d, cWeapon(WEAPON_RIFLE, "Gun", "", "", 250, 10)); });
    EXPECT_EQ(pGun, App().m_WeaponList.GetWeapon("Gun"));
    EXPECT_EQ(1u, App().m_WeaponList.GetList().size());
    ASSERT_EQ(1u, Rifles.size());
    EXPECT_EQ(pGun, Rifles[0].pWeapon);
    EXPECT_EQ(4, Rifles[0].Ammo);
    EXPECT_EQ(250u, Rifles[0].pWeapon->GetCooldown());
    // An empty weapon name empties the inventory.
    Msg(Msg_Equip, [](cSerializer& d) { PutEquip(d, 2, "", 0); });
    EXPECT_EQ(0, App().m_Char[2].GetInventory().GetNumWeapons());
}

TEST_F(ClientMessagesTest, FileNamesFromTheServerAreCheckedBeforeUse)
{
    mkdir("sounds", 0755);
    // dir.wav is a directory, so its name passes the name check but fails when it is opened as a
    // file.
    mkdir("sounds/dir.wav", 0755);
    { std::ofstream("sounds/ok.wav") << "x"; }
    const char* Names[] = {"../ok.wav", "/etc/passwd", "dir.wav", "missing.wav", "ok.wav"};
    for (const char* n : Names)
        Msg(Msg_PlaySnd, [&](cSerializer& d) {
            sPlaySound s;
            s.SoundFile = n;
            s.Volume = 90;
            PutPlaySnd(d, s);
        });
    // Only ok.wav is played; with no level set it keeps its volume of 90 and both channels at 255.
    EXPECT_EQ(std::vector<std::string>{"ok.wav 90 255 255"}, m_Sounds);
    Msg(Msg_Resource, [](cSerializer& d) { PutResource(d, sResource{RESOURCE_MAP, "../../etc/x"}); });
    // Backslashes and ".." are refused in the background and music names just as in sound names.
    Msg(Msg_Map, [](cSerializer& d) { PutMap(d, sLevelData{"l", "a\\b.png", "../m.ogg"}); });
    // Tile sets named inside a level data file take the same check.
    EXPECT_EQ(nullptr, App().LoadImage("tiles/../../../etc/x\x01.png"));
    const std::string Log = LogText();
    // The control character \x01 is logged as a space, so the refused name cannot break the log
    // line.
    EXPECT_NE(std::string::npos, Log.find("Refused tile set name \"tiles/../../../etc/x .png\"")) << Log;
    EXPECT_NE(std::string::npos, Log.find("Refused level data name \"../../etc/x\"")) << Log;
    EXPECT_NE(std::string::npos, Log.find("Refused background name")) << Log;
    EXPECT_NE(std::string::npos, Log.find("Refused sound name \"/etc/passwd\"")) << Log;
    EXPECT_NE(std::string::npos, Log.find("No sound file \"sounds/dir.wav\"")) << Log;
}

// The old client waited for the system to give up on the connect (30 s and
// more); the client must answer within a frame. This leaves a loaded
// machine plenty of room.
constexpr Uint32 ANSWER_LIMIT_MS = 3000;

// Connecting with Return in the address field, playing and leaving by the
// menu: the main menu stays, the held Return does not connect again.
TEST_F(ClientConnectionTest, ReturnInTheAddressFieldConnectsOnce)
{
    cDataDir Data;
    cFakeServer Server;
    std::vector<std::string> Sounds;
    // Left holds the wall time of leaving, and Away counts frames off the main menu during the 5
    // seconds that follow.
    Uint32 Left = 0;
    int Away = 0;
    RunScript({{[](cApp& a) { return TopIs(a, cApp::FrameMenu); },
                [&](cApp& a) {
                    a.m_GUIAddress.SetText(Server.Address());
                    a.m_GUIAddress.SetFocus(true);
                    // Return goes down with the address field focused, and it stays held until the
                    // step after the connection screen appears.
                    clienttest::PushKey(SDLK_RETURN, true);
                }},
               {[](cApp& a) { return TopIs(a, cApp::FrameCnct); }, nullptr},
               {nullptr, [](cApp&) { clienttest::PushKey(SDLK_RETURN, false); }},
               {[&](cApp&) { return !Server.Got(Msg_Init).empty(); },
                [&](cApp&) {
                    cSerializer d;
                    PutInitToClient(d, 2, 0, 1.0f, 2);
                    Server.Send(Msg_Init, d);
                }},
               {[&](cApp&) { return !Server.Got(Msg_Join).empty(); },
                [&](cApp&) { Server.Send(Msg_Connected, cSerializer()); }},
               {[](cApp& a) { return TopIs(a, cApp::FrameGame); },
                [](cApp&) { clienttest::TapKey(SDLK_ESCAPE); }},
               {[](cApp& a) { return TopIs(a, clienttest::GAME_MENU); },
                [&](cApp& a) {
                    cApp::Disconnect(reinterpret_cast<long>(&a));
                    Left = clienttest::WallMs();
                }},
               {[&](cApp& a) {
                    Away += !TopIs(a, cApp::FrameMenu);
                    // WallMs values are unsigned, so the difference is still right if the clock
                    // wraps during the wait.
                    return clienttest::WallMs() - Left >= 5000;
                },
                nullptr}},
              &Sounds);
    EXPECT_EQ(0, Away) << "frames not on the main menu after leaving";
    // Leaving by the menu plays playerdiscon.wav, not the disconnect.wav of a lost link.
    EXPECT_EQ((std::vector<std::string>{"connect.wav", "playerdiscon.wav"}), Sounds);
    EXPECT_EQ(1u, Server.Got(Msg_Init).size());
}

// A server whose port drops the SYN: Escape returns to the main menu at
// once; the abandoned attempt, when it later succeeds, is closed and
// disturbs neither the next attempt nor its link.
TEST_F(ClientConnectionTest, EscapeAbandonsAnAttemptThatHangs)
{
    cDataDir Data;
    cSilentListener Hole;
    ASSERT_TRUE(Hole.Ok());
    cFakeServer Server;
    Uint32 Escaped = 0;
    RunScript({ConnectTo("127.0.0.1:" + std::to_string(Hole.Port())),
               {[](cApp& a) { return a.m_CnctState.load() == CNCT_CONNECTING; },
                [](cApp&) { SDL_Delay(200); }},
               {nullptr,
                [&](cApp& a) {
                    EXPECT_EQ(CNCT_CONNECTING, a.m_CnctState.load()) << "the connect is still waiting";
                    clienttest::TapKey(SDLK_ESCAPE);
                    Escaped = clienttest::WallMs();
                }},
               {[](cApp& a) { return TopIs(a, cApp::FrameMenu); },
                [&](cApp& a) {
                    // The main menu must appear within ANSWER_LIMIT_MS of the Escape, however long
                    // the abandoned connect hangs.
                    EXPECT_LT(clienttest::WallMs() - Escaped, ANSWER_LIMIT_MS);
                    // The waiting connect now gets through, late.
                    Hole.Release();
                    a.m_GUIAddress.SetText(Server.Address());
                    cApp::Connect(reinterpret_cast<long>(&a));
                }},
               {[&](cApp&) { return !Server.Got(Msg_Init).empty(); },
                [&](cApp& a) {
                    // Waits up to 15000 ms for the hole to see its late connection closed by the
                    // client.
                    EXPECT_TRUE(Hole.LateConnectionClosed(15000)) << "the abandoned connection was not closed";
                    EXPECT_TRUE(TopIs(a, cApp::FrameCnct));
                    EXPECT_EQ(CNCT_CHK_WAITV, a.m_CnctState.load());
                    EXPECT_TRUE(a.m_Network.IsConnected(0));
                }},
               {nullptr, nullptr},
               {nullptr,
                [&](cApp& a) {
                    EXPECT_EQ(CNCT_CHK_WAITV, a.m_CnctState.load());
                    EXPECT_EQ(1u, Server.Got(Msg_Init).size());
                }}});
}

// Quitting while the connect hangs ends the program at once.
TEST_F(ClientConnectionTest, QuittingDuringAnAttemptThatHangsDoesNotWait)
{
    cDataDir Data;
    cSilentListener Hole;
    ASSERT_TRUE(Hole.Ok());
    Uint32 Quit = 0;
    RunScript({ConnectTo("127.0.0.1:" + std::to_string(Hole.Port())),
               {[](cApp& a) { return a.m_CnctState.load() == CNCT_CONNECTING; },
                [&](cApp&) { Quit = clienttest::WallMs(); }}});
    EXPECT_LT(clienttest::WallMs() - Quit, ANSWER_LIMIT_MS);
}

// The real server, started from a generated data directory that the client
// uses too; the sequence must reach the game.
TEST_F(ClientConnectionTest, TheRealServerTakesTheClientIntoTheGame)
{
    cScratchDir Dir;
    // gendata writes a whole data directory under Dir; its output is discarded.
    const std::string Gen = std::string(TV_BIN_DIR) + "/gendata " + Dir.Path() + " >/dev/null";
    ASSERT_EQ(0, std::system(Gen.c_str()));
    const Uint16 Port = nettest::FreePort();
    mkdir((Dir / "bin").c_str(), 0755);
    // The extra script sets sv_port to the free port, so the server listens where the client will
    // connect.
    std::ofstream(Dir / "scripts/e2econf.zss")
        << "host SetConf(name, value);\nfunc _main()\n{\n    SetConf(\"sv_port\", \"" << Port << "\");\n}\n";
    std::ofstream(Dir / "serverscriptlist.txt") << "server.zss\ne2econf.zss\n";
    {
        std::ifstream In(clienttest::FONT, std::ios::binary);
        // The client needs the font in the data directory it runs from.
        std::ofstream(Dir / "cour.ttf", std::ios::binary) << In.rdbuf();
    }
    const std::string Out = Dir / "out.txt";
    // The child moves into bin, sends stdout to out.txt with stderr joined to it, reads stdin from
    // /dev/null and becomes the server; _exit keeps a failed child from running the parent's exit
    // handlers.
    pid_t Pid = fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0)
    {
        if (chdir((Dir / "bin").c_str()) != 0 || !freopen(Out.c_str(), "w", stdout) || !freopen("/dev/null", "r", stdin))
            _exit(127);
        dup2(fileno(stdout), 2);
        const std::string Server = std::string(TV_BIN_DIR) + "/server";
        execl(Server.c_str(), Server.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    auto ServerLog = [&] {
        std::ifstream In(Out);
        return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    };
    // Up to 30 seconds for the server to write the line it prints when ready.
    EXPECT_TRUE(nettest::WaitFor(
        [&] { return ServerLog().find("Your server is now successfully up and running!") != std::string::npos; },
        30000));
    char Cwd[4096];
    const std::string Old = getcwd(Cwd, sizeof Cwd) ? Cwd : "/";
    // The client runs from the generated data directory, and the old working directory is restored
    // afterwards.
    ASSERT_EQ(0, chdir(Dir.Path().c_str()));
    RunScript({ConnectTo("127.0.0.1:" + std::to_string(Port)),
               {[](cApp& a) { return TopIs(a, cApp::FrameGame) || a.m_CnctState.load() < CNCT_ERR_DISCON; },
                [](cApp& a) {
                    EXPECT_TRUE(TopIs(a, cApp::FrameGame)) << a.m_CnctState.load();
                    EXPECT_FALSE(a.m_Char.empty());
                    EXPECT_NE(nullptr, a.MyChar());
                }}});
    EXPECT_EQ(0, chdir(Old.c_str()));
    // Terminates the server and reaps it, so no child outlives the test.
    kill(Pid, SIGTERM);
    int Status = 0;
    waitpid(Pid, &Status, 0);
}
}  // namespace

// The animation part sets the animation by name even when its length and
// elapsed time are missing; they read as 0 (a length of 0 keeps the
// animation's own).
TEST_F(ClientMessagesTest, AnAnimationPartWithoutItsTimesStillSetsTheAnimation)
{
    cAnim* pWalk = App().m_AnimList.AddAnim("walk");
    // The animation's own length is 400, which the case without any times keeps.
    pWalk->InitAnim(2, 400.0f, ANIM_TYPE_NORMAL);
    const struct
    {
        int Floats;
        float Length, Elapsed;
    } Cases[] = {{0, 400.0f, 0.0f}, {1, 250.0f, 0.0f}, {2, 250.0f, 30.0f}};
    for (const auto& c : Cases)
    {
        SCOPED_TRACE(c.Floats);
        cEntity Plain;
        // Identifier 9 is added again for each case, so every case starts from a fresh entity.
        Msg(Msg_AddEntity, [&](cSerializer& d) { PutAddEntity(d, 9, ET_ENTITY, 0, Plain, 0); });
        Msg(Msg_Entity, [&](cSerializer& d) {
            d.Put(Uint32(9));
            d.Put(Uint8(ENTITY_ANIMATION));
            d.Put(std::string("walk"));
            const float Times[] = {250.0f, 30.0f};
            for (int i = 0; i < c.Floats; ++i)
                d.Put(Times[i]);
        });
        const cAnimInstance& Anim = App().m_EntityList.GetEntity(9)->GetAnimation();
        EXPECT_EQ(pWalk, Anim.GetAnim());
        EXPECT_EQ(c.Length, Anim.GetLength());
        EXPECT_EQ(c.Elapsed, Anim.GetElapsed());
    }
    // None of the short blocks may count as a dropped message.
    EXPECT_EQ(std::string::npos, LogText().find("Dropped message")) << LogText();
}

// A background the client lacks, or may not open, leaves the level
// without one: the picture of before must not stay.
TEST_F(ClientMessagesTest, ABackgroundTheClientLacksLeavesTheLevelWithoutOne)
{
    cLevel& Level = App().m_MapManager.GetLevels().emplace_back("arena");
    cImage Old;
    for (const char* Name : {"missing.png", "../graphics/x.png"})
    {
        // The old picture is set before each message, so a cleared background can only come from
        // that message.
        Level.SetBG(&Old);
        Msg(Msg_Map, [&](cSerializer& d) { PutMap(d, sLevelData{"arena", Name, ""}); });
        EXPECT_EQ(nullptr, Level.GetBG()) << Name;
    }
    // No background named: the picture stays.
    Level.SetBG(&Old);
    // An empty name is not a request to change, so the existing picture stays.
    Msg(Msg_Map, [](cSerializer& d) { PutMap(d, sLevelData{"arena", "", ""}); });
    EXPECT_EQ(&Old, Level.GetBG());
}

// Malformed messages are refused with a log line each, a few a second at
// most; a server that keeps sending them is dropped.
TEST_F(ClientMessagesTest, MalformedMessagesAreReportedWithinBoundsAndAFloodIsDropped)
{
    const struct
    {
        const char* What;
        short Header;
        std::function<void(cSerializer&)> Fill;
        const char* Log;
    } Cases[] = {
        {"unknown number", 200, [](cSerializer&) {}, "Recieved an unknown message: 200\n"},
        {"cut short", Msg_Stats, [](cSerializer& d) { d.Put(Sint16(1)); d.Put(Uint8(0)); },
         "Dropped message 27 from the server: it is cut short\n"},
        {"too long", Msg_Ping, [](cSerializer& d) { d.Put(Uint32(5)); d.Put(Uint32(6)); },
         "Dropped message 1 from the server: 4 bytes more than it holds\n"},
        {"not finite", Msg_Init,
         [](cSerializer& d) { PutInitToClient(d, 4, 1, std::numeric_limits<float>::infinity(), 2); },
         "Refused the server's greeting: a game speed of inf\n"},
        {"category", Msg_AddWeapon, [](cSerializer& d) { PutAddWeapon(d, cWeapon(WEAPON_TYPE(9), "W", "", "", 1, 1)); },
         "Dropped message 24 from the server: a weapon of category 9\n"},
        {"selection", Msg_SelectWeapon,
         [](cSerializer& d) { PutSelectWeaponToClient(d, 1, sSelectedWeapon(WEAPON_TYPE(-4), 0)); },
         "Dropped message 26 from the server: a selection of category -4, index 0\n"},
        {"entity 0", Msg_AddEntity, [](cSerializer& d) { d.Put(Uint32(0)); d.Put(Uint8(ET_ENTITY)); },
         "Dropped message 10 from the server: no entity has the identifier 0\n"},
    };
    for (const auto& c : Cases)
    {
        // The log is cleared for each case, so each expected line must come from that case's
        // message.
        ClearLog();
        Msg(c.Header, c.Fill);
        EXPECT_NE(std::string::npos, LogText().find(c.Log)) << c.What << ": " << LogText();
    }
    EXPECT_EQ(nullptr, App().m_WeaponList.GetWeapon("W"));
    // The refused weapon is not registered, and the refused greeting leaves the game speed at the
    // 1.0 set in SetUp.
    EXPECT_EQ(1.0f, App().m_GameSpeed);

    // A flood: the log gets a few lines, then the server is dropped once.
    ClearLog();
    // Twice the limit of unknown messages, enough to cross it with room to spare.
    for (int i = 0; i < 2 * static_cast<int>(SERVER_MALFORMED_LIMIT); ++i)
        Msg(200, [](cSerializer&) {});
    const std::string Log = LogText();
    size_t Lines = 0;
    for (size_t At = Log.find("Recieved an unknown"); At != std::string::npos; At = Log.find("Recieved an unknown", At + 1))
        ++Lines;
    // Counts every occurrence of the line; the log limit must hold however many messages arrived.
    EXPECT_LE(Lines, static_cast<size_t>(SERVER_LOG_LINES));
    size_t At = Log.find("keeps sending malformed messages");
    EXPECT_NE(std::string::npos, At) << Log;
    // The drop is reported once only, even though more malformed messages follow it.
    EXPECT_EQ(std::string::npos, Log.find("keeps sending malformed messages", At + 1));
}

TEST(ClientServerGuard, LogLinesPerWindowAndTheMalformedLimit)
{
    cServerGuard Guard;
    Uint32 Held = 0;
    for (Uint32 i = 0; i < SERVER_LOG_LINES; ++i)
        EXPECT_TRUE(Guard.MayLog(1000, Held));
    // One millisecond before the window ends, both lines are held back and counted in Held.
    EXPECT_FALSE(Guard.MayLog(1000 + SERVER_LOG_WINDOW_MS - 1, Held));
    EXPECT_FALSE(Guard.MayLog(1000 + SERVER_LOG_WINDOW_MS - 1, Held));
    EXPECT_TRUE(Guard.MayLog(1000 + SERVER_LOG_WINDOW_MS, Held));
    // At exactly the end of the window a new window starts: the first allowed line reports the 2
    // held lines, and the next one reports 0.
    EXPECT_EQ(2u, Held) << "the lines held back are reported once";
    EXPECT_TRUE(Guard.MayLog(1000 + SERVER_LOG_WINDOW_MS, Held));
    EXPECT_EQ(0u, Held);

    // The limit is reached once within a window; a new window starts over.
    for (Uint32 i = 1; i < SERVER_MALFORMED_LIMIT; ++i)
        EXPECT_FALSE(Guard.NoteMalformed(0xFFFFFF00u + i)) << i; // across the clock's wrap
    // 0xFFFFFFFF + 10 wraps to 9 in unsigned arithmetic, 264 ms after the first note at
    // 0xFFFFFF01; this is the note that reaches the limit, so it returns true.
    EXPECT_TRUE(Guard.NoteMalformed(0xFFFFFFFFu + 10));
    // Further notes in the same window return false, so the limit is reported only once.
    EXPECT_FALSE(Guard.NoteMalformed(0xFFFFFFFFu + 10));
    // Exactly one window after the first note a new window starts; this note is its first, well
    // below the limit.
    EXPECT_FALSE(Guard.NoteMalformed(0xFFFFFF01u + SERVER_MALFORMED_WINDOW_MS));
}
