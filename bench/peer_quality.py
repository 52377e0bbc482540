#!/usr/bin/python3
"""colorquant-quantize against pngquant and Pillow's libimagequant on 53 photographs, in one run.

For each photograph (bench/peer_photographs.py: 12 of mate-backgrounds, tuned on so far, and 41 of
lomiri-wallpapers and gcompris-qt-data, split by a fixed hash into a tuning two-thirds and a
held-out third), at 16, 64 and 256 colors, 768 pixels wide and (a subset of 8) 4000 x 3000:

  plain mapping: colorquant --no-dither, pngquant --nofs -s1, and the palette Pillow's
                 libimagequant makes with each pixel put in its nearest palette color (Pillow 9.4
                 sets no dithering level, so its own output is always dithered);
  dithered:      colorquant (error diffusion on), pngquant (its default), Pillow libimagequant.

Figures: mean CIEDE2000 over all pixels and over the dark ones (reference L* below 30; where at
least 0.5 % of the pixels are dark), PSNR and bytes of every result; butteraugli and blurred PSNR
(both pictures blurred by a Gaussian of sigma 1 pixel) of the dithered ones. Prints, in Markdown:
means by group, the table per photograph, the worst photograph for each peer and figure, and what
holds of the targets.

Peers' figures do not change from run to run and are kept in WORK/peer-scores-SIZE.json; colorquant's
are measured every time. Run through bench/run-peer-quality.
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
import peer_photographs  # noqa: E402
import quality  # noqa: E402  PSNR, blur, butteraugli
from color_difference import difference_means  # noqa: E402

COUNTS = [16, 64, 256]
PLAIN = ["colorquant --no-dither", "pngquant --nofs -s1", "libimagequant nearest"]
DITHERED = ["colorquant", "pngquant", "Pillow libimagequant"]
OURS = {"plain": PLAIN[0], "dithered": DITHERED[0]}
PEERS = {"plain": PLAIN[1:], "dithered": DITHERED[1:]}
GROUPS = ["mate", "tuning", "held out"]
DARK_SHARE = 0.005
# Figures: name, lower is better, how a gap to a peer is told (ratio or dB).
FIGURES = {"plain": [("dE", True), ("dE dark", True), ("PSNR", False), ("bytes", True)],
           "dithered": [("butteraugli", True), ("blurred PSNR", False), ("dE", True), ("dE dark", True),
                        ("PSNR", False), ("bytes", True)]}


def nearest(pixels, palette):
    """Index of each pixel's nearest palette color (squared RGB distance), in pieces that keep
    the distance table near 256 MB."""
    flat = pixels.reshape(-1, 3).astype(numpy.float32)
    colors = palette.astype(numpy.float32)
    norms = numpy.sum(colors * colors, axis=1)
    indices = numpy.empty(len(flat), dtype=numpy.uint8)
    step = 1 << 18
    for start in range(0, len(flat), step):
        piece = flat[start:start + step]
        indices[start:start + step] = numpy.argmin(norms - 2 * piece @ colors.T, axis=1)
    return indices.reshape(pixels.shape[:2])


def make(binary, method, colors, source, out):
    """Writes method's result for source as the PNG out."""
    if method.startswith("colorquant"):
        flag = "--no-dither" if "no-dither" in method else "--dither"
        quality.run([binary, "--force", "--colors", str(colors), flag, "--output", out, source])
    elif method == "pngquant --nofs -s1":
        quality.run(["pngquant", "--force", "--nofs", "--speed", "1", "--output", out, str(colors), source])
    elif method == "pngquant":
        quality.run(["pngquant", "--force", "--output", out, str(colors), source])
    else:
        picture = Image.open(source).convert("RGB")
        result = picture.quantize(colors, method=Image.Quantize.LIBIMAGEQUANT)
        if method == "libimagequant nearest":
            # the palette's entries up to the last one the picture refers to
            palette = numpy.array(result.getpalette()).reshape(-1, 3)[:max(idx for _, idx in result.getcolors())
                                                                      + 1]
            indices = nearest(numpy.asarray(picture), palette)
            result = Image.fromarray(indices, "P")
            result.putpalette(palette.astype(numpy.uint8).flatten().tolist())
        result.save(out)


