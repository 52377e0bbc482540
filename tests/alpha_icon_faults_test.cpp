// Small icons with alpha, each made to show one way the quantizer once went wrong on icons: a
// flat translucent area dotted by error carried into it, entries left unused though the icon
// has more colors than the budget, an icon of few enough colors changed by diffusion, and
// 16-bit alphas opaque to every other reader read as 254, and drawn see-through.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "image/formats/sample_depth.h"
#include "support/quantize_asked.h"

using namespace colorquant;

namespace {

using Color = std::array<uint8_t, 4>;

struct Icon {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Color> pixels;  // top row first

    ImageRows rows() const {
        return ImageRows::rgba(pixels.front().data(), width, height);
    }
    size_t colorCount() const {
        std::set<Color> colors;
        for (const Color& c : pixels) colors.insert(c[3] == 0 ? Color{0, 0, 0, 0} : c);
        return colors.size();
    }
};
static_assert(sizeof(Color) == 4);

uint32_t mixed(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    return x ^ (x >> 16);
}

uint8_t byteOf(double value) { return static_cast<uint8_t>(std::clamp(std::lround(value), 0l, 255l)); }

// What a pixel of the result shows, the transparent ones all alike.
Color drawn(const Result& result, size_t i) {
    const Rgba& e = result.palette[result.indices[i]];
    return e.a == 0 ? Color{0, 0, 0, 0} : Color{e.r, e.g, e.b, e.a};
}

constexpr Color kPanel = {38, 9, 20, 46};

// A dark translucent panel on nothing, an opaque yellow sun on it (its edge covered in part,
// 16 samples a pixel), and round the sun a glow fading into the panel: the glow's and the
// edge's errors reach the flat panel, whose own color the palette holds.
Icon sunOnPanel() {
    Icon icon{64, 64, {}};
    const double radius = 15, center = 25.6;
    for (int32_t y = 0; y < icon.height; ++y) {
        for (int32_t x = 0; x < icon.width; ++x) {
            if (x < 4 || x >= 60 || y < 4 || y >= 60) {
                icon.pixels.push_back(Color{0, 0, 0, 0});
                continue;
            }
            int covered = 0;
            for (int s = 0; s < 16; ++s) {
                const double dx = x + (s % 4 + 0.5) / 4 - center, dy = y + (s / 4 + 0.5) / 4 - center;
                covered += dx * dx + dy * dy <= radius * radius ? 1 : 0;
            }
            const double d = std::hypot(x - center, y - center);
            const double glow = d > radius && d < radius * 1.8 ? (radius * 1.8 - d) / (radius * 0.8) * 0.5 : 0;
            const double sun = covered > 0 ? covered / 16.0 : glow;
            const double under = kPanel[3] / 255.0, alpha = sun + under * (1 - sun);
            const double yellow[3] = {std::min(255.0, 235 - d * 0.2), std::max(0.0, 200 - d * 0.5), 20};
            Color c;
            for (size_t k = 0; k < 3; ++k) c[k] = byteOf((yellow[k] * sun + kPanel[k] * under * (1 - sun)) / alpha);
            c[3] = byteOf(alpha * 255);
            icon.pixels.push_back(c);
        }
    }
    return icon;
}

// A flag: an opaque cloth shaded across, edged with a band of the same colors at alpha 247 to
// 254 and a soft rim, where an opaque pixel's nearest entry by what it shows is often a partly
// transparent one.
Icon flagWithNearlyOpaqueEdge() {
    Icon icon{48, 48, {}};
    for (int32_t y = 0; y < icon.height; ++y) {
        for (int32_t x = 0; x < icon.width; ++x) {
            const int32_t edge = std::min({x - 6, 41 - x, y - 8, 39 - y});
            const auto shade = static_cast<uint8_t>(120 + 2 * x + (y / 6) % 2 * 40);
            const Color cloth{shade, static_cast<uint8_t>(30 + y), static_cast<uint8_t>(200 - 3 * x), 255};
            Color c = cloth;
            if (edge < 0) c = Color{0, 0, 0, 0};
            else if (edge == 0) c[3] = static_cast<uint8_t>(90 + (x * 7 + y * 3) % 120);
            else if (edge < 4) c[3] = static_cast<uint8_t>(247 + (x + y) % 8);
            icon.pixels.push_back(c);
        }
    }
    return icon;
}

constexpr Color kWall = {130, 110, 120, 255};

// A flat opaque wall beside a gradient of many colors, a light band along its top: error
// carried in from the gradient's edge, within what the entries near the wall's could mix, must
// not dot the wall with them.
Icon wallBesideGradient() {
    Icon icon{64, 64, {}};
    for (int32_t y = 0; y < icon.height; ++y) {
        for (int32_t x = 0; x < icon.width; ++x) {
            Color c{0, 0, 0, 0};
            if (x >= 2 && x < 62 && y >= 2 && y < 62) {
                c = x < 30 ? Color{static_cast<uint8_t>(8 * x), static_cast<uint8_t>(4 * y), static_cast<uint8_t>(255 - 6 * x), 255}
                    : y < 5 ? Color{236, 170, 110, 255}
                            : kWall;
            }
            icon.pixels.push_back(c);
        }
    }
    return icon;
}

// 3,592 colors whose partly transparent ones crowd into a few cells of what they show, beside a
// strip of eight opaque reds: entries enough for every count, once the crowded colors are told
// apart.
Icon crowdedColors() {
    Icon icon{64, 64, {}};
    for (int32_t y = 0; y < icon.height; ++y) {
        for (int32_t x = 0; x < icon.width; ++x) {
            icon.pixels.push_back(x < 8 ? Color{static_cast<uint8_t>(200 + y % 8), 40, 40, 255}
                                        : Color{static_cast<uint8_t>(100 + x % 8), static_cast<uint8_t>(100 + y % 8),
                                                static_cast<uint8_t>(60 + x / 8 % 8), static_cast<uint8_t>(120 + y / 8 % 8)});
        }
    }
    return icon;
}

// Noise of every kind, far more colors than entries: the partly transparent ones are split into
// as many groups as they have entries, and a group that loses all its colors as the groups
// settle must still be spent.
Icon noiseOfEveryKind() {
    Icon icon{26, 26, {}};
    for (uint32_t i = 0; i < 26 * 26; ++i) {
        const uint32_t r = mixed(i * 12);
        icon.pixels.push_back(Color{static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r >> 16),
                                    static_cast<uint8_t>(r >> 24)});
    }
    return icon;
}

