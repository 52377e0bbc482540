// WebP through libwebp: still pictures with WebPDecode, animations' first frame with the
// animation decoder of libwebpdemux (which composes the frame on its canvas).
//
// [X] lossy and lossless, with alpha; the first frame of an animation
// [ ] color profiles (ICCP) are not applied
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <vector>

#include "image/formats/format_decoders.h"
#include "image/formats/over_white.h"
#include "image/formats/picture_size.h"

namespace colorquant {

namespace {

// The flattest lossy picture libwebp makes holds about 560 pixels per byte; lossless ones,
// with their color cache and long copies, about 25000 and more as they grow.
constexpr uint64_t kLossyPixelsPerByte = 4096;
constexpr uint64_t kLosslessPixelsPerByte = uint64_t{1} << 17;

LoadFailure webpFailure(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_NOT_ENOUGH_DATA: return LoadFailure{LoadError::truncated, "WebP", "", 0, 0, 0};
        case VP8_STATUS_OUT_OF_MEMORY: return LoadFailure{LoadError::outOfMemory, "WebP", "", 0, 0, 0};
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return LoadFailure{LoadError::unsupported, "WebP", "unsupported feature", 0, 0, 0};
        default: return LoadFailure{LoadError::damaged, "WebP", "bitstream error", 0, 0, 0};
    }
}

// Straight RGBA rows, top row first, composited into a picture bottom row first.
void rgbaOverWhite(const uint8_t* rgba, size_t stride, int32_t width, int32_t height, DecodedPicture& picture) {
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        rgbaRowOverWhite(rgba + static_cast<size_t>(y) * stride,
                         picture.pixels.data() + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width),
                         static_cast<size_t>(width));
    }
}

bool decodeStill(FileSpan file, const WebPBitstreamFeatures& features, DecodedPicture& out, LoadFailure& failure) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) throw std::bad_alloc();
    const int32_t width = features.width;
    const int32_t height = features.height;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    config.output.is_external_memory = 1;
    DecodedPicture picture;
    std::vector<uint8_t> rgba;
    // Lossy data without an alpha chunk cannot be transparent; any other may be, whatever its
    // header says, so it is decoded with alpha and composited.
    const bool opaque = features.format == 1 && !features.has_alpha;
    // An opaque picture is decoded straight into its place, bottom row first.
    config.options.flip = opaque ? 1 : 0;
    if (opaque) {
        picture.pixels.resize(pixels);
        config.output.colorspace = MODE_RGB;
        config.output.u.RGBA.rgba = reinterpret_cast<uint8_t*>(picture.pixels.data());
        config.output.u.RGBA.stride = width * 3;
        config.output.u.RGBA.size = pixels * 3;
    } else {
        rgba.resize(pixels * 4);
        config.output.colorspace = MODE_RGBA;
        config.output.u.RGBA.rgba = rgba.data();
        config.output.u.RGBA.stride = width * 4;
        config.output.u.RGBA.size = rgba.size();
    }
    const VP8StatusCode status = WebPDecode(file.data(), file.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        failure = webpFailure(status);
        return false;
    }
    if (opaque) {
        picture.width = width;
        picture.height = height;
    } else {
        rgbaOverWhite(rgba.data(), static_cast<size_t>(width) * 4, width, height, picture);
    }
    out = std::move(picture);
    return true;
}

class AnimDecoder {
public:
    AnimDecoder(const WebPData& data, const WebPAnimDecoderOptions& options)
        : decoder_(WebPAnimDecoderNew(&data, &options)) {}
    ~AnimDecoder() { WebPAnimDecoderDelete(decoder_); }
    AnimDecoder(const AnimDecoder&) = delete;
    AnimDecoder& operator=(const AnimDecoder&) = delete;
    WebPAnimDecoder* get() const { return decoder_; }

private:
    WebPAnimDecoder* decoder_;
};

// A cut animation and a damaged one look alike to the animation decoder; the demuxer tells them
// apart by how far it got.
bool animationIsCut(const WebPData& data) {
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    WebPDemuxer* demuxer = WebPDemuxPartial(&data, &state);
    WebPDemuxDelete(demuxer);
    return state == WEBP_DEMUX_PARSING_HEADER || state == WEBP_DEMUX_PARSED_HEADER;
}

bool decodeFirstFrame(FileSpan file, const WebPBitstreamFeatures& features, DecodedPicture& out,
                      LoadFailure& failure) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) throw std::bad_alloc();
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data{file.data(), file.size()};
    AnimDecoder decoder(data, options);
    WebPAnimInfo info;
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (decoder.get() == nullptr || !WebPAnimDecoderGetInfo(decoder.get(), &info) ||
        !WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) {
        failure = animationIsCut(data) ? LoadFailure{LoadError::truncated, "WebP", "", 0, 0, 0}
                                       : LoadFailure{LoadError::damaged, "WebP", "bad animation", 0, 0, 0};
        return false;
    }
    // The canvas was checked against the limits as the header gave it.
    const int32_t width = features.width;
    const int32_t height = features.height;
    if (info.canvas_width != static_cast<uint32_t>(width) || info.canvas_height != static_cast<uint32_t>(height)) {
        failure = LoadFailure{LoadError::damaged, "WebP", "bad animation", 0, 0, 0};
        return false;
    }
    DecodedPicture picture;
    rgbaOverWhite(canvas, static_cast<size_t>(width) * 4, width, height, picture);
    out = std::move(picture);
    return true;
}

}  // namespace

bool decodeWebp(FileSpan file, const DecodeLimits& limits, DecodedPicture& out, LoadFailure& failure) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
    if (status != VP8_STATUS_OK) {
        failure = webpFailure(status);
        return false;
    }
    const uint64_t perByte = features.format == 1 ? kLossyPixelsPerByte : kLosslessPixelsPerByte;
    if (!checkPictureSize(static_cast<uint64_t>(features.width), static_cast<uint64_t>(features.height), file.size(),
                          perByte, limits, "WebP", failure)) {
        return false;
    }
    return features.has_animation ? decodeFirstFrame(file, features, out, failure) : decodeStill(file, features, out, failure);
}

}  // namespace colorquant
