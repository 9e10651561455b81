#!/usr/bin/env bash
# vigilog-scan on a log that is one line of 300 MB without a line end: peak memory and the verdict.
#
#   bench/long_line.sh [BUILD_DIR]      (default: build; needs cli/vigilog-scan)
#   SIZE_MB=500 bench/long_line.sh build
#
# The line carries an error text right after its time stamp, so the right verdict is WARNING with one
# error. Fails (exit 1) when the peak resident set reaches 64 MB or the verdict is another.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_init "${1:-}" longline
scan="$build/cli/vigilog-scan"
size_mb="${SIZE_MB:-300}"
require_tools "$scan"

stamp="$(date '+%m/%d/%Y %H:%M:%S')"
{
    printf '%sFailed to reach the queue ' "$stamp"
    head -c "$((size_mb * 1024 * 1024))" /dev/zero | tr '\0' 'x'
} >"$work/long.log"
write_config "$work/Setup.cfg" "$work/result.txt" "$work/long.log" "$work/result.txt" LONG

status=0
/usr/bin/time -f '%M' -o "$work/rss" "$scan" --config "$work/Setup.cfg" --entry 1 \
    >"$work/out" 2>"$work/err" || status=$?
rss_kb="$(tail -n 1 "$work/rss")"
echo "log: one line of $(stat -c %s "$work/long.log") bytes"
echo "summary: $(head -n 1 "$work/out") (exit $status)"
echo "standard error: $(cat "$work/err")"
echo "peak RSS: $((rss_kb / 1024)) MB (${rss_kb} kB)"
echo "result file: $(stat -c %s "$work/result.txt") bytes"

ok=1
[ "$rss_kb" -lt $((64 * 1024)) ] || { echo "FAIL: peak RSS is not under 64 MB"; ok=0; }
[ "$status" -eq 1 ] && grep -q '^VIGILOG WARNING - entry 1 LONG: Scanning Completed  1 errors found' "$work/out" ||
    { echo "FAIL: the verdict is not WARNING with 1 error"; ok=0; }
[ "$ok" -eq 1 ] && echo "PASS"
[ "$ok" -eq 1 ]
