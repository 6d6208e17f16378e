#!/bin/sh
# Installs what the program and its tests need on Debian 12.
set -eu
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  cmake g++ ninja-build pkg-config libgtest-dev \
  qt6-base-dev qt6-image-formats-plugins \
  libmagickwand-6.q16-dev libmagick++-6.q16-dev imagemagick \
  geotiff-bin gdal-bin libgdal-dev libxml2-utils xvfb xauth \
  locales python3 bc
# Tile cutting: PNG tiles are written with libpng, JPEG and TIFF slices with
# libjpeg and libtiff; the preview reads large GIFs with giflib. The benchmark's yardsticks
# (bench/compare.sh: vips, gdal2tiles, GNU time); the program uses none of them.
$SUDO apt-get install -y --no-install-recommends \
  libpng-dev zlib1g-dev libjpeg62-turbo-dev libtiff-dev libgif-dev libvips-tools python3-gdal time
# A comma-decimal locale, so the tests can show numbers never follow it.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  $SUDO locale-gen
fi
