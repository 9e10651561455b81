#!/usr/bin/env bash
# vigilog-scan against grep on a 1 GB Orchestrator log, from the page cache.
#
#   bench/scan_vs_grep.sh [BUILD_DIR]        (default: build; needs cli/vigilog-scan and bench/make_orch_log)
#   RUNS=7 SIZE_MB=1024 bench/scan_vs_grep.sh build
#   JOBS=1 BASELINE=/tmp/build-old bench/scan_vs_grep.sh build
#
# Writes the log (seed 1, stamps of this moment) under /tmp, reads it once to warm the page cache, then
# times RUNS interleaved runs of: vigilog-scan on one entry, LC_ALL=C grep -c -E with the same seven
# error texts at the same positions, ripgrep with the same pattern when it is installed. Prints each
# median, the ratio, the line step in ns, the --all run over 8 copies of the log against one entry, and
# peak memory from /usr/bin/time -v. Everything it wrote is removed at the end. JOBS gives the one-entry
# runs --jobs JOBS (1: one thread, the pass judging ahead itself, no split scan); BASELINE, another build (of an earlier commit),
# has its vigilog-scan timed in the same loop, interleaved, so that both meet the same load.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_init "${1:-}" bench
scan="$build/cli/vigilog-scan"
make_log="$build/bench/make_orch_log"
runs="${RUNS:-7}"
size_mb="${SIZE_MB:-1024}"
copies=8
require_tools "$scan" "$make_log"
jobs_args=()
[ -n "${JOBS:-}" ] && jobs_args=(--jobs "$JOBS")
baseline_scan=""
if [ -n "${BASELINE:-}" ]; then
    baseline_scan="$(cd "$BASELINE" && pwd)/cli/vigilog-scan"
    require_tools "$baseline_scan"
fi

# The seven texts where the detector looks: six at the message part (position 20), one at the line start.
pattern='^.{19}(Failed to|Could not|Action Note could not|Attempt to insert invalid|Cannot process|The Action DateTime must come)|^\.  SQL Error'

echo "writing a ${size_mb} MB log under $work ..."
"$make_log" "$work/orch1.log" "$size_mb" 1
for i in $(seq 2 "$copies"); do cp "$work/orch1.log" "$work/orch$i.log"; done

# A configuration of 242 lines: entry i scans copy i into a result file of its own.
entry_fields=()
for i in $(seq 1 "$copies"); do entry_fields+=("$work/orch$i.log" "$work/result$i.txt" "BENCH-$i"); done
write_config "$work/Setup.cfg" "$work/result1.txt" "${entry_fields[@]}"

for i in $(seq 1 "$copies"); do cat "$work/orch$i.log" >/dev/null; done

# Wall-clock seconds of one command, its output kept in $work/last.out.

have_rg=0
command -v rg >/dev/null && have_rg=1
: >"$work/scan.t"; : >"$work/grep.t"; : >"$work/rg.t"; : >"$work/scanpass.t"; : >"$work/base.t"; : >"$work/basepass.t"
time_baseline() {
    seconds "$baseline_scan" --config "$work/Setup.cfg" --entry 1 "${jobs_args[@]}" >>"$work/base.t"
    base_line=$(head -1 "$work/last.out")
    sed -n 's/.* seconds=\([0-9.]*\).*/\1/p' <<<"$base_line" >>"$work/basepass.t"
}
for run in $(seq 1 "$runs"); do
    # The run just after grep and ripgrep is slower, whichever build it is: the two take turns at it.
    if [ -n "$baseline_scan" ] && [ $((run % 2)) = 0 ]; then time_baseline; fi
    seconds "$scan" --config "$work/Setup.cfg" --entry 1 "${jobs_args[@]}" >>"$work/scan.t"
    scan_line=$(head -1 "$work/last.out")
    # The scan's own seconds= leave out the one-second pause at the end of the log.
    sed -n 's/.* seconds=\([0-9.]*\).*/\1/p' <<<"$scan_line" >>"$work/scanpass.t"
    if [ -n "$baseline_scan" ] && [ $((run % 2)) = 1 ]; then time_baseline; fi
    seconds env LC_ALL=C grep -c -E "$pattern" "$work/orch1.log" >>"$work/grep.t"
    grep_count=$(head -1 "$work/last.out")
    if [ "$have_rg" = 1 ]; then
        seconds rg -c "$pattern" "$work/orch1.log" >>"$work/rg.t"
    fi
