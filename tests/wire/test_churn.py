"""Connection churn, refused versions, slots held without joining and a
master server that stops reading, against the server as a process: none of
them may stall the frame, fill the log or keep a player out.

Runs inside a private network namespace (tests/support/netns.sh): attackers
come from 127.0.0.2 and 127.0.0.3, the master-server stand-in listens on
127.0.0.1, and send buffers are made small for the whole namespace.
"""

import statistics
import subprocess
import threading
import time
import unittest

import tavattack as ta
from tavserver import Server, require_private_server
from tavwire import TO_SERVER, FrameReader, Msg, decode, join

WAIT = 10.0
CHURN_SECONDS = 5.0
# Log bytes a churn of CHURN_SECONDS may leave: a few lines a second per
# address and their summaries (the churn used to leave over 200 000 bytes).
CHURN_LOG_BUDGET = 20000
# The server's frame rate is 100; an attack used to bring it down to 10-16
# a second. The floor, for the median of the readings, leaves room for a
# loaded machine.
FPS_FLOOR = 50
GIVE_UP_LINE = "The master server has taken no update for 10 seconds; giving up the link to it\n"
# How long a connection that has not joined keeps its slot against a
# newcomer: longer than an honest handshake takes.
HANDSHAKE_GRACE = 3.0
SLOTS_PER_ADDRESS = 4     # the default of sv_maxperip
CONNECT_ERROR_FULL = 2    # Msg_ConnectError's reason for a full server


def setUpModule():
    require_private_server()


class ChurnCase(unittest.TestCase):
    def start(self, **kw):
        server = Server(generated=True, **kw).start()
        self.addCleanup(server.stop)
        return server

    def player(self, server, name):
        c = server.client(WAIT).connect()
        self.addCleanup(c.close)
        join(c, name, WAIT)
        return c

    def during(self, attack, server, player):
        """Runs attack() on a thread; meanwhile the player's chat echoes and
        the server's frame rate, sampled in turn. (attack's result, echoes
        in seconds, frame-rate readings)."""
        result = []

        def run():
            try:
                result.append(attack())
            except Exception as e:  # noqa: BLE001 - raised again below
                result.append(e)

        # The frame rate is counted over whole seconds from the start.
        time.sleep(1.2)
        t = threading.Thread(target=run)
        t.start()
        echoes, rates = [], []
        time.sleep(0.5)
        while t.is_alive():
            echo = ta.chat_echo(player, "echo %d" % len(echoes), WAIT)
            self.assertIsNotNone(echo, "no chat echo during the attack")
            echoes.append(echo)
            rates.append(ta.fps(server))
            # Within the player's allowance of chat lines.
            time.sleep(0.5)
        t.join()
        if isinstance(result[0], Exception):
            raise result[0]
        return result[0], echoes, rates


class ChurnLog(ChurnCase):
    def test_connect_and_close_leaves_a_bounded_log(self):
        # Full: every connection is refused ("Server is FULL!"); with room:
        # every one is set up and torn down.
        for full in (True, False):
            with self.subTest(full=full):
                server = self.start(conf={"sv_maxplayers": "1"} if full else {})
                ann = self.player(server, "Ann")
                before = ta.log_size(server.dir)
                # Each waits for the refusal (or the set-up) before it closes.
                made, echoes, _ = self.during(
                    lambda: ta.connect_and_close(server.port, CHURN_SECONDS, hear=True), server, ann)
                grown = ta.log_size(server.dir) - before
                self.assertGreater(made, 200)
                self.assertLess(grown, CHURN_LOG_BUDGET, "log grew by %d bytes" % grown)
                out = server.log()
                self.assertIn("more log lines ignored from 127.0.0.2", out)
                if full:
                    self.assertIn("Server is FULL!\n", out)
                self.assertLess(max(echoes), 2.0, echoes)
                # The player's own lines are not held back by the churn.
                self.assertNotIn("Player 0 disconnected\n", out)
                ann.close()
                server.wait_log("Player 0 disconnected\n")
                server.stop()