// 200 colors of every kind, faint ones (alpha 1 to 12, nearly alike in what they show) among
// them, at random over the icon.
Icon fewColorsOfEveryKind() {
    std::vector<Color> colors;
    for (uint32_t i = 0; i < 200; ++i) {
        const uint32_t r = mixed(i * 77 + 1);
        const uint32_t kind = i % 4;
        const auto alpha = static_cast<uint8_t>(kind == 0 ? 255 : kind == 1 ? 1 + r % 12 : kind == 2 ? 100 + r % 100 : 240 + r % 15);
        colors.push_back(Color{static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r >> 16), static_cast<uint8_t>(r >> 24), alpha});
    }
    Icon icon{40, 40, {}};
    for (uint32_t i = 0; i < 1600; ++i) icon.pixels.push_back(colors[i < 200 ? i : mixed(i) % 200]);
    return icon;
}

enum class Promise {
    opaqueKept,     // every opaque pixel drawn in an opaque entry
    flatAreaKept,   // every pixel of the panel's color drawn in it
    wallKept,       // every pixel of the wall drawn in one entry
    wholeBudget,    // as many entries as colors asked for
    exact,          // every pixel as it was
};

struct FaultCase {
    const char* name;
    Icon (*icon)();
    std::vector<int> colors;
    Promise promise;
};

