#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzz targets into tests/fuzz/corpus/<target>/.

Seeds are small meaningful inputs the fuzzer starts from; regression inputs (findings) are kept
beside them under names that say what they broke and are never written by this script.
Run it again after changing a target's input layout; it only (re)writes the files named here.

Each seed comes with a description of what the target is to read from it, in the words the
target writes when MURMEL_FUZZ_DESCRIBE names a file (tests/fuzz/FuzzLayout.h):
check-seed-layouts.py runs every target over its seeds and compares, so a layout changed on one
side only fails there.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

CHAT = (b"CHAT_PRINT_MSG 0 1 2 3 \xc8\xab\xb1\xe6\xb5\xbf 5 \xb1\xe8\xc3\xb6\xbc\xf6 7 8 "
        b"x--hello &gt;&lt; there\n")
SYSTEM = b"SYSTEM_NOTICE server restarts soon\n"


# target -> [(name, data, description)], filled by the *_seeds functions.
SEEDS = {}


def add(target, name, data, description):
    SEEDS.setdefault(target, []).append((name, data, description))


def write_all(corpus=CORPUS):
    for target, seeds in SEEDS.items():
        folder = os.path.join(corpus, target)
        os.makedirs(folder, exist_ok=True)
        for name, data, _ in seeds:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


def hexed(data):
    return data.hex()


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def ipv4(proto, transport, total=None, ihl=5):
    length = total if total is not None else 20 + len(transport)
    head = struct.pack("!BBHHHBBH4s4s", 0x40 | ihl, 0, length, 1, 0x4000, 64, proto, 0,
                       bytes([10, 0, 0, 1]), bytes([10, 0, 0, 2]))
    head = head[:10] + struct.pack("!H", checksum(head)) + head[12:]
    return head + transport


def tcp(sport, dport, payload, offset_words=5, flags=0x18):
    options = b"\x01" * ((offset_words - 5) * 4) if offset_words > 5 else b""
    return struct.pack("!HHIIBBHHH", sport, dport, 1000, 2000, offset_words << 4, flags, 65535,
                       0, 0) + options + payload


def udp(sport, dport, payload):
    return struct.pack("!HHHH", sport, dport, 8 + len(payload), 0) + payload


def icmp(payload):
    return struct.pack("!BBHHH", 8, 0, 0, 7, 1) + payload


def ipv6(next_header, payload):
    return struct.pack("!IHBB16s16s", 0x60000000, len(payload), next_header, 64,
                       b"\xfe\x80" + b"\0" * 13 + b"\x01", b"\xfe\x80" + b"\0" * 13 + b"\x02") + payload


SRC_MAC = bytes([0x02, 0, 0, 0, 0, 0x01])
DST_MAC = bytes([0x02, 0, 0, 0, 0, 0x02])


def ethernet(ethertype, payload, src=SRC_MAC):
    return DST_MAC + src + struct.pack("!H", ethertype) + payload


def sll(ethertype, payload, packet_type=0):
    return struct.pack("!HHH8sH", packet_type, 1, 6, SRC_MAC + b"\0\0", ethertype) + payload


def sll2(ethertype, payload):
    return struct.pack("!HHIHBB8s", ethertype, 0, 1, 1, 0, 6, SRC_MAC + b"\0\0") + payload


# ---- fuzz-packet-builder: link-type index, mode, wirelen (4 bytes), frame ----
LINK = {"null": 0, "ethernet": 1, "raw": 2, "raw-openbsd": 3, "linktype-raw": 4, "loop": 5,
        "sll": 6, "ipv4": 7, "ipv6": 8, "sll2": 9, "unmapped": 10}


def frame_input(link, frame, mode=0, wire=0):
    data = bytes([LINK[link], mode]) + struct.pack("!I", wire) + frame
    return data, "link=%d mode=%d wire=%d frame=%d" % (LINK[link], mode, wire, len(frame))


