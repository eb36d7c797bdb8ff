"""A hostile peer against the server as a process: forged datagrams, silent
connections, floods of junk, aims that are not numbers (by TCP, by UDP and
forged from a player's address) and slots held without joining.

Runs inside a private network namespace (tests/support/netns.sh): attackers
come from 127.0.0.2 and up, datagrams are forged with a raw socket.
"""

import re
import struct
import threading
import time
import unittest

import tavattack as ta
from tavserver import Server, require_private_server
from tavwire import TO_SERVER, UDP_MAX_FRAME, ConnectionClosed, Msg, WireTimeout, drain, encode, encode_frame, join

WAIT = 10.0
FLOOD_SECONDS = 5.0
LOG_BUDGET = 1 << 20      # bytes of log a flood of FLOOD_SECONDS may cause
JOIN_TIMEOUT = 10.0       # seconds a connection may stay without joining
LINES_PER_SOURCE = 10     # log lines a second one source address may cause
BAD_FRAMES = 10           # malformed or unexpected messages that drop a peer
AIM_LINE = "sent a mouse request with a non-finite aim; ignored"
# Arrivals and departures one address may have told to everyone (see
# src/server/AnnounceLimiter.h).
ANNOUNCE_BURST, ANNOUNCE_RATE = 10, 0.2
JOINED, LEFT = " just connected to the server!", " just left the server"
JOIN_SOUND, LEAVE_SOUND = "playercon.wav", "playerdiscon.wav"


def setUpModule():
    require_private_server()


class ServerCase(unittest.TestCase):
    def setUp(self):
        self.server = Server(generated=True).start()
        self.addCleanup(self.server.stop)

    def player(self, name):
        c = self.server.client(WAIT).connect()
        self.addCleanup(c.close)
        join(c, name, WAIT)
        return c

    def chat_lines(self, client, seconds):
        lines = []
        deadline = time.monotonic() + seconds
        while True:
            frame = client.recv(max(0.0, deadline - time.monotonic()))
            if frame is None:
                return lines
            if frame.header == Msg.Chat:
                lines.append(frame.decode().text)


class ForgedDatagrams(ServerCase):
    def test_only_ping_and_mouse_motion_are_taken_by_udp(self):
        ann = self.player("Ann")
        bob = self.player("Bob")
        self.server.command("sv_adminpasswd secret")
        self.server.wait_log("sv_adminpasswd set to")
        ann.send_msg(Msg.Command, text="/adminlogin secret")
        self.assertIn("You're now admin", self.chat_lines(ann, 1.0))
        port = self.server.port
        # Datagrams that seem to come from Ann's own UDP link.
        for msg, fields in ((Msg.Chat, {"text": "forged words"}),
                            (Msg.Command, {"text": "/admin quit"}),
                            (Msg.Command, {"text": "/kill"}),
                            (Msg.JoinTeam, {"team": -2}),
                            (Msg.MouseRequest, {"action": 1, "buttons": 1, "x": 1.0, "y": 0.0})):
            ta.forge_datagram(ann.udp.getsockname(), ("127.0.0.1", port),
                              encode_frame(msg, encode(msg, TO_SERVER, **fields)))
        # Ann's genuine chat by TCP still works, and nothing forged acted:
        # no forged line, no death announced, the server still runs.
        ann.send_msg(Msg.Chat, text="real words")
        lines = self.chat_lines(bob, 1.5)
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("real words", lines[0])
        self.assertIsNone(self.server.proc.poll(), "the forged /admin quit stopped the server")
        out = self.server.log()
        self.assertIn("not taken by UDP", out)
        # Mouse motion and ping echoes still come by UDP from the real link.
        ann.send_msg(Msg.MouseRequest, udp=True, action=2, buttons=1, x=3.0, y=-4.0)
        ann.send_msg(Msg.Ping, udp=True, value=7)
        time.sleep(0.3)
        self.assertEqual(self.server.log().count("not taken by UDP"), out.count("not taken by UDP"))


