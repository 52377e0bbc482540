/*
 * Encodes pictures as PNG, JPEG, WebP, GIF and TIFF in memory, and decodes JPEG, WebP and TIFF
 * again as a reference. An encoder configures the format's library from its arguments, feeds it
 * the pixels in the order the library expects, closes it and returns the collected bytes. PNG, GIF
 * and TIFF output arrives through callbacks that write into a byte vector, while libjpeg and
 * libwebp allocate the output themselves, so it is copied out and then freed. Failures caught by
 * an error callback or by check end in fixtureFailed, which aborts, so the code has no cleanup
 * paths for errors.
 */
#include "support/picture_writers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace colorquant {

namespace {

// Must not return: libpng and libjpeg expect their error handlers never to come back, and the
// handlers below rely on this abort instead of a longjmp.
[[noreturn]] void fixtureFailed(const char* library, const char* message) {
    std::fprintf(stderr, "fixture writer, %s: %s\n", library, message);
    std::abort();
}

// Turns a library's return value into the same abort that the error callbacks give, for calls that
// report failure only by their result.
void check(bool ok, const char* library, const char* what) {
    if (!ok) fixtureFailed(library, what);
}

// ---- PNG

void appendPngBytes(png_structp png, png_bytep data, size_t count) {
    // The io pointer is the Bytes that encodePng hands to png_set_write_fn. It must stay alive
    // until png_write_end has returned.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

// Memory needs no flushing, but the function must be given: for a null one libpng falls back to
// its stdio flush, which would treat the io pointer as a FILE.
void flushNothing(png_structp) {}

void abortOnPngError(png_structp, png_const_charp message) { fixtureFailed("libpng", message); }

// Samples per pixel of a PNG color type. A palette picture (3) has one, the index, however many
// channels its palette entries have.
int pngChannels(int colorType) {
    switch (colorType) {
        case 0:
        case 3: return 1;
        case 4: return 2;
        case 2: return 3;
        default: return 4;
    }
}

// One row of samples as PNG stores it: 16-bit big-endian, below 8 bits packed from the top bit.
Bytes packRow(const uint16_t* samples, size_t count, int bitDepth) {
    // Samples must fit the bit depth. Under 8 bits a larger value would spill into its neighbor's
    // bits, and at 8 bits its high byte is dropped.
    Bytes row;
    if (bitDepth == 16) {
        for (size_t i = 0; i < count; ++i) row.insert(row.end(), {static_cast<uint8_t>(samples[i] >> 8), static_cast<uint8_t>(samples[i])});
    } else if (bitDepth == 8) {
        for (size_t i = 0; i < count; ++i) row.push_back(static_cast<uint8_t>(samples[i]));
    } else {
        // Rounds up to whole bytes, and the unused low bits of the last byte stay 0: 5 samples of
        // 2 bits take (10 + 7) / 8 = 2 bytes.
        row.assign((count * static_cast<size_t>(bitDepth) + 7) / 8, 0);
        for (size_t i = 0; i < count; ++i) {
            const size_t bit = i * static_cast<size_t>(bitDepth);
            // At 2 bits, sample 1 starts at bit 2 and is shifted left by 8 - 2 - 2 = 4, so a value
            // of 3 sets 0x30. The OR keeps the samples already in the byte, which is why the row
            // starts as zeros.
            row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | (samples[i] << (8 - bitDepth - static_cast<int>(bit % 8))));
        }
    }
    return row;
}

}  // namespace

