"""The Pythonic face of the SDK: recordings, frames, records, the analysis and the errors.

Everything here is a call of the C interface (``_kivsdk``); what this module adds is
iteration, Python types and exceptions.
"""
from __future__ import annotations

import ctypes
import enum
import operator
import os
import struct
import threading
from dataclasses import dataclass
from datetime import datetime, timedelta, timezone
from typing import Dict, Iterator, List, Optional, Tuple, Type, Union

from . import _kivsdk as c

PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Text = Union[str, bytes]

_EPOCH = datetime(1970, 1, 1, tzinfo=timezone.utc)
# dwHeaderSize at 0, dwDataSize at 28, wExtSize at 61.
_HEAD_FIELDS = struct.Struct("<I24xI29xH")
_U16 = struct.Struct("<H")


# "KIVSDK_E_FAIL" for -1: the names of the result codes, as kivsdk.h spells them.
_CODE_NAMES: Dict[int, str] = {value: "KIVSDK_" + key for key, value in vars(c).items() if key.startswith("E_")}
_ERRORS: Dict[int, Type["Error"]] = {}


class Error(Exception):
    """A nonzero result of the SDK. ``code`` is the KIVSDK_E_ value, ``name`` its name."""

    code: int = 0
    name: str = "KIVSDK_E_UNKNOWN"

    def __init_subclass__(cls, code: Optional[int] = None, **kwargs: object) -> None:
        # ``class Fail(Error, code=c.E_FAIL)`` gives the class its code and name and makes it
        # the one raised for that code.
        super().__init_subclass__(**kwargs)
        if code is not None:
            cls.code, cls.name = code, _CODE_NAMES[code]
            _ERRORS[code] = cls

    def __init__(self, message: str = "", code: Optional[int] = None) -> None:
        if code is not None:
            self.code = code
        text = f"{self.name} ({self.code})"
        super().__init__(f"{text}: {message}" if message else text)


class Fail(Error, code=c.E_FAIL):
    """KIVSDK_E_FAIL: the open failed (the SDK gives no cause), or a read got no buffer."""


class BadRecord(Error, code=c.E_BADRECORD):
    """KIVSDK_E_BADRECORD: a frame record cannot be read (damaged header or sizes)."""


class NoHandle(Error, code=c.E_NOHANDLE):
    """KIVSDK_E_NOHANDLE: the recording is not open (also: closed by this binding)."""


class NotOpen(Error, code=c.E_NOTOPEN):
    """KIVSDK_E_NOTOPEN: the recording cannot be opened."""


class InvalidArg(Error, code=c.E_INVALIDARG):
    """KIVSDK_E_INVALIDARG: a bad argument, such as a frame beyond the index."""


class BadReadArg(Error, code=c.E_BADREADARG):
    """KIVSDK_E_BADREADARG: a negative frame number in a read call."""


class IOFailure(Error, code=c.E_IO):
    """KIVSDK_E_IO: a read of the file failed."""


class BadFile(Error, code=c.E_BADFILE):
    """KIVSDK_E_BADFILE: the file is not a readable recording."""


class EndOfFrame(Error, code=c.E_ENDOFFRAME):
    """KIVSDK_E_ENDOFFRAME: no record is left in the frame (ends a walk; never raised by it)."""


class AlreadyOpen(Error, code=c.E_ALREADYOPEN):
    """KIVSDK_E_ALREADYOPEN."""


class BadIndex(Error, code=c.E_BADINDEX):
    """KIVSDK_E_BADINDEX: the frame index is out of order."""


def _raise(code: int, message: str) -> None:
    cls = _ERRORS.get(code)
    raise cls(message) if cls is not None else Error(message, code)


class FrameType(enum.IntEnum):
    """What KivSDK_GetFrameType says of a payload."""
    KEY = c.FRAME_KEY      # a usable picture that is a key frame
    OTHER = c.FRAME_NONKEY  # a usable picture that is not a key frame
    NONE = c.FRAME_NONE    # no picture, not yet usable, or not parsable


_FRAME_TYPES = {member.value: member for member in FrameType}


def _decode(raw: bytes) -> Text:
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw


def record_texts(head: bytes) -> List[Text]:
    """The text items of a record whose header and extension area are ``head``.

    The same reading as kivsdk.h's KivSDK_NextRecordText: only the bytes given are read, a
    block or item cut short yields what lies inside, a text ends at its zero byte or the end.
    Texts that are not valid UTF-8 stay ``bytes``.
    """
    if len(head) < c.RECORD_HEADER_SIZE:
        return []
    (ext_size,) = _U16.unpack_from(head, 61)
    length = 0 if ext_size == 0 else (ext_size + 1) & 0xFFFF
    area = head[c.EXT_AREA_OFFSET:c.EXT_AREA_OFFSET + length]
    end = len(area)
    texts: List[Text] = []
    block = 0
    while end - block >= c.EXT_BLOCK_HEADER_SIZE:
        (block_size,) = _U16.unpack_from(area, block + 5)
        if area[block] == c.EXT_TEXT_BLOCK and end - block > c.EXT_BLOCK_HEADER_SIZE:
            item = block + c.EXT_BLOCK_HEADER_SIZE + 1
            for _ in range(area[block + c.EXT_BLOCK_HEADER_SIZE]):
                if end - item < c.TEXT_ITEM_HEADER_SIZE:
                    break
                (text_size,) = _U16.unpack_from(area, item + 12)
                start = item + c.TEXT_ITEM_HEADER_SIZE
                stop = area.find(b"\0", start)
                texts.append(_decode(area[start:stop if stop >= 0 else end]))
                item = start + (1 if text_size < 2 else text_size)
        block += c.EXT_BLOCK_HEADER_SIZE + block_size
    return texts


class Record:
    """One frame record: its header and extension, its payload and what the parser saw in it."""

    __slots__ = ("frame", "index", "head", "payload", "frame_type", "resolution")

    def __init__(self, frame: int, index: int, head: bytes, payload: bytes, frame_type: Optional[FrameType],
                 resolution: Optional[Tuple[int, int]]) -> None:
        self.frame = frame            #: number of the frame holding the record
        self.index = index            #: position of the record in its frame
        self.head = head              #: the header and extension area, 64 + wExtSize bytes
        self.payload = payload        #: the H.264 payload
        self.frame_type = frame_type  #: the payload's FrameType (None when not classified)
        self.resolution = resolution  #: (width, height) the parser holds after it (None when not classified)

    @property
    def header(self) -> c.KIVSDK_FRAME_HEADER:
        """The 64-byte header, fields by name (dwTimeSec, wTimeMs, dwDataSize, wExtSize, ...)."""
        return c.KIVSDK_FRAME_HEADER.from_buffer_copy(self.head, 0)

    @property
    def time(self) -> datetime:
        """The record's time stamp as a timezone-aware UTC datetime."""
        seconds, milliseconds = struct.unpack_from("<i4xH", self.head, 8)
        return _EPOCH + timedelta(seconds=seconds, milliseconds=milliseconds)

    @property
    def texts(self) -> List[Text]:
        """The texts of the extension area, in order (``bytes`` where not valid UTF-8)."""
        return record_texts(self.head)

    def __repr__(self) -> str:
        kind = self.frame_type.name.lower() if self.frame_type is not None else "?"
        return f"<velmar.Record frame {self.frame} #{self.index} {kind} {len(self.payload)} bytes>"


class Frame:
    """One frame of stream 0 and its records."""

    __slots__ = ("index", "size", "records")

    def __init__(self, index: int, size: int, records: Tuple[Record, ...]) -> None:
        self.index = index      #: frame number
        self.size = size        #: stored bytes of the frame
        self.records = records  #: its frame records, in order

    def __repr__(self) -> str:
        return f"<velmar.Frame {self.index}: {len(self.records)} records, {self.size} bytes>"


