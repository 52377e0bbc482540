// What the shared library exports: the functions of the public face, nothing of the inside
// (which is built with hidden visibility).
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define COLORQUANT_API __attribute__((visibility("default")))
#else
#define COLORQUANT_API
#endif
