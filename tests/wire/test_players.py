"""What one player's input may do to the others, against the server program
over 127.0.0.1: floods of chat and team choices, selections a client refuses,
floods of name changes and selections, guessing the administrator password
over many connections, aims that would turn into NaN, a game speed that would
stall the frame, state updates ahead of an entity's announcement, a change to
a map that does not load, and colour codes in names (paths of the programs in
TV_SERVER and TV_GENDATA)."""

import math
import struct
import time
import unittest

import tavattack
from tavserver import GENDATA, SERVER, Server
from tavwire import Msg, SelectedWeapon, drain, join

WAIT = 10.0  # generous: the suite may share the machine with heavy builds

# The server's allowances (see src/server/Join.h).
CHAT_BURST, CHAT_RATE = 8, 2.0
TEAM_BURST, TEAM_RATE = 3, 1.0
NAME_BURST, NAME_RATE = 5, 1.0
SELECTION_BURST, SELECTION_RATE = 20, 10.0
BAD_FRAMES = 10  # malformed or unexpected messages that drop a peer


def refused_by_clients(frame):
    """A selection a standard client counts as malformed from its server."""
    s = frame.decode().selected
    return not 0 <= s.category < 5 or s.index < 0


def until(client, predicate, timeout=WAIT):
    """Frames until one satisfies `predicate`; all of them, that one last."""
    frames = []
    deadline = time.monotonic() + timeout
    while True:
        frame = client.recv(max(0.0, deadline - time.monotonic()))
        if frame is None:
            raise AssertionError("timed out; got %s" % [Msg(f.header).name for f in frames])
        frames.append(frame)
        if predicate(frame):
            return frames


def chat_from(frames, text):
    return [f for f in frames if f.header == Msg.Chat and text in f.decode().text]


def positions(frames):
    out = []
    for f in frames:
        if f.header in (Msg.Entity, Msg.AddEntity):
            state = f.decode().state
            if state is not None and state.position is not None:
                out.append(state.position)
    return out


@unittest.skipUnless(SERVER and GENDATA, "TV_SERVER and TV_GENDATA name the programs")
class PlayerCase(unittest.TestCase):
    SCRIPT = ""
    FILES = None

    def setUp(self):
        self.server = Server(script=self.SCRIPT, files=self.FILES, generated=True)
        self.server.start()
        self.addCleanup(self.server.stop)

    def connect(self):
        c = self.server.client(WAIT).connect()
        self.addCleanup(c.close)
        return c

    def player(self, name):
        c = self.connect()
        join(c, name, WAIT)
        drain(c, 0.2)
        return c


class Floods(PlayerCase):
    SCRIPT = 'SetConf("sv_mode", "tdm");'

    def test_chat_lines_beyond_the_allowance_are_ignored(self):
        loud = self.player("loud")
        calm = self.player("calm")
        drain(loud)
        # Both joins come from this address, whose log lines are limited per
        # second: let their lines age out so that the warning is written.
        time.sleep(1.1)
        start = time.monotonic()
        for i in range(300):
            loud.send_msg(Msg.Chat, text="%03d" % i + "x" * 509)
        # Commands draw on the same allowance.
        for _ in range(50):
            loud.send_msg(Msg.Command, text="/nothing")
        self.server.wait_log("Client #0 sends chat and command lines too fast; ")
        # The calm player is not crowded out: its own line comes back soon.
        calm.send_msg(Msg.Chat, text="still heard")
        frames = until(calm, lambda f: f.header == Msg.Chat and "still heard" in f.decode().text)
        frames += drain(calm, 0.5)
        spent = time.monotonic() - start
        passed = len(chat_from(frames, "xxxxxxxx"))
        self.assertGreaterEqual(passed, CHAT_BURST)
        self.assertLessEqual(passed, CHAT_BURST + CHAT_RATE * spent + 1)
        # One log line a second at most, not one per line.
        self.assertLessEqual(self.server.log().count("sends chat and command lines too fast"), spent + 2)
        self.assertFalse(loud.closed or calm.closed)

    def test_team_choices_beyond_the_allowance_are_ignored(self):
        hopper = self.player("hopper")
        other = self.player("other")
        drain(hopper)
        start = time.monotonic()
        for i in range(100):
            hopper.send_msg(Msg.JoinTeam, team=-1)
        self.server.wait_log("Client #0 sends team choices too fast; ")
        other.send_msg(Msg.Chat, text="after the hops")
        frames = until(other, lambda f: f.header == Msg.Chat and "after the hops" in f.decode().text)
        frames += drain(other, 0.5)
        spent = time.monotonic() - start
        # Each choice kills the character and announces its team to everyone
        # (at most twice: the automatic choice is told as it is made, and
        # again as the player's choice).
        hops = [f for f in frames if f.header == Msg.JoinTeam and f.decode().player == 0]
        self.assertGreaterEqual(len(hops), 1)
        self.assertLessEqual(len(hops), 2 * (TEAM_BURST + TEAM_RATE * spent + 1))