// Palette and transparency have to be set before png_write_info, which writes the chunks that come
// ahead of the image data. Rows may follow only after that.
Bytes encodePng(const PngLayout& layout) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, abortOnPngError, nullptr);
    png_infop info = png_create_info_struct(png);
    check(png != nullptr && info != nullptr, "libpng", "no write struct");
    png_set_write_fn(png, &out, appendPngBytes, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width), static_cast<png_uint_32>(layout.height), layout.bitDepth,
                 layout.colorType, layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // Trailing opaque entries are cut, since a tRNS chunk may be shorter than the palette and the
    // entries it lacks count as opaque. Alphas 0, 255, 128, 255 become 0, 255, 128; a fully opaque
    // palette gets no tRNS at all.
    std::vector<png_byte> alphas;
    for (const Rgba8& entry : layout.palette) {
        palette.push_back({entry.red, entry.green, entry.blue});
        alphas.push_back(entry.alpha);
    }
    while (!alphas.empty() && alphas.back() == 255) alphas.pop_back();
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!alphas.empty()) png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    // One value means grey. Any other list that is not empty must hold three, as red, green and
    // blue are read without a further check.
    if (!layout.transparentColor.empty()) {
        png_color_16 color{};
        if (layout.transparentColor.size() == 1) {
            color.gray = layout.transparentColor[0];
        } else {
            color.red = layout.transparentColor[0];
            color.green = layout.transparentColor[1];
            color.blue = layout.transparentColor[2];
        }
        png_set_tRNS(png, info, nullptr, 0, &color);
    }
    png_write_info(png, info);
    const size_t rowSamples = static_cast<size_t>(layout.width) * static_cast<size_t>(pngChannels(layout.colorType));
    // Checked before packing, because packRow reads rowSamples values per row straight from the
    // pointer.
    check(layout.samples.size() == rowSamples * static_cast<size_t>(layout.height), "libpng", "wrong sample count");
    std::vector<Bytes> rows;
    for (int32_t y = 0; y < layout.height; ++y) {
        rows.push_back(packRow(layout.samples.data() + static_cast<size_t>(y) * rowSamples, rowSamples, layout.bitDepth));
    }
    // Adam7 takes 7 passes. Each pass is given all the full-width rows, and libpng picks out the
    // pixels that belong to it, so the rows must be kept until the last pass.
    const int passes = layout.interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (Bytes& row : rows) png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// ---- JPEG

namespace {

// Replaces libjpeg's default error_exit, which would end the process with exit. The message is
// formatted first, as the error manager holds only a code and its parameters.
[[noreturn]] void abortOnJpegError(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    fixtureFailed("libjpeg", message);
}

J_COLOR_SPACE fileColorSpace(JpegColors colors) {
    switch (colors) {
        case JpegColors::ycc: return JCS_YCbCr;
        case JpegColors::grey: return JCS_GRAYSCALE;
        case JpegColors::rgb: return JCS_RGB;
        case JpegColors::cmyk: return JCS_CMYK;
        case JpegColors::ycck: return JCS_YCCK;
    }
    // Reached only by a value outside the enumerators; it gives the function a result on every
    // path.
    return JCS_YCbCr;
}

}  // namespace

