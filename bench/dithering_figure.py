#!/usr/bin/python3
"""Makes docs/dithering.png: a crop of the sample picture three ways side by side, as stored,
in 64 colors each pixel in its nearest one (loadAdaptive), and in the same 64 colors by error
diffusion (loadDithered), magnified so that single pixels show.

    bench/dithering_figure.py [--build build-bench] [--output docs/dithering.png]

The build folder must hold the quantize and paint_sample programs (-DCOLORQUANT_BUILD_BENCH=ON,
as bench/quality.sh builds them). The sample picture is painted by the project itself, so the
figure holds no photograph.
"""
import argparse
import os
import subprocess
import tempfile

from PIL import Image, ImageDraw

COLORS = 64
CROP = (170, 10, 350, 270)  # left, top, right, bottom: sky, face, meadow and the grey ramp
MAGNIFY = 2
GAP = 12
CAPTION_HEIGHT = 22


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-bench")
    parser.add_argument("--output", default="docs/dithering.png")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        stored = os.path.join(work, "sample.bmp")
        plain = os.path.join(work, "plain.bmp")
        diffused = os.path.join(work, "diffused.bmp")
        subprocess.run([os.path.join(args.build, "paint_sample"), stored], check=True)
        quantize = os.path.join(args.build, "quantize")
        subprocess.run([quantize, stored, plain, str(COLORS)], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([quantize, "--dither", stored, diffused, str(COLORS)], check=True, stdout=subprocess.DEVNULL)
        panels = [(Image.open(path).convert("RGB").crop(CROP), caption) for path, caption in (
            (stored, "as stored"), (plain, "%d colors, nearest" % COLORS), (diffused, "%d colors, diffused" % COLORS))]
    width = (CROP[2] - CROP[0]) * MAGNIFY
    height = (CROP[3] - CROP[1]) * MAGNIFY
    figure = Image.new("RGB", (3 * width + 2 * GAP, height + CAPTION_HEIGHT), "white")
    draw = ImageDraw.Draw(figure)
    for i, (panel, caption) in enumerate(panels):
        left = i * (width + GAP)
        figure.paste(panel.resize((width, height), Image.NEAREST), (left, CAPTION_HEIGHT))
        draw.text((left + 4, 5), caption, fill="black")
    figure.save(args.output)


if __name__ == "__main__":
    main()
