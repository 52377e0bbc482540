// JPEG through libjpeg-turbo's libjpeg API, with an error manager of our own: libjpeg only warns
// about damaged or missing data and fills the rest grey, so the warnings decide here. Errors and
// refused warnings leave by longjmp, so every call into libjpeg happens in a function that holds
// setjmp and nothing with a destructor; memory is taken between those calls.
//
// [X] baseline, progressive and arithmetic; any subsampling; grey, RGB, CMYK and YCCK
// [X] the library's default decode (accurate integer DCT, smooth upsampling)
// [X] EXIF orientation
// [ ] ICC profiles are not applied
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <string>
#include <vector>

#include "image/formats/exif_orientation.h"
#include "image/formats/format_decoders.h"
#include "image/formats/picture_size.h"
#include "image/formats/upright_rows.h"

namespace colorquant {

namespace {

// Huffman-coded data needs at least a bit for each 8 x 8 block of the first scan; the flattest
// pictures libjpeg's encoder makes hold about 170 pixels per byte (progressive), 85 baseline.
// Arithmetic coding has no such floor: a flat block costs a small fraction of a bit, and its
// decoder reads a marker as the zeros that the encoder left out, so a complete file of a flat
// picture may be any few hundred bytes. Such files are taken whatever they claim, within the
// pixel limit: their work is one pass over the pixels, and a cut one is refused for lacking
// the marker that ends it.
constexpr uint64_t kHuffmanPixelsPerByte = 4096;
constexpr uint64_t kArithmeticPixelsPerByte = kMaxPixelCount;

// A progressive file may go over the same blocks in as many scans as it likes (libjpeg's
// encoder writes up to 694 for grey, one coefficient and one bit at a time), and each scan
// costs a pass over those blocks. libjpeg's own script visits each block about 5 times (Y 6,
// each chroma component 4); twelve is the most read. Pictures of a few thousand blocks may have
// any scans, as they cost nothing.
constexpr uint64_t kMaxScanPasses = 12;
constexpr uint64_t kFreeScanBlocks = 4096;

struct JpegErrors {
    jpeg_error_mgr manager;  // first, so that libjpeg's pointer to it is a pointer to all of this
    std::jmp_buf jump;
    bool ranOut;    // the data ended early (libjpeg then goes on as if it met an end marker)
    bool tooManyScans;
    int errorCode;  // the message code that stopped the decode
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void stopDecoding(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    errors->errorCode = info->err->msg_code;
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void onJpegError(j_common_ptr info) { stopDecoding(info); }

// Level -1 is a warning; the others are trace messages.
void onJpegMessage(j_common_ptr info, int level) {
    if (level >= 0) return;
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    switch (info->err->msg_code) {
        // Neither changes a pixel: stray bytes before a marker, a JFIF version from the future.
        case JWRN_EXTRANEOUS_DATA:
        case JWRN_JFIF_MAJOR: return;
        // The data ran out. Harmless if nothing more was needed (the end marker is missing);
        // if the decoder needed more it warns again, and that warning fails the file.
        case JWRN_JPEG_EOF: errors->ranOut = true; return;
        default: stopDecoding(info);
    }
}

// Counts the blocks each scan goes over, as djpeg's -maxscans counts scans, and stops the
// decode before a scan that would go past the budget.
struct ScanBudget {
    jpeg_progress_mgr manager;  // first, as for JpegErrors
    int lastScan;
    uint64_t blocksVisited;
    uint64_t budget;
    unsigned componentsSeen;  // a bit for each component some scan held
};

void countScanBlocks(j_common_ptr common) {
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    auto* scans = reinterpret_cast<ScanBudget*>(info->progress);
    if (info->input_scan_number == scans->lastScan) return;
    scans->lastScan = info->input_scan_number;
    for (int i = 0; i < info->comps_in_scan; ++i) {
        const jpeg_component_info* component = info->cur_comp_info[i];
        scans->blocksVisited += uint64_t{component->width_in_blocks} * component->height_in_blocks;
        scans->componentsSeen |= 1u << component->component_index;
    }
    if (scans->blocksVisited > scans->budget) {
        auto* errors = reinterpret_cast<JpegErrors*>(info->err);
        errors->tooManyScans = true;
        std::longjmp(errors->jump, 1);
    }
}

uint64_t scanBudget(const jpeg_decompress_struct& info) {
    uint64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c) {
        blocks += uint64_t{info.comp_info[c].width_in_blocks} * info.comp_info[c].height_in_blocks;
    }
    return blocks * kMaxScanPasses + kFreeScanBlocks;
}

struct JpegState {
    jpeg_decompress_struct info;
    JpegErrors errors;
    ScanBudget scans;
    bool created;
};

bool readJpegHeader(JpegState* state, const uint8_t* data, size_t size) {
    if (setjmp(state->errors.jump)) return false;
    jpeg_create_decompress(&state->info);
    state->created = true;
    jpeg_mem_src(&state->info, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&state->info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&state->info, TRUE);
    return true;
}

// Colors from libjpeg's CMYK: Adobe files store the inks inverted (255 is no ink), and libjpeg
// hands them back as stored.
inline uint8_t inkToLight(unsigned ink, unsigned black, bool inverted) {
    if (!inverted) {
        ink = 255 - ink;
        black = 255 - black;
    }
    return static_cast<uint8_t>((ink * black + 127) / 255);
}

void cmykRowToPixels(const uint8_t* cmyk, Pixel* out, size_t width, bool inverted) {
    for (size_t x = 0; x < width; ++x, cmyk += 4) {
        out[x].red = inkToLight(cmyk[0], cmyk[3], inverted);
        out[x].green = inkToLight(cmyk[1], cmyk[3], inverted);
        out[x].blue = inkToLight(cmyk[2], cmyk[3], inverted);
    }
}

// A progressive file that ends early, between two scans or inside the tables before one, gives
// libjpeg no cause to warn beyond the end of the data, and shows the scans it has. Every
// coefficient of every component has its final precision (0) only once all scans are in.
bool allScansArrived(const jpeg_decompress_struct& info) {
    if (!info.progressive_mode || info.coef_bits == nullptr) return true;
    for (int c = 0; c < info.num_components; ++c) {
        for (int k = 0; k < DCTSIZE2; ++k) {
            if (info.coef_bits[c][k] != 0) return false;
        }
    }
    return true;
}

// A file of several scans is read whole here, before the picture's memory is taken, so that
// one refused for its scans or cut between them costs only libjpeg's coefficients.
bool startJpegDecode(JpegState* state) {
    if (setjmp(state->errors.jump)) return false;
    jpeg_decompress_struct& info = state->info;
    jpeg_start_decompress(&info);
    if (state->errors.ranOut && !allScansArrived(info)) return false;
    // A sequential file of one scan per component that ends between two of them shows the
    // missing components as zeros, with no word from libjpeg beyond the end of the data.
    if (state->errors.ranOut && !info.progressive_mode && jpeg_has_multiple_scans(&info) &&
        state->scans.componentsSeen != (1u << info.num_components) - 1) {
        return false;
    }
    return true;
}

bool readJpegRows(JpegState* state, UprightRows* rows, uint8_t* cmykRow) {
    if (setjmp(state->errors.jump)) return false;
    jpeg_decompress_struct& info = state->info;
    const bool inverted = info.saw_Adobe_marker != 0;
    constexpr JDIMENSION kMaxRowsAtOnce = 4;
    JSAMPROW rowPointers[kMaxRowsAtOnce];
    while (info.output_scanline < info.output_height) {
        const JDIMENSION first = info.output_scanline;
        JDIMENSION count = 1;
        if (cmykRow != nullptr) {
            rowPointers[0] = cmykRow;
        } else {
            count = std::min({kMaxRowsAtOnce, static_cast<JDIMENSION>(info.rec_outbuf_height),
                              info.output_height - first});
            for (JDIMENSION i = 0; i < count; ++i) {
                rowPointers[i] = reinterpret_cast<JSAMPROW>(rows->storedRow(static_cast<int32_t>(first + i)));
            }
        }
        const JDIMENSION read = jpeg_read_scanlines(&info, rowPointers, count);
        if (read == 0) return false;
        if (cmykRow != nullptr) {
            cmykRowToPixels(cmykRow, rows->storedRow(static_cast<int32_t>(first)), info.output_width, inverted);
        }
    }
    // An arithmetic decoder fills a cut with zeros without a word: only the marker after the
    // data tells a whole scan from a cut one.
    if (state->errors.ranOut && info.arith_code) return false;
    // Whatever follows the last row (the end marker, trailing bytes) is not needed.
    jpeg_abort_decompress(&info);
    return true;
}

bool isUnsupportedVariant(int code) {
    return code == JERR_BAD_PRECISION || code == JERR_NOT_COMPILED || code == JERR_CONVERSION_NOTIMPL ||
           code == JERR_ARITH_NOTIMPL || code == JERR_BAD_J_COLORSPACE || code == JERR_BAD_IN_COLORSPACE ||
           code == JERR_SOF_UNSUPPORTED || code == JERR_NOTIMPL;
}

Failure jpegFailure(const JpegErrors& errors) {
    if (errors.tooManyScans) {
        return Failure::unsupported(
            "JPEG", "scans that go over the picture more than " + std::to_string(kMaxScanPasses) + " times, the most read");
    }
    if (errors.ranOut) return Failure::truncated("JPEG");
    if (errors.errorCode == JERR_OUT_OF_MEMORY) return Failure::outOfMemory("JPEG");
    const FailureKind error = isUnsupportedVariant(errors.errorCode) ? FailureKind::unsupported : FailureKind::damaged;
    return Failure{error, "JPEG", errors.message, 0, 0, 0};
}

Orientation jpegOrientation(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && isExifBlock(marker->data, marker->data_length)) {
            return exifOrientation(marker->data, marker->data_length);
        }
    }
    return Orientation::topLeft;
}

class JpegCleanup {
public:
    explicit JpegCleanup(JpegState& state) : state_(state) {}
    ~JpegCleanup() {
        if (state_.created) jpeg_destroy_decompress(&state_.info);
    }
    JpegCleanup(const JpegCleanup&) = delete;
    JpegCleanup& operator=(const JpegCleanup&) = delete;

private:
    JpegState& state_;
};

}  // namespace

