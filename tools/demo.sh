#!/usr/bin/env bash
# The demo behind `./zelvane demo` (which builds first): generates the bundled
# sample frame with its material-effects and object ID maps into out/, glows
# it in the three source modes, and puts the four frames in a 2 x 2 grid in
# out/before-after.png, copied to docs/before-after.png.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
BIN="$BUILD_DIR/bin"
OUT="$ROOT/out"

# shellcheck source=tools/wine_env.sh
. "$ROOT/tools/wine_env.sh"

for program in zelvane-host zelvane-sample zelvane-montage; do
    [ -x "$BIN/$program.exe" ] || { echo "demo: $BIN/$program.exe is missing; run ./zelvane build" >&2; exit 1; }
done

# Unix paths reach the Windows programs through drive Z:, which holds the
# current folder only when it lies outside the Wine prefix.
cd "$ROOT"
mkdir -p "$OUT" "$ROOT/docs"
"$ROOT/zelvane" info >/dev/null
# A server that outlives each program by a few seconds spares every later
# start Wine's set-up; it ends by itself.
wineserver -p5 </dev/null >/dev/null 2>&1 || true

render() { "$ROOT/zelvane" render "$OUT/sample.png" "$@" --quiet; }

wine "$BIN/zelvane-sample.exe" "$OUT"
render "$OUT/glow-whole.png" --mode whole --threshold 240 --size 12
render "$OUT/glow-material.png" --mode material --material-id 2 --material-map "$OUT/sample-material.png" --size 16
render "$OUT/glow-object.png" --mode object --object-id 1 --object-map "$OUT/sample-object.png" \
    --threshold 215 --size 12 --color '#FF7020'
wine "$BIN/zelvane-montage.exe" "$OUT/before-after.png" 2 \
    "Before" "$OUT/sample.png" \
    "Whole image, own colour, threshold 240" "$OUT/glow-whole.png" \
    "Material ID 2 (neon), own colour" "$OUT/glow-material.png" \
    "Object 1, user colour #FF7020" "$OUT/glow-object.png"
cp "$OUT/before-after.png" "$ROOT/docs/before-after.png"

echo "wrote:"
for file in sample.png sample-material.png sample-object.png glow-whole.png glow-material.png glow-object.png \
    before-after.png; do
    printf '  out/%-22s %8d bytes\n' "$file" "$(stat -c %s "$OUT/$file")"
done
printf '  %-26s %8d bytes\n' "docs/before-after.png" "$(stat -c %s "$ROOT/docs/before-after.png")"
