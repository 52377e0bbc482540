// How long the window's own thread is held: with COLORQUANT_TIMING naming a file, every GLUT
// callback's duration, the time from a wheel click to the frame that shows it, and when the
// plain picture was decoded and first shown, one line each, so that tests can hold the window
// to its targets from inside the program:
//   callback NAME MICROSECONDS
//   wheel-frame MICROSECONDS, resize-frame MICROSECONDS (from the new size to its frame)
//   plain-decoded MICROSECONDS-OF-DECODE
//   plain-shown-after-decode MICROSECONDS     (a picture shown as it comes: at start, on Space)
//   work-done 0                                (all that was asked for is made)
#pragma once

#include <chrono>
#include <cstdint>

namespace colorquant {

using TimingClock = std::chrono::steady_clock;

// Opens the file named by COLORQUANT_TIMING, if any.
void startTiming();
bool timing();
void recordTiming(const char* what, int64_t microseconds);
// "callback NAME MICROSECONDS"
void recordCallback(const char* name, int64_t microseconds);
int64_t microsecondsSince(TimingClock::time_point start);

// Times the callback it lives in.
class CallbackTimer {
public:
    explicit CallbackTimer(const char* name) : name_(name), start_(TimingClock::now()) {}
    ~CallbackTimer() {
        if (timing()) recordCallback(name_, microsecondsSince(start_));
    }
    CallbackTimer(const CallbackTimer&) = delete;
    CallbackTimer& operator=(const CallbackTimer&) = delete;

private:
    const char* name_;
    TimingClock::time_point start_;
};

}  // namespace colorquant