class Relay(PlayerCase):
    """What the server passes on from one player to the others."""

    def test_selections_a_client_refuses_are_not_passed_on(self):
        honest = self.player("honest")
        rogue = self.player("rogue")
        drain(honest)
        bad = [tavattack.selection(-1), tavattack.selection(5), tavattack.selection(1, -1),
               tavattack.selection(32767, 0)]
        sent, dropped = tavattack.flood_frames(rogue, bad, 1.0, rate=60)
        # Each counts as a malformed message: the sender is dropped long
        # before the second is over; the honest player hears none of it.
        self.assertTrue(dropped)
        self.assertLess(sent, 60)
        frames = drain(honest, 0.5)
        self.assertEqual([f.decode() for f in frames if f.header == Msg.SelectWeapon and refused_by_clients(f)], [])
        self.server.wait_log("Client #1 sent a weapon selection of category -1, index 0; ignored")
        # The honest player stays and is still told a sound selection.
        self.assertFalse(honest.closed)
        honest.send_msg(Msg.SelectWeapon, selected=SelectedWeapon(2, 0))
        echo = until(honest, lambda f: f.header == Msg.SelectWeapon and f.decode().player == 0)[-1].decode()
        self.assertEqual((echo.selected.category, echo.selected.index), (2, 0))

    def test_names_and_selections_are_told_once_per_change_within_allowances(self):
        quiet = self.player("quiet")
        loud = self.player("loud")
        drain(quiet)
        start = time.monotonic()
        for i in range(100):
            loud.send_msg(Msg.Profile, name="loud%d" % (i % 2))
            loud.send_raw(tavattack.selection(1 + i % 2, 0))
        self.server.wait_log("Client #1 sends weapon selections too fast; ")
        self.server.wait_log("Client #1 sends name changes too fast; ")
        loud.send_msg(Msg.Chat, text="changes")
        frames = until(quiet, lambda f: f.header == Msg.Chat and "changes" in f.decode().text)
        spent = time.monotonic() - start
        names = [f for f in frames if f.header == Msg.Profile]
        selections = [f for f in frames if f.header == Msg.SelectWeapon and f.decode().player == 1]
        # The name the player joined with took one of the allowance.
        self.assertGreaterEqual(len(names), NAME_BURST - 1)
        self.assertLessEqual(len(names), NAME_BURST + NAME_RATE * spent + 1)
        self.assertGreaterEqual(len(selections), SELECTION_BURST)
        self.assertLessEqual(len(selections), SELECTION_BURST + SELECTION_RATE * spent + 1)

        # Once the allowances are back: the same name and selection again,
        # and empty frames, are told to nobody; the empty ones are
        # malformed, each with its line.
        time.sleep(max(NAME_BURST / NAME_RATE, SELECTION_BURST / SELECTION_RATE) + 0.1)
        name = names[-1].decode().name
        selected = selections[-1].decode().selected
        for _ in range(50):
            loud.send_msg(Msg.Profile, name=name)
            loud.send_msg(Msg.SelectWeapon, selected=selected)
        for _ in range(BAD_FRAMES - 1):
            loud.send_raw(tavattack.EMPTY_PROFILE)
        loud.send_msg(Msg.Chat, text="repeats")
        frames = until(quiet, lambda f: f.header == Msg.Chat and "repeats" in f.decode().text)
        self.assertEqual([f.header for f in frames if f.header in (Msg.Profile, Msg.SelectWeapon)], [])
        self.assertEqual(self.server.log().count("Client #1 sent a name change that is cut short; ignored"),
                         BAD_FRAMES - 1)
        self.assertFalse(loud.closed or quiet.closed)


