// The pictures the window compares, made from one read and one decode of the file, so that
// they always come from the same version of it.
#pragma once

#include <vector>

#include "image/image.h"

namespace colorquant {

inline constexpr int kAdaptiveColors = 64;

struct PictureSet {
    Image plain;     // the colors as stored
    Image reduced;   // each channel cut to four levels
    Image reddened;  // a dominant green replaced by blue
    Image adaptive;  // in kAdaptiveColors colors chosen for the picture
    std::vector<Pixel> adaptivePalette;  // the colors chosen, even one no pixel is nearest to
    // The two 64-color pictures again, each pixel drawn by error diffusion instead: in the
    // reduced grid's colors, and in those of the adaptive palette. Empty until made.
    bool diffused = false;
    Image reducedDiffused;
    Image adaptiveDiffused;
};

// Reads and decodes the file once and makes the four pictures from that decode, each equal
// to what its own loader of Image gives; the diffused ones it leaves to addDiffusedPictures.
// On failure returns false, leaves set as it was and leaves the reason in lastLoadFailure().
bool loadPictureSet(const char* fileName, PictureSet& set);

// Makes the two diffused pictures from the set's own plain and adaptive ones, equal to what
// loadReducedDithered and loadDithered give for the file; does nothing if they are made. On
// failure (out of memory) returns false, leaves set as it was and says why in lastLoadFailure().
bool addDiffusedPictures(PictureSet& set);

}  // namespace colorquant
