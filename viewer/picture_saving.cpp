#include "viewer/picture_saving.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "viewer/load_messages.h"

namespace colorquant {

namespace {

struct PngError {
    std::string text;
};

void onPngError(png_structp png, png_const_charp message) {
    static_cast<PngError*>(png_get_error_ptr(png))->text = message;
    png_longjmp(png, 1);
}
void onPngWarning(png_structp, png_const_charp) {}

bool savedAsPalette(const SavedPicture& saved) { return saved.asPalette && saved.indexed != nullptr; }

// The picture as a PNG into an open file; false with the reason on failure.
bool writePng(std::FILE* file, const SavedPicture& saved, std::string& why) {
    if (savedAsPalette(saved) && (saved.indexed->palette.empty() || saved.indexed->palette.size() > 256)) {
        why = "a palette of " + std::to_string(saved.indexed->palette.size()) + " colors";
        return false;
    }
    std::vector<uint8_t> rowBytes;
    std::vector<Pixel> expandedScratch;
    PngError error;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, onPngError, onPngWarning);
    if (png == nullptr) {
        why = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    std::vector<png_color> colors;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        why = error.text.empty() ? "out of memory" : error.text;
        return false;
    }
    const int32_t pictureWidth = saved.indexed ? saved.indexed->width : saved.picture->width;
    const int32_t pictureHeight = saved.indexed ? saved.indexed->height : saved.picture->height;
    // Worked out after setjmp, so that a longjmp cannot leave it in a register it clobbered.
    const bool asPalette = savedAsPalette(saved);
    png_init_io(png, file);
    png_set_compression_level(png, 3);
    const auto width = static_cast<png_uint_32>(pictureWidth);
    const auto height = static_cast<png_uint_32>(pictureHeight);
    if (asPalette) {
        for (const Pixel& p : saved.indexed->palette) colors.push_back(png_color{p.red, p.green, p.blue});
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE(png, info, colors.data(), static_cast<int>(colors.size()));
    } else {
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
    }
    png_write_info(png, info);
    const auto columns = static_cast<size_t>(pictureWidth);
    rowBytes.resize(asPalette ? columns : columns * 3);
    // PNG rows run from the top, the picture's from the bottom.
    for (int32_t y = pictureHeight - 1; y >= 0; --y) {
        if (asPalette) {
            std::memcpy(rowBytes.data(), saved.indexed->indices.data() + static_cast<size_t>(y) * columns, columns);
        } else {
            const Pixel* const row = saved.indexed ? expandedRow(*saved.indexed, y, expandedScratch)
                                                   : saved.picture->pixels.data() + static_cast<size_t>(y) * columns;
            std::memcpy(rowBytes.data(), row, columns * 3);
        }
        png_write_row(png, rowBytes.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string savedStem(const std::string& pictureFile) {
    std::string stem = std::filesystem::path(pictureFile).stem().string();
    return stem.empty() ? "picture" : stem;
}

SaveOutcome savePictures(const std::string& folder, const std::string& pictureFile,
                         const std::vector<SavedPicture>& pictures) {
    namespace fs = std::filesystem;
    const std::string stem = savedStem(pictureFile);
    std::vector<fs::path> written;
    std::string names;
    const auto fail = [&](const std::string& why) {
        for (const fs::path& path : written) ::unlink(path.c_str());
        return SaveOutcome{false, "cannot save: " + why};
    };
    for (const SavedPicture& saved : pictures) {
        std::string hidden = (fs::path(folder) / ".colorquant-save-XXXXXX").string();
        const int descriptor = ::mkstemp(hidden.data());
        if (descriptor < 0) return fail(escapedFileName(folder) + ": " + std::strerror(errno));
        std::FILE* const file = ::fdopen(descriptor, "wb");
        if (file == nullptr) {
            ::close(descriptor);
            ::unlink(hidden.c_str());
            return fail(std::strerror(errno));
        }
        std::string why;
        const bool encoded = writePng(file, saved, why);
        const bool flushed = std::fflush(file) == 0 && ::fsync(descriptor) == 0;
        const int flushError = errno;
        const bool closed = std::fclose(file) == 0;
        if (!encoded || !flushed || !closed) {
            ::unlink(hidden.c_str());
            return fail(stem + "-" + saved.what + ".png: " + (!encoded ? why : std::strerror(flushError)));
        }
        // link never replaces a file: a name taken, even a moment ago by another program, is
        // passed over for the next number.
        fs::path target;
        for (int number = 1;; ++number) {
            const std::string name = stem + "-" + saved.what + (number == 1 ? "" : "-" + std::to_string(number)) + ".png";
            target = fs::path(folder) / name;
            if (::link(hidden.c_str(), target.c_str()) == 0) break;
            if (errno != EEXIST || number > 9999) {
                const std::string reason = std::strerror(errno);
                ::unlink(hidden.c_str());
                return fail(escapedFileName(name) + ": " + reason);
            }
        }
        ::unlink(hidden.c_str());
        written.push_back(target);
        names += (names.empty() ? "" : ", ") + escapedFileName(target.filename().string());
    }
    std::error_code error;
    fs::path where = fs::absolute(folder, error).lexically_normal();
    if (where.filename().empty()) where = where.parent_path();
    return SaveOutcome{true, "saved " + names + " in " + escapedFileName(error ? folder : where.string())};
}

}  // namespace colorquant
