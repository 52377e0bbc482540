// How palette order, row filters and zlib settings change the size and the time of the indexed
// PNG writer, on pictures (alpha kept) quantized by the library to 16, 64 and 256 colors, with
// and without error diffusion:
//   png_settings PICTURE...
// For each combination it prints the bytes summed over the pictures, relative to PngSettings'
// defaults, and the milliseconds the encoding took; last, the same for the writer's choice
// between its two layouts (smallIndexedPngBytes).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "colorquant/colorquant.h"
#include "image/png_write/indexed_png.h"

using namespace colorquant;

namespace {

struct Indexed {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<PaletteEntry> palette;
    std::vector<uint8_t> indices;
};

// The picture read by the library (alpha kept) and quantized by it.
bool quantized(const char* path, int colors, bool dither, Indexed& out) {
    Picture picture;
    std::string why;
    Options options;
    Result result;
    options.setDithering(dither);
    if (readPicture(path, picture, &why) != Error::none || options.setColors(colors) != Error::none ||
        quantize(picture.rows(), options, result) != Error::none) {
        std::fprintf(stderr, "png_settings: cannot quantize %s %s\n", path, why.c_str());
        return false;
    }
    out.width = static_cast<uint32_t>(result.width);
    out.height = static_cast<uint32_t>(result.height);
    out.palette.clear();
    for (const Rgba& entry : result.palette) out.palette.push_back(PaletteEntry{entry.r, entry.g, entry.b, entry.a});
    out.indices = std::move(result.indices);
    return true;
}

struct Named {
    std::string name;
    PngSettings settings;
};

std::vector<Named> combinations(bool few) {
    std::vector<Named> all;
    const std::pair<const char*, PaletteOrder> orders[] = {
        {"given", PaletteOrder::asGiven}, {"use", PaletteOrder::byUse}, {"lightness", PaletteOrder::byLightness}};
    const std::pair<const char*, RowFilters> filters[] = {{"none", RowFilters::none}, {"adaptive", RowFilters::adaptive}};
    const std::pair<const char*, int> strategies[] = {{"default", 0}, {"filtered", 1}, {"rle", 3}};
    for (const auto& [orderName, order] : orders) {
        for (const auto& [filterName, filter] : filters) {
            for (const auto& [strategyName, strategy] : strategies) {
                for (const int level : few ? std::vector<int>{1, 3, 4, 5, 6, 9} : std::vector<int>{1, 6, 9}) {
                    if (strategy == 3 && level != 9) continue;
                    Named named;
                    named.name = std::string(orderName) + " " + filterName + " " + strategyName + " " + std::to_string(level);
                    named.settings.order = order;
                    named.settings.filters = filter;
                    named.settings.zlibStrategy = strategy;
                    named.settings.zlibLevel = level;
                    all.push_back(named);
                }
            }
        }
    }
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    // --few: only the orders by lightness with no filter at zlib levels 1, 3, 4, 5, 6 and 9, and the
    // adaptive filters with zlib's RLE strategy, for large pictures.
    const bool few = argc > 1 && std::string(argv[1]) == "--few";
    if (few) {
        --argc;
        ++argv;
    }
    std::vector<Named> settings = combinations(few);
    if (few) {
        std::erase_if(settings, [](const Named& n) {
            const PngSettings& c = n.settings;
            if (c.order != PaletteOrder::byLightness) return true;
            if (c.filters == RowFilters::none) return c.zlibStrategy != 0;
            return c.zlibStrategy != 3;
        });
    }
    for (const bool dither : {true, false}) {
        for (const int colors : {16, 64, 256}) {
            std::vector<Indexed> pictures;
            for (int i = 1; i < argc; ++i) {
                Indexed picture;
                if (!quantized(argv[i], colors, dither, picture)) return 1;
                pictures.push_back(std::move(picture));
            }
            std::vector<double> bytes(settings.size()), milliseconds(settings.size());
            for (size_t s = 0; s < settings.size(); ++s) {
                for (const Indexed& picture : pictures) {
                    std::vector<uint8_t> png;
                    std::string message;
                    const auto start = std::chrono::steady_clock::now();
                    indexedPngBytes(IndexedRows{picture.width, picture.height, picture.palette, picture.indices},
                                    settings[s].settings, png, message);
                    milliseconds[s] += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                    bytes[s] += static_cast<double>(png.size());
                }
            }
            double chosenBytes = 0, chosenMilliseconds = 0;
            for (const Indexed& picture : pictures) {
                std::vector<uint8_t> png;
                std::string message;
                const auto start = std::chrono::steady_clock::now();
                smallIndexedPngBytes(IndexedRows{picture.width, picture.height, picture.palette, picture.indices}, png,
                                     message);
                chosenMilliseconds += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                chosenBytes += static_cast<double>(png.size());
            }
            const PngSettings defaults;
            double defaultBytes = 0;
            for (size_t s = 0; s < settings.size(); ++s) {
                const PngSettings& c = settings[s].settings;
                if (c.order == defaults.order && c.filters == defaults.filters && c.zlibStrategy == defaults.zlibStrategy &&
                    c.zlibLevel == defaults.zlibLevel) {
                    defaultBytes = bytes[s];
                }
            }
            std::printf("\n%d colors, %s: bytes relative to the defaults, ms\n", colors, dither ? "diffused" : "mapped");
            for (size_t s = 0; s < settings.size(); ++s) {
                std::printf("  %-28s %7.4f %8.0f bytes %8.1f ms\n", settings[s].name.c_str(), bytes[s] / defaultBytes, bytes[s],
                            milliseconds[s]);
            }
            std::printf("  %-28s %7.4f %8.0f bytes %8.1f ms\n", "the smaller of the two", chosenBytes / defaultBytes,
                        chosenBytes, chosenMilliseconds);
        }
    }
    return 0;
}
