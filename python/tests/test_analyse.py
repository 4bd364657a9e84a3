"""velmar.analyse against the velmar tool and against a walk of the same recording."""
from __future__ import annotations

import dataclasses
import json

import pytest

import velmar
from conftest import SAMPLE, run_tool


def check_against_walk(path):
    info = velmar.analyse(path)
    with velmar.open(path) as rec:
        frames = list(rec.frames())
    records = [r for f in frames for r in f.records]
    assert info.frame_count == len(frames) and info.record_count == len(records)
    assert info.frame_record_counts == tuple(len(f.records) for f in frames)
    assert info.frame_data_sizes == tuple(f.size for f in frames)
    assert info.record_types == tuple(r.frame_type for r in records)
    assert info.record_resolutions == tuple(r.resolution for r in records)
    assert info.record_headers == tuple(r.head for r in records)
    assert info.record_texts == tuple("".join(r.texts) if all(isinstance(t, str) for t in r.texts)
                                      else b"".join(t if isinstance(t, bytes) else t.encode() for t in r.texts)
                                      for r in records)
    assert info.total_data_size == sum(len(r.payload) for r in records)
    assert info.total_ext_size == sum(r.header.wExtSize for r in records)
    return info


def test_sample_analysis_matches_the_tool_and_the_walk(tool):
    info = check_against_walk(SAMPLE)
    (report,) = json.loads(run_tool(tool, "info", "--json", SAMPLE))["files"]
    assert info.record_count == report["records"] == 250
    assert info.total_data_size == report["payload_bytes"]
    assert info.total_ext_size == report["extension_bytes"]
    assert info.pictures_per_second == report["pictures_per_second"]
    assert info.avg_pictures_per_frame == report["pictures_per_frame"]
    assert list(zip(info.picture_counts, info.picture_count_frames)) == [
        (row["pictures"], row["frames"]) for row in report["pictures_per_frame_distribution"]]
    assert info.record_types.count(velmar.FrameType.KEY) == report["key_pictures"]


def test_made_recordings_analysis(made):
    for path in made.values():
        info = check_against_walk(path)
        assert info.record_texts[0] == b"2020-02-29 23:59:58CAM 1\xff\xferaw"


def test_the_result_is_immutable():
    info = velmar.analyse(SAMPLE)
    with pytest.raises(dataclasses.FrozenInstanceError):
        info.record_count = 0  # type: ignore[misc]
    assert isinstance(info.frame_record_counts, tuple) and isinstance(info.record_headers, tuple)
