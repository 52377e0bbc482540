// The threshold matrices of ordered dithering: each place of a square tile holds a rank, 0 to
// side^2 - 1, and a pixel is pushed toward a lighter or darker palette color by its place's rank
// before it takes the nearest one.
#pragma once

#include <cstdint>
#include <vector>

namespace colorquant {

struct ThresholdMatrix {
    uint32_t side = 0;
    std::vector<uint32_t> rank;  // side * side, row by row
};

// Bayer's matrix of side 2, 4, 8, ... 256 (std::invalid_argument otherwise): each doubling puts
// four copies of the smaller one, times four, beside each other with 0, 2, 3 and 1 added (top
// left, top right, bottom left, bottom right), so that every run of ranks is spread as evenly
// as a grid of its size allows.
ThresholdMatrix bayerMatrix(uint32_t side);

// Blue noise by Ulichney's void-and-cluster method (1993) on a torus of side x side places
// (4 to 256, std::invalid_argument otherwise), energies from a Gaussian of the given sigma,
// started from a tenth of the places chosen by a fixed pseudo-random sequence from seed: the
// same matrix for the same arguments on every run.
ThresholdMatrix voidAndCluster(uint32_t side, double sigma, uint64_t seed);

// The one the ditherings use: 64 x 64, sigma 1.5, made at its first use (some tens of
// milliseconds) and kept.
const ThresholdMatrix& blueNoiseMatrix();

}  // namespace colorquant
