/*
 * Encodes and decodes the game's message payloads and the records inside them. Each Put function
 * appends fields to a cSerializer in a fixed order and stops at the first Put that fails. Each Get
 * function reads the same fields back, in the same order, through a cWireReader. That reader
 * records whether every read succeeded, refuses texts longer than its cap and notes any non-finite
 * float. Levels travel as names looked up in g_pMapManager, and colour timers travel as
 * milliseconds left, rebased on the receiver's clock. Entity state is a flags byte followed by one
 * part per set bit: PutEntityState writes it, GetEntityState reads it into an sEntityState, and
 * ApplyEntityState copies only the parts that were read whole.
 */
#include "Protocol.h"

#include <cmath>

#include "framework/Logger.h"

namespace
{
// Levels travel by name; an empty or unknown name is no level.
const std::string& LevelName(const cLevel* pLevel)
{
    // The string is static so that the returned reference outlives the call; returning a temporary
    // would leave it dangling.
    static const std::string None;
    return pLevel ? pLevel->GetName() : None;
}

cLevel* FindLevel(const std::string& Name)
{
    // An empty name or an absent map manager gives a null level without a lookup, so a null pLevel
    // written as "" reads back as null.
    if (Name.empty() || !g_pMapManager)
        return nullptr;
    return g_pMapManager->GetLevel(Name.c_str());
}

// Milliseconds from Now until Time; 0 once it has passed.
Uint32 TimeLeft(Uint32 Time, Uint32 Now)
{
    // Both values are unsigned, so a plain Time - Now would wrap once Time has passed. For
    // example, Time 900 with Now 1000 gives 0 rather than a value near 4 billion.
    return Time >= Now ? Time - Now : 0;
}

// The encoding's own text limit, for readers whose caller gives no cap.
constexpr size_t ANY_TEXT = SERIALIZER_MAX_SHORT_COUNT;

// The state block's parts as the wire list declares them: the same bits,
// in rising order, which is the order the block is written and read in.
#define TV_PART_BIT(Bit, Name, Kind) Bit,
// Expands the wire list into its part bits, in declaration order, so the assertion below can check
// them at compile time.
constexpr Uint8 STATE_PART_BITS[] = {TV_WIRE_STATE_PARTS(TV_PART_BIT)};
#undef TV_PART_BIT
// For the check to hold, each bit must be strictly above the one before it, which also rules out
// duplicates, and together the bits must cover exactly ENTITY_PARTS.
constexpr bool PartsMatchFlags()
{
    Uint8 All = 0;
    for (size_t i = 0; i < sizeof STATE_PART_BITS; ++i)
    {
        if (i > 0 && STATE_PART_BITS[i] <= STATE_PART_BITS[i - 1])
            return false;
        All |= STATE_PART_BITS[i];
    }
    return All == ENTITY_PARTS;
}
static_assert(PartsMatchFlags(), "the state parts of the wire list are the ENTITY_FLAGS parts, in bit order");
}  // namespace

// ---------------------------------------------------------------------------
// Records, written

bool SerializePut(cSerializer& Out, const GL_Colour& v)
{
    // Components go in r, g, b, a order; the && chain stops at the first Put that fails and
    // returns false.
    return Out.Put(v.r) && Out.Put(v.g) && Out.Put(v.b) && Out.Put(v.a);
}

bool SerializePut(cSerializer& Out, const sPosition& v)
{
    // The eight floats go first, then the level as its name, then Direction narrowed to a single
    // byte.
    return Out.Put(v.x) && Out.Put(v.y) && Out.Put(v.x_vel) && Out.Put(v.y_vel) && Out.Put(v.x_acc) &&
           Out.Put(v.y_acc) && Out.Put(v.rot) && Out.Put(v.rot_vel) && Out.Put(LevelName(v.pLevel)) &&
           Out.Put(static_cast<Uint8>(v.Direction));
}

bool SerializePut(cSerializer& Out, const sResource& v)
{
    // The type enum is widened to a Uint32 on the wire.
    return Out.Put(static_cast<Uint32>(v.Type)) && Out.Put(v.File);
}

bool SerializePut(cSerializer& Out, const sLevelData& v)
{
    return Out.Put(v.LevelName) && Out.Put(v.Background) && Out.Put(v.Music);
}

