// Files that cost far more than their bytes promise, or that a library patches over: each is
// refused with its reason or loads whole, and the peak memory of its load, measured in a process
// of its own, stays within what its picture needs (or a few MB where it is refused).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "image/bmp/bmp_encode.h"
#include "image/image.h"
#include "support/hostile_files.h"
#include "support/load_outcome.h"
#include "support/temp_folder.h"

namespace colorquant {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryMeasured = false;  // the sanitizer's shadow memory would count
#else
constexpr bool kMemoryMeasured = true;
#endif

// What the probe said of one load.
struct ProbeOutcome {
    int result = -2;
    std::string reason;
    uint64_t peakKb = 0;
};

// The peak is measured on one core: each thread's own buffers are a fixed few MB, which at the
// tests' small sizes would hide what grows with the picture.
ProbeOutcome probe(const std::string& loader, const std::string& path, uint64_t addressLimitMb = 0) {
    std::string command = std::string(COLORQUANT_LOAD_PROBE) + " --one-core";
    if (addressLimitMb != 0) command += " --address-limit " + std::to_string(addressLimitMb);
    command += " " + loader + " '" + path + "'";
    ProbeOutcome outcome;
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) return outcome;
    char line[4096] = {};
    if (std::fgets(line, sizeof line, child) != nullptr) {
        const std::string text = line;
        const size_t first = text.find('\t');
        const size_t second = text.find('\t', first + 1);
        const size_t third = text.find('\t', second + 1);
        if (third != std::string::npos) {
            outcome.result = std::stoi(text.substr(0, first));
            outcome.reason = text.substr(first + 1, second - first - 1);
            outcome.peakKb = std::stoull(text.substr(second + 1, third - second - 1));
        }
    }
    pclose(child);
    return outcome;
}

int loadWith(HostileLoad load, Image& image, const char* path) {
    switch (load) {
        case HostileLoad::palette: return image.loadPalette(path);
        case HostileLoad::dithered: return image.loadDithered(path, 64);
        case HostileLoad::trueColor: break;
    }
    return image.loadTrueColor(path);
}

const char* probeLoader(HostileLoad load) {
    return load == HostileLoad::palette ? "palette" : load == HostileLoad::dithered ? "dithered" : "true";
}

class HostileFileTest : public ::testing::TestWithParam<HostileFile> {};

