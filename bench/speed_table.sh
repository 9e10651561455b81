#!/usr/bin/env bash
# The whole speed table: vigilog-scan against the floors of reading alone, grep and ripgrep, on one CPU
# and on all the CPUs it may use, printed as Markdown on standard output (progress on standard error).
#
#   bench/speed_table.sh [BUILD_DIR]     (default: build; needs cli/vigilog-scan, bench/make_orch_log,
#                                         bench/read_floor, python3 and taskset)
#   RUNS=7 SIZE_MB=1024 SMALL_MB=65 ERR_MB=1024 ALL_MB=100 ENTRIES=40 CPUS="0-14 0-6" bench/speed_table.sh build
#
# Writes under /tmp an Orchestrator log of SIZE_MB (seed 1, stamps of this moment, 0.1 % error lines), one
# of SMALL_MB and one of ERR_MB of short lines that are all errors, and warms the page cache. Then, RUNS
# runs of every command interleaved, medians, the scan in production (the wall clock, no --at):
#   1. pinned to the first CPU of the first set: cat > /dev/null, read_floor (read() 1 MiB, memchr every
#      line end, a call a line), vigilog-scan --jobs 1, LC_ALL=C grep -c -E with the detector's texts at
#      their positions, rg -c with the same pattern when installed, and the window's pass over the same log
#      (bench/window_scan_bench on the offscreen platform, from Start to the end of the log) when built;
#   2. under taskset -c SET for each SET of CPUS (default: the CPUs this script may use): the default
#      scan against read_floor on as many threads (pread 4 MiB page-aligned, memchr) and --jobs 1; the
#      SMALL_MB log and the log of errors, each the default against --jobs 1; and --all over ENTRIES
#      copies of an Orchestrator log of ALL_MB against the ideal: their bytes at the parallel floor's speed.
# Times are the whole process's wall clock; "÷ --jobs 1" is a run's time over that of --jobs 1 on the
# same log and CPUs, and ns a line its time over the log's line ends. Everything written is removed.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_init "${1:-}" speed
scan="$build/cli/vigilog-scan"
make_log="$build/bench/make_orch_log"
floor="$build/bench/read_floor"
window_bench="$build/bench/window_scan_bench"
runs="${RUNS:-7}"
size_mb="${SIZE_MB:-1024}"
small_mb="${SMALL_MB:-65}"
err_mb="${ERR_MB:-$size_mb}"
all_mb="${ALL_MB:-100}"
entries="${ENTRIES:-40}"
cpu_sets="${CPUS:-$(taskset -pc $$ | sed 's/.*: //')}"
require_tools "$scan" "$make_log" "$floor"
command -v rg >/dev/null && have_rg=1 || have_rg=0
[ -x "$window_bench" ] && have_window=1 || have_window=0
first_set="${cpu_sets%% *}"
one_cpu="${first_set%%[,-]*}"

# The same texts at the same positions as bench/scan_vs_grep.sh.
pattern='^.{19}(Failed to|Could not|Action Note could not|Attempt to insert invalid|Cannot process|The Action DateTime must come)|^\.  SQL Error'

echo "writing logs of $size_mb, $small_mb and $err_mb MB under $work ..." >&2
"$make_log" "$work/big.log" "$size_mb" 1 >&2
"$make_log" "$work/small.log" "$small_mb" 1 >&2
short_line_log "$work/err.log" "$err_mb" 1
for log in big small err; do
    write_config "$work/$log.cfg" "$work/$log.txt" "$work/$log.log" "$work/$log.txt" "$log"
    cat "$work/$log.log" >/dev/null
done
"$make_log" "$work/all1.log" "$all_mb" 1 >&2
all_fields=()
for i in $(seq 1 "$entries"); do
    [ "$i" = 1 ] || cp "$work/all1.log" "$work/all$i.log"
    cat "$work/all$i.log" >/dev/null
    all_fields+=("$work/all$i.log" "$work/all$i.txt" "ALL-$i")
done
write_config "$work/all.cfg" "$work/all1.txt" "${all_fields[@]}"
all_bytes=$((entries * $(stat -c %s "$work/all1.log")))
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"

