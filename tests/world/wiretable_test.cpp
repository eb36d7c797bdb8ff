// Every builder and reader of Protocol.h held to the wire list of
// WireFormat.h: what a builder writes is walked field by field along the
// list's layout and must end exactly at its last byte, and the reader must
// take those bytes whole and refuse them one byte short. A payload or
// record in the list without a codec here fails, so the list and the code
// cannot drift apart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Protocol.h"

namespace
{
// One field of a layout word "name:kind?condition". With no "?" part, the field is always read.
struct sField
{
    std::string Name;
    std::string Kind;
    std::string CondField;  // empty: always there
    char CondOp = 0;        // '=' equals CondValue, '<' negative, 'n' a text not empty, 'r' bytes remain
    long long CondValue = 0;
};

// Splits the layout on white space. For example, "p:i32?t=1" gives name p, kind i32 and condition
// t '=' 1; "a:i16?n" gives condition field n with op 'n'; "s:state?rest" gives op 'r'. A word
// without a colon becomes both name and kind, because npos + 1 wraps to 0.
std::vector<sField> ParseFields(const std::string& Text)
{
    std::vector<sField> Fields;
    std::istringstream In(Text);
    std::string Word;
    while (In >> Word)
    {
        sField f;
        const size_t Colon = Word.find(':');
        f.Name = Word.substr(0, Colon);
        std::string Kind = Word.substr(Colon + 1);
        const size_t Ask = Kind.find('?');
        if (Ask != std::string::npos)
        {
            const std::string Cond = Kind.substr(Ask + 1);
            Kind.resize(Ask);
            const size_t Op = Cond.find_first_of("=<");
            if (Cond == "rest")
                f.CondOp = 'r';
            else if (Op == std::string::npos)
                f.CondField = Cond, f.CondOp = 'n';
            else
            {
                f.CondField = Cond.substr(0, Op);
                f.CondOp = Cond[Op];
                // A '<' condition also parses its number here, but the walker only ever compares
                // it against zero.
                f.CondValue = std::atoll(Cond.c_str() + Op + 1);
            }
        }
        f.Kind = Kind;
        Fields.push_back(f);
    }
    return Fields;
}

// Expands the TV_WIRE_RECORDS list into a map from record name to layout text. A name listed twice
// keeps its last layout.
std::map<std::string, std::string> Records()
{
    std::map<std::string, std::string> r;
#define TV_RECORD(Name, Fields) r[#Name] = Fields;
    TV_WIRE_RECORDS(TV_RECORD)
#undef TV_RECORD
    return r;
}

// Walks bytes along a layout of the wire list; false when they do not fit.
class cWalker
{
public:
    cWalker(const char* pData, size_t Length) : m_p(reinterpret_cast<const unsigned char*>(pData)), m_Left(Length) {}

    size_t Left() const { return m_Left; }

