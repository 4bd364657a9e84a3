#!/usr/bin/env bash
# Measures velmar catalog against its targets, side by side in one run:
#   build --jobs N of 50 recordings   vs  velmar info --jobs N on them with sha256sum in parallel
#   find --at on a catalogue of 10,000 files (process start included)
# Usage: bench/catalog.sh VELMAR [JOBS]
set -euo pipefail
velmar=$(realpath "$1")
jobs=${2:-4}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clip="$here/tests/fixtures/h264/sd360_baseline_slices.h264"

# 50 recordings of 800 pictures each, over five sources, an hour apart.
for i in $(seq 1 100); do cat "$clip"; done > "$work/long.h264"
for i in $(seq 0 49); do
  mkdir -p "$work/export/cam$((i % 5))"
  "$velmar" create "$work/long.h264" -o "$work/export/cam$((i % 5))/r$i.vds" --start-time $((1709280000 + i * 3600)) \
            --time-text --text "camera $((i % 5))" > /dev/null
done
files=("$work"/export/*/*.vds)
du -sh "$work/export" | sed 's/^/tree: /'

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
seconds() { local t0 t1; t0=$(date +%s.%N); "$@" > /dev/null; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
reference() {
  "$velmar" info --jobs "$jobs" "${files[@]}" > /dev/null &
  printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -n 10 sha256sum > /dev/null
  wait
}
build=() ref=()
for run in 1 2 3 4 5; do
  rm -f "$work/c.sqlite"
  build+=("$(seconds "$velmar" catalog build "$work/export" -o "$work/c.sqlite" --jobs "$jobs")")
  ref+=("$(seconds reference)")
done
b=$(printf '%s\n' "${build[@]}" | median); r=$(printf '%s\n' "${ref[@]}" | median)
echo "catalog build --jobs $jobs: ${b} s; info --jobs $jobs + sha256sum: ${r} s; ratio $(echo "scale=2; $b / $r" | bc) (target 1.2)"

# catalog export across three files of cam0 (hours 0, 5 and 10) against extract of the same
# 2,400 pictures from one recording.
for i in 1 2 3; do cat "$work/long.h264"; done > "$work/triple.h264"
"$velmar" create "$work/triple.h264" -o "$work/triple.vds" --start-time 1709280000 --time-text > /dev/null
across=() single=()
for run in 1 2 3 4 5; do
  across+=("$(seconds "$velmar" catalog export "$work/c.sqlite" --source cam0 --from-time "2024-03-01 08:00:00" \
              --to-time "2024-03-01 18:30:00" -o "$work/across.mp4")")
  single+=("$(seconds "$velmar" extract "$work/triple.vds" -o "$work/single.mp4")")
done
a=$(printf '%s\n' "${across[@]}" | median); s1=$(printf '%s\n' "${single[@]}" | median)
echo "catalog export of 3 files: ${a} s; extract of the same pictures from one file: ${s1} s; ratio $(echo "scale=2; $a / $s1" | bc) (target 1.2)"

# 10,000 files: the rows of the 50 copied 200 times, shifted by 50 hours each time.
python3 - "$work/c.sqlite" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
files = db.execute("SELECT * FROM files").fetchall()
cols = [c[1] for c in db.execute("PRAGMA table_info(files)")]
segs = db.execute("SELECT * FROM segments").fetchall()
keys = db.execute("SELECT * FROM keys").fetchall()
shift_base = 50 * 3600 * 1000
for k in range(1, 200):
    shift = k * shift_base
    ids = {}
    for row in files:
        r = dict(zip(cols, row))
        old = r.pop("id")
        r["path"] = f"copy{k}/" + r["path"]
        r["first_ms"] += shift; r["last_ms"] += shift
        cur = db.execute(f"INSERT INTO files({','.join(r)}) VALUES ({','.join('?' * len(r))})", list(r.values()))
        ids[old] = cur.lastrowid
    db.executemany("INSERT INTO segments VALUES (?,?,?,?,?,?,?,?)",
                   [(ids[s[0]], s[1], s[2] + shift, s[3] + shift, *s[4:]) for s in segs])
    db.executemany("INSERT INTO keys VALUES (?,?,?,?)", [(ids[x[0]], x[1] + shift, x[2], x[3]) for x in keys])
db.execute("UPDATE meta SET value = (SELECT CAST(max(end_ms - start_ms) AS TEXT) FROM segments) WHERE key = 'max_segment_ms'")
db.commit()
print("catalogue:", db.execute("SELECT count(*) FROM files").fetchone()[0], "files,",
      db.execute("SELECT count(*) FROM keys").fetchone()[0], "key pictures")
PY
finds=()
for run in $(seq 1 11); do
  finds+=("$(seconds "$velmar" catalog find "$work/c.sqlite" --at "2024-09-01 12:00:10")")
done
f=$(printf '%s\n' "${finds[@]}" | median)
echo "catalog find --at on 10,000 files: $(echo "$f * 1000" | bc | cut -d. -f1) ms (target 20 ms)"
