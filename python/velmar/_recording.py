"""The Pythonic face of the SDK: recordings, frames, records, the analysis and the errors.

Everything here is a call of the C interface (``_kivsdk``); what this module adds is
iteration, Python types, exceptions, arrays and lookups by time.
"""
from __future__ import annotations

import array
import ctypes
import enum
import errno
import operator
import os
import stat
import struct
import threading
import warnings
from dataclasses import dataclass
from datetime import datetime, timedelta, timezone
from typing import Any, Dict, Iterator, List, Optional, Tuple, Type, Union, overload

from . import _kivsdk as c

PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Text = Union[str, bytes]

_EPOCH = datetime(1970, 1, 1, tzinfo=timezone.utc)
_MS = timedelta(milliseconds=1)
# dwHeaderSize at 0, dwDataSize at 28, wExtSize at 61.
_HEAD_FIELDS = struct.Struct("<I24xI29xH")
# dwTimeSec at 8, wTimeMs at 16, dwDataSize at 28.
_STAMP_FIELDS = struct.Struct("<8xi4xH10xI")
_U16 = struct.Struct("<H")
# dwRateNumerator and dwRateDenominator of the file header, at byte 20.
_RATE_FIELDS = struct.Struct("<20xII")


# "KIVSDK_E_FAIL" for -1: the names of the result codes, as kivsdk.h spells them.
_CODE_NAMES: Dict[int, str] = {value: "KIVSDK_" + key for key, value in vars(c).items() if key.startswith("E_")}
_ERRORS: Dict[int, Type["Error"]] = {}


class Error(Exception):
    """A nonzero result of the SDK. ``code`` is the KIVSDK_E_ value, ``name`` its name and
    ``filename`` the recording's path (None where no file is concerned)."""

    code: int = 0
    name: str = "KIVSDK_E_UNKNOWN"

    def __init_subclass__(cls, code: Optional[int] = None, **kwargs: Any) -> None:
        # ``class Fail(Error, code=c.E_FAIL)`` gives the class its code and name and makes it
        # the one raised for that code.
        super().__init_subclass__(**kwargs)
        if code is not None:
            cls.code, cls.name = code, _CODE_NAMES[code]
            _ERRORS[code] = cls

    def __init__(self, message: str = "", code: Optional[int] = None, filename: Optional[str] = None) -> None:
        if code is not None:
            self.code = code
        text = f"{self.name} ({self.code})"
        self.message = f"{text}: {message}" if message else text
        super().__init__(self.message)
        self.filename = filename

    def __str__(self) -> str:
        # OSError's own wording ("[Errno None] None: ...") does not fit these errors.
        return self.message


class Fail(Error, code=c.E_FAIL):
    """KIVSDK_E_FAIL: the file is there but does not open as a recording (the SDK gives no cause)."""


class BadRecord(Error, code=c.E_BADRECORD):
    """KIVSDK_E_BADRECORD: a frame record cannot be read (damaged header or sizes)."""


class NoHandle(Error, code=c.E_NOHANDLE):
    """KIVSDK_E_NOHANDLE: the recording is not open."""


class Closed(NoHandle, ValueError):
    """A closed recording was used: a ValueError, as for a closed file of ``io``."""


class NotOpen(Error, code=c.E_NOTOPEN):
    """KIVSDK_E_NOTOPEN: the recording cannot be opened."""


class InvalidArg(Error, ValueError, code=c.E_INVALIDARG):
    """KIVSDK_E_INVALIDARG: a bad argument, such as a frame beyond the index."""


class BadReadArg(Error, ValueError, code=c.E_BADREADARG):
    """KIVSDK_E_BADREADARG: a negative frame number in a read call."""


class IOFailure(Error, OSError, code=c.E_IO):
    """KIVSDK_E_IO: a read of the file failed."""


class BadFile(Error, code=c.E_BADFILE):
    """KIVSDK_E_BADFILE: the file is not a readable recording."""


class EndOfFrame(Error, code=c.E_ENDOFFRAME):
    """KIVSDK_E_ENDOFFRAME: no record is left in the frame (ends a walk; never raised by it)."""


class AlreadyOpen(Error, code=c.E_ALREADYOPEN):
    """KIVSDK_E_ALREADYOPEN."""


