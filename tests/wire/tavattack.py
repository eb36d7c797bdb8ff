"""What a hostile peer does to a server, for the hostile-peer tests and the
reliability measurements (bench/reliability): forged datagrams, silent
connections, floods of junk, connection churn, refused versions, slots held
without joining, a master server that stops reading, and the server's log
and frame rate as they leave it.

Everything here talks to 127.0.0.1 only; attackers take other loopback
source addresses (127.0.0.2 and up), which every private network namespace
has. Forging a datagram's source needs a raw socket (root in the namespace).
"""

import contextlib
import glob
import os
import re
import select
import socket
import struct
import subprocess
import threading
import time

from tavwire import (NETWORK_GUID, TO_SERVER, ConnectionClosed, Msg, SelectedWeapon, WireClient, WireTimeout,
                     encode, encode_frame, join)

ATTACKER = "127.0.0.2"   # a source address that is not the players'
MASTER_PORT = 18877      # where the server registers with the master server


def _forged(source, dest, payload):
    udp = struct.pack(">HHHH", source[1], dest[1], 8 + len(payload), 0) + payload  # no checksum
    ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 64, socket.IPPROTO_UDP, 0,
                     socket.inet_aton(source[0]), socket.inet_aton(dest[0]))
    return ip + udp


def _raw_socket():
    raw = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
    raw.setsockopt(socket.IPPROTO_IP, socket.IP_HDRINCL, 1)
    return raw


def forge_datagram(source, dest, payload):
    """One UDP datagram that seems to come from `source` (address, port)."""
    with _raw_socket() as raw:
        raw.sendto(_forged(source, dest, payload), (dest[0], 0))


def client_from(address, port, timeout=10.0):
    """A raw-protocol client whose connections come from `address`."""
    c = WireClient("127.0.0.1", port, timeout)
    c.tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    c.tcp.bind((address, 0))
    c.tcp.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    c.tcp.settimeout(timeout)
    c.tcp.connect(("127.0.0.1", port))
    c.tcp.setblocking(False)
    return c


def silent_connections(port, count, address=ATTACKER):
    """`count` TCP connections that never answer anything; the open ones."""
    socks = []
    for _ in range(count):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind((address, 0))
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", port))
        socks.append(s)
    return socks


def refusal(client, timeout=10.0):
    """The reason of the Msg_ConnectError the server answers a connection
    with (2: full), None when it lets the connection in."""
    try:
        client.connect(timeout)
    except (ConnectionClosed, WireTimeout):
        pass
    if client.ready:
        return None
    frame = client.recv(0)
    while frame is not None and frame.header != Msg.ConnectError:
        frame = client.recv(0)
    return frame.decode().reason if frame is not None else None


def timed_join(port, name="timed", timeout=30.0):
    """Seconds from connecting to Msg_Connected for a real client; the client."""
    start = time.monotonic()
    c = WireClient("127.0.0.1", port, timeout).connect()
    c.send_msg(Msg.Init)
    c.expect(Msg.Init, timeout)
    c.send_msg(Msg.Profile, name=name)
    c.send_msg(Msg.Join)
    c.expect(Msg.Connected, timeout)
    return time.monotonic() - start, c


def log_size(directory):
    """Bytes of the server's log files ("<date>.log") in its directory."""
    return sum(os.path.getsize(p) for p in glob.glob(os.path.join(directory, "*.log")))


def flood_udp(port, seconds, address=ATTACKER):
    """One-byte datagrams to the game port for `seconds`; how many were sent."""
    sent = 0
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind((address, 0))
        s.setblocking(False)
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            for _ in range(200):
                try:
                    s.sendto(b"\x01", ("127.0.0.1", port))
                    sent += 1
                except (BlockingIOError, OSError):
                    break
    return sent


def flood_empty_frames(port, seconds, address=ATTACKER, header=Msg.Chat):
    """An unjoined connection writing empty frames for `seconds`, connecting
    again each time it is dropped; (frames written, connections made)."""
    frame = encode_frame(header) * 256
    written = connections = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            c = client_from(address, port, timeout=2.0).connect()
        except (OSError, ConnectionError, TimeoutError):
            time.sleep(0.01)
            continue
        connections += 1
        try:
            while time.monotonic() < end and not c.closed:
                c.tcp.setblocking(True)
                c.tcp.settimeout(0.2)
                try:
                    c.tcp.send(frame)
                    written += 256
                except socket.timeout:
                    pass
                except OSError:
                    break
                c.tcp.setblocking(False)
                c.pump(0)
        finally:
            c.close()
    return written, connections


# Frames a hostile player sends: what a standard client never sends, and
# changes a standard client does send, alternating so that each changes
# something.
NAN_AIM_PRESS = encode_frame(Msg.MouseRequest, struct.pack(">BB", 1, 1) + struct.pack("<ff", float("nan"), 1.0))
NAN_AIM_MOTION = encode_frame(Msg.MouseRequest, struct.pack(">BB", 2, 1) + struct.pack("<ff", float("nan"), 1.0))
EMPTY_PROFILE = encode_frame(Msg.Profile)


