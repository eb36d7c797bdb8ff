/*
 * Tests how the server tells clients about entities, stats, teams and restarts. The fixture's
 * network object records each outgoing message with its header, recipient, UDP flag and payload,
 * and `m_Log` collects log text. Each test clears `Sent` (and sometimes the log) right before the
 * action under test, so indexes and counts refer only to that action. Payloads are then decoded
 * with the wire readers and compared field by field. `Restarting` writes its own map, with a
 * trigger and two respawn points, before the server starts; its tests also check the order in
 * which message kinds go out.
 */
#include <algorithm>
#include <cmath>

#include "Level.h"
#include "PlayerColour.h"
#include "Trigger.h"
#include "server_link_helpers.h"

namespace
{
// Adds helpers for making slots into players and for reading an entity's registered identifier.
class Replication : public cServerFixture
{
protected:
    // Slot i as a player in the game: connected, valid, named, registered.
    cChar& Player(int i, const std::string& Name)
    {
        // Marks the slot as connected, so messages sent to everyone or to this slot reach it;
        // `SendInit(-1)` below yields one message for each slot added this way.
        m_pNet->ConnectedPeers.insert(i);
        App().SetInWorld(i);
        sClient& Client = App().Slot(i);
        Client.Valid = true;
        Client.KeysEnabled = true;
        Client.Char.GetName() = Name;
        // Flags 0, recipient -1, no UDP and identifier 0, so the server picks a fresh identifier
        // and announces the character to everyone.
        App().AddEntity(Client.Char, 0, -1, false, 0);
        return Client.Char;
    }
    // Gives `ENTITY_ID_NONE` for an entity that is not, or is no longer, registered.
    Uint32 IDOf(cEntity& Entity) { return App().Entities().GetID(&Entity); }
};
}  // namespace

TEST_F(Replication, AddEntityAnnouncesWhatIsAskedAndWhatIsPending)
{
    // A slot's character carries the slot number as its index, which is why the announcement below
    // must carry index 2.
    cChar& Char = App().Slot(2).Char;
    Char.GetName() = "ann";

    // A character with nothing asked and nothing pending: identifier,
    // kind 1, index and no state block.
    m_pNet->Sent.clear();
    // Recipient 1 over TCP; identifier 0 asks for a new one, which must be non-zero.
    const Uint32 ID = App().AddEntity(Char, 0, 1, false, 0);
    ASSERT_NE(ID, 0u);
    ASSERT_EQ(m_pNet->Sent.size(), 1u);
    {
        cSerializer Data = Payload(m_pNet->Sent[0]);
        cWireReader In(Data, TEST_MAX_TEXT);
        Uint32 Got = 0;
        Uint8 Type = 9;
        Sint32 Index = -9;
        bool State = true;
        ASSERT_TRUE(GetAddEntity(In, Got, Type, Index, State));
        EXPECT_EQ(Got, ID);
        EXPECT_EQ(Type, ET_CHAR);
        EXPECT_EQ(Index, 2);
        EXPECT_FALSE(State);
        EXPECT_EQ(m_pNet->Sent[0].To, 1);
        EXPECT_FALSE(m_pNet->Sent[0].UDP);
    }

    // Pending changes travel with an announcement; one to a single newcomer
    // leaves them pending for the other players' next update.
    m_pNet->Sent.clear();
    // Marks health and position as pending, so the next announcement must carry a state block.
    Char.UpdateFlags = ENTITY_HEALTH | ENTITY_POSITION;
    // Announcing to one client (slot 3, over UDP) under the identifier the entity already holds is
    // accepted and returns that identifier, unlike the broadcast below.
    EXPECT_EQ(App().AddEntity(Char, 0, 3, true, ID), ID);
    ASSERT_EQ(m_pNet->Sent.size(), 1u);
    EXPECT_TRUE(m_pNet->Sent[0].UDP);
    EXPECT_EQ(Char.UpdateFlags, ENTITY_HEALTH | ENTITY_POSITION);
    {
        cSerializer Data = Payload(m_pNet->Sent[0]);
        cWireReader In(Data, TEST_MAX_TEXT);
        Uint32 Got = 0;
        Uint8 Type = 9;
        Sint32 Index = -9;
        bool State = false;
        ASSERT_TRUE(GetAddEntity(In, Got, Type, Index, State));
        sEntityState Block;
        ASSERT_TRUE(GetEntityState(In, Block));
        EXPECT_EQ(Block.Flags, ENTITY_HEALTH | ENTITY_POSITION);
    }

    // A broadcast under an identifier already registered is refused.
    m_pNet->Sent.clear();
    // Returns 0 as refusal, sends nothing and logs the exact text checked next.
    EXPECT_EQ(App().AddEntity(Char, 0, -1, false, ID), 0u);
    EXPECT_TRUE(m_pNet->Sent.empty());
    EXPECT_NE(m_Log.Text().find("FAILD BCUZ ENTITY EXSISTS ?\n"), std::string::npos);

    // A broadcast announcement reaches everyone, so it clears them.
    cEntity Pending;
    Pending.UpdateFlags = ENTITY_HEALTH;
    // An unused identifier (`ID + 100`) is taken as given and returned.
    EXPECT_EQ(App().AddEntity(Pending, 0, -1, false, ID + 100), ID + 100);
    EXPECT_EQ(Pending.UpdateFlags, 0);

    // Any other entity is of kind 0 with no index.
    cEntity Plain;
    // A plain entity's payload is read by hand: after the identifier and kind, nothing may remain,
    // meaning no index and no state block.
    const Uint32 PlainID = App().AddEntity(Plain, 0, -1, false, 0);
    {
        cSerializer Data = Payload(m_pNet->Sent.back());
        Uint32 Got = 0;
        Uint8 Type = 9;
        ASSERT_TRUE(Data.Get(Got) && Data.Get(Type));
        EXPECT_EQ(Got, PlainID);
        EXPECT_EQ(Type, ET_ENTITY);
        EXPECT_EQ(Data.GetLength(), 0u);
    }
    // Unregisters the local `Plain` before the test returns.
    App().RemoveEntity(Plain, false);
}

