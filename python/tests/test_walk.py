"""Walking recordings through the binding, checked against the velmar tool on the same files."""
from __future__ import annotations

from datetime import datetime, timedelta, timezone

import pytest

import velmar
from conftest import SAMPLE, build_recording, ext_block, text_item, tool_records

TYPE_NAMES = {velmar.FrameType.KEY: "key", velmar.FrameType.OTHER: "non-key", velmar.FrameType.NONE: "none"}


def assert_matches_tool(path, expected):
    with velmar.open(path) as rec:
        records = list(rec.records())
    assert len(records) == len(expected)
    for record, row in zip(records, expected):
        assert (record.frame, record.index) == (row["frame"], row["record"])
        header = record.header
        assert f"{header.dwTimeSec}.{header.wTimeMs:03d}" == row["time"]
        assert (header.dwHeaderSize, header.wExtSize, header.dwDataSize) == (
            row["header_size"], row["extension_size"], row["payload_size"])
        assert len(record.payload) == row["payload_size"]
        assert TYPE_NAMES[record.frame_type] == row["type"]
        assert record.resolution == (row["width"], row["height"])
        # The tool's JSON shows bytes that are not UTF-8 as U+FFFD.
        assert [t if isinstance(t, str) else t.decode("utf-8", "replace") for t in record.texts] == row["texts"]
        assert record.time.strftime("%Y-%m-%dT%H:%M:%S.") + f"{record.time.microsecond // 1000:03d}Z" == row["iso_time"]
    return records


def test_sample_walk_matches_the_tool(tool):
    records = assert_matches_tool(SAMPLE, tool_records(tool, SAMPLE))
    assert records[0].time == datetime(2024, 3, 1, 8, 0, tzinfo=timezone.utc)
    assert records[-1].time == datetime(2024, 3, 1, 8, 0, 9, 960000, tzinfo=timezone.utc)
    assert records[25].texts == ["2024-03-01 08:00:01"]
    assert sum(r.frame_type == velmar.FrameType.KEY for r in records) == 5


def test_made_recordings_match_the_tool(tool, made):
    for path in made.values():
        records = assert_matches_tool(path, tool_records(tool, path))
        first = records[0]
        assert first.time == datetime(2020, 2, 29, 23, 59, 58, 500000, tzinfo=timezone.utc)
        # The time text, then the fixed texts; bytes stay bytes where they are not UTF-8.
        assert first.texts == ["2020-02-29 23:59:58", "CAM 1", b"\xff\xferaw"]
        assert records[1].time - first.time == timedelta(milliseconds=33)


def test_frames_and_ranges():
    with velmar.open(SAMPLE) as rec:
        assert len(rec) == 250
        assert rec.time_range == (1709280000, 1709280009)
        assert rec.format_block == b""
        numbers = [frame.index for frame in rec.frames(10, 13)]
        assert numbers == [10, 11, 12]
        assert [f.index for f in rec.frames(-2)] == [248, 249]
        assert list(rec.frames(5, 5)) == []
        frame = rec.frame(3)
        assert len(frame.records) == 1 and frame.size == 64 + frame.records[0].header.wExtSize + len(
            frame.records[0].payload)
        # Without classification the parser is left alone.
        plain = next(rec.records(0, 1, classify=False))
        assert plain.frame_type is None and plain.resolution is None and len(plain.payload) == 3512


def test_several_records_per_frame(made):
    with velmar.open(made["hd720_main_slices_hrd_aud"]) as rec:
        frames = list(rec.frames())
    assert all(len(f.records) == 3 for f in frames[:-1])
    assert [r.index for r in frames[0].records] == [0, 1, 2]


def test_format_block_larger_than_the_first_buffer(tmp_path):
    block = bytes(range(256)) + b"tail" * 20
    path = tmp_path / "format.vds"
    path.write_bytes(build_recording([b"\x00\x00\x00\x01\x09\x10"], format_block=block))
    with velmar.open(path) as rec:
        assert rec.format_block == block
        (record,) = rec.frame(0).records
        assert record.payload == b"\x00\x00\x00\x01\x09\x10" and record.frame_type == velmar.FrameType.NONE
        assert record.texts == [] and record.time == datetime(1970, 1, 1, tzinfo=timezone.utc) + timedelta(seconds=-5)


def test_texts_of_odd_extension_areas_agree_with_the_analysis(tmp_path):
    text_block = lambda *items: ext_block(1, bytes([len(items)]) + b"".join(items))  # noqa: E731
    cases = [
        ("blocks of other types are skipped", text_block(text_item(b"ONE"), text_item(b"")) + ext_block(7, b"xyz")
         + text_block(text_item(b"TWO")), ["ONE", "", "TWO"]),
        ("text size 0 still takes its zero byte", text_block(text_item(b"", 0), text_item(b"Z")), ["", "Z"]),
        ("text size beyond the text", text_block(text_item(b"AB", 10) + bytes(7), text_item(b"CD")), ["AB", "CD"]),
        ("more items claimed than present", ext_block(1, b"\x03" + text_item(b"AB")), ["AB"]),
        ("text cut by the end of the area", text_block(text_item(b"HELLO"))[:-3], ["HEL"]),
        ("block header cut", text_block(text_item(b"A")) + b"\x01\0\0", ["A"]),
        ("not UTF-8", text_block(text_item(b"\xc3\x28"), text_item("größe".encode())), [b"\xc3\x28", "größe"]),
    ]
    path = tmp_path / "texts.vds"
    path.write_bytes(build_recording([b"\x00\x00\x01\x09"] * len(cases), areas=[area for _, area, _ in cases]))
    with velmar.open(path) as rec:
        records = list(rec.records())
    info = velmar.analyse(path)
    for (case, _, expected), record, joined in zip(cases, records, info.record_texts):
        assert record.texts == expected, case
        as_bytes = b"".join(t if isinstance(t, bytes) else t.encode() for t in expected)
        assert (joined if isinstance(joined, bytes) else joined.encode()) == as_bytes, case
