"""What the module's tests share: the command line they compare with, and pictures made here."""

import os

import numpy as np
import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


@pytest.fixture(scope="session")
def command_line():
    """colorquant-quantize of this tree's build (COLORQUANT_QUANTIZE names another): the tests that
    compare with it fail, rather than skip, where it is missing."""
    path = os.environ.get("COLORQUANT_QUANTIZE", os.path.join(ROOT, "build", "cli", "colorquant-quantize"))
    if not os.access(path, os.X_OK):
        pytest.fail(f"no colorquant-quantize at {path}: build it first (cmake --build build) or set COLORQUANT_QUANTIZE")
    return path


def photo_like(height, width, alpha=False, seed=0):
    """Smooth gradients with noise on them, so that a palette has work to do, and with alpha an
    opaque part, a transparent part and a ramp between."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    rgb = np.stack([x * 255 // max(width - 1, 1), y * 255 // max(height - 1, 1), (x + y) * 127 // max(width + height - 2, 1)], axis=2)
    rgb = np.clip(rgb + rng.integers(-20, 21, rgb.shape), 0, 255).astype(np.uint8)
    if not alpha:
        return rgb
    a = np.clip((x - width // 3) * 255 // max(width // 3, 1), 0, 255).astype(np.uint8)
    return np.concatenate([rgb, a[:, :, None]], axis=2)


@pytest.fixture
def folder(tmp_path):
    return tmp_path