const FaultCase kFaultCases[] = {
    {"opaquePixelsStayOpaqueBesideNearlyOpaqueOnes", flagWithNearlyOpaqueEdge, {16, 64, 256}, Promise::opaqueKept},
    {"flatTranslucentPanelTakesNoError", sunOnPanel, {256}, Promise::flatAreaKept},
    {"flatOpaqueWallTakesNoError", wallBesideGradient, {16, 64}, Promise::wallKept},
    {"crowdedColorsUseTheWholeBudget", crowdedColors, {16, 64, 256}, Promise::wholeBudget},
    {"noiseUsesTheWholeBudget", noiseOfEveryKind, {256}, Promise::wholeBudget},
    {"fewColorsComeBackExactly", fewColorsOfEveryKind, {200, 256}, Promise::exact},
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class AlphaIconFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(AlphaIconFaults, HoldOnTheIconThatShowedThem) {
    const FaultCase& c = GetParam();
    const Icon icon = c.icon();
    for (const int colors : c.colors) {
        for (const bool dither : {false, true}) {
            SCOPED_TRACE(std::to_string(colors) + (dither ? " colors, dithered" : " colors"));
            Result result;
            ASSERT_EQ(quantizeAsked(icon.rows(), colors, dither, 1.0f, result), Error::none);
            switch (c.promise) {
                case Promise::opaqueKept: {
                    size_t seeThrough = 0;
                    for (size_t i = 0; i < icon.pixels.size(); ++i) {
                        if (icon.pixels[i][3] == 255 && drawn(result, i)[3] != 255) ++seeThrough;
                    }
                    EXPECT_EQ(seeThrough, 0u);
                    break;
                }
                case Promise::flatAreaKept: {
                    ASSERT_NE(std::find(result.palette.begin(), result.palette.end(),
                                        Rgba{kPanel[0], kPanel[1], kPanel[2], kPanel[3]}),
                              result.palette.end());
                    size_t moved = 0;
                    for (size_t i = 0; i < icon.pixels.size(); ++i) {
                        if (icon.pixels[i] == kPanel && drawn(result, i) != kPanel) ++moved;
                    }
                    EXPECT_EQ(moved, 0u);
                    break;
                }
                case Promise::wallKept: {
                    std::set<uint8_t> entries;
                    for (size_t i = 0; i < icon.pixels.size(); ++i) {
                        if (icon.pixels[i] == kWall) entries.insert(result.indices[i]);
                    }
                    EXPECT_EQ(entries.size(), 1u);
                    break;
                }
                case Promise::wholeBudget:
                    ASSERT_GT(icon.colorCount(), static_cast<size_t>(colors));
                    EXPECT_EQ(result.palette.size(), static_cast<size_t>(colors));
                    // Each entry some pixel's nearest; diffusion may pass one by.
                    if (!dither) {
                        EXPECT_EQ(std::set<uint8_t>(result.indices.begin(), result.indices.end()).size(),
                                  static_cast<size_t>(colors));
                    }
                    break;
                case Promise::exact: {
                    ASSERT_LE(icon.colorCount(), static_cast<size_t>(colors));
                    size_t changed = 0;
                    for (size_t i = 0; i < icon.pixels.size(); ++i) {
                        const Color wanted = icon.pixels[i][3] == 0 ? Color{0, 0, 0, 0} : icon.pixels[i];
                        if (drawn(result, i) != wanted) ++changed;
                    }
                    EXPECT_EQ(changed, 0u);
                    EXPECT_EQ(result.meanSquaredError, 0);
                    break;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Icons, AlphaIconFaults, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

}  // namespace

namespace {

// The reader's 8 bits of a 16-bit alpha at the edges of each kind: a high byte of 255 or 0 is
// opaque or transparent (the icon that showed it is png_reader_test's), the rest rounded.
TEST(SixteenBitAlpha, EightBitsOfAnAlphaKeepItsKind) {
    struct Case {
        unsigned sample;
        unsigned eightBits;
    };
    for (const Case c : {Case{65535, 255}, Case{65406, 255}, Case{65280, 255}, Case{65279, 254}, Case{65151, 254},
                         Case{128 * 257, 128}, Case{256, 1}, Case{255, 0}, Case{129, 0}, Case{0, 0}}) {
        EXPECT_EQ(eightBitAlphaOf16(c.sample), c.eightBits) << c.sample;
    }
}

}  // namespace
