// Reading and writing picture files: any format the viewer reads in, PNG out. Every write goes
// to a temporary file beside the target, renamed into place only once it is whole, so that a
// failed write leaves nothing behind. This header is the target colorquant::files (pkg-config
// colorquant-files), which brings the formats' libraries. The functions here may be called from
// several threads at once, on different files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "colorquant/error.h"
#include "colorquant/quantize.h"
#include "colorquant/visibility.h"

namespace colorquant {

// A picture read from a file: packed rows, top row first, RGB or, where the file can hold
// transparency and does, RGBA.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    Channels channels = Channels::rgb;
    std::vector<uint8_t> pixels;

    ImageRows rows() const {
        return ImageRows::withChannels(channels, pixels.data(), width, height);
    }
};

// Reads BMP, PNG, JPEG, WebP, GIF, TIFF, HEIC or AVIF, chosen by the file's first bytes. On failure out is
// unchanged and, where why is given, it receives the reason ("PNG: cut short"): noPath for a
// null path, cannotRead, tooManyPixels or outOfMemory.
[[nodiscard]] COLORQUANT_API Error readPicture(const char* path, Picture& out, std::string* why = nullptr);

// The width and height a picture file's header claims, read from its first bytes without
// decoding any pixel: what a caller needs to plan memory before reading. cannotRead where the
// file cannot be opened or its header gives no size, tooManyPixels where the size claimed is
// beyond the library's limit, noPath for a null path; where why is given, it receives the reason.
[[nodiscard]] COLORQUANT_API Error readPictureSize(const char* path, int32_t& width, int32_t& height,
                                                   std::string* why = nullptr);

struct WriteOptions {
    bool replaceExisting = false;  // otherwise an existing file is an error (fileExists)
};

// An indexed PNG of the result: PLTE, a tRNS chunk only as long as the palette's alpha needs,
// the smallest bit depth that holds the palette. Where why is given, it receives the reason
// of a failure with the system's words. A result that is not whole is refused before anything
// is written: emptyResult, indexCountMismatch, badPaletteSize, indexPastPalette, tooManyPixels;
// a null path is noPath.
[[nodiscard]] COLORQUANT_API Error writeIndexedPng(const char* path, const Result& result,
                                                   const WriteOptions& options = {}, std::string* why = nullptr);
// The same PNG in memory.
[[nodiscard]] COLORQUANT_API Error encodeIndexedPng(const Result& result, std::vector<uint8_t>& png);
// Bytes made by encodeIndexedPng, written to path as writeIndexedPng writes: for a program that
// looks at the PNG before it decides to keep it, so that it is not encoded twice.
[[nodiscard]] COLORQUANT_API Error writePngBytes(const char* path, const std::vector<uint8_t>& png,
                                                 const WriteOptions& options = {}, std::string* why = nullptr);

// A true-color PNG (RGB, or RGBA where the picture has four channels), with quantize's checks
// of the rows.
[[nodiscard]] COLORQUANT_API Error writeTrueColorPng(const char* path, const ImageRows& picture,
                                                     const WriteOptions& options = {}, std::string* why = nullptr);

// Removes the temporary files of the writes under way in this process, for a program's handler
// of SIGINT or SIGTERM, so that a program stopped in the middle of a write leaves no partial file:
// async-signal-safe, and the program must end after it (those writes can no longer succeed).
COLORQUANT_API void removeUnfinishedWrites() noexcept;

// Installs handlers of SIGINT and SIGTERM that call removeUnfinishedWrites and then end the
// program by the same signal, so that its caller sees the status of an interrupted program and
// no partial file stays behind. A signal ignored at the start stays ignored (a job that a shell
// without job control runs in the background keeps ignoring SIGINT, as it should). For a
// program that has no handlers of its own for these signals; call it before any thread starts.
COLORQUANT_API void removeUnfinishedWritesOnInterrupt();

}  // namespace colorquant
