#!/usr/bin/env python3
"""A fake real-time media server for the tests.

It listens on one UDP port on loopback and speaks the server side of the signalling protocol:
RTCP APP packets whose subtype is the command (CON, PUB, SUB, PUBU, SUBU, STOP, DISC, HEBT, NOTI,
...), a 4-byte message header (version, kind, message id) and tag-length-value elements. In
stream mode 0 the messages carry the 4-byte reliability head (flags, transport sequence number)
and are acknowledged with "ACK" packets, with SACK and NACK blocks when they arrive out of order
(and the client's SACK and NACK blocks are followed); in every other mode they are plain.

Faults on the client's datagrams: --drop-first N, --drop-rate P, --drop-first-stops N (the
first N STOP datagrams lost), --delay-ms D (answers held back),
--duplicate, --reorder (answers swapped in pairs) and --silent (nothing answered or acknowledged).
--capture FILE writes every datagram of both directions to a pcap file (raw IPv4/UDP) for tshark.

RTP and RTCP that arrive on the same port are forwarded to a GStreamer receiver (rtpbin with
retransmission requests, depayloader and decoder) started with --gst-video H264|H265, and the
RTCP that GStreamer sends (receiver reports, NACK, transport-wide feedback) is relayed back to
the client, so real RTP/RTCP behaviour comes from GStreamer. --gst-out FILE writes the
depayloaded H.264 (byte stream) instead of decoding it; --gst-decoded FILE writes each decoded
picture as raw 8-bit luma the moment it leaves the decoder (into a FIFO a measuring reader holds).
With --key-frame-on-loss GStreamer asks for a key frame (PLI) whenever its jitter buffer gives a
packet up, as a media server does for its viewers. --gst-latency-ms N sets the video receiver's
jitter buffer to N ms (rtpbin's latency: how long it waits for a missing packet, or its copy,
before it gives the packet up; by default rtpbin's 200 ms). Audio RTP of --audio-pt is repackaged
as the server hands AAC to its receivers (RFC 3640 AAC-hbr, one AU header per frame; a 2-byte
payload is the AudioSpecificConfig and is not forwarded) and sent to a second GStreamer
receiver (rtpjitterbuffer, rtpmp4gdepay) that writes ADTS to --audio-out FILE.

--gst-synced FILE replaces both receivers with one rtpbin, as a player's: the video in its
session 0 and the audio (repackaged as above) in session 1, each with its own sender reports
(the client's RTCP goes to the session of its sender SSRC), the two synchronised through them
(rtpbin's lip-sync on the CNAMEs of their SDES, its jitter buffers in synced mode so that
only the reports place one stream on the other), depayloaded and written to one Matroska FILE
with the times rtpbin gave them; --gst-out and --audio-out are then not used.

--link-kbps R --link-delay-ms D --link-loss P put an emulated link in front of the server: the
client's datagrams pass a queue drained at R kbit/s (tail drop beyond --link-queue-ms of
backlog), lose the fraction P (seeded) and arrive D ms later; the server's datagrams reach the
client D ms later. The capture records the client's datagrams as they arrive, after the link.

--bind ADDR listens for the client on ADDR (loopback by default; its receivers stay there).
--twcc-ext-id N grants the header extensions the client offers (the answer's description carries
them) and names its transport-wide sequence number extension (id N) in the video receiver's
caps, so that GStreamer also sends transport-wide feedback (by default the answer grants none).

--twcc-feedback-ms T (with --twcc-ext-id): the server itself answers the transport-wide sequence
numbers, as a media server's receiver does, with transport-wide feedback every T ms for every RTP
packet that arrived (after the link) since the last one, instead of GStreamer, whose feedback
travels with its RTCP (40-95 ms apart, median, at 0.7-2.3 Mbit/s; 90 % within 75-490 ms). A large
T makes a slow-feedback server.

--notify-every-ms N: once a publish is answered, the server sends a round of NOTI requests every
N ms: upstream info (kind 2), downstream info (kind 7), modify codec (kind 3) and the video
subscription (kind 4), with the fixed values of NOTIFY_VALUES; the streams in them carry the SSRC
of the client's video RTP once it has been seen (0 before).

Every PUB and SUB's stream description is read and its tracks printed ("DESC audio|video ssrc=
pt= codec= msid= active="). --own-description answers with a description the server writes
itself from what it read (active tracks only, NACK and RED granted, no FEC or RTX records, the
granted header extensions) instead of the client's own, so that an error shared by the client's
writer and reader shows.

--nack-flood-per-second N --nack-flood-numbers M: a hostile server. Once the client's video RTP
has been seen, it sends N NACK packets a second (generic NACK, RTPFB 1) for the video SSRC,
each naming M sequence numbers from M / 2 below the highest number seen, so half of them were
never sent; it prints "NACK FLOOD <packets sent>" when it stops.

Prints "PORT <n>" on stdout once it listens; stops on SIGTERM or after --run-seconds.
"""

import argparse
import ctypes
import random
import select
import shlex
import signal
import socket
import struct
import subprocess
import time

APP = 204
ACK_SUBTYPE = 30
STOP_SUBTYPE = 5
NAMES = {0: b"CON\0", 1: b"PUB\0", 2: b"SUB\0", 3: b"PUBU", 4: b"SUBU", 5: b"STOP", 6: b"DISC",
         7: b"HEBT", 8: b"MTUD", 9: b"MTUE", 10: b"CTRL", 11: b"NOTI", 14: b"NWRF"}
REQUEST, FINAL, TEMP, CLIENT_ACK = 0, 1, 2, 3
SERVER_SSRC = 0x5EA5E7E5
# The figures the server's notifications report (see --notify-every-ms).
NOTIFY_VALUES = {
    "rtt_ms": 42, "loss_rate": 7, "audio_bw_kbps": 24, "video_bw_small_kbps": 300,
    "video_bw_large_kbps": 600, "video_bw_super_kbps": 900, "video_bw_screen_kbps": 5,
    "consumer_id": b"fake-consumer", "up_msg_code": 3,
    "msid": b"qel video", "alloc_bw": 500, "actual_bw": 450, "fps": 25, "begin_real_sn": 1,
    "end_real_sn": 2, "recv_real_sn_cnt": 3,
    "down_msg_code": 1, "url": b"quor://fake/down", "pub_rtt": 61, "pub_loss_rate": 51,
    "pub_total_bw": 800, "sub_rtt": 33, "sub_loss_rate": 102, "sub_total_bw": 700,
    "sub_status_code": 2, "codec_kind": 1, "codec_max_qp": 40,
}


