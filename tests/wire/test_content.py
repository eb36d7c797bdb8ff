"""The whole server on the bundled content, driven over 127.0.0.1 by raw
clients: joining, moving, every weapon, hits and kills, chat, teams,
spectating, leaving, and one short match per mode to its end and restart.
The server's output must hold no fault of the bundled scripts.

Fights and matches run on a small test map ("maps/wiretest.tvw") over the
bundled level data, scripts and weapons, whose points put the players a
known distance apart on the arena's open floor; the bundled map itself is
checked for what every mode sets up on it.
"""

import math
import time
import unittest

import tavwire as tw
from tavserver import Player, Server

FLOOR_Y = 895.5            # a character's y standing on the arena's ground
RED_X, BLUE_X = 460, 640   # the test map's points of team 0 and team 1

# Two respawn points on open ground, one per team (in deathmatch both serve
# everyone), the flags of both teams there (and so the team bases).
TEST_MAP = """TVMFILE maps/default.txt
SCRIPT powerups.zss
MAP arena
LEVELDATA backgrounds/arena.png music/arena.ogg
RESPAWNPOINT %d 880 0
RESPAWNPOINT %d 880 1
FLAG %d 867 0
FLAG %d 867 1
""" % (RED_X, BLUE_X, RED_X, BLUE_X)

FIRE, JETPACK = tw.MOUSE_LEFT, tw.MOUSE_RIGHT


