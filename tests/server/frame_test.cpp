/*
 * Tests the server's per-frame work on a small generated arena: character movement and landing in
 * UpdateChar, triggers, firing and ammunition, respawn, gravity, the Frame loop's time scaling and
 * limits, the restart countdown, the command queue, the console, and queued script actions. The
 * fixture writes two scripts whose functions record their own name in sv_name. It connects slot 0,
 * puts it in the world, respawns it, stands it on the floor at x 300 and empties the sent
 * messages. Tests read the cvars and decode the messages recorded by the fake network.
 */
#include <functional>

#include "CommandQueue.h"
#include "Level.h"
#include "Trigger.h"
#include "framework/Util.h"
#include "server_helpers.h"

namespace
{
// Scripts of the movement tests: each fire function and the trigger leave
// their name in sv_name, so a test sees which one ran.
const char* const WEAPON_SCRIPT =
    "host SetConf(name, value);\n"
    "func _main() {}\n"
    "func fire_ok(player, aim) { SetConf(\"sv_name\", \"fire_ok\"); return 0; }\n"
    "func fire_stock(player, aim) { SetConf(\"sv_name\", \"fire_stock\"); return -2; }\n"
    "func fire_fail(player, aim) { SetConf(\"sv_name\", \"fire_fail\"); return -1; }\n"
    "func touched(player) { SetConf(\"sv_name\", \"touched\"); }\n";
// Its respawn function is run by App().Respawn; the respawn test checks sv_name for it.
const char* const RESPAWN_SCRIPT =
    "host SetConf(name, value);\n"
    "func _main() {}\n"
    "func respawn(player) { SetConf(\"sv_name\", \"respawned\"); }\n";

// The arena's floor row begins at this y; a respawned character (box 50 x
// 64 centred on its position) stands on it at STAND_Y.
constexpr float FLOOR_Y = (GEN_LEVEL_HEIGHT - 1) * GEN_TILE_SIZE;
// The half height of 32 puts the box's bottom 0.5 px above the floor line, keeping the bottom edge
// off the grid line.
constexpr float STAND_Y = FLOOR_Y - 32 - 0.5f;

class ServerFrame : public cServerFixture
{
protected:
    void SetUp() override
    {
        m_Data.Write("scripts/weapons.zss", WEAPON_SCRIPT);
        m_Data.Write("scripts/server.zss", RESPAWN_SCRIPT);
        m_Data.Write("serverscriptlist.txt", "server.zss\nweapons.zss\n");
        StartServer();
        m_pArena = App().Maps().GetLevel("arena");
        ASSERT_NE(m_pArena, nullptr);
        // Slot 0 is made connected, in world, valid and key-enabled before its character is added
        // and respawned; Frame moves only such slots.
        m_pNet->ConnectedPeers.insert(0);
        App().SetInWorld(0);
        Client().Valid = true;
        Client().KeysEnabled = true;
        App().AddEntity(Char(), 0, -1, false, 0);
        App().Respawn(0);
        // Overrides the respawn point that was picked, so every test starts from x 300 on the
        // floor.
        Stand(300);
        m_pNet->Sent.clear();
    }

    sClient& Client() { return App().Slot(0); }
    cChar& Char() { return Client().Char; }
    sPosition& Pos() { return Char().GetPosition(); }
    // Returns the update flags that this step set on the character.
    Uint8 Update(float Ms = 10) { return App().UpdateChar(0, Ms); }
    std::string Name() { return CVars().GetText("sv_name"); }

    // At rest on the floor, idle, no keys.
    void Stand(float x)
    {
        // A fresh sPosition also clears velocities and accelerations left by an earlier case.
        Pos() = sPosition(x, STAND_Y, m_pArena);
        Char().GetAnimation().SetAnim("char_idle", nullptr);
        // The length is 3000 ms and the elapsed time is 0, the same values that Respawn gives
        // char_idle.
        Char().GetAnimation().SetTime(3000, 0);
        for (bool& Key : Client().Keystate)
            Key = false;
        // Cleared so that each case sees only the flags its own step sets.
        Char().UpdateFlags = 0;
    }

