#!/usr/bin/env python3
"""The throughput and memory targets of the reading calls and the analysis, side by side in one run.

Builds the bench preset when asked (--build), writes the recordings with bench/make_recordings.sh
(x264 output, into $VELMAR_BENCH_DIR, default /tmp/velmar-bench) and prints one line per target:
the figures (medians of --runs runs, measured interleaved) and their ratio.

  walk scaling      WalkBench: 8 threads on 8 recordings through the exports / 1 thread
  walk vs pread     WalkBench: one pread per frame + one payload copy / the exports' walk
  info --jobs 8     `velmar info -j 8` on 8 recordings / 8 `velmar info` processes started at once,
                    on a quiet machine and with busy loops pinned to half its cores
  info warm         `velmar info` / `cat FILE > /dev/null` on the 1080p recording, and
                    `velmar info` / analysis-floor floor (whole frames read in runs, lists, parser,
                    no copies) on both recordings (the 1080p one and the one of 90,000 tiny
                    records); the same for analysis-floor scan (the analysis alone, without the
                    tool's start-up)
                    `analysis-floor sparse` (one pread of 640 bytes per frame, nothing else) / `cat`
                    shows what the system calls of any sparse reading cost on this machine
  info cold         `velmar info` (and analysis-floor scan, and analysis-floor read: the reads
                    alone) / `cat FILE > /dev/null`, each after a full read, `vmtouch -e` and a
                    `fincore` check that nothing is resident
  threads           the clone calls of `velmar info` on the cold file, from strace -f (0)
  others            what a user would run instead on the same pictures (an MP4 written by
                    `velmar extract`): `ffprobe -show_packets`, and GStreamer's h264parse when
                    gst-launch-1.0 is installed
  analysis memory   (peak RSS of analysis-floor scan - peak RSS of analysis-floor read - the
                    largest frame) / records, both from /usr/bin/time -v, on the tiny records
"""
import argparse
import json
import os
import re
import shutil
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


def busy_half(seconds_hint=None):
    """Busy loops pinned to the first half of the cores; returns the processes (kill them after)."""
    half = max(1, os.cpu_count() // 2)
    procs = []
    for core in range(half):
        procs.append(subprocess.Popen([sys.executable, "-c", "import os\nos.sched_setaffinity(0, {%d})\nwhile True: pass" % core]))
    return procs, "cores 0-%d" % (half - 1)


def clones(argv):
    """The thread and process starts of a command, from strace -f; None without strace."""
    if not shutil.which("strace"):
        return None
    out = subprocess.run(["strace", "-f", "-qq", "-e", "trace=clone,clone3,fork,vfork", "-o", "/dev/stderr"] + argv,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True).stderr
    return sum(1 for text in out.splitlines() if re.search(r"\b(clone3?|v?fork)\(", text))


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

    for loaded in (False, True):
        busy, cores = busy_half() if loaded else ([], "quiet")
        try:
            m = medians(args.runs, {
                "jobs": lambda: run_timed([VELMAR, "info", "-j", "8"] + copies),
                "procs": lambda: run_parallel([[VELMAR, "info", c] for c in copies]),
            })
        finally:
            for p in busy:
                p.kill()
                p.wait()
        line("info --jobs 8", "%s: -j 8 %.3f s, 8 processes %.3f s" % ("busy " + cores if loaded else cores, m["jobs"],
                                                                      m["procs"]), m["jobs"] / m["procs"], "<= 1.1")

    m = medians(args.runs, {"start": lambda: run_timed([VELMAR, "--version"])})
    print("%-18s %.3f s (the tool's start-up, in every `velmar` figure below)" % ("velmar --version", m["start"]))
    m = medians(args.runs, {
        "info": lambda: run_timed([VELMAR, "info", hd]),
        "cat": lambda: run_timed(["cat", hd]),
        "sparse": lambda: run_timed([FLOOR, "sparse", hd]),
    })
    line("info warm", "1080p: velmar info %.3f s, cat %.3f s" % (m["info"], m["cat"]), m["info"] / m["cat"], "<= 0.5")
    line("sparse reads warm", "1080p: one pread per frame's head %.3f s, cat %.3f s (for reference)" % (
        m["sparse"], m["cat"]), m["sparse"] / m["cat"], "-")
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
    line("info cold", "1080p: velmar info %.3f s, cat %.3f s" % (m["info"], m["cat"]), m["info"] / m["cat"], "<= 1.05")
    line("analysis cold", "1080p: analysis-floor scan %.3f s, cat %.3f s" % (m["scan"], m["cat"]),
         m["scan"] / m["cat"], "<= 1.1")
    line("reads alone cold", "1080p: analysis-floor read %.3f s, cat %.3f s (for reference)" % (m["read"], m["cat"]),
         m["read"] / m["cat"], "-")

    evict(copies[0])
    started = clones([VELMAR, "info", copies[0]])
    print("%-18s %s" % ("threads", "strace is not installed" if started is None else
                        "velmar info (cold 1080p) started %d threads or processes (target 0)" % started))

    mp4 = os.path.join(DATA, "hd1080.mp4")
    if not os.path.exists(mp4):
        subprocess.run([VELMAR, "extract", hd, "-o", mp4], check=True, stdout=subprocess.DEVNULL)
    others = {"info": lambda: run_timed([VELMAR, "info", hd]),
              "ffprobe": lambda: run_timed(["ffprobe", "-v", "error", "-show_packets", mp4])}
    if shutil.which("gst-launch-1.0"):
        others["h264parse"] = lambda: run_timed(["gst-launch-1.0", "-q", "filesrc", "location=" + mp4, "!", "qtdemux",
                                                 "!", "h264parse", "!", "fakesink"])
    m = medians(args.runs, others)
    print("%-18s %s" % ("others", "1080p, warm: velmar info %.3f s, " % m["info"] + ", ".join(
        "%s %.3f s (%.1fx)" % (name, m[name], m[name] / m["info"]) for name in others if name != "info")))

    scan_kib, scan_out = peak_rss_kib([FLOOR, "scan", tiny])
    read_kib, _ = peak_rss_kib([FLOOR, "read", tiny])
    records, largest = (int(x) for x in re.search(r"records (\d+) largest-frame (\d+)", scan_out).groups())
    per_record = (scan_kib * 1024 - read_kib * 1024 - largest) / records
    print("%-18s %-66s %.0f bytes/record  (target <= 160)" % (
        "analysis memory", "peak RSS scan %d KiB, read-only %d KiB, largest frame %d, %d records"
        % (scan_kib, read_kib, largest, records), per_record))


if __name__ == "__main__":
    sys.exit(main())
