// The words of a caption and of a message, fitted to the room the window gives them: captions
// shorten in a fixed order instead of being cut, messages wrap at spaces.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "viewer/picture_view.h"

namespace colorquant {

// How wide a line is drawn, in window pixels.
using TextWidth = std::function<int64_t(const std::string&)>;

// The zoom of the shared view in three lengths, longest first:
//   1:1                 "1:1"
//   magnified 4 times   "4×"
//   halved twice        "1/4: each screen pixel averages 4 × 4", "1/4, 4 × 4 per pixel", "1/4"
//   fitted 1/11         "fitted: each screen pixel averages 11 × 11", "fitted, 11 × 11 per pixel", "fit 1/11"
// A picture that fits its box is shown 1:1 even in the fitted view. × is UTF-8.
std::vector<std::string> zoomTexts(const PictureView& view, Extent picture, Extent box);

// The caption's lines from longest to shortest, from its figures ("64 colors nearest, PSNR 36.78,
// blurred 40.42": parts joined by ", ") and the zoom's texts. The order in which they shorten:
//   1. the zoom in its middle, then its short form;
//   2. the blurred PSNR goes;
//   3. the zoom goes;
//   4. only the PSNR stays ("PSNR 36.78"), or the second figure where there is none ("51234
//      colors"), then only the first;
//   5. nothing.
std::vector<std::string> captionLines(const std::string& figures, const std::vector<std::string>& zoom);

// The first of the lines that fits in width, or "" where none does.
std::string firstFitting(const std::vector<std::string>& lines, int64_t width, const TextWidth& measure);

// The caption in the fewest lines that keep it whole, up to two: the lines of captionLines that
// keep every figure (the first complete of them) on one line where one fits; else the same on
// two, broken after a ", " (as much on the first as fits); then the shorter ones, each on one
// line or else on two. Two lines are measured by twoLines (they may be drawn smaller, to fit
// under the box), or not tried where it is null. Nothing where nothing fits.
std::vector<std::string> fitCaption(const std::vector<std::string>& lines, size_t complete, int64_t width,
                                    const TextWidth& oneLine, const TextWidth& twoLines);

// The text in lines of at most width, broken at spaces; a word longer than a line is broken
// where it reaches the edge.
std::vector<std::string> wrapText(const std::string& text, int64_t width, const TextWidth& measure);

}  // namespace colorquant
