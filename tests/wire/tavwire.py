"""Raw-protocol test client for Tavrune, Python standard library only.

Written from the protocol tables, byte by byte, and independent of the C++
codec, so that a fault in one is not mirrored by the other. Server, client and
load tests build on it; import it with tests/wire on sys.path.

Encoding: integers big-endian, floats little-endian IEEE single precision,
a text is a u16 byte count and the bytes (no terminator). Texts are handed
around as `str` holding one character per byte (latin-1), so any byte
sequence round-trips; `bytes` are accepted wherever a text is written.

Frames: u16 payload length, i16 header, payload. Headers 0 and up are
message numbers (`Msg`), negative headers belong to the link (`NetCtl`).

API
- `WireClient(host, port, timeout)`: the connecting side of one link.
  `.connect(timeout)` opens TCP and answers the UDP set-up until the link is
  ready; `.send(msg, payload, udp=False)` one frame (`udp` is the UDP choice:
  by UDP once the link has it, else TCP); `.send_msg(msg, udp=False, **fields)`
  encodes first; `.send_raw(bytes)` writes straight to the TCP stream;
  `.recv(timeout)` the next `Frame` or None; `.expect(msg, timeout, ignore)`
  the first frame of one number; `.pump(0)` reads without returning;
  `.wait_closed(timeout)`; `.close()` (also as a context manager).
  State: `.ready`, `.udp_up`, `.closed`, `.udp_answers`, `.stray_control`.
- `connect_all(clients, timeout)`: many links at once (load tests).
- `join(client, name)` takes a connected client through `Msg_Init`, its
  profile and `Msg_Join` up to `Msg_Connected`; `drain(client, seconds)`
  every frame that arrives meanwhile. The server program itself is started
  by tavserver.py.
- `Frame(header, payload, udp)`, `.decode(direction=TO_CLIENT)`.
- `encode(msg, direction, **fields)` -> payload; `decode(msg, direction,
  payload)` -> namespace of fields. Directions `TO_SERVER`, `TO_CLIENT`.
- Records with `.encode()`, `.decode(bytes)`, `.put(Writer)`, `.get(Reader)`:
  `Colour`, `Position`, `Resource`, `LevelData`, `Health`, `ColourStruct`,
  `PlaySound`, `Weapon`, `SelectedWeapon`, `MiniMap`, `Animation`,
  `ServerInfo` and the entity-state block `EntityState`.
- `encode_frame`, `decode_datagram`, `FrameReader` (TCP stream to frames),
  `Writer`/`Reader` (primitives), `query_server_info(port)` (local-network query).

Typical use::

    with WireClient("127.0.0.1", port).connect() as c:
        c.send_msg(Msg.Init)                      # guid defaults to NETWORK_GUID
        init = c.expect(Msg.Init, timeout=5).decode()
        print(init.slots, init.player, init.game_speed, init.teams)
        c.send_msg(Msg.Chat, text="hello")
        c.send_msg(Msg.MouseRequest, udp=True, action=2, buttons=1, x=3.0, y=-4.0)

Codec alone::

    payload = encode(Msg.Chat, TO_CLIENT, text="hi", kind=1)
    msg = decode(Msg.Chat, TO_CLIENT, payload)    # msg.text == "hi"

Decoding is strict: a short payload or bytes left over raise `DecodeError`,
so a malformed message from the program under test fails the test loudly.
"""

import enum
import errno
import os
import select
import socket
import struct
import time
from dataclasses import dataclass, field
from types import SimpleNamespace

# --------------------------------------------------------------------------
# Protocol constants
# --------------------------------------------------------------------------

NETWORK_GUID = 0x31337008  # the version word a client sends first
MAX_PAYLOAD = 65535        # a payload length must fit the frame's u16
UDP_MAX_FRAME = 4096       # largest datagram the transport sends or reads, head included
FRAME_HEAD = 4             # u16 length + i16 header
LAN_QUERY_PORT = 31337     # port the local-network query is broadcast to


class Msg(enum.IntEnum):
    Init = 0
    Ping = 1
    ConnectError = 2
    CharInvld = 3
    GotIt = 4
    TrnInv = 5
    Connected = 6
    Kick = 7
    Join = 8
    Profile = 9
    AddEntity = 10
    Entity = 11
    RemoveEntity = 12
    Chat = 13
    Command = 14
    Label = 15
    FileStart = 16
    FileData = 17
    FileEnd = 18
    FileQueryNext = 19
    FileComplete = 20
    UpdStats = 21
    MoveRequest = 22
    MouseRequest = 23
    AddWeapon = 24
    Equip = 25
    SelectWeapon = 26
    Stats = 27
    Resource = 28
    Map = 29
    PlaySnd = 30
    UpdateServer = 31
    JoinTeam = 32
    Spectate = 33
    Refresh = 34


