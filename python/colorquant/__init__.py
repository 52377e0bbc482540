"""colorquant: palettes of up to 256 colors for pictures, and indexed PNG files of them.

    import colorquant
    result = colorquant.quantize(pixels, colors=64)     # a NumPy array or a Pillow image
    result.palette, result.indices, result.psnr         # (n, 4) and (height, width) uint8 arrays
    result.to_pillow().save("small.png")                # a Pillow "P" image
    colorquant.write("small.png", result)               # the library's own PNG writer

Every failure raises colorquant.Error (a ValueError) with the library's words. The library does
its work without holding the GIL, so threads quantize side by side.
"""

from dataclasses import dataclass
import os

import numpy as np

from . import _colorquant
from ._colorquant import Error

__all__ = ["Error", "Result", "quantize", "read", "write", "encode_png", "to_pillow", "version"]

version = _colorquant.version


@dataclass(frozen=True)
class Result:
    """A quantized picture: palette (n x 4 RGBA, uint8), indices (height x width, uint8), and
    against the input its mean squared error per sample and PSNR in dB (infinity where exact)."""

    palette: np.ndarray
    indices: np.ndarray
    mean_squared_error: float
    psnr: float

    @property
    def width(self):
        return self.indices.shape[1]

    @property
    def height(self):
        return self.indices.shape[0]

    def to_pillow(self):
        return to_pillow(self)

    def png(self):
        """The indexed PNG the library writes, as bytes."""
        return encode_png(self)


def _pixels_of(picture):
    """A NumPy array of height x width x 3 or 4 uint8, from an array or a Pillow image."""
    if isinstance(picture, np.ndarray):
        return picture
    try:
        from PIL import Image
    except ImportError:  # no Pillow: then nothing can be a Pillow image
        Image = None
    if Image is not None and isinstance(picture, Image.Image):
        try:
            picture.load()
        except ValueError as error:  # Pillow's words for a closed image
            raise Error(f"the Pillow image cannot be read: {error}") from None
        if picture.mode not in ("RGB", "RGBA"):
            transparent = picture.mode in ("LA", "PA", "La", "RGBa") or "transparency" in picture.info
            picture = picture.convert("RGBA" if transparent else "RGB")
        return np.asarray(picture)
    raise Error(f"the pixels must be a NumPy array or a Pillow image, not {type(picture).__name__}")


def quantize(pixels, colors=256, dither=True, dither_strength=1.0, threads=0):
    """Chooses a palette of at most `colors` (1 to 256) for the picture and draws every pixel in
    it, by error diffusion of `dither_strength` (0 to 1) where `dither`, otherwise each in its
    nearest color. `pixels`: a NumPy array of height x width x 3 (RGB) or 4 (RGBA) uint8, read
    where it lies (a view of a larger array too, and rows in reverse order, as long as the
    samples of each row are packed), or a Pillow image. `threads`: 0 for every processor, else
    at most that many; the result is the same whatever the number."""
    array = _pixels_of(pixels)
    palette, indices, mse, psnr = _colorquant.quantize(array, int(colors), bool(dither), float(dither_strength),
                                                       int(threads))
    return Result(palette, indices, mse, psnr)


def read(path):
    """The picture of a file (BMP, PNG, JPEG, WebP, GIF, TIFF, HEIC or AVIF) as a NumPy array of
    height x width x 3, or x 4 where the file holds any alpha below 255."""
    return _colorquant.read(os.fsdecode(path))


def write(path, picture, replace=False):
    """Writes a Result as an indexed PNG, or an array of pixels as a true-color PNG, whole or not
    at all. An existing file is replaced only with replace=True."""
    path = os.fsdecode(path)
    if isinstance(picture, Result):
        _colorquant.write_indexed(path, picture.palette, picture.indices, bool(replace))
    else:
        _colorquant.write_true_color(path, _pixels_of(picture), bool(replace))


def encode_png(result):
    """The indexed PNG of a Result, as bytes."""
    return _colorquant.encode_indexed(result.palette, result.indices)


def to_pillow(result):
    """A Pillow "P" image of the result: its palette, and the palette's alpha as its
    transparency where any entry is not opaque; save("x.png") writes it."""
    from PIL import Image

    image = Image.fromarray(np.ascontiguousarray(result.indices), mode="P")
    palette = np.ascontiguousarray(result.palette, dtype=np.uint8)
    image.putpalette(palette[:, :3].tobytes(), rawmode="RGB")
    alpha = palette[:, 3]
    if (alpha != 255).any():
        image.info["transparency"] = alpha.tobytes()
    return image