def builder_seeds():
    chat_tcp = ipv4(6, tcp(7000, 50123, CHAT + SYSTEM))
    seeds = {
        "ethernet-tcp-chat": frame_input("ethernet", ethernet(0x0800, chat_tcp)),
        "ethernet-tcp-outgoing": frame_input("ethernet", ethernet(0x0800, chat_tcp), mode=4),
        "ethernet-udp": frame_input("ethernet", ethernet(0x0800, ipv4(17, udp(53, 5353, b"dns?"))), mode=1, wire=40),
        "ethernet-icmp": frame_input("ethernet", ethernet(0x0800, ipv4(1, icmp(b"ping")))),
        "ethernet-padded": frame_input("ethernet", ethernet(0x0800, ipv4(6, tcp(1, 2, b"")) + b"\0" * 6)),
        "ethernet-ipv6-tcp": frame_input("ethernet", ethernet(0x86DD, ipv6(6, tcp(7000, 1, CHAT)))),
        "ethernet-arp": frame_input("ethernet", ethernet(0x0806, b"\0\x01\x08\0\x06\x04\0\x01" + SRC_MAC + b"\x0a\0\0\x01" + b"\0" * 10)),
        "ethernet-vlan": frame_input("ethernet", ethernet(0x8100, b"\0\x05\x08\0" + chat_tcp)),
        "ethernet-tcp-options": frame_input("ethernet", ethernet(0x0800, ipv4(6, tcp(7000, 2, CHAT, offset_words=8)))),
        "ethernet-ip-options": frame_input("ethernet", ethernet(0x0800, ipv4(6, b"\x01" * 8 + tcp(7000, 2, CHAT), ihl=7))),
        "ethernet-ihl-zero": frame_input("ethernet", ethernet(0x0800, ipv4(6, tcp(7000, 2, CHAT), ihl=0))),
        "ethernet-total-too-long": frame_input("ethernet", ethernet(0x0800, ipv4(6, tcp(7000, 2, CHAT), total=60000))),
        "ethernet-total-too-short": frame_input("ethernet", ethernet(0x0800, ipv4(6, tcp(7000, 2, CHAT), total=21))),
        "ethernet-cut-before-offset": frame_input("ethernet", ethernet(0x0800, ipv4(6, tcp(7000, 2, CHAT)))[:14 + 20 + 11], mode=1, wire=200),
        "ethernet-cut-in-link": frame_input("ethernet", ethernet(0x0800, b"")[:9]),
        "ethernet-wirelen-huge": frame_input("ethernet", ethernet(0x0800, chat_tcp), mode=2, wire=0x80000000),
        "ethernet-wirelen-zero": frame_input("ethernet", ethernet(0x0800, chat_tcp), mode=2, wire=0),
        "sll-tcp-chat": frame_input("sll", sll(0x0800, chat_tcp)),
        "sll-outgoing": frame_input("sll", sll(0x0800, chat_tcp, packet_type=4), mode=4),
        "sll2-tcp-chat": frame_input("sll2", sll2(0x0800, chat_tcp), mode=4),
        "null-le-ipv4": frame_input("null", struct.pack("<I", 2) + chat_tcp),
        "null-be-ipv6": frame_input("null", struct.pack(">I", 24) + ipv6(17, udp(1, 2, b"x"))),
        "null-unknown-family": frame_input("null", struct.pack("<I", 77) + chat_tcp),
        "loop-ipv4": frame_input("loop", struct.pack(">I", 2) + chat_tcp),
        "raw-ipv4": frame_input("raw", chat_tcp),
        "raw-ipv6": frame_input("raw", ipv6(6, tcp(1, 2, CHAT))),
        "raw-openbsd-ipv4": frame_input("raw-openbsd", chat_tcp),
        "linktype-raw-ipv4": frame_input("linktype-raw", chat_tcp),
        "ipv4-udp": frame_input("ipv4", ipv4(17, udp(7000, 2, SYSTEM))),
        "ipv6-bytes": frame_input("ipv6", ipv6(58, b"\x80\0\0\0")),
        "unmapped-radiotap": frame_input("unmapped", b"\0\0\x08\0\0\0\0\0" + chat_tcp),
        "empty-frame": frame_input("raw", b""),
    }
    for name, (data, description) in seeds.items():
        add("fuzz-packet-builder", name, data, description)


# ---- fuzz-chat-decoder: switches (two packets), cut, payload ----
SW_RAW, SW_CHAT, SW_SYSTEM = 1, 2, 4


def switches(first, second):
    return first | (second << 3)


def decoder_input(first, second, cut, payload):
    data = bytes([switches(first, second), cut]) + payload
    return data, "switches=%d,%d cut=%d rest=%d" % (first, second, len(payload) * cut // 255,
                                                     len(payload))