class ForgedFloods(ServerCase):
    """The largest datagrams there are, forged from a player's own UDP
    address and port, while the frame is slow (as on a loaded machine), so
    that many wait between two deliveries."""

    def setUp(self):
        # Four frames a second: a flood piles up between two of them.
        self.server = Server(generated=True, conf={"sv_fps": "4"}).start()
        self.addCleanup(self.server.stop)

    def test_forged_datagrams_never_cost_the_player_its_link(self):
        ann = self.player("Ann")
        fill = b"\0" * (UDP_MAX_FRAME - 4)
        # A ping of any other length than a ping's, and mouse motion (taken
        # by UDP) with bytes after it.
        big_ping = encode_frame(Msg.Ping, fill)
        big_motion = encode_frame(Msg.MouseRequest, (struct.pack(">BB", 2, 0) + struct.pack("<ff", 1.0, 0.0) +
                                                     fill)[:len(fill)])
        dest = ("127.0.0.1", self.server.port)
        source = ann.udp.getsockname()
        sent = []

        def flood():
            # One kind after the other, so that each one's log lines pass the
            # limit of the address they seem to come from.
            for frame, seconds in ((big_motion, FLOOD_SECONDS), (big_ping, 2.0)):
                threads = [threading.Thread(target=lambda: sent.append(ta.flood_forged(source, dest, frame, seconds)))
                           for _ in range(2)]
                for t in threads:
                    t.start()
                for t in threads:
                    t.join()
        flooding = threading.Thread(target=flood)
        flooding.start()
        # Meanwhile Ann's own messages keep coming by TCP.
        pings = 0
        while flooding.is_alive() and not ann.closed:
            try:
                ann.send_msg(Msg.Ping, value=pings)
            except OSError:
                break
            pings += 1
            ann.pump(0.005)
            ann._queue.clear()
        flooding.join()
        self.assertFalse(ann.closed, "the player was dropped")
        echo = ta.chat_echo(ann, "still here", WAIT)
        self.assertIsNotNone(echo, "the player's chat went unanswered")
        out = self.server.log()
        self.assertNotIn("sends more than is handled", out)
        # The flood did fill what datagrams may take, and the odd pings were refused.
        self.assertIn("Dropping datagrams of Client #0: its queue is full", out)
        self.assertIn("Dropped a datagram of message %d from 127.0.0.1: not taken by UDP" % Msg.Ping, out)
        self.assertGreater(sum(sent), 1000)
        self.assertGreater(pings, 100)


class SilentConnections(ServerCase):
    def test_a_player_joins_while_a_hundred_connections_stay_silent(self):
        silent = ta.silent_connections(self.server.port, 100)
        self.addCleanup(lambda: [s.close() for s in silent])
        time.sleep(0.5)
        seconds, c = ta.timed_join(self.server.port, "Ann", timeout=WAIT)
        self.addCleanup(c.close)
        # The goal is well under a second; a loaded machine is given room,
        # still far below the seconds one silent newcomer used to cost.
        self.assertLess(seconds, 3.0)
        self.assertIn("connections that have not joined", self.server.log())


class Floods(ServerCase):
    def flood_while_chatting(self, flood):
        ann = self.player("Ann")
        before = ta.log_size(self.server.dir)
        result = []
        t = threading.Thread(target=lambda: result.append(flood(self.server.port, FLOOD_SECONDS)))
        t.start()
        echoes = []
        while t.is_alive():
            echo = ta.chat_echo(ann, "ping %d" % len(echoes), WAIT)
            self.assertIsNotNone(echo, "no chat echo during the flood")
            echoes.append(echo)
            # Below the per-player allowance of chat lines a second.
            time.sleep(0.6)
        t.join()
        grown = ta.log_size(self.server.dir) - before
        self.assertLess(grown, LOG_BUDGET, "log grew by %d bytes" % grown)
        # Chat stays prompt; the bound is generous for a loaded machine.
        self.assertLess(max(echoes), 2.0, echoes)
        return result[0], self.server.log()

    def test_junk_datagrams(self):
        sent, out = self.flood_while_chatting(ta.flood_udp)
        self.assertGreater(sent, 1000)
        self.assertIn("more log lines ignored from 127.0.0.2", out)

    def test_an_unjoined_connection_writing_empty_frames(self):
        (written, connections), out = self.flood_while_chatting(ta.flood_empty_frames)
        self.assertGreater(connections, 1, "the connection was never dropped")
        self.assertIn("more log lines ignored from 127.0.0.2", out)


