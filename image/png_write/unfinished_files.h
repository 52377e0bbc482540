// The temporary files this process is writing, kept where a signal handler can find them: a
// program stopped by SIGINT or SIGTERM in the middle of a write removes them before it ends, so
// that no hidden partial file stays beside the target.
#pragma once

namespace colorquant {

// Holds one temporary file's name for removeUnfinishedFiles from before the file is created
// until it has taken its final name (or been removed). A name that does not fit, or more
// writes at once than the registry has room for, go unregistered: the write still works, only
// a signal may then leave its temporary behind.
class UnfinishedFile {
public:
    explicit UnfinishedFile(const char* path) noexcept;
    ~UnfinishedFile();
    UnfinishedFile(const UnfinishedFile&) = delete;
    UnfinishedFile& operator=(const UnfinishedFile&) = delete;

private:
    int slot_ = -1;
};

// Unlinks every registered temporary file. Async-signal-safe (atomics and unlink only), for a
// signal handler after which the process ends; files still being written are then gone.
void removeUnfinishedFiles() noexcept;

}  // namespace colorquant