    cWeapon* AddWeapon(const char* Name, WEAPON_TYPE Type, const char* Script, Uint32 Cooldown, Sint16 Max,
                       Sint16 Ammo)
    {
        cWeaponList& List = App().Weapons();
        // The weapon is registered in the app's list by name, and an instance pointing to it is
        // appended to the inventory slot for its type.
        List.AddWeapon(cWeapon(Type, Name, Script, "", Cooldown, Max));
        cWeapon* pWeapon = List.GetWeapon(Name);
        Char().GetInventory().GetInventory()[Type].push_back(sWeaponInstance(0, Ammo, pWeapon));
        return pWeapon;
    }
    sWeaponInstance& Selected() { return *Char().GetInventory().GetSelectedWeapon(); }
    // The chat lines sent, as "to: text".
    std::vector<std::string> Chats()
    {
        std::vector<std::string> Lines;
        for (const cFakeNet::sSent& Message : m_pNet->Of(Msg_Chat))
        {
            cSerializer Data;
            Data.PutRaw(Message.Payload);
            cWireReader In(Data, 1000);
            std::string Text;
            Uint8 Kind = 0;
            // Every chat line must decode and be of kind CHAT_BOARD.
            EXPECT_TRUE(GetChatToClient(In, Text, Kind));
            EXPECT_EQ(Kind, CHAT_BOARD);
            Lines.push_back(std::to_string(Message.To) + ": " + Text);
        }
        return Lines;
    }
    // The Msg_Equip messages sent, as "to udp: player weapon ammo".
    std::vector<std::string> Equips()
    {
        std::vector<std::string> Lines;
        for (const cFakeNet::sSent& Message : m_pNet->Of(Msg_Equip))
        {
            cSerializer Data;
            Data.PutRaw(Message.Payload);
            cWireReader In(Data, 1000);
            // -9 marks a field the decoder did not fill. For example, "-1 tcp: 0  -9" is a
            // broadcast for player 0 with an empty weapon name and no ammunition read.
            Sint16 Player = -9, Ammo = -9;
            std::string Weapon;
            GetEquip(In, Player, Weapon, Ammo);
            Lines.push_back(std::to_string(Message.To) + (Message.UDP ? " udp: " : " tcp: ") +
                            std::to_string(Player) + " " + Weapon + " " + std::to_string(Ammo));
        }
        return Lines;
    }

    cLevel* m_pArena = nullptr;
};

struct sMoveCase
{
    const char* What;
    std::function<void(sClient&)> Setup;
    float Ms;
    std::function<void(sClient&, Uint8)> Check;
};
}  // namespace

