// A folder of image/ with no row in the table.
#include "image/pixel.h"
