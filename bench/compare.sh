#!/bin/sh
# Our Transform against two other pyramid cutters on the same generated,
# georeferenced images, in alternating rounds so that the machine's load
# falls on all of them alike:
#   vips dzsave --layout google --tile-size 256 --overlap 0, JPEG at Q=100
#     (PNG at compression=9), and
#   gdal2tiles.py --s_srs EPSG:4326 -p geodetic -k --processes=8.
# Prints every run, then the medians, our peak memory and the ratios.
#
# Then the large images: 20000 x 20000 JPEGs (with grain, and smooth) and the
# grain one as a tiled deflate GeoTIFF against the same two, and a 40000 x 30000 JPEG with grain through our Transform
# alone (slices, their pyramids and the KML), with its time per pixel against
# the 20000 case with grain.
#
#   build/bin/compare.sh [rounds [large-rounds]]   (default 5 and 3; 0 large rounds skips them)
set -eu
BIN="$(cd "$(dirname "$0")" && pwd)"
ROUNDS="${1:-5}"
LARGE_ROUNDS="${2:-3}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

for tool in vips gdal2tiles.py gdal_translate /usr/bin/time bc; do
  command -v "$tool" > /dev/null || { echo "missing: $tool (scripts/install-deps.sh installs it)" >&2; exit 2; }
done
# Debian's ImageMagick by its own name: another "convert" may come first on the PATH.
CONVERT="$(command -v convert-im6.q16 || command -v convert)" || { echo "missing: convert" >&2; exit 2; }

# The pixel size is one of the geodetic profile's resolutions (180 / 256 / 2^12
# degrees), so gdal2tiles keeps the full resolution as we and vips do; at any
# other size it picks the next coarser level and cuts up to 4 times fewer pixels.
world() { # name
  printf '0.000171661376953125\r\n0\r\n0\r\n-0.000171661376953125\r\n10\r\n50\r\n' > "$WORK/$1.jgw"
}

make_image() { # side
  "$CONVERT" -seed 7 -size "$1x$1" plasma: -quality 92 "$WORK/bench$1.jpg"
  world "bench$1"
}

# A square repeated: cheap to make at any size, and as costly to decode and
# encode as the one square. "grain" is photo-like with film grain (costly to
# encode: half the run is JPEG entropy coding); "smooth" is the plain plasma.
make_large() { # width height kind
  [ -f "$WORK/$3.png" ] || case "$3" in
    grain) "$CONVERT" -seed 7 -size 2000x2000 plasma:fractal -attenuate 0.4 +noise Gaussian -depth 8 "$WORK/grain.png" ;;
    smooth) "$CONVERT" -seed 7 -size 2000x2000 plasma: -depth 8 "$WORK/smooth.png" ;;
  esac
  vips replicate "$WORK/$3.png" "$WORK/$3$1x$2.jpg[Q=90]" $(($1 / 2000)) $(($2 / 2000))
  world "$3$1x$2"
}

# Seconds and peak KiB of one command, as "s kib".
timed() {
  /usr/bin/time -f '%e %M' -o "$WORK/time" "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  cat "$WORK/time"
}

# A tiled, deflate-compressed GeoTIFF of a large image's pixels, as users
# get them, with its world file.
make_geotiff() { # jpeg-name
  gdal_translate -q -of GTiff -co TILED=YES -co COMPRESS=DEFLATE -co BIGTIFF=IF_SAFER \
    "$WORK/$1.jpg" "$WORK/$1-geo.tif"
  cp "$WORK/$1.jgw" "$WORK/$1-geo.tfw"
}

ours() { # image format -> "s mib"
  d="$WORK/ours"; rm -rf "$d"; mkdir -p "$d"
  base="${1%.*}"
  cp "$WORK/$1" "$WORK/$base".?[a-z]w "$d/"
  out="$("$BIN/transform_bench" "$d/$1" "$2" 2>&1)" || { echo "$out" >&2; exit 1; }
  rm -rf "$d"
  echo "$out" | sed -n 's/^transform .*: \([0-9.]*\) s, peak memory \([0-9]*\) MiB.*/\1 \2/p'
}