# Numbers that no program sends; receivers treat them as unknown.
RESERVED_MSGS = frozenset({3, 4, 5, 15, 16, 17, 18, 19, 20, 21})


class NetCtl(enum.IntEnum):
    """Control headers of the link, carried in the frame's header field."""
    UDPSetup = -1
    UDPProbe = -2
    Ready = -3


ET_ENTITY, ET_CHAR = 0, 1

ENTITY_POSITION = 1
ENTITY_ANIMATION = 4
ENTITY_BOUNDS = 8
ENTITY_HEALTH = 16
ENTITY_SCALE = 32
ENTITY_COLOUR = 64
ENTITY_MINIMAP = 128
ENTITY_EVERYTHING = 255
ENTITY_MOST = ENTITY_EVERYTHING & ~ENTITY_COLOUR

KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_USE, KEY_MAX = 0, 1, 2, 3, 4
KEY_DOWN, KEY_BLOCK, KEY_HIT, KEY_LEAVEARENA = 5, 6, 7, 8

RESOURCE_MAP = 0

WEAPON_MELEE, WEAPON_PISTOL, WEAPON_SHOTGUN, WEAPON_RIFLE, WEAPON_GRENADE = range(5)

CONNECT_ERROR_VERSION = 1  # Msg_ConnectError reasons
CONNECT_ERROR_FULL = 2

MOUSE_RELEASED, MOUSE_PRESSED, MOUSE_MOTION = 0, 1, 2  # Msg_MouseRequest actions
MOUSE_LEFT, MOUSE_RIGHT = 1, 4                         # Msg_MouseRequest button bits

CHAT_PLAYERS, CHAT_BOARD, CHAT_CONSOLE_LOG = 0, 1, 2   # Msg_Chat kinds sent by the server

TO_SERVER = "to server"
TO_CLIENT = "to client"


class DecodeError(ValueError):
    """A payload does not match its message's layout."""


class WireTimeout(TimeoutError):
    """Nothing suitable arrived in time."""


class ConnectionClosed(ConnectionError):
    """The other side closed the TCP connection."""


class UnexpectedFrame(AssertionError):
    """`expect` met a message it was told not to skip."""


# --------------------------------------------------------------------------
# Primitive writer and reader
# --------------------------------------------------------------------------

def _text_bytes(text):
    if isinstance(text, (bytes, bytearray)):
        return bytes(text)
    return text.encode("latin-1")


class Writer:
    """Appends values in the wire encoding; every put returns self."""

    def __init__(self):
        self._parts = []

    def raw(self, data):
        self._parts.append(bytes(data))
        return self

    def u8(self, v):
        return self.raw(struct.pack(">B", v))

    def boolean(self, v):
        return self.u8(1 if v else 0)

    def i16(self, v):
        return self.raw(struct.pack(">h", v))

    def u16(self, v):
        return self.raw(struct.pack(">H", v))

    def i32(self, v):
        return self.raw(struct.pack(">i", v))

    def u32(self, v):
        return self.raw(struct.pack(">I", v))

    def f32(self, v):
        return self.raw(struct.pack("<f", v))

    def string(self, text):
        data = _text_bytes(text)
        if len(data) > MAX_PAYLOAD:
            raise ValueError("text of %d bytes has no encoding" % len(data))
        return self.u16(len(data)).raw(data)

    def point(self, p):
        return self.f32(p[0]).f32(p[1])

    def rect(self, r):
        x, y, w, h = r
        return self.i16(x).i16(y).u16(w).u16(h)

    def bytes(self):
        return b"".join(self._parts)


