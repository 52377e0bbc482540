// Reads the reference pictures of the BMP test suite: PAM files of RGBA bytes, top row first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace colorquant {

struct PamPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4, top row first
};

// False if the file is missing or is not an RGB_ALPHA PAM of 8-bit samples.
inline bool readPam(const std::filesystem::path& path, PamPicture& picture) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::string line;
    int depth = 0;
    int maxValue = 0;
    if (!std::getline(file, line) || line != "P7") return false;
    while (std::getline(file, line) && line != "ENDHDR") {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "WIDTH") fields >> picture.width;
        if (key == "HEIGHT") fields >> picture.height;
        if (key == "DEPTH") fields >> depth;
        if (key == "MAXVAL") fields >> maxValue;
    }
    if (depth != 4 || maxValue != 255 || picture.width <= 0 || picture.height <= 0) return false;
    picture.rgba.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return picture.rgba.size() == static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4;
}

}  // namespace colorquant