class BadAims(ServerCase):
    """A mouse request whose aim is not a number: never more than a few log
    lines a second, whoever sends it and however."""

    def flood(self, run):
        ann = self.player("Ann")
        before = ta.log_size(self.server.dir)
        start = time.monotonic()
        result = run(ann)
        spent = time.monotonic() - start
        # Ann is still in the game and heard at once.
        echo = ta.chat_echo(ann, "still here", WAIT)
        self.assertIsNotNone(echo)
        self.assertLess(echo, 2.0)
        self.assertFalse(ann.closed)
        out = self.server.log()
        self.assertLessEqual(out.count(AIM_LINE), LINES_PER_SOURCE * (spent + 2), out[-2000:])
        self.assertLess(ta.log_size(self.server.dir) - before, LOG_BUDGET)
        return result, out

    def attacker(self):
        c = ta.joined_attacker(self.server.port)
        self.addCleanup(c.close)
        return c

    def test_by_tcp_the_sender_is_dropped(self):
        rogue = self.attacker()
        (sent, dropped), out = self.flood(lambda ann: ta.flood_frames(rogue, [ta.NAN_AIM_PRESS], FLOOD_SECONDS))
        self.assertTrue(dropped)
        self.assertLessEqual(out.count(AIM_LINE), BAD_FRAMES)

    def test_by_udp_the_lines_are_bounded(self):
        # Not a reason to drop the sender: a datagram's sender may be forged.
        rogue = self.attacker()
        (sent, dropped), out = self.flood(
            lambda ann: ta.flood_frames(rogue, [ta.NAN_AIM_MOTION], FLOOD_SECONDS, udp=True))
        self.assertGreater(sent, 1000)
        self.server.wait_log("more log lines ignored from 127.0.0.2")

    def test_forged_from_a_players_address_neither_fills_the_log_nor_drops_the_player(self):
        def forge(ann):
            return ta.flood_forged(ann.udp.getsockname(), ("127.0.0.1", self.server.port), ta.NAN_AIM_MOTION,
                                   FLOOD_SECONDS)
        sent, out = self.flood(forge)
        self.assertGreater(sent, 1000)
        self.server.wait_log("more log lines ignored from 127.0.0.1")


class Announcements(ServerCase):
    """Arrivals and departures told to every player: only of players who
    joined, and only so many from one address."""

    def test_only_a_joined_players_leave_is_announced(self):
        ann = self.player("Ann")
        bob = self.player("Bob")
        drain(ann, 0.3)
        # Outsiders: the protocol check and a name (one the same as a
        # player's), then gone.
        for n, name in enumerate(("Bob", "Fake Name", "Bob")):
            c = ta.client_from(ta.ATTACKER, self.server.port, WAIT).connect()
            c.send_msg(Msg.Init)
            c.expect(Msg.Init, WAIT)
            c.send_msg(Msg.Profile, name=name)
            c.expect(Msg.Profile, WAIT)
            c.close()
            self.server.wait_log("Player 2 disconnected\n", count=n + 1)
        bob.close()
        heard = Heard(ann)
        heard.until(lambda: LEAVE_SOUND in heard.sounds and any(LEFT in t for t in heard.chat))
        heard.read(0.5)
        self.assertEqual([plain(t) for t in heard.chat if LEFT in t], ["Bob" + LEFT])
        self.assertEqual(heard.sounds.count(LEAVE_SOUND), 1, heard.sounds)

    def test_join_churn_from_one_address_is_announced_within_its_allowance(self):
        ann = self.player("Ann")
        drain(ann, 0.3)
        heard = Heard(ann)
        start = time.monotonic()
        joins = 0
        while time.monotonic() - start < 4.0:
            c = ta.client_from(ta.ATTACKER, self.server.port, WAIT).connect()
            join(c, "churn%d" % joins, WAIT)
            c.close()
            joins += 1
            heard.read(0)
        # Past the allowance: not told, but the players' lists still learn
        # of the newcomer (its name and its character).
        late = ta.client_from(ta.ATTACKER, self.server.port, WAIT).connect()
        self.addCleanup(late.close)
        slot = join(late, "Late", WAIT)[0].player
        heard.until(lambda: heard.names.get(slot, ("",))[0] == "Late"
                    and any(e.player == slot for e in heard.added[heard.names[slot][1]:]))
        # Another address is told at once.
        self.player("Cat")
        heard.until(lambda: "Cat" + JOINED in heard.chat)
        heard.read(0.5)
        spent = time.monotonic() - start
        told = [t for t in heard.chat if (JOINED in t or LEFT in t) and "Cat" not in t]
        sounds = [f for f in heard.sounds if f in (JOIN_SOUND, LEAVE_SOUND)]
        bound = ANNOUNCE_BURST + ANNOUNCE_RATE * spent + 1
        self.assertGreater(2 * joins, bound, "too few joins to reach the allowance")
        self.assertGreaterEqual(len(told), ANNOUNCE_BURST, told)
        self.assertLessEqual(len(told), bound, told)
        # Cat's own arrival has a sound of its own.
        self.assertLessEqual(len(sounds), bound + 1, sounds)
        self.assertFalse(ann.closed)


