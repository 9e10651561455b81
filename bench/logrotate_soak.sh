#!/usr/bin/env bash
# Three consumers of twelve logs that the system's own logrotate rotates under them, counted against
# what was written less what logrotate itself loses.
#
#   bench/logrotate_soak.sh [BUILD_DIR]          (default: build; needs cli/vigilog-scan, python3, logrotate:
#                                                  bash scripts/install-deps.sh --bench)
#   SOAK_SECONDS=1800 bench/logrotate_soak.sh build    (KEEP_WORK=1 keeps the folder for a look)
#
# Twelve Orchestrator logs, each with a logrotate configuration of its own (below), `logrotate -f` run on
# each every 2-10 s while its writer goes on (6-10 s where only one generation is kept: a generation
# removed before any consumer ran again is the schedule's loss, not a consumer's). A writer holds its log open as a server does: it reopens
# the log only after logrotate is done (the postrotate signal), so lines go on into the renamed file
# until then, and a line begun before the rename is finished there. A tenth of the lines go out in two
# write() calls 2-8 ms apart. The consumers, each with its own configuration, result files and state
# folder:
#   cron     `--all --jobs 1 --state-dir` every 1-3 s
#   split    the same with `--jobs 4 --split-size 4096`
#   follow   one `--all --continuous --delay 0 --state-dir`
# all with JSON output, whose lines and errors are summed per entry. When the time is up the writers
# stop, each cron-like consumer runs twice more, the continuous one gets 10 s and then SIGTERM.
#
# What logrotate loses by itself is counted from the lines' sequence numbers, after each rotation, from
# what the rotated generation and the log then hold:
#   the copytruncate window   lines written between the copy and the truncation
#   writes after compression  lines the writer put into the renamed file after gzip had read it, before
#                             the file was removed (compress without delaycompress)
#   a torn line               copytruncate cutting a line in two: the copy ends in its first part, the
#                             log begins with the rest, which is one line more
# A line logrotate lost was on disk for a moment, and a consumer that read it then counts it: a
# consumer is exact on an entry when it counts what was written less what logrotate lost, plus at
# most those lost lines (and their errors). Prints one row per entry and consumer with the differences
# against what was written less what logrotate lost (marked * where outside that range), and exits 1
# when any consumer is outside it on any entry.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_init "${1:-}" logrotate-soak
[ -n "${KEEP_WORK:-}" ] && trap - EXIT
duration="${SOAK_SECONDS:-1800}"
require_tools "$build/cli/vigilog-scan"
command -v logrotate >/dev/null || { echo "missing logrotate: bash scripts/install-deps.sh --bench" >&2; exit 2; }
cp "$build/cli/vigilog-scan" "$work/vigilog-scan"

mkdir -p "$work/logs" "$work/rotate"
for consumer in cron split follow; do
    mkdir -p "$work/results-$consumer"
    fields=()
    for i in $(seq 1 12); do fields+=("$work/logs/app$i.log" "$work/results-$consumer/r$i.txt" "SOAK-$i"); done
    write_config "$work/$consumer.cfg" "$work/results-$consumer/r0.txt" "${fields[@]}"
done

status=0
python3 - "$work" "$duration" <<'EOF' || status=$?
import gzip, json, os, random, re, signal, subprocess, sys, threading, time

work, duration = sys.argv[1], float(sys.argv[2])
logs = work + "/logs"
entries = range(1, 13)
directives = {
    1: ["copytruncate"],
    2: ["copytruncate", "compress"],
    3: ["create 0644"],
    4: ["create 0644", "compress"],
    5: ["create 0644", "compress", "delaycompress"],
    6: ["create 0644", "dateext", "dateformat -%Y%m%d-%s"],
    7: ["create 0644", "dateext", "dateformat -%Y%m%d-%s", "compress"],
    8: ["create 0644", "rotate 3", "notifempty"],
    9: ["create 0644", "rotate 1", "compress"],
    10: ["copytruncate", "compress", "delaycompress"],
    11: ["create 0644", "dateext", "dateformat -%Y%m%d-%s", "compress", "delaycompress"],
    12: ["nocreate", "compress", "delaycompress", "notifempty"],
}
copytruncate = {i for i in entries if "copytruncate" in directives[i]}
label = {i: ", ".join(d.split()[0] if not d.startswith("rotate") else d for d in directives[i]
                      if not d.startswith("dateformat")) for i in entries}
