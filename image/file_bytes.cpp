#include "image/file_bytes.h"

#include <fstream>

#include "image/huge_pages.h"

bool readFileBytes(const char* fileName, FileBytes& bytes) {
    if (fileName == nullptr) return false;
    std::ifstream file(fileName, std::ios::binary);
    if (!file) return false;

    // The size is only a hint: the file may change while it is read, and a file that shrinks
    // shows up as fewer bytes, which the decoder then reports as a cut-off file.
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    if (end < 0 || static_cast<uint64_t>(end) > kMaxFileBytes) return false;
    file.seekg(0, std::ios::beg);

    bytes.data = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(end));
    adviseHugePages(bytes.data.get(), static_cast<size_t>(end));
    file.read(reinterpret_cast<char*>(bytes.data.get()), static_cast<std::streamsize>(end));
    if (file.bad()) return false;
    bytes.size = static_cast<size_t>(file.gcount());
    return true;
}
