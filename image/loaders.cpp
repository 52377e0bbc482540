#include <new>

#include "image/file_bytes.h"
#include "image/picture_load.h"
#include "image/pixel_rules.h"

bool readBmpFile(const char* fileName, DecodedBmp& picture, RowFilter filter) {
    try {
        FileBytes bytes;
        if (!readFileBytes(fileName, bytes)) return false;
        return decodeBmp(bytes.span(), picture, filter) == BmpStatus::ok;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void commitPicture(Image& image, DecodedBmp&& picture) {
    image.width = picture.width;
    image.height = picture.height;
    image.pixels = std::move(picture.pixels);
}

// Colors as decoded need no pass of their own.
int Image::loadTrueColor(const char* fileName) {
    DecodedBmp picture;
    if (!readBmpFile(fileName, picture)) return -1;
    commitPicture(*this, std::move(picture));
    return 0;
}

int Image::loadReduced(const char* fileName) {
    return loadWithRule(*this, fileName, [](Pixel color) { return reduceColor(color); });
}

int Image::loadReddened(const char* fileName) {
    return loadWithRule(*this, fileName, [](Pixel color) { return reddenColor(color); });
}

int Image::loadPalette(const char* fileName) {
    DecodedBmp picture;
    if (!readBmpFile(fileName, picture) || !picture.paletted) return -1;
    commitPicture(*this, std::move(picture));
    return 0;
}
