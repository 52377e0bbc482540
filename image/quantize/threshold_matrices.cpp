#include "image/quantize/threshold_matrices.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace colorquant {

ThresholdMatrix bayerMatrix(uint32_t side) {
    if (side < 2 || side > 256 || (side & (side - 1)) != 0) throw std::invalid_argument("bayerMatrix: a side of 2 to 256, a power of two");
    ThresholdMatrix matrix{1, {0}};
    constexpr uint32_t kQuarter[2][2] = {{0, 2}, {3, 1}};
    while (matrix.side < side) {
        const uint32_t n = matrix.side;
        ThresholdMatrix doubled{2 * n, std::vector<uint32_t>(size_t{4} * n * n)};
        for (uint32_t y = 0; y < 2 * n; ++y) {
            for (uint32_t x = 0; x < 2 * n; ++x) {
                doubled.rank[size_t{y} * 2 * n + x] = 4 * matrix.rank[size_t{y % n} * n + x % n] + kQuarter[y / n][x / n];
            }
        }
        matrix = std::move(doubled);
    }
    return matrix;
}

namespace {

// Vigna's splitmix64: a fixed sequence, the same with every compiler and library.
uint64_t nextOf(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Each place's energy: the sum over the set places of a Gaussian of their distance on the torus.
class Energies {
public:
    Energies(uint32_t side, double sigma) : side_(side), kernel_(size_t{side} * side), energy_(size_t{side} * side, 0.0) {
        for (uint32_t dy = 0; dy < side; ++dy) {
            for (uint32_t dx = 0; dx < side; ++dx) {
                const double wy = std::min(dy, side - dy), wx = std::min(dx, side - dx);
                kernel_[size_t{dy} * side + dx] = std::exp(-(wx * wx + wy * wy) / (2 * sigma * sigma));
            }
        }
    }

    void change(size_t place, bool set) {
        const uint32_t py = static_cast<uint32_t>(place / side_), px = static_cast<uint32_t>(place % side_);
        const uint32_t mask = side_ - 1;
        for (uint32_t y = 0; y < side_; ++y) {
            const double* const row = kernel_.data() + size_t{(y - py) & mask} * side_;
            double* const out = energy_.data() + size_t{y} * side_;
            for (uint32_t x = 0; x < side_; ++x) {
                const double k = row[(x - px) & mask];
                out[x] = set ? out[x] + k : out[x] - k;
            }
        }
    }

    // The set place of most energy (the tightest cluster) or the unset one of least (the
    // largest void), the first of equal ones.
    size_t extreme(const std::vector<bool>& set, bool ofSet) const {
        size_t best = energy_.size();
        for (size_t p = 0; p < energy_.size(); ++p) {
            if (set[p] != ofSet) continue;
            if (best == energy_.size() || (ofSet ? energy_[p] > energy_[best] : energy_[p] < energy_[best])) best = p;
        }
        return best;
    }

private:
    uint32_t side_;
    std::vector<double> kernel_;
    std::vector<double> energy_;
};

}  // namespace

ThresholdMatrix voidAndCluster(uint32_t side, double sigma, uint64_t seed) {
    // A power of two, so that a place's offset on the torus is a mask away.
    if (side < 4 || side > 256 || (side & (side - 1)) != 0) throw std::invalid_argument("voidAndCluster: a side of 4 to 256, a power of two");
    const size_t places = size_t{side} * side;
    std::vector<bool> pattern(places, false);
    Energies energies(side, sigma);
    size_t ones = 0;
    uint64_t state = seed;
    while (ones < places / 10) {
        const size_t p = static_cast<size_t>(nextOf(state) % places);
        if (pattern[p]) continue;
        pattern[p] = true;
        energies.change(p, true);
        ++ones;
    }
    // The first pattern spread out: the tightest cluster moved to the largest void until it
    // would come back to where it was; the cap bounds it should the moves ever cycle.
    for (size_t move = 0; move < 16 * places; ++move) {
        const size_t cluster = energies.extreme(pattern, true);
        pattern[cluster] = false;
        energies.change(cluster, false);
        const size_t gap = energies.extreme(pattern, false);
        pattern[gap] = true;
        energies.change(gap, true);
        if (gap == cluster) break;
    }
    ThresholdMatrix matrix{side, std::vector<uint32_t>(places, 0)};
    // The ranks below the first pattern's: its tightest clusters taken away one by one.
    {
        std::vector<bool> fewer = pattern;
        Energies fewerEnergies = energies;
        for (size_t left = ones; left > 0; --left) {
            const size_t cluster = fewerEnergies.extreme(fewer, true);
            fewer[cluster] = false;
            fewerEnergies.change(cluster, false);
            matrix.rank[cluster] = static_cast<uint32_t>(left - 1);
        }
    }
    // The rest: the largest voids filled one by one. Past half the places the tightest cluster
    // of unset places is the largest void of the set ones (the energies of the two add up to the
    // same at every place), so one rule serves to the end.
    for (; ones < places; ++ones) {
        const size_t gap = energies.extreme(pattern, false);
        pattern[gap] = true;
        energies.change(gap, true);
        matrix.rank[gap] = static_cast<uint32_t>(ones);
    }
    return matrix;
}

const ThresholdMatrix& blueNoiseMatrix() {
    static const ThresholdMatrix matrix = voidAndCluster(64, 1.5, 1);
    return matrix;
}

}  // namespace colorquant
