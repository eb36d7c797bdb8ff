#!/usr/bin/env python3
"""Load benchmark: bots play on one server over 127.0.0.1 (not a CI test).

Run 1: up to 32 bots (the raw-protocol client of tests/wire) join one server
on the bundled content (sv_maxplayers 32) and play for a while: a walking key
toggled every 200 ms, a jump each second, jetpack motion by UDP every 50 ms,
fire presses, a chat line every 5 s; meanwhile a script keeps about 200
bullets bouncing through the arena (swarm.zss). Run 2: join-and-leave cycles,
one bot at a time. Reported: time from connecting to Msg_Connected, the
server's frame work (the main loop's own measurement, switched on by
TAVRUNE_FRAME_TIMES), its "fps" answer, traffic per bot, chat round trip,
and the server's CPU, resident memory and threads before, during and after.

    python3 bench/load/load.py --server build-bench/bin/server [--bots 32]
        [--seconds 60] [--cycles 500] [--workers 4]

Everything goes to 127.0.0.1; counts and times are bounded and it ends by
itself.
"""

import argparse
import math
import multiprocessing
import os
import random
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "wire"))

import tavwire as tw  # noqa: E402
import tavserver  # noqa: E402

MAX_BOTS = 32          # the server's player slots at most
MAX_SECONDS = 600      # longest play the benchmark accepts
MAX_CYCLES = 2000      # most join-and-leave cycles it accepts
TICK = 0.01            # seconds between two passes over a worker's bots
KEY_MS, JUMP_MS, JET_MS, FIRE_MS, CHAT_MS = 200, 1000, 50, 1500, 5000
FIRE_HOLD_MS = 300     # a fire press is held this long
CONNECT_TIMEOUT = 30.0
JOINED_AFTER = 5.0     # seconds after the start by which every bot has joined

SWARM_MAP_LINES = "SCRIPT swarm.zss\n"
SWARM_NPC = "NPC Swarm 1000 600 swarm:init\n"


class CountingClient(tw.WireClient):
    """The raw client, counting bytes and frames both ways."""

    def __init__(self, *a, **k):
        super().__init__(*a, **k)
        self.down_bytes = self.down_udp = self.down_tcp = 0
        self.up_bytes = self.up_udp = self.up_tcp = 0

    def _read_tcp(self):
        try:
            data = self.tcp.recv(tw._RECV_CHUNK)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            data = b""
        if not data:
            self.closed = True
            return
        self.down_bytes += len(data)
        self._frames.feed(data)
        for header, payload in self._frames.frames():
            if header >= 0:
                self.down_tcp += 1
                self._queue.append(tw.Frame(header, payload, False))
            else:
                self._control(header, payload)

    def _read_udp(self):
        try:
            data, sender = self.udp.recvfrom(tw.UDP_MAX_FRAME)
        except (BlockingIOError, InterruptedError, OSError):
            return
        frame = tw.decode_datagram(data)
        if frame is None or sender != self.server_udp or frame[0] < 0:
            return
        self.down_bytes += len(data)
        self.down_udp += 1
        self._queue.append(tw.Frame(frame[0], frame[1], True))

    def send(self, msg_type, payload=b"", udp=False):
        size = len(payload) + tw.FRAME_HEAD
        self.up_bytes += size
        if udp and self.udp_up:
            self.up_udp += 1
        else:
            self.up_tcp += 1
        super().send(msg_type, payload, udp)


