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
Over a window of the play with every bot in: the whole server process's
CPU, each thread's and its context switches (/proc/PID/task/*), and the
bytes and packets on the loopback interface, both directions, per bot.

    python3 bench/load/load.py --server build-bench/bin/server [--bots 32]
        [--seconds 60] [--cycles 500] [--workers 4] [--scale 8,16,32]

"--scale" plays once with each number of bots instead (no cycles) and
compares the server's cost per bot.

The benchmark runs itself in a network namespace of its own with only the
loopback interface (tests/support/netns.sh), so that the interface's
counters see its traffic alone. Everything goes to 127.0.0.1; counts and
times are bounded and it ends by itself.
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

NETNS = os.path.join(ROOT, "tests", "support", "netns.sh")
IN_NETNS = "TV_LOAD_IN_NETNS"   # set once the benchmark runs in its namespace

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


def thread_samples(pid):
    """{thread id: (name, processor seconds, voluntary, involuntary switches)}."""
    out = {}
    base = "/proc/%d/task" % pid
    for tid in os.listdir(base):
        try:
            with open("%s/%s/comm" % (base, tid)) as f:
                name = f.read().strip()
            with open("%s/%s/schedstat" % (base, tid)) as f:
                cpu = int(f.read().split()[0]) / 1e9
            vol = invol = 0
            with open("%s/%s/status" % (base, tid)) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        vol = int(line.split()[1])
                    elif line.startswith("nonvoluntary_ctxt_switches:"):
                        invol = int(line.split()[1])
        except (OSError, ValueError, IndexError):
            continue    # the thread ended meanwhile
        out[int(tid)] = (name, cpu, vol, invol)
    return out


def link_counters():
    """(bytes, packets) the loopback interface has carried, from this network
    namespace's /proc/net/dev (/sys shows the namespace it was mounted in).
    Its bytes are IP packets whole: the link head is not counted."""
    with open("/proc/self/net/dev") as f:
        for line in f:
            name, _, counts = line.partition(":")
            if name.strip() == "lo":
                fields = counts.split()
                return int(fields[8]), int(fields[9])
    return 0, 0


def udp_counters():
    """This namespace's UDP datagrams sent, received and dropped for a full
    receive buffer (/proc/net/snmp)."""
    with open("/proc/self/net/snmp") as f:
        rows = [l.split() for l in f if l.startswith("Udp:")]
    c = dict(zip(rows[0][1:], (int(x) for x in rows[1][1:])))
    return c.get("OutDatagrams", 0), c.get("InDatagrams", 0), c.get("RcvbufErrors", 0)


def thread_group(pid, tid, name):
    if tid == pid:
        return "main"
    if name.startswith("net peer"):
        return "peer threads"
    if name in ("net udp", "net listen"):
        return name
    return "other"


def cost_window(pid, seconds):
    """The server's cost over `seconds`: process CPU, per thread group, context
    switches, and the loopback traffic."""
    t0, p0, l0, u0, w0 = thread_samples(pid), proc_sample(pid)[0], link_counters(), udp_counters(), time.monotonic()
    time.sleep(seconds)
    t1, p1, l1, u1, w1 = thread_samples(pid), proc_sample(pid)[0], link_counters(), udp_counters(), time.monotonic()
    wall = w1 - w0
    groups = {}
    for tid, (name, cpu, vol, invol) in t1.items():
        if tid not in t0:
            continue
        _, cpu0, vol0, invol0 = t0[tid]
        g = groups.setdefault(thread_group(pid, tid, name), [0.0, 0, 0, 0, 0.0])
        g[0] += cpu - cpu0
        g[1] += vol - vol0
        g[2] += invol - invol0
        g[3] += 1
        g[4] = max(g[4], cpu - cpu0)
    packets = l1[1] - l0[1]
    return {"wall": wall, "cpu": (p1 - p0) / wall * 100.0,
            "groups": {k: (v[0] / wall * 100.0, v[1] / wall, v[2] / wall, v[3], v[4] / wall * 100.0)
                       for k, v in groups.items()},
            "ip_bytes": (l1[0] - l0[0]) / wall, "packets": packets / wall,
            "udp": [(b - a) / wall for a, b in zip(u0, u1)]}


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
    server = tavserver.Server({"sv_maxplayers": str(MAX_BOTS), "sv_maxperip": "0"}, bench_map(),
                              {"scripts/swarm.zss": swarm}, env={"TAVRUNE_FRAME_TIMES": times_file}).start()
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
        # During the play: once every bot is in, the whole cost over most
        # of the rest; then the server's load and its own count of frames.
        settle = 0.5 + JOINED_AFTER + 2.0
        window = max(1.0, min(30.0, args.seconds - settle - 3.0))
        time.sleep(settle)
        report["cost"] = cost_window(pid, window)
        report["during"] = proc_sample(pid) + (cpu_percent(pid, 1.0),)
        mark = len(server.log())
        server.command("fps")
        out = server.wait_log("The current FPS is:", 10.0, start=mark)
        report["fps"] = out[out.index("The current FPS is:", mark):].splitlines()[0].strip()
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
    server = tavserver.Server({"sv_maxplayers": str(MAX_BOTS), "sv_maxperip": "0"}).start()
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


