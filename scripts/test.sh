#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest: once in Release, then in Release
# at three faked dates, then once more built by clang with the address and undefined-behaviour
# sanitizers, where any report fails the run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VIGILOG_BUILD_DIR:-$root/build}"
sanitize_build="${VIGILOG_SANITIZE_BUILD_DIR:-$build-sanitize}"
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