TEST_F(ServerFrame, UpdateCharMovesAsTheKeysAndTheLevelSay)
{
    const sMoveCase Cases[] = {
        {"walk right from rest",
         [](sClient& c) { c.Keystate[KEY_RIGHT] = true; }, 10,
         [](sClient& c, Uint8 f) {
             EXPECT_EQ(f, ENTITY_POSITION | ENTITY_ANIMATION);
             EXPECT_EQ(c.Char.GetPosition().x_vel, 200.0f);
             EXPECT_FLOAT_EQ(c.Char.GetPosition().x, 302.0f);
             EXPECT_EQ(c.Char.GetAnimation().GetName(), "char_walk");
         }},
        {"left held, then right as well: still left",
         [](sClient& c) {
             c.Keystate[KEY_LEFT] = c.Keystate[KEY_RIGHT] = true;
             c.Char.GetPosition().Direction = DIRECTION_LEFT;
             c.Char.GetPosition().x_vel = -200;
         }, 10,
         [](sClient& c, Uint8) {
             EXPECT_EQ(c.Char.GetPosition().Direction, DIRECTION_LEFT);
             EXPECT_EQ(c.Char.GetPosition().x_vel, -200.0f);
         }},
        {"pushed right at 500 with right held keeps 500",
         [](sClient& c) { c.Keystate[KEY_RIGHT] = true; c.Char.GetPosition().x_vel = 500; }, 10,
         [](sClient& c, Uint8) { EXPECT_EQ(c.Char.GetPosition().x_vel, 500.0f); }},
        {"pushed right at 500 with left held walks left",
         [](sClient& c) { c.Keystate[KEY_LEFT] = true; c.Char.GetPosition().x_vel = 500; }, 10,
         [](sClient& c, Uint8) { EXPECT_EQ(c.Char.GetPosition().x_vel, -200.0f); }},
        {"standing still sends nothing",
         [](sClient&) {}, 10,
         [](sClient& c, Uint8 f) {
             EXPECT_EQ(f, 0);
             EXPECT_EQ(c.Char.GetPosition().y, STAND_Y);
         }},
        {"no key on the ground stops at once",
         [](sClient& c) {
             c.Char.GetPosition().x_vel = 200;
             c.Char.GetPosition().x_acc = 50;
             c.Char.GetAnimation().SetAnim("char_walk", nullptr);
         }, 10,
         [](sClient& c, Uint8 f) {
             EXPECT_EQ(f, ENTITY_POSITION | ENTITY_ANIMATION);
             EXPECT_EQ(c.Char.GetPosition().x_vel, 0.0f);
             EXPECT_EQ(c.Char.GetPosition().x, 300.0f);
             EXPECT_EQ(c.Char.GetAnimation().GetName(), "char_idle");
             EXPECT_EQ(c.Char.GetAnimation().GetLength(), 3000.0f);
         }},
        {"no key in the air keeps the horizontal motion",
         [](sClient& c) { c.Char.GetPosition().y = 100; c.Char.GetPosition().x_vel = 200; }, 10,
         [](sClient& c, Uint8) { EXPECT_EQ(c.Char.GetPosition().x_vel, 200.0f); }},
        {"falling onto the floor stands on it",
         [](sClient& c) { c.Char.GetPosition().y = STAND_Y - 2; c.Char.GetPosition().y_vel = 400; }, 10,
         [](sClient& c, Uint8 f) {
             EXPECT_EQ(f, ENTITY_POSITION);
             EXPECT_EQ(c.Char.GetPosition().y, STAND_Y);
             EXPECT_EQ(c.Char.GetPosition().y_vel, 0.0f);
         }},
        {"steady free fall is what clients predict",
         [](sClient& c) {
             c.Char.GetPosition().y = 50;
             c.Char.GetPosition().y_vel = 40;
             c.Char.GetPosition().y_acc = 200;
             c.Char.GetAcc().GetAcc("gravity")->y = 200;
         }, 10,
         [](sClient& c, Uint8 f) {
             EXPECT_EQ(f, 0);
             EXPECT_GT(c.Char.GetPosition().y, 50.0f);
         }},
        // From rest 16 pixels above the floor's line at 200 px/s/s the
        // line is reached after exactly 400 ms: a long frame (a busy
        // server) that ends just then must not leave the box on the line,
        // from where it would sink through the floor.
        {"a fall that reaches the floor just as the frame ends stands on it",
         [](sClient& c) {
             c.Char.GetPosition().y = STAND_Y + 0.5f - 16;
             c.Char.GetAcc().GetAcc("gravity")->y = 200;
         }, 400,
         [](sClient& c, Uint8 f) {
             EXPECT_EQ(f, ENTITY_POSITION);
             EXPECT_EQ(c.Char.GetPosition().y, STAND_Y);
             EXPECT_EQ(c.Char.GetPosition().y_vel, 0.0f);
         }},
        {"walking out of the level on the left stops at its border",
         [](sClient& c) {
             c.Char.GetPosition().x = 30;
             c.Char.GetPosition().Direction = DIRECTION_LEFT;
             c.Keystate[KEY_LEFT] = true;
         }, 100,
         [](sClient& c, Uint8 f) {
             EXPECT_TRUE(f & ENTITY_POSITION);
             EXPECT_GE(c.Char.GetPosition().x + c.Char.GetBinding().x, 0.0f);
             EXPECT_LE(c.Char.GetPosition().x, 30.0f);
             EXPECT_EQ(c.Char.GetPosition().x_vel, 0.0f);
         }},
        {"walking out on the right stops at its border",
         [](sClient& c) {
             c.Char.GetPosition().x = GEN_LEVEL_WIDTH * GEN_TILE_SIZE - 30;
             c.Keystate[KEY_RIGHT] = true;
         }, 100,
         [](sClient& c, Uint8) {
             const SDL_Rect& B = c.Char.GetBinding();
             EXPECT_LE(c.Char.GetPosition().x + B.x + B.w, float(GEN_LEVEL_WIDTH * GEN_TILE_SIZE));
             EXPECT_EQ(c.Char.GetPosition().x_vel, 0.0f);
         }},
        {"a dead character does not walk",
         [](sClient& c) { c.Keystate[KEY_RIGHT] = true; c.Char.GetAnimation().SetAnim("char_dead", nullptr); }, 10,
         [](sClient& c, Uint8) { EXPECT_EQ(c.Char.GetPosition().x_vel, 0.0f); }},
        {"a dying animation that runs out rests in char_dead",
         [](sClient& c) {
             c.Char.GetAnimation().SetAnim("char_dying", nullptr);
             c.Char.GetAnimation().SetTime(500, 495);
         }, 10,
         [](sClient& c, Uint8 f) {
             EXPECT_EQ(f, ENTITY_ANIMATION);
             EXPECT_EQ(c.Char.GetAnimation().GetName(), "char_dead");
             EXPECT_EQ(c.Char.GetAnimation().GetLength(), 1000.0f);
             EXPECT_EQ(c.Char.GetAnimation().GetElapsed(), 0.0f);
         }},
        {"a character in no level is not moved",
         [](sClient& c) {
             c.Char.GetPosition() = sPosition(5, 5, nullptr);
             c.Char.GetPosition().x_vel = 100;
             c.Keystate[KEY_RIGHT] = true;
         }, 10,
         [](sClient& c, Uint8 f) {
             EXPECT_EQ(f, 0);
             EXPECT_EQ(c.Char.GetPosition().x, 5.0f);
             EXPECT_EQ(c.Char.GetPosition().x_vel, 100.0f);
         }},
    };
    for (const sMoveCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        Stand(300);
        Case.Setup(Client());
        // Each case's step length is passed to UpdateChar, and the returned flags go to the check.
        Case.Check(Client(), Update(Case.Ms));
    }
}

