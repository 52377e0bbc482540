// Large picture buffers are written once, right after they are allocated. With ordinary 4 KB
// pages the first write to each page is a page fault, and for a picture of tens of megabytes
// those faults cost several times more than the decoding itself.
#pragma once

#include <cstddef>

// Asks the kernel to back the not yet touched memory [data, data + bytes) with huge pages where
// it can. Only a hint: it changes no contents, and does nothing where huge pages are not
// available or the buffer is small.
void adviseHugePages(void* data, size_t bytes);
