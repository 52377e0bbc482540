/*
 * Chooses caption text that fits a given width. zoomTexts words the zoom from long to short,
 * captionLines combines it with a caption's figures into candidates from fullest to barest, and
 * fitCaption takes the first that fits, on one line or broken in two. firstFitting does the same
 * for single lines, and wrapText breaks free text into as many lines as it needs. Widths come from
 * the caller's measure functions, so nothing here depends on a font.
 */
#include "viewer/caption_fitting.h"

#include <algorithm>
#include <cstdio>

namespace colorquant {

namespace {

std::string times(double factor) {
    char text[32];
    // Whole numbers from 10 on; below, one decimal, so that 1.4 does not read as 1.
    if (factor >= 9.95)
        std::snprintf(text, sizeof text, "%.0f", factor);
    else
        std::snprintf(text, sizeof text, "%.1f", factor);
    std::string s = text;
    // Drops a useless decimal: 2.0 reads "2", while 1.4 keeps its digit.
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    return s;
}

// Splits at ", " and leaves the separators out; joined puts them back. Empty text gives no parts,
// and text ending in ", " gives an empty last part, which joined skips.
std::vector<std::string> splitParts(const std::string& figures) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= figures.size() && !figures.empty()) {
        const size_t comma = figures.find(", ", start);
        parts.push_back(figures.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 2;
    }
    return parts;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!text.empty()) text += ", ";
        text += part;
    }
    return text;
}

}  // namespace

// Gives three wordings of the same zoom, longest first; captionLines relies on the last being the
// shortest.
std::vector<std::string> zoomTexts(const PictureView& view, Extent picture, Extent box) {
    const char* const x = " \u00d7 ";
    if (view.fitted) {
        const Scale fit = fittedScale(picture, box);
        // A picture that fits without shrinking is described as 1:1.
        if (fit.numerator >= fit.denominator) return {"1:1", "1:1", "1:1"};
        // The inverse of the scale, the picture pixels per screen pixel along one side: a scale of
        // 3/8 gives 2.7, so the shortest text is "fit 1/2.7".
        const std::string n = times(static_cast<double>(fit.denominator) / static_cast<double>(fit.numerator));
        return {"fitted: each screen pixel averages " + n + x + n, "fitted, " + n + x + n + " per pixel", "fit 1/" + n};
    }
    if (view.exponent == 0) return {"1:1", "1:1", "1:1"};
    if (view.exponent > 0) {
        // The exponent is a power of two: 2 reads 4×, and -3, handled below, reads 1/8 with 8 × 8
        // pixels averaged.
        const std::string n = std::to_string(1 << view.exponent) + "\u00d7";
        return {n, n, n};
    }
    const std::string n = std::to_string(1 << -view.exponent);
    return {"1/" + n + ": each screen pixel averages " + n + x + n, "1/" + n + ", " + n + x + n + " per pixel", "1/" + n};
}

// Details go in order of worth: first the zoom shortens, then the blurred figure goes, then the
// zoom, and last come the PSNR alone and the first part alone. With three zoom texts, "16: 16
// colors nearest, PSNR 30.12, blurred 33.40" gives seven lines, ending in "PSNR 30.12" and "16: 16
// colors nearest".
std::vector<std::string> captionLines(const std::string& figures, const std::vector<std::string>& zoom) {
    std::vector<std::string> parts = splitParts(figures);
    std::vector<std::string> withoutBlurred;
    for (const std::string& part : parts)
        if (part.rfind("blurred ", 0) != 0) withoutBlurred.push_back(part);
    // Takes the parts by value, so adding the zoom leaves the caller's list as it was for the next
    // line.
    const auto with = [](std::vector<std::string> base, const std::string& extra) {
        base.push_back(extra);
        return joined(base);
    };
    std::vector<std::string> lines;
    for (const std::string& z : zoom) lines.push_back(with(parts, z));
    if (!zoom.empty()) lines.push_back(with(withoutBlurred, zoom.back()));
    lines.push_back(joined(withoutBlurred));
    const auto psnr = std::find_if(withoutBlurred.begin(), withoutBlurred.end(),
                                   [](const std::string& part) { return part.rfind("PSNR ", 0) == 0; });
    // Without a PSNR part the second part stands in for it, such as "identical" in "16: 16 colors
    // nearest, identical".
    if (psnr != withoutBlurred.end()) lines.push_back(*psnr);
    else if (withoutBlurred.size() > 1) lines.push_back(withoutBlurred[1]);
    if (!withoutBlurred.empty()) lines.push_back(withoutBlurred[0]);
    return lines;
}

