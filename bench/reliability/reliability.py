#!/usr/bin/env python3
"""The server against a hostile peer, measured: how long a real client takes
to join while 100 connections stay silent, and how many bytes of log each
flood of FLOOD_SECONDS leaves (junk datagrams; an unjoined connection writing
empty frames), with a joined player's chat echo during it (--only gate).
The relay group (--only relay) floods from a joined player instead: what a
standard client refuses, name changes and selections, and aims that are not
numbers (by TCP, by UDP, and forged from the honest player's own address),
and counts what of it reaches the honest player. The churn group (--only
churn) measures what connection churn, refused versions, a master server
that stops reading and slots held without joining cost: log bytes, the
player's chat echo, the server's frames per second, and how real joins fare.

Runs only inside a private network namespace (attackers use 127.0.0.2 and
127.0.0.3; the master-server row makes the namespace's send buffers small):
    sh tests/support/netns.sh python3 bench/reliability/reliability.py \\
        --server b/bin/server --gendata b/bin/gendata [--only gate|relay|churn]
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
def attack_row(server, gendata, name, attack, conf=None, env=None, args=("-nomaster",), player=True):
    """One attack of FLOOD_SECONDS (attack(port) returns a description)
    with a joined player chatting: log bytes, chat echo and frames per
    second (the console's "fps", read every half second) meanwhile."""
    with Server(generated=True, program=server, gendata=gendata, conf=conf, env=env, args=args) as s:
        p = s.client().connect()
        join(p, "Ann")
        time.sleep(1.2)  # the frame rate is counted over whole seconds
        before = ta.log_size(s.dir)
        result = []
        t = threading.Thread(target=lambda: result.append(attack(s)))
        t.start()
        echoes, rates = [], []
        while t.is_alive():
            echo = ta.chat_echo(p, "echo %d" % len(echoes))
            echoes.append(echo * 1000.0 if echo is not None else float("inf"))
            rates.append(ta.fps(s))
            time.sleep(0.5)
        t.join()
        grown = ta.log_size(s.dir) - before
        p.close()
    print("%-44s %9d bytes of log; chat echo median %.1f ms, worst %.1f ms (%d echoes); "
          "fps median %d, lowest %d; %s" %
          (name, grown, statistics.median(echoes), max(echoes), len(echoes),
           statistics.median(rates), min(rates), result[0]))


def churn(loops, **kw):
    """connect_and_close in `loops` threads; the connections they made."""
    def attack(s):
        made = []
        ts = [threading.Thread(target=lambda: made.append(ta.connect_and_close(s.port, FLOOD_SECONDS, **kw)))
              for _ in range(loops)]
        for t in ts:
            t.start()
        for t in ts:
            t.join()
        return "%d connections; %d \"Server is FULL!\" lines" % (sum(made), s.log().count("Server is FULL!"))
    return attack


def deaf_master(s):
    """Connections that come and go (each leave is a master update) while
    the master server reads nothing; when the link was given up."""
    start = time.monotonic()
    made = ta.connect_and_close(s.port, FLOOD_SECONDS)
    # Unheard connections may never reach the server: the link is filled
    # with updates of connections it saw.
    filled = ta.fill_master_link(s.port, 10.0)
    joins = ta.honest_joins(s.port, FLOOD_SECONDS)
    line = "giving up the link"
    try:
        s.wait_log(line, timeout=15.0)
        given_up = "link given up after %.1f s" % (time.monotonic() - start)
    except Exception:  # noqa: BLE001 - the old server never gives up
        given_up = "link never given up"
    return "%d connections, %d of %d joins; %s%s (%d lines)" % (
        made, len([j for j in joins if j is not None]), len(joins), "" if filled else "link never full; ", given_up,
        s.log().count(line))


def joins_row(server, gendata, name, attack, settle):
    """Real joins (5 s timeout each) from 127.0.0.1 while attack(port) runs."""
    with Server(generated=True, program=server, gendata=gendata) as s:
        result = []
        t = threading.Thread(target=lambda: result.append(attack(s.port)))
        t.start()
        time.sleep(settle)
        # A join told the server is full tries again; its time counts from
        # its first try.
        times = ta.honest_joins(s.port, FLOOD_SECONDS, retry=True)
        t.join()
    ok = [x * 1000.0 for x in times if x is not None]
    print("%-44s %d of %d joins got in; median %s ms, worst %s ms; %s" %
          (name, len(ok), len(times), "%.0f" % statistics.median(ok) if ok else "-",
           "%.0f" % max(ok) if ok else "-", result[0]))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--server", default=os.path.join(ROOT, "build", "bin", "server"))
    ap.add_argument("--gendata", default=os.path.join(ROOT, "build", "bin", "gendata"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--only", choices=("gate", "relay", "churn"), help="run one group of attacks")
    args = ap.parse_args()
    args.server, args.gendata = os.path.abspath(args.server), os.path.abspath(args.gendata)
    if [n for _, n in socket.if_nameindex()] != ["lo"]:
        sys.exit("run inside a private network namespace: sh tests/support/netns.sh python3 %s" % sys.argv[0])
    print("machine: %d cores" % os.cpu_count())
    if args.only in (None, "relay"):
        relay_group(args.server, args.gendata)
    if args.only in (None, "gate"):
        times = join_under_silence(args.server, args.gendata, args.runs)
        print("join with %d silent connections open: median %.0f ms, worst %.0f ms (%d runs)" %
              (SILENT, statistics.median(times) * 1000, max(times) * 1000, len(times)))
        flood(args.server, args.gendata, "junk datagrams for %g s" % FLOOD_SECONDS,
              lambda port, sec: "%d datagrams" % ta.flood_udp(port, sec))
        flood(args.server, args.gendata, "empty frames for %g s" % FLOOD_SECONDS,
              lambda port, sec: "%d frames over %d connections" % ta.flood_empty_frames(port, sec))
        flood(args.server, args.gendata, "empty Msg_Init frames for %g s" % FLOOD_SECONDS,
              lambda port, sec: "%d frames over %d connections" % ta.flood_empty_frames(port, sec, header=Msg.Init))
    if args.only not in (None, "churn"):
        return
    # Each connection waits for the server's first bytes (the refusal, or
    # the link set-up) before it closes.
    attack_row(args.server, args.gendata, "connect-and-close, full server, 4 loops", churn(4, hear=True),
               conf={"sv_maxplayers": "1"})
    attack_row(args.server, args.gendata, "connect-and-close, 4 loops", churn(4, hear=True))
    attack_row(args.server, args.gendata, "other-version Msg_Init, 4 loops",
               lambda s: "%d connections, %d refusals heard" % ta.refused_versions(s.port, FLOOD_SECONDS, loops=4))
    with ta.small_send_buffers():
        master = ta.DeafMaster()
        try:
            attack_row(args.server, args.gendata, "master server that never reads", deaf_master,
                       env={"TAVRUNE_MASTER_HOST": "127.0.0.1"}, args=(), conf={"sv_master": "1"})
        finally:
            master.close()
    joins_row(args.server, args.gendata, "2 addresses x 4 loops holding unjoined slots",
              lambda port: "%d connections" % ta.hold_unjoined(port, FLOOD_SECONDS + 2.0), 2.0)
    joins_row(args.server, args.gendata, "connect-and-reset bursts from 2 addresses", resets, 0.5)


def resets(port):
    """Bursts of connections aborted at once, from two addresses at a time."""
    made = []
    ts = [threading.Thread(target=lambda a=a: made.append(ta.reset_spray(port, FLOOD_SECONDS + 0.5, a)))
          for a in (ta.ATTACKER, "127.0.0.3")]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    return "%d connections" % sum(made)


if __name__ == "__main__":
    main()
