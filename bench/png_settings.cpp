// How palette order, row filters and libdeflate's level change the size and the time of the indexed
// PNG writer, on pictures (alpha kept) quantized by the library to 16, 64 and 256 colors, with
// and without error diffusion:
//   png_settings PICTURE...
// For each combination it prints the bytes summed over the pictures, relative to PngSettings'
// defaults, and the milliseconds the encoding took; last, the same for the writer's choice
// between its two layouts (smallIndexedPngBytes).
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "colorquant/colorquant.h"
#include "image/png_write/indexed_png.h"

using namespace colorquant;

namespace {

// One picture as the writer takes it, with one index per pixel into palette. It is quantized once
// per color count and dithering, then encoded under each setting, so that differences in size come
// from the writer alone.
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
    // The steps run in this order and stop at the first that fails, so quantize never sees an
    // unread picture or a refused color count. Only readPicture is given why, so the message has
    // no reason from the other two.
    if (readPicture(path, picture, &why) != Error::none || options.setColors(colors) != Error::none ||
        quantize(picture.rows(), options, result) != Error::none) {
        std::fprintf(stderr, "png_settings: cannot quantize %s %s\n", path, why.c_str());
        return false;
    }
    out.width = static_cast<uint32_t>(result.width);
    out.height = static_cast<uint32_t>(result.height);
    out.palette.clear();
    // Entries keep their positions, because the indices refer to them by number; alpha is carried
    // along with the color.
    for (const Rgba& entry : result.palette) out.palette.push_back(PaletteEntry{entry.r, entry.g, entry.b, entry.a});
    out.indices = std::move(result.indices);
    return true;
}

// Reads a PNG chunk's length, stored high byte first: 00 00 20 00 gives 8192. Four bytes must be
// readable at the pointer.
uint32_t bigEndian32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// The rows a file holds, filtered as they are stored: its IDAT inflated.
std::vector<uint8_t> storedRows(const std::vector<uint8_t>& png, size_t expected) {
    std::vector<uint8_t> stream;
    // Walks the chunks from behind the 8-byte signature and joins the data of the IDAT ones, which
    // together form one zlib stream.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = bigEndian32(png.data() + at);
        if (std::string(reinterpret_cast<const char*>(png.data() + at + 4), 4) == "IDAT") {
            stream.insert(stream.end(), png.begin() + static_cast<ptrdiff_t>(at + 8),
                          png.begin() + static_cast<ptrdiff_t>(at + 8 + length));
        }
        at += size_t{length} + 12;
    }
    std::vector<uint8_t> rows(expected);
    // expected is only an upper limit: uncompress takes the room in size and leaves the length
    // produced there, to which rows is then cut. Rows of 100 pixels at 4 bits each, for example,
    // take 51 bytes with the filter byte, not 101.
    uLongf size = static_cast<uLongf>(rows.size());
    uncompress(rows.data(), &size, stream.data(), static_cast<uLong>(stream.size()));
    rows.resize(size);
    return rows;
}

// libdeflate's level 6 on those rows in one call, on this thread: what the writer's time is
// measured against.
double oneCallMilliseconds(const std::vector<uint8_t>& rows) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    // The bound covers the worst case for this many bytes, so the compression cannot run out of
    // room. Compressor and buffer are both made before the clock starts, which leaves only the
    // compression in the time.
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(compressor, rows.size()));
    const auto start = std::chrono::steady_clock::now();
    libdeflate_zlib_compress(compressor, rows.data(), rows.size(), out.data(), out.size());
    const double milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    libdeflate_free_compressor(compressor);
    return milliseconds;
}

// One line of the settings table: the label printed and the settings it stands for.
struct Named {
    std::string name;
    PngSettings settings;
};

