# Shared by the benchmark scripts: source it after `set -euo pipefail`.
#   bench_init BUILD_ARG NAME   sets root, build and work (a fresh folder under /tmp, removed at exit
#                               unless the script sets its own EXIT trap that calls bench_cleanup)
#   require_tools PATH...       exits 2 naming the first that is not built
#   write_config FILE RESULT0 [LOG RESULT NAME]...
#                               a 242-line configuration: RESULT0 on line 2, then one Orch entry for each
#                               triple, and empty entries up to 40
#   seconds CMD...              runs CMD with its output in $work/last.out and prints the seconds it took
#   median                      the median of the numbers on standard input, three decimals
#   peak CMD...                 the peak resident set of CMD in kB
#   short_line_log FILE MB EVERY
#                               an Orchestrator log of MB megabytes of short lines stamped this moment,
#                               every EVERY-th of them an error (1: errors only)

bench_cleanup() { rm -rf "$work"; }

bench_init() {
    root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
    build="$(cd "${1:-$root/build}" && pwd)"
    work="$(mktemp -d "/tmp/vigilog-$2.XXXXXX")"
    trap bench_cleanup EXIT
}

require_tools() {
    local tool
    for tool in "$@"; do
        [ -x "$tool" ] || { echo "missing $tool: build the project first" >&2; exit 2; }
    done
}

write_config() {
    local file="$1" i=1
    shift
    {
        printf ';Result Filename\r\n%s\r\n' "$1"
        shift
        while [ "$i" -le 40 ]; do
            printf '; %d Source File name\r\n' "$i"
            if [ $# -ge 3 ]; then
                printf '%s\r\n; Log File type  (one of these)    Orch   Repl   SqlSvr  BdwSvr\r\n' "$1"
                printf 'Orch\r\n%s\r\n%s\r\n' "$2" "$3"
                shift 3
            else
                printf '\r\n; Log File type  (one of these)    Orch   Repl   SqlSvr  BdwSvr\r\n\r\n\r\n\r\n'
            fi
            i=$((i + 1))
        done
    } >"$file"
}

seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >"$work/last.out" 2>&1 || true
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f\n", b - a}'
}

median() { sort -g | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.3f", m}'; }

peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'; }

short_line_log() {
    python3 - "$@" <<'EOF'
import sys, time
path, size, every = sys.argv[1], int(sys.argv[2]) << 20, int(sys.argv[3])
stamp = time.strftime("%m/%d/%Y %H:%M:%S").encode()
block = b"".join(b"%sFailed to open queue %d\r\n" % (stamp, i) if i % every == 0 else
                 b"%squeue %d ok\r\n" % (stamp, i) for i in range(10000 * every))
with open(path, "wb") as out:
    for _ in range(size // len(block)):
        out.write(block)
    out.write(block[:size % len(block)].rpartition(b"\n")[0] + b"\n")
EOF
}
