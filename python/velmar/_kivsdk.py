"""The C interface of kivsdk.h, declared for ctypes: result codes, records and prototypes.

This module mirrors the header and nothing more; the Pythonic classes are in ``_recording``.
The shared library is looked for, in this order, at the path in the ``VELMAR_LIBRARY``
environment variable, next to this package, and on the system (``ctypes.util.find_library``).
"""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
import threading
from pathlib import Path
from typing import Optional

# Result codes.
OK = 0
E_FAIL = -1
E_BADRECORD = -2
E_NOHANDLE = -3
E_NOTOPEN = -5
E_INVALIDARG = -8
E_BADREADARG = -11
E_IO = -12
E_BADFILE = -13
E_ENDOFFRAME = -14
E_ALREADYOPEN = -15
E_BADINDEX = -16

INVALID_HANDLE = -1

# Frame types.
FRAME_KEY = 0
FRAME_NONKEY = 1
FRAME_NONE = 3

RECORD_HEADER_SIZE = 64
EXT_TEXT_BLOCK = 1
EXT_AREA_OFFSET = 63
EXT_BLOCK_HEADER_SIZE = 7
TEXT_ITEM_HEADER_SIZE = 14


class VID_RESOLUTION(ctypes.Structure):
    _fields_ = [("lWidth", ctypes.c_int32), ("lHeight", ctypes.c_int32)]


class VID_INFO_DETAIL(ctypes.Structure):
    _fields_ = [
        ("dwRecordCount", ctypes.c_uint32),
        ("dwTotalDataSize", ctypes.c_uint32),
        ("dwTotalExtSize", ctypes.c_uint32),
        ("lFrameCount", ctypes.c_int32),
        ("plFrameRecordCounts", ctypes.POINTER(ctypes.c_int32)),
        ("plFrameDataSizes", ctypes.POINTER(ctypes.c_int32)),
        ("ppRecordHeaders", ctypes.POINTER(ctypes.POINTER(ctypes.c_uint8))),
        ("ppszRecordTexts", ctypes.POINTER(ctypes.c_char_p)),
        ("plRecordTypes", ctypes.POINTER(ctypes.c_int32)),
        ("pRecordResolutions", ctypes.POINTER(VID_RESOLUTION)),
        ("lAvgPicturesPerFrame", ctypes.c_int32),
        ("dwPictureCountKinds", ctypes.c_uint32),
        ("plPictureCounts", ctypes.POINTER(ctypes.c_int32)),
        ("plPictureCountFrames", ctypes.POINTER(ctypes.c_int32)),
        ("lPicturesPerSecond", ctypes.c_int32),
    ]


class KIVSDK_FRAME_HEADER(ctypes.LittleEndianStructure):
    """The 64-byte header at the start of every frame record."""

    _pack_ = 1
    _fields_ = [
        ("dwHeaderSize", ctypes.c_uint32),
        ("byReserved1", ctypes.c_uint8 * 4),
        ("dwTimeSec", ctypes.c_int32),
        ("byReserved2", ctypes.c_uint8 * 4),
        ("wTimeMs", ctypes.c_uint16),
        ("byReserved3", ctypes.c_uint8 * 10),
        ("dwDataSize", ctypes.c_uint32),
        ("byReserved4", ctypes.c_uint8 * 29),
        ("wExtSize", ctypes.c_uint16),
        ("byExtFirst", ctypes.c_uint8),
    ]

    def __repr__(self) -> str:
        named = ", ".join(f"{name}={getattr(self, name)}" for name, _ in self._fields_ if not name.startswith("byReserved"))
        return f"KIVSDK_FRAME_HEADER({named})"


assert ctypes.sizeof(KIVSDK_FRAME_HEADER) == RECORD_HEADER_SIZE
assert KIVSDK_FRAME_HEADER.wExtSize.offset == 61 and KIVSDK_FRAME_HEADER.dwDataSize.offset == 28

_i32p = ctypes.POINTER(ctypes.c_int32)
_u32p = ctypes.POINTER(ctypes.c_uint32)
_PROTOTYPES = {
    "KivSDK_OpenFile": (ctypes.c_int64, [ctypes.c_char_p]),
    "KivSDK_CloseFile": (ctypes.c_int32, [ctypes.c_int64]),
    "KivSDK_GetFrameNumber": (ctypes.c_int32, [ctypes.c_int64]),
    "KivSDK_ReadDataSize": (ctypes.c_int32, [ctypes.c_int64, ctypes.c_int32, _i32p]),
    "KivSDK_ReadDataInfo": (ctypes.c_int32, [ctypes.c_int64, ctypes.c_int32, ctypes.c_void_p, ctypes.c_int32]),
    "KivSDK_ReadData": (ctypes.c_int32, [ctypes.c_int64, ctypes.c_void_p, ctypes.c_int32]),
    "KivSDK_GetFormat": (ctypes.c_int32, [ctypes.c_int64, ctypes.c_void_p, _i32p]),
    "KivSDK_GetFileTime": (ctypes.c_int32, [ctypes.c_int64, _u32p, _u32p]),
    "KivSDK_GetVidInfoDetail": (ctypes.c_int32, [ctypes.c_char_p, ctypes.POINTER(VID_INFO_DETAIL)]),
    "KivSDK_FreeVidInfoDetail": (ctypes.c_int32, [ctypes.POINTER(VID_INFO_DETAIL)]),
    "KivSDK_GetFrameType": (ctypes.c_int32, [ctypes.c_int64, ctypes.c_void_p, ctypes.c_int32, _i32p]),
    "KivSDK_GetFrameResolution": (ctypes.c_int32, [ctypes.c_int64, ctypes.c_void_p, ctypes.c_int32, _i32p, _i32p]),
}

_WINDOWS = sys.platform == "win32"
_LOCAL_NAMES = ("Velmar.dll",) if _WINDOWS else ("libvelmar.so.1", "libvelmar.so", "libvelmar.dylib")

_lock = threading.Lock()
_library: Optional[ctypes.CDLL] = None


def _locate() -> str:
    explicit = os.environ.get("VELMAR_LIBRARY")
    if explicit:
        return explicit
    here = Path(__file__).resolve().parent
    for name in _LOCAL_NAMES:
        if (here / name).is_file():
            return str(here / name)
    found = ctypes.util.find_library("Velmar" if _WINDOWS else "velmar")
    if found:
        return found
    raise OSError("the Velmar library was not found: set VELMAR_LIBRARY to its path, place it next to the "
                  "velmar package, or install it (libvelmar1)")


def library() -> ctypes.CDLL:
    """The loaded SDK with its prototypes declared; loaded at the first call."""
    global _library
    with _lock:
        if _library is None:
            path = _locate()
            # The exports use the standard-call convention on Windows.
            loaded = ctypes.WinDLL(path) if _WINDOWS else ctypes.CDLL(path)  # type: ignore[attr-defined]
            for name, (restype, argtypes) in _PROTOTYPES.items():
                function = getattr(loaded, name)
                function.restype = restype
                function.argtypes = argtypes
            _library = loaded
        return _library


def encode_path(path: "os.PathLike[str] | str | bytes") -> bytes:
    """A path as the C interface takes it: bytes in the file system's (on Windows the ANSI) encoding."""
    raw = os.fspath(path)
    if isinstance(raw, bytes):
        return raw
    return raw.encode("mbcs") if _WINDOWS else os.fsencode(raw)
