"""What a hostile peer does to a server, for the hostile-peer tests and the
reliability measurements (bench/gate): forged datagrams, silent
connections, floods of junk, and the server's log as they leave it.

Everything here talks to 127.0.0.1 only; attackers take other loopback
source addresses (127.0.0.2 and up), which every private network namespace
has. Forging a datagram's source needs a raw socket (root in the namespace).
"""

import glob
import os
import select
import socket
import struct
import time

from tavwire import TO_SERVER, Msg, SelectedWeapon, WireClient, encode, encode_frame, join

ATTACKER = "127.0.0.2"   # a source address that is not the players'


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