# t NAME CMD...: one timed run of CMD, appended to NAME's times.
t() {
    local name="$1"
    shift
    seconds "$@" >>"$work/$name.t"
}
# scan_run NAME CPUS LOG [OPTION...]: one timed run of vigilog-scan under taskset -c CPUS on LOG's entry,
# its result file removed first (outside the time) so that every run writes it whole.
scan_run() {
    local name="$1" cpus="$2" log="$3"
    shift 3
    rm -f "$work/$log.txt"
    t "$name" taskset -c "$cpus" "$scan" --config "$work/$log.cfg" --entry 1 "$@"
    # A run that could not scan would be timed as a fast one.
    grep -qE '^VIGILOG (OK|WARNING|CRITICAL) ' "$work/last.out" || { head -3 "$work/last.out" >&2; exit 1; }
}
# The window's pass on one CPU: its own seconds from the Start click to the end of the log, since the
# process also starts a GUI that vigilog-scan does not have.
window_run() {
    local out
    out=$(QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" taskset -c "$one_cpu" "$window_bench" window "$work/big.log" 2>/dev/null) ||
        { echo "the window's pass failed" >&2; exit 1; }
    sed -n 's/^pass mode=window .* scan_s=\([^ ]*\) .*/\1/p' <<<"$out" | head -n 1 >>"$work/window.t"
}
lines_of() { wc -l <"$work/$1.log"; }
m() { median <"$work/$1.t"; }
# row LABEL NAME BASE LOG [NOTE]: a table row of NAME's median, over BASE's, in ns a line of LOG.
row() {
    awk -v label="$1" -v s="$(m "$2")" -v b="$(m "$3")" -v n="$(lines_of "$4")" -v note="${5:-}" \
        'BEGIN {printf "| %s | %.3f | %.2f | %.1f | %s |\n", label, s, s / b, s * 1e9 / n, note}'
}
header() {
    echo
    echo "| $1 | s | ÷ \`vigilog-scan --jobs 1\` | ns a line | |"
    echo "|---|---|---|---|---|"
}

echo "1. one CPU ($one_cpu), $runs runs" >&2
on1=(taskset -c "$one_cpu")
for _ in $(seq 1 "$runs"); do
    t cat "${on1[@]}" sh -c 'cat "$1" >/dev/null' sh "$work/big.log"
    t floor1 "${on1[@]}" "$floor" "$work/big.log"
    scan_run seq1 "$one_cpu" big --jobs 1
    t grep "${on1[@]}" env LC_ALL=C grep -c -E "$pattern" "$work/big.log"
    [ "$have_rg" = 0 ] || t rg "${on1[@]}" rg -c "$pattern" "$work/big.log"
    [ "$have_window" = 0 ] || window_run
done

echo "# vigilog-scan speed: $(nproc) CPUs, load average $load_before before the runs"
echo
echo "Logs: $(lines_of big) lines in $size_mb MB (Orchestrator, 0.1 % errors), $(lines_of small) in $small_mb MB," \
    "$(lines_of err) error lines in $err_mb MB; $runs runs each, interleaved, medians of the process's wall clock."
header "on one CPU (CPU $one_cpu)"
row '`cat > /dev/null`' cat seq1 big
row 'a floor in C: `read()` 1 MiB, `memchr` every line end, a call a line' floor1 seq1 big
row '**`vigilog-scan --jobs 1`**' seq1 seq1 big
row '`LC_ALL=C grep -c -E` with the detector'"'"'s texts at their positions' grep seq1 big
if [ "$have_rg" = 1 ]; then
    row "$(rg --version | head -1)" rg seq1 big
else
    echo "| ripgrep | not installed | | | |"
fi
if [ "$have_window" = 1 ]; then
    row "the window's pass (its own seconds, Start to the end of the log)" window seq1 big
else
    echo "| the window's pass | bench/window_scan_bench not built | | | |"
fi

for set in $cpu_sets; do
    n=$(taskset -c "$set" nproc)
    echo "2. CPUs $set ($n), $runs runs" >&2
    for name in par floorN parseq small smallseq err errseq all; do : >"$work/$name.t"; done
    for _ in $(seq 1 "$runs"); do
        rm -f "$work"/all*.txt
        t all taskset -c "$set" "$scan" --config "$work/all.cfg" --all
        grep -qE '^VIGILOG (OK|WARNING|CRITICAL) ' "$work/last.out" || { head -3 "$work/last.out" >&2; exit 1; }
        for job in "par big" "floorN" "parseq big --jobs 1" "small small" "smallseq small --jobs 1" \
            "err err" "errseq err --jobs 1"; do
            read -r name args <<<"$job"
            if [ "$name" = floorN ]; then
                t floorN taskset -c "$set" "$floor" "$work/big.log" "$n"
            else
                # shellcheck disable=SC2086 # the job's words are the log and its options
                scan_run "$name" "$set" $args
            fi
        done
    done
    share=$(awk -v f="$(m floorN)" -v s="$(m par)" 'BEGIN {printf "%.0f %%", 100 * f / s}')
    header "on $n CPUs (\`taskset -c $set\`)"
    row "parallel floor: $n threads, \`pread\` 4 MiB page-aligned, \`memchr\`" floorN parseq big
    row "**vigilog-scan** (default: $n threads)" par parseq big "$share of the parallel floor"
    row '`vigilog-scan --jobs 1`' parseq parseq big
    row "$small_mb MiB log, default" small smallseq small \
        "$(awk -v a="$(m smallseq)" -v b="$(m small)" 'BEGIN {printf "%.2f", a / b}') × the speed of \`--jobs 1\`"
    row "$small_mb MiB log, \`--jobs 1\`" smallseq smallseq small
    row "errors only, default" err errseq err
    row "errors only, \`--jobs 1\`" errseq errseq err
    # The ideal: every byte of the entries' logs at the parallel floor's speed on the big log.
    ideal=$(awk -v f="$(m floorN)" -v b="$all_bytes" -v big="$(stat -c %s "$work/big.log")" 'BEGIN {printf "%.3f", b / (big / f)}')
    awk -v s="$(m all)" -v i="$ideal" -v e="$entries" -v mb="$all_mb" 'BEGIN {
        printf "| `--all` over %d × %d MB, default | %.3f | | | %.0f %% of the ideal (%.3f s: their bytes at the parallel floor'"'"'s speed) |\n", e, mb, s, 100 * i / s, i }'
done
echo
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
