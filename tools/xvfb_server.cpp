/*
 * Launches Xvfb as a child process and learns its display number through a pipe. start finds the
 * program on the PATH, hands the pipe's write end to the child and reads digits from the other end
 * until a newline. display_ is set only after that succeeds, so it has a meaning only once start
 * has returned true.
 */
#include "xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace colorquant {

namespace {

// The first folder with an executable match wins. Empty PATH entries, which a shell would take as
// the current directory, are passed over.
std::string findOnPath(const std::string& program) {
    const char* const path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

// A file that cannot be opened gives an empty string.
std::string fileText(const std::string& fileName) {
    std::ifstream file(fileName);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Reads what Xvfb writes to the display descriptor: the display number and a newline, written
// once the server accepts connections. Empty if it ends or times out first.
std::string readDisplayNumber(int fd, int timeoutMs) {
    std::string number;
    while (true) {
        // The timeout applies to each wait for a byte, not to the number as a whole.
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, timeoutMs);
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return {};
        char c = 0;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        // Zero bytes means that every write end is closed, as happens when the server exits early.
        if (got <= 0) return {};
        if (c == '\n') return number;
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) return {};
        number.push_back(c);
    }
}

}  // namespace

bool xvfbInstalled() { return !findOnPath("Xvfb").empty(); }

bool XvfbServer::start(const std::string& logFile, std::string& error) {
    const std::string program = findOnPath("Xvfb");
    if (program.empty()) {
        error = "Xvfb is not installed (Debian package xvfb)";
        return false;
    }
    int channel[2];
    // Close-on-exec keeps both ends out of programs started elsewhere in the process; inheritedFd
    // below names the one end meant for the child.
    if (pipe2(channel, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    ChildOptions options;
    // The descriptor is passed as a number in text, so the child must hold it under that same
    // number. -noreset keeps the server from resetting when its last client disconnects.
    options.arguments = {program, "-displayfd", std::to_string(channel[1]), "-screen", "0", "2048x1280x24",
                         "-nolisten", "tcp", "-noreset"};
    options.inheritedFd = channel[1];
    options.stderrFile = logFile;
    const bool started = process_.start(options, error);
    // While this copy stayed open, the read end would never report end of file, and a server that
    // died would cost the full timeout.
    close(channel[1]);
    if (!started) {
        close(channel[0]);
        return false;
    }
    const std::string number = readDisplayNumber(channel[0], 20000);
    close(channel[0]);
    if (number.empty()) {
        // The child may still be running without having reported a display, so it is stopped
        // before its log is read.
        process_.stop();
        error = "Xvfb did not come up; its messages:\n" + fileText(logFile);
        return false;
    }
    display_ = ":" + number;
    return true;
}

}  // namespace colorquant
