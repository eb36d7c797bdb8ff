#!/usr/bin/env python3
"""What a script hook that never ends costs the players: for each hook of
ROWS, a server on generated data with one joined player, then a script whose
hook loops for ever is loaded from the console; the player's chat echo is
timed right after (the first echo waits out the abandoned call) and then
every half second for ECHO_SECONDS, and the server's frame rate is read
from its console. A server that does not echo within TIMEOUT is reported
frozen.

Talks to 127.0.0.1 only:
    python3 bench/reliability/hooks.py --server data/bin/server --gendata data/bin/gendata
"""

import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "wire"))

from tavattack import chat_echo  # noqa: E402
from tavserver import Server  # noqa: E402
from tavwire import MOUSE_LEFT, MOUSE_PRESSED, Msg, SelectedWeapon, drain, join  # noqa: E402
from test_hooks import runaway_files  # noqa: E402

ROWS = ("npc update", "projectile update", "fire", "trigger")
ECHO_SECONDS = 5.0
TIMEOUT = 10.0


def fps(server):
    at = len(server.log())
    server.command("fps")
    try:
        out = server.wait_log("The current FPS is: ", TIMEOUT, start=at)
    except Exception:
        return None
    return int(out[out.index("The current FPS is: ", at):].split()[4])


def row(program, gendata, hook):
    with Server(files=runaway_files(hook), generated=True, program=program, gendata=gendata) as s:
        player = s.client().connect()
        join(player, "Ann")
        drain(player, 0.2)
        base = [chat_echo(player, "base %d" % n, TIMEOUT) for n in range(3)]
        s.command("loadscript row.zss")
        s.wait_log("Loaded script row.zss successfully", TIMEOUT)
        if hook == "fire":
            player.send_msg(Msg.SelectWeapon, selected=SelectedWeapon(1, 0))
            player.send_msg(Msg.MouseRequest, action=MOUSE_PRESSED, buttons=MOUSE_LEFT, x=1.0, y=0.0)
        def frozen():
            print("%-18s frozen: no chat echo within %.0f s; console %s" %
                  (hook, TIMEOUT, "answers" if fps(s) is not None else "dead (no answer to fps)"))

        first = chat_echo(player, "first", TIMEOUT)
        if first is None:
            return frozen()
        echoes = []
        end = time.monotonic() + ECHO_SECONDS
        while time.monotonic() < end:
            time.sleep(0.5)
            echo = chat_echo(player, "echo %d" % len(echoes), TIMEOUT)
            if echo is None:
                return frozen()
            echoes.append(echo * 1000.0)
        rate = fps(s)
        cut = s.log().count(" ran past ")
        player.close()
    print("%-18s chat echo before %.1f ms; first echo after the load %.0f ms; then median %.1f ms, worst %.1f ms "
          "(%d echoes); %s frames a second; %d call(s) abandoned" %
          (hook, statistics.median(base) * 1000.0, first * 1000.0, statistics.median(echoes), max(echoes),
           len(echoes), rate, cut))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--server", default=os.path.join(ROOT, "build", "bin", "server"))
    ap.add_argument("--gendata", default=os.path.join(ROOT, "build", "bin", "gendata"))
    ap.add_argument("--rows", default=",".join(ROWS), help="comma-separated, from: " + ", ".join(ROWS))
    args = ap.parse_args()
    program, gendata = os.path.abspath(args.server), os.path.abspath(args.gendata)
    print("machine: %d cores, load average %.1f" % (os.cpu_count(), os.getloadavg()[0]))
    for hook in args.rows.split(","):
        row(program, gendata, hook)


if __name__ == "__main__":
    main()
