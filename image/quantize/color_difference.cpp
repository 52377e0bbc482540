/*
 * Turns 8-bit sRGB colors into L*a*b* by way of linear light and XYZ, measures two such colors by
 * CIEDE2000, and averages that difference over two pictures. Pixels are paired by index, and those
 * past the end of the shorter picture are ignored. Both means pack a pair of colors into one
 * 48-bit key so that the costly formula need not run for every pixel. The full mean first counts
 * the pixels of each distinct pair, while the sampled one walks evenly spaced pixels and keeps
 * recent differences in a small table.
 */
#include "image/quantize/color_difference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace colorquant {

namespace {

// sRGB's transfer function undone, value by value.
struct LinearLight {
    std::array<double, 256> of;
    LinearLight() {
        for (size_t i = 0; i < of.size(); ++i) {
            const double v = static_cast<double>(i) / 255.0;
            of[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
    }
};

double linearLight(uint8_t value) {
    // Built on the first call and shared by all later ones; the language makes this initialization
    // happen once even with several threads.
    static const LinearLight table;
    return table.of[value];
}

// The CIE's lightness function of a ratio to the white.
double labF(double t) {
    constexpr double kEdge = 6.0 / 29.0;
    // The straight line replaces the cube root near zero, where the root grows infinitely steep.
    // The two meet at the edge, both giving 6/29, and black's 4/29 makes L* come out as 116 * 4/29
    // - 16 = 0.
    return t <= kEdge * kEdge * kEdge ? t / (3 * kEdge * kEdge) + 4.0 / 29.0 : std::cbrt(t);
}

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

constexpr double kDarkLightness = 30.0;

}  // namespace

LabColor labOf(Pixel color) {
    const double r = linearLight(color.red);
    const double g = linearLight(color.green);
    const double b = linearLight(color.blue);
    // sRGB primaries to XYZ (IEC 61966-2-1), each over the D65 white's.
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    // No division here, since the white's Y is 1.
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
    const double fy = labF(y);
    return {116 * fy - 16, 500 * (labF(x) - fy), 200 * (fy - labF(z))};
}

double ciede2000(const LabColor& first, const LabColor& second) {
    const auto [l1, a1, b1] = first;
    const auto [l2, a2, b2] = second;
    const double pow25 = std::pow(25.0, 7);
    const double chromaMean = (std::hypot(a1, b1) + std::hypot(a2, b2)) / 2;
    const double chroma7 = std::pow(chromaMean, 7);
    // Stretches a* by nearly half for grayish pairs and hardly at all for vivid ones; at a mean
    // chroma of 25 the factor is about 1.15.
    const double g = 0.5 * (1 - std::sqrt(chroma7 / (chroma7 + pow25)));
    const double a1p = (1 + g) * a1;
    const double a2p = (1 + g) * a2;
    const double c1 = std::hypot(a1p, b1);
    const double c2 = std::hypot(a2p, b2);
    auto hue = [](double b, double a) {
        if (a == 0 && b == 0) return 0.0;
        const double h = degrees(std::atan2(b, a));
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(b1, a1p);
    const double h2 = hue(b2, a2p);
    const bool bothChromatic = c1 * c2 != 0;
    double dh = h2 - h1;
    // Takes the shorter way round the hue circle: from 350 to 10 degrees the plain difference is
    // -340, which becomes 20.
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
    if (!bothChromatic) dh = 0;
    const double dL = l2 - l1;
    const double dC = c2 - c1;
    const double dH = 2 * std::sqrt(c1 * c2) * std::sin(radians(dh) / 2);
    const double lMean = (l1 + l2) / 2;
    const double cMean = (c1 + c2) / 2;
    // A neutral color has hue 0, so when either is neutral the plain sum is already the other's
    // hue and must not be halved. Otherwise the mean lies on the shorter arc: 350 and 10 sum to
    // 360 and give 0, not 180.
    double hMean = h1 + h2;
    if (bothChromatic) {
        if (std::abs(h1 - h2) <= 180) hMean /= 2;
        else hMean = hMean < 360 ? (hMean + 360) / 2 : (hMean - 360) / 2;
    }
    const double t = 1 - 0.17 * std::cos(radians(hMean - 30)) + 0.24 * std::cos(radians(2 * hMean)) +
                     0.32 * std::cos(radians(3 * hMean + 6)) - 0.20 * std::cos(radians(4 * hMean - 63));
    const double lFar = (lMean - 50) * (lMean - 50);
    const double sL = 1 + 0.015 * lFar / std::sqrt(20 + lFar);
    const double sC = 1 + 0.045 * cMean;
    const double sH = 1 + 0.015 * cMean * t;
    const double cMean7 = std::pow(cMean, 7);
    const double rC = 2 * std::sqrt(cMean7 / (cMean7 + pow25));
    const double hueBand = (hMean - 275) / 25;
    // Couples chroma and hue differences around a mean hue of 275 degrees, fading away on both
    // sides. Its size stays below 2 * sin(60°), about 1.73, so the sum under the final root cannot
    // turn negative.
    const double rT = -std::sin(radians(60 * std::exp(-hueBand * hueBand))) * rC;
    const double l = dL / sL;
    const double c = dC / sC;
    const double h = dH / sH;
    return std::sqrt(l * l + c * c + h * h + rT * c * h);
}

DifferenceMeans meanDifference(const std::vector<Pixel>& reference, const std::vector<Pixel>& result) {
    // A quantized picture holds few pairs of colors: each is measured once.
    auto key = [](Pixel a, Pixel b) {
        // The reference color fills the upper 24 bits and the result's the lower 24, so shifts of
        // 24 and 0 reach them below.
        return uint64_t{a.red} << 40 | uint64_t{a.green} << 32 | uint64_t{a.blue} << 24 | uint64_t{b.red} << 16 |
               uint64_t{b.green} << 8 | b.blue;
    };
    std::unordered_map<uint64_t, size_t> pairs;
    const size_t count = std::min(reference.size(), result.size());
    for (size_t i = 0; i < count; ++i) ++pairs[key(reference[i], result[i])];
    DifferenceMeans means;
    double all = 0;
    double dark = 0;
    for (const auto& entry : pairs) {
        const uint64_t pair = entry.first;
        const size_t pixels = entry.second;
        auto color = [&](uint32_t shift) {
            return Pixel(static_cast<uint8_t>(pair >> shift), static_cast<uint8_t>(pair >> (shift + 8)),
                         static_cast<uint8_t>(pair >> (shift + 16)));
        };
        const LabColor wanted = labOf(color(24));
        const double difference = ciede2000(wanted, labOf(color(0)));
        // Weighted by its pixels, so that the mean runs over pixels and not over distinct pairs.
        all += difference * static_cast<double>(pixels);
        // The reference alone decides what is dark, so a dark pixel that the result brightened
        // still counts.
        if (wanted[0] < kDarkLightness) {
            dark += difference * static_cast<double>(pixels);
            means.darkPixels += pixels;
        }
    }
    if (count != 0) means.all = all / static_cast<double>(count);
    if (means.darkPixels != 0) means.dark = dark / static_cast<double>(means.darkPixels);
    return means;
}

double sampledMeanDifference(const std::vector<Pixel>& reference, const std::vector<Pixel>& result, size_t samples) {
    const size_t count = std::min(reference.size(), result.size());
    if (count == 0 || samples == 0) return 0;
    const size_t taken = std::min(count, samples);
    // Neighbouring samples often hold the same pair of colors: the last difference of each of a
    // few thousand slots is kept.
    constexpr size_t kSlots = 4096;
    struct Slot {
        // Keys use only 48 bits, so an unfilled slot matches no pair.
        uint64_t pair = UINT64_MAX;
        double difference = 0;
    };
    std::vector<Slot> slots(kSlots);
    double sum = 0;
    for (size_t k = 0; k < taken; ++k) {
        // Both below 2^32 for any picture a loader gives (at most 2^28 pixels), so the product fits.
        const size_t i = static_cast<size_t>(uint64_t{k} * count / taken);
        const Pixel a = reference[i];
        const Pixel b = result[i];
        const uint64_t pair = uint64_t{a.red} << 40 | uint64_t{a.green} << 32 | uint64_t{a.blue} << 24 |
                              uint64_t{b.red} << 16 | uint64_t{b.green} << 8 | b.blue;
        // The shifts fold the higher channels into the slot number, which would otherwise depend
        // only on the result's blue and half of its green. Pairs sharing a slot evict each other,
        // which costs time but not accuracy, as the whole key is compared.
        Slot& slot = slots[(pair ^ (pair >> 23) ^ (pair >> 41)) % kSlots];
        if (slot.pair != pair) slot = Slot{pair, ciede2000(labOf(a), labOf(b))};
        sum += slot.difference;
    }
    return sum / static_cast<double>(taken);
}

}  // namespace colorquant