def selection(category, index=0):
    """A Msg_SelectWeapon frame as a client sends it."""
    return encode_frame(Msg.SelectWeapon, encode(Msg.SelectWeapon, TO_SERVER,
                                                 selected=SelectedWeapon(category, index)))


def profile(name):
    return encode_frame(Msg.Profile, encode(Msg.Profile, TO_SERVER, name=name))


def joined_attacker(port, name="mallory", address=ATTACKER, timeout=10.0):
    """A player from `address` that has joined the game."""
    c = client_from(address, port, timeout).connect()
    join(c, name, timeout)
    return c


def flood_frames(client, frames, seconds, rate=None, udp=False):
    """Writes `frames` (a list, taken in turn) for `seconds`, by TCP or, with
    `udp`, by datagrams on the client's UDP link, at most `rate` a second
    when given; reads and drops what the server sends meanwhile.
    (frames written, whether the server closed the connection)."""
    sent = 0
    start = time.monotonic()
    end = start + seconds
    step = 1 if rate else 64
    while time.monotonic() < end and not client.closed:
        if rate:
            ahead = start + sent / rate - time.monotonic()
            if ahead > 0:
                client.pump(min(ahead, 0.01))
                client._queue.clear()
                continue
        batch = [frames[(sent + i) % len(frames)] for i in range(step)]
        try:
            if udp:
                for f in batch:
                    client.udp.sendto(f, client.server_udp)
            else:
                client.send_raw(b"".join(batch))
        except BlockingIOError:
            pass  # a full buffer of the UDP socket: the datagram is lost
        except OSError:
            # A write refused (reset, broken pipe): the server closed the link.
            client.closed = True
            break
        sent += step
        client.pump(0)
        client._queue.clear()
    if not client.closed:
        client.pump(0.2)
    return sent, client.closed


def flood_forged(source, dest, frame, seconds):
    """Datagrams holding `frame` that seem to come from `source` (address,
    port), for `seconds`; how many were sent."""
    packet = _forged(source, dest, frame)
    sent = 0
    end = time.monotonic() + seconds
    with _raw_socket() as raw:
        raw.setblocking(False)
        while time.monotonic() < end:
            for _ in range(64):
                try:
                    raw.sendto(packet, (dest[0], 0))
                    sent += 1
                except (BlockingIOError, OSError):
                    time.sleep(0.001)
                    break
    return sent


def chat_echo(client, text, timeout=10.0, seen=None):
    """Seconds until a chat line holding `text` comes back to its sender;
    `seen`, when given, is called with every frame read meanwhile."""
    start = time.monotonic()
    client.send_msg(Msg.Chat, text=text)
    deadline = start + timeout
    while True:
        frame = client.recv(max(0.0, deadline - time.monotonic()))
        if frame is None:
            return None
        if seen is not None:
            seen(frame)
        if frame.header == Msg.Chat and text in frame.decode().text:
            return time.monotonic() - start


def readable(sock, timeout):
    return bool(select.select([sock], [], [], timeout)[0])


def connect_and_close(port, seconds, address=ATTACKER, reset=False, hear=False):
    """TCP connections from `address`, each closed as soon as it is made (with
    `reset`, aborted: no goodbye, no TIME_WAIT; with `hear`, once the server
    has answered or closed it), for `seconds`; how many."""
    made = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            s.bind((address, 0))
            if reset:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            s.settimeout(1.0)
            s.connect(("127.0.0.1", port))
            made += 1
            if hear:
                s.recv(64)
        except OSError:
            time.sleep(0.001)
        finally:
            s.close()
    return made


def reset_spray(port, seconds, address=ATTACKER, burst=64):
    """Bursts of `burst` connections from `address`, started without waiting
    for them and aborted 10 ms later, for `seconds`: they fill the server's
    accept queue however fast it serves it; how many were started."""
    started = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        socks = []
        for _ in range(burst):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            try:
                s.bind((address, 0))
                s.setblocking(False)
                s.connect_ex(("127.0.0.1", port))
                started += 1
            except OSError:
                pass
            socks.append(s)
        time.sleep(0.01)
        for s in socks:
            s.close()
    return started


