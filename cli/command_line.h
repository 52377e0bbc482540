// What colorquant-quantize is asked to do, read from its arguments.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace colorquant {

struct QuantizeRequest {
    int colors = 256;
    bool dither = true;
    std::optional<double> quality;  // the PSNR in dB to reach with the fewest colors
    std::string output;             // one input's output file; empty: named from each input
    bool force = false;             // replace existing outputs, even an input
    bool verbose = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> inputs;
};

// Reads argv[1] onwards. Returns false, with the reason in why, for an unknown option, a
// missing or out-of-range value, no input, or --output with several inputs.
bool parseCommandLine(int argc, const char* const* argv, QuantizeRequest& request, std::string& why);

// The --help text.
const char* usageText();

// Every PSNR --quality may ask for lies in (0, kMaxQuality] dB.
inline constexpr double kMaxQuality = 100.0;

}  // namespace colorquant
