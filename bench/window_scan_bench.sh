#!/usr/bin/env bash
# The window's pass against the headless pass on a 1 GB Orchestrator log, from the page cache.
#
#   bench/window_scan_bench.sh [BUILD_DIR]        (default: build; needs bench/window_scan_bench, make_orch_log)
#   RUNS=7 SIZE_MB=1024 STOPS=50,150,250,350,450 bench/window_scan_bench.sh build
#
# Writes the log (seed 1, stamps of the last ten minutes) under /tmp, reads it once to warm the page
# cache, then runs RUNS window and RUNS headless processes, interleaved and alternating which goes
# first, one full pass each. Prints the medians, the window/headless ratio, the Stop latencies of the
# STOPS passes (each a click on Stop sent that many ms after the start), peak RSS of each mode, and the
# peak RSS on a 16 MB log to show that it does not grow with the log. Everything is removed at the end.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_init "${1:-}" window-bench
bench="$build/bench/window_scan_bench"
make_log="$build/bench/make_orch_log"
runs="${RUNS:-7}"
size_mb="${SIZE_MB:-1024}"
stops="${STOPS:-50,150,250,350,450}"
require_tools "$bench" "$make_log"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

echo "writing a ${size_mb} MB log under $work ..."
generated=$("$make_log" "$work/orch.log" "$size_mb" 1)
echo "$generated"
want_lines=$(awk '{print $1}' <<<"$generated")
want_errors=$(awk '{print $3}' <<<"$generated")
cat "$work/orch.log" >/dev/null

# key=value of a figure line.
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }

faults=0
one_pass() {  # mode: runs one process, appends its pass line to $work/<mode>.passes
    local out
    if ! out=$("$bench" "$1" "$work/orch.log" 2>"$work/$1.err"); then
        echo "FAILED: $1 pass" >&2; cat "$work/$1.err" >&2; faults=$((faults + 1))
    fi
    local line
    line=$(grep '^pass ' <<<"$out" || true)
    echo "$line" >>"$work/$1.passes"
    if [ "$(field lines <<<"$line")" != "$want_lines" ] || [ "$(field errors <<<"$line")" != "$want_errors" ]; then
        echo "MISMATCH: $1 read $(field lines <<<"$line") lines, $(field errors <<<"$line") errors" >&2
        faults=$((faults + 1))
    fi
}

: >"$work/window.passes"; : >"$work/headless.passes"
for run in $(seq 1 "$runs"); do
    if [ $((run % 2)) = 1 ]; then one_pass window; one_pass headless; else one_pass headless; one_pass window; fi
done

bytes=$(head -1 "$work/window.passes" | field bytes)
echo
echo "log: $bytes bytes, $want_lines lines, $want_errors error lines; $runs passes each, interleaved; platform $QT_QPA_PLATFORM"
for mode in headless window; do
    scan=$(field scan_s <"$work/$mode.passes" | median)
    click=$(field click_s <"$work/$mode.passes" | median)
    eval "${mode}_scan=$scan; ${mode}_click=$click"
    printf '%-9s scan to the end of the log: median %s s (min %s, max %s) = %s GB/s; whole click %s s; peak RSS %s kB\n' \
        "$mode" "$scan" "$(field scan_s <"$work/$mode.passes" | sort -g | head -1)" \
        "$(field scan_s <"$work/$mode.passes" | sort -g | tail -1)" \
        "$(awk -v b="$bytes" -v s="$scan" 'BEGIN {printf "%.2f", b / s / 1e9}')" "$click" \
        "$(field peak_rss_kb <"$work/$mode.passes" | sort -g | tail -1)"
done
echo "window paint events up to the end of the log: median $(field scan_paints <"$work/window.passes" | median | cut -d. -f1)"
printf 'window / headless: %s (scan), %s (whole click, with the one-second pause)\n' \
    "$(ratio "$window_scan" "$headless_scan")" "$(ratio "$window_click" "$headless_click")"

echo
echo "Stop sent at $stops ms into a pass (sent -> handled, sent -> Start Scanner click returned):"
for mode in window headless; do
    if ! "$bench" "$mode" "$work/orch.log" --stop-after "$stops" >"$work/$mode.stops" 2>"$work/$mode.err"; then
        echo "FAILED: $mode stops" >&2; cat "$work/$mode.err" >&2; faults=$((faults + 1))
    fi
    grep '^stop ' "$work/$mode.stops" | while read -r line; do
        printf '  %-9s after %4s ms: stopped=%s at line step %s, %s ms, %s ms\n' "$mode" "$(field after_ms <<<"$line")" \
            "$(field stopped <<<"$line")" "$(field line_steps <<<"$line")" "$(field sent_to_handled_ms <<<"$line")" \
            "$(field sent_to_return_ms <<<"$line")"
    done
    printf '  %-9s worst sent -> returned: %s ms; peak RSS of that process %s kB\n' "$mode" \
        "$(grep '^stop ' "$work/$mode.stops" | field sent_to_return_ms | sort -g | tail -1)" \
        "$(grep '^stop ' "$work/$mode.stops" | field peak_rss_kb | sort -g | tail -1)"
done

echo
"$make_log" "$work/small.log" 16 2 >/dev/null
for mode in window headless; do
    small=$("$bench" "$mode" "$work/small.log" 2>/dev/null | grep '^pass ' | field peak_rss_kb)
    printf 'peak RSS %-9s 16 MB log: %s kB, %s MB log: %s kB\n' "$mode" "$small" "$size_mb" \
        "$(field peak_rss_kb <"$work/$mode.passes" | sort -g | tail -1)"
done
if [ -x /usr/bin/time ]; then
    peak=$(/usr/bin/time -v "$bench" window "$work/orch.log" 2>&1 >/dev/null |
        sed -n 's/.*Maximum resident set size (kbytes): //p')
    echo "peak RSS window (/usr/bin/time -v): $peak kB"
fi

[ "$faults" = 0 ] || { echo "$faults FAULTS" >&2; exit 1; }
