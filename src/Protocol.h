#ifndef TV_WORLD_PROTOCOL_H
#define TV_WORLD_PROTOCOL_H

#include <SDL/SDL.h>

#include <cstddef>
#include <string>

#include "Entity.h"
#include "Inventory.h"
#include "MapManager.h"
#include "Weapon.h"
#include "WireFormat.h"
#include "framework/Colour.h"
#include "framework/Geometry.h"
#include "framework/Serializer.h"
#include "framework/Util.h"

// The game's messages: their numbers, the records they carry and one
// builder (Put...) and one reader (Get...) per payload, shared by server,
// client and tests so that both ends agree on every byte. Each layout is
// declared once in WireFormat.h, and a unit test holds every builder and
// reader here to it. Builders append to a serializer; readers consume from
// a cWireReader, stop at the first field that cannot be read (what was read
// before stays written) and return false. Every byte a reader sees is
// hostile.

// The protocol version word a client sends first.
constexpr Sint32 NETWORK_GUID = 0x31337008;

enum ENTITY_TYPES : Uint8
{
    ET_ENTITY = 0,
    ET_CHAR = 1
};

// Key numbers of a move request; a character keeps KEY_MAX key states.
enum KEYSTATES : int
{
    KEY_LEFT = 0,
    KEY_RIGHT = 1,
    KEY_UP = 2,
    KEY_USE = 3,
    KEY_MAX = 4,
    KEY_DOWN = 5,
    KEY_BLOCK = 6,
    KEY_HIT = 7,
    KEY_LEAVEARENA = 8
};

// The message numbers: the transport's frame header, from the list in
// WireFormat.h.
enum MessageType : short
{
#define TV_MESSAGE_NUMBER(Name, Number) Msg_##Name = Number,
    TV_WIRE_MESSAGES(TV_MESSAGE_NUMBER)
#undef TV_MESSAGE_NUMBER
};

// Reasons of Msg_ConnectError.
enum CONNECT_ERROR : Uint8
{
    CONNECT_ERROR_VERSION = 1,  // the client's version word is not NETWORK_GUID
    CONNECT_ERROR_FULL = 2      // no free player slot
};

// Display kinds of a chat line sent to a client.
enum CHAT_KIND : Uint8
{
    CHAT_PLAYER_LIST = 0,  // console only: the players present, for a newcomer
    CHAT_BOARD = 1,        // chat board, console and log
    CHAT_CONSOLE_LOG = 2   // console and log: why a player was kicked
};

// Msg_MouseRequest actions and button bits.
enum MOUSE_ACTION : Uint8
{
    MOUSE_RELEASED = 0,
    MOUSE_PRESSED = 1,
    MOUSE_MOTION = 2
};
enum MOUSE_BUTTON : Uint8
{
    MOUSE_BUTTON_LEFT = 1,  // aim and fire
    MOUSE_BUTTON_RIGHT = 4  // jetpack
};

// Team values of Msg_JoinTeam sent to the server besides a team index.
constexpr Sint16 JOIN_TEAM_AUTO = -1;      // automatic choice, and join the game
constexpr Sint16 JOIN_TEAM_SPECTATE = -2;  // leave the game to spectate
// The team index a client receives for a player in no team.
constexpr Sint16 JOIN_TEAM_NONE = -1;

// The first value of a spectate request that asks for another level.
constexpr Sint16 SPECTATE_BROWSE = -1;
// The one spectate mode the server sends: show the named level.
constexpr Uint8 SPECTATE_SHOW_LEVEL = 0;

// The state parts that a state block can carry (bit 2 names none).
constexpr Uint8 ENTITY_PARTS =
    ENTITY_POSITION | ENTITY_ANIMATION | ENTITY_BOUNDS | ENTITY_HEALTH | ENTITY_SCALE | ENTITY_COLOUR | ENTITY_MINIMAP;

// One level's background and music, sent to clients.
struct sLevelData
{
    std::string LevelName;
    std::string Background;  // image file
    std::string Music;       // music file
};

// A sound for clients to play, positioned when it has a level.
struct sPlaySound
{
    std::string SoundFile;
    float x = 0.0f, y = 0.0f;  // where the sound is
    cLevel* pLevel = nullptr;  // the level it is in; null = everywhere
    Uint8 Volume = 0;
};

