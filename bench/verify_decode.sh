#!/bin/sh
# Speed of velmar verify --decode on the 10-minute 1080p recording that make_recordings.sh
# writes (hd1080.vds: 15,000 pictures), side by side with FFmpeg decoding the same stream, raw,
# extracted first:
#   velmar verify --decode hd1080.vds   against   ffmpeg -v error -i hd1080.h264 -f null -
# ffmpeg decodes on as many threads as it finds cores for; verify decodes on one (frame threads
# lose the damage marks), so ffmpeg -threads 1 runs too, and plain verify for the walk alone.
# Each command runs three times with a warm page cache; the best elapsed and CPU (user + system)
# times and the peak resident size of /usr/bin/time are reported. Not part of CI. Needs ffmpeg,
# x264 and /usr/bin/time; VELMAR (default build/default/bin/velmar), VELMAR_BENCH_DIR as for
# make_recordings.sh.
set -eu
cd "$(dirname "$0")/.."
. bench/hd1080_timing.sh
"$velmar" verify --decode "$dir/hd1080.vds"


best 3 ffmpeg_null ffmpeg -v error -i "$work/in.h264" -f null -
best 3 ffmpeg_null_1thread ffmpeg -v error -threads 1 -i "$work/in.h264" -f null -
best 3 verify "$velmar" verify "$dir/hd1080.vds"
best 3 verify_decode "$velmar" verify --decode "$dir/hd1080.vds"
echo "verify --decode / ffmpeg -f null: $(echo "scale=2; $verify_decode_elapsed / $ffmpeg_null_elapsed" | bc)," \
     "/ ffmpeg -threads 1 -f null: $(echo "scale=2; $verify_decode_elapsed / $ffmpeg_null_1thread_elapsed" | bc)"
