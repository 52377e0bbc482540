/*
 * Turns a palette maker, a color budget and a dithering into an indexed picture and its caption.
 * gridDrawn and makerDrawn have a direct route for their undithered window pictures; otherwise
 * they get a palette first and hand it to drawnIn, which picks the drawing routine. The caption
 * functions draw nothing: they take the finished picture and work out its name again from the same
 * choices, so they must be given the arguments the picture was drawn with. No state is kept
 * between calls.
 */
#include "viewer/drawing_choices.h"

#include <new>
#include <stdexcept>

// The classic palettes, which the public face leaves out.
#include "image/quantize/classic_palettes.h"  // the classic palettes shown beside colorquant's, which the face leaves out
#include "viewer/picture_captions.h"

namespace colorquant {

namespace {

// Takes both vectors by value so that callers can move them in. The indices must already be one a
// pixel of plain, in its row order, as nothing here checks their count.
IndexedPicture ofIndices(const Image& plain, std::vector<Pixel> palette, std::vector<uint8_t> indices) {
    IndexedPicture picture;
    picture.width = plain.width;
    picture.height = plain.height;
    picture.palette = std::move(palette);
    picture.indices = std::move(indices);
    return picture;
}

// colorquant has no classic counterpart and would come out as kMeans, so nameOf and makerPalette
// deal with it before they call this.
ClassicPalette classicOf(PaletteMaker maker) {
    switch (maker) {
        case PaletteMaker::popularity: return ClassicPalette::popularity;
        case PaletteMaker::medianCut: return ClassicPalette::medianCut;
        case PaletteMaker::octree: return ClassicPalette::octree;
        case PaletteMaker::kMeans:
        case PaletteMaker::colorquant: break;
    }
    return ClassicPalette::kMeans;
}

}  // namespace

const char* nameOf(PaletteMaker maker) {
    switch (maker) {
        case PaletteMaker::colorquant: return "colorquant";
        case PaletteMaker::popularity:
        case PaletteMaker::medianCut:
        case PaletteMaker::octree:
        // The argument is a ClassicPalette, so this calls that type's nameOf and does not recurse.
        case PaletteMaker::kMeans: return nameOf(classicOf(maker));
    }
    return "";
}

PaletteMaker nextMaker(PaletteMaker maker) {
    // Stops one short of the end so that i + 1 stays in the table; the last maker matches nothing
    // and falls through to the first, as kMeans does to colorquant.
    for (size_t i = 0; i + 1 < std::size(kPaletteMakers); ++i)
        if (kPaletteMakers[i] == maker) return kPaletteMakers[i + 1];
    return kPaletteMakers[0];
}

Dithering nextDithering(Dithering dithering) {
    for (size_t i = 0; i + 1 < std::size(kDitherings); ++i)
        if (kDitherings[i] == dithering) return kDitherings[i + 1];
    return kDitherings[0];
}

std::string drawingName(Dithering dithering, bool grid) {
    if (dithering == Dithering::none) return grid ? "cut" : "nearest";
    if (dithering == Dithering::floydSteinberg) return "diffused";
    return nameOf(dithering);
}

std::vector<Pixel> makerPalette(const Image& plain, int budget, PaletteMaker maker) {
    if (maker == PaletteMaker::colorquant) {
        IndexedPicture chosen;
        // adaptiveIndexed draws the whole picture as well, of which only the palette is kept here.
        if (!adaptiveIndexed(plain, budget, chosen)) throw std::invalid_argument("makerPalette: picture too large");
        return chosen.palette;
    }
    return classicPalette(classicOf(maker), plain.pixels, budget);
}

IndexedPicture drawnIn(const Image& plain, const std::vector<Pixel>& palette, Dithering dithering) {
    // Straight to indices: no picture in RGB beside the window's.
    if (dithering == Dithering::floydSteinberg) return diffusedIndexed(plain, palette);
    std::vector<uint8_t> indices;
    drawInPalette(dithering, plain.pixels, plain.width, plain.height, palette, indices);
    return ofIndices(plain, palette, std::move(indices));
}

IndexedPicture gridDrawn(const Image& plain, int budget, GridLevels levels, Dithering dithering) {
    const GridBits bits = gridBitsFor(budget);
    // Undithered, the grid needs no palette search, so gridIndexed draws it from the bits and
    // levels directly.
    if (dithering == Dithering::none) return gridIndexed(plain, bits, levels);
    return drawnIn(plain, gridPalette(bits, levels), dithering);
}

IndexedPicture makerDrawn(const Image& plain, int budget, PaletteMaker maker, Dithering dithering) {
    // One call gives both palette and indices here; going through makerPalette would draw the
    // picture once for its palette and again in drawnIn.
    if (maker == PaletteMaker::colorquant && dithering == Dithering::none) {
        IndexedPicture picture;
        if (!adaptiveIndexed(plain, budget, picture)) throw std::invalid_argument("makerDrawn: picture too large");
        return picture;
    }
    return drawnIn(plain, makerPalette(plain, budget, maker), dithering);
}

std::string gridDrawnCaption(const Image& picture, const Image& plain, int budget, GridLevels levels,
                             Dithering dithering) {
    const GridBits bits = gridBitsFor(budget);
    // The note appears when the grid has more colors than were asked for: bits 1-1-1 make 8, which
    // exceeds a budget of 4.
    const std::string name = "grid " + std::to_string(bits.red) + "-" + std::to_string(bits.green) + "-" +
                             std::to_string(bits.blue) + (bits.colors() > budget ? " (8 at least)" : "") +
                             (levels == GridLevels::middle ? " middle" : "");
    return name + ": " + mappedCaption(picture, plain, drawingName(dithering, true).c_str());
}

std::string makerDrawnCaption(const Image& picture, const Image& plain, int budget, PaletteMaker maker,
                              Dithering dithering) {
    // The number is the budget asked for, not a count of the colors used.
    return std::string(nameOf(maker)) + " " + std::to_string(budget) + ": " +
           mappedCaption(picture, plain, drawingName(dithering, false).c_str());
}

}  // namespace colorquant
