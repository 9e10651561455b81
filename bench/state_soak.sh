#!/usr/bin/env bash
# Positions kept over a long --all --continuous --state-dir run while the logs are rotated under it.
#
#   bench/state_soak.sh [BUILD_DIR]                    (default: build; needs cli/vigilog-scan and python3)
#   SOAK_SECONDS=1200 JOBS=4 bench/state_soak.sh build      (KEEP_WORK=1 keeps the folder for a look)
#
# 30 Orchestrator entries whose logs lie in one folder and all begin with the same line; every new log
# a rotation makes begins with it again. A writer appends lines (a fifth of them errors) to random logs
# and rotates each log every few seconds, a third of them by rename and create, a third by copy and
# truncate, a third by rename and gzip at once (compress without delaycompress), keeping 4 generations.
# The scanner runs with --delay 0 and JSON output throughout. When the time is up the writer stops,
# the scanner gets 10 s to read the rest, and then SIGTERM. Prints, per entry, the errors and lines
# written and those the passes' JSON lines reported, and exits 1 when any of them differ.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_init "${1:-}" state-soak
[ -n "${KEEP_WORK:-}" ] && trap - EXIT
duration="${SOAK_SECONDS:-1200}"
jobs="${JOBS:-4}"
require_tools "$build/cli/vigilog-scan"
cp "$build/cli/vigilog-scan" "$work/vigilog-scan"

mkdir -p "$work/logs" "$work/results"
fields=()
for i in $(seq 1 30); do fields+=("$work/logs/app$i.log" "$work/results/r$i.txt" "SOAK-$i"); done
write_config "$work/Setup.cfg" "$work/results/r0.txt" "${fields[@]}"

status=0
python3 - "$work" "$duration" "$jobs" <<'EOF' || status=$?
import gzip, json, os, random, shutil, signal, subprocess, sys, threading, time

work, duration, jobs = sys.argv[1], float(sys.argv[2]), sys.argv[3]
logs = work + "/logs"
entries = range(1, 31)
banner = "12/22/2026 09:50:00 soak: the server opened its log, the same first line in every log\r\n"
errors_texts = ["Failed to connect", "Could not open it", "Cannot process x"]
mode = {i: ("rename", "copytruncate", "compress")[i % 3] for i in entries}
written = {i: [0, 0] for i in entries}      # errors, lines
reported = {i: [0, 0, 0] for i in entries}  # errors, lines, passes
rotations = {i: 0 for i in entries}
seq = 0

def log(i):
    return f"{logs}/app{i}.log"

def append(i, text, errors, lines):
    fd = os.open(log(i), os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    os.write(fd, text.encode())
    os.close(fd)
    written[i][0] += errors
    written[i][1] += lines

def rotate(i):
    base = log(i)
    gz = mode[i] == "compress"
    suffix = ".gz" if gz else ""
    if os.path.exists(f"{base}.4{suffix}"):
        os.remove(f"{base}.4{suffix}")
    for n in (3, 2, 1):
        if os.path.exists(f"{base}.{n}{suffix}"):
            os.rename(f"{base}.{n}{suffix}", f"{base}.{n + 1}{suffix}")
    if mode[i] == "copytruncate":
        shutil.copyfile(base, base + ".1")
        os.truncate(base, 0)
    else:
        os.rename(base, base + ".1")
    append(i, banner, 0, 1)
    if gz:
        # As gzip does it: the compressed file is written beside the plain one, which then goes.
        with open(base + ".1", "rb") as src, gzip.open(base + ".1.gz", "wb") as dst:
            shutil.copyfileobj(src, dst)
        os.remove(base + ".1")
    rotations[i] += 1

for i in entries:
    append(i, banner, 0, 1)

scan = subprocess.Popen([work + "/vigilog-scan", "--config", work + "/Setup.cfg", "--all", "--continuous",
                         "--delay", "0", "--state-dir", work + "/state", "--format", "json", "--jobs", jobs,
                         "--at", "2026-12-22 10:00:00"],
                        stdout=subprocess.PIPE, stderr=open(work + "/stderr.out", "wb"))
counting = True

def read_output():
    for raw in scan.stdout:
        if not counting:
            continue
        j = json.loads(raw)
        if j.get("lines") is None:
            continue
        e = j["entry"]
        reported[e][0] += j["errors"]
        reported[e][1] += j["lines"]
        reported[e][2] += 1

reader = threading.Thread(target=read_output)
reader.start()

rng = random.Random(20261225)
next_rotation = {i: time.monotonic() + rng.uniform(1, 8) for i in entries}
end = time.monotonic() + duration
while time.monotonic() < end:
    i = rng.choice(entries)
    text, errs = "", 0
    for _ in range(rng.randint(1, 3)):
        seq += 1
        if rng.random() < 0.2:
            text += f"12/22/2026 09:50:00{rng.choice(errors_texts)} seq {seq}\r\n"
            errs += 1
        else:
            text += f"12/22/2026 09:50:00 ok seq {seq}\r\n"
    append(i, text, errs, text.count("\n"))
    now = time.monotonic()
    for k in entries:
        if now >= next_rotation[k]:
            rotate(k)
            next_rotation[k] = now + rng.uniform(2, 8)
    time.sleep(0.004)

time.sleep(10)  # the scanner reads what is left
counting = False
scan.send_signal(signal.SIGTERM)
scan.wait(60)
reader.join()

print(f"{'entry':>5} {'rotation':>12} {'rotations':>9} {'errors written':>14} {'reported':>8} "
      f"{'lines written':>13} {'reported':>8} {'passes':>7}")
exact = True
for i in entries:
    same = written[i][0] == reported[i][0] and written[i][1] == reported[i][1]
    exact &= same
    print(f"{i:>5} {mode[i]:>12} {rotations[i]:>9} {written[i][0]:>14} {reported[i][0]:>8} "
          f"{written[i][1]:>13} {reported[i][1]:>8} {reported[i][2]:>7}{'' if same else '  DIFFERS'}")
tw = [sum(written[i][k] for i in entries) for k in (0, 1)]
tr = [sum(reported[i][k] for i in entries) for k in (0, 1)]
print(f"{'all':>5} {'':>12} {sum(rotations.values()):>9} {tw[0]:>14} {tr[0]:>8} {tw[1]:>13} {tr[1]:>8}")
print(f"{duration:.0f} s, exact: {'yes' if exact else 'no'}; standard error lines: "
      f"{sum(1 for _ in open(work + '/stderr.out', 'rb'))}")
sys.exit(0 if exact else 1)
EOF
echo "first lines of standard error:"
head -5 "$work/stderr.out"
exit $status
