#!/bin/sh
# Our Transform against two other pyramid cutters on the same generated,
# georeferenced images, in alternating rounds:
#   ours:        build/bin/transform_bench --no-floor <image> <format> (the
#                whole Transform through the main window: cut and KML);
#   vips:        vips dzsave --layout google --tile-size 256 --overlap 0, JPEG
#                at Q=100, PNG at compression=9 (its own defaults otherwise);
#   vips-opt:    the same with our encoder settings: JPEG Q=100 with
#                optimize-coding (our slices are optimised; our pyramid tiles
#                use libjpeg's standard tables, as plain Q=100 does, so the
#                two vips columns bracket ours), PNG compression=9 with
#                filter=all (zlib level 9 and libpng's adaptive filters, as
#                our PNG tiles are written);
#   gdal2tiles8: gdal2tiles.py --s_srs EPSG:4326 -p geodetic -k
#                --processes=8 (PNG tiles, its default, for every case).
#
# Fair in both directions:
#   - every tool is timed the same way, as a whole process, by
#     /usr/bin/time -f '%e %U %S %M': wall time, CPU time (user + sys) and peak
#     resident memory. Our process's start-up and exit count as the others'
#     do; the Transform's own time (its printed line) is shown beside it.
#     %M is the largest single process of the tree: gdal2tiles's worker
#     processes are not added up (ours, for a JPEG, runs no tool process);
#   - every tool reads the source where it lies, made once before the rounds
#     (so it is in the page cache for all alike); nothing is copied before any
#     run. Our program writes its output beside the image (<image>.kml and a
#     folder), so that output is removed after each run, as the others' is;
#   - before each run the previous run's output is removed and written back to
#     disk (sync), outside the timed part, and the order of the tools turns
#     by one every round, so that no tool always follows the same other.
# Prints every run, then the medians of each tool's wall, CPU and peak, and
# our wall and CPU as ratios of each other tool's.
#
# Then the large images, made outside the timed runs: 20000 x 20000 JPEGs
# (with grain, and smooth), the grain one as a tiled deflate GeoTIFF, and a
# 40000 x 30000 JPEG with grain, against vips (gdal2tiles takes many minutes
# on that one and is left out of it), with our time per pixel against the
# 20000 case with grain.
#
#   build/bin/compare.sh [rounds [large-rounds]]   (default 5 and 3; 0 large rounds skips them)
set -eu
BIN="$(cd "$(dirname "$0")" && pwd)"
ROUNDS="${1:-5}"
LARGE_ROUNDS="${2:-3}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
SRC="$WORK/src" # the sources, where every tool reads them and ours writes beside them
OUT="$WORK/out" # the others' output
mkdir -p "$SRC" "$OUT"

for tool in vips gdal2tiles.py gdal_translate /usr/bin/time "$BIN/transform_bench"; do
  command -v "$tool" > /dev/null || { echo "missing: $tool (scripts/install-deps.sh installs it)" >&2; exit 2; }
done
# Debian's ImageMagick by its own name: another "convert" may come first on the PATH.
CONVERT="$(command -v convert-im6.q16 || command -v convert)" || { echo "missing: convert" >&2; exit 2; }

# The pixel size is one of the geodetic profile's resolutions (180 / 256 / 2^12
# degrees), so gdal2tiles keeps the full resolution as we and vips do; at any
# other size it picks the next coarser level and cuts up to 4 times fewer pixels.
world() { # name
  printf '0.000171661376953125\r\n0\r\n0\r\n-0.000171661376953125\r\n10\r\n50\r\n' > "$SRC/$1.jgw"
}

# What the source folder holds: anything else in it is a run's output.
keep() {
  ls -A "$SRC" > "$WORK/keep"
}

make_image() { # side
  "$CONVERT" -seed 7 -size "$1x$1" plasma: -quality 92 "$SRC/bench$1.jpg"
  world "bench$1"
  keep
}

