// HEIC and AVIF through libheif: the primary image, decoded by libde265 (HEVC) or dav1d and
// libaom (AV1), with libheif's own turning and cropping (irot, imir, clap) applied, and its
// alpha where it has one.
//
// [X] 8-bit and 10- or 12-bit pictures (rounded to 8 bits), grids of tiles, alpha (composited
//     over white, or kept where asked), every rotation and mirroring
// [ ] color profiles (ICC, nclx primaries) are not applied: the samples are taken as sRGB;
//     premultiplied alpha is taken as straight; depth maps, thumbnails and the other images
//     of a file are not read
#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "image/formats/format_decoders.h"
#include "image/formats/heif_boxes.h"
#include "image/formats/over_white.h"
#include "image/formats/picture_size.h"

namespace colorquant {

namespace {

// An intra-coded HEVC picture spends at least one bit a coding unit (its luma mode's index is
// coded as plain bits), and a coding unit is at most 64 x 64 pixels: a byte holds at most 32768
// of them. AV1's symbols adapt until a flat superblock costs next to nothing (aom writes a
// flat 16384 x 16384 picture in 3 kB, 88000 pixels a byte), so an AV1 file has no such floor
// and is taken whatever it claims, within the pixel limit, as WebP's lossless files are.
constexpr uint64_t kHevcPixelsPerByte = uint64_t{1} << 15;
constexpr uint64_t kAv1PixelsPerByte = kMaxPixelCount;

// libheif refuses any image whose width or height reaches this, before it takes memory for it:
// its own default, set here so that it is a promise of this reader and not of the library's
// version.
constexpr int kLargestSide = 32768;

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleFree {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageFree {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

Failure heifFailure(const heif_error& error, const char* format) {
    const std::string words = error.message != nullptr ? error.message : "";
    if (error.code == heif_error_Memory_allocation_error && error.subcode != heif_suberror_Security_limit_exceeded) {
        return Failure::outOfMemory(format);
    }
    if (error.subcode == heif_suberror_End_of_data) return Failure::truncated(format);
    if (error.code == heif_error_Unsupported_feature || error.code == heif_error_Unsupported_filetype ||
        error.subcode == heif_suberror_Security_limit_exceeded) {
        return Failure::unsupported(format, words);
    }
    return Failure::damaged(format, words);
}

// The image's size as its header (ispe) states it, checked before any of it is decoded.
Failure checkHandle(const heif_image_handle* handle, size_t fileBytes, uint64_t perByte, const DecodeLimits& limits,
                    const char* format) {
    const int width = heif_image_handle_get_ispe_width(handle);
    const int height = heif_image_handle_get_ispe_height(handle);
    return checkPictureSize(static_cast<uint64_t>(std::max(width, 0)), static_cast<uint64_t>(std::max(height, 0)),
                            fileBytes, perByte, limits, format);
}

// The alpha image beside the primary one is decoded with it, at the size its own header states.
Failure checkAlphaHandles(const heif_image_handle* primary, size_t fileBytes, uint64_t perByte,
                          const DecodeLimits& limits, const char* format) {
    const int count = heif_image_handle_get_number_of_auxiliary_images(primary, LIBHEIF_AUX_IMAGE_FILTER_OMIT_DEPTH);
    if (count <= 0) return {};
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    const int listed = heif_image_handle_get_list_of_auxiliary_image_IDs(primary, LIBHEIF_AUX_IMAGE_FILTER_OMIT_DEPTH,
                                                                         ids.data(), count);
    for (int i = 0; i < listed; ++i) {
        heif_image_handle* raw = nullptr;
        const heif_error error = heif_image_handle_get_auxiliary_image_handle(primary, ids[static_cast<size_t>(i)], &raw);
        const std::unique_ptr<heif_image_handle, HandleFree> auxiliary(raw);
        if (error.code != heif_error_Ok) return heifFailure(error, format);
        const Failure failure = checkHandle(auxiliary.get(), fileBytes, perByte, limits, format);
        if (failure.failed()) return failure;
    }
    return {};
}

// Interleaved rows of samples of `bits` bits each (one byte each at 8 bits, two little-endian
// bytes above), RGB or RGBA, into a picture bottom row first.
void storeRows(const uint8_t* rows, size_t stride, int32_t width, int32_t height, int bits, bool withAlpha,
               bool keepAlpha, DecodedPicture& picture) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(count);
    if (withAlpha && keepAlpha) picture.alpha.resize(count);
    const size_t channels = withAlpha ? 4 : 3;
    const unsigned maxSample = (1u << bits) - 1;
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * 4);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = rows + static_cast<size_t>(y) * stride;
        for (size_t x = 0, i = 0; x < static_cast<size_t>(width); ++x) {
            for (size_t c = 0; c < 4; ++c) {
                if (c == channels) {
                    rgba[x * 4 + c] = 255;
                    continue;
                }
                if (bits == 8) {
                    rgba[x * 4 + c] = in[i++];
                    continue;
                }
                const unsigned sample = std::min(unsigned{in[i * 2]} | unsigned{in[i * 2 + 1]} << 8, maxSample);
                ++i;
                // The nearest 8-bit value: round(sample * 255 / maxSample).
                rgba[x * 4 + c] = static_cast<uint8_t>((sample * 255 * 2 + maxSample) / (maxSample * 2));
            }
        }
        const size_t first = static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width);
        storeRgbaRow(rgba.data(), picture.pixels.data() + first, picture.alpha.empty() ? nullptr : picture.alpha.data() + first,
                     static_cast<size_t>(width));
    }
}

