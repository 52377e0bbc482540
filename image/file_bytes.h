// Reading a whole file into memory, the first step of every load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// Larger files are refused: no picture within the pixel limit needs this many bytes, and a
// read of a huge or endless file must not be able to exhaust memory.
inline constexpr uint64_t kMaxFileBytes = uint64_t{1} << 31;

// The bytes of a file. The buffer is not cleared before the read fills it: for a large picture
// that would be a whole extra pass over memory.
struct FileBytes {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;

    std::span<const uint8_t> span() const { return {data.get(), size}; }
};

// Reads the named file whole. Returns false if it cannot be opened or read, or is larger than
// kMaxFileBytes; bytes is then unspecified.
bool readFileBytes(const char* fileName, FileBytes& bytes);
