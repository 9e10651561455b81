#!/usr/bin/env bash
# Installs what building and running need (not the test tools), builds both programs in Release, and
# starts the window on the bundled example configuration. The example's configuration is made once and
# then kept, so that entries edited in the window survive the next start; only its logs get fresh time
# stamps.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VIGILOG_BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)" --target vigilog vigilog-scan
cfg="$(bash "$root/scripts/prepare-example.sh")"
exec "$build/app/vigilog" --config "$cfg"
