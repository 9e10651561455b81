#!/usr/bin/env bash
# vigilog-scan --all over 40 entries, each its own Orchestrator log, against one entry alone.
#
#   bench/all_entries.sh [BUILD_DIR]           (default: build; needs cli/vigilog-scan and bench/make_orch_log)
#   RUNS=5 SIZE_MB=100 bench/all_entries.sh build
#
# Writes one log (seed 1, stamps of this moment) and 39 copies under /tmp (40 x 100 MB fit the page cache
# of a machine with 8 GB or more), reads them once to warm the cache, then times RUNS interleaved runs of
# `--entry 1` and `--all`, clock fixed by --at so that every run judges the same. Prints the medians, the
# bound 1.25 x ceil(40 / nproc) x one entry and whether --all kept within it, and the peak memory of
# both. Everything it wrote is removed at the end.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_init "${1:-}" bench-all
scan="$build/cli/vigilog-scan"
make_log="$build/bench/make_orch_log"
runs="${RUNS:-5}"
size_mb="${SIZE_MB:-100}"
entries=40
require_tools "$scan" "$make_log"

echo "writing $entries logs of ${size_mb} MB under $work ..."
"$make_log" "$work/orch1.log" "$size_mb" 1
for i in $(seq 2 "$entries"); do cp "$work/orch1.log" "$work/orch$i.log"; done
at="$(date '+%Y-%m-%d %H:%M:%S')"

entry_fields=()
for i in $(seq 1 "$entries"); do entry_fields+=("$work/orch$i.log" "$work/result$i.txt" "BENCH-$i"); done
write_config "$work/Setup.cfg" "$work/result1.txt" "${entry_fields[@]}"
for i in $(seq 1 "$entries"); do cat "$work/orch$i.log" >/dev/null; done

: >"$work/one.t"
: >"$work/all.t"
for run in $(seq 1 "$runs"); do
    seconds "$scan" --config "$work/Setup.cfg" --entry 1 --at "$at" >>"$work/one.t"
    seconds "$scan" --config "$work/Setup.cfg" --all --at "$at" >>"$work/all.t"
done
one=$(median <"$work/one.t")
all=$(median <"$work/all.t")
cores=$(nproc)
bound=$(awk -v one="$one" -v n="$entries" -v c="$cores" 'BEGIN {w = int((n + c - 1) / c); printf "%.3f", 1.25 * w * one}')
echo "--all: $(head -1 "$work/last.out" | cut -c1-100)"
echo "load average before the runs and now: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-40s %8s s\n' "vigilog-scan --entry 1 (${size_mb} MB)" "$one"
printf '%-40s %8s s  (%d cores)\n' "vigilog-scan --all ($entries logs)" "$all" "$cores"
printf '%-40s %8s s\n' "bound 1.25 x ceil($entries / $cores) x one" "$bound"
awk -v a="$all" -v b="$bound" 'BEGIN {printf "%-40s %8s\n", "--all within the bound", (a <= b) ? "yes" : "NO"}'

[ -x /usr/bin/time ] || { echo "peak memory needs /usr/bin/time (Debian package time)"; exit 0; }
printf '%-40s %8s kB\n' "peak RSS, one entry" "$(peak "$scan" --config "$work/Setup.cfg" --entry 1 --at "$at")"
printf '%-40s %8s kB\n' "peak RSS, --all" "$(peak "$scan" --config "$work/Setup.cfg" --all --at "$at")"