def decoder_seeds():
    both = SW_CHAT | SW_SYSTEM
    seeds = {
        "chat-and-system": decoder_input(both, both, 128, CHAT + SYSTEM + CHAT),
        "chat-cut-across-packets": decoder_input(both, both, 100, CHAT * 2),
        "raw": decoder_input(SW_RAW | both, both, 200, CHAT + SYSTEM),
        "chat-only": decoder_input(SW_CHAT, SW_SYSTEM, 128, SYSTEM + CHAT + SYSTEM),
        "nothing-shown": decoder_input(0, both, 128, CHAT + SYSTEM),
        "empty-lines": decoder_input(both, both, 50, b"\n\n\r\n\n"),
        "nine-blanks": decoder_input(both, both, 255, b"CHAT_PRINT_MSG 1 2 3 4 5 6 7 8 x--m\n"),
        "no-dashes": decoder_input(both, both, 255, b"CHAT_PRINT_MSG 1 2 3 4 5 6 7 8 9 no message\n"),
        "empty-message": decoder_input(both, both, 255, b"CHAT_PRINT_MSG 1 2 3 4 5 6 7 8 9 x--\n"),
        "entities": decoder_input(both, both, 255, b"CHAT_PRINT_MSG 1 2 3 4 5 6 7 8 9 x--&GT&gT&lt&&ltgt&l&gtt&\n"),
        "keyword-mid-line": decoder_input(both, both, 255, b"f0 f1 f2 f3 f4 CHAT_PRINT_MSG f6 f7 f8 f9 x--m"),
        "zero-bytes": decoder_input(both, both, 128, b"CHAT_PRINT_MSG 1 2\0 3 4 5 6 \0 8 9 x--a\0b\n\0\n"),
        "no-line-feed": decoder_input(both, both, 255, b"CHAT_PRINT_MSG 1 2 3 4 5 6 7 8 9 x--unterminated"),
    }
    for name, (data, description) in seeds.items():
        add("fuzz-chat-decoder", name, data, description)


# ---- fuzz-pipeline: code page and extra-pattern bits, then records: a lead byte (control: top bits
# 3, bit 0 Reset else Finish; packet: port index, kind, client), TCP flags, sequence step (LE16,
# signed, from the end of the flow's last segment), time step (20 ms units; bit 7: seconds),
# payload length (LE16), payload ----
TCP4, TCP6, UDP, NON_IP = 0, 1, 2, 3
FIN, SYN, RST, ACK = 0x01, 0x02, 0x04, 0x10


class Records:
    """The records of one pipeline or reassembler seed and their description, built together."""

    def __init__(self, head, description):
        self.data = bytes(head)
        self.words = [description] if description else []

    def bytes(self):
        return self.data

    def description(self):
        return " ".join(self.words)


class Packets(Records):
    def __init__(self, page=0, extra=False):
        super().__init__([page | (8 if extra else 0)], "page=%d extra=%d" % (page, 1 if extra else 0))

    def packet(self, port, payload, kind=TCP4, client=0, flags=ACK, seq=0, time=1):
        lead = port | (kind << 2) | (client << 4)
        self.data += bytes([lead, flags]) + struct.pack("<hBH", seq, time, len(payload)) + payload
        self.words.append("packet port=%d kind=%d client=%d flags=%d seq=%d time=%d len=%d"
                          % (port, kind, client, flags, seq, time, len(payload)))
        return self

    def reset(self):
        self.data += bytes([0xC1])
        self.words.append("reset")
        return self

    def finish(self):
        self.data += bytes([0xC0])
        self.words.append("finish")
        return self


