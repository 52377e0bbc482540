// Files of the library-read formats that must not load: cut short, damaged, lying about their
// size, of variants not read. Each returns -1, leaves the picture as it was and says why.
// Also: the first bytes choose the format, never the name.
#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <cstring>
#include <string>

#include "image/bmp/bmp_encode.h"
#include "image/formats/picture_formats.h"
#include "support/format_fixtures.h"

using namespace colorquant;

namespace {

// Noisy enough that the pixel data is most of each file.
std::vector<Rgba8> noise(int32_t width, int32_t height) {
    std::vector<Rgba8> pixels;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            pixels.push_back({static_cast<uint8_t>(patternValue(x, y, 0, 255)), static_cast<uint8_t>(patternValue(x, y, 1, 255)),
                              static_cast<uint8_t>(patternValue(x, y, 2, 255)), 255});
        }
    }
    return pixels;
}

std::vector<uint8_t> rgbSamples(const std::vector<Rgba8>& pixels) {
    std::vector<uint8_t> rgb;
    for (const Rgba8& p : pixels) rgb.insert(rgb.end(), {p.red, p.green, p.blue});
    return rgb;
}

// Color type 2 is RGB without a palette. That puts a 2 in byte 25 of the file, which expectRefused
// reads to foresee what loadPalette answers.
Bytes pngOf(int32_t width, int32_t height, bool interlaced = false) {
    PngLayout layout{.width = width, .height = height, .colorType = 2, .interlaced = interlaced};
    for (uint8_t v : rgbSamples(noise(width, height))) layout.samples.push_back(v);
    return encodePng(layout);
}

// JPEG is lossy, so what loads from these files differs from noise(). Tests that need the right
// pixels compare one load with another.
Bytes jpegOf(int32_t width, int32_t height, bool progressive = false) {
    return encodeJpeg({.width = width, .height = height, .progressive = progressive, .samples = rgbSamples(noise(width, height))});
}

Bytes gifOf(int32_t width, int32_t height) {
    GifLayout layout{.screenWidth = width, .screenHeight = height};
    for (int i = 0; i < 256; ++i) layout.colors.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7});
    GifFrame frame{.width = width, .height = height};
    for (const Rgba8& p : noise(width, height)) frame.indices.push_back(p.red);
    layout.frames = {frame};
    return encodeGif(layout);
}

Bytes tiffOf(uint32_t width, uint32_t height, uint16_t compression) {
    return encodeTiff({.width = width, .height = height, .compression = compression,
                       .samples = rgbSamples(noise(static_cast<int32_t>(width), static_cast<int32_t>(height)))});
}

Bytes heifOf(int32_t width, int32_t height, bool avif) {
    HeifLayout layout{.width = width, .height = height, .avif = avif};
    for (uint8_t v : rgbSamples(noise(width, height))) layout.samples.push_back(v);
    return encodeHeif(layout);
}

class FormatFailures : public FormatFiles {
protected:
    // Every loader refuses the file with the given error, and leaves its picture untouched;
    // loadPalette says at once that a JPEG, a WebP, a HEIC, an AVIF or a PNG without a palette
    // stores none.
    void expectRefused(const char* name, const Bytes& bytes, FailureKind error, const char* format) {
        SCOPED_TRACE(name);
        const std::string path = write(name, bytes);
        // A PNG's color type is byte 25: before it come 8 bytes of signature, 4 of chunk length, 4
        // of chunk type, 4 each of width and height and 1 of bit depth. Type 3 is the one with a
        // palette. A PNG cut to 12 bytes has no such byte, so for it loadPalette must report the
        // same error as the other loaders.
        const bool noPalette = sniffPictureFormat(bytes) == PictureFormat::jpeg ||
                               sniffPictureFormat(bytes) == PictureFormat::webp ||
                               sniffPictureFormat(bytes) == PictureFormat::heic ||
                               sniffPictureFormat(bytes) == PictureFormat::avif ||
                               (sniffPictureFormat(bytes) == PictureFormat::png && bytes.size() > 25 && bytes[25] != 3);
        for (auto loader : {&Image::loadPalette, &Image::loadTrueColor, &Image::loadReduced, &Image::loadReddened}) {
            Image image;
            image.width = 1;
            image.height = 1;
            image.pixels.assign(1, Pixel(1, 2, 3));
            EXPECT_EQ((image.*loader)(path.c_str()), -1);
            EXPECT_EQ(image.width, 1);
            EXPECT_EQ(image.pixels, std::vector<Pixel>(1, Pixel(1, 2, 3)));
            // This comes before the general check, because loadPalette refuses a format without a
            // palette for that reason even when the file is also cut or damaged.
            if (loader == &Image::loadPalette && noPalette) {
                EXPECT_EQ(lastLoadFailure().kind, FailureKind::noPalette) << describeFailure(lastLoadFailure());
                continue;
            }
            // The last loader run is loadReddened, so its failure is what callers read from
            // lastLoadFailure() once this returns.
            EXPECT_EQ(lastLoadFailure().kind, error) << describeFailure(lastLoadFailure());
            EXPECT_EQ(lastLoadFailure().format, format);
        }
    }
};

