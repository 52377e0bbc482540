#!/usr/bin/python3
"""colorquant-quantize against pngquant, ImageMagick and Pillow, file for file, in one run.

Tables (Markdown, on standard output), at 16, 64 and 256 colors:
- photographs 768 pixels wide, with and without error diffusion: bytes, butteraugli, blurred
  PSNR (sigma = 1 pixel) and PSNR, means over the photographs;
- icon sheets with alpha (Tango's 32 x 32 icons, a hundred to a sheet): the same figures on the
  pictures composited over black and over white, and how many fully opaque pixels came out
  partly transparent;
- photographs of 4000 x 3000: the same figures;
then the whole-process time on one core for a 4000 x 3000 photograph against pngquant, and what
--quality finds against the smallest count found by trying every count.

Run through bench/run-cli-compare, which installs the tools and builds the program first.
Photographs come from Debian's mate-backgrounds, icons from tango-icon-theme, each unpacked
into a folder that git ignores; nothing here is committed.
"""
import argparse
import glob
import math
import multiprocessing
import os
import re
import subprocess
import sys
import tempfile
import time

import numpy
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quality  # noqa: E402  the photographs, PSNR, blur and butteraugli of the other tables

COUNTS = [16, 64, 256]
ICON_SHEETS = ["actions", "apps", "devices", "mimetypes", "status"]
SHEET_SIDE = 10  # icons a side
QUALITY_TARGETS = [30.0, 35.0, 40.0]
QUALITY_PHOTOS = ["Aqua", "Dune", "Garden", "LadyBird", "Storm", "Wood"]


def run(command, **kwargs):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)


# ---- pictures

def photos_768(work):
    nature = quality.unpack_photos(work)
    paths = []
    for name in quality.PHOTOS:
        path = os.path.join(work, f"{name}-{quality.WIDTH}.png")
        if not os.path.exists(path):
            photo = Image.open(os.path.join(nature, name + ".jpg")).convert("RGB")
            height = round(photo.height * quality.WIDTH / photo.width)
            photo.resize((quality.WIDTH, height), Image.LANCZOS).save(path)
        paths.append(path)
    return paths