class BadIndex(Error, code=c.E_BADINDEX):
    """KIVSDK_E_BADINDEX: the frame index is out of order."""


def _raise(code: int, message: str, filename: Optional[str]) -> None:
    cls = _ERRORS.get(code)
    raise cls(message, filename=filename) if cls is not None else Error(message, code, filename)


def _probe(path: Union[str, bytes]) -> Tuple[bytes, int]:
    """The first bytes of the file header and the file's size, read before the SDK, which gives
    no cause, is asked. A path that cannot be read raises what open() raises
    (FileNotFoundError, PermissionError, IsADirectoryError); a pipe, socket or character
    device is no recording and is not handed to the SDK, which would wait on it."""
    descriptor = os.open(path, os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_BINARY", 0))
    try:
        info = os.fstat(descriptor)
        if stat.S_ISDIR(info.st_mode):
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
        if stat.S_ISFIFO(info.st_mode) or stat.S_ISSOCK(info.st_mode) or stat.S_ISCHR(info.st_mode):
            name = os.fsdecode(path)
            raise Fail(f"{name}: not a recording (not a regular file)", filename=name)
        return os.read(descriptor, _RATE_FIELDS.size), info.st_size
    finally:
        os.close(descriptor)


class FrameType(enum.IntEnum):
    """What KivSDK_GetFrameType says of a payload."""
    KEY = c.FRAME_KEY        # a usable picture that is a key frame
    NONKEY = c.FRAME_NONKEY  # a usable picture that is not a key frame
    OTHER = c.FRAME_NONKEY   # the former name of NONKEY
    NONE = c.FRAME_NONE      # no picture, not yet usable, or not parsable


_FRAME_TYPES = {member.value: member for member in FrameType}


def _decode(raw: bytes) -> Text:
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw


def extension_texts(head: bytes) -> List[Text]:
    """The text items of a record whose header and extension area are ``head``.

    The same reading as kivsdk.h's KivSDK_NextRecordText: only the bytes given are read, a
    block or item cut short yields what lies inside, a text ends at its zero byte or the end.
    Items may overlap, but the texts of one area together hold at most the area's bytes: the
    text that would go beyond is cut there (left out when nothing remains) and ends the walk.
    Texts that are not valid UTF-8 stay ``bytes``.
    """
    if len(head) < c.RECORD_HEADER_SIZE:
        return []
    (ext_size,) = _U16.unpack_from(head, 61)
    length = 0 if ext_size == 0 else (ext_size + 1) & 0xFFFF
    area = head[c.EXT_AREA_OFFSET:c.EXT_AREA_OFFSET + length]
    end = budget = len(area)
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
                text = area[start:stop if stop >= 0 else end]
                if len(text) > budget:
                    if budget:
                        texts.append(_decode(text[:budget]))
                    return texts
                budget -= len(text)
                texts.append(_decode(text))
                item = start + (1 if text_size < 2 else text_size)
        block += c.EXT_BLOCK_HEADER_SIZE + block_size
    return texts


def record_texts(head: bytes) -> List[Text]:
    """The former name of ``extension_texts``, which it calls (``VidInfo.record_texts`` is the
    analysis's joined texts)."""
    warnings.warn("velmar.record_texts() is now velmar.extension_texts()", DeprecationWarning, stacklevel=2)
    return extension_texts(head)


def _moment_ms(when: datetime) -> int:
    """A datetime as milliseconds since 1970 UTC; a naive one counts as UTC, as stamps do."""
    if not isinstance(when, datetime):
        raise TypeError(f"a datetime is needed, not {type(when).__name__}")
    if when.tzinfo is None:
        when = when.replace(tzinfo=timezone.utc)
    return (when - _EPOCH) // _MS


def _moment_text(ms: int) -> str:
    return (_EPOCH + timedelta(milliseconds=ms)).strftime("%Y-%m-%d %H:%M:%S.%f")[:-3]


def frame_interval_ms(numerator: int, denominator: int) -> int:
    """Milliseconds per frame at a rate of numerator frames per denominator seconds, rounded
    (at least 1); one second for a rate that is not set."""
    if numerator == 0 or denominator == 0:
        return 1000
    return max(1, (1000 * denominator + numerator // 2) // numerator)


def find_moment(stamps: "array.array[int]", at_ms: int, max_gap_ms: int, interval_ms: int) -> int:
    """The position in ``stamps`` (in walking order) of the record that shows the moment, or a
    LookupError that says why none does.

    A record shows its picture from its stamp until the next record's stamp, unless the step
    to it runs back or exceeds ``max_gap_ms``: then, as for the last record, for one frame
    interval only. The first record in walking order that shows the moment is taken.
    """
    count = len(stamps)
    if count == 0:
        raise LookupError("the recording has no records")
    for i in range(count):
        start = stamps[i]
        end = start + interval_ms
        if i + 1 < count:
            step = stamps[i + 1] - start
            if 0 <= step <= max_gap_ms:
                end = start + step
        if start <= at_ms < end:
            return i
    low, high = min(stamps), max(stamps)
    moment = _moment_text(at_ms)
    if at_ms < low:
        raise LookupError(f"{moment} is before the first record ({_moment_text(low)})")
    if at_ms >= high:
        raise LookupError(f"{moment} is after the last record ({_moment_text(high)})")
    before = max(s for s in stamps if s <= at_ms)
    after = min(s for s in stamps if s > at_ms)
    raise LookupError(f"{moment} lies in a gap of the recording: no record from {_moment_text(before)} "
                      f"to {_moment_text(after)}")


_numpy: Any = None
_numpy_tried = False


def _column(values: "array.array[int]") -> Any:
    """A column as a NumPy array where NumPy is installed (sharing the array's memory), else
    the array.array itself."""
    global _numpy, _numpy_tried
    if not _numpy_tried:
        _numpy_tried = True
        try:
            import numpy
            _numpy = numpy
        except ImportError:
            _numpy = None
    if _numpy is None:
        return values
    return _numpy.frombuffer(values, dtype={"q": _numpy.int64, "b": _numpy.int8, "I": _numpy.uint32}[values.typecode])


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
    def stamp_ms(self) -> int:
        """The record's time stamp in milliseconds since 1970 UTC."""
        seconds, milliseconds, _ = _STAMP_FIELDS.unpack_from(self.head, 0)
        return seconds * 1000 + milliseconds

    @property
    def time(self) -> datetime:
        """The record's time stamp as a timezone-aware UTC datetime."""
        return _EPOCH + timedelta(milliseconds=self.stamp_ms)

    @property
    def texts(self) -> List[Text]:
        """The texts of the extension area, in order (``bytes`` where not valid UTF-8)."""
        return extension_texts(self.head)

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


_Span = Tuple[int, int, int]  # a record in the loaded frame: offset, wExtSize, dwDataSize


class Recording:
    """An open recording; use ``velmar.open(path)``, best as a context manager.

    One walk at a time runs on a recording (a lock serialises threads); each frame is read
    whole before it is handed out, so the walk's buffers, which the library points into,
    stay owned here and are never freed while it can use them.

    A frame is loaded with one call. When its records lie back to back and fill it exactly,
    each with a 64-byte header, they are taken from the loaded bytes directly; any other
    frame is walked record by record through the calls, whose answers then decide.
    """

    def __init__(self, path: PathArg) -> None:
        self._handle: Optional[int] = None
        self._lock = threading.Lock()
        raw = os.fspath(path)
        self.path = os.fsdecode(raw)
        self._lib = c.library()
        encoded = c.encode_path(raw)
        file_head, self._file_size = _probe(raw)
        handle = self._lib.KivSDK_OpenFile(encoded)
        if handle == c.INVALID_HANDLE:
            raise Fail(f"{self.path}: cannot be opened as a recording", filename=self.path)
        self._handle = handle
        self._handle_arg = ctypes.c_int64(handle)
        self._read_size, self._read_info, self._get_type, self._get_resolution = (
            c.unchecked(name) for name in ("KivSDK_ReadDataSize", "KivSDK_ReadDataInfo", "KivSDK_GetFrameType",
                                           "KivSDK_GetFrameResolution"))
        #: milliseconds per frame at the rate of the file header (one second when it has none)
        rate = _RATE_FIELDS.unpack_from(file_head.ljust(_RATE_FIELDS.size, b"\0"))
        self.frame_interval_ms = frame_interval_ms(*rate)
        self._tiling = True
        self._time_line: Optional[Tuple["array.array[int]", "array.array[int]", "array.array[int]"]] = None
        self._set_frame_buffer(c.RECORD_HEADER_SIZE)
        self._payload_buffer = ctypes.create_string_buffer(1)
        # The walk's output values, made once: a walk runs under the lock.
        self._size, self._type, self._width, self._height = (ctypes.c_int32() for _ in range(4))
        self._refs = tuple(ctypes.byref(value) for value in (self._size, self._type, self._width, self._height))
        self._size_ref = self._refs[0]

    def _set_frame_buffer(self, size: int) -> None:
        self._frame_buffer = ctypes.create_string_buffer(size)
        self._frame_capacity = size
        self._frame_address = ctypes.addressof(self._frame_buffer)
        self._frame_view = memoryview(self._frame_buffer).cast("B")
        self._pointers: Dict[int, ctypes.c_void_p] = {}

    # Lifetime.
    def close(self) -> None:
        """Closes the recording; later use raises ValueError (velmar.Closed). Closing twice does nothing."""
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

    def _open_handle(self) -> ctypes.c_int64:
        if self._handle is None:
            raise Closed(f"{self.path}: I/O operation on a closed recording", filename=self.path)
        return self._handle_arg

    # Queries.
    def __len__(self) -> int:
        with self._lock:
            count = self._lib.KivSDK_GetFrameNumber(self._open_handle())
        if count < 0:
            _raise(count, f"{self.path}: frame count", self.path)
        return count

    @property
    def time_range(self) -> Tuple[int, int]:
        """The recording's start and end time values as stored (no unit; 0 when never set)."""
        start, end = ctypes.c_uint32(), ctypes.c_uint32()
        with self._lock:
            code = self._lib.KivSDK_GetFileTime(self._open_handle(), ctypes.byref(start), ctypes.byref(end))
        if code:
            _raise(code, f"{self.path}: time range", self.path)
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
                _raise(code, f"{self.path}: format block", self.path)
            return buffer.raw[:size.value]

    # Frames as a sequence.
    @overload
    def __getitem__(self, key: int) -> Frame: ...

    @overload
    def __getitem__(self, key: slice) -> List[Frame]: ...

    def __getitem__(self, key: Union[int, slice]) -> Union[Frame, List[Frame]]:
        """``rec[5]``, ``rec[-1]``, ``rec[10:20]``, ``rec[::25]``: frames as in a sequence
        (classified in the order they are read)."""
        count = len(self)
        if isinstance(key, slice):
            return [self.frame(number) for number in range(*key.indices(count))]
        number = operator.index(key)
        if number < 0:
            number += count
        if not 0 <= number < count:
            raise IndexError(f"frame {key} is outside the recording's {count} frames")
        return self.frame(number)

    # Walking.
    def frame(self, number: int, *, classify: bool = True) -> Frame:
        """Frame ``number`` with its records; ``classify`` feeds each payload to the parser."""
        # Beyond the range of the C int the library answers as for any frame beyond the index.
        number = max(-1, min(operator.index(number), 0x7FFFFFFF))
        with self._lock:
            return self._read_frame(self._open_handle(), number, classify)

    def _range(self, start: Optional[int], stop: Optional[int]) -> range:
        for bound in (start, stop):
            if bound is not None:
                operator.index(bound)
        return range(*slice(start, stop).indices(len(self)))

    def frames(self, start: Optional[int] = None, stop: Optional[int] = None, *,
               classify: bool = True) -> Iterator[Frame]:
        """The frames ``start`` to ``stop`` - 1 (as in a slice; all by default), in order.

        ``classify`` (default) gives every record its frame type and resolution: the handle's
        parser sees every payload in walking order, as the C walk does.
        """
        numbers = self._range(start, stop)
        return self._frames(numbers, classify)

    def _frames(self, numbers: range, classify: bool) -> Iterator[Frame]:
        lock, read_frame, open_handle = self._lock, self._read_frame, self._open_handle
        for number in numbers:
            with lock:
                frame = read_frame(open_handle(), number, classify)
            yield frame

    def records(self, start: Optional[int] = None, stop: Optional[int] = None, *,
                classify: bool = True) -> Iterator[Record]:
        """Every record of the frames ``start`` to ``stop`` - 1, flat."""
        return self._records(self._range(start, stop), classify)

    def _records(self, numbers: range, classify: bool) -> Iterator[Record]:
        # The hot loop of a walk: _read_frame written out for the common frame, one record that
        # fills it; every other frame goes through _read_frame.
        lock, read_frame = self._lock, self._read_frame
        read_size, read_info, get_type, get_resolution = (self._read_size, self._read_info, self._get_type,
                                                          self._get_resolution)
        size_ref, type_ref, width_ref, height_ref = self._refs
        size, frame_type, width, height = self._size, self._type, self._width, self._height
        unpack, void_p, frame_types = _HEAD_FIELDS.unpack_from, ctypes.c_void_p, _FRAME_TYPES
        handle = self._open_handle()
        buffer, view, capacity, payload_at, payload_pointer = None, None, 0, -1, None
        for number in numbers:
            with lock:
                if self._handle is None:
                    self._open_handle()
                if buffer is not self._frame_buffer:
                    buffer, view, capacity = self._frame_buffer, self._frame_view, self._frame_capacity
                    payload_at = -1
                record = None
                if read_size(handle, number, size_ref) or not 0 < size.value <= capacity or not self._tiling:
                    records = read_frame(handle, number, classify).records
                else:
                    frame_size = size.value
                    code = read_info(handle, number, buffer, frame_size)
                    header_size, data_size, ext_size = unpack(buffer, 0)
                    at = 64 + ext_size
                    if code or header_size != 64 or at + data_size != frame_size:
                        records = (self._tiled_records(handle, number, frame_size, classify) if not code else None) \
                            or self._after_load(handle, number, frame_size, code, classify)
                    elif classify:
                        if at != payload_at:
                            payload_at, payload_pointer = at, void_p(self._frame_address + at)
                        get_type(handle, payload_pointer, data_size, type_ref)
                        get_resolution(handle, None, 0, width_ref, height_ref)
                        record = Record(number, 0, view[:at].tobytes(), view[at:frame_size].tobytes(),
                                        frame_types[frame_type.value], (width.value, height.value))
                    else:
                        record = Record(number, 0, view[:at].tobytes(), view[at:frame_size].tobytes(), None, None)
            if record is None:
                yield from records
            else:
                yield record

    def classified(self, start: int = 0, stop: Optional[int] = None) -> Iterator[Frame]:
        """The frames ``start`` to ``stop`` - 1, classified as a walk from the key picture
        before ``start`` would classify them.

        The parser keeps the parameter sets it has seen, so a walk that starts on a non-key
        picture would tell it as FrameType.NONE. This one first feeds the parser the frames
        before ``start``, back to one that holds a key picture (a window that grows fourfold
        from 64 frames, down to the first frame), then walks from ``start``.
        """
        numbers = self._range(start, stop)
        return self._classified(numbers)

    def _classified(self, numbers: range) -> Iterator[Frame]:
        if not numbers:
            return
        first = numbers[0]
        window = 64
        while first > 0:
            begin = max(0, first - window)
            keyed = False
            for number in range(begin, first):
                with self._lock:
                    keyed |= self._feed(self._open_handle(), number)
            if keyed or begin == 0:
                break
            window *= 4
        yield from self._frames(numbers, True)

    # Columns: one value per record, with no Python object per record.
    def stamps(self, start: Optional[int] = None, stop: Optional[int] = None) -> Any:
        """Every record's stamp in milliseconds since 1970 UTC, for the frames ``start`` to
        ``stop`` - 1: a NumPy int64 array where NumPy is installed, else array.array('q')."""
        return _column(self._columns(self._range(start, stop), False, True)[0])

    def sizes(self, start: Optional[int] = None, stop: Optional[int] = None) -> Any:
        """Every record's payload size in bytes (NumPy uint32, else array.array('I'))."""
        return _column(self._columns(self._range(start, stop), False, True)[1])

    def types(self, start: Optional[int] = None, stop: Optional[int] = None) -> Any:
        """Every record's FrameType value, classified in walking order from ``start`` (NumPy
        int8, else array.array('b')); see classified() for a walk that carries the state."""
        return _column(self._columns(self._range(start, stop), True, True)[2])

    def _columns(self, numbers: range, classify: bool, strict: bool) -> Tuple["array.array[int]", ...]:
        """stamps, sizes, types (when classified), frame numbers and record indexes of a walk.
        ``strict`` raises at a damaged frame as the walk does; otherwise a frame's records
        before the damage are kept and a frame that cannot be read is skipped."""
        stamps, sizes, types = array.array("q"), array.array("I"), array.array("b")
        frames, indexes = array.array("i"), array.array("I")
        unpack = _STAMP_FIELDS.unpack_from
        get_type, void_p = self._get_type, ctypes.c_void_p
        type_ref = self._refs[1]
        type_value = self._type
        for number in numbers:
            with self._lock:
                handle = self._open_handle()
                try:
                    size, code = self._load(handle, number)
                except Error:
                    if strict:
                        raise
                    continue
                spans = self._tile(size) if code == c.OK else None
                if spans is not None:
                    buffer, base = self._frame_buffer, self._frame_address
                    for pos, ext_size, data_size in spans:
                        seconds, milliseconds, _ = unpack(buffer, pos)
                        stamps.append(seconds * 1000 + milliseconds)
                        sizes.append(data_size)
                        if classify:
                            get_type(handle, void_p(base + pos + 64 + ext_size), data_size, type_ref)
                            types.append(type_value.value)
                    count = len(spans)
                elif size:
                    records, code = self._walk_by_calls(handle, number, size, code, classify)
                    for record in records:
                        stamps.append(record.stamp_ms)
                        sizes.append(len(record.payload))
                        if classify:
                            types.append(record.frame_type)  # type: ignore[arg-type]
                    count = len(records)
                    if code != c.E_ENDOFFRAME and strict:
                        _raise(code, f"{self.path}: frame {number} record {count}", self.path)
                else:
                    count = 0
            frames.extend([number] * count)
            indexes.extend(range(count))
        return stamps, sizes, types, frames, indexes

    # Time.
    def _timeline(self) -> Tuple["array.array[int]", "array.array[int]", "array.array[int]"]:
        # The stamps of every readable record, read once: the file does not change while open.
        if self._time_line is None:
            stamps, _, _, frames, indexes = self._columns(self._range(None, None), False, False)
            self._time_line = (stamps, frames, indexes)
        return self._time_line

    def _gap_ms(self, max_gap: Union[None, float, timedelta]) -> int:
        if max_gap is None:
            return 5 * self.frame_interval_ms
        if isinstance(max_gap, timedelta):
            return max_gap // _MS
        return round(float(max_gap) * 1000)

    def at(self, when: datetime, *, max_gap: Union[None, float, timedelta] = None) -> Record:
        """The record that shows the moment ``when`` (a naive datetime counts as UTC).

        The rules of the velmar tool's --at-time: a record shows from its stamp until the next
        record's, in walking order; where the clock stops for more than ``max_gap`` (seconds or
        a timedelta; five frame intervals of the header's rate by default), runs back, or the
        recording ends, a record shows for one frame interval only. A moment shown by no
        record raises LookupError, saying whether it lies before, after or in a gap. The
        record is classified as by classified().
        """
        at_ms = _moment_ms(when)
        gap_ms = self._gap_ms(max_gap)
        stamps, frames, indexes = self._timeline()
        try:
            entry = find_moment(stamps, at_ms, gap_ms, self.frame_interval_ms)
        except LookupError as miss:
            raise LookupError(f"{self.path}: no record at that time: {miss}") from None
        frame = next(self._classified(range(frames[entry], frames[entry] + 1)))
        return frame.records[indexes[entry]]

    def between(self, first: datetime, last: datetime) -> Iterator[Record]:
        """The records whose stamps lie from ``first`` to ``last``, both included, in walking
        order (where the clock runs back, records of both passes are in it), classified as
        by classified(). Naive datetimes count as UTC."""
        low, high = _moment_ms(first), _moment_ms(last)
        stamps, frames, _ = self._timeline()
        hits = [i for i, stamp in enumerate(stamps) if low <= stamp <= high]
        return self._between(low, high, range(frames[hits[0]], frames[hits[-1]] + 1) if hits else range(0))

    def _between(self, low: int, high: int, numbers: range) -> Iterator[Record]:
        for frame in self._classified(numbers):
            for record in frame.records:
                if low <= record.stamp_ms <= high:
                    yield record

    # The reading of one frame, under the lock.
    def _load(self, handle: ctypes.c_int64, number: int) -> Tuple[int, int]:
        """Measures and loads frame ``number``: its size and the load's answer (size 0: none)."""
        code = self._read_size(handle, number, self._size_ref)
        if code:
            _raise(code, f"{self.path}: frame {number}", self.path)
        frame_size = self._size.value
        if frame_size == 0:
            return 0, c.E_ENDOFFRAME
        # The cursor was rewound by the size query: the library holds no frame buffer now, so a
        # larger one may replace the old. It never grows beyond the file.
        if frame_size > self._frame_capacity:
            if frame_size > self._file_size:
                raise BadFile(f"{self.path}: frame {number} claims {frame_size} bytes, more than the whole file",
                              filename=self.path)
            self._set_frame_buffer(frame_size)
        return frame_size, self._read_info(handle, number, self._frame_buffer, frame_size)

    def _tile(self, frame_size: int) -> Optional[List[_Span]]:
        """The records of the loaded frame when they fill it exactly, back to back, each with a
        64-byte header; None for any other frame."""
        if not self._tiling:
            return None
        unpack = _HEAD_FIELDS.unpack_from
        buffer = self._frame_buffer
        spans: List[_Span] = []
        pos = 0
        while pos < frame_size:
            if frame_size - pos < c.RECORD_HEADER_SIZE:
                return None
            header_size, data_size, ext_size = unpack(buffer, pos)
            end = pos + c.RECORD_HEADER_SIZE + ext_size + data_size
            if header_size != c.RECORD_HEADER_SIZE or end > frame_size:
                return None
            spans.append((pos, ext_size, data_size))
            pos = end
        return spans

    def _read_frame(self, handle: ctypes.c_int64, number: int, classify: bool) -> Frame:
        frame_size, code = self._load(handle, number)
        if frame_size == 0:
            return Frame(number, 0, ())
        return Frame(number, frame_size, self._after_load(handle, number, frame_size, code, classify))

    def _after_load(self, handle: ctypes.c_int64, number: int, frame_size: int, code: int,
                    classify: bool) -> Tuple[Record, ...]:
        """The records of the frame just loaded (``code`` is the load's answer)."""
        records = self._tiled_records(handle, number, frame_size, classify) if code == c.OK else None
        if records is None:
            records, code = self._walk_by_calls(handle, number, frame_size, code, classify)
            if code != c.E_ENDOFFRAME:
                _raise(code, f"{self.path}: frame {number} record {len(records)}", self.path)
        return tuple(records)

    def _tiled_records(self, handle: ctypes.c_int64, number: int, frame_size: int,
                       classify: bool) -> Optional[List[Record]]:
        """The records of the loaded frame taken from its bytes when they fill it back to back,
        each with a 64-byte header; None for any other frame. Classified, the parser sees each
        payload in the buffer itself, once the whole frame is known to be of that kind."""
        if not self._tiling:
            return None
        unpack = _HEAD_FIELDS.unpack_from
        buffer, view = self._frame_buffer, self._frame_view
        records: List[Record] = []
        append = records.append
        pos = index = 0
        while pos < frame_size:
            if frame_size - pos < 64:
                return None
            header_size, data_size, ext_size = unpack(buffer, pos)
            at = pos + 64 + ext_size
            end = at + data_size
            if header_size != 64 or end > frame_size:
                return None
            append(Record(number, index, view[pos:at].tobytes(), view[at:end].tobytes(), None, None))
            pos = end
            index += 1
        if classify:
            get_type, get_resolution, void_p = self._get_type, self._get_resolution, ctypes.c_void_p
            _, type_ref, width_ref, height_ref = self._refs
            frame_type, width, height = self._type, self._width, self._height
            frame_types, pointers, base = _FRAME_TYPES, self._pointers, self._frame_address
            pos = 0
            for record in records:
                at = pos + len(record.head)
                data_size = len(record.payload)
                # A pointer into the buffer, made once per offset (the records' offsets repeat).
                pointer = pointers.get(at)
                if pointer is None:
                    pointer = pointers[at] = void_p(base + at)
                get_type(handle, pointer, data_size, type_ref)
                # An empty payload changes nothing in the parser: this reads the size it holds.
                get_resolution(handle, None, 0, width_ref, height_ref)
                record.frame_type, record.resolution = frame_types[frame_type.value], (width.value, height.value)
                pos = at + data_size
        return records

    def _feed(self, handle: ctypes.c_int64, number: int) -> bool:
        """Feeds frame ``number``'s payloads to the parser; whether one was a key picture. A
        frame that cannot be read feeds what it has before the damage."""
        try:
            frame_size, code = self._load(handle, number)
        except Error:
            return False
        spans = self._tile(frame_size) if frame_size and code == c.OK else None
        if spans is None:
            if not frame_size:
                return False
            records, _ = self._walk_by_calls(handle, number, frame_size, code, True)
            return any(record.frame_type == FrameType.KEY for record in records)
        get_type, type_ref, base = self._get_type, self._refs[1], self._frame_address
        keyed = False
        for pos, ext_size, data_size in spans:
            get_type(handle, ctypes.c_void_p(base + pos + 64 + ext_size), data_size, type_ref)
            keyed |= self._type.value == c.FRAME_KEY
        return keyed

    def _walk_by_calls(self, handle: ctypes.c_int64, number: int, frame_size: int, code: int,
                       classify: bool) -> Tuple[List[Record], int]:
        """Walks the loaded frame record by record through the calls, from the load's answer
        ``code``: the records read and the code that ended the walk (KIVSDK_E_ENDOFFRAME when
        it ran to the end)."""
        lib = self._lib
        size_ref, type_ref, width_ref, height_ref = self._refs
        buffer = self._frame_buffer
        string_at = ctypes.string_at
        read_info, read_data = self._read_info, lib.KivSDK_ReadData
        get_type, get_resolution = self._get_type, self._get_resolution
        frame_type, width, height = self._type, self._width, self._height
        payload_buffer = self._payload_buffer
        payload_capacity = len(payload_buffer)
        unpack_head = _HEAD_FIELDS.unpack_from
        records: List[Record] = []
        while code == c.OK:
            _, data_size, ext_size = unpack_head(buffer, 0)
            if data_size > payload_capacity:
                if data_size > frame_size:
                    # Cannot lie inside the frame: refused before a buffer of that size is made.
                    return records, c.E_BADRECORD
                payload_buffer = self._payload_buffer = ctypes.create_string_buffer(data_size)
                payload_capacity = data_size
            code = read_data(handle, payload_buffer, 0)
            if code:
                break
            kind: Optional[FrameType] = None
            resolution: Optional[Tuple[int, int]] = None
            if classify:
                get_type(handle, payload_buffer, data_size, type_ref)
                get_resolution(handle, None, 0, width_ref, height_ref)
                kind = _FRAME_TYPES[frame_type.value]
                resolution = (width.value, height.value)
            records.append(Record(number, len(records), string_at(buffer, 64 + ext_size),
                                  string_at(payload_buffer, data_size), kind, resolution))
            code = read_info(handle, number, buffer, frame_size)
        return records, code

    def __iter__(self) -> Iterator[Frame]:
        return self.frames()

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<velmar.Recording {self.path!r} {state}>"


def open(path: PathArg) -> Recording:  # noqa: A001 - the package's entry point, as in io.open
    """Opens the recording at ``path`` for reading. A path that cannot be read raises what
    open() raises (FileNotFoundError, PermissionError, IsADirectoryError); a file that is not
    a recording raises velmar.Fail."""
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
    released before this returns. A path that cannot be read raises as open() does."""
    raw = os.fspath(path)
    lib = c.library()
    encoded = c.encode_path(raw)
    _probe(raw)
    info = c.VID_INFO_DETAIL()
    code = lib.KivSDK_GetVidInfoDetail(encoded, ctypes.byref(info))
    if code:
        _raise(code, f"{os.fsdecode(raw)}: analysis", os.fsdecode(raw))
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
