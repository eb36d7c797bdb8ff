// The client's entity registry never names what its owner destroyed:
// message sequences that register, replace, move and remove characters and
// entities while slots shrink and grow and the world is cleared, each step
// followed by a game frame that moves and draws every registered entity.
// Meant for the sanitizer build, where a freed entity that is still named
// is reported at the frame.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client_helpers.h"
#include "client_scene.h"
#include "graphics/Surface.h"
#include "support/ClientWorldCheck.h"

namespace
{
using namespace clienttest;

// A small software screen: the frames draw everything, cheaply.
constexpr int SCREEN_W = 160, SCREEN_H = 120;

class ClientRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearLog();
        clientscene::sSpec Spec;
        Spec.Width = 30;
        Spec.Height = 20;
        ASSERT_TRUE(clientscene::WriteLevelFile(Spec));
        g_Res = sResolution{SCREEN_W, SCREEN_H, 32};
        m_pScreen = SDL_Create32Surface(SCREEN_W, SCREEN_H);
        m_pApp = std::make_unique<cApp>("Tavrune", nullptr);
        m_pApp->m_Graphics.Init(SCREEN_W, SCREEN_H, false, m_pScreen);
    }
    void TearDown() override
    {
        m_pApp.reset();
        SDL_FreeSurface(m_pScreen);
        ResetGlobals();
    }

    cDataDir m_Data{false, false};
    SDL_Surface* m_pScreen = nullptr;
    std::unique_ptr<cApp> m_pApp;
};

// One step of a sequence: a message from the server, or the game screen
// closing (ClearWorld).
struct sStep
{
    Uint16 Header;
    std::function<void(cSerializer&)> Fill;
};

sStep Init(Sint16 Slots, Sint16 Me = 0, Sint16 Teams = 2)
{
    return {Msg_Init, [=](cSerializer& d) { PutInitToClient(d, Slots, Me, 1.0f, Teams); }};
}
// Player's character under ID, standing in the level and moving.
sStep AddChar(Uint32 ID, Sint32 Player)
{
    return {Msg_AddEntity, [=](cSerializer& d) {
                cLevel Named(clientscene::LEVEL);
                cEntity State;
                State.GetPosition() = sPosition(200.0f, 100.0f, &Named);
                State.GetPosition().x_vel = 30.0f;
                State.GetHealth() = sHealth(100.0f, 60.0f);
                State.GetMiniMapDisplay().Type = MINIMAP_PLAYER;
                PutAddEntity(d, ID, ET_CHAR, Player, State, ENTITY_POSITION | ENTITY_HEALTH | ENTITY_MINIMAP);
            }};
}
sStep AddPlain(Uint32 ID)
{
    return {Msg_AddEntity, [=](cSerializer& d) {
                cLevel Named(clientscene::LEVEL);
                cEntity State;
                State.GetPosition() = sPosition(220.0f, 90.0f, &Named);
                State.GetHealth() = sHealth(10.0f, 10.0f);
                PutAddEntity(d, ID, ET_ENTITY, -1, State, ENTITY_POSITION | ENTITY_HEALTH);
            }};
}
sStep Update(Uint32 ID)
{
    return {Msg_Entity, [=](cSerializer& d) {
                cEntity State;
                State.GetHealth() = sHealth(100.0f, 20.0f);
                PutEntity(d, ID, State, ENTITY_HEALTH);
            }};
}
sStep Remove(Uint32 ID)
{
    return {Msg_RemoveEntity, [=](cSerializer& d) { PutRemoveEntity(d, ID); }};
}
sStep Team(Sint16 Player, Sint16 Index)
{
    return {Msg_JoinTeam, [=](cSerializer& d) { PutJoinTeamToClient(d, Player, Index); }};
}
sStep Spectate(const char* Level)
{
    return {Msg_Spectate, [=](cSerializer& d) {
                d.Put(Uint8(0));
                d.Put(std::string(Level));
            }};
}
sStep Levels(const char* File)
{
    return {Msg_Resource, [=](cSerializer& d) {
                sResource Resource;
                Resource.File = File;
                PutResource(d, Resource);
            }};
}
// The game screen closes (the link went), and a new game begins.
const sStep CLEAR{0xFFFF, nullptr};

// What the registry names afterwards: identifier → slot, or -1 for an
// entity the registry owns.
using Names = std::map<Uint32, int>;

struct sCase
{
    const char* Name;
    std::vector<sStep> Steps;
    Names After;
};
}  // namespace