bool SerializePut(cSerializer& Out, const sHealth& v)
{
    return Out.Put(v.HP) && Out.Put(v.CurrentHP) && Out.Put(v.HPReg);
}

bool PutColourStruct(cSerializer& Out, const sColourStruct& v, Uint32 Now)
{
    // Each time is written as milliseconds remaining after Now, so the two clocks need not agree.
    // For example, Time1 5000 with Now 4200 writes 800.
    return Out.Put(v.Red1) && Out.Put(v.Green1) && Out.Put(v.Blue1) && Out.Put(v.Alpha1) &&
           Out.Put(TimeLeft(v.Time1, Now)) && Out.Put(v.Red2) && Out.Put(v.Green2) && Out.Put(v.Blue2) &&
           Out.Put(v.Alpha2) && Out.Put(TimeLeft(v.Time2, Now));
}

bool SerializePut(cSerializer& Out, const sColourStruct& v)
{
    // Uses the current GetTime() as the sender's clock.
    return PutColourStruct(Out, v, GetTime());
}

bool SerializePut(cSerializer& Out, const sPlaySound& v)
{
    return Out.Put(v.SoundFile) && Out.Put(v.x) && Out.Put(v.y) && Out.Put(LevelName(v.pLevel)) && Out.Put(v.Volume);
}

bool SerializePut(cSerializer& Out, const cWeapon& v)
{
    // The type is narrowed to Sint16. The weapon's script name is not written, so the reader
    // rebuilds the weapon without one.
    return Out.Put(static_cast<Sint16>(v.GetType())) && Out.Put(v.GetName()) && Out.Put(v.GetAnim()) &&
           Out.Put(v.GetCooldown()) && Out.Put(v.GetMaxAmmo());
}

bool SerializePut(cSerializer& Out, const sSelectedWeapon& v)
{
    return Out.Put(static_cast<Sint16>(v.Category)) && Out.Put(static_cast<Sint16>(v.Index));
}

bool SerializePut(cSerializer& Out, const sMiniMapDisplay& v)
{
    return Out.Put(v.Type) && SerializePut(Out, v.Colour);
}

// ---------------------------------------------------------------------------
// Records, read: one reader each, on cWireReader.

bool cWireReader::Get(float& v)
{
    // Read folds each result into m_Whole, so one short read leaves IsWhole() false for the rest
    // of the payload.
    if (!Read(m_Data.Get(v)))
        return false;
    // A non-finite value is still stored and the read still returns true. Only the sticky m_Finite
    // flag records it, for callers to check through IsFinite().
    if (!std::isfinite(v))
        m_Finite = false;
    return true;
}

bool cWireReader::Get(std::string& v)
{
    unsigned char Head[2];
    // The count is taken high byte first: bytes 0x01 0x2C give 300. The serializer's own reads
    // below are what consume it.
    if (!Read(m_Data.GetRawConst(reinterpret_cast<char*>(Head), 2)))
        return false;
    const size_t Count = (static_cast<size_t>(Head[0]) << 8) | Head[1];
    // The cap is checked before any payload is read. For example, a cap of 64 refuses a count of
    // 300 and leaves v as it was.
    if (Count > m_MaxText)
    {
        // The count is consumed as a short text's would be; the caller
        // drops the payload.
        Uint16 Skipped;
        m_Data.Get(Skipped);
        g_Logger.LogLine("Refused a text of ", static_cast<Uint32>(Count), " bytes: at most ",
                         static_cast<Uint32>(m_MaxText), " are allowed here\n");
        // Read(false) marks the reader as not whole and makes this read return false.
        return Read(false);
    }
    return Read(m_Data.Get(v));
}

bool cWireReader::Get(Point2D& v)
{
    return Get(v.x) && Get(v.y);
}

bool cWireReader::Get(GL_Colour& v)
{
    return Get(v.r) && Get(v.g) && Get(v.b) && Get(v.a);
}

