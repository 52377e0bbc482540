// The vectorized passes that write Pixels against their one-pixel-at-a-time references and the
// scalar rules: every color, every short length, every alignment, and nothing touched outside
// the given ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "image/bmp/bgr_rows.h"
#include "image/image.h"
#include "image/pixel_rules.h"

using namespace colorquant;

namespace {

constexpr PixelRule kRules[] = {PixelRule::copy, PixelRule::reduce, PixelRule::redden};

const char* ruleName(PixelRule rule) {
    switch (rule) {
        case PixelRule::copy: return "copy";
        case PixelRule::reduce: return "reduce";
        case PixelRule::redden: return "redden";
    }
    return "?";
}

using Convert = void (*)(const uint8_t*, size_t, Pixel*, PixelRule);
using ConvertWith = void (*)(RowConversion, const uint8_t*, size_t, Pixel*, PixelRule);

const char* wayName(RowConversion way) {
    switch (way) {
        case RowConversion::plain: return "plain";
        case RowConversion::sse2: return "sse2";
        case RowConversion::ssse3: return "ssse3";
        case RowConversion::avx2: return "avx2";
        case RowConversion::avx512: return "avx512";
    }
    return "?";
}

// A pass done one way, its reference, and the bytes per pixel it reads.
struct Converter {
    std::string name;
    Convert fast;
    Convert plain;
    size_t bytesPerPixel;
};

// Named in the test's own name; the pointers say nothing.
void PrintTo(const Converter& converter, std::ostream* out) { *out << converter.name; }

template <ConvertWith convert>
Convert bound(RowConversion way) {
    switch (way) {
        case RowConversion::plain: return [](const uint8_t* in, size_t count, Pixel* out, PixelRule rule) { convert(RowConversion::plain, in, count, out, rule); };
        case RowConversion::sse2: return [](const uint8_t* in, size_t count, Pixel* out, PixelRule rule) { convert(RowConversion::sse2, in, count, out, rule); };
        case RowConversion::ssse3: return [](const uint8_t* in, size_t count, Pixel* out, PixelRule rule) { convert(RowConversion::ssse3, in, count, out, rule); };
        case RowConversion::avx2: return [](const uint8_t* in, size_t count, Pixel* out, PixelRule rule) { convert(RowConversion::avx2, in, count, out, rule); };
        case RowConversion::avx512: return [](const uint8_t* in, size_t count, Pixel* out, PixelRule rule) { convert(RowConversion::avx512, in, count, out, rule); };
    }
    return nullptr;
}

// Both row converters, each way this processor runs (the fastest is what the loaders use).
std::vector<Converter> rowConverters() {
    std::vector<Converter> converters;
    for (const RowConversion way : availableRowConversions()) {
        converters.push_back({std::string("convertBgr24_") + wayName(way), bound<convertBgr24With>(way), convertBgr24Plain, 3});
        converters.push_back({std::string("convertBgrx32_") + wayName(way), bound<convertBgrx32With>(way), convertBgrx32Plain, 4});
    }
    converters.push_back({"convertBgr24", convertBgr24, convertBgr24Plain, 3});
    converters.push_back({"convertBgrx32", convertBgrx32, convertBgrx32Plain, 4});
    return converters;
}

// The in-place rule in the converters' shape: the input is copied into out first.
void applyByCopy(void (*apply)(Pixel*, size_t, PixelRule), const uint8_t* rgb, size_t count, Pixel* out, PixelRule rule) {
    std::copy_n(rgb, 3 * count, reinterpret_cast<uint8_t*>(out));
    apply(out, count, rule);
}

const Converter kInPlaceRule = {
    "applyPixelRule",
    [](const uint8_t* rgb, size_t count, Pixel* out, PixelRule rule) { applyByCopy(applyPixelRule, rgb, count, out, rule); },
    [](const uint8_t* rgb, size_t count, Pixel* out, PixelRule rule) { applyByCopy(applyPixelRulePlain, rgb, count, out, rule); },
    3,
};

std::vector<Converter> everyPass() {
    std::vector<Converter> passes = rowConverters();
    passes.push_back(kInPlaceRule);
    return passes;
}

// Channel values near the rules' edges, so that ties and level boundaries are frequent.
std::vector<uint8_t> edgyBytes(size_t count, uint32_t seed) {
    static constexpr uint8_t kValues[] = {0, 1, 2, 63, 64, 65, 127, 128, 129, 191, 192, 193, 253, 254, 255};
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) {
        const auto draw = static_cast<uint32_t>(random());
        byte = draw % 4 == 0 ? static_cast<uint8_t>(draw >> 8) : kValues[(draw >> 8) % std::size(kValues)];
    }
    return bytes;
}

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

// Runs convert on count pixels read at inOffset from a buffer that ends right after them (so
// that the sanitizer sees any read past the end) into a guarded buffer at outOffset. Returns the
// written bytes; fails the test if a guard byte changed.
std::vector<uint8_t> convertGuarded(Convert convert, const std::vector<uint8_t>& pixelBytes, size_t count,
                                    size_t inOffset, size_t outOffset, PixelRule rule) {
    std::vector<uint8_t> input(inOffset, kGuard);
    input.insert(input.end(), pixelBytes.begin(), pixelBytes.end());
    std::vector<uint8_t> output(outOffset + 3 * count + kGuardBytes, kGuard);
    convert(input.data() + inOffset, count, reinterpret_cast<Pixel*>(output.data() + outOffset), rule);
    for (size_t i = 0; i < outOffset; ++i) EXPECT_EQ(output[i], kGuard) << "written before the output at " << i;
    for (size_t i = outOffset + 3 * count; i < output.size(); ++i) {
        EXPECT_EQ(output[i], kGuard) << "written past the output at " << i - outOffset - 3 * count;
    }
    return {output.begin() + static_cast<ptrdiff_t>(outOffset),
            output.begin() + static_cast<ptrdiff_t>(outOffset + 3 * count)};
}