// ---- Cut short

struct CutCase {
    const char* name;
    const char* format;
    Bytes file;
};

TEST_F(FormatFailures, EveryFormatCutShortAtAnyOfSeveralLengthsIsRefused) {
    const std::vector<Rgba8> pixels = noise(48, 40);
    const CutCase cases[] = {
        {"rgb.png", "PNG", pngOf(48, 40)},
        {"interlaced.png", "PNG", pngOf(48, 40, true)},
        {"baseline.jpg", "JPEG", jpegOf(48, 40)},
        {"progressive.jpg", "JPEG", jpegOf(48, 40, true)},
        {"lossy.webp", "WebP", encodeWebp(48, 40, pixels, false, false)},
        {"lossless.webp", "WebP", encodeWebp(48, 40, pixels, true, true)},
        {"animation.webp", "WebP", encodeAnimatedWebp(48, 40, {pixels, noise(40, 48)})},
        {"picture.gif", "GIF", gifOf(48, 40)},
        {"lzw.tif", "TIFF", tiffOf(48, 40, 5)},
        {"plain.tif", "TIFF", tiffOf(48, 40, 1)},
        {"picture.heic", "HEIC", heifOf(48, 40, false)},
        {"picture.avif", "AVIF", heifOf(48, 40, true)},
    };
    for (const CutCase& c : cases) {
        // Twelve bytes hold a whole signature; WebP's needs them all: RIFF, four size bytes and
        // WEBP. The product by 9 is taken before the division, as 9 / 10 on its own would be 0.
        for (const size_t length : {size_t{12}, c.file.size() / 4, c.file.size() / 2, c.file.size() * 9 / 10}) {
            SCOPED_TRACE(std::to_string(length) + " of " + std::to_string(c.file.size()) + " bytes");
            expectRefused(c.name, Bytes(c.file.begin(), c.file.begin() + static_cast<ptrdiff_t>(length)),
                          FailureKind::truncated, c.format);
        }
    }
}

