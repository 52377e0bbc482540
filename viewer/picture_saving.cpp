#include "viewer/picture_saving.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "colorquant/picture_file.h"
#include "terminal/printable_text.h"

namespace colorquant {

namespace {

// The picture as PNG at path through the library's writer, which writes a whole file under a
// hidden name beside it and renames it into place, never over a file that is there: true color
// from the RGB rows as they stand (bottom row first), or indexed with the picture's palette.
Error writePng(const std::string& path, const SavedPicture& saved, std::string& why) {
    if (saved.indexed && saved.asPalette) {
        const IndexedPicture& picture = *saved.indexed;
        Result result;
        result.width = picture.width;
        result.height = picture.height;
        for (const Pixel& p : picture.palette) result.palette.push_back(Rgba{p.red, p.green, p.blue, 255});
        // The library's rows run from the top.
        const auto columns = static_cast<size_t>(picture.width);
        result.indices.resize(picture.indices.size());
        for (size_t y = 0; y < static_cast<size_t>(picture.height); ++y)
            std::memcpy(result.indices.data() + y * columns,
                        picture.indices.data() + (static_cast<size_t>(picture.height) - 1 - y) * columns, columns);
        return writeIndexedPng(path.c_str(), result, {}, &why);
    }
    Image expandedPicture;
    const Image* rgb = saved.picture.get();
    if (rgb == nullptr) {
        expandedPicture = expanded(*saved.indexed);
        rgb = &expandedPicture;
    }
    static_assert(sizeof(Pixel) == 3, "an Image's rows are packed RGB");
    const ImageRows rows = ImageRows::rgb(reinterpret_cast<const uint8_t*>(rgb->pixels.data()), rgb->width, rgb->height,
                                          0, RowOrder::bottomUp);
    return writeTrueColorPng(path.c_str(), rows, {}, &why);
}

// Past this many files of one name the folder is taken to be full of them.
constexpr int kMaxNumber = 9999;

// "boats-adaptive-64.png", or with a number "boats-adaptive-64-2.png". A stem too long for the
// folder's names is cut (before a UTF-8 sequence, never inside one) so that the rest fits.
std::string savedName(const std::string& stem, const std::string& what, int number) {
    std::string rest = "-" + what;
    if (number > 1) rest.append("-").append(std::to_string(number));
    rest += ".png";
    size_t keep = stem.size();
    if (keep + rest.size() > NAME_MAX) {
        keep = NAME_MAX > rest.size() ? NAME_MAX - rest.size() : 0;
        while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
    }
    return stem.substr(0, keep) + rest;
}

// The first number from `from` whose name nothing in folder holds (not even a dangling symbolic
// link); past kMaxNumber where every one is taken.
int freeNumber(const std::string& folder, const std::string& stem, const std::string& what, int from) {
    int number = from;
    struct stat taken {};
    while (number <= kMaxNumber &&
           ::lstat((folder + "/" + savedName(stem, what, number)).c_str(), &taken) == 0) {
        ++number;
    }
    return number;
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
        fs::path target;
        // The first name that is free is found before the picture is encoded, which is the
        // costly part; only a name taken in the moment between, by another program, costs a
        // second encoding under the next free one.
        for (int number = freeNumber(folder, stem, saved.what, 1);;
             number = freeNumber(folder, stem, saved.what, number + 1)) {
            const std::string name = savedName(stem, saved.what, number);
            target = fs::path(folder) / name;
            std::string why;
            const Error error = number > kMaxNumber ? Error::fileExists : writePng(target.string(), saved, why);
            if (error == Error::none) break;
            if (error != Error::fileExists || number >= kMaxNumber)
                return fail(printableText(name) + ": " + (why.empty() ? errorText(error) : why));
        }
        written.push_back(target);
        names += (names.empty() ? "" : ", ") + printableText(target.filename().string());
    }
    std::error_code error;
    fs::path where = fs::absolute(folder, error).lexically_normal();
    if (where.filename().empty()) where = where.parent_path();
    return SaveOutcome{true, "saved " + names + " in " + printableText(error ? folder : where.string())};
}

}  // namespace colorquant
