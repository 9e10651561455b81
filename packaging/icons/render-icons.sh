#!/usr/bin/env bash
# Renders vigilog.svg to the PNG sizes the desktop's icon theme looks for. The PNGs are kept in the tree
# beside the drawing, so that a build needs no SVG renderer; run this again after changing the drawing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for size in 16 22 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" "$here/vigilog.svg" -o "$here/vigilog-$size.png"
done
