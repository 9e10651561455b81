#!/usr/bin/env bash
# Starts the window on the example configuration under a virtual X server and saves what it shows in
# docs/screenshot.png. Installs the X server and the capture tool when they are missing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VIGILOG_BUILD_DIR:-$root/build}"
out="${1:-$root/docs/screenshot.png}"

bash "$root/scripts/install-deps.sh"
packages=(xvfb imagemagick x11-utils)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target vigilog

# A fixed folder, so that the path on show in the picture is the same at every run.
work="${TMPDIR:-/tmp}/vigilog-screenshot"
rm -rf "$work"
mkdir -p "$work"
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

cfg="$(bash "$root/scripts/prepare-example.sh" "$work/example")"

# The first display number nobody uses.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -dpi 96 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do xdpyinfo -display ":$display" >/dev/null 2>&1 && break; sleep 0.1; done

DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$build/app/vigilog" --config "$cfg" >"$work/app.log" 2>&1 &
app_pid=$!
window=""
for _ in $(seq 100); do
    window="$(DISPLAY=":$display" xwininfo -name "Scan Log for Errors" 2>/dev/null | awk '/Window id:/ {print $4}')" || true
    [ -n "$window" ] && break
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "the window did not appear" >&2
    cat "$work/app.log" >&2
    exit 1
fi
sleep 1  # let the first paint finish
mkdir -p "$(dirname "$out")"
DISPLAY=":$display" import -window "$window" "$out"
echo "$out"