TEST_P(HostileFileTest, IsRefusedWithItsReasonOrLoadsWithinItsPicturesMemory) {
    const HostileFile& file = GetParam();
    TempFolder folder;
    const std::string path = folder.file(file.name).string();
    ASSERT_TRUE(writeFileBytes(path, file.write()));

    Image image = markerPicture();
    const int result = loadWith(file.load, image, path.c_str());
    const std::string reason = describeFailure(lastLoadFailure());
    if (file.error == FailureKind::none) {
        EXPECT_EQ(result, 0) << reason;
        EXPECT_TRUE(isWholePicture(image));
    } else {
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(isMarkerPicture(image));
        EXPECT_EQ(lastLoadFailure().kind, file.error) << reason;
        EXPECT_NE(reason.find(file.reasonHolds), std::string::npos) << reason;
    }
    image = Image{};  // not counted in the child's peak, but this process's memory stays low

    if (!kMemoryMeasured) return;
    const ProbeOutcome child = probe(probeLoader(file.load), path);
    ASSERT_EQ(child.result, result) << child.reason;
    // The probe itself holds a few MB; the rest is the load's.
    const double pictureKb = static_cast<double>(file.pixelsClaimed) * 3 / 1024;
    const double allowedKb = 16 * 1024 + file.memoryFactor * pictureKb;
    EXPECT_LE(static_cast<double>(child.peakKb), allowedKb)
        << "peak " << child.peakKb / 1024 << " MB for a picture of " << pictureKb / 1024 << " MB";
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFileTest, ::testing::ValuesIn(hostileFiles(false)),
                         [](const ::testing::TestParamInfo<HostileFile>& param) {
                             std::string name;
                             for (const char c : param.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// Where memory runs out, inside a library or in this program, the reason says so, whichever
// library it was: each file is loaded in a process whose address space is too small for it.
struct MemoryCase {
    const char* name;
    std::function<Bytes()> write;
    uint64_t addressLimitMb;
};

std::vector<MemoryCase> memoryCases() {
    std::vector<Rgba8> noise(1024 * 1024);
    uint32_t state = 7;
    for (Rgba8& p : noise) {
        state = state * 1103515245u + 12345u;
        p = {static_cast<uint8_t>(state >> 24), static_cast<uint8_t>(state >> 16), static_cast<uint8_t>(state >> 8), 255};
    }
    std::vector<uint8_t> rgb;
    for (const Rgba8& p : noise) rgb.insert(rgb.end(), {p.red, p.green, p.blue});
    return {
        // libpng's own row buffers: one stored row of 2^26 RGB pixels is 192 MB.
        {"wide-row.png", [] { return pngFromRows(uint32_t{1} << 26, 1, 8, 2, false, Bytes((size_t{3} << 26) + 1, 0)); }, 100},
        // libjpeg's coefficients of a progressive picture, taken after the picture's memory.
        {"progressive.jpg",
         [rgb] {
             return encodeJpeg({.width = 1024, .height = 1024, .hSampling = 1, .vSampling = 1, .progressive = true,
                                .samples = rgb});
         },
         18},
        {"lossless.webp", [noise] { return encodeWebp(1024, 1024, noise, true, true); }, 18},
        {"canvas.webp", [] { return canvasWithOnePixel(8192, 8192, 0, 0); }, 100},
        {"wide.tif",
         [] {
             return encodeTiff({.width = 1u << 22, .height = 1, .compression = 8, .samples = std::vector<uint8_t>(size_t{3} << 22, 9)});
         },
         20},
    };
}

// Each file under address limits rising from a few MB to one at which it still fails: every
// load that fails on the way must say "out of memory", whichever allocation it was (the
// library's own or this program's), never the library's words for damaged data.
TEST(HostileFiles, MemoryThatRunsOutIsOutOfMemoryInEveryLibrary) {
    if (!kMemoryMeasured) GTEST_SKIP() << "the sanitizer needs more address space than these limits leave";
    TempFolder folder;
    for (const MemoryCase& c : memoryCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file(c.name).string();
        ASSERT_TRUE(writeFileBytes(path, c.write()));
        for (uint64_t limit = 8; limit <= c.addressLimitMb; limit += 2) {
            const ProbeOutcome child = probe("true", path, limit);
            if (limit == c.addressLimitMb) {
                EXPECT_EQ(child.result, -1) << "loads within " << limit << " MB";
            }
            if (child.result != 0) {
                const std::string words = "out of memory";
                EXPECT_TRUE(child.reason.size() >= words.size() &&
                            child.reason.compare(child.reason.size() - words.size(), words.size(), words) == 0)
                    << limit << " MB: " << child.reason;
            }
        }
    }
}

// The quantizer's memory too: under address limits rising until a picture of noise loads with a
// palette of its own, every load that fails says "out of memory", whichever stage ran out (the
// histogram, the palette's search, the mapping, the diffusion), never a refusal of its size.
TEST(HostileFiles, MemoryThatRunsOutInTheQuantizerIsOutOfMemory) {
    if (!kMemoryMeasured) GTEST_SKIP() << "the sanitizer needs more address space than these limits leave";
    constexpr int32_t kSide = 512;
    std::vector<Pixel> noise(size_t{kSide} * kSide);
    uint32_t state = 5;
    for (Pixel& p : noise) {
        state = state * 1103515245u + 12345u;
        p = Pixel(static_cast<uint8_t>(state >> 24), static_cast<uint8_t>(state >> 16), static_cast<uint8_t>(state >> 8));
    }
    TempFolder folder;
    const std::string path = folder.file("noise.bmp").string();
    ASSERT_TRUE(writeBmp24(path.c_str(), kSide, kSide, noise));
    constexpr uint64_t kEnoughMb = 160;
    for (const char* loader : {"adaptive", "dithered"}) {
        uint64_t loadedAt = 0;
        for (uint64_t limit = 8; limit <= kEnoughMb && loadedAt == 0; limit += 2) {
            const ProbeOutcome child = probe(loader, path, limit);
            if (child.result == 0) {
                loadedAt = limit;
            } else {
                EXPECT_EQ(child.reason, "out of memory") << loader << " within " << limit << " MB";
            }
        }
        EXPECT_NE(loadedAt, 0u) << loader << " does not load within " << kEnoughMb << " MB";
    }
}

// A strip too large to be decoded whole in one buffer is read row by row, to the same pixels.
TEST(HostileFiles, AStripOfManyMegabytesIsReadRowByRowToTheSamePixels) {
    constexpr uint32_t kWidth = 2048, kHeight = 1500;  // 9.2 MB in one strip
    std::vector<uint8_t> samples(size_t{kWidth} * kHeight * 3);
    uint32_t state = 11;
    for (uint8_t& v : samples) {
        state = state * 1103515245u + 12345u;
        v = static_cast<uint8_t>(state >> 24);
    }
    const Bytes tiff = encodeTiff({.width = kWidth, .height = kHeight, .compression = 8, .rowsPerStrip = kHeight, .samples = samples});
    TempFolder folder;
    const std::string path = folder.file("one-strip.tif").string();
    ASSERT_TRUE(writeFileBytes(path, tiff));
    Image image;
    ASSERT_EQ(image.loadTrueColor(path.c_str()), 0) << describeFailure(lastLoadFailure());
    ASSERT_EQ(image.width, static_cast<int32_t>(kWidth));
    ASSERT_EQ(image.height, static_cast<int32_t>(kHeight));
    size_t wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const Pixel& p = image.pixels[size_t{kHeight - 1 - y} * kWidth + x];
            const uint8_t* s = samples.data() + (size_t{y} * kWidth + x) * 3;
            wrong += p != Pixel(s[2], s[1], s[0]);
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// A GIF whose first frame takes more than a MB loads whole: the bound on its data is the frame's
// own size.
TEST(HostileFiles, AGifWhoseFirstFrameTakesMegabytesLoadsWhole) {
    constexpr int32_t kWidth = 2048, kHeight = 1024;
    GifLayout layout{.screenWidth = kWidth, .screenHeight = kHeight};
    for (int i = 0; i < 256; ++i) layout.colors.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7});
    GifFrame frame{.width = kWidth, .height = kHeight};
    uint32_t state = 5;
    for (int32_t i = 0; i < kWidth * kHeight; ++i) {
        state = state * 1103515245u + 12345u;
        frame.indices.push_back(static_cast<uint8_t>(state >> 24));
    }
    layout.frames = {frame};
    const Bytes gif = encodeGif(layout);
    ASSERT_GT(gif.size(), size_t{1} << 20);
    TempFolder folder;
    const std::string path = folder.file("large.gif").string();
    ASSERT_TRUE(writeFileBytes(path, gif));
    Image image;
    ASSERT_EQ(image.loadTrueColor(path.c_str()), 0) << describeFailure(lastLoadFailure());
    size_t wrong = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint8_t index = frame.indices[static_cast<size_t>(y * kWidth + x)];
            const Pixel& p = image.pixels[static_cast<size_t>((kHeight - 1 - y) * kWidth + x)];
            wrong += p != Pixel(7, static_cast<uint8_t>(255 - index), index);
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// The first frame of an animation is decoded by itself and placed where its offsets say, on a
// canvas that is white elsewhere.
TEST(HostileFiles, AnAnimationsFirstFrameStandsWhereItsOffsetsPlaceIt) {
    TempFolder folder;
    const std::string path = folder.file("offset.webp").string();
    ASSERT_TRUE(writeFileBytes(path, canvasWithOnePixel(8, 6, 4, 2)));
    Image image;
    ASSERT_EQ(image.loadTrueColor(path.c_str()), 0) << describeFailure(lastLoadFailure());
    ASSERT_EQ(image.width, 8);
    ASSERT_EQ(image.height, 6);
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            // Stored bottom row first: row 2 from the top is row 3 from the bottom.
            const Pixel& p = image.pixels[static_cast<size_t>((5 - y) * 8 + x)];
            const bool frame = x == 4 && y == 2;
            EXPECT_EQ(p, frame ? Pixel(10, 10, 200) : Pixel(255, 255, 255)) << x << ", " << y;
        }
    }
}

// A file of 2 GiB, sparse (a few kB on disk): a small picture, or only its first bytes, and then
// a hole. A picture whole in its first bytes loads; one whose structure breaks in the hole is
// refused there. Either way only what the format's structure reaches is read: the load's peak
// memory stays at a few MB, far from the 2 GiB of the file.
struct SparseCase {
    const char* name;
    std::function<Bytes()> start;
    FailureKind error;  // none where the picture loads
    const char* reasonHolds = "";
};

std::vector<Rgba8> smallPixels() {
    std::vector<Rgba8> pixels(48 * 32);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i / 3), 90, 255};
    return pixels;
}

