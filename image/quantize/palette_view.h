// A picture held as palette indices, seen as colors: the stages of the quantizer give one index
// per pixel (to an IndexSink), and the colors are made from those and the palette when a caller
// wants them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/pixel.h"

namespace colorquant {

// Where a stage's palette indices go, run after run of consecutive pixels.
class IndexSink {
public:
    virtual ~IndexSink() = default;
    // Once, before any run: the colors the runs' indices name, the number of pixels, and where
    // given (256 entries), the entry of the caller's palette each of those colors is (nullptr:
    // the same index), for a stage that works on a palette of its own order.
    virtual void begin(const std::vector<Pixel>& colors, size_t pixelCount, const uint8_t* entryOf) = 0;
    // The indices of pixels [first, first + count), every stride-th byte from indices (a stage
    // that draws several rows side by side gives them interleaved). Runs never overlap and may
    // come from any thread at once. Must not throw.
    virtual void take(size_t first, const uint8_t* indices, size_t stride, size_t count) = 0;
    // Whether take writes over those pixels of the stage's source, so that a stage that reads
    // some pixels again after their run (error diffusion) must keep a copy of them.
    virtual bool writesSource() const { return false; }
};

// The indices of the caller's palette kept in a vector, resized at begin.
class IndicesInto final : public IndexSink {
public:
    explicit IndicesInto(std::vector<uint8_t>& indices) : indices_(indices) {}
    void begin(const std::vector<Pixel>& colors, size_t pixelCount, const uint8_t* entryOf) override;
    void take(size_t first, const uint8_t* indices, size_t stride, size_t count) override;

private:
    std::vector<uint8_t>& indices_;
    std::array<uint8_t, 256> entryOf_{};
};

// The palette's colors as the bytes of a pixel and one more, zero, so that a pixel is drawn by
// one four-byte store whose last byte the next pixel's store replaces.
class PaletteColors {
public:
    explicit PaletteColors(const std::vector<Pixel>& palette);
    // Writes the colors of count indices, every stride-th byte from indices, to out[0, count),
    // the last in three bytes: the pixel after it may be another thread's.
    void draw(const uint8_t* indices, size_t stride, size_t count, Pixel* out) const;

private:
    std::array<uint32_t, 256> colors_{};
};

// The colors of the indices written over pixels, which may be the stage's own source.
class ColorsInto final : public IndexSink {
public:
    ColorsInto(Pixel* pixels, bool isSource) : pixels_(pixels), isSource_(isSource) {}
    void begin(const std::vector<Pixel>& colors, size_t pixelCount, const uint8_t* entryOf) override;
    void take(size_t first, const uint8_t* indices, size_t stride, size_t count) override;
    bool writesSource() const override { return isSource_; }

private:
    Pixel* pixels_;
    bool isSource_;
    PaletteColors colors_{{}};
};

}  // namespace colorquant
