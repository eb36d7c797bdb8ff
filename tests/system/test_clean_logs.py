"""The bundled server and client log no fault in a plain session: a player
joins through the main menu, the server changes the map, the match
restarts, the player leaves and the client ends. Every line both programs
printed is then read, and none may read as a fault.

Runs inside a private network namespace with only the loopback (the
client's server browser broadcasts), on the bundled content as shipped.
When a check fails, the client's and the server's output are kept in
$TV_ARTEFACTS/<test name>/.

Environment: TV_SERVER, TV_CLIENT (the programs), TV_DATA (the data
directory with the generated pictures), TV_ARTEFACTS.
"""

import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wire"))

import desktop                      # noqa: E402
import tavserver                    # noqa: E402
import tavwire as tw                # noqa: E402
from test_play import client_dir, stop_client, window_char  # noqa: E402

CLIENT = os.environ.get("TV_CLIENT", "")
DATA = os.environ.get("TV_DATA", "")
ARTEFACTS = os.environ.get("TV_ARTEFACTS", "")

W, H = 800, 600          # the client's default window
WAIT = 30.0              # seconds for anything to happen on a loaded machine
SETTLE = 2.0             # seconds the client plays on after each step
CLIENT_STOP = 15.0       # seconds for the client to end once asked
PLAYER = "Tester"
MASTER_PORT = 17788      # where the client asks the master server for its list
INT_FIELD = 16           # an integer of the master's list: decimal text in 16 bytes

# The main menu's layout at 800 x 600, and the in-game menu's disconnect
# item (items 50 pixels apart from 200 above the centre).
ADDRESS_FIELD = (100, 283)
CONNECT_BUTTON = (227, 283)
NAME_FIELD = (375, 347)
DISCONNECT_ITEM = (400, 300 - 200 + 3 * 50 + 12)

# Words of a line that reports a fault, in either program's texts.
FAULT = re.compile(r"unable|error|warning|fail|cannot|can't|couldn't|could not|invalid|unknown|"
                   r"recieved an unknown|not find|missing|refused|malformed|out of bounds|no handle|"
                   r"got no|hellz|sorry|wrong", re.IGNORECASE)
# Lines that read like faults and are not the content's: the client found
# no joystick on this machine, and a loaded test machine may slow the
# server's frames for a moment.
NOT_FAULTS = (
    re.compile(r"^Couldn't find any joysticks"),
    re.compile(r"^WARNING! FPS is only @ "),
)