def print_cost(cost, bots):
    print("whole server process over %.0f s of the play: CPU %.1f %% of one core (%.2f %% per bot)" %
          (cost["wall"], cost["cpu"], cost["cpu"] / bots))
    for name in ("main", "peer threads", "net udp", "net listen", "other"):
        if name in cost["groups"]:
            cpu, vol, invol, n, top = cost["groups"][name]
            print("  %-12s %2d thread(s): CPU %5.1f %% (busiest %.1f %%), context switches %6.0f/s voluntary, "
                  "%5.0f/s involuntary" % (name, n, cpu, top, vol, invol))
    switches = sum(v[1] + v[2] for v in cost["groups"].values())
    print("  context switches in all: %.0f/s" % switches)
    print("loopback interface, IP level, both directions, per bot per second: %.1f KiB, %.0f packets" %
          (cost["ip_bytes"] / bots / 1024, cost["packets"] / bots))
    print("UDP datagrams per bot per second, both directions: %.0f sent, %.0f delivered, %.0f dropped by a full "
          "receive buffer" % tuple(x / bots for x in cost["udp"]))


def scale_runs(args, counts):
    rows = []
    for n in counts:
        args.bots = n
        args.workers = max(1, min(args.workers_asked, n))
        r = play_run(args)
        cost = r["cost"]
        print("--- %d bots" % n)
        print_cost(cost, n)
        print("  main thread frame work during the play: median %.3f ms, 99th percentile %.3f ms" %
              (statistics.median(r["play_frames"]), pct(r["play_frames"], 0.99)))
        rows.append((n, cost["cpu"], cost["groups"].get("main", (0,))[0], len(r["bots"])))
    base_n, base_cpu = rows[0][0], rows[0][1]
    print("bots | bots that played | process CPU %% | main thread CPU %% | CPU %% per bot | per-bot cost vs %d bots "
          "(linear growth: %s)" % (base_n, ", ".join("%.1fx" % (n / base_n) for n, *_ in rows)))
    for n, cpu, main_cpu, played in rows:
        print("%4d | %4d | %5.1f | %5.1f | %5.2f | %.2fx" %
              (n, played, cpu, main_cpu, cpu / n, (cpu / n) / (base_cpu / base_n)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--server", default=os.path.join(ROOT, "build-bench", "bin", "server"))
    ap.add_argument("--data", default=os.path.join(ROOT, "data"))
    ap.add_argument("--bots", type=int, default=MAX_BOTS)
    ap.add_argument("--seconds", type=float, default=60.0)
    ap.add_argument("--cycles", type=int, default=500)
    ap.add_argument("--workers", type=int, default=4)
    ap.add_argument("--scale", default="", help="bot counts to compare, e.g. 8,16,32")
    args = ap.parse_args()
    if not os.environ.get(IN_NETNS):
        env = dict(os.environ)
        env[IN_NETNS] = "1"
        os.execvpe("sh", ["sh", NETNS, sys.executable, os.path.abspath(__file__)] + sys.argv[1:], env)
    counts = [int(x) for x in args.scale.split(",") if x.strip()]
    if any(not 1 <= n <= MAX_BOTS for n in counts):
        ap.error("--scale: bots 1-%d" % MAX_BOTS)
    if not 1 <= args.bots <= MAX_BOTS or not 1 <= args.seconds <= MAX_SECONDS or not 0 <= args.cycles <= MAX_CYCLES:
        ap.error("bots 1-%d, seconds 1-%d, cycles 0-%d" % (MAX_BOTS, MAX_SECONDS, MAX_CYCLES))
    args.workers_asked = args.workers
    args.workers = max(1, min(args.workers, args.bots))
    tavserver.SERVER, tavserver.DATA = os.path.abspath(args.server), os.path.abspath(args.data)
    if counts:
        print("machine: %d cores; %s bots, %g s each" % (os.cpu_count(), args.scale, args.seconds))
        scale_runs(args, counts)
        return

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
    print_cost(r["cost"], len(r["bots"]) or args.bots)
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
