#!/usr/bin/env bash
# vigilog-scan --state-dir on a 1 GB Orchestrator log with 1 MB appended between runs: the second run
# should cost what the 1 MB costs, not what the 1 GB does.
#
#   bench/state_resume.sh [BUILD_DIR]          (default: build; needs cli/vigilog-scan and bench/make_orch_log)
#   RUNS=5 SIZE_MB=1024 ADD_MB=1 bench/state_resume.sh build
#
# Writes the log (seed 1) under /tmp and warms the page cache. Then: a run without a state folder (the
# whole log), the first run with one (also the whole log), and RUNS times: ADD_MB more lines appended
# (seed 2 + i), one run with the state folder. Prints the medians, and the bytes the incremental run
# asked read(2) and pread(2) for, counted by strace when it is installed. Removes what it wrote.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
scan="$build/cli/vigilog-scan"
make_log="$build/bench/make_orch_log"
runs="${RUNS:-5}"
size_mb="${SIZE_MB:-1024}"
add_mb="${ADD_MB:-1}"
for tool in "$scan" "$make_log"; do
    [ -x "$tool" ] || { echo "missing $tool: build the project first" >&2; exit 2; }
done

work="$(mktemp -d /tmp/vigilog-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT

echo "writing a ${size_mb} MB log under $work ..."
"$make_log" "$work/orch.log" "$size_mb" 1
{
    printf ';Result Filename\r\n%s\r\n' "$work/result.txt"
    for i in $(seq 1 40); do
        printf '; %d Source File name\r\n' "$i"
        if [ "$i" -eq 1 ]; then
            printf '%s\r\n; Log File type  (one of these)    Orch   Repl   SqlSvr  BdwSvr\r\n' "$work/orch.log"
            printf 'Orch\r\n%s\r\nBENCH-1\r\n' "$work/result.txt"
        else
            printf '\r\n; Log File type  (one of these)    Orch   Repl   SqlSvr  BdwSvr\r\n\r\n\r\n\r\n'
        fi
    done
} >"$work/Setup.cfg"
cat "$work/orch.log" >/dev/null

seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >"$work/last.out" 2>&1 || true
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f\n", b - a}'
}
median() { sort -g | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.3f", m}'; }
lines_of() { sed -n 's/.* lines=\([0-9]*\).*/\1/p' "$work/last.out" | head -1; }

args=(--config "$work/Setup.cfg" --entry 1)
full=$(seconds "$scan" "${args[@]}")
echo "whole log, no state folder:   ${full} s, lines=$(lines_of)"
first=$(seconds "$scan" "${args[@]}" --state-dir "$work/state")
echo "whole log, first state run:   ${first} s, lines=$(lines_of)"

: >"$work/times"
for i in $(seq 1 "$runs"); do
    "$make_log" "$work/add.log" "$add_mb" $((i + 1))
    cat "$work/add.log" >>"$work/orch.log"
    seconds "$scan" "${args[@]}" --state-dir "$work/state" >>"$work/times"
    echo "  run $i: $(tail -1 "$work/times") s, lines=$(lines_of), log now $(($(stat -c %s "$work/orch.log") / 1048576)) MB"
done
echo "after ${add_mb} MB more (median of $runs): $(median <"$work/times") s"

if command -v strace >/dev/null; then
    "$make_log" "$work/add.log" "$add_mb" 99
    cat "$work/add.log" >>"$work/orch.log"
    strace -f -e trace=read,pread64 -o "$work/trace" "$scan" "${args[@]}" --state-dir "$work/state" >/dev/null || true
    bytes=$(awk '/= [0-9]+$/ {s += $NF} END {printf "%d", s}' "$work/trace")
    echo "bytes asked for by read/pread in an incremental run after ${add_mb} MB: $bytes (appended: $(stat -c %s "$work/add.log"))"
else
    echo "strace is not installed: bytes read not counted"
fi
