"""Quantizing many files across a Dask cluster: each file one task, run by a worker with the
colorquant module, its indexed PNG written whole under a temporary name and renamed into place,
so that a file is either done or absent, never partial.

    from distributed import Client
    from colorquant.batch import quantize_batch
    report = quantize_batch("photos/", Client("tcp://scheduler:8786"), colors=64)
    print(report.summary())

or from the shell, on a cluster of its own on this machine (127.0.0.1) unless --scheduler names one:

    python3 -m colorquant.batch photos/ --colors 64 --workers 8

Outputs are named as the command line names them (photo.jpg: photo-64.png, beside it or in
output_dir). An output that exists is taken as done and skipped, so a batch run again does only
what is left; with replace=True it is made again. A file that cannot be read or written fails
alone, with its reason; the others go on. A worker lost mid-file costs only that file's task,
which Dask runs again elsewhere (retries); a cluster that has no worker left for
lost_workers_timeout seconds raises BatchError naming what is not done.
"""

import argparse
from dataclasses import dataclass, field
import os
import sys
import time
import uuid

import numpy

import colorquant

# Temporary files are named .OUTPUT.colorquant-TOKEN.tmp beside their output: what a batch left
# of a worker killed while writing is found by that name and removed at the batch's end.
_TEMPORARY_MARK = ".colorquant-"


class BatchError(RuntimeError):
    """The batch could not go on: the cluster has no workers left, or the inputs are wrong."""


@dataclass
class FileOutcome:
    input: str
    output: str
    # "done", "skipped" (the output existed when the task ran: made by an earlier run, or by this
    # task on a worker lost before it handed its outcome back) or "failed"
    status: str
    reason: str = ""


@dataclass
class BatchReport:
    done: list = field(default_factory=list)
    skipped: list = field(default_factory=list)
    failed: list = field(default_factory=list)

    @property
    def ok(self):
        return not self.failed

    def summary(self):
        lines = [f"{len(self.done)} written, {len(self.skipped)} already done, {len(self.failed)} failed"]
        lines += [f"{outcome.input}: {outcome.reason}" for outcome in self.failed]
        return "\n".join(lines)


def output_name(path, colors, output_dir=None):
    """photo.jpg: photo-64.png, as the command line names it; in output_dir where given."""
    folder, name = os.path.split(path)
    # The last dot past the name's first character, as the command line takes it (".hidden"
    # keeps its whole name).
    stem = os.path.splitext(name)[0]
    return os.path.join(output_dir if output_dir is not None else folder, f"{stem}-{colors}.png")


def plan(inputs, colors=256, output_dir=None):
    """(input, output) pairs: a folder's files (not its subfolders, hidden files or the outputs a
    batch of these colors makes), or the paths of a list, in order."""
    if isinstance(inputs, (str, os.PathLike)):
        folder = os.fspath(inputs)
        if not os.path.isdir(folder):
            raise BatchError(f"{folder}: not a folder")
        tail = f"-{colors}.png"
        names = sorted(name for name in os.listdir(folder)
                       if not name.startswith(".") and not name.endswith(tail) and os.path.isfile(os.path.join(folder, name)))
        paths = [os.path.join(folder, name) for name in names]
    else:
        paths = [os.fspath(path) for path in inputs]
    pairs = [(path, output_name(path, colors, output_dir)) for path in paths]
    outputs = [output for _, output in pairs]
    if len(set(outputs)) != len(outputs):
        raise BatchError("two inputs would be written to the same output")
    return pairs


def _write_whole(path, data):
    folder, name = os.path.split(path)
    temporary = os.path.join(folder, f".{name}{_TEMPORARY_MARK}{uuid.uuid4().hex}.tmp")
    try:
        with open(temporary, "xb") as out:
            out.write(data)
            out.flush()
            os.fsync(out.fileno())
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except FileNotFoundError:
            pass
        raise


def quantize_file(path, output, colors=256, dither=True, dither_strength=1.0, threads=1, replace=False):
    """One file, as a worker does it. Never raises for the file's own faults: they come back as a
    failed outcome, so that Dask does not run a task again that would fail the same way."""
    if not replace and os.path.lexists(output):
        return FileOutcome(path, output, "skipped")
    try:
        result = colorquant.quantize(colorquant.read(path), colors=colors, dither=dither,
                                     dither_strength=dither_strength, threads=threads)
        _write_whole(output, colorquant.encode_png(result))
    except colorquant.Error as error:
        return FileOutcome(path, output, "failed", str(error))
    except OSError as error:
        return FileOutcome(path, output, "failed", f"{output}: {error.strerror or error}")
    return FileOutcome(path, output, "done")