def icon_sheets(work, side=32):
    """Sheets of Tango's side x side icons on a transparent ground, one per kind of icon."""
    folder = os.path.join(work, "tango")
    icons = os.path.join(folder, f"usr/share/icons/Tango/{side}x{side}")
    if not os.path.isdir(icons):
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["apt-get", "download", "tango-icon-theme"], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        run(["dpkg", "-x", glob.glob(os.path.join(folder, "tango-icon-theme_*.deb"))[0], folder])
    sheets = []
    for kind in ICON_SHEETS:
        path = os.path.join(work, f"tango-{kind}.png" if side == 32 else f"tango{side}-{kind}.png")
        if not os.path.exists(path):
            files = sorted(f for f in glob.glob(os.path.join(icons, kind, "*.png")) if not os.path.islink(f))
            cell = side + 4
            sheet = Image.new("RGBA", (SHEET_SIDE * cell, SHEET_SIDE * cell), (0, 0, 0, 0))
            for i, file in enumerate(files[:SHEET_SIDE * SHEET_SIDE]):
                icon = Image.open(file).convert("RGBA")
                sheet.paste(icon, (i % SHEET_SIDE * cell + 2, i // SHEET_SIDE * cell + 2))
            sheet.save(path)
        sheets.append(path)
    return sheets


# ---- the quantizers: each a label and the command that turns (input PNG, colors) into an output PNG

def command(binary, label, source, colors, out):
    if label.startswith("colorquant before"):
        binary = BASELINE[0]
    if label.startswith("colorquant"):
        return [binary, "--force", "--colors", str(colors), "--no-dither" if "no-dither" in label else "--dither",
                "--output", out, source]
    if label.startswith("pngquant"):
        return ["pngquant", "--force", "--output", out] + (["--nofs"] if "nofs" in label else []) + [str(colors), source]
    if label.startswith("ImageMagick"):
        # Its own default dithering (Riemersma's) unless +dither.
        dither = ["+dither"] if "+dither" in label else []
        return [quality.IMAGEMAGICK, source] + dither + ["-colors", str(colors), out]
    # Pillow's median cut takes no alpha; its fast octree does.
    return [sys.executable, "-c",
            "import sys; from PIL import Image; p = Image.open(sys.argv[1]); "
            "m = Image.Quantize.FASTOCTREE if p.mode == 'RGBA' else Image.Quantize.MEDIANCUT; "
            "p.quantize(int(sys.argv[2]), method=m).save(sys.argv[3])", source, str(colors), out]


# The build to compare this one with ("colorquant before"), when --baseline names one.
BASELINE = []


def methods(dither):
    before = ["colorquant before" + ("" if dither else " --no-dither")] if BASELINE else []
    if dither:
        return ["colorquant", "pngquant"] + before + ["ImageMagick"]
    return ["colorquant --no-dither", "pngquant --nofs"] + before + ["ImageMagick +dither", "Pillow quantize"]


# ---- scores

def rgba_of(path):
    # Single precision: a 4000 x 3000 picture and its blurred copies stay near a gigabyte a job.
    return numpy.asarray(Image.open(path).convert("RGBA"), dtype=numpy.float32)


def over(rgba, ground):
    alpha = rgba[:, :, 3:4] / 255.0
    return rgba[:, :, :3] * alpha + ground * (1.0 - alpha)


def saved(pixels, path):
    Image.fromarray(numpy.clip(numpy.rint(pixels), 0, 255).astype(numpy.uint8)).save(path)
    return path


def scores(job):
    """bytes, then (butteraugli, blurred PSNR, PSNR) over each ground (one for opaque pictures),
    and the opaque pixels made see-through."""
    binary, label, source, colors, out, with_alpha, with_butteraugli = job
    run(command(binary, label, source, colors, out))
    reference, result = rgba_of(source), rgba_of(out)
    grounds = [0.0, 255.0] if with_alpha else [255.0]
    figures = []
    for ground in grounds:
        want, got = over(reference, ground), over(result, ground)
        butter = float("nan")
        if with_butteraugli:
            butter = quality.butteraugli(saved(want, out + ".want.png"), saved(got, out + ".got.png"))
        figures.append((butter, quality.psnr(quality.blurred(want), quality.blurred(got)), quality.psnr(want, got)))
    see_through = int(numpy.sum((reference[:, :, 3] == 255) & (result[:, :, 3] < 255)))
    return label, colors, os.path.getsize(out), figures, see_through


def table(title, rows, with_alpha, with_butteraugli):
    print(f"\n{title}\n", flush=True)
    grounds = ["black", "white"] if with_alpha else [""]
    head = ["colors", "method", "bytes"]
    for ground in grounds:
        suffix = f" ({ground})" if ground else ""
        if with_butteraugli:
            head.append("butteraugli" + suffix)
        head += ["blurred PSNR" + suffix, "PSNR" + suffix]
    if with_alpha:
        head.append("opaque made see-through")
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for (label, colors), results in rows.items():
        cells = [str(colors), label, "%.0f" % numpy.mean([r[0] for r in results])]
        for g in range(len(grounds)):
            if with_butteraugli:
                cells.append("%.3f" % numpy.mean([r[1][g][0] for r in results]))
            cells.append("%.2f" % numpy.mean([r[1][g][1] for r in results]))
            cells.append("%.2f" % numpy.mean([r[1][g][2] for r in results]))
        if with_alpha:
            cells.append(str(sum(r[2] for r in results)))
        print("| " + " | ".join(cells) + " |", flush=True)


def compare(title, pictures, binary, dither, with_alpha, with_butteraugli, pool, out):
    jobs = []
    for colors in COUNTS:
        for label in methods(dither):
            for i, source in enumerate(pictures):
                name = re.sub(r"\W", "_", label)
                jobs.append((binary, label, source, colors, os.path.join(out, f"{name}-{colors}-{i}.png"), with_alpha,
                             with_butteraugli))
    rows = {}
    for label, colors, size, figures, see_through in pool.map(scores, jobs):
        rows.setdefault((label, colors), []).append((size, figures, see_through))
    table(title, rows, with_alpha, with_butteraugli)
    per_picture(title, pictures, rows, dither)


def per_picture(title, pictures, rows, dither):
    """Each picture's bytes against pngquant's (and against the baseline build's)."""
    ours, theirs = methods(dither)[0], methods(dither)[1]
    before = methods(dither)[2] if BASELINE else None
    print(f"\n{title}: bytes picture by picture\n")
    head = ["picture", "colors", ours, theirs, "ours / pngquant's"]
    if before:
        head += [before, "ours / before"]
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    worst = []
    for colors in COUNTS:
        ratios = []
        for i, picture in enumerate(pictures):
            mine, other = rows[(ours, colors)][i][0], rows[(theirs, colors)][i][0]
            ratios.append(mine / other)
            cells = [os.path.basename(picture)[:-4], str(colors), str(mine), str(other), "%.3f" % (mine / other)]
            if before:
                old = rows[(before, colors)][i][0]
                cells += [str(old), "%.3f" % (mine / old)]
            print("| " + " | ".join(cells) + " |")
        mean_ours = numpy.mean([r[0] for r in rows[(ours, colors)]])
        mean_theirs = numpy.mean([r[0] for r in rows[(theirs, colors)]])
        worst.append((colors, mean_ours / mean_theirs, max(ratios), sum(r > 1.02 for r in ratios)))
    print()
    for colors, mean_ratio, largest, over in worst:
        print(f"- {colors} colors: mean bytes {mean_ratio:.3f} of pngquant's, the largest picture's ratio "
              f"{largest:.3f}, {over} of {len(pictures)} more than 2 % larger")


# ---- time on one core

def best_time(command, repeats):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        run(command)
        best = min(best, time.perf_counter() - start)
    return best


def time_large(binary, photo, cpu, repeats, out):
    print(f"\nWhole process on one core (taskset -c {cpu}), {os.path.basename(photo)} (4000 x 3000 PNG): "
          f"best of {repeats}\n")
    print("| colors | method | seconds | bytes | pngquant's time / this |")
    print("|---|---|---|---|---|")
    for colors in COUNTS:
        for dither in (True, False):
            timed = {}
            for label in methods(dither)[:2]:
                result = os.path.join(out, f"time-{colors}-{label.split()[0]}.png")
                seconds = best_time(["taskset", "-c", str(cpu)] + command(binary, label, photo, colors, result), repeats)
                timed[label] = (seconds, os.path.getsize(result))
            pngquant_seconds = [s for label, (s, _) in timed.items() if label.startswith("pngquant")][0]
            for label, (seconds, size) in timed.items():
                print("| %d | %s | %.2f | %d | %.1f |" % (colors, label, seconds, size, pngquant_seconds / seconds))


# ---- --quality against every count

def psnr_of_count(job):
    binary, photo, colors, out = job
    printed = run([binary, "--force", "--verbose", "--colors", str(colors), "--output", out, photo]).stdout
    return photo, colors, float(re.search(r"PSNR ([0-9.inf]+) dB", printed).group(1))


def quality_found(job):
    binary, photo, target, out = job
    start = time.perf_counter()
    # Exit status 1 where even 256 colors fall short of the target.
    printed = subprocess.run([binary, "--force", "--verbose", "--quality", str(target), "--output", out, photo],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    seconds = time.perf_counter() - start
    found = re.search(r": (\d+) colors, PSNR ([0-9.inf]+) dB", printed)
    if not found:
        return photo, target, None, None, seconds
    return photo, target, int(found.group(1)), float(found.group(2)), seconds


def compare_quality(binary, photos, pool, out):
    every = {}
    jobs = [(binary, p, c, os.path.join(out, f"every-{i}-{c}.png")) for i, p in enumerate(photos) for c in range(2, 257)]
    for photo, colors, value in pool.map(psnr_of_count, jobs):
        every.setdefault(photo, {})[colors] = value
    jobs = [(binary, p, t, os.path.join(out, f"quality-{i}-{t}.png")) for i, p in enumerate(photos)
            for t in QUALITY_TARGETS]
    print("\n--quality (error diffusion on) against the smallest count that reaches the target, found by trying "
          "every count from 2 to 256\n")
    print("| photograph | target dB | count found | its PSNR | smallest count | its PSNR | seconds |")
    print("|---|---|---|---|---|---|---|")
    for photo, target, colors, value, seconds in pool.map(quality_found, jobs):
        reaching = [c for c in range(2, 257) if every[photo][c] >= target]
        smallest = min(reaching) if reaching else None
        print("| %s | %.0f | %s | %s | %s | %s | %.2f |" % (
            os.path.basename(photo)[:-4], target, colors if colors else "none (fails)",
            "%.2f" % value if colors else "-", smallest if smallest else "none",
            "%.2f" % every[photo][smallest] if smallest else "-", seconds))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True, help="colorquant-quantize")
    parser.add_argument("--work", required=True, help="the folder for pictures (ignored by git)")
    parser.add_argument("--cpu", type=int, required=True, help="the processor for the timing")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--parts", nargs="+", default=["photos", "icons", "large", "time", "quality"])
    parser.add_argument("--baseline", help="another build's colorquant-quantize, compared as 'colorquant before'")
    args = parser.parse_args()
    if args.baseline:
        BASELINE.append(os.path.abspath(args.baseline))
    os.makedirs(args.work, exist_ok=True)
    with tempfile.TemporaryDirectory() as out, multiprocessing.Pool(max(1, os.cpu_count() - 1)) as pool:
        if "photos" in args.parts:
            photos = photos_768(args.work)
            for dither in (True, False):
                compare("Photographs %d wide (%d), %s" % (quality.WIDTH, len(photos),
                                                          "with error diffusion" if dither else "without"),
                        photos, args.binary, dither, False, True, pool, out)
        if "icons" in args.parts:
            # The 32-pixel sheets are those the writer and the diffusion's edges were tuned on; the
            # 22-pixel ones are held out.
            for side in (32, 22):
                sheets = icon_sheets(args.work, side)
                cell = SHEET_SIDE * (side + 4)
                for dither in (True, False):
                    compare("Icon sheets with alpha, %d-pixel icons (%d, %d x %d), %s" % (
                        side, len(sheets), cell, cell, "with error diffusion" if dither else "without"),
                        sheets, args.binary, dither, True, True, pool, out)
        large = [quality.large_photo(args.work, name)[1] for name in quality.LARGE_PHOTOS]
        if "large" in args.parts:
            # Few at a time: each job holds several copies of a 12-megapixel picture, and butteraugli
            # takes 2 GB and about 15 s for one.
            with multiprocessing.Pool(3) as large_pool:
                for dither in (True, False):
                    compare("Photographs of 4000 x 3000 (%d), %s" % (
                        len(large), "with error diffusion" if dither else "without"), large, args.binary, dither,
                        False, True, large_pool, out)
        if "time" in args.parts:
            time_large(args.binary, large[0], args.cpu, args.repeats, out)
        if "quality" in args.parts:
            compare_quality(args.binary, [p for p in photos_768(args.work)
                                          if os.path.basename(p).split("-")[0] in QUALITY_PHOTOS], pool, out)


if __name__ == "__main__":
    main()
