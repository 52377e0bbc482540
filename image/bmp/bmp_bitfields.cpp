/*
 * Turns channel masks into a shift, a width and usually a lookup table, then uses them to decode
 * rows of 16 or 32-bit pixels. Planning has to come first, since row decoding does no checking of
 * its own and trusts the layout it is given.
 */
#include "image/bmp/bmp_bitfields.h"

#include <bit>

namespace colorquant {

namespace {

// Up to 2^16 table entries per channel: every 16-bit field, and the common 32-bit ones.
constexpr unsigned kTableBits = 16;

uint8_t scaleToByte(uint64_t value, unsigned bits) {
    const uint64_t max = (uint64_t{1} << bits) - 1;
    // round(value * 255 / max) in integers: value * 510 stays below 2^41.
    return static_cast<uint8_t>((value * 510 + max) / (2 * max));
}

// A zero mask is accepted and leaves an empty field, which reads as 0. For mask 0x7E0 the shift is
// 5, the run 0x3F and the width 6, so the table gets 64 entries and entry 32 is 16383 / 126 = 130.
bool planField(uint32_t mask, uint16_t bitsPerPixel, ChannelField& field) {
    field = ChannelField{};
    if (mask == 0) return true;
    // The width test comes first because shifting a 32-bit value by 32 is undefined.
    if (bitsPerPixel < 32 && (mask >> bitsPerPixel) != 0) return false;
    field.shift = static_cast<unsigned>(std::countr_zero(mask));
    const uint32_t run = mask >> field.shift;
    // Adding 1 to an unbroken run of ones clears them all, so the AND is 0; a full 32-bit mask
    // wraps to 0 and passes too. 0b101 gives 0b100 and is refused.
    if ((run & (run + 1)) != 0) return false;  // holes in the mask
    field.mask = mask;
    field.bits = static_cast<unsigned>(std::popcount(run));
    if (field.bits <= kTableBits) {
        field.scaled.resize(size_t{1} << field.bits);
        for (size_t v = 0; v < field.scaled.size(); ++v) field.scaled[v] = scaleToByte(v, field.bits);
    }
    return true;
}

template <typename ReadPixel>
void decodeRowWith(const uint8_t* row, size_t width, size_t bytesPerPixel, const BitFieldLayout& layout,
                   Pixel* out, ReadPixel readPixel) {
    for (size_t x = 0; x < width; ++x, row += bytesPerPixel) {
        const uint32_t value = readPixel(row);
        out[x] = Pixel(layout.blue(value), layout.green(value), layout.red(value));
    }
}

}  // namespace

uint8_t ChannelField::operator()(uint32_t pixel) const {
    if (mask == 0) return 0;
    const uint32_t value = (pixel & mask) >> shift;
    // Fields wider than kTableBits have no table and are scaled pixel by pixel.
    return scaled.empty() ? scaleToByte(value, bits) : scaled[value];
}

BmpStatus planBitFields(const ChannelMasks& masks, uint16_t bitsPerPixel, BitFieldLayout& layout) {
    // With no mask at all there is no color in the file to show.
    if ((masks.red | masks.green | masks.blue) == 0) return BmpStatus::badMasks;
    // Planned in a local, so that a refused mask leaves the caller's layout unchanged.
    BitFieldLayout planned;
    planned.bitsPerPixel = bitsPerPixel;
    if (!planField(masks.red, bitsPerPixel, planned.red) || !planField(masks.green, bitsPerPixel, planned.green) ||
        !planField(masks.blue, bitsPerPixel, planned.blue)) {
        return BmpStatus::badMasks;
    }
    layout = std::move(planned);
    return BmpStatus::ok;
}

void decodeBitFieldRow(const uint8_t* row, int32_t width, const BitFieldLayout& layout, Pixel* out) {
    const size_t count = static_cast<size_t>(width);
    if (layout.bitsPerPixel == 16) {
        decodeRowWith(row, count, 2, layout, out, [](const uint8_t* p) { return uint32_t{p[0]} | (uint32_t{p[1]} << 8); });
    } else {
        decodeRowWith(row, count, 4, layout, out, [](const uint8_t* p) {
            return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
        });
    }
}

}  // namespace colorquant
