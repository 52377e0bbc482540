// What colorquant-quantize is asked to do, read from its arguments.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace colorquant {

// A range asked for with --quality (0 to 100) or --psnr (dB): the fewest colors that reach max,
// and nothing written where even 256 colors fall short of min.
struct QualityRange {
    double min = 0;
    double max = 0;
};

struct QuantizeRequest {
    int colors = 256;
    bool dither = true;
    float ditherStrength = 1.0f;
    std::optional<QualityRange> quality;  // on the 0 to 100 scale of quality_scale.h
    std::optional<QualityRange> psnr;     // in dB
    int speed = 4;                        // 1 to 11: how closely --quality and --psnr search
    std::string output;  // one input's output file ("-": standard output); empty: named from each input
    std::string ext;     // replaces each input's extension; empty: the suffix of what was asked
    bool force = false;  // replace existing outputs, even an input
    bool skipIfLarger = false;
    bool verbose = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    int jobs = 0;  // inputs worked on at once; 0: one for each processor
    std::vector<std::string> inputs;  // "-" alone: standard input
};

// Reads argv[1] onwards. Returns false, with the reason in why, for an unknown option, a
// missing or out-of-range value, no input, an --output that cannot name each input's output,
// or standard input named with other inputs.
bool parseCommandLine(int argc, const char* const* argv, QuantizeRequest& request, std::string& why);

// The --help text.
const char* usageText();

// Every PSNR --psnr may ask for lies in (0, kMaxPsnr] dB.
inline constexpr double kMaxPsnr = 100.0;

}  // namespace colorquant