def pipeline_seeds():
    filler = b"x" * 40
    seeds = {}

    # The lock-on's cases, each payload in order on its flow.
    def lock(name, page, packets, extra=False):
        p = Packets(page, extra)
        for port, payload in packets:
            p.packet(port, payload, kind=UDP if port == 3 else TCP4)
        seeds[name] = p

    lock("marker-then-stream", 0, [(0, SYSTEM), (1, b"hello " + CHAT), (0, CHAT), (1, SYSTEM)])
    lock("marker-at-every-edge", 0, [(k % 4, filler[:k] + b"CHAT_" + filler[: (k * 7) % 40]) for k in range(0, 40, 3)])
    lock("lower-case-marker", 0, [(2, b"\x00" * 31 + b"chat_"), (2, b"more")])
    lock("short-payloads", 0, [(k % 4, filler[:k]) for k in range(0, 40)] + [(3, b"CHAT_")])
    lock("trailing-byte-letter", 0, [(1, b"\x81chat_" + filler), (2, b"\x81CHAT_" + filler)])
    lock("lead-run-parity", 0, [(1, b"\xb0" * 33 + b"chat_"), (2, b"\xb0" * 34 + b"chat_")])
    lock("single-byte-page", 4, [(1, b"\x81chat_" + filler)])
    lock("extra-pattern", 0, [(0, filler), (1, b"\x81\x40"), (1, CHAT)], extra=True)
    lock("cut-marker", 0, [(0, b"CHA"), (0, b"T_" + filler), (0, b"CHAT"), (1, b"_")])

    # The stream rules through the pipeline.
    seeds["tcp-retransmit-reorder"] = (Packets()
        .packet(1, b"CHAT_LOGIN\nsplit acr", flags=SYN | ACK)
        .packet(1, b"oss two\n", seq=0)
        .packet(1, b"oss two\n", seq=-8)      # the same again
        .packet(1, b"third\n", seq=6)         # ahead of a lost piece
        .packet(1, b"LOST!\n", seq=-12)       # the piece, late
        .packet(1, b"", flags=ACK | FIN))
    seeds["tcp-two-clients-and-ipv6"] = (Packets()
        .packet(2, b"CHAT_ first half ", client=0)
        .packet(2, b"other client ", client=1)
        .packet(2, b"v6 line\n", kind=TCP6, client=0)
        .packet(2, b"second half\n", client=0)
        .packet(2, b"ends\n", client=1)
        .packet(2, b"arp-ish\n", kind=NON_IP))
    seeds["tcp-gap-timeout-and-reset"] = (Packets()
        .packet(0, b"CHAT_ ok\npartial")
        .packet(0, b"cut\nlater\n", seq=50)
        .packet(0, b"next\n", time=0x82)     # two seconds later: the gap is given up
        .finish()
        .packet(0, b"after finish\n", seq=300)
        .reset()
        .packet(1, b"CHAT_ again\n", kind=UDP)
        .packet(1, b"", kind=UDP))
    seeds["wrong-checksums-tcp-and-udp"] = (Packets()
        .packet(1, b"CHAT_LOGIN\n")
        .packet(1, b"(trada)\n", flags=ACK | SUSPECT)
        .packet(1, b"next\n")
        .packet(1, b"(trade)\n", seq=-13)
        .packet(1, b"v6 bad\n", kind=TCP6, flags=ACK | SUSPECT)
        .packet(1, b"u1\n", kind=UDP, flags=SUSPECT)
        .packet(1, b"u2\n", kind=UDP)
        .packet(1, b"u3\n", kind=UDP, flags=SUSPECT)
        .packet(1, b"u4\n", kind=UDP, flags=SUSPECT)
        .packet(1, b"u5\n", kind=UDP, flags=SUSPECT)
        .packet(1, b"u6\n", kind=UDP, flags=SUSPECT))
    seeds["tcp-syn-reconnect-and-wrap"] = (Packets()
        .packet(3, b"CHAT_\n", flags=SYN)
        .packet(3, b"old", flags=ACK)
        .packet(3, b"", flags=SYN, seq=-32768)
        .packet(3, b"new\n")
        .packet(3, b"", flags=RST))
    for name, p in seeds.items():
        add("fuzz-pipeline", name, p.bytes(), p.description())


# ---- fuzz-reassembler: steps, each led by a byte whose top three bits say what it is (0-3 a
# segment of the flow in the low five bits, 4 the same with a made payload, 5 many flows or, with
# bit 4, a comb of one-byte pieces, 6 the end or, with bit 4, an acknowledgement of a flow (LE16
# signed offset from its cursor) or, with bit 3, checksums taken as not filled in, 7 Reset or, with
# bit 4, a flow known to stand in mid-line); a segment: flags-and-mode byte, value
# (LE32), time byte, length (LE16), then the payload or, for a made one, the LF spacing ----
MODE_NEAR, MODE_FAR, MODE_ABSOLUTE, MODE_HALF = 0, 1, 2, 3
SECONDS = 0x40
SUSPECT = 0x80  # a segment whose checksum is wrong (pipeline: bit 7 of the TCP flags byte too)


class Steps(Records):
    def __init__(self):
        super().__init__([], "")

    def seg(self, flow, payload, value=0, flags=ACK, mode=MODE_NEAR, time=1):
        flags_mode = (flags & 7) | (8 if flags & ACK else 0) | (mode << 4) | (flags & (SECONDS | SUSPECT))
        self.data += bytes([flow, flags_mode]) + struct.pack("<IBH", value & 0xFFFFFFFF, time, len(payload)) + payload
        self.words.append("seg flow=%d flags=%d value=%d time=%d len=%d"
                          % (flow, flags_mode, value & 0xFFFFFFFF, time, len(payload)))
        return self

    def made(self, flow, length, lf, value=0, flags=ACK, mode=MODE_NEAR, time=1):
        flags_mode = (flags & 7) | (8 if flags & ACK else 0) | (mode << 4) | (flags & SECONDS)
        self.data += bytes([0x80 | flow, flags_mode]) + struct.pack("<IBHB", value & 0xFFFFFFFF, time, length, lf)
        self.words.append("made flow=%d flags=%d value=%d time=%d len=%d lf=%d"
                          % (flow, flags_mode, value & 0xFFFFFFFF, time, length, lf))
        return self

    def flows(self, n):
        self.data += bytes([0xA0, n])
        self.words.append("flows n=%d" % (1000 + n))
        return self

    def comb(self, flow, n):
        self.data += bytes([0xB0 | flow, n])
        self.words.append("comb flow=%d n=%d" % (flow, 15360 + 16 * n))
        return self

    def finish(self):
        self.data += bytes([0xC0])
        self.words.append("finish")
        return self

    def reset(self):
        self.data += bytes([0xE0])
        self.words.append("reset")
        return self

    def ack(self, flow, offset):
        self.data += bytes([0xD0 | flow]) + struct.pack("<h", offset)
        self.words.append("ack flow=%d offset=%d" % (flow, offset))
        return self

    def trust(self):
        self.data += bytes([0xC8])
        self.words.append("trust")
        return self

    def midline(self, flow):
        self.data += bytes([0xF0 | flow])
        self.words.append("midline flow=%d" % flow)
        return self


