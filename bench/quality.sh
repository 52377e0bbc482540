#!/bin/bash
# Installs the comparison tools, builds the project and prints the quality table:
#   bench/quality.sh [build folder]     (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")

missing=()
for package in pngquant imagemagick python3-pil python3-numpy; do
    dpkg-query -W -f '${Status}' "$package" 2> /dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCOLORQUANT_BUILD_BENCH=ON > /dev/null
cmake --build "$build" -j "$(nproc)" --target quantize paint_sample
cd "$root"
/usr/bin/python3 bench/quality.py --build "$build" --work "$root/bench/pictures"