// The order of the setup calls matters. The input color space must be known before
// jpeg_set_defaults, and jpeg_set_colorspace resets the sampling factors and the Adobe marker
// flag, so both are changed after it.
Bytes encodeJpeg(const JpegLayout& layout) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    // Set after jpeg_std_error, which fills in all the handlers and would overwrite it.
    errors.error_exit = abortOnJpegError;
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    const bool inks = layout.colors == JpegColors::cmyk || layout.colors == JpegColors::ycck;
    const int components = layout.colors == JpegColors::grey ? 1 : inks ? 4 : 3;
    info.image_width = static_cast<JDIMENSION>(layout.width);
    info.image_height = static_cast<JDIMENSION>(layout.height);
    info.input_components = components;
    // The color space of the samples passed in, not of the file: YCC is fed as RGB and YCCK as
    // CMYK, and libjpeg converts them.
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : inks ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, fileColorSpace(layout.colors));
    if (!layout.adobeMarker) info.write_Adobe_marker = FALSE;
    jpeg_set_quality(&info, layout.quality, TRUE);
    for (int c = 0; c < components; ++c) {
        // In YCCK the black channel (3) gets the same factors as Y, so with 2 by 2 sampling only
        // the two chroma channels are stored at half width and height. Grey, RGB and CMYK ignore
        // the layout's factors and use 1 by 1 throughout.
        const bool luma = (layout.colors == JpegColors::ycc || layout.colors == JpegColors::ycck) && (c == 0 || c == 3);
        info.comp_info[c].h_samp_factor = luma ? layout.hSampling : 1;
        info.comp_info[c].v_samp_factor = luma ? layout.vSampling : 1;
    }
    if (layout.progressive) jpeg_simple_progression(&info);
    // info keeps only a pointer to this script, so the vector must outlive jpeg_finish_compress. A
    // script replaces the scans that jpeg_simple_progression has just set.
    std::vector<jpeg_scan_info> script;
    for (const JpegScan& scan : layout.scans) {
        jpeg_scan_info one{};
        one.comps_in_scan = static_cast<int>(scan.components.size());
        for (size_t i = 0; i < scan.components.size(); ++i) one.component_index[i] = scan.components[i];
        one.Ss = scan.firstCoefficient;
        one.Se = scan.lastCoefficient;
        one.Ah = scan.highBit;
        one.Al = scan.lowBit;
        script.push_back(one);
    }
    if (!script.empty()) {
        info.scan_info = script.data();
        info.num_scans = static_cast<int>(script.size());
    }
    if (layout.arithmetic) info.arith_code = TRUE;
    jpeg_start_compress(&info, TRUE);
    // Extra markers are allowed only between jpeg_start_compress and the first scanline.
    if (!layout.app1.empty()) {
        jpeg_write_marker(&info, JPEG_APP0 + 1, layout.app1.data(), static_cast<unsigned>(layout.app1.size()));
    }
    const size_t rowSamples = static_cast<size_t>(layout.width) * static_cast<size_t>(components);
    check(layout.samples.size() == rowSamples * static_cast<size_t>(layout.height), "libjpeg", "wrong sample count");
    while (info.next_scanline < info.image_height) {
        // The cast is needed because JSAMPROW points to non-const samples; the compressor only
        // reads them.
        JSAMPROW row = const_cast<JSAMPROW>(layout.samples.data() + info.next_scanline * rowSamples);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // buffer and size are final only once jpeg_finish_compress has run. The memory comes from
    // malloc inside libjpeg and is not released by jpeg_destroy_compress, hence the free after the
    // copy.
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Builds a minimal TIFF block behind the Exif signature: an 8-byte header, a directory with one
// 12-byte entry and an end marker, 32 bytes in all with the signature.
Bytes exifWithOrientation(uint16_t orientation, bool bigEndian) {
    Bytes out = {'E', 'x', 'i', 'f', 0, 0};
    // Appends the low 16 bits in the chosen byte order: 0x0112 becomes 01 12 in big-endian and 12
    // 01 in little-endian.
    auto put16 = [&](uint32_t v) {
        out.push_back(static_cast<uint8_t>(bigEndian ? v >> 8 : v));
        out.push_back(static_cast<uint8_t>(bigEndian ? v : v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        if (bigEndian) { put16(v >> 16); put16(v & 0xFFFF); }
        else { put16(v & 0xFFFF); put16(v >> 16); }
    };
    out.push_back(bigEndian ? 'M' : 'I');
    out.push_back(bigEndian ? 'M' : 'I');
    put16(42);
    // The offset counts from the byte order mark, not from the Exif signature before it.
    put32(8);  // the first directory right after this header
    put16(1);  // one entry: orientation, SHORT, 1 value
    put16(0x0112);
    put16(3);
    put32(1);
    // A SHORT sits in the first two bytes of the 4-byte value field in both byte orders, so
    // orientation 6 in big-endian is 00 06 00 00. Writing it with put32 would place it in the
    // wrong half.
    put16(orientation);
    put16(0);
    put32(0);  // no next directory
    return out;
}

std::vector<uint8_t> referenceJpegDecode(const Bytes& file, int32_t& width, int32_t& height, int& components) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    errors.error_exit = abortOnJpegError;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    const bool inks = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // libjpeg does not convert CMYK to RGB, so ink files stay CMYK, while grey is expanded to
    // three channels. The choice must come after jpeg_read_header, which sets a default, and
    // before jpeg_start_decompress.
    info.out_color_space = inks ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    width = static_cast<int32_t>(info.output_width);
    height = static_cast<int32_t>(info.output_height);
    components = info.output_components;
    std::vector<uint8_t> samples(static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(components));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = samples.data() + size_t{info.output_scanline} * static_cast<size_t>(width * components);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return samples;
}

// ---- WebP

Bytes encodeWebp(int32_t width, int32_t height, const std::vector<Rgba8>& pixels, bool lossless, bool withAlpha) {
    uint8_t* output = nullptr;
    size_t size = 0;
    // Relies on Rgba8 being exactly four bytes in the order red, green, blue, alpha. pixels must
    // hold width * height entries, as the library reads that many.
    const auto* rgba = reinterpret_cast<const uint8_t*>(pixels.data());
    if (withAlpha) {
        size = lossless ? WebPEncodeLosslessRGBA(rgba, width, height, width * 4, &output)
                        : WebPEncodeRGBA(rgba, width, height, width * 4, 90, &output);
    } else {
        // Without alpha the pixels are repacked to 3 bytes each, so the row stride passed on is
        // width * 3.
        std::vector<uint8_t> rgb;
        for (const Rgba8& p : pixels) rgb.insert(rgb.end(), {p.red, p.green, p.blue});
        size = lossless ? WebPEncodeLosslessRGB(rgb.data(), width, height, width * 3, &output)
                        : WebPEncodeRGB(rgb.data(), width, height, width * 3, 90, &output);
    }
    // The simple encoding functions report an error as a size of 0.
    check(size > 0, "libwebp", "encoding failed");
    Bytes out(output, output + size);
    WebPFree(output);
    return out;
}

Bytes encodeAnimatedWebp(int32_t width, int32_t height, const std::vector<std::vector<Rgba8>>& frames) {
    WebPAnimEncoderOptions options;
    check(WebPAnimEncoderOptionsInit(&options) != 0, "libwebp", "options");
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
    check(encoder != nullptr, "libwebp", "no animation encoder");
    // Start time of the next frame in milliseconds. Two frames start at 0 and 100, and the closing
    // call without a picture at 200 gives the last one its duration.
    int timestamp = 0;
    for (const std::vector<Rgba8>& frame : frames) {
        WebPConfig config;
        check(WebPConfigInit(&config) != 0, "libwebp", "config");
        config.lossless = 1;
        // Keeps the colors under fully transparent pixels, which the encoder may otherwise change
        // to compress better.
        config.exact = 1;
        WebPPicture picture;
        check(WebPPictureInit(&picture) != 0, "libwebp", "picture");
        // Must be set before the import, so that the pixels are stored as ARGB and do not pass
        // through lossy YUV.
        picture.use_argb = 1;
        picture.width = width;
        picture.height = height;
        // Each frame must hold width * height pixels. The import allocates its own copy, which
        // WebPPictureFree releases in every round.
        check(WebPPictureImportRGBA(&picture, reinterpret_cast<const uint8_t*>(frame.data()), width * 4) != 0, "libwebp",
              "import");
        check(WebPAnimEncoderAdd(encoder, &picture, timestamp, &config) != 0, "libwebp", "add frame");
        WebPPictureFree(&picture);
        timestamp += 100;
    }
    check(WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr) != 0, "libwebp", "last frame");
    WebPData data;
    WebPDataInit(&data);
    check(WebPAnimEncoderAssemble(encoder, &data) != 0, "libwebp", "assemble");
    Bytes out(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    return out;
}

std::vector<Rgba8> referenceWebpDecode(const Bytes& file, int32_t& width, int32_t& height) {
    int w = 0, h = 0;
    uint8_t* rgba = WebPDecodeRGBA(file.data(), file.size(), &w, &h);
    check(rgba != nullptr, "libwebp", "reference decode failed");
    width = w;
    height = h;
    std::vector<Rgba8> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    // Copies the pixels out because the decoder's buffer has to go back through WebPFree; like
    // encodeWebp, it depends on the byte layout of Rgba8.
    std::memcpy(pixels.data(), rgba, pixels.size() * 4);
    WebPFree(rgba);
    return pixels;
}

// ---- GIF

namespace {

// giflib takes any result other than count as a failed write.
int appendGifBytes(GifFileType* gif, const GifByteType* data, int count) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + count);
    return count;
}

}  // namespace

