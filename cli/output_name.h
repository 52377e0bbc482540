// Where each input's PNG goes.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace colorquant {

// Beside the input, its name without the extension and with tail after it: "photos/photo.jpg"
// with "-64.png" gives "photos/photo-64.png". A dot that starts the name (".hidden") is no
// extension.
std::string outputNameFor(const std::string& input, const std::string& tail);

// The tail for --colors N ("-64.png"), --quality MIN-MAX ("-q65-80.png") and --psnr MIN-MAX
// ("-psnr38-42.5.png", or "-psnr40.png" where MIN is MAX).
std::string colorsTail(int colors);
std::string qualityTail(double min, double max);
std::string psnrTail(double min, double max);

// What a name leads to, the same for every name of one file: the file's device and inode where
// it exists, otherwise its folder's with its last part ("a-256.png" and "./a-256.png"), otherwise
// the name itself.
std::string fileKey(const std::string& path);

// The outputs of a batch, each found again in constant time whatever name it was given by, so
// that planning many inputs grows with their number and not its square.
class OutputNames {
public:
    // The input that named this output before (its place in the batch), or -1 where none did;
    // the output is then recorded as that of input.
    long claim(const std::string& output, size_t input);

private:
    std::unordered_map<std::string, size_t> owners_;
};

}  // namespace colorquant
