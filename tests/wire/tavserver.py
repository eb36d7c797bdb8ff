"""The server program as a process, and players driven through the
raw-protocol client; the one launcher of the wire tests, the system tests
and the benchmarks.

`Server(...)` prepares a fresh directory, either with the bundled content
(data/scripts, data/maps and the server script list of TV_DATA) or, with
`generated=True`, with what TV_GENDATA writes; adds a start-up script that
sets the port (always a free one on 127.0.0.1), the listed configuration
variables and any further ZOLT statements; and `start()` runs the server
there (with "-nomaster" unless told otherwise), its console on a pipe and
its output in a file.
`wait_log`, `log` and `command` reach it; `stop` types "quit". Also a
context manager.

`Player(server, name)` is one raw client that keeps a small model of what the
server told it: entities (with their last state and when it came), player
slots to entity identifiers, chat lines, sounds, weapons, equipment and
statistics. Every received frame passes through `handle`, so the model is
always up to date whatever a test waits for.

Paths come from the environment: TV_SERVER (the server program), TV_GENDATA
(the test-data generator) and TV_DATA (the data directory holding the
bundled content). TV_KEEP_SERVER_DIR keeps each server's directory.
"""

import os
import random
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

import tavwire as tw

SERVER = os.environ.get("TV_SERVER", "")
GENDATA = os.environ.get("TV_GENDATA", "")
DATA = os.environ.get("TV_DATA", "")

START_TIMEOUT = 30.0   # seconds for the server to come up (a loaded CI machine)
STOP_TIMEOUT = 20.0    # seconds for it to end after "quit"
WAIT = 10.0            # default seconds to wait for something the server sends
UP_LINE = "Your server is now successfully up and running!"
CONF_SCRIPT = "wireconf.zss"  # the start-up script the launcher adds
DEFAULT_PORT = 31337          # the server's own game port
FIXED_PORTS = (DEFAULT_PORT, 18877)  # ports tests bind by number (game, master stand-in)


def require_private_server():
    """Skips the calling module unless it runs inside a private network
    namespace (only the loopback: nothing sent can leave the machine) with
    the server and the data generator named."""
    if [name for _, name in socket.if_nameindex()] != ["lo"]:
        raise unittest.SkipTest("needs a private network namespace (run through tests/support/netns.sh)")
    if not SERVER or not GENDATA:
        raise unittest.SkipTest("TV_SERVER and TV_GENDATA name the programs")


def free_port():
    """A port free for both TCP and UDP on 127.0.0.1 right now. It is taken
    below the kernel's range for outgoing connections: a port handed out
    from that range could become some test's source port before the server
    binds it."""
    low = 32768
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        pass
    low = max(low, 2048)
    for _ in range(200):
        port = random.randrange(1024, low)
        if port in FIXED_PORTS:
            continue
        try:
            with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as t, \
                 socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as u:
                t.bind(("127.0.0.1", port))
                u.bind(("127.0.0.1", port))
        except OSError:
            continue
        return port
    raise RuntimeError("no free port")


