/*
 * Lists a folder's file names in one sorted order and turns them into paths. Both public functions
 * take their names from namesIn; picturesAround also passes the shown picture's own name, finds
 * its place in the sorted list and walks the list as a ring from there.
 */
#include "viewer/picture_folder.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace colorquant {

namespace {

namespace fs = std::filesystem;

// The folder's regular files (and own, whatever it is) in ls order, hidden ones left out.
std::vector<std::string> namesIn(const fs::path& folder, const std::string& own) {
    std::vector<std::string> names;
    std::error_code error;
    // A bare file name has an empty parent path, hence ".". An error ends the loop without
    // throwing, keeping the names gathered so far.
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code typeError;
        if (it->is_regular_file(typeError) || name == own) names.push_back(name);
    }
    // A shown picture that is hidden or gone from the folder still needs a place to step from.
    if (!own.empty() && std::find(names.begin(), names.end(), own) == names.end()) names.push_back(own);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int order = std::strcoll(a.c_str(), b.c_str());
        // Names that collate as equal are ordered by their bytes, so the order never depends on
        // how the directory was read.
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

}  // namespace

std::vector<std::string> picturesIn(const std::string& folder) {
    std::vector<std::string> pictures;
    for (const std::string& name : namesIn(fs::path(folder), "")) pictures.push_back((fs::path(folder) / name).string());
    return pictures;
}

std::vector<std::string> picturesAround(const std::string& picture, bool forward) {
    const fs::path path(picture);
    const fs::path folder = path.parent_path();
    const std::string own = path.filename().string();
    const std::vector<std::string> names = namesIn(folder, own);
    const auto at = static_cast<size_t>(std::find(names.begin(), names.end(), own) - names.begin());
    std::vector<std::string> around;
    for (size_t step = 1; step <= names.size(); ++step) {
        // Taking step modulo the size keeps the unsigned subtraction from wrapping. Backward from
        // index 0 of 3: step 1 gives 2, step 2 gives 1, step 3 gives 0, the picture itself.
        const size_t i = forward ? (at + step) % names.size() : (at + names.size() - step % names.size()) % names.size();
        around.push_back(folder.empty() ? names[i] : (folder / names[i]).string());
    }
    return around;
}

}  // namespace colorquant
