#!/usr/bin/python3
"""How the adaptive palette looks to the eye: CIEDE2000 beside PSNR, against other quantizers.

Plain mapping (default): for each photograph, color count and tool, the mean CIEDE2000 over all
pixels, over the dark ones (L* below 30 in the plain picture) and the PSNR over red, green and
blue, then their means; photographs of mate-backgrounds 768 pixels wide and 4000 x 3000, with
night scenes made from three of them. Tools: colorquant's loadAdaptive (one or more builds,
--build LABEL=FOLDER), pngquant --nofs --speed 1 (its best without dithering), Pillow with
libimagequant, Pillow's median cut and ImageMagick (+dither).

--diffusion: colorquant's loadDithered against pngquant's default (dithered): PSNR, blurred PSNR
(sigma 1 pixel), butteraugli and CIEDE2000, 768 pixels wide.

--marks: a grey photograph with small saturated marks, 12 x 12 down to 4 x 4 pixels; for every
mark, the CIEDE2000 between its color and what the quantizer made of it (its pixels' mean color
in linear light, dithered or not), plain and diffused, at 16 and 64 colors.

The other tools' scores are kept in the work folder (scores.json), since they do not change.
"""
import argparse
import json
import math
import multiprocessing
import os
import subprocess
import sys
import tempfile

import numpy
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quality  # noqa: E402
from color_difference import _LINEAR, ciede2000, difference_means, lab  # noqa: E402

COUNTS = [16, 64, 256]
# Night scenes: each pixel's light (linear, not its sRGB value) cut to NIGHT_LIGHT, so that most
# of the picture lies below L* 30 and its saturated parts turn dark and saturated, where equal
# RGB steps are large steps to the eye.
NIGHT_PHOTOS = ["Aqua", "LadyBird", "GreenMeadow"]
NIGHT_LIGHT = 0.08
EXTERNAL = ["pngquant --nofs --speed 1", "Pillow libimagequant", "Pillow median cut", "ImageMagick +dither"]


def to_srgb(linear):
    v = numpy.clip(linear, 0, 1)
    return numpy.where(v <= 0.0031308, 12.92 * v, 1.055 * v ** (1 / 2.4) - 0.055) * 255


def night(photo):
    pixels = numpy.asarray(photo.convert("RGB"))
    return Image.fromarray(numpy.rint(to_srgb(_LINEAR[pixels] * NIGHT_LIGHT)).astype(numpy.uint8))


def pictures(work, size):
    """[(name, bmp, png)] of the photographs and night scenes at one size ("768" or "large")."""
    nature = quality.unpack_photos(work)
    made = []
    for name in quality.PHOTOS + ["%s-night" % n for n in NIGHT_PHOTOS]:
        suffix = "768" if size == "768" else "%dx%d" % quality.LARGE_SIZE
        bmp = os.path.join(work, "%s-%s.bmp" % (name, suffix))
        png = bmp[:-4] + ".png"
        if not os.path.exists(bmp) or not os.path.exists(png):
            photo = Image.open(os.path.join(nature, name.split("-")[0] + ".jpg")).convert("RGB")
            wanted = quality.LARGE_SIZE if size == "large" else (quality.WIDTH, round(
                photo.height * quality.WIDTH / photo.width))
            photo = photo.resize(wanted, Image.LANCZOS)
            if name.endswith("-night"):
                photo = night(photo)
            photo.save(bmp)
            photo.save(png)
        made.append((name, bmp, png))
    return made


def make(tool, colors, bmp, png, out, dither=False):
    """Runs one tool; returns the path of its result."""
    base = os.path.join(out, "%s-%d-%s" % (os.path.basename(bmp)[:-4], colors,
                                          "".join(ch for ch in tool if ch.isalnum())))
    if tool.startswith("colorquant"):
        build = tool.split("=", 1)[1]
        quality.run([os.path.join(build, "quantize")] + (["--dither"] if dither else []) + [bmp, base + ".bmp",
                                                                                           str(colors)])
        return base + ".bmp"
    result = base + ".png"
    if tool == "pngquant --nofs --speed 1":
        quality.run(["pngquant", "--nofs", "--speed", "1", "--force", "--output", result, str(colors), png])
    elif tool == "pngquant default":
        quality.run(["pngquant", "--force", "--output", result, str(colors), png])
    elif tool == "ImageMagick +dither":
        quality.run([quality.IMAGEMAGICK, bmp, "+dither", "-colors", str(colors), result])
    else:
        method = Image.Quantize.LIBIMAGEQUANT if tool == "Pillow libimagequant" else Image.Quantize.MEDIANCUT
        Image.open(bmp).convert("RGB").quantize(colors, method=method, dither=Image.Dither.NONE).convert(
            "RGB").save(result)
    return result


def pixels_of(path):
    return numpy.asarray(Image.open(path).convert("RGB"))


def plain_scores(job):
    tool, colors, name, bmp, png = job
    with tempfile.TemporaryDirectory() as out:
        result = pixels_of(make(tool, colors, bmp, png, out))
    reference = pixels_of(bmp)
    every, dark, dark_count = difference_means(reference, result)
    return every, dark, quality.psnr(reference.astype(numpy.float64), result.astype(numpy.float64)), dark_count


