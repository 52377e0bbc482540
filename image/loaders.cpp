#include <new>

#include "image/file_bytes.h"
#include "image/picture_load.h"
#include "image/pixel_rules.h"

bool readBmpFile(const char* fileName, DecodedBmp& picture) {
    try {
        std::vector<uint8_t> bytes;
        if (!readFileBytes(fileName, bytes)) return false;
        return decodeBmp(bytes, picture) == BmpStatus::ok;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void commitPicture(Image& image, DecodedBmp&& picture) {
    image.width = picture.width;
    image.height = picture.height;
    image.pixels = std::move(picture.pixels);
}

int Image::loadTrueColor(const char* fileName) { return loadWithRule(*this, fileName, keepColor); }
int Image::loadReduced(const char* fileName) { return loadWithRule(*this, fileName, reduceColor); }
int Image::loadReddened(const char* fileName) { return loadWithRule(*this, fileName, reddenColor); }

int Image::loadPalette(const char* fileName) {
    DecodedBmp picture;
    if (!readBmpFile(fileName, picture) || !picture.paletted) return -1;
    commitPicture(*this, std::move(picture));
    return 0;
}
