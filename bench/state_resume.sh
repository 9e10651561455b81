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

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_init "${1:-}" bench
scan="$build/cli/vigilog-scan"
make_log="$build/bench/make_orch_log"
runs="${RUNS:-5}"
size_mb="${SIZE_MB:-1024}"
add_mb="${ADD_MB:-1}"
require_tools "$scan" "$make_log"

echo "writing a ${size_mb} MB log under $work ..."
"$make_log" "$work/orch.log" "$size_mb" 1
write_config "$work/Setup.cfg" "$work/result.txt" "$work/orch.log" "$work/result.txt" BENCH-1
cat "$work/orch.log" >/dev/null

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