bool cWireReader::Get(sPosition& v)
{
    // All eight floats go through Get(float), so a non-finite coordinate or speed clears m_Finite.
    if (!(Get(v.x) && Get(v.y) && Get(v.x_vel) && Get(v.y_vel) && Get(v.x_acc) && Get(v.y_acc) && Get(v.rot) &&
          Get(v.rot_vel)))
        return false;
    std::string Level;
    if (!Get(Level))
        return false;
    // An unknown level name gives a null level, not a failed read.
    v.pLevel = FindLevel(Level);
    Uint8 Direction;
    if (!Get(Direction))
        return false;
    v.Direction = static_cast<FACING_DIRECTION>(Direction);
    return true;
}

bool cWireReader::Get(sResource& v)
{
    Uint32 Type;
    if (!Get(Type))
        return false;
    v.Type = static_cast<RESOURCE_TYPES>(Type);
    return Get(v.File);
}

bool cWireReader::Get(sLevelData& v)
{
    return Get(v.LevelName) && Get(v.Background) && Get(v.Music);
}

bool cWireReader::Get(sHealth& v)
{
    return Get(v.HP) && Get(v.CurrentHP) && Get(v.HPReg);
}

bool cWireReader::Get(sColourStruct& v)
{
    Uint32 Left;
    if (!(Get(v.Red1) && Get(v.Green1) && Get(v.Blue1) && Get(v.Alpha1) && Get(Left)))
        return false;
    // Rebased on the receiver's clock: Left 800 with m_Now 10000 gives Time1 10800.
    v.Time1 = m_Now + Left;
    if (!(Get(v.Red2) && Get(v.Green2) && Get(v.Blue2) && Get(v.Alpha2) && Get(Left)))
        return false;
    v.Time2 = m_Now + Left;
    return true;
}

bool cWireReader::Get(sPlaySound& v)
{
    if (!(Get(v.SoundFile) && Get(v.x) && Get(v.y)))
        return false;
    std::string Level;
    if (!Get(Level))
        return false;
    v.pLevel = FindLevel(Level);
    return Get(v.Volume);
}

bool cWireReader::Get(cWeapon& v)
{
    // cWeapon has no setters: read into copies of its fields and rebuild
    // it from them, read or not, without a script name.
    Sint16 Type = 0;
    // The defaults are v's current fields. After a short read, each field not yet read keeps v's
    // old value, while the fields read before the failure keep their new values.
    WEAPON_TYPE Category = v.GetType();
    std::string Name = v.GetName();
    std::string Anim = v.GetAnim();
    Uint32 Cooldown = v.GetCooldown();
    Sint16 MaxAmmo = v.GetMaxAmmo();
    // Category is replaced only when the type was actually read.
    bool Ok = Get(Type);
    if (Ok)
        Category = static_cast<WEAPON_TYPE>(Type);
    // The && chain stops at the first failed field; Ok then stays false, and the fields after it
    // keep v's old values.
    Ok = Ok && Get(Name) && Get(Anim) && Get(Cooldown) && Get(MaxAmmo);
    // v is rebuilt whether or not the reads succeeded, always with an empty script name.
    v = cWeapon(Category, Name, std::string(), Anim, Cooldown, MaxAmmo);
    return Ok;
}

bool cWireReader::Get(sSelectedWeapon& v)
{
    Sint16 Category, Index;
    if (!Get(Category))
        return false;
    // Category is stored before Index is read, so a payload cut short after the category still
    // changes it.
    v.Category = static_cast<WEAPON_TYPE>(Category);
    if (!Get(Index))
        return false;
    v.Index = Index;
    return true;
}

bool cWireReader::Get(sMiniMapDisplay& v)
{
    return Get(v.Type) && Get(v.Colour);
}

// The serializer's record readers: a wire reader without a text cap, for
// trusted bytes; outside input is read through cWireReader with its own cap.
template <typename T>
static bool GetRecord(cSerializer& In, T& v)
{
    // The cap is the encoding's own limit, and Now defaults to GetTime() for timed colours.
    cWireReader R(In, ANY_TEXT);
    return R.Get(v);
}

