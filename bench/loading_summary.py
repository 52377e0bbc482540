#!/usr/bin/env python3
"""Reads the output of bench/loading-figures and prints each figure before and after, side by
side: per CPU set, huge pages on or off, and file kind, the median over the files of each
loader's time, the copy's time and vs_copy."""
import re
import statistics
import sys


def parse(lines):
    figures = {}
    section = None
    for line in lines:
        if line.startswith("=="):
            parts = line.strip()[3:].split(", ")
            section = None
            if len(parts) >= 3 and parts[1].startswith("cpus: "):
                rest = ", ".join(parts[2:])
                section = (parts[1][len("cpus: "):], "no huge pages" if "no-huge-pages" in rest else "huge pages",
                           "32-bit" if "rgb32" in rest else "24-bit", parts[0])
            continue
        if section is None or "median" not in line:
            continue
        loader = line.split("/")[0]
        milliseconds = float(line.split()[1])
        copy = float(re.search(r"copy_ms=([\d.]+)", line).group(1))
        ratio = float(re.search(r"vs_copy=([\d.]+)", line).group(1))
        figures.setdefault(section[:3], {}).setdefault(loader, {}).setdefault(section[3], []).append(
            (milliseconds, copy, ratio))
    return figures


def main():
    figures = parse(open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin)
    for (cpus, pages, kind), loaders in figures.items():
        print(f"cpus {cpus}, {pages}, {kind}")
        for loader, versions in loaders.items():
            cells = []
            for version in ("before", "after"):
                runs = versions.get(version, [])
                if not runs:
                    continue
                median = [statistics.median(run[i] for run in runs) for i in range(3)]
                cells.append(f"{version} {median[0]:.1f} ms (copy {median[1]:.1f} ms, vs_copy {median[2]:.2f})")
            print(f"  {loader:14} " + " | ".join(cells))


if __name__ == "__main__":
    main()
