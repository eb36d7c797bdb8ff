"""The server program over 127.0.0.1, driven by the raw client: the gate,
joining, chat, commands, input, teams, browsing, kicks, leaving and the match
restart (paths of the programs in TV_SERVER and TV_GENDATA)."""

import struct
import time
import unittest

from tavserver import GENDATA, SERVER, Server
from tavwire import Msg, WireTimeout, drain, join, query_server_info

WAIT = 10.0  # generous: the suite may share the machine with heavy builds


def chats(frames):
    return [(f.decode().text, f.decode().kind) for f in frames if f.header == Msg.Chat]


def collect_until(client, msg_type, timeout=WAIT):
    """Frames up to and with the first of `msg_type`."""
    frames = []
    deadline = time.monotonic() + timeout
    while True:
        frame = client.recv(max(0.0, deadline - time.monotonic()))
        if frame is None:
            raise WireTimeout("no %r after %s" % (msg_type, [Msg(f.header).name for f in frames]))
        frames.append(frame)
        if frame.header == msg_type:
            return frames


@unittest.skipUnless(SERVER and GENDATA, "TV_SERVER and TV_GENDATA name the programs")
class ServerTest(unittest.TestCase):
    SCRIPT = ""
    FILES = None

    def setUp(self):
        self.server = Server(script=self.SCRIPT, files=self.FILES, generated=True)
        self.server.start()
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.close()
        self.server.stop()

    def connect(self):
        c = self.server.client(WAIT).connect()
        self.clients.append(c)
        return c

    def player(self, name):
        c = self.connect()
        init, frames = join(c, name, WAIT)
        return c, init, frames


class Gate(ServerTest):
    def test_wrong_version_is_refused_and_closed(self):
        c = self.connect()
        c.send_msg(Msg.Init, guid=0x31337009)
        err = c.expect(Msg.ConnectError, WAIT).decode()
        self.assertEqual(err.reason, 1)
        self.assertTrue(c.wait_closed(WAIT))

    def test_nothing_but_init_before_validation(self):
        c = self.connect()
        c.send_msg(Msg.Chat, text="early")
        self.server.wait_log("still hasn't validated itself (invalid Header: 13) ")
        self.assertEqual(drain(c), [])
        c.send_msg(Msg.Init)
        init = c.expect(Msg.Init, WAIT).decode()
        self.assertEqual((init.slots, init.player, init.game_speed), (8, 0, 1.0))

    def test_leaving_before_init_is_only_logged(self):
        a, _, _ = self.player("ann")
        drain(a)
        b = self.connect()
        b.close()
        self.server.wait_log("Player 1 disconnected")
        self.assertEqual(chats(drain(a)), [])


class Joining(ServerTest):
    def test_join_order_with_two_players_present(self):
        a, _, _ = self.player("ann")
        b, _, _ = self.player("bob")
        drain(a)
        drain(b)
        c, init, frames = self.player("cat")
        self.assertEqual(init.player, 2)
        # What goes by TCP is ordered; UDP state updates of the others may
        # come in between.
        kinds = [Msg(f.header) for f in frames if not f.udp]
        # Resources, levels, then per present player profile, kind-0 line,
        # statistics and team (its mini-map colour comes with the entities).
        present = [Msg.Profile, Msg.Chat, Msg.Stats, Msg.JoinTeam]
        # Msg_Init's answer came before; the profile echo of the newcomer's
        # own name comes first of all.
        self.assertEqual(kinds[0], Msg.Profile)
        rest = kinds[1:]
        self.assertEqual(rest[:2], [Msg.Resource, Msg.Map])
        self.assertEqual(rest[2:2 + 2 * len(present)], present * 2)
        tail = rest[2 + 2 * len(present):]
        self.assertEqual(tail[:2], [Msg.Chat, Msg.JoinTeam])
        self.assertEqual(tail[-1], Msg.Connected)
        lines = chats(frames)
        self.assertEqual(lines[:3], [("ann is connected to the server", 0), ("bob is connected to the server", 0),
                                     ("cat just connected to the server!", 1)])
        adds = [f.decode() for f in frames if f.header == Msg.AddEntity]
        self.assertEqual(sorted(m.player for m in adds if m.type == 1), [0, 1, 2])
        # The present players hear the arrival.
        for old in (a, b):
            sounds = [f.decode().sound.sound_file for f in drain(old) if f.header == Msg.PlaySnd]
            self.assertIn("playercon.wav", sounds)

    def test_second_join_is_ignored(self):
        a, _, _ = self.player("ann")
        a.send_msg(Msg.Join)
        self.server.wait_log("asked to join again; ignored")
        self.assertNotIn(Msg.Connected, [f.header for f in drain(a)])

    def test_racing_joins_and_leaves(self):
        # More at once from 127.0.0.1 than one address may hold by default.
        self.server.command("sv_maxperip 0")
        self.server.wait_log("sv_maxperip set to 0")
        stay, _, _ = self.player("stay")
        for round_ in range(3):
            # As many as one address may have waiting to join at once.
            wave = [self.connect() for _ in range(4)]
            for i, c in enumerate(wave):
                c.send_msg(Msg.Init)
                c.send_msg(Msg.Profile, name="p%d" % i)
                c.send_msg(Msg.Join)
            # Half leave at once, mid-join; the others finish.
            for c in wave[::2]:
                c.close()
            for c in wave[1::2]:
                collect_until(c, Msg.Connected)
                c.close()
            drain(stay, 0.2)
        # The survivor still plays: its chat comes back.
        stay.send_msg(Msg.Chat, text="still here")
        self.assertIn("still here", [t[0][-10:] for t in chats(collect_until(stay, Msg.Chat))])
        # Every leave is handled: the survivor is the one player counted.
        # (Their log lines come faster than one address's allowance.)
        deadline = time.monotonic() + 10.0
        while True:
            info = query_server_info(self.server.port)
            if info is not None and info.players == 1:
                break
            self.assertLess(time.monotonic(), deadline, "players still counted: %s" % info)
            time.sleep(0.3)
        self.assertIn("disconnected", self.server.log())


