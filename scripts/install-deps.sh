#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and nothing when they are all present.
set -euo pipefail

packages=(
    # build
    cmake g++ make pkg-config qt6-base-dev libgl-dev libgtest-dev libgmock-dev nlohmann-json3-dev
    # the sanitizer build of the tests
    clang libclang-rt-14-dev
    # run time of the window and of Help Index
    fonts-liberation xdg-utils
    # packaging and the checks of the installed tree
    dpkg-dev fakeroot file desktop-file-utils lintian man-db librsvg2-bin
    # validators the tests use on their output
    prometheus tidy
    # the benchmarks: peak memory, and the bytes a run reads
    time strace
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