// Each SerializeGet below forwards to GetRecord and returns only the read result, so the reader's
// finite flag is dropped here.
bool SerializeGet(cSerializer& In, GL_Colour& v)
{
    return GetRecord(In, v);
}
bool SerializeGet(cSerializer& In, sPosition& v)
{
    return GetRecord(In, v);
}
bool SerializeGet(cSerializer& In, sResource& v)
{
    return GetRecord(In, v);
}
bool SerializeGet(cSerializer& In, sLevelData& v)
{
    return GetRecord(In, v);
}
bool SerializeGet(cSerializer& In, sHealth& v)
{
    return GetRecord(In, v);
}
bool SerializeGet(cSerializer& In, sColourStruct& v)
{
    return GetRecord(In, v);
}
bool SerializeGet(cSerializer& In, sPlaySound& v)
{
    return GetRecord(In, v);
}
bool SerializeGet(cSerializer& In, cWeapon& v)
{
    return GetRecord(In, v);
}
bool SerializeGet(cSerializer& In, sSelectedWeapon& v)
{
    return GetRecord(In, v);
}
bool SerializeGet(cSerializer& In, sMiniMapDisplay& v)
{
    return GetRecord(In, v);
}

// ---------------------------------------------------------------------------
// The entity-state block

bool PutEntityState(cSerializer& Out, const cEntity& Entity, Uint8 Flags, Uint32 Now)
{
    // The flags byte goes first so the reader knows which parts follow.
    if (!Out.Put(Flags))
        return false;
    // Parts are written in rising bit order, the order the assertion above checks; GetEntityState
    // must read them in the same order.
    if ((Flags & ENTITY_POSITION) && !SerializePut(Out, Entity.GetPosition()))
        return false;
    if (Flags & ENTITY_ANIMATION)
    {
        const cAnimInstance& Anim = Entity.GetAnimation();
        // The animation travels as its name, then its length, then the elapsed time.
        if (!(Out.Put(Anim.GetName()) && Out.Put(Anim.GetLength()) && Out.Put(Anim.GetElapsed())))
            return false;
    }
    if ((Flags & ENTITY_BOUNDS) && !Out.Put(Entity.GetBinding()))
        return false;
    if ((Flags & ENTITY_HEALTH) && !SerializePut(Out, Entity.GetHealth()))
        return false;
    if ((Flags & ENTITY_SCALE) && !Out.Put(Entity.GetScale()))
        return false;
    // Now is passed through so the colour's remaining times are measured against the caller's
    // clock.
    if ((Flags & ENTITY_COLOUR) && !PutColourStruct(Out, Entity.GetColour(), Now))
        return false;
    if ((Flags & ENTITY_MINIMAP) && !SerializePut(Out, Entity.GetMiniMapDisplay()))
        return false;
    return true;
}

bool GetEntityState(cWireReader& In, sEntityState& State)
{
    // Reset first so that a reused State carries no parts or fault name from an earlier block.
    State.Complete = 0;
    State.pNonFinite = nullptr;
    if (!In.Get(State.Flags))
        return false;
    // Each part in bit order; the first that cannot be read whole, or that
    // holds a number that is not finite, ends the block.
    auto Part = [&](Uint8 Bit, const char* pName, auto&& Read)
    {
        // A part whose bit is clear counts as success and reads nothing.
        if (!(State.Flags & Bit))
            return true;
        if (!Read())
            return false;
        // m_Finite never resets, so once any float on this reader was non-finite, the next present
        // part is named and the block ends.
        if (!In.IsFinite())
        {
            State.pNonFinite = pName;
            return false;
        }
        // A bit is added to Complete only after its part was read and found finite, so Complete is
        // always a subset of Flags.
        State.Complete |= Bit;
        return true;
    };
    // The order of this && chain fixes the wire order of the parts; the first part that returns
    // false stops the rest.
    return Part(ENTITY_POSITION, "position", [&] { return In.Get(State.Position); }) &&
           Part(ENTITY_ANIMATION, "animation",
                [&]
                {
                    if (!In.Get(State.AnimName))
                        return false;
                    // The times may be missing: they read as 0 and the name
                    // still sets the animation.
                    State.AnimLength = State.AnimElapsed = 0.0f;
                    // Each time is read only while bytes remain, so a block that ends right after
                    // the name still sets the animation.
                    if (In.GetLength() > 0)
                        In.Get(State.AnimLength);
                    if (In.GetLength() > 0)
                        In.Get(State.AnimElapsed);
                    return true;
                }) &&
           Part(ENTITY_BOUNDS, "box", [&] { return In.Get(State.Bounds); }) &&
           Part(ENTITY_HEALTH, "health", [&] { return In.Get(State.Health); }) &&
           Part(ENTITY_SCALE, "scale", [&] { return In.Get(State.Scale); }) &&
           Part(ENTITY_COLOUR, "colour", [&] { return In.Get(State.Colour); }) &&
           Part(ENTITY_MINIMAP, "mini-map display", [&] { return In.Get(State.MiniMap); });
}