TEST_F(ServerFrame, TouchingATriggerRunsItsScriptForThePlayer)
{
    cTrigger Trigger;
    Trigger.SetScriptFunction("weapons:touched");
    // The 100 x 100 box from x 290 and 40 px above the stand height overlaps the character's box
    // at x 300.
    Trigger.SetStaticPosition(290, STAND_Y - 40, m_pArena);
    Trigger.GetBinding() = SDL_Rect{0, 0, 100, 100};
    m_pArena->AddTrigger(Trigger);
    Update();
    EXPECT_EQ(Name(), "touched");
}

TEST_F(ServerFrame, FiringTakesAmmunitionAndWaitsForTheCooldown)
{
    // The cooldown of 100000 ms is far longer than the test runs, so the second press below is
    // always refused.
    AddWeapon("gun", WEAPON_PISTOL, "weapons:fire_ok", 100000, 5, 2);
    ASSERT_TRUE(Char().GetInventory().SelectNext());
    Client().Mousestate.LeftPressed = true;
    Char().GetAnimation().SetAnim("char_idle1", nullptr);
    // Firing switches char_idle1 to char_idle and marks the animation.
    EXPECT_EQ(Update() & ENTITY_ANIMATION, ENTITY_ANIMATION);
    EXPECT_EQ(Name(), "fire_ok");
    EXPECT_EQ(Selected().Ammo, 1);
    EXPECT_GE(Selected().Cooldown, GetTime() + 99000);
    EXPECT_EQ(Char().GetAnimation().GetName(), "char_idle");
    // The new ammunition goes only to the firing player, by UDP: player 0, weapon gun, ammunition
    // 1.
    EXPECT_EQ(Equips(), std::vector<std::string>{"0 udp: 0 gun 1"});

    CVars().SetText("sv_name", "");
    Update();
    // Nothing ran during the cooldown, yet LeftPressed is kept, so the shot is tried again on
    // later frames.
    EXPECT_EQ(Name(), "") << "cooling down";
    EXPECT_EQ(Selected().Ammo, 1);
    EXPECT_TRUE(Client().Mousestate.LeftPressed);
}