Bytes encodeGif(const GifLayout& layout) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendGifBytes, &error);
    check(gif != nullptr, "giflib", "open");
    // Selects GIF89a, which the graphics control extension needs. It has to come before the screen
    // descriptor, since the version is written with it.
    EGifSetGifVersion(gif, true);
    std::vector<GifColorType> colors;
    for (const auto& c : layout.colors) colors.push_back({c[0], c[1], c[2]});
    // giflib returns null unless the number of colors is a power of two, so 3 colors abort here.
    // EGifPutScreenDesc makes its own copy of the map, so this one can be freed right after it.
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(colors.size()), colors.data());
    check(map != nullptr, "giflib", "color map");
    check(EGifPutScreenDesc(gif, layout.screenWidth, layout.screenHeight, 8, 0, map) == GIF_OK, "giflib", "screen");
    GifFreeMapObject(map);
    for (const GifFrame& frame : layout.frames) {
        if (frame.transparentIndex >= 0) {
            // The flag byte 1 marks the index as transparent, the next two bytes are a delay of 0,
            // and the last is the index. The extension applies to the image that follows, so it is
            // written before that image's descriptor.
            const GifByteType control[4] = {1, 0, 0, static_cast<GifByteType>(frame.transparentIndex)};
            check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK, "giflib", "control");
        }
        check(EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced, nullptr) == GIF_OK,
              "giflib", "image");
        // giflib writes lines in the order they are given and only records the interlace flag, so
        // the four passes are laid out here. A height of 10 gives 0 8, 4, 2 6, 1 3 5 7 9.
        std::vector<int32_t> order;
        if (frame.interlaced) {
            for (auto [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}}) {
                for (int32_t y = start; y < frame.height; y += step) order.push_back(y);
            }
        } else {
            for (int32_t y = 0; y < frame.height; ++y) order.push_back(y);
        }
        for (const int32_t y : order) {
            // A copy, because EGifPutLine takes non-const pixels and may mask them in place.
            std::vector<GifPixelType> line(frame.indices.begin() + y * frame.width,
                                           frame.indices.begin() + (y + 1) * frame.width);
            check(EGifPutLine(gif, line.data(), frame.width) == GIF_OK, "giflib", "line");
        }
    }
    // Writes the trailer and frees gif, so out is a complete file only from here on.
    check(EGifCloseFile(gif, &error) == GIF_OK, "giflib", "close");
    return out;
}

