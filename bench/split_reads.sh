#!/usr/bin/env bash
# The bytes vigilog-scan reads while it judges one log in pieces, at a range of --split-size: each
# piece's thread reads its piece, a short look for its first line start and the rest of its last line,
# so the total stays near the log's size however small the pieces.
#
#   bench/split_reads.sh [BUILD_DIR]       (default: build; needs cli/vigilog-scan, bench/make_orch_log,
#                                           python3, and strace for the cross-check)
#   SIZE_MB=8 JOBS=4 SIZES="4096 16K 64K 1M 4M" bench/split_reads.sh /tmp/build-set
#
# Bytes read are the scan's rchar (/proc/PID/io), taken as the parent's count before and after it reaps
# the scan, which the kernel adds to it; at 16K they are checked once against the sum of read and
# pread64 results under strace -f. The ratio is bytes read over the log's size, to be at most 3.
#
# Measured on a 15-CPU machine, bench/split_reads.sh /tmp/build-set (8 MiB, --jobs 4): 4096 2.32 x the log,
# 16K 2.16 x (18.1 MB; strace -f the same), 64K 2.10 x, 256K 1.39 x, 1M 1.21 x, 4M 1.18 x; where each
# piece read a block of 4 MiB to find its first line start and another to judge, 16K read 384 x (3.2 GB).
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_init "${1:-}" split-reads
scan="$build/cli/vigilog-scan"
make_log="$build/bench/make_orch_log"
size_mb="${SIZE_MB:-8}"
jobs="${JOBS:-4}"
sizes="${SIZES:-4096 16K 64K 256K 1M 4M}"
require_tools "$scan" "$make_log"
command -v python3 >/dev/null || { echo "missing python3" >&2; exit 2; }

log="$work/orch.log"
"$make_log" "$log" "$size_mb" 1 >/dev/null
write_config "$work/Setup.cfg" "$work/result0.txt" "$log" "$work/result.txt" READS
bytes=$(stat -c %s "$log")

# The rchar of one run of the command, as its parent sees it once the command is reaped.
rchar() {
    python3 - "$@" <<'PY'
import os, sys
def rchar():
    with open("/proc/self/io") as f:
        return next(int(l.split()[1]) for l in f if l.startswith("rchar:"))
null = os.open(os.devnull, os.O_WRONLY)
before = rchar()
pid = os.fork()
if pid == 0:
    os.dup2(null, 1)
    os.dup2(null, 2)
    os.execv(sys.argv[1], sys.argv[1:])
os.waitpid(pid, 0)
print(rchar() - before)
PY
}

echo "log: $bytes bytes ($size_mb MiB), --jobs $jobs"
printf '%-14s %14s %8s\n' "--split-size" "bytes read" "x log"
for s in $sizes; do
    rm -f "$work/result.txt"
    got=$(rchar "$scan" --config "$work/Setup.cfg" --entry 1 --all-days --jobs "$jobs" --split-size "$s")
    printf '%-14s %14s %8s\n' "$s" "$got" "$(awk -v a="$got" -v b="$bytes" 'BEGIN {printf "%.2f", a / b}')"
done
if command -v strace >/dev/null; then
    rm -f "$work/result.txt"
    strace -f -e trace=read,pread64 -o "$work/trace" "$scan" --config "$work/Setup.cfg" --entry 1 --all-days \
        --jobs "$jobs" --split-size 16K >/dev/null 2>&1 || true
    traced=$(awk '/(read|pread64)(\(| resumed>)/ && / = [0-9]+$/ {n += $NF} END {printf "%.0f", n}' "$work/trace")
    echo "strace -f, read + pread64 at 16K: $traced bytes ($(awk -v a="$traced" -v b="$bytes" 'BEGIN {printf "%.2f", a / b}') x log)"
fi