class Bot:
    def __init__(self, number, port):
        self.number = number
        self.c = CountingClient("127.0.0.1", port, timeout=CONNECT_TIMEOUT)
        self.connect_ms = None
        self.index = None
        self.rtts = []
        self.pending_chat = {}     # marker -> time sent
        now = time.monotonic()
        jitter = random.random
        self.next = {"key": now + jitter() * KEY_MS / 1000, "jump": now + jitter(),
                     "jet": now + jitter() * JET_MS / 1000, "fire": now + jitter() * FIRE_MS / 1000,
                     "chat": now + jitter() * CHAT_MS / 1000, "release": None}
        self.key_right = bool(number % 2)
        self.angle = jitter() * 6.283
        self.jet_on = False

    def handle(self, frame):
        if frame.header == tw.Msg.Chat:
            text = frame.decode().text
            for marker, sent in list(self.pending_chat.items()):
                if marker in text:
                    self.rtts.append((time.monotonic() - sent) * 1000.0)
                    del self.pending_chat[marker]
        elif frame.header == tw.Msg.Init:
            self.index = frame.decode().player

    def pump(self):
        # recv(0) only returns what is queued: read the sockets first.
        for _ in range(16):
            queued = self.c.pump(0.0)
            if self.c.pump(0.0) == queued:
                break
        while True:
            frame = self.c.recv(0)
            if frame is None:
                return
            self.handle(frame)

    def act(self, now):
        n = self.next
        if now >= n["key"]:
            self.c.send_msg(tw.Msg.MoveRequest, key=tw.KEY_RIGHT if self.key_right else tw.KEY_LEFT, pressed=0)
            self.key_right = not self.key_right
            self.c.send_msg(tw.Msg.MoveRequest, key=tw.KEY_RIGHT if self.key_right else tw.KEY_LEFT, pressed=1)
            n["key"] += KEY_MS / 1000
        if now >= n["jump"]:       # also the respawn of a dead character
            self.c.send_msg(tw.Msg.MoveRequest, key=tw.KEY_UP, pressed=1)
            self.c.send_msg(tw.Msg.MoveRequest, key=tw.KEY_UP, pressed=0)
            n["jump"] += JUMP_MS / 1000
        if now >= n["jet"]:
            self.angle += 0.3
            dx, dy = 100.0 * math.cos(self.angle), 100.0 * math.sin(self.angle)
            action = tw.MOUSE_MOTION if self.jet_on else tw.MOUSE_PRESSED
            self.c.send_msg(tw.Msg.MouseRequest, udp=self.jet_on, action=action, buttons=tw.MOUSE_RIGHT,
                            x=dx, y=dy)
            self.jet_on = True
            n["jet"] += JET_MS / 1000
        if now >= n["fire"]:
            self.c.send_msg(tw.Msg.MouseRequest, action=tw.MOUSE_PRESSED, buttons=tw.MOUSE_LEFT,
                            x=random.uniform(-1, 1), y=random.uniform(-1, 1))
            n["release"] = now + FIRE_HOLD_MS / 1000
            n["fire"] += FIRE_MS / 1000
        if n["release"] is not None and now >= n["release"]:
            self.c.send_msg(tw.Msg.MouseRequest, action=tw.MOUSE_RELEASED, buttons=tw.MOUSE_LEFT, x=1.0, y=0.0)
            n["release"] = None
        if now >= n["chat"]:
            marker = "b%d-%d" % (self.number, int(now * 1000))
            self.pending_chat[marker] = time.monotonic()
            self.c.send_msg(tw.Msg.Chat, text="hello from " + marker)
            n["chat"] += CHAT_MS / 1000


def wait_for(bot, others, msg, timeout):
    """Pumps the others while `bot` waits for its first frame of `msg`."""
    deadline = time.monotonic() + timeout
    while True:
        frame = bot.c.recv(0.005)
        if frame is not None:
            bot.handle(frame)
            if frame.header == msg:
                return
        for o in others:
            o.pump()
        if time.monotonic() > deadline:
            raise tw.WireTimeout("bot %d: no %s" % (bot.number, tw.Msg(msg).name))


def join(bot, others):
    start = time.monotonic()
    bot.c.connect(CONNECT_TIMEOUT)
    bot.c.send_msg(tw.Msg.Init)
    wait_for(bot, others, tw.Msg.Init, CONNECT_TIMEOUT)
    bot.c.send_msg(tw.Msg.Profile, name="bot%d" % bot.number)
    bot.c.send_msg(tw.Msg.Join)
    wait_for(bot, others, tw.Msg.Connected, CONNECT_TIMEOUT)
    bot.connect_ms = (time.monotonic() - start) * 1000.0