class RefusedVersions(ChurnCase):
    def test_refusals_do_not_pause_the_frame(self):
        server = self.start()
        ann = self.player(server, "Ann")
        (made, refused), echoes, rates = self.during(
            lambda: ta.refused_versions(server.port, CHURN_SECONDS, loops=4), server, ann)
        self.assertGreater(made, 20)
        # Every refused client hears why before its link is closed.
        self.assertEqual(refused, made)
        self.assertGreaterEqual(statistics.median(rates), FPS_FLOOR, rates)
        self.assertLess(max(echoes), 2.0, echoes)


class UnjoinedSlots(ChurnCase):
    def test_two_addresses_holding_slots_cannot_keep_a_player_out(self):
        server = self.start()
        result = []
        t = threading.Thread(target=lambda: result.append(ta.hold_unjoined(server.port, 12.0)))
        t.start()
        # Every slot held before the first honest try.
        time.sleep(2.0)
        # A held slot gives way once its connection is older than a
        # handshake; until then the honest player is told the server is
        # full and tries again.
        times = ta.honest_joins(server.port, 8.0, timeout=HANDSHAKE_GRACE + WAIT, retry=True)
        t.join()
        self.assertGreater(result[0][0], 8)
        self.assertGreater(len(times), 2)
        self.assertNotIn(None, times)
        self.assertLess(max(times), HANDSHAKE_GRACE + 5.0, times)
        self.assertIn("has not joined; its slot goes to a newcomer", server.log())

    def test_a_joiner_in_its_handshake_keeps_its_slot(self):
        server = self.start(conf={"sv_maxplayers": "2"})
        self.player(server, "Ann")
        # An honest joiner, between Msg_Init and Msg_Join for 300 ms.
        bob = ta.client_from("127.0.0.3", server.port, WAIT).connect()
        self.addCleanup(bob.close)
        bob.send_msg(Msg.Init)
        bob.expect(Msg.Init, WAIT)
        start = time.monotonic()
        time.sleep(0.05)
        late = ta.client_from(ta.ATTACKER, server.port, WAIT)
        self.addCleanup(late.close)
        self.assertEqual(ta.refusal(late, WAIT), CONNECT_ERROR_FULL)
        self.assertLess(time.monotonic() - start, HANDSHAKE_GRACE, "too slow to tell")
        time.sleep(max(0.0, 0.3 - (time.monotonic() - start)))
        bob.send_msg(Msg.Profile, name="Bob")
        bob.send_msg(Msg.Join)
        bob.expect(Msg.Connected, WAIT)
        self.assertFalse(bob.closed)
        self.assertNotIn("its slot goes to a newcomer", server.log())

    def test_a_connection_unjoined_for_longer_gives_way(self):
        server = self.start(conf={"sv_maxplayers": "2"})
        self.player(server, "Ann")
        idle = ta.client_from("127.0.0.3", server.port, WAIT).connect()
        self.addCleanup(idle.close)
        idle.send_msg(Msg.Init)
        idle.expect(Msg.Init, WAIT)
        time.sleep(HANDSHAKE_GRACE + 1.0)
        late = ta.client_from(ta.ATTACKER, server.port, WAIT).connect()
        self.addCleanup(late.close)
        join(late, "Cy", WAIT)
        self.assertTrue(idle.wait_closed(WAIT))
        self.assertIn("Client #1 from 127.0.0.3 has not joined; its slot goes to a newcomer", server.log())


    def test_the_accept_queue_is_as_long_as_the_system_allows(self):
        server = self.start()
        with open("/proc/sys/net/core/somaxconn") as f:
            most = int(f.read())
        # For a listening socket, ss shows the length of its accept queue as Send-Q.
        out = subprocess.run(["ss", "-ltnH", "sport = :%d" % server.port], capture_output=True, text=True,
                             check=True).stdout.split()
        self.assertEqual(int(out[2]), most, out)

    def test_a_player_joins_through_connect_and_reset_churn(self):
        server = self.start()
        threads = [threading.Thread(target=ta.reset_spray, args=(server.port, CHURN_SECONDS, a))
                   for a in (ta.ATTACKER, "127.0.0.3")]
        for t in threads:
            t.start()
        time.sleep(0.5)
        # The sprayed connections, each in its first milliseconds, may hold
        # every slot at the moment the player arrives: it is then told the
        # server is full and tries again.
        attempts = []
        times = ta.honest_joins(server.port, CHURN_SECONDS - 1.0, timeout=WAIT, retry=True, attempts=attempts)
        for t in threads:
            t.join()
        self.assertNotIn(None, times)
        # Once dropped from a full accept queue a try waited for TCP's retries: 1, 3, 7 s and more.
        self.assertLess(max(attempts), 1.0, attempts)