class AdministratorPassword(PlayerCase):
    SCRIPT = 'SetConf("sv_adminpasswd", "s3cret");'

    def test_wrong_tries_count_for_the_address_across_connections(self):
        first = self.connect()
        first.send_msg(Msg.Init)
        first.expect(Msg.Init, WAIT)
        for _ in range(4):
            first.send_msg(Msg.Command, text="/adminlogin guess")
        self.server.wait_log("attempt 4 from this address")
        first.close()
        # A new connection from the same address goes on counting, with no
        # free tries left, once the first wait (half a second) is over.
        time.sleep(0.6)
        second = self.connect()
        second.send_msg(Msg.Init)
        second.expect(Msg.Init, WAIT)
        second.send_msg(Msg.Command, text="/adminlogin guess")
        second.send_msg(Msg.Command, text="/adminlogin s3cret")
        self.server.wait_log("attempt 5 from this address")
        # Within the wait even the right password is not looked at.
        self.server.wait_log("ms left to wait after wrong passwords")
        self.assertEqual(chat_from(drain(second, 0.3), "admin"), [])
        time.sleep(1.1)
        second.send_msg(Msg.Command, text="/adminlogin s3cret")
        self.assertEqual(chat_from(until(second, lambda f: f.header == Msg.Chat), "You're now admin")[0]
                         .decode().text, "You're now admin")
        self.assertNotIn("guess", self.server.log())


class Numbers(PlayerCase):
    def test_tiny_and_huge_aims_send_no_nan(self):
        a = self.player("ann")
        b = self.player("bob")
        time.sleep(0.5)  # the characters land
        drain(a)
        drain(b)
        # Fire and jetpack at once, aimed with vectors whose length is 0 or
        # out of range in single precision.
        for x, y in ((1e-30, 0.0), (0.0, -1e-45), (3e38, 3e38), (-3e38, 1.0)):
            a.send(Msg.MouseRequest, struct.pack(">BB", 1, 5) + struct.pack("<ff", x, y))
            a.send(Msg.MouseRequest, struct.pack(">BB", 2, 5) + struct.pack("<ff", x, y))
        a.send_msg(Msg.MouseRequest, action=1, buttons=4, x=0.0, y=-10.0)  # a real aim: it flies
        seen = positions(drain(b, 1.0))
        self.assertTrue(seen)
        for p in seen:
            for v in (p.x, p.y, p.x_vel, p.y_vel, p.x_acc, p.y_acc, p.rot, p.rot_vel):
                self.assertTrue(math.isfinite(v), p)
        self.assertTrue(any(p.y_acc < 0 for p in seen), "the jetpack still works")

    def test_game_speed_is_bounded(self):
        a = self.player("ann")
        self.server.command("sv_gamespeed 1000000")
        self.server.wait_log("sv_gamespeed refused: ")
        self.server.command("sv_gamespeed 10")
        self.server.wait_log("sv_gamespeed set to 10")
        self.assertEqual(until(a, lambda f: f.header == Msg.Init)[-1].decode().game_speed, 10.0)
        # The frame goes on at its pace: chat still comes back.
        a.send_msg(Msg.Chat, text="quick")
        until(a, lambda f: f.header == Msg.Chat and "quick" in f.decode().text)


class EntityOrder(PlayerCase):
    SCRIPT = 'SetConf("sv_maxplayers", "16");'

    def test_no_update_before_the_announcement(self):
        mover = self.player("mover")
        # Valid but not joined: it knows no entity and must get no update.
        watcher = self.connect()
        watcher.send_msg(Msg.Init)
        watcher.expect(Msg.Init, WAIT)
        # Each bot from an address of its own: one address may hold only a
        # few connections that have not joined yet.
        bots = []
        for i in range(12):
            b = tavattack.client_from("127.0.0.%d" % (10 + i), self.server.port, WAIT).connect()
            self.addCleanup(b.close)
            bots.append(b)
        for i, b in enumerate(bots):
            b.send_msg(Msg.Init)
            b.send_msg(Msg.Profile, name="bot%d" % i)
            b.send_msg(Msg.Join)
        # The mover keeps its state changing while the bots join.
        streams = {b: [] for b in bots}
        done = set()
        deadline = time.monotonic() + 3 * WAIT
        press = True
        while len(done) < len(bots):
            self.assertLess(time.monotonic(), deadline, "the bots did not all join")
            mover.send_msg(Msg.MoveRequest, key=2 if press else 0, pressed=1)
            press = not press
            mover.pump(0)
            for b in bots:
                b.pump(0)
                while True:
                    f = b.recv(0)
                    if f is None:
                        break
                    streams[b].append(f)
                    if f.header == Msg.Connected:
                        done.add(b)
            time.sleep(0.01)
        self.assertEqual([Msg(f.header).name for f in drain(watcher, 0.3) if f.header == Msg.Entity], [])
        for b, frames in streams.items():
            known = set()
            for f in frames:
                if f.udp:
                    continue
                if f.header == Msg.AddEntity:
                    known.add(f.decode().id)
                elif f.header == Msg.Entity:
                    self.assertIn(f.decode().id, known, "an update before the announcement")


