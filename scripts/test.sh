#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest: once in Release, then in Release
# at five faked dates, then once more built by clang with the address and undefined-behaviour
# sanitizers, and last what runs on several threads built with the thread sanitizer; any sanitizer
# report fails the run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VIGILOG_BUILD_DIR:-$root/build}"
sanitize_build="${VIGILOG_SANITIZE_BUILD_DIR:-$build-sanitize}"
thread_build="${VIGILOG_THREAD_BUILD_DIR:-$build-thread}"
jobs="${VIGILOG_JOBS:-$(nproc)}"

bash "$root/scripts/install-deps.sh" --tests
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVIGILOG_BUILD_TESTS=ON
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
bash "$root/scripts/check-package.sh" "$build"

# The suite once more at faked dates: a new year's first seconds, a year's last ones, a summer noon, and
# two reckoned from the real date, one well before it and one well after, since the preloaded library
# shifts the file times stat gives by the fake's distance from the real date, whichever way it lies.
# Only the test that compares the faked clock with the kernel's own coarse clock stays out: the library
# fakes the two apart, a timer tick and so a whole second out of step.
faked_clock="$(dpkg -L libfaketime | grep '/libfaketimeMT\.so\.1$' | head -n 1)"
long_before="$(date -u -d '-700 days' '+@%Y-%m-%d 12:00:00')"
long_after="$(date -u -d '+1600 days' '+@%Y-%m-%d 12:00:00')"
for moment in "@2027-01-01 00:00:05" "@2026-12-31 23:59:40" "@2027-06-15 12:00:00" "$long_before" "$long_after"; do
    echo "== the suite at $moment"
    LD_PRELOAD="$faked_clock" FAKETIME="$moment" FAKETIME_DONT_FAKE_MONOTONIC=1 \
        ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 \
        -E '^SystemClock\.ShowsTheLocalWallTimeInWholeSeconds$'
done

[ "${VIGILOG_SKIP_SANITIZE:-0}" = 1 ] && exit 0
sanitize_flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$root" -B "$sanitize_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS="$sanitize_flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DVIGILOG_BUILD_TESTS=ON -DVIGILOG_BUILD_BENCH=OFF
cmake --build "$sanitize_build" -j "$jobs"
# Only the system's fontconfig leaks are suppressed; every report of our own fails the test it is in.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0"
ctest --test-dir "$sanitize_build" --output-on-failure -j "$jobs" --timeout 600

# The thread sanitizer over what runs on several threads: the split scan judged in this process
# against the scan line by line, its workers' reads failed partway and counted, its workers waiting for
# room for their skips in the smallest budget, the pass gate and the groups --all schedules, and
# vigilog-scan itself splitting a few logs of every kind under --all. Only those are built, without the
# window, so that the stage stays short on a small machine.
thread_started=$SECONDS
cmake -S "$root" -B "$thread_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
    -DVIGILOG_BUILD_TESTS=ON -DVIGILOG_BUILD_BENCH=OFF -DVIGILOG_BUILD_UI=OFF
cmake --build "$thread_build" -j "$jobs" --target vigilog-scan differential_test scheduling_test env_faults_test split_reads_test \
    split_scan_test
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1"
# clang 14's runtime cannot place its shadow memory where a layout randomised by more than 28 bits puts
# the program: run it unrandomised there.
unrandomised=()
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)" -gt 28 ]; then
    unrandomised=(setarch "$(uname -m)" -R)
fi
"${unrandomised[@]}" "$thread_build/tests/cli/differential_test" --gtest_filter='DifferentialTest.Split*'
"${unrandomised[@]}" "$thread_build/tests/cli/scheduling_test"
"${unrandomised[@]}" "$thread_build/tests/cli/env_faults_test"
"${unrandomised[@]}" "$thread_build/tests/cli/split_reads_test"
"${unrandomised[@]}" "$thread_build/tests/core/split_scan_test"

# Four logs of three types, their lines ended by LF, CR LF and lone CRs, with errors, stale lines and a
# line of more than 1 MiB, judged in pieces of 4 KiB by 8 threads at a fixed moment; their state is
# committed too.
thread_work="$(mktemp -d)"
trap 'rm -rf "$thread_work"' EXIT
write_log() {  # FILE TYPE ENDS: ENDS picks each line's end, "lf", "crlf", "cr" or "mixed"
    awk -v type="$2" -v ends="$3" 'BEGIN {
        split("\n|\r\n|\r", kinds, "|")
        for (long = "x"; length(long) < 1048676; ) long = long long
        long = substr(long, 1, 1048676)
        for (i = 0; i < 6000; i++) {
            m = int(i / 60) % 60; s = i % 60
            if (type == "Orch") line = sprintf("12/22/2026 09:%02d:%02d", m, s) (i % 37 == 0 ? "Failed to open queue " i : "Heartbeat ok " i)
            else if (type == "Repl") line = sprintf(" 12/22/26 9:%02d:%02d AM  ", m, s) (i % 41 == 0 ? "Replicated 0 rows" : "Replicated " i " rows")
            else line = i % 43 == 0 ? "Msg 7995, Level 16 Failed to read page 1:" i : "Msg 2536, Level 10 Checking table " i
            if (i == 3000) line = line long
            end = ends == "lf" ? kinds[1] : ends == "crlf" ? kinds[2] : ends == "cr" ? kinds[3] : kinds[i % 3 + 1]
            printf "%s%s", line, end
        }
    }' >"$1"
}
write_log "$thread_work/orch.log" Orch mixed
write_log "$thread_work/orch-cr.log" Orch cr
write_log "$thread_work/repl.log" Repl crlf
write_log "$thread_work/sql.log" SqlSvr lf
{
    printf ';Result Filename\r\n%s\r\n' "$thread_work/result0.txt"
    set -- orch.log Orch orch-cr.log Orch repl.log Repl sql.log SqlSvr
    for n in $(seq 1 40); do
        printf '; %d Source File name\r\n' "$n"
        if [ $# -ge 2 ]; then
            printf '%s\r\n; Log File type  (one of these)    Orch   Repl   SqlSvr  BdwSvr\r\n%s\r\n' "$thread_work/$1" "$2"
            printf '%s\r\nSRV%d\r\n' "$thread_work/result$n.txt" "$n"
            shift 2
        else
            printf '\r\n; Log File type  (one of these)    Orch   Repl   SqlSvr  BdwSvr\r\n\r\n\r\n\r\n'
        fi
    done
} >"$thread_work/Setup.cfg"
status=0
"${unrandomised[@]}" "$thread_build/cli/vigilog-scan" --config "$thread_work/Setup.cfg" --all --jobs 8 \
    --split-size 4096 --state-dir "$thread_work/state" --at "2026-12-22 10:00:00" \
    >"$thread_work/out" 2>"$thread_work/err" || status=$?
cat "$thread_work/out"
if [ "$status" -gt 3 ] || grep -q 'ThreadSanitizer' "$thread_work/err"; then
    cat "$thread_work/err" >&2
    echo "vigilog-scan under the thread sanitizer: exit status $status" >&2
    exit 1
fi
echo "== the thread sanitizer stage took $((SECONDS - thread_started)) s"