void ApplyEntityState(cEntity& Entity, const sEntityState& State, Uint8 Parts, cAnimList* pAnims)
{
    // Only parts both requested and complete are applied. For example, Parts POSITION|HEALTH with
    // Complete POSITION applies only the position.
    const Uint8 Bits = Parts & State.Complete;
    if (Bits & ENTITY_POSITION)
        Entity.GetPosition() = State.Position;
    if (Bits & ENTITY_ANIMATION)
    {
        cAnimInstance& Anim = Entity.GetAnimation();
        // pAnims may be null, as in the server; the logging below then stays silent.
        Anim.SetAnim(State.AnimName, pAnims);
        // An empty name is no animation, not a missing one.
        if (pAnims && !Anim.GetAnim() && !State.AnimName.empty())
            g_Logger.LogLine("Unable to find animation \"", State.AnimName, "\"\n");
        // A length of 0, or a missing one, keeps the instance's length. An elapsed time of 0 is
        // still applied, so a block without times restarts the animation.
        if (State.AnimLength > 0.0f)
            Anim.SetLength(State.AnimLength);
        if (State.AnimElapsed >= 0.0f)
            Anim.SetElapsed(State.AnimElapsed);
    }
    if (Bits & ENTITY_BOUNDS)
        Entity.GetBinding() = State.Bounds;
    if (Bits & ENTITY_HEALTH)
        Entity.GetHealth() = State.Health;
    if (Bits & ENTITY_SCALE)
        Entity.GetScale() = State.Scale;
    if (Bits & ENTITY_COLOUR)
        Entity.GetColour() = State.Colour;
    if (Bits & ENTITY_MINIMAP)
        Entity.GetMiniMapDisplay() = State.MiniMap;
}

// ---------------------------------------------------------------------------
// Messages

bool PutInitToServer(cSerializer& Out)
{
    // The version word goes first; a server compares it with NETWORK_GUID.
    return Out.Put(NETWORK_GUID);
}

bool GetInitToServer(cWireReader& In, Sint32& Guid)
{
    return In.Get(Guid);
}

bool PutInitToClient(cSerializer& Out, Sint16 Slots, Sint16 Player, float GameSpeed, Sint16 Teams)
{
    return Out.Put(Slots) && Out.Put(Player) && Out.Put(GameSpeed) && Out.Put(Teams);
}

bool GetInitToClient(cWireReader& In, Sint16& Slots, Sint16& Player, float& GameSpeed, Sint16& Teams)
{
    return In.Get(Slots) && In.Get(Player) && In.Get(GameSpeed) && In.Get(Teams);
}

bool PutPing(cSerializer& Out, Uint32 Value)
{
    return Out.Put(Value);
}

// Only two kinds of message pass. A ping of exactly 4 bytes passes, but one of 5 does not. A mouse
// request passes only when its first byte is MOUSE_MOTION, so press and release stay on TCP.
bool ClientSendsByUDP(short Header, const char* pPayload, size_t Length)
{
    // A ping is its one Uint32 and nothing more: a larger one would only
    // fill the receiver's queue.
    if (Header == Msg_Ping)
        return Length == sizeof(Uint32);
    // Length > 0 is checked before pPayload[0] is read.
    return Header == Msg_MouseRequest && Length > 0 && static_cast<Uint8>(pPayload[0]) == MOUSE_MOTION;
}

bool GetPing(cWireReader& In, Uint32& Value)
{
    return In.Get(Value);
}

bool PutConnectError(cSerializer& Out, Uint8 Reason)
{
    return Out.Put(Reason);
}

bool GetConnectError(cWireReader& In, Uint8& Reason)
{
    return In.Get(Reason);
}

bool PutKick(cSerializer& Out, const std::string& Reason)
{
    return Out.Put(Reason);
}

bool GetKick(cWireReader& In, std::string& Reason)
{
    return In.Get(Reason);
}

