"""The C interface of kivsdk.h, declared for ctypes: result codes, records and prototypes.

This module mirrors the header and nothing more; the Pythonic classes are in ``_recording``.
The shared library is looked for, in this order, at the path in the ``VELMAR_LIBRARY``
environment variable, next to this package, and on the system (``ctypes.util.find_library``,
then the soname through the dynamic loader's own search).
"""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
import threading
from pathlib import Path
from typing import Any, Callable, Dict, Mapping, Optional, Tuple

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

# The calls of a walk, called without argtypes (ctypes checks nothing, so it costs less):
# the binding passes each argument as its C type, the handle as a c_int64. Those that read no
# file keep the GIL (as through ctypes.PyDLL), which saves releasing and taking it per call;
# that is not done on Windows, where the calls keep the standard-call convention of WinDLL.
_UNCHECKED = ("KivSDK_ReadDataSize", "KivSDK_ReadDataInfo", "KivSDK_GetFrameType", "KivSDK_GetFrameResolution")
_GIL_KEPT = ("KivSDK_ReadDataSize", "KivSDK_GetFrameType", "KivSDK_GetFrameResolution")

_WINDOWS = sys.platform == "win32"
_SONAME = "libvelmar.so.1"

_lock = threading.Lock()
_library: Optional[ctypes.CDLL] = None
_unchecked: Dict[str, Any] = {}


def local_names(windows: bool) -> Tuple[str, ...]:
    """The library's file names looked for next to the package."""
    return ("Velmar.dll",) if windows else (_SONAME, "libvelmar.so", "libvelmar.dylib")


def locate(windows: bool = _WINDOWS, environ: Mapping[str, str] = os.environ,
           here: Optional[Path] = None, find_library: Callable[[str], Optional[str]] = ctypes.util.find_library) -> str:
    """The path (or name) the library is loaded from: VELMAR_LIBRARY, a file next to the
    package, what find_library finds, else (not on Windows) the soname for the loader's search."""
    explicit = environ.get("VELMAR_LIBRARY")
    if explicit:
        return explicit
    folder = here if here is not None else Path(__file__).resolve().parent
    for name in local_names(windows):
        if (folder / name).is_file():
            return str(folder / name)
    found = find_library("Velmar" if windows else "velmar")
    if found:
        return found
    if windows:
        raise OSError("the Velmar library was not found: set VELMAR_LIBRARY to the path of Velmar.dll or place it "
                      "next to the velmar package")
    return _SONAME


def load(path: str, windows: bool = _WINDOWS) -> ctypes.CDLL:
    """Loads the library at ``path`` with its prototypes declared. The exports use the
    standard-call convention on Windows, so there it is a WinDLL."""
    loader = ctypes.WinDLL if windows else ctypes.CDLL  # type: ignore[attr-defined]
    try:
        loaded = loader(path)
    except OSError as failure:
        raise OSError(f"the Velmar library cannot be loaded from {path} ({failure}): set VELMAR_LIBRARY to its "
                      "path, place it next to the velmar package, or install it (libvelmar1)") from failure
    for name, (restype, argtypes) in _PROTOTYPES.items():
        function = getattr(loaded, name)
        function.restype = restype
        function.argtypes = argtypes
    return loaded


def library() -> ctypes.CDLL:
    """The loaded SDK with its prototypes declared; loaded at the first call."""
    global _library
    with _lock:
        if _library is None:
            path = locate()
            loaded = load(path)
            kept = None if _WINDOWS else ctypes.PyDLL(path)  # the same library, loaded once
            for name in _UNCHECKED:
                # A function object of its own, apart from the checked one.
                function = kept[name] if kept is not None and name in _GIL_KEPT else loaded[name]
                function.restype = ctypes.c_int32
                _unchecked[name] = function
            _library = loaded
        return _library


def unchecked(name: str) -> Any:
    """The walk's call ``name`` without argtypes (see _UNCHECKED)."""
    library()
    return _unchecked[name]


def encode_path(path: "os.PathLike[str] | str | bytes") -> bytes:
    """A path as the C interface takes it: bytes in the file system's (on Windows the ANSI) encoding."""
    raw = os.fspath(path)
    if isinstance(raw, bytes):
        return raw
    return raw.encode("mbcs") if _WINDOWS else os.fsencode(raw)