class SlotsPerAddress(ChurnCase):
    def test_silent_players_of_one_address_leave_room_for_others(self):
        server = self.start()
        # Players of one address join and then send and read nothing.
        joined, refusals = 0, []
        for i in range(8):
            c = ta.client_from(ta.ATTACKER, server.port, WAIT)
            self.addCleanup(c.close)
            reason = ta.refusal(c, WAIT)
            if reason is None:
                join(c, "silent%d" % i, WAIT)
                joined += 1
            else:
                refusals.append(reason)
        self.assertEqual(joined, SLOTS_PER_ADDRESS)
        self.assertEqual(refusals, [CONNECT_ERROR_FULL] * (8 - SLOTS_PER_ADDRESS))
        self.assertIn("Refused a connection from 127.0.0.2: it holds 4 slots\n", server.log())
        # A newcomer from another address gets in, and so do others.
        self.player(server, "Ann")
        for i in range(3):
            self.player(server, "Bob%d" % i)

    def test_a_setting_of_zero_lifts_the_cap(self):
        server = self.start(conf={"sv_maxperip": "0"})
        for i in range(8):
            c = ta.client_from(ta.ATTACKER, server.port, WAIT).connect()
            self.addCleanup(c.close)
            join(c, "p%d" % i, WAIT)


class DeafMaster(ChurnCase):
    def start_with_master(self):
        """A deaf master-server stand-in and a server registered with it."""
        master = ta.DeafMaster()
        self.addCleanup(master.close)
        server = self.start(script='SetConf("sv_master", "1");\n', args=(),
                            env={"TAVRUNE_MASTER_HOST": "127.0.0.1"})
        server.wait_log("Connecting to master server...Success!\n")
        return master, server

    def test_a_master_that_stops_reading_never_stalls_the_frame(self):
        with ta.small_send_buffers():
            master, server = self.start_with_master()
            ann = self.player(server, "Ann")

            def churn():
                # Each connection the server sees leave sends the master an
                # update; how many of these it sees depends on timing.
                made = ta.connect_and_close(server.port, 2.0)
                self.assertTrue(ta.fill_master_link(server.port, WAIT), "the master's link never filled")
                # Players come and go while updates wait for the master.
                joins = ta.honest_joins(server.port, 2.0)
                server.wait_log(GIVE_UP_LINE, timeout=2 * WAIT)
                made += ta.connect_and_close(server.port, 1.0)
                return made, joins

            (made, joins), echoes, rates = self.during(churn, server, ann)
        self.assertGreater(made, 200)
        self.assertNotIn(None, joins)
        self.assertEqual(server.log().count(GIVE_UP_LINE), 1)
        self.assertGreaterEqual(statistics.median(rates), FPS_FLOOR, rates)
        self.assertLess(max(echoes), 2.0, echoes)

    def test_a_master_that_lags_gets_whole_updates_and_the_newest_last(self):
        with ta.small_send_buffers():
            master, server = self.start_with_master()
            # Each connection that leaves sends an update, more than the link holds.
            made = ta.connect_and_close(server.port, 2.0, hear=True)
            self.player(server, "Ann")
            # The server's side of the link holds what the master has not read.
            out = subprocess.run(["ss", "-tnH", "dport = :%d" % ta.MASTER_PORT], capture_output=True, text=True,
                                 check=True).stdout.split()
            self.assertGreater(int(out[2]), 1000, out)
            master.start_reading()
            deadline = time.monotonic() + WAIT
            while True:
                reader = FrameReader()
                reader.feed(master.received())
                frames = reader.frames()
                infos = [decode(h, TO_SERVER, p).info for h, p in frames if h == Msg.UpdateServer]
                if infos and infos[-1].players == 1 and not reader.pending:
                    break
                self.assertLess(time.monotonic(), deadline, "last update: %s" % (infos[-1:],))
                time.sleep(0.1)
        # Updates that waited were replaced by newer ones, never cut.
        self.assertEqual(len(infos), len(frames))
        self.assertLess(len(infos), made)
        self.assertNotIn(GIVE_UP_LINE, server.log())


if __name__ == "__main__":
    unittest.main()
