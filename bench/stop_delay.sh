#!/usr/bin/env bash
# How long vigilog-scan takes to end after SIGTERM (or SIGHUP, or its own -t) while its pass is inside
# one line that never ends: a FIFO fed by `yes | tr -d '\n'`, /dev/zero, and a 20 GB regular file of
# one line (sparse, so it costs no disk).
#
#   bench/stop_delay.sh [BUILD_DIR]      (default: build; needs cli/vigilog-scan)
#   RUNS=9 bench/stop_delay.sh build
#
# Each run starts a scan of entry 1, waits until its result file holds the pass's header and then
# 200 ms more, sends the signal and times until the process has exited. A run that has not ended
# LIMIT seconds (default 30) after the signal is killed, and counts with the time it took. Fails (exit 1) when a
# median reaches one second or a result file lacks its interruption line.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_init "${1:-}" stopdelay
scan="$build/cli/vigilog-scan"
runs="${RUNS:-5}"
limit="${LIMIT:-30}"
require_tools "$scan"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f\n", b - a}'; }

# One run; prints the seconds from the signal to the exit. `$1` the log, `$2` the signal (TERM, HUP)
# or "t" for -t 1, whose delay is counted from one second after the start (so it holds the start-up too).
one_run() {
    local log="$1" how="$2" pid start end i
    write_config "$work/Setup.cfg" "$work/result.txt" "$log" "$work/result.txt" STOP
    rm -f "$work/result.txt"
    local args=(--config "$work/Setup.cfg" --entry 1 --all-days)
    [ "$how" = t ] && args+=(-t 1)
    start="$(now)"
    "$scan" "${args[@]}" >"$work/out" 2>"$work/err" &
    pid=$!
    for i in $(seq 1 1000); do
        [ -f "$work/result.txt" ] && [ "$(wc -l <"$work/result.txt")" -ge 4 ] && break
        sleep 0.01
    done
    sleep 0.2
    if [ "$how" = t ]; then
        start="$(awk -v a="$start" 'BEGIN {printf "%.9f", a + 1}')"
    else
        start="$(now)"
        kill -s "$how" "$pid"
    fi
    # The wait returns the moment the scan exits, or when the sleep beside it ends a run that hangs.
    sleep "$limit" &
    local sleeper=$!
    wait -n "$pid" "$sleeper" 2>/dev/null || true
    end="$(now)"
    if kill -0 "$pid" 2>/dev/null; then
        echo "  a run did not end within ${limit} s" >&2
        kill -9 "$pid"
    fi
    kill "$sleeper" 2>/dev/null || true
    wait "$pid" "$sleeper" 2>/dev/null || true
    if ! tail -n 1 "$work/result.txt" | grep -q 'SCANNING INTERUPTED'; then
        echo "  result file without its interruption line" >&2
        touch "$work/failed"
    fi
    elapsed "$start" "$end"
}

# The FIFO is fed anew for each run; the bench holds it open as well, so that the scan never finds it
# without a writer.
fifo="$work/endless.fifo"
mkfifo "$fifo"
exec 3<>"$fifo"

sparse="$work/huge.log"
printf '%sFailed to reach the queue ' "$(date '+%m/%d/%Y %H:%M:%S')" >"$sparse"
truncate -s 20G "$sparse"

ok=1
measure() {
    local label="$1" log="$2" how="$3" k feeder=""
    : >"$work/times"
    for k in $(seq 1 "$runs"); do
        if [ "$log" = "$fifo" ]; then
            yes | tr -d '\n' >"$fifo" &
            feeder=$!
        fi
        one_run "$log" "$how" >>"$work/times"
        [ -n "$feeder" ] && { kill "$feeder" 2>/dev/null || true; wait "$feeder" 2>/dev/null || true; }
        # What the feeder left in the pipe goes, so that the next run starts inside a fresh line.
        [ "$log" = "$fifo" ] && timeout 0.2 cat <&3 >/dev/null || true
    done
    local med max
    med="$(median <"$work/times")"
    max="$(sort -g "$work/times" | tail -n 1)"
    printf '%-44s median %s s, slowest %s s (%s runs)\n' "$label" "$med" "$max" "$runs"
    awk -v m="$med" 'BEGIN {exit !(m < 1)}' || { echo "FAIL: the median is not under a second"; ok=0; }
}

measure "SIGTERM, FIFO fed by yes | tr -d '\\n'" "$fifo" TERM
measure "SIGTERM, /dev/zero" /dev/zero TERM
measure "SIGTERM, a 20 GB line in a regular file" "$sparse" TERM
measure "SIGHUP, FIFO fed by yes | tr -d '\\n'" "$fifo" HUP
measure "-t 1 (after its second), /dev/zero" /dev/zero t
exec 3<&-

[ -e "$work/failed" ] && { echo "FAIL: a result file lacks its interruption line"; ok=0; }
[ "$ok" -eq 1 ] && echo "PASS"
[ "$ok" -eq 1 ]
