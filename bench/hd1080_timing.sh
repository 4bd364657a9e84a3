# hd1080_timing.sh - sourced by the benchmark scripts that time commands on the 10-minute 1080p
# recording (footage.sh, verify_decode.sh), from the project's root. Sets velmar (VELMAR, default
# build/default/bin/velmar) and dir (VELMAR_BENCH_DIR, where make_recordings.sh writes hd1080.vds,
# written when missing), a scratch folder work (removed on exit) with the recording's stream
# extracted raw to $work/in.h264, and defines best: best RUNS NAME COMMAND... runs COMMAND RUNS
# times with /usr/bin/time and prints "NAME elapsed E s, cpu C s, peak N kB", the best of each
# (cpu is user + system), and sets ${NAME}_elapsed.
velmar=${VELMAR:-build/default/bin/velmar}
dir=${VELMAR_BENCH_DIR:-/tmp/velmar-bench}
[ -f "$dir/hd1080.vds" ] || VELMAR="$velmar" bench/make_recordings.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$velmar" extract "$dir/hd1080.vds" -o "$work/in.h264" > /dev/null

best() {
    runs=$1; name=$2; shift 2
    bestElapsed=""; bestCpu=""; bestRss=""
    run=0
    while [ "$run" -lt "$runs" ]; do
        run=$((run + 1))
        /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" > /dev/null 2>&1
        read -r elapsed user system rss < "$work/time"
        cpu=$(echo "$user + $system" | bc)
        if [ -z "$bestElapsed" ] || [ "$(echo "$elapsed < $bestElapsed" | bc)" = 1 ]; then bestElapsed=$elapsed; fi
        if [ -z "$bestCpu" ] || [ "$(echo "$cpu < $bestCpu" | bc)" = 1 ]; then bestCpu=$cpu; fi
        if [ -z "$bestRss" ] || [ "$rss" -lt "$bestRss" ]; then bestRss=$rss; fi
    done
    echo "$name elapsed $bestElapsed s, cpu $bestCpu s, peak $bestRss kB"
    eval "${name}_elapsed=$bestElapsed"
}