vips_run() { # image format
  rm -rf "$WORK/vips"
  if [ "$2" = PNG ]; then suffix='.png[compression=9]'; else suffix='.jpg[Q=100]'; fi
  timed vips dzsave "$WORK/$1" "$WORK/vips" --layout google --tile-size 256 --overlap 0 --suffix "$suffix"
  rm -rf "$WORK/vips"
}

gdal_run() { # image
  rm -rf "$WORK/gdal"
  timed gdal2tiles.py -q --s_srs EPSG:4326 -p geodetic -k --processes=8 "$WORK/$1" "$WORK/gdal"
  rm -rf "$WORK/gdal"
}

: > "$WORK/log"

# Each case as "label:image:format"; every round runs all three on each.
race() { # rounds cases...
  n="$1"; shift
  cases="$*" # the loop below reuses the positional parameters
  r=1
  while [ "$r" -le "$n" ]; do
    for c in $cases; do
      label="${c%%:*}"; rest="${c#*:}"; image="${rest%%:*}"; fmt="${rest##*:}"
      set -- $(ours "$image" "$fmt"); echo "$label ours $1 $2" >> "$WORK/log"; o="$1 s, $2 MiB"
      set -- $(vips_run "$image" "$fmt"); echo "$label vips $1" >> "$WORK/log"; v="$1 s"
      set -- $(gdal_run "$image"); echo "$label gdal $1" >> "$WORK/log"; g="$1 s"
      echo "round $r  $label: ours $o | vips $v | gdal2tiles(8) $g"
    done
    r=$((r + 1))
  done
}

median() { # case tool field
  awk -v c="$1" -v t="$2" -v f="$3" '$1 == c && $2 == t { print $f }' "$WORK/log" | sort -n \
    | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

table() { # rounds cases...
  n="$1"; shift
  echo
  echo "medians of $n alternating rounds (seconds; peak memory of our whole Transform process)"
  printf '%-12s %8s %9s %8s %12s %10s %16s\n' case ours peak vips gdal2tiles8 ours/vips ours/gdal2tiles8
  for c in "$@"; do
    label="${c%%:*}"
    o="$(median "$label" ours 3)"; m="$(median "$label" ours 4)"; v="$(median "$label" vips 3)"; g="$(median "$label" gdal 3)"
    printf '%-12s %8s %6s MiB %8s %12s %10s %16s\n' "$label" "$o" "$m" "$v" "$g" \
      "$(echo "scale=2; $o / $v" | bc)" "$(echo "scale=2; $o / $g" | bc)"
  done
}

make_image 2048
make_image 4096
CASES="2048:bench2048.jpg:JPG 4096:bench4096.jpg:JPG 4096-PNG:bench4096.jpg:PNG"
race "$ROUNDS" $CASES
table "$ROUNDS" $CASES

[ "$LARGE_ROUNDS" -gt 0 ] || exit 0
echo
echo "large images (made outside the timed runs)"
make_large 20000 20000 grain
make_large 20000 20000 smooth
make_geotiff grain20000x20000
LARGE="20000:grain20000x20000.jpg:JPG 20000-smooth:smooth20000x20000.jpg:JPG 20000-geotiff:grain20000x20000-geo.tif:JPG"
race "$LARGE_ROUNDS" $LARGE
table "$LARGE_ROUNDS" $LARGE

# The peers take minutes here: ours alone, against the 20000 case per pixel.
rm -f "$WORK/grain20000x20000.jpg" "$WORK/smooth20000x20000.jpg" "$WORK/grain20000x20000-geo.tif"
make_large 40000 30000 grain
r=1
while [ "$r" -le "$LARGE_ROUNDS" ]; do
  set -- $(ours grain40000x30000.jpg JPG); echo "40000x30000 ours $1 $2" >> "$WORK/log"
  echo "round $r  40000x30000: ours $1 s, $2 MiB"
  r=$((r + 1))
done
o20="$(median 20000 ours 3)"; o40="$(median 40000x30000 ours 3)"; m40="$(median 40000x30000 ours 4)"
echo
echo "40000x30000, median of $LARGE_ROUNDS rounds: $o40 s, peak $m40 MiB;" \
  "time per pixel $(echo "scale=2; ($o40 * 400000000) / ($o20 * 1200000000)" | bc) x the 20000 case"