// Both formats: the same boxes around HEVC or AV1.
Failure decodeHeif(FileSpan file, const char* format, uint64_t perByte, const DecodeLimits& limits,
                   DecodedPicture& out) {
    const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (context == nullptr) throw std::bad_alloc();
    // Only the boxes: what follows them is not the file's (and is never read from a file on
    // disk). A box claiming bytes past the end is the last of a file cut short, which libheif
    // would report as whichever box it then misses.
    const HeifBoxes boxes = heifBoxes(
        file.size(), [&](uint64_t at, size_t) { return file.data() + at; },
        [](const uint8_t*, uint64_t, uint64_t) { return true; });
    if (boxes.cut) return Failure::truncated(format);
    file = file.first(static_cast<size_t>(boxes.end));
    heif_context_set_maximum_image_size_limit(context.get(), kLargestSide);
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr);
    if (error.code != heif_error_Ok) return heifFailure(error, format);
    heif_image_handle* rawHandle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &rawHandle);
    const std::unique_ptr<heif_image_handle, HandleFree> handle(rawHandle);
    if (error.code != heif_error_Ok) return heifFailure(error, format);
    Failure failure = checkHandle(handle.get(), file.size(), perByte, limits, format);
    if (failure.failed()) return failure;
    failure = checkAlphaHandles(handle.get(), file.size(), perByte, limits, format);
    if (failure.failed()) return failure;
    const bool withAlpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const int storedBits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
    const bool deep = storedBits > 8;
    const heif_chroma chroma = deep ? (withAlpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (withAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    const std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (options == nullptr) throw std::bad_alloc();
    options->ignore_transformations = 0;
    options->convert_hdr_to_8bit = 0;
    heif_image* rawImage = nullptr;
    error = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, chroma, options.get());
    const std::unique_ptr<heif_image, ImageFree> image(rawImage);
    if (error.code != heif_error_Ok) return heifFailure(error, format);
    int stride = 0;
    const uint8_t* rows = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    const int bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
    const size_t sampleBytes = deep ? 2 : 1;
    const size_t channels = withAlpha ? 4 : 3;
    if (rows == nullptr || width < 1 || height < 1 || stride < 0 || bits < 1 || bits > 16 || (bits > 8) != deep ||
        static_cast<size_t>(stride) < static_cast<size_t>(width) * channels * sampleBytes) {
        return Failure::damaged(format, "no picture decoded");
    }
    // Turned or cropped, the picture holds no more pixels than its header stated.
    failure = checkPictureSize(static_cast<uint64_t>(width), static_cast<uint64_t>(height), file.size(), perByte, limits,
                               format);
    if (failure.failed()) return failure;
    DecodedPicture picture;
    storeRows(rows, static_cast<size_t>(stride), width, height, bits, withAlpha, limits.keepAlpha, picture);
    out = std::move(picture);
    return {};
}

}  // namespace

Failure decodeHeic(FileSpan file, const DecodeLimits& limits, DecodedPicture& out) {
    return decodeHeif(file, "HEIC", kHevcPixelsPerByte, limits, out);
}

Failure decodeAvif(FileSpan file, const DecodeLimits& limits, DecodedPicture& out) {
    return decodeHeif(file, "AVIF", kAv1PixelsPerByte, limits, out);
}

}  // namespace colorquant
