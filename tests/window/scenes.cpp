/*
 * Builds the test pictures and the whole frames that the window tests expect to find on screen.
 * sceneOf joins the parts: it derives each version of a picture at full size, shrinks it to its
 * box with fittedCopy and pastes it onto a white frame. The functions that recolor a picture take
 * it by value and change their own copy, so one source can feed several versions of a scene.
 * partOf and boxOf go the other way and cut a rectangle back out of a frame.
 */
#include "scenes.h"

#include <algorithm>

#include "frame_compare.h"
#include "image/quantize/color_quantize.h"
#include "image/quantize/distinct_colors.h"
#include "image/quantize/error_diffusion.h"

namespace colorquant {

namespace {

// Widens both factors before multiplying, so the index of a large picture can't overflow 32 bits.
// Nothing is checked here: x and y must lie inside the picture.
const Pixel& at(const Image& picture, int32_t x, int32_t y) {
    return picture.pixels[static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)];
}

// How much of picture pixel p (spanning [p * unitsPerPixel, (p + 1) * unitsPerPixel)) lies in
// [from, to), all in the same fine units.
int64_t overlap(int64_t p, int64_t unitsPerPixel, int64_t from, int64_t to) {
    // Ranges that don't meet give a negative difference; clamped to 0, it tells fittedCopy to skip
    // a row or end a run of columns.
    return std::max<int64_t>(0, std::min(to, (p + 1) * unitsPerPixel) - std::max(from, p * unitsPerPixel));
}

}  // namespace

// The remainder by 250 keeps each channel at 249 or less, so no pixel can be mistaken for the
// white around a picture. With seed 0, pixel (0, 0) is red 5, green 90, blue 160; another seed
// shifts all three channels.
Image gridPicture(int32_t width, int32_t height, int32_t seed) {
    Image picture = filledFrame(width, height, Pixel());
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            Pixel color;
            color.red = static_cast<uint8_t>((37 * x + 11 * y + 5 + seed) % 250);
            color.green = static_cast<uint8_t>((17 * x + 59 * y + 90 + seed) % 250);
            color.blue = static_cast<uint8_t>((83 * x + 29 * y + 160 + seed) % 250);
            picture.setPixel(x, y, color);
        }
    }
    return picture;
}

// Each pixel's color encodes its own place, unique while x < 4096 and y < 1024. Red and green hold
// the low bytes; blue holds the rest of x from bit 4 up and of y in bits 2 and 3. At x = 300, y =
// 500 that gives 44, 244 and 16 + 4 + 1 = 21.
Image coordinatePicture(int32_t width, int32_t height) {
    Image picture = filledFrame(width, height, Pixel());
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            Pixel color;
            color.red = static_cast<uint8_t>(x & 0xFF);
            color.green = static_cast<uint8_t>(y & 0xFF);
            color.blue = static_cast<uint8_t>((x >> 8) << 4 | (y >> 8) << 2 | 1);
            picture.setPixel(x, y, color);
        }
    }
    return picture;
}


// The four levels 0, 64, 128 and 192 are what is left of a channel after its low six bits go.
Image reducedCopy(Image picture) {
    for (Pixel& p : picture.pixels) {
        // The mask rounds down, not to the nearest level: 63 becomes 0 and 200 becomes 192.
        p.red = static_cast<uint8_t>(p.red & 0xC0);
        p.green = static_cast<uint8_t>(p.green & 0xC0);
        p.blue = static_cast<uint8_t>(p.blue & 0xC0);
    }
    return picture;
}

// Green must be strictly the largest channel to change, and it drops to blue, not to red: 50, 200,
// 30 becomes 50, 30, 30. A tie leaves the pixel alone.
Image reddenedCopy(Image picture) {
    for (Pixel& p : picture.pixels)
        if (p.green > p.red && p.green > p.blue) p.green = p.blue;
    return picture;
}

Image adaptiveCopy(Image picture) {
    (void)quantizeColors(picture.pixels, 64);
    return picture;
}

// Diffuses over the 4 x 4 x 4 = 64 colors that reducedCopy can produce.
Image reducedDiffusedCopy(Image picture) {
    constexpr uint8_t levels[] = {0, 64, 128, 192};
    std::vector<Pixel> grid;
    for (const uint8_t red : levels)
        for (const uint8_t green : levels)
            for (const uint8_t blue : levels) grid.push_back(Pixel(blue, green, red));
    std::vector<Pixel> drawn;
    (void)diffuseErrors(picture.pixels, picture.width, picture.height, grid, drawn);
    picture.pixels = std::move(drawn);
    return picture;
}

