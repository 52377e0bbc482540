#!/bin/bash
# Installs the comparison tools, builds the project and prints the quality tables:
#   bench/quality.sh [build folder [quality.py options, e.g. --counts 256 --sizes 768]]   (default: build)
# the adaptive palette against other quantizers, then error diffusion against pngquant's, then
# both by CIEDE2000 and the small-marks test (bench/perceptual.py).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")

# Only what the comparison needs, installed by the project's usual function.
source "$root/scripts/lib/packages.sh"
install_package_groups build benchmarks figures

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCOLORQUANT_BUILD_BENCH=ON \
  -DCOLORQUANT_BUILD_TESTS=OFF -DCOLORQUANT_BUILD_VIEWER=OFF > /dev/null
cmake --build "$build" -j "$(nproc)" --target quantize paint_sample
cd "$root"
/usr/bin/python3 bench/quality.py --build "$build" --work "$root/bench/pictures" "${@:2}"
echo
/usr/bin/python3 bench/quality.py --diffusion --build "$build" --work "$root/bench/pictures"
echo
# The same to the eye: CIEDE2000 beside PSNR, the diffusion's butteraugli, and the small marks.
/usr/bin/python3 bench/perceptual.py --build "colorquant=$build" --work "$root/bench/pictures" --per-picture
/usr/bin/python3 bench/perceptual.py --diffusion --build "colorquant=$build" --work "$root/bench/pictures" --per-picture
/usr/bin/python3 bench/perceptual.py --marks --build "colorquant=$build" --work "$root/bench/pictures"
