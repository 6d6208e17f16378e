#!/bin/sh
# Our Transform against two other pyramid cutters on the same generated,
# georeferenced images, in alternating rounds so that the machine's load
# falls on all of them alike:
#   vips dzsave --layout google --tile-size 256 --overlap 0, JPEG at Q=100
#     (PNG at compression=9), and
#   gdal2tiles.py --s_srs EPSG:4326 -p geodetic -k --processes=8.
# Prints every run, then the medians, our peak memory and the ratios.
#
#   build/bin/compare.sh [rounds]        (default 5)
set -eu
BIN="$(cd "$(dirname "$0")" && pwd)"
ROUNDS="${1:-5}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

for tool in vips gdal2tiles.py /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "missing: $tool (scripts/install-deps.sh installs it)" >&2; exit 2; }
done
# Debian's ImageMagick by its own name: another "convert" may come first on the PATH.
CONVERT="$(command -v convert-im6.q16 || command -v convert)" || { echo "missing: convert" >&2; exit 2; }

make_image() { # side
  "$CONVERT" -seed 7 -size "$1x$1" plasma: -quality 92 "$WORK/bench$1.jpg"
  printf '0.0001\r\n0\r\n0\r\n-0.0001\r\n10\r\n50\r\n' > "$WORK/bench$1.jgw"
}
make_image 2048
make_image 4096

# Seconds and peak KiB of one command, as "s kib".
timed() {
  /usr/bin/time -f '%e %M' -o "$WORK/time" "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  cat "$WORK/time"
}

ours() { # side format -> "s mib"
  d="$WORK/ours"; rm -rf "$d"; mkdir -p "$d"
  cp "$WORK/bench$1.jpg" "$WORK/bench$1.jgw" "$d/"
  out="$("$BIN/transform_bench" "$d/bench$1.jpg" "$2" 2>&1)" || { echo "$out" >&2; exit 1; }
  echo "$out" | sed -n 's/^transform .*: \([0-9.]*\) s, peak memory \([0-9]*\) MiB.*/\1 \2/p'
}

vips_run() { # side format
  rm -rf "$WORK/vips"
  if [ "$2" = PNG ]; then suffix='.png[compression=9]'; else suffix='.jpg[Q=100]'; fi
  timed vips dzsave "$WORK/bench$1.jpg" "$WORK/vips" --layout google --tile-size 256 --overlap 0 --suffix "$suffix"
}

gdal_run() { # side
  rm -rf "$WORK/gdal"
  timed gdal2tiles.py -q --s_srs EPSG:4326 -p geodetic -k --processes=8 "$WORK/bench$1.jpg" "$WORK/gdal"
}

CASES="2048:JPG 4096:JPG 4096:PNG"
: > "$WORK/log"
r=1
while [ "$r" -le "$ROUNDS" ]; do
  for c in $CASES; do
    side="${c%%:*}"; fmt="${c##*:}"
    set -- $(ours "$side" "$fmt"); echo "$c ours $1 $2" >> "$WORK/log"; o="$1 s, $2 MiB"
    set -- $(vips_run "$side" "$fmt"); echo "$c vips $1" >> "$WORK/log"; v="$1 s"
    set -- $(gdal_run "$side"); echo "$c gdal $1" >> "$WORK/log"; g="$1 s"
    echo "round $r  $side $fmt: ours $o | vips $v | gdal2tiles(8) $g"
  done
  r=$((r + 1))
done

median() { # case tool field
  awk -v c="$1" -v t="$2" -v f="$3" '$1 == c && $2 == t { print $f }' "$WORK/log" | sort -n \
    | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo
echo "medians of $ROUNDS alternating rounds (seconds; peak memory of our whole Transform process)"
printf '%-10s %8s %9s %8s %12s %10s %13s\n' case ours peak vips gdal2tiles8 ours/vips ours/gdal2tiles
for c in $CASES; do
  o="$(median "$c" ours 3)"; m="$(median "$c" ours 4)"; v="$(median "$c" vips 3)"; g="$(median "$c" gdal 3)"
  printf '%-10s %8s %6s MiB %8s %12s %10s %13s\n' "$c" "$o" "$m" "$v" "$g" \
    "$(echo "scale=2; $o / $v" | bc)" "$(echo "scale=2; $o / $g" | bc)"
done