// The palette comes from a quantized copy, while the errors are diffused from the untouched
// pixels.
Image adaptiveDiffusedCopy(Image picture) {
    std::vector<Pixel> drawn;
    (void)diffuseErrors(picture.pixels, picture.width, picture.height, distinctColors(adaptiveCopy(picture).pixels), drawn);
    picture.pixels = std::move(drawn);
    return picture;
}

// Shrinks by averaging areas in whole numbers, and never enlarges: a picture that fits comes back
// as it is.
Image fittedCopy(const Image& picture, int32_t boxWidth, int32_t boxHeight) {
    if (picture.width <= boxWidth && picture.height <= boxHeight) return picture;
    // s = fitted / original along the side that limits.
    int64_t fitted = boxWidth, original = picture.width;
    // Compares boxHeight / height with boxWidth / width without dividing. For 400 x 300 in a 200 x
    // 100 box, 40000 < 60000, so the height limits and the result is 133 x 100, fractions dropped.
    if (int64_t{boxHeight} * picture.width < int64_t{boxWidth} * picture.height) {
        fitted = boxHeight;
        original = picture.height;
    }
    // In units of 1 / fitted of a picture pixel, a picture pixel is `fitted` units wide and a
    // pixel of the shrunk picture `original` units.
    Image shrunk = filledFrame(static_cast<int32_t>(picture.width * fitted / original),
                               static_cast<int32_t>(picture.height * fitted / original), Pixel());
    for (int32_t j = 0; j < shrunk.height; ++j) {
        for (int32_t i = 0; i < shrunk.width; ++i) {
            uint64_t sum[3] = {0, 0, 0};
            uint64_t area = 0;
            for (int32_t y = 0; y < picture.height; ++y) {
                const int64_t dy = overlap(y, fitted, j * original, (j + 1) * original);
                if (dy == 0) continue;
                // Starts at the first column that overlaps, so the first zero after it means the
                // run has ended. Shrinking 3 pixels to 2, result pixel 0 takes columns 0 and 1
                // with weights 2 and 1, and pixel 1 takes columns 1 and 2 with weights 1 and 2.
                for (int32_t x = static_cast<int32_t>(i * original / fitted); x < picture.width; ++x) {
                    const int64_t dx = overlap(x, fitted, i * original, (i + 1) * original);
                    if (dx == 0) break;
                    const auto weight = static_cast<uint64_t>(dx * dy);
                    const Pixel& p = at(picture, x, y);
                    sum[0] += weight * p.red;
                    sum[1] += weight * p.green;
                    sum[2] += weight * p.blue;
                    area += weight;
                }
            }
            Pixel mean;
            // Adding half the area before dividing rounds to the nearest value, halves up: sum 10
            // over area 4 gives 24 / 8 = 3.
            mean.red = static_cast<uint8_t>((2 * sum[0] + area) / (2 * area));
            mean.green = static_cast<uint8_t>((2 * sum[1] + area) / (2 * area));
            mean.blue = static_cast<uint8_t>((2 * sum[2] + area) / (2 * area));
            shrunk.setPixel(i, j, mean);
        }
    }
    return shrunk;
}

Image sceneOf(const Image& picture, Shown shown, int32_t windowWidth, int32_t windowHeight) {
    Image frame = filledFrame(windowWidth, windowHeight, kWhite);
    const auto place = [&](const Image& version, Corner corner) {
        const BoxPlace box = boxPlace(corner, windowWidth, windowHeight);
        // Shrinking comes after recoloring, so a shrunk version can hold averages that are not in
        // its palette.
        paste(frame, fittedCopy(version, box.width, box.height), box.left, box.bottom);
    };
    place(picture, kPlainCorner);
    // The diffused flag only changes the reduced and adaptive versions; alone it adds nothing to
    // the frame.
    if (shown.reduced) place(shown.diffused ? reducedDiffusedCopy(picture) : reducedCopy(picture), kReducedCorner);
    if (shown.reddened) place(reddenedCopy(picture), kReddenedCorner);
    if (shown.adaptive) place(shown.diffused ? adaptiveDiffusedCopy(picture) : adaptiveCopy(picture), kAdaptiveCorner);
    return frame;
}

// The rectangle must lie wholly inside the picture, since at reads without a bounds check.
Image partOf(const Image& picture, int32_t left, int32_t bottom, int32_t width, int32_t height) {
    Image part = filledFrame(width, height, Pixel());
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) part.setPixel(x, y, at(picture, left + x, bottom + y));
    return part;
}

Image boxOf(const Image& frame, BoxPlace box) { return partOf(frame, box.left, box.bottom, box.width, box.height); }

}  // namespace colorquant
