#!/bin/sh
# Installs the packages, builds and starts the program.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec build/bin/zemora
