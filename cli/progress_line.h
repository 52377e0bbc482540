// The line on a terminal's standard error that tells how far a long batch has come.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace colorquant {

// "3 of 40 done, now photos/beach.jpg", drawn over itself once a second has passed and then
// whenever it changes (at most four times a second), and wiped when the batch ends. Nothing at
// all where standard error is no terminal or the batch has one input.
class ProgressLine {
public:
    explicit ProgressLine(size_t total);
    ~ProgressLine();  // wipes the line
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void started(const std::string& input);
    void finished();

private:
    void draw();

    const size_t total_;
    const bool shown_;
    std::mutex lock_;
    std::condition_variable stop_;
    bool stopping_ = false;
    bool drawn_ = false;
    size_t done_ = 0;
    std::string current_;
    std::string lastText_;
    std::thread ticker_;
};

}  // namespace colorquant
