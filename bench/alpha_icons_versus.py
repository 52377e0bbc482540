#!/usr/bin/python3
"""Icons with alpha, one by one, at 16, 64 and 256 colors: colorquant-quantize (one or more
builds, so that a change is seen beside what it replaced) against pngquant, both dithered (their
defaults) or, with --plain, both without (--no-dither, --nofs).

For each method and count, over the icons composited over black and over white: the PSNR of
their pooled error and the mean butteraugli, and the opaque pixels drawn see-through and transparent
ones drawn visible, summed, and the files' mean bytes. The icons: Tango's 32 x 32 PNGs and Papirus' 64 x 64 SVGs drawn at
256 x 256 (rsvg-convert), every third one held apart and reported on its own, so that a reader
sees whether what holds on the first two thirds holds on the rest too.

  alpha_icons_versus.py --work FOLDER --binary LABEL=PATH [--binary LABEL=PATH ...] [--every N] [--plain]

The packages (tango-icon-theme, papirus-icon-theme) are fetched into FOLDER with apt-get
download and unpacked there; nothing is committed.
"""
import argparse
import glob
import multiprocessing
import os
import subprocess
import sys
import tempfile

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cli_compare  # noqa: E402  reading, compositing and scoring as the other icon tables do
import quality  # noqa: E402

COUNTS = [16, 64, 256]


def unpacked(work, package):
    folder = os.path.join(work, package)
    if not glob.glob(os.path.join(folder, "usr")):
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["apt-get", "download", package], cwd=folder, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        cli_compare.run(["dpkg", "-x", glob.glob(os.path.join(folder, package + "_*.deb"))[0], folder])
    return folder


def icons(work, every):
    tango = unpacked(work, "tango-icon-theme")
    found = sorted(f for f in glob.glob(os.path.join(tango, "usr/share/icons/Tango/32x32/*/*.png"))
                   if not os.path.islink(f))[::every]
    papirus = unpacked(work, "papirus-icon-theme")
    drawn = os.path.join(work, "papirus-256")
    os.makedirs(drawn, exist_ok=True)
    svgs = sorted(f for f in glob.glob(os.path.join(papirus, "usr/share/icons/Papirus/64x64/*/*.svg"))
                  if not os.path.islink(f))[::every * 32]
    for svg in svgs:
        png = os.path.join(drawn, os.path.basename(os.path.dirname(svg)) + "-" + os.path.basename(svg)[:-4] + ".png")
        if not os.path.exists(png):
            cli_compare.run(["rsvg-convert", "-w", "256", "-h", "256", "-o", png, svg])
        found.append(png)
    return found


def quantized(binary, source, colors, out, plain):
    if binary == "pngquant":
        cli_compare.run(["pngquant", "--force", "--output", out] + (["--nofs"] if plain else []) + [str(colors), source])
    else:
        cli_compare.run([binary, "--force", "--colors", str(colors), "--no-dither" if plain else "--dither", "--output",
                         out, source])


def scores(job):
    label, binary, source, colors, out, plain = job
    quantized(binary, source, colors, out, plain)
    reference, result = cli_compare.rgba_of(source), cli_compare.rgba_of(out)
    figures = []
    for ground in (0.0, 255.0):
        want, got = cli_compare.over(reference, ground), cli_compare.over(result, ground)
        butter = quality.butteraugli(cli_compare.saved(want, out + ".want.png"), cli_compare.saved(got, out + ".got.png"))
        figures += [float(numpy.mean((want - got) ** 2)), butter]
    see_through = int(numpy.sum((reference[:, :, 3] == 255) & (result[:, :, 3] < 255)))
    shown = int(numpy.sum((reference[:, :, 3] == 0) & (result[:, :, 3] > 0)))
    size = os.path.getsize(out)
    for path in (out, out + ".want.png", out + ".got.png"):
        os.remove(path)
    return label, colors, source, figures, see_through, shown, size


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--work", required=True)
    parser.add_argument("--binary", action="append", required=True, help="LABEL=PATH of a colorquant-quantize")
    parser.add_argument("--every", type=int, default=4, help="every Nth Tango icon (and 32N-th Papirus one)")
    parser.add_argument("--plain", action="store_true", help="each pixel in its nearest entry, no dithering")
    args = parser.parse_args()
    methods = [tuple(b.split("=", 1)) for b in args.binary] + [("pngquant", "pngquant")]
    pictures = icons(args.work, args.every)
    held = set(pictures[2::3])
    with tempfile.TemporaryDirectory() as out, multiprocessing.Pool(max(1, os.cpu_count() // 2)) as pool:
        jobs = [(label, binary, source, colors, os.path.join(out, f"{k}-{colors}-{i}.png"), args.plain)
                for colors in COUNTS for k, (label, binary) in enumerate(methods) for i, source in enumerate(pictures)]
        results = pool.map(scores, jobs)
    tango = sum(1 for p in pictures if "Tango" in p)
    print(f"{len(pictures)} icons ({tango} Tango 32 x 32, {len(pictures) - tango} Papirus at 256 x 256), "
          f"{len(held)} of them held apart, {'without' if args.plain else 'with'} dithering\n")
    print("| icons | colors | method | PSNR black | PSNR white | butteraugli black | butteraugli white "
          "| opaque made see-through | transparent made visible | bytes (mean) | bytes / pngquant's |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for part, keep in (("first two thirds", lambda s: s not in held), ("held-out third", lambda s: s in held)):
        for colors in COUNTS:
            for label, _ in methods:
                rows = [r for r in results if r[0] == label and r[1] == colors and keep(r[2])]
                peer = [r for r in results if r[0] == "pngquant" and r[1] == colors and keep(r[2])]
                size, peer_size = numpy.mean([r[6] for r in rows]), numpy.mean([r[6] for r in peer])
                means = numpy.mean([r[3] for r in rows], axis=0)
                black, white = (10 * numpy.log10(255.0 ** 2 / max(m, 1e-12)) for m in (means[0], means[2]))
                print(f"| {part} | {colors} | {label} | {black:.2f} | {white:.2f} | {means[1]:.3f} | "
                      f"{means[3]:.3f} | {sum(r[4] for r in rows)} | {sum(r[5] for r in rows)} | {size:.0f} | "
                      f"{size / peer_size:.3f} |", flush=True)


if __name__ == "__main__":
    main()