# Its level's nine tile numbers are there, its flags stop after three.
BROKEN_LEVELS = "1\nset\n32 32 4 4 1\nlevel\n3 3\n1 1 1 1 1 1 1 1 1\n0 0 0\n"


class MapChange(PlayerCase):
    FILES = {
        "maps/broken.tvw": "TVMFILE maps/broken.txt\nMAP level\nRESPAWNPOINT 40 40\n",
        "maps/broken.txt": BROKEN_LEVELS,
        "maps/nopoints.tvw": "TVMFILE maps/default.txt\nMAP arena\n",
    }

    def test_a_map_that_does_not_load_keeps_the_game(self):
        a = self.player("ann")
        cases = [
            ("nosuchmap", "map file ./maps/nosuchmap.tvw: does not open"),
            ("broken", "map file ./maps/broken.tvw: level data file maps/broken.txt: the file ends inside a number"),
            ("nopoints", "map file ./maps/nopoints.tvw: names no respawn point"),
        ]
        for name, problem in cases:
            self.server.command("sv_map " + name)
            out = self.server.wait_log("sv_map refused: " + problem + '; the map stays "default"')
            self.assertEqual(out.count("sv_map refused: "), cases.index((name, problem)) + 1, out)
        self.server.command("sv_map")
        self.server.wait_log('sv_map equals to "default"')
        # Nothing was torn down: no removal reached the player, and it plays on.
        frames = drain(a, 0.3)
        self.assertNotIn(Msg.RemoveEntity, [f.header for f in frames])
        self.assertNotIn(Msg.Resource, [f.header for f in frames])
        a.send_msg(Msg.Chat, text="still here")
        until(a, lambda f: f.header == Msg.Chat and "still here" in f.decode().text)
        # A map that loads is changed to as before.
        self.server.command("sv_map default")
        until(a, lambda f: f.header == Msg.Resource)


class Names(PlayerCase):
    def test_colour_codes_are_stripped_from_names(self):
        a = self.player("ann")
        cases = [
            ("|cff00ff00Victim|r", "Victim"),
            ("||cff00ff00Victim", "cff00ff00Victim"),
            ("a|b|", "a"),
            ("|c12", "12"),
        ]
        for sent, kept in cases:
            a.send_msg(Msg.Profile, name=sent)
            echo = until(a, lambda f: f.header == Msg.Profile)[-1].decode()
            self.assertEqual((echo.player, echo.name), (0, kept))

    def test_names_up_to_a_whole_frame_are_cut_before_they_are_cleaned(self):
        a = self.player("ann")
        # The longest text a frame carries; only its first 512 bytes are
        # looked at.
        most = 65533
        cases = [
            ("Bob" + "x" * (most - 3), "Bob" + "x" * 29),
            ("|cff00ff00" + "Zed" * ((most - 10) // 3), ("Zed" * 11)[:32]),
            ("|r" * 256 + "Eve" * 100, ""),
        ]
        for sent, kept in cases:
            a.send_msg(Msg.Profile, name=sent)
            echo = until(a, lambda f: f.header == Msg.Profile)[-1].decode()
            self.assertEqual((echo.player, echo.name), (0, kept))
        a.send_msg(Msg.Chat, text="still here")
        until(a, lambda f: f.header == Msg.Chat and "still here" in f.decode().text)


class ChatLog(PlayerCase):
    def test_every_line_the_chat_allowance_passes_is_logged(self):
        # Four players behind one address, whose other log lines are limited.
        players = [self.player("p%d" % i) for i in range(4)]
        for line in range(4):
            for i, p in enumerate(players):
                p.send_msg(Msg.Chat, text="line %d of p%d" % (line, i))
        until(players[0], lambda f: f.header == Msg.Chat and "line 3 of p3" in f.decode().text)
        for line in range(4):
            for i in range(4):
                self.server.wait_log("p%d: line %d of p%d\n" % (i, line, i))


if __name__ == "__main__":
    unittest.main()