done

scan_median=$(median <"$work/scan.t")
scanpass_median=$(median <"$work/scanpass.t")
grep_median=$(median <"$work/grep.t")
echo
log_lines=$(wc -l <"$work/orch1.log")
echo "log: $(stat -c %s "$work/orch1.log") bytes, $log_lines lines; $runs runs each, interleaved"
echo "vigilog-scan: $scan_line"
echo "grep count:   $grep_count"
printf '%-34s %8s s\n' "vigilog-scan --entry 1 (process)" "$scan_median"
printf '%-34s %8s s\n' "vigilog-scan pass (seconds=)" "$scanpass_median"
if [ -n "$baseline_scan" ]; then
    # The two scans judge the same log: their status lines differ in the seconds alone.
    no_seconds() { sed 's/seconds=[0-9.]*//g' <<<"$1"; }
    [ "$(no_seconds "$base_line")" = "$(no_seconds "$scan_line")" ] || echo "the baseline's status line differs: $base_line"
    printf '%-34s %8s s\n' "baseline --entry 1 (process)" "$(median <"$work/base.t")"
    printf '%-34s %8s s\n' "baseline pass (seconds=)" "$(median <"$work/basepass.t")"
fi
printf '%-34s %8s s\n' "LC_ALL=C grep -c -E" "$grep_median"
if [ "$have_rg" = 1 ]; then printf '%-34s %8s s\n' "rg -c" "$(median <"$work/rg.t")"; fi
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
printf '%-34s %8s x\n' "grep / vigilog-scan (process)" "$(ratio "$grep_median" "$scan_median")"
printf '%-34s %8s x\n' "grep / vigilog-scan (pass)" "$(ratio "$grep_median" "$scanpass_median")"
if [ -n "$baseline_scan" ]; then
    ratio3() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
    printf '%-34s %8s x\n' "this build / baseline (process)" "$(ratio3 "$scan_median" "$(median <"$work/base.t")")"
    printf '%-34s %8s x\n' "this build / baseline (pass)" "$(ratio3 "$scanpass_median" "$(median <"$work/basepass.t")")"
fi
# The whole line step, read, judged and yielded, from the pass's own seconds.
printf '%-34s %8s ns\n' "a line step (pass / lines)" "$(awk -v s="$scanpass_median" -v n="$log_lines" 'BEGIN {printf "%.1f", s * 1e9 / n}')"

: >"$work/all.t"; : >"$work/allpass.t"
for run in $(seq 1 "$runs"); do
    seconds "$scan" --config "$work/Setup.cfg" --all >>"$work/all.t"
    # The slowest entry's own seconds=, the end-of-log pause left out as above.
    head -1 "$work/last.out" | grep -o 'entry[0-9]*_seconds=[0-9.]*' | cut -d= -f2 | sort -g | tail -1 >>"$work/allpass.t"
done
all_median=$(median <"$work/all.t")
allpass_median=$(median <"$work/allpass.t")
echo "vigilog-scan --all: $(head -1 "$work/last.out")"
printf '%-34s %8s s  (%d cores)\n' "vigilog-scan --all over $copies logs" "$all_median" "$(nproc)"
printf '%-34s %8s s\n' "  its slowest pass (seconds=)" "$allpass_median"
printf '%-34s %8s x\n' "--all / one entry (process)" "$(ratio "$all_median" "$scan_median")"
printf '%-34s %8s x\n' "--all / one entry (pass)" "$(ratio "$allpass_median" "$scanpass_median")"

[ -x /usr/bin/time ] || { echo "peak memory needs /usr/bin/time (Debian package time)"; exit 0; }
printf '%-34s %8s kB\n' "peak RSS, one entry" "$(peak "$scan" --config "$work/Setup.cfg" --entry 1)"
printf '%-34s %8s kB\n' "peak RSS, --all over $copies logs" "$(peak "$scan" --config "$work/Setup.cfg" --all)"
printf '%-34s %8s kB\n' "peak RSS, grep" "$(peak env LC_ALL=C grep -c -E "$pattern" "$work/orch1.log")"
