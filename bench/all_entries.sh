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

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
scan="$build/cli/vigilog-scan"
make_log="$build/bench/make_orch_log"
runs="${RUNS:-5}"
size_mb="${SIZE_MB:-100}"
entries=40
for tool in "$scan" "$make_log"; do
    [ -x "$tool" ] || { echo "missing $tool: build the project first" >&2; exit 2; }
done

work="$(mktemp -d /tmp/vigilog-bench-all.XXXXXX)"
trap 'rm -rf "$work"' EXIT

echo "writing $entries logs of ${size_mb} MB under $work ..."
"$make_log" "$work/orch1.log" "$size_mb" 1
for i in $(seq 2 "$entries"); do cp "$work/orch1.log" "$work/orch$i.log"; done
at="$(date '+%Y-%m-%d %H:%M:%S')"

{
    printf ';Result Filename\r\n%s\r\n' "$work/result1.txt"
    for i in $(seq 1 "$entries"); do
        printf '; %d Source File name\r\n%s\r\n' "$i" "$work/orch$i.log"
        printf '; Log File type  (one of these)    Orch   Repl   SqlSvr  BdwSvr\r\n'
        printf 'Orch\r\n%s\r\nBENCH-%d\r\n' "$work/result$i.txt" "$i"
    done
} >"$work/Setup.cfg"
for i in $(seq 1 "$entries"); do cat "$work/orch$i.log" >/dev/null; done

seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >"$work/last.out" 2>&1 || true
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f\n", b - a}'
}
median() { sort -g | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.3f", m}'; }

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
peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'; }
printf '%-40s %8s kB\n' "peak RSS, one entry" "$(peak "$scan" --config "$work/Setup.cfg" --entry 1 --at "$at")"
printf '%-40s %8s kB\n' "peak RSS, --all" "$(peak "$scan" --config "$work/Setup.cfg" --all --at "$at")"