def reassembler_seeds():
    seeds = {
        "in-order-lines": Steps().seg(0, b"a\nb\nc").seg(0, b"d\n").seg(0, b"tail"),
        "retransmit-whole-and-partial": Steps().seg(0, b"one\n").seg(0, b"one\n", value=-4).seg(0, b"ne\ntwo\n", value=-2),
        "reorder-and-first-copy-wins": Steps().seg(0, b"1\n").seg(0, b"3\n", value=2).seg(0, b"XX", value=-2).seg(0, b"2\n", value=-6),
        "overlapping-held": Steps().seg(1, b"<").seg(1, b"DE", value=2).seg(1, b"cdefg", value=-3).seg(1, b"\n", value=1).seg(1, b"b", value=-8).seg(1, b"hi", value=5),
        "wrap": Steps().seg(2, b"ab", value=0xFFFFFFFE, mode=MODE_ABSOLUTE).seg(2, b"cd\n").seg(2, b"bc", value=0xFFFFFFFF, mode=MODE_ABSOLUTE),
        "half-way-round": Steps().seg(3, b"x\n").seg(3, b"far", mode=MODE_HALF).seg(3, b"near", value=-1, mode=MODE_HALF).seg(3, b"y\n", value=-0x80000000 - 4, mode=MODE_FAR),
        "gap-timeout-and-time-backwards": Steps().seg(0, b"ok\npartial").seg(0, b"cut\nlater\n", value=90).seg(0, b"next\n", time=2, flags=ACK | SECONDS).seg(0, b"back\n", time=0x85),
        "fin-rst-syn": Steps().seg(4, b"", flags=SYN).seg(4, b"first\nopen").seg(4, b"", flags=ACK | FIN).seg(5, b"x").seg(5, b"", flags=RST).seg(4, b"", flags=SYN, value=12345).seg(4, b"second\n"),
        "ipv4-and-ipv6-pair": Steps().seg(0, b"v4 ").seg(16, b"v6\n").seg(0, b"\n"),
        "big-segment-then-pieces": Steps().made(6, 60000, 0).seg(6, b"\n").made(6, 1448, 0, value=-60001).made(6, 1448, 0, value=-3000).seg(6, b"new\n", value=57104),
        "held-past-the-limit": Steps().seg(7, b"start\nlost").made(7, 60000, 200, value=990).made(7, 60000, 200).made(7, 60000, 200).made(7, 60000, 200).made(7, 60000, 200),
        "long-line-without-lf": Steps().made(8, 40000, 0).made(8, 40000, 0).made(8, 40000, 0).seg(8, b"end\n"),
        "hostile-jumps": Steps().seg(9, b"a").seg(9, b"zz", value=0x12345678, mode=MODE_FAR).seg(9, b"zz", value=0x9E3779B9, mode=MODE_FAR).seg(9, b"zz", value=7, mode=MODE_ABSOLUTE).made(9, 65535, 7, value=0x40000000, mode=MODE_FAR),
        "comb-past-the-piece-limit": Steps().seg(10, b"a\n").comb(10, 200).seg(10, b"b\n", value=-1),
        "fin-before-retransmission": Steps().seg(0, b"a\n").seg(0, b"c\n", value=2).seg(0, b"", flags=ACK | FIN).seg(0, b"b\n", value=-4).seg(0, b"c\n", value=-2),
        "wrong-checksum-then-good-copy": Steps().seg(1, b"a\n").seg(1, b"XX\n", flags=ACK | SUSPECT).seg(1, b"n\n").seg(1, b"yy\n", value=-5).seg(1, b"only\n", flags=ACK | SUSPECT).finish(),
        "wrong-checksums-until-trusted": Steps().seg(2, b"1\n", flags=ACK | SUSPECT).seg(2, b"2\n", flags=ACK | SUSPECT).seg(2, b"3\n", flags=ACK | SUSPECT).seg(2, b"4\n", flags=ACK | SUSPECT | SECONDS, time=4).seg(2, b"5\n", flags=ACK | SUSPECT).seg(2, b"", flags=RST | SUSPECT),
        "ended-flow-remembered": Steps().seg(3, b"x\n", flags=ACK | FIN).seg(3, b"y\n").seg(3, b"z\n", flags=ACK | SECONDS, time=121).seg(3, b"", flags=RST).seg(3, b"", flags=SYN, value=77),
        "reorder-at-the-lock": Steps().seg(4, b"later\n", value=10).seg(4, b"early\n", value=-22).seg(4, b"early\n", value=-6).seg(4, b"x\n", value=16),
        "ack-ends-a-gap": Steps().seg(5, b"a\nhalf").seg(5, b"cut\nb\n", value=10).ack(5, 0).seg(5, b"c\n").ack(5, 30).seg(5, b"d\n"),
        "ack-fills-with-badsums": Steps().seg(6, b"a\n").seg(6, b"s\n", flags=ACK | SUSPECT).seg(6, b"b\n", value=2).ack(6, 0).seg(6, b"x", value=40, flags=ACK | SUSPECT).ack(6, 50),
        "badsum-beyond-good-at-the-end": Steps().seg(7, b"a\n").seg(7, b"far\n", value=500, flags=ACK | SUSPECT).seg(7, b"b\n", time=100, flags=ACK | SECONDS).finish(),
        "trust-after-badsums": Steps().seg(8, b"a\n").seg(8, b"b\n", flags=ACK | SUSPECT).seg(8, b"c\n").seg(8, b"", flags=ACK | FIN | SUSPECT).trust().seg(8, b"d\n", flags=ACK | SUSPECT).seg(8, b"", flags=ACK | FIN | SUSPECT),
        "midline-start-and-push-out": Steps().midline(9).seg(9, b"rest\nfirst\nhalf").flows(30).seg(9, b" of it\nsecond\n").finish(),
        "late-retransmission-fills": Steps().seg(10, b"a\n").seg(10, b"c\n", value=2).seg(10, b"b\n", value=-4, time=31, flags=ACK | SECONDS),
        "many-flows": Steps().seg(0, b"kept ").flows(40).seg(0, b"again\n").flows(0).finish().seg(1, b"after\n").reset().seg(2, b"gone"),
    }
    for name, steps in seeds.items():
        add("fuzz-reassembler", name, steps.bytes(), steps.description())


