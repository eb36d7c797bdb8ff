/*
 * Checks the wire protocol byte for byte. Each record, entity state block and message payload is
 * written into a cSerializer, compared as hex with hand-written bytes, then read back through a
 * cWireReader. Hex, HexOf and FromHex convert between spaced hex text and serializer contents, and
 * the F_ macros and *_HEX fragments are shared so that each part's layout is spelled out once.
 * Further tests give the readers short, oversized or non-finite input and check what they keep,
 * what they consume and what they report. The Protocol fixture's map manager holds level "L1", so
 * positions and sounds can be resolved by name.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Protocol.h"
#include "support/LogCapture.h"

// Every expected byte string below is written out by hand from the
// protocol's tables (integers big-endian, floats little-endian IEEE
// single, texts with a 16-bit length), never produced by the code.

namespace
{
// Floats as they lie on the wire.
#define F_ZERO "00000000"
// Each macro is the four bytes of one float in the order they appear on the wire, so macros can be
// pasted together with integer fields into one expected string.
#define F_ONE "0000803F"
#define F_HALF "0000003F"
#define F_MINUS_ONE "000080BF"
#define F_TWO "00000040"
#define F_MINUS_TWO "000000C0"
#define F_25 "0000C841"
#define F_50 "00004842"
#define F_100 "0000C842"
// These two feed the tests of the non-finite reporting of readers and state blocks.
#define F_NAN "0000C07F"
#define F_INF "0000807F"

// Normalises expected text by removing spaces and upper-casing. This lets "0002 4c31" compare
// equal to HexOf's "00024C31". No characters other than spaces are removed.
std::string Hex(const std::string& Text)
{
    std::string Out;
    for (char c : Text)
        if (c != ' ')
            Out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return Out;
}

// The unread bytes of a serializer as upper-case hex.
std::string HexOf(const cSerializer& s)
{
    // The table is indexed by nibble: the byte 0x4C gives '4' from the high nibble and 'C' from
    // the low one.
    static const char Digits[] = "0123456789ABCDEF";
    std::string Out;
    // Peek is read without consuming, so a Get after HexOf still sees every byte that HexOf
    // printed.
    for (Uint32 i = 0; i < s.GetLength(); ++i)
    {
        const unsigned char b = static_cast<unsigned char>(s.Peek()[i]);
        Out += Digits[b >> 4];
        Out += Digits[b & 15];
    }
    return Out;
}

// Parses the normalised text two digits at a time with strtoul in base 16. The i + 1 < size bound
// drops an odd trailing digit. An empty text gives an empty serializer, which the short-payload
// test relies on.
cSerializer FromHex(const std::string& Text)
{
    const std::string h = Hex(Text);
    std::vector<char> Bytes;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        Bytes.push_back(static_cast<char>(std::strtoul(h.substr(i, 2).c_str(), nullptr, 16)));
    cSerializer s;
    // The parsed bytes go in unchanged, so readers see exactly the hand-written layout.
    s.PutRaw(Bytes);
    return s;
}

// Generous cap for payloads whose texts are not under test.
constexpr size_t TEXT_CAP = 256;
// The receiver's clock in these tests.
constexpr Uint32 RECEIVER_NOW = 10;
// The sender's clock when writing timed colours.
constexpr Uint32 SENDER_NOW = 2000;

// Red until 5000, then blending to blue with half alpha, reached at 1000:
// at SENDER_NOW 3000 ms are left of the first and none of the second.
sColourStruct TimedColour()
{
    // Both times are on the sender's clock. Time1 = 5000 is 3000 ms ahead of SENDER_NOW, and Time2
    // = 1000 is already past.
    sColourStruct c;
    c.Red1 = 0xFF, c.Green1 = 0, c.Blue1 = 0, c.Alpha1 = 0xFF, c.Time1 = 5000;
    c.Red2 = 0, c.Green2 = 0, c.Blue2 = 0xFF, c.Alpha2 = 0x80, c.Time2 = 1000;
    return c;
}
// Colour1, then 00000BB8 (3000 = 5000 - 2000 ms left), then Colour2, then 0 because Time2 has
// already passed at SENDER_NOW.
#define COLOUR_HEX "FF0000FF 00000BB8 0000FF80 00000000"

// Eight floats holding the values Position() sets, then the level name "L1" with its 16-bit
// length, then one direction byte: 01 for DIRECTION_RIGHT here, and 00 for the DIRECTION_LEFT of
// the Nowhere case.
#define POSITION_HEX F_ONE F_MINUS_TWO F_HALF F_ZERO F_ZERO F_TWO F_ZERO F_MINUS_ONE "0002 4C31 01"
// The three floats of sHealth(100, 50, 0.5), in constructor order.
#define HEALTH_HEX F_100 F_50 F_HALF
// A type byte followed by the four colour floats, matching Entity()'s MINIMAP_QUEST in green.
#define MINIMAP_HEX "02" F_ZERO F_ONE F_ZERO F_ONE
// A 16-bit type, the name "gun" and the animation "a" each with a 16-bit length, a 32-bit cooldown
// of 500 (000001F4) and a 16-bit max ammo of -1. The script name "k:f" is never written.
#define WEAPON_HEX "0001 0003 67756E 0001 61 000001F4 FFFF"

// A map manager holding one level, "L1", that positions and sounds name.
class Protocol : public ::testing::Test
{
protected:
    // pL1 is the address of the level stored inside Maps. Decoded positions and sounds are
    // expected to resolve "L1" to this same pointer.
    Protocol() { pL1 = &(Maps.GetLevels().emplace_back("L1")); }

    // Fields are chosen so that no two of the written floats share an encoding, which makes a
    // swapped field visible in the hex. y_vel is left at 0.
    sPosition Position() const
    {
        sPosition p(1.0f, -2.0f, pL1);
        p.x_vel = 0.5f;
        p.y_acc = 2.0f;
        p.rot_vel = -1.0f;
        p.Direction = DIRECTION_RIGHT;
        return p;
    }

    // Every replicated part set to a value with a distinct encoding.
    cEntity Entity() const
    {
        cEntity e;
        e.GetPosition() = Position();
        e.GetAnimation().SetAnim("run", nullptr);
        // The state block writes the length and elapsed time that are set here, which is where the
        // F_100 F_25 after "run" in the block cases comes from.
        e.GetAnimation().SetTime(100.0f, 25.0f);
        // The bounds part goes out as FFFE FFFD 0004 0006, that is -2, -3, 4, 6: minus half of
        // each size, then the size itself.
        e.SetSize(4, 6);
        e.GetHealth() = sHealth(100.0f, 50.0f, 0.5f);
        e.GetScale() = Point2D(1.0f, 0.5f);
        e.GetColour() = TimedColour();
        e.GetMiniMapDisplay().Type = MINIMAP_QUEST;
        e.GetMiniMapDisplay().Colour = GL_Colour(0.0f, 1.0f, 0.0f, 1.0f);
        return e;
    }

    cMapManager Maps;
    cLevel* pL1 = nullptr;
};

// Pins the constant values and each message type's number to its place in the list, so inserting
// or reordering an enumerator fails here.
TEST_F(Protocol, ConstantsAndMessageNumbers)
{
    EXPECT_EQ(NETWORK_GUID, 0x31337008);
    EXPECT_EQ(+ENTITY_EVERYTHING, 255);
    EXPECT_EQ(+ENTITY_MOST, 191);
    EXPECT_EQ(+ENTITY_PARTS, 0xFD) << "bit 2 names no part";
    EXPECT_EQ(KEY_MAX, 4);
    EXPECT_EQ(KEY_LEAVEARENA, 8);
    const MessageType InOrder[] = {
        Msg_Init,          Msg_Ping,         Msg_ConnectError,  Msg_CharInvld,     Msg_GotIt,     Msg_TrnInv,
        Msg_Connected,     Msg_Kick,         Msg_Join,          Msg_Profile,       Msg_AddEntity, Msg_Entity,
        Msg_RemoveEntity,  Msg_Chat,         Msg_Command,       Msg_Label,         Msg_FileStart, Msg_FileData,
        Msg_FileEnd,       Msg_FileQueryNext, Msg_FileComplete, Msg_UpdStats,      Msg_MoveRequest, Msg_MouseRequest,
        Msg_AddWeapon,     Msg_Equip,        Msg_SelectWeapon,  Msg_Stats,         Msg_Resource,  Msg_Map,
        Msg_PlaySnd,       Msg_UpdateServer, Msg_JoinTeam,      Msg_Spectate,      Msg_Refresh};
    ASSERT_EQ(sizeof(InOrder) / sizeof(InOrder[0]), 35u);
    for (int i = 0; i < 35; ++i)
        EXPECT_EQ(InOrder[i], i);
}

// Each record's bytes, and the record read back from them.
TEST_F(Protocol, RecordsEncodeToTheirBytesAndBack)
{
    // Out is reused for every record. Each Get consumes what the preceding Put wrote, so every
    // HexOf shows only the latest record.
    cSerializer Out;

    Out.Put(GL_Colour(1.0f, 0.5f, 0.0f, -1.0f));
    EXPECT_EQ(HexOf(Out), Hex(F_ONE F_HALF F_ZERO F_MINUS_ONE));
    GL_Colour Colour;
    ASSERT_TRUE(Out.Get(Colour));
    // An alpha of -1 comes back unchanged: colours are not clamped in either direction.
    EXPECT_EQ(Colour.a, -1.0f);

    Out.Put(Position());
    EXPECT_EQ(HexOf(Out), Hex(POSITION_HEX));
    sPosition Pos;
    ASSERT_TRUE(Out.Get(Pos));
    EXPECT_TRUE(Pos == Position()) << "the level comes back by name";
    EXPECT_EQ(Pos.y_vel, 0.0f);
    EXPECT_EQ(Pos.y_acc, 2.0f);

    // In no level: an empty name, and no level again on reading.
    sPosition Nowhere;
    Nowhere.Direction = DIRECTION_LEFT;
    Out.Put(Nowhere);
    EXPECT_EQ(HexOf(Out), Hex(F_ZERO F_ZERO F_ZERO F_ZERO F_ZERO F_ZERO F_ZERO F_ZERO "0000 00"));
    // Pos is preloaded with a level so the check proves that an empty name sets pLevel back to
    // null instead of leaving the old one.
    Pos = Position();
    ASSERT_TRUE(Out.Get(Pos));
    EXPECT_EQ(Pos.pLevel, nullptr);
    EXPECT_EQ(Pos.Direction, DIRECTION_LEFT);

    Out.Put(sResource{RESOURCE_MAP, "m.lvl"});
    EXPECT_EQ(HexOf(Out), Hex("00000000 0005 6D2E6C766C"));
    // Presetting an out-of-range type and another name shows that both fields are overwritten on
    // reading.
    sResource Res{static_cast<RESOURCE_TYPES>(7), "x"};
    ASSERT_TRUE(Out.Get(Res));
    EXPECT_EQ(Res.Type, RESOURCE_MAP);
    EXPECT_EQ(Res.File, "m.lvl");

    Out.Put(sLevelData{"L1", "bg.png", ""});
    EXPECT_EQ(HexOf(Out), Hex("0002 4C31 0006 62672E706E67 0000"));
    sLevelData Level{"a", "b", "c"};
    ASSERT_TRUE(Out.Get(Level));
    EXPECT_EQ(Level.LevelName + "|" + Level.Background + "|" + Level.Music, "L1|bg.png|");

    Out.Put(sHealth(100.0f, 50.0f, 0.5f));
    EXPECT_EQ(HexOf(Out), Hex(HEALTH_HEX));
    sHealth Health;
    ASSERT_TRUE(Out.Get(Health));
    EXPECT_EQ(Health.CurrentHP, 50.0f);

    // The same sound is written twice, first with no level and then in L1. The level name sits
    // between the coordinates and the volume byte.
    sPlaySound Sound;
    Sound.SoundFile = "s.wav", Sound.x = 1.0f, Sound.y = 2.0f, Sound.Volume = 255;
    Out.Put(Sound);
    Sound.pLevel = pL1;
    Out.Put(Sound);
    EXPECT_EQ(HexOf(Out), Hex("0005 732E776176" F_ONE F_TWO "0000 FF"
                              "0005 732E776176" F_ONE F_TWO "0002 4C31 FF"));
    sPlaySound Heard;
    // Preset to pL1, so the first read must clear it because its name is empty.
    Heard.pLevel = pL1;
    ASSERT_TRUE(Out.Get(Heard));
    EXPECT_EQ(Heard.pLevel, nullptr);
    ASSERT_TRUE(Out.Get(Heard));
    EXPECT_EQ(Heard.pLevel, pL1);
    EXPECT_EQ(Heard.SoundFile, "s.wav");
    EXPECT_EQ(Heard.y, 2.0f);
    EXPECT_EQ(Heard.Volume, 255);

    Out.Put(cWeapon(WEAPON_PISTOL, "gun", "k:f", "a", 500, -1));
    EXPECT_EQ(HexOf(Out), Hex(WEAPON_HEX));
    // Different starting values show that every written field is replaced on reading.
    cWeapon Weapon(WEAPON_MELEE, "", "", "", 0, 0);
    ASSERT_TRUE(Out.Get(Weapon));
    EXPECT_EQ(Weapon.GetType(), WEAPON_PISTOL);
    EXPECT_EQ(Weapon.GetName(), "gun");
    EXPECT_EQ(Weapon.GetAnim(), "a");
    EXPECT_EQ(Weapon.GetCooldown(), 500u);
    EXPECT_EQ(Weapon.GetMaxAmmo(), -1);
    EXPECT_EQ(Weapon.GetScriptName(), "") << "a decoded weapon never names a script";

    // The weapon type, then the 16-bit value, both as 16-bit integers.
    Out.Put(sSelectedWeapon(WEAPON_SHOTGUN, 1));
    EXPECT_EQ(HexOf(Out), Hex("0002 0001"));
    sSelectedWeapon Selected;
    ASSERT_TRUE(Out.Get(Selected));
    EXPECT_TRUE(Selected == sSelectedWeapon(WEAPON_SHOTGUN, 1));

    sMiniMapDisplay MiniMap;
    MiniMap.Type = MINIMAP_QUEST;
    MiniMap.Colour = GL_Colour(0.0f, 1.0f, 0.0f, 1.0f);
    Out.Put(MiniMap);
    EXPECT_EQ(HexOf(Out), Hex(MINIMAP_HEX));
    sMiniMapDisplay Shown;
    ASSERT_TRUE(Out.Get(Shown));
    EXPECT_EQ(Shown.Type, MINIMAP_QUEST);
    EXPECT_EQ(Shown.Colour.g, 1.0f);
    EXPECT_EQ(Shown.Colour.r, 0.0f);

    // SDL_Rect goes out as four signed 16-bit values (-1 becomes FFFF) and Point2D as two floats.
    Out.Put(SDL_Rect{-1, 2, 3, 4});
    Out.Put(Point2D(0.5f, -1.0f));
    EXPECT_EQ(HexOf(Out), Hex("FFFF 0002 0003 0004" F_HALF F_MINUS_ONE));
}

// Times travel as milliseconds left relative to the sender's clock, and the reader adds them to
// its own clock. Time1 is 5000 - 2000 = 3000 left, so it becomes RECEIVER_NOW + 3000 = 3010. Time2
// has already passed, so it becomes RECEIVER_NOW.
TEST_F(Protocol, TimedColourTravelsAsMillisecondsLeft)
{
    cSerializer Out;
    ASSERT_TRUE(PutColourStruct(Out, TimedColour(), SENDER_NOW));
    EXPECT_EQ(HexOf(Out), Hex(COLOUR_HEX));
    cWireReader In(Out, TEXT_CAP, RECEIVER_NOW);
    sColourStruct c;
    ASSERT_TRUE(In.Get(c));
    EXPECT_EQ(c.Colour1, TimedColour().Colour1);
    EXPECT_EQ(c.Colour2, TimedColour().Colour2);
    EXPECT_EQ(c.Time1, RECEIVER_NOW + 3000);
    EXPECT_EQ(c.Time2, RECEIVER_NOW) << "a passed time is the receiver's present";

    // Both passed: 0 and 0. The time exactly now is not yet passed: 0 too.
    sColourStruct Old;
    // Time1 = 0 has passed and Time2 equals the sender's now, and both are written as 0. The
    // default-constructed colours give the FFFFFFFF words.
    Old.Time1 = 0, Old.Time2 = SENDER_NOW;
    ASSERT_TRUE(PutColourStruct(Out, Old, SENDER_NOW));
    EXPECT_EQ(HexOf(Out), Hex("FFFFFFFF 00000000 FFFFFFFF 00000000"));
}

// The flags byte comes first, then each flagged part in ascending bit order: 01 position, 04
// animation, 08 bounds, 10 health, 20 scale, 40 colour, 80 minimap. Bit 02 is not a part, and
// ENTITY_MOST (BF) leaves out only the colour.
TEST_F(Protocol, EntityStateBlockCarriesTheFlaggedPartsInBitOrder)
{
    const struct
    {
        Uint8 Flags;
        const char* Bytes;
    } Cases[] = {
        {ENTITY_POSITION | ENTITY_HEALTH, "11" POSITION_HEX HEALTH_HEX},
        {ENTITY_MINIMAP, "80" MINIMAP_HEX},
        {ENTITY_EVERYTHING, "FF" POSITION_HEX "0003 72756E" F_100 F_25 "FFFE FFFD 0004 0006" HEALTH_HEX
                            F_ONE F_HALF COLOUR_HEX MINIMAP_HEX},
        {ENTITY_MOST, "BF" POSITION_HEX "0003 72756E" F_100 F_25 "FFFE FFFD 0004 0006" HEALTH_HEX F_ONE F_HALF
                      MINIMAP_HEX},
        {0x02, "02"}, // the unused bit carries nothing
    };
    const cEntity Sent = Entity();
    for (const auto& c : Cases)
    {
        SCOPED_TRACE(static_cast<int>(c.Flags));
        cSerializer Out;
        // The state is written on the sender's clock and read on RECEIVER_NOW, as in the colour
        // test.
        ASSERT_TRUE(PutEntityState(Out, Sent, c.Flags, SENDER_NOW));
        EXPECT_EQ(HexOf(Out), Hex(c.Bytes));

        cWireReader In(Out, TEXT_CAP, RECEIVER_NOW);
        sEntityState State;
        ASSERT_TRUE(GetEntityState(In, State));
        // The whole block must be consumed with no floats reported non-finite, so a reader that
        // stops early or reads too far fails here.
        EXPECT_EQ(In.GetLength(), 0u);
        EXPECT_TRUE(In.IsFinite());
        EXPECT_EQ(State.Flags, c.Flags);
        // Complete is Flags masked to real parts, so the 0x02 case has Flags 0x02 and Complete 0.
        EXPECT_EQ(State.Complete, c.Flags & ENTITY_PARTS);

        // Applied to a fresh entity: the flagged parts arrive, the others
        // keep their defaults.
        cEntity Got;
        ApplyEntityState(Got, State, ENTITY_EVERYTHING, nullptr);
        const cEntity Fresh;
        // For each part, Part gives the entity the received value should match: Sent when the bit
        // was flagged, otherwise the default-constructed Fresh.
        const auto Part = [&](Uint8 Bit) { return (c.Flags & Bit) ? Sent : Fresh; };
        EXPECT_TRUE(Got.GetPosition() == Part(ENTITY_POSITION).GetPosition());
        EXPECT_EQ(Got.GetAnimation().GetName(), Part(ENTITY_ANIMATION).GetAnimation().GetName());
        EXPECT_EQ(Got.GetAnimation().GetLength(), Part(ENTITY_ANIMATION).GetAnimation().GetLength());
        EXPECT_EQ(Got.GetAnimation().GetElapsed(), Part(ENTITY_ANIMATION).GetAnimation().GetElapsed());
        EXPECT_EQ(Got.GetBinding().y, Part(ENTITY_BOUNDS).GetBinding().y);
        EXPECT_EQ(Got.GetBinding().h, Part(ENTITY_BOUNDS).GetBinding().h);
        EXPECT_EQ(Got.GetHealth().HP, Part(ENTITY_HEALTH).GetHealth().HP);
        EXPECT_EQ(Got.GetScale().y, Part(ENTITY_SCALE).GetScale().y);
        EXPECT_EQ(Got.GetColour().Colour1, Part(ENTITY_COLOUR).GetColour().Colour1);
        EXPECT_EQ(Got.GetMiniMapDisplay().Type, Part(ENTITY_MINIMAP).GetMiniMapDisplay().Type);
    }
}

// A part is applied only when it is both in the caller's mask and in Complete. Position is
// complete but the health block ends after one float, so health never lands even with the full
// mask.
TEST_F(Protocol, ApplyingTakesOnlyTheAskedPartsThatWereReadWhole)
{
    // Position whole, health cut short after its first float.
    cSerializer Data = FromHex("11" POSITION_HEX F_100);
    cWireReader In(Data, TEXT_CAP);
    sEntityState State;
    EXPECT_FALSE(GetEntityState(In, State));
    EXPECT_EQ(State.Flags, ENTITY_POSITION | ENTITY_HEALTH);
    EXPECT_EQ(State.Complete, ENTITY_POSITION);

    cEntity e;
    // Health is preset to 7 so that any write from the half-read health part would be visible.
    e.GetHealth() = sHealth(7.0f, 7.0f, 0.0f);
    ApplyEntityState(e, State, ENTITY_HEALTH, nullptr);
    EXPECT_EQ(e.GetPosition().pLevel, nullptr) << "position not asked for";
    EXPECT_EQ(e.GetHealth().HP, 7.0f) << "a part read in half is dropped";
    ApplyEntityState(e, State, ENTITY_EVERYTHING, nullptr);
    EXPECT_EQ(e.GetPosition().pLevel, pL1);
    EXPECT_EQ(e.GetHealth().HP, 7.0f);
}

// Three one-part blocks (flags 04), each holding a name, a length and an elapsed time: "run" with
// 0 and 25, "fly" with 100 and -1, and an empty name with zeros.
TEST_F(Protocol, AnimationIsSetByNameThenItsTimes)
{
    cSerializer Data =
        FromHex("04 0003 72756E" F_ZERO F_25 "04 0003 666C79" F_100 F_MINUS_ONE "04 0000" F_ZERO F_ZERO);
    cWireReader In(Data, TEXT_CAP);
    sEntityState Run, Fly, None;
    ASSERT_TRUE(GetEntityState(In, Run));
    ASSERT_TRUE(GetEntityState(In, Fly));
    ASSERT_TRUE(GetEntityState(In, None));
#ifdef TAVRUNE_CLIENT
    cAnimList Anims;
    // On the client the list knows "run" with a length of 300, so binding it can supply a length
    // when the block sends 0.
    Anims.AddAnim("run")->InitAnim(2, 300.0f, ANIM_TYPE_NORMAL);
    cAnimList* pAnims = &Anims;
#else
    cAnimList* pAnims = nullptr;
#endif
    cEntity e;
    // The log is cleared so the later checks see only messages from these applications.
    ClearLog();
    // Length 0 keeps the bound animation's own length; elapsed 25 is set.
    ApplyEntityState(e, Run, ENTITY_EVERYTHING, pAnims);
    EXPECT_EQ(e.GetAnimation().GetName(), "run");
    EXPECT_EQ(e.GetAnimation().GetElapsed(), 25.0f);
#ifdef TAVRUNE_CLIENT
    EXPECT_NE(e.GetAnimation().GetAnim(), nullptr);
    EXPECT_EQ(e.GetAnimation().GetLength(), 300.0f);
#endif
    EXPECT_EQ(LogText(), "");
    // An unknown name unbinds; length 100 is set, a negative elapsed is not.
    ApplyEntityState(e, Fly, ENTITY_EVERYTHING, pAnims);
    EXPECT_EQ(e.GetAnimation().GetName(), "fly");
    EXPECT_EQ(e.GetAnimation().GetAnim(), nullptr);
    EXPECT_EQ(e.GetAnimation().GetLength(), 100.0f);
    EXPECT_EQ(e.GetAnimation().GetElapsed(), 0.0f);
#ifdef TAVRUNE_CLIENT
    // On the client an unknown name is looked up in the list and the failure is logged with the
    // name in quotes.
    EXPECT_EQ(LogText(), "Unable to find animation \"fly\"\n");
#else
    EXPECT_EQ(LogText(), "") << "without an animation list nothing can be missing";
#endif
    // An empty name (a trigger's) is no animation: unbound, and nothing is
    // missing.
    ClearLog();
    ApplyEntityState(e, None, ENTITY_EVERYTHING, pAnims);
    EXPECT_EQ(e.GetAnimation().GetName(), "");
    EXPECT_EQ(e.GetAnimation().GetAnim(), nullptr);
    EXPECT_EQ(LogText(), "");
}

// One case per message payload with a fixed layout: the builder's bytes,
// then the reader on those bytes, which must take every byte.
struct sMessageCase
{
    // Put returns the builder's success. Check runs its ASSERTs inside a void lambda, so a failed
    // ASSERT ends only that case's check, and the loop's length and finiteness checks still run.
    const char* Name;
    const char* Bytes;
    std::function<bool(cSerializer&)> Put;
    std::function<void(cWireReader&)> Check;
};

// Each case is built and compared, then read from a fresh serializer made by FromHex from the
// expected text, so the reader never depends on what the builder happened to write. The reader
// must use up every byte and report only finite floats.
TEST_F(Protocol, MessagesEncodeToTheirBytesAndBack)
{
    const cEntity Ent = Entity();
    const std::vector<sMessageCase> Cases = {
        {"Init to server", "31337008", [](cSerializer& s) { return PutInitToServer(s); },
         [](cWireReader& r) {
             Sint32 Guid = 0;
             ASSERT_TRUE(GetInitToServer(r, Guid));
             EXPECT_EQ(Guid, NETWORK_GUID);
         }},
        {"Init to client", "0008 0002" F_ONE "0002", [](cSerializer& s) { return PutInitToClient(s, 8, 2, 1.0f, 2); },
         [](cWireReader& r) {
             Sint16 Slots = 0, Player = 0, Teams = 0;
             float Speed = 0.0f;
             ASSERT_TRUE(GetInitToClient(r, Slots, Player, Speed, Teams));
             EXPECT_EQ(std::vector<int>({Slots, Player, Teams}), std::vector<int>({8, 2, 2}));
             EXPECT_EQ(Speed, 1.0f);
         }},
        {"Ping", "01020304", [](cSerializer& s) { return PutPing(s, 0x01020304); },
         [](cWireReader& r) {
             Uint32 v = 0;
             ASSERT_TRUE(GetPing(r, v));
             EXPECT_EQ(v, 0x01020304u);
         }},
        {"ConnectError", "02", [](cSerializer& s) { return PutConnectError(s, CONNECT_ERROR_FULL); },
         [](cWireReader& r) {
             Uint8 v = 0;
             ASSERT_TRUE(GetConnectError(r, v));
             EXPECT_EQ(v, CONNECT_ERROR_FULL);
         }},
        {"Kick", "0002 6162", [](cSerializer& s) { return PutKick(s, "ab"); },
         [](cWireReader& r) {
             std::string v;
             ASSERT_TRUE(GetKick(r, v));
             EXPECT_EQ(v, "ab");
         }},
        {"Profile to server", "0003 426F62", [](cSerializer& s) { return PutProfileToServer(s, "Bob"); },
         [](cWireReader& r) {
             std::string v;
             ASSERT_TRUE(GetProfileToServer(r, v));
             EXPECT_EQ(v, "Bob");
         }},
        {"Profile to client", "0001 0003 426F62", [](cSerializer& s) { return PutProfileToClient(s, 1, "Bob"); },
         [](cWireReader& r) {
             Sint16 p = 0;
             std::string v;
             ASSERT_TRUE(GetProfileToClient(r, p, v));
             EXPECT_EQ(p, 1);
             EXPECT_EQ(v, "Bob");
         }},
        {"AddEntity, plain, no state", "00000007 00",
         [&](cSerializer& s) { return PutAddEntity(s, 7, ET_ENTITY, 3, Ent, 0); },
         [](cWireReader& r) {
             Uint32 ID = 0;
             Uint8 Type = 9;
             Sint32 Player = -5;
             bool State = true;
             ASSERT_TRUE(GetAddEntity(r, ID, Type, Player, State));
             EXPECT_EQ(ID, 7u);
             EXPECT_EQ(Type, ET_ENTITY);
             EXPECT_EQ(Player, -5) << "only a character carries a player index";
             EXPECT_FALSE(State);
         }},
        {"AddEntity, character, health", "00000102 01 00000003 10" HEALTH_HEX,
         [&](cSerializer& s) { return PutAddEntity(s, 0x102, ET_CHAR, 3, Ent, ENTITY_HEALTH); },
         [](cWireReader& r) {
             Uint32 ID = 0;
             Uint8 Type = 0;
             Sint32 Player = 0;
             bool Follows = false;
             ASSERT_TRUE(GetAddEntity(r, ID, Type, Player, Follows));
             EXPECT_EQ(Player, 3);
             ASSERT_TRUE(Follows);
             sEntityState State;
             ASSERT_TRUE(GetEntityState(r, State));
             EXPECT_EQ(State.Complete, ENTITY_HEALTH);
         }},
        {"Entity never carries the box", "00000009 F7" POSITION_HEX "0003 72756E" F_100 F_25 HEALTH_HEX F_ONE F_HALF
                                         COLOUR_HEX MINIMAP_HEX,
         [&](cSerializer& s) { return PutEntity(s, 9, Ent, ENTITY_EVERYTHING, SENDER_NOW); },
         [](cWireReader& r) {
             Uint32 ID = 0;
             sEntityState State;
             ASSERT_TRUE(GetEntity(r, ID, State));
             EXPECT_EQ(ID, 9u);
             EXPECT_EQ(State.Complete, ENTITY_PARTS & ~ENTITY_BOUNDS);
         }},
        {"RemoveEntity", "FFFFFFFF", [](cSerializer& s) { return PutRemoveEntity(s, 0xFFFFFFFF); },
         [](cWireReader& r) {
             Uint32 ID = 0;
             ASSERT_TRUE(GetRemoveEntity(r, ID));
             EXPECT_EQ(ID, 0xFFFFFFFFu);
         }},
        {"Chat to server", "0002 6869", [](cSerializer& s) { return PutChatToServer(s, "hi"); },
         [](cWireReader& r) {
             std::string v;
             ASSERT_TRUE(GetChatToServer(r, v));
             EXPECT_EQ(v, "hi");
         }},
        {"Chat to client", "0002 6869 01", [](cSerializer& s) { return PutChatToClient(s, "hi", CHAT_BOARD); },
         [](cWireReader& r) {
             std::string v;
             Uint8 Kind = 0;
             ASSERT_TRUE(GetChatToClient(r, v, Kind));
             EXPECT_EQ(v, "hi");
             EXPECT_EQ(Kind, CHAT_BOARD);
         }},
        {"Command", "0007 2F6B69636B2031", [](cSerializer& s) { return PutCommand(s, "/kick 1"); },
         [](cWireReader& r) {
             std::string v;
             ASSERT_TRUE(GetCommand(r, v));
             EXPECT_EQ(v, "/kick 1");
         }},
        {"MoveRequest", "00000002 01", [](cSerializer& s) { return PutMoveRequest(s, KEY_UP, true); },
         [](cWireReader& r) {
             Sint32 Key = 0;
             Uint8 Pressed = 0;
             ASSERT_TRUE(GetMoveRequest(r, Key, Pressed));
             EXPECT_EQ(Key, KEY_UP);
             EXPECT_EQ(Pressed, 1);
         }},
        {"MouseRequest", "02 05" F_HALF F_MINUS_ONE,
         [](cSerializer& s) {
             return PutMouseRequest(s, MOUSE_MOTION, MOUSE_BUTTON_LEFT | MOUSE_BUTTON_RIGHT, Point2D(0.5f, -1.0f));
         },
         [](cWireReader& r) {
             Uint8 Action = 0, Buttons = 0;
             Point2D Aim;
             ASSERT_TRUE(GetMouseRequest(r, Action, Buttons, Aim));
             EXPECT_EQ(Action, MOUSE_MOTION);
             EXPECT_EQ(Buttons, 5);
             EXPECT_EQ(Aim.y, -1.0f);
         }},
        {"AddWeapon", WEAPON_HEX,
         [](cSerializer& s) { return PutAddWeapon(s, cWeapon(WEAPON_PISTOL, "gun", "k:f", "a", 500, -1)); },
         [](cWireReader& r) {
             cWeapon w(static_cast<WEAPON_TYPE>(-1), "", "", "", 0, -1);
             ASSERT_TRUE(GetAddWeapon(r, w));
             EXPECT_EQ(w.GetName(), "gun");
             EXPECT_EQ(w.GetScriptName(), "");
         }},
        {"Equip, empty name, no ammunition", "0000 0000", [](cSerializer& s) { return PutEquip(s, 0, "", 12); },
         [](cWireReader& r) {
             Sint16 Player = 5, Ammo = 77;
             std::string Name = "old";
             ASSERT_TRUE(GetEquip(r, Player, Name, Ammo));
             EXPECT_EQ(Player, 0);
             EXPECT_EQ(Name, "");
             EXPECT_EQ(Ammo, 77);
         }},
        {"Equip", "0001 0003 67756E 000C", [](cSerializer& s) { return PutEquip(s, 1, "gun", 12); },
         [](cWireReader& r) {
             Sint16 Player = 0, Ammo = 0;
             std::string Name;
             ASSERT_TRUE(GetEquip(r, Player, Name, Ammo));
             EXPECT_EQ(Name, "gun");
             EXPECT_EQ(Ammo, 12);
         }},
        {"SelectWeapon to server", "0002 0001",
         [](cSerializer& s) { return PutSelectWeaponToServer(s, sSelectedWeapon(WEAPON_SHOTGUN, 1)); },
         [](cWireReader& r) {
             sSelectedWeapon v;
             ASSERT_TRUE(GetSelectWeaponToServer(r, v));
             EXPECT_TRUE(v == sSelectedWeapon(WEAPON_SHOTGUN, 1));
         }},
        {"SelectWeapon to client", "0003 0004 0000",
         [](cSerializer& s) { return PutSelectWeaponToClient(s, 3, sSelectedWeapon(WEAPON_GRENADE, 0)); },
         [](cWireReader& r) {
             Sint16 Player = 0;
             sSelectedWeapon v;
             ASSERT_TRUE(GetSelectWeaponToClient(r, Player, v));
             EXPECT_EQ(Player, 3);
             EXPECT_TRUE(v == sSelectedWeapon(WEAPON_GRENADE, 0));
         }},
        {"Stats", "0001 FFFFFFFF 00000002", [](cSerializer& s) { return PutStats(s, 1, -1, 2); },
         [](cWireReader& r) {
             Sint16 Player = 0;
             Sint32 Score = 0, Deaths = 0;
             ASSERT_TRUE(GetStats(r, Player, Score, Deaths));
             EXPECT_EQ(std::vector<int>({Player, Score, Deaths}), std::vector<int>({1, -1, 2}));
         }},
        {"Resource", "00000000 0005 6D2E6C766C",
         [](cSerializer& s) { return PutResource(s, sResource{RESOURCE_MAP, "m.lvl"}); },
         [](cWireReader& r) {
             sResource v;
             ASSERT_TRUE(GetResource(r, v));
             EXPECT_EQ(v.File, "m.lvl");
         }},
        {"Map", "0002 4C31 0000 0005 612E6F6767",
         [](cSerializer& s) { return PutMap(s, sLevelData{"L1", "", "a.ogg"}); },
         [](cWireReader& r) {
             sLevelData v;
             ASSERT_TRUE(GetMap(r, v));
             EXPECT_EQ(v.Music, "a.ogg");
         }},
        {"PlaySnd", "0001 78" F_ZERO F_ONE "0002 4C31 80",
         [&](cSerializer& s) {
             sPlaySound Snd;
             Snd.SoundFile = "x", Snd.y = 1.0f, Snd.pLevel = pL1, Snd.Volume = 128;
             return PutPlaySnd(s, Snd);
         },
         [&](cWireReader& r) {
             sPlaySound v;
             ASSERT_TRUE(GetPlaySnd(r, v));
             EXPECT_EQ(v.pLevel, pL1);
             EXPECT_EQ(v.Volume, 128);
         }},
        {"JoinTeam to server", "FFFF", [](cSerializer& s) { return PutJoinTeamToServer(s, JOIN_TEAM_AUTO); },
         [](cWireReader& r) {
             Sint16 Team = 0;
             ASSERT_TRUE(GetJoinTeamToServer(r, Team));
             EXPECT_EQ(Team, JOIN_TEAM_AUTO);
         }},
        {"JoinTeam to client", "0002 FFFE",
         [](cSerializer& s) { return PutJoinTeamToClient(s, 2, static_cast<Sint16>(-2)); },
         [](cWireReader& r) {
             Sint16 Player = 0, Team = 0;
             ASSERT_TRUE(GetJoinTeamToClient(r, Player, Team));
             EXPECT_EQ(Team, -2);
         }},
        {"Spectate to server", "FFFF 01 0002 4C31", [](cSerializer& s) { return PutSpectateToServer(s, true, "L1"); },
         [](cWireReader& r) {
             Sint16 Value = 0;
             bool Next = false;
             std::string Level;
             ASSERT_TRUE(GetSpectateToServer(r, Value, Next, Level));
             EXPECT_EQ(Value, SPECTATE_BROWSE);
             EXPECT_TRUE(Next);
             EXPECT_EQ(Level, "L1");
         }},
        {"Spectate to client", "00 0002 4C32", [](cSerializer& s) { return PutSpectateToClient(s, "L2"); },
         [](cWireReader& r) {
             Uint8 Mode = 9;
             std::string Level;
             ASSERT_TRUE(GetSpectateToClient(r, Mode, Level));
             EXPECT_EQ(Mode, SPECTATE_SHOW_LEVEL);
             EXPECT_EQ(Level, "L2");
         }},
    };
    for (const sMessageCase& c : Cases)
    {
        SCOPED_TRACE(c.Name);
        cSerializer Out;
        ASSERT_TRUE(c.Put(Out));
        EXPECT_EQ(HexOf(Out), Hex(c.Bytes));
        cSerializer In = FromHex(c.Bytes);
        cWireReader r(In, TEXT_CAP, RECEIVER_NOW);
        c.Check(r);
        EXPECT_EQ(r.GetLength(), 0u);
        EXPECT_TRUE(r.IsFinite());
    }
}

// Layouts that depend on their own values, read from bytes a peer might send.
TEST_F(Protocol, OptionalFieldsFollowTheirCondition)
{
    // Any byte after the head counts as a state block, however short.
    for (const char* Tail : {"", "02", "FF"})
    {
        cSerializer Data = FromHex(std::string("00000005 00") + Tail);
        cWireReader In(Data, TEXT_CAP);
        Uint32 ID;
        Uint8 Type;
        Sint32 Player;
        bool Follows = false;
        ASSERT_TRUE(GetAddEntity(In, ID, Type, Player, Follows));
        EXPECT_EQ(Follows, *Tail != 0) << Tail;
    }
    // A browse value of 0 or more carries no level name; a mode other than
    // 0 is handed back unread.
    cSerializer Data = FromHex("0003 01 0002 4C31  07 0002 4C31");
    cWireReader In(Data, TEXT_CAP);
    Sint16 Value;
    bool Next;
    std::string Level = "kept";
    ASSERT_TRUE(GetSpectateToServer(In, Value, Next, Level));
    EXPECT_EQ(Value, 3);
    EXPECT_EQ(Level, "kept");
    // Takes the name the browse request left, so the next read starts at the mode byte.
    In.Get(Level); // the string the browse request did not take
    Uint8 Mode;
    Level = "kept";
    ASSERT_TRUE(GetSpectateToClient(In, Mode, Level));
    EXPECT_EQ(Mode, 7);
    EXPECT_EQ(Level, "kept");
    // The four bytes are the second unread name: its 16-bit count and "L1".
    EXPECT_EQ(In.GetLength(), 4u);
}

// A payload cut short: the reader fails, what was read before stays, and
// everything after keeps the value it had.
TEST_F(Protocol, ShortPayloadsKeepWhatTheyCouldNotRead)
{
    {
        // Teams needs two bytes but only one is left. The earlier fields keep their decoded
        // values, Teams keeps -7, and the lone byte stays unread.
        cSerializer Data = FromHex("0008 0002" F_ONE "00");
        cWireReader In(Data, TEXT_CAP);
        Sint16 Slots = -7, Player = -7, Teams = -7;
        float Speed = -7.0f;
        EXPECT_FALSE(GetInitToClient(In, Slots, Player, Speed, Teams));
        EXPECT_EQ(std::vector<int>({Slots, Player, Teams}), std::vector<int>({8, 2, -7}));
        EXPECT_EQ(Speed, 1.0f);
        EXPECT_EQ(In.GetLength(), 1u) << "a short primitive consumes nothing";
    }
    {
        // The text's count promises 10 bytes: consumed, the rest left.
        cSerializer Data = FromHex("000A 6869 01");
        cWireReader In(Data, TEXT_CAP);
        std::string Text = "old";
        Uint8 Kind = 9;
        EXPECT_FALSE(GetChatToClient(In, Text, Kind));
        EXPECT_EQ(Text, "old");
        EXPECT_EQ(Kind, 9);
        EXPECT_EQ(In.GetLength(), 3u);
    }
    {
        // The 16-bit ammunition has only one byte, so Ammo keeps 77 while Player and Name are
        // already set.
        cSerializer Data = FromHex("0001 0003 67756E 00");
        cWireReader In(Data, TEXT_CAP);
        Sint16 Player = -7, Ammo = 77;
        std::string Name;
        EXPECT_FALSE(GetEquip(In, Player, Name, Ammo));
        EXPECT_EQ(Player, 1);
        EXPECT_EQ(Name, "gun");
        EXPECT_EQ(Ammo, 77);
    }
    {
        // Position: the floats arrive, the level name is cut short.
        cSerializer Data = FromHex(F_ONE F_ONE F_ONE F_ONE F_ONE F_ONE F_ONE F_ONE "0005 4C31");
        cWireReader In(Data, TEXT_CAP);
        sPosition p(0.0f, 0.0f, pL1);
        p.Direction = DIRECTION_LEFT;
        EXPECT_FALSE(In.Get(p));
        EXPECT_EQ(p.x, 1.0f);
        EXPECT_EQ(p.rot_vel, 1.0f);
        EXPECT_EQ(p.pLevel, pL1);
        EXPECT_EQ(p.Direction, DIRECTION_LEFT);
    }
    {
        // A weapon cut after its name keeps the rest of the fresh weapon
        // it was read into, and no script name.
        cSerializer Data = FromHex("0003 0003 67756E 00");
        cWireReader In(Data, TEXT_CAP);
        cWeapon w(static_cast<WEAPON_TYPE>(-1), "", "k:f", "", 0, -1);
        EXPECT_FALSE(GetAddWeapon(In, w));
        EXPECT_EQ(w.GetType(), WEAPON_RIFLE);
        EXPECT_EQ(w.GetName(), "gun");
        EXPECT_EQ(w.GetAnim(), "");
        EXPECT_EQ(w.GetCooldown(), 0u);
        EXPECT_EQ(w.GetMaxAmmo(), -1);
        EXPECT_EQ(w.GetScriptName(), "");
    }
    {
        // With no bytes at all, Flags keeps the caller's 0x55 and Complete is reset to 0.
        cSerializer Data = FromHex("");
        cWireReader In(Data, TEXT_CAP);
        sEntityState State;
        State.Flags = 0x55;
        EXPECT_FALSE(GetEntityState(In, State));
        EXPECT_EQ(State.Flags, 0x55);
        EXPECT_EQ(State.Complete, 0);
    }
}

TEST_F(Protocol, TextsLongerThanTheCallersCapAreRefused)
{
    // With a cap of 3, the first text is exactly at the cap and is accepted. The second text's
    // count of 4 is consumed and refused, the four text bytes stay unread, and the message names
    // both numbers.
    cSerializer Data = FromHex("0003 616263  0004 61626364");
    cWireReader In(Data, 3);
    std::string Text;
    ASSERT_TRUE(In.Get(Text));
    EXPECT_EQ(Text, "abc");
    ClearLog();
    EXPECT_FALSE(In.Get(Text));
    EXPECT_EQ(Text, "abc");
    EXPECT_EQ(In.GetLength(), 4u) << "the count is consumed, the text left";
    EXPECT_EQ(LogText(), "Refused a text of 4 bytes: at most 3 are allowed here\n");

    // Inside records as well.
    cSerializer Map = FromHex("0002 4C31 0004 612E706E 0000");
    cWireReader MapIn(Map, 3);
    sLevelData Level;
    EXPECT_FALSE(GetMap(MapIn, Level));
    EXPECT_EQ(Level.LevelName, "L1");
    EXPECT_EQ(Level.Background, "");
}

// A NaN aim component, an infinite game speed and an infinite sound x each leave the read itself
// successful. IsFinite turns from true to false, so the caller has to check it.
TEST_F(Protocol, ReaderReportsANonFiniteFloatAnywhere)
{
    const struct
    {
        const char* Name;
        const char* Bytes;
        std::function<bool(cWireReader&)> Read;
    } Cases[] = {
        {"aim", "02 01" F_ONE F_NAN,
         [](cWireReader& r) {
             Uint8 a, b;
             Point2D p;
             return GetMouseRequest(r, a, b, p);
         }},
        {"game speed", "0008 0000" F_INF "0000",
         [](cWireReader& r) {
             Sint16 a, b, c;
             float f;
             return GetInitToClient(r, a, b, f, c);
         }},
        {"sound position", "0000" F_INF F_ZERO "0000 80",
         [](cWireReader& r) {
             sPlaySound s;
             return GetPlaySnd(r, s);
         }},
    };
    for (const auto& c : Cases)
    {
        SCOPED_TRACE(c.Name);
        cSerializer Data = FromHex(c.Bytes);
        cWireReader In(Data, TEXT_CAP);
        EXPECT_TRUE(In.IsFinite());
        EXPECT_TRUE(c.Read(In)) << "decoded all the same: the caller decides";
        EXPECT_FALSE(In.IsFinite());
    }
}

// The state block is read as a client applies it: a part that holds a
// number that is not finite ends the block and is named; the parts before
// it stand.
TEST_F(Protocol, StateBlockEndsAtAPartWithANumberThatIsNotFinite)
{
    // Each case lists the parts expected complete and the name of the part reported non-finite, or
    // null when the block is all finite.
    const struct
    {
        const char* Bytes;
        Uint8 Complete;
        const char* pNonFinite;
    } Cases[] = {
        {"01" F_ZERO F_ZERO F_ZERO F_ZERO F_ZERO F_ZERO "000080FF" F_ZERO "0000 00", 0, "position"},
        {"30" F_ONE F_ONE F_ONE F_ONE F_NAN, ENTITY_HEALTH, "scale"},
        {"34 0003 72756E" F_INF F_ZERO F_ONE F_ONE F_ONE F_ONE F_ONE, 0, "animation"},
        {"50" F_ONE F_ONE F_ONE "01020304 00000000 05060708 00000000", ENTITY_HEALTH | ENTITY_COLOUR, nullptr},
    };
    for (const auto& c : Cases)
    {
        SCOPED_TRACE(c.Bytes);
        cSerializer Data = FromHex(c.Bytes);
        cWireReader In(Data, TEXT_CAP);
        sEntityState State;
        // The block read succeeds only when no part held a non-finite number. A part that ends the
        // block is left out of Complete, while the parts before it stay in.
        EXPECT_EQ(GetEntityState(In, State), c.pNonFinite == nullptr);
        EXPECT_EQ(State.Complete, c.Complete);
        if (c.pNonFinite)
            EXPECT_STREQ(State.pNonFinite, c.pNonFinite);
        else
            EXPECT_EQ(State.pNonFinite, nullptr);
    }
}

// The animation's times may be missing from the end of a block: they read
// as 0 and the name still counts.
TEST_F(Protocol, AnimationPartWithoutItsTimesIsWhole)
{
    // The name alone, and the name followed by one float: in both cases the animation is complete,
    // the elapsed time reads 0 and nothing is left unread.
    for (const char* Bytes : {"04 0003 72756E", "04 0003 72756E" F_25})
    {
        SCOPED_TRACE(Bytes);
        cSerializer Data = FromHex(Bytes);
        cWireReader In(Data, TEXT_CAP);
        sEntityState State;
        EXPECT_TRUE(GetEntityState(In, State));
        EXPECT_EQ(State.Complete, ENTITY_ANIMATION);
        EXPECT_EQ(State.AnimName, "run");
        EXPECT_EQ(State.AnimElapsed, 0.0f);
        EXPECT_EQ(In.GetLength(), 0u);
    }
}

} // namespace

TEST_F(Protocol, OnlyPingsOfAPingsLengthAndMouseMotionAreTakenByUDP)
{
    // Every byte is 0x02, so a mouse request's first byte holds the motion action used in the
    // MouseRequest case above. Ten bytes fit its action, buttons and two floats.
    const std::string Bytes(4092, '\x02');
    struct sCase
    {
        short Header;
        size_t Length;
        bool Taken;
    };
    // A ping is taken only at exactly 4 bytes and a mouse request at 10. Zero bytes, near-miss
    // lengths and other message types, such as a 4-byte chat, all go by TCP.
    const sCase Cases[] = {
        {Msg_Ping, 4, true},     {Msg_Ping, 0, false},         {Msg_Ping, 3, false},         {Msg_Ping, 5, false},
        {Msg_Ping, 4092, false}, {Msg_MouseRequest, 10, true}, {Msg_MouseRequest, 0, false}, {Msg_Chat, 4, false},
    };
    for (const sCase& c : Cases)
        EXPECT_EQ(ClientSendsByUDP(c.Header, Bytes.data(), c.Length), c.Taken) << c.Header << " " << c.Length;
    // A single byte of 01, not the motion action's 02, is not taken by UDP.
    EXPECT_FALSE(ClientSendsByUDP(Msg_MouseRequest, "\x01", 1));
}
