/*
 * Appends named durations as text lines to a file that startTiming opens. Until then, or if
 * opening fails, timingFile stays null and the recording functions return at once.
 */
#include "viewer/callback_timing.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace colorquant {

namespace {

std::FILE* timingFile = nullptr;
std::mutex timingMutex;

}  // namespace

// Call this before other threads record, because they test timingFile without taking the mutex.
void startTiming() {
    const char* const name = std::getenv("COLORQUANT_TIMING");
    if (name != nullptr && *name != '\0') timingFile = std::fopen(name, "w");
}

bool timing() { return timingFile != nullptr; }

void recordTiming(const char* what, int64_t microseconds) {
    if (timingFile == nullptr) return;
    std::lock_guard lock(timingMutex);
    std::fprintf(timingFile, "%s %lld\n", what, static_cast<long long>(microseconds));
    // Flushing after each line lets another process read it while this one still runs.
    std::fflush(timingFile);
}

void recordCallback(const char* name, int64_t microseconds) {
    if (timingFile == nullptr) return;
    std::lock_guard lock(timingMutex);
    std::fprintf(timingFile, "callback %s %lld\n", name, static_cast<long long>(microseconds));
    std::fflush(timingFile);
}

int64_t microsecondsSince(TimingClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(TimingClock::now() - start).count();
}

}  // namespace colorquant
