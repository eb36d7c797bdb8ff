"""The raw client's codec against bytes written out by hand from the protocol tables."""

import unittest

from tavwire import (
    Animation, ColourStruct, Colour, DecodeError, ENTITY_EVERYTHING, ENTITY_MOST, ET_CHAR, ET_ENTITY,
    EntityState, FrameReader, Health, LevelData, MiniMap, Msg, NETWORK_GUID, PlaySound, Position,
    Reader, Resource, SelectedWeapon, ServerInfo, TO_CLIENT, TO_SERVER, Weapon, Writer, decode,
    decode_datagram, encode, encode_frame)


def h(text):
    return bytes.fromhex(text)


# The server-information record of the worked example: "Game Server", 8 slots,
# 2 players, port 31337, map "default".
GAME_SERVER = ServerInfo("Game Server", "127.0.0.1", 8, 2, 31337, "default")
GAME_SERVER_HEX = ("000B 47616D6520536572766572 0009 3132372E302E302E31"
                   "00000008 00000002 7A69 0007 64656661756C74")

ONE, HALF, MINUS_ONE, TWO, MINUS_TWO = "0000803F", "0000003F", "000080BF", "00000040", "000000C0"
HUNDRED, FIFTY, ZERO = "0000C842", "00004842", "00000000"

# A state block with every part: position (all zero, no level), animation
# "run" of 100 ms, box (-1, 2, 3, 4), zero health, scale (1, 0.5), timed
# colour, mini-map entry; each in bit order after the flag byte FF.
EVERYTHING = EntityState(
    position=Position(),
    animation=Animation("run", 100.0, 0.0),
    bounds=(-1, 2, 3, 4),
    health=Health(),
    scale=(1.0, 0.5),
    colour=ColourStruct(255, 0, 0, 255, 1000, 0, 0, 255, 128, 0),
    minimap=MiniMap(2, Colour(0.0, 1.0, 0.0, 1.0)),
    unused_bits=2)
EVERYTHING_HEX = ("FF"
                  + ZERO * 8 + "0000" + "00"
                  + "0003 72756E" + HUNDRED + ZERO
                  + "FFFF 0002 0003 0004"
                  + ZERO * 3
                  + ONE + HALF
                  + "FF0000FF 000003E8 0000FF80 00000000"
                  + "02" + ZERO + ONE + ZERO + ONE)