TEST_F(ServerFrame, AnEmptyWeaponClicksAndTheNextOneIsSelected)
{
    AddWeapon("gun", WEAPON_PISTOL, "weapons:fire_ok", 0, 5, 0);
    AddWeapon("rifle", WEAPON_RIFLE, "weapons:fire_ok", 0, 5, 3);
    ASSERT_TRUE(Char().GetInventory().SetSelected(sSelectedWeapon(WEAPON_PISTOL, 0)));
    Client().Mousestate.LeftPressed = true;
    CVars().SetText("sv_name", "");
    Update();
    EXPECT_EQ(Name(), "") << "nothing fired";
    // An empty weapon broadcasts click.wav by UDP, releases the button, selects the next weapon
    // (the rifle) and broadcasts the new selection by TCP.
    EXPECT_FALSE(Client().Mousestate.LeftPressed);
    EXPECT_EQ(Char().GetInventory().GetSelected().Category, WEAPON_RIFLE);
    auto Sounds = m_pNet->Of(Msg_PlaySnd);
    ASSERT_EQ(Sounds.size(), 1u);
    EXPECT_EQ(Sounds[0].To, -1);
    EXPECT_TRUE(Sounds[0].UDP);
    cSerializer Data;
    Data.PutRaw(Sounds[0].Payload);
    std::string File;
    // The sound's file name is the first field of the payload.
    ASSERT_TRUE(Data.Get(File));
    EXPECT_EQ(File, "click.wav");
    auto Selections = m_pNet->Of(Msg_SelectWeapon);
    ASSERT_EQ(Selections.size(), 1u);
    EXPECT_EQ(Selections[0].To, -1);
    EXPECT_FALSE(Selections[0].UDP);
}

// Every fire result and ammunition rule: a maximum of 0 or less is
// unlimited in the empty test too, and nothing counts it down.
TEST_F(ServerFrame, FireResultsAndUnlimitedWeapons)
{
    struct
    {
        const char* Script;
        Sint16 Max, Ammo;
        const char* Ran;
        Sint16 AmmoAfter;
        const char* Chat;   // to the player, or null
        bool Equip;         // the new ammunition is sent
    } Cases[] = {
        {"weapons:fire_ok", 5, 3, "fire_ok", 2, nullptr, true},
        {"weapons:fire_stock", 5, 3, "fire_stock", 3, "0: Max stock reached", false},
        {"weapons:fire_fail", 5, 3, "fire_fail", 3, "0: Unable to fire", false},
        {"weapons:missing", 5, 3, "", 3, "0: Unable to fire", false},
        {"weapons:fire_ok", 0, 0, "fire_ok", 0, nullptr, false},
        {"weapons:fire_ok", -1, 0, "fire_ok", 0, nullptr, false},
        {"weapons:fire_ok", -1, 4, "fire_ok", 4, nullptr, false},
    };
    int n = 0;
    for (auto& Case : Cases)
    {
        SCOPED_TRACE(std::string(Case.Script) + " max " + std::to_string(Case.Max));
        Char().GetInventory().Renew();
        // Each case gets a new name, w0 to w6, so GetWeapon finds that case's entry rather than an
        // earlier one with the same name.
        AddWeapon(("w" + std::to_string(n++)).c_str(), WEAPON_SHOTGUN, Case.Script, 5000, Case.Max, Case.Ammo);
        ASSERT_TRUE(Char().GetInventory().SetSelected(sSelectedWeapon(WEAPON_SHOTGUN, 0)));
        CVars().SetText("sv_name", "");
        m_pNet->Sent.clear();
        Client().Mousestate.LeftPressed = true;
        const Uint32 Before = GetTime();
        Update();
        EXPECT_EQ(Name(), Case.Ran);
        EXPECT_EQ(Selected().Ammo, Case.AmmoAfter);
        EXPECT_GE(Selected().Cooldown, Before + 5000) << "charged whatever the script answered";
        EXPECT_TRUE(Client().Mousestate.LeftPressed);
        EXPECT_EQ(Chats(), Case.Chat ? std::vector<std::string>{Case.Chat} : std::vector<std::string>{});
        EXPECT_EQ(Equips().size(), Case.Equip ? 1u : 0u);
    }
}

