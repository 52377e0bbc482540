// encodeHeif: libheif's encoders (x265 for HEVC, libaom for AV1), lossless.
#include <libheif/heif.h>

#include <cstdio>
#include <cstdlib>

#include "support/picture_writers.h"

namespace colorquant {

namespace {

void must(const heif_error& error, const char* what) {
    if (error.code == heif_error_Ok) return;
    std::fprintf(stderr, "encodeHeif: %s: %s\n", what, error.message);
    std::abort();
}

heif_error appendBytes(heif_context*, const void* data, size_t size, void* userdata) {
    auto* bytes = static_cast<Bytes*>(userdata);
    const auto* first = static_cast<const uint8_t*>(data);
    bytes->insert(bytes->end(), first, first + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

Bytes encodeHeif(const HeifLayout& layout) {
    const int channels = layout.withAlpha ? 4 : 3;
    const bool deep = layout.bitDepth > 8;
    heif_image* image = nullptr;
    must(heif_image_create(layout.width, layout.height, heif_colorspace_RGB, heif_chroma_444, &image), "image");
    const heif_channel planes[] = {heif_channel_R, heif_channel_G, heif_channel_B, heif_channel_Alpha};
    for (int ch = 0; ch < channels; ++ch) {
        const heif_channel plane = planes[ch];
        must(heif_image_add_plane(image, plane, layout.width, layout.height, layout.bitDepth), "plane");
        int stride = 0;
        uint8_t* rows = heif_image_get_plane(image, plane, &stride);
        for (int32_t y = 0; y < layout.height; ++y) {
            uint8_t* row = rows + static_cast<size_t>(y) * static_cast<size_t>(stride);
            for (int32_t x = 0; x < layout.width; ++x) {
                const uint16_t sample = layout.samples.at((static_cast<size_t>(y) * static_cast<size_t>(layout.width) +
                                                           static_cast<size_t>(x)) * static_cast<size_t>(channels) +
                                                          static_cast<size_t>(ch));
                if (deep) {
                    // Native byte order, as libheif keeps samples above 8 bits.
                    reinterpret_cast<uint16_t*>(row)[x] = sample;
                } else {
                    row[x] = static_cast<uint8_t>(sample);
                }
            }
        }
    }
    // RGB coded as RGB (matrix 0), full range: with 4:4:4 and lossless coding, nothing is lost.
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
    nclx->full_range_flag = 1;
    must(heif_image_set_nclx_color_profile(image, nclx), "profile");

    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    must(heif_context_get_encoder_for_format(context, layout.avif ? heif_compression_AV1 : heif_compression_HEVC, &encoder),
         "encoder");
    must(heif_encoder_set_lossless(encoder, 1), "lossless");
    must(heif_encoder_set_parameter(encoder, "chroma", "444"), "chroma");
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->output_nclx_profile = nclx;
    options->image_orientation = static_cast<heif_orientation>(layout.orientation);
    // A clean-aperture crop rather than a grid of one tile around odd sizes.
    options->macOS_compatibility_workaround = 0;
    options->macOS_compatibility_workaround_no_nclx_profile = 0;
    must(heif_context_encode_image(context, image, encoder, options, nullptr), "encode");
    Bytes bytes;
    heif_writer writer{1, appendBytes};
    must(heif_context_write(context, &writer, &bytes), "write");
    heif_encoding_options_free(options);
    heif_encoder_release(encoder);
    heif_context_free(context);
    heif_nclx_color_profile_free(nclx);
    heif_image_release(image);
    return bytes;
}

}  // namespace colorquant

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COLORQUANT_HEIF_WRITER_UNDER_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define COLORQUANT_HEIF_WRITER_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(COLORQUANT_HEIF_WRITER_UNDER_ASAN)
// x265 keeps a few kB per bit depth it encoded at, never freed: its leak, not ours, and the
// leak check at exit of every program that writes HEIC would fail on it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
#endif

#if defined(__SANITIZE_THREAD__) || defined(COLORQUANT_HEIF_WRITER_UNDER_TSAN)
// x265's thread pool, built without ThreadSanitizer, synchronises in ways it cannot see: every
// encode is reported as racing inside libx265, none of it in this program's code.
extern "C" const char* __tsan_default_suppressions() { return "race:libx265.so\ncalled_from_lib:libx265.so\n"; }
#endif
