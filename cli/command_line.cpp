/*
 * Turns the program's arguments into one QuantizeRequest, or into a single sentence saying why
 * they are refused. The parser walks the arguments once, sorting them into a leading color count,
 * inputs and options; each option is looked up in a table that says whether it takes a value, then
 * its value is checked and stored. Rules that involve several arguments wait until the walk is
 * over, so options and inputs may come in any order. All of this works on a local request, copied
 * out at the end, so a refused command line leaves the caller's request as it was.
 */
#include "command_line.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace colorquant {

namespace {

// Stricter than strtol, which also takes a sign: "+5" and "-5" fail here. The length is not
// limited, so the digits may still be too many for a long; wholeInteger finds that out.
bool allDigits(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The whole text as a decimal integer, nothing before or after it.
bool wholeInteger(const std::string& text, long& value) {
    // strtol would skip a leading space and accept the rest. A sign does get through, so callers
    // that need a positive number check the range themselves.
    if (text.empty() || text[0] == ' ') return false;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an error left from an earlier call
    // would make a good number look bad.
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    // Where no number could be read, end stays at the start of the text, which is not empty, so
    // "abc" fails the same test as "12x".
    return errno == 0 && *end == '\0';
}

// The decimal counterpart of wholeInteger, but without signs: a minus would otherwise let a
// negative strength or PSNR through to the callers.
bool wholeNumber(const std::string& text, double& value) {
    if (text.empty() || text[0] == ' ' || text[0] == '-' || text[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // strtod reads "inf" and "nan" without setting errno, so isfinite has to turn them away;
    // "1e400" is already caught by errno.
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

// pngquant's forms of a range: "MIN-MAX", "MAX" (for --quality, MIN is then nine tenths of
// MAX, as pngquant takes it; for --psnr MIN is MAX), "-MAX" (any MIN) and "MIN-" (MAX is top).
bool parseRange(const std::string& text, double top, bool integers, bool maxAloneIsMin, QualityRange& range) {
    // Reads one end of the range and holds it to 0 to top. With integers set, allDigits comes
    // first because wholeInteger alone would take a sign, as in the second part of "10-+20".
    const auto number = [&](const std::string& part, double& value) {
        long whole = 0;
        if (integers) {
            if (!allDigits(part) || !wholeInteger(part, whole)) return false;
            value = double(whole);
        } else if (!wholeNumber(part, value)) {
            return false;
        }
        return value >= 0 && value <= top;
    };
    // The first dash decides the form. Empty text has none and fails as a number, and "-" alone
    // counts as "-MAX" with an empty MAX, which fails too.
    const size_t dash = text.find('-');
    if (dash == std::string::npos) {
        if (!number(text, range.max)) return false;
        // The ends are doubles, so the division keeps its fraction until floor drops it: "75"
        // gives 67.5 and so 67-75, "90" gives 81-90. With maxAloneIsMin, "40" gives 40-40.
        range.min = maxAloneIsMin ? range.max : std::floor(range.max * 9 / 10);
    } else if (dash == 0) {
        range.min = 0;
        if (!number(text.substr(1), range.max)) return false;
    } else if (dash == text.size() - 1) {
        range.max = top;
        if (!number(text.substr(0, dash), range.min)) return false;
    } else if (!number(text.substr(0, dash), range.min) || !number(text.substr(dash + 1), range.max)) {
        return false;
    }
    // Equal ends pass, as in "80-80"; "90-80" does not. On failure range may be half filled, so
    // callers parse into a local one.
    return range.min <= range.max;
}

// Whether an option takes a value. An optional one is read only after '=', so in "--floyd 0.5" the
// 0.5 is an argument of its own, while a required one may also be the next argument.
enum class Value { none, required, optional };

struct OptionName {
    const char* longName;
    char shortName;  // 0: none
    Value value;
};

// Each long name must match a branch in takeOption: a name listed here without one would be
// accepted and do nothing. Short names differ by case, as 'q' and 'Q' do.
constexpr OptionName kOptions[] = {
    {"colors", 'n', Value::required},  {"quality", 'Q', Value::required},   {"psnr", 0, Value::required},
    {"speed", 's', Value::required},   {"dither", 0, Value::none},          {"floyd", 0, Value::optional},
    {"no-dither", 0, Value::none},     {"nofs", 0, Value::none},            {"output", 'o', Value::required},
    {"ext", 0, Value::required},       {"force", 'f', Value::none},         {"skip-if-larger", 0, Value::none},
    {"strip", 0, Value::none},         {"jobs", 'j', Value::required},      {"verbose", 'v', Value::none},
    {"quiet", 'q', Value::none},       {"help", 'h', Value::none},          {"version", 'V', Value::none},
};

// Whole names only, with no abbreviations: "--col" is unknown. The pointer is into the constant
// table, so it stays valid.
const OptionName* longOption(const std::string& name) {
    for (const OptionName& option : kOptions) {
        if (name == option.longName) return &option;
    }
    return nullptr;
}

const OptionName* shortOption(char name) {
    for (const OptionName& option : kOptions) {
        // A shortName of 0 marks an option that has only a long name, and must never match a
        // letter.
        if (option.shortName != 0 && name == option.shortName) return &option;
    }
    return nullptr;
}

// One option with its value (empty and absent where it takes none), given to the request.
bool takeOption(const OptionName& option, const std::optional<std::string>& value, QuantizeRequest& request,
                std::string& why) {
    // Options are applied in the order given, so a repeated one overrides the earlier: "-n 64 -n
    // 32" leaves 32.
    const std::string name = option.longName;
    const std::string text = value.value_or("");
    long whole = 0;
    if (name == "colors") {
        if (!wholeInteger(text, whole) || whole < 1 || whole > 256) {
            why = "--colors takes a count from 1 to 256, not '" + text + "'";
            return false;
        }
        request.colors = int(whole);
    } else if (name == "quality") {
        QualityRange range;
        if (!parseRange(text, 100, true, false, range)) {
            why = "--quality takes MIN-MAX, two whole numbers from 0 to 100 (or MAX, -MAX, MIN-), not '" + text + "'";
            return false;
        }
        request.quality = range;
    } else if (name == "psnr") {
        QualityRange range;
        // MAX must be above 0 but MIN may be 0: "0-40" and "-40" pass, "0" does not. The limit
        // comes from kMaxPsnr while the message spells out its number, so the two have to change
        // together.
        if (!parseRange(text, kMaxPsnr, false, true, range) || range.max <= 0) {
            why = "--psnr takes a PSNR in dB above 0 and at most 100, or MIN-MAX, not '" + text + "'";
            return false;
        }
        request.psnr = range;
    } else if (name == "speed") {
        if (!wholeInteger(text, whole) || whole < 1 || whole > 11) {
            why = "--speed takes 1 to 11, not '" + text + "'";
            return false;
        }
        request.speed = int(whole);
    } else if (name == "dither") {
        request.dither = true;
        request.ditherStrength = 1.0f;
    } else if (name == "floyd") {
        double strength = 1;
        // A bare "--floyd" has no value and keeps the strength of 1; "--floyd=" has an empty one
        // and is refused. Negative strengths already fail in wholeNumber.
        if (value && (!wholeNumber(text, strength) || strength > 1)) {
            why = "--floyd takes a strength from 0 to 1, not '" + text + "'";
            return false;
        }
        // Strength 0 means no diffusion, so "--floyd=0" switches dither off and stores 1 as the
        // strength, never 0.
        request.dither = strength > 0;
        request.ditherStrength = float(strength > 0 ? strength : 1);
    } else if (name == "no-dither" || name == "nofs") {
        request.dither = false;
    } else if (name == "output") {
        if (text.empty()) {
            why = "--output needs a file name";
            return false;
        }
        request.output = text;
    } else if (name == "ext") {
        if (text.empty() || text.find('/') != std::string::npos) {
            why = "--ext takes a suffix without '/', not '" + text + "'";
            return false;
        }
        request.ext = text;
    } else if (name == "force") {
        request.force = true;
    } else if (name == "skip-if-larger") {
        request.skipIfLarger = true;
    } else if (name == "strip") {
        // Nothing to do: no metadata of the input is ever written.
    } else if (name == "jobs") {
        if (!wholeInteger(text, whole) || whole < 1 || whole > 1024) {
            why = "--jobs takes a count from 1 to 1024, not '" + text + "'";
            return false;
        }
        request.jobs = int(whole);
    } else if (name == "verbose") {
        // Each of the two clears the other, so the last one given wins and both are never set
        // together.
        request.verbose = true;
        request.quiet = false;
    } else if (name == "quiet") {
        request.quiet = true;
        request.verbose = false;
    } else if (name == "help") {
        request.help = true;
    } else if (name == "version") {
        request.version = true;
    }
    return true;
}

bool isFolder(const std::string& path) {
    struct stat status {};
    // The trailing slash catches "out/" even where no such folder exists yet. back() needs a path
    // that is not empty, which the caller checks first.
    return (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) || path.back() == '/';
}

// The whole request, once every argument is read.
bool checkRequest(QuantizeRequest& request, std::string& why) {
    if (request.inputs.empty()) {
        why = "no input given";
        return false;
    }
    if (request.quality && request.psnr) {
        why = "--quality and --psnr cannot be given together";
        return false;
    }
    size_t standardInputs = 0;
    // Adds one for each input that is "-", the comparison counting as 0 or 1.
    for (const std::string& input : request.inputs) standardInputs += input == "-";
    if (standardInputs > 1) {
        why = "standard input ('-') is named " + std::to_string(standardInputs) + " times";
        return false;
    }
    if (standardInputs == 1 && request.inputs.size() > 1) {
        why = "standard input ('-') is read alone, not beside other inputs";
        return false;
    }
    if (!request.output.empty() && !request.ext.empty()) {
        why = "--output and --ext cannot be given together";
        return false;
    }
    if (!request.output.empty() && request.inputs.size() > 1) {
        why = "--output names the output of one input, and " + std::to_string(request.inputs.size()) + " are given";
        return false;
    }
    // "-" stands for standard output here, so it is not looked up as a path.
    if (!request.output.empty() && request.output != "-" && isFolder(request.output)) {
        why = "--output " + request.output + " is a folder; it takes the name of a file";
        return false;
    }
    return true;
}

}  // namespace

// The limits and defaults are written out by hand, so a change to the table or to a check in
// takeOption has to be made here as well.
const char* usageText() {
    return "usage: colorquant-quantize [options] [COLORS] [--] INPUT...\n"
           "Writes each picture as an indexed PNG of at most 256 colors (COLORS, 1 to 256).\n"
           "\n"
           "  -n, --colors N         at most N colors, 1 to 256 (default 256)\n"
           "  -Q, --quality MIN-MAX  the fewest colors whose quality reaches MAX, on a scale\n"
           "                         of 0 to 100; below MIN nothing is written (status 99)\n"
           "      --psnr MIN-MAX     the same in PSNR (dB); DB alone is DB-DB\n"
           "  -s, --speed N          1 to 11 (default 4): above 4, --quality and --psnr stop\n"
           "                         once the count is known within 2^(N-4) colors, sooner\n"
           "                         and with up to that many more colors than the fewest\n"
           "      --floyd[=F]        error diffusion of strength F, 0 to 1 (the default, 1)\n"
           "      --dither           the same as --floyd\n"
           "      --nofs             each pixel in its nearest palette color\n"
           "      --no-dither        the same as --nofs\n"
           "  -o, --output FILE      the output file of one input; '-': standard output\n"
           "      --ext SUFFIX       the output named as the input with SUFFIX for its extension\n"
           "  -f, --force            replace existing files (even the input)\n"
           "      --skip-if-larger   write nothing where the PNG is not smaller than the input\n"
           "                         (status 98)\n"
           "      --strip            accepted: no metadata of the input is ever written\n"
           "  -j, --jobs N           inputs worked on at once (default: one per processor)\n"
           "  -v, --verbose          tell colors, quality, PSNR and bytes of each file written\n"
           "  -q, --quiet            tell nothing of inputs skipped with status 15, 98 or 99\n"
           "  -h, --help             print this text\n"
           "  -V, --version          print the version\n"
           "\n"
           "INPUT '-' reads standard input and writes standard output. Otherwise INPUT's\n"
           "output lies beside it, named as INPUT without its extension followed by -N.png\n"
           "for --colors N (photo.jpg: photo-256.png), -qMIN-MAX.png for --quality,\n"
           "-psnrMIN-MAX.png for --psnr, or by --ext. An existing file is not replaced\n"
           "without --force. Reads BMP, PNG, JPEG, WebP, GIF, TIFF, HEIC and AVIF. Inputs\n"
           "are worked on side by side within a share of the memory (COLORQUANT_MEMORY_LIMIT,\n"
           "in bytes, sets it).\n"
           "Exit status: 0 when every output was written, 1 when an input failed, 2 for a\n"
           "mistake in the options, 15 for an output that exists, 98 for --skip-if-larger,\n"
           "99 for a quality below MIN; of several, the first of 1, 15, 99, 98.\n";
}

bool parseCommandLine(int argc, const char* const* argv, QuantizeRequest& request, std::string& why) {
    QuantizeRequest parsed;
    bool optionsEnd = false;
    bool leadingChecked = false;
    for (int at = 1; at < argc; ++at) {
        const std::string argument = argv[at];
        // A lone "-" is an input, and so is an empty argument. After "--" everything is, even a
        // second "--".
        if (optionsEnd || argument.empty() || argument[0] != '-' || argument == "-") {
            // pngquant's leading color count: the first argument that is no option, where it is a
            // number and comes before "--" ("-- 64" is a file named 64).
            if (!leadingChecked && !optionsEnd && allDigits(argument)) {
                // Only one count is taken: in "64 64" the second is an input, as is the 64 in
                // "a.png 64". Options may come before it, as in "-v 64 a.png".
                leadingChecked = true;
                long colors = 0;
                // Digits out of range are an error and not a file name: "300 a.png" is refused.
                if (!wholeInteger(argument, colors) || colors < 1 || colors > 256) {
                    why = "the color count is from 1 to 256, not '" + argument + "'";
                    return false;
                }
                parsed.colors = int(colors);
                continue;
            }
            leadingChecked = true;
            parsed.inputs.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnd = true;
            continue;
        }
        if (argument.compare(0, 2, "--") == 0) {
            const size_t equals = argument.find('=');
            // For "--colors=64" the '=' is at 8, so 6 characters from 2 on give "colors". Only the
            // first '=' splits, so a value may contain others.
            const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const OptionName* option = longOption(name);
            if (option == nullptr || (option->value == Value::none && equals != std::string::npos)) {
                why = "unknown option " + argument;
                return false;
            }
            std::optional<std::string> value;
            if (equals != std::string::npos) {
                value = argument.substr(equals + 1);
            } else if (option->value == Value::required) {
                if (at + 1 >= argc) {
                    why = argument + " needs a value";
                    return false;
                }
                // The next argument is taken whatever it looks like, so that "--quality -80" and
                // "--output -" work.
                value = argv[++at];
            }
            if (!takeOption(*option, value, parsed, why)) return false;
            continue;
        }
        // Short options, several in one argument ("-fv"); one that takes a value takes the rest
        // of the argument ("-n64") or the next one.
        for (size_t letter = 1; letter < argument.size(); ++letter) {
            const OptionName* option = shortOption(argument[letter]);
            if (option == nullptr) {
                why = "unknown option -" + argument.substr(letter, 1) + (argument.size() > 2 ? " in " + argument : "");
                return false;
            }
            std::optional<std::string> value;
            if (option->value == Value::required) {
                if (letter + 1 < argument.size()) {
                    value = argument.substr(letter + 1);
                } else if (at + 1 < argc) {
                    value = argv[++at];
                } else {
                    why = std::string("-") + option->shortName + " needs a value";
                    return false;
                }
                // Ends the loop over the letters, since the rest of the argument was the value;
                // without it "-n64" would go on to look up '6' as an option.
                letter = argument.size();
            }
            if (!takeOption(*option, value, parsed, why)) return false;
        }
    }
    // Help and version need no input, so the checks on the whole request are skipped for them. A
    // bad option elsewhere on the line is still refused, as the walk returns at the first mistake.
    if (!parsed.help && !parsed.version && !checkRequest(parsed, why)) return false;
    request = std::move(parsed);
    return true;
}

}  // namespace colorquant
