#!/usr/bin/python3
"""Throughput of the Dask batch (colorquant.batch on a LocalCluster of worker processes on
127.0.0.1) against the command line's own parallel batch (--jobs N for N cores, where the
command line has it; its default batch otherwise), on the same cores: each run of both
in the same process tree pinned with taskset, in pairs (command line, then Dask, alternately
first), the median of the pairs given with their ratio.

    bench/dask_batch.py [--cores 0 --cores 0-7] [--runs 5] [--build build]

The pictures: the twelve photographs of mate-backgrounds' nature folder as they are (1280 x 1024
to 2560 x 1920) and each also 768 wide, 24 JPEG files, quantized to 256 colors, dithered (both
tools' default). The cluster is started once per set of cores, before the runs; its start is
timed apart. Needs the module installed (pip install --no-build-isolation .) and the command
line built.
"""

import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from quality import unpack_photos  # noqa: E402  (the photographs, fetched as the other benchmarks fetch them)


def prepare(work):
    from PIL import Image

    inputs = os.path.join(work, "inputs")
    if os.path.isdir(inputs) and len(os.listdir(inputs)) == 24:
        return inputs
    os.makedirs(inputs, exist_ok=True)
    for path in sorted(glob.glob(os.path.join(unpack_photos(work), "*.jpg"))):
        name = os.path.splitext(os.path.basename(path))[0]
        shutil.copy(path, os.path.join(inputs, name + ".jpg"))
        photo = Image.open(path).convert("RGB")
        photo.resize((768, round(photo.height * 768 / photo.width)), Image.LANCZOS).save(
            os.path.join(inputs, name + "-768.jpg"), quality=92)
    return inputs


def fresh_folder(inputs, parent):
    """The inputs linked into a new folder, where the outputs then land beside them."""
    folder = tempfile.mkdtemp(dir=parent)
    for name in sorted(os.listdir(inputs)):
        os.symlink(os.path.join(inputs, name), os.path.join(folder, name))
    return folder


def jobs_option(quantize):
    """--jobs N, the cores given, where the command line has the option; its default otherwise."""
    text = subprocess.run([quantize, "--help"], capture_output=True, text=True).stdout
    return ["--jobs", str(len(os.sched_getaffinity(0)))] if "--jobs" in text else []


def run_command_line(quantize, folder):
    files = sorted(os.path.join(folder, name) for name in os.listdir(folder))
    start = time.perf_counter()
    subprocess.run([quantize, "-n", "256", *jobs_option(quantize), *files], check=True)
    return time.perf_counter() - start


def run_dask(client, folder):
    from colorquant.batch import quantize_batch

    start = time.perf_counter()
    report = quantize_batch(folder, client, colors=256)
    took = time.perf_counter() - start
    if len(report.done) != 24:
        raise SystemExit(report.summary())
    return took


def same_bytes(first, second):
    names = sorted(name for name in os.listdir(first) if name.endswith("-256.png"))
    return len(names) == 24 and all(open(os.path.join(first, n), "rb").read() == open(os.path.join(second, n), "rb").read()
                                    for n in names)


def measure(cores, runs, quantize, inputs, work):
    """In a process pinned to the cores: the cluster, then the pairs of runs."""
    from distributed import Client, LocalCluster

    count = len(os.sched_getaffinity(0))
    start = time.perf_counter()
    cluster = LocalCluster(n_workers=count, threads_per_worker=1, host="127.0.0.1", dashboard_address=None, processes=True)
    client = Client(cluster)
    client.wait_for_workers(count)
    startup = time.perf_counter() - start
    pairs = []
    checked = False
    for run in range(runs):
        folders = {"cli": fresh_folder(inputs, work), "dask": fresh_folder(inputs, work)}
        order = ["cli", "dask"] if run % 2 == 0 else ["dask", "cli"]
        took = {}
        for tool in order:
            took[tool] = run_command_line(quantize, folders[tool]) if tool == "cli" else run_dask(client, folders[tool])
        if not checked:
            if not same_bytes(folders["cli"], folders["dask"]):
                raise SystemExit("the Dask batch's outputs differ from the command line's")
            checked = True
        for folder in folders.values():
            shutil.rmtree(folder)
        pairs.append(took)
    client.close()
    cluster.close()
    cli = statistics.median(p["cli"] for p in pairs)
    dask = statistics.median(p["dask"] for p in pairs)
    ratio = statistics.median(p["dask"] / p["cli"] for p in pairs)
    jobs = " ".join(jobs_option(quantize)) or "its default"
    print(f"| {cores} | {count} | {jobs} | {cli:.2f} | {dask:.2f} | {ratio:.2f} | {startup:.1f} |", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cores", action="append", help="a taskset list; by default one core and all this process may use")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--work", default=os.path.join(HERE, "pictures", "dask-batch"))
    parser.add_argument("--pinned", help=argparse.SUPPRESS)
    args = parser.parse_args()
    quantize = os.path.abspath(os.path.join(args.build, "cli", "colorquant-quantize"))
    os.makedirs(args.work, exist_ok=True)
    inputs = prepare(args.work)
    if args.pinned:
        measure(args.pinned, args.runs, quantize, inputs, args.work)
        return
    allowed = sorted(os.sched_getaffinity(0))
    core_sets = args.cores or [str(allowed[-1]), f"{allowed[0]}-{allowed[-1]}"]
    print("24 JPEG photographs (12 of 1280 x 1024 to 2560 x 1920, the same 12 at 768 wide), 256 colors, dithered;")
    print(f"median of {args.runs} pairs; seconds of wall time for the whole batch; the cluster's start apart\n")
    print("| cores | workers | command line's jobs | colorquant-quantize s | Dask batch s | Dask / command line | cluster start s |")
    print("|---|---|---|---|---|---|---|")
    for cores in core_sets:
        subprocess.run(["taskset", "-c", cores, sys.executable, os.path.abspath(__file__), "--pinned", cores,
                        "--runs", str(args.runs), "--build", args.build, "--work", args.work], check=True)


if __name__ == "__main__":
    main()