def pump_all(players, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for p in players:
            p.pump(0.01)


def wait_all(players, predicate, timeout=10.0, what="the condition"):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        for p in players:
            p.pump(0.01)


class ServerCase(unittest.TestCase):
    """One server per class; players are closed after each test."""

    CONF = {}
    MAP = None

    @classmethod
    def setUpClass(cls):
        cls.server = Server(cls.CONF, cls.MAP).start()

    @classmethod
    def tearDownClass(cls):
        faults = cls.server.script_faults()
        cls.server.stop()
        if faults:
            raise AssertionError("script faults in the server's output:\n" + "\n".join(faults))

    def setUp(self):
        self.players = []

    def tearDown(self):
        for p in self.players:
            p.close()
        # The server drops them in its own time; the next test must not
        # meet their characters.
        time.sleep(0.3)

    def join(self, name):
        p = Player(self.server, name)
        p.join(others=self.players)
        self.players.append(p)
        return p

    def fire(self, shooter, target, weapon, category, seconds):
        """Holds fire with `weapon` aimed at `target` for `seconds`."""
        shooter.select(category)
        shooter.until(lambda: shooter.selected.get(shooter.index) == (category, 0), what="the selection",
                      others=self.players)
        dx, dy = shooter.aim_at(shooter.char_of(target))
        shooter.mouse(tw.MOUSE_PRESSED, FIRE, dx, dy)
        pump_all(self.players, seconds)
        shooter.mouse(tw.MOUSE_RELEASED, FIRE, dx, dy)


class BundledMap(ServerCase):
    """The bundled map as a newcomer receives it, and two players on it."""

    CONF = {"sv_gamespeed": "2"}

    def test_newcomer_receives_the_content(self):
        a = self.join("Ann")
        self.assertEqual(a.resources, ["maps/default.txt"])
        self.assertEqual(a.levels["arena"].background, "backgrounds/arena.png")
        self.assertEqual(a.levels["arena"].music, "music/arena.ogg")
        self.assertEqual(a.levels["vault"].music, "music/vault.ogg")
        kinds = {w.name: (w.type, w.anim, w.max_ammo) for w in a.weapons.values()}
        self.assertEqual(kinds, {"Blade": (tw.WEAPON_MELEE, "weapon_blade", 0),
                                 "Pistol": (tw.WEAPON_PISTOL, "weapon_pistol", 60),
                                 "Rifle": (tw.WEAPON_RIFLE, "weapon_rifle", 20),
                                 "Grenade": (tw.WEAPON_GRENADE, "weapon_grenade", 5)})
        self.assertEqual({w: n for (s, w), n in a.equip.items() if s == a.index},
                         {"Blade": 0, "Pistol": 24, "Rifle": 4, "Grenade": 2})
        # The respawn's position comes with the next frame, after Msg_Connected.
        a.until(lambda: a.me.position and a.me.position.level, what="the respawn's position")
        self.assertIn(a.me.position.level, ("arena", "vault"))
        anims = sorted(e.animation.name for e in a.entities.values() if e.animation and e.player is None)
        self.assertEqual(anims.count("npc_crawler"), 2)
        self.assertEqual(anims.count("powerup_health"), 2)
        self.assertEqual(anims.count("powerup_ammo"), 1)

    def test_two_players_chat_and_leave(self):
        a = self.join("Ann")
        b = self.join("Bob")
        a.until(lambda: b.index in a.chars, what="Bob's character", others=[b])
        self.assertIn("Ann is connected to the server", [t for t, k in b.chat if k == tw.CHAT_PLAYERS])
        a.wait_chat("just connected to the server!", others=[b])
        b.say("hello there")
        line = a.wait_chat(": hello there", others=[b])
        self.assertIn("Bob", line)
        bob = a.chars[b.index]
        b.close()
        self.players.remove(b)
        a.wait_chat("just left the server")
        a.until(lambda: bob in a.removed, what="Bob's character removed")
        a.until(lambda: "playerdiscon.wav" in a.sounds, what="the leave's sound (by UDP)")


class Movement(ServerCase):
    CONF = {"sv_mode": "tdm"}
    MAP = TEST_MAP

    def test_walk_jump_and_fly(self):
        a = self.join("Ann")
        a.until(lambda: a.me.position and a.me.position.level == "arena", what="a position")
        pump_all([a], 1.0)                 # falls the few pixels onto the ground
        x0, y0, _ = a.where()
        self.assertAlmostEqual(y0, FLOOR_Y, delta=1)

        a.key(tw.KEY_RIGHT)
        pump_all([a], 0.4)
        a.key(tw.KEY_RIGHT, False)
        pump_all([a], 0.3)
        x1, y1, _ = a.where()
        self.assertGreater(x1, x0 + 40, "walked right")
        self.assertAlmostEqual(y1, FLOOR_Y, delta=1)
        self.assertEqual(a.me.position.x_vel, 0, "stops when the key is released")

        a.key(tw.KEY_UP)
        a.key(tw.KEY_UP, False)
        top = [FLOOR_Y]
        deadline = time.monotonic() + 3.0       # up and down take 2 s
        while time.monotonic() < deadline:
            a.pump(0.01)
            top[0] = min(top[0], a.where()[1])
        self.assertLess(top[0], FLOOR_Y - 50, "jumped")
        self.assertAlmostEqual(a.where()[1], FLOOR_Y, delta=1, msg="landed again")

        a.mouse(tw.MOUSE_PRESSED, JETPACK, 0.0, -1.0)
        a.until(lambda: a.me.animation.name == "char_jetpack", what="the jetpack animation")
        pump_all([a], 1.5)
        self.assertLess(a.where()[1], FLOOR_Y - 30, "flew up")
        a.mouse(tw.MOUSE_RELEASED, JETPACK, 0.0, -1.0)
        a.until(lambda: a.me.animation.name == "char_idle", what="the jetpack switched off")


class Weapons(ServerCase):
    """Every weapon against a player of the other team."""

    CONF = {"sv_mode": "tdm"}
    MAP = TEST_MAP

    def setUp(self):
        super().setUp()
        self.a = self.join("Ann")
        self.b = self.join("Bob")
        # Teams chosen, not assigned: players who left stay counted as
        # members, so a later test's newcomers may land in one team.
        for team, p in enumerate(self.players):
            p.c.send_msg(tw.Msg.JoinTeam, team=team)
        wait_all(self.players, lambda: all(p.me and p.me.animation and p.me.animation.name == "char_dead"
                                           for p in self.players), 10.0, "the team change's deaths")
        for p in self.players:
            p.key(tw.KEY_UP)
            p.key(tw.KEY_UP, False)
        wait_all(self.players, lambda: all(p.char_of(q) and p.char_of(q).position and p.char_of(q).position.level
                                           and p.hp(p.char_of(q)) == 100 for p in self.players
                                           for q in self.players), 10.0, "both characters back")
        pump_all(self.players, 1.0)

    def hp_of_b(self):
        return self.a.hp(self.a.char_of(self.b))

    def test_pistol_rifle_and_grenade_hurt_from_across_the_floor(self):
        a, b = self.a, self.b
        self.assertAlmostEqual(abs(a.where()[0] - a.where(a.char_of(b))[0]), BLUE_X - RED_X, delta=2)
        for weapon, category, seconds, anim, sound in (
                ("Pistol", tw.WEAPON_PISTOL, 0.1, "proj_bullet", "weapons/pistol.wav"),
                ("Rifle", tw.WEAPON_RIFLE, 0.1, "lazer_beam", "weapons/lazer.wav"),
                ("Grenade", tw.WEAPON_GRENADE, 0.1, "fx_burst", "weapons/burst.wav")):
            with self.subTest(weapon=weapon):
                before = self.hp_of_b()
                ammo = a.equip[(a.index, weapon)]
                seen = set()
                original = a.handle

                def spy(frame):
                    original(frame)
                    if frame.header == tw.Msg.AddEntity:
                        m = frame.decode()
                        if m.state and m.state.animation:
                            seen.add(m.state.animation.name)
                a.handle = spy
                try:
                    self.fire(a, b, weapon, category, seconds)
                    wait_all(self.players, lambda: self.hp_of_b() < before, 5.0, weapon + " hurting Bob")
                    a.until(lambda: anim in seen, 3.0, anim)
                finally:
                    a.handle = original
                self.assertIn(sound, a.sounds)
                self.assertEqual(a.equip[(a.index, weapon)], ammo - 1)
                # Health back for the next weapon: the kill resets nothing
                # here, so heal by respawning Bob.
                b.c.send_msg(tw.Msg.Command, text="/kill")
                b.until(lambda: b.me.animation.name == "char_dead", 10.0, "dead", others=[a])
                b.key(tw.KEY_UP)
                b.key(tw.KEY_UP, False)
                wait_all(self.players, lambda: self.hp_of_b() == 100, 5.0, "Bob respawned")
                pump_all(self.players, 0.8)

    def test_blade_hits_and_kills_close_up(self):
        a, b = self.a, self.b
        # Walk up to Bob.
        toward = tw.KEY_RIGHT if a.where(a.char_of(b))[0] > a.where()[0] else tw.KEY_LEFT
        a.key(toward)
        wait_all(self.players, lambda: abs(a.where()[0] - a.where(a.char_of(b))[0]) < 50, 5.0, "Ann next to Bob")
        a.key(toward, False)
        pump_all(self.players, 0.3)
        self.fire(a, b, "Blade", tw.WEAPON_MELEE, 0.1)
        wait_all(self.players, lambda: self.hp_of_b() < 100, 5.0, "the blade hurting Bob")
        self.assertIn("weapons/swing.wav", a.sounds)
        self.assertAlmostEqual(100 - self.hp_of_b(), 34, delta=1)  # less what healed meanwhile
        # Hold the blade until Bob dies.
        score, deaths = a.stats[a.index][0], a.stats[b.index][1]
        self.fire(a, b, "Blade", tw.WEAPON_MELEE, 2.0)
        line = a.wait_chat("'s time.", others=[b])
        self.assertTrue("Ann" in line and "Bob" in line, line)
        b.until(lambda: b.me.animation.name in ("char_dying", "char_dead"), 5.0, "Bob dying", others=[a])
        a.until(lambda: a.stats[a.index][0] == score + 1, 5.0, "Ann's point", others=[b])
        self.assertEqual(a.stats[b.index][1], deaths + 1)


class TeamsAndSpectating(ServerCase):
    CONF = {"sv_mode": "tdm"}

    def test_change_team_spectate_and_browse(self):
        a = self.join("Ann")
        b = self.join("Bob")
        wait_all(self.players, lambda: a.index in b.teams and b.index in b.teams, 5.0, "teams")
        self.assertNotEqual(b.teams[a.index], b.teams[b.index], "the second player joins the smaller team")
        other = b.teams[a.index]
        b.c.send_msg(tw.Msg.JoinTeam, team=other)
        wait_all(self.players, lambda: a.teams.get(b.index) == other, 5.0, "Bob's team change")
        b.until(lambda: b.me.animation.name == "char_dead", 10.0, "Bob killed by the change")
        b.key(tw.KEY_UP)
        b.key(tw.KEY_UP, False)
        b.until(lambda: b.me.health.current_hp == 100 and b.me.position.level, 5.0, "Bob back in play")

        b.c.send_msg(tw.Msg.JoinTeam, team=-2)
        b.until(lambda: b.me.position.level == "", 5.0, "Bob out of every level")
        b.c.send_msg(tw.Msg.Spectate, value=-1, next=True, level="arena")
        b.until(lambda: b.spectate, 5.0, "the spectator's level")
        self.assertEqual(b.spectate[-1], "vault")
        b.c.send_msg(tw.Msg.Spectate, value=-1, next=True, level="vault")
        b.until(lambda: len(b.spectate) == 2, 5.0, "the next level")
        self.assertEqual(b.spectate[-1], "arena")


class ModesOnTheBundledMap(unittest.TestCase):
    """Each mode sets itself up on the bundled map: flags and bases appear."""

    def test_every_mode_sets_up(self):
        for mode, anims in (("dm", []), ("tdm", []), ("ctf", ["flag_blue", "flag_red"]),
                            ("base", ["base", "base", "base_blue", "base_red"])):
            with self.subTest(mode=mode):
                server = Server({"sv_mode": mode}).start()
                try:
                    a = Player(server, "Ann").join()
                    a.until(lambda: a.me.position and a.me.position.level, what="the respawn's position")
                    got = sorted(e.animation.name for e in a.entities.values()
                                 if e.animation and (e.animation.name.startswith("flag")
                                                     or e.animation.name.startswith("base")))
                    self.assertEqual(got, anims)
                    self.assertIn(a.me.position.level, ("arena", "vault"))
                    a.close()
                finally:
                    faults = server.script_faults()
                    server.stop()
                self.assertEqual(faults, [])


class Matches(unittest.TestCase):
    """One short match per mode, to its victory and the restart after it."""

    def play(self, mode, speed, win, won):
        server = Server({"sv_mode": mode, "sv_limit": "1", "sv_gamespeed": speed}, TEST_MAP).start()
        players = []
        try:
            a = Player(server, "Ann").join()
            players.append(a)
            b = Player(server, "Bob").join(others=players)
            players.append(b)
            wait_all(players, lambda: all(p.me and p.me.position and p.char_of(q) and p.char_of(q).position
                                          for p in players for q in players), 10.0, "both characters")
            pump_all(players, 0.8)
            win(a, b, players)
            a.until(lambda: won(a), 30.0, "the victory", others=[b])
            resources = len(a.resources)
            # The restart 8 seconds of game time later sends the map again
            # and respawns everyone.
            wait_all(players, lambda: len(a.resources) > resources, 8.0 / float(speed) + 10.0, "the restart")
            wait_all(players, lambda: a.me and a.me.position and a.me.position.level == "arena", 10.0,
                     "Ann respawned")
        finally:
            for p in players:
                p.close()
            faults = server.script_faults()
            server.stop()
        self.assertEqual(faults, [])

    @staticmethod
    def hold_fire(shooter, target, category, players, done, timeout=20.0):
        shooter.select(category)
        deadline = time.monotonic() + timeout
        pressed = False
        while not done():
            if time.monotonic() > deadline:
                raise AssertionError("the shots did not do it")
            dx, dy = shooter.aim_at(target)
            if abs(dx) < 1 and abs(dy) < 1:      # standing together: any way will do
                dx, dy = 1.0, 0.0
            shooter.mouse(tw.MOUSE_MOTION if pressed else tw.MOUSE_PRESSED, FIRE, dx, dy)
            pressed = True
            pump_all(players, 0.1)
        shooter.mouse(tw.MOUSE_RELEASED, FIRE, 1.0, 0.0)

    def kill(self, a, b, players):
        """Ann kills Bob: the blade when they stand together, else the rifle."""
        victim = a.char_of(b)
        close = abs(a.where()[0] - a.where(victim)[0]) < 60
        self.hold_fire(a, victim, tw.WEAPON_MELEE if close else tw.WEAPON_RIFLE, players,
                       lambda: a.hp(victim) == 0)

    @staticmethod
    def announced(p):
        return any(" wins the match!" in t for t, _ in p.chat)

    def test_deathmatch(self):
        self.play("dm", "2", self.kill, self.announced)

    def test_team_deathmatch(self):
        self.play("tdm", "2", self.kill, self.announced)

    def test_capture_the_flag(self):
        def capture(a, b, players):
            # Ann's team's flag stands at Ann's point, the other at Bob's.
            # Bob watches from outside the levels: an owner next to a flag
            # returns it the moment it is stolen.
            home = a.where()[0]
            step = tw.KEY_RIGHT if a.where(a.char_of(b))[0] > home else tw.KEY_LEFT
            b.c.send_msg(tw.Msg.JoinTeam, team=-2)
            b.until(lambda: b.me.position.level == "", 5.0, "Bob out of the level", others=[a])
            back = tw.KEY_LEFT if step == tw.KEY_RIGHT else tw.KEY_RIGHT
            a.key(step)
            a.wait_chat(" was stolen by ", 10.0, others=[b])
            a.key(step, False)
            a.key(back)
            a.wait_chat(" captured the ", 10.0, others=[b])
            a.key(back, False)
        self.play("ctf", "2", capture, self.announced)

    def test_base_mode(self):
        def take_base(a, b, players):
            # The other team's base stands on Bob's point: cut it down.
            target = a.char_of(b)
            toward = tw.KEY_RIGHT if a.where(target)[0] > a.where()[0] else tw.KEY_LEFT
            a.key(toward)
            wait_all(players, lambda: abs(a.where()[0] - a.where(target)[0]) < 100, 5.0, "Ann at the base")
            a.key(toward, False)
            bases = [e for e in a.entities.values() if e.animation and e.animation.name == "base_" +
                     ("blue" if a.teams.get(a.index) == 0 else "red")]
            self.assertEqual(len(bases), 1)
            self.hold_fire(a, bases[0], tw.WEAPON_MELEE, players,
                           lambda: any(" took over some " in t for t, _ in a.chat), 40.0)
        self.play("base", "1", take_base, lambda p: "base/winbase.ogg" in p.sounds)


if __name__ == "__main__":
    unittest.main()
