#!/usr/bin/env bash
# Regenerates packaging/m256prog.ico, the Windows program's icon, from packaging/m256prog.svg:
# each size drawn from the drawing itself (rsvg-convert), then packed into one .ico
# (ImageMagick). The .ico is committed, so a build needs neither tool.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pngs=()
for size in 16 20 24 32 40 48 64 256; do
  rsvg-convert -w "$size" -h "$size" "$root/packaging/m256prog.svg" -o "$work/$size.png"
  pngs+=("$work/$size.png")
done
convert "${pngs[@]}" "$root/packaging/m256prog.ico"
echo "wrote packaging/m256prog.ico"