# A square repeated: cheap to make at any size, and as costly to decode and
# encode as the one square. "grain" is photo-like with film grain (costly to
# encode: half the run is JPEG entropy coding); "smooth" is the plain plasma.
make_large() { # width height kind
  [ -f "$WORK/$3.png" ] || case "$3" in
    grain) "$CONVERT" -seed 7 -size 2000x2000 plasma:fractal -attenuate 0.4 +noise Gaussian -depth 8 "$WORK/grain.png" ;;
    smooth) "$CONVERT" -seed 7 -size 2000x2000 plasma: -depth 8 "$WORK/smooth.png" ;;
  esac
  vips replicate "$WORK/$3.png" "$SRC/$3$1x$2.jpg[Q=90]" $(($1 / 2000)) $(($2 / 2000))
  world "$3$1x$2"
  keep
}

# A tiled, deflate-compressed GeoTIFF of a large image's pixels, as users
# get them, with its world file.
make_geotiff() { # jpeg-name
  gdal_translate -q -of GTiff -co TILED=YES -co COMPRESS=DEFLATE -co BIGTIFF=IF_SAFER \
    "$SRC/$1.jpg" "$SRC/$1-geo.tif"
  cp "$SRC/$1.jgw" "$SRC/$1-geo.tfw"
  keep
}

# Removes every run's output: the others' folders and whatever ours wrote
# beside the sources; then writes the removal back to disk.
clean() {
  rm -rf "$OUT"; mkdir "$OUT"
  ls -A "$SRC" | while read -r f; do
    grep -qxF "$f" "$WORK/keep" || rm -rf "${SRC:?}/$f"
  done
  sync
}

# One command timed as a whole process: "wall cpu peak-MiB".
timed() { # command...
  /usr/bin/time -f '%e %U %S %M' -o "$WORK/time" "$@" > "$WORK/said" 2>&1 \
    || { cat "$WORK/said" >&2; echo "failed: $*" >&2; exit 1; }
  awk '{ printf "%.2f %.2f %d\n", $1, $2 + $3, ($4 + 512) / 1024 }' "$WORK/time"
}

# One run of a tool on a case, logged as "label tool wall cpu peak"; ours also
# logs its Transform's own time and peak as "label ours-run seconds peak".
run() { # tool label image format
  name="$1"
  clean
  case "$1" in
    ours)
      t="$(timed "$BIN/transform_bench" --no-floor "$SRC/$3" "$4")"
      sed -n 's/^transform .*: \([0-9.]*\) s, peak memory \([0-9]*\) MiB.*/\1 \2/p' "$WORK/said" \
        | sed "s/^/$2 ours-run /" >> "$WORK/log" ;;
    vips | vips-opt)
      case "$1$4" in
        vipsPNG) suffix='.png[compression=9]' ;;
        vips-optPNG) suffix='.png[compression=9,filter=all]' ;;
        vips-opt*) suffix='.jpg[Q=100,optimize-coding]' ;;
        vips*) suffix='.jpg[Q=100]' ;;
      esac
      t="$(timed vips dzsave "$SRC/$3" "$OUT/vips" --layout google --tile-size 256 --overlap 0 --suffix "$suffix")" ;;
    gdal2tiles8)
      t="$(timed gdal2tiles.py -q --s_srs EPSG:4326 -p geodetic -k --processes=8 "$SRC/$3" "$OUT/gdal")" ;;
  esac
  echo "$2 $1 $t" >> "$WORK/log"
  set -- $t
  printf ' | %s %s s, CPU %s s, %s MiB' "$name" "$1" "$2" "$3"
}

: > "$WORK/log"