def plain(text):
    """A chat line without its colour codes."""
    return re.sub(r"\|c[0-9a-fA-F]{8}|\|r", "", text)


class Heard:
    """What one player reads: chat lines, sounds, the characters announced
    and, by slot, the last name told with how many characters came before."""

    def __init__(self, client):
        self.client, self.chat, self.sounds, self.names, self.added = client, [], [], {}, []

    def read(self, seconds):
        for frame in drain(self.client, seconds):
            m = frame.decode()
            if frame.header == Msg.Chat:
                self.chat.append(m.text)
            elif frame.header == Msg.PlaySnd:
                self.sounds.append(m.sound.sound_file)
            elif frame.header == Msg.Profile:
                self.names[m.player] = (m.name, len(self.added))
            elif frame.header == Msg.AddEntity:
                self.added.append(m)

    def until(self, predicate, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while not predicate():
            if time.monotonic() > deadline:
                raise AssertionError("timed out; heard %s and %s" % (self.chat[-20:], self.sounds[-20:]))
            self.read(0.05)


class UnjoinedSlots(ServerCase):
    def test_connections_that_do_not_join_are_dropped(self):
        start = time.monotonic()
        silent = self.server.client(WAIT).connect()          # never sends Msg_Init
        self.addCleanup(silent.close)
        waiting = self.server.client(WAIT).connect()         # Msg_Init, never Msg_Join
        self.addCleanup(waiting.close)
        waiting.send_msg(Msg.Init)
        waiting.expect(Msg.Init, WAIT)
        ann = self.player("Ann")
        self.assertTrue(silent.wait_closed(JOIN_TIMEOUT + WAIT))
        self.assertTrue(waiting.wait_closed(WAIT))
        self.assertGreater(time.monotonic() - start, JOIN_TIMEOUT - 1.0)
        self.assertFalse(ann.closed)
        self.assertIn("has not joined within 10 seconds", self.server.log())

    def test_one_address_holds_only_a_few_unjoined_slots(self):
        # Joined or not, one address holds at most sv_maxperip slots; lifted
        # here, where only those that have not joined are counted.
        self.server.command("sv_maxperip 0")
        self.server.wait_log("sv_maxperip set to 0")
        held = []
        for _ in range(4):
            c = ta.client_from("127.0.0.3", self.server.port, WAIT).connect()
            self.addCleanup(c.close)
            held.append(c)
        refused = ta.client_from("127.0.0.3", self.server.port, WAIT)
        self.addCleanup(refused.close)
        with self.assertRaises((ConnectionClosed, WireTimeout, OSError)):
            refused.connect()
        # Another address is let in meanwhile, and a joined player no
        # longer counts against its address.
        self.player("Ann")
        c = held[0]
        join(c, "Bob", WAIT)
        again = ta.client_from("127.0.0.3", self.server.port, WAIT).connect()
        self.addCleanup(again.close)
        self.assertTrue(again.ready)


if __name__ == "__main__":
    unittest.main()
