#!/usr/bin/env bash
# How many write() calls vigilog-scan --jobs 1 makes to its result file on an error-dense log: the
# result lines go out together, 64 KiB at a time, so the count should be at most one per 64 KiB of the
# result file plus one per halt (the header as the pass begins, the rest as the file is closed).
#
#   bench/result_writes.sh [BUILD_DIR]       (default: build; needs cli/vigilog-scan and strace)
#   LINES=400000 bench/result_writes.sh /tmp/build-rules
#
# Every other line of the Orchestrator log is an error line (judged with --all-days, whatever the
# date); the writes are counted with strace -f -y, which names the file behind each descriptor.
#
# Measured on a 15-CPU machine, bench/result_writes.sh /tmp/build-rules (400,000 lines, 21.7 MB; a
# result file of 37.3 MB, 800,006 lines): 570 writes for its 569 chunks of 64 KiB, where a write a line
# made 800,006. The same scan without strace, median of 5 interleaved runs: 0.112 s, against 0.778 s
# with a write a line; both result files byte for byte the same under --at.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_init "${1:-}" result-writes
scan="$build/cli/vigilog-scan"
lines="${LINES:-400000}"
require_tools "$scan"
command -v strace >/dev/null || { echo "missing strace (scripts/install-deps.sh installs it)" >&2; exit 2; }

log="$work/dense.log"
result="$work/result.txt"
awk -v n="$lines" 'BEGIN {
    for (i = 1; i <= n; i++) {
        if (i % 2) printf "12/22/2026 09:50:00Failed to post batch %d to the robot queue.\r\n", i
        else printf "12/22/2026 09:50:00Posted batch %d.\r\n", i
    }
}' >"$log"
write_config "$work/Setup.cfg" "$result" "$log" "$result" "DENSE"

strace -f -y -e trace=write -o "$work/trace" "$scan" --config "$work/Setup.cfg" --entry 1 --all-days --jobs 1 \
    >/dev/null || true
writes=$(grep -c "write([0-9]*<$result>" "$work/trace" || true)
bytes=$(stat -c %s "$result")
records=$(grep -c '^#1' "$result" || true)
chunks=$(((bytes + 65535) / 65536))
echo "log: $lines lines, $(stat -c %s "$log") bytes; result file: $bytes bytes, $(wc -l <"$result") lines, $records records"
echo "writes to the result file: $writes (64 KiB chunks of it: $chunks; halts: 2)"
[ "$writes" -le $((chunks + 2)) ] && echo "within one write per 64 KiB plus one per halt" || echo "OVER the bound"
