// A virtual X server of the test's own: Xvfb picks a display no other server holds and says
// which once it accepts connections, so tests running side by side never share one.
#pragma once

#include <string>

#include "child_process.h"

namespace colorquant {

// True when an Xvfb program is on the PATH.
bool xvfbInstalled();

class XvfbServer {
public:
    // Starts a 2048x1280 screen (room for a 1920 x 1080 window at (100, 100)) of depth 24 that listens on a local socket only. logFile
    // receives the server's own messages. False (and the reason in error) if it did not come up.
    bool start(const std::string& logFile, std::string& error);
    void stop() { process_.stop(); }

    // The value for DISPLAY, such as ":3".
    const std::string& display() const { return display_; }

private:
    ChildProcess process_;
    std::string display_;
};

}  // namespace colorquant
