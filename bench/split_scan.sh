#!/usr/bin/env bash
# vigilog-scan judging one long log in pieces on every CPU, against the scan line by line (--jobs 1).
#
#   bench/split_scan.sh [BUILD_DIR]      (default: build; needs cli/vigilog-scan and bench/make_orch_log,
#                                         python3, faketime and /usr/bin/time)
#   RUNS=7 SIZE_MB=1024 STOP_RUNS=5 bench/split_scan.sh build
#   taskset -c 0-3 bench/split_scan.sh build          (the same on 4 CPUs: nproc and the scan both follow it)
#
# Writes under /tmp an Orchestrator log of SIZE_MB (seed 1, stamps of this moment) and one of the same size
# in which every line is an error, warms the page cache, then prints:
#   1. the default scan against --jobs 1, RUNS interleaved runs each, beside grep, ripgrep (when installed)
#      and cat; the ratio against min(0.53 x CPUs, 8); whether both runs write the same result file and
#      summary line, under one frozen clock;
#   2. the peak memory of the split scan on both logs against 64 MB + 4 MiB a thread, and the all-error
#      log's time against --jobs 1 (once each), its outputs compared the same way;
#   3. --all over 3 entries of the log against 1.25 x 3 x one entry alone;
#   4. the time from SIGTERM to the exit while the threads work (the signal 0.2 s after the start, or half
#      the split run when that is shorter), and the interruption line.
# Everything it wrote is removed at the end.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_init "${1:-}" split
scan="$build/cli/vigilog-scan"
make_log="$build/bench/make_orch_log"
runs="${RUNS:-7}"
size_mb="${SIZE_MB:-1024}"
stop_runs="${STOP_RUNS:-5}"
limit="${LIMIT:-30}"
require_tools "$scan" "$make_log" /usr/bin/time
for tool in python3 faketime; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
cpus=$(nproc)

# Two logs, and room for two full copies should the scan refuse hard links as separate logs.
df -h /tmp
need_mb=$((4 * size_mb + 256))
avail_mb=$(df -Pm "$work" | awk 'NR == 2 {print $4}')
[ "$avail_mb" -ge "$need_mb" ] || { echo "need ${need_mb} MB free under /tmp, have ${avail_mb} MB" >&2; exit 2; }

# The same texts at the same positions as bench/scan_vs_grep.sh.
pattern='^.{19}(Failed to|Could not|Action Note could not|Attempt to insert invalid|Cannot process|The Action DateTime must come)|^\.  SQL Error'

echo "writing two ${size_mb} MB logs under $work ..."
log="$work/orch1.log"
errlog="$work/errors.log"
"$make_log" "$log" "$size_mb" 1
# Every line an error at the message position, so that every piece finds something and the pass reads it all.
python3 - "$errlog" "$size_mb" <<'EOF'
import sys, time
path, size = sys.argv[1], int(sys.argv[2]) << 20
stamp = time.strftime("%m/%d/%Y %H:%M:%S").encode()
n = written = 0
with open(path, "wb") as out:
    while written < size:
        block = b"".join(b"%sFailed to open queue %d\r\n" % (stamp, i) for i in range(n, n + 10000))
        out.write(block)
        written += len(block)
        n += 10000
EOF
# The one moment both runs of a comparison see, taken after the logs so that no stamp lies in its future.
at="$(date '+%Y-%m-%d %H:%M:%S')"

write_config "$work/one.cfg" "$work/result1.txt" "$log" "$work/result1.txt" BENCH-1
write_config "$work/err.cfg" "$work/err.txt" "$errlog" "$work/err.txt" ERRORS
cat "$log" "$errlog" >/dev/null
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