class Talking(ServerTest):
    SCRIPT = 'SetConf("sv_adminpasswd", "s3cret");'

    def test_chat_echo_with_coloured_name(self):
        a, _, _ = self.player("ann")
        b, _, _ = self.player("bob")
        drain(a)
        drain(b)
        a.send_msg(Msg.Chat, text="hi\x01there")
        for c in (a, b):
            text, kind = chats(collect_until(c, Msg.Chat))[0]
            self.assertEqual(kind, 1)
            # The name in its colour, the control character a blank.
            self.assertTrue(text.startswith("|c") and text.endswith("ann|r: hi there"), text)
        a.send_msg(Msg.Chat, text="x" * 513)
        self.server.wait_log("sent a chat text of 513 bytes; ignored")
        self.assertEqual(chats(drain(b)), [])

    def test_commands(self):
        a, _, _ = self.player("ann")
        b, _, _ = self.player("bob")
        drain(a)
        a.send_msg(Msg.Command, text="/admin kick 1")
        self.assertEqual(chats(collect_until(a, Msg.Chat)),
                         [("You don't have persmission to execute that command", 1)])
        a.send_msg(Msg.Command, text="/adminlogin wrong")
        self.server.wait_log("Administrator log-in refused for client #0 (127.0.0.1)")
        self.assertNotIn("wrong", self.server.log())
        a.send_msg(Msg.Command, text="/adminlogin s3cret")
        self.assertEqual(chats(collect_until(a, Msg.Chat)), [("You're now admin", 1)])
        a.send_msg(Msg.Command, text="/admin kick 1 \"too loud\"")
        kick = b.expect(Msg.Kick, WAIT).decode()
        self.assertEqual(kick.reason, " Reason: too loud.")
        self.assertTrue(b.wait_closed(WAIT))
        lines = chats(collect_until(a, Msg.Chat))
        self.assertEqual(lines[-1], ("bob just got kicked from the server. Reason: too loud.", 1))
        a.send_msg(Msg.Command, text="/adminlogout")
        self.assertIn(("You're no longer admin", 1), chats(collect_until(a, Msg.Chat, WAIT)) +
                      chats(drain(a)))


class Kicking(ServerTest):
    def test_console_kicks_with_and_without_reason(self):
        a, _, _ = self.player("ann")
        b, _, _ = self.player("bob")
        drain(a)
        self.server.command("kick 1")
        self.assertEqual(b.expect(Msg.Kick, WAIT).decode().reason, "")
        frames = drain(b, 0.5)
        self.assertIn(("You got kicked from the server", 2), chats(frames))
        self.assertTrue(b.wait_closed(WAIT))
        self.server.wait_log("Kicked player #1\n")
        lines = chats(collect_until(a, Msg.Chat))
        self.assertEqual(lines[0], ("bob just got kicked from the server.", 1))


