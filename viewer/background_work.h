// Work the window hands off so that its own thread only draws and answers input: jobs run one
// after another on a thread of their own, and what they make comes back as small steps (moves
// of finished pictures) that the window's thread runs when it asks for them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace colorquant {

class BackgroundWork {
public:
    BackgroundWork();
    // Waits for the job under way, drops the others.
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // Queues a job for the work thread. Where no thread can be started, jobs run at once on
    // the caller's thread instead.
    void submit(std::function<void()> job);
    // From a job: a step for the window's thread, run by the next takeFinished.
    void hand(std::function<void()> step);
    // On the window's thread: runs the steps handed so far, in the order handed; the number run.
    size_t takeFinished();
    // Jobs queued or running, and steps not yet taken.
    bool busy();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::deque<std::function<void()>> steps_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace colorquant