class Reader:
    """Consumes values from the front of a payload; short reads raise DecodeError."""

    def __init__(self, data):
        self._data = bytes(data)
        self._pos = 0

    @property
    def remaining(self):
        return len(self._data) - self._pos

    def raw(self, n):
        if n > self.remaining:
            raise DecodeError("need %d bytes at offset %d, %d left" % (n, self._pos, self.remaining))
        out = self._data[self._pos:self._pos + n]
        self._pos += n
        return out

    def _unpack(self, fmt, n):
        return struct.unpack(fmt, self.raw(n))[0]

    def u8(self):
        return self._unpack(">B", 1)

    def boolean(self):
        return self.u8() != 0

    def i16(self):
        return self._unpack(">h", 2)

    def u16(self):
        return self._unpack(">H", 2)

    def i32(self):
        return self._unpack(">i", 4)

    def u32(self):
        return self._unpack(">I", 4)

    def f32(self):
        return self._unpack("<f", 4)

    def string(self):
        data = self.raw(self.u16())
        # Receivers keep the text up to its first NUL.
        return data.split(b"\0", 1)[0].decode("latin-1")

    def point(self):
        return (self.f32(), self.f32())

    def rect(self):
        return (self.i16(), self.i16(), self.u16(), self.u16())

    def end(self):
        if self.remaining:
            raise DecodeError("%d bytes left over at offset %d" % (self.remaining, self._pos))


# Field kinds for the message tables: each has put(writer, value) and get(reader).
class _Prim:
    def __init__(self, name):
        self.name = name

    def put(self, w, v):
        getattr(w, self.name)(v)

    def get(self, r):
        return getattr(r, self.name)()


U8, BOOL, I16, U16, I32, U32, F32, STR, POINT, RECT = (
    _Prim(n) for n in ("u8", "boolean", "i16", "u16", "i32", "u32", "f32", "string", "point", "rect"))


# --------------------------------------------------------------------------
# Records
# --------------------------------------------------------------------------

class _Record:
    """Records list their wire fields in LAYOUT as (attribute, kind) pairs."""
    LAYOUT = ()

    def put(self, w):
        for name, kind in self.LAYOUT:
            kind.put(w, getattr(self, name))
        return w

    @classmethod
    def get(cls, r):
        return cls(**{name: kind.get(r) for name, kind in cls.LAYOUT})

    def encode(self):
        return self.put(Writer()).bytes()

    @classmethod
    def decode(cls, data):
        r = Reader(data)
        rec = cls.get(r)
        r.end()
        return rec


class _RecordKind:
    """Lets a record class stand as a field kind in a layout."""

    def __init__(self, cls):
        self.cls = cls

    def put(self, w, v):
        v.put(w)

    def get(self, r):
        return self.cls.get(r)


@dataclass
class Colour(_Record):
    r: float = 0.0
    g: float = 0.0
    b: float = 0.0
    a: float = 0.0
    LAYOUT = (("r", F32), ("g", F32), ("b", F32), ("a", F32))


@dataclass
class Position(_Record):
    x: float = 0.0
    y: float = 0.0
    x_vel: float = 0.0
    y_vel: float = 0.0
    x_acc: float = 0.0
    y_acc: float = 0.0
    rot: float = 0.0
    rot_vel: float = 0.0
    level: str = ""        # "" for no level
    direction: int = 0
    LAYOUT = (("x", F32), ("y", F32), ("x_vel", F32), ("y_vel", F32), ("x_acc", F32),
              ("y_acc", F32), ("rot", F32), ("rot_vel", F32), ("level", STR), ("direction", U8))


@dataclass
class Resource(_Record):
    type: int = RESOURCE_MAP
    file: str = ""
    LAYOUT = (("type", U32), ("file", STR))


@dataclass
class LevelData(_Record):
    level_name: str = ""
    background: str = ""
    music: str = ""
    LAYOUT = (("level_name", STR), ("background", STR), ("music", STR))


@dataclass
class Health(_Record):
    hp: float = 0.0
    current_hp: float = 0.0
    hp_reg: float = 0.0
    LAYOUT = (("hp", F32), ("current_hp", F32), ("hp_reg", F32))


@dataclass
class ColourStruct(_Record):
    """A timed colour; left1/left2 are milliseconds left until each time."""
    red1: int = 0
    green1: int = 0
    blue1: int = 0
    alpha1: int = 0
    left1: int = 0
    red2: int = 0
    green2: int = 0
    blue2: int = 0
    alpha2: int = 0
    left2: int = 0
    LAYOUT = (("red1", U8), ("green1", U8), ("blue1", U8), ("alpha1", U8), ("left1", U32),
              ("red2", U8), ("green2", U8), ("blue2", U8), ("alpha2", U8), ("left2", U32))


