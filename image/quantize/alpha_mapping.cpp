#include "image/quantize/alpha_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

#include "image/quantize/parallel_ranges.h"

namespace colorquant {

namespace {

std::optional<NearestColor> opaqueSearch(const AlphaPalette& palette) {
    if (palette.opaqueFirst == palette.entries.size()) return std::nullopt;
    std::vector<Pixel> colors;
    for (size_t i = palette.opaqueFirst; i < palette.entries.size(); ++i) {
        const RgbaEntry& e = palette.entries[i];
        colors.push_back(Pixel(e.b, e.g, e.r));
    }
    return std::optional<NearestColor>(std::in_place, colors);
}

}  // namespace

AlphaEntries::AlphaEntries(const AlphaPalette& palette)
    : transparent_(palette.transparent), opaqueFirst_(static_cast<uint32_t>(palette.opaqueFirst)),
      opaque_(opaqueSearch(palette)), all_(palette.entries, 0, palette.entries.size()) {}

namespace {

// The entry last found for each of a few thousand recent keys (a picture's colors come back
// again and again), one slot a key, a newer key taking the slot of an older one.
class RecentEntries {
public:
    RecentEntries() : keys_(kSlots, kNoKey), entries_(kSlots) {}

    template <typename Find>
    uint32_t entryOf(uint32_t key, Find find) {
        const uint32_t slot = (key * 2654435761u) >> (32 - kSlotBits);
        if (keys_[slot] != key) {
            keys_[slot] = key;
            entries_[slot] = static_cast<uint8_t>(find());
        }
        return entries_[slot];
    }

private:
    static constexpr unsigned kSlotBits = 14;
    static constexpr size_t kSlots = size_t{1} << kSlotBits;
    // No partly transparent color has alpha 0, the low byte of every key.
    static constexpr uint32_t kNoKey = 0;
    std::vector<uint32_t> keys_;
    std::vector<uint8_t> entries_;
};

// Red, green, blue and alpha in one word, alpha lowest.
inline uint32_t keyOf(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    return red << 24 | green << 16 | blue << 8 | alpha;
}

// Rows of a picture go to the threads in blocks of this many, each thread with its own
// searches; every pixel gets its nearest entry, so the result is the same for any number.
constexpr int32_t kMappedRows = 64;
constexpr size_t kMaxWorkers = 256;

class AlphaMapping {
public:
    explicit AlphaMapping(const AlphaPalette& palette)
        : entries_(palette), transparent_(static_cast<uint8_t>(entries_.forTransparent())) {}

    // Row y of rows into out, width indices.
    void mapRow(const uint8_t* p, int32_t width, uint8_t* out) {
        // Runs of one color (flat areas) cost one search.
        uint32_t lastColor = 0;
        uint8_t lastIndex = transparent_;
        for (int32_t x = 0; x < width; ++x, p += 4) {
            if (p[3] == 0) {
                *out++ = transparent_;
                continue;
            }
            const uint32_t color = keyOf(p[0], p[1], p[2], p[3]);
            if (color != lastColor) {
                if (p[3] == 255) {
                    lastIndex = static_cast<uint8_t>(entries_.forOpaque(p[0], p[1], p[2]));
                } else {
                    lastIndex = static_cast<uint8_t>(
                        recent_.entryOf(color, [&] { return entries_.forTranslucent(seen(p)); }));
                }
                lastColor = color;
            }
            *out++ = lastIndex;
        }
    }

private:
    AlphaEntries entries_;
    RecentEntries recent_;
    uint8_t transparent_;
};

}  // namespace

void mapWithAlpha(const RgbaRows& rows, const AlphaPalette& palette, std::vector<uint8_t>& indices) {
    indices.resize(rows.pixelCount());
    const size_t width = static_cast<size_t>(rows.width());
    const size_t blocks = blockCountOf(static_cast<size_t>(rows.height()), kMappedRows);
    std::vector<std::unique_ptr<AlphaMapping>> mappings(kMaxWorkers);
    forEachBlock(blocks, 1, kMaxWorkers, [&](size_t first, size_t last, size_t worker) {
        if (!mappings[worker]) mappings[worker] = std::make_unique<AlphaMapping>(palette);
        const auto top = static_cast<int32_t>(first) * kMappedRows;
        const int32_t end = std::min(rows.height(), static_cast<int32_t>(last) * kMappedRows);
        for (int32_t y = top; y < end; ++y) {
            mappings[worker]->mapRow(rows.row(y), rows.width(), indices.data() + static_cast<size_t>(y) * width);
        }
    });
}

namespace {

// Floyd and Steinberg's weights, as the opaque diffusion uses them.
constexpr float kAhead = 7.f / 16;
constexpr float kBelowBehind = 3.f / 16;
constexpr float kBelow = 5.f / 16;
constexpr float kBelowAhead = 1.f / 16;

// The error passed on is held to this in each channel: a color the palette cannot mix would
// otherwise carry its error on and on, breaking out as speckles.
constexpr float kErrorLimit = 64.f;
// Of the part of an error beyond the distance from its entry to the nearest other one it could
// have been drawn in, the share passed on, as in the opaque diffusion (error_diffusion.cpp):
// within that room the error is what mixing colors needs; beyond it, the error of a color the
// entries cannot mix, which carried at full weight travels on across flat areas and breaks out
// there as dots of far entries.
constexpr float kExcessPassedOn = 0.3f;

// Each pixel waits on the error of the one before it, a chain of dependent steps that leaves
// the processor mostly idle; so several rows are drawn at once, each a few pixels behind the
// one above, whose errors it needs. The result is that of drawing the rows one by one.
constexpr int32_t kRowsAtOnce = 4;
constexpr int32_t kLag = 2;

Float4 clamped(Float4 value, Float4 low, Float4 high) {
    value = value < low ? low : value;
    return value > high ? high : value;
}

// Of a channel already within 0 to 255.
int32_t rounded(float value) { return static_cast<int32_t>(value + 0.5f); }

class AlphaDiffusion {
public:
    AlphaDiffusion(const AlphaPalette& palette, float strength)
        : entries_(palette), strength_(strength), transparent_(entries_.forTransparent()), flatAreas_(palette.fewColors) {
        const auto n = static_cast<uint32_t>(palette.entries.size());
        room_.assign(n, INFINITY);
        for (uint32_t i = 0; i < n; ++i) {
            for (auto j = static_cast<uint32_t>(palette.opaqueFirst); j < n; ++j) {
                if (j == i) continue;
                room_[i] = std::min(room_[i], std::sqrt(seenDistance(entries_.seenEntry(i), entries_.seenEntry(j))));
            }
        }
    }

