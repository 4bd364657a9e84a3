#!/usr/bin/env python3
"""Writes a recording whose frame records carry extension areas of 65,535 bytes of 0x01.

Read as text blocks, such an area holds about 248 one-item blocks whose texts all run to the
area's end, so texts read without a bound would join to about 8 MB per record. Used to measure
memory and output of the readers of texts (velmar frames, velmar info, the analysis).

usage: MakeOverlappingTexts.py OUTPUT [RECORDS]   (10 records: about 656 KB)
"""
import struct
import sys

MAGIC = 0x5134544B
VERSION_2 = 0x00020000
EXT_SIZE = 65534  # the area is wExtSize + 1 bytes from the header's last byte
PAYLOAD = bytes([0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00])


def record(sec):
    header = bytearray(64)
    struct.pack_into("<I", header, 0, 64)
    struct.pack_into("<i", header, 8, sec)
    struct.pack_into("<I", header, 28, len(PAYLOAD))
    struct.pack_into("<H", header, 61, EXT_SIZE)
    return bytes(header[:63]) + b"\x01" * (EXT_SIZE + 1) + PAYLOAD


def main():
    path = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    table_end = 196 + 84
    body = bytearray()
    index = bytearray()
    for f in range(count):
        rec = record(1000 + f)
        index += struct.pack("<III", 0, len(rec), table_end + len(body))
        body += rec
    header = bytearray(196)
    struct.pack_into("<9I", header, 0, MAGIC, count, count, VERSION_2, 1, 25, 1, 0, 0)
    stream = bytearray(84)
    struct.pack_into("<I", stream, 0, 0x34363248)  # "H264"
    with open(path, "wb") as out:
        out.write(header + stream + body + index)


if __name__ == "__main__":
    main()