@dataclass
class PlaySound(_Record):
    sound_file: str = ""
    x: float = 0.0
    y: float = 0.0
    level: str = ""
    volume: int = 0
    LAYOUT = (("sound_file", STR), ("x", F32), ("y", F32), ("level", STR), ("volume", U8))


@dataclass
class Weapon(_Record):
    type: int = WEAPON_MELEE
    name: str = ""
    anim: str = ""
    cooldown: int = 0
    max_ammo: int = 0
    LAYOUT = (("type", I16), ("name", STR), ("anim", STR), ("cooldown", U32), ("max_ammo", I16))


@dataclass
class SelectedWeapon(_Record):
    category: int = 0
    index: int = 0
    LAYOUT = (("category", I16), ("index", I16))


@dataclass
class MiniMap(_Record):
    type: int = 0
    colour: Colour = field(default_factory=Colour)
    LAYOUT = (("type", U8), ("colour", _RecordKind(Colour)))


@dataclass
class Animation(_Record):
    name: str = ""
    length: float = 0.0    # ms
    elapsed: float = 0.0   # ms
    LAYOUT = (("name", STR), ("length", F32), ("elapsed", F32))


@dataclass
class ServerInfo(_Record):
    """The server-information record of Msg_UpdateServer and the Msg_Refresh answer."""
    name: str = ""
    address: str = "127.0.0.1"
    slots: int = 0
    players: int = 0
    port: int = 0
    map: str = ""
    LAYOUT = (("name", STR), ("address", STR), ("slots", I32), ("players", I32),
              ("port", U16), ("map", STR))


@dataclass
class EntityState(_Record):
    """The entity-state block: a flag byte, then each present part in bit order.

    A part left as None is not sent; `flags` is derived from the parts present
    plus `unused_bits`, the bits that name no part (a sender of "everything"
    sets all eight; readers skip nothing for them).
    """
    position: Position = None
    animation: Animation = None
    bounds: tuple = None           # (x, y, w, h)
    health: Health = None
    scale: tuple = None            # (x, y)
    colour: ColourStruct = None
    minimap: MiniMap = None
    unused_bits: int = 0

    _PARTS = (
        (ENTITY_POSITION, "position", _RecordKind(Position)),
        (ENTITY_ANIMATION, "animation", _RecordKind(Animation)),
        (ENTITY_BOUNDS, "bounds", RECT),
        (ENTITY_HEALTH, "health", _RecordKind(Health)),
        (ENTITY_SCALE, "scale", POINT),
        (ENTITY_COLOUR, "colour", _RecordKind(ColourStruct)),
        (ENTITY_MINIMAP, "minimap", _RecordKind(MiniMap)),
    )

    @property
    def flags(self):
        parts = sum(bit for bit, name, _ in self._PARTS if getattr(self, name) is not None)
        return parts | self.unused_bits

    def put(self, w):
        w.u8(self.flags)
        for bit, name, kind in self._PARTS:
            value = getattr(self, name)
            if value is not None:
                kind.put(w, value)
        return w

    @classmethod
    def get(cls, r):
        bits = r.u8()
        state = cls(unused_bits=bits & ~sum(bit for bit, _, _ in cls._PARTS))
        for bit, name, kind in cls._PARTS:
            if bits & bit:
                setattr(state, name, kind.get(r))
        return state


# --------------------------------------------------------------------------
# Messages
# --------------------------------------------------------------------------

class _Custom:
    """A message whose layout depends on its own values."""

    def __init__(self, names, put, get):
        self.names, self.put, self.get = frozenset(names), put, get


def _put_add_entity(w, m):
    w.u32(m["id"]).u8(m["type"])
    if m["type"] == ET_CHAR:
        w.i32(m["player"])
    if m.get("state") is not None:
        m["state"].put(w)


def _get_add_entity(r):
    m = {"id": r.u32(), "type": r.u8(), "player": None, "state": None}
    if m["type"] == ET_CHAR:
        m["player"] = r.i32()
    if r.remaining:
        m["state"] = EntityState.get(r)
    return m


def _put_entity(w, m):
    if m["state"].bounds is not None:
        raise ValueError("Msg_Entity never carries the collision box")
    w.u32(m["id"])
    m["state"].put(w)


def _get_entity(r):
    m = {"id": r.u32(), "state": EntityState.get(r)}
    if m["state"].bounds is not None:
        raise DecodeError("Msg_Entity carries the collision box")
    return m