def tlvs(data):
    """Element list [(tag, value)] of a message body; stops at the 0xFF fill or a short element."""
    out, at = [], 0
    while at + 3 <= len(data):
        tag, length = data[at], struct.unpack_from(">H", data, at + 1)[0]
        if at + 3 + length > len(data):
            break
        out.append((tag, data[at + 3:at + 3 + length]))
        at += 3 + length
    return out


def tlv(tag, value):
    return struct.pack(">BH", tag, len(value)) + value if value else b""


def granting_description(elements):
    """The request's stream description (tag 4) with the header extensions its session record
    (tag 23, header 7, list 2) offers in the description's own header (tag 1, list 2): the answer
    of a server that grants every extension."""
    description = elements.get(4, b"")
    offered = dict(tlvs(dict(tlvs(elements.get(23, b""))).get(7, b""))).get(2, b"")
    if not offered:
        return description
    parts = tlvs(description)
    header = [(t, v) for t, v in tlvs(dict(parts).get(1, b"")) if t != 2] + [(2, offered)]
    header.sort(key=lambda element: element[0])
    return (tlv(1, b"".join(tlv(t, v) for t, v in header)) +
            b"".join(tlv(t, v) for t, v in parts if t != 1))


def u8(value):
    return struct.pack(">B", value)


def read_description(description):
    """The tracks of a stream description as the server reads them: a list of dicts per kind
    ("audio", "video") with the fields it grants, from the elements of each record."""
    tracks = {"audio": [], "video": []}
    for tag, record in tlvs(description):
        if tag not in (2, 3):
            continue
        fields = dict(tlvs(record))
        audio = tag == 2
        track = {
            "active": fields.get(14 if audio else 18, b"\x00")[:1] == b"\x01",
            "pt": fields.get(1, b"\x00")[0] if fields.get(1) else 0,
            "msid": fields.get(2, b""),
            "ssrc": struct.unpack(">I", fields[3])[0] if len(fields.get(3, b"")) == 4 else 0,
            "transport": fields.get(7 if audio else 5, b""),
            "red": fields.get(11 if audio else 12, b""),
        }
        if audio:
            config = fields.get(4, b"")
            track["codec"], track["rate"], track["channels"] = (
                struct.unpack(">BIB", config[:6]) if len(config) >= 6 else (0, 0, 0))
            track["aac"] = fields.get(5, b"")
        else:
            track["codec"] = fields.get(4, b"\x00")[0] if fields.get(4) else 0
            track["sps"], track["pps"] = fields.get(8, b""), fields.get(9, b"")
            track["ltr"] = fields.get(15, b"\x00")[:1]
        tracks["audio" if audio else "video"].append(track)
    return tracks


def own_description(tracks, extensions):
    """The answer's stream description written by the server itself from the tracks it read:
    every active track with the fields it grants (NACK and RED of the transport config, no FEC or
    RTX records) and the header extensions it grants."""
    out = b""
    if extensions:
        out += tlv(1, tlv(1, u8(1)) + tlv(2, extensions))
    for track in tracks["audio"]:
        if not track["active"]:
            continue
        transport = (track["transport"] + b"\x00\x00")[:2]
        granted = bytes([transport[0] & 0xF0, transport[1] & 0xC0])
        record = (tlv(14, u8(1)) + tlv(1, u8(track["pt"])) + tlv(2, track["msid"]) +
                  tlv(3, struct.pack(">I", track["ssrc"])) +
                  tlv(4, struct.pack(">BIB", track["codec"], track["rate"], track["channels"])))
        if track["codec"] == 1 and track["aac"]:
            record += tlv(5, track["aac"])
        record += tlv(7, granted)
        if granted[1] & 0xC0 and len(track["red"]) >= 2:
            record += tlv(11, track["red"][:2])
        out += tlv(2, record)
    for track in tracks["video"]:
        if not track["active"]:
            continue
        transport = (track["transport"] + b"\x00\x00")[:2]
        granted = bytes([transport[0] & 0xF0, transport[1] & 0xC0])
        record = (tlv(18, u8(1)) + tlv(1, u8(track["pt"])) + tlv(2, track["msid"]) +
                  tlv(3, struct.pack(">I", track["ssrc"])) + tlv(4, u8(track["codec"])) +
                  tlv(5, granted))
        if granted[1] & 0xC0 and len(track["red"]) >= 2:
            record += tlv(12, track["red"][:2])
        if track["codec"] in (1, 2):
            record += tlv(8, track["sps"]) + tlv(9, track["pps"])
        record += tlv(15, track["ltr"] or b"\x00")
        out += tlv(3, record)
    return out


def transport_sequence_number(data, ext_id):
    """The transport-wide sequence number an RTP packet carries in header extension `ext_id`
    (one-byte or two-byte form), or None."""
    if len(data) < 12 or not data[0] & 0x10:
        return None
    at = 12 + 4 * (data[0] & 0x0F)
    if len(data) < at + 4:
        return None
    profile, words = struct.unpack_from(">HH", data, at)
    at += 4
    end = at + 4 * words
    if end > len(data):
        return None
    two_byte = profile & 0xFFF0 == 0x1000
    if profile != 0xBEDE and not two_byte:
        return None
    while at < end:
        if data[at] == 0:
            at += 1  # padding between elements
            continue
        if two_byte:
            if at + 2 > end:
                return None
            element, length, at = data[at], data[at + 1], at + 2
        else:
            element, length, at = data[at] >> 4, (data[at] & 0x0F) + 1, at + 1
            if element == 15:
                return None
        if at + length > end:
            return None
        if element == ext_id and length == 2:
            return struct.unpack_from(">H", data, at)[0]
        at += length
    return None


