/*
 * Turns the arguments into a QuantizeRequest in one left-to-right pass, then checks the options
 * against each other. An argument is taken as an input, a flag or an option with a value;
 * optionValue finds the value in either spelling, and wholeInteger or wholeNumber converts the
 * numeric ones. The first mistake ends the parse with its reason in why. No state is kept between
 * calls, apart from errno, which the conversions reset and read.
 */
#include "command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace colorquant {

namespace {

// The whole text as a decimal integer, nothing before or after it.
bool wholeInteger(const std::string& text, long& value) {
    // strtol converts nothing in an empty text and leaves end on its terminator, so without this
    // test "" would pass as 0.
    if (text.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an earlier error would
    // make a good number fail.
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

bool wholeNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan". A NaN would pass the caller's range test, since both
    // quality <= 0 and quality > kMaxQuality are false for it.
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

// "--name=value" or "--name value": the value, taking the next argument in the second form.
bool optionValue(const std::string& argument, const std::string& name, int argc, const char* const* argv, int& at,
                 std::optional<std::string>& value) {
    if (argument == name) {
        // at stays unchanged here, so the caller can go on to try the other spellings and finally
        // report the missing value.
        if (at + 1 >= argc) return false;
        // Moving the caller's index keeps the value from being read again as an argument. The
        // value is taken whatever it looks like: "-o -f" names a file "-f".
        value = argv[++at];
        return true;
    }
    // For "--colors=16" the first 9 characters match "--colors=" and the value is "16".
    // "--colors=" gives an empty value and still returns true, leaving its refusal to the caller.
    if (argument.compare(0, name.size() + 1, name + "=") == 0) {
        value = argument.substr(name.size() + 1);
        return true;
    }
    return false;
}

}  // namespace

const char* usageText() {
    return "usage: colorquant-quantize [options] INPUT...\n"
           "Writes each picture as an indexed PNG of at most 256 colors.\n"
           "\n"
           "  -n, --colors N     at most N colors, 1 to 256 (default 256)\n"
           "  -q, --quality PSNR the fewest colors (2 to 256) whose PSNR against the input\n"
           "                     reaches PSNR dB (above 0, at most 100); instead of --colors\n"
           "      --dither       error diffusion (the default)\n"
           "      --no-dither    each pixel in its nearest palette color\n"
           "  -o, --output FILE  the output file, for one input\n"
           "  -f, --force        replace existing files (even the input)\n"
           "  -v, --verbose      print colors, PSNR and bytes of each file written\n"
           "  -h, --help         print this text\n"
           "      --version      print the version\n"
           "\n"
           "Without --output, INPUT's output lies beside it, named as INPUT without its\n"
           "extension followed by -N.png for --colors N (photo.jpg: photo-256.png) or\n"
           "-qPSNR.png for --quality PSNR (photo-q40.png). An existing file is not replaced\n"
           "without --force. Reads BMP, PNG, JPEG, WebP, GIF and TIFF.\n"
           "Exit status: 0 when every output was written, 1 when an input failed, 2 for\n"
           "a mistake in the options.\n";
}

bool parseCommandLine(int argc, const char* const* argv, QuantizeRequest& request, std::string& why) {
    // Filled in place of request, which is thus untouched when the parse fails.
    QuantizeRequest parsed;
    bool optionsEnd = false;
    bool colorsGiven = false;
    for (int at = 1; at < argc; ++at) {
        const std::string argument = argv[at];
        // A lone "-" and an empty argument count as inputs; the test for empty comes before
        // argument[0] is looked at.
        if (optionsEnd || argument.empty() || argument[0] != '-' || argument == "-") {
            parsed.inputs.push_back(argument);
            continue;
        }
        std::optional<std::string> value;
        if (argument == "--") {
            optionsEnd = true;
        } else if (argument == "--dither") {
            parsed.dither = true;
        } else if (argument == "--no-dither" || argument == "--nofs") {
            parsed.dither = false;
        } else if (argument == "-f" || argument == "--force") {
            parsed.force = true;
        } else if (argument == "-v" || argument == "--verbose") {
            parsed.verbose = true;
        } else if (argument == "-h" || argument == "--help") {
            parsed.help = true;
        } else if (argument == "--version") {
            parsed.version = true;
        } else if (optionValue(argument, "--colors", argc, argv, at, value) ||
                   optionValue(argument, "-n", argc, argv, at, value)) {
            long colors = 0;
            // The range is checked while the value is still a long, so the cast to int below
            // cannot cut it.
            if (!wholeInteger(*value, colors) || colors < 1 || colors > 256) {
                why = "--colors takes a count from 1 to 256, not '" + *value + "'";
                return false;
            }
            parsed.colors = static_cast<int>(colors);
            // parsed.colors cannot tell an explicit 256 from the default, and the check against
            // --quality needs to know.
            colorsGiven = true;
        } else if (optionValue(argument, "--quality", argc, argv, at, value) ||
                   optionValue(argument, "-q", argc, argv, at, value)) {
            double quality = 0;
            if (!wholeNumber(*value, quality) || quality <= 0 || quality > kMaxQuality) {
                why = "--quality takes a PSNR in dB above 0 and at most 100, not '" + *value + "'";
                return false;
            }
            parsed.quality = quality;
        } else if (optionValue(argument, "--output", argc, argv, at, value) ||
                   optionValue(argument, "-o", argc, argv, at, value)) {
            // An empty output means "named from each input", so an empty name given explicitly is
            // refused.
            if (value->empty()) {
                why = "--output needs a file name";
                return false;
            }
            // Reached only when the option is the last argument, since optionValue takes every
            // other case.
            parsed.output = *value;
        } else if (argument == "--colors" || argument == "-n" || argument == "--quality" || argument == "-q" ||
                   argument == "--output" || argument == "-o") {
            why = argument + " needs a value";
            return false;
        } else {
            why = "unknown option " + argument;
            return false;
        }
    }
    // Comes before the checks below, so that --help works without an input. A mistake found in the
    // loop still wins over it.
    if (parsed.help || parsed.version) {
        request = std::move(parsed);
        return true;
    }
    // --quality chooses the count itself: one of them would be passed over without a word.
    if (colorsGiven && parsed.quality) {
        why = "--colors and --quality cannot be given together";
        return false;
    }
    if (parsed.inputs.empty()) {
        why = "no input given";
        return false;
    }
    if (!parsed.output.empty() && parsed.inputs.size() > 1) {
        why = "--output names the output of one input, and " + std::to_string(parsed.inputs.size()) + " are given";
        return false;
    }
    request = std::move(parsed);
    return true;
}

}  // namespace colorquant