TEST_F(FormatFailures, FilesWhosePixelsAreCompleteLoadWithoutTheirEndMarker) {
    const Bytes png = pngOf(20, 10);
    const Bytes baseline = jpegOf(20, 10);
    const Bytes progressive = jpegOf(20, 10, true);
    const std::pair<const char*, Bytes> cases[] = {
        {"no-iend.png", Bytes(png.begin(), png.end() - 12)},  // IEND is 12 bytes
        {"no-eoi.jpg", Bytes(baseline.begin(), baseline.end() - 2)},
        {"no-eoi-progressive.jpg", Bytes(progressive.begin(), progressive.end() - 2)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // The uncut file is found from the name alone: .png first, then progressive, else
        // baseline. A new case has to fit this scheme, or it is compared with the wrong picture.
        const Bytes& whole = std::string(name).ends_with(".png") ? png : std::string(name).find("progressive") != std::string::npos ? progressive : baseline;
        EXPECT_EQ(load(name, bytes).pixels, load("whole", whole).pixels);
    }
}

// ---- Damaged PNG chunks

// The offset of the first chunk of the given type.
size_t chunkOffset(const Bytes& png, const char* type) {
    // Walks the chunks from the end of the 8-byte signature. Each takes 12 bytes besides its data:
    // length, type and CRC. IHDR sits at 8 with 13 data bytes, so the next chunk is at 8 + 12 + 13
    // = 33. The result points at the length field; the type is 4 bytes further on and the data 8.
    for (size_t at = 8; at + 8 <= png.size();) {
        const uint32_t length = uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 | png[at + 3];
        if (std::memcmp(&png[at + 4], type, 4) == 0) return at;
        at += 12 + length;
    }
    ADD_FAILURE() << "no " << type << " chunk";
    return 8;
}

Bytes withChunk(const Bytes& png, size_t at, const char* type, const std::string& data, bool goodCrc) {
    // The length goes into the last of its four bytes alone, so data must be shorter than 256
    // bytes.
    Bytes chunk = {0, 0, 0, static_cast<uint8_t>(data.size())};
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // A PNG CRC covers the type and the data but not the length, hence the start at 4. Flipping
    // one bit of it is enough for a sure mismatch.
    uLong crc = crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
    if (!goodCrc) crc ^= 1;
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<uint8_t>(crc >> shift));
    Bytes out(png.begin(), png.begin() + static_cast<ptrdiff_t>(at));
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + static_cast<ptrdiff_t>(at), png.end());
    return out;
}

TEST_F(FormatFailures, ABadCrcInACriticalChunkIsRefusedAndNamed) {
    // The picture is paletted so that the file has a PLTE chunk to damage. Its color type 3 also
    // makes expectRefused expect this same failure from loadPalette.
    PngLayout paletted{.width = 4, .height = 2, .colorType = 3, .samples = {0, 1, 2, 3, 3, 2, 1, 0},
                     .palette = {{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}, {10, 11, 12, 255}}};
    const Bytes png = encodePng(paletted);
    for (const char* type : {"IHDR", "PLTE", "IDAT"}) {
        SCOPED_TRACE(type);
        Bytes damaged = png;
        // In IHDR this byte is the top of the width, so the flip turns 4 into 16777220. The
        // failure must still name the CRC and not the size.
        damaged[chunkOffset(png, type) + 8] ^= 0x01;  // the first data byte
        expectRefused("crc.png", damaged, FailureKind::damaged, "PNG");
        EXPECT_EQ(lastLoadFailure().detail, std::string("CRC mismatch in ") + type);
        EXPECT_EQ(describeFailure(lastLoadFailure()), std::string("PNG: damaged data (CRC mismatch in ") + type + ")");
    }
}

TEST_F(FormatFailures, ABadCrcInAnIdatAfterTheLastRowIsStillRefused) {
    // The rows are complete before the added IDAT, which is empty, so a reader that stopped at the
    // last pixel would miss the bad CRC.
    const Bytes png = pngOf(6, 5);
    expectRefused("late-idat.png", withChunk(png, chunkOffset(png, "IEND"), "IDAT", "", false), FailureKind::damaged, "PNG");
    EXPECT_EQ(lastLoadFailure().detail, "CRC mismatch in IDAT");
}

TEST_F(FormatFailures, ADamagedAncillaryChunkIsIgnored) {
    const Bytes png = pngOf(6, 5);
    const Bytes damaged = withChunk(png, chunkOffset(png, "IDAT"), "tEXt", "Comment\0hello", false);
    EXPECT_EQ(load("text.png", damaged).pixels, load("clean.png", png).pixels);
}

// ---- JPEG warnings

size_t markerOffset(const Bytes& jpeg, uint8_t marker) {
    // Starts after the two bytes of the start marker and compares byte pairs, without following
    // segment lengths. The result points at the 0xFF; the marker code is one further on.
    for (size_t at = 2; at + 1 < jpeg.size(); ++at) {
        if (jpeg[at] == 0xFF && jpeg[at + 1] == marker) return at;
    }
    ADD_FAILURE() << "no marker " << int{marker};
    return 2;
}