bool PutProfileToServer(cSerializer& Out, const std::string& Name)
{
    return Out.Put(Name);
}

bool GetProfileToServer(cWireReader& In, std::string& Name)
{
    return In.Get(Name);
}

bool PutProfileToClient(cSerializer& Out, Sint16 Player, const std::string& Name)
{
    return Out.Put(Player) && Out.Put(Name);
}

bool GetProfileToClient(cWireReader& In, Sint16& Player, std::string& Name)
{
    return In.Get(Player) && In.Get(Name);
}

bool PutAddEntity(cSerializer& Out, Uint32 ID, Uint8 Type, Sint32 Player, const cEntity& Entity, Uint8 Flags,
                  Uint32 Now)
{
    if (!(Out.Put(ID) && Out.Put(Type)))
        return false;
    // The player index is written only for ET_CHAR, and GetAddEntity reads it under the same test.
    if (Type == ET_CHAR && !Out.Put(Player))
        return false;
    // With Flags 0 nothing more is written, so the reader finds no bytes left and sets
    // StateFollows to false.
    return Flags == 0 || PutEntityState(Out, Entity, Flags, Now);
}

bool GetAddEntity(cWireReader& In, Uint32& ID, Uint8& Type, Sint32& Player, bool& StateFollows)
{
    if (!(In.Get(ID) && In.Get(Type)))
        return false;
    if (Type == ET_CHAR && !In.Get(Player))
        return false;
    // Nothing marks the block: whatever remains is one.
    StateFollows = In.GetLength() > 0;
    return true;
}

bool PutEntity(cSerializer& Out, Uint32 ID, const cEntity& Entity, Uint8 Flags, Uint32 Now)
{
    // The ENTITY_BOUNDS bit is also cleared in the flags byte written, so the reader expects no
    // box.
    return Out.Put(ID) && PutEntityState(Out, Entity, static_cast<Uint8>(Flags & ~ENTITY_BOUNDS), Now);
}

bool GetEntity(cWireReader& In, Uint32& ID, sEntityState& State)
{
    return In.Get(ID) && GetEntityState(In, State);
}

bool PutRemoveEntity(cSerializer& Out, Uint32 ID)
{
    return Out.Put(ID);
}

bool GetRemoveEntity(cWireReader& In, Uint32& ID)
{
    return In.Get(ID);
}

bool PutChatToServer(cSerializer& Out, const std::string& Text)
{
    return Out.Put(Text);
}

bool GetChatToServer(cWireReader& In, std::string& Text)
{
    return In.Get(Text);
}

bool PutChatToClient(cSerializer& Out, const std::string& Text, Uint8 Kind)
{
    return Out.Put(Text) && Out.Put(Kind);
}

bool GetChatToClient(cWireReader& In, std::string& Text, Uint8& Kind)
{
    return In.Get(Text) && In.Get(Kind);
}

bool PutCommand(cSerializer& Out, const std::string& Line)
{
    return Out.Put(Line);
}

bool GetCommand(cWireReader& In, std::string& Line)
{
    return In.Get(Line);
}

bool PutMoveRequest(cSerializer& Out, Sint32 Key, bool Pressed)
{
    // The bool goes out as one byte, 1 or 0. The reader takes it as a Uint8, so whatever byte
    // arrives reaches its caller unchanged.
    return Out.Put(Key) && Out.Put(static_cast<Uint8>(Pressed ? 1 : 0));
}

bool GetMoveRequest(cWireReader& In, Sint32& Key, Uint8& Pressed)
{
    return In.Get(Key) && In.Get(Pressed);
}

bool PutMouseRequest(cSerializer& Out, Uint8 Action, Uint8 Buttons, const Point2D& Aim)
{
    return Out.Put(Action) && Out.Put(Buttons) && Out.Put(Aim);
}

bool GetMouseRequest(cWireReader& In, Uint8& Action, Uint8& Buttons, Point2D& Aim)
{
    // The aim's two floats go through Get(float), so a NaN or infinite aim shows up in IsFinite().
    return In.Get(Action) && In.Get(Buttons) && In.Get(Aim);
}

bool PutAddWeapon(cSerializer& Out, const cWeapon& Weapon)
{
    return SerializePut(Out, Weapon);
}