    // Reads each field in order. Ints holds the values read so far by name, and Named whether each
    // is non-zero (for a text, whether its length is non-zero), so later conditions can test
    // earlier fields. A condition on a field that was skipped or not yet read is false. Nested
    // records call this again with fresh maps, so they cannot see the outer fields. Whether bytes
    // remain at the end is left to the caller.
    bool Fields(const std::string& Layout)
    {
        std::map<std::string, long long> Ints;
        std::map<std::string, bool> Named;
        for (const sField& f : ParseFields(Layout))
        {
            bool Present = true;
            switch (f.CondOp)
            {
            case '=':
                Present = Ints.count(f.CondField) && Ints[f.CondField] == f.CondValue;
                break;
            case '<':
                Present = Ints.count(f.CondField) && Ints[f.CondField] < 0;
                break;
            case 'n':
                Present = Named.count(f.CondField) && Named[f.CondField];
                break;
            case 'r':
                // A field with "?rest" is present only while any byte is left, which lets a layout
                // end in an optional block.
                Present = m_Left > 0;
                break;
            }
            if (!Present)
                continue;
            long long Value = 0;
            if (!Kind(f.Kind, Value))
                return false;
            // Only fields actually read get an entry, so a skipped field never satisfies a
            // condition.
            Ints[f.Name] = Value;
            Named[f.Name] = Value != 0;
        }
        return true;
    }

private:
    // Reads one field; Value is an integer's value or a text's length.
    bool Kind(const std::string& Kind, long long& Value)
    {
        // Fixed widths in bytes. point and rect are 8 bytes and are read as one raw 64-bit value,
        // which only serves to skip them.
        static const std::map<std::string, size_t> Sizes = {{"u8", 1},  {"bool", 1},  {"i16", 2},
                                                            {"u16", 2}, {"i32", 4},   {"u32", 4},
                                                            {"f32", 4}, {"point", 8}, {"rect", 8}};
        const auto Size = Sizes.find(Kind);
        if (Size != Sizes.end())
        {
            if (m_Left < Size->second)
                return false;
            unsigned long long u = 0;
            // Bytes are assembled big-endian: 0xFF 0xFF gives 0xFFFF, which as i16 is -1.
            for (size_t i = 0; i < Size->second; ++i)
                u = (u << 8) | m_p[i];
            if (Kind == "i16")
                Value = static_cast<Sint16>(u);
            else if (Kind == "i32")
                Value = static_cast<Sint32>(u);
            else
                Value = static_cast<long long>(u);
            Skip(Size->second);
            return true;
        }
        // A text is a 2-byte big-endian length followed by that many bytes. For example, {0, 1,
        // 'x'} is length 1. The length becomes Value, so "?name" tests for a non-empty text.
        if (Kind == "str")
        {
            if (m_Left < 2)
                return false;
            Value = (m_p[0] << 8) | m_p[1];
            Skip(2);
            if (m_Left < static_cast<size_t>(Value))
                return false;
            Skip(static_cast<size_t>(Value));
            return true;
        }
        // A state block is one byte of bits. For each part of TV_WIRE_STATE_PARTS whose bit is
        // set, that part's kind is read in list order. Once a read fails, Ok stays false and no
        // further parts are read.
        if (Kind == "state")
        {
            if (m_Left < 1)
                return false;
            const unsigned Bits = m_p[0];
            Skip(1);
            bool Ok = true;
#define TV_PART(Bit, Name, PartKind)                                                                                   \
    if (Ok && (Bits & Bit))                                                                                            \
    {                                                                                                                  \
        long long Ignored;                                                                                             \
        Ok = this->Kind(#PartKind, Ignored);                                                                           \
    }
            TV_WIRE_STATE_PARTS(TV_PART)
#undef TV_PART
            return Ok;
        }
        // Any other kind is taken as a record name and walked by its own layout. The record list
        // is rebuilt on every such lookup.
        const auto Records = ::Records();
        const auto Record = Records.find(Kind);
        if (Record == Records.end())
        {
            // An unknown kind fails the running test here, besides ending the walk.
            ADD_FAILURE() << "the wire list names an unknown kind \"" << Kind << "\"";
            return false;
        }
        return Fields(Record->second);
    }

    // Every caller checks m_Left first, so the count cannot wrap.
    void Skip(size_t n)
    {
        m_p += n;
        m_Left -= n;
    }

    const unsigned char* m_p;
    size_t m_Left;
};

// Bytes fit only if the layout reads them and nothing is left. Extra bytes mean the builder wrote
// more than the list describes.
bool FitsLayout(const cSerializer& Bytes, const std::string& Layout)
{
    cWalker w(Bytes.Peek(), Bytes.GetLength());
    return w.Fields(Layout) && w.Left() == 0;
}

using Writer = std::function<bool(cSerializer&)>;
using Reader = std::function<bool(cWireReader&)>;

// One codec: builders with values that take every branch of the layout,
// and the reader of what they write.
struct sCodec
{
    // Each writer is one sample. Read is run on the bytes of every sample.
    std::vector<Writer> Writers;
    Reader Read;
};

// A reader of a payload reader's signature, with targets of its own.
template <typename... T>
Reader ReadWith(bool (*Get)(cWireReader&, T&...))
{
    // Default-constructs fresh targets of the types named by Get's signature on each call and
    // passes them through. The values read are dropped; only success counts.
    return [Get](cWireReader& r)
    {
        std::tuple<T...> Targets;
        return std::apply([&](T&... t) { return Get(r, t...); }, Targets);
    };
}

// Enough text room for every sample.
constexpr size_t TEXT_CAP = 256;

class WireTable : public ::testing::Test
{
protected:
    // Gives the map manager one level, "L1", so the Position record sample can point at its front.
    WireTable() { Maps.GetLevels().emplace_back("L1"); }

