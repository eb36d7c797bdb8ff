"""The real client against a hostile or broken server: a stand-in written
here with the raw-protocol helpers of tests/wire takes the client into a
game and then sends what no sound server sends: numbers that are not
finite or at the float's limits, indices and categories out of range,
texts of 10 000 bytes, huge counts, file names that climb out of the data
directory, cut and swollen payloads, unknown message numbers. Each must
leave a log line (where the client has one to give) and the client
answering; a server that keeps sending garbage, or stops reading, must end
on the "lost connection" screen with the window still answering, and one
that sends more than the client takes must be named in the log and the
reason shown.

Meant for the sanitizer build of the client too: a conversion that
overflows ends the client there, and its report fails the test.

Runs inside a private network namespace with only the loopback, since the
client's server browser broadcasts. Environment: TV_CLIENT, TV_DATA,
TV_ARTEFACTS (as for test_play).
"""

import functools
import os
import select
import shutil
import socket
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wire"))

import desktop                      # noqa: E402
import tavwire as tw                # noqa: E402
import test_play                    # noqa: E402  (the client's data directory and the menu's layout)

CLIENT = test_play.CLIENT
DATA = test_play.DATA
WAIT = 30.0              # seconds for anything on a loaded machine, sanitizer build included
LOG_GAP = 1.1            # seconds between cases: the client logs a few lines a second at most
NAN, INF = float("nan"), float("inf")
ME, OTHER = 0, 1         # the player slots of the window's character and of another one
MY_ID, OTHER_ID = 1, 2   # their entity identifiers
LEVEL = "arena"          # a level of the bundled level data
LOST_TEXT = (250, 235, 300, 30)  # where "You got disconnected." shows, red
# Left of where that text starts: only the longer text of a server dropped
# for flooding reaches here.
FLOODED_TEXT = (240, 235, 60, 30)


def payload(msg, **fields):
    return tw.encode(msg, tw.TO_CLIENT, **fields)


def place(x=600.0, y=880.0, **more):
    return tw.Position(x=x, y=y, level=LEVEL, direction=1, **more)


def entity(eid, **parts):
    return (tw.Msg.Entity, payload(tw.Msg.Entity, id=eid, state=tw.EntityState(**parts)))


def frame(msg, **fields):
    return (msg, payload(msg, **fields))


def raw(msg, data):
    return (msg, bytes(data))


def sound(name, x=0.0, y=0.0, level=""):
    return frame(tw.Msg.PlaySnd, sound=tw.PlaySound(sound_file=name, x=x, y=y, level=level, volume=100))


