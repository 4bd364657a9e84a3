#!/usr/bin/env python3
"""Writes the recordings the recovery measurements run on (see measure.sh).

  damaged-index SIZE_MB PATH   a recording whose index names one small frame in every slot:
                               each entry from the second on breaks the order rule.
  hostile-rate RECORDS PATH    an intact recording of RECORDS one-record frames whose header
                               claims 4294967295/4294967294 frames per second.

The layout is written byte by byte, as the C++ test builder does: header (196 bytes), one
stream entry (84), the body, and the index (12 bytes an entry) at the end (layout 2).
"""
import struct
import sys

MAGIC = 0x5134544B
VERSION_2 = 0x00020000
H264 = 0x34363248


def record(sec, ms, payload):
    head = bytearray(64)
    struct.pack_into("<I", head, 0, 64)
    struct.pack_into("<i", head, 8, sec)
    struct.pack_into("<H", head, 16, ms)
    struct.pack_into("<I", head, 28, len(payload))
    return bytes(head) + payload


def header(frames, slots, rate_num, rate_den, start, end):
    head = bytearray(196)
    struct.pack_into("<9I", head, 0, MAGIC, frames, slots, VERSION_2, 1, rate_num, rate_den, start, end)
    stream = bytearray(84)
    struct.pack_into("<II", stream, 0, H264, 0)
    return bytes(head) + bytes(stream)


def write(path, frames, slots, rate, body, entries):
    with open(path, "wb") as out:
        out.write(header(frames, slots, rate[0], rate[1], 1000, 1000 + frames // 25))
        out.write(body)
        out.write(entries)


def damaged_index(size_mb, path):
    frame = record(1000, 0, b"\x00\x00\x00\x01\x65" + bytes(31))
    slots = (size_mb * 1000 * 1000 - 280 - len(frame)) // 12
    entry = struct.pack("<III", 0, len(frame), 280)
    write(path, slots, slots, (25, 1), frame, entry * slots)


def hostile_rate(count, path):
    body = bytearray()
    entries = bytearray()
    for n in range(count):
        rec = record(1000 + n // 25, (n % 25) * 40, b"\x00\x00\x00\x01\x41" + bytes([n & 0xFF]))
        entries += struct.pack("<III", 0, len(rec), 280 + len(body))
        body += rec
    write(path, count, count, (4294967295, 4294967294), bytes(body), bytes(entries))


if __name__ == "__main__":
    kind, amount, target = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    {"damaged-index": damaged_index, "hostile-rate": hostile_rate}[kind](amount, target)
