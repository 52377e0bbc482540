#include "image/file_bytes.h"

#include <fstream>

bool readFileBytes(const char* fileName, std::vector<uint8_t>& bytes) {
    if (fileName == nullptr) return false;
    std::ifstream file(fileName, std::ios::binary);
    if (!file) return false;

    // The size is only a hint: the file may change while it is read, and a file that shrinks
    // shows up as fewer bytes, which the decoder then reports as a cut-off file.
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    if (end < 0 || static_cast<uint64_t>(end) > kMaxFileBytes) return false;
    file.seekg(0, std::ios::beg);

    bytes.resize(static_cast<size_t>(end));
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(end));
    if (file.bad()) return false;
    bytes.resize(static_cast<size_t>(file.gcount()));
    return true;
}