# name, frames the server sends, log lines the client must write (each once
# at least). Every case ends with the client echoing a ping.
CASES = [
    ("a position that is not finite", [entity(MY_ID, position=place(x=NAN))],
     ["Dropped message 11 from the server: a number that is not finite in its position"]),
    ("an infinite velocity", [entity(MY_ID, position=place(x_vel=INF))],
     ["not finite in its position"]),
    ("scale, health and mini-map colour not finite",
     [entity(MY_ID, scale=(NAN, 1.0)), entity(MY_ID, health=tw.Health(INF, 1.0, 0.0)),
      entity(OTHER_ID, minimap=tw.MiniMap(1, tw.Colour(NAN, 0.0, 0.0, 1.0)))],
     ["not finite in its scale", "not finite in its health", "not finite in its mini-map display"]),
    ("a greeting and a sound that are not finite",
     [frame(tw.Msg.Init, slots=4, player=ME, game_speed=NAN, teams=2), sound("x.wav", x=INF, level=LEVEL)],
     ["Refused the server's greeting: a game speed of nan", "a sound at a place that is not finite"]),
    ("player indices and teams out of range",
     [frame(tw.Msg.Profile, player=500, name="x"), frame(tw.Msg.Stats, player=-3, score=1, deaths=1),
      frame(tw.Msg.AddEntity, id=50, type=tw.ET_CHAR, player=1000, state=None),
      frame(tw.Msg.JoinTeam, player=99, team=0), frame(tw.Msg.JoinTeam, player=ME, team=30000),
      frame(tw.Msg.Equip, player=40, weapon="Pistol", ammo=3),
      frame(tw.Msg.SelectWeapon, player=-1, selected=tw.SelectedWeapon(1, 0))],
     []),
    ("weapon categories out of range",
     [frame(tw.Msg.AddWeapon, weapon=tw.Weapon(type=77, name="Odd", anim="", cooldown=1, max_ammo=1)),
      frame(tw.Msg.SelectWeapon, player=ME, selected=tw.SelectedWeapon(9, 0))],
     ["a weapon of category 77", "a selection of category 9, index 0"]),
    ("names and texts of 10 000 bytes",
     [frame(tw.Msg.Profile, player=OTHER, name="N" * 10000), frame(tw.Msg.Chat, text="C" * 10000, kind=1),
      frame(tw.Msg.Chat, text="|" * 10000, kind=2),
      frame(tw.Msg.AddWeapon, weapon=tw.Weapon(type=1, name="W" * 10000, anim="A" * 10000, cooldown=1,
                                                max_ammo=5)),
      frame(tw.Msg.Equip, player=ME, weapon="W" * 10000, ammo=5),
      frame(tw.Msg.SelectWeapon, player=ME, selected=tw.SelectedWeapon(1, 1)),
      entity(MY_ID, animation=tw.Animation("Z" * 10000, 100.0, 0.0))],
     ['Unable to find animation "ZZZZ']),
    ("huge counts",
     [frame(tw.Msg.Init, slots=30000, player=ME, game_speed=1.0, teams=2),
      frame(tw.Msg.Init, slots=4, player=ME, game_speed=1.0, teams=-7),
      raw(tw.Msg.Chat, struct.pack(">H", 65535) + b"abc"),
      raw(tw.Msg.Entity, struct.pack(">IBH", MY_ID, tw.ENTITY_ANIMATION, 65535) + b"x")],
     ["Refused the server's greeting: 30000 slots and 2 teams", "4 slots and -7 teams",
      "Dropped message 13 from the server: it is cut short", "Dropped message 11 from the server: it is cut short"]),
    ('names with "../"',
     [frame(tw.Msg.Resource, resource=tw.Resource(tw.RESOURCE_MAP, "../../../etc/passwd")),
      frame(tw.Msg.Map, level=tw.LevelData(LEVEL, "../../../etc/x.png", "../music/arena.ogg")),
      sound("../../sounds/connect.wav"),
      entity(MY_ID, animation=tw.Animation("../char_idle", 100.0, 0.0))],
     ['Refused level data name "../../../etc/passwd"', 'Refused background name "../../../etc/x.png"',
      'Refused music name "../music/arena.ogg"', 'Refused sound name "../../sounds/connect.wav"',
      'Unable to find animation "../char_idle"']),
    ("cut short",
     [raw(tw.Msg.Entity, struct.pack(">IB", MY_ID, 0x11) + b"\0\0\x80"),
      raw(tw.Msg.AddWeapon, struct.pack(">hH", 1, 9) + b"Pis"),
      raw(tw.Msg.Stats, struct.pack(">hi", ME, 5))],
     ["Dropped message 24 from the server: it is cut short", "Dropped message 27 from the server: it is cut short"]),
    ("longer than their content",
     [raw(tw.Msg.Ping, struct.pack(">I", 7) + bytes(60000)),
      raw(tw.Msg.RemoveEntity, struct.pack(">I", 999) + b"extra")],
     ["Dropped message 1 from the server: 60000 bytes more than it holds",
      "Dropped message 12 from the server: 5 bytes more than it holds"]),
    ("unknown message numbers", [raw(3, b""), raw(200, b"abc"), raw(32767, bytes(100))],
     ["Recieved an unknown message: 3", "Recieved an unknown message: 200", "Recieved an unknown message: 32767"]),
    ("finite numbers at the float's limits",
     [entity(MY_ID, position=place(x=1.5e9)), entity(OTHER_ID, position=place(x=3e38, y=-3e38, x_vel=3e38)),
      entity(MY_ID, position=place(x_vel=3e38, y_acc=-3e38, rot=-3e38, rot_vel=3e38)),
      entity(MY_ID, health=tw.Health(1.0, 1e30, 1e30), scale=(3e38, -3e38)),
      entity(OTHER_ID, minimap=tw.MiniMap(2, tw.Colour(1e30, -1e30, 3e38, 1.0))),
      sound("connect.wav", x=3e38, y=-3e38, level=LEVEL),
      frame(tw.Msg.Equip, player=ME, weapon="Pistol", ammo=-32768)],
     []),
]


def kept(test):
    """A test whose failure keeps the client's output and a last screenshot."""
    @functools.wraps(test)
    def run(self):
        try:
            test(self)
        except BaseException:
            self.keep_artefacts()
            raise
    return run


def main_menu(shot):
    return test_play.WholeSystem.check_main_menu(None, shot)


