#include "image/formats/picture_formats.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>

#include "image/formats/format_decoders.h"

namespace colorquant {

namespace {

// The length test comes first, so short or empty input is a mismatch and subspan never starts past
// the end.
bool startsWith(std::span<const uint8_t> bytes, std::initializer_list<uint8_t> signature, size_t at = 0) {
    return bytes.size() >= at + signature.size() &&
           std::equal(signature.begin(), signature.end(), bytes.subspan(at).begin());
}

bool isBrand(std::span<const uint8_t> bytes, size_t at, std::initializer_list<const char*> brands) {
    return bytes.size() >= at + 4 &&
           std::any_of(brands.begin(), brands.end(), [&](const char* brand) { return std::memcmp(bytes.data() + at, brand, 4) == 0; });
}

// HEIF files (HEIC, AVIF) start with an ftyp box whose major brand names the family; AVIF
// names its own among the brands that follow, which are read as far as the box and the bytes
// given reach.
PictureFormat heifFormat(std::span<const uint8_t> b) {
    if (!startsWith(b, {'f', 't', 'y', 'p'}, 4) ||
        !isBrand(b, 8, {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif", "avis"})) {
        return PictureFormat::none;
    }
    const size_t boxSize = size_t{b[0]} << 24 | size_t{b[1]} << 16 | size_t{b[2]} << 8 | size_t{b[3]};
    const size_t end = std::min(b.size(), boxSize);
    // The major brand at 8, the minor version at 12, the compatible brands from 16.
    for (size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {
        if (isBrand(b, at, {"avif", "avis"})) return PictureFormat::avif;
    }
    return PictureFormat::heic;
}

}  // namespace

PictureFormat sniffPictureFormat(std::span<const uint8_t> firstBytes) {
    const auto& b = firstBytes;
    if (startsWith(b, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return PictureFormat::png;
    if (startsWith(b, {0xFF, 0xD8, 0xFF})) return PictureFormat::jpeg;
    if (startsWith(b, {'R', 'I', 'F', 'F'}) && startsWith(b, {'W', 'E', 'B', 'P'}, 8)) return PictureFormat::webp;
    if (startsWith(b, {'G', 'I', 'F', '8', '7', 'a'}) || startsWith(b, {'G', 'I', 'F', '8', '9', 'a'})) {
        return PictureFormat::gif;
    }
    // Classic TIFF (42) and BigTIFF (43), in either byte order.
    if (startsWith(b, {'I', 'I', 42, 0}) || startsWith(b, {'M', 'M', 0, 42}) || startsWith(b, {'I', 'I', 43, 0}) ||
        startsWith(b, {'M', 'M', 0, 43})) {
        return PictureFormat::tiff;
    }
    return heifFormat(b);
}

const char* pictureFormatName(PictureFormat format) {
    switch (format) {
        case PictureFormat::none: return "";
        case PictureFormat::png: return "PNG";
        case PictureFormat::jpeg: return "JPEG";
        case PictureFormat::webp: return "WebP";
        case PictureFormat::gif: return "GIF";
        case PictureFormat::tiff: return "TIFF";
        case PictureFormat::heic: return "HEIC";
        case PictureFormat::avif: return "AVIF";
    }
    return "";
}

Failure decodePictureFormat(PictureFormat format, std::span<const uint8_t> file, const DecodeLimits& limits,
                            DecodedPicture& out) {
    // The decoders' own allocations and those of their libraries end here, as the format's
    // failure: no layer above sees a std::bad_alloc from this one.
    try {
        switch (format) {
            case PictureFormat::png: return decodePng(file, limits, out);
            case PictureFormat::jpeg: return decodeJpeg(file, limits, out);
            case PictureFormat::webp: return decodeWebp(file, limits, out);
            case PictureFormat::gif: return decodeGif(file, limits, out);
            case PictureFormat::tiff: return decodeTiff(file, limits, out);
            case PictureFormat::heic: return decodeHeic(file, limits, out);
            case PictureFormat::avif: return decodeAvif(file, limits, out);
            case PictureFormat::none: break;
        }
        return Failure::unknownFormat();
    } catch (const std::bad_alloc&) {
        return Failure::outOfMemory(pictureFormatName(format));
    }
}

Failure decodePictureFormatInPlace(PictureFormat format, std::span<uint8_t> file, const DecodeLimits& limits,
                                   DecodedPicture& out) {
    if (format != PictureFormat::png) return decodePictureFormat(format, file, limits, out);
    try {
        return decodePngInPlace(file, limits, out);
    } catch (const std::bad_alloc&) {
        return Failure::outOfMemory(pictureFormatName(format));
    }
}

}  // namespace colorquant
