// WebP through libwebp: still pictures with WebPDecode, an animation's first frame found by
// libwebpdemux's demuxer, decoded with WebPDecode and placed on its canvas here.
//
// [X] lossy and lossless, with alpha (composited over white, or kept where asked); the first
//     frame of an animation
// [ ] color profiles (ICCP) are not applied
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/formats/format_decoders.h"
#include "image/formats/format_structure.h"
#include "image/formats/over_white.h"
#include "image/formats/picture_size.h"

namespace colorquant {

namespace {

// The flattest lossy picture libwebp makes holds about 560 pixels per byte. A lossless one has
// no such floor: prefix codes of one symbol each cost no bits a pixel, so that 34 bytes hold a
// valid picture of any size, and its work is one pass over its pixels. Lossless files are
// taken whatever they claim, within the pixel limit.
constexpr uint64_t kLossyPixelsPerByte = 4096;
constexpr uint64_t kLosslessPixelsPerByte = kMaxPixelCount;

Failure webpFailure(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_NOT_ENOUGH_DATA: return Failure::truncated("WebP");
        case VP8_STATUS_OUT_OF_MEMORY: return Failure::outOfMemory("WebP");
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return Failure::unsupported("WebP", "unsupported feature");
        default: return Failure::damaged("WebP", "bitstream error");
    }
}

// Straight RGBA rows, top row first, into a picture bottom row first: composited over white, or
// with its alpha kept.
void rgbaToPicture(const uint8_t* rgba, size_t stride, int32_t width, int32_t height, bool keepAlpha,
                   DecodedPicture& picture) {
    picture.width = width;
    picture.height = height;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    picture.pixels.resize(count);
    if (keepAlpha) picture.alpha.resize(count);
    for (int32_t y = 0; y < height; ++y) {
        const size_t first = static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width);
        storeRgbaRow(rgba + static_cast<size_t>(y) * stride, picture.pixels.data() + first,
                     keepAlpha ? picture.alpha.data() + first : nullptr, static_cast<size_t>(width));
    }
}

Failure decodeStill(FileSpan file, const WebPBitstreamFeatures& features, bool keepAlpha, DecodedPicture& out) {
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
    if (status != VP8_STATUS_OK) return webpFailure(status);
    if (opaque) {
        picture.width = width;
        picture.height = height;
    } else {
        rgbaToPicture(rgba.data(), static_cast<size_t>(width) * 4, width, height, keepAlpha, picture);
    }
    out = std::move(picture);
    return {};
}

class Demuxer {
public:
    explicit Demuxer(const WebPData& data) : demuxer_(WebPDemux(&data)) {}
    ~Demuxer() { WebPDemuxDelete(demuxer_); }
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;
    WebPDemuxer* get() const { return demuxer_; }

private:
    WebPDemuxer* demuxer_;
};

// A cut animation and a damaged one look alike to the demuxer; parsed in part, it tells them
// apart by how far it got.
bool animationIsCut(const WebPData& data) {
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    WebPDemuxer* demuxer = WebPDemuxPartial(&data, &state);
    WebPDemuxDelete(demuxer);
    return state == WEBP_DEMUX_PARSING_HEADER || state == WEBP_DEMUX_PARSED_HEADER;
}

