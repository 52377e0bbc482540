/*
 * Rewrites an array of pixels in place by one rule, which each entry point picks once, outside the
 * loop, and passes down as a template argument. One path takes SSE2 blocks and leaves the rest to
 * the single-pixel loop that the plain path uses throughout, so both must give the same bytes.
 */
#include "image/pixel_rules.h"

#include "image/pixel_block_sse2.h"

namespace colorquant {

namespace {

template <PixelRule rule>
void applyOneByOne(Pixel* pixels, size_t count) {
    for (size_t i = 0; i < count; ++i) pixels[i] = applyPixelRule(pixels[i], rule);
}

template <PixelRule rule>
void applyInPlace(Pixel* pixels, size_t count) {
    size_t done = 0;
#if defined(__SSE2__)
    auto* bytes = reinterpret_cast<uint8_t*>(pixels);
    // With 37 pixels, two blocks cover 32 and the last 5 are left over.
    for (; done + kBlockPixels <= count; done += kBlockPixels) {
        uint8_t* at = bytes + 3 * done;
        __m128i parts[3];
        forEachPart([&](auto partConstant) {
            constexpr int part = decltype(partConstant)::value;
            const uint8_t* from = at + 16 * part;
            const __m128i own = loadBytes(from);
            if constexpr (rule == PixelRule::reduce) {
                parts[part] = reduceBytes(own);
            } else {
                // The mask zeroes the drop in red and blue lanes, where it means nothing.
                const __m128i drop = _mm_and_si128(channelLanes<part, 1>(), reddeningDropAt<part, true>(from, own));
                // Never wraps, as the drop is at most green: red 10, green 200, blue 50 drops 150,
                // leaving green 50.
                parts[part] = _mm_sub_epi8(own, drop);
            }
        });
        // The reddening of one register reads its neighbours' bytes: all before any store.
        for (int part = 0; part < 3; ++part) storeBytes(at + 16 * part, parts[part]);
    }
#endif
    applyOneByOne<rule>(pixels + done, count - done);
}

}  // namespace

void applyPixelRule(Pixel* pixels, size_t count, PixelRule rule) {
    switch (rule) {
        case PixelRule::copy: return;
        case PixelRule::reduce: return applyInPlace<PixelRule::reduce>(pixels, count);
        case PixelRule::redden: return applyInPlace<PixelRule::redden>(pixels, count);
    }
}

void applyPixelRulePlain(Pixel* pixels, size_t count, PixelRule rule) {
    switch (rule) {
        case PixelRule::copy: return;
        case PixelRule::reduce: return applyOneByOne<PixelRule::reduce>(pixels, count);
        case PixelRule::redden: return applyOneByOne<PixelRule::redden>(pixels, count);
    }
}

}  // namespace colorquant
