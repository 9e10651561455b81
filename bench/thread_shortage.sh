#!/usr/bin/env bash
# Split scans under address-space limits (ulimit -v) that let only some of their threads start: each run
# must end, as a scan line by line or with fewer workers, never wait for a worker that never came.
#
#   bench/thread_shortage.sh [BUILD_DIR]      (default: build; needs cli/vigilog-scan, bench/make_orch_log)
#   ROUNDS=20 PARALLEL=6 CPUS=0,1 bench/thread_shortage.sh build
#
# Each round starts PARALLEL scans at once on CPUS, all under one limit, from LOW to HIGH MiB round by round, on a 40 MB
# log cut in 4 KiB pieces. Prints the runs, those that ended (any status) and those still running after
# 30 s (killed); exits 1 when any hung.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_init "${1:-}" thread-shortage
rounds="${ROUNDS:-20}"
parallel="${PARALLEL:-6}"
cpus="${CPUS:-0,1}"
low="${LOW:-18}"
high="${HIGH:-34}"
require_tools "$build/cli/vigilog-scan" "$build/bench/make_orch_log"
scan="$build/cli/vigilog-scan"

"$build/bench/make_orch_log" "$work/app.log" 40 7 >/dev/null
for k in $(seq 1 "$parallel"); do write_config "$work/S$k.cfg" "$work/r$k.txt" "$work/app.log" "$work/res$k.txt" "SHORT"; done

runs=0 ended=0 hung=0
for r in $(seq 1 "$rounds"); do
    pids=()
    for k in $(seq 1 "$parallel"); do
        mib=$((low + r % (high - low + 1)))
        taskset -c "$cpus" timeout -s KILL 30 sh -c "ulimit -v $((mib * 1024)) && exec \"\$0\" \"\$@\"" "$scan" \
            --config "$work/S$k.cfg" --entry 1 --all-days --jobs 4 --split-size 4096 >/dev/null 2>&1 &
        pids+=($!)
    done
    for p in "${pids[@]}"; do
        runs=$((runs + 1))
        set +e
        wait "$p"
        rc=$?
        set -e
        if [ "$rc" -eq 137 ]; then hung=$((hung + 1)); else ended=$((ended + 1)); fi
    done
done
printf 'runs %d, ended %d, hung %d\n' "$runs" "$ended" "$hung"
[ "$hung" -eq 0 ]