def _put_equip(w, m):
    w.i16(m["player"]).string(m["weapon"])
    if _text_bytes(m["weapon"]):
        w.i16(m["ammo"])


def _get_equip(r):
    m = {"player": r.i16(), "weapon": r.string(), "ammo": None}
    if m["weapon"]:
        m["ammo"] = r.i16()
    return m


def _put_spectate_request(w, m):
    w.i16(m.get("value", -1)).boolean(m["next"])
    if m.get("value", -1) < 0:
        w.string(m.get("level", ""))


def _get_spectate_request(r):
    m = {"value": r.i16(), "next": r.boolean(), "level": None}
    if m["value"] < 0:
        m["level"] = r.string()
    return m


def _record_msg(cls, name):
    return _Custom((name,), lambda w, m: m[name].put(w), lambda r: {name: cls.get(r)})


BOTH = (TO_SERVER, TO_CLIENT)

# (message, direction) -> a field list [(name, kind)] or a _Custom codec.
_LAYOUTS = {}


def _layout(msg, directions, codec):
    for d in (directions if isinstance(directions, tuple) else (directions,)):
        _LAYOUTS[(msg, d)] = codec


_layout(Msg.Init, TO_SERVER, [("guid", I32)])
_layout(Msg.Init, TO_CLIENT, [("slots", I16), ("player", I16), ("game_speed", F32), ("teams", I16)])
_layout(Msg.Ping, BOTH, [("value", U32)])
_layout(Msg.ConnectError, TO_CLIENT, [("reason", U8)])
_layout(Msg.Connected, TO_CLIENT, [])
_layout(Msg.Kick, TO_CLIENT, [("reason", STR)])
_layout(Msg.Join, TO_SERVER, [])
_layout(Msg.Profile, TO_SERVER, [("name", STR)])
_layout(Msg.Profile, TO_CLIENT, [("player", I16), ("name", STR)])
_layout(Msg.AddEntity, TO_CLIENT, _Custom(("id", "type", "player", "state"), _put_add_entity, _get_add_entity))
_layout(Msg.Entity, TO_CLIENT, _Custom(("id", "state"), _put_entity, _get_entity))
_layout(Msg.RemoveEntity, TO_CLIENT, [("id", U32)])
_layout(Msg.Chat, TO_SERVER, [("text", STR)])
_layout(Msg.Chat, TO_CLIENT, [("text", STR), ("kind", U8)])
_layout(Msg.Command, TO_SERVER, [("text", STR)])
_layout(Msg.MoveRequest, TO_SERVER, [("key", I32), ("pressed", U8)])
_layout(Msg.MouseRequest, TO_SERVER, [("action", U8), ("buttons", U8), ("x", F32), ("y", F32)])
_layout(Msg.AddWeapon, TO_CLIENT, _record_msg(Weapon, "weapon"))
_layout(Msg.Equip, TO_CLIENT, _Custom(("player", "weapon", "ammo"), _put_equip, _get_equip))
_layout(Msg.SelectWeapon, TO_SERVER, [("selected", _RecordKind(SelectedWeapon))])
_layout(Msg.SelectWeapon, TO_CLIENT, [("player", I16), ("selected", _RecordKind(SelectedWeapon))])
_layout(Msg.Stats, TO_CLIENT, [("player", I16), ("score", I32), ("deaths", I32)])
_layout(Msg.Resource, TO_CLIENT, _record_msg(Resource, "resource"))
_layout(Msg.Map, TO_CLIENT, _record_msg(LevelData, "level"))
_layout(Msg.PlaySnd, TO_CLIENT, _record_msg(PlaySound, "sound"))
_layout(Msg.UpdateServer, TO_SERVER, _record_msg(ServerInfo, "info"))
_layout(Msg.JoinTeam, TO_SERVER, [("team", I16)])
_layout(Msg.JoinTeam, TO_CLIENT, [("player", I16), ("team", I16)])
_layout(Msg.Spectate, TO_SERVER, _Custom(("value", "next", "level"), _put_spectate_request, _get_spectate_request))
_layout(Msg.Spectate, TO_CLIENT, [("mode", U8), ("level", STR)])
_layout(Msg.Refresh, TO_SERVER, [])                                   # the query
_layout(Msg.Refresh, TO_CLIENT, _record_msg(ServerInfo, "info"))      # the answer

