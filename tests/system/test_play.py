"""The whole system as a player meets it: the real server on the bundled
content, the real client in a window of a private X server, driven by
xdotool as a keyboard and a mouse would, and a raw-protocol client in the
same match that sees what the window's player does.

Runs inside a private network namespace with only the loopback (the
client's server browser broadcasts), so the server takes the browser's
port. Screenshots are checked at known places of the 800 x 600 window
(colours and layout, not exact pictures); when a check fails, every
screenshot taken, the client's output and the server's output are kept in
$TV_ARTEFACTS/<test name>/.

Environment: TV_SERVER, TV_CLIENT (the programs), TV_DATA (the data
directory with the generated pictures), TV_ARTEFACTS.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wire"))

import desktop                      # noqa: E402
import tavserver                    # noqa: E402
import tavwire as tw                # noqa: E402

CLIENT = os.environ.get("TV_CLIENT", "")
DATA = os.environ.get("TV_DATA", "")
ARTEFACTS = os.environ.get("TV_ARTEFACTS", "")

QUERY_PORT = 31337       # the port the browser's local-network query goes to
W, H = 800, 600          # the client's default window
WAIT = 15.0              # seconds for anything to show on a loaded machine
CLIENT_STOP = 15.0       # seconds for the client to end once asked

# The main menu's layout at 800 x 600 (a quarter of the list's height
# above the centre line, the widgets below it).
LIST_FIRST_ROW = (30, 50, 740, 20)   # under the list's title row
LIST_ROW_CLICK = (100, 60)
ADDRESS_FIELD = (100, 283)
CONNECT_BUTTON = (227, 283)
NAME_FIELD = (375, 347)
LOGO = (280, 215, 240, 45)           # the logo's letters, centred 100 above the name field
# The in-game menu: items 50 pixels apart from 200 above the centre, 25 high.
DISCONNECT_ITEM = (400, 300 - 200 + 3 * 50 + 12)
# The game view: the health ring at the top left, the bottom panel (75
# high) with its gold rim, the mini-map 15 from the top right edge.
HEALTH_RING = (2, 2, 70, 70)
PANEL_RIM = (0, 524, 800, 6)
MINIMAP = (640, 10, 150, 80)
VIEW_HEIGHT = H - 75
CHAT_BOARD = (50, 175, 400, 80)      # below the chat field at (100, 150)

SCREEN_BUTTON = {"left": 1, "right": 3}
# The bundled map's levels in pixels (tiles of 32).
LEVEL_SIZE = {"arena": (64 * 32, 32 * 32), "vault": (40 * 32, 20 * 32)}
# The bundled level data with the respawn points on open ground of the
# arena: a character flies from there (under a platform it could not) and
# the camera's place is known.
MAP = """TVMFILE maps/default.txt
MAP arena
LEVELDATA backgrounds/arena.png music/arena.ogg
RESPAWNPOINT 460 880
RESPAWNPOINT 640 880
"""


def reddish(p):
    return p[0] > 150 and p[1] < 90 and p[2] < 90


def whitish(p):
    return min(p) > 200


def golden(p):
    return p[0] > 140 and 100 < p[1] < 160 and p[2] < 80


def stop_client(client):
    """Asks a client that still runs to end, and ends it when it does not."""
    if client is not None and client.poll() is None:
        client.terminate()
        try:
            client.wait(CLIENT_STOP)
        except subprocess.TimeoutExpired:
            client.kill()
            client.wait()


def window_char(watcher):
    """What a raw client in the match knows of the window's player: the
    first character that is not its own."""
    for slot, eid in watcher.chars.items():
        if slot != watcher.index and eid in watcher.entities:
            return watcher.entities[eid]
    return None


def client_dir(client=None, data=None, prefix="tv_system_client_"):
    """A data directory for the client (TV_CLIENT, TV_DATA unless given):
    the generated pictures, sounds and font of the data directory by link,
    its scripts and maps copied (the client writes compiled scripts,
    settings and logs there)."""
    client = client or CLIENT
    data = data or DATA
    root = tempfile.mkdtemp(prefix=prefix)
    os.mkdir(os.path.join(root, "bin"))
    os.symlink(os.path.abspath(client), os.path.join(root, "bin", "client"))
    for name in ("graphics", "sounds", "cour.ttf"):
        os.symlink(os.path.join(data, name), os.path.join(root, name))
    for name in ("scripts", "maps"):
        shutil.copytree(os.path.join(data, name), os.path.join(root, name),
                        ignore=shutil.ignore_patterns("*.zes", "*.zas"))
    shutil.copy(os.path.join(data, "scriptlist.txt"), root)
    return root


class Watcher(tavserver.Player):
    """The raw client, also noting the animation of every entity added."""

    def __init__(self, server, name):
        self.added = []
        super().__init__(server, name)

    def handle(self, frame):
        if frame.header == tw.Msg.AddEntity:
            state = frame.decode().state
            if state is not None and state.animation is not None:
                self.added.append(state.animation.name)
        return super().handle(frame)


class WholeSystem(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for name, value in (("TV_SERVER", tavserver.SERVER), ("TV_CLIENT", CLIENT), ("TV_DATA", DATA)):
            if not value:
                raise unittest.SkipTest(name + " is not set")
        for program in ("Xvfb", "xdotool"):
            if not shutil.which(program):
                raise unittest.SkipTest(program + " is not installed (tools/deps.sh)")
        if not os.path.exists(os.path.join(DATA, "graphics", "buttons.png")):
            raise unittest.SkipTest("no generated pictures in " + DATA)
        with open("/proc/net/dev") as f:
            interfaces = f.read().count(":")
        if interfaces != 1:
            raise AssertionError("not inside a private network namespace (the browser broadcasts)")
        # Inside the private namespace the browser's port is free and ours.
        tavserver.free_port = lambda: QUERY_PORT
        cls.display = desktop.Display(W, H)
        try:
            cls.server = tavserver.Server(map_text=MAP).start()
        except Exception:
            cls.display.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.display.stop()

    def setUp(self):
        self.shots = []                 # (name, Shot) in order taken
        self.client = None
        self.dir = client_dir()
        self.client_log = os.path.join(self.dir, "client-output.txt")
        self.watcher = None

    def tearDown(self):
        stop_client(self.client)
        if self.watcher is not None:
            self.watcher.close()
        if os.environ.get("TV_KEEP_SHOTS"):
            self.keep_artefacts()
        shutil.rmtree(self.dir, ignore_errors=True)

    # -- helpers ----------------------------------------------------------------

    def keep_artefacts(self):
        if not ARTEFACTS:
            return
        out = os.path.join(ARTEFACTS, self.id().split(".")[-1])
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        for i, (name, shot) in enumerate(self.shots):
            shot.save_png(os.path.join(out, "%02d-%s.png" % (i, name)))
        if os.path.exists(self.client_log):
            shutil.copy(self.client_log, out)
        with open(os.path.join(out, "server-output.txt"), "w") as f:
            f.write(self.server.log())
        sys.stderr.write("screenshots and logs kept in %s\n" % out)

    def shot(self, name):
        s = self.display.shot()
        self.shots.append((name, s))
        return s

    def pump(self, seconds):
        """Keeps the raw client read while time passes."""
        self.watcher.pump(seconds)

    def until_shot(self, name, check, what, timeout=WAIT):
        """Screenshots until `check(shot)` holds; the last shot."""
        deadline = time.monotonic() + timeout
        while True:
            s = self.display.shot()
            if check(s):
                self.shots.append((name, s))
                return s
            if self.client.poll() is not None:
                self.shots.append((name, s))
                self.fail("the client ended (%s) waiting for %s" % (self.client.returncode, what))
            if time.monotonic() > deadline:
                self.shots.append((name, s))
                self.fail("timed out waiting for " + what)
            self.pump(0.2)

    def until(self, predicate, what, timeout=WAIT):
        try:
            self.watcher.until(predicate, timeout, what)
        except AssertionError as e:
            c = self.window_char()
            raise AssertionError("%s; the window's character: %s" % (
                e, c and (c.position, c.animation and c.animation.name))) from None

    def clear_field(self, at):
        self.display.click(*at)
        self.pump(0.1)
        self.display.key("End")
        self.display.key("shift+Home")
        self.display.key("BackSpace")

    def start_client(self):
        log = open(self.client_log, "wb")
        self.client = subprocess.Popen(["./client"], cwd=os.path.join(self.dir, "bin"), env=self.display.env,
                                       stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                       preexec_fn=desktop.die_with_parent)
        log.close()

    # What the raw client knows of the window's player.
    def window_char(self):
        return window_char(self.watcher)

    def char_at(self):
        x, y, _ = self.watcher.where(self.window_char())
        return x, y

    def towards_middle(self):
        """+1 when the middle of the character's level is to its right, else -1."""
        x, _ = self.char_at()
        return 1 if x < LEVEL_SIZE[self.window_char().position.level][0] / 2 else -1

    def on_screen(self, x, y):
        """Where the client draws a point of its own character's level near
        the character: the camera centres the character and stops at the
        level's edges."""
        lw, lh = LEVEL_SIZE[self.window_char().position.level]
        cam_x = min(max(x - W / 2, 0), lw - W)
        cam_y = min(max(y - VIEW_HEIGHT / 2, 0), lh - VIEW_HEIGHT)
        return int(x - cam_x), int(y - cam_y)

    def walk(self, sign):
        """Holds the walking key of one direction for a moment; how far the
        character went that way."""
        key = "d" if sign > 0 else "a"
        self.until(lambda: abs(self.window_char().position.y_vel) < 1, "the character standing")
        x0, _ = self.char_at()
        self.display.key_down(key)
        self.until(lambda: sign * self.window_char().position.x_vel > 0, "walking velocity")
        self.pump(0.5)
        self.display.key_up(key)
        self.until(lambda: self.window_char().position.x_vel == 0, "the walk to stop")
        return sign * (self.char_at()[0] - x0)

    def check_main_menu(self, s):
        """The bundled menu background, the logo, the widgets."""
        return (s.colours(0, 300, 800, 300) > 1000              # a picture, not a plain fill
                and s.mean(*LOGO)[0] > 90 and s.mean(*LOGO)[0] > s.mean(*LOGO)[2] + 30   # golden letters
                and s.count(30, 30, 740, 20, whitish) > 100)    # the list's column titles

    # -- the session --------------------------------------------------------------

    def test_a_session_from_menu_to_menu(self):
        try:
            self.session()
        except BaseException:
            self.keep_artefacts()
            raise

    def session(self):
        d = self.display
        self.watcher = Watcher(self.server, "Watcher").join()
        self.start_client()

        # The main menu, and the server found by the browser in its first row.
        self.until_shot("menu", self.check_main_menu, "the main menu with its pictures")
        self.until_shot("browser", lambda s: s.count(*LIST_FIRST_ROW, test=whitish) > 150,
                        "the server in the browser's list")

        # The address field says where the row points once the row is chosen:
        # with a wrong address typed first, a connection proves the row was used.
        self.clear_field(ADDRESS_FIELD)
        d.type("nohost")
        d.click(*LIST_ROW_CLICK)
        self.until_shot("row chosen", lambda s: s.mean(*LIST_FIRST_ROW)[2] > s.mean(*LIST_FIRST_ROW)[0] + 40,
                        "the chosen row's highlight")
        self.clear_field(NAME_FIELD)
        d.type("Tester")
        d.click(*CONNECT_BUTTON)

        self.watcher.wait_chat("Tester just connected", WAIT)
        self.until(lambda: self.window_char() is not None and self.window_char().position is not None
                   and self.window_char().position.level in LEVEL_SIZE, "the window's character in a level")

        # The game view: the own character, the heads-up display, the mini-map.
        def game_view(s):
            x, y = self.on_screen(*self.char_at())
            return (s.count(x - 45, y - 60, 90, 100, whitish) > 100   # the white suit
                    and s.count(*HEALTH_RING, test=reddish) > 200
                    and s.count(*PANEL_RIM, test=golden) > 1500
                    and s.count(*MINIMAP, test=whitish) > 60)        # the view's frame on it
        self.until_shot("game", game_view, "the game view with the own character, the HUD and the mini-map")

        # A mode change on the server's console greets every client again;
        # the game view must keep the characters.
        self.server.command("sv_mode tdm")
        self.until(lambda: any("Tester" in t and "just joined" in t for t, _ in self.watcher.chat),
                   "the window's player put into a team")
        self.pump(0.5)
        self.until_shot("team mode", game_view, "the own character after the change to team play")

        # Walking: towards the middle of the level, and back when something
        # stands in the way there.
        sign = self.towards_middle()
        moved = self.walk(sign)
        if moved < 20:
            moved = self.walk(-sign)
        self.assertGreater(moved, 20, "the character did not walk either way")
        self.shot("walked")

        # Jumping: the jump key, pressed and released apart.
        self.until(lambda: abs(self.window_char().position.y_vel) < 1, "the character standing")
        d.key_down("space")
        self.until(lambda: self.window_char().position.y_vel < 0, "an upward jump")
        self.pump(0.1)
        d.key_up("space")
        self.until(lambda: abs(self.window_char().position.y_vel) < 1, "the landing")

        # Flying: the right button held with the cursor above the character
        # (a little towards the middle). A platform may be close overhead:
        # thrust upwards and a rise off the ground are what is asked.
        x, y = self.char_at()
        sx, sy = self.on_screen(x, y)
        d.move(sx + 60 * self.towards_middle(), max(sy - 150, 40))
        self.pump(0.1)
        d.button_down(SCREEN_BUTTON["right"])
        self.until(lambda: self.window_char().animation.name == "char_jetpack", "the jetpack")
        self.until(lambda: self.window_char().position.y_acc < 0, "upward thrust")
        self.until(lambda: self.char_at()[1] < y - 15, "a rise off the ground")
        self.shot("flying")
        d.button_up(SCREEN_BUTTON["right"])
        self.until(lambda: self.window_char().animation.name != "char_jetpack", "the jetpack to stop")
        self.until(lambda: abs(self.window_char().position.y_vel) < 1, "the landing")

        # Firing: the pistol (its category's key acts on release), one click.
        d.key("2")
        x, y = self.char_at()
        sx, sy = self.on_screen(x, y)
        aim = (sx + 120 * self.towards_middle(), sy - 20)
        d.move(*aim)
        self.pump(0.1)
        sounds = len(self.watcher.sounds)
        d.click(*aim)
        self.until(lambda: "weapons/pistol.wav" in self.watcher.sounds[sounds:], "the pistol's shot")
        self.until(lambda: "proj_bullet" in self.watcher.added, "the bullet")

        # Chat: Return opens the line, Return sends it.
        before = self.shot("before chat")
        d.key("Return")
        self.pump(0.2)
        d.type("hello from the window")
        d.key("Return")
        self.assertIn("Tester", self.watcher.wait_chat("hello from the window", WAIT))
        # New white letters on the board (older lines may fade meanwhile).
        def new_letters(s):
            return sum(1 for now, then in zip(s.pixels(*CHAT_BOARD), before.pixels(*CHAT_BOARD))
                       if whitish(now) and not whitish(then))
        self.until_shot("chat", lambda s: new_letters(s) > 150, "the chat line on the board")

        # The in-game menu's disconnect brings back the main menu.
        d.key("Escape")
        self.until_shot("game menu", lambda s: s.count(300, DISCONNECT_ITEM[1] - 10, 200, 20,
                                                       test=lambda p: p[0] > 180 and p[1] < 80) > 30
                        or s.count(300, DISCONNECT_ITEM[1] - 10, 200, 20, test=whitish) > 30,
                        "the in-game menu")
        eid = self.watcher.chars.get(next(s for s in self.watcher.chars if s != self.watcher.index))
        d.click(*DISCONNECT_ITEM)
        self.until(lambda: eid in self.watcher.removed, "the window's character to leave")
        self.until_shot("menu again", self.check_main_menu, "the main menu after disconnecting")

        # Escape on the main menu ends the program.
        d.key("Escape")
        self.assertEqual(self.client.wait(CLIENT_STOP), 0)


if __name__ == "__main__":
    unittest.main()