class Server:
    """The server program on a data directory of its own.

    `conf` maps configuration variables to values, set in order before the
    port; `script` is further ZOLT statements run after them (the host
    function `SetConf` is declared); `map_text` becomes "maps/wiretest.tvw"
    and the map unless `conf` names another; `files` maps relative paths to
    texts written last. `program` and `gendata` default to TV_SERVER and
    TV_GENDATA, read when the server starts. With `pick_port` False the
    server keeps its default port (inside a private network namespace
    only). `env` is added to the environment, from which the master
    server's host is dropped: a test names its own stand-in or none.
    """

    def __init__(self, conf=None, map_text=None, files=None, script="", generated=False, env=None,
                 program=None, gendata=None, args=("-nomaster",), pick_port=True, start_timeout=START_TIMEOUT):
        self.conf, self.map_text, self.files = dict(conf or {}), map_text, dict(files or {})
        self.script, self.generated, self.env = script, generated, dict(env or {})
        self.program, self.gendata, self.args, self.pick_port = program, gendata, tuple(args), pick_port
        self.start_timeout = start_timeout
        self.port = None
        self.dir = None
        self.proc = None
        self._out = None
        self._final = None  # the output, kept once the directory is gone

    def start(self):
        program = self.program or SERVER
        if not program or not (self.generated and (self.gendata or GENDATA) or not self.generated and DATA):
            raise RuntimeError("TV_SERVER and, for the content, TV_GENDATA or TV_DATA must be set")
        self.dir = tempfile.mkdtemp(prefix="tv_wire_server_")
        if self.generated:
            subprocess.run([self.gendata or GENDATA, self.dir], check=True, stdout=subprocess.DEVNULL)
        else:
            for sub in ("scripts", "maps"):
                shutil.copytree(os.path.join(DATA, sub), os.path.join(self.dir, sub),
                                ignore=shutil.ignore_patterns("*.zes", "*.zas"))
            shutil.copy(os.path.join(DATA, "serverscriptlist.txt"), self.dir)
        os.makedirs(os.path.join(self.dir, "bin"), exist_ok=True)
        conf = dict(self.conf)
        if self.pick_port:
            self.port = free_port()
            conf["sv_port"] = str(self.port)
        else:
            self.port = DEFAULT_PORT
        if self.map_text is not None:
            self.write("maps/wiretest.tvw", self.map_text)
            conf.setdefault("sv_map", "wiretest")
        if conf or self.script:
            body = "".join('    SetConf("%s", "%s");\n' % (k, v) for k, v in conf.items())
            self.write("scripts/" + CONF_SCRIPT,
                       "host SetConf(name, value);\nfunc _Main()\n{\n%s%s\n}\n" % (body, self.script))
            with open(os.path.join(self.dir, "serverscriptlist.txt")) as f:
                listed = f.read()
            self.write("serverscriptlist.txt", listed.rstrip("\n") + "\n" + CONF_SCRIPT + "\n")
        for name, text in self.files.items():
            self.write(name, text)
        env = dict(os.environ)
        env.pop("TAVRUNE_MASTER_HOST", None)
        # The console thread blocks in its read and is never joined.
        env.setdefault("TSAN_OPTIONS", "report_thread_leaks=0")
        env.update(self.env)
        self._out = open(os.path.join(self.dir, "out.txt"), "w+b")
        self.proc = subprocess.Popen([program, *self.args], cwd=os.path.join(self.dir, "bin"),
                                     stdin=subprocess.PIPE, stdout=self._out, stderr=subprocess.STDOUT, env=env)
        try:
            self.wait_log(UP_LINE, self.start_timeout)
        except Exception:
            self.stop()
            raise
        return self

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="latin-1") as f:
            f.write(text)

    def log(self):
        """Everything the server has printed."""
        if self._final is not None:
            return self._final
        with open(os.path.join(self.dir, "out.txt"), "rb") as f:
            return f.read().decode("latin-1")

    def wait_log(self, text, timeout=WAIT, count=1, start=0):
        """Waits until `text` stands `count` times in the output from index
        `start` on; returns the whole output."""
        deadline = time.monotonic() + timeout
        while True:
            out = self.log()
            if out.count(text, start) >= count:
                return out
            if self.proc.poll() is not None:
                raise tw.ConnectionClosed("server ended (%s) before logging %r:\n%s"
                                          % (self.proc.returncode, text, out))
            if time.monotonic() > deadline:
                raise tw.WireTimeout("server did not log %r:\n%s" % (text, out[-3000:]))
            time.sleep(0.02)

    def command(self, line):
        """One console line."""
        self.proc.stdin.write((line + "\n").encode("latin-1"))
        self.proc.stdin.flush()

    def client(self, timeout=WAIT):
        return tw.WireClient("127.0.0.1", self.port, timeout)

    def script_faults(self):
        """Lines that report a fault of a script: compiler, binding, VM, or a
        call or _Main abandoned at its bound."""
        bad = ("ZOLT VM Error", "ZOLT VM Warning", "Unable to find Host API function",
               "Unable to load script", "Could not assemble", "Failed to load script", "Error: ",
               " instruction cycles and was stopped", "_Main still running after ")
        return [l for l in self.log().splitlines() if any(b in l for b in bad)]

    def stop(self, timeout=STOP_TIMEOUT):
        """Types "quit" (killing the server when it will not end); the exit status."""
        code = None
        if self.proc is not None:
            if self.proc.poll() is None:
                try:
                    self.command("quit")
                    self.proc.stdin.close()  # the pause at the end reads a key
                except OSError:
                    pass
                try:
                    self.proc.wait(timeout)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
                    self.proc.wait()
            code = self.proc.returncode
        if self._out is not None:
            self._out.close()
            self._out = None
        if self.dir is not None:
            self._final = self.log()
            if not os.environ.get("TV_KEEP_SERVER_DIR"):
                shutil.rmtree(self.dir, ignore_errors=True)
        return code

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class Entity:
    """What a client knows of one entity."""

    def __init__(self, eid, player=None):
        self.id = eid
        self.player = player          # slot index of a character, None otherwise
        self.position = None          # tw.Position of the last state that had one
        self.when = 0.0               # time.monotonic() when it came
        self.animation = None         # tw.Animation
        self.health = None            # tw.Health
        self.bounds = None
        self.minimap = None

    def apply(self, state, now):
        if state is None:
            return
        if state.position is not None:
            self.position, self.when = state.position, now
        for part in ("animation", "health", "bounds", "minimap"):
            if getattr(state, part) is not None:
                setattr(self, part, getattr(state, part))