def worker(numbers, port, seconds, start_at, result):
    """One process: joins its bots one after another, plays, reports."""
    random.seed(numbers[0])
    bots = []
    time.sleep(max(0.0, start_at - time.time()))
    for n in numbers:
        bot = Bot(n, port)
        join(bot, bots)
        bots.append(bot)
    play_start = time.monotonic()
    counts0 = [(b.c.down_bytes, b.c.down_udp, b.c.down_tcp, b.c.up_bytes, b.c.up_udp, b.c.up_tcp) for b in bots]
    for b in bots:
        b.rtts.clear()
    while time.monotonic() - play_start < seconds:
        now = time.monotonic()
        for b in bots:
            b.pump()
            b.act(now)
        time.sleep(TICK)
    played = time.monotonic() - play_start
    out = []
    for b, c0 in zip(bots, counts0):
        c = (b.c.down_bytes, b.c.down_udp, b.c.down_tcp, b.c.up_bytes, b.c.up_udp, b.c.up_tcp)
        out.append({"connect_ms": b.connect_ms, "rtts": b.rtts,
                    "rates": [(x - y) / played for x, y in zip(c, c0)]})
        b.c.close()
    result.put(out)


def proc_sample(pid):
    """(cpu seconds, resident KiB, threads) of a process."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    cpu = (int(fields[11]) + int(fields[12])) / ticks
    rss = threads = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
            elif line.startswith("Threads:"):
                threads = int(line.split()[1])
    return cpu, rss, threads


def cpu_percent(pid, seconds):
    c0 = proc_sample(pid)[0]
    time.sleep(seconds)
    return (proc_sample(pid)[0] - c0) / seconds * 100.0


def pct(values, q):
    values = sorted(values)
    if not values:
        return float("nan")
    return values[min(len(values) - 1, int(q * len(values)))]


def bench_map():
    with open(os.path.join(tavserver.DATA, "maps", "default.tvw")) as f:
        text = f.read()
    text = text.replace("TVMFILE maps/default.txt\n", "TVMFILE maps/default.txt\n" + SWARM_MAP_LINES, 1)
    return text.replace("MAP arena\n", "MAP arena\n" + SWARM_NPC, 1)


def play_run(args):
    fd, times_file = tempfile.mkstemp(prefix="tv_frames_")
    os.close(fd)
    with open(os.path.join(HERE, "swarm.zss")) as f:
        swarm = f.read()
    server = tavserver.Server({"sv_maxplayers": str(MAX_BOTS)}, bench_map(),
                              {"scripts/swarm.zss": swarm}, env={"TAVRUNE_FRAME_TIMES": times_file})
    pid = server.proc.pid
    report = {}
    try:
        time.sleep(2.0)
        report["before"] = proc_sample(pid) + (cpu_percent(pid, 2.0),)
        result = multiprocessing.Queue()
        groups = [list(range(i, args.bots, args.workers)) for i in range(args.workers)]
        start_at = time.time() + 0.5
        # The play on the server's clock (CLOCK_MONOTONIC, as its frame
        # stamps): from when every bot should have joined to its end.
        play_from = (time.monotonic() + 0.5 + JOINED_AFTER) * 1000.0
        play_to = (time.monotonic() + 0.5 + args.seconds) * 1000.0
        procs = [multiprocessing.Process(target=worker, args=(g, server.port, args.seconds, start_at + k * 0.05,
                                                               result))
                 for k, g in enumerate(groups) if g]
        for p in procs:
            p.start()
        # During the play: once it has settled, the server's load and its
        # own count of frames.
        time.sleep(min(args.seconds / 2.0, 30.0) + 5.0)
        report["during"] = proc_sample(pid) + (cpu_percent(pid, 5.0),)
        mark = server.line_count()
        server.command("fps")
        report["fps"] = server.line(server.wait_log("The current FPS is:", 10.0, mark)).strip()
        bots = []
        for p in procs:
            bots += result.get(timeout=args.seconds + 120)
        for p in procs:
            p.join(30)
        time.sleep(3.0)
        report["after"] = proc_sample(pid) + (cpu_percent(pid, 2.0),)
        report["warnings"] = [l for l in server.log().splitlines() if "WARNING! FPS is only @" in l]
        report["faults"] = server.script_faults()
    except Exception:
        print("server output, last lines:\n" + "\n".join(server.log().splitlines()[-40:]))
        raise
    finally:
        server.stop()
    # Each line: wall microseconds, processor microseconds, start in ms.
    with open(times_file) as f:
        rows = [[int(x) for x in l.split()] for l in f if l.strip()]
    os.unlink(times_file)
    report["frames"] = [r[0] / 1000.0 for r in rows]
    # A server from before the processor time was measured writes the wall
    # time only.
    played = [r for r in rows if len(r) >= 3 and play_from <= r[2] <= play_to]
    report["play_frames"] = [r[0] / 1000.0 for r in played]
    report["play_cpu"] = [r[1] / 1000.0 for r in played]
    report["bots"] = bots
    return report


def churn_run(args):
    server = tavserver.Server({"sv_maxplayers": str(MAX_BOTS)})
    pid = server.proc.pid
    try:
        time.sleep(2.0)
        before = proc_sample(pid)
        times = []
        for i in range(args.cycles):
            bot = Bot(i, server.port)
            join(bot, [])
            times.append(bot.connect_ms)
            bot.c.close()
        time.sleep(3.0)
        after = proc_sample(pid)
        faults = server.script_faults()
    finally:
        server.stop()
    return before, after, times, faults


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--server", default=os.path.join(ROOT, "build-bench", "bin", "server"))
    ap.add_argument("--data", default=os.path.join(ROOT, "data"))
    ap.add_argument("--bots", type=int, default=MAX_BOTS)
    ap.add_argument("--seconds", type=float, default=60.0)
    ap.add_argument("--cycles", type=int, default=500)
    ap.add_argument("--workers", type=int, default=4)
    args = ap.parse_args()
    if not 1 <= args.bots <= MAX_BOTS or not 1 <= args.seconds <= MAX_SECONDS or not 0 <= args.cycles <= MAX_CYCLES:
        ap.error("bots 1-%d, seconds 1-%d, cycles 0-%d" % (MAX_BOTS, MAX_SECONDS, MAX_CYCLES))
    args.workers = max(1, min(args.workers, args.bots))
    tavserver.SERVER, tavserver.DATA = os.path.abspath(args.server), os.path.abspath(args.data)

    print("machine: %d cores; %d bots for %g s; %d join-and-leave cycles" %
          (os.cpu_count(), args.bots, args.seconds, args.cycles))
    r = play_run(args)
    connect = [b["connect_ms"] for b in r["bots"]]
    rtts = [x for b in r["bots"] for x in b["rtts"]]
    rates = [b["rates"] for b in r["bots"]]
    mean = lambda i: statistics.mean(x[i] for x in rates)
    worst = lambda i: max(x[i] for x in rates)
    print("bots that played: %d" % len(r["bots"]))
    print("connect to Msg_Connected: median %.1f ms, worst %.1f ms" % (statistics.median(connect), max(connect)))
    print("server frame work: median %.3f ms, 99th percentile %.3f ms, worst %.3f ms (%d frames)" %
          (statistics.median(r["frames"]), pct(r["frames"], 0.99), max(r["frames"]), len(r["frames"])))
    if r["play_frames"]:
        print("  of them during the play: median %.3f ms, 99th percentile %.3f ms (%d frames); main thread "
              "processor time median %.3f ms, 99th percentile %.3f ms" %
              (statistics.median(r["play_frames"]), pct(r["play_frames"], 0.99), len(r["play_frames"]),
               statistics.median(r["play_cpu"]), pct(r["play_cpu"], 0.99)))
    print("fps answer: %s" % r["fps"])
    print("per bot per second, down: %.1f KiB (worst %.1f), %.0f UDP datagrams, %.0f TCP frames" %
          (mean(0) / 1024, worst(0) / 1024, mean(1), mean(2)))
    print("per bot per second, up: %.2f KiB, %.1f UDP datagrams, %.1f TCP frames" % (mean(3) / 1024, mean(4), mean(5)))
    print("chat round trip: median %.1f ms, 99th percentile %.1f ms (%d lines)" %
          (statistics.median(rtts) if rtts else float("nan"), pct(rtts, 0.99), len(rtts)))
    for when in ("before", "during", "after"):
        cpu, rss, threads, percent = r[when]
        print("server %s: CPU %.0f %%, resident %d KiB, %d threads" % (when, percent, rss, threads))
    print("'WARNING! FPS is only @' lines: %d" % len(r["warnings"]))
    if r["faults"]:
        print("script faults:\n  " + "\n  ".join(r["faults"][:20]))
    if args.cycles:
        before, after, times, faults = churn_run(args)
        print("join and leave x %d: connect median %.1f ms, worst %.1f ms; resident %d -> %d KiB, threads %d -> %d" %
              (args.cycles, statistics.median(times), max(times), before[1], after[1], before[2], after[2]))
        if faults:
            print("script faults:\n  " + "\n  ".join(faults[:20]))


if __name__ == "__main__":
    main()
