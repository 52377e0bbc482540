/*
 * Starts a program with fork and execve, follows it with waitpid and ends it with signals. The
 * start reports success only after the child has closed or written to a pipe, so a failed exec
 * comes back as an error text. The process id and the stored wait status are the shared state:
 * running() is the one place that reaps the child, and waiting and stopping are built on it.
 * Moving hands both values over, so one object at a time is responsible for the child.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace colorquant {

namespace {

// "HOME=/tmp" gives "HOME"; an entry without '=' is returned whole.
std::string variableName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The test's environment with the given entries replacing or joining it.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string current(*entry);
        bool replaced = false;
        // Names are compared, not whole entries: an added HOME=/b drops the inherited HOME=/a, and
        // is itself appended after the loop.
        for (const std::string& added : extra) replaced = replaced || variableName(added) == variableName(current);
        if (!replaced) merged.push_back(current);
    }
    merged.insert(merged.end(), extra.begin(), extra.end());
    return merged;
}

// The pointers lead into the strings' own buffers, so the vector must outlive them and stay
// unchanged. The closing null is how execve finds the end of the list.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

// The source is left with -1, so its destructor does not stop the child that now belongs here.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(std::exchange(other.status_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far must be ended before its id is overwritten, or nothing could reap
        // it any more. This can block for the grace time.
        stop();
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::start(const ChildOptions& options, std::string& error) {
    if (options.arguments.empty()) {
        error = "no program given";
        return false;
    }
    // Everything the child needs is prepared before fork: between fork and exec only
    // async-signal-safe calls are allowed.
    std::vector<std::string> arguments = options.arguments;
    std::vector<std::string> environment = mergedEnvironment(options.environment);
    std::vector<char*> argv = pointersTo(arguments);
    std::vector<char*> envp = pointersTo(environment);
    const char* const workDir = options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();
    const char* const stderrPath = options.stderrFile.empty() ? nullptr : options.stderrFile.c_str();
    const char* const stdoutPath = options.stdoutFile.empty() ? nullptr : options.stdoutFile.c_str();
    const int keptFd = options.inheritedFd;
    // Taken before fork so the child can compare it with getppid(): the death signal covers only a
    // parent that dies after prctl, and a changed parent id reveals an earlier death.
    const pid_t parent = getpid();

    // The child reports a failed exec through this pipe; a successful exec closes it unseen.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (pid == 0) {
        // A test killed on a timeout must not leave its X server or viewer running.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
        // Holds the first errno; once it is set, the remaining steps are skipped and it goes to
        // the parent.
        int failure = 0;
        // Clearing the descriptor flags removes close-on-exec, so the descriptor survives execve.
        if (keptFd >= 0 && fcntl(keptFd, F_SETFD, 0) != 0) failure = errno;
        // Comes before the redirections and execve, so relative output paths and a relative
        // program path are resolved in the new directory.
        if (failure == 0 && workDir != nullptr && chdir(workDir) != 0) failure = errno;
        const auto redirect = [&failure](const char* path, int target) {
            if (failure != 0 || path == nullptr) return;
            const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, target) < 0) failure = errno;
        };
        redirect(stderrPath, STDERR_FILENO);
        redirect(stdoutPath, STDOUT_FILENO);
        if (failure == 0) {
            // Returns only on failure. The path is used as given, without a search through PATH.
            execve(argv[0], argv.data(), envp.data());
            failure = errno;
        }
        const ssize_t ignored = write(report[1], &failure, sizeof failure);
        static_cast<void>(ignored);
        // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
        // otherwise be run or flushed twice.
        _exit(127);
    }
    // With this copy of the write end open, the read below would never see end of file after a
    // successful exec.
    close(report[1]);
    int failure = 0;
    ssize_t got;
    do {
        got = read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    pid_ = pid;
    status_.reset();
    // Bytes arrived, so they are the child's errno. The child is reaped before its id is
    // forgotten.
    if (got > 0) {
        waitForExit(std::chrono::milliseconds(5000));
        pid_ = -1;
        error = "cannot run " + options.arguments[0] + ": " + std::strerror(failure);
        return false;
    }
    return true;
}

bool ChildProcess::running() {
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    // waitpid gives 0 while the child runs. The status is kept because a child can be reaped only
    // once, and its id may then be reused.
    if (done == pid_) status_ = status;
    return !status_;
}

// Polls every 5 ms on a clock that time changes do not move. The state is checked before the
// deadline, so a zero timeout still notices an ended child.
std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
    if (!running()) return;
    kill(pid_, SIGTERM);
    if (waitForExit(grace)) return;
    // SIGKILL cannot be caught, but the child still has to be waited for to be reaped.
    kill(pid_, SIGKILL);
    waitForExit(std::chrono::milliseconds(10000));
}

}  // namespace colorquant
