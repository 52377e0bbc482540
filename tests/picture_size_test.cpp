// readPictureSize: the size each format's header claims, the same as reading the whole picture
// gives, from the header alone.
#include <gtest/gtest.h>

#include <functional>

#include "colorquant/colorquant.h"
#include "support/bmp_bytes.h"
#include "support/picture_writers.h"
#include "support/temp_folder.h"

using namespace colorquant;

namespace {

std::vector<Rgba8> gradient(int32_t width, int32_t height) {
    std::vector<Rgba8> pixels;
    for (int32_t i = 0; i < width * height; ++i) pixels.push_back(Rgba8{uint8_t(i * 7), uint8_t(i / 3), 90, 255});
    return pixels;
}

struct SizeCase {
    const char* name;
    std::function<Bytes()> file;  // a picture of 37 x 23
};

// A plain JPEG of 37 x 23.
JpegLayout plainJpeg() {
    JpegLayout layout;
    layout.width = 37;
    layout.height = 23;
    layout.samples.assign(37 * 23 * 3, 120);
    return layout;
}

const SizeCase kSizeCases[] = {
    {"PNG", [] {
         PngLayout layout;
         layout.width = 37;
         layout.height = 23;
         layout.samples.assign(37 * 23 * 3, 100);
         return encodePng(layout);
     }},
    // The frame header after 60 kB of metadata.
    {"JPEG after a large APP1", [] {
         JpegLayout layout = plainJpeg();
         layout.app1 = Bytes(60000, 'x');
         return encodeJpeg(layout);
     }},
    {"JPEG turned by its orientation", [] {
         JpegLayout layout;
         layout.width = 23;
         layout.height = 37;
         layout.samples.assign(37 * 23 * 3, 120);
         layout.app1 = exifWithOrientation(6);
         return encodeJpeg(layout);
     }},
    // A comment and an APP1 whose lengths (0 and 1) are below their own two bytes, which libjpeg
    // takes for segments of no data, then bytes that begin no marker: libjpeg passes over them all
    // to the frame header.
    {"JPEG after segments of no length and stray bytes", [] {
         Bytes jpeg = encodeJpeg(plainJpeg());
         const Bytes odd = {0xFF, 0xFE, 0x00, 0x00, 'J', 'F', 'I', 'F', 0xFF, 0xE1, 0x00, 0x01, 0xFF, 0x00, 0x2A};
         jpeg.insert(jpeg.begin() + 2, odd.begin(), odd.end());
         return jpeg;
     }},
    {"GIF", [] {
         GifLayout layout;
         layout.screenWidth = 37;
         layout.screenHeight = 23;
         layout.colors = {{0, 0, 0}, {255, 255, 255}};
         GifFrame frame;
         frame.width = 37;
         frame.height = 23;
         frame.indices.assign(37 * 23, 1);
         layout.frames.push_back(frame);
         return encodeGif(layout);
     }},
    // A first frame past a smaller screen, after its graphic control extension.
    {"GIF frame beyond its screen", [] {
         GifLayout layout;
         layout.screenWidth = 20;
         layout.screenHeight = 10;
         layout.colors = {{0, 0, 0}, {255, 255, 255}};
         GifFrame frame;
         frame.left = 17;
         frame.width = 20;
         frame.height = 23;
         frame.transparentIndex = 0;
         frame.indices.assign(20 * 23, 1);
         layout.frames.push_back(frame);
         return encodeGif(layout);
     }},
    {"WebP lossy", [] { return encodeWebp(37, 23, gradient(37, 23), false, false); }},
    {"WebP lossless with alpha", [] { return encodeWebp(37, 23, gradient(37, 23), true, true); }},
    {"TIFF", [] {
         TiffLayout layout;
         layout.width = 37;
         layout.height = 23;
         layout.samples.assign(37 * 23 * 3, 60);
         return encodeTiff(layout);
     }},
    {"HEIC with alpha, turned", [] {
         HeifLayout layout;
         layout.width = 37;
         layout.height = 23;
         layout.withAlpha = true;
         layout.orientation = 6;
         layout.samples.assign(37 * 23 * 4, 200);
         return encodeHeif(layout);
     }},
    {"AVIF", [] {
         HeifLayout layout;
         layout.width = 37;
         layout.height = 23;
         layout.avif = true;
         layout.samples.assign(37 * 23 * 3, 30);
         return encodeHeif(layout);
     }},
    {"BMP", [] {
         BmpFields fields;
         fields.width = 37;
         fields.height = -23;
         return makeBmp(fields, std::vector<uint8_t>(size_t(23) * 112, 7));
     }},
};

class PictureSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PictureSize, IsWhatReadingGives) {
    TempFolder folder;
    ASSERT_TRUE(writeFileBytes(folder.file("picture"), GetParam().file()));
    int32_t width = 0;
    int32_t height = 0;
    std::string why;
    ASSERT_EQ(readPictureSize(folder.file("picture").c_str(), width, height, &why), Error::none) << why;
    Picture picture;
    ASSERT_EQ(readPicture(folder.file("picture").c_str(), picture, &why), Error::none) << why;
    EXPECT_EQ(uint64_t(width) * uint64_t(height), uint64_t(picture.width) * uint64_t(picture.height));
    EXPECT_EQ(std::max(width, height), 37);
}

INSTANTIATE_TEST_SUITE_P(Formats, PictureSize, ::testing::ValuesIn(kSizeCases), [](const auto& test) {
    std::string name = test.param.name;
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
    return name;
});

TEST(PictureSizeFailure, SaysWhy) {
    TempFolder folder;
    int32_t width = 5;
    int32_t height = 5;
    std::string why;
    EXPECT_EQ(readPictureSize(folder.file("gone").c_str(), width, height, &why), Error::cannotRead);
    EXPECT_EQ(why, "no such file");
    ASSERT_TRUE(writeFileBytes(folder.file("notes"), Bytes{'h', 'i'}));
    EXPECT_EQ(readPictureSize(folder.file("notes").c_str(), width, height, &why), Error::cannotRead);
    // A PNG header that claims 65536 x 65536: beyond the limit, told before anything is decoded.
    PngLayout layout;
    layout.samples.assign(3, 0);
    Bytes huge = encodePng(layout);
    huge[17] = 1;  // width and height, big-endian at bytes 16 and 20: 1 becomes 65536
    huge[19] = 0;
    huge[21] = 1;
    huge[23] = 0;
    ASSERT_TRUE(writeFileBytes(folder.file("huge.png"), huge));
    EXPECT_EQ(readPictureSize(folder.file("huge.png").c_str(), width, height, &why), Error::tooManyPixels);
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 5);
}

}  // namespace
