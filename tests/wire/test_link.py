"""The raw client's link: against a scripted listening side written here, and
against the real C++ transport through the echo peer (path in WIRE_PEER)."""

import os
import select
import socket
import struct
import subprocess
import threading
import time
import unittest

from tavwire import (
    ConnectionClosed, Frame, Msg, NetCtl, ServerInfo, UDP_MAX_FRAME, UnexpectedFrame, WireClient,
    WireTimeout, connect_all, decode_datagram, encode_frame, query_server_info)

WAIT = 10.0  # generous: the suite may share the machine with heavy builds
ECHO_TCP, ECHO_UDP = 100, 101  # the echo peer's two message numbers


def udp_id_payload(udp_id):
    return struct.pack(">i", udp_id)


class ScriptedListener:
    """The listening side's half of the link, driven step by step by a test."""

    def __init__(self):
        self.listen = socket.create_server(("127.0.0.1", 0))
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind(("127.0.0.1", 0))
        self.udp.settimeout(WAIT)
        self.port = self.listen.getsockname()[1]
        self.udp_port = self.udp.getsockname()[1]
        self.conn = None

    def accept(self):
        if self.conn is not None:
            self.conn.close()
        self.listen.settimeout(WAIT)
        self.conn, _ = self.listen.accept()
        self.conn.settimeout(WAIT)

    def send(self, header, payload=b""):
        self.conn.sendall(encode_frame(header, payload))

    def close(self):
        for s in (self.conn, self.listen, self.udp):
            if s is not None:
                s.close()


class AgainstScriptedListener(unittest.TestCase):
    def setUp(self):
        self.server = ScriptedListener()
        self.client = WireClient("127.0.0.1", self.server.port, timeout=WAIT).open()
        self.server.accept()
        self.addCleanup(self.server.close)
        self.addCleanup(self.client.close)

    def set_up_link(self, udp_id=0x12345678, early=None):
        s = self.server
        s.send(NetCtl.UDPSetup, struct.pack(">H", s.udp_port) + udp_id_payload(udp_id))
        s.send(NetCtl.UDPProbe, udp_id_payload(udp_id))
        s.send(-7, b"xy")  # not a control header of the link: dropped
        if early is not None:
            s.send(*early)
        s.send(NetCtl.Ready)
        self.client.connect()
        answers = [s.udp.recvfrom(UDP_MAX_FRAME) for _ in range(2)]
        return answers

    def test_set_up_answers_every_request_by_udp_and_drops_strays(self):
        answers = self.set_up_link(early=(Msg.Chat, b"\x00\x00\x01"))
        expected = encode_frame(NetCtl.UDPSetup, udp_id_payload(0x12345678))
        self.assertEqual([data for data, _ in answers], [expected, expected])
        self.assertEqual({addr for _, addr in answers}, {self.client.udp.getsockname()})
        self.assertTrue(self.client.ready and self.client.udp_up)
        self.assertEqual(self.client.stray_control, [(-7, b"xy")])
        # The message sent before NetCtl_Ready is still delivered, by TCP.
        self.assertEqual(self.client.recv(WAIT), Frame(Msg.Chat, b"\x00\x00\x01", False))

    def test_udp_traffic_only_with_the_listening_side(self):
        self.set_up_link()
        client_addr = self.client.udp.getsockname()
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as stranger:
            stranger.bind(("127.0.0.1", 0))
            stranger.sendto(encode_frame(Msg.Ping, b"\0\0\0\1"), client_addr)
        self.server.udp.sendto(encode_frame(NetCtl.Ready), client_addr)         # control by UDP
        self.server.udp.sendto(b"\x00\x09\x00\x01", client_addr)                # length beyond the datagram
        self.server.udp.sendto(encode_frame(Msg.Ping, b"\0\0\0\2"), client_addr)
        self.assertEqual(self.client.recv(WAIT), Frame(Msg.Ping, b"\0\0\0\2", True))
        self.assertIsNone(self.client.recv(0.2))

        # The UDP choice: the largest datagram goes by UDP, one byte more is refused.
        self.client.send(Msg.MouseRequest, bytes(UDP_MAX_FRAME - 4), udp=True)
        data, _ = self.server.udp.recvfrom(UDP_MAX_FRAME + 1)
        self.assertEqual(decode_datagram(data), (Msg.MouseRequest, bytes(UDP_MAX_FRAME - 4)))
        with self.assertRaises(ValueError):
            self.client.send(Msg.MouseRequest, bytes(UDP_MAX_FRAME - 3), udp=True)

    def test_udp_choice_goes_by_tcp_before_the_link_is_up(self):
        self.client.send_msg(Msg.MouseRequest, udp=True, action=2, buttons=1, x=0.0, y=0.0)
        self.assertEqual(self.server.conn.recv(64), bytes.fromhex("000A 0017 0201 00000000 00000000"))

    def test_expect_skips_refuses_and_times_out(self):
        self.set_up_link()
        self.server.send(Msg.Entity, b"e")
        self.server.send(Msg.Chat, b"c")
        self.server.send(Msg.Kick, b"k")
        self.assertEqual(self.client.expect(Msg.Chat, WAIT).payload, b"c")  # skips Entity
        with self.assertRaises(UnexpectedFrame):
            self.client.expect(Msg.Connected, WAIT, ignore={Msg.Entity})
        with self.assertRaises(WireTimeout):
            self.client.expect(Msg.Connected, 0.1)

    def test_clean_close_both_ways(self):
        self.set_up_link()
        self.client.close()
        self.assertEqual(self.server.conn.recv(16), b"")  # orderly end of stream, no reset

        other = WireClient("127.0.0.1", self.server.port, timeout=WAIT).open()
        self.addCleanup(other.close)
        self.server.accept()
        self.server.send(Msg.Kick, b"\0\0")
        self.server.conn.close()
        with self.assertRaises(ConnectionClosed):
            other.expect(Msg.Connected, WAIT)
        self.assertTrue(other.wait_closed(0))


