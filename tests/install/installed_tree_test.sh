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
    # man's sandbox refuses the semaphores a preloaded faked clock opens; the page is ours, not foreign input.
    err="$(MAN_DISABLE_SECCOMP=1 man --warnings -l "$page" 2>&1 >/dev/null)"
    [ -z "$err" ] || fail "$(basename "$page"): $err"
done
# The example units, the template as an instance of entry 1. systemd looks a bare command up in its own
# search path, which does not hold this temporary tree: that one complaint is expected.
if command -v systemd-analyze >/dev/null; then
    mkdir "$work/units"
    for unit in "$root"/share/vigilog/examples/systemd/*; do
        name="$(basename "$unit")"
        cp "$unit" "$work/units/${name/@./@1.}"
    done
    [ -e "$work/units/vigilog-scan-prometheus.service" ] || fail "the Prometheus units are not installed"
    out="$(SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no "$work"/units/* 2>&1 |
        grep -v 'Command vigilog-scan is not executable')"
    [ -z "$out" ] || fail "systemd-analyze verify: $out"
    # Every service in its sandbox: rated 4.9 or lower (timers are not rated).
    for unit in "$work"/units/*.service; do
        rating="$(systemd-analyze security --offline=yes "$unit" 2>&1 |
            sed -n 's/.*Overall exposure level for .*: \([0-9.]*\) .*/\1/p')"
        if [ -z "$rating" ]; then
            fail "systemd-analyze security gave no rating for $(basename "$unit")"
        elif ! awk -v r="$rating" 'BEGIN { exit !(r <= 4.9) }'; then
            fail "$(basename "$unit") is rated $rating by systemd-analyze security, above 4.9"
        else
            echo "$(basename "$unit"): systemd-analyze security rates it $rating"
        fi
    done
else
    echo "SKIP (this check only): systemd-analyze is not installed, so the units were neither verified nor rated"
fi
completion="$root/share/bash-completion/completions/vigilog-scan"
bash -n "$completion" || fail "the completion does not parse"

# What the completion offers after a command line, cut as readline cuts it (at blanks, and with `=` a word
# of its own). The helpers come from the bash-completion package when it is installed, else from
# stand-ins that know no --name=value; files are offered as the one word FILES.
helpers=/usr/share/bash-completion/bash_completion
[ -r "$helpers" ] || helpers=
complete_line() {
    bash -c '
        if [ -n "$2" ]; then
            source "$2"
        else
            _init_completion() { words=("${COMP_WORDS[@]}"); cword=$COMP_CWORD; cur=${COMP_WORDS[cword]}; prev=${COMP_WORDS[cword-1]}; }
        fi
        _filedir() { COMPREPLY=(FILES); }
        source "$1"
        COMP_LINE="vigilog-scan $3"; COMP_POINT=${#COMP_LINE}
        COMP_WORDS=(vigilog-scan)
        for word in ${3//=/ = }; do COMP_WORDS+=("$word"); done
        [[ "$3" == *" " || "$3" == *= ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _vigilog_scan
        echo "${COMPREPLY[*]}"' _ "$completion" "$helpers" "$1"
}
while IFS='|' read -r line expected; do
    got="$(complete_line "$line")"
    [ "$got" = "$expected" ] || fail "completion after \"$line\": \"$got\", expected \"$expected\""
done <<'CASES'
--all --format |text json
--config |FILES
--entry 1 --prometheus |FILES
--form|--format
--entry 4|4 40
CASES
if [ -n "$helpers" ]; then
    while IFS='|' read -r line expected; do
        got="$(complete_line "$line")"
        [ "$got" = "$expected" ] || fail "completion after \"$line\": \"$got\", expected \"$expected\""
    done <<'CASES'
--format=|text json
--all --format=j|json
--config=|FILES
--prometheus=x|FILES
--entry=3|3 30 31 32 33 34 35 36 37 38 39
--all=|
CASES
else
    echo "SKIP (this check only): bash-completion is not installed, so --name=value completion was not tried"
fi

# Every option that --help names reaches the man page and the completion.
page="$(zcat "$root/share/man/man1/vigilog-scan.1.gz" | sed 's/\\-/-/g')"
for option in $("$root/bin/vigilog-scan" --help 2>&1 | grep -oE -- '(^|[ ,[])--?[a-zA-Z][a-z-]*' | grep -oE -- '-.*' | sort -u); do
    grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" <<<"$page" || fail "vigilog-scan(1) does not mention $option"
    grep -qE -- "(^|[ '])$option([ ']|\$)" "$completion" || fail "the completion does not offer $option"
done

# Every JSON key and every metric the scanner writes is named in vigilog-scan(1), and the page names no
# metric that is not written. The example gives every kind: an error with its line, a stale log, and
# with a missing log, an entry without a completed pass.
sed -i 's|logs/replicator.log|logs/no-such.log|' "$cfg"
# The paragraph of an option in the page, from its tag to the next one.
paragraph() { awk -v tag="$1" '$0 ~ tag { on = 1; next } on && /^\.TP/ { exit } on' <<<"$page"; }
# Keys and metric names stand in bold there, as literal names do.
bold_in() { paragraph "$1" | grep -oE '\\fB(\\%)?[a-z_]+\\fR' | sed 's/^.fB//; s/^.%//; s/.fR$//' | sort -u; }
json_words="$(bold_in '^[.]BR --format')"
json="$("$root/bin/vigilog-scan" --config "$cfg" --all --format json 2>/dev/null)
$("$root/bin/vigilog-scan" --config "$cfg" --list --format json 2>/dev/null)
$("$root/bin/vigilog-scan" --config "$work/none.cfg" --format json 2>/dev/null)"
keys="$(grep -oE '[{,]"[a-z_]+":' <<<"$json" | tr -d '{,":' | sort -u)"
[ "$(wc -l <<<"$keys")" -ge 17 ] || fail "too few JSON keys to judge: $keys"
for key in $keys; do
    grep -qx "$key" <<<"$json_words" || fail "vigilog-scan(1) does not name the JSON key $key under --format"
done
"$root/bin/vigilog-scan" --config "$cfg" --all --prometheus "$work/vigilog.prom" >/dev/null 2>&1
metrics="$(sed -n 's/^# TYPE \([a-z_]*\) .*/\1/p' "$work/vigilog.prom" | sort -u)"
[ "$(wc -l <<<"$metrics")" -ge 6 ] || fail "too few metrics to judge: $metrics"
grep -q '^vigilog_up{entry="2",.*} 0$' "$work/vigilog.prom" ||
    fail "the entry without a completed pass is not in the metrics file"
documented="$(bold_in '^[.]BI --prometheus')"
[ "$metrics" = "$documented" ] || fail "metrics written: $(echo $metrics); named in vigilog-scan(1): $(echo $documented)"

[ $failures -eq 0 ] || exit 1
echo "installed tree under $prefix checked"
