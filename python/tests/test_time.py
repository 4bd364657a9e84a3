"""Frames as a sequence, columns, classification that carries the parser's state, and lookups
by time with the velmar tool's rules for gaps and for a clock that runs back."""
from __future__ import annotations

import array
import struct
from datetime import datetime, timedelta, timezone

import pytest

import velmar
from velmar import _recording
from conftest import SAMPLE, build_recording, frame_offset, tool_records

UTC = timezone.utc
AUD = b"\x00\x00\x00\x01\x09\x10"  # an access unit delimiter: a payload without a picture


def at_ms(ms: int) -> datetime:
    return datetime(1970, 1, 1, tzinfo=UTC) + timedelta(milliseconds=ms)


def test_frames_index_and_slice_like_a_sequence():
    with velmar.open(SAMPLE) as rec:
        walked = [frame.records[0].head for frame in rec.frames(classify=False)]
        assert rec[0].records[0].head == walked[0] and rec[-1].index == 249 and rec[-250].index == 0
        assert [f.index for f in rec[10:13]] == [10, 11, 12] and [f.index for f in rec[::100]] == [0, 100, 200]
        assert [f.index for f in rec[-2:]] == [248, 249] and rec[5:5] == [] and rec[300:] == []
        assert [f.records[0].head for f in rec[240:]] == walked[240:]
        for bad in (1.5, "3", None):
            with pytest.raises(TypeError):
                rec[bad]


def test_the_loaded_bytes_and_the_calls_give_the_same_records(made, damaged):
    """A frame is decoded from its loaded bytes where its records fill it; the walk through the
    calls, which decides every other frame, must agree with it everywhere."""
    def walk(path, tiling):
        with velmar.open(path) as rec:
            rec._tiling = tiling
            out = []
            for number in range(len(rec)):
                for read in (lambda: rec.frame(number).records, lambda: list(rec.records(number, number + 1))):
                    try:
                        out.append([(r.frame, r.index, r.head, r.payload, r.frame_type, r.resolution) for r in read()])
                    except velmar.Error as error:
                        out.append((type(error), str(error)))
            return out, rec_columns(path, tiling)

    def rec_columns(path, tiling):
        with velmar.open(path) as rec:
            rec._tiling = tiling
            return [list(column) for column in rec._columns(range(len(rec)), True, False)]

    def damage(data):
        struct.pack_into("<I", data, frame_offset(data, 3), 60)  # a header size the calls refuse
        grown = frame_offset(data, 7) + 28
        struct.pack_into("<I", data, grown, struct.unpack_from("<I", data, grown)[0] + 50)  # past the frame
        struct.pack_into("<H", data, frame_offset(data, 9) + 61, 0xFFFF)  # an area past the frame

    for path in (SAMPLE, *made.values(), damaged("damaged.vds", damage)):
        assert walk(path, True) == walk(path, False), path


def test_columns_hold_each_record_once_without_python_objects(made, monkeypatch):
    path = made["hd720_main_slices_hrd_aud"]
    with velmar.open(path) as rec:
        records = list(rec.records())
    monkeypatch.setattr(_recording, "_numpy", None)
    monkeypatch.setattr(_recording, "_numpy_tried", True)
    with velmar.open(path) as rec:
        stamps, sizes, types = rec.stamps(), rec.sizes(), rec.types()
        assert (stamps.typecode, sizes.typecode, types.typecode) == ("q", "I", "b")
        assert isinstance(stamps, array.array) and len(stamps) == len(records) > 3
        assert list(stamps) == [r.stamp_ms for r in records] and stamps[0] == 1583020798500
        assert list(sizes) == [len(r.payload) for r in records]
        assert list(types) == [r.frame_type for r in records]
        assert list(rec.stamps(1, 2)) == [r.stamp_ms for r in records if r.frame == 1]


def test_columns_are_numpy_arrays_where_numpy_is_installed(made):
    numpy = pytest.importorskip("numpy")
    path = made["sd360_baseline_slices"]
    with velmar.open(path) as rec:
        records = list(rec.records())
        stamps, sizes, types = rec.stamps(), rec.sizes(), rec.types()
    assert (stamps.dtype, sizes.dtype, types.dtype) == (numpy.int64, numpy.uint32, numpy.int8)
    assert stamps.tolist() == [r.stamp_ms for r in records] and sizes.sum() == sum(len(r.payload) for r in records)
    assert (types == velmar.FrameType.KEY).sum() == sum(r.frame_type == velmar.FrameType.KEY for r in records)


def test_classified_carries_the_parser_state(tool):
    expected = {row["frame"]: row["type"] for row in tool_records(tool, SAMPLE)}
    names = {velmar.FrameType.KEY: "key", velmar.FrameType.NONKEY: "non-key", velmar.FrameType.NONE: "none"}
    for start in (0, 1, 49, 50, 51, 120, 249):
        with velmar.open(SAMPLE) as fresh:
            if expected[start] == "non-key" and start % 50 > 2:
                # A fresh handle's parser has seen no parameter set: the picture is not usable yet.
                assert fresh.frame(start).records[0].frame_type == velmar.FrameType.NONE
        with velmar.open(SAMPLE) as fresh:
            frames = list(fresh.classified(start, start + 3))
        assert [f.index for f in frames] == list(range(start, min(start + 3, 250)))
        assert [names[f.records[0].frame_type] for f in frames] == [expected[f.index] for f in frames], start
    with velmar.open(SAMPLE) as rec:
        assert list(rec.classified(10, 10)) == [] and [f.index for f in rec.classified(-1)] == [249]


