#!/usr/bin/python3
"""Small painted pictures of the places where the palette errs on photographs, measured against
pngquant: figures to move, not tests (they fail today, and CI stays green without them).

- skies (blue, grey, dusk): a slowly varying sky over a busy, many-colored ground. Where the palette puts its colors
  for the sky on one side of it, diffusion cannot mix the sky's tone and each row turns into a
  band: the figure is the CIEDE2000 between each sky row's mean (in linear light) before and
  after, its mean and the share of rows above 1 (a band one can see).
- dark wall: a dark, saturated red-brown wall (L* about 20) beside a bright, varied scene:
  CIEDE2000 over the wall's pixels, and of the wall's mean.
- red cups: small saturated red discs, shaded, among grey textured neutrals (6 % of the picture):
  CIEDE2000 over the red pixels, and of their mean.

Each at 16 and 64 colors, colorquant without and with error diffusion against `pngquant --nofs
-s1` and pngquant's default. Pictures are painted here from a fixed seed; nothing is fetched.
  bench/fault_pictures.py --binary build/cli/colorquant-quantize [--work DIR]
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from color_difference import _LINEAR, ciede2000, lab  # noqa: E402

WIDTH, HEIGHT = 480, 320
COUNTS = [16, 64]
METHODS = [("colorquant --no-dither", False), ("pngquant --nofs -s1", False), ("colorquant", True),
           ("pngquant", True)]


def busy_ground(random, height):
    """Patches of many saturated colors with fine noise: the part that pulls the palette away."""
    cells = random.randint(0, 256, size=(height // 16 + 1, WIDTH // 16 + 1, 3))
    ground = numpy.kron(cells, numpy.ones((16, 16, 1)))[:height, :WIDTH]
    return ground + random.normal(0, 12, size=ground.shape)


def sky(top, bottom):
    random = numpy.random.RandomState(25)
    sky_rows = HEIGHT * 2 // 3
    t = numpy.linspace(0, 1, sky_rows)[:, None, None]
    top, bottom = numpy.array(top), numpy.array(bottom)
    picture = numpy.empty((HEIGHT, WIDTH, 3))
    picture[:sky_rows] = top + (bottom - top) * t
    picture[sky_rows:] = busy_ground(random, HEIGHT - sky_rows)
    mask = numpy.zeros((HEIGHT, WIDTH), dtype=bool)
    mask[:sky_rows] = True
    return picture, mask


def dark_wall():
    random = numpy.random.RandomState(26)
    picture = busy_ground(random, HEIGHT) * 0.5 + 120
    wall = numpy.array([78, 22, 14]) + random.normal(0, 3, size=(HEIGHT, WIDTH // 2, 3))
    shade = numpy.linspace(0.8, 1.15, WIDTH // 2)[None, :, None]
    picture[:, :WIDTH // 2] = wall * shade
    mask = numpy.zeros((HEIGHT, WIDTH), dtype=bool)
    mask[:, :WIDTH // 2] = True
    return picture, mask


def red_cups():
    random = numpy.random.RandomState(27)
    grey = 90 + 100 * numpy.linspace(0, 1, WIDTH)[None, :] + random.normal(0, 10, size=(HEIGHT, WIDTH))
    grey += 30 * numpy.sin(numpy.arange(HEIGHT) / 9.0)[:, None]
    picture = numpy.repeat(grey[:, :, None], 3, axis=2) + random.normal(0, 3, size=(HEIGHT, WIDTH, 3))
    mask = numpy.zeros((HEIGHT, WIDTH), dtype=bool)
    rows, columns = numpy.mgrid[0:HEIGHT, 0:WIDTH]
    for cy, cx in [(60, 70), (90, 250), (200, 140), (230, 380), (130, 420)]:
        distance = numpy.hypot(rows - cy, columns - cx)
        disc = distance < 20
        light = 1.1 - 0.5 * distance / 20  # lit in the middle, dark at the rim
        picture[disc] = numpy.array([205, 28, 34]) * light[disc, None]
        mask |= disc
    return picture, mask


# Skies: a clear blue one, an overcast grey one and an orange one at dusk.
CASES = [("blue sky", lambda: sky([118, 160, 214], [176, 204, 232])),
         ("grey sky", lambda: sky([150, 154, 160], [196, 198, 200])),
         ("dusk sky", lambda: sky([92, 70, 110], [236, 150, 84])),
         ("dark wall", dark_wall), ("red cups", red_cups)]


def quantized(binary, method, dithered, colors, source, out):
    if method.startswith("colorquant"):
        command = [binary, "--force", "--colors", str(colors), "--dither" if dithered else "--no-dither", "--output",
                   out, source]
    else:
        command = ["pngquant", "--force", "--output", out] + (["--nofs", "--speed", "1"] if not dithered else []) + [
            str(colors), source]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return numpy.asarray(Image.open(out).convert("RGB"))


def mean_color(pixels):
    """The mean in linear light, as 8-bit sRGB: what the eye sees of a dithered area from afar."""
    linear = _LINEAR[pixels.reshape(-1, 3)].mean(axis=0)
    return numpy.where(linear <= 0.0031308, 12.92 * linear, 1.055 * linear ** (1 / 2.4) - 0.055) * 255


def figures(name, reference, result, mask):
    delta = ciede2000(lab(reference[mask]), lab(result[mask]))
    if name.endswith("sky"):
        rows = numpy.flatnonzero(mask.any(axis=1))
        row_deltas = numpy.array([float(ciede2000(lab(numpy.rint(mean_color(reference[r]))),
                                                  lab(numpy.rint(mean_color(result[r]))))) for r in rows])
        return "%.2f | rows' means %.2f, %.0f %% of rows above 1" % (delta.mean(), row_deltas.mean(),
                                                                     100 * numpy.mean(row_deltas > 1))
    area = float(ciede2000(lab(numpy.rint(mean_color(reference[mask]))), lab(numpy.rint(mean_color(result[mask])))))
    return "%.2f | area's mean %.2f" % (delta.mean(), area)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True, help="colorquant-quantize")
    parser.add_argument("--work", help="keep the painted pictures and results here")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        work = args.work or scratch
        os.makedirs(work, exist_ok=True)
        print("| picture | colors | method | CIEDE2000 over the area | the area's mean (linear light) |")
        print("|---|---|---|---|---|")
        for name, paint in CASES:
            picture, mask = paint()
            reference = numpy.clip(numpy.rint(picture), 0, 255).astype(numpy.uint8)
            source = os.path.join(work, name.replace(" ", "-") + ".png")
            Image.fromarray(reference).save(source)
            for colors in COUNTS:
                for method, dithered in METHODS:
                    out = os.path.join(work, "%s-%d-%s.png" % (name.replace(" ", "-"), colors,
                                                               "".join(c for c in method if c.isalnum())))
                    result = quantized(args.binary, method, dithered, colors, source, out)
                    print("| %s | %d | %s | %s |" % (name, colors, method, figures(name, reference, result, mask)))


if __name__ == "__main__":
    main()
