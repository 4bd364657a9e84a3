#!/usr/bin/env python3
"""velmar catalog build and find over a generated export tree, judged by sha256sum and sqlite3.

The tree is export_tree's: three sources, gaps between and inside files, one damaged, one never
closed and one cut short, and text items.

A Windows velmar.exe runs through the emulator that VELMAR_TEST_EMULATOR names ('|'-separated:
Wine and its wrapper). The commands under test get every absolute path as a Windows user types
it, on the drive Z: that Wine maps to the root, with backslashes, and answer in the same form
(the tree is made with the paths as they are, which Wine finds on Z: too).
"""
import base64
import csv
import html.parser
import io
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import export_tree  # noqa: E402
from export_tree import BASE, read, write  # noqa: E402

VELMAR = os.path.abspath(sys.argv.pop(1))
WINDOWS = VELMAR.lower().endswith(".exe")
TOOL = [*filter(None, os.environ.get("VELMAR_TEST_EMULATOR", "").split("|")), VELMAR]
CLIPS = sys.argv.pop(1)
SD = os.path.join(CLIPS, "sd360_baseline_slices.h264")
HD = os.path.join(CLIPS, "hd720_main_slices_hrd_aud.h264")


CAPTURES = os.environ.get("VELMAR_JSON_CAPTURE_DIR")
CAPTURED = [0]


def capture(name, text):
    """Keeps a JSON document for the check against docs/schema/<name>.json, where CTest asks for it."""
    if CAPTURES:
        CAPTURED[0] += 1
        os.makedirs(CAPTURES, exist_ok=True)
        with open(os.path.join(CAPTURES, f"{name}.catalog.{CAPTURED[0]}.json"), "w", encoding="utf-8") as file:
            file.write(text)


def tool_path(path):
    """An absolute path as the tool names it."""
    return "Z:" + path.replace("/", "\\") if WINDOWS and path.startswith("/") else path


def velmar(*args, check=True):
    args = [tool_path(arg) for arg in args]
    result = subprocess.run([*TOOL, *args], capture_output=True, text=True)
    if "--json" in args and result.stdout.strip():
        capture({"catalog": "catalog-find", "verify": "verify-manifest"}.get(args[0], args[0]), result.stdout)
    if check and result.returncode != 0:
        raise AssertionError(f"velmar {' '.join(args)}: {result.returncode}\n{result.stdout}{result.stderr}")
    return result


def create(path, clip, start, *texts, time_text=True, extra=()):
    export_tree.create(TOOL, path, clip, start, *texts, time_text=time_text, extra=extra)


def sha256sum(path):
    return subprocess.run(["sha256sum", path], capture_output=True, text=True, check=True).stdout.split()[0]


class CatalogTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        probe = velmar("catalog", "find", "-", "--at", "0", check=False)
        if "not built in" in probe.stderr:
            raise unittest.SkipTest("velmar was built without SQLite")
        cls.work = tempfile.mkdtemp(prefix="velmar_catalog_")
        cls.root = os.path.join(cls.work, "export")
        export_tree.make_export_tree(TOOL, CLIPS, cls.work)
        cls.catalogue = os.path.join(cls.work, "export.catalog.sqlite")
        cls.build = velmar("catalog", "build", cls.root, "--jobs", "3")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def rows(self, sql, *params, path=None):
        with sqlite3.connect(path or self.catalogue) as db:
            return db.execute(sql, params).fetchall()

    def find(self, *args, check=True):
        return velmar("catalog", "find", self.catalogue, *args, check=check)

    def test_files_hashes_and_diagnoses(self):
        self.assertTrue(os.path.exists(self.catalogue), "the default catalogue lies beside the folder")
        self.assertEqual(self.rows("PRAGMA user_version"), [(1,)])
        stored = {row[0]: row[1:] for row in self.rows(
            "SELECT path, source, size, sha256, diagnosis, records, width, height FROM files")}
        expected = {"cam-a/a1.vds": ("intact", 8, 640), "cam-a/a2.vds": ("intact", 8, 640),
                    "cam-a/a3.vds": ("damaged", 7, 640), "cam-b/b1.vds": ("intact", 6, 1280),
                    "cam-b/b2.vds": ("not-closed", 8, None), "cam-c/c1.vds": ("intact", 8, 640),
                    "cam-c/c2.vds": ("truncated", 4, None)}
        self.assertEqual(sorted(stored), sorted(expected))
        for path, (diagnosis, records, width) in expected.items():
            source, size, sha, got_diagnosis, got_records, got_width, _ = stored[path]
            full = os.path.join(self.root, path)
            self.assertEqual(source, path.split("/")[0], path)
            self.assertEqual(size, os.path.getsize(full), path)
            self.assertEqual(sha, sha256sum(full), path)
            self.assertEqual((got_diagnosis, got_records, got_width), (diagnosis, records, width), path)
        self.assertIn("7 recordings", self.build.stdout)

    def test_segments_keys_and_texts(self):
        segments = self.rows("SELECT s.start_ms, s.end_ms, s.first_frame, s.last_frame FROM segments s "
                             "JOIN files f ON f.id = s.file_id WHERE f.path = 'cam-c/c1.vds' ORDER BY s.start_ms")
        start = (BASE + 10) * 1000
        self.assertEqual(segments, [(start, start + 160, 0, 3), (start + 410, start + 570, 4, 7)])
        # Two key pictures in the clip (its facts file: two I pictures in eight).
        self.assertEqual(self.rows("SELECT frame FROM keys k JOIN files f ON f.id = k.file_id "
                                   "WHERE f.path = 'cam-a/a1.vds' ORDER BY frame"), [(0,), (4,)])
        # Scanned records of an unclosed file have no frame, but their texts are there.
        self.assertEqual(self.rows("SELECT count(*) FROM keys k JOIN files f ON f.id = k.file_id WHERE f.path = 'cam-b/b2.vds'"), [(0,)])
        texts = self.rows("SELECT f.path, t.frame, t.stamp_ms FROM texts t JOIN files f ON f.id = t.file_id "
                          "WHERE texts MATCH '4711'")
        self.assertEqual(texts, [("cam-a/a2.vds", 0, (BASE + 60) * 1000)])
        self.assertEqual(self.rows("SELECT t.frame FROM texts t JOIN files f ON f.id = t.file_id "
                                   "WHERE f.path = 'cam-b/b2.vds' AND texts MATCH 'Camera'"), [(None,)])

    def test_find_moments_ranges_and_text(self):
        hit = json.loads(self.find("--at", "2024-03-01 08:00:00.200", "--source", "cam-a", "--json").stdout)["hits"]
        self.assertEqual(len(hit), 1)
        self.assertEqual((hit[0]["kind"], hit[0]["file"], hit[0]["frame"], hit[0]["record"], hit[0]["time"]),
                         ("footage", "cam-a/a1.vds", 4, 0, "2024-03-01T08:00:00.160Z"))
        # In a gap on every source: nearest footage either side, exit status 1.
        gap = self.find("--at", "2024-03-01 08:00:45", "--json", check=False)
        self.assertEqual(gap.returncode, 1)
        by_source = {h["source"]: h for h in json.loads(gap.stdout)["hits"]}
        self.assertEqual(by_source["cam-a"]["before"], {"file": "cam-a/a1.vds", "until": "2024-03-01T08:00:00.320Z"})
        self.assertEqual(by_source["cam-a"]["after"], {"file": "cam-a/a2.vds", "from": "2024-03-01T08:01:00.000Z"})
        self.assertEqual(by_source["cam-b"]["after"]["file"], "cam-b/b2.vds")
        text = self.find("--at", "2024-03-01 08:00:10.300", "--source", "cam-c", check=False).stdout
        self.assertIn("lies in a gap", text)
        self.assertIn("cam-c/c1.vds until 2024-03-01 08:00:10.160", text)
        # A range across sources, as CSV, with --tz.
        rows = list(csv.DictReader(io.StringIO(self.find("--from-time", "2024-03-01 09:00:00", "--to-time",
                                                         "2024-03-01 09:02:30", "--tz", "+01:00", "--csv").stdout)))
        self.assertEqual([(r["source"], r["file"]) for r in rows],
                         [("cam-a", "cam-a/a1.vds"), ("cam-a", "cam-a/a2.vds"), ("cam-b", "cam-b/b1.vds"),
                          ("cam-b", "cam-b/b2.vds"), ("cam-c", "cam-c/c1.vds"), ("cam-c", "cam-c/c1.vds")])
        self.assertEqual(rows[1]["time"], "2024-03-01T09:01:00.000+01:00")
        hits = json.loads(self.find("--text", "txn AND paid", "--json").stdout)["hits"]
        self.assertEqual([(h["file"], h["frame"], h["text"]) for h in hits],
                         [("cam-a/a2.vds", 0, "2024-03-01 08:01:00 | Camera A | TXN 4711 paid")])
        self.assertEqual(self.find("--text", "nosuchword", check=False).returncode, 1)

    def test_rebuild_reads_only_changes(self):
        copy = os.path.join(self.work, "copy")
        shutil.copytree(self.root, copy)
        catalogue = os.path.join(self.work, "elsewhere.sqlite")
        velmar("catalog", "build", copy, "-o", catalogue)
        ids = dict(self.rows("SELECT path, id FROM files", path=catalogue))
        os.remove(os.path.join(copy, "cam-a/a1.vds"))
        create(f"{copy}/cam-a/a2.vds", SD, BASE + 90, "Camera A")
        out = velmar("catalog", "build", copy, "-o", catalogue).stdout
        self.assertIn("6 recordings (1 read, 5 unchanged, 1 gone)", out)
        after = dict(self.rows("SELECT path, id FROM files", path=catalogue))
        self.assertNotIn("cam-a/a1.vds", after)
        self.assertNotEqual(after["cam-a/a2.vds"], ids["cam-a/a2.vds"])
        self.assertEqual(after["cam-b/b1.vds"], ids["cam-b/b1.vds"])
        self.assertEqual(self.rows("SELECT sha256, first_ms FROM files WHERE path = 'cam-a/a2.vds'", path=catalogue),
                         [(sha256sum(f"{copy}/cam-a/a2.vds"), (BASE + 90) * 1000)])
        self.assertEqual(self.rows("SELECT count(*) FROM texts WHERE file_id = ?", ids["cam-a/a1.vds"], path=catalogue), [(0,)])
        self.assertEqual(self.rows("SELECT count(*) FROM texts WHERE texts MATCH '4711'", path=catalogue), [(0,)])

    def test_source_pattern_and_refusals(self):
        flat = os.path.join(self.work, "flat")
        os.makedirs(flat)
        for name in ["north_0800.vds", "north_0801.vds", "south_0800.vds"]:
            shutil.copy(os.path.join(self.root, "cam-a/a1.vds"), os.path.join(flat, name))
        # "." too gets its catalogue beside the folder, not inside it.
        subprocess.run([*TOOL, "catalog", "build", "."], cwd=flat, check=True, capture_output=True)
        self.assertEqual(sorted(os.listdir(flat)), ["north_0800.vds", "north_0801.vds", "south_0800.vds"])
        self.assertTrue(os.path.exists(flat + ".catalog.sqlite"))
        catalogue = os.path.join(self.work, "flat.sqlite")
        velmar("catalog", "build", flat, "-o", catalogue, "--source-pattern", r"^(?<source>[a-z]+)_\d+")
        self.assertEqual(self.rows("SELECT source, count(*) FROM files GROUP BY source ORDER BY source", path=catalogue),
                         [("north", 2), ("south", 1)])
        self.assertEqual(velmar("catalog", "build", flat, "-o", catalogue, "--source-pattern", "[a-z]+",
                                check=False).returncode, 2)
        with sqlite3.connect(catalogue) as db:
            db.execute("PRAGMA user_version = 7")
        refused = velmar("catalog", "find", catalogue, "--at", "2024-03-01 08:00:00", check=False)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("schema version 7", refused.stderr)
        other = os.path.join(self.work, "other.sqlite")
        with sqlite3.connect(other) as db:
            db.execute("CREATE TABLE t(x)")
        refused = velmar("catalog", "build", flat, "-o", other, check=False)
        self.assertIn("not a velmar catalogue", refused.stderr)
        self.assertEqual(self.rows("SELECT name FROM sqlite_master", path=other), [("t",)])


    def test_names_outside_ascii(self):
        # Sources and files by the names the file system holds, stored and found unchanged.
        tree = os.path.join(self.work, "names")
        os.makedirs(os.path.join(tree, "kamera-δ"))
        shutil.copy(os.path.join(self.root, "cam-a/a1.vds"), os.path.join(tree, "kamera-δ", "録画-1.vds"))
        velmar("catalog", "build", tree)
        catalogue = tree + ".catalog.sqlite"
        self.assertEqual(self.rows("SELECT source, path FROM files", path=catalogue), [("kamera-δ", "kamera-δ/録画-1.vds")])
        hit = json.loads(velmar("catalog", "find", catalogue, "--at", "2024-03-01 08:00:00.100", "--source", "kamera-δ",
                                "--json").stdout)["hits"]
        self.assertEqual([(h["file"], h["path"]) for h in hit],
                         [("kamera-δ/録画-1.vds", tool_path(os.path.join(tree, "kamera-δ", "録画-1.vds")))])

    def test_export_manifest_and_its_check(self):
        source = os.path.join(self.work, "evidence", "in.vds")
        os.makedirs(os.path.dirname(source))
        shutil.copy(os.path.join(self.root, "cam-a/a2.vds"), source)
        for name in ["clip.h264", "clip.mp4"]:
            out = os.path.join(self.work, "evidence", name)
            if name.endswith(".mp4") and "not built in" in velmar("extract", source, "-o", out, check=False).stderr:
                continue
            velmar("extract", source, "-o", out, "--from-time", "2024-03-01 08:01:00.100", "--to-time",
                   "2024-03-01 08:01:00.200")
            with open(out + ".json") as file:
                capture("export-manifest", file.read())
            with open(out + ".json") as file:
                manifest = json.load(file)
            self.assertEqual(manifest["output"], {"path": name, "size": os.path.getsize(out), "sha256": sha256sum(out)})
            # A raw stream has no text stream: its subtitles go beside it, and the manifest names them.
            srt = os.path.join(self.work, "evidence", "clip.srt")
            self.assertEqual(manifest.get("sidecars"),
                             [{"path": "clip.srt", "size": os.path.getsize(srt), "sha256": sha256sum(srt)}]
                             if name.endswith(".h264") else None)
            (entry,) = manifest["inputs"]
            self.assertEqual((entry["path"], entry["size"], entry["sha256"]),
                             (tool_path(os.path.abspath(source)), os.path.getsize(source), sha256sum(source)))
            # Cut at the key picture at or before 08:01:00.100 (frame 0), up to the last record at or
            # before .200: the records written, raw or in a container.
            self.assertEqual((entry["first"], entry["from_time"]), ({"frame": 0, "record": 0}, "2024-03-01T08:01:00.000Z"))
            self.assertEqual((entry["last"], entry["to_time"]), ({"frame": 5, "record": 0}, "2024-03-01T08:01:00.200Z"))
            self.assertEqual(manifest["command_line"][1:3], ["extract", tool_path(source)])
            self.assertEqual(manifest["tool"].split()[0], "velmar")
            self.assertEqual(velmar("verify", "--manifest", out + ".json").returncode, 0)
        manifest = os.path.join(self.work, "evidence", "clip.h264.json")
        data = read(source)
        data[-1] ^= 1
        write(source, data)
        os.remove(os.path.join(self.work, "evidence", "clip.h264"))
        result = velmar("verify", "--manifest", manifest, "--json", check=False)
        self.assertEqual(result.returncode, 1)
        states = [(f["role"], f["path"], f["state"]) for f in json.loads(result.stdout)["files"]]
        self.assertEqual(states, [("input", tool_path(os.path.abspath(source)), "changed"),
                                  ("output", tool_path(os.path.join(self.work, "evidence", "clip.h264")), "missing"),
                                  ("output", tool_path(os.path.join(self.work, "evidence", "clip.srt")), "unchanged")])
        self.assertIn(sha256sum(source), json.loads(result.stdout)["files"][0]["text"])
        write(manifest, b"{}")
        self.assertEqual(velmar("verify", "--manifest", manifest, check=False).returncode, 2)


    def test_export_across_files(self):
        if shutil.which("ffprobe") is None:
            self.skipTest("no ffprobe")
        out = os.path.join(self.work, "joined.mkv")
        result = velmar("catalog", "export", self.catalogue, "--source", "cam-a", "--from-time", "2024-03-01 08:00:00.100",
                        "--to-time", "2024-03-01 08:01:00.200", "-o", out, check=False)
        if "not built in" in result.stderr:
            self.skipTest("velmar was built without FFmpeg's libraries")
        self.assertEqual(result.returncode, 0, result.stderr)
        probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time,flags",
                                "-of", "csv=p=0", out], capture_output=True, text=True, check=True).stdout.split()
        # a1 whole from its key picture at 08:00:00.000, then a2 up to 08:01:00.200: the minute between stays.
        times = [round(float(line.split(",")[0]), 3) for line in probe]
        self.assertEqual(times, [0.0, 0.04, 0.08, 0.12, 0.16, 0.2, 0.24, 0.28, 60.0, 60.04, 60.08, 60.12, 60.16, 60.2])
        self.assertEqual([line.split(",")[1][0] for line in probe].count("K"), 4)
        decode = subprocess.run(["ffmpeg", "-v", "error", "-i", out, "-f", "null", "-"], capture_output=True, text=True)
        self.assertEqual((decode.returncode, decode.stderr), (0, ""))
        # The time on screen: a cue for each file's second, on the pictures' time line, the gap kept.
        cues = subprocess.run(["ffmpeg", "-v", "error", "-i", out, "-map", "0:s", "-f", "srt", "-"],
                              capture_output=True, text=True, check=True).stdout
        expected = ("1\n00:00:00,000 --> 00:00:00,320\n2024-03-01T08:00:00.000Z\n2024-03-01 08:00:00\nCamera A\n\n"
                    "2\n00:01:00,000 --> 00:01:00,240\n2024-03-01T08:01:00.000Z\n2024-03-01 08:01:00\nCamera A\n"
                    "TXN 4711 paid\n\n")
        self.assertEqual(cues, expected)
        # MPEG-TS: the same cues beside it, hashed in the manifest; none with --no-subtitles.
        ts = os.path.join(self.work, "joined.ts")
        srt = os.path.join(self.work, "joined.srt")
        range_args = ["--source", "cam-a", "--from-time", "2024-03-01 08:00:00.100", "--to-time", "2024-03-01 08:01:00.200"]
        result = velmar("catalog", "export", self.catalogue, *range_args, "-o", ts)
        self.assertIn("subtitles: 2 cues to " + tool_path(srt), result.stdout)
        with open(srt, encoding="utf-8", newline="") as file:
            self.assertEqual(file.read(), expected)
        with open(ts + ".json") as file:
            self.assertEqual(json.load(file)["sidecars"],
                             [{"path": "joined.srt", "size": os.path.getsize(srt), "sha256": sha256sum(srt)}])
        os.remove(srt)
        velmar("catalog", "export", self.catalogue, *range_args, "-o", ts, "--no-subtitles")
        self.assertFalse(os.path.exists(srt))
        with open(out + ".json") as file:
            manifest = json.load(file)
        self.assertEqual([(i["path"], i["sha256"], i["last"]) for i in manifest["inputs"]],
                         [(tool_path(f"{self.root}/cam-a/a1.vds"), sha256sum(f"{self.root}/cam-a/a1.vds"), {"frame": 7, "record": 0}),
                          (tool_path(f"{self.root}/cam-a/a2.vds"), sha256sum(f"{self.root}/cam-a/a2.vds"), {"frame": 5, "record": 0})])
        self.assertEqual(manifest["output"]["sha256"], sha256sum(out))
        # The unclosed file of cam-b is left out with a note; a change of picture size is refused by name.
        result = velmar("catalog", "export", self.catalogue, "--source", "cam-b", "--from-time", "2024-03-01 08:00:00",
                        "--to-time", "2024-03-01 08:03:00", "-o", os.path.join(self.work, "b.mp4"))
        self.assertIn("cam-b/b2.vds is not-closed", result.stderr)
        mixed = os.path.join(self.work, "mixed")
        create(f"{mixed}/cam/m1.vds", SD, BASE)
        create(f"{mixed}/cam/m2.vds", HD, BASE + 10)
        velmar("catalog", "build", mixed)
        out = os.path.join(self.work, "mixed.mp4")
        result = velmar("catalog", "export", mixed + ".catalog.sqlite", "--source", "cam", "--from-time",
                        "2024-03-01 08:00:00", "--to-time", "2024-03-01 08:01:00", "-o", out, check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"picture size changes from 640x360 to 1280x720 at {tool_path(mixed + '/cam/m2.vds')} frame 0", result.stderr)
        self.assertFalse(os.path.exists(out))


    def test_report_page(self):
        page = os.path.join(self.work, "report.html")
        result = velmar("catalog", "report", self.catalogue, "-o", page, "--thumbnails", "3")
        with open(page, encoding="utf-8") as file:
            html = file.read()
        parser = PageShapes()
        parser.feed(html)
        segments = self.rows("SELECT f.source, s.start_ms FROM segments s JOIN files f ON f.id = s.file_id ORDER BY 1, 2")
        for source in ["cam-a", "cam-b", "cam-c"]:
            starts = [start for src, start in segments if src == source]
            shapes = parser.shapes[source]
            self.assertEqual(sum(1 for kind, _ in shapes if "seg" in kind), len(starts), source)
            # Every step from one segment to the next on a source is a gap here (none overlap).
            self.assertEqual(sum(1 for kind, _ in shapes if kind == "gap"), len(starts) - 1, source)
        damaged = {title.split(" ")[0] for kind, title in sum(parser.shapes.values(), []) if "damaged" in kind}
        self.assertEqual(damaged, {"cam-a/a3.vds", "cam-b/b2.vds", "cam-c/c2.vds"})
        self.assertEqual(len(parser.commands), len(segments))
        # Nothing from elsewhere: the one URL is the SVG namespace.
        self.assertEqual(set(re.findall(r"https?://[^\"' ]+", html)), {"http://www.w3.org/2000/svg"})
        if "not built in" in result.stderr:
            return
        self.assertEqual(len(parser.images), 9)  # three per source
        for k, data in enumerate(parser.images[:3]):
            thumb = os.path.join(self.work, f"thumb{k}.jpg")
            write(thumb, base64.b64decode(data))
            probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width", "-of", "csv=p=0",
                                    thumb], capture_output=True, text=True, check=True).stdout.strip()
            self.assertEqual(probe, "mjpeg,160")


class PageShapes(html.parser.HTMLParser):
    """The time lines' shapes by source, the thumbnails' data and the export commands of a report."""

    def __init__(self):
        super().__init__()
        self.shapes, self.images, self.commands = {}, [], []
        self._source, self._shape, self._in_title, self._in_command = None, None, False, False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "svg":
            self._source = attrs["data-source"]
            self.shapes[self._source] = []
        elif tag == "rect" and self._source:
            self._shape = [attrs["class"], ""]
        elif tag == "title" and self._shape:
            self._in_title = True
        elif tag == "img":
            self.images.append(attrs["src"].split(",", 1)[1])
        elif tag == "code":
            self._in_command = True

    def handle_endtag(self, tag):
        if tag == "rect" and self._shape:
            self.shapes[self._source].append(tuple(self._shape))
            self._shape = None
        elif tag == "svg":
            self._source = None
        elif tag == "title":
            self._in_title = False
        elif tag == "code":
            self._in_command = False

    def handle_data(self, data):
        if self._in_title:
            self._shape[1] += data
        elif self._in_command and data.startswith("velmar catalog export"):
            self.commands.append(data)


if __name__ == "__main__":
    unittest.main()
