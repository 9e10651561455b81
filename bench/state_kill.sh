#!/usr/bin/env bash
# Runs of --entry 1 --state-dir killed with SIGKILL at random moments, a writer appending between them.
#
#   bench/state_kill.sh [BUILD_DIR]           (default: build; needs cli/vigilog-scan and python3)
#   RUNS=200 SCANNER=/path/to/vigilog-scan bench/state_kill.sh build
#
# Before each run the writer appends 1 to 20 lines, a quarter of them errors that carry a number of
# their own; every 25th run the log is renamed and a new one begun. Each run is killed after a random
# time between 0 and 1.5 times a run's usual length (most die in their pass or between their output
# and the state's save), unless it ended first. An error counts as reported when the standard output of
# some run (-vv lists every matched line) names it, killed or not: what a monitoring engine may have
# read. A last run without a kill reads what is left. Prints the runs, how many were killed, the errors
# written, those never reported (lost) and those reported more than once (duplicates).
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_init "${1:-}" state-kill
require_tools "$build/cli/vigilog-scan"
cp "${SCANNER:-$build/cli/vigilog-scan}" "$work/vigilog-scan"
write_config "$work/Setup.cfg" "$work/r0.txt" "$work/app.log" "$work/r1.txt" "KILL-1"

python3 - "$work" "${RUNS:-200}" <<'EOF'
import os, random, re, signal, statistics, subprocess, sys, time

work, runs = sys.argv[1], int(sys.argv[2])
log = work + "/app.log"
cmd = [work + "/vigilog-scan", "--config", work + "/Setup.cfg", "--entry", "1", "-vv", "--state-dir",
       work + "/state", "--at", "2026-12-22 10:00:00"]
rng = random.Random(20261225)
written, reported = [], {}
next_id = 0

def append(n):
    global next_id
    text = ""
    for _ in range(n):
        if rng.random() < 0.25:
            next_id += 1
            written.append(next_id)
            text += f"12/22/2026 09:50:00Failed to id={next_id}\r\n"
        else:
            text += "12/22/2026 09:50:00 ok\r\n"
    with open(log, "ab") as f:
        f.write(text.encode())

def note(out):
    for m in re.finditer(r"^  line [0-9]+: .*Failed to id=([0-9]+)", out, re.M):
        reported[int(m.group(1))] = reported.get(int(m.group(1)), 0) + 1

def run(kill_after=None):
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    killed = False
    if kill_after is not None:
        time.sleep(kill_after)
        if p.poll() is None:
            p.send_signal(signal.SIGKILL)
            killed = True
    out = p.communicate()[0].decode("latin-1")
    note(out)
    return killed

append(200)
lengths = []
for _ in range(5):  # the usual length of a run, from runs that are not killed
    append(rng.randint(1, 20))
    start = time.monotonic()
    run()
    lengths.append(time.monotonic() - start)
usual = statistics.median(lengths)
killed = 0
for k in range(runs):
    append(rng.randint(1, 20))
    if k % 25 == 24:
        os.rename(log, log + ".1")
        append(rng.randint(1, 5))
    killed += run(rng.uniform(0, 1.5 * usual))
run()
lost = [i for i in written if i not in reported]
dups = sum(n - 1 for n in reported.values() if n > 1)
print(f"runs killed at random: {runs} (a run takes {usual * 1000:.1f} ms), killed before their end: {killed}")
print(f"errors written: {len(written)}, reported: {len(reported)}, lost: {len(lost)}, duplicates: {dups}")
if lost:
    print("lost ids:", lost[:20])
sys.exit(1 if lost else 0)
EOF
