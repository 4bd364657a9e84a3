"""The binding's reading of the text items, over the table of cases every reader shares."""
from __future__ import annotations

from pathlib import Path
from typing import List, Optional

import pytest

import velmar
from conftest import ROOT

CASES = ROOT / "tests" / "fixtures" / "record_texts.cases"


def read_cases(path: Path):
    for line in path.read_text(encoding="utf-8").splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        name, record, texts = line.split("|")
        expected: Optional[List[bytes]] = [] if texts == "-" else [
            b"" if text == "." else bytes.fromhex(text) for text in texts.split(",")]
        yield name, bytes.fromhex(record), expected


def as_bytes(text) -> bytes:
    return text if isinstance(text, bytes) else text.encode("utf-8")


def test_the_shared_cases():
    cases = list(read_cases(CASES))
    assert cases, CASES
    for name, record, expected in cases:
        texts = velmar.extension_texts(record)
        assert [as_bytes(text) for text in texts] == expected, name
        # Valid UTF-8 comes as str, anything else stays bytes.
        for text in texts:
            if isinstance(text, bytes):
                with pytest.raises(UnicodeDecodeError):
                    text.decode("utf-8")
        # However the items overlap, the texts never hold more than the area.
        area = len(record) - 63 if len(record) >= 64 else 0
        assert sum(len(as_bytes(text)) for text in texts) <= area, name
