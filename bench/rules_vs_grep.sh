#!/usr/bin/env bash
# What the operator's rules cost: vigilog-scan on a 1 GB Orchestrator log without a Setup.d folder,
# then with 20 `errors` patterns that start with a literal and 10 `ignore` patterns for the entry,
# against grep doing the same judging: LC_ALL=C grep -E -e E1 ... -e E20 LOG | grep -v -c -E -e I1 ...
#
#   bench/rules_vs_grep.sh [BUILD_DIR]       (default: build; needs cli/vigilog-scan and bench/make_orch_log)
#   RUNS=5 SIZE_MB=1024 bench/rules_vs_grep.sh build
#
# Each of the four scans (--jobs 1 and the default, each without and with rules) and the grep pipeline
# run RUNS times, interleaved, from the page cache; the medians and the ratios are printed. The lines of
# the log are all of the last ten minutes, so every line passes the type's gates and meets the patterns.
#
# Measured on a 15-CPU machine, RUNS=3 SIZE_MB=1024 bench/rules_vs_grep.sh /tmp/build-rules (7.9 million
# lines), medians of the process:
#   --jobs 1: 0.689 s without rules, 1.040 s with them (1.51 x); default jobs: 0.069 s, 0.093 s (1.35 x);
#   the grep pipeline 0.838 s: 9 x slower than the default scan with rules, but 0.81 x of --jobs 1's.
# Without the literal prefilter (RE2's set on every line) --jobs 1 took 1.378 s (2.23 x) and the default
# 0.174 s (2.60 x).
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_init "${1:-}" rules
scan="$build/cli/vigilog-scan"
make_log="$build/bench/make_orch_log"
runs="${RUNS:-5}"
size_mb="${SIZE_MB:-1024}"
require_tools "$scan" "$make_log"

# Each starts with a text, as the types' own texts do, and, as those, one that most lines lack.
errors=(
    'Deadlock victim \d+' 'Timeout expired after \d+ s' 'Disk quota exceeded' 'Segmentation fault'
    'Connection reset by peer' 'Out of (memory|swap)' 'Permission denied' 'Broken pipe' 'Stale file handle'
    'Lost connection to [A-Z]+' 'Assertion failed' 'Unhandled exception' 'Login failed for user'
    'Transaction rolled back' 'Checksum mismatch' 'Tape drive offline' 'Robot arm jammed' 'Queue overflow'
    'Database is locked' 'Certificate expired'
)
ignores=(
    'Deadlock victim 0' 'Timeout expired after 0 s' 'Disk quota exceeded on /scratch' 'Broken pipe to monitor'
    'Permission denied .*test' 'Queue overflow.*drill' 'Lost connection to TEST' 'Login failed for user probe'
    'Checksum mismatch.*retry ok' 'Robot arm jammed.*drill'
)
# A few lines the patterns find, and some they find and ignore, put into the log once it is written.
extra_lines=(
    'Deadlock victim 7 on ORDERS' 'Deadlock victim 0 (test)' 'Broken pipe to the spooler' 'Robot arm jammed at slot 3'
)

echo "writing a ${size_mb} MB log under $work ..."
"$make_log" "$work/orch.log" "$size_mb" 1
# Every 100000th line gets one of the extra lines' texts behind its stamp.
awk -v n="${#extra_lines[@]}" -v texts="$(printf '%s\n' "${extra_lines[@]}")" '
    BEGIN { split(texts, t, "\n"); ORS = "" }
    NR % 100000 == 0 { print substr($0, 1, 19) t[(NR / 100000) % n + 1] "\r\n"; next }
    { print $0 "\n" }' "$work/orch.log" >"$work/orch.tmp"