    // Every part of the state block set.
    static cEntity Entity()
    {
        cEntity e;
        e.GetPosition() = sPosition(1.0f, 2.0f, nullptr);
        e.GetAnimation().SetAnim("run", nullptr);
        e.GetAnimation().SetTime(100.0f, 25.0f);
        e.SetSize(4, 6);
        e.GetHealth() = sHealth(100.0f, 50.0f, 0.5f);
        e.GetScale() = Point2D(1.0f, 0.5f);
        e.GetMiniMapDisplay().Colour = GL_Colour(0.0f, 1.0f, 0.0f, 1.0f);
        return e;
    }

    static cWeapon Weapon() { return cWeapon(WEAPON_RIFLE, "gun", "w:fire", "gun_anim", 500, 30); }

    static sPlaySound Sound()
    {
        sPlaySound s;
        s.SoundFile = "boom.wav";
        s.x = 3.0f;
        s.Volume = 200;
        return s;
    }

    // Keyed "<Name> <Direction>" as in the list.
    std::map<std::string, sCodec> Payloads()
    {
        // Each writer captures its own copy of Ent, so the writers stay usable after this function
        // returns.
        const cEntity Ent = Entity();
        std::map<std::string, sCodec> m;
        // Keys must match the "Name Direction" string built from the payload list in the test
        // below.
        m["Init TO_SERVER"] = {{[](cSerializer& s) { return PutInitToServer(s); }}, ReadWith(GetInitToServer)};
        m["Init TO_CLIENT"] = {{[](cSerializer& s) { return PutInitToClient(s, 8, 2, 1.5f, 2); }},
                               ReadWith(GetInitToClient)};
        // The chained assignment gives both directions the same codec.
        m["Ping TO_SERVER"] =
            m["Ping TO_CLIENT"] = {{[](cSerializer& s) { return PutPing(s, 77); }}, ReadWith(GetPing)};
        m["ConnectError TO_CLIENT"] = {{[](cSerializer& s) { return PutConnectError(s, CONNECT_ERROR_FULL); }},
                                       ReadWith(GetConnectError)};
        // Empty payloads: nothing is written and nothing is read, so CheckCodec skips the
        // one-byte-short check for them.
        m["Connected TO_CLIENT"] =
            m["Join TO_SERVER"] = {{[](cSerializer&) { return true; }}, [](cWireReader&) { return true; }};
        m["Kick TO_CLIENT"] = {{[](cSerializer& s) { return PutKick(s, "flooding"); }}, ReadWith(GetKick)};
        m["Profile TO_SERVER"] = {{[](cSerializer& s) { return PutProfileToServer(s, "ann"); }},
                                  ReadWith(GetProfileToServer)};
        m["Profile TO_CLIENT"] = {{[](cSerializer& s) { return PutProfileToClient(s, 3, "ann"); }},
                                  ReadWith(GetProfileToClient)};
        // Each branch: plain or character, with or without a state block.
        m["AddEntity TO_CLIENT"] = {
            {[Ent](cSerializer& s) { return PutAddEntity(s, 7, ET_ENTITY, 3, Ent, 0); },
             [Ent](cSerializer& s) { return PutAddEntity(s, 8, ET_ENTITY, 3, Ent, ENTITY_HEALTH); },
             [Ent](cSerializer& s) { return PutAddEntity(s, 9, ET_CHAR, 3, Ent, 0); },
             [Ent](cSerializer& s) { return PutAddEntity(s, 10, ET_CHAR, 3, Ent, ENTITY_EVERYTHING); }},
            [](cWireReader& r)
            {
                Uint32 ID;
                Uint8 Type;
                Sint32 Player;
                bool Follows;
                sEntityState State;
                // The flag read by GetAddEntity decides whether a state block follows. This
                // mirrors the samples with mask 0 and those with health or every part set.
                return GetAddEntity(r, ID, Type, Player, Follows) && (!Follows || GetEntityState(r, State));
            }};
        // Two state shapes, every part set and position only, walk different parts of the state
        // block.
        m["Entity TO_CLIENT"] = {{[Ent](cSerializer& s) { return PutEntity(s, 9, Ent, ENTITY_EVERYTHING); },
                                  [Ent](cSerializer& s) { return PutEntity(s, 9, Ent, ENTITY_POSITION); }},
                                 ReadWith(GetEntity)};
        m["RemoveEntity TO_CLIENT"] = {{[](cSerializer& s) { return PutRemoveEntity(s, 5); }},
                                       ReadWith(GetRemoveEntity)};
        m["Chat TO_SERVER"] = {{[](cSerializer& s) { return PutChatToServer(s, "hi"); }}, ReadWith(GetChatToServer)};
        m["Chat TO_CLIENT"] = {{[](cSerializer& s) { return PutChatToClient(s, "hi", CHAT_BOARD); }},
                               ReadWith(GetChatToClient)};
        m["Command TO_SERVER"] = {{[](cSerializer& s) { return PutCommand(s, "/kick 1"); }}, ReadWith(GetCommand)};
        m["MoveRequest TO_SERVER"] = {{[](cSerializer& s) { return PutMoveRequest(s, KEY_UP, true); }},
                                      ReadWith(GetMoveRequest)};
        m["MouseRequest TO_SERVER"] = {
            {[](cSerializer& s) { return PutMouseRequest(s, MOUSE_MOTION, MOUSE_BUTTON_LEFT, Point2D(3, -4)); }},
            ReadWith(GetMouseRequest)};
        m["AddWeapon TO_CLIENT"] = {{[](cSerializer& s) { return PutAddWeapon(s, Weapon()); }},
                                    [](cWireReader& r)
                                    {
                                        // The target is a weapon built like the sample, which
                                        // GetAddWeapon then fills.
                                        cWeapon w = Weapon();
                                        return GetAddWeapon(r, w);
                                    }};
        // The empty name makes the list's condition on that text false, so fields guarded by it
        // are left out.
        m["Equip TO_CLIENT"] = {{[](cSerializer& s) { return PutEquip(s, 2, "gun", 12); },
                                 [](cSerializer& s) { return PutEquip(s, 2, "", 12); }},
                                ReadWith(GetEquip)};
        m["SelectWeapon TO_SERVER"] = {
            {[](cSerializer& s) { return PutSelectWeaponToServer(s, sSelectedWeapon(WEAPON_SHOTGUN, 1)); }},
            ReadWith(GetSelectWeaponToServer)};
        m["SelectWeapon TO_CLIENT"] = {
            {[](cSerializer& s) { return PutSelectWeaponToClient(s, 4, sSelectedWeapon(WEAPON_SHOTGUN, 1)); }},
            ReadWith(GetSelectWeaponToClient)};
        m["Stats TO_CLIENT"] = {{[](cSerializer& s) { return PutStats(s, 1, 10, -2); }}, ReadWith(GetStats)};
        m["Resource TO_CLIENT"] = {{[](cSerializer& s) {
                                       return PutResource(s, sResource{RESOURCE_MAP, "a.tvl"});
                                   }},
                                   ReadWith(GetResource)};
        m["Map TO_CLIENT"] = {{[](cSerializer& s) {
                                  return PutMap(s, sLevelData{"L1", "sky.png", "m.ogg"});
                              }},
                              ReadWith(GetMap)};
        m["PlaySnd TO_CLIENT"] = {{[](cSerializer& s) { return PutPlaySnd(s, Sound()); }}, ReadWith(GetPlaySnd)};
        m["JoinTeam TO_SERVER"] = {{[](cSerializer& s) { return PutJoinTeamToServer(s, JOIN_TEAM_SPECTATE); }},
                                   ReadWith(GetJoinTeamToServer)};
        m["JoinTeam TO_CLIENT"] = {{[](cSerializer& s) { return PutJoinTeamToClient(s, 1, 0); }},
                                   ReadWith(GetJoinTeamToClient)};
        // Browsing (a level name follows) and a plain value (none does).
        m["Spectate TO_SERVER"] = {{[](cSerializer& s) { return PutSpectateToServer(s, true, "L1"); },
                                    [](cSerializer& s) { return s.Put(Sint16(3)) && s.Put(false); }},
                                   ReadWith(GetSpectateToServer)};
        m["Spectate TO_CLIENT"] = {{[](cSerializer& s) { return PutSpectateToClient(s, "L1"); }},
                                   ReadWith(GetSpectateToClient)};
        return m;
    }

