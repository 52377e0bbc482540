// Weighted k-means over histogram cells: each cell goes to its nearest center and each center
// moves to the exact mean of its pixels, until no cell moves. Bounds on each cell's distances
// (Hamerly's method) spare the cells that cannot move from being measured again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "image/quantize/color_histogram.h"
#include "image/quantize/color_vector.h"
#include "image/quantize/palette_split.h"

namespace colorquant {

inline constexpr double kFar = std::numeric_limits<double>::infinity();
// A k-means run ends when no cell moves; this only guards against an endless tail of moves.
inline constexpr int kMaxRounds = 500;

// The centers channel by channel, so that one straight loop measures many at a time; a cluster
// without cells carries an infinite penalty (absent) and is never nearest.
struct CenterColumns {
    std::vector<double> red, green, blue, absent;
};

// The squared distance from a color to every center, absent ones infinitely far.
void squaredDistances(const Vector3& color, const CenterColumns& centers, double* out);

// A clustering's whole state, all that a trial trade may have to take back.
struct Clustering {
    std::vector<uint32_t> clusterOf;  // per cell
    std::vector<Vector3> center;
    std::vector<uint64_t> count;
    std::vector<std::array<uint64_t, 3>> sum;
    // Per cell, bounds on the distance to its own center (upper) and to every other center
    // (lower): while upper <= lower the cell cannot move and is not looked at.
    std::vector<double> upper;
    std::vector<double> lower;
};

// Per cell, bounds on its distances that held for the centers a run starts from: to its own
// center at most upper, to every other at least lower.
struct CellBounds {
    std::vector<double> upper;
    std::vector<double> lower;
};

class KMeans {
public:
    // workers: how many threads a round may use.
    KMeans(const std::vector<ColorCell>& cells, const CellGroups& groups, size_t workers);
    // The same, from bounds known to hold for the groups' means, which spare the first round
    // the cells they show cannot move; bounds of the wrong size are none.
    KMeans(const std::vector<ColorCell>& cells, const CellGroups& groups, size_t workers, CellBounds bounds);

    // Lloyd's rounds until no cell moves, at most maxRounds. Returns the squared error over all
    // pixels, less the error within the cells, which no palette changes.
    double converge(int maxRounds = kMaxRounds);

    std::vector<double> clusterErrors() const;
    double error() const;
    CellGroups groups() const;
    CellBounds bounds() const { return CellBounds{state_.upper, state_.lower}; }

    const std::vector<ColorCell>& cells() const { return *cells_; }
    const Clustering& state() const { return state_; }
    void setWorkers(size_t workers) { workers_ = workers; }
    // Takes over another run's clustering of the same cells, keeping this one's workers.
    void adopt(KMeans&& other) { state_ = std::move(other.state_); }

    // Moves a cell to another cluster; the cell is looked at in the next round. Its lower bound
    // stays valid unless it joins a cluster whose center is about to move far (forgetLower).
    void reassign(uint32_t cell, uint32_t to, bool forgetLower);
    // Puts a center at its cluster's mean, keeping every other cell's lower bound valid.
    void centerOnMean(uint32_t k);

private:
    void add(size_t cell, uint32_t k);
    void remove(size_t cell, uint32_t k);
    void moveCell(size_t cell, uint32_t to);
    std::vector<double> centersFromSums();
    size_t assignCells();
    void followCenters(const std::vector<double>& shift);
    void placeCenter(uint32_t k, const Vector3& color);
    size_t reseedEmptyClusters();

    const std::vector<ColorCell>* cells_;
    size_t workers_ = 1;
    Clustering state_;
};

}  // namespace colorquant
