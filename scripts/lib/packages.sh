# The Debian packages the project builds, tests and demonstrates with, in named groups, and one
# function that installs the missing packages of the groups a script names. Sourced by the
# project's scripts:
#   source scripts/lib/packages.sh
#   install_package_groups build tests viewer

declare -A COLORQUANT_PACKAGE_GROUPS=(
  # the compiler, the build, and the libraries every picture format is read with
  [build]="build-essential cmake pkg-config libpng-dev libjpeg62-turbo-dev libwebp-dev libgif-dev libtiff-dev libexif-dev libdeflate-dev libspng-dev libheif-dev"
  # unit tests, and Xt's headers, after which a test program includes this program's; heif-enc,
  # which the Python tests make HEIC files with
  [tests]="libgtest-dev libxt-dev libheif-examples"
  # the Python module (pip install --no-build-isolation . with Debian's setuptools and pybind11,
  # or isolated from Debian's wheels of setuptools and wheel), its Dask batch and their tests
  [python]="python3-dev python3-venv python3-pip python3-setuptools python3-setuptools-whl python3-wheel-whl pybind11-dev python3-numpy python3-pil python3-distributed python3-pytest"
  # the window: GLUT (freeglut), GLU, OpenGL, Mesa's software renderer for a virtual X server,
  # the virtual X server itself, and what the window tests and the screenshot tool drive it with
  [viewer]="libglut-dev libglu1-mesa-dev libgl1-mesa-dri xvfb x11-utils libx11-dev libxtst-dev libpng-dev"
  # the fuzz target: libFuzzer and the sanitizers' runtimes
  [fuzzing]="clang libclang-rt-14-dev"
  # building the benchmarks (the test command builds them too, so that they keep compiling)
  [benchmarks]="libbenchmark-dev"
  # the tools the figures are made and compared with
  [figures]="python3-pil python3-numpy pngquant imagemagick butteraugli librsvg2-bin"
)

# Installs whichever packages of the named groups are not installed yet; does nothing when all
# are there.
install_package_groups() {
  local missing=() group package
  for group in "$@"; do
    [ -n "${COLORQUANT_PACKAGE_GROUPS[$group]+set}" ] || { echo "packages.sh: no group '$group'" >&2; return 1; }
    for package in ${COLORQUANT_PACKAGE_GROUPS[$group]}; do
      dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -qq update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -qq -y install --no-install-recommends "${missing[@]}" \
    >/dev/null
}
