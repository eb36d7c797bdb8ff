"""Combat and scoring over 127.0.0.1: two raw clients see a kill, first blood,
the multi-kill line 1.5 s later, the victory at sv_limit with its animations,
and the restart that follows (paths of the programs in TV_SERVER and
TV_GENDATA). Damage comes from a console-loaded script through the "DealDmg"
host function."""

import os
import re
import time
import unittest

from tavserver import GENDATA, SERVER, Server
from tavwire import Msg, WireTimeout, drain, join

WAIT = 10.0  # generous: the suite may share the machine with heavy builds

COLOUR_CODE = re.compile(r"\|c[0-9a-fA-F]{8}|\|r")


def plain(text):
    return COLOUR_CODE.sub("", text)


def collect(client, until, timeout=WAIT):
    """Frames until `until(frames)` holds; the frames."""
    frames = []
    deadline = time.monotonic() + timeout
    while not until(frames):
        frame = client.recv(max(0.0, deadline - time.monotonic()))
        if frame is None:
            raise WireTimeout("gave up after %s" % describe(frames))
        frames.append(frame)
    return frames


def lines(frames):
    return [plain(f.decode().text) for f in frames if f.header == Msg.Chat]


def sounds(frames):
    return [f.decode().sound.sound_file for f in frames if f.header == Msg.PlaySnd]


def describe(frames):
    return [(Msg(f.header).name, plain(f.decode().text) if f.header == Msg.Chat else "") for f in frames]


def char_ids(frames):
    """Player index -> entity identifier, from the announcements."""
    return {m.player: m.id for m in (f.decode() for f in frames if f.header == Msg.AddEntity) if m.type == 1}


@unittest.skipUnless(SERVER and GENDATA, "TV_SERVER and TV_GENDATA name the programs")
class Combat(unittest.TestCase):
    def setUp(self):
        self.server = Server(script='SetConf("sv_limit", "2");', generated=True)
        self.server.start()
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.close()
        self.server.stop()

    def player(self, name):
        c = self.server.client(WAIT).connect()
        self.clients.append(c)
        _, frames = join(c, name, WAIT)
        return c, frames

    def hit(self, attacker, target, command):
        with open(os.path.join(self.server.dir, "scripts", "hit.zss"), "w") as f:
            f.write("host DealDmg(attacker, target, damage, flags);\n"
                    "func _main() { DealDmg(%d, %d, 1000.0, 0); }\n" % (attacker, target))
        self.server.command(command)

    def test_kills_announcements_victory_and_restart(self):
        ann, _ = self.player("ann")
        bob, frames = self.player("bob")
        ids = char_ids(frames)
        self.assertEqual(sorted(ids), [0, 1])
        drain(ann)
        drain(bob)

        self.hit(ids[0], ids[1], "loadscript hit.zss")
        scored = lambda fs: any(f.header == Msg.Stats and f.decode().player == 0 for f in fs)
        # Sounds come by UDP, so they may trail the lines and statistics.
        got = {c: collect(c, scored) + drain(c, 0.5) for c in (ann, bob)}
        for c in (ann, bob):
            self.assertEqual(lines(got[c]), ["ann just made bob's time.", "ann drew the first blood!"])
            self.assertIn("explosion.wav", sounds(got[c]))
            self.assertIn("spree/firstblood.wav", sounds(got[c]))
            stats = [(s.player, s.score, s.deaths) for s in (f.decode() for f in got[c] if f.header == Msg.Stats)]
            self.assertEqual(stats, [(1, 0, 1), (0, 1, 0)])
        # Only the attacker hears that it hit.
        self.assertIn("hit_indication.wav", sounds(got[ann]))
        self.assertNotIn("hit_indication.wav", sounds(got[bob]))

        # Bob comes back once the dying animation has ended, then dies again
        # within 5 s of the first kill: the second kill wins the match.
        time.sleep(1.3)
        bob.send_msg(Msg.MoveRequest, key=2, pressed=1)
        bob.send_msg(Msg.MoveRequest, key=2, pressed=0)
        collect(bob, lambda fs: any(f.header == Msg.SelectWeapon for f in fs))
        killed = time.monotonic()
        self.hit(ids[0], ids[1], "reloadscript hit.zss")
        frames = collect(ann, lambda fs: "ann got a double kill!" in lines(fs))
        after = time.monotonic() - killed
        frames += drain(ann, 0.5)
        said = lines(frames)
        self.assertIn("ann wins the match!", said)
        self.assertLess(said.index("ann wins the match!"), said.index("ann got a double kill!"))
        self.assertIn("winfanfare.ogg", sounds(frames))
        self.assertIn("spree/Double_Kill.wav", sounds(frames))
        self.assertGreaterEqual(after, 1.4)
        anims = {m.id: m.state.animation.name for m in (f.decode() for f in frames if f.header == Msg.Entity)
                 if m.state.animation is not None}
        self.assertEqual(anims.get(ids[0]), "char_victory")

        # The restart, 8 s of game time later (sped up here), zeroes the
        # statistics for everyone.
        self.server.command("sv_gamespeed 10")
        frames = collect(ann, lambda fs: any(f.header == Msg.Stats and f.decode().score == 0 and
                                             f.decode().player == 0 for f in fs))
        self.assertTrue(any(f.header == Msg.RemoveEntity for f in frames))


if __name__ == "__main__":
    unittest.main()