namespace {

// The line broken after the ", " that leaves the longest first line within width, where the
// second fits too.
std::vector<std::string> inTwo(const std::string& line, int64_t width, const TextWidth& measure) {
    std::vector<std::string> best;
    for (size_t comma = line.find(", "); comma != std::string::npos; comma = line.find(", ", comma + 2)) {
        // The first line keeps its comma and the space after it is dropped. First lines only grow
        // from one comma to the next, so the search stops at the first that is too wide, and a
        // later fit replaces an earlier one.
        const std::string first = line.substr(0, comma + 1);
        if (measure(first) > width) break;
        const std::string second = line.substr(comma + 2);
        if (measure(second) <= width) best = {first, second};
    }
    return best;
}

}  // namespace

// The first complete lines are preferred as a group: each is tried on one line, then each in two,
// before any shorter line is looked at. So with complete = 3, the third on one line beats the
// first in two. An empty twoLines turns breaking off, and an empty result means nothing fits.
std::vector<std::string> fitCaption(const std::vector<std::string>& lines, size_t complete, int64_t width,
                                    const TextWidth& oneLine, const TextWidth& twoLines) {
    complete = std::min(complete, lines.size());
    for (size_t i = 0; i < complete; ++i)
        if (oneLine(lines[i]) <= width) return {lines[i]};
    if (twoLines)
        for (size_t i = 0; i < complete; ++i)
            if (std::vector<std::string> two = inTwo(lines[i], width, twoLines); !two.empty()) return two;
    // Past the complete lines each one is tried whole and then in two before moving on, since each
    // next line says less.
    for (size_t i = complete; i < lines.size(); ++i) {
        if (oneLine(lines[i]) <= width) return {lines[i]};
        if (twoLines)
            if (std::vector<std::string> two = inTwo(lines[i], width, twoLines); !two.empty()) return two;
    }
    return {};
}

std::string firstFitting(const std::vector<std::string>& lines, int64_t width, const TextWidth& measure) {
    for (const std::string& line : lines)
        if (measure(line) <= width) return line;
    // Empty text tells the caller that no line fits.
    return "";
}

// Fills each line with as many words as fit. An empty word between two spaces still adds its
// space, so double spaces survive inside a line but not at its start.
std::vector<std::string> wrapText(const std::string& text, int64_t width, const TextWidth& measure) {
    std::vector<std::string> lines;
    std::string line;
    size_t i = 0;
    while (i < text.size()) {
        const size_t space = text.find(' ', i);
        const std::string word = text.substr(i, space == std::string::npos ? std::string::npos : space - i);
        i = space == std::string::npos ? text.size() : space + 1;
        const std::string candidate = line.empty() ? word : line + " " + word;
        if (measure(candidate) <= width) {
            line = candidate;
            continue;
        }
        if (!line.empty()) lines.push_back(line);
        line.clear();
        // A word wider than the line is broken at the edge, a character (UTF-8 sequence) at a time.
        for (size_t k = 0; k < word.size();) {
            // Continuation bytes have the form 10xxxxxx, so stepping over them keeps a character
            // such as ×, two bytes long, in one piece.
            size_t next = k + 1;
            while (next < word.size() && (static_cast<unsigned char>(word[next]) & 0xC0) == 0x80) ++next;
            const std::string longer = line + word.substr(k, next - k);
            // The test for an empty line puts at least one character on each line, even one wider
            // than width. At a width of three equal characters "abcdefgh" becomes "abc", "def" and
            // "gh", and "gh" stays open for the next word.
            if (!line.empty() && measure(longer) > width) {
                lines.push_back(line);
                line = word.substr(k, next - k);
            } else {
                line = longer;
            }
            k = next;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace colorquant