TEST_F(Replication, AddEntityOfACharacterWithoutIndexRegistersButSendsNothing)
{
    cChar Stray;
    // Index -1 marks a character that belongs to no slot.
    Stray.SetIndex(-1);
    m_pNet->Sent.clear();
    // Returns 0 and sends nothing, yet the entity is still registered, as the check two lines on
    // shows.
    EXPECT_EQ(App().AddEntity(Stray, ENTITY_EVERYTHING, -1, false, 0), 0u);
    EXPECT_TRUE(m_pNet->Sent.empty());
    EXPECT_NE(m_Log.Text().find("ZOMG invalid player index ? =S\n"), std::string::npos);
    EXPECT_NE(IDOf(Stray), ENTITY_ID_NONE);
    App().RemoveEntity(Stray, false);
}

TEST_F(Replication, RemoveEntityTellsEveryoneAndUnregisters)
{
    cEntity Thing;
    const Uint32 ID = App().AddEntity(Thing, 0, -1, false, 0);
    m_pNet->Sent.clear();
    // The second argument shows up as the removal message's UDP flag; the message goes to everyone
    // (-1).
    App().RemoveEntity(Thing, true);
    ASSERT_EQ(m_pNet->Sent.size(), 1u);
    EXPECT_EQ(m_pNet->Sent[0].Header, Msg_RemoveEntity);
    EXPECT_EQ(m_pNet->Sent[0].To, -1);
    EXPECT_TRUE(m_pNet->Sent[0].UDP);
    EXPECT_EQ(SentID(m_pNet->Sent[0]), ID);
    EXPECT_EQ(IDOf(Thing), ENTITY_ID_NONE);

    // Once more: clients hear of no entity, which they ignore.
    App().RemoveEntity(Thing, false);
    // The repeated removal still sends a message, but it carries `ENTITY_ID_NONE` because `Thing`
    // is no longer registered.
    EXPECT_EQ(SentID(m_pNet->Sent.back()), ENTITY_ID_NONE);
}