errors_texts = ["Failed to connect", "Could not open it", "Cannot process x"]
seq_re = re.compile(rb"seq (\d+) ")

def log(i):
    return f"{logs}/app{i}.log"

for i in entries:
    body = "\n    ".join(["missingok"] + [d for d in directives[i]] +
                         ([] if any(d.startswith("rotate") for d in directives[i]) else ["rotate 5"]))
    with open(f"{work}/rotate/app{i}.conf", "w") as f:
        f.write(f"{log(i)} {{\n    {body}\n}}\n")
    os.chmod(f"{work}/rotate/app{i}.conf", 0o644)

# What was written, and what logrotate lost by itself, per entry.
is_error = {i: {} for i in entries}  # seq -> whether the line is an error
lost = {i: [0, 0] for i in entries}  # lines, errors
torn = {i: 0 for i in entries}
rotations = {i: 0 for i in entries}
unaccounted = {i: set() for i in entries}  # seqs written since the last rotation's count
fd = {i: None for i in entries}
pending = {}  # entry -> (the rest of a line, when it is due)
running = {}  # entry -> the logrotate thread
seq = 0

def open_log(i):
    fd[i] = os.open(log(i), os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)

def generations(i):
    name = f"app{i}.log"
    out = []
    for n in os.listdir(logs):
        if n.startswith(name) and n != name:
            out.append(n)
    return out

def newest_generation(i):
    gens = generations(i)
    if not gens:
        return None
    def key(n):
        rest = n[len(f"app{i}.log"):].removesuffix(".gz")
        if rest.startswith(".") and rest[1:].isdigit():
            return (0, int(rest[1:]), "")
        return (1, 0, "".join(chr(255 - ord(c)) for c in rest))  # the latest date first
    return f"{logs}/{min(gens, key=key)}"

def read(path):
    if path is None or not os.path.exists(path):
        return b""
    if path.endswith(".gz"):
        with gzip.open(path, "rb") as f:
            return f.read()
    with open(path, "rb") as f:
        return f.read()

def count_rotation(i):
    """After logrotate and the writer's reopen: what neither the rotated generation nor the log holds
    was lost by logrotate itself."""
    copy = read(newest_generation(i))
    now = read(log(i))
    present = {int(m) for m in seq_re.findall(copy)} | {int(m) for m in seq_re.findall(now)}
    for s in unaccounted[i] - present:
        lost[i][0] += 1
        lost[i][1] += 1 if is_error[i][s] else 0
    unaccounted[i] = set()
    if i in copytruncate and now and not now.startswith(b"12/22/2026"):
        torn[i] += 1

def rotate(i):
    subprocess.run(["logrotate", "-f", "-s", f"{work}/rotate/app{i}.state", f"{work}/rotate/app{i}.conf"],
                   stdout=subprocess.DEVNULL, stderr=open(f"{work}/logrotate.err", "ab"), check=False)

def finish_rotation(i):
    running.pop(i).join()
    rotations[i] += 1
    if i in pending:
        rest, _ = pending.pop(i)
        os.write(fd[i], rest)  # the line begun before the rename is finished in the renamed file
    if i not in copytruncate:
        os.close(fd[i])
        open_log(i)
    count_rotation(i)

def write_lines(i, rng):
    global seq
    for _ in range(rng.randint(1, 3)):
        seq += 1
        error = rng.random() < 0.03
        text = rng.choice(errors_texts) if error else " ok"
        line = f"12/22/2026 09:50:00{text} seq {seq} {'x' * rng.randint(10, 120)}\r\n".encode()
        is_error[i][seq] = error
        unaccounted[i].add(seq)
        if rng.random() < 0.1:
            cut = line.index(b" ", line.index(b"seq ") + 4) + rng.randint(1, 8)
            os.write(fd[i], line[:cut])
            pending[i] = (line[cut:], time.monotonic() + rng.uniform(0.002, 0.008))
            return
        os.write(fd[i], line)

for i in entries:
    open_log(i)

# The consumers.
reported = {c: {i: [0, 0] for i in entries} for c in ("cron", "split", "follow")}
failures = {c: 0 for c in reported}
stop_cron = threading.Event()

def take(consumer, raw):
    j = json.loads(raw)
    if j.get("lines") is None:
        failures[consumer] += 1
        return
    reported[consumer][j["entry"]][0] += j["lines"]
    reported[consumer][j["entry"]][1] += j["errors"]