class VectorizedPass : public ::testing::TestWithParam<Converter> {};

TEST_P(VectorizedPass, MatchesThePlainLoopAtEveryLengthAndAlignment) {
    const Converter& converter = GetParam();
    std::vector<size_t> counts;
    for (size_t count = 0; count <= 70; ++count) counts.push_back(count);
    counts.insert(counts.end(), {255, 256, 1000, 4001});
    for (const PixelRule rule : kRules) {
        for (const size_t count : counts) {
            const std::vector<uint8_t> bytes = edgyBytes(count * converter.bytesPerPixel, static_cast<uint32_t>(count));
            const std::vector<uint8_t> expected = convertGuarded(converter.plain, bytes, count, 0, 0, rule);
            // Offsets 0 to 15 reach every alignment of a 16-byte load or store.
            for (size_t inOffset = 0; inOffset < 16; inOffset += count < 40 ? 1 : 5) {
                const size_t outOffset = (inOffset * 7) % 16;
                ASSERT_EQ(convertGuarded(converter.fast, bytes, count, inOffset, outOffset, rule), expected)
                    << ruleName(rule) << ", " << count << " pixels, input at +" << inOffset << ", output at +" << outOffset;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Passes, VectorizedPass, ::testing::ValuesIn(everyPass()),
                         [](const ::testing::TestParamInfo<Converter>& tested) { return tested.param.name; });

// The file's rows converted where they lie, or packed closer together as a reader that reads
// padded rows straight into the picture does: the output starts shift bytes before the input,
// which overlaps it.
TEST(BgrRows, ConvertInPlaceOrPackedForwardGivesTheSameColors) {
    for (const Converter& converter : rowConverters()) {
        for (const size_t count : {size_t{0}, size_t{5}, size_t{16}, size_t{33}, size_t{1000}}) {
            for (const size_t shift : {size_t{0}, size_t{1}, size_t{3}, size_t{13}, size_t{48}, size_t{1001}}) {
                for (const PixelRule rule : kRules) {
                    const std::vector<uint8_t> bytes = edgyBytes(count * converter.bytesPerPixel, 7);
                    std::vector<uint8_t> expected(3 * count);
                    converter.plain(bytes.data(), count, reinterpret_cast<Pixel*>(expected.data()), rule);
                    std::vector<uint8_t> memory(shift, kGuard);
                    memory.insert(memory.end(), bytes.begin(), bytes.end());
                    converter.fast(memory.data() + shift, count, reinterpret_cast<Pixel*>(memory.data()), rule);
                    memory.resize(3 * count);
                    EXPECT_EQ(memory, expected)
                        << converter.name << ", " << ruleName(rule) << ", " << count << " pixels, " << shift << " bytes ahead";
                }
            }
        }
    }
}

TEST(PixelRules, ReducingAChannelKeepsItsLevel) {
    for (int value = 0; value < 256; ++value) {
        EXPECT_EQ(reduceChannel(static_cast<uint8_t>(value)), Image::reduceLevel(value)) << value;
    }
}

// Every color of the 24-bit cube through every pass, each way, and rule, against the scalar rule.
TEST(PixelRules, EveryColorThroughEveryPassGivesTheScalarRule) {
    constexpr size_t kColors = size_t{1} << 24;
    std::vector<uint8_t> bgr(3 * kColors);
    std::vector<uint8_t> bgrx(4 * kColors);
    for (size_t i = 0; i < kColors; ++i) {
        const auto blue = static_cast<uint8_t>(i), green = static_cast<uint8_t>(i >> 8), red = static_cast<uint8_t>(i >> 16);
        bgr[3 * i] = bgrx[4 * i] = blue;
        bgr[3 * i + 1] = bgrx[4 * i + 1] = green;
        bgr[3 * i + 2] = bgrx[4 * i + 2] = red;
        bgrx[4 * i + 3] = static_cast<uint8_t>(i * 37);  // unused: must not show
    }
    std::vector<Pixel> expected(kColors);
    std::vector<Pixel> out(kColors);
    for (const PixelRule rule : kRules) {
        for (size_t i = 0; i < kColors; ++i) expected[i] = applyPixelRule(Pixel(bgr[3 * i], bgr[3 * i + 1], bgr[3 * i + 2]), rule);
        const auto check = [&](const char* pass) {
            const auto mismatch = std::mismatch(out.begin(), out.end(), expected.begin());
            EXPECT_TRUE(mismatch.first == out.end())
                << pass << ", " << ruleName(rule) << ": file color (blue, green, red) = 0x" << std::hex
                << (mismatch.first - out.begin());
        };
        for (const RowConversion way : availableRowConversions()) {
            convertBgr24With(way, bgr.data(), kColors, out.data(), rule);
            check((std::string("convertBgr24, ") + wayName(way)).c_str());
            convertBgrx32With(way, bgrx.data(), kColors, out.data(), rule);
            check((std::string("convertBgrx32, ") + wayName(way)).c_str());
        }
        convertBgr24(bgr.data(), kColors, out.data(), PixelRule::copy);
        applyPixelRule(out.data(), kColors, rule);
        check("applyPixelRule");
    }
}

}  // namespace