# Each case as "label:image:format"; every round runs each tool on each case,
# the tools' order turned by one from the round before.
race() { # rounds tools cases...
  n="$1"; tools="$2"; shift 2
  cases="$*" # the loop below reuses the positional parameters
  r=1
  while [ "$r" -le "$n" ]; do
    set -- $tools
    i=1
    while [ "$i" -lt "$r" ]; do t="$1"; shift; set -- "$@" "$t"; i=$((i + 1)); done
    order="$*"
    for c in $cases; do
      label="${c%%:*}"; rest="${c#*:}"; image="${rest%%:*}"; fmt="${rest##*:}"
      printf 'round %s  %s:' "$r" "$label"
      for tool in $order; do run "$tool" "$label" "$image" "$fmt"; done
      echo
    done
    r=$((r + 1))
  done
  clean
}

median() { # case tool field
  awk -v c="$1" -v t="$2" -v f="$3" '$1 == c && $2 == t { print $f }' "$WORK/log" | sort -n \
    | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ratio() { # a b
  awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f\n", a / b }'
}

table() { # rounds cases...
  n="$1"; shift
  echo
  echo "medians of $n alternating rounds, whole processes (wall and CPU = user + sys in seconds, peak resident MiB)"
  printf '%-16s %-12s %8s %8s %8s\n' case tool wall CPU peak
  for c in "$@"; do
    label="${c%%:*}"
    for tool in ours vips vips-opt gdal2tiles8; do
      printf '%-16s %-12s %8s %8s %8s\n' "$label" "$tool" \
        "$(median "$label" $tool 3)" "$(median "$label" $tool 4)" "$(median "$label" $tool 5)"
    done
    printf '%-16s %-12s %8s %8s %8s\n' "$label" "(ours' run)" "$(median "$label" ours-run 3)" "" \
      "$(median "$label" ours-run 4)"
  done
  echo
  echo "ours as a ratio of each (medians)"
  printf '%-16s %10s %14s %17s %10s %14s %17s\n' case wall/vips wall/vips-opt wall/gdal2tiles8 \
    CPU/vips CPU/vips-opt CPU/gdal2tiles8
  for c in "$@"; do
    label="${c%%:*}"
    line="$label"
    for f in 3 4; do
      o="$(median "$label" ours $f)"
      for tool in vips vips-opt gdal2tiles8; do line="$line $(ratio "$o" "$(median "$label" $tool $f)")"; done
    done
    set -- $line
    printf '%-16s %10s %14s %17s %10s %14s %17s\n' "$@"
  done
}

make_image 2048
make_image 4096
CASES="2048:bench2048.jpg:JPG 4096:bench4096.jpg:JPG 4096-PNG:bench4096.jpg:PNG"
race "$ROUNDS" "ours vips vips-opt gdal2tiles8" $CASES
table "$ROUNDS" $CASES

[ "$LARGE_ROUNDS" -gt 0 ] || exit 0
echo
echo "large images (made outside the timed runs)"
make_large 20000 20000 grain
make_large 20000 20000 smooth
make_geotiff grain20000x20000
LARGE="20000:grain20000x20000.jpg:JPG 20000-smooth:smooth20000x20000.jpg:JPG 20000-geotiff:grain20000x20000-geo.tif:JPG"
race "$LARGE_ROUNDS" "ours vips vips-opt gdal2tiles8" $LARGE
table "$LARGE_ROUNDS" $LARGE

# gdal2tiles takes many minutes on this one: ours against vips alone.
rm -f "$SRC/grain20000x20000.jpg" "$SRC/smooth20000x20000.jpg" "$SRC/grain20000x20000-geo.tif"
keep
make_large 40000 30000 grain
HUGE="40000x30000:grain40000x30000.jpg:JPG"
race "$LARGE_ROUNDS" "ours vips vips-opt" $HUGE
table "$LARGE_ROUNDS" $HUGE
o20="$(median 20000 ours 3)"; o40="$(median 40000x30000 ours 3)"
echo
echo "40000x30000: ours' time per pixel $(awk -v a="$o40" -v b="$o20" 'BEGIN { printf "%.2f", (a * 400000000) / (b * 1200000000) }') x the 20000 case's"
