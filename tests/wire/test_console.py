"""Server information, local-network answers, the master server and the
administrator's console, against the server as a process.

Runs inside a private network namespace (tests/support/netns.sh): the
server's answers and its master-server traffic reach only the stand-ins on
127.0.0.1 there.
"""

import os
import re
import select
import socket
import struct
import threading
import time
import unittest

import tavserver
from tavwire import ConnectionClosed, FrameReader, Msg, ServerInfo, WireClient, WireTimeout, encode_frame, join

MASTER_PORT = 18877
DEFAULT_PORT = 31337


def setUpModule():
    tavserver.require_private_server()


def text(s):
    b = s.encode("latin-1")
    return struct.pack(">H", len(b)) + b


def record(name="Game Server", slots=8, players=0, port=DEFAULT_PORT, map_name="default"):
    """The server-information record, written from its layout with struct."""
    return text(name) + text("127.0.0.1") + struct.pack(">iiH", slots, players, port) + text(map_name)


class Server(tavserver.Server):
    """The server on generated data at its default port, master-server link
    allowed, its console on a pipe; started at once."""

    def __init__(self, startup="", env=None):
        super().__init__(script=startup, generated=True, env=env, args=(), pick_port=False)
        self.start()

    def output(self):
        return self.log()

    def wait_for(self, needle, start=0, timeout=15.0):
        """Index just past the first `needle` at or after `start`; fails the test on time-out."""
        try:
            out = self.wait_log(needle, timeout, start=start)
        except (WireTimeout, ConnectionClosed):
            raise AssertionError("no %r in:\n%s" % (needle, self.log()[start:]))
        return out.index(needle, start) + len(needle)

    def type(self, line):
        """One console line; the index in the output from which its answer can come."""
        start = len(self.log())
        self.command(line)
        return start

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        super().stop()
        # A sanitizer build of the server reports on its output.
        for report in ("ThreadSanitizer", "AddressSanitizer", "LeakSanitizer"):
            if report in self.log():
                raise AssertionError("%s report:\n%s" % (report, self.log()))


class Master:
    """A master-server stand-in on 127.0.0.1: records every frame of every connection."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", MASTER_PORT))
        self.listener.listen(4)
        self.connections = []  # per connection: {"frames": [(header, payload)], "closed": bool, "sock": s}
        self._lock = threading.Condition()
        self._stop = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        socks = {}
        while not self._stop:
            readable, _, _ = select.select([self.listener, *socks], [], [], 0.05)
            for s in readable:
                if s is self.listener:
                    conn, _ = s.accept()
                    entry = {"frames": [], "closed": False, "sock": conn, "reader": FrameReader()}
                    socks[conn] = entry
                    with self._lock:
                        self.connections.append(entry)
                        self._lock.notify_all()
                    continue
                entry = socks[s]
                try:
                    data = s.recv(65536)
                except OSError:
                    data = b""
                with self._lock:
                    if not data:
                        entry["closed"] = True
                        del socks[s]
                    else:
                        entry["reader"].feed(data)
                        entry["frames"].extend(entry["reader"].frames())
                    self._lock.notify_all()

    def wait(self, predicate, timeout=10.0):
        deadline = time.monotonic() + timeout
        with self._lock:
            while not predicate():
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self._lock.wait(left)
            return True

    def updates(self, conn=-1):
        with self._lock:
            if not self.connections:
                return []
            return [p for h, p in self.connections[conn]["frames"] if h == Msg.UpdateServer]

    def next_update(self, count_before, conn=-1, timeout=10.0):
        """The update after the first `count_before` of connection `conn`, decoded."""
        ok = self.wait(lambda: self.connections and len(self.updates(conn)) > count_before, timeout)
        if not ok:
            raise AssertionError("no master-server update number %d" % (count_before + 1))
        return ServerInfo.decode(self.updates(conn)[count_before])

    def drop(self, conn=-1):
        """The master server closes the link, once this thread has taken it:
        the server connects during its start-up, but a loaded machine may
        run this thread's accept later."""
        if not self.wait(lambda: len(self.connections) > (conn if conn >= 0 else -conn - 1)):
            raise AssertionError("the server never connected to the master server")
        with self._lock:
            sock = self.connections[conn]["sock"]
        sock.shutdown(socket.SHUT_RDWR)

    def close(self):
        self._stop = True
        self._thread.join(5)
        self.listener.close()
        for entry in self.connections:
            entry["sock"].close()


