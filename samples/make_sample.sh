#!/bin/sh
# Regenerates sample.vds, the recording the quick start analyses: 10 seconds of ffmpeg's
# testsrc2 pattern at 640x360 and 25 pictures per second, encoded by x264 (Main profile, a
# key picture every 2 seconds, B pictures) and wrapped by `velmar create`, one frame record
# per picture, each with a text item holding its time like a recorder's on-screen clock.
# 360 lines are coded as 368, so the picture size shows whether the cropping is applied.
#
# Needs ffmpeg and x264 (scripts/deps.sh samples) and the velmar tool: $VELMAR, or
# build/default/bin/velmar, which is built first when it is missing.
set -eu
cd "$(dirname "$0")/.."
velmar=${VELMAR:-build/default/bin/velmar}
if [ ! -x "$velmar" ]; then
    cmake --preset default >/dev/null
    cmake --build --preset default --target velmar_tool
fi

stream=$(mktemp "${TMPDIR:-/tmp}/velmar-sample.XXXXXX")
trap 'rm -f "$stream"' EXIT
ffmpeg -v error -f lavfi -i "testsrc2=size=640x360:rate=25" -frames:v 250 -pix_fmt yuv420p -f yuv4mpegpipe - |
    x264 --quiet --no-progress --demuxer y4m --preset veryfast --profile main --keyint 50 --bitrate 150 --threads 1 \
        -o "$stream" -
"$velmar" create "$stream" -o samples/sample.vds --fps 25 --start-time "2024-03-01 08:00:00" --time-text
ls -l samples/sample.vds
