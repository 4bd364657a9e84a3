"""Fixtures for the binding's tests: the bundled sample, recordings made with the velmar tool,
and damaged copies. Under CTest, VELMAR_LIBRARY and VELMAR_TOOL name the build's library and
tool; tests that need the tool skip without it."""
from __future__ import annotations

import itertools
import json
import os
import shutil
import struct
import subprocess
import sys
from pathlib import Path
from typing import Any, Dict, List

import pytest

ROOT = Path(os.environ.get("VELMAR_SOURCE_DIR", Path(__file__).resolve().parents[2]))
sys.path.insert(0, str(ROOT / "python"))

SAMPLE = ROOT / "samples" / "sample.vds"
CLIPS = ROOT / "tests" / "fixtures" / "h264"


@pytest.fixture(scope="session")
def tool() -> Path:
    path = os.environ.get("VELMAR_TOOL") or shutil.which("velmar")
    if not path:
        pytest.skip("the velmar tool is not available (VELMAR_TOOL)")
    return Path(path)


_captured = itertools.count()


def run_tool(tool: Path, *args: Any) -> str:
    out = subprocess.run([str(tool), *map(os.fsencode, args)], check=True, capture_output=True).stdout
    # Under CTest every JSON document is kept for the check against docs/schema/.
    capture = os.environ.get("VELMAR_JSON_CAPTURE_DIR")
    if capture and "--json" in args and out:
        Path(capture, f"{args[0]}.python.{os.getpid()}.{next(_captured)}.json").write_bytes(out)
    return out.decode()


def tool_records(tool: Path, path: Path) -> List[Dict[str, Any]]:
    """What `velmar frames --json` reports for each record of path."""
    return json.loads(run_tool(tool, "frames", "--json", path))["records"]


@pytest.fixture(scope="session")
def made(tool: Path, tmp_path_factory: pytest.TempPathFactory) -> Dict[str, Path]:
    """Recordings made from the test clips: several records per frame, time texts and fixed
    texts (one of them not valid UTF-8)."""
    folder = tmp_path_factory.mktemp("made")
    recordings = {}
    for clip, per_frame in (("hd720_main_slices_hrd_aud", "3"), ("sd360_baseline_slices", "1")):
        out = folder / f"{clip}.vds"
        run_tool(tool, "create", CLIPS / f"{clip}.h264", "-o", out, "--fps", "30000/1001", "--records-per-frame",
                 per_frame, "--start-time", "2020-02-29 23:59:58.500", "--time-text", "--text", "CAM 1",
                 "--text", b"\xff\xferaw")
        recordings[clip] = out
    return recordings


def frame_offset(data: bytes, frame: int) -> int:
    """The file offset of a frame of stream 0 (layout 2: the index is the tail of the file)."""
    streams, slots = struct.unpack_from("<I", data, 16)[0], struct.unpack_from("<I", data, 8)[0]
    index = len(data) - streams * slots * 12
    return struct.unpack_from("<I", data, index + frame * 12 + 8)[0]


@pytest.fixture
def damaged(tmp_path: Path):
    """damaged(name, mutate): a copy of the sample changed by mutate(bytearray)."""
    def make(name: str, mutate) -> Path:
        data = bytearray(SAMPLE.read_bytes())
        mutate(data)
        path = tmp_path / name
        path.write_bytes(bytes(data))
        return path
    return make


def ext_block(block_type: int, body: bytes, size: int = -1) -> bytes:
    """An extension block: type, 4 bytes, body size (the body's own unless given), body."""
    return bytes([block_type]) + bytes(4) + struct.pack("<H", len(body) if size < 0 else size) + body


def text_item(text: bytes, text_size: int = -1) -> bytes:
    """A text item: 12 bytes, text size (the text and its zero byte unless given), text, zero."""
    return bytes(12) + struct.pack("<H", len(text) + 1 if text_size < 0 else text_size) + text + b"\0"


def build_recording(payloads, format_block: bytes = b"", time_sec: int = -5, areas=None, stamps=None,
                    rate=(25, 1)) -> bytes:
    """A layout-2 recording with one stream, one record per frame and the given format block,
    written byte by byte. areas[i], when given, is record i's extension area (its first byte is
    the header's last); stamps[i], when given, record i's stamp in milliseconds (else time_sec)."""
    body = bytearray(format_block)
    body_at = 196 + 84
    entries = []
    for number, payload in enumerate(payloads):
        area = areas[number] if areas else b"\0"
        ext_size = len(area) - 1 if areas else 0
        seconds, milliseconds = divmod(stamps[number], 1000) if stamps else (time_sec, 0)
        record = struct.pack("<I4xi4xH10xI29xH", 64, seconds, milliseconds, len(payload), ext_size) + area + payload
        entries.append(struct.pack("<III", 0, len(record), body_at + len(body)))
        body += record
    header = struct.pack("<4sIIIIIIII152xII", b"KT4Q", len(payloads), len(payloads), 0x00020000, 1, *rate, 0, 0, 0, 0)
    stream = struct.pack("<IIIII56xII", 0x34363248, 0, 0, 0, 0, len(format_block), body_at if format_block else 0)
    return header + stream + bytes(body) + b"".join(entries)