# ---- fuzz-scanner: FuzzedDataProvider layout; integers are taken from the END of the input,
# byte strings from the front, so a seed is: strings first, then the integral bytes reversed. ----
def scanner_input(codepage_index, find_all, patterns, base_mode, abort_mode, first, second,
                  base_value=0):
    """patterns: list of (bytes, ignore_case, and_match, mbcs). abort_mode -2..len(patterns).
    base_mode 0: base 0; 1: base_value (any int32); 2: INT32_MAX - base_value (0..64)."""
    front = b""
    back = []  # bytes consumed from the end, in the order they are consumed
    back.append(codepage_index)           # ConsumeIntegral<uint8_t>
    back.append(1 if find_all else 0)     # ConsumeBool
    back.append(len(patterns) - 1)        # ConsumeIntegralInRange(1, 4)
    for data, ic, am, mb in patterns:
        back.append(ic | (am << 1) | (mb << 2))
        back.append(len(data))            # ConsumeIntegralInRange(0, 16)
        front += data
    back.append(base_mode)                # ConsumeIntegralInRange(0, 2)
    if base_mode == 1:                    # ConsumeIntegral<int32_t>: INT32_MIN + the bytes,
        raw = base_value + 0x80000000     # most significant first
        back.extend((raw >> (8 * (3 - i))) & 0xFF for i in range(4))
        base = base_value
    elif base_mode == 2:                  # ConsumeIntegralInRange(0, 64): one byte
        back.append(base_value)
        base = 0x7FFFFFFF - base_value
    else:
        base = 0
    back.append(abort_mode + 2)           # ConsumeIntegralInRange(-2, n)
    # ConsumeIntegralInRange(0, remaining_bytes) for the first buffer's length, where the
    # remaining bytes still include the length's own bytes.
    rest = len(first) + len(second)
    nbytes = 1
    while (rest + nbytes) >> (8 * nbytes):
        nbytes += 1
    back.extend((len(first) >> (8 * (nbytes - 1 - i))) & 0xFF for i in range(nbytes))
    front += first + second
    description = "page=%d all=%d patterns=%s base=%d abort=%d first=%s second=%s" % (
        codepage_index, 1 if find_all else 0,
        "".join("%d:%s," % (ic | (am << 1) | (mb << 2), hexed(data)) for data, ic, am, mb in patterns),
        base, abort_mode, hexed(first), hexed(second))
    return front + bytes(reversed(back)), description


