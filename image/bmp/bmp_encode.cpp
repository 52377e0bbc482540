/*
 * Builds a complete 24-bit BMP in memory and, on request, writes it out in one go. encodeBmp24
 * settles the row stride and total size first, because the header fields holding them come before
 * the pixels, then appends header and rows strictly in file order. writeBmp24 adds only the file
 * handling around those bytes.
 */
#include "image/bmp/bmp_encode.h"

#include <fstream>

namespace colorquant {

namespace {

void putLe16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void putLe32(std::vector<uint8_t>& out, uint32_t value) {
    putLe16(out, value & 0xFFFF);
    putLe16(out, value >> 16);
}

}  // namespace

std::vector<uint8_t> encodeBmp24(int32_t pictureWidth, int32_t pictureHeight, std::span<const Pixel> pixels) {
    const size_t width = pictureWidth > 0 ? static_cast<size_t>(pictureWidth) : 0;
    // Too few pixels for the stated size give height 0, so the loop below never reads past the
    // span and the result is a bare 54-byte header.
    const size_t height = pictureHeight > 0 && pixels.size() >= width * static_cast<size_t>(pictureHeight)
                              ? static_cast<size_t>(pictureHeight)
                              : 0;
    // Stored rows are padded to a multiple of 4 bytes: width 5 needs 15 and takes 16.
    const size_t stride = (width * 3 + 3) / 4 * 4;
    const size_t pixelBytes = stride * height;
    const uint32_t offset = 14 + 40;

    std::vector<uint8_t> out;
    out.reserve(offset + pixelBytes);
    out.push_back('B');
    out.push_back('M');
    putLe32(out, static_cast<uint32_t>(offset + pixelBytes));
    putLe32(out, 0);  // reserved words
    putLe32(out, offset);
    putLe32(out, 40);
    putLe32(out, static_cast<uint32_t>(width));
    putLe32(out, static_cast<uint32_t>(height));
    putLe16(out, 1);   // planes
    putLe16(out, 24);  // bits per pixel
    putLe32(out, 0);   // no compression
    putLe32(out, static_cast<uint32_t>(pixelBytes));
    putLe32(out, 2835);  // 72 dots per inch, in pixels per metre
    putLe32(out, 2835);
    putLe32(out, 0);  // colors used
    putLe32(out, 0);  // important colors

    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            const Pixel& p = pixels[y * width + x];
            out.push_back(p.blue);
            out.push_back(p.green);
            out.push_back(p.red);
        }
        out.resize(out.size() + (stride - width * 3), 0);
    }
    return out;
}

bool writeBmp24(const char* fileName, int32_t width, int32_t height, std::span<const Pixel> pixels) {
    const std::vector<uint8_t> bytes = encodeBmp24(width, height, pixels);
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing first brings out write errors still hidden in the stream's buffer; a failed open
    // also ends as false here.
    return static_cast<bool>(file.flush());
}

}  // namespace colorquant