class Moving(ServerTest):
    def states(self, c, seconds=0.3):
        out = []
        for f in drain(c, seconds):
            if f.header in (Msg.Entity, Msg.AddEntity):
                out.append(f.decode().state)
        return [s for s in out if s is not None]

    def test_keys_jump_and_mouse_jetpack(self):
        a, _, _ = self.player("ann")
        time.sleep(1.0)  # let the respawned character settle on the floor
        drain(a)
        a.send_msg(Msg.MoveRequest, key=2, pressed=1)
        jumped = [s.position for s in self.states(a) if s.position is not None]
        self.assertTrue(any(p.y_vel < -150 for p in jumped), jumped)
        a.send_msg(Msg.MoveRequest, key=2, pressed=0)
        a.send_msg(Msg.MouseRequest, action=1, buttons=4, x=0.0, y=-1.0)
        anims = [s.animation.name for s in self.states(a) if s.animation is not None]
        self.assertIn("char_jetpack", anims)
        a.send_msg(Msg.MouseRequest, action=0, buttons=4, x=0.0, y=-1.0)
        anims = [s.animation.name for s in self.states(a) if s.animation is not None]
        self.assertIn("char_idle", anims)
        # A non-finite aim is ignored with a log line.
        a.send(Msg.MouseRequest, struct.pack(">BB", 1, 4) + struct.pack("<ff", float("nan"), 1.0))
        self.server.wait_log("sent a mouse request with a non-finite aim; ignored")

    def test_weapon_selection_is_echoed_when_it_names_a_place(self):
        a, _, _ = self.player("ann")
        drain(a)
        # No category 7: every client would refuse it, so nobody hears of it.
        a.send(Msg.SelectWeapon, struct.pack(">hh", 7, 0))
        self.server.wait_log("Client #0 sent a weapon selection of category 7, index 0; ignored")
        a.send(Msg.SelectWeapon, struct.pack(">hh", 3, 2))
        echo = a.expect(Msg.SelectWeapon, WAIT).decode()
        self.assertEqual((echo.player, echo.selected.category, echo.selected.index), (0, 3, 2))


class Teams(ServerTest):
    SCRIPT = 'SetConf("sv_mode", "tdm");'

    def test_team_choice(self):
        a, _, frames = self.player("ann")
        teams = [f.decode() for f in frames if f.header == Msg.JoinTeam]
        self.assertEqual((teams[-1].player, teams[-1].team), (0, 0))
        drain(a)
        a.send_msg(Msg.JoinTeam, team=1)
        msg = a.expect(Msg.JoinTeam, WAIT).decode()
        self.assertEqual((msg.player, msg.team), (0, 1))
        self.assertTrue(any("just joined" in t for t, _ in chats(drain(a))))


class Browsing(ServerTest):
    FILES = {
        "maps/default.tvw": "TVMFILE maps/default.txt\nTVMFILE maps/yard.txt\nMAP arena\n"
                            "RESPAWNPOINT 100 300\nMAP missing\nMAP yard\n",
    }

    def test_browsing_skips_levels_that_did_not_load(self):
        a, _, _ = self.player("ann")
        drain(a)
        a.send_msg(Msg.Spectate, value=-1, next=True, level="arena")
        answer = a.expect(Msg.Spectate, WAIT).decode()
        # Only the arena loaded: the next level after the last is the first.
        self.assertEqual((answer.mode, answer.level), (0, "arena"))


class Restart(ServerTest):
    def test_restart_with_two_players(self):
        a, _, fa = self.player("ann")
        b, _, _ = self.player("bob")
        drain(a)
        drain(b)
        self.server.command("sv_map default")
        for c in (a, b):
            frames = collect_until(c, Msg.SelectWeapon)
            frames += drain(c, 0.5)
            kinds = [Msg(f.header) for f in frames]
            removed = [f.decode().id for f in frames if f.header == Msg.RemoveEntity]
            self.assertEqual(len(removed), 2)
            stats = [f.decode() for f in frames if f.header == Msg.Stats]
            self.assertEqual(sorted((s.player, s.score, s.deaths) for s in stats)[:2], [(0, 0, 0), (1, 0, 0)])
            self.assertLess(kinds.index(Msg.RemoveEntity), kinds.index(Msg.Resource))
            self.assertLess(kinds.index(Msg.Resource), kinds.index(Msg.Map))
            adds = [f.decode() for f in frames if f.header == Msg.AddEntity]
            self.assertEqual(sorted(m.player for m in adds if m.type == 1), [0, 1])
            self.assertFalse(set(m.id for m in adds) & set(removed))


if __name__ == "__main__":
    unittest.main()
