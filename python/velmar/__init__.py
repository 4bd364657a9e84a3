"""velmar - read video recording files through the Velmar SDK.

    import velmar
    with velmar.open("recording.vds") as rec:
        for record in rec.records():
            print(record.time, record.frame_type.name, record.texts)

    info = velmar.analyse("recording.vds")
"""
from ._recording import (AlreadyOpen, BadFile, BadIndex, BadReadArg, BadRecord, EndOfFrame, Error, Fail, Frame,
                         FrameType, InvalidArg, IOFailure, NoHandle, NotOpen, Record, Recording, VidInfo, analyse,
                         open, record_texts)

from ._version import __version__

__all__ = [
    "open", "analyse", "record_texts", "Recording", "Frame", "Record", "FrameType", "VidInfo",
    "Error", "Fail", "BadRecord", "NoHandle", "NotOpen", "InvalidArg", "BadReadArg", "IOFailure", "BadFile",
    "EndOfFrame", "AlreadyOpen", "BadIndex",
]