def diffusion_scores(job):
    tool, colors, name, bmp, png = job
    with tempfile.TemporaryDirectory() as out:
        result = make(tool, colors, bmp, png, out, dither=True)
        if result.endswith(".bmp"):
            Image.open(result).save(result[:-4] + ".png")
            result = result[:-4] + ".png"
        got = pixels_of(result)
        reference = pixels_of(png)
        every, dark, _ = difference_means(reference, got)
        ref64, got64 = reference.astype(numpy.float64), got.astype(numpy.float64)
        return (quality.psnr(ref64, got64), quality.psnr(quality.blurred(ref64), quality.blurred(got64)),
                quality.butteraugli(png, result), every, dark)


class Cache:
    """Scores of the other tools, which do not change from run to run."""

    def __init__(self, work):
        self.path = os.path.join(work, "scores.json")
        self.scores = json.load(open(self.path)) if os.path.exists(self.path) else {}

    @staticmethod
    def key(kind, job):
        tool, colors, name, bmp, png = job
        return "%s|%s|%d|%s" % (kind, tool, colors, os.path.basename(bmp))

    def save(self):
        with open(self.path + ".new", "w") as f:
            json.dump(self.scores, f, indent=0, sort_keys=True)
        os.replace(self.path + ".new", self.path)


def score_all(kind, jobs, work, processes):
    scorer = plain_scores if kind == "plain" else diffusion_scores
    cache = Cache(work)
    missing = [job for job in jobs if job[0].startswith("colorquant") or Cache.key(kind, job) not in cache.scores]
    with multiprocessing.Pool(processes) as pool:
        for job, scores in zip(missing, pool.imap(scorer, missing)):
            if not job[0].startswith("colorquant"):
                cache.scores[Cache.key(kind, job)] = scores
                cache.save()
            else:
                cache.scores["now|" + Cache.key(kind, job)] = scores
    return {(job[0], job[1], job[2]): cache.scores.get(Cache.key(kind, job)) or cache.scores["now|" +
                                                                                              Cache.key(kind, job)]
            for job in jobs}


def pooled_dark(rows):
    """The mean CIEDE2000 over the dark pixels of all the pictures of rows (all, dark, PSNR, dark pixels)."""
    counts = rows[:, 3]
    return float(numpy.sum(numpy.nan_to_num(rows[:, 1]) * counts) / numpy.sum(counts))


def label(tool):
    return tool.split("=", 1)[0] if tool.startswith("colorquant") else tool


def print_plain(tools, sets, counts, work, processes, per_picture):
    for size in sets:
        photos = pictures(work, size)
        jobs = [(tool, colors, name, bmp, png) for colors in counts for tool in tools for name, bmp, png in photos]
        scores = score_all("plain", jobs, work, processes)
        names = [name for name, _, _ in photos]
        print()
        print("Plain mapping, %s: mean CIEDE2000 all / dark (L* < 30, over the dark pixels of all the pictures) / PSNR dB" %
              ("768 pixels wide" if size == "768" else "%d x %d" % quality.LARGE_SIZE))
        print("| colors | tool | mean | photographs | night scenes |")
        print("|---|---|---|---|---|")
        for colors in counts:
            for tool in tools:
                rows = numpy.array([scores[(tool, colors, name)] for name in names], dtype=numpy.float64)
                night_rows = rows[[n.endswith("-night") for n in names]]
                day_rows = rows[[not n.endswith("-night") for n in names]]
                fmt = lambda r: "%.3f / %.3f / %.2f" % (numpy.mean(r[:, 0]), pooled_dark(r), numpy.mean(r[:, 2]))
                print("| %d | %s | %s | %s | %s |" % (colors, label(tool), fmt(rows), fmt(day_rows),
                                                      fmt(night_rows)))
        if per_picture:
            for colors in counts:
                print()
                print("%d colors, per picture (%s): CIEDE2000 all / dark / PSNR" % (colors, size))
                print("| picture | " + " | ".join(label(t) for t in tools) + " |")
                print("|---|" + "---|" * len(tools))
                for name in names:
                    print("| %s | %s |" % (name, " | ".join("%.2f / %.2f / %.2f" % tuple(scores[(t, colors, name)][:3])
                                                            for t in tools)))