cat_to_null() { cat "$1" >/dev/null; }
pass_seconds() { head -1 "$work/last.out" | sed -n 's/.* seconds=\([0-9.]*\).*/\1/p'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
yes_no() { awk -v a="$1" -v b="$2" 'BEGIN {print (a <= b) ? "yes" : "NO"}'; }
row() { printf '%-46s %12s%s\n' "$1" "$2" "${3:+  $3}"; }

# Runs CONFIG once with the default and once with --jobs 1 under the frozen clock, and says whether the
# result file RESULT and the standard output (seconds=0.000 there) are the same byte for byte.
same_outputs() {
    local config="$1" result="$2"
    faketime -f "$at" "$scan" --config "$config" --entry 1 >"$work/split.out" 2>&1 || true
    mv "$result" "$work/split.result" || true
    faketime -f "$at" "$scan" --config "$config" --entry 1 --jobs 1 >"$work/seq.out" 2>&1 || true
    # Two runs failing alike would compare equal too.
    if grep -q '^VIGILOG UNKNOWN' "$work/split.out" "$work/seq.out"; then
        echo "UNKNOWN: $(head -1 "$work/seq.out" | cut -c1-80)"
    elif cmp -s "$work/split.result" "$result" && cmp -s "$work/split.out" "$work/seq.out"; then
        echo same
    else
        echo DIFFERENT
    fi
}

echo
echo "1. one ${size_mb} MB entry, $cpus CPUs, $runs runs each, interleaved, medians"
have_rg=0
command -v rg >/dev/null && have_rg=1
for t in split splitpass seq seqpass grep rg cat; do : >"$work/$t.t"; done
for _ in $(seq 1 "$runs"); do
    seconds "$scan" --config "$work/one.cfg" --entry 1 >>"$work/split.t"
    pass_seconds >>"$work/splitpass.t"
    split_line=$(head -1 "$work/last.out")
    seconds "$scan" --config "$work/one.cfg" --entry 1 --jobs 1 >>"$work/seq.t"
    pass_seconds >>"$work/seqpass.t"
    seconds env LC_ALL=C grep -c -E "$pattern" "$log" >>"$work/grep.t"
    [ "$have_rg" = 1 ] && seconds rg -c "$pattern" "$log" >>"$work/rg.t"
    seconds cat_to_null "$log" >>"$work/cat.t"
done
split=$(median <"$work/split.t")
seq_=$(median <"$work/seq.t")
target=$(awk -v c="$cpus" 'BEGIN {t = 0.53 * c; printf "%.2f", t < 8 ? t : 8}')
speedup=$(ratio "$seq_" "$split")
echo "split run: $(cut -c1-150 <<<"$split_line")"
row "vigilog-scan (default: $cpus threads)" "$split s"
row "  its pass alone (seconds=)" "$(median <"$work/splitpass.t") s"
row "vigilog-scan --jobs 1" "$seq_ s"
row "  its pass alone (seconds=)" "$(median <"$work/seqpass.t") s"
row "LC_ALL=C grep -c -E" "$(median <"$work/grep.t") s"
if [ "$have_rg" = 1 ]; then row "rg -c" "$(median <"$work/rg.t") s"; else row "rg -c" "not installed"; fi
row "cat FILE >/dev/null" "$(median <"$work/cat.t") s"
row "--jobs 1 / default" "$speedup x"
row "  of the passes alone" "$(ratio "$(median <"$work/seqpass.t")" "$(median <"$work/splitpass.t")") x"
row "target min(0.53 x $cpus, 8)" "$target x"
row "target met" "$(awk -v s="$speedup" -v t="$target" 'BEGIN {print (s >= t) ? "yes" : "NO"}')"
row "result file and summary, frozen clock" "$(same_outputs "$work/one.cfg" "$work/result1.txt")"

echo
echo "2. peak memory of the split run, and the log of errors only"
# 64 MB taken as 10^6 bytes each, the stricter reading; /usr/bin/time counts kB of 1024 bytes.
limit_kb=$((64000000 / 1024 + 4096 * cpus))
# The scan exits 1 when it finds errors, which pipefail would pass on.
peak_one=$(peak "$scan" --config "$work/one.cfg" --entry 1) || true
peak_err=$(peak "$scan" --config "$work/err.cfg" --entry 1) || true
err_split=$(seconds "$scan" --config "$work/err.cfg" --entry 1)
err_line=$(head -1 "$work/last.out")
err_seq=$(seconds "$scan" --config "$work/err.cfg" --entry 1 --jobs 1)
echo "split run: $(cut -c1-150 <<<"$err_line")"
row "limit 64 MB + 4 MiB x $cpus threads" "$limit_kb kB"
row "peak RSS, split run, the log" "$peak_one kB" "within: $(yes_no "$peak_one" "$limit_kb")"
row "peak RSS, split run, errors only" "$peak_err kB" "within: $(yes_no "$peak_err" "$limit_kb")"
row "errors only: default (once)" "$err_split s"
row "errors only: --jobs 1 (once)" "$err_seq s"
row "  --jobs 1 / default" "$(ratio "$err_seq" "$err_split") x"
row "errors only: result and summary, frozen clock" "$(same_outputs "$work/err.cfg" "$work/err.txt")"

echo
echo "3. --all over 3 entries of the ${size_mb} MB log, $runs runs each, interleaved, medians"
ln "$log" "$work/orch2.log"
ln "$log" "$work/orch3.log"
all_fields=()
for i in 1 2 3; do all_fields+=("$work/orch$i.log" "$work/all$i.txt" "BENCH-$i"); done
write_config "$work/all.cfg" "$work/all1.txt" "${all_fields[@]}"
# Exit 3 is UNKNOWN: should hard links count as one log, scan real copies instead.
links="hard links"
rc=0
"$scan" --config "$work/all.cfg" --all >"$work/last.out" 2>&1 || rc=$?
if [ "$rc" -eq 3 ]; then
    echo "hard links refused: $(head -1 "$work/last.out" | cut -c1-120)"
    for i in 2 3; do rm "$work/orch$i.log" && cp "$log" "$work/orch$i.log" && cat "$work/orch$i.log" >/dev/null; done
    links="copies"
fi
: >"$work/alone.t"
: >"$work/all.t"
for _ in $(seq 1 "$runs"); do
    seconds "$scan" --config "$work/all.cfg" --entry 1 >>"$work/alone.t"
    seconds "$scan" --config "$work/all.cfg" --all >>"$work/all.t"
done
alone=$(median <"$work/alone.t")
all=$(median <"$work/all.t")
bound=$(awk -v a="$alone" 'BEGIN {printf "%.3f", 1.25 * 3 * a}')
echo "--all ($links): $(head -1 "$work/last.out" | cut -c1-150)"
row "one entry alone" "$alone s"
row "--all over 3 entries" "$all s" "($(ratio "$all" "$alone") x alone)"
row "bound 1.25 x 3 x alone" "$bound s"
row "--all within the bound" "$(yes_no "$all" "$bound")"

echo
echo "4. SIGTERM during a split scan of the ${size_mb} MB log, $stop_runs runs"
# The signal must land while the threads work: 0.2 s, or half the split run when that is shorter.
stop_after=$(awk -v s="$split" 'BEGIN {d = s / 2; printf "%.3f", d < 0.2 ? d : 0.2}')
: >"$work/stop.t"
late=0
bad=0
for _ in $(seq 1 "$stop_runs"); do
    rm -f "$work/result1.txt"
    "$scan" --config "$work/one.cfg" --entry 1 >"$work/stop.out" 2>&1 &
    pid=$!
    sleep "$stop_after"
    start=$(date +%s.%N)
    kill -TERM "$pid" 2>/dev/null || true
    # The wait returns when the scan exits, or when the sleep beside it ends a run that hangs.
    sleep "$limit" &
    sleeper=$!
    wait -n "$pid" "$sleeper" 2>/dev/null || true
    end=$(date +%s.%N)
    if kill -0 "$pid" 2>/dev/null; then
        echo "  a run did not end within ${limit} s" >&2
        kill -9 "$pid"
    fi
    kill "$sleeper" 2>/dev/null || true
    wait "$pid" "$sleeper" 2>/dev/null || true
    # A pass that completed was over before the signal (a zombie still takes it): not a stop delay.
    if grep -q 'Scanning Completed' "$work/stop.out"; then
        late=$((late + 1))
        continue
    fi
    awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f\n", b - a}' >>"$work/stop.t"
    tail -n 1 "$work/result1.txt" | grep -q 'SCANNING INTERUPTED' || bad=$((bad + 1))
done
timed=$(wc -l <"$work/stop.t")
row "signal sent after" "$stop_after s"
if [ "$timed" -gt 0 ]; then
    row "signal to exit" "$(median <"$work/stop.t") s" "median, slowest $(sort -g "$work/stop.t" | tail -n 1) s"
fi
row "runs ended before the signal" "$late of $stop_runs"
row "result files ending SCANNING INTERUPTED" "$((timed - bad)) of $timed"
echo "last summary: $(head -1 "$work/stop.out" | cut -c1-150)"
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