// ---- TIFF

namespace {

// A growable file in memory for libtiff's callbacks. The position may lie past the end: reads
// there give 0 bytes, and a write fills the gap with zeros.
struct MemoryFile {
    Bytes data;
    uint64_t position = 0;
};

tmsize_t memoryRead(thandle_t handle, void* out, tmsize_t count) {
    auto* file = static_cast<MemoryFile*>(handle);
    // Reads are cut at the end of the data: at position 90 of 100 bytes, a request for 16 gives
    // 10.
    const uint64_t left = file->position < file->data.size() ? file->data.size() - file->position : 0;
    const uint64_t given = std::min<uint64_t>(left, static_cast<uint64_t>(count));
    std::memcpy(out, file->data.data() + file->position, given);
    file->position += given;
    return static_cast<tmsize_t>(given);
}

tmsize_t memoryWrite(thandle_t handle, void* in, tmsize_t count) {
    auto* file = static_cast<MemoryFile*>(handle);
    const uint64_t end = file->position + static_cast<uint64_t>(count);
    // Grows only when the write passes the end. Writes inside the data overwrite it, which libtiff
    // needs to go back and fill in the directory offset in the header.
    if (file->data.size() < end) file->data.resize(end);
    std::memcpy(file->data.data() + file->position, in, static_cast<size_t>(count));
    file->position = end;
    return count;
}

toff_t memorySeek(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    const uint64_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->data.size() : 0;
    // toff_t is unsigned, so a negative offset arrives wrapped and the sum wraps back: -4 from the
    // end of 100 bytes gives 96.
    file->position = base + offset;
    return file->position;
}

// Nothing to release: the caller owns the MemoryFile and reads its data after TIFFClose.
int memoryClose(thandle_t) { return 0; }
toff_t memorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->data.size(); }
// A result of 0 says that the file can't be mapped, so libtiff uses the read and seek callbacks.
int memoryMap(thandle_t, void**, toff_t*) { return 0; }
void memoryUnmap(thandle_t, void*, toff_t) {}

// libtiff keeps the address of file, which therefore must stay in place and alive until TIFFClose.
TIFF* openMemoryTiff(MemoryFile& file, const char* mode) {
    return TIFFClientOpen("fixture", mode, &file, memoryRead, memoryWrite, memorySeek, memoryClose, memorySize, memoryMap,
                          memoryUnmap);
}

}  // namespace

