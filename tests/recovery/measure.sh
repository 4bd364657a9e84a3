#!/bin/sh
# Peak memory and time of the tool on the recordings make_recordings.py writes:
#   tests/recovery/measure.sh path/to/velmar [work folder]
# Prints one line per run: command, exit status, peak RSS (kB), elapsed time, bytes printed.
set -eu
tool=$1
work=${2:-$(mktemp -d)}
here=$(dirname "$0")
python3 "$here/make_recordings.py" damaged-index 12 "$work/index12.vds"
python3 "$here/make_recordings.py" damaged-index 48 "$work/index48.vds"
python3 "$here/make_recordings.py" hostile-rate 400000 "$work/rate.vds"
run() {
    label=$1
    shift
    status=0
    /usr/bin/time -v -o "$work/time.txt" "$@" > "$work/out.txt" 2>&1 || status=$?
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
    elapsed=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
    printf '%-28s exit %s  peak %8s kB  %8s s  %10s bytes out\n' "$label" "$status" "$rss" "$elapsed" \
        "$(wc -c < "$work/out.txt")"
}
for size in 12 48; do
    for command in verify info frames; do
        run "$command index$size.vds" "$tool" "$command" "$work/index$size.vds"
    done
done
rm -f "$work/rate-out.vds"
run "recover rate.vds" "$tool" recover "$work/rate.vds" -o "$work/rate-out.vds"
