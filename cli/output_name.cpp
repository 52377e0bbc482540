#include "output_name.h"

#include <sys/stat.h>

#include <cstdio>

namespace colorquant {

std::string outputNameFor(const std::string& input, const std::string& suffix) {
    const size_t slash = input.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = input.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && dot > nameStart;
    std::string output(input, 0, hasExtension ? dot : input.size());
    output.append(suffix).append(".png");
    return output;
}

std::string colorsSuffix(int colors) {
    char text[16];
    std::snprintf(text, sizeof text, "-%d", colors);
    return text;
}

std::string qualitySuffix(double quality) {
    char text[32];
    std::snprintf(text, sizeof text, "-q%g", quality);
    return text;
}

bool sameFile(const std::string& first, const std::string& second) {
    if (first == second) return true;
    struct stat a {}, b {};
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

}  // namespace colorquant
