#include "image/formats/picture_formats.h"

PictureFormat sniffPictureFormat(std::span<const uint8_t> /*firstBytes*/) { return PictureFormat::none; }

const char* pictureFormatName(PictureFormat format) {
    switch (format) {
        case PictureFormat::none: return "";
        case PictureFormat::png: return "PNG";
        case PictureFormat::jpeg: return "JPEG";
        case PictureFormat::webp: return "WebP";
        case PictureFormat::gif: return "GIF";
        case PictureFormat::tiff: return "TIFF";
    }
    return "";
}

bool decodePictureFormat(PictureFormat format, std::span<const uint8_t> /*file*/, const DecodeLimits& /*limits*/,
                         DecodedPicture& /*out*/, LoadFailure& failure) {
    failure = LoadFailure{LoadError::unsupported, pictureFormatName(format), "not built", 0, 0, 0};
    return false;
}