TEST_F(Replication, CreateEntityMessageIsTheStateBlock)
{
    cEntity Thing;
    Thing.GetPosition().x = 12.5f;
    Thing.GetHealth().CurrentHP = 40;
    // Returns only the state block for the given flags; the length check below proves nothing
    // follows it.
    cSerializer Block = App().CreateEntityMessage(Thing, ENTITY_POSITION | ENTITY_HEALTH);
    cWireReader In(Block, TEST_MAX_TEXT);
    sEntityState State;
    ASSERT_TRUE(GetEntityState(In, State));
    EXPECT_EQ(State.Flags, ENTITY_POSITION | ENTITY_HEALTH);
    EXPECT_EQ(State.Position.x, 12.5f);
    EXPECT_EQ(State.Health.CurrentHP, 40);
    EXPECT_EQ(Block.GetLength(), 0u);
}

// Whatever made a number of a position non-finite, it is set to 0 before it
// goes out, and the log says so at most once a second.
TEST_F(Replication, NonFinitePositionsAreNeverSent)
{
    cChar& Char = Player(0, "ann");
    // Two rounds in quick succession: the first repair is logged with a count of 1, and the second
    // falls within the same second, so it is counted but not logged.
    for (int Round = 0; Round < 2; ++Round)
    {
        // One bad value of each kind, NaN and both infinities, in three different position fields.
        Char.GetPosition().x = NAN;
        Char.GetPosition().y_vel = INFINITY;
        Char.GetPosition().rot = -INFINITY;
        m_pNet->Sent.clear();
        m_Log.Clear();
        // Broadcast (-1) over TCP; it succeeds and must produce exactly one `Msg_Entity` message.
        ASSERT_TRUE(App().UpdateEntity(Char, ENTITY_POSITION, -1, false));
        const auto States = m_pNet->Of(Msg_Entity);
        ASSERT_EQ(States.size(), 1u);
        cSerializer Data = Payload(States[0]);
        cWireReader In(Data, TEST_MAX_TEXT);
        Uint32 Who = 0;
        sEntityState State;
        ASSERT_TRUE(GetEntity(In, Who, State));
        EXPECT_EQ(State.Position.x, 0.0f);
        EXPECT_EQ(State.Position.y_vel, 0.0f);
        EXPECT_EQ(State.Position.rot, 0.0f);
        EXPECT_EQ(Char.GetPosition().x, 0.0f) << "the entity itself is mended";
        if (Round == 0)
            EXPECT_EQ(m_Log.Text(), "Entity " + std::to_string(IDOf(Char)) +
                                        " had a non-finite position; set to 0 (1 such repairs)\n");
        else
            EXPECT_EQ(m_Log.Text(), "") << "within the second: counted, not logged";
    }
}

TEST_F(Replication, UpdateStatsAndSendInit)
{
    cChar& Char = Player(1, "one");
    Player(3, "three");
    Player(5, "five");
    Char.SetScore(7);
    Char.SetDeaths(2);
    m_pNet->Sent.clear();
    // The recipient in the message is 4, the third argument, even though slot 4 was never made a
    // player.
    App().UpdateStats(Char, -1, 4);
    ASSERT_EQ(m_pNet->Sent.size(), 1u);
    {
        cSerializer Data = Payload(m_pNet->Sent[0]);
        cWireReader In(Data, TEST_MAX_TEXT);
        Sint16 Index = -9;
        Sint32 Score = 0, Deaths = 0;
        ASSERT_TRUE(GetStats(In, Index, Score, Deaths));
        EXPECT_EQ(Index, 1);
        EXPECT_EQ(Score, 7);
        EXPECT_EQ(Deaths, 2);
        EXPECT_EQ(m_pNet->Sent[0].To, 4);
        EXPECT_EQ(m_pNet->Sent[0].Header, Msg_Stats);
    }

    // To all: one message per connected slot, each with its own index.
    m_pNet->Sent.clear();
    // Sent to all; the three messages come out in ascending slot order, 1, 3, 5, and each carries
    // its recipient's own index.
    App().SendInit(-1);
    const auto Inits = m_pNet->Of(Msg_Init);
    ASSERT_EQ(Inits.size(), 3u);
    const int Expected[] = {1, 3, 5};
    for (size_t i = 0; i < 3; ++i)
    {
        cSerializer Data = Payload(Inits[i]);
        cWireReader In(Data, TEST_MAX_TEXT);
        Sint16 Slots = 0, Own = 0, Teams = -1;
        float Speed = 0;
        ASSERT_TRUE(GetInitToClient(In, Slots, Own, Speed, Teams));
        EXPECT_EQ(Inits[i].To, Expected[i]);
        EXPECT_EQ(Own, Expected[i]);
        // Eight slots, matching the "Max players" default of the generated setup.
        EXPECT_EQ(Slots, 8);
        EXPECT_EQ(Speed, 1.0f);
    }
}

