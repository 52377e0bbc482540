#!/bin/bash
# Draws docs/window.png: the viewer's window with all four pictures of the sample picture,
# after the keys 'd', 'r' and 'a', on a virtual X server.
#   docs/window_figure.sh [build folder]     (default: build, configured and built if missing)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")

missing=()
for tool in Xvfb:xvfb xdotool:xdotool xdpyinfo:x11-utils /usr/bin/import:imagemagick; do
    command -v "${tool%%:*}" > /dev/null || missing+=("${tool##*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi
if [ ! -x "$build/colorquant" ] || [ ! -x "$build/paint_sample" ]; then
    cmake -S "$root" -B "$build"
    cmake --build "$build" -j "$(nproc)" --target colorquant paint_sample
fi

work=$(mktemp -d)
"$build/paint_sample" "$work/ash1.bmp"

display=":$((200 + RANDOM % 300))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp > /dev/null 2>&1 &
server=$!
viewer=""
cleanup() {
    [ -n "$viewer" ] && kill "$viewer" 2> /dev/null || true
    kill "$server" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 50); do
    xdpyinfo -display "$display" > /dev/null 2>&1 && break
    sleep 0.1
done

(cd "$work" && DISPLAY="$display" exec "$build/colorquant") &
viewer=$!
window=$(DISPLAY="$display" xdotool search --sync --name "Color Quantization")
DISPLAY="$display" xdotool windowfocus --sync "$window"
for key in d r a; do
    DISPLAY="$display" xdotool key --window "$window" "$key"
    sleep 0.3
done
sleep 0.5
/usr/bin/import -display "$display" -window "$window" "$root/docs/window.png"
echo "wrote $root/docs/window.png"
