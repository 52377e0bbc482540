#!/usr/bin/python3
"""What colorquant-quantize --quality MIN-MAX picks on photographs, beside what pngquant picks
for the same words.

For each photograph of Debian's mate-backgrounds (nature), 768 pixels wide and at its own size
(1280 to 2560 wide), and each of the ranges 60-80, 70-95 and 90-100: the colors each program
writes, or 99 where it writes nothing because even 256 colors fall short of MIN. The scale's
constant was fitted on the photographs marked "tuned"; the others are held out.

    bench/quality_scale.py BUILD_FOLDER [WORK_FOLDER]

Needs pngquant and Pillow; photographs are unpacked into WORK_FOLDER (default build/quality-scale),
which git ignores. Nothing here is committed.
"""
import glob
import math
import os
import re
import subprocess
import sys

from PIL import Image

from quality import unpack_photos

RANGES = ["60-80", "70-95", "90-100"]
# Every third photograph, from the third, is held out.
HELD_OUT = {"Dune", "GreenMeadow", "RainDrops", "YellowFlower"}


def prepare(work):
    nature = unpack_photos(work)
    pictures = []
    for path in sorted(glob.glob(os.path.join(nature, "*.jpg"))):
        name = os.path.basename(path)[:-4]
        photo = None
        for size in ["768", "full"]:
            out = os.path.join(work, f"{name}-{size}.png")
            if not os.path.exists(out):
                photo = photo or Image.open(path).convert("RGB")
                picture = photo if size == "full" else photo.resize(
                    (768, round(photo.height * 768 / photo.width)), Image.LANCZOS)
                picture.save(out)
            pictures.append((name, size, out))
    return pictures


def pngquant_colors(picture, quality, out):
    run = subprocess.run(["pngquant", "-v", "--force", "--quality", quality, "-o", out, picture],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if run.returncode == 99:
        return 99
    return int(re.search(r"writing (\d+)-color image", run.stdout).group(1))


def our_colors(binary, picture, quality, out):
    run = subprocess.run([binary, "-v", "--force", "--quality", quality, "-o", out, picture],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if run.returncode == 99:
        return 99
    return int(re.search(r": (\d+) colors?,", run.stdout).group(1))


def main():
    build = sys.argv[1]
    work = sys.argv[2] if len(sys.argv) > 2 else os.path.join(build, "quality-scale")
    os.makedirs(work, exist_ok=True)
    binary = os.path.join(build, "cli", "colorquant-quantize")
    out = os.path.join(work, "out.png")
    rows = []
    for name, size, picture in prepare(work):
        row = [name, size]
        for quality in RANGES:
            row += [pngquant_colors(picture, quality, out), our_colors(binary, picture, quality, out)]
        rows.append(row)
    print("| photograph | width | " + " | ".join(f"{q} pngquant | {q} ours" for q in RANGES) + " |")
    print("|---|---|" + "---|" * (2 * len(RANGES)))
    for row in rows:
        mark = " (held out)" if row[0] in HELD_OUT else ""
        print(f"| {row[0]}{mark} | {row[1]} | " + " | ".join(str(v) for v in row[2:]) + " |")
    # Agreement: the same status; and where both wrote and either took fewer than 256 colors,
    # the geometric mean of the ratio of the counts, the larger over the smaller.
    for group, held in [("tuned", False), ("held out", True)]:
        for size in ["768", "full"]:
            picked = [r for r in rows if (r[0] in HELD_OUT) == held and r[1] == size]
            same = sum((a == 99) == (b == 99) for r in picked for a, b in zip(r[2::2], r[3::2]))
            logs = [abs(math.log(b / a)) for r in picked for a, b in zip(r[2::2], r[3::2])
                    if a != 99 and b != 99 and min(a, b) < 256]
            print(f"{group}, {size}: status agrees in {same} of {len(picked) * len(RANGES)}; "
                  f"colors within a factor of {math.exp(sum(logs) / len(logs)):.3f} on the mean (geometric)")


if __name__ == "__main__":
    main()
