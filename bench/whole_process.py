#!/usr/bin/python3
"""The whole command line against pngquant, process for process: read, quantize, diffuse, write.

For photographs at 4000 x 3000, 768 pixels wide and 64 x 64 (PNG files made from Debian's
mate-backgrounds, the photographs the palette was not tuned on), on one processor and on two
(taskset), each run timed on the clock from the start of the process to its end:
- decode_only: the process's start and the reading of the PNG through the library, nothing else
  (the least the command line can cost on a file);
- colorquant-quantize of each build given (before, after);
- pngquant at the same settings: the same number of colors, error diffusion on (both tools'
  default), pngquant's default speed.
Each round runs every program once on every photograph in turn, so that a busy spell of the
shared machine touches all of them alike; the figures are medians over photographs and rounds,
and each ratio is the median of the ratios within a round. Peak memory is the largest resident
size of a run (getrusage of the child) over the picture's RGB bytes; bytes are the outputs'
total against pngquant's.

Run through bench/run-whole-process, which builds the programs first.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quality  # noqa: E402  the photographs

SIZES = {"4000x3000": (4000, 3000), "768 wide": (768, None), "64x64": (64, 64)}
ROUNDS = {"4000x3000": 3, "768 wide": 7, "64x64": 21}


def picture(work, name, size):
    width, height = SIZES[size]
    path = os.path.join(work, f"{name}-{size.replace(' ', '')}.png")
    if not os.path.exists(path):
        photo = Image.open(os.path.join(quality.unpack_photos(work), name + ".jpg")).convert("RGB")
        if height is None:
            height = round(photo.height * width / photo.width)
        photo.resize((width, height), Image.LANCZOS).save(path)
    return path


def timed(command):
    """Seconds on the clock of one run."""
    start = time.perf_counter()
    if subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        raise SystemExit("failed: " + " ".join(command))
    return time.perf_counter() - start


def peak_of(command):
    """The peak resident bytes of a run, from GNU time in a run of its own: a child of this
    process would count the memory of the Python it was forked from."""
    done = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, check=True)
    return int(done.stderr.split()[-1]) * 1024


def programs(args, out):
    listed = [("decode alone", lambda source, _: [args.decode_only, source])]
    for label, binary in (("before", args.before), ("after", args.after)):
        if binary:
            listed.append((f"colorquant {label}", lambda source, target, binary=binary:
                           [binary, "-f", "-n", str(args.colors), "-o", target, source]))
    listed.append(("pngquant", lambda source, target:
                   ["pngquant", "--force", "--output", target, str(args.colors), source]))
    return listed


def measure(args, size, cpus, out):
    runs = {}
    photos = [picture(args.work, name, size) for name in args.photos]
    listed = programs(args, out)
    for round_ in range(args.rounds or ROUNDS[size]):
        for photo in photos:
            for label, make in listed:
                target = os.path.join(out, label.replace(" ", "-") + ".png")
                command = ["taskset", "-c", cpus] + make(photo, target)
                peak = peak_of(command) if round_ == 0 else 0
                seconds = timed(command)
                written = os.path.getsize(target) if label != "decode alone" else 0
                runs.setdefault(label, []).append((round_, photo, seconds, peak, written))
    return runs


def summary(size, cores, runs, pixels):
    """pixels: of each photograph."""
    def seconds(label):
        return [r[2] for r in runs[label]]

    def ratio(label, over):
        pairs = zip(runs[label], runs[over])
        return statistics.median(b[2] / a[2] for a, b in pairs)

    rows = []
    for label in runs:
        peak = max(r[3] / (3 * pixels[r[1]]) for r in runs[label])
        megabytes = max(r[3] for r in runs[label]) / 2**20
        line = [size, str(cores), label, "%.1f ms" % (1000 * statistics.median(seconds(label)))]
        if label.startswith("colorquant"):
            written = sum(r[4] for r in runs[label]) / sum(r[4] for r in runs["pngquant"])
            line += ["%.2f" % ratio(label, "pngquant"), "%.2f" % (1 / ratio(label, "decode alone")),
                     "%.3f" % written]
        else:
            line += ["", "", ""]
        line.append("%.1f MiB (%.2f)" % (megabytes, peak))
        rows.append(line)
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--after", required=True, help="colorquant-quantize of this tree")
    parser.add_argument("--before", help="colorquant-quantize of an earlier tree")
    parser.add_argument("--decode-only", required=True)
    parser.add_argument("--work", required=True, help="folder for the pictures (ignored by git)")
    parser.add_argument("--cpus", required=True, help="two processors, A,B: one core is A")
    parser.add_argument("--colors", type=int, default=256)
    parser.add_argument("--rounds", type=int, default=0, help="rounds per size (default: by size)")
    parser.add_argument("--sizes", nargs="+", default=list(SIZES), choices=list(SIZES))
    parser.add_argument("--photos", nargs="+", default=quality.HELD_OUT_PHOTOS)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    one = args.cpus.split(",")[0]
    print(f"{args.colors} colors, dithered; photographs: {', '.join(args.photos)}")
    print()
    print("| picture | cores | program | time | pngquant's time / this | this / decoding alone | bytes / pngquant's | peak (/ RGB bytes) |")
    print("|---|---|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory(dir=args.work) as out:
        for size in args.sizes:
            pixels = {}
            for name in args.photos:
                with Image.open(picture(args.work, name, size)) as opened:
                    pixels[picture(args.work, name, size)] = opened.width * opened.height
            for cores, cpus in ((1, one), (2, args.cpus)):
                for row in summary(size, cores, measure(args, size, cpus, out), pixels):
                    print("| " + " | ".join(row) + " |", flush=True)


if __name__ == "__main__":
    main()
