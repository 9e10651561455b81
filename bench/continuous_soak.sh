#!/usr/bin/env bash
# A long --all --continuous run, sampling its resident memory and open descriptors.
#
#   bench/continuous_soak.sh [BUILD_DIR]          (default: build; needs cli/vigilog-scan and bench/make_orch_log)
#   SECONDS_TO_RUN=600 JOBS=2 INTERVAL=10 bench/continuous_soak.sh build
#
# 40 entries, each a small Orchestrator log of its own, scanned with --delay 0 so passes follow one
# another as fast as the jobs allow. Entry 1's log is renamed and written anew every 50 ms throughout,
# so failed opens and passes that end early are part of the load. Prints a sample every INTERVAL
# seconds, then the first, lowest, highest and last RSS and descriptor counts, the passes completed
# per entry (from the result files' headers) and the summary after SIGTERM. Removes what it wrote.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_init "${1:-}" soak
duration="${SECONDS_TO_RUN:-600}"
jobs="${JOBS:-2}"
interval="${INTERVAL:-10}"
require_tools "$build/cli/vigilog-scan" "$build/bench/make_orch_log"
rotator=""
cleanup() {
    [ -n "$rotator" ] && kill "$rotator" 2>/dev/null || true
    bench_cleanup
}
trap cleanup EXIT
# A copy of its own, so that a rebuild meanwhile does not change the program under test.
cp "$build/cli/vigilog-scan" "$work/vigilog-scan"

"$build/bench/make_orch_log" "$work/model.log" 1 1 >/dev/null
head -c 200000 "$work/model.log" >"$work/small.log"
for i in $(seq 1 40); do cp "$work/small.log" "$work/orch$i.log"; done
entry_fields=()
for i in $(seq 1 40); do entry_fields+=("$work/orch$i.log" "$work/result$i.txt" "SOAK-$i"); done
write_config "$work/Setup.cfg" "$work/result1.txt" "${entry_fields[@]}"

"$work/vigilog-scan" --config "$work/Setup.cfg" --all --continuous --delay 0 --append --jobs "$jobs" \
    >"$work/summary.out" 2>"$work/stderr.out" &
scan=$!

(
    while :; do
        mv -f "$work/orch1.log" "$work/orch1.old" 2>/dev/null || true
        cp "$work/small.log" "$work/orch1.log"
        sleep 0.05
    done
) &
rotator=$!

: >"$work/samples"
echo "seconds rss_kb fds"
start=$(date +%s)
while :; do
    now=$(($(date +%s) - start))
    kill -0 "$scan" 2>/dev/null || { echo "vigilog-scan ended early" >&2; cat "$work/stderr.out" | tail -5 >&2; exit 1; }
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$scan/status")
    fds=$(find "/proc/$scan/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
    echo "$now $rss $fds" | tee -a "$work/samples"
    [ "$now" -ge "$duration" ] && break
    sleep "$interval"
done

kill "$rotator"
rotator=""
kill -TERM "$scan"
wait "$scan" || true

echo
awk 'NR == 1 {r1 = $2; f1 = $3; rmin = rmax = $2; fmin = fmax = $3}
     {if ($2 < rmin) rmin = $2; if ($2 > rmax) rmax = $2; if ($3 < fmin) fmin = $3; if ($3 > fmax) fmax = $3; r = $2; f = $3}
     END {printf "RSS kB: first %d, lowest %d, highest %d, last %d\nfds:    first %d, lowest %d, highest %d, last %d\n",
                 r1, rmin, rmax, r, f1, fmin, fmax, f}' "$work/samples"
passes() { grep -c "SCANNING STARTED" "$work/result$1.txt" 2>/dev/null || echo 0; }
least=""
most=0
for i in $(seq 2 40); do
    n=$(passes "$i")
    [ -z "$least" ] || [ "$n" -lt "$least" ] && least=$n
    [ "$n" -gt "$most" ] && most=$n
done
echo "passes per entry: entry 1 (rotated) $(passes 1), others from $least to $most"
echo "failed passes named on standard error: $(grep -c 'pass failed' "$work/stderr.out" || true)"
echo "summary: $(head -1 "$work/summary.out")"