TEST_F(ServerFrame, RespawnPutsTheCharacterBackIntoPlay)
{
    AddWeapon("gun", WEAPON_PISTOL, "weapons:fire_ok", 0, 5, 1);
    // The health set here and the dead state below must all be replaced by the respawn.
    Char().GetHealth() = sHealth(100, 3, 0);
    Pos() = sPosition(0, 0, nullptr);
    Char().GetAnimation().SetAnim("char_dead", nullptr);
    Char().UpdateFlags = 0;
    Char().UpdateTCP = false;
    CVars().SetText("sv_name", "");
    m_pNet->Sent.clear();

    App().Respawn(0);
    // Clients first empty the inventory, then learn the new selection.
    EXPECT_EQ(Equips(), std::vector<std::string>{"-1 tcp: 0  -9"});
    ASSERT_EQ(m_pNet->Of(Msg_SelectWeapon).size(), 1u);
    EXPECT_FALSE(m_pNet->Of(Msg_SelectWeapon)[0].UDP);
    EXPECT_EQ(Char().GetHealth().CurrentHP, 100.0f);
    EXPECT_EQ(Char().GetHealth().HPReg, 0.5f);
    EXPECT_EQ(Char().GetBinding().x, -25);
    EXPECT_EQ(Char().GetBinding().y, -32);
    EXPECT_EQ(Char().GetBinding().w, 50);
    EXPECT_EQ(Char().GetBinding().h, 64);
    EXPECT_EQ(Char().GetAnimation().GetName(), "char_idle");
    EXPECT_EQ(Char().GetAnimation().GetLength(), 3000.0f);
    EXPECT_EQ(Char().GetInventory().GetNumWeapons(), 0);
    EXPECT_EQ(Pos().pLevel, m_pArena);
    // Either of the arena's two respawn points may be picked.
    EXPECT_TRUE((Pos().x == 100 && Pos().y == 300) || (Pos().x == 1100 && Pos().y == 300));
    EXPECT_EQ(Char().GetMiniMapDisplay().Type, MINIMAP_PLAYER);
    EXPECT_EQ(Char().UpdateFlags,
              ENTITY_POSITION | ENTITY_ANIMATION | ENTITY_BOUNDS | ENTITY_HEALTH | ENTITY_MINIMAP);
    EXPECT_TRUE(Char().UpdateTCP);
    EXPECT_EQ(Name(), "respawned");
}

TEST_F(ServerFrame, GravityByFlagAndFooting)
{
    struct sBody
    {
        cEntity Entity;
        Uint8 Flags;
        float y;
        float Expected;
    } Bodies[] = {
        {cEntity(), cEntity::FLAG_GRAVITY | cEntity::FLAG_SOLID, STAND_Y, 0.0f},  // standing
        {cEntity(), cEntity::FLAG_GRAVITY | cEntity::FLAG_SOLID, 100.0f, 400.0f}, // in the air
        {cEntity(), cEntity::FLAG_GRAVITY, STAND_Y, 400.0f},                      // not solid: falls
    };
    for (sBody& Body : Bodies)
    {
        Body.Entity.SetFlag(Body.Flags);
        Body.Entity.SetSize(50, 64);
        Body.Entity.GetPosition() = sPosition(500, Body.y, m_pArena);
        // The list is given the addresses of these locals, so they are removed again before the
        // test ends.
        App().GetEntityList()->AddEntity(&Body.Entity, 0, false, false);
    }
    cEntity Plain;
    Plain.GetPosition() = sPosition(500, 100, m_pArena);
    App().GetEntityList()->AddEntity(&Plain, 0, false, false);

    Set("sv_gravity", "400");
    App().Frame(10);
    for (sBody& Body : Bodies)
        EXPECT_EQ(Body.Entity.GetAcc().GetAcc("gravity")->y, Body.Expected) << int(Body.Flags) << " " << Body.y;
    // An entity without FLAG_GRAVITY gets no gravity acceleration at all.
    EXPECT_EQ(Plain.GetAcc().GetAcc("gravity"), nullptr);
    for (sBody& Body : Bodies)
        App().GetEntityList()->RemoveEntity(&Body.Entity);
    App().GetEntityList()->RemoveEntity(&Plain);
}