    // Keyed by the list's record name.
    std::map<std::string, sCodec> RecordCodecs()
    {
        std::map<std::string, sCodec> m;
        // Wraps one record value into a codec. The writer puts the value; the reader reads into a
        // copy of the same sample.
        const auto Codec = [](auto Value)
        {
            using T = decltype(Value);
            return sCodec{{[Value](cSerializer& s) { return SerializePut(s, Value); }},
                          [Value](cWireReader& r)
                          {
                              T v = Value;
                              return r.Get(v);
                          }};
        };
        m["Colour"] = Codec(GL_Colour(0.25f, 0.5f, 0.75f, 1.0f));
        // Unlike the entity sample, this position points at the fixture's level, so Maps must
        // outlive the codec.
        m["Position"] = Codec(sPosition(1.0f, 2.0f, &Maps.GetLevels().front()));
        m["Resource"] = Codec(sResource{RESOURCE_MAP, "a.tvl"});
        m["LevelData"] = Codec(sLevelData{"L1", "sky.png", "m.ogg"});
        m["Health"] = Codec(sHealth(100.0f, 50.0f, 0.5f));
        // The value-initialised struct is enough to compare its field layout.
        m["ColourStruct"] = Codec(sColourStruct());
        m["PlaySound"] = Codec(Sound());
        m["Weapon"] = Codec(Weapon());
        m["SelectedWeapon"] = Codec(sSelectedWeapon(WEAPON_PISTOL, 2));
        sMiniMapDisplay MiniMap;
        MiniMap.Colour = GL_Colour(0.0f, 1.0f, 0.0f, 1.0f);
        m["MiniMap"] = Codec(MiniMap);
        return m;
    }