class EmptyMaster:
    """A master server on 127.0.0.1 that lists no server: the browser asks
    one, as a player's client does, and an unreachable one is a fault."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", MASTER_PORT))
        self.sock.listen(4)
        self.sock.settimeout(0.2)
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while not self.stopped.is_set():
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            with conn:
                conn.sendall(b"0".ljust(INT_FIELD, b"\0"))

    def stop(self):
        self.stopped.set()
        self.thread.join(5)
        self.sock.close()


def faults(text):
    lines = [l.strip() for l in text.splitlines()]
    return [l for l in lines if FAULT.search(l) and not any(p.search(l) for p in NOT_FAULTS)]


class CleanLogs(unittest.TestCase):
    def setUp(self):
        for name, value in (("TV_SERVER", tavserver.SERVER), ("TV_CLIENT", CLIENT), ("TV_DATA", DATA)):
            if not value:
                self.skipTest(name + " is not set")
        for program in ("Xvfb", "xdotool"):
            if not shutil.which(program):
                self.skipTest(program + " is not installed (tools/deps.sh)")
        if not os.path.exists(os.path.join(DATA, "graphics", "buttons.png")):
            self.skipTest("no generated pictures in " + DATA)
        with open("/proc/net/dev") as f:
            if f.read().count(":") != 1:
                raise AssertionError("not inside a private network namespace (the browser broadcasts)")
        self.display = desktop.Display(W, H)
        self.addCleanup(self.display.stop)
        # The bundled content on the client's default port.
        self.server = tavserver.Server(pick_port=False).start()
        self.addCleanup(self.server.stop)
        self.dir = client_dir()
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.client_log = os.path.join(self.dir, "client-output.txt")
        self.client = None
        self.addCleanup(self.stop_client)
        self.master = EmptyMaster()
        self.addCleanup(self.master.stop)
        self.watcher = tavserver.Player(self.server, "Watcher").join()
        self.addCleanup(self.watcher.close)

    def stop_client(self):
        stop_client(self.client)

    def keep_artefacts(self):
        if not ARTEFACTS:
            return
        out = os.path.join(ARTEFACTS, self.id().split(".")[-1])
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        if os.path.exists(self.client_log):
            shutil.copy(self.client_log, out)
        with open(os.path.join(out, "server-output.txt"), "w") as f:
            f.write(self.server.log())
        sys.stderr.write("logs kept in %s\n" % out)

    def type_into(self, field, text):
        d = self.display
        d.click(*field)
        self.watcher.pump(0.1)
        d.key("End")
        d.key("shift+Home")
        d.key("BackSpace")
        d.type(text)

    def window_char(self):
        return window_char(self.watcher)

    def in_level(self):
        c = self.window_char()
        return c is not None and c.position is not None and c.position.level is not None

    def restart_by(self, command):
        """A console command that restarts the match; returns once the
        window's player is back in a level and the client has played on."""
        mark = len(self.watcher.log)
        removed = len(self.watcher.removed)
        self.server.command(command)
        self.watcher.until(lambda: tw.Msg.Resource in self.watcher.log[mark:], WAIT, "the map's resources")
        self.watcher.until(lambda: len(self.watcher.removed) > removed and self.in_level(), WAIT,
                           "the window's player back in a level")
        self.watcher.pump(SETTLE)
        self.assertIsNone(self.client.poll(), "the client ended")

    def test_join_map_change_and_restart_log_no_fault(self):
        try:
            self.session()
        except BaseException:
            self.keep_artefacts()
            raise

    def session(self):
        log = open(self.client_log, "wb")
        env = dict(self.display.env, TAVRUNE_MASTER_HOST="127.0.0.1")
        self.client = subprocess.Popen(["./client"], cwd=os.path.join(self.dir, "bin"), env=env,
                                       stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                       preexec_fn=desktop.die_with_parent)
        log.close()
        # The main menu, with its background picture, takes typing.
        self.watcher.until(lambda: self.client.poll() is not None
                           or self.display.shot().colours(0, 300, W, 300) > 1000, WAIT, "the main menu")
        self.assertIsNone(self.client.poll(), "the client ended")
        self.type_into(ADDRESS_FIELD, "127.0.0.1")
        self.type_into(NAME_FIELD, PLAYER)
        self.display.click(*CONNECT_BUTTON)
        self.watcher.wait_chat(PLAYER + " just connected", WAIT)
        self.watcher.until(self.in_level, WAIT, "the window's player in a level")
        self.watcher.pump(SETTLE)

        self.restart_by("sv_map default")   # a map change
        self.restart_by("sv_restart 1")     # a match restart, as after a victory

        # Leave through the in-game menu, then end the client from the main menu.
        eid = self.watcher.chars.get(next(s for s in self.watcher.chars if s != self.watcher.index))
        self.display.key("Escape")
        self.watcher.pump(0.5)
        self.display.click(*DISCONNECT_ITEM)
        self.watcher.until(lambda: eid in self.watcher.removed, WAIT, "the window's player to leave")
        self.watcher.pump(1.0)
        self.display.key("Escape")
        self.assertEqual(self.client.wait(CLIENT_STOP), 0)

        with open(self.client_log, "rb") as f:
            client_out = f.read().decode("latin-1")
        server_out = self.server.log()
        self.assertEqual(faults(client_out), [], "the client's output")
        self.assertEqual(faults(server_out), [], "the server's output")


if __name__ == "__main__":
    unittest.main()