TEST_F(Replication, JoinTeamAnnouncesOnlyAChange)
{
    // Team deathmatch, so team 0 and team 1 exist.
    Set("sv_mode", "tdm");
    cChar& Char = Player(0, "ann");
    cTeamManager& Teams = App().Teams();
    cTeam* pRed = &*Teams.GetTeam(0);
    cTeam* pBlue = &*Teams.GetTeam(1);

    struct sCase
    {
        const char* What;
        cTeam* pTeam;
        Sint16 Sent;
        bool Chat;
        cTeam* pAfter;
        int Colour;  // GetIndexColour argument of the mini-map colour
    };
    // The cases run in order on one character, and each depends on the team left by the one
    // before; the last sends `JOIN_TEAM_NONE`, keeps red and falls back to the character's own
    // colour.
    const sCase Cases[] = {
        {"into a team", pBlue, 1, true, pBlue, 1},
        {"the present team again", pBlue, 1, false, pBlue, 1},
        {"another team", pRed, 0, true, pRed, 0},
        {"no team: membership kept, own colour", nullptr, JOIN_TEAM_NONE, false, pRed, 0},
    };
    for (const sCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        m_pNet->Sent.clear();
        App().JoinTeam(Char, Case.pTeam, -1);
        // The join message comes first and an entity update second; a chat line follows only when
        // the team actually changed.
        ASSERT_GE(m_pNet->Sent.size(), 2u);
        EXPECT_EQ(m_pNet->Sent[0].Header, Msg_JoinTeam);
        cSerializer Data = Payload(m_pNet->Sent[0]);
        cWireReader In(Data, TEST_MAX_TEXT);
        Sint16 Index = -9, Team = -9;
        ASSERT_TRUE(GetJoinTeamToClient(In, Index, Team));
        EXPECT_EQ(Index, 0);
        EXPECT_EQ(Team, Case.Sent);
        EXPECT_EQ(m_pNet->Sent[1].Header, Msg_Entity);
        EXPECT_EQ(m_pNet->Of(Msg_Chat).size(), Case.Chat ? 1u : 0u);
        EXPECT_EQ(Char.GetTeam(), Case.pAfter);
        // With a team, the expected colour comes from the team's index; without one, it comes from
        // the character's index (0 here, so both give the same value).
        const GL_Colour Want = GetIndexColour(Case.pTeam ? Case.Colour : Char.GetIndex());
        EXPECT_EQ(Char.GetMiniMapDisplay().Colour.r, Want.r);
        EXPECT_EQ(Char.GetMiniMapDisplay().Colour.g, Want.g);
    }
}

TEST_F(Replication, JoinTeamChatNamesPlayerAndTeam)
{
    Set("sv_mode", "tdm");
    cChar& Char = Player(0, "ann");
    cTeam& Blue = *App().Teams().GetTeam(1);
    m_pNet->Sent.clear();
    // Recipient 2 for the join messages.
    App().JoinTeam(Char, &Blue, 2);
    const auto Lines = ChatLines(*m_pNet);
    ASSERT_EQ(Lines.size(), 1u);
    // Coloured before the move: the player's own colour, then the team's.
    EXPECT_EQ(Lines[0], "2 1: " + Char.GetColouredName(0) + " just joined " + Blue.GetColouredName());
}

