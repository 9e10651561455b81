#!/usr/bin/env bash
# Installs the Debian packages that are missing, and nothing when they are all present. Before it
# installs, it prints each missing package and what it is for.
#   install-deps.sh            what building and running the two programs need (scripts/run.sh)
#   install-deps.sh --tests    that, and what the tests add (scripts/test.sh)
#   install-deps.sh --bench    that, and what the benchmarks in bench/ measure with
set -euo pipefail

# One group a line: what its packages are for, a colon, the packages.
build=(
    "compiling both programs: cmake g++ make pkg-config"
    "the window's toolkit: qt6-base-dev libgl-dev"
    "the JSON output of vigilog-scan: nlohmann-json3-dev"
    "reading rotated logs that were compressed: zlib1g-dev"
    "the drop-in files of Setup.d (TOML): libtomlplusplus-dev"
    "the operator's error and ignore patterns (linear-time regular expressions): libre2-dev"
    "the window at run time (its font, the browser of Help Index): fonts-liberation xdg-utils"
)
tests=(
    "the test framework: libgtest-dev libgmock-dev"
    "the second run of the tests, built with the sanitizers: clang libclang-rt-14-dev"
    "building and checking the Debian packages: dpkg-dev file lintian"
    "the checks of the installed tree (desktop entry, man pages, completion): desktop-file-utils man-db bash-completion"
    "validators of the output (metrics and alert rules, the help page): prometheus tidy"
    "the runs of the tests at faked dates: faketime"
)
bench=(
    "the benchmarks' peak memory and bytes read: time strace"
    "the soak under the system's own log rotation (bench/logrotate_soak.sh): logrotate"
)

groups=("${build[@]}")
for arg in "$@"; do
    case "$arg" in
        --tests) groups+=("${tests[@]}") ;;
        --bench) groups+=("${bench[@]}") ;;
        *)
            echo "usage: install-deps.sh [--tests] [--bench]" >&2
            exit 2
            ;;
    esac
done

missing=()
report=""
for group in "${groups[@]}"; do
    why="${group%%: *}"
    for p in ${group#*: }; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" && continue
        missing+=("$p")
        report+="$(printf '  %-22s %s' "$p" "$why")"$'\n'
    done
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps.sh: installing ${#missing[@]} Debian packages (and what they depend on):"
printf '%s' "$report"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
