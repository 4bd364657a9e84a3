# best.sh - sourced by the benchmark scripts: best RUNS NAME COMMAND... runs COMMAND RUNS times
# with /usr/bin/time and prints "NAME elapsed E s, cpu C s, peak N kB", the best of each
# (cpu is user + system), and sets ${NAME}_elapsed. Needs $work, a scratch folder.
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