mv "$work/orch.tmp" "$work/orch.log"
write_config "$work/Setup.cfg" "$work/result.txt" "$work/orch.log" "$work/result.txt" "BENCH"
toml_list() {
    local first=1 p
    printf '['
    for p in "$@"; do
        [ "$first" = 1 ] || printf ', '
        first=0
        printf "'%s'" "$p"
    done
    printf ']'
}
mkdir "$work/rules"
{
    printf '[entry.1]\nerrors = %s\nignore = %s\n' "$(toml_list "${errors[@]}")" "$(toml_list "${ignores[@]}")"
} >"$work/rules/10-bench.toml"
grep_e=() grep_i=()
for p in "${errors[@]}"; do grep_e+=(-e "${p//\\d/[0-9]}"); done
for p in "${ignores[@]}"; do grep_i+=(-e "$p"); done
cat "$work/orch.log" >/dev/null

# The rules are the folder's while the scans with rules run, and away for the others.
with_rules() { mv "$work/rules" "$work/Setup.d"; "$@"; mv "$work/Setup.d" "$work/rules"; }
pass_seconds() { sed -n 's/.* seconds=\([0-9.]*\).*/\1/p' "$work/last.out" | head -1; }
errors_found() { sed -n 's/.* errors=\([0-9]*\);.*/\1/p' "$work/last.out" | head -1; }
grep_pipeline() { LC_ALL=C grep -E "${grep_e[@]}" "$work/orch.log" | LC_ALL=C grep -v -c -E "${grep_i[@]}"; }

names=(plain1 rules1 plain rules grep)
for n in "${names[@]}"; do : >"$work/$n.t"; : >"$work/$n.pass"; done
for run in $(seq 1 "$runs"); do
    seconds "$scan" --config "$work/Setup.cfg" --entry 1 --jobs 1 >>"$work/plain1.t"
    pass_seconds >>"$work/plain1.pass"; plain_errors=$(errors_found)
    with_rules seconds "$scan" --config "$work/Setup.cfg" --entry 1 --jobs 1 >>"$work/rules1.t"
    pass_seconds >>"$work/rules1.pass"; rules_errors=$(errors_found); rules_line=$(head -1 "$work/last.out")
    seconds "$scan" --config "$work/Setup.cfg" --entry 1 >>"$work/plain.t"
    pass_seconds >>"$work/plain.pass"
    with_rules seconds "$scan" --config "$work/Setup.cfg" --entry 1 >>"$work/rules.t"
    pass_seconds >>"$work/rules.pass"
    seconds grep_pipeline >>"$work/grep.t"
    grep_count=$(head -1 "$work/last.out")
done

echo
echo "log: $(stat -c %s "$work/orch.log") bytes, $(wc -l <"$work/orch.log") lines; $runs runs each, interleaved"
echo "errors found: $plain_errors without rules, $rules_errors with them; the grep pipeline counts $grep_count lines"
echo "  (the scan's count has the types' own texts too, and no lines past the age limit or too short)"
echo "with rules: $rules_line"
printf '%-40s %9s %9s\n' "" "process" "pass"
for n in "${names[@]}"; do
    label=$n
    case $n in
        plain1) label="vigilog-scan --jobs 1, no rules" ;;
        rules1) label="vigilog-scan --jobs 1, 20 errors 10 ignore" ;;
        plain) label="vigilog-scan (default jobs), no rules" ;;
        rules) label="vigilog-scan (default jobs), with rules" ;;
        grep) label="grep -E 20 | grep -v -c -E 10" ;;
    esac
    pass="-"
    [ -s "$work/$n.pass" ] && pass=$(median <"$work/$n.pass")
    printf '%-40s %9s %9s\n' "$label" "$(median <"$work/$n.t")" "$pass"
done
ratio() { awk -v a="$(median <"$work/$1.t")" -v b="$(median <"$work/$2.t")" 'BEGIN {printf "%.2f", a / b}'; }
echo "rules / no rules, --jobs 1:  $(ratio rules1 plain1) x   (the bound: 2)"
echo "rules / no rules, default:   $(ratio rules plain) x   (the bound: 2)"
echo "grep pipeline / rules, --jobs 1: $(ratio grep rules1) x; default: $(ratio grep rules) x   (above 1: the scan is faster)"
