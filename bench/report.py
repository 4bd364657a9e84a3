#!/usr/bin/env python3
"""velmar catalog report for 50 recordings: the page's size, and how long headless Chromium takes
to open it (targets: under 5 MB, under 2 s).

The recordings are bench/catalog.sh's: 800 pictures each over five sources, an hour apart. Each
run starts a fresh browser (Debian's chromium) with a private profile and opens the page from
file://. Two figures come from the browser's own clock, counted from the start of the navigation
(performance.timeOrigin): "load", the end of the load event (navigation timing's loadEventEnd), and
"shown", when every thumbnail has decoded and two frames have been drawn after that. The median of
the runs is printed, with the same figures for an empty page beside them.

Usage: bench/report.py VELMAR [--runs N] [--thumbnails N] [--keep DIR]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "tools", "catalog"))
from headless_page import HeadlessPage, find_chromium  # noqa: E402

CLIP = os.path.join(HERE, "..", "tests", "fixtures", "h264", "sd360_baseline_slices.h264")
BASE = 1709280000

SHOWN = r"""
(async () => {
  await Promise.all([...document.images].map(image => image.decode().catch(() => {})));
  await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)));
  const navigation = performance.getEntriesByType("navigation")[0];
  return {load: navigation.loadEventEnd, shown: performance.now(), nodes: document.getElementsByTagName("*").length,
          images: document.images.length};
})()
"""


def velmar(tool, *args):
    subprocess.run([tool, *args], check=True, stdout=subprocess.DEVNULL)


def open_times(chromium, work, url, runs):
    figures = []
    for _ in range(runs):
        with HeadlessPage(chromium, work) as page:
            page.open(url)
            figures.append(page.evaluate(SHOWN))
            if page.errors():
                sys.exit(f"{url}: {page.errors()}")
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("velmar")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--thumbnails", type=int, default=8)
    parser.add_argument("--keep", help="leave the page here")
    args = parser.parse_args()
    tool = os.path.abspath(args.velmar)
    chromium = find_chromium()
    if not chromium:
        sys.exit("no chromium (apt-get install chromium)")
    work = tempfile.mkdtemp(prefix="velmar_report_bench_")
    try:
        long_clip = os.path.join(work, "long.h264")
        with open(CLIP, "rb") as file:
            clip = file.read()
        with open(long_clip, "wb") as file:
            file.write(clip * 100)
        for i in range(50):
            os.makedirs(os.path.join(work, "export", f"cam{i % 5}"), exist_ok=True)
            velmar(tool, "create", long_clip, "-o", os.path.join(work, "export", f"cam{i % 5}", f"r{i}.vds"),
                   "--start-time", str(BASE + i * 3600), "--time-text", "--text", f"camera {i % 5}")
        catalogue = os.path.join(work, "c.sqlite")
        velmar(tool, "catalog", "build", os.path.join(work, "export"), "-o", catalogue, "--jobs", "2")
        page = os.path.join(work, "report.html")
        velmar(tool, "catalog", "report", catalogue, "-o", page, "--thumbnails", str(args.thumbnails))
        empty = os.path.join(work, "empty.html")
        with open(empty, "w") as file:
            file.write("<!DOCTYPE html><title>empty</title>")
        size = os.path.getsize(page)
        print(f"chromium: {subprocess.run([chromium, '--version'], capture_output=True, text=True).stdout.strip()}")
        print(f"report.html for 50 recordings, {args.thumbnails} thumbnails per source: {size} bytes "
              f"({size / 1e6:.2f} MB, target under 5 MB)")
        report = open_times(chromium, work, "file://" + urllib.parse.quote(page), args.runs)
        blank = open_times(chromium, work, "file://" + urllib.parse.quote(empty), args.runs)
        print(f"page: {report[0]['nodes']} elements, {report[0]['images']} thumbnails")
        for name, figures in (("report", report), ("empty page", blank)):
            load = statistics.median(f["load"] for f in figures)
            shown = statistics.median(f["shown"] for f in figures)
            print(f"{name}: load {load:.0f} ms, shown {shown:.0f} ms (median of {len(figures)} browsers)")
        worst = max(f["shown"] for f in report)
        print(f"report shown at worst {worst:.0f} ms (target under 2000 ms)")
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            shutil.copy(page, args.keep)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
