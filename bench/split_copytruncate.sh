#!/usr/bin/env bash
# A log copied and emptied in place (copytruncate) while a split scan with a state folder reads it: the
# run that follows must read the rest of the copy, so that the two runs together count every error.
#
#   bench/split_copytruncate.sh [BUILD_DIR]      (default: build; needs cli/vigilog-scan, bench/make_orch_log)
#   MEGABYTES=768 TRIALS=6 JOBS=4 bench/split_copytruncate.sh build
#
# Each trial writes the log afresh and copies it to LOG.1 (nothing writes it meanwhile, so the copy is
# what copytruncate would copy), starts `--entry 1 --jobs JOBS --state-dir`, empties the log after a
# delay that grows from trial to trial, waits for the scan, then runs once more. Prints per trial whether the truncation fell inside the first scan (it read fewer lines than
# the log held), the errors of both runs against those written, and exits 1 when any trial differs.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_init "${1:-}" split-copytruncate
megabytes="${MEGABYTES:-768}"
trials="${TRIALS:-6}"
jobs="${JOBS:-4}"
require_tools "$build/cli/vigilog-scan" "$build/bench/make_orch_log"
scan="$build/cli/vigilog-scan"

log="$work/app.log"
write_config "$work/Setup.cfg" "$work/r0.txt" "$log" "$work/result.txt" "SPLIT"
"$build/bench/make_orch_log" "$work/master.log" "$megabytes" 7 >"$work/made.txt"
written_lines=$(awk '{print $1}' "$work/made.txt")
written_errors=$(awk '{print $(NF-2)}' "$work/made.txt")

figure() { sed -n "s/.* $1=\([0-9]*\);.*/\1/p" "$2" | head -n 1; }

status=0
printf '%5s %8s %10s %14s %14s %9s\n' trial delay mid-scan "first errors" "both errors" written
for t in $(seq 1 "$trials"); do
    rm -rf "$work/state" "$log" "$log.1"
    cp "$work/master.log" "$log"
    cp "$log" "$log.1"
    delay=$(awk -v t="$t" -v n="$trials" 'BEGIN {printf "%.3f", 0.02 + 0.06 * (t - 1) / (n > 1 ? n - 1 : 1)}')
    "$scan" --config "$work/Setup.cfg" --entry 1 --all-days --jobs "$jobs" --state-dir "$work/state" \
        >"$work/first.out" 2>"$work/first.err" &
    pid=$!
    sleep "$delay"
    : >"$log"
    wait "$pid" || true
    "$scan" --config "$work/Setup.cfg" --entry 1 --all-days --jobs "$jobs" --state-dir "$work/state" \
        >"$work/second.out" 2>"$work/second.err" || true
    first_lines=$(figure lines "$work/first.out")
    first_errors=$(figure errors "$work/first.out")
    second_errors=$(figure errors "$work/second.out")
    both=$((first_errors + second_errors))
    mid=$([ "$first_lines" -lt "$written_lines" ] && echo yes || echo no)
    # Emptied before the first scan opened it, the copy is older than what that scan read: not read.
    [ "$first_lines" -eq 0 ] && mid=before
    printf '%5s %8s %10s %14s %14s %9s\n' "$t" "$delay" "$mid" "$first_errors" "$both" "$written_errors"
    if [ "$mid" != before ] && [ "$both" -ne "$written_errors" ]; then
        status=1
        echo "  first:  $(head -c 300 "$work/first.out")"
        echo "  second: $(head -c 300 "$work/second.out") $(head -c 300 "$work/second.err")"
    fi
done
exit $status
