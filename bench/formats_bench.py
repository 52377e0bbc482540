#!/usr/bin/python3
"""loadTrueColor on 4000 x 3000 JPEG, PNG and WebP photographs, against the formats' libraries
alone (the same files decoded by libjpeg-turbo, libpng and libwebp through their usual APIs, in
the same run), Pillow (Image.open(...).load()) and ImageMagick (convert FILE null:, less the
same command's time on a one-pixel file, which is the program's start).

Run through bench/run-bench, which builds format_load_time first. The photographs are the large
ones of quality.py, saved by Pillow as JPEG (quality 90, 4:2:0), PNG and WebP (quality 90).
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quality  # noqa: E402


def formats_of(work, name):
    bmp, png = quality.large_photo(work, name)
    base = bmp[:-4]
    files = {"PNG": png, "JPEG": base + ".jpg", "WebP": base + ".webp"}
    if not os.path.exists(files["JPEG"]) or not os.path.exists(files["WebP"]):
        photo = Image.open(bmp).convert("RGB")
        photo.save(files["JPEG"], quality=90, subsampling=2)
        photo.save(files["WebP"], quality=90)
    return files


def median_ms(action, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        action()
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def pillow_load(path):
    with Image.open(path) as picture:
        picture.load()


def imagemagick(path):
    subprocess.run([quality.IMAGEMAGICK, path, "null:"], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the build folder holding format_load_time")
    parser.add_argument("--work", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "pictures"))
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--photo", default=quality.LARGE_PHOTOS[0])
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    files = formats_of(args.work, args.photo)
    dot = os.path.join(args.work, "one-pixel.png")
    Image.new("RGB", (1, 1)).save(dot)
    start_ms = median_ms(lambda: imagemagick(dot), args.repeats)
    print("%s, 4000 x 3000; medians of %d runs, in ms; ratios to loadTrueColor (above 1: slower than it)" %
          (args.photo, args.repeats))
    print("| format | file MB | loadTrueColor | library alone | our part | Pillow | Pillow / ours "
          "| ImageMagick | ImageMagick / ours |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name, path in files.items():
        out = subprocess.run([os.path.join(args.build, "format_load_time"), path, str(args.repeats)],
                             check=True, capture_output=True, text=True).stdout.split()
        ours, library = float(out[0]), float(out[1])
        pillow = median_ms(lambda: pillow_load(path), args.repeats)
        magick = median_ms(lambda: imagemagick(path), args.repeats) - start_ms
        print("| %s | %.1f | %.0f | %.0f | %+.0f%% | %.0f | %.2f | %.0f | %.2f |" %
              (name, os.path.getsize(path) / 1e6, ours, library, (ours / library - 1) * 100, pillow, pillow / ours,
               magick, magick / ours))


if __name__ == "__main__":
    main()
