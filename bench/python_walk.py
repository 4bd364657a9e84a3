#!/usr/bin/env python3
"""Walks every record of a recording, payloads included, with the Python binding and with the
same walk in C through the exports (bench/WalkExports.c), side by side in one run, and prints
the times and their ratio; with and without classification (the parser sees every payload).
By default it reads the 10-minute 1080p recording and the hour of tiny records. Each walk
runs --repeat times after one warm-up read of the file, the C and the Python walk taking
turns so that a change in the machine's load falls on both; the best time of each counts.

    cmake --preset bench && cmake --build --preset bench -j
    bench/make_recordings.sh            # once: $VELMAR_BENCH_DIR/hd1080.vds and tiny.vds
    bench/python_walk.py [--build build/bench] [--recording PATH ...] [--repeat 5]
"""
from __future__ import annotations

import argparse
import os
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def c_walk(program: Path, recording: Path, classify: bool):
    args = [str(program), str(recording)] + (["--classify"] if classify else [])
    records, payload_bytes, seconds = subprocess.run(args, check=True, capture_output=True, text=True).stdout.split()
    return int(records), int(payload_bytes), float(seconds)


def python_walk(velmar, recording: Path, classify: bool):
    start = time.perf_counter()
    records = payload_bytes = 0
    with velmar.open(recording) as rec:
        for record in rec.records(classify=classify):
            records += 1
            payload_bytes += len(record.payload)
    return records, payload_bytes, time.perf_counter() - start


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=ROOT / "build" / "bench")
    bench_dir = Path(os.environ.get("VELMAR_BENCH_DIR", "/tmp/velmar-bench"))
    parser.add_argument("--recording", type=Path, nargs="+", default=[bench_dir / "hd1080.vds", bench_dir / "tiny.vds"])
    parser.add_argument("--repeat", type=int, default=5)
    options = parser.parse_args()

    program = options.build / "bin" / "walk_exports"
    library = options.build / "bin" / "libvelmar.so"
    for needed in (program, library, *options.recording):
        if not needed.exists():
            print(f"python_walk: {needed} is missing (see the usage above)", file=sys.stderr)
            return 2
    os.environ["VELMAR_LIBRARY"] = str(library)
    sys.path.insert(0, str(ROOT / "python"))
    import velmar

    worst_ratio = 0.0
    for recording in options.recording:
        with open(recording, "rb") as warm:
            while warm.read(1 << 24):
                pass
        size = recording.stat().st_size
        print(f"{recording}: {size / 1e6:.1f} MB, best of {options.repeat}")
        for classify in (False, True):
            c_runs, py_runs = [], []
            for _ in range(options.repeat):
                c_runs.append(c_walk(program, recording, classify))
                py_runs.append(python_walk(velmar, recording, classify))
            if {run[:2] for run in c_runs} != {run[:2] for run in py_runs}:
                print(f"python_walk: the walks disagree: C {c_runs[0][:2]}, Python {py_runs[0][:2]}", file=sys.stderr)
                return 1
            records, payload_bytes = c_runs[0][:2]
            c_best = min(run[2] for run in c_runs)
            py_best = min(run[2] for run in py_runs)
            ratio = py_best / c_best
            worst_ratio = max(worst_ratio, ratio)
            label = "with classification" if classify else "payloads only"
            print(f"  {label:20} {records} records, {payload_bytes / 1e6:.1f} MB payload: "
                  f"C {c_best:.3f} s, Python {py_best:.3f} s, Python/C {ratio:.2f}")
    print(f"goal: Python within 3 x C: {'met' if worst_ratio <= 3.0 else 'NOT met'} (worst {worst_ratio:.2f})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