# Every message of the protocol in each direction it travels:
# (message, direction, fields, payload in hex).
MESSAGES = [
    (Msg.Init, TO_SERVER, {}, "31337008"),
    (Msg.Init, TO_CLIENT, dict(slots=8, player=2, game_speed=1.0, teams=2), "0008 0002" + ONE + "0002"),
    (Msg.Ping, TO_CLIENT, dict(value=0x01020304), "01020304"),
    (Msg.Ping, TO_SERVER, dict(value=0xFFFFFFFF), "FFFFFFFF"),
    (Msg.ConnectError, TO_CLIENT, dict(reason=2), "02"),
    (Msg.Connected, TO_CLIENT, {}, ""),
    (Msg.Kick, TO_CLIENT, dict(reason=""), "0000"),
    (Msg.Kick, TO_CLIENT, dict(reason="ab"), "0002 6162"),
    (Msg.Join, TO_SERVER, {}, ""),
    (Msg.Profile, TO_SERVER, dict(name="Bob"), "0003 426F62"),
    (Msg.Profile, TO_CLIENT, dict(player=1, name="Bob"), "0001 0003 426F62"),
    (Msg.AddEntity, TO_CLIENT, dict(id=7, type=ET_ENTITY), "00000007 00"),
    (Msg.AddEntity, TO_CLIENT, dict(id=0x0102, type=ET_CHAR, player=3, state=EntityState(health=Health(100.0, 50.0, 0.5))),
     "00000102 01 00000003 10" + HUNDRED + FIFTY + HALF),
    (Msg.Entity, TO_CLIENT,
     dict(id=1, state=EntityState(position=Position(x=1.0, y=-2.0, level="L1", direction=1), health=Health(1.0, 1.0, 0.0))),
     "00000001 11" + ONE + MINUS_TWO + ZERO * 6 + "0002 4C31 01" + ONE + ONE + ZERO),
    (Msg.RemoveEntity, TO_CLIENT, dict(id=0xFFFFFFFF), "FFFFFFFF"),
    (Msg.Chat, TO_SERVER, dict(text="hi"), "0002 6869"),
    (Msg.Chat, TO_CLIENT, dict(text="hi", kind=1), "0002 6869 01"),
    (Msg.Command, TO_SERVER, dict(text="/kick 1"), "0007 2F6B69636B2031"),
    (Msg.MoveRequest, TO_SERVER, dict(key=2, pressed=1), "00000002 01"),
    (Msg.MouseRequest, TO_SERVER, dict(action=2, buttons=5, x=0.5, y=-1.0), "02 05" + HALF + MINUS_ONE),
    (Msg.AddWeapon, TO_CLIENT, dict(weapon=Weapon(1, "gun", "a", 500, -1)), "0001 0003 67756E 0001 61 000001F4 FFFF"),
    (Msg.Equip, TO_CLIENT, dict(player=0, weapon=""), "0000 0000"),
    (Msg.Equip, TO_CLIENT, dict(player=1, weapon="gun", ammo=12), "0001 0003 67756E 000C"),
    (Msg.SelectWeapon, TO_SERVER, dict(selected=SelectedWeapon(2, 1)), "0002 0001"),
    (Msg.SelectWeapon, TO_CLIENT, dict(player=3, selected=SelectedWeapon(4, 0)), "0003 0004 0000"),
    (Msg.Stats, TO_CLIENT, dict(player=1, score=-1, deaths=2), "0001 FFFFFFFF 00000002"),
    (Msg.Resource, TO_CLIENT, dict(resource=Resource(0, "m.lvl")), "00000000 0005 6D2E6C766C"),
    (Msg.Map, TO_CLIENT, dict(level=LevelData("L1", "bg.png", "")), "0002 4C31 0006 62672E706E67 0000"),
    (Msg.PlaySnd, TO_CLIENT, dict(sound=PlaySound("s.wav", 1.0, 2.0, "", 255)), "0005 732E776176" + ONE + TWO + "0000 FF"),
    (Msg.UpdateServer, TO_SERVER, dict(info=GAME_SERVER), GAME_SERVER_HEX),
    (Msg.JoinTeam, TO_SERVER, dict(team=-1), "FFFF"),
    (Msg.JoinTeam, TO_CLIENT, dict(player=2, team=-1), "0002 FFFF"),
    (Msg.Spectate, TO_SERVER, dict(value=-1, next=True, level="L1"), "FFFF 01 0002 4C31"),
    (Msg.Spectate, TO_SERVER, dict(value=0, next=False), "0000 00"),
    (Msg.Spectate, TO_CLIENT, dict(level="L2"), "00 0002 4C32"),
    (Msg.Refresh, TO_SERVER, {}, ""),
    (Msg.Refresh, TO_CLIENT, dict(info=GAME_SERVER), GAME_SERVER_HEX),
]


class MessageLayouts(unittest.TestCase):
    def test_every_message_encodes_to_its_bytes_and_back(self):
        for msg, direction, fields, hex_text in MESSAGES:
            with self.subTest(msg=msg.name, direction=direction, fields=fields):
                payload = encode(msg, direction, **fields)
                self.assertEqual(payload.hex().upper(), h(hex_text).hex().upper())
                decoded = decode(msg, direction, payload)
                for name, value in fields.items():
                    self.assertEqual(getattr(decoded, name), value)
                if msg == Msg.Init and direction == TO_SERVER:
                    self.assertEqual(decoded.guid, NETWORK_GUID)

    def test_every_unreserved_number_has_a_layout_and_reserved_ones_none(self):
        covered = {msg for msg, _, _, _ in MESSAGES}
        reserved = {3, 4, 5, 15, 16, 17, 18, 19, 20, 21}
        self.assertEqual(covered, {m for m in Msg if m not in reserved})
        for number in reserved:
            with self.assertRaises(KeyError):
                decode(number, TO_CLIENT, b"")

    def test_optional_parts_follow_their_condition(self):
        # A plain entity without state bits ends after its type; with bytes
        # after it they are a state block.
        m = decode(Msg.AddEntity, TO_CLIENT, h("00000005 00"))
        self.assertEqual((m.id, m.type, m.player, m.state), (5, ET_ENTITY, None, None))
        m = decode(Msg.AddEntity, TO_CLIENT, h("00000005 00 20" + ONE + HALF))
        self.assertEqual(m.state, EntityState(scale=(1.0, 0.5)))
        # An empty weapon name has no ammunition; a non-negative browse value no level name.
        self.assertIsNone(decode(Msg.Equip, TO_CLIENT, h("0001 0000")).ammo)
        self.assertIsNone(decode(Msg.Spectate, TO_SERVER, h("0003 01")).level)