# Values a sender may leave out.
_DEFAULTS = {
    (Msg.Init, TO_SERVER): {"guid": NETWORK_GUID},
    (Msg.Spectate, TO_CLIENT): {"mode": 0},
}


def layout_known(msg, direction):
    return (msg, direction) in _LAYOUTS


def encode(msg, direction, **values):
    """Payload of message `msg` sent in `direction` (TO_SERVER or TO_CLIENT)."""
    codec = _LAYOUTS.get((msg, direction))
    if codec is None:
        raise KeyError("no layout for %r %s" % (msg, direction))
    values = dict(_DEFAULTS.get((msg, direction), {}), **values)
    w = Writer()
    names = codec.names if isinstance(codec, _Custom) else {name for name, _ in codec}
    unknown = set(values) - names
    if unknown:
        raise TypeError("unknown fields %s for %r" % (sorted(unknown), msg))
    if isinstance(codec, _Custom):
        codec.put(w, values)
    else:
        for name, kind in codec:
            kind.put(w, values[name])
    return w.bytes()


def decode(msg, direction, payload):
    """Fields of a payload as a namespace; raises DecodeError unless it fits exactly."""
    codec = _LAYOUTS.get((msg, direction))
    if codec is None:
        raise KeyError("no layout for %r %s" % (msg, direction))
    r = Reader(payload)
    if isinstance(codec, _Custom):
        values = codec.get(r)
    else:
        values = {name: kind.get(r) for name, kind in codec}
    r.end()
    return SimpleNamespace(msg=Msg(msg), **values)


# --------------------------------------------------------------------------
# Frames
# --------------------------------------------------------------------------

def encode_frame(header, payload=b""):
    payload = bytes(payload)
    if len(payload) > MAX_PAYLOAD:
        raise ValueError("payload of %d bytes does not fit a frame" % len(payload))
    return struct.pack(">Hh", len(payload), header) + payload


def decode_datagram(data):
    """(header, payload) of one datagram, or None when the transport would skip it."""
    if len(data) < FRAME_HEAD:
        return None
    length, header = struct.unpack(">Hh", data[:FRAME_HEAD])
    if length > len(data) - FRAME_HEAD:
        return None
    return header, data[FRAME_HEAD:FRAME_HEAD + length]


class FrameReader:
    """Cuts a TCP byte stream into frames, whatever pieces it arrives in."""

    def __init__(self):
        self._buf = bytearray()

    def feed(self, data):
        self._buf += data

    def frames(self):
        out = []
        while len(self._buf) >= FRAME_HEAD:
            length, header = struct.unpack(">Hh", self._buf[:FRAME_HEAD])
            if len(self._buf) < FRAME_HEAD + length:
                break
            out.append((header, bytes(self._buf[FRAME_HEAD:FRAME_HEAD + length])))
            del self._buf[:FRAME_HEAD + length]
        return out

    @property
    def pending(self):
        return len(self._buf)


@dataclass
class Frame:
    header: int
    payload: bytes
    udp: bool = False

    def decode(self, direction=TO_CLIENT):
        return decode(self.header, direction, self.payload)


# --------------------------------------------------------------------------
# The client
# --------------------------------------------------------------------------

_RECV_CHUNK = 65536  # bytes taken from the TCP socket per read


