#!/usr/bin/env bash
# Lays out the example configuration in a folder outside the checkout (or the installed tree) and writes
# its logs with time stamps of this moment, since the detectors judge every stamp against the clock.
# A configuration already there is kept, so that entries edited in the window survive the next run; only
# the logs are written afresh.
#   prepare-example.sh [FOLDER]     prints the path of the configuration file
# VIGILOG_EXAMPLE_AT="YYYY-MM-DD HH:MM:SS" stamps the logs as of that local time instead of this moment,
# for a scan run with the same --at: what it finds then depends neither on the day nor on the hour.
set -euo pipefail
# The stamps must read as the scanner expects them (AM/PM in capitals), whatever the caller's locale.
export LC_ALL=C
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# Installed, the script sits beside the example; in the checkout, the example is ../examples.
if [ -f "$here/Setup.cfg" ]; then examples="$here"; else examples="$(cd "$here/../examples" && pwd)"; fi
dest="${1:-${XDG_DATA_HOME:-$HOME/.local/share}/vigilog/example}"
mkdir -p "$dest/logs" "$dest/results"

# {ORCH:-N}: an Orchestrator stamp N minutes ago (MM/DD/YYYY HH:MM:SS, the message follows at once).
# {REPL:-N}: a Replicator stamp N minutes ago (M/D/YY H:MM:SS AM).
if [ -n "${VIGILOG_EXAMPLE_AT:-}" ]; then
    moment="$(date -d "$VIGILOG_EXAMPLE_AT" +%s)"
else
    moment="$(date +%s)"
fi
stamp() {
    local kind="$1" minutes="$2" at
    at="@$((moment + minutes * 60))"
    case "$kind" in
        ORCH) date -d "$at" '+%m/%d/%Y %H:%M:%S' ;;
        REPL) date -d "$at" '+%-m/%-d/%y %-I:%M:%S %p' ;;
    esac
}

for template in "$examples"/logs/*.in; do
    out="$dest/logs/$(basename "$template" .in)"
    : >"$out"
    while IFS= read -r line || [ -n "$line" ]; do
        while [[ "$line" =~ \{(ORCH|REPL):(-?[0-9]+)\} ]]; do
            line="${line/"${BASH_REMATCH[0]}"/$(stamp "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}")}"
        done
        printf '%s\r\n' "$line" >>"$out"
    done <"$template"
done

# Paths in the configuration point into the copy. Bash's own replacement, so that no character of the
# folder's name means anything; the CR LF line ends stay as they are. Written under a name of its own
# and moved into place, so that an interrupted run never leaves half a configuration.
if [ ! -e "$dest/Setup.cfg" ]; then
    IFS= read -r -d '' config <"$examples/Setup.cfg" || true
    printf '%s' "${config//@EXAMPLE_DIR@/"$dest"}" >"$dest/Setup.cfg.new.$$"
    mv -f "$dest/Setup.cfg.new.$$" "$dest/Setup.cfg"
fi
# The help page is the program's, not the operator's: always the current one. Installed, it lives one
# folder up, with the window.
for page in "$examples/index.htm" "$examples/../index.htm"; do
    if [ -f "$page" ]; then
        cp "$page" "$dest/index.htm"
        break
    fi
done
echo "$dest/Setup.cfg"