TEST_F(ClientRegistryTest, NothingItNamesIsEverDestroyedBehindItsBack)
{
    const std::string L = clientscene::LEVEL_FILE;
    const sCase Cases[] = {
        {"a character under two identifiers, then fewer slots",
         {Init(2), Levels(L.c_str()), AddChar(2, 1), AddChar(600, 1), Init(1)},
         {}},
        {"a second registration of a character replaces the first",
         {Init(4), Levels(L.c_str()), AddChar(2, 1), AddChar(600, 1), Update(600), Update(2)},
         {{600, 1}}},
        {"the moved character's new identifier removed: the slot stays, unnamed",
         {Init(4), Levels(L.c_str()), AddChar(2, 1), AddChar(600, 1), Remove(600), Init(1)},
         {}},
        {"fewer slots than a character in a team",
         {Init(4), Levels(L.c_str()), AddChar(5, 3), Team(3, 0), Init(2)},
         {}},
        {"fewer slots than the own character: the view goes on without it",
         {Init(4, 3), Levels(L.c_str()), AddChar(7, 3), AddChar(8, 0), Init(2, 3)},
         {{8, 0}}},
        {"more slots keep every registration and team",
         {Init(2), Levels(L.c_str()), AddChar(2, 1), Team(1, 1), AddPlain(3), Init(6)},
         {{2, 1}, {3, -1}}},
        {"a plain entity replaced by a character under its identifier",
         {Init(2), Levels(L.c_str()), AddPlain(9), AddChar(9, 0)},
         {{9, 0}}},
        {"a character replaced by a plain entity under its identifier",
         {Init(2), Levels(L.c_str()), AddChar(9, 0), AddPlain(9), Init(1)},
         {{9, -1}}},
        {"an identifier taken by a character of no slot names nothing afterwards",
         {Init(2), Levels(L.c_str()), AddPlain(4), AddChar(4, 9), Update(4)},
         {}},
        {"two characters swap identifiers",
         {Init(3), Levels(L.c_str()), AddChar(1, 0), AddChar(2, 1), AddChar(1, 1), AddChar(2, 0)},
         {{1, 1}, {2, 0}}},
        {"a removal, then a greeting with fewer slots",
         {Init(3), Levels(L.c_str()), AddChar(1, 2), AddPlain(5), Remove(1), Remove(5), Init(1)},
         {}},
        {"a map change: new level data while entities stand in the old levels",
         {Init(2), Levels(L.c_str()), AddChar(1, 0), AddPlain(2), Spectate("arena"), Levels(L.c_str()), Update(2)},
         {{1, 0}, {2, -1}}},
        {"the game screen closes under a spectated level, then a new game",
         {Init(3, 2), Levels(L.c_str()), AddChar(1, 0), AddChar(2, 2), Spectate("arena"), CLEAR, Init(1),
          Levels(L.c_str()), AddChar(1, 0)},
         {{1, 0}}},
    };
    for (const sCase& c : Cases)
    {
        SCOPED_TRACE(c.Name);
        m_pApp.reset();  // one application at a time
        m_pApp = std::make_unique<cApp>("Tavrune", nullptr);
        m_pApp->m_Graphics.Init(SCREEN_W, SCREEN_H, false, m_pScreen);
        cApp& App = *m_pApp;
        for (size_t i = 0; i < c.Steps.size(); ++i)
        {
            const sStep& s = c.Steps[i];
            if (!s.Fill)
                App.ClearWorld();
            else
            {
                cSerializer d;
                s.Fill(d);
                EXPECT_TRUE(App.ProcessMessage(d, s.Header, 0, nullptr));
            }
            ASSERT_EQ("", CheckClientWorld(App)) << "after step " << i;
            App.m_Elapsed = 20.0f;
            App.FrameInGame(PURPOSE_FRAME);
        }
        Names Got;
        for (const sEntity& Entry : App.m_EntityList)
        {
            int Slot = -1;
            for (size_t i = 0; i < App.m_Char.size(); ++i)
                if (Entry.pEntity == &App.m_Char[i])
                    Slot = static_cast<int>(i);
            Got[Entry.ID] = Slot;
        }
        EXPECT_EQ(c.After, Got);
    }
}

// A greeting with fewer slots takes every character that goes out of its
// team too, and the slots that stay keep their order in the registry.
TEST_F(ClientRegistryTest, FewerSlotsLeaveTheRestInPlace)
{
    cApp& App = *m_pApp;
    for (const sStep& s : {Init(4), AddChar(10, 0), AddPlain(11), AddChar(12, 3), AddChar(13, 1), Team(3, 1),
                           Team(0, 1), Init(2)})
    {
        cSerializer d;
        s.Fill(d);
        App.ProcessMessage(d, s.Header, 0, nullptr);
    }
    std::vector<Uint32> Order;
    for (const sEntity& Entry : App.m_EntityList)
        Order.push_back(Entry.ID);
    EXPECT_EQ((std::vector<Uint32>{10, 11, 13}), Order);
    ASSERT_EQ(2, App.m_Teams.GetNumTeams());
    const cTeam& Second = *App.m_Teams.GetTeam(1);
    ASSERT_EQ(1, Second.NumMembers());
    EXPECT_EQ(&App.m_Char[0], *Second.begin());
    EXPECT_EQ("", CheckClientWorld(App));
}