def scanner_seeds():
    marker = (b"CHAT_", 1, 0, 1)
    seeds = {
        "marker-in-chat": scanner_input(0, False, [marker], 0, -2, CHAT, SYSTEM),
        "marker-find-all": scanner_input(0, True, [marker], 0, -2, CHAT * 3, b"chat_Chat_"),
        "lead-run-before-marker": scanner_input(0, True, [marker], 0, -2, b"\xb0" * 7 + b"chat_" + b"\xb0" * 8 + b"chat_", b""),
        "trail-byte-is-letter": scanner_input(1, True, [(b"\x81a", 1, 0, 1)], 0, -2, b"\x81a\x81A\x81\x81a", b"a\x81A"),
        "and-or-mix": scanner_input(2, False, [(b"abc", 0, 1, 0), (b"ABD", 1, 1, 1), (b"x", 0, 0, 0)], 0, -2, b"xxabcabdx", b"abd"),
        "four-patterns-abort": scanner_input(3, True, [(b"aa", 0, 0, 0), (b"aaa", 1, 0, 0), (b"", 0, 1, 0), (b"\0\0", 0, 0, 0)], 0, 1, b"aaaaaa\0\0\0", b"AAA"),
        "abort-before-start": scanner_input(0, True, [marker], 0, -1, CHAT, CHAT),
        "base-near-max": scanner_input(4, True, [(b"ab", 1, 0, 1)], 2, -2, b"ababab", b"AB", base_value=3),
        "base-wraps": scanner_input(0, True, [(b"_", 0, 0, 0)], 1, -2, b"___", b"_", base_value=0x7FFFFFFE),
        "empty-pattern-and-buffer": scanner_input(0, False, [(b"", 1, 1, 1)], 0, -2, b"", b""),
        "periodic-pattern": scanner_input(0, True, [(b"abaabaab", 1, 0, 1)], 0, -2, b"abaabaabaabaabaab", b"ABAABAAB"),
    }
    for name, (data, description) in seeds.items():
        add("fuzz-scanner", name, data, description)


# ---- fuzz-ini: five strings (ConsumeRandomLengthString: a backslash followed by anything but a
# backslash ends a string; "\\\\" is one backslash), then the text ----
def ini_input(section, key, value, other_section, other_key, text):
    def s(x):
        return x.replace(b"\\", b"\\\\") + b"\\n"
    data = s(section) + s(key) + s(value) + s(other_section) + s(other_key) + text
    return data, "section=%s key=%s value=%s other=%s:%s text=%s" % (
        hexed(section), hexed(key), hexed(value), hexed(other_section), hexed(other_key), hexed(text))


PLACEMENT = (b"[FORM]\r\nFormVersion=0\r\nFlags=0\r\nShowCmd=1\r\nPixelsPerInch=96\r\n"
             b"MinMaxPos(800x600)=-1,-1,-1,-1\r\nMinMaxPos=-1,-1,-1,-1\r\n"
             b"NormPos(800x600)=100,80,700,560\r\nNormPos=100,80,700,560\r\nVisible=1\r\n")


def ini_seeds():
    seeds = {
        "placement-existing-key": ini_input(b"FORM", b"NormPos", b"1,2,3,4", b"form", b"SHOWCMD", PLACEMENT),
        "placement-new-key": ini_input(b"FORM", b"Extra", b"  spaced  ", b"FORM", b"Visible", PLACEMENT),
        "new-section": ini_input(b"Other", b"Key", b"v", b"FORM", b"Flags", PLACEMENT),
        "empty-text": ini_input(b"FORM", b"NormPos", b"0,0,10,10", b"FORM", b"NormPos", b""),
        "no-final-line-end": ini_input(b"A", b"k", b"new", b"A", b"j", b"[A]\nj = 1\nk=old"),
        "duplicates": ini_input(b"s", b"k", b"3", b"S", b"K", b"[s]\nk=1\nk=2\n[S]\nk=9\n"),
        "comments-and-blanks": ini_input(b"s", b";k", b"x", b"s", b"k", b"; note\n# note\n\t[ s ]\t\n  k\t=\t 5 \n"),
        "refused-key": ini_input(b"s", b"[k", b"x", b"s", b"k", b"[s]\nk=1\n"),
        "refused-value": ini_input(b"s", b"k", b"a\rb", b"s", b"k", b"[s]\nk=1\n"),
        "bracket-in-section": ini_input(b"a]b", b"k", b"x", b"a", b"k", b"[a]b]\nk=1\n"),
        "double-byte-names": ini_input(b"\xc6\xfb", b"\xb0\xa1a", b"1", b"\xc6\xdb", b"\xb0\xa1A", b"[\xc6\xfb]\n\xb0\xa1A=2\n"),
        "huge-numbers": ini_input(b"FORM", b"ShowCmd", b"99999999999999999999", b"FORM", b"NormPos",
                                  b"[FORM]\nShowCmd=-2147483649\nNormPos=2147483647,-2147483648,99999999999,1\n"),
        "zero-bytes": ini_input(b"F\0RM", b"k\0", b"\0", b"F\0RM", b"k", b"[F\0RM]\nk\0=\0\nk=1\n"),
    }
    for name, (data, description) in seeds.items():
        add("fuzz-ini", name, data, description)