TEST_F(FormatFailures, CorruptJpegDataIsRefusedButStrayBytesBeforeAMarkerAreNot) {
    const Bytes jpeg = jpegOf(64, 48);
    const size_t scan = markerOffset(jpeg, 0xDA);
    Bytes corrupt = jpeg;
    // A restart marker where none belongs, in the middle of the coded data.
    const size_t middle = scan + (jpeg.size() - scan) / 2;
    corrupt[middle] = 0xFF;
    corrupt[middle + 1] = 0xD3;
    expectRefused("corrupt.jpg", corrupt, FailureKind::damaged, "JPEG");

    Bytes stray = jpeg;
    // None of these bytes is 0xFF, so a reader that skips ahead to the next marker finds the scan
    // header intact.
    const Bytes junk = {0x12, 0x34, 0x56};
    stray.insert(stray.begin() + static_cast<ptrdiff_t>(scan), junk.begin(), junk.end());
    EXPECT_EQ(load("stray.jpg", stray).pixels, load("clean.jpg", jpeg).pixels);
}

// ---- Lying headers and the pixel limit

void patch16BigEndian(Bytes& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value);
}

Bytes pngClaiming(uint32_t width, uint32_t height) {
    Bytes png = pngOf(8, 8);
    // IHDR data starts at 16: width, height, big-endian.
    for (int i = 0; i < 4; ++i) {
        png[16 + static_cast<size_t>(i)] = static_cast<uint8_t>(width >> (24 - 8 * i));
        png[20 + static_cast<size_t>(i)] = static_cast<uint8_t>(height >> (24 - 8 * i));
    }
    // The CRC covers 17 bytes from offset 12, the 4 of the type and the 13 of data, and is stored
    // right after them at 29. Without a new one the file would be refused for its CRC and not for
    // the size it claims.
    const uLong crc = crc32(0, png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    return png;
}

TEST_F(FormatFailures, HeadersClaimingMorePixelsThanTheLimitAreRefusedAtOnce) {
    // 60000 x 60000 is 3600000000, more than a signed 32-bit integer holds, so this would also
    // show a pixel count taken in that type.
    expectRefused("huge.png", pngClaiming(60000, 60000), FailureKind::tooManyPixels, "PNG");
    EXPECT_EQ(describeFailure(lastLoadFailure()), "PNG: 60000 x 60000 pixels is more than the 268435456 this program holds");

    Bytes gif = gifOf(8, 8);
    // The screen size follows the 6-byte signature, low byte first: 60000 is 0xEA60. The frame
    // stays 8 x 8, so it is the screen that the limit is held against.
    gif[6] = 0x60, gif[7] = 0xEA, gif[8] = 0x60, gif[9] = 0xEA;  // a 60000 x 60000 screen
    expectRefused("huge.gif", gif, FailureKind::tooManyPixels, "GIF");

    // Written one row high, then the height field (tag 257, SHORT or LONG, one value) raised.
    Bytes tiff = encodeTiff({.width = 60000, .height = 1, .photometric = 1, .samplesPerPixel = 1,
                             .samples = std::vector<uint8_t>(60000, 0)});
    for (size_t at = 8; at + 12 <= tiff.size(); ++at) {
        // A directory entry is 12 bytes: tag, type, count and value, here low byte first. Tag 257
        // is 0x0101, which reads the same in either order, and the value sits 8 bytes in. The
        // search does not follow the header to the directory but tries one offset after another
        // until an entry fits.
        if (tiff[at] == 0x01 && tiff[at + 1] == 0x01 && (tiff[at + 2] == 3 || tiff[at + 2] == 4) && tiff[at + 4] == 1) {
            tiff[at + 8] = 0x60, tiff[at + 9] = 0xEA;  // 60000
            break;
        }
    }
    expectRefused("huge.tif", tiff, FailureKind::tooManyPixels, "TIFF");
}

TEST_F(FormatFailures, ATinyFileClaimingAHugePictureIsRefusedBeforeItCostsTimeOrMemory) {
    // 16384 x 16384 is 268435456, exactly the limit, so the pixel count alone does not refuse this
    // file. The coded data is still that of 64 x 64 pixels, and the refusal must be for damage.
    Bytes jpeg = jpegOf(64, 64, true);
    const size_t frame = markerOffset(jpeg, 0xC2);  // progressive frame header: length, precision, height, width
    // Counted from the 0xFF, 2 bytes of marker, 2 of length and 1 of precision lead to the height
    // at 5; the width follows at 7.
    patch16BigEndian(jpeg, frame + 5, 16384);
    patch16BigEndian(jpeg, frame + 7, 16384);
    const auto start = std::chrono::steady_clock::now();
    expectRefused("claims.jpg", jpeg, FailureKind::damaged, "JPEG");
    EXPECT_EQ(lastLoadFailure().width, 16384u);
    // Not a timing test: decoding would take seconds and gigabytes; refusing takes nothing.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    expectRefused("claims.png", pngClaiming(16000, 16000), FailureKind::damaged, "PNG");
}

// 40 x 30 is 1200 pixels, so 1199 must refuse and 1200 must load: a picture of exactly the limit
// is still allowed. The bytes go straight to the decoder, as the loaders used above take just a
// path.
TEST_F(FormatFailures, ACallerMayLowerThePixelLimit) {
    const std::pair<PictureFormat, Bytes> files[] = {
        {PictureFormat::png, pngOf(40, 30)},
        {PictureFormat::jpeg, jpegOf(40, 30)},
        {PictureFormat::webp, encodeWebp(40, 30, noise(40, 30), true, false)},
        {PictureFormat::gif, gifOf(40, 30)},
        {PictureFormat::tiff, tiffOf(40, 30, 8)},
    };
    for (const auto& [format, bytes] : files) {
        SCOPED_TRACE(pictureFormatName(format));
        EXPECT_EQ(sniffPictureFormat(bytes), format);
        DecodedPicture picture;
        Failure failure;
        EXPECT_TRUE((failure = decodePictureFormat(format, bytes, DecodeLimits{.maxPixels = 1199}, picture)).failed());
        EXPECT_EQ(failure.kind, FailureKind::tooManyPixels);
        EXPECT_EQ(failure.limit, 1199u);
        EXPECT_EQ(picture.pixels.size(), 0u);
        EXPECT_FALSE((failure = decodePictureFormat(format, bytes, DecodeLimits{.maxPixels = 1200}, picture)).failed());
        EXPECT_EQ(picture.pixels.size(), 1200u);
    }
}

// ---- Variants not read

TEST_F(FormatFailures, VariantsNotReadSayWhich) {
    Bytes lossless = jpegOf(8, 8);
    // The marker code becomes that of SOF3 while the rest stays baseline, so the refusal must come
    // from the frame type alone.
    lossless[markerOffset(lossless, 0xC0) + 1] = 0xC3;  // the frame header of a lossless JPEG
    expectRefused("lossless.jpg", lossless, FailureKind::unsupported, "JPEG");
    EXPECT_EQ(lastLoadFailure().detail, "Unsupported JPEG process: SOF type 0xc3");

    expectRefused("cmyk.tif",
                  encodeTiff({.width = 2, .height = 2, .photometric = 5, .samplesPerPixel = 4,
                              .samples = std::vector<uint8_t>(16, 0x80)}),
                  FailureKind::unsupported, "TIFF");
    EXPECT_EQ(lastLoadFailure().detail, "CMYK");
}

// ---- The first bytes decide, never the name

TEST_F(FormatFailures, ContentIsChosenByItsBytesNotItsName) {
    const Bytes png = pngOf(5, 4);
    const Image asBmp = load("really-a-png.bmp", png);
    EXPECT_EQ(asBmp.pixels, load("picture.png", png).pixels);

    Image bmpPicture;
    bmpPicture.width = 3;
    bmpPicture.height = 2;
    // A 24-bit BMP is lossless, so the load is compared with the pixels written. A width of 3
    // makes rows of 9 bytes, which BMP pads to 12, so the padding is covered too.
    bmpPicture.pixels = {Pixel(1, 2, 3), Pixel(4, 5, 6), Pixel(7, 8, 9), Pixel(10, 11, 12), Pixel(13, 14, 15), Pixel(16, 17, 18)};
    const std::vector<uint8_t> bmp = encodeBmp24(bmpPicture.width, bmpPicture.height, bmpPicture.pixels);
    EXPECT_EQ(load("really-a-bmp.jpg", bmp).pixels, bmpPicture.pixels);
}

}  // namespace