class LocalNetworkQuery(unittest.TestCase):
    def test_query_is_an_empty_refresh_and_the_answer_a_server_record(self):
        info = ServerInfo("Game Server", "127.0.0.1", 8, 2, 31337, "default")
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as server:
            server.bind(("127.0.0.1", 0))

            def answer():
                data, sender = server.recvfrom(UDP_MAX_FRAME)
                seen.append(data)
                server.sendto(encode_frame(Msg.Chat, b"\0"), sender)  # not an answer: skipped
                server.sendto(encode_frame(Msg.Refresh, info.encode()), sender)

            seen = []
            t = threading.Thread(target=answer)
            t.start()
            got = query_server_info(server.getsockname()[1], timeout=WAIT)
            t.join()
        self.assertEqual(seen, [bytes.fromhex("0000 0022")])
        self.assertEqual(got, info)


@unittest.skipUnless(os.environ.get("WIRE_PEER"), "WIRE_PEER names the echo peer program")
class AgainstTransport(unittest.TestCase):
    """Framing and the UDP set-up against the real message transport."""

    def start_peer(self, slots=1):
        peer = subprocess.Popen([os.environ["WIRE_PEER"], str(slots)], stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.stop_peer, peer)
        ready = select.select([peer.stdout], [], [], WAIT)[0]
        line = peer.stdout.readline() if ready else ""
        self.assertTrue(line.startswith("PORT "), "echo peer did not start: %r" % line)
        return peer, int(line.split()[1])

    @staticmethod
    def stop_peer(peer):
        if peer.poll() is None:
            peer.kill()
        peer.wait()
        peer.stdout.close()

    def assert_echo(self, client, header, payload, udp):
        client.send(header, payload, udp=udp)
        frame = client.expect(header, WAIT)
        self.assertEqual((frame.payload, frame.udp), (payload, udp))

    def test_link_set_up_echoes_by_both_channels_and_clean_close(self):
        peer, port = self.start_peer()
        client = WireClient("127.0.0.1", port, timeout=WAIT).connect()
        # The listening side's UDP port is its TCP port. The set-up is
        # answered; the first probe goes only if that answer has not come
        # back yet (a set-up written at once is often answered before it).
        self.assertEqual(client.server_udp, ("127.0.0.1", port))
        self.assertGreaterEqual(client.udp_answers, 1)
        self.assertEqual(client.stray_control, [])
        self.assert_echo(client, ECHO_TCP, b"by tcp", udp=False)
        self.assert_echo(client, ECHO_UDP, b"by udp", udp=True)
        self.assert_echo(client, ECHO_TCP, b"", udp=False)
        self.assert_echo(client, ECHO_UDP, bytes(range(256)) * 15 + bytes(UDP_MAX_FRAME - 4 - 3840), udp=True)
        self.assert_echo(client, ECHO_TCP, bytes(range(256)) * 200, udp=False)  # many TCP reads
        client.close()
        self.assertEqual(peer.wait(WAIT), 0, "the peer did not see the client leave")

    def test_frames_in_any_pieces_reach_the_transport(self):
        _, port = self.start_peer()
        client = WireClient("127.0.0.1", port, timeout=WAIT).connect()
        self.addCleanup(client.close)
        frames = [encode_frame(ECHO_TCP, p) for p in (b"one", b"", b"three")]
        client.send_raw(b"".join(frames))
        for piece in frames[2]:  # the last one again, a byte at a time
            client.send_raw(bytes([piece]))
            time.sleep(0.005)
        got = [client.expect(ECHO_TCP, WAIT).payload for _ in range(4)]
        self.assertEqual(got, [b"one", b"", b"three", b"three"])

    def test_thirty_two_clients_each_get_their_own_udp_link(self):
        peer, port = self.start_peer(slots=32)
        clients = [WireClient("127.0.0.1", port, timeout=WAIT) for _ in range(32)]
        try:
            connect_all(clients, timeout=60)
            for i, c in enumerate(clients):
                c.send(ECHO_UDP, struct.pack(">i", i), udp=True)
            for i, c in enumerate(clients):
                frame = c.expect(ECHO_UDP, WAIT)
                self.assertEqual((frame.payload, frame.udp), (struct.pack(">i", i), True))
        finally:
            for c in clients:
                c.close()
        self.assertEqual(peer.wait(WAIT), 0)


if __name__ == "__main__":
    unittest.main()