// Record encoders for cSerializer::Put and cSerializer::Get. A timed
// colour is written as the milliseconds left from GetTime() and read back
// against GetTime(); a level travels as its name and is looked up in the
// map manager (an empty or unknown name gives no level). Texts are read up
// to the encoding's own limit: readers of outside input use cWireReader,
// which takes the caller's cap and checks every float.
bool SerializePut(cSerializer& Out, const GL_Colour& v);
bool SerializePut(cSerializer& Out, const sPosition& v);
bool SerializePut(cSerializer& Out, const sResource& v);
bool SerializePut(cSerializer& Out, const sLevelData& v);
bool SerializePut(cSerializer& Out, const sHealth& v);
bool SerializePut(cSerializer& Out, const sColourStruct& v);
bool SerializePut(cSerializer& Out, const sPlaySound& v);
bool SerializePut(cSerializer& Out, const cWeapon& v);
bool SerializePut(cSerializer& Out, const sSelectedWeapon& v);
bool SerializePut(cSerializer& Out, const sMiniMapDisplay& v);
bool SerializeGet(cSerializer& In, GL_Colour& v);
bool SerializeGet(cSerializer& In, sPosition& v);
bool SerializeGet(cSerializer& In, sResource& v);
bool SerializeGet(cSerializer& In, sLevelData& v);
bool SerializeGet(cSerializer& In, sHealth& v);
bool SerializeGet(cSerializer& In, sColourStruct& v);
bool SerializeGet(cSerializer& In, sPlaySound& v);
bool SerializeGet(cSerializer& In, cWeapon& v);
bool SerializeGet(cSerializer& In, sSelectedWeapon& v);
bool SerializeGet(cSerializer& In, sMiniMapDisplay& v);

// The timed colour against an explicit sender's clock.
bool PutColourStruct(cSerializer& Out, const sColourStruct& v, Uint32 Now);

// Reads one payload. Every read follows the serializer's short-read rule;
// on top of it a text whose length exceeds MaxText is refused (its count
// is consumed, the target stays as it was, false), and IsFinite() stays
// true only while every float read, records' included, was finite, so that
// callers can refuse infinite or NaN positions, speeds, aims and the like.
class cWireReader
{
public:
    // MaxText: longest text, in bytes, the caller accepts in this payload.
    // Now: the receiver's GetTime() that timed colours count from.
    cWireReader(cSerializer& Data, size_t MaxText, Uint32 Now = GetTime())
        : m_Data(Data), m_MaxText(MaxText), m_Now(Now)
    {
    }

    Uint32 GetLength() const { return m_Data.GetLength(); }
    bool IsFinite() const { return m_Finite; }
    // False once any read failed: the payload was cut short, or held a
    // text over the cap.
    bool IsWhole() const { return m_Whole; }
    size_t GetMaxText() const { return m_MaxText; }

    bool Get(Uint8& v) { return Read(m_Data.Get(v)); }
    bool Get(bool& v) { return Read(m_Data.Get(v)); }
    bool Get(Sint16& v) { return Read(m_Data.Get(v)); }
    bool Get(Uint16& v) { return Read(m_Data.Get(v)); }
    bool Get(Sint32& v) { return Read(m_Data.Get(v)); }
    bool Get(Uint32& v) { return Read(m_Data.Get(v)); }
    bool Get(SDL_Rect& v) { return Read(m_Data.Get(v)); }
    bool Get(float& v);
    bool Get(std::string& v);
    bool Get(Point2D& v);

    bool Get(GL_Colour& v);
    bool Get(sPosition& v);
    bool Get(sResource& v);
    bool Get(sLevelData& v);
    bool Get(sHealth& v);
    bool Get(sColourStruct& v);
    bool Get(sPlaySound& v);
    // The decoded weapon has no script name: clients never run its script.
    bool Get(cWeapon& v);
    bool Get(sSelectedWeapon& v);
    bool Get(sMiniMapDisplay& v);

private:
    bool Read(bool Ok)
    {
        m_Whole = m_Whole && Ok;
        return Ok;
    }

    cSerializer& m_Data;
    size_t m_MaxText;
    Uint32 m_Now;
    bool m_Finite = true;
    bool m_Whole = true;
};

