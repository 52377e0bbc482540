# Sourced by the adaptive palette's bench scripts, with root and build set: installs what is
# missing, builds adaptive_benchmark in a Release build of its own, and sets benchmark (its
# path), photos (the large photographs, fetched and converted at first use) and the processors
# this shell may use: one (the last alone), two (the last two) and all.

source "$root/scripts/lib/packages.sh"
install_package_groups build benchmarks figures

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCOLORQUANT_BUILD_BENCH=ON \
  -DCOLORQUANT_BUILD_TESTS=OFF -DCOLORQUANT_BUILD_VIEWER=OFF >/dev/null
cmake --build "$build" --target adaptive_benchmark -j 4 >/dev/null
benchmark="$build/adaptive_benchmark"
mapfile -t photos < <(/usr/bin/python3 "$root/bench/quality.py" --large-photos-only --work "$root/bench/pictures")

mapfile -t cpus < <(/usr/bin/python3 -c 'import os; print("\n".join(map(str, sorted(os.sched_getaffinity(0)))))')
one="${cpus[-1]}"
two="${cpus[-2]},${cpus[-1]}"
all="$(IFS=,; echo "${cpus[*]}")"
