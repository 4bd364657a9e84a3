#!/usr/bin/env bash
# Writes the hostile inputs whose memory and output the tool must keep within a small multiple
# of their size, into the folder given (default /tmp/velmar-bounds), and prints the commands
# that measure them (peak RSS with /usr/bin/time -v, output size with stat):
#   claims-30M.mp4, claims-300M.mp4   50 packets whose sample table claims 30 and 300 million
#   zeros.h264                        256 MiB of zeros, as a file (and piped through cat)
#   one-unit.h264                     a start code, a slice header and 256 MiB of 0xFF: one unit
#   far-apart.vds                     two key pictures 200,000 s apart
# Needs ffmpeg (libx264) and python3.
set -euo pipefail
out="${1:-/tmp/velmar-bounds}"
velmar="${VELMAR:-build/default/bin/velmar}"
mkdir -p "$out"

ffmpeg -v error -y -f lavfi -i testsrc2=size=64x64:rate=25 -t 2 -c:v libx264 -g 10 "$out/clip.mp4"
for claim in 30000000 300000000; do
  python3 - "$out/clip.mp4" "$out/claims-$((claim / 1000000))M.mp4" "$claim" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.index(b"stts") + 12   # the first entry's sample_count
data[at:at + 4] = struct.pack(">I", int(sys.argv[3]))
open(sys.argv[2], "wb").write(data)
PY
done

head -c 256M /dev/zero >"$out/zeros.h264"
{ printf '\0\0\0\1\x65\x88'; head -c 256M /dev/zero | tr '\0' '\377'; } >"$out/one-unit.h264"

# Two pictures, each a key picture, stamped 0 s and 200,000 s (Matroska keeps the times).
ffmpeg -v error -y -f lavfi -i testsrc2=size=64x64:rate=25 -frames:v 2 -vf "setpts=N*200000/TB" -c:v libx264 -g 1 \
  -enc_time_base 1/1000 "$out/far-apart.mkv"
"$velmar" create "$out/far-apart.mkv" -o "$out/far-apart.vds" >/dev/null

cat <<TXT
Inputs in $out. Each measured as:
  /usr/bin/time -v $velmar create $out/claims-30M.mp4 -o $out/o.vds        # and claims-300M.mp4
  cat $out/zeros.h264 | /usr/bin/time -v $velmar create - -o $out/o.vds
  /usr/bin/time -v $velmar create $out/zeros.h264 -o $out/o.vds
  cat $out/one-unit.h264 | /usr/bin/time -v $velmar create - -o $out/o.vds
  /usr/bin/time -v $velmar snapshot $out/far-apart.vds --every 0.001 -o $out/series
TXT
