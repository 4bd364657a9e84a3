#!/usr/bin/env python3
"""velmar catalog report opened in headless Chromium: it loads cleanly and on its own, its time
lines draw the footage and gaps of a generated export tree, and its thumbnails decode.

The expected footage comes from the tree's own bytes (each complete record's stamp, read here)
and its generation (25 pictures a second; one frame holds FILES' pictures per frame), with the
README's rules: a step longer than five frame intervals is a gap, and footage lasts one frame
interval past its last stamp.

Usage: report_browser_test.py VELMAR CLIPS_DIR SCREENSHOT.png
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import export_tree  # noqa: E402
from export_tree import BASE, FILES  # noqa: E402
from headless_page import HeadlessPage, find_chromium  # noqa: E402

VELMAR = os.path.abspath(sys.argv.pop(1))
CLIPS = sys.argv.pop(1)
SCREENSHOT = os.path.abspath(sys.argv.pop(1))
SVG_WIDTH = 1000.0

# Read after load, by the harness: the report carries no script of its own.
PROBE = r"""
(async () => {
  const images = [...document.images];
  const decoded = await Promise.all(images.map(image => image.decode().then(() => "", error => String(error))));
  // The spread of the values in a picture's last rows: a picture decoded only in part is flat there.
  const bottomSpread = image => {
    const canvas = document.createElement("canvas");
    [canvas.width, canvas.height] = [image.naturalWidth, image.naturalHeight];
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const data = context.getImageData(0, canvas.height - 4, canvas.width, 4).data;
    let low = 255, high = 0;
    data.forEach((value, k) => { if (k % 4 != 3) { low = Math.min(low, value); high = Math.max(high, value); } });
    return high - low;
  };
  return {
    title: document.title,
    scripts: document.scripts.length,
    summary: Object.fromEntries([...document.querySelectorAll("#summary tr")].map(
        row => [row.cells[0].textContent, row.cells[1].textContent])),
    timelines: [...document.querySelectorAll("svg.timeline")].map(svg => ({
      source: svg.dataset.source,
      viewWidth: svg.viewBox.baseVal.width,
      shownWidth: svg.getBoundingClientRect().width,
      rects: [...svg.querySelectorAll("rect")].map(rect => ({
        kind: rect.getAttribute("class"),
        file: rect.dataset.file || null,
        x: rect.x.baseVal.value,
        width: rect.width.baseVal.value,
        shownWidth: rect.getBoundingClientRect().width,
        title: rect.querySelector("title") ? rect.querySelector("title").textContent : null,
      })),
    })),
    images: images.map((image, k) => ({
      source: image.closest(".thumbs") ? image.closest(".thumbs").dataset.source : null,
      file: image.alt,
      caption: image.closest("figure").querySelector("figcaption").textContent,
      width: image.naturalWidth,
      height: image.naturalHeight,
      shownWidth: image.getBoundingClientRect().width,
      decodeError: decoded[k],
      bottomSpread: decoded[k] || !image.naturalWidth ? 0 : bottomSpread(image),
    })),
  };
})()
"""


def moment(ms):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(ms // 1000)) + f".{ms % 1000:03d} UTC"


def expected_footage(root):
    """{source: [(start ms, end ms, file, damaged)]} in time order."""
    footage = {}
    for path, (_, pictures_per_frame, diagnosis) in FILES.items():
        interval = 40 * pictures_per_frame
        stamps = export_tree.complete_stamps(os.path.join(root, path))
        runs = [[stamps[0], stamps[0]]]
        for stamp in stamps[1:]:
            if stamp - runs[-1][1] > 5 * interval:
                runs.append([stamp, stamp])
            runs[-1][1] = stamp
        footage.setdefault(path.split("/")[0], []).extend(
            (start, last + interval, path, diagnosis != "intact") for start, last in runs)
    return {source: sorted(spans) for source, spans in footage.items()}


class ReportInBrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="velmar_report_browser_")
        root = export_tree.make_export_tree(VELMAR, CLIPS, cls.work)
        cls.catalogue = catalogue = os.path.join(cls.work, "export.catalog.sqlite")
        export_tree.run(VELMAR, "catalog", "build", root, "--jobs", "2")
        cls.page_path = os.path.join(cls.work, "report.html")
        cls.made = export_tree.run(VELMAR, "catalog", "report", catalogue, "-o", cls.page_path, "--thumbnails", "3")
        cls.footage = expected_footage(root)
        cls.url = "file://" + urllib.parse.quote(cls.page_path)
        cls.browser = HeadlessPage(find_chromium(), cls.work)
        cls.browser.open(cls.url)
        cls.page = cls.browser.evaluate(PROBE)
        cls.errors = cls.browser.errors()
        cls.requests = list(cls.browser.requests)
        os.makedirs(os.path.dirname(SCREENSHOT), exist_ok=True)
        cls.browser.screenshot(SCREENSHOT)
        print(f"screenshot of the report: {SCREENSHOT}", file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.work)

    def test_loads_cleanly_and_alone(self):
        self.assertEqual(self.errors, [])
        self.assertEqual(self.page["title"], "Catalogue " + self.catalogue)
        self.assertEqual(self.page["scripts"], 0)
        # Nothing fetched but the page: thumbnails are inline.
        self.assertEqual([url for url in self.requests if not url.startswith("data:image/jpeg;base64,")], [self.url])
        self.assertGreater(os.path.getsize(SCREENSHOT), 10000)

    def test_time_lines_show_footage_and_gaps(self):
        footage = self.footage
        period_from = min(spans[0][0] for spans in footage.values())
        span = max(max(end for _, end, _, _ in spans) for spans in footage.values()) - period_from

        def x(ms):
            return SVG_WIDTH * (ms - period_from) / span

        timelines = {line["source"]: line for line in self.page["timelines"]}
        self.assertEqual(sorted(timelines), sorted(footage))
        covered = missing = 0
        for source, spans in footage.items():
            line = timelines[source]
            self.assertEqual(line["viewWidth"], SVG_WIDTH)
            self.assertGreater(line["shownWidth"], 0, source)
            want = {"seg": [], "gap": []}
            for k, (start, end, path, damaged) in enumerate(spans):
                if k:
                    gap_from = spans[k - 1][1]
                    self.assertGreater(start, gap_from)  # the tree's footage never overlaps on a source
                    # Drawn at least half a unit wide, over the footage.
                    want["gap"].append(("gap", None, f"gap: {moment(gap_from)} to {moment(start)}",
                                        x(gap_from), max(0.5, x(start) - x(gap_from))))
                    missing += start - gap_from
                covered += end - start
                # Drawn at least two units wide, so that a short piece shows.
                want["seg"].append(("seg damaged" if damaged else "seg", path,
                                    f"{path} ({FILES[path][2]}): {moment(start)} to {moment(end)}",
                                    x(start), max(2.0, x(end) - x(start))))
            for kind, shapes in want.items():
                got = [r for r in line["rects"] if r["kind"].split()[0] == kind]
                self.assertEqual([(r["kind"], r["file"], r["title"]) for r in got], [w[:3] for w in shapes], source)
                for rect, (_, _, title, want_x, want_width) in zip(got, shapes):
                    self.assertAlmostEqual(rect["x"], want_x, delta=0.01, msg=title)
                    self.assertAlmostEqual(rect["width"], want_width, delta=0.01, msg=title)
                    self.assertGreater(rect["shownWidth"], 0, title)
            self.assertEqual(len(line["rects"]), len(want["seg"]) + len(want["gap"]), source)
        self.assertEqual(self.page["summary"]["covered"], f"{covered / 1000:.3f} s")
        self.assertEqual(self.page["summary"]["missing"], f"{missing / 1000:.3f} s")
        self.assertEqual(self.page["summary"]["files"], str(len(FILES)))

    def test_thumbnails_decode(self):
        images = self.page["images"]
        self.assertIn("report with 9 thumbnails", self.made.stdout)
        # Three per source, each from a file of its own source, showing a moment of its footage.
        self.assertEqual(sorted(image["source"] for image in images), sorted(list(self.footage) * 3))
        for image in images:
            self.assertEqual((image["decodeError"], image["width"], image["height"]), ("", 160, 90), image)
            self.assertGreater(image["shownWidth"], 0, image)
            # The clips' colour bars run down to the last row.
            self.assertGreater(image["bottomSpread"], 128, image)
            spans = [(start, end) for start, end, path, _ in self.footage[image["source"]] if path == image["file"]]
            self.assertTrue(any(moment(start) <= image["caption"] < moment(end) for start, end in spans), image)

    def test_harness_sees_faults(self):
        # A page with what the checks above look for: a console error, an uncaught exception,
        # a fetch from outside and a picture that does not decode.
        bad = os.path.join(self.work, "faults.html")
        with open(bad, "w", encoding="utf-8") as file:
            file.write('<!DOCTYPE html><title>faults</title><img alt="x" src="data:image/jpeg;base64,/9j/4AAQ">'
                       '<link rel="stylesheet" href="missing.css">'
                       '<script>console.error("drawn wrong"); undefinedName.field;</script>')
        with HeadlessPage(find_chromium(), self.work) as browser:
            browser.open("file://" + urllib.parse.quote(bad))
            decoded = browser.evaluate("document.images[0].decode().then(() => 'decoded', () => 'refused')")
            errors = browser.errors()
            requests = browser.requests
        self.assertEqual(decoded, "refused")
        self.assertIn("console.error: drawn wrong", errors)
        self.assertTrue(any(e.startswith("exception: ReferenceError") for e in errors), errors)
        self.assertIn("file://" + urllib.parse.quote(os.path.join(self.work, "missing.css")), requests)
        self.assertTrue(any("missing.css" in e for e in errors), errors)


def main():
    if not find_chromium():
        print("chromium not installed: skipped")
        return 0
    probe = subprocess.run([VELMAR, "catalog", "find", "-", "--at", "0"], capture_output=True, text=True)
    if "not built in" in probe.stderr:
        print("the catalogue is not built in: skipped")
        return 0
    result = unittest.main(exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