    // The share of the error carried to an opaque pixel p that it takes. A pixel near an entry
    // of its own (a flat area the palette holds, or nearly) takes only the share its own distance
    // is of that entry's room: error from an edge beside it would otherwise dot the area with
    // other entries, noise the flat areas of icons show plainly (bench/history.md). A pixel the
    // palette holds exactly takes none and is drawn exactly. Found for a few rows ahead of
    // drawing them, a search that waits on no error; only in a picture of few enough colors to
    // count (an icon, a drawing), since a photograph's grain seldom lies near an entry and the
    // search would cost its diffusion a third more time for nothing.
    float errorTaken(const uint8_t* p) {
        if (!flatAreas_) return 1.f;
        const uint32_t own = entries_.forOpaque(p[0], p[1], p[2]);
        const float ownMiss = std::sqrt(seenDistance(seen(p), entries_.seenEntry(own)));
        return std::min(1.f, ownMiss / room_[own]);
    }

    // Draws the pixel p into out; an opaque one takes the share taken of its error from here[0]
    // and passes its own on to here[1] (ahead) and below[-1], below[0] and below[1].
    void draw(const uint8_t* p, float taken, Float4* here, Float4* below, uint8_t* out) {
        if (p[3] == 0) {
            // A hole takes no error and passes none on.
            *out = static_cast<uint8_t>(transparent_);
            return;
        }
        if (p[3] != 255) {
            // A translucent pixel, mostly an anti-aliased edge, is drawn as it is: error carried
            // into these thin rims and out of them again scatters their indices, which cost the
            // icons' files 3 to 7 % for no gain the eye sees (bench/history.md). So it takes the
            // entry the plain mapping gives it, found once for each color met of late: that of
            // exactly its color where the palette holds one.
            *out = static_cast<uint8_t>(
                recent_.entryOf(keyOf(p[0], p[1], p[2], p[3]), [&] { return entries_.forTranslucent(seen(p)); }));
            return;
        }
        // An opaque pixel's alpha is exact whatever it is drawn in: only color is carried.
        Seen wanted = seen(p);
        wanted.v = clamped(wanted.v + here[0] * taken, Float4{0, 0, 0, 255 * kAlphaScale},
                           Float4{255, 255, 255, 255 * kAlphaScale});
        const uint32_t index = entries_.forOpaque(rounded(wanted.v[0]), rounded(wanted.v[1]), rounded(wanted.v[2]));
        *out = static_cast<uint8_t>(index);
        Float4 missed = wanted.v - entries_.seenEntry(index).v;
        const float squaredLength = seenDistance(Seen{missed}, Seen{});
        const float room = room_[index];
        // (room + (length - room) * kExcessPassedOn) / length past the room, 1 within it.
        missed *= std::min(1.f, kExcessPassedOn + (1 - kExcessPassedOn) * room / std::sqrt(squaredLength));
        const Float4 error = clamped(missed * strength_, Float4{} - kErrorLimit, Float4{} + kErrorLimit);
        here[1] += error * kAhead;
        below[-1] += error * kBelowBehind;
        below[0] += error * kBelow;
        below[1] += error * kBelowAhead;
    }

private:
    AlphaEntries entries_;
    // Each entry's distance to the nearest other opaque one, the entries an opaque pixel, the
    // only kind that passes error on, may be drawn in.
    std::vector<float> room_;
    RecentEntries recent_;
    float strength_;
    uint32_t transparent_;
    bool flatAreas_;
};

}  // namespace

namespace {

// The picture is diffused in bands of rows, each its own diffusion, side by side on as many
// threads as there are. Each band but the first starts kLeadRows above its first row, on rows
// the band above draws, so that its errors are settled where its own rows begin and no seam
// shows. The bands follow from the picture's height alone, so the result does not depend on
// the number of threads.
constexpr int32_t kBandRows = 128;
constexpr int32_t kLeadRows = 8;

// Rows [start, end) of the picture diffused afresh; those from firstDrawn on written to indices.
void diffuseBand(const RgbaRows& rows, AlphaDiffusion& diffusion, int32_t start, int32_t firstDrawn, int32_t end,
                 std::vector<Float4>& errors, std::vector<float>& taken, uint8_t* indices) {
    const int32_t width = rows.width();
    // The errors waiting for each row of a group and for the row after it, one column of
    // margin on each side.
    const size_t span = static_cast<size_t>(width) + 2;
    errors.assign(span * (kRowsAtOnce + 1), Float4{0, 0, 0, 0});
    // Lead rows are drawn into a row of their own, thrown away.
    std::vector<uint8_t> discarded(static_cast<size_t>(width));
    for (int32_t top = start; top < end; top += kRowsAtOnce) {
        const int32_t rowsHere = std::min(kRowsAtOnce, end - top);
        taken.resize(static_cast<size_t>(width) * kRowsAtOnce);
        for (int32_t k = 0; k < rowsHere; ++k) {
            const uint8_t* p = rows.row(top + k);
            float* share = taken.data() + static_cast<size_t>(width) * static_cast<size_t>(k);
            for (int32_t x = 0; x < width; ++x, p += 4) share[x] = p[3] == 255 ? diffusion.errorTaken(p) : 1.f;
        }
        const int32_t steps = width + kLag * (rowsHere - 1);
        for (int32_t step = 0; step < steps; ++step) {
            for (int32_t k = 0; k < rowsHere; ++k) {
                const int32_t x = step - kLag * k;
                if (x < 0 || x >= width) continue;
                const int32_t y = top + k;
                Float4* here = errors.data() + span * static_cast<size_t>(k) + static_cast<size_t>(x) + 1;
                uint8_t* out = y >= firstDrawn ? indices + static_cast<size_t>(y) * static_cast<size_t>(width) : discarded.data();
                diffusion.draw(rows.row(y) + static_cast<size_t>(x) * 4,
                               taken[static_cast<size_t>(width) * static_cast<size_t>(k) + static_cast<size_t>(x)], here, here + span,
                               out + x);
            }
        }
        // The row after the group is the first of the next.
        std::copy_n(errors.begin() + static_cast<ptrdiff_t>(span) * rowsHere, span, errors.begin());
        std::fill(errors.begin() + static_cast<ptrdiff_t>(span), errors.end(), Float4{0, 0, 0, 0});
    }
}

}  // namespace

void diffuseWithAlpha(const RgbaRows& rows, const AlphaPalette& palette, float strength, std::vector<uint8_t>& indices) {
    indices.resize(rows.pixelCount());
    const int32_t height = rows.height();
    const size_t bands = blockCountOf(static_cast<size_t>(height), kBandRows);
    std::vector<std::unique_ptr<AlphaDiffusion>> diffusions(kMaxWorkers);
    std::vector<std::vector<Float4>> errors(kMaxWorkers);
    std::vector<std::vector<float>> taken(kMaxWorkers);
    forEachBlock(bands, 1, kMaxWorkers, [&](size_t first, size_t last, size_t worker) {
        if (!diffusions[worker]) diffusions[worker] = std::make_unique<AlphaDiffusion>(palette, strength);
        for (size_t band = first; band < last; ++band) {
            const int32_t firstDrawn = static_cast<int32_t>(band) * kBandRows;
            const int32_t start = band == 0 ? 0 : firstDrawn - kLeadRows;
            const int32_t end = std::min(height, firstDrawn + kBandRows);
            diffuseBand(rows, *diffusions[worker], start, firstDrawn, end, errors[worker], taken[worker], indices.data());
        }
    });
}

}  // namespace colorquant
