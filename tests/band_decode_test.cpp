// Large pictures are decoded in bands of rows, several at once: the bands must meet exactly,
// whatever the number of threads, and a read that fails in any band fails the whole load.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "image/bmp/bmp_decode.h"
#include "image/failure.h"
#include "image/image.h"
#include "image/picture_file.h"
#include "image/quantize/parallel_ranges.h"
#include "support/bmp_bytes.h"

using namespace colorquant;

namespace {

// A color that differs from its neighbours in every channel, so that a row or a pixel out of
// place shows.
Pixel colorAt(int32_t x, int32_t y) {
    const uint32_t h = (static_cast<uint32_t>(x) * 2654435761u) ^ (static_cast<uint32_t>(y) * 40503u);
    return Pixel(static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16 ^ h));
}

struct BandCase {
    const char* name;
    int32_t width;
    int32_t height;  // negative: top-down
    uint16_t bitsPerPixel;  // 24 or 32
};

void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

// The file of a case, and the picture it holds, bottom row first.
std::vector<uint8_t> bandFile(const BandCase& c, std::vector<Pixel>& picture) {
    const int32_t height = c.height < 0 ? -c.height : c.height;
    std::vector<std::vector<uint8_t>> rows;
    for (int32_t stored = 0; stored < height; ++stored) {
        const int32_t y = c.height < 0 ? height - 1 - stored : stored;
        std::vector<uint8_t> row;
        for (int32_t x = 0; x < c.width; ++x) {
            const Pixel p = colorAt(x, y);
            row.insert(row.end(), {p.blue, p.green, p.red});
            if (c.bitsPerPixel == 32) row.push_back(0x99);
        }
        rows.push_back(std::move(row));
    }
    picture.clear();
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < c.width; ++x) picture.push_back(colorAt(x, y));
    }
    BmpFields fields;
    fields.width = c.width;
    fields.height = c.height;
    fields.bitsPerPixel = c.bitsPerPixel;
    return makeBmp(fields, paddedRows(rows));
}

// Several bands each; 1001 pixels of 3 bytes leave a byte of filler on every row, and rows of
// 32 bits are longer than the picture's, so that the last piece of each band cannot be read in
// place. The last band is shorter than the others.
const BandCase kBandCases[] = {
    {"Rgb24PaddedBottomUp", 1001, 1900, 24},
    {"Rgb24PaddedTopDown", 1001, -1900, 24},
    {"Rgb32BottomUp", 1000, 1300, 32},
    {"Rgb32TopDown", 1000, -1300, 32},
};

class BandDecode : public ::testing::TestWithParam<BandCase> {};

TEST_P(BandDecode, AnyNumberOfThreadsGivesThePictureAsStored) {
    std::vector<Pixel> expected;
    const std::vector<uint8_t> bytes = bandFile(GetParam(), expected);
    ASSERT_GT(bytes.size(), 2 * kBmpBandBytes);
    TempFolder folder;
    const std::string path = folder.file("bands.bmp").string();
    ASSERT_TRUE(writeFileBytes(path, bytes));
    for (const size_t threads : {size_t{1}, size_t{2}, size_t{3}, size_t{8}}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        setWorkerThreads(threads);
        Image image;
        ASSERT_EQ(image.loadTrueColor(path.c_str()), 0);
        EXPECT_TRUE(image.pixels == expected);
    }
    setWorkerThreads(0);
}

INSTANTIATE_TEST_SUITE_P(Bands, BandDecode, ::testing::ValuesIn(kBandCases),
                         [](const ::testing::TestParamInfo<BandCase>& tested) { return std::string(tested.param.name); });

// The open file read from every band's thread at once; the first failure's reason is kept.
struct SharedFileSource {
    const PictureFile& file;
    std::mutex lock;
    Failure failure;
    size_t failedReads = 0;

    static Failure read(void* context, uint64_t offset, std::span<uint8_t> out) {
        SharedFileSource& source = *static_cast<SharedFileSource*>(context);
        Failure failure = source.file.readAt(offset, out);
        if (!failure.failed()) return failure;
        const std::lock_guard hold(source.lock);
        if (source.failedReads++ == 0) source.failure = failure;
        return failure;
    }
};

// Every band on a thread of its own, all at once.
BmpThreads threadPerBand() {
    constexpr size_t kMaxBands = 64;
    return BmpThreads{
        kMaxBands,
        [](size_t bands) { return bands; },
        [](size_t bands, const std::function<void(size_t, size_t)>& work) {
            std::vector<std::thread> running;
            for (size_t band = 0; band < bands && band < kMaxBands; ++band) running.emplace_back(work, band, band);
            for (std::thread& thread : running) thread.join();
        },
    };
}

// The file is cut inside its third band after its headers were read: that band's reads and
// those of every band after it fail while the first bands read their rows, and the picture
// handed in stays as it was.
TEST(BandDecodeFailure, AFileCutDuringTheReadOfItsBandsFails) {
    std::vector<Pixel> stored;
    const BandCase cut{"cut", 1001, 1900, 24};
    const std::vector<uint8_t> bytes = bandFile(cut, stored);
    TempFolder folder;
    const std::string path = folder.file("cut.bmp").string();
    ASSERT_TRUE(writeFileBytes(path, bytes));

    PictureFile file;
    Failure failure;
    ASSERT_FALSE((failure = file.open(path.c_str())).failed());
    std::vector<uint8_t> head(kBmpHeadBytes);
    ASSERT_FALSE((failure = file.readAt(0, head)).failed());
    BmpPlan plan;
    ASSERT_FALSE(planBmp(head, file.size(), kMaxPixelCount, plan).failed());
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(2 * kBmpBandBytes + kBmpBandBytes / 2)), 0);

    SharedFileSource source{file, {}, {}, 0};
    DecodedPicture picture;
    picture.width = 1;
    picture.height = 1;
    picture.pixels = {Pixel(1, 2, 3)};
    failure = decodeBmpPixels(plan, BmpByteSource{SharedFileSource::read, &source}, picture, PixelRule::copy,
                              threadPerBand());
    EXPECT_GE(source.failedReads, 1u);
    EXPECT_EQ(describeFailure(source.failure), "changed while being read");
    EXPECT_EQ(describeFailure(failure), "changed while being read");
    EXPECT_EQ(picture.width, 1);
    EXPECT_EQ(picture.height, 1);
    EXPECT_TRUE(picture.pixels == std::vector<Pixel>{Pixel(1, 2, 3)});
    PictureFile::Change change = PictureFile::Change::none;
    EXPECT_FALSE(file.changeSinceStart(change).failed());
    EXPECT_EQ(change, PictureFile::Change::contents);
}

}  // namespace
