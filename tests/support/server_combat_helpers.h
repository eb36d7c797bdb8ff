#ifndef TV_TESTS_SERVER_COMBAT_HELPERS_H
#define TV_TESTS_SERVER_COMBAT_HELPERS_H

#include <string>
#include <vector>

#include "framework/Colour.h"
#include "server_helpers.h"

// The arena of the generated data with flag points for teams 0 and 1 on
// the floor at x 200 and 1000, and two base points between them.
const char* const COMBAT_MAP =
    "TVMFILE maps/default.txt\n"
    "MAP arena\n"
    "RESPAWNPOINT 100 300\n"
    "RESPAWNPOINT 1100 300\n"
    "FLAG 200 400 0\n"
    "FLAG 1000 400 1\n"
    "BASE 500 400\n"
    "BASE 700 400\n";

// A server whose players are put into slots directly (no join sequence).
class cCombatFixture : public cServerFixture
{
public:
    // Table cases reach the fixture through a reference.
    using cServerFixture::App;
    using cServerFixture::Set;
    using cServerFixture::m_pNet;

    // Writes the map (and Script as "scripts/combat.zss" when given) and
    // starts the server in Mode.
    void Start(const char* Mode, const char* Map = COMBAT_MAP, const std::string& Script = "")
    {
        StopServer();
        m_Data.Write("maps/default.tvw", Map);
        std::string Conf = std::string("SetConf(\"sv_mode\", \"") + Mode + "\");\n";
        m_Data.AddStartupScript(Conf);
        if (!Script.empty())
        {
            m_Data.Write("scripts/combat.zss", Script);
            m_Data.Write("serverscriptlist.txt", "server.zss\nconf.zss\ncombat.zss\n");
        }
        StartServer();
        m_pArena = App().Maps().GetLevel("arena");
        ASSERT_NE(m_pArena, nullptr);
    }
    void SetUp() override {}  // each test starts its own server

    // Puts a connected, valid player named Name into slot i, in team Team
    // (-1: none), respawned and standing at (x, FLOOR).
    cChar& AddPlayer(int i, const std::string& Name, int Team, float x)
    {
        m_pNet->ConnectedPeers.insert(i);
        App().SetInWorld(i);
        sClient& C = Slot(i);
        C.Valid = true;
        C.KeysEnabled = true;
        C.Char.GetName() = Name;
        C.Char.GetHealth() = sHealth(100, 100, 0);
        if (Team >= 0)
            App().JoinTeam(C.Char, &*App().Teams().GetTeam(Team), -1);
        App().AddEntity(C.Char, 0, -1, false, 0);
        App().Respawn(static_cast<Sint16>(i));
        Place(C.Char, x);
        return C.Char;
    }
    // At rest on the arena's floor (box centred on the position).
    void Place(cEntity& Entity, float x, float y = STAND_Y)
    {
        Entity.GetPosition() = sPosition(x, y, m_pArena);
    }
    // A computer-controlled character with health, registered.
    cNPC& AddNPC(const std::string& Name, const char* Death = nullptr)
    {
        cNPC& NPC = App().NPCs().AddNPC(cNPC(Name));
        NPC.GetHealth() = sHealth(50, 50, 0);
        if (Death)
            NPC.SetDeathScript(Death);
        App().AddEntity(NPC, 0, -1, false, 0);
        Place(NPC, 640);
        return NPC;
    }

    sClient& Slot(int i) { return App().Slot(i); }
    cChar& Char(int i) { return Slot(i).Char; }
    Uint32 ID(cEntity& Entity) { return App().Entities().GetID(&Entity); }
    void Deal(Uint32 Attacker, Uint32 Target, float Damage)
    {
        App().DealDmg(Attacker, Target, Damage);
    }
    // Brings a dead player back, standing where it was.
    void Revive(int i)
    {
        const float x = Char(i).GetPosition().x;
        App().Respawn(static_cast<Sint16>(i));
        Place(Char(i), x);
    }
    void Frame(float Ms = 10) { App().Frame(Ms); }
    void Clear() { m_pNet->Sent.clear(); }

    // The chat lines sent, in order, as "to: text" without colour codes
    // (kind 1 only; other kinds are marked).
    std::vector<std::string> Chats()
    {
        std::vector<std::string> Lines;
        for (const cFakeNet::sSent& Message : m_pNet->Of(Msg_Chat))
        {
            cSerializer Data;
            Data.PutRaw(Message.Payload);
            cWireReader In(Data, 10000);
            std::string Text;
            Uint8 Kind = 0;
            EXPECT_TRUE(GetChatToClient(In, Text, Kind));
            Lines.push_back(std::to_string(Message.To) + ": " + TextColour::ExtractString(Text) +
                            (Kind == CHAT_BOARD ? "" : " [kind " + std::to_string(Kind) + "]"));
        }
        return Lines;
    }
    // The sounds sent, as "to: file" with " @level" for positioned ones and
    // " vol n" when the volume is not 128.
    std::vector<std::string> Sounds()
    {
        std::vector<std::string> Lines;
        for (const cFakeNet::sSent& Message : m_pNet->Of(Msg_PlaySnd))
        {
            cSerializer Data;
            Data.PutRaw(Message.Payload);
            cWireReader In(Data, 10000);
            sPlaySound Sound;
            EXPECT_TRUE(GetPlaySnd(In, Sound));
            std::string Line = std::to_string(Message.To) + ": " + Sound.SoundFile;
            if (Sound.pLevel)
                Line += " @" + Sound.pLevel->GetName();
            if (Sound.Volume != 128)
                Line += " vol " + std::to_string(Sound.Volume);
            Lines.push_back(Line);
        }
        return Lines;
    }
    // Whether Line was sent; for tables that check one line among several.
    bool Said(const std::string& Line)
    {
        for (const std::string& Sent : Chats())
            if (Sent == Line)
                return true;
        return false;
    }

    // A respawned character's box (50 x 64) stands on the floor row here.
    static constexpr float STAND_Y = (GEN_LEVEL_HEIGHT - 1) * GEN_TILE_SIZE - 32 - 0.5f;

    cLevel* m_pArena = nullptr;
};

#endif
