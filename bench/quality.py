#!/usr/bin/python3
"""Compares colorquant's adaptive palette with the quantizers people use, at 16, 64 and 256 colors.

For each picture it prints the PSNR (over red, green and blue, against the plain picture) of:
the 4-level reduced picture, colorquant's loadAdaptive, pngquant (--nofs --speed 1),
ImageMagick (+dither -colors N) and Pillow's median cut and fast octree; one table per color
count and picture size (photographs 768 pixels wide with the sample picture, and 4000 x 3000).
Then it times colorquant and pngquant on large photographs.

With --diffusion it prints instead the error-diffusion table: PSNR, blurred PSNR and
butteraugli of the plain mapping (loadAdaptive), colorquant's error diffusion (loadDithered)
and pngquant's default, dithered output, at 16, 64 and 256 colors, as means over the
photographs the diffusion was tuned on and, apart, over those it was not.

Run through bench/quality.sh, which installs the tools and builds the project first.
Photographs come from Debian's mate-backgrounds package, unpacked and converted into a folder
that git ignores; nothing here is committed.
"""
import argparse
import glob
import math
import multiprocessing
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy
from PIL import Image

COUNTS = [16, 64, 256]
COLORS = 64  # the count the methods use; set for each table in turn
WIDTH = 768
PHOTOS = ["Aqua", "Blinds", "Dune", "FreshFlower", "Garden", "GreenMeadow", "LadyBird", "RainDrops", "Storm",
          "TwoWings", "Wood", "YellowFlower"]
LARGE_PHOTOS = ["Wood", "Garden", "Storm"]
# The error diffusion was tuned on the first half only; the second half is held out, and it is
# its mean that says how the diffusion compares.
TUNING_PHOTOS = ["Aqua", "Dune", "Garden", "LadyBird", "Storm", "Wood"]
HELD_OUT_PHOTOS = ["Blinds", "FreshFlower", "GreenMeadow", "RainDrops", "TwoWings", "YellowFlower"]
DIFFUSION_COLORS = [16, 64, 256]
LARGE_SIZE = (4000, 3000)
IMAGEMAGICK = "/usr/bin/convert-im6.q16"