def print_diffusion(tools, counts, work, processes, per_picture):
    photos = pictures(work, "768")
    tools = tools + ["pngquant default"]
    jobs = [(tool, colors, name, bmp, png) for colors in counts for tool in tools for name, bmp, png in photos]
    scores = score_all("diffusion", jobs, work, processes)
    names = [name for name, _, _ in photos]
    print()
    print("Error diffusion, 768 pixels wide: PSNR / blurred PSNR / butteraugli / CIEDE2000 all / dark, means")
    print("| colors | tool | PSNR | blurred PSNR | butteraugli | CIEDE2000 | dark | worst butteraugli against "
          "pngquant's |")
    print("|---|---|---|---|---|---|---|---|")
    for colors in counts:
        for tool in tools:
            rows = numpy.array([scores[(tool, colors, name)] for name in names], dtype=numpy.float64)
            theirs = numpy.array([scores[("pngquant default", colors, name)][2] for name in names])
            worst = numpy.argmax(rows[:, 2] / theirs)
            print("| %d | %s | %.2f | %.2f | %.3f | %.3f | %.3f | %s %.2f |" % (
                (colors, label(tool)) + tuple(numpy.nanmean(rows, axis=0)) + (names[worst],
                                                                               rows[worst, 2] / theirs[worst])))
    if per_picture:
        for colors in counts:
            print()
            print("%d colors, per picture: butteraugli / blurred PSNR" % colors)
            print("| picture | " + " | ".join(label(t) for t in tools) + " |")
            print("|---|" + "---|" * len(tools))
            for name in names:
                print("| %s | %s |" % (name, " | ".join("%.2f / %.2f" % tuple(scores[(t, colors, name)][2:0:-1])
                                                        for t in tools)))


# The marks: saturated colors, each one square, sides 12 down to 4 pixels in turn, on a grey
# photograph: a few dozen pixels of a color against hundreds of thousands of grey ones.
MARK_COLORS = [(230, 20, 20), (20, 170, 40), (30, 40, 220), (240, 220, 20), (220, 30, 200)]
MARK_SIDES = [12, 10, 8, 6, 4]


def marks_picture(work):
    """The grey photograph with its marks as BMP and PNG, and each mark's (color, side, box)."""
    bmp = os.path.join(work, "marks.bmp")
    photo = Image.open(os.path.join(quality.unpack_photos(work), "Wood.jpg")).convert("L").convert("RGB")
    photo = numpy.array(photo.resize((quality.WIDTH, round(photo.height * quality.WIDTH / photo.width)),
                                     Image.LANCZOS))
    marks = []
    for i, color in enumerate(MARK_COLORS):
        side = MARK_SIDES[i % len(MARK_SIDES)]
        top, left = 60 + 100 * (i // 5), 60 + 140 * (i % 5)
        photo[top:top + side, left:left + side] = color
        marks.append((color, side, (top, left)))
    Image.fromarray(photo).save(bmp)
    Image.fromarray(photo).save(bmp[:-4] + ".png")
    return bmp, marks


def print_marks(tools, work):
    bmp, marks = marks_picture(work)
    print()
    print("Small marks on a grey photograph: the largest CIEDE2000 between a mark's color and its pixels'")
    print("mean (in linear light), of %d marks 12 x 12 down to 4 x 4 pixels, and which is worst" % len(marks))
    print("| tool | colors | plain | diffused |")
    print("|---|---|---|---|")
    for tool in tools + ["pngquant --nofs --speed 1"]:
        for colors in (16, 64):
            cells = []
            for dither in (False, True):
                if not tool.startswith("colorquant") and dither:
                    tool_now = "pngquant default"
                else:
                    tool_now = tool
                with tempfile.TemporaryDirectory() as out:
                    got = pixels_of(make(tool_now, colors, bmp, bmp[:-4] + ".png", out, dither=dither))
                worst = (0.0, "none")
                for color, side, (top, left) in marks:
                    block = _LINEAR[got[top:top + side, left:left + side].reshape(-1, 3)].mean(axis=0)
                    seen = numpy.rint(to_srgb(block))
                    delta = float(ciede2000(lab(numpy.array(color)), lab(seen)))
                    worst = max(worst, (delta, "%s %d" % (color, side)))
                cells.append("%.1f (%s)" % worst)
            print("| %s | %d | %s | %s |" % (label(tool), colors, cells[0], cells[1]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", action="append", default=[],
                        help="LABEL=FOLDER of a build holding quantize (default: colorquant=build); repeatable")
    parser.add_argument("--work", default="bench/pictures", help="folder for the pictures and scores (git-ignored)")
    parser.add_argument("--counts", type=int, nargs="+", default=COUNTS)
    parser.add_argument("--sizes", nargs="+", default=["768", "large"], choices=["768", "large"])
    parser.add_argument("--processes", type=int, default=8)
    parser.add_argument("--ours-only", action="store_true", help="leave the other tools out of the tables")
    parser.add_argument("--per-picture", action="store_true", help="also a table per color count and photograph")
    parser.add_argument("--diffusion", action="store_true")
    parser.add_argument("--marks", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    builds = args.build or ["colorquant=build"]
    tools = ["colorquant %s=%s" % tuple(b.split("=", 1)) if not b.startswith("colorquant") else b for b in builds]
    tools = [t if "=" in t else "colorquant=" + t for t in tools]
    if args.marks:
        print_marks(tools, args.work)
    elif args.diffusion:
        print_diffusion(tools, args.counts, args.work, args.processes, args.per_picture)
    else:
        print_plain(tools + ([] if args.ours_only else EXTERNAL), args.sizes, args.counts, args.work,
                    args.processes, args.per_picture)


if __name__ == "__main__":
    main()