namespace
{
// The generated map with a trigger of its own.
class Restarting : public Replication
{
protected:
    // The map file must exist before `StartServer`, so the server loads this arena with its
    // respawn points and its `server:respawn` trigger.
    void SetUp() override
    {
        m_Data.Write("maps/default.tvw",
                     "TVMFILE maps/default.txt\nMAP arena\nRESPAWNPOINT 100 300\nRESPAWNPOINT 1100 300\n"
                     "TRIGGER server:respawn 500 100 20 20\n");
        StartServer();
    }
    cLevel& Arena() { return *App().Maps().GetLevel("arena"); }
    // The index of the first message with `Header`; when there is none it returns `Sent.size()`,
    // which places a missing kind after every present one.
    size_t Position(short Header)
    {
        for (size_t i = 0; i < m_pNet->Sent.size(); ++i)
            if (m_pNet->Sent[i].Header == Header)
                return i;
        return m_pNet->Sent.size();
    }
};
}  // namespace

TEST_F(Restarting, RestartClearsTheWorldAndBringsThePlayersBack)
{
    cChar& Ann = Player(0, "ann");
    cChar& Bob = Player(1, "bob");
    Ann.SetScore(5);
    Bob.SetDeaths(3);
    // Spree, score, deaths and disabled keys are all set away from their defaults so the checks
    // after the restart can see them reset.
    App().Slot(1).Spree = 4;
    App().Slot(0).KeysEnabled = false;
    // A trigger a script added (unregistered, as "AddTrigger" leaves it): it
    // stays, while the map's own is placed anew.
    cTrigger Scripted;
    // Added to the level directly, without `AddEntity`, so it never gets an identifier.
    Scripted.SetStaticPosition(50, 50, &Arena());
    Arena().AddTrigger(Scripted);
    ASSERT_EQ(Arena().GetTriggers().size(), 2u);

    std::set<Uint32> Before;
    for (const sEntity& Entry : App().Entities())
        Before.insert(Entry.ID);
    // Three identifiers: the two characters and the map's trigger; the scripted one is not among
    // them.
    ASSERT_EQ(Before.size(), 3u);  // two characters, the map's trigger
    m_pNet->Sent.clear();
    App().Restart();

    std::set<Uint32> Removed;
    for (const auto& Message : m_pNet->Of(Msg_RemoveEntity))
    {
        EXPECT_EQ(Message.To, -1);
        EXPECT_FALSE(Message.UDP);
        Removed.insert(SentID(Message));
    }
    // Every identifier registered before the restart is removed, each by a TCP broadcast.
    EXPECT_EQ(Removed, Before);

    const auto Stats = m_pNet->Of(Msg_Stats);
    ASSERT_EQ(Stats.size(), 2u);
    for (const auto& Message : Stats)
    {
        cSerializer Data = Payload(Message);
        cWireReader In(Data, TEST_MAX_TEXT);
        Sint16 Index = -1;
        Sint32 Score = -1, Deaths = -1;
        ASSERT_TRUE(GetStats(In, Index, Score, Deaths));
        EXPECT_EQ(Score, 0);
        EXPECT_EQ(Deaths, 0);
        EXPECT_EQ(Message.To, -1);
    }
    EXPECT_EQ(App().Slot(1).Spree, 0);

    EXPECT_EQ(m_pNet->Of(Msg_Resource).size(), 1u);
    // Still one resource afterwards, so the restart reloads the map rather than adding a second
    // resource.
    EXPECT_EQ(App().Resources().size(), 1u);
    const auto Levels = m_pNet->Of(Msg_Map);
    ASSERT_EQ(Levels.size(), 1u);
    EXPECT_EQ(Levels[0].To, -1);

    // Both characters come back under new identifiers, respawned and free
    // to move; the map trigger is announced once more, under a new one too.
    std::vector<Uint32> Chars;
    for (const auto& Message : m_pNet->Of(Msg_AddEntity))
    {
        cSerializer Data = Payload(Message);
        cWireReader In(Data, TEST_MAX_TEXT);
        Uint32 ID = 0;
        Uint8 Type = 0;
        Sint32 Index = -1;
        bool State = false;
        ASSERT_TRUE(GetAddEntity(In, ID, Type, Index, State));
        // No announced identifier may be reused from before the restart.
        EXPECT_EQ(Before.count(ID), 0u);
        if (Type == ET_CHAR)
            Chars.push_back(static_cast<Uint32>(Index));
    }
    // Character announcements come in slot order, carrying indexes 0 and 1.
    EXPECT_EQ(Chars, (std::vector<Uint32>{0, 1}));
    EXPECT_EQ(Ann.GetPosition().pLevel, &Arena());
    EXPECT_EQ(Bob.GetAnimation().GetName(), "char_idle");
    EXPECT_TRUE(App().Slot(0).KeysEnabled);

    // The order clients rely on.
    EXPECT_LT(Position(Msg_RemoveEntity), Position(Msg_Stats));
    EXPECT_LT(Position(Msg_Stats), Position(Msg_Resource));
    EXPECT_LT(Position(Msg_Resource), Position(Msg_Map));
    // Each respawn ends with a weapon selection, so the last message belongs to the last character
    // respawned.
    EXPECT_EQ(m_pNet->Sent.back().Header, Msg_SelectWeapon);  // the last respawn's

    // One map trigger, registered once, and the script's, never registered.
    EXPECT_EQ(Arena().GetTriggers().size(), 2u);
    // The front trigger is the scripted one, still unregistered; the back is the map's trigger,
    // placed anew with a new identifier.
    EXPECT_EQ(IDOf(Arena().GetTriggers().front()), ENTITY_ID_NONE);
    EXPECT_NE(IDOf(Arena().GetTriggers().back()), ENTITY_ID_NONE);
    EXPECT_EQ(Arena().GetTriggers().back().GetFunctionName(), "server:respawn");

    // A second restart changes none of that.
    App().Restart();
    // A second restart neither duplicates the map trigger nor keeps the scripted one only once by
    // accident; both counts stay as they were.
    EXPECT_EQ(Arena().GetTriggers().size(), 2u);
    EXPECT_EQ(App().Resources().size(), 1u);
}

