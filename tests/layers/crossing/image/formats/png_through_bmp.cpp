// The formats may not use the BMP reader.
#include "image/bmp/bmp_decode.h"
#include "image/formats/picture_formats.h"
