// Loaded into a program (LD_PRELOAD) to hold it in its first fsync until a signal ends it: a
// test can then stop it while a file is written, at a moment it knows.
#include <unistd.h>

extern "C" int fsync(int) {
    for (;;) ::pause();
}
