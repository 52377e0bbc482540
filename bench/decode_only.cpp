// Reads a picture through the library and does nothing with it: the process's start and the
// decoding, the least the command line costs on a file (bench/whole_process.py).
//   decode_only PICTURE
#include <cstdio>

#include "colorquant/picture_file.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: decode_only PICTURE\n");
        return 2;
    }
    colorquant::Picture picture;
    return colorquant::readPicture(argv[1], picture) == colorquant::Error::none ? 0 : 1;
}
