// libpng reports errors by longjmp, so every call into it happens in a function that holds
// setjmp and nothing with a destructor; the C++ objects live in the caller.
#include "image/png_write/png_encoder.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

namespace colorquant {

namespace {

struct PngSink {
    std::vector<uint8_t>* bytes;
    bool outOfMemory;
    char message[128];
};

void appendToSink(png_structp png, png_bytep data, size_t count) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    // An exception must not cross libpng's C frames: it is turned into libpng's own error.
    try {
        sink->bytes->insert(sink->bytes->end(), data, data + count);
    } catch (const std::bad_alloc&) {
        sink->outOfMemory = true;
        png_error(png, "out of memory");
    }
}

void flushSink(png_structp) {}

void onPngError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    std::strncpy(sink->message, message, sizeof sink->message - 1);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

bool writeWholePng(png_structp png, png_infop info, const PngFileLayout* layout, const PngSettings* settings,
                   PngRowSource* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    // libpng refuses to write more than a million columns or rows unless told otherwise; the
    // pixel limit has already bounded the picture, and PNG itself allows 2^31 - 1.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_IHDR(png, info, layout->width, layout->height, layout->bitDepth, layout->colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (layout->colorType == PNG_COLOR_TYPE_PALETTE) {
        png_color colors[256];
        png_byte alphas[256];
        const size_t count = layout->palette.size();
        for (size_t i = 0; i < count; ++i) {
            colors[i] = png_color{layout->palette[i].r, layout->palette[i].g, layout->palette[i].b};
            alphas[i] = layout->palette[i].a;
        }
        png_set_PLTE(png, info, colors, static_cast<int>(count));
        if (layout->translucentCount > 0) {
            png_set_tRNS(png, info, alphas, static_cast<int>(layout->translucentCount), nullptr);
        }
    }
    png_set_filter(png, PNG_FILTER_TYPE_BASE,
                   settings->filters == RowFilters::none ? PNG_FILTER_NONE : PNG_ALL_FILTERS);
    png_set_compression_level(png, settings->zlibLevel);
    png_set_compression_strategy(png, settings->zlibStrategy);
    png_set_compression_window_bits(png, settings->zlibWindowBits);
    png_set_compression_mem_level(png, settings->zlibMemLevel);
    // Fewer, larger IDAT chunks: each costs 12 bytes.
    png_set_compression_buffer_size(png, 1 << 17);
    png_write_info(png, info);
    for (png_uint_32 y = 0; y < layout->height; ++y) png_write_row(png, rows->row(y));
    png_write_end(png, info);
    return true;
}

class PngWriteStruct {
public:
    explicit PngWriteStruct(PngSink& sink)
        : png_(png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onPngError, onPngWarning)),
          info_(png_ != nullptr ? png_create_info_struct(png_) : nullptr) {}
    ~PngWriteStruct() { png_destroy_write_struct(&png_, &info_); }
    PngWriteStruct(const PngWriteStruct&) = delete;
    PngWriteStruct& operator=(const PngWriteStruct&) = delete;

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_;
    png_infop info_;
};

}  // namespace

bool encodePng(const PngFileLayout& layout, const PngSettings& settings, PngRowSource& rows, std::vector<uint8_t>& out,
               std::string& message) {
    std::vector<uint8_t> bytes;
    PngSink sink{&bytes, false, {}};
    PngWriteStruct writer(sink);
    if (writer.info() == nullptr) throw std::bad_alloc();
    png_set_write_fn(writer.png(), &sink, appendToSink, flushSink);
    if (!writeWholePng(writer.png(), writer.info(), &layout, &settings, &rows)) {
        if (sink.outOfMemory) throw std::bad_alloc();
        message = sink.message;
        return false;
    }
    out = std::move(bytes);
    return true;
}

}  // namespace colorquant