TEST_F(ServerFrame, TheFrameMovesValidConnectedPlayersByScaledTime)
{
    Client().Keystate[KEY_RIGHT] = true;
    Set("sv_gamespeed", "2");
    EXPECT_TRUE(App().Frame(10));
    // At speed 2, 10 ms act as 20 ms: 200 px/s * 0.02 s = 4 px, from 300 to 304.
    EXPECT_FLOAT_EQ(Pos().x, 304.0f) << "10 ms at game speed 2 move like 20 ms";
    EXPECT_EQ(m_pNet->QueueRuns, 1);
    EXPECT_EQ(Char().UpdateFlags, 0) << "sent and cleared";
    auto States = m_pNet->Of(Msg_Entity);
    ASSERT_EQ(States.size(), 1u);
    EXPECT_EQ(States[0].To, -1);
    // The respawn in SetUp set UpdateTCP, so the first state after it goes by TCP; the stop in the
    // next frame goes by UDP.
    EXPECT_FALSE(States[0].UDP) << "a respawn's state goes by TCP";
    m_pNet->Sent.clear();
    Client().Keystate[KEY_RIGHT] = false;
    App().Frame(10);
    States = m_pNet->Of(Msg_Entity);
    ASSERT_EQ(States.size(), 1u) << "stopping is news";
    EXPECT_TRUE(States[0].UDP);
    EXPECT_FLOAT_EQ(Pos().x, 304.0f);

    Client().Keystate[KEY_RIGHT] = true;
    m_pNet->ConnectedPeers.clear();
    EXPECT_TRUE(App().Frame(10));
    // A slot whose peer is no longer connected is skipped, even with a key held.
    EXPECT_FLOAT_EQ(Pos().x, 304.0f) << "a slot whose peer is gone stands still";
}

// The restart comes in the first frame whose game time reaches what is
// left, including a frame that uses up exactly the rest.
TEST_F(ServerFrame, RestartCountdown)
{
    struct
    {
        const char* Speed;
        const char* Restart;
        float Ms;
        // 0.25 s with 62.5 ms frames ends in exactly 4 frames. At speed 2, 31.25 ms frames are
        // 62.5 game ms, so also 4. 0.0625 s takes 1 frame, and 0.2 s needs 3.2 frames, so 4.
        int Frames;
    } Cases[] = {
        {"1", "0.25", 62.5f, 4},   // the last frame leaves exactly 0
        {"2", "0.25", 31.25f, 4},  // game speed counts
        {"1", "0.0625", 62.5f, 1},
        {"1", "0.2", 62.5f, 4},
    };
    for (auto& Case : Cases)
    {
        SCOPED_TRACE(std::string(Case.Restart) + " at speed " + Case.Speed);
        Set("sv_gamespeed", Case.Speed);
        Client().KeysEnabled = false;  // frozen, as after a victory
        Set("sv_restart", Case.Restart);
        int Frames = 0;
        // The countdown ends by enabling keys again; the loop stops after 100 frames in case that
        // never happens.
        while (!Client().KeysEnabled && Frames < 100)
        {
            App().Frame(Case.Ms);
            ++Frames;
        }
        EXPECT_EQ(Frames, Case.Frames);
        EXPECT_EQ(CVars().GetNumber("sv_restart"), 0.0f);
    }
}

