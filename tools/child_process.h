// A program that a test runs beside itself. Whatever is still running when the object goes
// away is killed and reaped, so a failed test leaves no stray process behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace colorquant {

struct ChildOptions {
    std::vector<std::string> arguments;    // arguments[0] is the program's path
    std::string workingDirectory;          // empty: the test's own
    std::vector<std::string> environment;  // "NAME=value" entries set on top of the test's own
    int inheritedFd = -1;                  // one descriptor the child keeps open, or -1
    std::string stderrFile;                // empty: the child writes to the test's stderr
    std::string stdoutFile;                // empty: the child writes to the test's stdout
};

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();

    // Starts the program; false (and the reason in error) if it could not be started.
    bool start(const ChildOptions& options, std::string& error);

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // True until the child has ended and been reaped.
    bool running();
    // The child's wait status once it has ended within the timeout; nothing if it still runs.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    // Asks the child to end (SIGTERM), then kills it if it has not ended within the grace time.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace colorquant