// The first frame of an animation as libwebp's animation decoder composes it, without that
// decoder, which takes two canvases of 4 bytes a pixel before it decodes a frame: the first
// frame lies on a transparent canvas (white here), blended with nothing.
Failure decodeFirstFrame(FileSpan file, const WebPBitstreamFeatures& features, const DecodeLimits& limits,
                         DecodedPicture& out) {
    const WebPData data{file.data(), file.size()};
    const Demuxer demuxer(data);
    WebPIterator frame;
    if (demuxer.get() == nullptr || !WebPDemuxGetFrame(demuxer.get(), 1, &frame)) {
        return animationIsCut(data) ? Failure::truncated("WebP") : Failure::damaged("WebP", "bad animation");
    }
    const FileSpan fragment(frame.fragment.bytes, frame.fragment.size);
    const int32_t left = frame.x_offset, top = frame.y_offset;
    WebPDemuxReleaseIterator(&frame);
    WebPBitstreamFeatures frameFeatures;
    const VP8StatusCode status = WebPGetFeatures(fragment.data(), fragment.size(), &frameFeatures);
    if (status != VP8_STATUS_OK) return webpFailure(status);
    const int32_t canvasWidth = features.width, canvasHeight = features.height;
    if (frameFeatures.width > canvasWidth - left || frameFeatures.height > canvasHeight - top) {
        return Failure::damaged("WebP", "bad animation");
    }
    // The frame is what must be decoded; the canvas around it costs no more than its pixels.
    const uint64_t perByte = frameFeatures.format == 1 ? kLossyPixelsPerByte : kLosslessPixelsPerByte;
    Failure failure =
        checkPictureSize(static_cast<uint64_t>(frameFeatures.width), static_cast<uint64_t>(frameFeatures.height),
                         fragment.size(), perByte, limits, "WebP");
    if (failure.failed()) return failure;
    DecodedPicture framePicture;
    failure = decodeStill(fragment, frameFeatures, limits.keepAlpha, framePicture);
    if (failure.failed()) return failure;
    DecodedPicture picture;
    picture.width = canvasWidth;
    picture.height = canvasHeight;
    picture.pixels.assign(static_cast<size_t>(canvasWidth) * static_cast<size_t>(canvasHeight), Pixel(255, 255, 255));
    // Kept alpha: the canvas around the frame is see-through, and so is the frame where it is.
    const bool frameFills = left == 0 && top == 0 && framePicture.width == canvasWidth && framePicture.height == canvasHeight;
    if (limits.keepAlpha && (!framePicture.alpha.empty() || !frameFills)) picture.alpha.assign(picture.pixels.size(), 0);
    // Both bottom row first: the frame's row y stands in canvas row canvasHeight - top - h + y.
    const int32_t bottom = canvasHeight - top - framePicture.height;
    for (int32_t y = 0; y < framePicture.height; ++y) {
        std::memcpy(static_cast<void*>(picture.pixels.data() + static_cast<size_t>(bottom + y) * static_cast<size_t>(canvasWidth) +
                                       static_cast<size_t>(left)),
                    framePicture.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(framePicture.width),
                    static_cast<size_t>(framePicture.width) * sizeof(Pixel));
        if (picture.alpha.empty()) continue;
        uint8_t* alpha = picture.alpha.data() + static_cast<size_t>(bottom + y) * static_cast<size_t>(canvasWidth) +
                         static_cast<size_t>(left);
        if (framePicture.alpha.empty()) {
            std::fill_n(alpha, framePicture.width, uint8_t{255});
        } else {
            std::memcpy(alpha, framePicture.alpha.data() + static_cast<size_t>(y) * static_cast<size_t>(framePicture.width),
                        static_cast<size_t>(framePicture.width));
        }
    }
    out = std::move(picture);
    return {};
}

}  // namespace

Failure decodeWebp(FileSpan whole, const DecodeLimits& limits, DecodedPicture& out) {
    // The picture is the RIFF container, as far as its header says: libwebp's lossless decoder
    // would read a bitstream on into bytes after it, which a file read from disk does not have.
    FileSpan file = whole;
    if (whole.size() >= 12 && std::memcmp(whole.data(), "RIFF", 4) == 0) {
        file = whole.first(static_cast<size_t>(std::min<uint64_t>(whole.size(), 8 + uint64_t{littleEndian32(whole.data() + 4)})));
    }
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
    if (status != VP8_STATUS_OK) return webpFailure(status);
    // An animation's canvas is checked against the pixel limit only: its first frame is what
    // its bytes must hold.
    const uint64_t perByte = features.has_animation ? kMaxPixelCount
                             : features.format == 1 ? kLossyPixelsPerByte
                                                    : kLosslessPixelsPerByte;
    const Failure failure =
        checkPictureSize(static_cast<uint64_t>(features.width), static_cast<uint64_t>(features.height), file.size(),
                         perByte, limits, "WebP");
    if (failure.failed()) return failure;
    return features.has_animation ? decodeFirstFrame(file, features, limits, out)
                                  : decodeStill(file, features, limits.keepAlpha, out);
}

}  // namespace colorquant