Bytes encodeTiff(const TiffLayout& layout) {
    MemoryFile file;
    TIFF* tiff = openMemoryTiff(file, "w");
    check(tiff != nullptr, "libtiff", "open");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, layout.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, layout.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samplesPerPixel);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
    // The predictor tag belongs to the compression codec, so it can be set only after the
    // compression.
    if (layout.predictor != 1) TIFFSetField(tiff, TIFFTAG_PREDICTOR, layout.predictor);
    if (layout.extraSample >= 0) {
        const uint16_t kind = static_cast<uint16_t>(layout.extraSample);
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    if (layout.orientation != 0) TIFFSetField(tiff, TIFFTAG_ORIENTATION, layout.orientation);
    if (layout.tileSize != 0) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, layout.tileSize);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, layout.tileSize);
    } else {
        // The default strip size is worked out from the row size, so width, samples per pixel and
        // bits per sample must already be set.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip != 0 ? layout.rowsPerStrip : TIFFDefaultStripSize(tiff, 0));
    }
    if (!layout.colorMap.empty()) {
        const size_t entries = layout.colorMap.size() / 3;
        std::vector<uint16_t> map = layout.colorMap;
        // libtiff copies three arrays of 2 to the power of bitsPerSample entries each. With 8 bits
        // the map needs 768 values, with green starting at 256 and blue at 512.
        TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data() + entries, map.data() + 2 * entries);
    }
    // Rows are padded to whole bytes: 10 pixels of one 1-bit sample take (10 + 7) / 8 = 2 bytes.
    const size_t rowBytes = (size_t{layout.width} * layout.samplesPerPixel * layout.bitsPerSample + 7) / 8;
    check(layout.samples.size() == rowBytes * layout.height, "libtiff", "wrong sample count");
    if (layout.tileSize != 0) {
        // Whole tiles, zero past the picture's right and bottom edges; sample sizes of 8 bits and more.
        const size_t pixelBytes = size_t{layout.samplesPerPixel} * layout.bitsPerSample / 8;
        const size_t tileRowBytes = layout.tileSize * pixelBytes;
        std::vector<uint8_t> tile(tileRowBytes * layout.tileSize);
        for (uint32_t top = 0; top < layout.height; top += layout.tileSize) {
            for (uint32_t left = 0; left < layout.width; left += layout.tileSize) {
                // Clears what the previous tile left, which would otherwise show in the padding of
                // edge tiles.
                std::fill(tile.begin(), tile.end(), 0);
                for (uint32_t y = top; y < std::min(layout.height, top + layout.tileSize); ++y) {
                    // For a width of 20 and tiles of 16, the second tile takes min(20 - 16, 16) =
                    // 4 pixels per row; the other 12 stay zero.
                    const size_t across = std::min(layout.width - left, layout.tileSize) * pixelBytes;
                    std::memcpy(tile.data() + (y - top) * tileRowBytes, layout.samples.data() + y * rowBytes + left * pixelBytes, across);
                }
                check(TIFFWriteEncodedTile(tiff, TIFFComputeTile(tiff, left, top, 0, 0), tile.data(),
                                           static_cast<tmsize_t>(tile.size())) >= 0, "libtiff", "tile");
            }
        }
    } else {
        std::vector<uint8_t> row(rowBytes);
        for (uint32_t y = 0; y < layout.height; ++y) {
            // Written from a copy because libtiff may change the buffer in place, for instance
            // when it applies a predictor.
            std::memcpy(row.data(), layout.samples.data() + y * rowBytes, rowBytes);
            check(TIFFWriteScanline(tiff, row.data(), y, 0) == 1, "libtiff", "row");
        }
    }
    // Writes out the last strip and the directory, so file.data is not a valid TIFF before this
    // call.
    TIFFClose(tiff);
    return file.data;
}

std::vector<Rgba8> referenceTiffDecode(const Bytes& bytes, uint32_t& width, uint32_t& height) {
    MemoryFile file{bytes, 0};
    TIFF* tiff = openMemoryTiff(file, "r");
    check(tiff != nullptr, "libtiff", "open");
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    std::vector<uint32_t> raster(size_t{width} * height);
    // Asks for the top row first; plain TIFFReadRGBAImage puts the bottom row first.
    check(TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0) == 1, "libtiff", "read");
    TIFFClose(tiff);
    std::vector<Rgba8> pixels;
    for (const uint32_t p : raster) {
        // Each raster value packs red in the lowest byte and alpha in the highest, so the macros
        // work in any machine byte order: 0x80402010 gives red 0x10, green 0x20, blue 0x40 and
        // alpha 0x80.
        pixels.push_back({static_cast<uint8_t>(TIFFGetR(p)), static_cast<uint8_t>(TIFFGetG(p)),
                          static_cast<uint8_t>(TIFFGetB(p)), static_cast<uint8_t>(TIFFGetA(p))});
    }
    return pixels;
}

// Does not abort on a file that can't be opened: the result is then empty, the same as for an
// empty file.
Bytes readFileBytesForTest(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace colorquant