def _remove_leftovers(pairs):
    """The temporary files of writers that were killed before they renamed them."""
    folders = {}
    for _, output in pairs:
        folder, name = os.path.split(output)
        folders.setdefault(folder or ".", set()).add(name)
    for folder, names in folders.items():
        try:
            entries = os.listdir(folder)
        except OSError:
            continue
        for entry in entries:
            if not entry.startswith(".") or _TEMPORARY_MARK not in entry or not entry.endswith(".tmp"):
                continue
            if entry[1:entry.rindex(_TEMPORARY_MARK)] in names:
                try:
                    os.unlink(os.path.join(folder, entry))
                except FileNotFoundError:
                    pass


def quantize_batch(inputs, client, output_dir=None, colors=256, dither=True, dither_strength=1.0, threads=1,
                   replace=False, retries=3, lost_workers_timeout=30.0):
    """Quantizes every input (a folder, or a list of paths every worker can reach) on the cluster
    of `client` (a distributed.Client) and says how each went. `threads` is each file's share of
    its worker: 1 where the workers together use every core, as they should."""
    from distributed import wait
    from distributed.utils import TimeoutError as DaskTimeout

    # The options checked here, in the library's words, before any task is sent.
    colorquant.quantize(numpy.zeros((1, 1, 3), numpy.uint8), colors=colors, dither=dither,
                        dither_strength=dither_strength, threads=threads)
    if output_dir is not None:
        os.makedirs(output_dir, exist_ok=True)
    pairs = plan(inputs, colors, output_dir)
    report = BatchReport()
    futures = {}
    for path, output in pairs:
        future = client.submit(quantize_file, path, output, colors, dither, dither_strength, threads, replace,
                               key=f"colorquant-{uuid.uuid4().hex}", pure=False, retries=retries)
        futures[future] = (path, output)
    pending = set(futures)
    workerless_since = None
    try:
        while pending:
            finished, pending = _wait_some(wait, pending)
            for future in finished:
                path, output = futures[future]
                if future.status == "finished":
                    # An outcome held by a worker that died before handing it over is made
                    # again by Dask; until then the file stays pending.
                    try:
                        outcome = future.result(timeout=5)
                    except (DaskTimeout, TimeoutError):
                        pending.add(future)
                        continue
                elif future.status == "error":
                    # A task Dask gave up on (its worker died retries + 1 times, or a fault of
                    # the cluster's): this file failed, the others go on.
                    error = future.exception(timeout=5)
                    outcome = FileOutcome(path, output, "failed", f"{type(error).__name__}: {error}")
                elif future.status == "cancelled":
                    outcome = FileOutcome(path, output, "failed", "its task was cancelled")
                else:  # lost with its worker: Dask makes it again
                    pending.add(future)
                    continue
                getattr(report, outcome.status).append(outcome)
            if not pending:
                break
            # Asked of the scheduler each time: the client's own picture of the cluster is
            # refreshed only now and then.
            if client.nthreads():
                workerless_since = None
                continue
            workerless_since = workerless_since or time.monotonic()
            if time.monotonic() - workerless_since > lost_workers_timeout:
                client.cancel(list(pending))
                raise BatchError(f"the cluster lost every worker: {len(pending)} of {len(pairs)} files not done "
                                 f"(no worker for {lost_workers_timeout:g} s); the {len(report.done)} written are whole, "
                                 "and a run again does the rest")
    finally:
        _remove_leftovers(pairs)
    return report


def _wait_some(wait, pending):
    """The futures that finish within a second (perhaps none), and those still pending."""
    from distributed.utils import TimeoutError as DaskTimeout

    try:
        done, not_done = wait(pending, timeout=1, return_when="FIRST_COMPLETED")
    except (DaskTimeout, TimeoutError):
        return set(), pending
    return set(done), set(not_done)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m colorquant.batch",
                                     description="Quantizes a folder's pictures, or the files named, across a Dask cluster.")
    parser.add_argument("inputs", nargs="+", help="a folder, or files")
    parser.add_argument("-n", "--colors", type=int, default=256)
    parser.add_argument("--no-dither", action="store_true")
    parser.add_argument("-d", "--output-dir")
    parser.add_argument("-f", "--force", action="store_true", help="make existing outputs again")
    parser.add_argument("--scheduler", help="a running scheduler's address; otherwise a cluster on 127.0.0.1")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1, help="workers of the local cluster")
    args = parser.parse_args(argv)
    from distributed import Client, LocalCluster

    inputs = args.inputs[0] if len(args.inputs) == 1 and os.path.isdir(args.inputs[0]) else args.inputs
    if args.scheduler:
        cluster, client = None, Client(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, host="127.0.0.1",
                               dashboard_address=None, processes=True)
        client = Client(cluster)
    try:
        report = quantize_batch(inputs, client, output_dir=args.output_dir, colors=args.colors,
                                dither=not args.no_dither, replace=args.force)
    except BatchError as error:
        print(f"colorquant.batch: {error}", file=sys.stderr)
        return 1
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    print(report.summary(), file=sys.stderr)
    return 0 if report.ok else 1


if __name__ == "__main__":
    sys.exit(main())
