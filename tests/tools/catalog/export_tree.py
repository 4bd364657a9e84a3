"""A small export tree, as a recorder leaves one: three sources, gaps between and inside files,
one damaged, one never closed and one cut short, and text items.

Recordings are made with `velmar create` from the H.264 fixtures (25 pictures a second).
"""
import os
import re
import struct
import subprocess

BASE = 1709280000  # 2024-03-01 08:00:00 UTC
SD = "sd360_baseline_slices.h264"  # 8 pictures, 640x360
HD = "hd720_main_slices_hrd_aud.h264"  # 6 pictures, 1280x720

# What the generation leaves, by file: source, start (s after BASE), pictures per frame, and the
# diagnosis the damage made.
FILES = {
    "cam-a/a1.vds": (0, 1, "intact"),
    "cam-a/a2.vds": (60, 1, "intact"),
    "cam-a/a3.vds": (300, 1, "damaged"),
    "cam-b/b1.vds": (30, 2, "intact"),
    "cam-b/b2.vds": (120, 1, "not-closed"),
    "cam-c/c1.vds": (10, 1, "intact"),
    "cam-c/c2.vds": (180, 1, "truncated"),
}


def run(velmar, *args):
    """velmar: the program, or the command that starts it (a list: an emulator's, then the program)."""
    result = subprocess.run([*([velmar] if isinstance(velmar, str) else velmar), *args], capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"velmar {' '.join(args)}: {result.returncode}\n{result.stdout}{result.stderr}")
    return result


def create(velmar, path, clip, start, *texts, time_text=True, extra=()):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    args = ["create", clip, "-o", path, "--start-time", str(start), *extra]
    if time_text:
        args.append("--time-text")
    for text in texts:
        args += ["--text", text]
    run(velmar, *args)


def write(path, data):
    with open(path, "wb") as file:
        file.write(data)


def read(path):
    with open(path, "rb") as file:
        return bytearray(file.read())


def record_headers(data):
    """(offset, stamp in ms, bytes the record takes) of every record header in the bytes."""
    for match in re.finditer(re.escape(struct.pack("<I", 64)), data):
        at = match.start()
        if at + 64 > len(data):
            continue
        sec, ms = struct.unpack_from("<i", data, at + 8)[0], struct.unpack_from("<H", data, at + 16)[0]
        if BASE <= sec < BASE + 86400 and ms < 1000:
            size = 64 + struct.unpack_from("<H", data, at + 61)[0] + struct.unpack_from("<I", data, at + 28)[0]
            yield at, sec * 1000 + ms, size


def complete_stamps(path):
    """The stamps of the records whose bytes are all in the file, found by their headers."""
    data = read(path)
    return sorted(stamp for at, stamp, size in record_headers(data) if at + size <= len(data))


def patch_record(path, stamp_ms, offset, value):
    """Overwrites a 32-bit field of the record stamped stamp_ms."""
    data = read(path)
    for at, stamp, _ in record_headers(data):
        if stamp == stamp_ms:
            struct.pack_into("<I", data, at + offset, value)
            write(path, data)
            return
    raise AssertionError(f"no record stamped {stamp_ms} in {path}")


def make_export_tree(velmar, clips, work):
    """Writes the tree of FILES under work/export and returns its path."""
    sd, hd = os.path.join(clips, SD), os.path.join(clips, HD)
    r = os.path.join(work, "export")
    create(velmar, f"{r}/cam-a/a1.vds", sd, BASE, "Camera A")
    create(velmar, f"{r}/cam-a/a2.vds", sd, BASE + 60, "Camera A", "TXN 4711 paid")
    create(velmar, f"{r}/cam-a/a3.vds", sd, BASE + 300, "Camera A")
    patch_record(f"{r}/cam-a/a3.vds", (BASE + 300) * 1000 + 160, 28, 0x7FFFFFFF)  # payload size past its frame
    create(velmar, f"{r}/cam-b/b1.vds", hd, BASE + 30, "Camera B", time_text=False, extra=["--records-per-frame", "2"])
    create(velmar, f"{r}/cam-b/b2.vds", sd, BASE + 120, "Camera B")
    data = read(f"{r}/cam-b/b2.vds")
    data[4:8] = struct.pack("<I", 0)  # the frame count CloseFile writes
    write(f"{r}/cam-b/b2.vds", data)
    # A gap inside a file: packet times from a container, 0.29 s missing after the fourth picture.
    mkv = os.path.join(work, "gap.mkv")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-r", "25", "-i", sd, "-c", "copy", "-bsf:v",
                    "setts=pts=if(gte(N\\,4)\\,PTS+10/TB\\,PTS):dts=if(gte(N\\,4)\\,DTS+10/TB\\,DTS)", mkv],
                   check=True)
    create(velmar, f"{r}/cam-c/c1.vds", mkv, BASE + 10, "Camera C", time_text=False)
    create(velmar, f"{r}/cam-c/c2.vds", sd, BASE + 180, "Camera C")
    data = read(f"{r}/cam-c/c2.vds")
    write(f"{r}/cam-c/c2.vds", data[: len(data) * 2 // 3])
    return r
