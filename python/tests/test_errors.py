"""Bad paths, damaged files, wrong types and closed recordings: errors, never crashes."""
from __future__ import annotations

import struct

import pytest

import velmar
from conftest import SAMPLE, frame_offset


def set_u32(at: int, value: int):
    return lambda data: struct.pack_into("<I", data, at, value)


def test_paths_that_are_no_recording(tmp_path, damaged):
    empty = tmp_path / "empty.vds"
    empty.write_bytes(b"")
    cases = {
        "missing": tmp_path / "missing.vds",
        "folder": tmp_path,
        "empty": empty,
        "bad magic": damaged("magic.vds", set_u32(0, 0x12345678)),
        "bad version": damaged("version.vds", set_u32(12, 0x00030000)),
        "cut short": damaged("short.vds", lambda data: data.__delitem__(slice(1000, None))),
    }
    for case, path in cases.items():
        with pytest.raises(velmar.Fail) as caught:
            velmar.open(path)
        assert caught.value.code == -1 and caught.value.name == "KIVSDK_E_FAIL", case
        with pytest.raises(velmar.Error) as caught:
            velmar.analyse(path)
        assert caught.value.code < 0 and type(caught.value) is not velmar.Error, case


def test_damaged_records_raise_bad_record_at_their_frame(damaged):
    cases = {
        "header size 60": lambda data: struct.pack_into("<I", data, frame_offset(data, 3), 60),
        # Inside the frame's size, but running 50 bytes past its end: refused by the library.
        "payload past the frame": lambda data: struct.pack_into(
            "<I", data, frame_offset(data, 3) + 28, struct.unpack_from("<I", data, frame_offset(data, 3) + 28)[0] + 50),
        "payload larger than the file": lambda data: struct.pack_into("<I", data, frame_offset(data, 3) + 28,
                                                                      0xFFFFFFF0),
    }
    for case, mutate in cases.items():
        path = damaged("record.vds", mutate)
        with velmar.open(path) as rec:
            walked = []
            with pytest.raises(velmar.BadRecord) as caught:
                for frame in rec.frames():
                    walked.append(frame.index)
            assert walked == [0, 1, 2], case
            assert caught.value.code == -2 and "frame 3" in str(caught.value), case
            # The walk goes on past the damaged frame.
            assert rec.frame(4).records[0].frame == 4
        # The analysis counts the damaged record as one without a picture.
        info = velmar.analyse(path)
        assert info.record_count == 250 and info.record_types[3] == velmar.FrameType.NONE, case


def test_frames_beyond_the_index():
    with velmar.open(SAMPLE) as rec:
        with pytest.raises(velmar.InvalidArg):
            rec.frame(100000)
        with pytest.raises(velmar.BadReadArg):
            rec.frame(-1)


def test_wrong_types_raise_type_error():
    with velmar.open(SAMPLE) as rec:
        for call in (lambda: rec.frame(1.5), lambda: rec.frame("3"), lambda: next(rec.frames("a")),
                     lambda: next(rec.frames(0, 2.0)), lambda: rec.frame(None)):
            with pytest.raises(TypeError):
                call()
    for bad in (None, 42, 3.5, ["x"]):
        with pytest.raises(TypeError):
            velmar.open(bad)
        with pytest.raises(TypeError):
            velmar.analyse(bad)


def test_a_closed_recording_raises_on_use():
    rec = velmar.open(SAMPLE)
    walk = rec.records()
    first = next(walk)
    payload = first.payload
    rec.close()
    rec.close()  # a second close does nothing
    assert rec.closed
    # A walk in progress, and every query, raise; what was read stays readable.
    with pytest.raises(velmar.NoHandle):
        list(walk)
    for use in (lambda: len(rec), lambda: rec.time_range, lambda: rec.format_block, lambda: rec.frame(0),
                lambda: next(rec.frames())):
        with pytest.raises(velmar.NoHandle):
            use()
    assert payload == first.payload and len(payload) == 3512 and first.texts == ["2024-03-01 08:00:00"]


def test_context_manager_closes_and_errors_carry_their_codes():
    with velmar.open(SAMPLE) as rec:
        pass
    assert rec.closed
    assert {cls.code: cls.name for cls in (velmar.NoHandle, velmar.BadRecord, velmar.EndOfFrame, velmar.IOFailure)} == {
        -3: "KIVSDK_E_NOHANDLE", -2: "KIVSDK_E_BADRECORD", -14: "KIVSDK_E_ENDOFFRAME", -12: "KIVSDK_E_IO"}
    assert all(issubclass(cls, velmar.Error) for cls in (velmar.Fail, velmar.BadFile, velmar.BadIndex))
