"""The Dask batch on a real cluster of worker processes on 127.0.0.1: the command line's bytes,
failures one by one, a second run that skips what is done, workers killed mid-batch."""

import os
import shutil
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest
from PIL import Image

import colorquant
from colorquant.batch import BatchError, quantize_batch
from conftest import photo_like

distributed = pytest.importorskip("distributed")


class Cluster:
    """A scheduler (a LocalCluster of no workers of its own) in this process and workers each a
    process of its own, started without nannies: a LocalCluster's nannies start a killed worker
    again, so that no cluster of theirs would ever lose every worker."""

    def __init__(self, workers):
        self.local = distributed.LocalCluster(n_workers=0, host="127.0.0.1", protocol="tcp", dashboard_address=None,
                                              processes=False)
        self.client = distributed.Client(self.local)
        self.workers = [subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker", self.local.scheduler_address,
                                          "--nthreads", "1", "--no-nanny", "--host", "127.0.0.1", "--no-dashboard"],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                        for _ in range(workers)]
        self.client.wait_for_workers(workers, timeout=60)

    def kill(self, worker):
        worker.send_signal(signal.SIGKILL)
        worker.wait()

    def close(self):
        for worker in self.workers:
            if worker.poll() is None:
                self.kill(worker)
        self.client.close()
        self.local.close()


@pytest.fixture
def cluster():
    made = Cluster(3)
    yield made
    made.close()


@pytest.fixture
def local_cluster():
    """Dask's own LocalCluster: three worker processes under their nannies, on 127.0.0.1."""
    local = distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True, host="127.0.0.1",
                                     dashboard_address=None)
    client = distributed.Client(local)
    yield client
    client.close()
    local.close()


def pictures(folder, count, side):
    """PNG and JPEG pictures, some with alpha."""
    names = []
    for i in range(count):
        pixels = photo_like(side, side + 7 * i, alpha=i % 3 == 1, seed=i)
        if i % 3 == 2:
            name = f"photo{i:02}.jpg"
            Image.fromarray(pixels).save(folder / name, quality=90)
        else:
            name = f"picture{i:02}.png"
            colorquant.write(folder / name, pixels)
        names.append(name)
    return names


def command_line_outputs(command_line, folder, names, colors):
    """What colorquant-quantize writes for the same files, in a copy of the folder."""
    theirs = folder.parent / (folder.name + "-cli")
    theirs.mkdir()
    for name in names:
        shutil.copy(folder / name, theirs / name)
    subprocess.run([command_line, "-n", str(colors), *[str(theirs / name) for name in names]], check=True)
    return theirs


def leftovers(folder):
    return [name for name in os.listdir(folder) if name.startswith(".")]


def test_a_folder_gives_the_command_lines_bytes_failures_apart_and_a_second_run_skips(local_cluster, folder, command_line):
    names = pictures(folder, 7, 60)
    (folder / "damaged.png").write_bytes(b"\x89PNG\r\n\x1a\n" + bytes(30))
    (folder / "notes.txt").write_text("not a picture")
    report = quantize_batch(folder, local_cluster, colors=64)
    assert sorted(outcome.input for outcome in report.failed) == [str(folder / "damaged.png"), str(folder / "notes.txt")]
    assert "PNG" in {outcome.input: outcome.reason for outcome in report.failed}[str(folder / "damaged.png")]
    assert len(report.done) == 7 and not report.skipped

    theirs = command_line_outputs(command_line, folder, names, 64)
    for name in names:
        output = os.path.splitext(name)[0] + "-64.png"
        assert (folder / output).read_bytes() == (theirs / output).read_bytes(), name
    assert not leftovers(folder)

    again = quantize_batch(folder, local_cluster, colors=64)
    assert len(again.skipped) == 7 and not again.done and len(again.failed) == 2

    # Into a folder of its own, from a list of files.
    elsewhere = folder / "out"
    listed = quantize_batch([folder / name for name in names[:3]], local_cluster, output_dir=elsewhere, colors=64)
    assert len(listed.done) == 3
    assert (elsewhere / (os.path.splitext(names[0])[0] + "-64.png")).read_bytes() == \
        (folder / (os.path.splitext(names[0])[0] + "-64.png")).read_bytes()


def run_in_background(*args, **kwargs):
    outcome = {}

    def run():
        try:
            outcome["report"] = quantize_batch(*args, **kwargs)
        except BatchError as error:
            outcome["error"] = error

    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return thread, outcome


def finish(thread):
    thread.join(timeout=180)
    assert not thread.is_alive(), "the batch never returned"


def wait_for_outputs(folder, tail, count):
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        if sum(name.endswith(tail) for name in os.listdir(folder)) >= count:
            return
        time.sleep(0.01)
    pytest.fail("the batch wrote nothing")


def test_a_worker_killed_mid_batch_loses_no_file_and_leaves_no_partial_one(cluster, folder, command_line):
    names = pictures(folder, 12, 500)
    thread, outcome = run_in_background(folder, cluster.client, colors=256)
    wait_for_outputs(folder, "-256.png", 1)
    cluster.kill(cluster.workers[0])
    finish(thread)
    report = outcome["report"]
    # A task whose worker died after it wrote its file runs again and finds the file there.
    assert len(report.done) + len(report.skipped) == 12 and not report.failed, report.summary()
    theirs = command_line_outputs(command_line, folder, names, 256)
    for name in names:
        output = os.path.splitext(name)[0] + "-256.png"
        assert (folder / output).read_bytes() == (theirs / output).read_bytes(), name
    assert not leftovers(folder)


def test_a_cluster_that_loses_every_worker_says_so_and_what_it_wrote_is_whole(cluster, folder, command_line):
    names = pictures(folder, 12, 500)
    thread, outcome = run_in_background(folder, cluster.client, colors=256, lost_workers_timeout=2)
    wait_for_outputs(folder, "-256.png", 1)
    for worker in cluster.workers:
        cluster.kill(worker)
    finish(thread)
    assert "lost every worker" in str(outcome["error"])
    assert "files not done" in str(outcome["error"])
    written = [name for name in os.listdir(folder) if name.endswith("-256.png")]
    assert 1 <= len(written) < 12
    theirs = command_line_outputs(command_line, folder, names, 256)
    for output in written:
        assert (folder / output).read_bytes() == (theirs / output).read_bytes(), output
    assert not leftovers(folder)


def test_a_stale_temporary_file_of_a_killed_writer_is_removed_and_others_are_kept(cluster, folder):
    pictures(folder, 1, 20)
    stale = folder / ".picture00-8.png.colorquant-0123abcd.tmp"
    stale.write_bytes(b"half a PNG")
    foreign = folder / ".picture00-8.png.something-else.tmp"
    foreign.write_bytes(b"not ours")
    report = quantize_batch(folder, cluster.client, colors=8)
    assert len(report.done) == 1
    assert not stale.exists() and foreign.exists()


def test_bad_options_are_refused_before_any_task(cluster, folder):
    pictures(folder, 1, 20)
    with pytest.raises(colorquant.Error, match="color count"):
        quantize_batch(folder, cluster.client, colors=300)
    with pytest.raises(BatchError, match="not a folder"):
        quantize_batch(folder / "missing", cluster.client)