# Stamps in walking order, the moment asked for (ms), and the position found or the miss.
# The frame interval is 40 ms, the gap limit 200 ms.
MOMENTS = [
    ("even clock, a stamp", [0, 40, 80], 40, 1),
    ("even clock, between stamps", [0, 40, 80], 79, 1),
    ("the last record shows one interval", [0, 40, 80], 119, 2),
    ("after the last interval", [0, 40, 80], 120, "after the last record"),
    ("before the first", [1000, 1040], 999, "before the first record"),
    ("a step up to the limit is no gap", [0, 200, 240], 199, 0),
    ("in a gap", [0, 40, 1000, 1040], 500, "lies in a gap of the recording: no record from 1970-01-01 00:00:00.040 "
     "to 1970-01-01 00:00:01.000"),
    ("before a gap: one interval", [0, 40, 1000], 79, 1),
    ("the clock runs back: the first pass first", [0, 40, 80, 20, 60, 100], 50, 1),
    ("the clock runs back: the record before the jump shows one interval", [0, 40, 80, 20, 60], 110, 2),
    ("the clock runs back: only the second pass", [0, 40, 80, 400, 440, 130, 170], 140, 5),
    ("equal stamps: the later one shows", [0, 40, 40, 80], 40, 2),
    ("no records", [], 0, "the recording has no records"),
]


def test_find_moment():
    for case, stamps, moment, expected in MOMENTS:
        column = array.array("q", stamps)
        if isinstance(expected, int):
            assert velmar.find_moment(column, moment, 200, 40) == expected, case
        else:
            with pytest.raises(LookupError, match=expected):
                velmar.find_moment(column, moment, 200, 40)


def test_frame_interval_of_the_header_rate():
    assert [velmar.frame_interval_ms(*rate) for rate in ((25, 1), (30000, 1001), (0, 1), (1, 0), (4294967295, 1))] == [
        40, 33, 1000, 1000, 1]


def test_at_and_between_on_a_clock_with_a_gap_and_a_jump_back(tmp_path):
    base = 1_700_000_000_000
    stamps = [base + ms for ms in (0, 40, 80, 120, 2000, 2040, 1000, 1040, 1080)]
    path = tmp_path / "clock.vds"
    path.write_bytes(build_recording([AUD + bytes([n]) for n in range(len(stamps))], stamps=stamps))
    with velmar.open(path) as rec:
        assert rec.frame_interval_ms == 40
        assert rec.at(at_ms(base + 50)).frame == 1
        assert rec.at(at_ms(base + 50).replace(tzinfo=None)).frame == 1  # naive counts as UTC
        # The jump back: the moments of the second pass are found there.
        assert rec.at(at_ms(base + 1050)).frame == 7 and rec.at(at_ms(base + 2079)).frame == 5
        with pytest.raises(LookupError, match="lies in a gap"):
            rec.at(at_ms(base + 500))
        with pytest.raises(LookupError, match=str(path)):
            rec.at(at_ms(base - 1))
        # A larger gap limit bridges the gap: the record before it shows until the next.
        assert rec.at(at_ms(base + 500), max_gap=2.0).frame == 3
        assert rec.at(at_ms(base + 500), max_gap=timedelta(seconds=2)).frame == 3
        # Both ends included, in walking order, with the records of both passes of the clock.
        assert [r.frame for r in rec.between(at_ms(base + 40), at_ms(base + 1040))] == [1, 2, 3, 6, 7]
        assert [r.frame for r in rec.between(at_ms(base + 3000), at_ms(base + 4000))] == []
        assert rec.at(at_ms(base)).payload == AUD + b"\0"
        for bad in (base, "2024-01-01", None):
            with pytest.raises(TypeError):
                rec.at(bad)
            with pytest.raises(TypeError):
                rec.between(bad, at_ms(base))


def test_at_on_the_sample_matches_its_stamps():
    with velmar.open(SAMPLE) as rec:
        record = rec.at(datetime(2024, 3, 1, 8, 0, 4, 30000, tzinfo=UTC))
        assert (record.frame, record.time) == (100, datetime(2024, 3, 1, 8, 0, 4, tzinfo=UTC))
        assert record.frame_type == velmar.FrameType.KEY
        inside = list(rec.between(datetime(2024, 3, 1, 8, 0, 1, tzinfo=UTC), datetime(2024, 3, 1, 8, 0, 2, tzinfo=UTC)))
        assert [r.frame for r in inside] == list(range(25, 51))
        assert all(r.frame_type == velmar.FrameType.NONKEY for r in inside[:-1])
