"""Color differences as the eye sees them: sRGB pixels to CIE L*a*b* (D65) and CIEDE2000.

Used by quality.py; arrays of shape (..., 3) of 8-bit sRGB values (any numeric type).
"""
import numpy

# sRGB primaries to XYZ under D65 (IEC 61966-2-1), and the D65 white.
_RGB_TO_XYZ = numpy.array([[0.4124564, 0.3575761, 0.1804375],
                           [0.2126729, 0.7151522, 0.0721750],
                           [0.0193339, 0.1191920, 0.9503041]])
_WHITE = numpy.array([0.95047, 1.0, 1.08883])


def _linear_table():
    v = numpy.arange(256) / 255.0
    return numpy.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


_LINEAR = _linear_table()


def lab(pixels):
    """CIE L*a*b* of 8-bit sRGB pixels, as float64 of the same shape."""
    linear = _LINEAR[numpy.asarray(pixels, dtype=numpy.int64)]
    xyz = linear @ _RGB_TO_XYZ.T / _WHITE
    small = xyz <= (6 / 29) ** 3
    f = numpy.where(small, xyz / (3 * (6 / 29) ** 2) + 4 / 29, numpy.cbrt(xyz))
    return numpy.stack([116 * f[..., 1] - 16, 500 * (f[..., 0] - f[..., 1]), 200 * (f[..., 1] - f[..., 2])], axis=-1)


def ciede2000(lab1, lab2):
    """CIEDE2000 (kL = kC = kH = 1) between two arrays of L*a*b* colors."""
    L1, a1, b1 = lab1[..., 0], lab1[..., 1], lab1[..., 2]
    L2, a2, b2 = lab2[..., 0], lab2[..., 1], lab2[..., 2]
    c_mean7 = ((numpy.hypot(a1, b1) + numpy.hypot(a2, b2)) / 2) ** 7
    g = 0.5 * (1 - numpy.sqrt(c_mean7 / (c_mean7 + 25.0 ** 7)))
    a1p, a2p = (1 + g) * a1, (1 + g) * a2
    c1p, c2p = numpy.hypot(a1p, b1), numpy.hypot(a2p, b2)
    h1p = numpy.degrees(numpy.arctan2(b1, a1p)) % 360
    h2p = numpy.degrees(numpy.arctan2(b2, a2p)) % 360
    both = (c1p * c2p) != 0
    dh = h2p - h1p
    dh = numpy.where(dh > 180, dh - 360, numpy.where(dh < -180, dh + 360, dh))
    dh = numpy.where(both, dh, 0)
    dL = L2 - L1
    dC = c2p - c1p
    dH = 2 * numpy.sqrt(c1p * c2p) * numpy.sin(numpy.radians(dh) / 2)
    l_mean = (L1 + L2) / 2
    c_mean = (c1p + c2p) / 2
    h_sum = h1p + h2p
    h_mean = numpy.where(numpy.abs(h1p - h2p) <= 180, h_sum / 2,
                         numpy.where(h_sum < 360, (h_sum + 360) / 2, (h_sum - 360) / 2))
    h_mean = numpy.where(both, h_mean, h_sum)
    t = (1 - 0.17 * numpy.cos(numpy.radians(h_mean - 30)) + 0.24 * numpy.cos(numpy.radians(2 * h_mean))
         + 0.32 * numpy.cos(numpy.radians(3 * h_mean + 6)) - 0.20 * numpy.cos(numpy.radians(4 * h_mean - 63)))
    l_dist = (l_mean - 50) ** 2
    s_l = 1 + 0.015 * l_dist / numpy.sqrt(20 + l_dist)
    s_c = 1 + 0.045 * c_mean
    s_h = 1 + 0.015 * c_mean * t
    c_mean7 = c_mean ** 7
    r_c = 2 * numpy.sqrt(c_mean7 / (c_mean7 + 25.0 ** 7))
    r_t = -numpy.sin(numpy.radians(2 * 30 * numpy.exp(-(((h_mean - 275) / 25) ** 2)))) * r_c
    return numpy.sqrt((dL / s_l) ** 2 + (dC / s_c) ** 2 + (dH / s_h) ** 2 + r_t * (dC / s_c) * (dH / s_h))


def difference_means(reference, result, dark_lightness=30.0):
    """(mean CIEDE2000 over all pixels, over those whose reference L* is below dark_lightness, their number).

    The pixels are compared color pair by color pair: a quantized picture has few of them."""
    ref = numpy.asarray(reference, dtype=numpy.int64).reshape(-1, 3)
    out = numpy.asarray(result, dtype=numpy.int64).reshape(-1, 3)
    keys = (ref[:, 0] << 40) | (ref[:, 1] << 32) | (ref[:, 2] << 24) | (out[:, 0] << 16) | (out[:, 1] << 8) | out[:, 2]
    pairs, counts = numpy.unique(keys, return_counts=True)
    unpack = lambda shift: (pairs >> shift) & 255
    ref_lab = lab(numpy.stack([unpack(40), unpack(32), unpack(24)], axis=-1))
    out_lab = lab(numpy.stack([unpack(16), unpack(8), unpack(0)], axis=-1))
    delta = ciede2000(ref_lab, out_lab)
    dark = ref_lab[:, 0] < dark_lightness
    all_mean = float(numpy.sum(delta * counts) / numpy.sum(counts))
    dark_count = numpy.sum(counts[dark])
    dark_mean = float(numpy.sum(delta[dark] * counts[dark]) / dark_count) if dark_count else float("nan")
    return all_mean, dark_mean, int(dark_count)


if __name__ == "__main__":
    # Sharma, Wu and Dalal's test pairs (2005), a few of them: the formula's usual check.
    pairs = [((50.0, 2.6772, -79.7751), (50.0, 0.0, -82.7485), 2.0425),
             ((50.0, -1.0, 2.0), (50.0, 0.0, 0.0), 2.3669),
             ((50.0, 2.49, -0.001), (50.0, -2.49, 0.0011), 7.2195),
             ((60.2574, -34.0099, 36.2677), (60.4626, -34.1751, 39.4387), 1.2644),
             ((22.7233, 20.0904, -46.6940), (23.0331, 14.9730, -42.5619), 2.0373),
             ((2.0776, 0.0795, -1.1350), (0.9033, -0.0636, -0.5514), 0.9082)]
    for first, second, expected in pairs:
        got = float(ciede2000(numpy.array(first), numpy.array(second)))
        assert abs(got - expected) < 1e-4, (first, second, got, expected)
    print("CIEDE2000 matches the published test pairs")
