#!/usr/bin/env python3
"""The throughput and memory targets of the reading calls and the analysis, side by side in one run.

Builds the bench preset when asked (--build), writes the recordings with bench/make_recordings.sh
(x264 output, into $VELMAR_BENCH_DIR, default /tmp/velmar-bench) and prints one line per target:
the figures (medians of --runs runs, measured interleaved) and their ratio.

  walk scaling      WalkBench: 8 threads on 8 recordings through the exports / 1 thread
  walk vs pread     WalkBench: one pread per frame + one payload copy / the exports' walk
  info --jobs 8     `velmar info -j 8` on 8 recordings / 8 `velmar info` processes started at once
  info warm         `velmar info` / analysis-floor floor (same reads, lists, parser, no copies),
                    on the 1080p recording and on the one of 90,000 tiny records; the same for
                    analysis-floor scan (the analysis alone, without the tool's start-up)
  info cold         `velmar info` (and analysis-floor scan, and analysis-floor read: the reads
                    alone) / `cat FILE > /dev/null`, each after a full read, `vmtouch -e` and a
                    `fincore` check that nothing is resident
  analysis memory   (peak RSS of analysis-floor scan - peak RSS of analysis-floor read - the
                    largest frame) / records, both from /usr/bin/time -v, on the tiny records
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.path.join(ROOT, "build", "bench", "bin")
DATA = os.environ.get("VELMAR_BENCH_DIR", "/tmp/velmar-bench")
VELMAR = os.path.join(BIN, "velmar")
FLOOR = os.path.join(BIN, "analysis_floor")


def run_timed(argv):
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def run_parallel(argvs):
    start = time.perf_counter()
    procs = [subprocess.Popen(a, stdout=subprocess.DEVNULL) for a in argvs]
    for p in procs:
        if p.wait() != 0:
            raise RuntimeError("failed: %s" % p.args)
    return time.perf_counter() - start


def peak_rss_kib(argv):
    out = subprocess.run(["/usr/bin/time", "-v"] + argv, check=True, capture_output=True, text=True)
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", out.stderr).group(1))
    return rss, out.stdout


def medians(runs, measures):
    """Runs every measure once per round, interleaved, and returns their medians."""
    samples = {name: [] for name in measures}
    for _ in range(runs):
        for name, measure in measures.items():
            samples[name].append(measure())
    return {name: statistics.median(values) for name, values in samples.items()}


def evict(path):
    subprocess.run(["cat", path], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["vmtouch", "-q", "-e", path], check=True)
    out = subprocess.run(["fincore", "--bytes", "--noheadings", "--output", "RES", path],
                         check=True, capture_output=True, text=True).stdout.split()
    if int(out[0]) != 0:
        raise RuntimeError("%s still has %s bytes in the page cache" % (path, out[0]))


def cold(argv, path):
    evict(path)
    return run_timed(argv)


def walk_bench(runs):
    """The medians of WalkBench, one thread count at a time, its benchmarks' repetitions interleaved."""
    rates = {}
    for threads in (1, 8):
        out = subprocess.run([os.path.join(BIN, "WalkBench"), "--benchmark_repetitions=%d" % runs,
                              "--benchmark_filter=threads:%d$" % threads, "--benchmark_min_time=1",
                              "--benchmark_report_aggregates_only=true", "--benchmark_enable_random_interleaving=true",
                              "--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
        for b in json.loads(out)["benchmarks"]:
            if b.get("aggregate_name") == "median":
                rates[b["run_name"]] = b["bytes_per_second"]
    return rates


def line(what, detail, ratio, target):
    print("%-18s %-66s ratio %.2f  (target %s)" % (what, detail, ratio, target))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--build", action="store_true", help="configure and build the bench preset first")
    args = parser.parse_args()
    if args.build:
        subprocess.run(["cmake", "--preset", "bench"], check=True, cwd=ROOT, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "bench", "-j8"], check=True, cwd=ROOT, stdout=subprocess.DEVNULL)
    subprocess.run([os.path.join(ROOT, "bench", "make_recordings.sh")], check=True,
                   env=dict(os.environ, VELMAR=VELMAR), stdout=subprocess.DEVNULL)
    hd = os.path.join(DATA, "hd1080.vds")
    tiny = os.path.join(DATA, "tiny.vds")
    copies = [os.path.join(DATA, "hd1080-%d.vds" % n) for n in range(1, 9)]
    print("machine: %d cores, load average %.1f; medians of %d runs" % (os.cpu_count(), os.getloadavg()[0], args.runs))

    rates = walk_bench(args.runs)
    one = rates["BM_ExportWalk/real_time/threads:1"]
    eight = rates["BM_ExportWalk/real_time/threads:8"]
    floor_one = rates["BM_PreadCopy/real_time/threads:1"]
    floor_eight = rates["BM_PreadCopy/real_time/threads:8"]
    line("walk scaling", "exports 8 threads %.1f GB/s, 1 thread %.1f GB/s (pread floor: %.1fx)"
         % (eight / 1e9, one / 1e9, floor_eight / floor_one), eight / one, ">= 5")
    line("walk vs pread", "exports %.1f GB/s, pread + copy %.1f GB/s (time ratio)" % (one / 1e9, floor_one / 1e9),
         floor_one / one, "<= 1.1")

    m = medians(args.runs, {
        "jobs": lambda: run_timed([VELMAR, "info", "-j", "8"] + copies),
        "procs": lambda: run_parallel([[VELMAR, "info", c] for c in copies]),
    })
    line("info --jobs 8", "-j 8 %.3f s, 8 processes %.3f s" % (m["jobs"], m["procs"]), m["jobs"] / m["procs"],
         "<= 1.15")

    m = medians(args.runs, {"start": lambda: run_timed([VELMAR, "--version"])})
    print("%-18s %.3f s (the tool's start-up, in every `velmar` figure below)" % ("velmar --version", m["start"]))
    for name, path in (("1080p", hd), ("tiny records", tiny)):
        m = medians(args.runs, {
            "info": lambda: run_timed([VELMAR, "info", path]),
            "scan": lambda: run_timed([FLOOR, "scan", path]),
            "floor": lambda: run_timed([FLOOR, "floor", path]),
        })
        line("info warm", "%s: velmar info %.3f s, floor %.3f s" % (name, m["info"], m["floor"]),
             m["info"] / m["floor"], "<= 1.1")
        line("analysis warm", "%s: analysis-floor scan %.3f s, floor %.3f s" % (name, m["scan"], m["floor"]),
             m["scan"] / m["floor"], "<= 1.1")

    m = medians(args.runs, {
        "info": lambda: cold([VELMAR, "info", copies[0]], copies[0]),
        "scan": lambda: cold([FLOOR, "scan", copies[0]], copies[0]),
        "read": lambda: cold([FLOOR, "read", copies[0]], copies[0]),
        "cat": lambda: cold(["cat", copies[0]], copies[0]),
    })
    line("info cold", "1080p: velmar info %.3f s, cat %.3f s" % (m["info"], m["cat"]), m["info"] / m["cat"], "<= 1.1")
    line("analysis cold", "1080p: analysis-floor scan %.3f s, cat %.3f s" % (m["scan"], m["cat"]),
         m["scan"] / m["cat"], "<= 1.1")
    line("reads alone cold", "1080p: analysis-floor read %.3f s, cat %.3f s (for reference)" % (m["read"], m["cat"]),
         m["read"] / m["cat"], "-")

    scan_kib, scan_out = peak_rss_kib([FLOOR, "scan", tiny])
    read_kib, _ = peak_rss_kib([FLOOR, "read", tiny])
    records, largest = (int(x) for x in re.search(r"records (\d+) largest-frame (\d+)", scan_out).groups())
    per_record = (scan_kib * 1024 - read_kib * 1024 - largest) / records
    print("%-18s %-66s %.0f bytes/record  (target <= 160)" % (
        "analysis memory", "peak RSS scan %d KiB, read-only %d KiB, largest frame %d, %d records"
        % (scan_kib, read_kib, largest, records), per_record))


if __name__ == "__main__":
    sys.exit(main())
