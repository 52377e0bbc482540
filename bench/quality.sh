#!/bin/bash
# Installs the comparison tools, builds the project and prints the quality table:
#   bench/quality.sh [build folder]     (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")

# Only what the comparison needs, installed by the project's usual function.
source "$root/scripts/lib/packages.sh"
COLORQUANT_PACKAGES=(build-essential cmake libbenchmark-dev libglut-dev libglu1-mesa-dev
                     pngquant imagemagick python3-pil python3-numpy)
install_missing_packages

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCOLORQUANT_BUILD_BENCH=ON > /dev/null
cmake --build "$build" -j "$(nproc)" --target quantize paint_sample
cd "$root"
/usr/bin/python3 bench/quality.py --build "$build" --work "$root/bench/pictures"
