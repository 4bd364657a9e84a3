#!/bin/sh
# Writes the recordings the throughput measurements read, from real x264 output, into
# $VELMAR_BENCH_DIR (/tmp/velmar-bench by default; never part of the source tree):
#   hd1080.vds   10 minutes of ffmpeg's testsrc2 at 1920x1080, 25 pictures per second,
#                4 Mbit/s, a key picture every 2 seconds, one frame record per picture with a
#                time text like a recorder's clock;
#   hd1080-N.vds copies of it (N = 1..8), so that eight handles read eight different files;
#   tiny.vds     one hour at 352x288 and 64 kbit/s: 90,000 frames of tiny records.
# A recording already there is kept. Needs ffmpeg, x264 (scripts/deps.sh bench) and $VELMAR
# (default build/bench/bin/velmar).
set -eu
cd "$(dirname "$0")/.."
velmar=${VELMAR:-build/bench/bin/velmar}
dir=${VELMAR_BENCH_DIR:-/tmp/velmar-bench}
mkdir -p "$dir"

make_recording() {  # name size seconds kbit/s
    [ -f "$dir/$1.vds" ] && return 0
    ffmpeg -v error -f lavfi -i "testsrc2=size=$2:rate=25" -t "$3" -pix_fmt yuv420p -f yuv4mpegpipe - |
        x264 --quiet --no-progress --demuxer y4m --preset ultrafast --keyint 50 --bitrate "$4" \
            -o "$dir/$1.h264" -
    "$velmar" create "$dir/$1.h264" -o "$dir/$1.vds.part" --fps 25 --start-time "2024-03-01 08:00:00" --time-text
    rm -f "$dir/$1.h264"
    mv "$dir/$1.vds.part" "$dir/$1.vds"
}

make_recording hd1080 1920x1080 600 4000
make_recording tiny 352x288 3600 64
for n in 1 2 3 4 5 6 7 8; do
    [ -f "$dir/hd1080-$n.vds" ] || cp "$dir/hd1080.vds" "$dir/hd1080-$n.vds"
done
ls -l "$dir"