class FakeServer:
    """The listening side of one link and the server's half of the game,
    driven by the test; what the client sends is collected on `pump`."""

    def __init__(self, recv_buffer=None):
        self.listen = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listen.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if recv_buffer:
            # Inherited by the accepted socket: a small window fills at once.
            self.listen.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, recv_buffer)
        self.listen.bind(("127.0.0.1", 0))
        self.listen.listen(1)
        self.port = self.listen.getsockname()[1]
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind(("127.0.0.1", 0))
        self.conn = None
        self.reading = True      # false: the client's TCP stream is left unread
        self.reader = tw.FrameReader()
        self.got = []            # Frames from the client, in order
        self.eof = False

    def accept(self, timeout=WAIT):
        self.listen.settimeout(timeout)
        self.conn, _ = self.listen.accept()

    def set_up_link(self, udp=True):
        """The UDP set-up (skipped when `udp` is false: the link then carries
        everything by TCP) and the word that the link is ready."""
        if udp:
            udp_id = 0x0BADF00D
            self.send(tw.NetCtl.UDPSetup, struct.pack(">Hi", self.udp.getsockname()[1], udp_id))
            self.udp.settimeout(WAIT)
            data, _ = self.udp.recvfrom(tw.UDP_MAX_FRAME)
            assert tw.decode_datagram(data) == (tw.NetCtl.UDPSetup, struct.pack(">i", udp_id)), data
        self.send(tw.NetCtl.Ready)

    def send(self, header, data=b""):
        self.conn.sendall(tw.encode_frame(header, data))

    def send_all(self, frames):
        self.conn.sendall(b"".join(tw.encode_frame(h, d) for h, d in frames))

    def pump(self, seconds=0.0):
        deadline = time.monotonic() + seconds
        while True:
            socks = [self.udp] + ([self.conn] if self.conn and self.reading and not self.eof else [])
            ready, _, _ = select.select(socks, [], [], max(0.0, deadline - time.monotonic()))
            for s in ready:
                if s is self.udp:
                    header_payload = tw.decode_datagram(self.udp.recv(tw.UDP_MAX_FRAME))
                    if header_payload:
                        self.got.append(tw.Frame(header_payload[0], header_payload[1], True))
                    continue
                try:
                    data = s.recv(65536)
                except ConnectionResetError:
                    data = b""
                if not data:
                    self.eof = True
                    continue
                self.reader.feed(data)
                self.got.extend(tw.Frame(h, p, False) for h, p in self.reader.frames())
            if time.monotonic() >= deadline:
                return

    def expect(self, header, timeout=WAIT, payload=None):
        deadline = time.monotonic() + timeout
        while True:
            for i, f in enumerate(self.got):
                if f.header == header and (payload is None or f.payload == payload):
                    return self.got.pop(i)
            if time.monotonic() > deadline:
                raise AssertionError("no message %s from the client within %.0f s" % (header, timeout))
            self.pump(0.1)

    def close(self):
        for s in (self.conn, self.listen, self.udp):
            if s is not None:
                s.close()


class HostileServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for name, value in (("TV_CLIENT", CLIENT), ("TV_DATA", DATA)):
            if not value:
                raise unittest.SkipTest(name + " is not set")
        for program in ("Xvfb", "xdotool"):
            if not shutil.which(program):
                raise unittest.SkipTest(program + " is not installed (tools/deps.sh)")
        if not os.path.exists(os.path.join(DATA, "graphics", "buttons.png")):
            raise unittest.SkipTest("no generated pictures in " + DATA)
        with open("/proc/net/dev") as f:
            if f.read().count(":") != 1:
                raise AssertionError("not inside a private network namespace (the browser broadcasts)")
        cls.display = desktop.Display(test_play.W, test_play.H)

    @classmethod
    def tearDownClass(cls):
        cls.display.stop()

    def setUp(self):
        self.dir = test_play.client_dir()
        self.client_log = os.path.join(self.dir, "client-output.txt")
        log = open(self.client_log, "wb")
        self.client = subprocess.Popen(["./client"], cwd=os.path.join(self.dir, "bin"), env=self.display.env,
                                       stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                       preexec_fn=desktop.die_with_parent)
        log.close()
        self.servers = []
        self.server = None
        self.ping = 1000

    def tearDown(self):
        test_play.stop_client(self.client)
        for s in self.servers:
            s.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def keep_artefacts(self):
        if not test_play.ARTEFACTS:
            return
        out = os.path.join(test_play.ARTEFACTS, self.id().split(".")[-1])
        os.makedirs(out, exist_ok=True)
        shutil.copy(self.client_log, out)
        self.display.shot().save_png(os.path.join(out, "last.png"))
        sys.stderr.write("the client's output and a screenshot kept in %s\n" % out)

    # -- helpers ----------------------------------------------------------------

    def log(self):
        with open(self.client_log, "rb") as f:
            return f.read().decode("latin-1")

    def assert_alive(self, what):
        if self.client.poll() is not None:
            self.fail("the client ended (%s) after %s:\n%s" % (self.client.returncode, what, self.log()[-3000:]))
        for report in ("runtime error:", "ERROR: AddressSanitizer"):
            self.assertNotIn(report, self.log(), what)

    def wait_log(self, text, what, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while text not in self.log():
            self.assert_alive(what)
            if time.monotonic() > deadline:
                self.fail("%s: no log line %r; the log ends:\n%s" % (what, text, self.log()[-3000:]))
            self.server.pump(0.1)

    def answers(self, what):
        """The client's frame still runs: it echoes a ping."""
        self.ping += 1
        value = struct.pack(">I", self.ping)
        self.server.send(tw.Msg.Ping, value)
        try:
            self.server.expect(tw.Msg.Ping, payload=value)
        except AssertionError:
            self.assert_alive(what)
            raise AssertionError("the client did not answer a ping after " + what) from None
        self.assert_alive(what)

    def until_shot(self, check, what, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while True:
            s = self.display.shot()
            if check(s):
                return s
            self.assert_alive(what)
            if time.monotonic() > deadline:
                self.fail("timed out waiting for " + what)
            if self.server is not None:
                self.server.pump(0.2)
            else:
                time.sleep(0.2)

    def connect(self, udp=True, recv_buffer=None):
        """A new stand-in; the window's player connects to it through the
        address field and the Connect button."""
        self.server = FakeServer(recv_buffer)
        self.servers.append(self.server)
        d = self.display
        self.until_shot(main_menu, "the main menu")
        d.click(*test_play.ADDRESS_FIELD)
        time.sleep(0.1)
        d.key("End")
        d.key("shift+Home")
        d.key("BackSpace")
        d.type("127.0.0.1:%d" % self.server.port)
        d.click(*test_play.CONNECT_BUTTON)
        self.server.accept()
        self.server.set_up_link(udp)
        self.server.expect(tw.Msg.Init)

    def enter_game(self):
        """The join: the greeting, the bundled level data, a weapon, the
        window's character and another one in the arena, then the game."""
        s = self.server
        s.send_all([frame(tw.Msg.Init, slots=4, player=ME, game_speed=1.0, teams=2)])
        s.expect(tw.Msg.Join)
        s.send_all([
            frame(tw.Msg.Resource, resource=tw.Resource(tw.RESOURCE_MAP, "maps/default.txt")),
            frame(tw.Msg.Map, level=tw.LevelData(LEVEL, "backgrounds/arena.png", "")),
            frame(tw.Msg.AddWeapon, weapon=tw.Weapon(type=1, name="Pistol", anim="weapon_pistol", cooldown=300,
                                                     max_ammo=12)),
            frame(tw.Msg.Profile, player=ME, name="Window"),
            frame(tw.Msg.Profile, player=OTHER, name="Other"),
            frame(tw.Msg.AddEntity, id=MY_ID, type=tw.ET_CHAR, player=ME, state=tw.EntityState(
                position=place(), animation=tw.Animation("char_idle", 1000.0, 0.0), bounds=(-25, -32, 50, 64),
                health=tw.Health(100.0, 60.0, 1.0), minimap=tw.MiniMap(1, tw.Colour(0.0, 1.0, 0.0, 1.0)))),
            frame(tw.Msg.AddEntity, id=OTHER_ID, type=tw.ET_CHAR, player=OTHER, state=tw.EntityState(
                position=place(x=1500.0), animation=tw.Animation("char_walk", 1000.0, 0.0),
                bounds=(-25, -32, 50, 64), health=tw.Health(100.0, 100.0, 0.0),
                minimap=tw.MiniMap(1, tw.Colour(1.0, 0.0, 0.0, 1.0)))),
            frame(tw.Msg.Equip, player=ME, weapon="Pistol", ammo=12),
        ])
        s.expect(tw.Msg.SelectWeapon)
        s.send_all([frame(tw.Msg.SelectWeapon, player=ME, selected=tw.SelectedWeapon(1, 0)),
                    frame(tw.Msg.Connected)])
        rim = test_play.PANEL_RIM
        self.until_shot(lambda shot: shot.count(*rim, test=test_play.golden) > 1500, "the game view")
        self.answers("the join")

    def lost_connection_screen(self, what):
        self.until_shot(lambda shot: shot.count(*LOST_TEXT, test=test_play.reddish) > 20,
                        "the lost connection screen after " + what)

    def back_to_menu(self, what):
        self.display.key("Escape")
        self.until_shot(main_menu, "the main menu after " + what)

    # -- the tests ----------------------------------------------------------------

    @kept
    def test_hostile_messages_are_dropped_and_the_client_answers(self):
        self.connect()
        self.enter_game()
        for name, frames, lines in CASES:
            with self.subTest(name):
                time.sleep(LOG_GAP)
                before = len(self.log())
                self.server.send_all(frames)
                self.answers(name)
                for line in lines:
                    self.wait_log(line, name)
                    self.assertIn(line, self.log()[before:], name)
        self.assertNotIn("keeps sending malformed", self.log())
        # The window still shows the game, with the character back in place.
        self.server.send_all([entity(MY_ID, position=place(), health=tw.Health(100.0, 100.0, 0.0),
                                     scale=(1.0, 1.0))])
        self.answers("the character put back")
        rim = test_play.PANEL_RIM
        self.until_shot(lambda shot: shot.count(*rim, test=test_play.golden) > 1500, "the game view at the end")

    @kept
    def test_a_server_that_keeps_sending_garbage_is_dropped(self):
        self.connect()
        self.enter_game()
        garbage = [raw(200 + i % 50, b"junk") for i in range(2000)]
        self.server.send_all(garbage)
        self.wait_log("The server keeps sending malformed messages: disconnecting", "the garbage")
        self.lost_connection_screen("the garbage")
        deadline = time.monotonic() + WAIT
        while not self.server.eof:
            self.assertLess(time.monotonic(), deadline, "the client kept the link")
            self.server.pump(0.2)
        # A bounded number of log lines for 2000 malformed messages.
        self.assertLess(self.log().count("Recieved an unknown message"), 100)
        self.back_to_menu("the garbage")

    @kept
    def test_a_server_that_stops_reading_is_dropped(self):
        # Without the UDP link every echo goes by TCP, into a window that
        # nobody empties; the client's queue fills and it gives up.
        self.connect(udp=False, recv_buffer=4096)
        self.enter_game()
        # More echoes than the kernel's largest send buffer (4 MB) and the
        # client's queue together hold: 8 MB of pings.
        self.server.reading = False
        self.server.conn.setblocking(False)
        chunk = b"".join(tw.encode_frame(tw.Msg.Ping, struct.pack(">I", i)) for i in range(8192))
        left = 8 << 20
        pending = b""
        deadline = time.monotonic() + 3 * WAIT
        while (left > 0 or pending) and time.monotonic() < deadline:
            if not pending:
                pending, left = chunk, left - len(chunk)
            try:
                pending = pending[self.server.conn.send(pending):]
            except BlockingIOError:
                self.assert_alive("the flood of pings")
                time.sleep(0.05)
            except (BrokenPipeError, ConnectionResetError):
                break
        self.lost_connection_screen("the server that stopped reading")
        self.back_to_menu("the server that stopped reading")
        self.assert_alive("the server that stopped reading")

    @kept
    def test_a_server_that_floods_is_named_and_the_reason_shown(self):
        self.connect()
        self.enter_game()
        # Far more pings at once than the client's receive queue holds
        # (8 192 messages); its frame takes them a frame's worth at a time.
        # The level sent again first holds the frame while it loads, so the
        # queue fills however fast the machine's frames are.
        flood = b"".join(tw.encode_frame(tw.Msg.Ping, struct.pack(">I", i)) for i in range(20000))
        self.server.send_all([frame(tw.Msg.Map, level=tw.LevelData(LEVEL, "backgrounds/arena.png", ""))])
        conn = self.server.conn
        conn.setblocking(False)
        deadline = time.monotonic() + 3 * WAIT
        while "sends more than is handled" not in self.log():
            self.assertLess(time.monotonic(), deadline, "the client never gave up on the flood")
            pending = flood
            try:
                while pending:
                    try:
                        pending = pending[conn.send(pending):]
                    except BlockingIOError:
                        self.server.pump(0.01)
                        self.assert_alive("the flood")
                        if "sends more than is handled" in self.log() or time.monotonic() > deadline:
                            break
            except (BrokenPipeError, ConnectionResetError):
                break
            self.server.pump(0.05)
        self.wait_log("sends more than is handled", "the flood")
        line = "Server 127.0.0.1:%d sends more than is handled, dropping it" % self.server.port
        self.assertIn(line, self.log())
        self.assertNotIn("Client #", self.log())
        # The reason on the screen, not "You got disconnected.".
        self.until_shot(lambda shot: shot.count(*FLOODED_TEXT, test=test_play.reddish) > 20,
                        "the text of a server dropped for flooding")
        self.back_to_menu("the flood")
        self.assert_alive("the flood")


if __name__ == "__main__":
    unittest.main()
