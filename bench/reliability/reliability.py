#!/usr/bin/env python3
"""The server against a hostile peer, measured: how long a real client takes
to join while 100 connections stay silent, and how many bytes of log each
flood of FLOOD_SECONDS leaves (junk datagrams; an unjoined connection writing
empty frames), with a joined player's chat echo during it.

Runs only inside a private network namespace (attackers use 127.0.0.2):
    sh tests/support/netns.sh python3 bench/reliability/reliability.py \\
        --server b/bin/server --gendata b/bin/gendata
"""

import argparse
import os
import socket
import statistics
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "wire"))

import tavattack as ta  # noqa: E402
from tavserver import Server  # noqa: E402
from tavwire import Msg, join  # noqa: E402

FLOOD_SECONDS = 5.0
SILENT = 100


def join_under_silence(server, gendata, runs):
    times = []
    for _ in range(runs):
        with Server(generated=True, program=server, gendata=gendata) as s:
            silent = ta.silent_connections(s.port, SILENT)
            time.sleep(0.5)
            seconds, c = ta.timed_join(s.port)
            times.append(seconds)
            c.close()
            for sock in silent:
                sock.close()
    return times


def flood(server, gendata, name, attack):
    with Server(generated=True, program=server, gendata=gendata) as s:
        player = s.client().connect()
        join(player, "Ann")
        before = ta.log_size(s.dir)
        result = []
        t = threading.Thread(target=lambda: result.append(attack(s.port, FLOOD_SECONDS)))
        t.start()
        echoes = []
        while t.is_alive():
            echo = ta.chat_echo(player, "echo %d" % len(echoes))
            if echo is not None:
                echoes.append(echo * 1000.0)
            # Within a player's allowance of chat lines a second.
            time.sleep(0.5)
        t.join()
        grown = ta.log_size(s.dir) - before
        player.close()
    print("%-38s %9d bytes of log; chat echo median %.1f ms, worst %.1f ms (%d echoes); %s" %
          (name, grown, statistics.median(echoes), max(echoes), len(echoes), result[0]))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--server", default=os.path.join(ROOT, "build", "bin", "server"))
    ap.add_argument("--gendata", default=os.path.join(ROOT, "build", "bin", "gendata"))
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    args.server, args.gendata = os.path.abspath(args.server), os.path.abspath(args.gendata)
    if [n for _, n in socket.if_nameindex()] != ["lo"]:
        sys.exit("run inside a private network namespace: sh tests/support/netns.sh python3 %s" % sys.argv[0])
    print("machine: %d cores" % os.cpu_count())
    times = join_under_silence(args.server, args.gendata, args.runs)
    print("join with %d silent connections open: median %.0f ms, worst %.0f ms (%d runs)" %
          (SILENT, statistics.median(times) * 1000, max(times) * 1000, len(times)))
    flood(args.server, args.gendata, "junk datagrams for %g s" % FLOOD_SECONDS,
          lambda port, sec: "%d datagrams" % ta.flood_udp(port, sec))
    flood(args.server, args.gendata, "empty frames for %g s" % FLOOD_SECONDS,
          lambda port, sec: "%d frames over %d connections" % ta.flood_empty_frames(port, sec))
    flood(args.server, args.gendata, "empty Msg_Init frames for %g s" % FLOOD_SECONDS,
          lambda port, sec: "%d frames over %d connections" % ta.flood_empty_frames(port, sec, header=Msg.Init))


if __name__ == "__main__":
    main()