// Every order with both filters and six levels, 3 x 2 x 6 = 36 entries, named like "lightness
// adaptive 6". few changes only the levels, taking 7 and 8 in place of 10 and 12; main then drops
// the other orders, which leaves 12.
std::vector<Named> combinations(bool few) {
    std::vector<Named> all;
    const std::pair<const char*, PaletteOrder> orders[] = {
        {"given", PaletteOrder::asGiven}, {"use", PaletteOrder::byUse}, {"lightness", PaletteOrder::byLightness}};
    const std::pair<const char*, RowFilters> filters[] = {{"none", RowFilters::none}, {"adaptive", RowFilters::adaptive}};
    for (const auto& [orderName, order] : orders) {
        for (const auto& [filterName, filter] : filters) {
            for (const int level : few ? std::vector<int>{1, 3, 6, 7, 8, 9} : std::vector<int>{1, 3, 6, 9, 10, 12}) {
                Named named;
                named.name = std::string(orderName) + " " + filterName + " " + std::to_string(level);
                named.settings.order = order;
                named.settings.filters = filter;
                named.settings.deflateLevel = level;
                all.push_back(named);
            }
        }
    }
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    // --few: only the order by lightness, at libdeflate's levels 1, 3 and 6 to 9, for large pictures.
    const bool few = argc > 1 && std::string(argv[1]) == "--few";
    // Shifting the arguments makes the pictures start at argv[1] with or without the option. As
    // this one is tested first, --few has to stand before --writer when both are given.
    if (few) {
        --argc;
        ++argv;
    }
    // --writer: only the writer's own choices, no table of settings.
    const bool writerOnly = argc > 1 && std::string(argv[1]) == "--writer";
    if (writerOnly) {
        --argc;
        ++argv;
    }
    std::vector<Named> settings = combinations(few);
    // With no settings the loops over them do nothing, and the relative sizes need another base,
    // chosen after the timings.
    if (writerOnly) settings.clear();
    if (few) {
        std::erase_if(settings, [](const Named& n) { return n.settings.order != PaletteOrder::byLightness; });
    }
    for (const bool dither : {true, false}) {
        for (const int colors : {16, 64, 256}) {
            std::vector<Indexed> pictures;
            for (int i = 1; i < argc; ++i) {
                Indexed picture;
                // All pictures are quantized before anything is timed for this table; one failure
                // ends the program with status 1.
                if (!quantized(argv[i], colors, dither, picture)) return 1;
                pictures.push_back(std::move(picture));
            }
            // Sums over the pictures, one element for each entry of settings and at the same
            // index.
            std::vector<double> bytes(settings.size()), milliseconds(settings.size());
            for (size_t s = 0; s < settings.size(); ++s) {
                for (const Indexed& picture : pictures) {
                    std::vector<uint8_t> png;
                    const auto start = std::chrono::steady_clock::now();
                    (void)indexedPngBytes(IndexedRows{picture.width, picture.height, picture.palette, picture.indices},
                                          settings[s].settings, png);
                    milliseconds[s] += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                    bytes[s] += static_cast<double>(png.size());
                }
            }
            struct NamedChoice {
                const char* name;
                LayoutChoice choice;
            };
            // The order matters: the first entry has to stay the default choice, because the
            // baseline and the fallback for relative sizes use it, and --writer skips entries by
            // index. The brace lists follow the order of LayoutChoice's fields and leave the rest
            // at their defaults, so a change to that order would alter these rows.
            const NamedChoice choices[] = {
                {"the writer's choice", LayoutChoice{}},
                {"12 and 10 below 2^20 px, 1 in 8", [] {
                     // The lambda is called on the spot: it changes the named fields of a default
                     // choice and leaves all others as the writer has them.
                     LayoutChoice choice;
                     choice.mediumLevel = 10;
                     choice.mediumBandStride = 8;
                     return choice;
                 }()},
                {"run lengths at every size", [] {
                     LayoutChoice choice;
                     choice.runLengthPixels = 0;
                     return choice;
                 }()},
                {"level 6 at every size", [] {
                     LayoutChoice choice;
                     choice.smallLevel = choice.mediumLevel = 6;
                     return choice;
                 }()},
                {"level 8 at every size", [] {
                     LayoutChoice choice;
                     choice.smallLevel = choice.mediumLevel = 8;
                     return choice;
                 }()},
                {"trial at 6, 1 band in 8", LayoutChoice{6, 6, 8, 8}},
                {"trial at 1, 1 band in 8", LayoutChoice{1, 1, 8, 8}},
                {"trial at 3, 1 band in 16", LayoutChoice{3, 3, 16, 16}},
                {"trial at 1, 1 band in 32", LayoutChoice{1, 1, 32, 32}},
                {"6 everywhere, trial 1 in 16", LayoutChoice{1, 1, 16, 16, uint64_t{1} << 18, 6, uint64_t{1} << 20, 6}},
                {"6 everywhere, trial 1 in 32", LayoutChoice{1, 1, 32, 32, uint64_t{1} << 18, 6, uint64_t{1} << 20, 6}},
                {"6 everywhere, trial 3 in 32", LayoutChoice{3, 3, 32, 32, uint64_t{1} << 18, 6, uint64_t{1} << 20, 6}},
                {"7 everywhere, trial 1 in 32", LayoutChoice{1, 1, 32, 32, uint64_t{1} << 18, 7, uint64_t{1} << 20, 7, 7}},
                {"8 below 2^20 px, 1 in 8", LayoutChoice{6, 3, 16, 8, uint64_t{1} << 18, 12, uint64_t{1} << 20, 8}},
                {"9 below 2^20 px, 1 in 8", LayoutChoice{6, 3, 16, 8, uint64_t{1} << 18, 12, uint64_t{1} << 20, 9}},
            };
            // Filled together with chosenNames, so index c means the same row in both. It is not
            // an index into choices once entries are skipped: under --writer, chosen[2] is "level
            // 6 at every size", which is choices[3].
            std::vector<std::pair<double, double>> chosen;
            std::vector<const char*> chosenNames;
            double oneCall = 0;
            // named must be a reference: its address gives the entry's index in choices, which a
            // copy would not.
            for (const NamedChoice& named : choices) {
                // --writer: the writer's choice, level 6 at every size and the cheaper trials.
                if (writerOnly && (&named - choices == 2 || (&named - choices >= 4 && &named - choices < 9))) continue;
                double chosenBytes = 0, chosenMilliseconds = 0;
                for (const Indexed& picture : pictures) {
                    std::vector<uint8_t> png;
                    // The least of a few runs: the machine is shared.
                    double least = 1e30;
                    // Five runs under --writer, otherwise one. least starts above any real time,
                    // so the first run replaces it.
                    for (int run = 0; run < (writerOnly ? 5 : 1); ++run) {
                        const auto start = std::chrono::steady_clock::now();
                        (void)smallIndexedPngBytes(
                            IndexedRows{picture.width, picture.height, picture.palette, picture.indices}, png,
                            named.choice);
                        least = std::min(least, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                    }
                    chosenMilliseconds += least;
                    chosenBytes += static_cast<double>(png.size());
                    // Done for the first entry only, so that oneCall counts each picture once, on
                    // the rows the default choice stored.
                    if (&named == choices) {
                        // Room for one byte per pixel and a filter byte per row: 100 x 50 pixels
                        // give 50 * 101 = 5050 bytes. The height is widened first, so the product
                        // is computed as size_t.
                        const std::vector<uint8_t> rows = storedRows(png, size_t{picture.height} * (picture.width + 1));
                        double fastest = 1e30;
                        // The same number of runs as for the writer, so that both figures are a
                        // least of equally many tries.
                        for (int run = 0; run < (writerOnly ? 5 : 1); ++run) fastest = std::min(fastest, oneCallMilliseconds(rows));
                        oneCall += fastest;
                    }
                }
                chosen.emplace_back(chosenBytes, chosenMilliseconds);
                chosenNames.push_back(named.name);
            }
            const PngSettings defaults;
            double defaultBytes = 0;
            // Looks for the table's entry that equals PngSettings' defaults in order, filters and
            // level; its bytes become the 1.0000 of the sizes below.
            for (size_t s = 0; s < settings.size(); ++s) {
                const PngSettings& c = settings[s].settings;
                if (c.order == defaults.order && c.filters == defaults.filters && c.deflateLevel == defaults.deflateLevel) {
                    defaultBytes = bytes[s];
                }
            }
            // Without such an entry, as under --writer, the writer's choice is the base instead.
            // chosen[0] is that choice because the first entry is never skipped.
            if (defaultBytes == 0) defaultBytes = chosen[0].first;
            std::printf("\n%d colors, %s: bytes relative to the defaults, ms\n", colors, dither ? "diffused" : "mapped");
            for (size_t s = 0; s < settings.size(); ++s) {
                // A ratio below 1 means smaller files than the base: 95000 bytes against 100000
                // print as 0.9500.
                std::printf("  %-28s %7.4f %8.0f bytes %8.1f ms\n", settings[s].name.c_str(), bytes[s] / defaultBytes, bytes[s],
                            milliseconds[s]);
            }
            for (size_t c = 0; c < chosen.size(); ++c) {
                std::printf("  %-28s %7.4f %8.0f bytes %8.2f ms\n", chosenNames[c], chosen[c].first / defaultBytes,
                            chosen[c].first, chosen[c].second);
            }
            // To be read against the time of the writer's choice: this sum covers only the
            // compression of the finished rows, not the work of making them.
            std::printf("  %-28s %7s %8s       %8.2f ms\n", "libdeflate 6 on its rows", "", "", oneCall);
        }
    }
    return 0;
}
