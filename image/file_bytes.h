// Reading a whole file into memory, the first step of every load.
#pragma once

#include <cstdint>
#include <vector>

// Larger files are refused: no picture within the pixel limit needs this many bytes, and a
// read of a huge or endless file must not be able to exhaust memory.
inline constexpr uint64_t kMaxFileBytes = uint64_t{1} << 31;

// Reads the named file whole into bytes. Returns false if it cannot be opened or read, or is
// larger than kMaxFileBytes; bytes is then unspecified.
bool readFileBytes(const char* fileName, std::vector<uint8_t>& bytes);