class TransportFeedback:
    """The receiver's side of transport-wide congestion control: every packet's arrival by its
    transport-wide sequence number, reported at a fixed interval in RTCP transport-wide feedback
    (RTPFB, FMT 15): from the first number not yet reported to the highest that arrived, the
    missing ones as not received. A packet older than what was reported is not reported again."""

    MAX_STATUSES = 400  # per packet: with 2-byte deltas it stays under 1200 bytes

    def __init__(self, interval_ms):
        self.interval = interval_ms / 1000.0
        self.due = None
        self.arrivals = {}  # unwrapped sequence number -> arrival time (s)
        self.highest = None
        self.next_base = None
        self.count = 0

    def on_packet(self, sn, arrival):
        if self.highest is None:
            number = sn
        else:
            delta = (sn - self.highest) & 0xFFFF
            number = self.highest + (delta - 0x10000 if delta >= 0x8000 else delta)
        if self.next_base is not None and number < self.next_base:
            return
        self.highest = number if self.highest is None else max(self.highest, number)
        self.arrivals.setdefault(number, arrival)
        if self.due is None:
            self.due = arrival + self.interval

    def build(self, now, sender_ssrc, media_ssrc):
        """The feedback packets due at `now` (none before the interval has passed)."""
        if self.due is None or now < self.due or not self.arrivals:
            return []
        self.due = now + self.interval
        base = self.next_base if self.next_base is not None else min(self.arrivals)
        last = max(self.arrivals)
        packets = []
        while base <= last:
            packet, base = self.build_one(base, last, sender_ssrc, media_ssrc)
            packets.append(packet)
        self.next_base = last + 1
        self.arrivals = {}
        return packets

    def build_one(self, base, last, sender_ssrc, media_ssrc):
        """One packet from `base` on; returns it and the first number it does not cover."""
        first = next(n for n in range(base, last + 1) if n in self.arrivals)
        # A packet begins within reach of a received one (older losses go unreported).
        base = max(base, first - (self.MAX_STATUSES - 1))
        reference = int(self.arrivals[first] * 1e6) // 64000  # 64 ms ticks
        clock = reference * 64000  # us, as the sender rebuilds the arrival times
        symbols, deltas = [], b""
        number = base
        while number <= last and len(symbols) < self.MAX_STATUSES:
            if number not in self.arrivals:
                symbols.append(0)
                number += 1
                continue
            ticks = int(round((self.arrivals[number] * 1e6 - clock) / 250.0))
            if 0 <= ticks <= 255:
                symbols.append(1)
                deltas += struct.pack(">B", ticks)
            elif -32768 <= ticks <= 32767:
                symbols.append(2)
                deltas += struct.pack(">h", ticks)
            else:
                break  # too far from the last arrival: the next packet starts anew
            clock += ticks * 250
            number += 1
        while symbols and symbols[-1] == 0:
            symbols.pop()  # a packet ends with a received one; the rest goes in the next
            number -= 1
        chunks = b""
        for at in range(0, len(symbols), 7):
            group = symbols[at:at + 7] + [0] * (7 - len(symbols[at:at + 7]))
            value = 0xC000
            for i, symbol in enumerate(group):
                value |= symbol << (12 - 2 * i)
            chunks += struct.pack(">H", value)
        body = (struct.pack(">IIHHI", sender_ssrc, media_ssrc, base & 0xFFFF, len(symbols),
                            ((reference & 0xFFFFFF) << 8) | (self.count & 0xFF)) + chunks + deltas)
        body += b"\0" * (-len(body) % 4)
        self.count += 1
        return struct.pack(">BBH", 0x80 | 15, 205, len(body) // 4) + body, number


def app_packet(command, payload, ssrc=SERVER_SSRC):
    payload += b"\xff" * (-len(payload) % 4)
    words = (12 + len(payload)) // 4 - 1
    name = NAMES.get(command, b"UNKN")
    return struct.pack(">BBHI", 0x80 | (command & 0x1F), APP, words, ssrc) + name + payload


def rtcp_problem(data, mode):
    """Why a datagram of RTCP from the client is malformed, or None. Every packet of the compound
    must carry version 2 and a length field that stays inside the datagram, the packets must fill
    it exactly, and the first packet, when it is signalling (APP), must carry its command's name,
    version byte 2, or 3 with the reliability head (stream mode 0 only), a head
    whose flags and reserved byte are as sent (0x10 or 0, 0; no sequence number when not reliable)
    and elements that end in at most three 0xFF fill bytes. The client's ACKs: name "ACK", version
    3, only the SACK and NACK flag bits, their blocks inside the packet."""
    at, first = 0, True
    while at < len(data):
        if len(data) - at < 4:
            return "%d bytes after the last RTCP packet" % (len(data) - at)
        if data[at] >> 6 != 2:
            return "RTCP version %d at byte %d" % (data[at] >> 6, at)
        size = 4 * (struct.unpack_from(">H", data, at + 2)[0] + 1)
        if at + size > len(data):
            return "RTCP length %d at byte %d runs past the datagram of %d" % (size, at, len(data))
        if first and data[at + 1] == APP:
            problem = app_problem(data[at:at + size], mode)
            if problem:
                return problem
        at += size
        first = False
    return None


def app_problem(packet, mode):
    if len(packet) < 12:
        return "APP of %d bytes" % len(packet)
    subtype, name = packet[0] & 0x1F, packet[8:12]
    if subtype == ACK_SUBTYPE:
        if name != b"ACK\0":
            return "ACK named %r" % name
        if len(packet) < 16 or packet[12] != 3:
            return "ACK of %d bytes, version %d" % (len(packet), packet[12] if len(packet) > 12 else -1)
        flags = packet[13]
        need = 16 + (3 if flags & 0x80 else 0) + (5 if flags & 0x40 else 0)
        if flags & 0x3F or need > len(packet):
            return "ACK flags 0x%02x in %d bytes" % (flags, len(packet))
        return None
    if NAMES.get(subtype) != name:
        return "APP subtype %d named %r" % (subtype, name)
    if len(packet) < 16:
        return "%s of %d bytes" % (name, len(packet))
    version = packet[12]
    if version not in (2, 3) or (version == 3 and mode != 0):
        return "%s version %d in stream mode %d" % (name, version, mode)
    body = 16
    if version == 3:
        if len(packet) < 20:
            return "%s of %d bytes with a reliability head" % (name, len(packet))
        flags, reserved, sn = packet[13], packet[14], struct.unpack_from(">H", packet, 15)[0]
        if flags not in (0x10, 0) or reserved != 0 or (flags == 0 and sn != 0):
            return "%s reliability head flags 0x%02x reserved %d sn %d" % (name, flags, reserved, sn)
        body = 20
    end = body
    while end + 3 <= len(packet):
        length = struct.unpack_from(">H", packet, end + 1)[0]
        if end + 3 + length > len(packet):
            break
        end += 3 + length
    rest = packet[end:]
    if len(rest) > 3 or rest.strip(b"\xff"):
        return "%s elements end at byte %d of %d (rest %s)" % (name, end, len(packet), rest[:8].hex())
    return None


def ack_packet(number, sack=None, nack=None):
    """The reliable layer's ACK: cumulative `number`, a SACK block (start, 8-bit mask) and a NACK
    block (start, 16-bit mask; one entry) when given, padded with 0xFF."""
    flags = (0x80 if sack else 0) | (0x40 if nack else 0)
    body = b"ACK\0" + struct.pack(">BBH", 3, flags, number)
    if sack:
        body += struct.pack(">HB", *sack)
    if nack:
        body += struct.pack(">BHH", 1, *nack)
    else:
        body += b"\x00"
    body += b"\xff" * (-(8 + len(body)) % 4)
    packet = struct.pack(">BBHI", 0x9E, APP, (8 + len(body)) // 4 - 1, 0) + body
    if flags:
        print("SENT ACK %d sack=%s nack=%s" % (
            number, "%d/0x%02x" % sack if sack else "-", "%d/0x%04x" % nack if nack else "-"),
            flush=True)
    return packet


def set_length(packet):
    return packet[:2] + struct.pack(">H", len(packet) // 4 - 1) + packet[4:]


def newer(a, b):
    return a != b and ((a - b) & 0xFFFF) < 0x8000


class Capture:
    """Writes datagrams as raw IPv4/UDP packets into a pcap file."""

    def __init__(self, path):
        self.file = open(path, "wb") if path else None
        if self.file:
            self.file.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 101))

    def write(self, src_port, dst_port, data):
        if not self.file:
            return
        udp = struct.pack(">HHHH", src_port, dst_port, 8 + len(data), 0) + data
        ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 64, 17, 0,
                         socket.inet_aton("127.0.0.1"), socket.inet_aton("127.0.0.1"))
        now = time.time()
        packet = ip + udp
        self.file.write(struct.pack("<IIII", int(now), int((now % 1) * 1e6), len(packet),
                                    len(packet)))
        self.file.write(packet)
        self.file.flush()


