// The four pictures the window compares, made from one read and one decode of the file, so
// that they always come from the same version of it.
#pragma once

#include "image/image.h"

inline constexpr int kAdaptiveColors = 64;

struct PictureSet {
    Image plain;     // the colors as stored
    Image reduced;   // each channel cut to four levels
    Image reddened;  // a dominant green replaced by blue
    Image adaptive;  // in kAdaptiveColors colors chosen for the picture
};

// Reads and decodes the file once and makes the four pictures from that decode, each equal
// to what its own loader of Image gives. On failure returns false, leaves set as it was and
// leaves the reason in lastLoadFailure().
bool loadPictureSet(const char* fileName, PictureSet& set);
