/*
 * Tests for how the server admits a connection, as seen through the fake network m_pNet, the chat
 * lines and the log. A slot is driven in a fixed order: Valid reports the link and processes
 * Msg_Init, then Join sends Msg_Join, which runs on a separate join thread, then WaitForJoins
 * blocks until App().JoinThreads() is zero. Only after that are the recorded messages checked.
 * Tests clear m_pNet->Sent before the step they examine, so Trace and Of see only that step's
 * traffic.
 */
#include <algorithm>
#include <chrono>
#include <thread>

#include "Level.h"
#include "server_link_helpers.h"

namespace
{
// Slot index i is used both as the server slot and as the fake peer's index.
class Joining : public cServerFixture
{
protected:
    void Valid(int i, const std::string& Name)
    {
        // The peer must be in ConnectedPeers and reported through Connected before Msg_Init is
        // processed, or the init is dropped as arriving before the connection was set up.
        m_pNet->ConnectedPeers.insert(i);
        App().Connected(i);
        cSerializer Init;
        PutInitToServer(Init);
        App().ProcessMessage(Init, Msg_Init, i, nullptr);
        ASSERT_TRUE(Client(i).Valid);
        // The name is written straight into the character, so no profile message is sent for it.
        Client(i).Char.GetName() = Name;
    }
    void Join(int i)
    {
        cSerializer Empty;
        // The join's effects arrive on the join thread, so callers must call WaitForJoins before
        // looking at them.
        App().ProcessMessage(Empty, Msg_Join, i, nullptr);
    }
    void WaitForJoins()
    {
        // Polls at most 500 times, 10 ms apart, so it waits roughly five seconds before the
        // assertion fails. Being an ASSERT inside a void helper, a failure returns only from this
        // helper.
        for (int Tries = 0; Tries < 500 && App().JoinThreads() > 0; ++Tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(App().JoinThreads(), 0);
    }
    void Joined(int i, const std::string& Name)
    {
        Valid(i, Name);
        Join(i);
        WaitForJoins();
    }
    sClient& Client(int i) { return App().Slot(i); }
    Uint32 IDOf(cEntity& Entity) { return App().Entities().GetID(&Entity); }
    // Matches a substring anywhere in the whole log, not a complete line.
    bool Logged(const std::string& Text) { return m_Log.Text().find(Text) != std::string::npos; }
    // The messages sent, as "header>to", from the index From on.
    std::vector<std::string> Trace(size_t From = 0)
    {
        std::vector<std::string> Lines;
        for (size_t i = From; i < m_pNet->Sent.size(); ++i)
            Lines.push_back(std::to_string(m_pNet->Sent[i].Header) + ">" + std::to_string(m_pNet->Sent[i].To));
        return Lines;
    }
};
}  // namespace

TEST_F(Joining, ANewcomerLearnsEverythingInOrder)
{
    // Registering one weapon makes the join send exactly one Msg_AddWeapon to the newcomer.
    App().Weapons().AddWeapon(cWeapon(WEAPON_TYPE(1), "gun", "", "", 100, 10));
    Joined(0, "ann");
    Joined(1, "bob");
    Valid(2, "cat");
    // The two earlier joins are cleared away so the trace holds only cat's join.
    m_pNet->Sent.clear();
    Join(2);
    WaitForJoins();

    const std::string Res = std::to_string(Msg_Resource), Map = std::to_string(Msg_Map),
                      Weapon = std::to_string(Msg_AddWeapon), Profile = std::to_string(Msg_Profile),
                      Chat = std::to_string(Msg_Chat), Sound = std::to_string(Msg_PlaySnd),
                      Stats = std::to_string(Msg_Stats), Team = std::to_string(Msg_JoinTeam),
                      State = std::to_string(Msg_Entity), Add = std::to_string(Msg_AddEntity),
                      Equip = std::to_string(Msg_Equip), Select = std::to_string(Msg_SelectWeapon),
                      Done = std::to_string(Msg_Connected);
    const std::vector<std::string> Expected = {
        Res + ">2", Map + ">2", Weapon + ">2",
        // each present player
        // (their mini-map colours come with the entities: no state update
        // may come before the announcement of its entity)
        Profile + ">2", Chat + ">2", Sound + ">0", Stats + ">2", Team + ">2",
        Profile + ">2", Chat + ">2", Sound + ">1", Stats + ">2", Team + ">2",
        // the arrival, its team (none in this mode; its mini-map colour
        // travels with its announcement), every entity, itself
        Chat + ">-1", Team + ">-1", Add + ">2", Add + ">2", Add + ">-1",
        // statistics, the respawn's equipment, and done
        Stats + ">-1", Equip + ">-1", Select + ">-1", Done + ">2"};
    // Comparing whole vectors checks the count and order of messages as well as their kinds.
    EXPECT_EQ(Trace(), Expected);

    const auto Lines = ChatLines(*m_pNet);
    ASSERT_EQ(Lines.size(), 3u);
    // Each line starts with its recipient: 2 for lines told only to the newcomer, -1 for the
    // broadcast of its arrival.
    EXPECT_EQ(Lines[0], "2 0: ann is connected to the server");
    EXPECT_EQ(Lines[1], "2 0: bob is connected to the server");
    EXPECT_EQ(Lines[2], "-1 1: cat just connected to the server!");
    // After the join, cat has a registered entity, stands in a level and has 100 HP.
    EXPECT_NE(IDOf(Client(2).Char), ENTITY_ID_NONE);
    EXPECT_NE(Client(2).Char.GetPosition().pLevel, nullptr);
    EXPECT_EQ(Client(2).Char.GetHealth().HP, 100);
}

// A peer learns of an entity's state only after its join has announced
// every entity to it; until then broadcasts pass it by.
TEST_F(Joining, StateUpdatesWaitForTheAnnouncements)
{
    Joined(0, "ann");
    Valid(1, "bob");
    cChar& Ann = Client(0).Char;
    m_pNet->Sent.clear();
    EXPECT_TRUE(App().UpdateEntity(Ann, ENTITY_POSITION, -1, true));
    // Only one Msg_Entity results from these two calls: the position update goes to ann alone,
    // over UDP, because bob is valid but has not joined.
    EXPECT_TRUE(App().UpdateEntity(Ann, ENTITY_HEALTH, 1, false));
    auto States = m_pNet->Of(Msg_Entity);
    ASSERT_EQ(States.size(), 1u);
    EXPECT_EQ(States[0].To, 0);
    EXPECT_TRUE(States[0].UDP);

    m_pNet->Sent.clear();
    Join(1);
    WaitForJoins();
    const auto Headers = HeadersTo(*m_pNet, 1);
    const auto FirstAdd = std::find(Headers.begin(), Headers.end(), Msg_AddEntity);
    // std::find returns FirstAdd when no Msg_Entity lies before the first announcement, which is
    // what the test expects.
    EXPECT_EQ(std::find(Headers.begin(), FirstAdd, Msg_Entity), FirstAdd) << "an update before the announcements";
    m_pNet->Sent.clear();
    App().UpdateEntity(Ann, ENTITY_POSITION, -1, true);
    ASSERT_EQ(m_pNet->Of(Msg_Entity).size(), 1u);
    EXPECT_EQ(m_pNet->Of(Msg_Entity)[0].To, -1) << "everybody knows it now: one broadcast";
}

TEST_F(Joining, OnlyTheFirstJoinOfAConnectionCounts)
{
    Valid(0, "ann");
    Join(0);
    // The second Join arrives while the first may still be running, yet only one Msg_Connected is
    // sent and the repeat is only logged.
    Join(0);
    WaitForJoins();
    EXPECT_EQ(m_pNet->Of(Msg_Connected).size(), 1u);
    EXPECT_TRUE(Logged("Client #0 asked to join again; ignored\n"));
    // The slot's next connection joins afresh.
    App().Disconnect(0);
    Valid(0, "ann");
    Join(0);
    WaitForJoins();
    EXPECT_EQ(m_pNet->Of(Msg_Connected).size(), 2u);
}

TEST_F(Joining, AClientThatLeavesMidJoinLeavesNothingBehind)
{
    Joined(0, "ann");
    Valid(1, "bob");
    m_pNet->Sent.clear();
    {
        // The frame holds the world: the join thread waits at its first step.
        std::lock_guard<std::recursive_mutex> Lock(App().WorldLock());
        Join(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        m_pNet->ConnectedPeers.erase(1);
        App().Disconnect(1);
    }
    WaitForJoins();
    // No entity, no Msg_Connected, Msg_AddEntity or Msg_Resource is left over from the abandoned
    // join.
    EXPECT_EQ(IDOf(Client(1).Char), ENTITY_ID_NONE);
    EXPECT_TRUE(m_pNet->Of(Msg_Connected).empty());
    EXPECT_TRUE(m_pNet->Of(Msg_AddEntity).empty());
    EXPECT_TRUE(m_pNet->Of(Msg_Resource).empty());
}

TEST_F(Joining, LeavingIsAnnouncedOnlyForPlayersWhoJoined)
{
    Joined(0, "ann");
    const Uint32 ID = IDOf(Client(0).Char);
    m_pNet->Sent.clear();
    m_pNet->ConnectedPeers.erase(0);
    App().Disconnect(0);
    // The departure of a joined player is broadcast as four messages in this order: chat, sound, a
    // final entity state, then the entity's removal.
    EXPECT_EQ(Trace(), (std::vector<std::string>{std::to_string(Msg_Chat) + ">-1", std::to_string(Msg_PlaySnd) + ">-1",
                                                 std::to_string(Msg_Entity) + ">-1",
                                                 std::to_string(Msg_RemoveEntity) + ">-1"}));
    EXPECT_EQ(ChatLines(*m_pNet)[0], "-1 1: " + Client(0).Char.GetColouredName(-1) + " just left the server");
    EXPECT_EQ(SentID(m_pNet->Of(Msg_RemoveEntity)[0]), ID);
    EXPECT_FALSE(Client(0).Valid);
    EXPECT_EQ(IDOf(Client(0).Char), ENTITY_ID_NONE);
    EXPECT_TRUE(Logged("Player 0 disconnected\n"));

    // Never valid: the log line, but no chat and no sound.
    m_pNet->ConnectedPeers.insert(3);
    App().Connected(3);
    // Running a frame handles the arrival before the peer leaves.
    App().Frame(10);
    m_pNet->Sent.clear();
    m_pNet->ConnectedPeers.erase(3);
    App().Disconnect(3);
    EXPECT_TRUE(m_pNet->Of(Msg_Chat).empty());
    EXPECT_TRUE(m_pNet->Of(Msg_PlaySnd).empty());
    EXPECT_TRUE(Logged("Player 3 disconnected\n"));

    // Valid, named, but never joined: the same.
    Valid(4, "ann");
    m_pNet->Sent.clear();
    m_pNet->ConnectedPeers.erase(4);
    App().Disconnect(4);
    EXPECT_TRUE(m_pNet->Of(Msg_Chat).empty());
    EXPECT_TRUE(m_pNet->Of(Msg_PlaySnd).empty());
    EXPECT_TRUE(Logged("Player 4 disconnected\n"));
}

TEST_F(Joining, ASlotServesTheConnectionItsArrivalNamedUntilItLeaves)
{
    m_pNet->ConnectedPeers.insert(2);
    // The arrival names connection 41; changing the mapping to 42 before the frame checks that the
    // slot keeps the arrival's connection.
    m_pNet->Connections[2] = 41;
    App().Connected(2);
    // The connection is the one the arrival named, however late it is handled.
    m_pNet->Connections[2] = 42;
    App().Frame(10);
    EXPECT_EQ(m_pNet->Serving[2], 41u);
    cSerializer Init;
    PutInitToServer(Init);
    App().ProcessMessage(Init, Msg_Init, 2, nullptr);
    // Init alone does not admit the peer; only the completed join does.
    EXPECT_EQ(m_pNet->Admitted.count(2), 0u);
    Join(2);
    WaitForJoins();
    EXPECT_EQ(m_pNet->Admitted.count(2), 1u);
    m_pNet->ConnectedPeers.erase(2);
    App().Disconnect(2);
    // Serving drops to 0 once the slot's connection leaves.
    EXPECT_EQ(m_pNet->Serving[2], 0u);
}

TEST_F(Joining, DeparturesFromOtherThreadsWaitForTheFrame)
{
    Joined(0, "ann");
    m_pNet->Sent.clear();
    // A disconnect from another thread changes nothing at once; it takes effect in the next
    // App().Frame on the test thread.
    std::thread([this] { App().Disconnect(0); }).join();
    EXPECT_TRUE(Client(0).Valid);
    EXPECT_TRUE(m_pNet->Sent.empty());
    App().Frame(10);
    EXPECT_FALSE(Client(0).Valid);
    EXPECT_EQ(m_pNet->Of(Msg_RemoveEntity).size(), 1u);
}

TEST_F(Joining, Kicks)
{
    Joined(0, "ann");
    Joined(1, "bob");
    struct sCase
    {
        const char* Reason;
        const char* Text;  // of the kick message
        const char* LogLine;
    };
    const sCase Cases[] = {
        {"spam\x01ming", " Reason: spam ming.", "Kicked player #1, reason: spam ming\n"},
        {nullptr, "", "Kicked player #0\n"},
    };
    for (const sCase& Case : Cases)
    {
        const int Who = Case.Reason ? 1 : 0;
        const std::string Name = Client(Who).Char.GetName();
        m_pNet->Sent.clear();
        m_Log.Clear();
        App().Kick(static_cast<Sint16>(Who), Case.Reason);
        ASSERT_FALSE(m_pNet->Sent.empty());
        EXPECT_EQ(m_pNet->Sent[0].Header, Msg_Kick);
        EXPECT_EQ(m_pNet->Sent[0].To, Who);
        cSerializer Data = Payload(m_pNet->Sent[0]);
        cWireReader In(Data, TEST_MAX_TEXT);
        std::string Text;
        ASSERT_TRUE(GetKick(In, Text));
        EXPECT_EQ(Text, Case.Text);
        const auto Lines = ChatLines(*m_pNet);
        ASSERT_GE(Lines.size(), 2u);
        EXPECT_EQ(Lines[0], "-1 1: " + Name + " just got kicked from the server." + Case.Text);
        EXPECT_EQ(Lines[1], std::to_string(Who) + " 2: You got kicked from the server" + Case.Text);
        EXPECT_TRUE(Logged(Case.LogLine));
        // Every kick also drops the kicked peer's link.
        EXPECT_EQ(m_pNet->Dropped.back(), Who);
    }
    m_Log.Clear();
    // Slots 8 and -1 are refused as out of bounds; slot 5 is in range but has no player.
    App().Kick(8, "x");
    App().Kick(-1, "x");
    App().Kick(5, "x");
    EXPECT_EQ(m_Log.Text(), "Player out of bounds!\nPlayer out of bounds!\n"
                            "There is no player connected on that socket!\n");
}

TEST_F(Joining, PlayerLookUpByName)
{
    Valid(4, "twin");
    Valid(2, "twin");
    Valid(3, "Solo");
    // Both slots 4 and 2 are named twin, and the lower index, 2, is returned.
    EXPECT_EQ(App().PlayerFromName("twin"), 2);
    // The lookup is case-sensitive, so "solo" does not find "Solo" and gives -1.
    EXPECT_EQ(App().PlayerFromName("solo"), -1);
    m_pNet->ConnectedPeers.erase(2);
    // Taking peer 2 out of ConnectedPeers removes it from the lookup, so slot 4 is found.
    EXPECT_EQ(App().PlayerFromName("twin"), 4);
}

TEST_F(Joining, RefusalsPauseAtMostOncePer200Ms)
{
    // Sleeping past the 200 ms gap ensures the first refusal's pause is due.
    std::this_thread::sleep_for(std::chrono::milliseconds(210));
    const Uint32 Start = GetTime();
    App().ServerFull(nullptr);
    const Uint32 First = GetTime() - Start;
    const Uint32 Next = GetTime();
    for (int i = 0; i < 4; ++i)
        App().ServerFull(nullptr);
    const Uint32 Rest = GetTime() - Next;
    EXPECT_GE(First, 50u);
    // Four pauses would be 200 ms. A slow machine may stretch the first
    // pause past the gap, and then one more pause is due, so the bound
    // leaves room for one and for being descheduled.
    EXPECT_LT(Rest, 150u);
}
