#!/usr/bin/env python3
"""The server against a hostile peer, measured: how long a real client takes
to join while 100 connections stay silent, and how many bytes of log each
flood of FLOOD_SECONDS leaves (junk datagrams; an unjoined connection writing
empty frames), with a joined player's chat echo during it. The relay group
(--only relay) floods from a joined player instead: what a standard client
refuses, name changes and selections, and aims that are not numbers (by TCP,
by UDP, and forged from the honest player's own address), and counts what
of it reaches the honest player.

Runs only inside a private network namespace (attackers use 127.0.0.2):
    sh tests/support/netns.sh python3 bench/reliability/reliability.py \\
        --server b/bin/server --gendata b/bin/gendata [--only gate|relay]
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


def relay_flood(server, gendata, name, attack):
    """One attack by a joined player (attack(server, attacker, player) returns
    the flood to run for FLOOD_SECONDS) while the honest player chats."""
    with Server(generated=True, program=server, gendata=gendata) as s:
        player = s.client().connect()
        join(player, "Ann")
        attacker = ta.joined_attacker(s.port)
        run = attack(s, attacker, player)
        time.sleep(0.3)
        player.pump(0.2)
        player._queue.clear()
        before = ta.log_size(s.dir)
        result = []
        t = threading.Thread(target=lambda: result.append(run(FLOOD_SECONDS)))
        t.start()
        echoes, lost, relayed, refused = [], 0, [0], [0]

        def seen(frame):
            if frame.header in (Msg.Profile, Msg.SelectWeapon):
                relayed[0] += 1
            if frame.header == Msg.SelectWeapon:
                selected = frame.decode().selected
                refused[0] += not 0 <= selected.category < 5 or selected.index < 0
        while t.is_alive():
            echo = ta.chat_echo(player, "echo %d" % (len(echoes) + lost), seen=seen)
            if echo is None:
                lost += 1
            else:
                echoes.append(echo * 1000.0)
            # Within a player's allowance of chat lines a second, reading
            # (and counting) what comes meanwhile.
            end = time.monotonic() + 0.5
            while not player.closed and time.monotonic() < end:
                frame = player.recv(end - time.monotonic())
                if frame is not None:
                    seen(frame)
        t.join()
        grown = ta.log_size(s.dir) - before
        stayed = not player.closed
        attacker.close()
        player.close()
    print("%-44s %9d bytes of log; chat echo median %.1f ms, worst %.1f ms (%d echoes, %d lost); "
          "%d names/selections reached the player (%d a client refuses), who %s; %s" %
          (name, grown, statistics.median(echoes) if echoes else float("nan"), max(echoes or [float("nan")]),
           len(echoes), lost, relayed[0], refused[0], "stayed" if stayed else "was dropped", result[0]))


def tcp(frames, rate=None):
    """By TCP; an attacker that is dropped joins again and goes on."""
    def attack(s, attacker, player):
        def run(seconds):
            c, sent, joins = attacker, 0, 1
            end = time.monotonic() + seconds
            while True:
                n, dropped = ta.flood_frames(c, frames, end - time.monotonic(), rate)
                sent += n
                if not dropped or time.monotonic() >= end:
                    break
                c.close()
                c = ta.joined_attacker(s.port)
                joins += 1
            c.close()
            return "%d frames sent, %d joins" % (sent, joins)
        return run
    return attack


def own_udp(frames):
    def attack(s, attacker, player):
        def run(seconds):
            sent, dropped = ta.flood_frames(attacker, frames, seconds, udp=True)
            return "%d datagrams sent, attacker %s" % (sent, "dropped" if dropped else "stayed")
        return run
    return attack


def forged_udp(frame):
    def attack(s, attacker, player):
        victim = player.udp.getsockname()
        return lambda seconds: "%d datagrams forged" % ta.flood_forged(victim, ("127.0.0.1", s.port), frame, seconds)
    return attack


def relay_group(server, gendata):
    bad = [ta.selection(-1), ta.selection(5), ta.selection(1, -1)]
    relay_flood(server, gendata, "60 refused selections a second", tcp(bad, rate=60))
    relay_flood(server, gendata, "refused selections, flat out", tcp(bad))
    relay_flood(server, gendata, "selections changing each time, flat out", tcp([ta.selection(1), ta.selection(2)]))
    relay_flood(server, gendata, "empty Msg_Profile frames, flat out", tcp([ta.EMPTY_PROFILE]))
    relay_flood(server, gendata, "the same name again, flat out", tcp([ta.profile("mallory")]))
    relay_flood(server, gendata, "names changing each time, flat out", tcp([ta.profile("a"), ta.profile("b")]))
    relay_flood(server, gendata, "NaN aims by TCP, flat out", tcp([ta.NAN_AIM_PRESS]))
    relay_flood(server, gendata, "NaN aims by UDP, flat out", own_udp([ta.NAN_AIM_MOTION]))
    relay_flood(server, gendata, "NaN aims forged from the player's address", forged_udp(ta.NAN_AIM_MOTION))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--server", default=os.path.join(ROOT, "build", "bin", "server"))
    ap.add_argument("--gendata", default=os.path.join(ROOT, "build", "bin", "gendata"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--only", choices=("gate", "relay"), help="run one group of attacks")
    args = ap.parse_args()
    args.server, args.gendata = os.path.abspath(args.server), os.path.abspath(args.gendata)
    if [n for _, n in socket.if_nameindex()] != ["lo"]:
        sys.exit("run inside a private network namespace: sh tests/support/netns.sh python3 %s" % sys.argv[0])
    print("machine: %d cores" % os.cpu_count())
    if args.only != "gate":
        relay_group(args.server, args.gendata)
    if args.only == "relay":
        return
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
