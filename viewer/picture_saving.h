// 's': the pictures shown, at full size, as PNG files in a folder, named from the picture's file
// and what each is ("boats-adaptive-64.png", "boats-grid-64-diffused.png"), never over a file
// that is there (a number is added: "boats-plain-2.png"). Every file goes through the library's
// PNG writer, which writes it whole under a hidden name and renames it into place; where one
// fails, those of the same press are taken away again, so that nothing partial is left.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "image/image.h"
#include "viewer/indexed_picture.h"

namespace colorquant {

struct SavedPicture {
    std::string what;  // "adaptive-64"
    // One of the two.
    std::shared_ptr<const Image> picture;
    std::shared_ptr<const IndexedPicture> indexed;
    // An indexed picture written with its palette (an indexed PNG); otherwise as true color.
    bool asPalette = false;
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
