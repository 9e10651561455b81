#!/usr/bin/env bash
# vigilog-scan's peak memory on the logs that hold the most, against 16 MB + 4 MiB a thread that scans.
#
#   bench/memory_bounds.sh [BUILD_DIR]    (default: build; needs cli/vigilog-scan, bench/make_orch_log,
#                                          python3 and /usr/bin/time)
#   SHORT_MB=1024 ALL_MB=100 ENTRIES=40 ERR_MB=1024 LINE_MB=300 LONG_MB=200 bench/memory_bounds.sh build
#   SHORT_MB=64 ALL_MB=8 ERR_MB=64 LINE_MB=32 LONG_MB=32 SPLIT_SIZE=1M bench/memory_bounds.sh build   (small)
#
# Writes under /tmp: SHORT_MB of short lines with an error every 20 lines; ENTRIES copies of an
# Orchestrator log of ALL_MB (seed 1); ERR_MB of short lines that are all errors; one line of LINE_MB with
# an error text behind its stamp; LONG_MB of lines of 1 and 1.5 MiB, every other one an error. Runs each
# once under /usr/bin/time: the short lines at --jobs 15 and --jobs 4, --all at --jobs 2, 7 and 15, the
# long lines at --jobs 4 and the default (every CPU it may use), the other two at the default. The threads
# that scan are counted as --jobs, or the CPUs for the default; 16 MB is taken as 10^6 bytes each, the
# stricter reading. Prints a Markdown table with PASS or OVER a row and exits 1 when any row is OVER, 2
# when a run did not scan. SPLIT_SIZE, when set, is given to every run as --split-size, so that small logs
# are cut as the large ones are. Everything it wrote is removed at the end.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_init "${1:-}" memory
scan="$build/cli/vigilog-scan"
make_log="$build/bench/make_orch_log"
short_mb="${SHORT_MB:-1024}"
all_mb="${ALL_MB:-100}"
entries="${ENTRIES:-40}"
err_mb="${ERR_MB:-1024}"
line_mb="${LINE_MB:-300}"
long_mb="${LONG_MB:-200}"
split_args=()
[ -z "${SPLIT_SIZE:-}" ] || split_args=(--split-size "$SPLIT_SIZE")
require_tools "$scan" "$make_log" /usr/bin/time
cpus=$(nproc)

echo "writing the logs under $work ..." >&2
short_line_log "$work/short.log" "$short_mb" 20
short_line_log "$work/err.log" "$err_mb" 1
{
    printf '%sFailed to reach the queue ' "$(date '+%m/%d/%Y %H:%M:%S')"
    head -c "$((line_mb * 1024 * 1024))" /dev/zero | tr '\0' 'x'
} >"$work/line.log"
python3 - "$work/long.log" "$long_mb" <<'EOF'
import sys, time
path, size = sys.argv[1], int(sys.argv[2]) << 20
stamp = time.strftime("%m/%d/%Y %H:%M:%S").encode()
with open(path, "wb") as out:
    i = 0
    while out.tell() < size:
        text = b"Failed to open queue " if i % 2 else b"queue ok "
        out.write(stamp + text + b"x" * ((3 << 19) if i % 3 else (1 << 20)) + b"\r\n")
        i += 1
EOF
"$make_log" "$work/orch1.log" "$all_mb" 1 >&2
for i in $(seq 2 "$entries"); do cp "$work/orch1.log" "$work/orch$i.log"; done
for log in short err line long; do
    write_config "$work/$log.cfg" "$work/$log.txt" "$work/$log.log" "$work/$log.txt" "$log"
done
all_fields=()
for i in $(seq 1 "$entries"); do all_fields+=("$work/orch$i.log" "$work/all$i.txt" "ALL-$i"); done
write_config "$work/all.cfg" "$work/all1.txt" "${all_fields[@]}"
cat "$work"/*.log >/dev/null

over=0
# measure LABEL CONFIG THREADS OPTION...: one run under /usr/bin/time and its row of the table.
measure() {
    local label="$1" config="$2" threads="$3"
    shift 3
    /usr/bin/time -f '%M' -o "$work/rss" "$scan" --config "$work/$config.cfg" "$@" "${split_args[@]}" >"$work/out" 2>&1 || true
    grep -qE '^VIGILOG (OK|WARNING|CRITICAL) ' "$work/out" || { echo "did not scan: $(head -2 "$work/out")" >&2; exit 2; }
    local rss_kb bound_kb verdict=PASS
    rss_kb=$(tail -n 1 "$work/rss")
    bound_kb=$((16000000 / 1024 + 4096 * threads))
    [ "$rss_kb" -le "$bound_kb" ] || { verdict=OVER; over=1; }
    awk -v l="$label" -v o="$* ${split_args[*]}" -v t="$threads" -v r="$rss_kb" -v b="$bound_kb" -v v="$verdict" \
        'BEGIN {sub(/ $/, "", o); printf "| %s | `%s` | %d | %.1f | %.1f | %s |\n", l, o, t, r / 1024, b / 1024, v}'
}

echo "# vigilog-scan peak memory: $cpus CPUs, bound 16 MB + 4 MiB a thread that scans"
echo
echo "| log | options | threads | peak RSS MiB | bound MiB | |"
echo "|---|---|---|---|---|---|"
for jobs in 15 4; do measure "$short_mb MB of short lines, an error every 20" short "$jobs" --entry 1 --jobs "$jobs"; done
for jobs in 2 7 15; do measure "$entries × $all_mb MB Orchestrator" all "$jobs" --all --jobs "$jobs"; done
measure "$err_mb MB of error lines only" err "$cpus" --entry 1
measure "one line of $line_mb MB" line "$cpus" --entry 1
measure "$long_mb MB of lines of 1 and 1.5 MiB, every other an error" long 4 --entry 1 --jobs 4
measure "$long_mb MB of lines of 1 and 1.5 MiB, every other an error" long "$cpus" --entry 1
[ "$over" = 0 ]
