// Standard input as a picture file, and standard output as the place of a PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace colorquant {

// Standard input made a file the library can open by name: itself where it is a regular file
// read from its start, otherwise its bytes copied into an anonymous file in memory (at most
// 2 GiB). path receives the name, bytes the size. False, with the reason in why, where it cannot be
// read.
bool standardInputAsFile(std::string& path, uint64_t& bytes, std::string& why);

// Writes all of bytes to standard output. False, with the system's words in why, where it cannot.
bool writeStandardOutput(const std::vector<uint8_t>& bytes, std::string& why);

}  // namespace colorquant