class Records(unittest.TestCase):
    def test_state_block_with_every_part_in_bit_order(self):
        self.assertEqual(EVERYTHING.flags, ENTITY_EVERYTHING)
        self.assertEqual(EVERYTHING.encode(), h(EVERYTHING_HEX))
        self.assertEqual(EntityState.decode(h(EVERYTHING_HEX)), EVERYTHING)

    def test_flag_words(self):
        self.assertEqual((ENTITY_EVERYTHING, ENTITY_MOST), (255, 191))
        # Bit 2 is unused: a reader skips nothing for it.
        self.assertEqual(EntityState.decode(h("02")), EntityState(unused_bits=2))

    def test_state_block_of_position_and_health_only(self):
        block = h("11" + ZERO * 8 + "0000 00" + ZERO * 3)
        self.assertEqual(EntityState.decode(block), EntityState(position=Position(), health=Health()))

    def test_primitives(self):
        w = (Writer().i32(-2).u16(4096).f32(1.0).string("abc").string("").rect((-1, 2, 3, 4))
             .boolean(True).point((0.5, -1.0)))
        self.assertEqual(w.bytes(), h("FFFFFFFE 1000 0000803F 0003616263 0000 FFFF000200030004 01"
                                      + HALF + MINUS_ONE))
        r = Reader(h("0003 610062 07"))
        self.assertEqual(r.string(), "a")  # a text ends at its first NUL
        self.assertTrue(Reader(h("07")).boolean())  # any non-zero byte is true
        # Texts keep every byte value.
        self.assertEqual(Reader(Writer().string(b"\xff\x01").bytes()).string(), "\xff\x01")


class Malformed(unittest.TestCase):
    def test_short_and_overlong_payloads_are_refused(self):
        cases = [
            (Msg.Init, TO_CLIENT, "0008 0002 0000803F 00"),      # teams cut short
            (Msg.Chat, TO_CLIENT, "000A 6869 01"),              # text count beyond the payload
            (Msg.Entity, TO_CLIENT, "00000001 01" + ZERO * 8),  # position without level name
            (Msg.Stats, TO_CLIENT, "0001 00000000 00000000 00"),  # a byte left over
            (Msg.Connected, TO_CLIENT, "00"),
            (Msg.AddEntity, TO_CLIENT, "00000001 01 0000"),     # character without its player index
        ]
        for msg, direction, hex_text in cases:
            with self.subTest(msg=msg.name, payload=hex_text):
                with self.assertRaises(DecodeError):
                    decode(msg, direction, h(hex_text))

    def test_entity_update_never_carries_the_box(self):
        with self.assertRaises(DecodeError):
            decode(Msg.Entity, TO_CLIENT, h("00000001 08 FFFF000200030004"))
        with self.assertRaises(ValueError):
            encode(Msg.Entity, TO_CLIENT, id=1, state=EntityState(bounds=(0, 0, 1, 1)))

    def test_unknown_field_names_are_refused(self):
        with self.assertRaises(TypeError):
            encode(Msg.Chat, TO_SERVER, txt="hi")


class Frames(unittest.TestCase):
    def test_frame_head(self):
        self.assertEqual(encode_frame(13, b"\x01\x02"), h("0002 000D 0102"))
        self.assertEqual(encode_frame(-3), h("0000 FFFD"))
        self.assertEqual(encode_frame(Msg.UpdateServer, GAME_SERVER.encode())[:4], h("002B 001F"))
        self.assertEqual(len(encode_frame(1, bytes(65535))), 65539)
        with self.assertRaises(ValueError):
            encode_frame(1, bytes(65536))

    def test_stream_is_cut_into_frames_whatever_the_pieces(self):
        stream = encode_frame(13, b"abc") + encode_frame(-1, h("7A69 00000001")) + encode_frame(6)
        expected = [(13, b"abc"), (-1, h("7A69 00000001")), (6, b"")]
        for piece in (1, 3, len(stream)):
            with self.subTest(piece=piece):
                reader, got = FrameReader(), []
                for i in range(0, len(stream), piece):
                    reader.feed(stream[i:i + piece])
                    got += reader.frames()
                self.assertEqual(got, expected)
                self.assertEqual(reader.pending, 0)

    def test_datagrams_the_transport_skips(self):
        self.assertIsNone(decode_datagram(h("000000")))            # shorter than the head
        self.assertIsNone(decode_datagram(h("0003 0001 0102")))    # length beyond the datagram
        self.assertEqual(decode_datagram(h("0001 0022 0102")), (34, b"\x01"))  # extra bytes ignored


if __name__ == "__main__":
    unittest.main()