def measure(job):
    binary, method, colors, name, source, dithered, work = job
    with tempfile.TemporaryDirectory(dir=work) as folder:
        out = os.path.join(folder, "result.png")
        make(binary, method, colors, source, out)
        reference = numpy.asarray(Image.open(source).convert("RGB"))
        result = numpy.asarray(Image.open(out).convert("RGB"))
        every, dark, dark_count = difference_means(reference, result)
        if dark_count < DARK_SHARE * reference.shape[0] * reference.shape[1]:
            dark = float("nan")
        figures = {"dE": every, "dE dark": dark, "bytes": os.path.getsize(out),
                   "PSNR": quality.psnr(reference.astype(numpy.float32), result.astype(numpy.float32)),
                   "colors": len(numpy.unique(result.reshape(-1, 3), axis=0))}
        if dithered:
            rgb = os.path.join(folder, "rgb.png")
            Image.fromarray(result).save(rgb)
            figures["butteraugli"] = quality.butteraugli(source, rgb)
            figures["blurred PSNR"] = quality.psnr(quality.blurred(reference.astype(numpy.float32)),
                                                   quality.blurred(result.astype(numpy.float32)))
    return figures


def version(command):
    return subprocess.run(command, capture_output=True, text=True).stdout.strip().split("\n")[0]


def score(binary, photos, size, work, processes):
    """{(mode, method, colors, name): figures}"""
    cache_path = os.path.join(work, "peer-scores-%s.json" % size)
    cache = json.load(open(cache_path)) if os.path.exists(cache_path) else {}
    tools = "pngquant %s, Pillow %s" % (version(["pngquant", "--version"]), Image.__version__)
    jobs, keys = [], []
    for mode, methods in (("plain", PLAIN), ("dithered", DITHERED)):
        for method in methods:
            for colors in COUNTS:
                for name, group, package, source in photos:
                    key = (mode, method, colors, name)
                    cache_key = "|".join([tools, size, mode, method, str(colors), name])
                    if method.startswith("colorquant") or cache_key not in cache:
                        jobs.append((binary, method, colors, name, source, mode == "dithered", work))
                        keys.append((key, cache_key))
    scores = {}
    # The largest jobs first, so that the pool's last minutes are not one photograph's butteraugli.
    order = sorted(range(len(jobs)), key=lambda i: (not jobs[i][5], -jobs[i][2]))
    with multiprocessing.Pool(processes) as pool:
        for done, figures in enumerate(pool.imap(measure, [jobs[i] for i in order])):
            key, cache_key = keys[order[done]]
            scores[key] = figures
            if not key[1].startswith("colorquant"):
                cache[cache_key] = figures
                if done % 20 == 0:
                    json.dump(cache, open(cache_path, "w"))
            print("\r%s: %d of %d" % (size, done + 1, len(jobs)), end="", file=sys.stderr, flush=True)
    print(file=sys.stderr)
    json.dump(cache, open(cache_path, "w"))
    for mode, methods in (("plain", PLAIN), ("dithered", DITHERED)):
        for method in methods:
            for colors in COUNTS:
                for name, group, package, source in photos:
                    key = (mode, method, colors, name)
                    if key not in scores:
                        scores[key] = cache["|".join([tools, size, mode, method, str(colors), name])]
    return scores


def cell(figure, value):
    if value is None or (isinstance(value, float) and math.isnan(value)):
        return "-"
    if figure == "bytes":
        return "%.0f" % value
    if "PSNR" in figure:
        return "%.2f" % value
    return "%.3f" % value


def mean(values):
    values = [v for v in values if not (isinstance(v, float) and math.isnan(v))]
    return float(numpy.mean(values)) if values else float("nan")


def gap(figure, lower, ours, theirs):
    """How far ours is behind theirs: percent for ratios, dB for PSNR (positive: behind)."""
    if "PSNR" in figure:
        return theirs - ours
    return (ours / theirs - 1) * 100 if lower else (theirs / ours - 1) * 100


