/*
 * Draws the batch's progress from a ticker thread, while the callers of started and finished only
 * update the name and count under lock_. The destructor sets stopping_, wakes the ticker and joins
 * it, so no drawing outlives the object. Where shown_ is false no thread starts and those calls
 * return at once.
 */
#include "progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "terminal/printable_text.h"

namespace colorquant {

namespace {

constexpr std::chrono::seconds kQuietStart{1};
constexpr std::chrono::milliseconds kRedrawEvery{250};

size_t terminalColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace

ProgressLine::ProgressLine(size_t total) : total_(total), shown_(total > 1 && ::isatty(STDERR_FILENO)) {
    if (!shown_) return;
    ticker_ = std::thread([this] {
        std::unique_lock hold(lock_);
        // The wait releases lock_, so progress can be recorded meanwhile; a batch that ends within
        // this time draws nothing.
        if (stop_.wait_for(hold, kQuietStart, [this] { return stopping_; })) return;
        while (!stopping_) {
            draw();
            stop_.wait_for(hold, kRedrawEvery, [this] { return stopping_; });
        }
    });
}

ProgressLine::~ProgressLine() {
    if (!shown_) return;
    {
        const std::lock_guard hold(lock_);
        stopping_ = true;
        // Wiped with lock_ held and stopping_ set: the ticker checks stopping_ before each draw,
        // so the line cannot come back.
        if (drawn_) std::fputs("\r\x1b[K", stderr);
    }
    stop_.notify_all();
    ticker_.join();
}

void ProgressLine::started(const std::string& input) {
    if (!shown_) return;
    const std::lock_guard hold(lock_);
    current_ = input;
}

void ProgressLine::finished() {
    if (!shown_) return;
    const std::lock_guard hold(lock_);
    ++done_;
}

// Called with lock_ held. Cut to the terminal's width, since a line that wraps is not drawn over.
void ProgressLine::draw() {
    std::string text = std::to_string(done_) + " of " + std::to_string(total_) + " done";
    if (!current_.empty() && done_ < total_) text += ", now " + printableText(current_);
    const size_t columns = terminalColumns();
    // At 80 columns at most 79 bytes are kept, which leaves the last column free.
    if (text.size() >= columns) text.resize(columns - 1);
    if (text == lastText_) return;
    lastText_ = text;
    std::fprintf(stderr, "\r%s\x1b[K", text.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

}  // namespace colorquant