# ---- fuzz-placement: mode byte, then the file (mode >= 0xF0: the rest repeated to a size) ----
def placement_seeds():
    def plain(text):
        return b"\0" + text, "plain bytes=%d" % len(text)

    def repeated(choice, unit):
        return bytes([0xF0 | choice]) + unit, "repeated choice=%d unit=%d" % (choice, len(unit))
    seeds = {
        "saved-normal": plain(PLACEMENT),
        "saved-maximised": plain(PLACEMENT.replace(b"ShowCmd=1", b"ShowCmd=3")),
        "saved-minimised": plain(PLACEMENT.replace(b"ShowCmd=1", b"ShowCmd=2").replace(b"Flags=0", b"Flags=2")),
        "plain-key-only": plain(b"[FORM]\nNormPos=10,10,300,200\n"),
        "other-screen-size": plain(b"[FORM]\nNormPos(1920x1080)=1500,900,1900,1070\nNormPos=5000,5000,5600,5400\n"),
        "off-screen": plain(b"[FORM]\nNormPos=-90000,-90000,-89000,-89500\n"),
        "huge-numbers": plain(b"[FORM]\nFormVersion=99999999999999\nShowCmd=4294967299\nPixelsPerInch=96\n"
                              b"NormPos=-2147483648,-2147483648,2147483647,2147483647\n"),
        "beyond-int": plain(b"[FORM]\nNormPos=99999999999999999999,1,2,3\nNormPos(800x600)=1,1,99999999999,99999999999\n"),
        "inverted-rect": plain(b"[FORM]\nNormPos=600,500,100,100\n"),
        "tiny-rect": plain(b"[FORM]\nNormPos=10,10,11,11\n"),
        "other-dpi": plain(b"[FORM]\nPixelsPerInch=144\nNormPos=10,10,300,200\n"),
        "older-version": plain(b"[FORM]\nFormVersion=-1\nShowCmd=3\nNormPos=10,10,300,200\n"),
        "garbled-words": plain(b"[FORM]\nNormPos=,, 5 ,x,\t7,8\nMinMaxPos=a\nShowCmd= 6 \n"),
        "random-bytes": plain(bytes((i * 167 + 13) & 0xFF for i in range(600))),
        "endless-line-just-over": repeated(0, b"NormPos=1"),
        "endless-digits": repeated(1, b"9"),
        "many-short-lines-15mib": repeated(2, b"[FORM]\nNormPos=1,2,3,4\n"),
        "oversized-40mib": repeated(3, b"[FORM]\nShowCmd=3\n"),
    }
    for name, (data, description) in seeds.items():
        add("fuzz-placement", name, data, description)


def filter_input(expression, time=True):
    """fuzz-filter: a flags byte (bit 0: the time words on), then the expression."""
    data = expression.encode("utf-8")
    return bytes([1 if time else 0]) + data, "time=%d expression=%s" % (1 if time else 0, hexed(data))


def filter_seeds():
    seeds = {
        "text": filter_input("bob"),
        "hangul-one-two-three": filter_input("안 or 안녕 or 안녕하"),
        "speaker-and-text": filter_input("speaker:bobby swords"),
        "channel-negated-long-text": filter_input("channel:일반 -안녕하세요"),
        "never-stored-speaker-negated": filter_input("-speaker:nobody"),
        "group-and-kind": filter_input("(안녕하세요 or 안) kind:chat"),
        "not-and-or": filter_input("not (swords or ping) and -kind:system"),
        "quoted-keyword-and-key": filter_input("\"or\" \"speaker\":bob"),
        "escapes-in-quotes": filter_input("\"a\\\\b\" or \"\\\"quoted\\\"\""),
        "today-yesterday": filter_input("today or yesterday"),
        "after-before": filter_input("after:2027-01-03 before:\"2027-01-04 11:00\""),
        "after-with-time": filter_input("after:2027-01-04T10:00 bob"),
        "empty-phrase": filter_input("\"\""),
        "open-quote": filter_input("\"open"),
        "stray-parenthesis": filter_input("a)"),
        "bad-date": filter_input("before:yesterday"),
        "time-words-as-text": filter_input("today after:2027-01-01", time=False),
        "not-utf8": (b"\x01\xff\xfe speaker:\xc0", "time=1 expression=fffe20737065616b65723ac0"),
    }
    for name, (data, description) in seeds.items():
        add("fuzz-filter", name, data, description)


def all_seeds():
    """Fills SEEDS once and returns it."""
    if not SEEDS:
        builder_seeds()
        decoder_seeds()
        pipeline_seeds()
        reassembler_seeds()
        scanner_seeds()
        ini_seeds()
        placement_seeds()
        filter_seeds()
    return SEEDS


if __name__ == "__main__":
    all_seeds()
    write_all()