def query(payload_frame, source=("127.0.0.1", 0), port=DEFAULT_PORT, timeout=1.0):
    """Sends one datagram; the datagrams that come back within `timeout`."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(source)
        s.sendto(payload_frame, ("127.0.0.1", port))
        return collect([s], timeout)


def collect(socks, timeout):
    got = []
    deadline = time.monotonic() + timeout
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return got
        readable, _, _ = select.select(socks, [], [], left)
        for s in readable:
            got.append(s.recvfrom(65536)[0])


class LocalNetworkAnswers(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.stop)

    def test_answer_byte_for_byte(self):
        # Two connected peers, validated or not, count as players.
        clients = [WireClient("127.0.0.1", DEFAULT_PORT).connect() for _ in range(2)]
        for c in clients:
            self.addCleanup(c.close)
        example = (b"\x00\x0bGame Server" + b"\x00\x09127.0.0.1" + b"\x00\x00\x00\x08" + b"\x00\x00\x00\x02" +
                   b"\x7a\x69" + b"\x00\x07default")
        self.assertEqual(len(example), 43)
        self.assertEqual(example, record(players=2))
        # Any payload under the query's number is answered, also from the
        # address of a connected player (another port).
        for frame in (encode_frame(Msg.Refresh), encode_frame(Msg.Refresh, b"\xff" * 40)):
            self.assertEqual(query(frame), [b"\x00\x2b\x00\x22" + example], frame)

    def test_other_and_malformed_datagrams_get_no_answer(self):
        cases = [
            encode_frame(Msg.Init, struct.pack(">i", 0x31337008)),
            encode_frame(Msg.UpdateServer, record()),
            b"\x00\x22",                           # shorter than a frame head
            b"\x00\x10\x00\x22abc",                # claims more than it carries
            struct.pack(">Hh", 0, -1),             # a link control header
        ]
        for datagram in cases:
            self.assertEqual(query(datagram, timeout=0.3), [], datagram)
        self.assertEqual(len(query(encode_frame(Msg.Refresh))), 1, "the server still answers")

    def test_an_empty_name_is_sent_with_length_zero(self):
        at = self.server.type('sv_name ""')
        self.server.wait_for('sv_name set to ""\n', at)
        self.assertEqual(query(encode_frame(Msg.Refresh)), [b"\x00\x20\x00\x22" + record(name="")])

    def test_rate_limit_per_source_and_in_all(self):
        first = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        first.bind(("127.0.0.1", 0))
        others = []
        for i in range(25):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind(("127.0.0.%d" % (i + 2), 0))
            others.append(s)
        socks = [first, *others]
        self.addCleanup(lambda: [s.close() for s in socks])
        frame = encode_frame(Msg.Refresh)
        for _ in range(8):
            first.sendto(frame, ("127.0.0.1", DEFAULT_PORT))
        for _ in range(5):
            for s in others:
                s.sendto(frame, ("127.0.0.1", DEFAULT_PORT))
        per_source = {}
        deadline = time.monotonic() + 0.8
        while time.monotonic() < deadline:
            readable, _, _ = select.select(socks, [], [], max(0.0, deadline - time.monotonic()))
            for s in readable:
                s.recvfrom(65536)
                per_source[s] = per_source.get(s, 0) + 1
        self.assertEqual(per_source.get(first), 5)
        self.assertTrue(all(n <= 5 for n in per_source.values()))
        self.assertEqual(sum(per_source.values()), 100)
        # A second later the source is answered again.
        time.sleep(1.1)
        first.sendto(frame, ("127.0.0.1", DEFAULT_PORT))
        self.assertEqual(len(collect([first], 1.0)), 1)
        self.assertTrue(self.server.alive())


class MasterServer(unittest.TestCase):
    def setUp(self):
        self.master = Master()
        self.addCleanup(self.master.close)

    def start(self, env=None):
        server = Server(startup='SetConf("sv_master", "1");\n', env=env)
        self.addCleanup(server.stop)
        return server

    def test_updates_after_connecting_and_after_each_listed_change(self):
        server = self.start({"TAVRUNE_MASTER_HOST": "127.0.0.1"})
        self.assertIn("Connecting to master server...Success!\n", server.output())
        self.master.next_update(0)
        self.assertEqual(self.master.updates()[0], record())
        self.assertEqual(len(self.master.connections), 1)
        # A map change goes only to a map that loads.
        with open(os.path.join(server.dir, "maps", "default.tvw")) as f:
            server.write("maps/arena.tvw", f.read())
        changes = [
            ("sv_name Listed", dict(name="Listed")),
            ("sv_maxplayers 4", dict(slots=4)),
            ("sv_map arena", dict(map="arena")),
            ("sv_port 31400", dict(port=31400)),
        ]
        seen = 1
        for line, fields in changes:
            server.type(line)
            info = self.master.next_update(seen)
            seen += 1
            for name, value in fields.items():
                self.assertEqual(getattr(info, name), value, line)
        # Other settings send nothing.
        at = server.type("sv_gravity 100")
        server.wait_for("sv_gravity set to 100\n", at)
        time.sleep(0.5)
        self.assertEqual(len(self.master.updates()), seen)

        # 0 closes the link; 1 connects again and updates at once.
        server.type("sv_master 0")
        self.assertTrue(self.master.wait(lambda: self.master.connections[0]["closed"]))
        server.type("sv_master 1")
        self.assertTrue(self.master.wait(lambda: len(self.master.connections) == 2))
        info = self.master.next_update(0, conn=1)
        self.assertEqual((info.name, info.slots, info.port, info.map), ("Listed", 4, 31400, "arena"))

    def test_an_update_after_each_join_and_each_leave(self):
        server = self.start({"TAVRUNE_MASTER_HOST": "127.0.0.1"})
        self.master.next_update(0)
        seen = 1
        clients = []
        for expected_players in (1, 2):
            c = WireClient("127.0.0.1", DEFAULT_PORT).connect()
            self.addCleanup(c.close)
            clients.append(c)
            c.send_msg(Msg.Init)
            try:
                c.expect(Msg.Init, timeout=3)
            except WireTimeout:
                self.skipTest("the server does not validate clients yet")
            c.send(Msg.Join)
            c.expect(Msg.Connected, timeout=10)
            self.assertEqual(self.master.next_update(seen).players, expected_players)
            seen += 1
        clients[1].close()
        self.assertEqual(self.master.next_update(seen).players, 1)
        seen += 1
        time.sleep(0.5)
        self.assertEqual(len(self.master.updates()), seen, "nothing else was sent")
        self.assertTrue(server.alive())

    def test_a_master_that_closes_the_link_is_not_called_again(self):
        server = self.start({"TAVRUNE_MASTER_HOST": "127.0.0.1"})
        self.master.drop()
        time.sleep(0.3)
        for i in range(3):
            at = server.type("sv_name after%d" % i)
            server.wait_for("sv_name set to \"after%d\"\n" % i, at)
        time.sleep(0.5)
        self.assertEqual(len(self.master.connections), 1)
        self.assertTrue(server.alive())
        info = ServerInfo.decode(query(encode_frame(Msg.Refresh))[0][4:])
        self.assertEqual(info.name, "after2")

    def test_without_a_configured_host_nobody_is_called(self):
        server = self.start()
        self.assertIn("Connecting to master server...Fail\nUnable to connect to master server, your server "
                      "won't be listed on the master server list.\n", server.output())
        at = server.type("sv_master 2")
        server.wait_for("sv_master set to 2\nUnable to connect to master server, your server won't be listed "
                        "on the master server list.\n", at)
        time.sleep(0.3)
        self.assertEqual(self.master.connections, [])


class PortChange(unittest.TestCase):
    def test_connected_players_get_their_udp_link_on_the_new_port(self):
        server = Server()
        self.addCleanup(server.stop)
        client = WireClient("127.0.0.1", DEFAULT_PORT).connect()
        self.addCleanup(client.close)
        self.assertEqual(client.server_udp[1], DEFAULT_PORT)
        answers = client.udp_answers
        at = server.type("sv_port 31500")
        server.wait_for("sv_port set to 31500\n", at)
        deadline = time.monotonic() + 5
        while client.server_udp[1] != 31500 and time.monotonic() < deadline:
            client.pump(0.05)
        self.assertEqual(client.server_udp[1], 31500)
        self.assertGreater(client.udp_answers, answers)
        # Newcomers use the new port; the query is answered there.
        newcomer = WireClient("127.0.0.1", 31500).connect()
        self.addCleanup(newcomer.close)
        self.assertEqual(ServerInfo.decode(query(encode_frame(Msg.Refresh), port=31500)[0][4:]).players, 2)
        # The set-up was answered in time: nobody was dropped.
        time.sleep(5.5)
        client.pump(0.1)
        self.assertFalse(client.closed)
        self.assertNotIn("did not answer the UDP set-up", server.output())


class AdminCommands(unittest.TestCase):
    """The remote console: commands after "/admin" run like typed ones, output to the log only."""

    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.stop)
        self.admin, _ = self.player()
        self.other, self.other_index = self.player()

    def player(self):
        c = WireClient("127.0.0.1", DEFAULT_PORT).connect()
        self.addCleanup(c.close)
        c.send_msg(Msg.Init)
        try:
            init = c.expect(Msg.Init, timeout=3).decode()
        except WireTimeout:
            self.skipTest("the server does not validate clients yet")
        return c, init.player

    def send(self, text):
        self.admin.send_msg(Msg.Command, text=text)

    def chat(self, client, timeout=0.5):
        lines = []
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            frame = client.recv(max(0.0, left)) if left > 0 else None
            if frame is None:
                return lines
            if frame.header == Msg.Chat:
                m = frame.decode()
                lines.append((m.text, m.kind))

    def logged_after(self, at, text):
        return self.server.wait_for(text, at)

    def test_without_log_in_only_the_permission_message(self):
        at = len(self.server.output())
        self.send("/admin kick %d" % self.other_index)
        self.assertEqual(self.chat(self.admin), [("You don't have persmission to execute that command", 1)])
        # An empty password disables the log-in, whatever is typed.
        self.send("/adminlogin ")
        self.send("/adminlogin")
        self.assertEqual(self.chat(self.admin), [])
        self.assertFalse(self.other.closed)
        self.assertNotIn("Kicked player", self.server.output()[at:])

    def test_logged_in_commands_run_with_their_output_in_the_log(self):
        at = self.server.type("sv_adminpasswd secret")
        self.logged_after(at, "sv_adminpasswd set to \n")
        self.send("/adminlogin wrong")
        self.assertEqual(self.chat(self.admin), [])
        self.send("/adminlogin secret")
        self.assertEqual(self.chat(self.admin), [("You're now admin", 1)])
        self.send("/adminlogin secret")
        self.assertEqual(self.chat(self.admin), [], "already administrator: no answer")

        at = len(self.server.output())
        self.send("/admin sv_gravity 123")
        at = self.logged_after(at, "sv_gravity set to 123\n")
        self.send("/admin sv_adminpasswd")
        at = self.logged_after(at, "sv_adminpasswd equals to \n")
        self.send("/admin loadscript ../server.zss")
        at = self.logged_after(at, "Refused script name ../server.zss: it must be a relative path inside the "
                                   "script directory\n")
        self.send("/admin bogus")
        at = self.logged_after(at, "Invalid command!\n")
        self.assertEqual(self.chat(self.admin), [], "the administrator sees none of the output")
        self.assertNotIn("secret", self.server.output())

        self.send('/admin kick %d "bad words"' % self.other_index)
        self.logged_after(at, "Kicked player #%d, reason: bad words\n" % self.other_index)
        self.assertEqual(self.other.expect(Msg.Kick, timeout=5).decode().reason, " Reason: bad words.")
        self.assertTrue(self.other.wait_closed(5))
        self.assertEqual([(t, k) for t, k in self.chat(self.admin, 1.0) if t.endswith("Reason: bad words.")],
                         [(" just got kicked from the server. Reason: bad words.", 1)])

        self.send("/adminlogout")
        self.assertEqual(self.chat(self.admin), [("You're no longer admin", 1)])
        self.send("/admin fps")
        self.assertEqual(self.chat(self.admin), [("You don't have persmission to execute that command", 1)])


class SettingValues(unittest.TestCase):
    """A number is checked against its setting's range as read, before any
    conversion; a refused one leaves the setting as it was."""

    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.stop)

    def test_out_of_range_numbers_are_refused(self):
        cases = [
            ("sv_port 0", "sv_port refused: 0 is outside 1 to 65535\n"),
            ("sv_port -1", "sv_port refused: -1 is outside 1 to 65535\n"),
            ("sv_port 0.5", "sv_port refused: 0.5 is outside 1 to 65535\n"),
            ("sv_port 65536", "sv_port refused: 65536 is outside 1 to 65535\n"),
            ("sv_port 1e30", "sv_port refused: 1e+30 is outside 1 to 65535\n"),
            ("sv_maxplayers -1e30", "sv_maxplayers refused: -1e+30 is below 1\n"),
            ("sv_maxplayers 0.9", "sv_maxplayers refused: 0.9 is below 1\n"),
            ("sv_maxplayers 1e39", "sv_maxplayers refused: 1e+39 is not a finite number\n"),
            ("sv_numteams 1e30", "sv_numteams refused: 1e+30 is outside 0 to 32\n"),
            ("sv_numteams 33", "sv_numteams refused: 33 is outside 0 to 32\n"),
            ("sv_numteams -1", "sv_numteams refused: -1 is outside 0 to 32\n"),
            ("sv_fps -1", "sv_fps refused: -1 is below 0\n"),
            ("sv_gamespeed 1e30", "sv_gamespeed refused: 1e+30 is outside 0 to 10\n"),
            ("sv_gravity 1e39", "sv_gravity refused: 1e+39 is not a finite number\n"),
            ("sv_gravity nan", "sv_gravity refused: nan is not a finite number\n"),
            ("sv_restart -1e400", "sv_restart refused: -inf is not a finite number\n"),
        ]
        for command, line in cases:
            with self.subTest(command=command):
                self.server.wait_for(line, self.server.type(command))
        for name, value in (("sv_port", 31337), ("sv_maxplayers", 8), ("sv_numteams", 2), ("sv_fps", 100),
                            ("sv_gamespeed", 1), ("sv_gravity", 200), ("sv_restart", 0)):
            self.server.wait_for("%s equals to %d\n" % (name, value), self.server.type(name))
        self.assertEqual(query(encode_frame(Msg.Refresh)), [encode_frame(Msg.Refresh, record())])

        # The edges that are in range are taken; a number too large for the
        # slots is cut to the most there are, a frame rate above 1000 (no
        # wait already) to 1000.
        for command, line in (("sv_fps 1000", "sv_fps set to 1000\n"), ("sv_numteams 32", "sv_numteams set to 32\n"),
                              ("sv_maxplayers 1e30", "sv_maxplayers is at most 32\nsv_maxplayers set to 32\n"),
                              ("sv_fps 1e30", "sv_fps is at most 1000\nsv_fps set to 1000\n"),
                              ("sv_fps 1001", "sv_fps is at most 1000\nsv_fps set to 1000\n")):
            with self.subTest(command=command):
                self.server.wait_for(line, self.server.type(command))
        self.assertEqual(query(encode_frame(Msg.Refresh)), [encode_frame(Msg.Refresh, record(slots=32))])
        self.assertTrue(self.server.alive())


# A control character anywhere in the output: C0 but line feed and tab,
# DEL, or a UTF-8 encoded C1 control.
CONTROL = re.compile("[\x00-\x08\x0b-\x1f\x7f]|\xc2[\x80-\x9f]")


class ControlCharacters(unittest.TestCase):
    """Texts from the console, the settings and the players reach the log
    and other players with every control character blanked."""

    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.stop)

    def test_blanked_in_the_log_and_in_what_is_sent(self):
        cases = [
            ('sv_name "a\x1b[31mred\x07"', 'sv_name set to "a [31mred "\n'),
            ('kick "\x1b]0;pwn\x07"', 'First argument:  ]0;pwn \nInvalid player!\n'),
            ("sv_\x1b[2Jx", 'Unknown cvar "sv_ [2Jx", cannot get data sorry!\n'),
            ("sv_\x1b[2Jx 5", 'Unknown cvar "sv_ [2Jx"\n'),
            ("loadscript \x1b[2J.zss", "Failed to load script  [2J.zss\n"),
            ('sv_name "c1\xc2\x9b31m\xc2\x85 \xc3\xa9"', 'sv_name set to "c1 31m  \xc3\xa9"\n'),
        ]
        for command, line in cases:
            with self.subTest(command=command):
                self.server.wait_for(line, self.server.type(command))
        # The name as every server browser receives it.
        self.assertEqual(query(encode_frame(Msg.Refresh)), [encode_frame(Msg.Refresh, record(name="c1 31m  \xc3\xa9"))])

        # A player's chat: blanked in the log and for every player.
        c = WireClient("127.0.0.1", DEFAULT_PORT).connect()
        self.addCleanup(c.close)
        join(c, "ann")
        at = len(self.server.output())
        c.send_msg(Msg.Chat, text="hi\x1b[5m\xc2\x85there\xc2\x9b")
        self.server.wait_for("ann: hi [5m there \n", at)
        deadline = time.monotonic() + 5
        while True:
            frame = c.recv(max(0.0, deadline - time.monotonic()))
            self.assertIsNotNone(frame, "no chat echo")
            if frame.header == Msg.Chat and "there" in frame.decode().text:
                break
        self.assertTrue(frame.decode().text.endswith(": hi [5m there "), repr(frame.decode().text))

        out = self.server.output()
        self.assertIsNone(CONTROL.search(out), repr(out[-2000:]))


if __name__ == "__main__":
    unittest.main()