Failure decodeJpeg(FileSpan file, const DecodeLimits& limits, DecodedPicture& out) {
    JpegState state{};
    state.info.err = jpeg_std_error(&state.errors.manager);
    state.errors.manager.error_exit = onJpegError;
    state.errors.manager.emit_message = onJpegMessage;
    state.errors.errorCode = -1;
    JpegCleanup cleanup(state);
    if (!readJpegHeader(&state, file.data(), file.size())) return jpegFailure(state.errors);
    jpeg_decompress_struct& info = state.info;
    const uint64_t perByte = info.arith_code ? kArithmeticPixelsPerByte : kHuffmanPixelsPerByte;
    const Failure failure = checkPictureSize(info.image_width, info.image_height, file.size(), perByte, limits, "JPEG");
    if (failure.failed()) return failure;
    state.scans = ScanBudget{{countScanBlocks, 0, 0, 0, 0}, 0, 0, scanBudget(info), 0};
    info.progress = &state.scans.manager;
    const bool inks = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = inks ? JCS_CMYK : JCS_EXT_RGB;
    if (!startJpegDecode(&state)) return jpegFailure(state.errors);
    UprightRows rows(static_cast<int32_t>(info.image_width), static_cast<int32_t>(info.image_height),
                     jpegOrientation(info));
    std::vector<uint8_t> cmykRow(inks ? size_t{info.image_width} * 4 : 0);
    if (!readJpegRows(&state, &rows, inks ? cmykRow.data() : nullptr)) return jpegFailure(state.errors);
    DecodedPicture picture;
    rows.finish(picture);
    out = std::move(picture);
    return {};
}

}  // namespace colorquant