Bytes smallPng() {
    PngLayout layout{.width = 48, .height = 32};
    for (const Rgba8& p : smallPixels()) layout.samples.insert(layout.samples.end(), {p.red, p.green, p.blue});
    return encodePng(layout);
}

Bytes smallRgb() {
    Bytes rgb;
    for (const Rgba8& p : smallPixels()) rgb.insert(rgb.end(), {p.red, p.green, p.blue});
    return rgb;
}

Bytes firstBytes(Bytes file, size_t count) {
    file.resize(count);
    return file;
}

const SparseCase kSparseCases[] = {
    {"PNG_then_a_hole", smallPng, FailureKind::none},
    // The signature and IHDR, then zeros: no chunk type at byte 33.
    {"PNG_header_then_a_hole", [] { return firstBytes(smallPng(), 33); }, FailureKind::damaged, "chunk type"},
    // A text chunk of 100 MB (all of it in the hole) before the picture's data.
    {"PNG_metadata_of_100_MB",
     [] {
         Bytes png = firstBytes(smallPng(), 33);
         png.insert(png.end(), {0x06, 0x40, 0x00, 0x00, 't', 'E', 'X', 't'});
         return png;
     },
     FailureKind::damaged, "more than 64 MB of other chunks before the picture"},
    {"JPEG_then_a_hole", [] { return encodeJpeg({.width = 48, .height = 32, .samples = smallRgb()}); }, FailureKind::none},
    {"JPEG_start_then_a_hole", [] { return firstBytes(encodeJpeg({.width = 48, .height = 32, .samples = smallRgb()}), 3); },
     FailureKind::damaged, "no marker"},
    // libjpeg reads every scan of a progressive file before its first row, and the comments
    // between them: more of them than the bound on the scans' data, but not what the hole holds.
    {"JPEG_with_5_MB_between_its_scans_then_a_hole",
     [] {
         Bytes jpeg = encodeJpeg({.width = 48, .height = 32, .progressive = true, .samples = smallRgb()});
         const Bytes scan = {0xFF, 0xDA};
         const auto second = std::search(jpeg.begin() + 3, jpeg.end(), scan.begin(), scan.end());
         Bytes comments;
         for (int i = 0; i < 80; ++i) {
             comments.insert(comments.end(), {0xFF, 0xFE, 0xFF, 0xFF});
             comments.resize(comments.size() + 65533, 'c');
         }
         jpeg.insert(std::search(second + 2, jpeg.end(), scan.begin(), scan.end()), comments.begin(), comments.end());
         return jpeg;
     },
     FailureKind::none},
    {"GIF_then_a_hole",
     [] {
         GifLayout layout{.screenWidth = 48, .screenHeight = 32, .colors = {{0, 0, 0}, {250, 10, 10}}};
         GifFrame frame{.width = 48, .height = 32};
         for (int i = 0; i < 48 * 32; ++i) frame.indices.push_back(static_cast<uint8_t>(i % 3 == 0));
         layout.frames = {frame};
         return encodeGif(layout);
     },
     FailureKind::none},
    // The screen's descriptor and color table, then no block.
    {"GIF_header_then_a_hole",
     [] {
         GifLayout layout{.screenWidth = 4, .screenHeight = 4, .colors = {{0, 0, 0}, {250, 10, 10}}};
         layout.frames = {GifFrame{.width = 4, .height = 4, .indices = Bytes(16, 1)}};
         return firstBytes(encodeGif(layout), 19);
     },
     FailureKind::damaged, "GIF"},
    // A container that claims the whole file, and no chunk in it.
    {"WebP_header_then_a_hole", [] { return Bytes{'R', 'I', 'F', 'F', 0xF8, 0xFF, 0xFF, 0x7F, 'W', 'E', 'B', 'P'}; },
     FailureKind::damaged, "chunks that hold no pixels"},
    {"WebP_then_a_hole", [] { return encodeWebp(48, 32, smallPixels(), true, false); }, FailureKind::none},
    {"TIFF_then_a_hole", [] { return encodeTiff({.width = 48, .height = 32, .samples = smallRgb()}); }, FailureKind::none},
    // A classic header whose first directory lies in the hole: no entries there.
    {"TIFF_header_then_a_hole", [] { return Bytes{'I', 'I', 42, 0, 0, 0, 0, 64}; }, FailureKind::damaged, "TIFF"},
    {"HEIC_then_a_hole",
     [] {
         HeifLayout layout{.width = 48, .height = 32};
         for (const uint8_t v : smallRgb()) layout.samples.push_back(v);
         return encodeHeif(layout);
     },
     FailureKind::none},
    // ftyp, then a meta box that claims the rest of the file, all of it in the hole.
    {"HEIC_meta_of_2_GiB",
     [] {
         return Bytes{0, 0, 0, 16, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0,
                      0x7F, 0xFF, 0xFF, 0xF0, 'm', 'e', 't', 'a'};
     },
     FailureKind::damaged, "more than 64 MB of boxes that hold no pixels"},
};

