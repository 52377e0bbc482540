// Where each input's PNG goes.
#pragma once

#include <string>

namespace colorquant {

// Beside the input, its name without the extension and with a suffix for what was asked:
// "photos/photo.jpg" with 64 colors gives "photos/photo-64.png", with quality 40 dB
// "photos/photo-q40.png". A dot that starts the name (".hidden") is no extension.
std::string outputNameFor(const std::string& input, const std::string& suffix);

// The suffix for --colors N ("-64") or --quality PSNR ("-q40", "-q42.5").
std::string colorsSuffix(int colors);
std::string qualitySuffix(double quality);

// True where both names lead to the same file (one that exists), or to the same name in the
// same folder ("a-256.png" and "./a-256.png"), or are the same name.
bool sameFile(const std::string& first, const std::string& second);

}  // namespace colorquant
