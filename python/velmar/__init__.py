"""velmar - read video recording files through the Velmar SDK.

    import velmar
    with velmar.open("recording.vds") as rec:
        for record in rec.records():
            print(record.time, record.frame_type.name, record.texts)
        print(rec[-1], rec.at(some_datetime), rec.stamps()[:10])

    info = velmar.analyse("recording.vds")
"""
from ._recording import (AlreadyOpen, BadFile, BadIndex, BadReadArg, BadRecord, Closed, EndOfFrame, Error, Fail,
                         Frame, FrameType, InvalidArg, IOFailure, NoHandle, NotOpen, Record, Recording, VidInfo,
                         analyse, extension_texts, find_moment, frame_interval_ms, open, record_texts)

from ._version import __version__

__all__ = [
    "open", "analyse", "extension_texts", "record_texts", "find_moment", "frame_interval_ms", "Recording", "Frame",
    "Record", "FrameType", "VidInfo", "Error", "Fail", "BadRecord", "NoHandle", "Closed", "NotOpen", "InvalidArg",
    "BadReadArg", "IOFailure", "BadFile", "EndOfFrame", "AlreadyOpen", "BadIndex",
]