bool GetAddWeapon(cWireReader& In, cWeapon& Weapon)
{
    return In.Get(Weapon);
}

bool PutEquip(cSerializer& Out, Sint16 Player, const std::string& Weapon, Sint16 Ammo)
{
    if (!(Out.Put(Player) && Out.Put(Weapon)))
        return false;
    // The ammunition is written only for a non-empty name, and GetEquip applies the same test to
    // the name it read.
    return Weapon.empty() || Out.Put(Ammo);
}

bool GetEquip(cWireReader& In, Sint16& Player, std::string& Weapon, Sint16& Ammo)
{
    if (!(In.Get(Player) && In.Get(Weapon)))
        return false;
    return Weapon.empty() || In.Get(Ammo);
}

bool PutSelectWeaponToServer(cSerializer& Out, const sSelectedWeapon& Selected)
{
    return SerializePut(Out, Selected);
}

bool GetSelectWeaponToServer(cWireReader& In, sSelectedWeapon& Selected)
{
    return In.Get(Selected);
}

bool PutSelectWeaponToClient(cSerializer& Out, Sint16 Player, const sSelectedWeapon& Selected)
{
    return Out.Put(Player) && SerializePut(Out, Selected);
}

bool GetSelectWeaponToClient(cWireReader& In, Sint16& Player, sSelectedWeapon& Selected)
{
    return In.Get(Player) && In.Get(Selected);
}

bool PutStats(cSerializer& Out, Sint16 Player, Sint32 Score, Sint32 Deaths)
{
    return Out.Put(Player) && Out.Put(Score) && Out.Put(Deaths);
}

bool GetStats(cWireReader& In, Sint16& Player, Sint32& Score, Sint32& Deaths)
{
    return In.Get(Player) && In.Get(Score) && In.Get(Deaths);
}

bool PutResource(cSerializer& Out, const sResource& Resource)
{
    return SerializePut(Out, Resource);
}

bool GetResource(cWireReader& In, sResource& Resource)
{
    return In.Get(Resource);
}

bool PutMap(cSerializer& Out, const sLevelData& Level)
{
    return SerializePut(Out, Level);
}

bool GetMap(cWireReader& In, sLevelData& Level)
{
    return In.Get(Level);
}

bool PutPlaySnd(cSerializer& Out, const sPlaySound& Sound)
{
    return SerializePut(Out, Sound);
}

bool GetPlaySnd(cWireReader& In, sPlaySound& Sound)
{
    return In.Get(Sound);
}

bool PutJoinTeamToServer(cSerializer& Out, Sint16 Team)
{
    return Out.Put(Team);
}

bool GetJoinTeamToServer(cWireReader& In, Sint16& Team)
{
    return In.Get(Team);
}

bool PutJoinTeamToClient(cSerializer& Out, Sint16 Player, Sint16 Team)
{
    return Out.Put(Player) && Out.Put(Team);
}

bool GetJoinTeamToClient(cWireReader& In, Sint16& Player, Sint16& Team)
{
    return In.Get(Player) && In.Get(Team);
}

bool PutSpectateToServer(cSerializer& Out, bool Next, const std::string& Level)
{
    // SPECTATE_BROWSE goes out as the Sint16 first value, then next or previous, then the level
    // shown now.
    return Out.Put(SPECTATE_BROWSE) && Out.Put(Next) && Out.Put(Level);
}

bool GetSpectateToServer(cWireReader& In, Sint16& Value, bool& Next, std::string& Level)
{
    if (!(In.Get(Value) && In.Get(Next)))
        return false;
    // A value of 0 or more reads no level and leaves Level as it was; a negative value such as
    // SPECTATE_BROWSE reads the name.
    return Value >= 0 || In.Get(Level);
}

bool PutSpectateToClient(cSerializer& Out, const std::string& Level)
{
    return Out.Put(SPECTATE_SHOW_LEVEL) && Out.Put(Level);
}

bool GetSpectateToClient(cWireReader& In, Uint8& Mode, std::string& Level)
{
    if (!In.Get(Mode))
        return false;
    // Any other mode returns true with Level untouched, so the caller can report it.
    return Mode != SPECTATE_SHOW_LEVEL || In.Get(Level);
}
