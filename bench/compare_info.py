#!/usr/bin/env python3
"""Compares `velmar info --json` of two builds over every recording at hand, byte for byte.

  bench/compare_info.py BEFORE_VELMAR AFTER_VELMAR [FILE_OR_DIR ...]

The recordings: the fuzz corpora (fuzz/corpus/recording, fuzz/corpus/recover), the hardening
inputs (tests/hardening/inputs), recordings written by AFTER_VELMAR from every clip of
tests/fixtures/h264 (plain and with time texts), copies of those cut short at many lengths and
with bytes changed at random (seeded), the benchmark recordings ($VELMAR_BENCH_DIR, default
/tmp/velmar-bench) and whatever else is named. Standard output, standard error and the exit code
of both builds must agree for each; prints the files that differ and exits 1 if any does.
"""
import os
import random
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def files_under(path):
    if os.path.isfile(path):
        return [path]
    found = []
    for base, _, names in os.walk(path):
        found += [os.path.join(base, n) for n in sorted(names)]
    return found


def derived(velmar, work):
    """Recordings written from the clips, cut short and damaged."""
    made = []
    clips = os.path.join(ROOT, "tests", "fixtures", "h264")
    for name in sorted(os.listdir(clips)):
        if not name.endswith(".h264"):
            continue
        for variant, extra in (("plain", []), ("text", ["--time-text"])):
            out = os.path.join(work, "%s-%s.vds" % (name[:-5], variant))
            subprocess.run([velmar, "create", os.path.join(clips, name), "-o", out, "--fps", "25",
                            "--start-time", "2024-03-01 08:00:00"] + extra,
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            made.append(out)
    rng = random.Random(22)
    for source in list(made):
        data = open(source, "rb").read()
        stem = os.path.basename(source)[:-4]
        for n, length in enumerate(sorted(rng.sample(range(1, len(data)), 12))):
            path = os.path.join(work, "%s-cut%02d.vds" % (stem, n))
            open(path, "wb").write(data[:length])
            made.append(path)
        for n in range(12):
            damaged = bytearray(data)
            for _ in range(rng.choice((1, 4, 32))):
                damaged[rng.randrange(len(damaged))] = rng.randrange(256)
            path = os.path.join(work, "%s-damaged%02d.vds" % (stem, n))
            open(path, "wb").write(damaged)
            made.append(path)
    return made


def info(velmar, path):
    run = subprocess.run([velmar, "info", "--json", path], capture_output=True, timeout=600)
    return run.returncode, run.stdout, run.stderr


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    before, after = sys.argv[1], sys.argv[2]
    paths = []
    for part in (("fuzz", "corpus", "recording"), ("fuzz", "corpus", "recover"), ("tests", "hardening", "inputs")):
        paths += files_under(os.path.join(ROOT, *part))
    bench = os.environ.get("VELMAR_BENCH_DIR", "/tmp/velmar-bench")
    if os.path.isdir(bench):
        paths += [p for p in files_under(bench) if p.endswith(".vds")]
    for extra in sys.argv[3:]:
        paths += files_under(extra)
    with tempfile.TemporaryDirectory() as work:
        paths += derived(after, work)
        differing = 0
        for path in paths:
            a = info(before, path)
            b = info(after, path)
            if a != b:
                differing += 1
                print("DIFFERS: %s (exit %d / %d)" % (path, a[0], b[0]))
        print("%d recordings compared, %d differ" % (len(paths), differing))
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