class Reliable:
    """The server's end of the reliable layer: in-order delivery, ACKs, resent answers."""

    def __init__(self):
        self.expected = 0
        self.last_received = 0xFFFF
        self.stored = {}
        self.next_sn = 0
        self.unacked = {}  # sn -> [packet, next resend time, sends]

    def receive(self, packet):
        """Returns (messages to deliver, ACK to send or None)."""
        flags, sn = packet[13], struct.unpack_from(">H", packet, 15)[0]
        message = set_length(packet[:13] + packet[17:])
        if not flags & 0x10:
            return [message], None
        delivered = []
        sack = nack = None
        if sn == self.expected:
            delivered.append(message)
            self.expected = (self.expected + 1) & 0xFFFF
            while self.expected in self.stored:
                delivered.append(self.stored.pop(self.expected))
                self.expected = (self.expected + 1) & 0xFFFF
        elif newer(sn, self.expected) and ((sn - self.expected) & 0xFFFF) <= 1000:
            # Out of order: stored, and answered with a SACK block (this number and the stored
            # ones up to 8 before it) and, when two or more numbers are missing since the last
            # one received, a NACK block for them.
            self.stored[sn] = message
            near = sorted((e for e in self.stored if ((sn - e) & 0xFFFF) <= 8),
                          key=lambda e: (e - sn) & 0xFFFF if e != sn else 0x10000)
            start = near[0] if near else sn
            mask = 0
            for e in near:
                d = (e - start) & 0xFFFF
                if 1 <= d <= 8:
                    mask |= 1 << (d - 1)
            sack = (start, mask)
            gap = (sn - 1 - self.last_received) & 0xFFFF
            if newer(sn, self.last_received) and 2 <= gap < 0x8000:
                nack = ((self.last_received + 1) & 0xFFFF,
                        sum(1 << (i - 1) for i in range(1, min(gap - 1, 16) + 1)))
        if newer(sn, self.last_received):
            self.last_received = sn
        return delivered, ack_packet((self.expected - 1) & 0xFFFF, sack, nack)

    def on_ack(self, packet):
        """The client's ACK: the cumulative number, its SACK block (acknowledged out of order)
        and its NACK block (resent at once)."""
        flags, last = packet[13], struct.unpack_from(">H", packet, 14)[0]
        for sn in list(self.unacked):
            if sn == last or newer(last, sn):
                del self.unacked[sn]
        at, resend = 16, []
        if flags & 0x80 and len(packet) >= at + 3:
            start, mask = struct.unpack_from(">HB", packet, at)
            for k in range(9):
                if k == 0 or mask & (1 << (k - 1)):
                    self.unacked.pop((start + k) & 0xFFFF, None)
            at += 3
        if flags & 0x40 and len(packet) >= at + 5:
            start, mask = struct.unpack_from(">HH", packet, at + 1)
            for k in range(17):
                if k == 0 or mask & (1 << (k - 1)):
                    entry = self.unacked.get((start + k) & 0xFFFF)
                    if entry is not None:
                        resend.append(entry[0])
        return resend

    def wrap(self, plain):
        """Inserts the head (reliable) into a version-3 message."""
        sn, self.next_sn = self.next_sn, (self.next_sn + 1) & 0xFFFF
        packet = set_length(plain[:13] + struct.pack(">BBH", 0x10, 0, sn) + plain[13:])
        self.unacked[sn] = [packet, time.monotonic() + 0.2, 1]
        return packet

    def due(self):
        now, out = time.monotonic(), []
        for sn, entry in list(self.unacked.items()):
            if entry[1] <= now:
                if entry[2] >= 20:
                    del self.unacked[sn]
                    continue
                entry[1], entry[2] = now + 0.2, entry[2] + 1
                out.append(entry[0])
        return out


class Link:
    """One emulated path: a rate-limited queue with tail drop, random loss and a fixed delay."""

    def __init__(self, kbps, delay_ms, loss, queue_ms, seed):
        self.rate = kbps * 1000.0 / 8.0 if kbps > 0 else 0.0  # bytes per second
        self.delay = delay_ms / 1000.0
        self.loss = loss
        self.queue = queue_ms / 1000.0
        self.random = random.Random(seed)
        self.free_at = 0.0
        self.items = []  # (due time, payload...)

    def put(self, now, size, item):
        if self.loss > 0 and self.random.random() < self.loss:
            return
        depart = now
        if self.rate > 0:
            start = max(now, self.free_at)
            if start - now > self.queue:
                return  # the queue is full
            depart = start + size / self.rate
            self.free_at = depart
        self.items.append((depart + self.delay, item))

    def due(self, now):
        """The items that have arrived by `now`, with their arrival times."""
        ready = [(t, i) for t, i in self.items if t <= now]
        self.items = [(t, i) for t, i in self.items if t > now]
        return ready


