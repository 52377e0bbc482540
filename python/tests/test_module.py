"""The module against the command line, byte for byte, and its handling of arrays, Pillow images,
files and mistakes."""

import os
import subprocess
import threading
import time

import numpy as np
import pytest
from PIL import Image

import colorquant
from conftest import photo_like


@pytest.mark.parametrize("colors, dither, alpha", [(256, True, False), (16, False, False), (64, True, True), (7, False, True)])
def test_results_equal_the_command_lines_to_the_byte(folder, command_line, colors, dither, alpha):
    source = folder / "picture.png"
    colorquant.write(source, photo_like(90, 130, alpha=alpha))
    theirs = folder / "theirs.png"
    subprocess.run([command_line, "-n", str(colors), "--dither" if dither else "--no-dither", "-o", str(theirs), str(source)],
                   check=True)
    result = colorquant.quantize(colorquant.read(source), colors=colors, dither=dither)
    ours = folder / "ours.png"
    colorquant.write(ours, result)
    assert ours.read_bytes() == theirs.read_bytes()
    assert result.png() == theirs.read_bytes()
    assert len(result.palette) <= colors and result.indices.shape == (90, 130)


def test_views_are_read_where_they_lie_and_give_what_a_packed_copy_gives():
    whole = photo_like(200, 300, alpha=True, seed=3)
    cases = {
        "a window of a larger array": whole[17:150, 40:260],
        "rows in reverse order": whole[::-1],
        "every other row": whole[::2],
        "one row": whole[5:6],
        "one column": whole[:, 9:10],
        "RGB of an RGBA array's first three channels": np.ascontiguousarray(whole[:, :, :3])[30:90, 10:200],
    }
    for what, view in cases.items():
        copy = np.array(view, order="C", copy=True)
        got, expected = colorquant.quantize(view, colors=32), colorquant.quantize(copy, colors=32)
        assert np.array_equal(got.palette, expected.palette), what
        assert np.array_equal(got.indices, expected.indices), what


@pytest.mark.parametrize("pixels, words", [
    (np.zeros((4, 5, 3), np.uint16), "must be uint8"),
    (np.zeros((4, 5, 3), np.float32), "must be uint8"),
    (np.zeros((4, 5), np.uint8), "height x width x 3 (RGB) or 4 (RGBA), not (4, 5)"),
    (np.zeros((4, 5, 2), np.uint8), "not (4, 5, 2)"),
    (np.zeros((0, 5, 3), np.uint8), ""),
    (np.zeros((4, 10, 3), np.uint8)[:, ::2], "numpy.ascontiguousarray"),
    (np.zeros((4, 10, 4), np.uint8)[:, :, ::-1], "numpy.ascontiguousarray"),
    (np.broadcast_to(np.zeros((1, 5, 3), np.uint8), (4, 5, 3)), "overlap"),
    ([[1, 2, 3]], "a NumPy array or a Pillow image, not list"),
])
def test_arrays_the_library_cannot_read_raise_a_clear_error(pixels, words):
    with pytest.raises(colorquant.Error, match=None) as raised:
        colorquant.quantize(pixels)
    assert words in str(raised.value)
    assert isinstance(raised.value, ValueError)


@pytest.mark.parametrize("options, words", [
    ({"colors": 0}, "color count"),
    ({"colors": 257}, "color count"),
    ({"dither_strength": 1.5}, "strength"),
    ({"threads": -1}, "thread"),
])
def test_options_out_of_range_raise_the_librarys_words(options, words):
    with pytest.raises(colorquant.Error) as raised:
        colorquant.quantize(photo_like(8, 8), **options)
    assert words in str(raised.value)


def test_pillow_images_in_and_out(folder):
    rgba = photo_like(40, 60, alpha=True, seed=5)
    from_array = colorquant.quantize(rgba, colors=20)
    from_pillow = colorquant.quantize(Image.fromarray(rgba, "RGBA"), colors=20)
    assert np.array_equal(from_array.indices, from_pillow.indices) and np.array_equal(from_array.palette, from_pillow.palette)

    # A palette image with a transparent index is read as RGBA.
    paletted = Image.fromarray(from_array.indices, "P")
    paletted.putpalette(from_array.palette[:, :3].tobytes())
    paletted.info["transparency"] = 0
    assert colorquant.quantize(paletted, colors=4).palette[:, 3].min() == 0

    # to_pillow: a "P" image whose saved PNG shows the result's colors and alpha.
    image = from_array.to_pillow()
    assert image.mode == "P"
    image.save(folder / "pillow.png")
    shown = np.asarray(Image.open(folder / "pillow.png").convert("RGBA"))
    assert np.array_equal(shown, from_array.palette[from_array.indices])

    closed = Image.fromarray(rgba, "RGBA")
    closed.close()
    with pytest.raises(colorquant.Error, match="closed image"):
        colorquant.quantize(closed)


def test_read_and_write_through_the_library(folder):
    pixels = photo_like(30, 20, alpha=True, seed=7)
    colorquant.write(folder / "true.png", pixels)
    assert np.array_equal(colorquant.read(folder / "true.png"), pixels)
    with pytest.raises(colorquant.Error, match="exists"):
        colorquant.write(folder / "true.png", pixels)
    result = colorquant.quantize(pixels, colors=9)
    colorquant.write(folder / "true.png", result, replace=True)
    assert np.array_equal(colorquant.read(folder / "true.png"), result.palette[result.indices])
    with pytest.raises(colorquant.Error, match="no such file"):
        colorquant.read(folder / "missing.png")
    (folder / "damaged.png").write_bytes(b"\x89PNG\r\n\x1a\n" + b"\0" * 40)
    with pytest.raises(colorquant.Error, match="PNG"):
        colorquant.read(folder / "damaged.png")
    with pytest.raises(colorquant.Error):
        colorquant.write(folder / "no" / "such" / "folder.png", result)
    assert sorted(os.listdir(folder)) == ["damaged.png", "true.png"]


def test_the_gil_is_let_go_while_the_library_works():
    # A thread quantizes a large picture on one core of the library's; meanwhile this thread keeps
    # running. Were the GIL held, this loop would stand still for the whole call.
    pixels = photo_like(1500, 1500, seed=9)
    took = []

    def work():
        start = time.perf_counter()
        colorquant.quantize(pixels, colors=256, threads=1)
        took.append(time.perf_counter() - start)

    worker = threading.Thread(target=work)
    longest_gap, last = 0.0, time.perf_counter()
    worker.start()
    while worker.is_alive():
        now = time.perf_counter()
        longest_gap, last = max(longest_gap, now - last), now
    worker.join()
    assert longest_gap < took[0] / 2, (longest_gap, took[0])


@pytest.mark.parametrize("extension", ["heic", "avif"])
def test_heic_and_avif_are_read_like_every_other_format(folder, extension):
    # heif-enc (libheif-examples), lossless and RGB kept as RGB: the pixels come back as written,
    # but for heif-enc's own rounding of a step on some samples.
    pixels = photo_like(24, 36, alpha=True, seed=11)
    colorquant.write(folder / "source.png", pixels)
    subprocess.run(["heif-enc", "-L", "-p", "chroma=444", "--matrix_coefficients=0", "-o", str(folder / f"picture.{extension}"),
                    str(folder / "source.png")], check=True, stdout=subprocess.DEVNULL)
    read = colorquant.read(folder / f"picture.{extension}")
    assert read.shape == pixels.shape
    assert np.abs(read.astype(int) - pixels).max() <= 1
