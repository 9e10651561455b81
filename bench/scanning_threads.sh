#!/usr/bin/env bash
# How many of vigilog-scan's threads run at once under `--all`: the CPUs the process may use are a
# ceiling for every thread that scans, the passes and their split workers alike.
#
#   bench/scanning_threads.sh [BUILD_DIR]     (default: build; needs cli/vigilog-scan, bench/make_orch_log
#                                              and python3)
#   CPUS=0,1 ENTRIES=40 SIZE_MB=100 bench/scanning_threads.sh /tmp/build-set
#
# Writes one Orchestrator log of SIZE_MB and ENTRIES copies of it, warms the page cache, then runs
# `taskset -c CPUS vigilog-scan --all` (--jobs left to its default, the CPUs it may use) and samples
# /proc/PID/task/*/stat every 5 ms: the threads in state R at each sample. Prints the samples' peak,
# 90th percentile and median against the CPUs allowed.
#
# Measured on a 15-CPU machine shared with other work, bench/scanning_threads.sh /tmp/build-set (40 x 100 MB,
# CPUs 0 and 1): peak 2, 90th percentile 2, median 2, in 1.15-1.59 s (2.3 s of CPU). With a worker beside
# every pass that found no idle slot it was peak 4, 90th percentile 3, in 0.56-0.71 s: faster, because
# judging ahead beats the line step, but over the CPUs it may use.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_init "${1:-}" scanning-threads
scan="$build/cli/vigilog-scan"
make_log="$build/bench/make_orch_log"
cpus="${CPUS:-0,1}"
entries="${ENTRIES:-40}"
size_mb="${SIZE_MB:-100}"
require_tools "$scan" "$make_log"
command -v python3 >/dev/null || { echo "missing python3" >&2; exit 2; }

need_mb=$((entries * size_mb + size_mb + 64))
avail_mb=$(df -Pm "$work" | awk 'NR == 2 {print $4}')
[ "$avail_mb" -ge "$need_mb" ] || { echo "need ${need_mb} MB free under /tmp, have ${avail_mb} MB" >&2; exit 2; }

"$make_log" "$work/one.log" "$size_mb" 1 >/dev/null
triples=()
for i in $(seq 1 "$entries"); do
    cp "$work/one.log" "$work/log$i.log"
    triples+=("$work/log$i.log" "$work/result$i.txt" "SRV$i")
done
rm "$work/one.log"
write_config "$work/Setup.cfg" "$work/result0.txt" "${triples[@]}"
cat "$work"/log*.log >/dev/null

python3 - "$scan" "$work/Setup.cfg" "$cpus" <<'PY'
import os, subprocess, sys, time
scan, cfg, cpus = sys.argv[1:4]
allowed = len([c for part in cpus.split(",") for c in (range(int(part.split("-")[0]), int(part.split("-")[-1]) + 1))])
p = subprocess.Popen(["taskset", "-c", cpus, scan, "--config", cfg, "--all", "--all-days"],
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
samples = []
start = time.monotonic()
while True:
    pid, status, usage = os.wait4(p.pid, os.WNOHANG)
    if pid != 0:
        break
    running = 0
    try:
        for tid in os.listdir(f"/proc/{p.pid}/task"):
            try:
                with open(f"/proc/{p.pid}/task/{tid}/stat") as f:
                    # The state follows the name, which is in parentheses and may hold blanks.
                    if f.read().rsplit(")", 1)[1].split()[0] == "R":
                        running += 1
            except (FileNotFoundError, ProcessLookupError, IndexError):
                pass
    except FileNotFoundError:
        break
    samples.append(running)
    time.sleep(0.005)
seconds = time.monotonic() - start
cpu = usage.ru_utime + usage.ru_stime
samples = sorted(samples) or [0]
at = lambda q: samples[min(len(samples) - 1, int(q * len(samples)))]
print(f"taskset -c {cpus} ({allowed} CPUs), --all: {seconds:.2f} s, {cpu:.2f} s of CPU; "
      f"{len(samples)} samples of the threads in state R")
print(f"peak {samples[-1]}, 90th percentile {at(0.9)}, median {at(0.5)}; ceiling {allowed}")
PY
