// GIF through giflib: the first frame, placed on the file's logical screen. Later frames and
// whatever follows the first frame's data are not read.
//
// [X] interlaced or not, global or local color table, the transparent index (white, or kept as
//     alpha where asked, as is the screen around the frame)
// [ ] animation: only the first frame is shown
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "image/formats/format_decoders.h"
#include "image/formats/picture_size.h"
#include "image/formats/upright_rows.h"

namespace colorquant {

namespace {

// LZW codes are at most 12 bits and stand for at most 4096 pixels; the flattest pictures
// giflib's encoder makes hold about 1300 pixels per byte.
constexpr uint64_t kGifPixelsPerByte = 8192;

struct GifSource {
    const uint8_t* data;
    size_t size;
    size_t offset;
    bool ranOut;
};

int readFromSpan(GifFileType* gif, GifByteType* out, int count) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    const size_t wanted = count > 0 ? static_cast<size_t>(count) : 0;
    const size_t given = std::min(wanted, source->size - source->offset);
    if (given < wanted) source->ranOut = true;
    if (given > 0) std::memcpy(out, source->data + source->offset, given);
    source->offset += given;
    return static_cast<int>(given);
}

class GifReader {
public:
    explicit GifReader(GifSource& source) : gif_(DGifOpen(&source, readFromSpan, &openError_)) {}
    ~GifReader() {
        int ignored = 0;
        if (gif_ != nullptr) DGifCloseFile(gif_, &ignored);
    }
    GifReader(const GifReader&) = delete;
    GifReader& operator=(const GifReader&) = delete;

    GifFileType* get() const { return gif_; }
    int error() const { return gif_ != nullptr ? gif_->Error : openError_; }

private:
    int openError_ = 0;
    GifFileType* gif_;
};

Failure gifFailure(const GifSource& source, int error) {
    if (source.ranOut) return Failure::truncated("GIF");
    if (error == D_GIF_ERR_NOT_ENOUGH_MEM) return Failure::outOfMemory("GIF");
    // giflib's words for a code size above 8 are those of a failed read; the size is the last
    // byte it took.
    if (error == D_GIF_ERR_READ_FAILED && source.offset > 0) {
        return Failure::damaged("GIF",
                                "LZW code size " + std::to_string(source.data[source.offset - 1]) + ", more than 8");
    }
    const char* words = GifErrorString(error);
    return Failure::damaged("GIF", words != nullptr ? words : "bad data");
}

// The rows of an interlaced frame come in four passes: every 8th from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1.
std::vector<int32_t> storedRowOrder(int32_t height, bool interlaced) {
    std::vector<int32_t> order;
    order.reserve(static_cast<size_t>(height));
    if (!interlaced) {
        for (int32_t y = 0; y < height; ++y) order.push_back(y);
        return order;
    }
    constexpr int32_t kStart[] = {0, 4, 2, 1};
    constexpr int32_t kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int32_t y = kStart[pass]; y < height; y += kStep[pass]) order.push_back(y);
    }
    return order;
}

}  // namespace

Failure decodeGif(FileSpan file, const DecodeLimits& limits, DecodedPicture& out) {
    GifSource source{file.data(), file.size(), 0, false};
    GifReader reader(source);
    GifFileType* gif = reader.get();
    if (gif == nullptr) return gifFailure(source, reader.error());
    int transparent = -1;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return gifFailure(source, gif->Error);
        if (record == TERMINATE_RECORD_TYPE) return Failure::damaged("GIF", "no picture");
        if (record == IMAGE_DESC_RECORD_TYPE) break;
        if (record != EXTENSION_RECORD_TYPE) continue;
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return gifFailure(source, gif->Error);
        // Graphic control: length 4, flags (bit 0: a transparent index follows), delay, index.
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4 && (block[1] & 1) != 0) {
            transparent = block[4];
        }
        while (block != nullptr) {
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return gifFailure(source, gif->Error);
        }
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR) return gifFailure(source, gif->Error);
    const GifImageDesc& frame = gif->Image;
    if (frame.Left < 0 || frame.Top < 0 || frame.Width <= 0 || frame.Height <= 0) {
        return Failure::damaged("GIF", "bad frame size");
    }
    // The logical screen, grown where the frame stands out of it, as browsers show it.
    const uint64_t canvasWidth = std::max<uint64_t>(static_cast<uint64_t>(gif->SWidth),
                                                    static_cast<uint64_t>(frame.Left) + static_cast<uint64_t>(frame.Width));
    const uint64_t canvasHeight = std::max<uint64_t>(
        static_cast<uint64_t>(gif->SHeight), static_cast<uint64_t>(frame.Top) + static_cast<uint64_t>(frame.Height));
    const Failure failure = checkPictureSize(canvasWidth, canvasHeight, file.size(), kGifPixelsPerByte, limits, "GIF");
    if (failure.failed()) return failure;
    const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (map == nullptr || map->Colors == nullptr) return Failure::damaged("GIF", "no color table");
    // Indices past the table show black, the transparent one (and the screen around the frame)
    // the white of the window.
    Pixel colors[256];
    for (int i = 0; i < std::min(map->ColorCount, 256); ++i) {
        colors[i].red = map->Colors[i].Red;
        colors[i].green = map->Colors[i].Green;
        colors[i].blue = map->Colors[i].Blue;
    }
    const Pixel white(255, 255, 255);
    const Pixel storedTransparent = transparent >= 0 ? colors[transparent] : white;
    if (transparent >= 0) colors[transparent] = white;

    const int32_t width = static_cast<int32_t>(canvasWidth);
    const int32_t height = static_cast<int32_t>(canvasHeight);
    // Kept alpha: the transparent index and the screen around the frame are see-through.
    const bool frameFillsScreen = frame.Left == 0 && frame.Top == 0 && frame.Width == width && frame.Height == height;
    const bool withAlpha = limits.keepAlpha && (transparent >= 0 || !frameFillsScreen);
    if (withAlpha && transparent >= 0) colors[transparent] = storedTransparent;
    UprightRows rows(width, height, Orientation::topLeft, withAlpha);
    for (int32_t y = 0; y < height; ++y) {
        std::fill_n(rows.storedRow(y), width, white);
        if (withAlpha) std::fill_n(rows.storedAlphaRow(y), width, uint8_t{0});
    }
    std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
    for (const int32_t y : storedRowOrder(frame.Height, frame.Interlace)) {
        if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return gifFailure(source, gif->Error);
        Pixel* row = rows.storedRow(frame.Top + y) + frame.Left;
        for (int32_t x = 0; x < frame.Width; ++x) row[x] = colors[line[static_cast<size_t>(x)]];
        if (withAlpha) {
            uint8_t* alpha = rows.storedAlphaRow(frame.Top + y) + frame.Left;
            for (int32_t x = 0; x < frame.Width; ++x) alpha[x] = line[static_cast<size_t>(x)] == transparent ? 0 : 255;
        }
    }
    DecodedPicture picture;
    rows.finish(picture);
    picture.paletted = true;
    out = std::move(picture);
    return {};
}

}  // namespace colorquant