TEST_F(Restarting, SettingsThatTellTheClients)
{
    Player(0, "ann");
    Player(2, "cat");
    m_Data.Write("maps/other.tvw", "TVMFILE maps/other.txt\nMAP yard\nRESPAWNPOINT 100 300\n");
    // The generated level text names its level "arena"; the replacement swaps the 7 characters of
    // "\narena\n" so the level matches the "yard" map.
    std::string Yard = GenLevelData(10, 5);
    Yard.replace(Yard.find("\narena\n"), 7, "\nyard\n");
    m_Data.Write("maps/other.txt", Yard);
    struct sCase
    {
        const char* Name;
        const char* Value;
        short Header;  // what goes to the clients
        size_t Count;
    };
    // These run in order and share the server's state: `sv_numteams` only reaches the clients once
    // `sv_mode` is tdm, and each count covers only that one setting's messages.
    const sCase Cases[] = {
        {"sv_gamespeed", "2", Msg_Init, 2},
        {"sv_numteams", "3", Msg_Init, 0},  // no team mode: nothing
        {"sv_mode", "tdm", Msg_Init, 2},
        {"sv_numteams", "4", Msg_Init, 2},
        {"sv_gravity", "400", Msg_Init, 0},
        {"sv_map", "other", Msg_Resource, 2},
    };
    for (const sCase& Case : Cases)
    {
        SCOPED_TRACE(std::string(Case.Name) + " " + Case.Value);
        m_pNet->Sent.clear();
        Set(Case.Name, Case.Value);
        EXPECT_EQ(m_pNet->Of(Case.Header).size(), Case.Count);
    }
    // The last team count set (4) is the one in force.
    EXPECT_EQ(App().Teams().GetNumTeams(), 4);
    // The new map's level went out, and both players stand in it.
    EXPECT_EQ(m_pNet->Of(Msg_Map).size(), 2u);
    EXPECT_EQ(App().Slot(2).Char.GetPosition().pLevel, App().Maps().GetLevel("yard"));
}
