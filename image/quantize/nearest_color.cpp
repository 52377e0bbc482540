#include "image/quantize/nearest_color.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

NearestColor::NearestColor(const std::vector<Pixel>& palette)
    : palette_(palette), placeOfCell_(size_t{1} << (3 * kBits), kUnlisted) {
    if (palette.empty() || palette.size() > 256) throw std::invalid_argument("NearestColor: 1 to 256 colors");
}

uint32_t NearestColor::listCandidates(int32_t red, int32_t green, int32_t blue) {
    constexpr int32_t span = (1 << kShift) - 1;
    const int32_t low[3] = {red >> kShift << kShift, green >> kShift << kShift, blue >> kShift << kShift};
    // An entry can be nearest to some color of the cell only if the closest point of the cell
    // to it is no farther than the farthest point of the cell is from the best other entry.
    int32_t bound = std::numeric_limits<int32_t>::max();
    std::vector<Candidate> list;
    list.reserve(palette_.size());
    for (size_t i = 0; i < palette_.size(); ++i) {
        const int32_t value[3] = {palette_[i].red, palette_[i].green, palette_[i].blue};
        int32_t closest = 0;
        int32_t farthest = 0;
        for (size_t c = 0; c < 3; ++c) {
            const int32_t high = low[c] + span;
            const int32_t outside = value[c] < low[c] ? low[c] - value[c] : std::max(value[c] - high, 0);
            const int32_t across = std::max(value[c] - low[c], high - value[c]);
            closest += outside * outside;
            farthest += across * across;
        }
        bound = std::min(bound, farthest);
        list.push_back(Candidate{closest, static_cast<int16_t>(value[0]), static_cast<int16_t>(value[1]),
                                 static_cast<int16_t>(value[2]), static_cast<uint16_t>(i)});
    }
    std::erase_if(list, [bound](const Candidate& c) { return c.closest > bound; });
    std::sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
        return a.closest != b.closest ? a.closest < b.closest : a.index < b.index;
    });
    const auto head = static_cast<uint32_t>(candidates_.size());
    candidates_.push_back(Candidate{0, 0, 0, 0, static_cast<uint16_t>(list.size())});
    candidates_.insert(candidates_.end(), list.begin(), list.end());
    return head;
}