class Recording:
    """An open recording; use ``velmar.open(path)``, best as a context manager.

    One walk at a time runs on a recording (a lock serialises threads); each frame is read
    whole before it is handed out, so the walk's buffers, which the library points into,
    stay owned here and are never freed while it can use them.
    """

    def __init__(self, path: PathArg) -> None:
        self._lib = c.library()
        encoded = c.encode_path(path)
        self.path = os.fsdecode(os.fspath(path))
        self._handle: Optional[int] = None
        self._lock = threading.Lock()
        handle = self._lib.KivSDK_OpenFile(encoded)
        if handle == c.INVALID_HANDLE:
            raise Fail(f"{self.path}: cannot be opened as a recording")
        self._handle = handle
        try:
            self._file_size = os.stat(encoded).st_size
        except OSError:
            self._file_size = 1 << 31
        self._frame_buffer = ctypes.create_string_buffer(c.RECORD_HEADER_SIZE)
        self._payload_buffer = ctypes.create_string_buffer(1)
        # The walk's output values, made once: a walk runs under the lock.
        self._size, self._type, self._width, self._height = (ctypes.c_int32() for _ in range(4))
        self._refs = tuple(ctypes.byref(value) for value in (self._size, self._type, self._width, self._height))

    # Lifetime.
    def close(self) -> None:
        """Closes the recording; later use raises NoHandle. Closing twice does nothing."""
        with self._lock:
            handle, self._handle = self._handle, None
            if handle is not None:
                self._lib.KivSDK_CloseFile(handle)

    @property
    def closed(self) -> bool:
        return self._handle is None

    def __enter__(self) -> "Recording":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_handle", None) is not None:
            self.close()

    def _open_handle(self) -> int:
        if self._handle is None:
            raise NoHandle(f"{self.path}: the recording is closed")
        return self._handle

    # Queries.
    def __len__(self) -> int:
        with self._lock:
            count = self._lib.KivSDK_GetFrameNumber(self._open_handle())
        if count < 0:
            _raise(count, f"{self.path}: frame count")
        return count

    @property
    def time_range(self) -> Tuple[int, int]:
        """The recording's start and end time values as stored (no unit; 0 when never set)."""
        start, end = ctypes.c_uint32(), ctypes.c_uint32()
        with self._lock:
            code = self._lib.KivSDK_GetFileTime(self._open_handle(), ctypes.byref(start), ctypes.byref(end))
        if code:
            _raise(code, f"{self.path}: time range")
        return start.value, end.value

    @property
    def format_block(self) -> bytes:
        """Stream 0's format block (empty when the stream has none)."""
        capacity = 256
        while True:
            buffer = ctypes.create_string_buffer(capacity)
            size = ctypes.c_int32(capacity)
            with self._lock:
                code = self._lib.KivSDK_GetFormat(self._open_handle(), buffer, ctypes.byref(size))
            if code == c.E_INVALIDARG and size.value > capacity:
                capacity = size.value  # too small: the call said how large the block is
                continue
            if code:
                _raise(code, f"{self.path}: format block")
            return buffer.raw[:size.value]

    # Walking.
    def frame(self, number: int, *, classify: bool = True) -> Frame:
        """Frame ``number`` with its records; ``classify`` feeds each payload to the parser."""
        number = operator.index(number)
        with self._lock:
            return self._read_frame(self._open_handle(), number, classify)

    def frames(self, start: Optional[int] = None, stop: Optional[int] = None, *,
               classify: bool = True) -> Iterator[Frame]:
        """The frames ``start`` to ``stop`` - 1 (as in a slice; all by default), in order.

        ``classify`` (default) gives every record its frame type and resolution: the handle's
        parser sees every payload in walking order, as the C walk does.
        """
        for bound in (start, stop):
            if bound is not None:
                operator.index(bound)
        first, last, _ = slice(start, stop).indices(len(self))
        for number in range(first, last):
            with self._lock:
                frame = self._read_frame(self._open_handle(), number, classify)
            yield frame

    def records(self, start: Optional[int] = None, stop: Optional[int] = None, *,
                classify: bool = True) -> Iterator[Record]:
        """Every record of the frames ``start`` to ``stop`` - 1, flat."""
        for frame in self.frames(start, stop, classify=classify):
            yield from frame.records

    def _read_frame(self, handle: int, number: int, classify: bool) -> Frame:
        lib = self._lib
        size_ref, type_ref, width_ref, height_ref = self._refs
        code = lib.KivSDK_ReadDataSize(handle, number, size_ref)
        if code:
            _raise(code, f"{self.path}: frame {number}")
        frame_size = self._size.value
        if frame_size == 0:
            return Frame(number, 0, ())
        if frame_size > self._file_size:
            raise BadFile(f"{self.path}: frame {number} claims {frame_size} bytes, more than the whole file")
        # The cursor was rewound by the size query: the library holds no frame buffer now, so a
        # larger one may replace the old.
        if len(self._frame_buffer) < frame_size:
            self._frame_buffer = ctypes.create_string_buffer(frame_size)
        buffer = self._frame_buffer
        string_at = ctypes.string_at
        read_info, read_data = lib.KivSDK_ReadDataInfo, lib.KivSDK_ReadData
        get_type, get_resolution = lib.KivSDK_GetFrameType, lib.KivSDK_GetFrameResolution
        frame_type, width, height = self._type, self._width, self._height
        payload_buffer = self._payload_buffer
        payload_capacity = len(payload_buffer)
        unpack_head = _HEAD_FIELDS.unpack_from
        frame_types = _FRAME_TYPES
        records: List[Record] = []
        code = read_info(handle, number, buffer, frame_size)
        while code == c.OK:
            _, data_size, ext_size = unpack_head(buffer, 0)
            if data_size > payload_capacity:
                if data_size > frame_size:
                    # Cannot lie inside the frame: refused before a buffer of that size is made.
                    raise BadRecord(f"{self.path}: frame {number} record {len(records)}: payload of {data_size} bytes")
                payload_buffer = self._payload_buffer = ctypes.create_string_buffer(data_size)
                payload_capacity = data_size
            code = read_data(handle, payload_buffer, 0)
            if code:
                break
            kind: Optional[FrameType] = None
            resolution: Optional[Tuple[int, int]] = None
            if classify:
                get_type(handle, payload_buffer, data_size, type_ref)
                # An empty payload changes nothing in the parser: this reads the size it holds.
                get_resolution(handle, None, 0, width_ref, height_ref)
                kind = frame_types[frame_type.value]
                resolution = (width.value, height.value)
            records.append(Record(number, len(records), string_at(buffer, 64 + ext_size),
                                  string_at(payload_buffer, data_size), kind, resolution))
            code = read_info(handle, number, buffer, frame_size)
        if code != c.E_ENDOFFRAME:
            _raise(code, f"{self.path}: frame {number} record {len(records)}")
        return Frame(number, frame_size, tuple(records))

    def __iter__(self) -> Iterator[Frame]:
        return self.frames()

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<velmar.Recording {self.path!r} {state}>"


