/*
 * Turns a JPEG APP1 payload into an orientation by having libexif parse it and reading one tag
 * from the first directory. A block without a usable tag gives topLeft, so callers have no error
 * to handle.
 */
#include "image/formats/exif_orientation.h"

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <cstring>
#include <limits>

namespace colorquant {

bool isExifBlock(const uint8_t* app1, size_t size) {
    // Spelled out as bytes because a string literal would add a seventh, terminating zero to
    // sizeof.
    static constexpr uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
    return size >= sizeof kExifHeader && std::memcmp(app1, kExifHeader, sizeof kExifHeader) == 0;
}

Orientation exifOrientation(const uint8_t* app1, size_t size) {
    if (!isExifBlock(app1, size) || size > std::numeric_limits<unsigned>::max()) return Orientation::topLeft;
    ExifData* exif = exif_data_new();
    if (exif == nullptr) return Orientation::topLeft;
    // Read the block as it is: no tags added or "repaired" on loading.
    exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(exif, app1, static_cast<unsigned>(size));
    Orientation orientation = Orientation::topLeft;
    const ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->data != nullptr &&
        entry->size >= 2) {
        orientation = orientationFromTag(exif_get_short(entry->data, exif_data_get_byte_order(exif)));
    }
    // entry points into memory that exif owns, so the release must follow its last use.
    exif_data_unref(exif);
    return orientation;
}

}  // namespace colorquant