    cMapManager Maps;
};

// Checks one codec against one layout of the list.
void CheckCodec(const sCodec& Codec, const std::string& Layout)
{
    // Every codec needs at least one sample; this assertion leaves only this check.
    ASSERT_FALSE(Codec.Writers.empty());
    for (size_t i = 0; i < Codec.Writers.size(); ++i)
    {
        SCOPED_TRACE("sample " + std::to_string(i));
        cSerializer Bytes;
        // If a builder fails, the rest of this codec's check is abandoned.
        ASSERT_TRUE(Codec.Writers[i](Bytes));
        EXPECT_TRUE(FitsLayout(Bytes, Layout)) << "the builder's bytes do not follow \"" << Layout << "\"";

        // The reader works on a copy, so Bytes stays intact for the one-byte-short case.
        cSerializer Whole = Bytes;
        cWireReader In(Whole, TEXT_CAP);
        EXPECT_TRUE(Codec.Read(In)) << "the reader refuses the builder's bytes";
        // A reader that takes fewer bytes than the builder wrote fails here.
        EXPECT_EQ(In.GetLength(), 0u) << "the reader leaves bytes over";

        // An empty payload has no one-byte-short form.
        if (Bytes.GetLength() == 0)
            continue;
        cSerializer Short;
        // Copies every byte but the last.
        Short.PutRaw(Bytes.Peek(), static_cast<int>(Bytes.GetLength() - 1));
        cWireReader ShortIn(Short, TEXT_CAP);
        // The reader must refuse the cut bytes, which shows it checks lengths instead of reading
        // past the end.
        EXPECT_FALSE(Codec.Read(ShortIn)) << "the reader takes the bytes one short";
    }
}

// Each payload of TV_WIRE_PAYLOADS is checked against the codec with its key, unless it is in
// Elsewhere. Each checked codec is erased, so any codec left at the end has no payload in the
// list.
TEST_F(WireTable, EveryPayloadsBuilderAndReaderFollowTheList)
{
    // The server information travels only between the server program and
    // the client's server browser, which write and read it themselves.
    const std::set<std::string> Elsewhere = {"UpdateServer TO_SERVER", "Refresh TO_SERVER", "Refresh TO_CLIENT"};
    // A working copy, which shrinks as payloads are matched.
    auto Codecs = Payloads();
    size_t Listed = 0;
#define TV_PAYLOAD(Name, Direction, Fields)                                                                            \
    {                                                                                                                  \
        const std::string Key = #Name " " #Direction;                                                                  \
        SCOPED_TRACE(Key);                                                                                             \
        ++Listed;                                                                                                      \
        if (!Elsewhere.count(Key))                                                                                     \
        {                                                                                                              \
            const auto It = Codecs.find(Key);                                                                          \
            if (It == Codecs.end())                                                                                    \
                ADD_FAILURE() << "no codec checked for this payload of the list";                                      \
            else                                                                                                       \
            {                                                                                                          \
                CheckCodec(It->second, Fields);                                                                        \
                Codecs.erase(It);                                                                                      \
            }                                                                                                          \
        }                                                                                                              \
    }
    TV_WIRE_PAYLOADS(TV_PAYLOAD)
#undef TV_PAYLOAD
    EXPECT_EQ(Listed, Payloads().size() + Elsewhere.size());
    for (const auto& Left : Codecs)
        ADD_FAILURE() << "codec \"" << Left.first << "\" has no payload in the list";
}

// Walks the records in name order. Records() has already merged duplicate names, so a doubled
// record is not reported here.
TEST_F(WireTable, EveryRecordsEncoderFollowsTheList)
{
    // The animation travels only inside the state block (checked with the
    // entity payloads); the server information as above.
    const std::set<std::string> Elsewhere = {"Animation", "ServerInfo"};
    // Matched codecs are erased, so any left over has no record in the list.
    auto Codecs = RecordCodecs();
    for (const auto& Record : Records())
    {
        SCOPED_TRACE(Record.first);
        if (Elsewhere.count(Record.first))
            continue;
        const auto It = Codecs.find(Record.first);
        if (It == Codecs.end())
        {
            ADD_FAILURE() << "no codec checked for this record of the list";
            continue;
        }
        CheckCodec(It->second, Record.second);
        Codecs.erase(It);
    }
    for (const auto& Left : Codecs)
        ADD_FAILURE() << "codec \"" << Left.first << "\" has no record in the list";
}

// The walker itself: a layout with every kind of condition, against bytes
// written by hand.
TEST(WireLayout, ConditionsDecideWhichFieldsAreThere)
{
    // For example, {0, 0, 0, 0xFF, 0xFF, 0, 1, 'L'} reads t = 0, skips p, reads n as an empty
    // text, skips a, reads v = -1, reads l as the 1-byte "L", and skips s since no bytes remain.
    // In the last case, n = "x" brings a, which takes the bytes 0, 5 and leaves nothing for v.
    const std::string Layout = "t:u8 p:i32?t=1 n:str a:i16?n v:i16 l:str?v<0 s:state?rest";
    const struct
    {
        std::vector<unsigned char> Bytes;
        bool Fits;
    } Cases[] = {
        {{0, 0, 0, 0, 5}, true},                                            // t=0, "", v=5
        {{1, 0, 0, 0, 9, 0, 0, 0, 5}, true},                                // t=1 brings p
        {{0, 0, 1, 'x', 0, 2, 0, 5}, true},                                 // a text brings a
        {{0, 0, 0, 0xFF, 0xFF, 0, 1, 'L'}, true},                           // v<0 brings l
        {{0, 0, 0, 0, 5, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},  // health after all
        {{0, 0, 0, 0, 5, 0x10, 0, 0}, false},                               // cut inside the state
        {{1, 0, 0, 0, 5}, false},                                           // p missing
        {{0, 0, 1, 'x', 0, 5}, false},                                      // a missing: v is cut
    };
    // Each case is written as raw bytes, with no codec involved, so only the walker's reading is
    // tested.
    for (const auto& c : Cases)
    {
        cSerializer s;
        s.PutRaw(reinterpret_cast<const char*>(c.Bytes.data()), static_cast<int>(c.Bytes.size()));
        EXPECT_EQ(FitsLayout(s, Layout), c.Fits) << "case of " << c.Bytes.size() << " bytes";
    }
}

}  // namespace
