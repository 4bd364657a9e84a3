"""Bad paths, damaged files, wrong types and closed recordings: errors, never crashes."""
from __future__ import annotations

import os
import struct
import warnings

import pytest

import velmar
from conftest import SAMPLE, frame_offset


def set_u32(at: int, value: int):
    return lambda data: struct.pack_into("<I", data, at, value)


def test_paths_that_cannot_be_read_raise_as_open_does(tmp_path):
    locked = tmp_path / "locked.vds"
    locked.write_bytes(SAMPLE.read_bytes())
    locked.chmod(0)
    cases = {"missing": (tmp_path / "missing.vds", FileNotFoundError), "folder": (tmp_path, IsADirectoryError)}
    if os.geteuid() != 0:  # root reads a file of mode 0
        cases["no permission"] = (locked, PermissionError)
    for case, (path, expected) in cases.items():
        for call in (velmar.open, velmar.analyse):
            with pytest.raises(expected) as caught:
                call(path)
            assert caught.value.filename == str(path), case


def test_files_that_are_no_recording_raise_fail_with_their_name(tmp_path, damaged):
    empty = tmp_path / "empty.vds"
    empty.write_bytes(b"")
    pipe = tmp_path / "pipe.vds"
    os.mkfifo(pipe)  # opened by the SDK, it would wait for a writer
    cases = {
        "a pipe": pipe,
        "empty": empty,
        "bad magic": damaged("magic.vds", set_u32(0, 0x12345678)),
        "bad version": damaged("version.vds", set_u32(12, 0x00030000)),
        "cut short": damaged("short.vds", lambda data: data.__delitem__(slice(1000, None))),
    }
    for case, path in cases.items():
        with pytest.raises(velmar.Fail) as caught:
            velmar.open(path)
        assert caught.value.code == -1 and caught.value.name == "KIVSDK_E_FAIL", case
        assert caught.value.filename == str(path) and not isinstance(caught.value, OSError), case
        with pytest.raises(velmar.Error) as caught:
            velmar.analyse(path)
        assert caught.value.code < 0 and type(caught.value) is not velmar.Error, case
        assert caught.value.filename == str(path), case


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


def test_frames_beyond_the_index_are_value_errors_with_the_file_name():
    with velmar.open(SAMPLE) as rec:
        calls = ((lambda: rec.frame(100000), velmar.InvalidArg), (lambda: rec.frame(-1), velmar.BadReadArg))
        for call, expected in calls:
            with pytest.raises(ValueError) as caught:
                call()
            assert type(caught.value) is expected and caught.value.filename == str(SAMPLE)
        # As a sequence: negative indexes count from the end; beyond either end is an IndexError.
        for index in (250, -251):
            with pytest.raises(IndexError):
                rec[index]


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
    # A walk in progress, and every query, raise ValueError as a closed file of io does (still
    # a NoHandle for code that caught that); what was read stays readable.
    with pytest.raises(ValueError):
        list(walk)
    for use in (lambda: len(rec), lambda: rec.time_range, lambda: rec.format_block, lambda: rec.frame(0),
                lambda: next(rec.frames()), lambda: rec[0], lambda: rec.stamps(), lambda: next(rec.classified(3)),
                lambda: rec.at(first.time)):
        with pytest.raises(velmar.Closed) as caught:
            use()
        assert isinstance(caught.value, ValueError) and isinstance(caught.value, velmar.NoHandle)
        assert caught.value.filename == str(SAMPLE) and "closed" in str(caught.value)
    assert payload == first.payload and len(payload) == 3512 and first.texts == ["2024-03-01 08:00:00"]


def test_context_manager_closes_and_errors_carry_their_codes():
    with velmar.open(SAMPLE) as rec:
        pass
    assert rec.closed
    assert {cls.code: cls.name for cls in (velmar.NoHandle, velmar.BadRecord, velmar.EndOfFrame, velmar.IOFailure)} == {
        -3: "KIVSDK_E_NOHANDLE", -2: "KIVSDK_E_BADRECORD", -14: "KIVSDK_E_ENDOFFRAME", -12: "KIVSDK_E_IO"}
    assert all(issubclass(cls, velmar.Error) for cls in (velmar.Fail, velmar.BadFile, velmar.BadIndex))


def test_errors_fit_the_builtin_hierarchy():
    failure = velmar.IOFailure("a read of the file failed", filename="rec.vds")
    assert isinstance(failure, OSError) and failure.filename == "rec.vds"
    # OSError's own wording would say "[Errno None] None: 'rec.vds'".
    assert str(failure) == "KIVSDK_E_IO (-12): a read of the file failed"
    assert issubclass(velmar.InvalidArg, ValueError) and issubclass(velmar.BadReadArg, ValueError)
    assert not issubclass(velmar.BadRecord, (ValueError, OSError)) and not issubclass(velmar.Fail, OSError)


def test_former_names_keep_working():
    assert velmar.FrameType.OTHER is velmar.FrameType.NONKEY and velmar.FrameType(1).name == "NONKEY"
    head = velmar.analyse(SAMPLE).record_headers[0]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert velmar.record_texts(head) == velmar.extension_texts(head) == ["2024-03-01 08:00:00"]
    assert [w.category for w in caught] == [DeprecationWarning]
