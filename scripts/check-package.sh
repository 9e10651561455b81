#!/usr/bin/env bash
# Builds the Debian packages from a configured build folder, shows their control data and contents, and
# runs lintian on them. Fails on any lintian error; warnings and notes are shown, not fatal.
#   check-package.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${VIGILOG_BUILD_DIR:-$root/build}}"

rm -f "$build"/*.deb
cmake --build "$build" --target package
shopt -s nullglob
debs=("$build"/*.deb)
[ ${#debs[@]} -gt 0 ] || { echo "no .deb was written in $build" >&2; exit 1; }
for deb in "${debs[@]}"; do
    echo "== $(basename "$deb")"
    dpkg-deb --info "$deb"
    dpkg-deb --contents "$deb"
done
# The libraries the scanner links reach its package's dependencies only through dpkg-shlibdeps: a build
# that links one statically, or a dependency that goes missing, shows here.
scan_debs=("$build"/vigilog-scan_*.deb)
[ ${#scan_debs[@]} -eq 1 ] || { echo "no single vigilog-scan package in $build" >&2; exit 1; }
depends="$(dpkg-deb --field "${scan_debs[0]}" Depends)"
for library in zlib1g libre2- libtomlplusplus; do
    grep -q "\(^\|, \)$library" <<<"$depends" || { echo "vigilog-scan does not depend on $library: $depends" >&2; exit 1; }
done
# lintian complains about running as root (CI does) on standard error; its findings go to standard out.
status=0
report="$(lintian --display-level '>=pedantic' "${debs[@]}" 2>/dev/null)" || status=$?
echo "== lintian"
echo "${report:-(nothing to report)}"
# Status 1 is an error tag; anything above is lintian itself failing, which must not pass for clean.
if [ $status -ne 0 ] || grep -q '^E:' <<<"$report"; then
    echo "lintian reports errors (status $status)" >&2
    exit 1
fi