// A server that stalled for a minute simulates one second of it, not the
// whole minute in one step.
TEST_F(ServerFrame, AStalledFrameSimulatesAtMostASecond)
{
    Client().Keystate[KEY_RIGHT] = true;
    Set("sv_gamespeed", "10");
    Set("sv_restart", "5");
    App().Frame(60000);
    // At speed 10, 60000 ms would be 600000 game ms, but a step is capped at MAX_FRAME_GAME_MS,
    // and both the countdown and the walking (200 px/s) use only that much.
    EXPECT_FLOAT_EQ(CVars().GetNumber("sv_restart"), 5.0f - MAX_FRAME_GAME_MS / 1000);
    EXPECT_LE(Pos().x, 300 + 200 * MAX_FRAME_GAME_MS / 1000 + 1) << "walked a second at most";
    EXPECT_GT(Pos().x, 300.0f);
}

TEST_F(ServerFrame, QuitEndsTheFrameAndLeavesLaterCommands)
{
    // g_CommandList is global, so it is emptied before and after the test to keep other tests
    // apart.
    g_CommandList.Clear();
    std::unique_ptr<sCommand> pQuit(GetInput("quit")), pFps(GetInput("fps"));
    g_CommandList.Push(*pQuit);
    g_CommandList.Push(*pFps);
    EXPECT_FALSE(App().Frame(10));
    EXPECT_FALSE(App().Running());
    // The frame stops right after quit and leaves fps in the queue.
    EXPECT_EQ(g_CommandList.Size(), 1u);
    g_CommandList.Clear();
}

TEST_F(ServerFrame, TheConsoleStopsAtTheEndOfItsInput)
{
    g_CommandList.Clear();
    std::FILE* pInput = std::tmpfile();
    // The last command has no trailing newline, yet the console still queues both commands, then
    // ends with status 0.
    std::fputs("bogus\nexit", pInput);
    std::rewind(pInput);
    // The console's loop on its own, as the console thread runs it.
    std::atomic<bool> Running{true};
    std::atomic<Sint8> Status{0};
    cConsole Console(Running, Status);
    Console.Read(pInput);
    std::fclose(pInput);
    EXPECT_EQ(g_CommandList.Size(), 2u);
    EXPECT_TRUE(Console.Started());
    EXPECT_EQ(Status, 0) << "the console thread has ended";
    m_Log.Clear();
    // In the frame, "bogus" logs the invalid-command line and "exit" stops the server, so Frame
    // returns false.
    EXPECT_FALSE(App().Frame(10));
    EXPECT_EQ(m_Log.Text(), "Invalid command!\n");
    g_CommandList.Clear();
}

TEST_F(ServerFrame, ScriptActionsAtTheEndOfTheFrame)
{
    m_Data.Write("scripts/extra.zss", "func _main() {}\n");
    auto& Actions = App().LoadScript();
    // The actions run in order at the end of the frame. The reload logs an unload and then a load,
    // the second unload finds nothing, and loading none.zss fails. Code 7 has no line of its own
    // in the expected list.
    Actions.push_back({"extra.zss", sLoadScript::ACTION_LOAD});
    Actions.push_back({"extra.zss", sLoadScript::ACTION_RELOAD});
    Actions.push_back({"extra.zss", sLoadScript::ACTION_UNLOAD});
    Actions.push_back({"extra.zss", sLoadScript::ACTION_UNLOAD});
    Actions.push_back({"none.zss", sLoadScript::ACTION_LOAD});
    Actions.push_back({"extra.zss", 7});
    m_Log.Clear();
    App().Frame(10);
    const std::string Log = m_Log.Text();
    const char* Expected[] = {"Loaded script extra.zss successfully\n", "Unloaded script extra.zss successfully\n",
                              "Loaded script extra.zss successfully\n", "Unloaded script extra.zss successfully\n",
                              "Could not find script extra.zss to unload\n", "Failed to load script none.zss\n"};
    size_t At = 0;
    for (const char* Line : Expected)
    {
        At = Log.find(Line, At);
        ASSERT_NE(At, std::string::npos) << Line << " in order in\n" << Log;
        // The next search starts one past the line just found, so identical lines must appear
        // again later, in order.
        ++At;
    }
    EXPECT_TRUE(Actions.empty());
    // After the last unload, extra is no longer among the loaded scripts, and the queue is empty.
    EXPECT_EQ(App().Scripts().GetScript("extra"), App().Scripts().end());
}
