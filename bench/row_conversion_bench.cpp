// The passes that write Pixels (24 and 32-bit BMP rows converted, the rule applied in place),
// vectorized and plain, against a memcpy of the bytes each pass reads, timed in the same
// iterations so that the ratio holds on a busy machine. Two sizes: one row of a 4000-pixel-wide
// picture, which stays in cache, and a whole 4000 x 3000 picture, which does not.
//   GB/s: bytes read per second; memcpy_GB/s: the copy's; vs_memcpy: its time over the pass's
//   (1.0: as fast as memcpy).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "image/bmp/bgr_rows.h"
#include "image/pixel_rules.h"

namespace colorquant {

namespace {

using Convert = void (*)(const uint8_t*, size_t, Pixel*, PixelRule);

struct Pass {
    const char* name;
    Convert fast;
    Convert plain;
    size_t bytesPerPixel;  // read by the pass
};

// The in-place rule, in the converters' shape: it works on out alone.
const Pass kInPlaceRule = {
    "applyPixelRule", [](const uint8_t*, size_t count, Pixel* out, PixelRule rule) { applyPixelRule(out, count, rule); },
    [](const uint8_t*, size_t count, Pixel* out, PixelRule rule) { applyPixelRulePlain(out, count, rule); }, 3};

// The row converters' vectorized ways, each on its own; the plain loop is the reference of all.
template <RowConversion way>
std::vector<Pass> rowPassesDone() {
    return {
        {"convertBgr24", [](const uint8_t* in, size_t count, Pixel* out, PixelRule rule) { convertBgr24With(way, in, count, out, rule); },
         convertBgr24Plain, 3},
        {"convertBgrx32", [](const uint8_t* in, size_t count, Pixel* out, PixelRule rule) { convertBgrx32With(way, in, count, out, rule); },
         convertBgrx32Plain, 4},
    };
}

const char* wayName(RowConversion way) {
    switch (way) {
        case RowConversion::plain: return "Plain";
        case RowConversion::sse2: return "Sse2";
        case RowConversion::ssse3: return "Ssse3";
        case RowConversion::avx2: return "Avx2";
        case RowConversion::avx512: return "Avx512";
    }
    return "?";
}

struct Rule {
    const char* name;
    PixelRule rule;
};

constexpr Rule kRules[] = {{"copy", PixelRule::copy}, {"reduce", PixelRule::reduce}, {"redden", PixelRule::redden}};

struct Size {
    const char* name;
    size_t pixels;
    int repeats;  // passes per timed stretch, so that a short pass is not lost in the clock's cost
};

constexpr Size kSizes[] = {{"row4000", 4000, 64}, {"picture4000x3000", size_t{4000} * 3000, 1}};

void runPass(benchmark::State& state, Convert convert, size_t bytesPerPixel, PixelRule rule, const Size& size) {
    const size_t inBytes = size.pixels * bytesPerPixel;
    std::vector<uint8_t> input(inBytes);
    for (size_t i = 0; i < inBytes; ++i) input[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    std::vector<uint8_t> copy(inBytes, 1);
    std::vector<Pixel> out(size.pixels);
    using Clock = std::chrono::steady_clock;
    double passSeconds = 0;
    double copySeconds = 0;
    for (auto _ : state) {
        const auto copyStart = Clock::now();
        for (int r = 0; r < size.repeats; ++r) {
            std::memcpy(copy.data(), input.data(), inBytes);
            benchmark::ClobberMemory();
        }
        const auto passStart = Clock::now();
        for (int r = 0; r < size.repeats; ++r) {
            convert(input.data(), size.pixels, out.data(), rule);
            benchmark::ClobberMemory();
        }
        const auto passEnd = Clock::now();
        const double seconds = std::chrono::duration<double>(passEnd - passStart).count();
        copySeconds += std::chrono::duration<double>(passStart - copyStart).count();
        passSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    benchmark::DoNotOptimize(copy.data());
    benchmark::DoNotOptimize(out.data());
    const double bytes = static_cast<double>(inBytes) * size.repeats * static_cast<double>(state.iterations());
    state.counters["GB/s"] = bytes / passSeconds / 1e9;
    state.counters["memcpy_GB/s"] = bytes / copySeconds / 1e9;
    state.counters["vs_memcpy"] = copySeconds / passSeconds;
}

void registerPass(const std::string& label, Convert convert, size_t bytesPerPixel, const Rule& rule, const Size& size) {
    benchmark::RegisterBenchmark(label.c_str(), [convert, bytesPerPixel, &rule, &size](benchmark::State& state) {
        runPass(state, convert, bytesPerPixel, rule.rule, size);
    })->UseManualTime()->Unit(benchmark::kMicrosecond);
}

void registerAll() {
    for (const Size& size : kSizes) {
        for (const Rule& rule : kRules) {
            for (const RowConversion way : availableRowConversions()) {
                std::vector<Pass> passes;
                if (way == RowConversion::sse2) passes = rowPassesDone<RowConversion::sse2>();
                if (way == RowConversion::ssse3) passes = rowPassesDone<RowConversion::ssse3>();
                if (way == RowConversion::avx2) passes = rowPassesDone<RowConversion::avx2>();
                if (way == RowConversion::avx512) passes = rowPassesDone<RowConversion::avx512>();
                if (way == RowConversion::plain) passes = rowPassesDone<RowConversion::plain>();
                for (const Pass& pass : passes) {
                    registerPass(std::string(pass.name) + wayName(way) + "/" + rule.name + "/" + size.name, pass.fast,
                                 pass.bytesPerPixel, rule, size);
                }
            }
            // Copying in place does nothing: there is nothing to time.
            if (rule.rule == PixelRule::copy) continue;
            registerPass(std::string(kInPlaceRule.name) + "/" + rule.name + "/" + size.name, kInPlaceRule.fast, 3, rule, size);
            registerPass(std::string(kInPlaceRule.name) + "Plain/" + rule.name + "/" + size.name, kInPlaceRule.plain, 3, rule,
                         size);
        }
    }
}

// Registered before main runs, so that the library's own main runs them.
[[maybe_unused]] const bool kRegistered = (registerAll(), true);

}  // namespace

}  // namespace colorquant

BENCHMARK_MAIN();