def open(path: PathArg) -> Recording:  # noqa: A001 - the package's entry point, as in io.open
    """Opens the recording at ``path`` for reading; raises velmar.Fail when it cannot."""
    return Recording(path)


@dataclass(frozen=True)
class VidInfo:
    """The whole-recording analysis (VID_INFO_DETAIL), copied into Python values."""

    record_count: int
    total_data_size: int
    total_ext_size: int
    frame_count: int
    frame_record_counts: Tuple[int, ...]
    frame_data_sizes: Tuple[int, ...]
    record_headers: Tuple[bytes, ...]        # header and extension of each record
    record_texts: Tuple[Text, ...]           # the joined texts of each record
    record_types: Tuple[FrameType, ...]
    record_resolutions: Tuple[Tuple[int, int], ...]
    avg_pictures_per_frame: int
    picture_counts: Tuple[int, ...]          # the distinct pictures-per-frame counts, ascending
    picture_count_frames: Tuple[int, ...]    # frames having each count
    pictures_per_second: int


def _header_copy(pointer: "ctypes._Pointer[ctypes.c_uint8]") -> bytes:
    # A copy holds at least 64 bytes and at least the dwHeaderSize + wExtSize of its own header.
    head = ctypes.string_at(pointer, c.RECORD_HEADER_SIZE)
    header_size, _, ext_size = _HEAD_FIELDS.unpack_from(head, 0)
    length = max(c.RECORD_HEADER_SIZE, header_size + ext_size)
    return head if length == c.RECORD_HEADER_SIZE else ctypes.string_at(pointer, length)


def analyse(path: PathArg) -> VidInfo:
    """Analyses the whole recording at ``path`` (KivSDK_GetVidInfoDetail); the C lists are
    released before this returns."""
    lib = c.library()
    encoded = c.encode_path(path)
    info = c.VID_INFO_DETAIL()
    code = lib.KivSDK_GetVidInfoDetail(encoded, ctypes.byref(info))
    if code:
        _raise(code, f"{os.fsdecode(encoded)}: analysis")
    try:
        records = info.dwRecordCount
        frames = max(info.lFrameCount, 0)
        kinds = info.dwPictureCountKinds
        return VidInfo(
            record_count=records,
            total_data_size=info.dwTotalDataSize,
            total_ext_size=info.dwTotalExtSize,
            frame_count=info.lFrameCount,
            frame_record_counts=tuple(info.plFrameRecordCounts[:frames]) if frames else (),
            frame_data_sizes=tuple(info.plFrameDataSizes[:frames]) if frames else (),
            record_headers=tuple(_header_copy(info.ppRecordHeaders[k]) for k in range(records)),
            record_texts=tuple(_decode(info.ppszRecordTexts[k] or b"") for k in range(records)),
            record_types=tuple(FrameType(t) for t in info.plRecordTypes[:records]) if records else (),
            record_resolutions=tuple((r.lWidth, r.lHeight) for r in info.pRecordResolutions[:records])
            if records else (),
            avg_pictures_per_frame=info.lAvgPicturesPerFrame,
            picture_counts=tuple(info.plPictureCounts[:kinds]) if kinds else (),
            picture_count_frames=tuple(info.plPictureCountFrames[:kinds]) if kinds else (),
            pictures_per_second=info.lPicturesPerSecond,
        )
    finally:
        lib.KivSDK_FreeVidInfoDetail(ctypes.byref(info))
