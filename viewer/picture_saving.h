// 's': the pictures shown, at full size, as PNG files in a folder, named from the picture's file
// and what each is ("boats-adaptive-64.png", "boats-grid-64-diffused.png"), never over a file
// that is there (a number is added: "boats-plain-2.png"). Every file is written whole under a
// hidden name and linked to its own only then; where one fails, those of the same press are
// taken away again, so that nothing partial is left.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "image/image.h"

namespace colorquant {

struct SavedPicture {
    std::string what;  // "adaptive-64"
    std::shared_ptr<const Image> picture;
    // The palette of a picture in chosen colors: written as an indexed PNG. Null: true color.
    std::shared_ptr<const std::vector<Pixel>> palette;
};

struct SaveOutcome {
    bool saved = false;
    // "saved boats-plain.png, boats-adaptive-64.png in /home/class" or why it failed.
    std::string line;
};

// "boats" for "photos/boats.jpg".
std::string savedStem(const std::string& pictureFile);

SaveOutcome savePictures(const std::string& folder, const std::string& pictureFile,
                         const std::vector<SavedPicture>& pictures);

}  // namespace colorquant