class SparseFile : public ::testing::TestWithParam<SparseCase> {};

TEST_P(SparseFile, IsReadOnlyAsFarAsItsStructureReaches) {
    const SparseCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder.file("sparse").string();
    ASSERT_TRUE(writeFileBytes(path, c.start()));
    std::filesystem::resize_file(path, uint64_t{1} << 31);

    Image image;
    const int result = image.loadTrueColor(path.c_str());
    if (c.error == FailureKind::none) {
        EXPECT_EQ(result, 0) << describeFailure(lastLoadFailure());
        EXPECT_EQ(image.width, 48);
        EXPECT_EQ(image.height, 32);
    } else {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(lastLoadFailure().kind, c.error) << describeFailure(lastLoadFailure());
        EXPECT_NE(describeFailure(lastLoadFailure()).find(c.reasonHolds), std::string::npos)
            << describeFailure(lastLoadFailure());
    }
    if (!kMemoryMeasured) return;
    const ProbeOutcome child = probe("true", path);
    EXPECT_EQ(child.result, result) << child.reason;
    EXPECT_LE(child.peakKb, uint64_t{16} * 1024) << "peak " << child.peakKb / 1024 << " MB";
}

INSTANTIATE_TEST_SUITE_P(Formats, SparseFile, ::testing::ValuesIn(kSparseCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace colorquant
