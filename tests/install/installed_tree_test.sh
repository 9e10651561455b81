#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR under an unusual prefix and checks the tree as a user and a
# packager would meet it.
#   installed_tree_test.sh BUILD_DIR VERSION WITH_WINDOW(ON|OFF)
set -uo pipefail
build="$1" version="$2" window="$3"
prefix=/opt/vigilog-check
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
dest="$work/root"
root="$dest$prefix"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if ! DESTDIR="$dest" cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    echo "FAIL: cmake --install" >&2
    exit 1
fi

# Everything lands under the prefix: nothing names /usr or /usr/local behind the caller's back.
outside="$(find "$dest" -mindepth 1 -not -path "$dest/opt" -not -path "$root" -not -path "$root/*")"
[ -z "$outside" ] || fail "installed outside the prefix: $outside"

expected=(
    bin/vigilog-scan
    share/man/man1/vigilog-scan.1.gz
    share/man/man5/vigilog.cfg.5.gz
    share/bash-completion/completions/vigilog-scan
    share/vigilog/examples/Setup.cfg
    share/vigilog/examples/prepare-example.sh
    share/vigilog/examples/systemd/vigilog-scan@.service
    share/vigilog/examples/systemd/vigilog-scan@.timer
    share/doc/vigilog-scan/copyright
    share/doc/vigilog-scan/changelog.gz
)
sizes=(16 22 24 32 48 64 128 256)
if [ "$window" = ON ]; then
    expected+=(
        bin/vigilog
        share/man/man1/vigilog.1.gz
        share/applications/vigilog.desktop
        share/icons/hicolor/scalable/apps/vigilog.svg
        share/vigilog/index.htm
        share/doc/vigilog/copyright
        share/doc/vigilog/changelog.gz
    )
    for s in "${sizes[@]}"; do expected+=("share/icons/hicolor/${s}x${s}/apps/vigilog.png"); done
fi
for f in "${expected[@]}"; do [ -s "$root/$f" ] || fail "missing or empty: $f"; done
for p in bin/vigilog-scan bin/vigilog share/vigilog/examples/prepare-example.sh; do
    [ ! -e "$root/$p" ] || [ -x "$root/$p" ] || fail "not executable: $p"
done

# ---- the programs run from the installed tree ----
out="$("$root/bin/vigilog-scan" --version 2>&1)"
[ "$out" = "vigilog-scan $version" ] || fail "vigilog-scan --version printed: $out"

if [ "$window" = ON ]; then
    # The window's --version must answer without a display.
    rc=0
    out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/bin/vigilog" --version 2>&1)" || rc=$?
    [ $rc -eq 0 ] && [[ "$out" == *"$version"* ]] || fail "vigilog --version without a display: exit $rc, $out"
fi

# The installed example, laid out by its own script, scans with the installed scanner: entry 5 is stalled.
cfg="$(bash "$root/share/vigilog/examples/prepare-example.sh" "$work/example")" || fail "prepare-example.sh failed"
summary="$("$root/bin/vigilog-scan" --config "$cfg" --all 2>"$work/scan.err" | head -n 1)"
rc=${PIPESTATUS[0]}
[ $rc -eq 2 ] && [[ "$summary" == "VIGILOG CRITICAL - 5 entries"* ]] ||
    fail "scan of the installed example: exit $rc, $summary $(cat "$work/scan.err")"
if [ "$window" = ON ]; then
    [ -s "$work/example/index.htm" ] || fail "prepare-example.sh did not copy the installed help page"
fi
# A second run keeps the configuration as the operator left it and writes the logs afresh.
printf 'edited in the window\r\n' >>"$cfg"
: >"$work/example/logs/orchestrator.log"
bash "$root/share/vigilog/examples/prepare-example.sh" "$work/example" >/dev/null
[ "$(tail -n 1 "$cfg")" = $'edited in the window\r' ] || fail "prepare-example.sh replaced an existing configuration"
[ -s "$work/example/logs/orchestrator.log" ] || fail "prepare-example.sh did not write the logs again"

# ---- what the desktop and man read ----
if [ "$window" = ON ]; then
    out="$(desktop-file-validate "$root/share/applications/vigilog.desktop" 2>&1)"
    [ -z "$out" ] || fail "desktop-file-validate: $out"
    grep -qx 'Exec=vigilog' "$root/share/applications/vigilog.desktop" || fail "the desktop entry does not run vigilog"
    for s in "${sizes[@]}"; do
        file "$root/share/icons/hicolor/${s}x${s}/apps/vigilog.png" | grep -q "PNG image data, $s x $s," ||
            fail "icon of ${s}x${s} is not a PNG of that size"
    done
fi
for page in "$root"/share/man/man*/*.gz; do
    err="$(man --warnings -l "$page" 2>&1 >/dev/null)"
    [ -z "$err" ] || fail "$(basename "$page"): $err"
done
# The example units, as an instance of entry 1. systemd looks a bare command up in its own search path,
# which does not hold this temporary tree: that one complaint is expected.
if command -v systemd-analyze >/dev/null; then
    mkdir "$work/units"
    for unit in service timer; do
        cp "$root/share/vigilog/examples/systemd/vigilog-scan@.$unit" "$work/units/vigilog-scan@1.$unit"
    done
    out="$(SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no "$work"/units/* 2>&1 |
        grep -v 'Command vigilog-scan is not executable')"
    [ -z "$out" ] || fail "systemd-analyze verify: $out"
else
    echo "SKIP (this check only): systemd-analyze is not installed"
fi
completion="$root/share/bash-completion/completions/vigilog-scan"
bash -n "$completion" || fail "the completion does not parse"

# What the completion offers after a few words, with stand-ins for the two helpers of the bash-completion
# package it relies on (files are offered as the one word FILES).
complete_words() {
    bash -c '
        _init_completion() { words=("${COMP_WORDS[@]}"); cword=$COMP_CWORD; cur=${COMP_WORDS[cword]}; prev=${COMP_WORDS[cword-1]}; }
        _filedir() { COMPREPLY=(FILES); }
        source "$1"; shift
        COMP_WORDS=(vigilog-scan "$@"); COMP_CWORD=$#
        _vigilog_scan
        echo "${COMPREPLY[*]}"' _ "$completion" "$@"
}
while IFS='|' read -r words expected; do
    # shellcheck disable=SC2086 # the words are split on purpose
    got="$(complete_words $words "")"
    [ "$got" = "$expected" ] || fail "completion after \"$words\": \"$got\", expected \"$expected\""
done <<'CASES'
--all --format|text json
--config|FILES
--entry 1 --prometheus|FILES
CASES
[ "$(complete_words --form)" = "--format" ] || fail "completion of --form: $(complete_words --form)"
[ "$(complete_words --entry 4)" = "4 40" ] || fail "completion of --entry 4: $(complete_words --entry 4)"

# Every option that --help names reaches the man page and the completion.
page="$(zcat "$root/share/man/man1/vigilog-scan.1.gz" | sed 's/\\-/-/g')"
for option in $("$root/bin/vigilog-scan" --help 2>&1 | grep -oE -- '(^|[ ,[])--?[a-zA-Z][a-z-]*' | grep -oE -- '-.*' | sort -u); do
    grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" <<<"$page" || fail "vigilog-scan(1) does not mention $option"
    grep -qE -- "(^|[ '])$option([ ']|\$)" "$completion" || fail "the completion does not offer $option"
done

[ $failures -eq 0 ] || exit 1
echo "installed tree under $prefix checked"
