# The Debian packages the project builds, tests and demonstrates with, and one function that
# installs those that are missing. Sourced by the scripts beside this folder.

COLORQUANT_PACKAGES=(
  build-essential cmake              # the compiler and the build
  libgtest-dev libbenchmark-dev      # tests and benchmarks
  libglut-dev libglu1-mesa-dev       # the viewer: GLUT (freeglut), GLU, OpenGL
  libgl1-mesa-dri                    # Mesa's software renderer, for windows on a virtual X server
  xvfb x11-utils                     # a virtual X server for the window tests and the demo, xdpyinfo
  libx11-dev libxtst-dev zlib1g-dev  # the window tests' keys and read-back, the screenshot tool
  clang libclang-rt-14-dev           # the fuzz target: libFuzzer and the sanitizers' runtimes
)

# Installs whichever of the packages are not installed yet; does nothing when all are there.
install_missing_packages() {
  local missing=() package
  for package in "${COLORQUANT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -qq update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -qq -y install --no-install-recommends "${missing[@]}" \
    >/dev/null
}
