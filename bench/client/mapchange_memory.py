#!/usr/bin/env python3
"""Memory of the client across map changes (not a CI test).

The real server on the bundled content with 32 player slots, 30 bots (the
raw-protocol client of tests/wire, walking, jumping, flying and firing as
in bench/load), a raw client that watches, and the real client in a window
of a private X server, connected through its main menu as a player does. The server's console
then changes the map again and again, between the bundled map and a copy
of it under another name; after each change, once the client has had time
to load the map and draw it for a while, the client's resident memory is
read from /proc. Each renderer (software, OpenGL: Mesa's software one on
Xvfb) is a run of its own with a fresh server and client.

Reported per run: the resident memory after the warm-up changes and after
the last, its least-squares slope over the measured changes, and the
largest and smallest reading. With --trim, the client's allocator is asked
to give back what it holds free (gdb calls malloc_trim in the client) after
the last change, and the memory is read again: what a trim gives back is
freed memory the allocator kept, not memory the client still holds. With
--malloc-stats, gdb has the client print its allocator's counts at every
reading, and the bytes it has handed out and not got back are reported
beside the resident memory. --wrap runs the client under another program
(heaptrack, valgrind); --keep keeps the client's directory and output.

    python3 bench/client/mapchange_memory.py --server data/bin/server
        --client data/bin/client [--changes 50] [--warmup 10]
        [--renderers software,opengl] [--bots 30] [--trim] [--malloc-stats]
        [--verbose] [--keep] [--wrap COMMAND]

It runs itself inside a network namespace of its own with only the loopback
(tests/support/netns.sh): the client's start-up broadcasts a server query,
and the server takes the client's default port there. Every count and wait
is bounded and it ends by itself.
"""

import argparse
import multiprocessing
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "wire"))
sys.path.insert(0, os.path.join(ROOT, "tests", "system"))
sys.path.insert(0, os.path.join(ROOT, "bench", "load"))

import desktop  # noqa: E402
import load  # noqa: E402
import tavserver  # noqa: E402
from test_play import client_dir  # noqa: E402

NETNS = os.path.join(ROOT, "tests", "support", "netns.sh")
IN_NETNS = "TV_MAPMEM_IN_NETNS"   # set once the benchmark runs in its namespace

MAX_BOTS = 30            # the server's 32 slots less the watcher and the window's player
MAX_CHANGES = 500        # most map changes a run accepts
SETTLE = 3.0             # seconds the client plays each map before it is measured
WAIT = 60.0              # seconds for anything to happen on a loaded machine
W, H = 800, 600          # the client's window
ADDRESS_FIELD = (100, 283)   # the main menu's layout at 800 x 600
CONNECT_BUTTON = (227, 283)
NAME_FIELD = (375, 347)
PLAYER = "Meter"
SECOND_MAP = "second"    # the copy of the bundled map the changes alternate with


def bots_worker(numbers, port, stop):
    """One process: joins its bots and plays until told to stop. Chat is
    left out: a new line every few seconds would fill the client's text
    cache with lines that say nothing about map changes."""
    bots = []
    for n in numbers:
        bot = load.Bot(n, port)
        bot.next["chat"] = float("inf")
        load.join(bot, bots)
        bots.append(bot)
    while not stop.is_set():
        now = time.monotonic()
        for b in bots:
            b.pump()
            b.act(now)
        time.sleep(load.TICK)
    for b in bots:
        b.c.close()


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def slope(values):
    """Least-squares slope per step."""
    n = len(values)
    if n < 2:
        return 0.0
    mx = (n - 1) / 2.0
    my = sum(values) / n
    return sum((i - mx) * (v - my) for i, v in enumerate(values)) / sum((i - mx) ** 2 for i in range(n))


def trim(pid):
    """Asks the client's allocator to give its free memory back; False when
    gdb could not."""
    r = subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx", "-ex", "call (int) malloc_trim(0)"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    return r.returncode == 0


def malloc_in_use(pid, output):
    """Bytes the client's allocator has handed out and not got back, from
    malloc_stats (called by gdb; it prints to the client's output)."""
    subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx", "-ex", "call (void) malloc_stats()"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    with open(output, "rb") as f:
        text = f.read().decode("latin-1")
    total = text.rfind("Total (incl. mmap):")
    found = re.search(r"in use bytes\s*=\s*(\d+)", text[total:]) if total >= 0 else None
    return int(found.group(1)) if found else None