class WireClient:
    """The connecting side of one link: TCP frames plus the UDP link it sets up.

    Single-threaded: control headers are answered while `connect`, `recv`,
    `expect` or `pump` run, so a caller that stops reading also stops
    answering. Many clients in one thread are connected with `connect_all`
    and then driven with `pump` or `recv(0)` in turn.
    """

    def __init__(self, host="127.0.0.1", port=0, timeout=5.0):
        self.host, self.port, self.timeout = host, port, timeout
        self.tcp = None
        self.udp = None
        self.server_udp = None     # (address, port) the UDP link is bound to
        self.udp_id = None
        self.udp_answers = 0       # UDP set-up answers sent (one per set-up or probe)
        self.ready = False         # NetCtl_Ready received
        self.closed = False        # the server closed the TCP connection
        self.stray_control = []    # control frames the connecting side drops
        self._frames = FrameReader()
        self._queue = []           # application frames received and not yet returned

    # -- set-up and close ---------------------------------------------------

    def open(self, wait=True):
        """TCP connection only; the UDP set-up is answered by later reads.

        With `wait` False the connection is only started, so that many
        clients can queue at a listening side that serves one at a time.
        """
        self.tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.tcp.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.tcp.setblocking(False)
        err = self.tcp.connect_ex((self.host, self.port))
        if err not in (0, errno.EINPROGRESS):
            raise OSError(err, os.strerror(err))
        if wait:
            if not select.select([], [self.tcp], [], self.timeout)[1]:
                raise WireTimeout("TCP connection not made")
            err = self.tcp.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR)
            if err:
                raise OSError(err, os.strerror(err))
        return self

    def connect(self, timeout=None):
        """Open and wait until the link is ready (UDP set up, NetCtl_Ready seen)."""
        if self.tcp is None:
            self.open()
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while not self.ready:
            left = deadline - time.monotonic()
            if left <= 0:
                raise WireTimeout("link not ready (UDP answers sent: %d)" % self.udp_answers)
            self._poll(left)
            if self.closed and not self.ready:
                raise ConnectionClosed("closed during link set-up")
        return self

    def close(self):
        """Clean close: shut the TCP stream down both ways, then release both sockets."""
        if self.tcp is not None:
            try:
                self.tcp.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.tcp.close()
            self.tcp = None
        if self.udp is not None:
            self.udp.close()
            self.udp = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    @property
    def udp_up(self):
        return self.server_udp is not None

    # -- sending --------------------------------------------------------------

    def send(self, msg_type, payload=b"", udp=False):
        """One frame; `udp` is the UDP choice: by UDP once the link has it, else TCP."""
        frame = encode_frame(msg_type, payload)
        if udp and self.udp_up:
            if len(frame) > UDP_MAX_FRAME:
                raise ValueError("UDP frame of %d bytes is over %d" % (len(frame), UDP_MAX_FRAME))
            self.udp.sendto(frame, self.server_udp)
        else:
            self.send_raw(frame)

    def send_msg(self, msg_type, udp=False, **fields):
        self.send(msg_type, encode(msg_type, TO_SERVER, **fields), udp=udp)

    def send_raw(self, data):
        """Bytes straight onto the TCP stream (for malformed or split frames)."""
        self.tcp.setblocking(True)
        try:
            self.tcp.sendall(data)
        finally:
            self.tcp.setblocking(False)

    # -- receiving ------------------------------------------------------------

    def recv(self, timeout=None):
        """Next application frame (TCP or UDP), or None on time-out or close."""
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while not self._queue:
            if self.closed:
                return None
            left = deadline - time.monotonic()
            if left < 0:
                return None
            self._poll(left)
        return self._queue.pop(0)

    def pump(self, timeout=0.0):
        """Read what is there (answering control headers), keeping frames queued."""
        self._poll(timeout)
        return len(self._queue)

    def expect(self, msg_type, timeout=None, ignore=None):
        """First frame of `msg_type`.

        Other frames are skipped when `ignore` is None; otherwise only the
        message numbers in `ignore` are skipped and any other raises
        UnexpectedFrame. Raises WireTimeout or ConnectionClosed.
        """
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while True:
            frame = self.recv(max(0.0, deadline - time.monotonic()))
            if frame is None:
                if self.closed:
                    raise ConnectionClosed("closed while waiting for %s" % _name(msg_type))
                raise WireTimeout("no %s" % _name(msg_type))
            if frame.header == msg_type:
                return frame
            if ignore is not None and frame.header not in ignore:
                raise UnexpectedFrame("%s while waiting for %s" % (_name(frame.header), _name(msg_type)))

    def wait_closed(self, timeout=None):
        """True once the server has closed the connection (frames still arriving are dropped)."""
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while not self.closed:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            self._poll(left)
            self._queue.clear()
        return True

    def _poll(self, timeout):
        socks = [s for s in (self.tcp, self.udp) if s is not None]
        if not socks or (self.closed and self.udp is None):
            return
        if self.closed:
            socks = [self.udp]
        readable, _, _ = select.select(socks, [], [], max(0.0, timeout))
        for s in readable:
            if s is self.tcp:
                self._read_tcp()
            else:
                self._read_udp()

    def _read_tcp(self):
        try:
            data = self.tcp.recv(_RECV_CHUNK)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            data = b""
        if not data:
            self.closed = True
            return
        self._frames.feed(data)
        for header, payload in self._frames.frames():
            if header >= 0:
                self._queue.append(Frame(header, payload, False))
            else:
                self._control(header, payload)

    def _read_udp(self):
        try:
            data, sender = self.udp.recvfrom(UDP_MAX_FRAME)
        except (BlockingIOError, InterruptedError, OSError):
            return
        frame = decode_datagram(data)
        # Only the server's frames count; its control headers never come by UDP.
        if frame is None or sender != self.server_udp or frame[0] < 0:
            return
        self._queue.append(Frame(frame[0], frame[1], True))

    def _control(self, header, payload):
        try:
            r = Reader(payload)
            if header == NetCtl.UDPSetup:
                port, udp_id = r.u16(), r.i32()
                self._start_udp(port, udp_id)
            elif header == NetCtl.UDPProbe and self.udp_up:
                self._answer_udp(r.i32())
            elif header == NetCtl.Ready:
                self.ready = True
            else:
                self.stray_control.append((header, payload))
        except DecodeError:
            self.stray_control.append((header, payload))

    def _start_udp(self, port, udp_id):
        if self.udp is None:
            self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.udp.bind((self.tcp.getsockname()[0], 0))
            self.udp.setblocking(False)
        # The listening side's address is the one the TCP connection reached.
        self.server_udp = (self.tcp.getpeername()[0], port)
        self._answer_udp(udp_id)

    def _answer_udp(self, udp_id):
        self.udp_id = udp_id
        self.udp.sendto(encode_frame(NetCtl.UDPSetup, Writer().i32(udp_id).bytes()), self.server_udp)
        self.udp_answers += 1


