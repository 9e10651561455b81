#!/usr/bin/env bash
# Copies the example configuration to a folder outside the checkout and writes its logs with time stamps
# of this moment, since the detectors judge every stamp against the clock.
#   prepare-example.sh [FOLDER]     prints the path of the configuration file it wrote
set -euo pipefail
# The stamps must read as the scanner expects them (AM/PM in capitals), whatever the caller's locale.
export LC_ALL=C
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="${1:-${XDG_DATA_HOME:-$HOME/.local/share}/vigilog/example}"
mkdir -p "$dest/logs" "$dest/results"

# {ORCH:-N}: an Orchestrator stamp N minutes ago (MM/DD/YYYY HH:MM:SS, the message follows at once).
# {REPL:-N}: a Replicator stamp N minutes ago (M/D/YY H:MM:SS AM).
stamp() {
    local kind="$1" minutes="$2"
    case "$kind" in
        ORCH) date -d "$minutes minutes" '+%m/%d/%Y %H:%M:%S' ;;
        REPL) date -d "$minutes minutes" '+%-m/%-d/%y %-I:%M:%S %p' ;;
    esac
}

for template in "$root"/examples/logs/*.in; do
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
# folder's name means anything; the CR LF line ends stay as they are.
IFS= read -r -d '' config <"$root/examples/Setup.cfg" || true
printf '%s' "${config//@EXAMPLE_DIR@/"$dest"}" >"$dest/Setup.cfg"
if [ -f "$root/examples/index.htm" ]; then cp "$root/examples/index.htm" "$dest/index.htm"; fi
echo "$dest/Setup.cfg"
