#!/usr/bin/python3
"""The hostile files of tests/support/hostile_files.cpp at an attacker's sizes, each loaded in a
process of its own on one core: by this program now ("after"), by an older build of it
("before", when given), by Pillow (Image.open(...).load(), with its MAX_IMAGE_PIXELS guard) and
by ImageMagick (convert FILE null:, under Debian's policy.xml limits). For each: the outcome, the
peak resident memory (the child's ru_maxrss) and the processor time it took (user and system,
which a busy machine does not stretch as it does the wall time). Every child runs under an
address-space cap and a time limit, so that an old build cannot take the machine down; hitting
either is reported as such.

Run through bench/run-hostile, which builds both probes and writes the files.
"""
import argparse
import os
import resource
import signal
import subprocess
import sys
import time

PILLOW = """
import sys
from PIL import Image
try:
    im = Image.open(sys.argv[1])
    im.load()
    print("0\\t\\t%dx%d" % im.size)
except Exception as e:
    print("-1\\t%s: %s" % (type(e).__name__, str(e).splitlines()[0][:70] if str(e) else ""))
"""


def run(command, cap_mb, timeout, cpu):
    """The child's (stdout, stderr, exit status) or a word for how it ended, its peak kB and
    seconds; its address space capped."""
    def limit():
        cap = cap_mb << 20
        resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
        os.setsid()
    full = ["taskset", "-c", str(cpu)] + command
    start = time.perf_counter()
    child = subprocess.Popen(full, stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=limit)
    deadline = start + timeout
    status = None
    usage = None
    while True:
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
        if pid != 0:
            break
        if time.perf_counter() > deadline:
            os.killpg(child.pid, signal.SIGKILL)
            pid, status, usage = os.wait4(child.pid, 0)
            return "timeout (%.0f s)" % timeout, usage.ru_maxrss, usage.ru_utime + usage.ru_stime
        time.sleep(0.005)
    seconds = usage.ru_utime + usage.ru_stime
    out = child.stdout.read().decode(errors="replace")
    err = child.stderr.read().decode(errors="replace")
    if os.WIFSIGNALED(status):
        return "killed by signal %d" % os.WTERMSIG(status), usage.ru_maxrss, seconds
    return (out.strip(), err.strip(), os.WEXITSTATUS(status)), usage.ru_maxrss, seconds


def ours(result):
    line = result[0] or result[1]
    fields = line.split("\t")
    if len(fields) < 2 or fields[0] not in ("0", "-1"):
        return line.splitlines()[0][:60] if line else "?"
    return "loads" if fields[0] == "0" else fields[1]


def pillow(result):
    line = result[0] or result[1]
    fields = line.split("\t")
    if fields[0] == "0":
        return "loads"
    return fields[1] if len(fields) > 1 else line.splitlines()[0][:60]


def magick(result):
    out, err, status = result
    first = err.splitlines()[0].replace("convert-im6.q16: ", "").split(" `")[0][:60] if err else ""
    if status == 0:
        return "loads" + (" (warns: %s)" % first if first else "")
    return first or "exit %d" % status


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--after", required=True, help="this build's load_probe")
    parser.add_argument("--before", help="an older build's load_probe")
    parser.add_argument("--files", required=True, help="the folder write_hostile_files --full filled")
    parser.add_argument("--list", required=True, help="write_hostile_files' output")
    parser.add_argument("--cpu", type=int, default=2)
    parser.add_argument("--cap-mb", type=int, default=9000)
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--only", nargs="*")
    parser.add_argument("--tools", nargs="*", default=["before", "after", "Pillow", "ImageMagick"])
    args = parser.parse_args()

    rows = []
    for line in open(args.list):
        name, size, pixels, loader, expected, what = line.rstrip("\n").split("\t")
        if args.only and name not in args.only:
            continue
        path = os.path.join(args.files, name)
        tools = []
        if args.before:
            tools.append(("before", [args.before, loader, path], ours))
        tools.append(("after", [args.after, loader, path], ours))
        tools.append(("Pillow", ["/usr/bin/python3", "-c", PILLOW, path], pillow))
        tools.append(("ImageMagick", ["/usr/bin/convert-im6.q16", path, "null:"], magick))
        cells = []
        tools = [t for t in tools if t[0] in args.tools]
        for tool, command, read in tools:
            result, peak_kb, seconds = run(command, args.cap_mb, args.timeout, args.cpu)
            outcome = result if isinstance(result, str) else read(result)
            cells.append("%s; %.0f MB; %.2f s" % (outcome, peak_kb / 1024, seconds))
            print("%s\t%s\t%s" % (name, tool, cells[-1]), file=sys.stderr, flush=True)
        rows.append((name, what, int(size), int(pixels), loader, cells))

    names = ["before", "after", "Pillow", "ImageMagick"]
    header = ["file", "bytes", "pixels claimed"] + [n for n in names if n in args.tools and (n != "before" or args.before)]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for name, what, size, pixels, loader, cells in rows:
        label = name + (" (loadPalette)" if loader == "palette" else " (loadDithered)" if loader == "dithered" else "")
        print("| %s | %d | %d | %s |" % (label, size, pixels, " | ".join(cells)))


if __name__ == "__main__":
    main()
