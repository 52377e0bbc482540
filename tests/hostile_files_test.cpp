// Files that cost far more than their bytes promise, or that a library patches over: each is
// refused with its reason or loads whole, and the peak memory of its load, measured in a process
// of its own, stays within what its picture needs (or a few MB where it is refused).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "image/image.h"
#include "support/hostile_files.h"
#include "support/load_outcome.h"
#include "support/temp_folder.h"

namespace colorquant {
namespace {

#if defined(__SANITIZE_ADDRESS__)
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

ProbeOutcome probe(const std::string& loader, const std::string& path, uint64_t addressLimitMb = 0) {
    std::string command = COLORQUANT_LOAD_PROBE;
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
    const std::string reason = describeLoadFailure(lastLoadFailure());
    if (file.error == LoadError::none) {
        EXPECT_EQ(result, 0) << reason;
        EXPECT_TRUE(isWholePicture(image));
    } else {
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(isMarkerPicture(image));
        EXPECT_EQ(lastLoadFailure().error, file.error) << reason;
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

// The first frame of an animation is decoded by itself and placed where its offsets say, on a
// canvas that is white elsewhere.
TEST(HostileFiles, AnAnimationsFirstFrameStandsWhereItsOffsetsPlaceIt) {
    TempFolder folder;
    const std::string path = folder.file("offset.webp").string();
    ASSERT_TRUE(writeFileBytes(path, canvasWithOnePixel(8, 6, 4, 2)));
    Image image;
    ASSERT_EQ(image.loadTrueColor(path.c_str()), 0) << describeLoadFailure(lastLoadFailure());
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

}  // namespace
}  // namespace colorquant