// The parts of an entity that one state block carried.
struct sEntityState
{
    Uint8 Flags = 0;     // ENTITY_FLAGS as sent
    Uint8 Complete = 0;  // the parts read whole (a subset of Flags)
    sPosition Position;
    std::string AnimName;
    float AnimLength = 0.0f;   // ms
    float AnimElapsed = 0.0f;  // ms
    SDL_Rect Bounds{0, 0, 0, 0};
    sHealth Health;
    Point2D Scale{1.0f, 1.0f};
    sColourStruct Colour;
    sMiniMapDisplay MiniMap;
    // The part that held a number that is not finite, by name; null when
    // every number read was finite.
    const char* pNonFinite = nullptr;
};

// The state block: the Flags byte, then the entity's part for each bit set,
// in bit order. Now is the sender's clock for the timed colour.
bool PutEntityState(cSerializer& Out, const cEntity& Entity, Uint8 Flags, Uint32 Now = GetTime());
// Reads a state block into State; true when every part named by its flags
// was read whole. A part that cannot be read whole ends the block, and so
// does a part holding a number that is not finite (named in pNonFinite).
// The animation's length and elapsed time may be missing: they read as 0.
bool GetEntityState(cWireReader& In, sEntityState& State);
// Writes the parts of State that are both in Parts and read whole into
// Entity, in bit order. The animation is set by name through pAnims (none
// in the server) and then its length when above 0 and its elapsed time
// when 0 or more; with pAnims a name it lacks is logged.
void ApplyEntityState(cEntity& Entity, const sEntityState& State, Uint8 Parts, cAnimList* pAnims);

// Msg_Init, client to server: the version word NETWORK_GUID.
bool PutInitToServer(cSerializer& Out);
bool GetInitToServer(cWireReader& In, Sint32& Guid);
// Msg_Init, server to client: the slots, the receiver's own index, the
// game speed and the number of teams.
bool PutInitToClient(cSerializer& Out, Sint16 Slots, Sint16 Player, float GameSpeed, Sint16 Teams);
bool GetInitToClient(cWireReader& In, Sint16& Slots, Sint16& Player, float& GameSpeed, Sint16& Teams);

// The messages a client may send by UDP: the echo of a ping (of a ping's
// length) and mouse motion (MOUSE_MOTION); everything else goes by TCP
// only, as a datagram's sender is easily forged. Payload: the frame's
// payload bytes.
bool ClientSendsByUDP(short Header, const char* pPayload, size_t Length);

// Msg_Ping, both ways.
bool PutPing(cSerializer& Out, Uint32 Value);
bool GetPing(cWireReader& In, Uint32& Value);

// Msg_ConnectError: a CONNECT_ERROR reason.
bool PutConnectError(cSerializer& Out, Uint8 Reason);
bool GetConnectError(cWireReader& In, Uint8& Reason);

// Msg_Kick: the reason, or "".
bool PutKick(cSerializer& Out, const std::string& Reason);
bool GetKick(cWireReader& In, std::string& Reason);

// Msg_Profile: to the server the player name, to clients with its index.
bool PutProfileToServer(cSerializer& Out, const std::string& Name);
bool GetProfileToServer(cWireReader& In, std::string& Name);
bool PutProfileToClient(cSerializer& Out, Sint16 Player, const std::string& Name);
bool GetProfileToClient(cWireReader& In, Sint16& Player, std::string& Name);

// Msg_AddEntity: identifier, ENTITY_TYPES and, for ET_CHAR only, the player
// index; then the state block for Flags unless Flags is 0.
bool PutAddEntity(cSerializer& Out, Uint32 ID, Uint8 Type, Sint32 Player, const cEntity& Entity, Uint8 Flags,
                  Uint32 Now = GetTime());
// Reads up to the state block. A block follows exactly when bytes remain
// (StateFollows); the caller reads it with GetEntityState.
bool GetAddEntity(cWireReader& In, Uint32& ID, Uint8& Type, Sint32& Player, bool& StateFollows);

// Msg_Entity: identifier and state block. The box never travels here:
// ENTITY_BOUNDS is taken out of Flags.
bool PutEntity(cSerializer& Out, Uint32 ID, const cEntity& Entity, Uint8 Flags, Uint32 Now = GetTime());
bool GetEntity(cWireReader& In, Uint32& ID, sEntityState& State);

// Msg_RemoveEntity.
bool PutRemoveEntity(cSerializer& Out, Uint32 ID);
bool GetRemoveEntity(cWireReader& In, Uint32& ID);