def _name(header):
    try:
        return repr(Msg(header))
    except ValueError:
        return "message %d" % header


def query_server_info(port, host="127.0.0.1", timeout=2.0):
    """Local-network query: an empty Msg_Refresh datagram; the answer's ServerInfo or None."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        s.sendto(encode_frame(Msg.Refresh), (host, port))
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([s], [], [], left)[0]:
                return None
            frame = decode_datagram(s.recvfrom(UDP_MAX_FRAME)[0])
            if frame is not None and frame[0] == Msg.Refresh:
                return decode(Msg.Refresh, TO_CLIENT, frame[1]).info


# Links being set up at once by connect_all. The server's accept queue is
# as long as the system allows, but a listening side with a short one (5 deep
# where SDL_net sets it) drops the handshakes beyond it, and they wait out
# TCP's retry back-off, seconds to tens of seconds; so newcomers are let in a
# few at a time.
CONNECT_WINDOW = 4


def connect_all(clients, timeout=30.0):
    """Connect every client, CONNECT_WINDOW at a time, driving them all until ready."""
    deadline = time.monotonic() + timeout
    pending = [c for c in clients if not c.ready]
    waiting = []
    while pending or waiting:
        while pending and len(waiting) < CONNECT_WINDOW:
            c = pending.pop(0)
            if c.tcp is None:
                c.open(wait=False)
            waiting.append(c)
        if time.monotonic() > deadline:
            raise WireTimeout("%d of %d links not ready" % (len(pending) + len(waiting), len(clients)))
        socks = [s for c in waiting for s in (c.tcp, c.udp) if s is not None]
        select.select(socks, [], [], 0.05)
        for c in waiting:
            c.pump(0.0)
            if c.closed and not c.ready:
                raise ConnectionClosed("closed during link set-up")
        waiting = [c for c in waiting if not c.ready]
    return clients


# --------------------------------------------------------------------------
# Joining and reading
# --------------------------------------------------------------------------

def drain(client, seconds=0.3):
    """Every frame that arrives within `seconds`."""
    frames = []
    deadline = time.monotonic() + seconds
    while True:
        frame = client.recv(max(0.0, deadline - time.monotonic()))
        if frame is None:
            return frames
        frames.append(frame)


def join(client, name, timeout=10.0):
    """Takes a connected client through Msg_Init, its profile and Msg_Join;
    returns (its Msg_Init answer, every frame up to and with Msg_Connected)."""
    client.send_msg(Msg.Init)
    init = client.expect(Msg.Init, timeout).decode()
    client.send_msg(Msg.Profile, name=name)
    client.send_msg(Msg.Join)
    frames = []
    deadline = time.monotonic() + timeout
    while True:
        frame = client.recv(max(0.0, deadline - time.monotonic()))
        if frame is None:
            raise WireTimeout("no Msg_Connected for %s (got %s)" % (name, [_name(f.header) for f in frames]))
        frames.append(frame)
        if frame.header == Msg.Connected:
            return init, frames
