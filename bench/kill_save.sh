#!/usr/bin/env bash
# Kills saves of the configuration midway and counts what they leave behind.
#
#   bench/kill_save.sh [BUILD_DIR]      (default: build; needs bench/save_loop)
#   KILLS=500 bench/kill_save.sh build
#
# KILLS times: start a process that saves the example configuration in a loop, let it run 1 to 20 ms,
# kill it with SIGKILL, and count the temporaries in the folder (a later save removes those of dead
# saves). At the end one more save runs and the folder is counted again; checks that the configuration is whole (242 lines, the same bytes) at every step.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bench_init "${1:-}" killsave
saver="$build/bench/save_loop"
kills="${KILLS:-200}"
require_tools "$saver"
cp "$root/examples/Setup.cfg" "$work/Setup.cfg"
"$saver" "$work/Setup.cfg" 1  # the file as the program writes it
cp "$work/Setup.cfg" "$work/expected"

temporaries() { find "$work" -maxdepth 1 -name 'Setup.cfg.saving-*' | wc -l; }

broken=0
held=0
most=0
for _ in $(seq 1 "$kills"); do
    "$saver" "$work/Setup.cfg" &
    pid=$!
    sleep "0.0$(printf '%02d' $((RANDOM % 20 + 1)))"
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null || true
    now="$(temporaries)"
    [ "$now" -eq 0 ] || held=$((held + 1))
    [ "$now" -le "$most" ] || most="$now"
    cmp -s "$work/Setup.cfg" "$work/expected" || broken=$((broken + 1))
done
left="$(temporaries)"
"$saver" "$work/Setup.cfg" 1
after="$(temporaries)"
cmp -s "$work/Setup.cfg" "$work/expected" || broken=$((broken + 1))

echo "killed saves: $kills"
echo "kills that left a temporary behind: $held"
echo "most temporaries in the folder at once: $most"
echo "temporary files left after the last kill: $left"
echo "temporary files after the next save: $after"
echo "times the configuration was not whole: $broken"
[ "$after" -eq 0 ] && [ "$broken" -eq 0 ]