def cron(consumer, more):
    rng = random.Random(consumer)
    def once():
        r = subprocess.run([work + "/vigilog-scan", "--config", f"{work}/{consumer}.cfg", "--all",
                            "--state-dir", f"{work}/state-{consumer}", "--format", "json",
                            "--at", "2026-12-22 10:00:00"] + more,
                           stdout=subprocess.PIPE, stderr=open(f"{work}/{consumer}.err", "ab"))
        for raw in r.stdout.splitlines():
            take(consumer, raw)
    while not stop_cron.is_set():
        once()
        stop_cron.wait(rng.uniform(1, 3))
    once()
    once()

follow = subprocess.Popen([work + "/vigilog-scan", "--config", f"{work}/follow.cfg", "--all", "--continuous",
                           "--delay", "0", "--state-dir", f"{work}/state-follow", "--format", "json",
                           "--at", "2026-12-22 10:00:00"],
                          stdout=subprocess.PIPE, stderr=open(f"{work}/follow.err", "wb"))
counting = True

def read_follow():
    for raw in follow.stdout:
        if counting:
            take("follow", raw)

threads = [threading.Thread(target=cron, args=("cron", ["--jobs", "1"])),
           threading.Thread(target=cron, args=("split", ["--jobs", "4", "--split-size", "4096"])),
           threading.Thread(target=read_follow)]
for t in threads:
    t.start()

rng = random.Random(20270104)
shortest_gap = {i: 6 if "rotate 1" in directives[i] else 2 for i in entries}
next_rotation = {i: time.monotonic() + rng.uniform(shortest_gap[i], 10) for i in entries}
end = time.monotonic() + duration
while time.monotonic() < end:
    now = time.monotonic()
    for i, (rest, due) in list(pending.items()):
        if now >= due:
            os.write(fd[i], rest)
            del pending[i]
    for i in [k for k, t in running.items() if not t.is_alive()]:
        finish_rotation(i)
        next_rotation[i] = time.monotonic() + rng.uniform(shortest_gap[i], 10)
    for i in entries:
        if i not in running and now >= next_rotation[i]:
            running[i] = threading.Thread(target=rotate, args=(i,))
            running[i].start()
    i = rng.choice(entries)
    if i not in pending:
        write_lines(i, rng)
    time.sleep(0.003)

for i in list(running):
    finish_rotation(i)
for i, (rest, _) in list(pending.items()):
    os.write(fd[i], rest)
pending.clear()
for i in entries:
    os.close(fd[i])

stop_cron.set()
threads[0].join()
threads[1].join()
time.sleep(10)  # the continuous consumer reads what is left
counting = False
follow.send_signal(signal.SIGTERM)
follow.wait(60)
threads[2].join()

print(f"{'entry':>5}  {'rotation':<44} {'rotations':>9} {'written lines/errors':>21} "
      f"{'logrotate lost':>15} {'torn':>5}  {'cron':>11} {'split':>11} {'follow':>11}")
exact = True
for i in entries:
    lines = len(is_error[i])
    errs = sum(1 for e in is_error[i].values() if e)
    want = (lines - lost[i][0] + torn[i], errs - lost[i][1])
    cells = []
    for c in ("cron", "split", "follow"):
        d = (reported[c][i][0] - want[0], reported[c][i][1] - want[1])
        within = 0 <= d[0] <= lost[i][0] and 0 <= d[1] <= lost[i][1]
        exact &= within
        cells.append(("0 / 0" if d == (0, 0) else f"{d[0]:+d} / {d[1]:+d}") + ("" if within else "*"))
    print(f"{i:>5}  {label[i]:<44} {rotations[i]:>9} {f'{lines:,} / {errs:,}':>21} "
          f"{f'{lost[i][0]:,} / {lost[i][1]:,}':>15} {torn[i]:>5}  {cells[0]:>11} {cells[1]:>11} {cells[2]:>11}")
print(f"{duration:.0f} s, {sum(rotations.values())} rotations; runs that ended UNKNOWN for an entry: "
      f"cron {failures['cron']}, split {failures['split']}, follow {failures['follow']}; exact: "
      f"{'yes' if exact else 'no'}")
sys.exit(0 if exact else 1)
EOF
for f in cron split follow logrotate; do
    [ -s "$work/$f.err" ] || continue
    echo "standard error of $f ($(wc -l <"$work/$f.err") lines), first lines:"
    head -3 "$work/$f.err"
done
exit $status