def print_means(scores, photos, size):
    print("\n**%s: means by group** (dE: mean CIEDE2000; dE dark: over the pixels of L* < 30, on the "
          "photographs where at least 0.5 %% of the pixels are dark)\n" % size)
    for mode in ("plain", "dithered"):
        figures = [f for f, _ in FIGURES[mode]]
        print("| %s | colors | group | method | %s |" % (mode, " | ".join(figures)))
        print("|---|---|---|---|" + "---|" * len(figures))
        for colors in COUNTS:
            for group in GROUPS:
                names = [n for n, g, _, _ in photos if g == group]
                if not names:
                    continue
                for method in (PLAIN if mode == "plain" else DITHERED):
                    cells = [cell(f, mean([scores[(mode, method, colors, n)][f] for n in names])) for f in figures]
                    print("| | %d | %s (%d) | %s | %s |" % (colors, group, len(names), method, " | ".join(cells)))
        print()


def print_per_photo(scores, photos, size):
    for mode in ("plain", "dithered"):
        methods = PLAIN if mode == "plain" else DITHERED
        shown = [f for f, _ in FIGURES[mode] if f != "bytes"] + ["bytes"]
        for colors in COUNTS:
            print("\n**%s, %s, %d colors, per photograph**: %s, each cell %s\n" % (
                size, mode, colors, " / ".join(methods), " / ".join(shown)))
            print("| photograph | group | " + " | ".join(shown) + " |")
            print("|---|---|" + "---|" * len(shown))
            for name, group, package, source in sorted(photos, key=lambda p: (GROUPS.index(p[1]), p[0])):
                cells = [" / ".join(cell(f, scores[(mode, m, colors, name)][f]) for m in methods) for f in shown]
                print("| %s | %s | %s |" % (name, group, " | ".join(cells)))


def worst(scores, photos, mode, peer, colors, figure, lower):
    """(gap, name, ours, theirs) of the photograph where colorquant is furthest behind peer."""
    found = None
    for name, group, package, source in photos:
        ours = scores[(mode, OURS[mode], colors, name)][figure]
        theirs = scores[(mode, peer, colors, name)][figure]
        if any(isinstance(v, float) and math.isnan(v) for v in (ours, theirs)):
            continue
        g = gap(figure, lower, ours, theirs)
        if found is None or g > found[0]:
            found = (g, name, ours, theirs)
    return found


def print_worst(scores, photos, size):
    print("\n**%s: the worst photograph for each peer and figure** (gap: %% behind, or dB behind for PSNR; "
          "negative: colorquant ahead even there)\n" % size)
    print("| mode | peer | figure | 16 colors | 64 colors | 256 colors |")
    print("|---|---|---|---|---|---|")
    for mode in ("plain", "dithered"):
        for peer in PEERS[mode]:
            for figure, lower in FIGURES[mode]:
                cells = []
                for colors in COUNTS:
                    w = worst(scores, photos, mode, peer, colors, figure, lower)
                    unit = " dB" if "PSNR" in figure else " %"
                    cells.append("%s %+.2f%s (%s against %s)" % (w[1], w[0], unit, cell(figure, w[2]),
                                                                 cell(figure, w[3])) if w else "-")
                print("| %s | %s | %s | %s |" % (mode, peer, figure, " | ".join(cells)))