def run(args, renderer):
    with open(os.path.join(args.data, "maps", "default.tvw")) as f:
        bundled = f.read()
    display = desktop.Display(W, H)
    # Every bot comes from 127.0.0.1: no cap on the slots of one address.
    server = tavserver.Server(conf={"sv_maxplayers": "32", "sv_maxperip": "0"},
                              files={"maps/%s.tvw" % SECOND_MAP: bundled}, pick_port=False)
    cdir = client_dir(args.client, args.data, "tv_mapmem_client_")
    stop = multiprocessing.Event()
    procs, client, watcher = [], None, None
    try:
        server.start()
        groups = [list(range(i, args.bots, 4)) for i in range(min(4, args.bots))]
        procs = [multiprocessing.Process(target=bots_worker, args=(g, server.port, stop)) for g in groups]
        for p in procs:
            p.start()
        server.wait_log("Incoming connection", WAIT, count=args.bots)
        watcher = tavserver.Player(server, "Watcher").join()

        out = open(os.path.join(cdir, "client-output.txt"), "wb")
        client = subprocess.Popen(args.wrap.split() + ["./client", "-gl" if renderer == "opengl" else "-nogl"],
                                  cwd=os.path.join(cdir, "bin"), env=display.env, stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=subprocess.STDOUT, preexec_fn=desktop.die_with_parent)
        out.close()
        # The main menu with its background picture, then a moment for the
        # rest of the start-up.
        deadline = time.monotonic() + WAIT
        while client.poll() is None and display.shot().colours(0, 300, W, 300) < 1000:
            if time.monotonic() > deadline:
                raise RuntimeError("no main menu")
            watcher.pump(0.2)
        watcher.pump(1.0)
        for field, text in ((ADDRESS_FIELD, "127.0.0.1"), (NAME_FIELD, PLAYER)):
            display.click(*field)
            time.sleep(0.1)
            display.key("End")
            display.key("shift+Home")
            display.key("BackSpace")
            display.type(text)
        display.click(*CONNECT_BUTTON)
        watcher.wait_chat(PLAYER + " just connected", WAIT)
        watcher.pump(SETTLE)
        start_kib = resident_kib(client.pid)

        readings, in_use, used = [], [], None
        for i in range(args.warmup + args.changes):
            mark = len(server.log())
            server.command("sv_map " + (SECOND_MAP if i % 2 == 0 else "default"))
            server.wait_log("sv_map set to", WAIT, start=mark)
            watcher.pump(SETTLE)
            if client.poll() is not None:
                raise RuntimeError("the client ended (%s)" % client.returncode)
            kib = resident_kib(client.pid)
            if i >= args.warmup:
                readings.append(kib)
            if args.malloc_stats:
                used = malloc_in_use(client.pid, os.path.join(cdir, "client-output.txt"))
                if i >= args.warmup and used is not None:
                    in_use.append(used / 1024.0)
            if args.verbose:
                print("  %s change %d: %d KiB%s" % (renderer, i + 1, kib, " (allocated %.0f KiB)" % (
                    used / 1024.0) if args.malloc_stats and used is not None else ""), flush=True)
        result = {"start": start_kib, "warm": readings[0], "last": readings[-1],
                  "slope": slope(readings), "low": min(readings), "high": max(readings)}
        if in_use:
            result["allocated"] = (in_use[0], in_use[-1], slope(in_use))
        if args.trim and trim(client.pid):
            result["trimmed"] = resident_kib(client.pid)
        return result
    finally:
        stop.set()
        if watcher is not None:
            watcher.close()
        for p in procs:
            p.join(30)
            if p.is_alive():
                p.terminate()
        if client is not None and client.poll() is None:
            client.terminate()
            try:
                client.wait(15)
            except subprocess.TimeoutExpired:
                client.kill()
                client.wait()
        server.stop()
        display.stop()
        if args.keep:
            print("  the client's directory (with its output) is kept in " + cdir)
        else:
            shutil.rmtree(cdir, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--server", default=os.path.join(ROOT, "data", "bin", "server"))
    ap.add_argument("--client", default=os.path.join(ROOT, "data", "bin", "client"))
    ap.add_argument("--data", default=os.path.join(ROOT, "data"))
    ap.add_argument("--changes", type=int, default=50)
    ap.add_argument("--warmup", type=int, default=10)
    ap.add_argument("--bots", type=int, default=MAX_BOTS)
    ap.add_argument("--renderers", default="software,opengl")
    ap.add_argument("--trim", action="store_true", help="malloc_trim in the client after the last change (gdb)")
    ap.add_argument("--verbose", action="store_true", help="print every reading")
    ap.add_argument("--malloc-stats", action="store_true",
                    help="also read the bytes the client's allocator has handed out (gdb, malloc_stats)")
    ap.add_argument("--keep", action="store_true", help="keep the client's directory and output")
    ap.add_argument("--wrap", default="", help="a command to run the client under, e.g. heaptrack "
                    "(the memory read is then the wrapper's)")
    args = ap.parse_args()
    if not os.environ.get(IN_NETNS):
        env = dict(os.environ)
        env[IN_NETNS] = "1"
        os.execvpe("sh", ["sh", NETNS, sys.executable, os.path.abspath(__file__)] + sys.argv[1:], env)
    renderers = [r for r in args.renderers.split(",") if r]
    if not 1 <= args.changes <= MAX_CHANGES or not 0 <= args.warmup <= MAX_CHANGES \
            or not 0 <= args.bots <= MAX_BOTS or any(r not in ("software", "opengl") for r in renderers):
        ap.error("changes 1-%d, warmup 0-%d, bots 0-%d, renderers software and/or opengl"
                 % (MAX_CHANGES, MAX_CHANGES, MAX_BOTS))
    args.data = os.path.abspath(args.data)
    tavserver.SERVER, tavserver.DATA = os.path.abspath(args.server), args.data
    print("machine: %d cores; %d bots and the client; %d warm-up changes, %d measured, %g s each"
          % (os.cpu_count(), args.bots, args.warmup, args.changes, SETTLE))
    for renderer in renderers:
        r = run(args, renderer)
        line = ("%s: resident %.1f MiB in the game, %.1f after %d changes, %.1f after %d more; "
                "%+.1f KiB a change (least squares), lowest %.1f, highest %.1f MiB"
                % (renderer, r["start"] / 1024, r["warm"] / 1024, args.warmup + 1, r["last"] / 1024,
                   args.changes - 1, r["slope"], r["low"] / 1024, r["high"] / 1024))
        if "allocated" in r:
            line += ("; allocated %.1f MiB after the warm-up, %.1f at the end, %+.1f KiB a change"
                     % (r["allocated"][0] / 1024, r["allocated"][1] / 1024, r["allocated"][2]))
        if "trimmed" in r:
            line += "; %.1f MiB after malloc_trim" % (r["trimmed"] / 1024)
        print(line, flush=True)


if __name__ == "__main__":
    main()