def run(command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def unpack_photos(work):
    """The nature folder of mate-backgrounds, without installing the package."""
    folder = os.path.join(work, "mate-backgrounds")
    nature = os.path.join(folder, "usr/share/backgrounds/mate/nature")
    if os.path.isdir(nature):
        return nature
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["apt-get", "download", "mate-backgrounds"], cwd=folder, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    package = glob.glob(os.path.join(folder, "mate-backgrounds_*.deb"))[0]
    run(["dpkg", "-x", package, folder])
    return nature


def prepare_pictures(work, build):
    """Writes the test pictures as 24-bit BMP files; returns [(name, path)]."""
    nature = unpack_photos(work)
    pictures = []
    for name in PHOTOS:
        path = os.path.join(work, f"{name}-{WIDTH}.bmp")
        if not os.path.exists(path):
            photo = Image.open(os.path.join(nature, name + ".jpg")).convert("RGB")
            height = round(photo.height * WIDTH / photo.width)
            photo.resize((WIDTH, height), Image.LANCZOS).save(path)
        pictures.append((name, path))
    sample = os.path.join(work, "sample.bmp")
    run([os.path.join(build, "paint_sample"), sample])
    pictures.append(("sample", sample))
    return pictures


def pixels_of(path):
    return numpy.asarray(Image.open(path).convert("RGB"), dtype=numpy.float64)


def psnr(reference, result):
    mse = numpy.mean((reference - result) ** 2)
    return float("inf") if mse == 0 else 10 * math.log10(255.0 ** 2 / mse)


def colors_in(pixels):
    flat = pixels.astype(numpy.uint32).reshape(-1, 3)
    return len(numpy.unique(flat[:, 0] << 16 | flat[:, 1] << 8 | flat[:, 2]))


# Each method turns (source BMP, source PNG, output folder) into the path of its result.
def reduced(bmp, png, out):
    result = os.path.join(out, "reduced.png")
    Image.fromarray((pixels_of(bmp) // 64 * 64).astype(numpy.uint8)).save(result)
    return result


def colorquant(build):
    def method(bmp, png, out):
        result = os.path.join(out, "colorquant.bmp")
        run([os.path.join(build, "quantize"), bmp, result, str(COLORS)])
        return result
    return method


def pngquant(bmp, png, out):
    result = os.path.join(out, "pngquant.png")
    run(["pngquant", "--nofs", "--speed", "1", "--force", "--output", result, str(COLORS), png])
    return result


def imagemagick(bmp, png, out):
    result = os.path.join(out, "imagemagick.png")
    run([IMAGEMAGICK, bmp, "+dither", "-colors", str(COLORS), result])
    return result


def pillow(method_id):
    def method(bmp, png, out):
        result = os.path.join(out, f"pillow{method_id}.png")
        Image.open(bmp).convert("RGB").quantize(COLORS, method=method_id, dither=Image.Dither.NONE).convert(
            "RGB").save(result)
        return result
    return method


def timed(method, bmp, png, out):
    start = time.perf_counter()
    result = method(bmp, png, out)
    return result, time.perf_counter() - start


def compare(pictures, build):
    methods = [
        ("reduced (4 levels)", reduced),
        ("colorquant adaptive", colorquant(build)),
        ("pngquant --nofs --speed 1", pngquant),
        ("ImageMagick +dither", imagemagick),
        ("Pillow median cut", pillow(Image.Quantize.MEDIANCUT)),
        ("Pillow fast octree", pillow(Image.Quantize.FASTOCTREE)),
    ]
    rows = []
    with tempfile.TemporaryDirectory() as out:
        sources = []
        for name, bmp in pictures:
            png = os.path.join(out, name + ".png")
            Image.open(bmp).save(png)
            sources.append((name, bmp, png, pixels_of(bmp)))
        for label, method in methods:
            scores, colors, seconds = [], [], 0.0
            for name, bmp, png, reference in sources:
                result, elapsed = timed(method, bmp, png, out)
                result_pixels = pixels_of(result)
                scores.append(psnr(reference, result_pixels))
                colors.append(colors_in(result_pixels))
                seconds += elapsed
            rows.append((label, scores, colors, seconds / len(sources)))
    return rows


def print_table(pictures, rows, size):
    names = [name for name, _ in pictures]
    print()
    print("PSNR in dB at %d colors; %s" % (COLORS, size))
    header = "| method | " + " | ".join(names) + " | colors used | time per picture |"
    print(header)
    print("|" + "---|" * (len(names) + 3))
    for label, scores, colors, seconds in rows:
        used = str(min(colors)) if min(colors) == max(colors) else "%d-%d" % (min(colors), max(colors))
        print("| %s | %s | %s | %.0f ms |" % (label, " | ".join("%.2f" % s for s in scores), used, seconds * 1000))


def blurred(pixels, sigma=1.0):
    """A Gaussian blur of each channel, edges mirrored: the picture as seen from a little distance."""
    radius = int(math.ceil(4 * sigma))
    offsets = numpy.arange(-radius, radius + 1)
    kernel = numpy.exp(-offsets ** 2 / (2 * sigma * sigma))
    kernel /= kernel.sum()
    for axis in (0, 1):
        pad = [(0, 0)] * 3
        pad[axis] = (radius, radius)
        padded = numpy.pad(pixels, pad, mode="reflect")
        length = pixels.shape[axis]
        pixels = sum(weight * numpy.take(padded, range(i, i + length), axis=axis) for i, weight in enumerate(kernel))
    return pixels


def butteraugli(reference_png, result_png):
    printed = subprocess.run(["butteraugli", reference_png, result_png], check=True, capture_output=True,
                             text=True).stdout
    return float(printed.split()[0])


def diffusion_scores(job):
    """(PSNR, blurred PSNR, butteraugli) of one method on one photograph at one color count."""
    build, label, bmp, png, colors, out = job
    result = os.path.join(out, "%s-%d-%s" % (os.path.basename(bmp)[:-4], colors, label.split()[0]))
    if label.startswith("pngquant"):
        result += ".png"
        run(["pngquant", "--force", "--output", result, str(colors), png])
    else:
        flags = ["--dither"] if "diffusion" in label else []
        run([os.path.join(build, "quantize")] + flags + [bmp, result + ".bmp", str(colors)])
        Image.open(result + ".bmp").save(result + ".png")
        result += ".png"
    reference, mapped = pixels_of(png), pixels_of(result)
    return psnr(reference, mapped), psnr(blurred(reference), blurred(mapped)), butteraugli(png, result)


def compare_diffusion(work, build, processes):
    labels = ["plain mapping (loadAdaptive)", "diffusion (loadDithered)", "pngquant N (its default, dithered)"]
    os.makedirs(work, exist_ok=True)
    pictures = dict(prepare_pictures(work, build))
    print("Error diffusion: means over photographs %d pixels wide; butteraugli lower is better, PSNR and blurred"
          % WIDTH)
    print("PSNR (both pictures blurred with a Gaussian of sigma 1 pixel first) higher is better.")
    print("Tuned on: %s. Held out: %s." % (", ".join(TUNING_PHOTOS), ", ".join(HELD_OUT_PHOTOS)))
    print("| photographs | colors | method | PSNR | blurred PSNR | butteraugli |")
    print("|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as out:
        jobs = []
        for name in TUNING_PHOTOS + HELD_OUT_PHOTOS:
            png = os.path.join(out, name + ".png")
            Image.open(pictures[name]).save(png)
            for colors in DIFFUSION_COLORS:
                for label in labels:
                    jobs.append((build, label, pictures[name], png, colors, out))
        with multiprocessing.Pool(processes) as pool:
            scores = dict(zip(((job[1], job[2], job[4]) for job in jobs), pool.map(diffusion_scores, jobs)))
    for group, names in (("held out", HELD_OUT_PHOTOS), ("tuned on", TUNING_PHOTOS)):
        for colors in DIFFUSION_COLORS:
            for label in labels:
                mean = numpy.mean([scores[(label, pictures[name], colors)] for name in names], axis=0)
                print("| %s | %d | %s | %.2f | %.2f | %.2f |" % ((group, colors, label) + tuple(mean)))


def large_photo(work, name):
    """A photograph scaled to 4000 x 3000, as BMP and PNG."""
    bmp = os.path.join(work, "%s-%dx%d.bmp" % ((name,) + LARGE_SIZE))
    png = bmp[:-4] + ".png"
    if not os.path.exists(bmp) or not os.path.exists(png):
        nature = unpack_photos(work)
        photo = Image.open(os.path.join(nature, name + ".jpg")).convert("RGB").resize(LARGE_SIZE, Image.LANCZOS)
        photo.save(bmp)
        photo.save(png)
    return bmp, png


# Photographs of about 0.5, 2, 12 and 48 megapixels, for how the time grows with the size.
SCALING_PHOTO = "Wood"
SCALING_SIZES = [(866, 577), (1732, 1155), (4000, 3000), (8000, 6000)]


def scaled_photo(work, name, size):
    """A photograph scaled to the given size, as BMP."""
    bmp = os.path.join(work, "%s-%dx%d.bmp" % ((name,) + size))
    if not os.path.exists(bmp):
        nature = unpack_photos(work)
        Image.open(os.path.join(nature, name + ".jpg")).convert("RGB").resize(size, Image.LANCZOS).save(bmp)
    return bmp


def time_large(work, build, repeats):
    """colorquant and pngquant on photographs of 4000 x 3000, best of a few runs each."""
    print()
    print("Photographs scaled to %dx%d, best of %d runs. loadAdaptive: reading and quantizing, as the quantize tool" %
          (LARGE_SIZE + (repeats,)))
    print("reports it; whole runs include starting the program and writing the result, for both tools:")
    print("| picture | colorquant loadAdaptive | colorquant whole run | pngquant whole run | pngquant / loadAdaptive "
          "| pngquant / colorquant whole run |")
    print("|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as out:
        for name in LARGE_PHOTOS:
            bmp, png = large_photo(work, name)
            result = os.path.join(out, "large.bmp")
            load, run_time = [], []
            for _ in range(repeats):
                start = time.perf_counter()
                printed = subprocess.run([os.path.join(build, "quantize"), bmp, result, str(COLORS)], check=True,
                                         capture_output=True, text=True).stdout
                run_time.append(time.perf_counter() - start)
                load.append(float(printed) / 1000)
            theirs = min(timed(pngquant, bmp, png, out)[1] for _ in range(repeats))
            print("| %s | %.0f ms | %.0f ms | %.0f ms | %.1f | %.1f |" % (
                name, min(load) * 1000, min(run_time) * 1000, theirs * 1000, theirs / min(load),
                theirs / min(run_time)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="build folder holding quantize and paint_sample")
    parser.add_argument("--work", default="bench/pictures", help="folder for the converted pictures (git-ignored)")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--counts", type=int, nargs="+", default=COUNTS, help="color counts (default: 16 64 256)")
    parser.add_argument("--sizes", nargs="+", default=["768", "large"], choices=["768", "large"],
                        help="picture sizes: 768 pixels wide, 4000 x 3000 (default: both)")
    parser.add_argument("--large-photos-only", action="store_true",
                        help="only make the 4000 x 3000 photographs and print their paths (for the benchmark)")
    parser.add_argument("--diffusion", action="store_true",
                        help="print the error-diffusion table (PSNR, blurred PSNR, butteraugli) instead")
    parser.add_argument("--processes", type=int, default=4, help="comparisons run at once for --diffusion")
    parser.add_argument("--scaling-photos-only", action="store_true",
                        help="only make one photograph at 0.5, 2, 12 and 48 megapixels and print their paths")
    args = parser.parse_args()
    if args.scaling_photos_only:
        os.makedirs(args.work, exist_ok=True)
        print("\n".join(scaled_photo(args.work, SCALING_PHOTO, size) for size in SCALING_SIZES))
        return
    if args.large_photos_only:
        os.makedirs(args.work, exist_ok=True)
        print("\n".join(large_photo(args.work, name)[0] for name in LARGE_PHOTOS))
        return
    for tool in ("quantize", "paint_sample"):
        if not os.path.exists(os.path.join(args.build, tool)):
            sys.exit("%s missing in %s: build with -DCOLORQUANT_BUILD_BENCH=ON" % (tool, args.build))
    for tool in ("pngquant", IMAGEMAGICK) + (("butteraugli",) if args.diffusion else ()):
        if not shutil.which(tool):
            sys.exit(tool + " missing: run bench/quality.sh, which installs it")
    if args.diffusion:
        compare_diffusion(args.work, args.build, args.processes)
        return
    os.makedirs(args.work, exist_ok=True)
    global COLORS
    sets = []
    if "768" in args.sizes:
        sets.append((prepare_pictures(args.work, args.build),
                     "photographs %d pixels wide and the %dx%d sample" % (WIDTH, 360, 270)))
    if "large" in args.sizes:
        sets.append(([(name, large_photo(args.work, name)[0]) for name in PHOTOS],
                     "photographs of %dx%d" % LARGE_SIZE))
    for COLORS in args.counts:
        for pictures, size in sets:
            print_table(pictures, compare(pictures, args.build), size)
    COLORS = 64
    time_large(args.work, args.build, args.repeats)


if __name__ == "__main__":
    main()