def print_targets(scores, photos, size):
    """Each target of the quality work, by group: holds, or how many photographs miss it and by how much."""
    print("\n**%s: the targets** (misses: photographs that miss, of how many; worst: the largest miss)\n" % size)
    print("| target | colors | " + " | ".join(GROUPS) + " |")
    print("|---|---|" + "---|" * len(GROUPS))

    def per_photo(label, mode, figure, lower, allowed, peers, unit):
        for colors in COUNTS:
            cells = []
            for group in GROUPS:
                names = [n for n, g, _, _ in photos if g == group]
                misses, worst_gap, count = [], None, 0
                for name in names:
                    ours = scores[(mode, OURS[mode], colors, name)][figure]
                    if "PSNR" in figure and mode == "plain":
                        best = max(scores[(mode, p, colors, name)][figure] for p in peers)
                        theirs_all = [best]
                    else:
                        theirs_all = [scores[(mode, p, colors, name)][figure] for p in peers]
                    values = [v for v in theirs_all + [ours] if not (isinstance(v, float) and math.isnan(v))]
                    if len(values) < len(theirs_all) + 1:
                        continue
                    count += 1
                    g = max(gap(figure, lower, ours, t) for t in theirs_all)
                    worst_gap = g if worst_gap is None else max(worst_gap, g)
                    if g > allowed:
                        misses.append(name)
                if not count:
                    cells.append("-")
                elif misses:
                    cells.append("**misses %d of %d**, worst %+.2f%s" % (len(misses), count, worst_gap, unit))
                else:
                    cells.append("holds (%d), worst %+.2f%s" % (count, worst_gap, unit))
            print("| %s | %d | %s |" % (label, colors, " | ".join(cells)))

    def on_mean(label, mode, figure, lower, allowed, peers, unit):
        for colors in COUNTS:
            cells = []
            for group in GROUPS:
                names = [n for n, g, _, _ in photos if g == group]
                if not names:
                    cells.append("-")
                    continue
                ours = mean([scores[(mode, OURS[mode], colors, n)][figure] for n in names])
                g = max(gap(figure, lower, ours, mean([scores[(mode, p, colors, n)][figure] for n in names]))
                        for p in peers)
                cells.append(("holds, %+.2f%s" if g <= allowed else "**misses by %+.2f%s**") % (g, unit))
            print("| %s | %d | %s |" % (label, colors, " | ".join(cells)))

    per_photo("plain dE, every photograph: no peer > 1 % lower", "plain", "dE", True, 1.0, PEERS["plain"], " %")
    per_photo("plain dE dark, every photograph: no peer > 1 % lower", "plain", "dE dark", True, 1.0,
              PEERS["plain"], " %")
    per_photo("dithered butteraugli, every photograph: pngquant not > 5 % lower", "dithered", "butteraugli", True,
              5.0, ["pngquant"], " %")
    on_mean("plain dE, mean below every peer", "plain", "dE", True, 0.0, PEERS["plain"], " %")
    on_mean("plain dE dark, mean below every peer", "plain", "dE dark", True, 0.0, PEERS["plain"], " %")
    on_mean("dithered butteraugli, mean below every peer", "dithered", "butteraugli", True, 0.0,
            PEERS["dithered"], " %")
    on_mean("dithered blurred PSNR, mean above every peer", "dithered", "blurred PSNR", False, 0.0,
            PEERS["dithered"], " dB")
    per_photo("plain PSNR, every photograph: not > 0.05 dB below the best peer", "plain", "PSNR", False, 0.05,
              PEERS["plain"], " dB")
    on_mean("dithered dE, mean within 1 % of pngquant", "dithered", "dE", True, 1.0, ["pngquant"], " %")
    on_mean("dithered PSNR, mean within 0.2 dB of pngquant", "dithered", "PSNR", False, 0.2, ["pngquant"], " dB")
    per_photo("dithered dE, every photograph: within 1 % of pngquant", "dithered", "dE", True, 1.0, ["pngquant"],
              " %")
    per_photo("dithered PSNR, every photograph: within 0.2 dB of pngquant", "dithered", "PSNR", False, 0.2,
              ["pngquant"], " dB")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True, help="colorquant-quantize")
    parser.add_argument("--work", required=True, help="the folder for pictures and peers' scores (ignored by git)")
    parser.add_argument("--sizes", nargs="+", default=["768", "large"], choices=["768", "large"])
    parser.add_argument("--processes", type=int, default=6, help="at most this many measurements at once "
                        "(the 4000 x 3000 ones: at most 3, each takes about 3 GB)")
    parser.add_argument("--scores", help="also write every figure to this JSON file")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    every = {}
    print("Photographs: " + "; ".join("%s: %s" % (group, ", ".join(n for n, g, _, _ in
                                                                     peer_photographs.photographs(args.work, False)
                                                                     if g == group)) for group in GROUPS))
    for size in args.sizes:
        large = size == "large"
        label = "%d x %d" % peer_photographs.LARGE_SIZE if large else "%d wide" % peer_photographs.WIDTH
        photos = peer_photographs.photographs(args.work, large)
        scores = score(args.binary, photos, size, args.work, min(args.processes, 3) if large else args.processes)
        label += " (%d photographs)" % len(photos)
        print_means(scores, photos, label)
        print_targets(scores, photos, label)
        print_worst(scores, photos, label)
        print_per_photo(scores, photos, label)
        every[size] = {"|".join(map(str, k)): v for k, v in scores.items()}
        sys.stdout.flush()
    if args.scores:
        json.dump(every, open(args.scores, "w"), indent=0)


if __name__ == "__main__":
    main()