def in_loops(loops, seconds, body):
    """`body(deadline)` in `loops` threads until `seconds` have passed; the
    sum of what the calls returned (each returns a tuple of counts)."""
    deadline = time.monotonic() + seconds
    results = []
    lock = threading.Lock()

    def run():
        total = None
        while time.monotonic() < deadline:
            got = body(deadline)
            total = got if total is None else tuple(a + b for a, b in zip(total, got))
        with lock:
            results.append(total)

    threads = [threading.Thread(target=run) for _ in range(loops)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    counts = [r for r in results if r is not None]
    return tuple(sum(c) for c in zip(*counts)) if counts else ()


def refused_versions(port, seconds, loops=4, address=ATTACKER):
    """`loops` threads that connect from `address`, send a Msg_Init of another
    version and wait for the refusal and the close, again and again, for
    `seconds`; (connections, refusals that arrived before the close)."""
    def once(deadline):
        try:
            c = client_from(address, port, timeout=2.0).connect()
        except (OSError, ConnectionClosed, WireTimeout):
            time.sleep(0.01)
            return 0, 0
        refused = 0
        try:
            c.send_msg(Msg.Init, guid=NETWORK_GUID + 1)
            try:
                refused = int(c.expect(Msg.ConnectError, 2.0).decode().reason == 1)
            except (ConnectionClosed, WireTimeout):
                pass
            c.wait_closed(2.0)
        except OSError:
            pass
        finally:
            c.close()
        return 1, refused
    return in_loops(loops, seconds, once)


def hold_unjoined(port, seconds, addresses=(ATTACKER, "127.0.0.3"), loops=4):
    """From each address, `loops` threads that each keep one connection open
    without joining (its version proved), connecting again as soon as it is
    dropped, for `seconds`; (connections made,)."""
    def once(address, deadline):
        try:
            c = client_from(address, port, timeout=1.0).connect()
        except (OSError, ConnectionClosed, WireTimeout):
            time.sleep(0.01)
            return (0,)
        try:
            c.send_msg(Msg.Init)
            while not c.closed and time.monotonic() < deadline:
                c.pump(0.05)
        except OSError:
            pass
        finally:
            c.close()
        return (1,)
    results = []
    threads = [threading.Thread(target=lambda a=a: results.append(in_loops(loops, seconds, lambda d: once(a, d))))
               for a in addresses]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return (sum(r[0] for r in results if r),)


def honest_joins(port, seconds, timeout=5.0, retry=False, attempts=None):
    """A real client joins from 127.0.0.1, leaves and joins again for
    `seconds`; the time each join took, None for one that failed. With
    `retry`, a join the server refuses is tried again every 50 ms until
    `timeout` has passed, and its time counts from the first try; the list
    `attempts`, when given, gets the time of each try on its own."""
    times = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        start = time.monotonic()
        took = None
        while took is None:
            tried = time.monotonic()
            try:
                _, c = timed_join(port, "honest", timeout)
                c.close()
                took = time.monotonic() - start
            except (OSError, ConnectionClosed, WireTimeout):
                pass
            if attempts is not None:
                attempts.append(time.monotonic() - tried)
            if took is None and (not retry or time.monotonic() - start > timeout):
                break
            if took is None:
                time.sleep(0.05)
        times.append(took)
        time.sleep(0.05)
    return times


def fps(server):
    """The server's frames in its last second, as its console says."""
    start = len(server.log())
    server.command("fps")
    out = server.wait_log("The current FPS is: ", start=start)
    return int(re.search(r"The current FPS is: (\d+)", out[start:]).group(1))


class DeafMaster:
    """A master-server stand-in on 127.0.0.1 that accepts and reads nothing
    (until `start_reading`), with a small receive buffer, so that the
    server's link to it fills."""

    def __init__(self, receive_buffer=2048):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        # Set before listening, so that accepted connections inherit it.
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.listener.bind(("127.0.0.1", MASTER_PORT))
        self.listener.listen(4)
        self.accepted = []
        self._reading = False
        self._received = b""
        self._lock = threading.Lock()
        self._stop = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop:
            socks = [self.listener] + (self.accepted if self._reading else [])
            for s in select.select(socks, [], [], 0.05)[0]:
                if s is self.listener:
                    self.accepted.append(self.listener.accept()[0])
                    continue
                try:
                    data = s.recv(65536)
                except OSError:
                    data = b""
                if not data:
                    self.accepted.remove(s)
                    s.close()
                with self._lock:
                    self._received += data

    def start_reading(self):
        self._reading = True

    def received(self):
        """Every byte read since `start_reading`, of every connection."""
        with self._lock:
            return self._received

    def close(self):
        self._stop = True
        self._thread.join()
        for s in self.accepted:
            s.close()
        self.listener.close()


def master_send_queue():
    """Bytes the server has written to the master server that it has not
    read, as the server's side of the link counts them (0 without a link)."""
    out = subprocess.run(["ss", "-tnH", "dport = :%d" % MASTER_PORT], capture_output=True, text=True,
                         check=True).stdout.split()
    return int(out[2]) if out else 0


def fill_master_link(port, seconds, burst=0.3):
    """Sends the master server updates until its link takes no more, at most
    for `seconds`: bursts of connections, each heard (so the server sees it
    and its leave sends an update), until one leaves the link's queue as it
    was. Connections closed unheard may never reach the server (a full
    accept queue drops them unseen), so how many updates they make depends
    on timing. True once the link is full."""
    end = time.monotonic() + seconds
    before = master_send_queue()
    while time.monotonic() < end:
        made = connect_and_close(port, burst, hear=True)
        now = master_send_queue()
        if made and now and now == before:
            return True
        before = now
    return False


@contextlib.contextmanager
def small_send_buffers(size=4096):
    """TCP send buffers of `size` bytes for every socket opened meanwhile in
    this network namespace (only inside a private one)."""
    path = "/proc/sys/net/ipv4/tcp_wmem"
    with open(path) as f:
        before = f.read()
    with open(path, "w") as f:
        f.write("%d %d %d" % (size, size, size))
    try:
        yield
    finally:
        with open(path, "w") as f:
            f.write(before)