class Server:
    def __init__(self, args):
        self.args = args
        self.mode = args.stream_mode
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        # A loaded machine can leave this loop unscheduled for tens of milliseconds; the kernel
        # then holds what arrives (up to its own limit) instead of dropping it, so the capture
        # and the emulated link see every datagram the client sent.
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        self.sock.bind((args.bind, args.port))
        self.port = self.sock.getsockname()[1]
        self.client = None
        self.capture = Capture(args.capture)
        self.stopping = False
        self.reliable = Reliable()
        self.random = random.Random(args.seed)
        self.dropped = 0
        self.stops_dropped = 0
        self.pending = []  # (send time, packet)
        self.gst = None
        self.gst_audio = None
        self.relay = None
        self.gst_rtp = self.gst_rtcp = None
        self.gst_audio_port = None
        self.gst_audio_rtcp = None  # with --gst-synced: the audio session's RTCP port
        self.audio_ssrc = None
        self.uplink = self.downlink = None
        self.video_ssrc = 0
        self.video_highest_sn = None
        self.nack_flood_sent = 0
        self.malformed = 0
        self.next_nack_flood = None
        self.feedback = None
        if args.twcc_ext_id and args.twcc_feedback_ms > 0:
            self.feedback = TransportFeedback(args.twcc_feedback_ms)
        self.next_notify = None
        self.notify_id = 0x4000
        if args.link_kbps > 0 or args.link_delay_ms > 0 or args.link_loss > 0:
            self.uplink = Link(args.link_kbps, args.link_delay_ms, args.link_loss,
                               args.link_queue_ms, args.seed)
            self.downlink = Link(0, args.link_delay_ms, 0, 0, args.seed + 1)
        if args.gst_synced:
            self.start_gst_synced(args.gst_video or "H264")
        else:
            if args.gst_video:
                self.start_gst(args.gst_video)
            if args.audio_out:
                self.start_gst_audio()

    # --- GStreamer receiver -------------------------------------------------------------------
    def start_gst(self, codec):
        self.relay = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.relay.bind(("127.0.0.1", 0))
        probes = []
        for _ in range(2):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind(("127.0.0.1", 0))
            probes.append(s)
        self.gst_rtp, self.gst_rtcp = (s.getsockname()[1] for s in probes)
        for s in probes:
            s.close()
        depay = {"H264": "rtph264depay ! avdec_h264",
                 "H265": "rtph265depay ! avdec_h265"}[codec]
        sink = "fakesink sync=false"
        if self.args.gst_out:
            depay = {"H264": "rtph264depay ! video/x-h264,stream-format=byte-stream",
                     "H265": "rtph265depay ! video/x-h265,stream-format=byte-stream"}[codec]
            sink = "filesink location=%s" % shlex.quote(self.args.gst_out)
        elif self.args.gst_decoded:
            # One decoder thread: frame threads would hold each picture back by their number.
            depay = ({"H264": "rtph264depay ! avdec_h264 max-threads=1",
                      "H265": "rtph265depay ! avdec_h265 max-threads=1"}[codec] +
                     " ! videoconvert ! video/x-raw,format=GRAY8")
            sink = ("filesink location=%s buffer-mode=2 sync=false"
                    % shlex.quote(self.args.gst_decoded))
        caps = self.video_caps(codec)
        if self.args.key_frame_on_loss:
            # As a media server does for its viewers: a packet the jitter buffer gives up on asks
            # the publisher for a key frame (PLI) instead of decoding on from a broken picture.
            caps += ",rtcp-fb-nack-pli=(boolean)true"
            depay = depay.replace("rtph264depay", "rtph264depay request-keyframe=true").replace(
                "rtph265depay", "rtph265depay request-keyframe=true")
        options = " do-lost=true" if self.args.key_frame_on_loss else ""
        if self.args.gst_latency_ms > 0:
            options += " latency=%d" % self.args.gst_latency_ms
        pipeline = (
            "rtpbin name=rtpbin do-retransmission=true rtp-profile=avpf%s "
            "udpsrc address=127.0.0.1 port=%d caps=\"%s\" ! rtpbin.recv_rtp_sink_0 "
            "rtpbin. ! %s ! %s "
            "udpsrc address=127.0.0.1 port=%d ! rtpbin.recv_rtcp_sink_0 "
            "rtpbin.send_rtcp_src_0 ! udpsink host=127.0.0.1 port=%d sync=false async=false"
            % (options, self.gst_rtp, caps, depay, sink, self.gst_rtcp,
               self.relay.getsockname()[1]))
        log = open(self.args.gst_log, "w") if self.args.gst_log else subprocess.DEVNULL
        self.gst = subprocess.Popen(["gst-launch-1.0", "-q", "-e"] + shlex.split(pipeline),
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                    preexec_fn=_die_with_parent)

    def video_caps(self, codec):
        caps = ("application/x-rtp,media=video,clock-rate=90000,encoding-name=%s,payload=%d"
                % (codec, self.args.payload_type))
        if self.args.twcc_ext_id and self.feedback is None:
            # GStreamer answers the transport-wide sequence numbers with feedback only when the
            # caps name their header extension.
            caps += (",extmap-%d=http://www.ietf.org/id/"
                     "draft-holmer-rmcat-transport-wide-cc-extensions-01" % self.args.twcc_ext_id)
        return caps

    def audio_caps(self):
        index = {96000: 0, 88200: 1, 64000: 2, 48000: 3, 44100: 4, 32000: 5, 24000: 6,
                 22050: 7, 16000: 8, 12000: 9, 11025: 10, 8000: 11}[self.args.audio_rate]
        config = (2 << 11) | (index << 7) | (self.args.audio_channels << 3)
        return ("application/x-rtp,media=audio,clock-rate=%d,encoding-name=MPEG4-GENERIC,"
                "config=(string)%04x,mode=(string)AAC-hbr,sizelength=(string)13,"
                "indexlength=(string)3,indexdeltalength=(string)3,streamtype=(string)5,"
                "payload=%d" % (self.args.audio_rate, config, self.args.audio_pt))

    def start_gst_synced(self, codec):
        self.relay = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.relay.bind(("127.0.0.1", 0))
        probes = []
        for _ in range(4):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind(("127.0.0.1", 0))
            probes.append(s)
        (self.gst_rtp, self.gst_rtcp, self.gst_audio_port,
         self.gst_audio_rtcp) = (s.getsockname()[1] for s in probes)
        for s in probes:
            s.close()
        # The depayloaders give the muxer what it takes (length-prefixed units with their
        # parameter sets in the caps) without a parser of the plugins the tests do not install;
        # the size the muxer also wants is a placeholder, a decoder reads the stream's own.
        depay = {"H264": "rtph264depay ! video/x-h264,stream-format=avc,alignment=au",
                 "H265": "rtph265depay ! video/x-h265,stream-format=hvc1,alignment=au"}[codec]
        depay += " ! capssetter caps=\"video/x-%s,width=(int)16,height=(int)16\"" % (
            codec.lower())
        relay = self.relay.getsockname()[1]
        # buffer-mode=synced: each stream leaves its jitter buffer on its own RTP clock from the
        # first packet on, and rtpbin places the streams on one another through their sender
        # reports alone. Its default (slave) also follows the packets' arrival times, so how
        # the send path's delays vary (several ms within a push, more on a loaded machine) moves
        # the streams apart by what no report says.
        pipeline = (
            "rtpbin name=rtpbin do-retransmission=true rtp-profile=avpf latency=400 "
            "buffer-mode=synced "
            "matroskamux name=mux ! filesink location=%s "
            "udpsrc address=127.0.0.1 port=%d caps=\"%s\" ! rtpbin.recv_rtp_sink_0 "
            "udpsrc address=127.0.0.1 port=%d ! rtpbin.recv_rtcp_sink_0 "
            "udpsrc address=127.0.0.1 port=%d caps=\"%s\" ! rtpbin.recv_rtp_sink_1 "
            "udpsrc address=127.0.0.1 port=%d ! rtpbin.recv_rtcp_sink_1 "
            "rtpbin. ! %s ! queue ! mux. "
            "rtpbin. ! rtpmp4gdepay ! aacparse ! queue ! mux. "
            "rtpbin.send_rtcp_src_0 ! udpsink host=127.0.0.1 port=%d sync=false async=false "
            "rtpbin.send_rtcp_src_1 ! udpsink host=127.0.0.1 port=%d sync=false async=false"
            % (shlex.quote(self.args.gst_synced), self.gst_rtp, self.video_caps(codec),
               self.gst_rtcp, self.gst_audio_port, self.audio_caps(), self.gst_audio_rtcp,
               depay, relay, relay))
        log = open(self.args.gst_log, "w") if self.args.gst_log else subprocess.DEVNULL
        self.gst = subprocess.Popen(["gst-launch-1.0", "-q", "-e"] + shlex.split(pipeline),
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                    preexec_fn=_die_with_parent)

    def start_gst_audio(self):
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        probe.bind(("127.0.0.1", 0))
        self.gst_audio_port = probe.getsockname()[1]
        probe.close()
        caps = self.audio_caps()
        pipeline = ("udpsrc address=127.0.0.1 port=%d caps=\"%s\" ! rtpjitterbuffer latency=500 ! "
                    "rtpmp4gdepay ! aacparse ! audio/mpeg,stream-format=adts ! "
                    "filesink location=%s" % (self.gst_audio_port, caps,
                                              shlex.quote(self.args.audio_out)))
        log = open(self.args.gst_log + ".audio", "w") if self.args.gst_log else subprocess.DEVNULL
        self.gst_audio = subprocess.Popen(["gst-launch-1.0", "-q", "-e"] + shlex.split(pipeline),
                                          stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                          preexec_fn=_die_with_parent)

    def forward_audio(self, data):
        """Repackages one raw-AAC RTP packet as RFC 3640 for the audio receiver."""
        csrcs = data[0] & 0x0F
        at = 12 + 4 * csrcs
        if data[0] & 0x10:
            if len(data) < at + 4:
                return
            at += 4 + 4 * struct.unpack_from(">H", data, at + 2)[0]
        end = len(data) - (data[-1] if data[0] & 0x20 else 0)
        payload = data[at:end]
        if len(payload) <= 2:
            return  # padding, or the AudioSpecificConfig
        # Each packet carries one whole access unit, which RFC 3640 marks with the marker bit.
        header = bytes([0x80, 0x80 | (data[1] & 0x7F)]) + data[2:12]
        au = struct.pack(">HH", 16, len(payload) << 3)
        self.sock.sendto(header + au + payload, ("127.0.0.1", self.gst_audio_port))

    def forward_media(self, data, arrival):
        rtcp = len(data) >= 2 and 192 <= data[1] <= 223
        if not rtcp and self.feedback is not None:
            sn = transport_sequence_number(data, self.args.twcc_ext_id)
            if sn is not None:
                self.feedback.on_packet(sn, arrival)
        if not rtcp and len(data) >= 12 and data[1] & 0x7F == self.args.payload_type:
            self.video_ssrc = struct.unpack_from(">I", data, 8)[0]
            sn = struct.unpack_from(">H", data, 2)[0]
            if self.video_highest_sn is None or newer(sn, self.video_highest_sn):
                self.video_highest_sn = sn
        if (not rtcp and self.gst_audio_port is not None and len(data) >= 12
                and data[1] & 0x7F == self.args.audio_pt):
            self.audio_ssrc = struct.unpack_from(">I", data, 8)[0]
            self.forward_audio(data)
            return
        if self.gst is None:
            return
        if (rtcp and self.gst_audio_rtcp is not None and len(data) >= 8
                and struct.unpack_from(">I", data, 4)[0] == self.audio_ssrc):
            self.sock.sendto(data, ("127.0.0.1", self.gst_audio_rtcp))
            return
        self.sock.sendto(data, ("127.0.0.1", self.gst_rtcp if rtcp else self.gst_rtp))

    def nack_flood(self, now):
        """The NACK packets of a flood due by `now`."""
        if self.args.nack_flood_per_second <= 0 or self.video_highest_sn is None:
            return []
        interval = 1.0 / self.args.nack_flood_per_second
        if self.next_nack_flood is None:
            self.next_nack_flood = now
        out = []
        while self.next_nack_flood <= now and len(out) < 64:
            self.next_nack_flood += interval
            first = (self.video_highest_sn - self.args.nack_flood_numbers // 2) & 0xFFFF
            items = b""
            for pid in range(first, first + self.args.nack_flood_numbers, 17):
                items += struct.pack(">HH", pid & 0xFFFF, 0xFFFF)
            out.append(struct.pack(">BBHII", 0x81, 205, 2 + len(items) // 4, SERVER_SSRC,
                                   self.video_ssrc) + items)
        if self.next_nack_flood < now - 1.0:
            self.next_nack_flood = now  # a stalled loop does not burst a second's worth later
        self.nack_flood_sent += len(out)
        return out

    # --- Signalling ---------------------------------------------------------------------------
    def send(self, packet):
        if self.client is None:
            return
        if self.downlink is not None:
            self.downlink.put(time.monotonic(), len(packet), (packet, self.client))
            return
        self.capture.write(self.port, self.client[1], packet)
        self.sock.sendto(packet, self.client)

    def queue(self, packet):
        copies = 2 if self.args.duplicate else 1
        for _ in range(copies):
            self.pending.append((time.monotonic() + self.args.delay_ms / 1000.0, packet))
        if self.args.reorder and len(self.pending) >= 2 and len(self.pending) % 2 == 0:
            self.pending[-1], self.pending[-2] = self.pending[-2], self.pending[-1]

    def answer(self, command, kind, msg_id, elements):
        version = 3 if self.mode == 0 else 2
        plain = app_packet(command, struct.pack(">BBH", version, kind, msg_id) + elements)
        self.queue(self.reliable.wrap(plain) if self.mode == 0 else plain)

    # --- Server notifications ---------------------------------------------------------------
    def notify_stream(self, status_code=0):
        v = NOTIFY_VALUES
        return (tlv(1, v["msid"]) + tlv(3, struct.pack(">I", self.video_ssrc)) +
                tlv(4, struct.pack(">H", v["alloc_bw"])) +
                tlv(5, struct.pack(">H", v["actual_bw"])) +
                tlv(6, struct.pack(">B", status_code)) + tlv(11, struct.pack(">B", v["fps"])) +
                tlv(13, struct.pack(">B", v["begin_real_sn"])) +
                tlv(14, struct.pack(">H", v["end_real_sn"])) +
                tlv(15, struct.pack(">H", v["recv_real_sn_cnt"])))

    def notifications(self):
        """(kind, element list) of one round of notifications."""
        v = NOTIFY_VALUES
        upstream = (tlv(1, struct.pack(">H", v["rtt_ms"])) +
                    tlv(2, struct.pack(">B", v["loss_rate"])) +
                    tlv(3, struct.pack(">H", v["audio_bw_kbps"])) +
                    tlv(4, struct.pack(">H", v["video_bw_small_kbps"])) +
                    tlv(5, struct.pack(">H", v["video_bw_large_kbps"])) +
                    tlv(6, struct.pack(">H", v["video_bw_super_kbps"])) +
                    tlv(7, struct.pack(">H", v["video_bw_screen_kbps"])) +
                    tlv(8, v["consumer_id"]) + tlv(9, struct.pack(">B", v["up_msg_code"])) +
                    tlv(10, self.notify_stream()))
        downstream = (tlv(1, struct.pack(">B", v["down_msg_code"])) + tlv(2, v["url"]) +
                      tlv(3, struct.pack(">H", v["pub_rtt"])) +
                      tlv(4, struct.pack(">B", v["pub_loss_rate"])) +
                      tlv(5, struct.pack(">H", v["pub_total_bw"])) +
                      tlv(6, self.notify_stream()) +
                      tlv(7, struct.pack(">H", v["sub_rtt"])) +
                      tlv(8, struct.pack(">B", v["sub_loss_rate"])) +
                      tlv(9, self.notify_stream(v["sub_status_code"])) +
                      tlv(10, struct.pack(">H", v["sub_total_bw"])))
        codec = (tlv(1, v["msid"]) + tlv(2, struct.pack(">B", v["codec_kind"])) +
                 tlv(3, struct.pack(">B", v["codec_max_qp"])))
        return [(2, upstream), (7, downstream), (3, codec), (4, tlv(1, v["msid"]))]

    def send_notifications(self):
        for kind, content in self.notifications():
            self.notify_id = (self.notify_id + 1) & 0xFFFF
            body = (tlv(19, struct.pack(">B", kind)) + tlv(20, b"\x01") + tlv(21, content))
            print("SENT NOTI kind=%d msgid=%d" % (kind, self.notify_id), flush=True)
            self.answer(11, REQUEST, self.notify_id, body)

    def on_message(self, packet):
        command, kind = packet[0] & 0x1F, packet[13] & 0x0F
        msg_id = struct.unpack_from(">H", packet, 14)[0]
        elements = dict(tlvs(packet[16:]))
        print("RECV %s kind=%d msgid=%d" % (NAMES.get(command, b"?").rstrip(b"\0").decode(),
                                            kind, msg_id), flush=True)
        if kind != REQUEST or self.args.silent:
            return
        code = struct.pack(">H", 200)
        if command in (1, 2):
            if self.args.trace_id:
                self.answer(command, TEMP, msg_id, tlv(6, self.args.trace_id.encode()))
            result = self.args.stream_code
            cookie = b""
            if result == 601 and elements.get(6):
                result = 200  # the retry carries the cookie
            elif result == 601:
                cookie = b"fake-cookie"
            description = (granting_description(elements) if self.args.twcc_ext_id
                           else elements.get(4, b""))
            tracks = read_description(elements.get(4, b""))
            for kind in ("audio", "video"):
                for t in tracks[kind]:
                    print("DESC %s ssrc=%d pt=%d codec=%d msid=%s active=%d" % (
                        kind, t["ssrc"], t["pt"], t["codec"], t["msid"].decode("latin-1"),
                        t["active"]), flush=True)
            if self.args.own_description:
                offered = (dict(tlvs(dict(tlvs(elements.get(23, b""))).get(7, b""))).get(2, b"")
                           if self.args.twcc_ext_id else b"")
                description = own_description(tracks, offered)
            self.answer(command, FINAL, msg_id, tlv(4, description) +
                        tlv(1, struct.pack(">H", result)) + tlv(6, cookie))
            if command == 1 and result == 200 and self.args.notify_every_ms > 0:
                self.next_notify = time.monotonic() + self.args.notify_every_ms / 1000.0
        elif command in (3, 4):
            self.answer(command, FINAL, msg_id, tlv(1, code) + tlv(4, elements.get(4, b"")))
        elif command in (0, 5, 6, 7, 10, 11, 14):
            self.answer(command, FINAL, msg_id, tlv(1, code))

    def on_datagram(self, data, address, arrival=None):
        if address != self.client:
            # A client that reconnects comes from a new socket and starts its reliable layer
            # anew: so does the server.
            self.reliable = Reliable()
        self.client = address
        self.capture.write(address[1], self.port, data)
        if len(data) >= 2 and 192 <= data[1] <= 223:
            problem = rtcp_problem(data, self.mode)
            if problem:
                # The test that started the server fails on this line.
                print("MALFORMED %s: %s" % (problem, data[:48].hex()), flush=True)
                self.malformed += 1
                return
        if self.dropped < self.args.drop_first or self.random.random() < self.args.drop_rate:
            self.dropped += 1
            return
        if (len(data) >= 12 and data[1] == APP and data[0] & 0x1F == STOP_SUBTYPE
                and self.stops_dropped < self.args.drop_first_stops):
            self.stops_dropped += 1
            print("DROPPED STOP", flush=True)
            return
        if len(data) < 12 or data[1] != APP:
            self.forward_media(data, time.monotonic() if arrival is None else arrival)
            return
        if self.args.silent:
            return
        if data[0] & 0x1F == ACK_SUBTYPE:
            for packet in self.reliable.on_ack(data):
                self.send(packet)
            return
        if len(data) < 16:
            return
        if self.mode == 0 and data[12] != 2 and len(data) >= 20:
            messages, ack = self.reliable.receive(data)
            if ack is not None:
                self.send(ack)
            for message in messages:
                self.on_message(message)
        else:
            self.on_message(data)

    def wait_receivers(self, timeout=20.0):
        """Waits until each GStreamer receiver has bound its port: datagrams sent earlier would
        be lost, and a stream without its first key frame cannot be decoded."""
        ports = {p for p in (self.gst_rtp, self.gst_audio_port) if p is not None}
        end = time.monotonic() + timeout
        while ports and time.monotonic() < end and not self.stopping:
            # Read from the kernel's socket table: probing with a bind could take the port from
            # the receiver at the moment it binds.
            bound = set()
            with open("/proc/net/udp") as table:
                for line in table.readlines()[1:]:
                    local = line.split()[1]
                    bound.add(int(local.split(":")[1], 16))
            ports -= bound
            if ports:
                time.sleep(0.02)

    def run(self):
        self.wait_receivers()
        print("PORT %d" % self.port, flush=True)
        if self.gst_rtp is not None:
            print("GST %d %d" % (self.gst_rtp, self.gst_rtcp), flush=True)
        end = time.monotonic() + self.args.run_seconds
        sockets = [self.sock] + ([self.relay] if self.relay else [])
        while time.monotonic() < end and not self.stopping:
            readable, _, _ = select.select(sockets, [], [], 0.001 if self.uplink else 0.005)
            for s in readable:
                data, address = s.recvfrom(65536)
                if s is self.sock and self.uplink is not None:
                    self.uplink.put(time.monotonic(), len(data) + 28, (data, address))
                elif s is self.sock:
                    self.on_datagram(data, address)
                elif self.client is not None:
                    self.send(data)  # GStreamer's RTCP, relayed to the client
            now = time.monotonic()
            if self.uplink is not None:
                for arrival, (data, address) in self.uplink.due(now):
                    self.on_datagram(data, address, arrival)
                for _, (packet, client) in self.downlink.due(now):
                    self.capture.write(self.port, client[1], packet)
                    self.sock.sendto(packet, client)
            if self.feedback is not None and self.client is not None:
                for packet in self.feedback.build(now, SERVER_SSRC, self.video_ssrc):
                    self.send(packet)
            if self.client is not None:
                for packet in self.nack_flood(now):
                    self.send(packet)
            if self.next_notify is not None and now >= self.next_notify:
                self.next_notify = now + self.args.notify_every_ms / 1000.0
                self.send_notifications()
            ready = [p for p in self.pending if p[0] <= now]
            self.pending = [p for p in self.pending if p[0] > now]
            for _, packet in ready:
                self.send(packet)
            if not self.args.silent:
                for packet in self.reliable.due():
                    self.send(packet)
        self.drain()
        if self.args.nack_flood_per_second > 0:
            print("NACK FLOOD %d" % self.nack_flood_sent, flush=True)
        self.stop()

    def drain(self):
        # What the client sent before it stopped may still wait in the socket when the stop
        # comes: it is taken in (and captured) before the server ends, within a bound.
        if self.uplink is not None:
            return
        until = time.monotonic() + 0.5
        while time.monotonic() < until:
            readable, _, _ = select.select([self.sock], [], [], 0)
            if not readable:
                return
            data, address = self.sock.recvfrom(65536)
            self.on_datagram(data, address)

    def stop(self):
        # gst-launch ignores SIGTERM; a receiver that writes a file gets an interrupt, which makes
        # it send end-of-stream (-e) and close the file, the others are killed.
        graceful_video = bool(self.args.gst_out or self.args.gst_synced)
        for gst, graceful in ((self.gst, graceful_video), (self.gst_audio, True)):
            if gst is None or gst.poll() is not None:
                continue
            if graceful:
                gst.send_signal(signal.SIGINT)
                try:
                    gst.wait(timeout=5)
                    continue
                except subprocess.TimeoutExpired:
                    pass
            gst.kill()
            gst.wait()


def _die_with_parent():
    # The receiver must not outlive a server that was killed without a chance to stop it.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--bind", default="127.0.0.1", help="address of the client's port")
    parser.add_argument("--stream-mode", type=int, default=0)
    parser.add_argument("--stream-code", type=int, default=200, help="answer code of PUB/SUB")
    parser.add_argument("--trace-id", default="", help="send a temporary answer with this id")
    parser.add_argument("--drop-first", type=int, default=0)
    parser.add_argument("--drop-first-stops", type=int, default=0,
                        help="lose the first N STOP datagrams, as the wire would")
    parser.add_argument("--drop-rate", type=float, default=0.0)
    parser.add_argument("--delay-ms", type=int, default=0)
    parser.add_argument("--duplicate", action="store_true")
    parser.add_argument("--reorder", action="store_true")
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--capture", default="")
    parser.add_argument("--gst-video", choices=["H264", "H265"], default=None)
    parser.add_argument("--payload-type", type=int, default=96)
    parser.add_argument("--gst-log", default="")
    parser.add_argument("--twcc-ext-id", type=int, default=0,
                        help="id of the transport-wide sequence number extension: GStreamer "
                             "then sends transport-wide feedback (0: none)")
    parser.add_argument("--twcc-feedback-ms", type=float, default=0,
                        help="with --twcc-ext-id: the server sends the transport-wide feedback, "
                             "every this many ms (0: GStreamer with its RTCP)")
    parser.add_argument("--key-frame-on-loss", action="store_true",
                        help="GStreamer asks for a key frame (PLI) when it gives a packet up")
    parser.add_argument("--gst-latency-ms", type=int, default=0,
                        help="the video receiver's jitter-buffer latency (rtpbin's latency, ms; "
                             "0: rtpbin's default, 200 ms)")
    parser.add_argument("--gst-out", default="")
    parser.add_argument("--gst-decoded", default="",
                        help="decode the video and write each picture, as it is decoded, to "
                             "this file (a FIFO) as raw 8-bit luma (not with --gst-out)")
    parser.add_argument("--audio-out", default="")
    parser.add_argument("--gst-synced", default="",
                        help="one rtpbin for video and audio, synchronised on their sender "
                             "reports, into this Matroska file")
    parser.add_argument("--audio-pt", type=int, default=97)
    parser.add_argument("--audio-rate", type=int, default=44100)
    parser.add_argument("--audio-channels", type=int, default=2)
    parser.add_argument("--link-kbps", type=float, default=0)
    parser.add_argument("--link-delay-ms", type=float, default=0)
    parser.add_argument("--link-loss", type=float, default=0)
    parser.add_argument("--link-queue-ms", type=float, default=300)
    parser.add_argument("--notify-every-ms", type=float, default=0)
    parser.add_argument("--own-description", action="store_true",
                        help="answer PUB/SUB with a description the server writes itself")
    parser.add_argument("--nack-flood-per-second", type=float, default=0)
    parser.add_argument("--nack-flood-numbers", type=int, default=1088)
    parser.add_argument("--run-seconds", type=float, default=120.0)
    args = parser.parse_args()
    server = Server(args)
    # The loop notices the request within its select time-out, drains and stops.
    signal.signal(signal.SIGTERM, lambda *_: setattr(server, "stopping", True))
    server.run()


if __name__ == "__main__":
    main()
