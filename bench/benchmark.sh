#!/bin/bash
# Installs what the benchmark needs, builds it, makes photographs of 4000 x 3000 and runs
# loadAdaptive against loadTrueColor on each:
#   bench/benchmark.sh [build folder] [benchmark options]     (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
shift || true

missing=()
for package in libbenchmark-dev python3-pil python3-numpy; do
    dpkg-query -W -f '${Status}' "$package" 2> /dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCOLORQUANT_BUILD_BENCH=ON > /dev/null
cmake --build "$build" -j "$(nproc)" --target adaptive_benchmark
mapfile -t photos < <(/usr/bin/python3 "$root/bench/quality.py" --large-photos-only --work "$root/bench/pictures")
"$build/adaptive_benchmark" "${photos[@]}" "$@"
