// Files an attacker or an unlucky user could hand the loaders: each costs its reader far more
// work or memory than its bytes hold, or is damaged in a way a library patches over. Written with
// the formats' own encoders and then edited byte by byte, at a size chosen by the caller: the
// tests use small ones, the benchmarks the full ones.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/failure.h"
#include "support/picture_writers.h"

namespace colorquant {

enum class HostileLoad : uint8_t { trueColor, palette, dithered };

struct HostileFile {
    std::string name;  // a file name, with the format's usual extension
    std::string what;  // one line for tables
    uint64_t pixelsClaimed = 0;
    std::function<Bytes()> write;
    HostileLoad load = HostileLoad::trueColor;
    // FailureKind::none where the file must load; otherwise the error, and words its reason holds.
    FailureKind error = FailureKind::none;
    std::string reasonHolds;
    // The peak memory a load may reach, as a multiple of the bytes of the picture claimed (3 a
    // pixel), beyond a few MB; 0 where the file must be refused before any pixel memory is taken.
    double memoryFactor = 0;
};

// full: the sizes an attacker would choose (pictures up to 2^28 pixels, files of gigabytes
// held only in memory where unavoidable); otherwise pictures of at most a few million pixels.
std::vector<HostileFile> hostileFiles(bool full);

// The longest chain of scans libjpeg's encoder accepts for a progressive file: the DC
// coefficients, then every AC coefficient of every component alone, from its highest
// successive approximation bit down to the last.
std::vector<JpegScan> longestScanChain(int components);

// A PNG from its header fields and the filtered rows as they are to be compressed (each row's
// filter byte first), with extra chunks (type, data) placed before IDAT.
struct PngChunk {
    std::string type;
    Bytes data;
};
Bytes pngFromRows(uint32_t width, uint32_t height, int bitDepth, int colorType, bool interlaced, const Bytes& rows,
                  const std::vector<PngChunk>& beforeData = {});

// An animation on a width x height canvas whose one frame is a single pixel of (200, 10, 10)
// at left, top (both even, as the format stores them halved).
Bytes canvasWithOnePixel(uint32_t width, uint32_t height, uint32_t left, uint32_t top);

}  // namespace colorquant
