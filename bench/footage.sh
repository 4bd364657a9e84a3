#!/bin/sh
# Speed of velmar's footage commands on the 10-minute 1080p recording that make_recordings.sh
# writes (hd1080.vds: 15,000 pictures, 4 Mbit/s, a key picture every 2 s), side by side with
# FFmpeg in the same run:
#   velmar extract hd1080.vds -o clip.mp4   against   ffmpeg -i hd1080.h264 -c copy clip.mp4
#     (the same stream, raw, extracted first)                  goal: at most 1.5 x FFmpeg's time
#   velmar snapshot --at-time (late in a group of pictures)    goal: under 0.2 s of CPU
# Each command runs five times with a warm page cache; the best elapsed and CPU (user +
# system) times of /usr/bin/time are reported. Not part of CI. Needs ffmpeg, x264 and
# /usr/bin/time; VELMAR (default build/default/bin/velmar), VELMAR_BENCH_DIR as for
# make_recordings.sh.
set -eu
cd "$(dirname "$0")/.."
. bench/hd1080_timing.sh

best 5 ffmpeg_copy ffmpeg -v error -y -i "$work/in.h264" -c copy "$work/ffmpeg.mp4"
best 5 velmar_mp4 "$velmar" extract "$dir/hd1080.vds" -o "$work/velmar.mp4"
echo "extract -o clip.mp4 / ffmpeg -c copy: $(echo "scale=2; $velmar_mp4_elapsed / $ffmpeg_copy_elapsed" | bc) (goal: at most 1.5)"
# 08:05:01.960 is the 49th picture of the group that starts at 08:05:00.
best 5 snapshot "$velmar" snapshot "$dir/hd1080.vds" --at-time "2024-03-01 08:05:01.960" -o "$work/snap.png"
best 5 snapshot_jpeg "$velmar" snapshot "$dir/hd1080.vds" --at-time "2024-03-01 08:05:01.960" -o "$work/snap.jpg"
echo "snapshot --at-time: cpu goal under 0.2 s"