class Player:
    """One raw client in the game, with its model of the world."""

    def __init__(self, server, name, timeout=WAIT):
        self.server = server
        self.name = name
        self.game_speed = 1.0
        self.index = None
        self.entities = {}            # entity id -> Entity
        self.chars = {}               # slot index -> entity id
        self.chat = []                # (text, kind)
        self.sounds = []              # sound file names
        self.weapons = {}             # weapon name -> tw.Weapon
        self.equip = {}               # (slot, weapon name) -> ammunition
        self.selected = {}            # slot -> (category, index)
        self.stats = {}               # slot -> (score, deaths)
        self.teams = {}               # slot -> team
        self.levels = {}              # level name -> tw.LevelData
        self.resources = []
        self.removed = []             # entity ids in the order removed
        self.spectate = []            # level names the server answered
        self.kicked = None
        self.log = []                 # every frame's message number, in order
        self.c = tw.WireClient("127.0.0.1", server.port, timeout=timeout).connect(timeout)

    # -- the model ------------------------------------------------------------

    def handle(self, frame):
        now = time.monotonic()
        self.log.append(frame.header)
        m = frame.decode()
        h = frame.header
        if h == tw.Msg.Init:
            self.index, self.game_speed = m.player, m.game_speed
        elif h == tw.Msg.AddEntity:
            e = Entity(m.id, m.player)
            e.apply(m.state, now)
            self.entities[m.id] = e
            if m.player is not None:
                self.chars[m.player] = m.id
        elif h == tw.Msg.Entity:
            e = self.entities.get(m.id)
            if e is not None:
                e.apply(m.state, now)
        elif h == tw.Msg.RemoveEntity:
            self.entities.pop(m.id, None)
            self.removed.append(m.id)
        elif h == tw.Msg.Chat:
            self.chat.append((m.text, m.kind))
        elif h == tw.Msg.PlaySnd:
            self.sounds.append(m.sound.sound_file)
        elif h == tw.Msg.AddWeapon:
            self.weapons[m.weapon.name] = m.weapon
        elif h == tw.Msg.Equip:
            if m.weapon:
                self.equip[(m.player, m.weapon)] = m.ammo
            else:
                for key in [k for k in self.equip if k[0] == m.player]:
                    del self.equip[key]
        elif h == tw.Msg.SelectWeapon:
            self.selected[m.player] = (m.selected.category, m.selected.index)
        elif h == tw.Msg.Stats:
            self.stats[m.player] = (m.score, m.deaths)
        elif h == tw.Msg.JoinTeam:
            self.teams[m.player] = m.team
        elif h == tw.Msg.Map:
            self.levels[m.level.level_name] = m.level
        elif h == tw.Msg.Resource:
            self.resources.append(m.resource.file)
        elif h == tw.Msg.Spectate:
            self.spectate.append(m.level)
        elif h == tw.Msg.Kick:
            self.kicked = m.reason
        return frame

    def pump(self, seconds=0.0):
        """Handles what arrives within `seconds`."""
        deadline = time.monotonic() + seconds
        self.c.pump(0.0)                 # recv(0) only returns what is queued
        while True:
            frame = self.c.recv(max(0.0, deadline - time.monotonic()))
            if frame is None:
                return
            self.handle(frame)

    def until(self, predicate, timeout=WAIT, what="the condition", others=()):
        """Handles frames (and keeps `others` read) until `predicate()` holds."""
        deadline = time.monotonic() + timeout
        while not predicate():
            if time.monotonic() > deadline:
                raise AssertionError("%s: timed out waiting for %s" % (self.name, what))
            for o in others:
                o.pump(0)
            frame = self.c.recv(0.02)
            if frame is not None:
                self.handle(frame)
            elif self.c.closed:
                raise AssertionError("%s: connection closed waiting for %s" % (self.name, what))
        return True

    def expect(self, msg, timeout=WAIT, others=()):
        """The next frame of `msg` (every frame on the way is handled)."""
        start = len(self.log)
        self.until(lambda: msg in self.log[start:], timeout, tw.Msg(msg).name, others)
        return True

    def wait_chat(self, text, timeout=WAIT, others=()):
        """Waits for a chat line holding `text`; the line."""
        found = []

        def seen():
            found[:] = [t for t, _ in self.chat if text in t]
            return bool(found)
        self.until(seen, timeout, "chat %r" % text, others)
        return found[0]

    # -- joining --------------------------------------------------------------

    def join(self, others=()):
        """Protocol check, name, join; returns when Msg_Connected came."""
        self.c.send_msg(tw.Msg.Init)
        self.expect(tw.Msg.Init, others=others)
        self.c.send_msg(tw.Msg.Profile, name=self.name)
        self.c.send_msg(tw.Msg.Join)
        self.expect(tw.Msg.Connected, others=others)
        return self

    # -- what the player is -----------------------------------------------------

    @property
    def me(self):
        return self.entities.get(self.chars.get(self.index))

    def char_of(self, other):
        return self.entities.get(self.chars.get(other.index))

    def where(self, entity=None):
        """(x, y, level) of an entity now, extrapolated as a client draws it."""
        e = entity or self.me
        p = e.position
        t = (time.monotonic() - e.when) * self.game_speed
        return (p.x + p.x_vel * t + 0.5 * p.x_acc * t * t,
                p.y + p.y_vel * t + 0.5 * p.y_acc * t * t, p.level)

    def hp(self, entity=None):
        e = entity or self.me
        return e.health.current_hp if e and e.health else None

    # -- input ----------------------------------------------------------------

    def key(self, key, pressed=True):
        self.c.send_msg(tw.Msg.MoveRequest, key=key, pressed=1 if pressed else 0)

    def mouse(self, action, buttons, dx, dy, udp=False):
        self.c.send_msg(tw.Msg.MouseRequest, udp=udp, action=action, buttons=buttons, x=float(dx), y=float(dy))

    def select(self, category, index=0):
        self.c.send_msg(tw.Msg.SelectWeapon, selected=tw.SelectedWeapon(category, index))

    def aim_at(self, other_entity):
        x, y, _ = self.where()
        ox, oy, _ = self.where(other_entity)
        return ox - x, oy - y

    def say(self, text):
        self.c.send_msg(tw.Msg.Chat, text=text)

    def close(self):
        self.c.close()
