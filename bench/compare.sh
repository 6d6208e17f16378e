#!/bin/sh
# Runs our Transform and gdal2tiles (geodetic profile with KML, 1 and 8
# processes) on the same georeferenced image and prints the times side by
# side, with the floor: one decode of the source plus one encode of every
# output tile.
#
#   build/bin/compare.sh [image.jpg]
#
# Without an image it makes a 4096 x 4096 georeferenced JPEG. The image's
# world file must sit beside it.
set -eu
BIN="$(cd "$(dirname "$0")" && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

if [ $# -ge 1 ]; then
  SRC="$1"
else
  SRC="$WORK/source.jpg"
  convert -seed 7 -size 4096x4096 plasma: -quality 92 "$SRC"
  printf '0.0001\r\n0\r\n0\r\n-0.0001\r\n10\r\n50\r\n' > "$WORK/source.jgw"
fi
BASE="$(basename "$SRC")"
STEM="${BASE%.*}"
EXT="${BASE##*.}"
WEXT="$(printf '%s' "$EXT" | sed 's/^\(.\).*\(.\)$/\1\2w/')"

mkdir -p "$WORK/ours"
cp "$SRC" "$WORK/ours/$BASE"
cp "$(dirname "$SRC")/$STEM.$WEXT" "$WORK/ours/" 2>/dev/null || true

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }

echo "== ours"
OURS_OUT="$("$BIN/transform_bench" "$WORK/ours/$BASE" JPG)"
echo "$OURS_OUT"
OURS="$(echo "$OURS_OUT" | sed -n 's/^transform .*: \([0-9.]*\) s.*/\1/p')"
FLOOR="$(echo "$OURS_OUT" | sed -n 's/^floor .*: \([0-9.]*\) s.*/\1/p')"

for P in 1 8; do
  T0="$(now)"
  gdal2tiles.py -q -p geodetic -k -s EPSG:4326 --processes=$P "$SRC" "$WORK/gdal$P" > /dev/null
  T1="$(now)"
  eval "GDAL$P=$(elapsed "$T0" "$T1")"
done

echo "== summary (seconds)"
printf 'ours                     %s\n' "$OURS"
printf 'gdal2tiles, 1 process    %s\n' "$GDAL1"
printf 'gdal2tiles, 8 processes  %s\n' "$GDAL8"
printf 'floor (decode + encodes) %s\n' "$FLOOR"
printf 'gdal2tiles 8 / ours      %s\n' "$(echo "scale=2; $GDAL8 / $OURS" | bc)"
printf 'gdal2tiles 1 / ours      %s\n' "$(echo "scale=2; $GDAL1 / $OURS" | bc)"