// Msg_Chat: to the server the text, to clients with a CHAT_KIND.
bool PutChatToServer(cSerializer& Out, const std::string& Text);
bool GetChatToServer(cWireReader& In, std::string& Text);
bool PutChatToClient(cSerializer& Out, const std::string& Text, Uint8 Kind);
bool GetChatToClient(cWireReader& In, std::string& Text, Uint8& Kind);

// Msg_Command: the typed line with its leading "/".
bool PutCommand(cSerializer& Out, const std::string& Line);
bool GetCommand(cWireReader& In, std::string& Line);

// Msg_MoveRequest: a KEYSTATES number and 1 pressed, 0 released.
bool PutMoveRequest(cSerializer& Out, Sint32 Key, bool Pressed);
bool GetMoveRequest(cWireReader& In, Sint32& Key, Uint8& Pressed);

// Msg_MouseRequest: a MOUSE_ACTION, MOUSE_BUTTON bits and the aim vector.
bool PutMouseRequest(cSerializer& Out, Uint8 Action, Uint8 Buttons, const Point2D& Aim);
bool GetMouseRequest(cWireReader& In, Uint8& Action, Uint8& Buttons, Point2D& Aim);

// Msg_AddWeapon: a weapon type.
bool PutAddWeapon(cSerializer& Out, const cWeapon& Weapon);
bool GetAddWeapon(cWireReader& In, cWeapon& Weapon);

// Msg_Equip: player index and weapon name, then the ammunition only when
// the name is not empty (an empty name empties the player's inventory).
bool PutEquip(cSerializer& Out, Sint16 Player, const std::string& Weapon, Sint16 Ammo);
bool GetEquip(cWireReader& In, Sint16& Player, std::string& Weapon, Sint16& Ammo);

// Msg_SelectWeapon: to the server the selection, to clients with the
// player index.
bool PutSelectWeaponToServer(cSerializer& Out, const sSelectedWeapon& Selected);
bool GetSelectWeaponToServer(cWireReader& In, sSelectedWeapon& Selected);
bool PutSelectWeaponToClient(cSerializer& Out, Sint16 Player, const sSelectedWeapon& Selected);
bool GetSelectWeaponToClient(cWireReader& In, Sint16& Player, sSelectedWeapon& Selected);

// Msg_Stats.
bool PutStats(cSerializer& Out, Sint16 Player, Sint32 Score, Sint32 Deaths);
bool GetStats(cWireReader& In, Sint16& Player, Sint32& Score, Sint32& Deaths);

// Msg_Resource, Msg_Map and Msg_PlaySnd: one record each.
bool PutResource(cSerializer& Out, const sResource& Resource);
bool GetResource(cWireReader& In, sResource& Resource);
bool PutMap(cSerializer& Out, const sLevelData& Level);
bool GetMap(cWireReader& In, sLevelData& Level);
bool PutPlaySnd(cSerializer& Out, const sPlaySound& Sound);
bool GetPlaySnd(cWireReader& In, sPlaySound& Sound);

// Msg_JoinTeam: to the server a team index, JOIN_TEAM_AUTO or
// JOIN_TEAM_SPECTATE; to clients the player index and its team index or
// JOIN_TEAM_NONE.
bool PutJoinTeamToServer(cSerializer& Out, Sint16 Team);
bool GetJoinTeamToServer(cWireReader& In, Sint16& Team);
bool PutJoinTeamToClient(cSerializer& Out, Sint16 Player, Sint16 Team);
bool GetJoinTeamToClient(cWireReader& In, Sint16& Player, Sint16& Team);

// Msg_Spectate to the server: SPECTATE_BROWSE, next (true) or previous
// level, and the level shown now ("" for none). The reader takes the level
// name only after a negative first value.
bool PutSpectateToServer(cSerializer& Out, bool Next, const std::string& Level);
bool GetSpectateToServer(cWireReader& In, Sint16& Value, bool& Next, std::string& Level);
// Msg_Spectate to clients: SPECTATE_SHOW_LEVEL and the level to show. The
// reader takes the level name only after that mode; any other mode is
// returned for the caller to report.
bool PutSpectateToClient(cSerializer& Out, const std::string& Level);
bool GetSpectateToClient(cWireReader& In, Uint8& Mode, std::string& Level);

#endif
