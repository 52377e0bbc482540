// Compiled with -DCASE=N by tests/install/CMakeLists.txt, never linked: case 0 reads every
// Error, each other case leaves one unread, which [[nodiscard]] must make a warning.
#include <colorquant/colorquant.h>

#include <cstdint>
#include <vector>

using namespace colorquant;

// Everything a call needs comes in by reference, so each case compiles without building a picture
// or result of its own.
bool calls(Options& options, Result& result, Picture& picture, std::vector<uint8_t>& png) {
    const uint8_t pixel[3] = {1, 2, 3};
    // Only cases 0, 4 and 8 pass rows on; the void casts after the cases keep unused names from
    // adding warnings of their own to the one under test.
    const ImageRows rows = ImageRows::rgb(pixel, 1, 1);
#if CASE == 0
    // Comparing a returned Error counts as reading it. Only compilation matters here: if run, 999
    // colors would be refused and && would skip the rest.
    return options.setColors(999) == Error::none && options.setDitherStrength(2) == Error::none &&
           options.setThreads(-1) == Error::none && quantize(rows, options, result) == Error::none &&
           readPicture("in.png", picture) == Error::none && writeIndexedPng("out.png", result) == Error::none &&
           encodeIndexedPng(result, png) == Error::none && writeTrueColorPng("out.png", rows) == Error::none;
#else
#if CASE == 1
    options.setColors(999);
#elif CASE == 2
    options.setDitherStrength(2);
#elif CASE == 3
    options.setThreads(-1);
#elif CASE == 4
    quantize(rows, options, result);
#elif CASE == 5
    readPicture("in.png", picture);
#elif CASE == 6
    writeIndexedPng("out.png", result);
#elif CASE == 7
    encodeIndexedPng(result, png);
#elif CASE == 8
    writeTrueColorPng("out.png", rows);
#endif
    (void)options, (void)result, (void)picture, (void)png, (void)rows;
    return true;
#endif
}
