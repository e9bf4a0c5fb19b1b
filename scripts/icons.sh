#!/usr/bin/env bash
# Renders the program's icons from their SVG sources into the PNG sizes that are committed
# beside them (the build uses the PNGs and does not need this script). Run it after changing
# an SVG under data/icons/. Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
icons="$root/data/icons"
command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing: apt-get install librsvg2-bin" >&2; exit 1; }

render() { # svg size png
    mkdir -p "$(dirname "$3")"
    rsvg-convert --width "$2" --height "$2" --format png --output "$3" "$1"
}

# The program's icon and the icons of its file types, in the hicolor theme's sizes.
for svg in "$icons"/hicolor/scalable/*/*.svg; do
    context="$(basename "$(dirname "$svg")")"
    name="$(basename "$svg" .svg)"
    for size in 16 22 24 32 48 64 128 256; do
        render "$svg" "$size" "$icons/hicolor/${size}x${size}/$context/$name.png"
    done
done

# The command icons used where the desktop's theme has none.
for svg in "$icons"/fallback/scalable/*.svg; do
    name="$(basename "$svg" .svg)"
    for size in 16 24 48; do
        render "$svg" "$size" "$icons/fallback/$size/$name.png"
    done
done
echo "Icons rendered under $icons"
