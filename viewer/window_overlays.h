// What the window writes over and beside its pictures, on the text of window_text.h: the caption
// in the margin under a box, words inside a box (why a picture is missing, what is being made),
// the note along the window's bottom and the help over the middle. Each takes the window's size
// and the words; none keeps state. A new panel over the pictures goes here, and drawFrame
// (window_frame.cpp) calls it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewer/picture_pipeline.h"
#include "viewer/window_layout.h"

namespace colorquant {

// The caption's figures in the margin under the quarter's box, on one line or two, shortened to
// fit (captionLines, fitCaption) with the zoom's texts (zoomTexts), in the size text_size.h gives.
void drawCaption(Quarter quarter, const Box& box, const std::string& figures, const std::vector<std::string>& zoom,
                 int32_t windowWidth, int32_t windowHeight);

// Lines of text inside a box, from its top, wrapped to its width, in the rule's size (smaller
// only in a box lower than a line).
void drawTextInBox(const Box& box, const std::string& text, int32_t windowHeight);

// A panel along the bottom of the window with the note, wrapped: over the margin under the lower
// boxes where it fits there, so that the pictures stay in view.
void drawNote(const std::string& note, int32_t windowWidth, int32_t windowHeight);

// Every key and what it does, at the largest size that fits; in a window too small for that,
// the keys alone.
void drawHelp(int32_t windowWidth, int32_t windowHeight);

// What a quarter being made says ("choosing 64 colors for the picture..."), naming the file
// being read for the plain one.
std::string pendingWords(Kind kind, const std::string& pictureFile);

}  // namespace colorquant
