/*
 * Passes work between two threads through two queues. submit fills jobs_, run takes one job at a
 * time and calls it, the job calls hand to fill steps_, and takeFinished runs those steps on its
 * caller's thread. One mutex guards both queues and both flags.
 */
#include "viewer/background_work.h"

#include <system_error>
#include <utility>

namespace colorquant {

BackgroundWork::BackgroundWork() {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // submit runs jobs in place.
    }
}

BackgroundWork::~BackgroundWork() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void BackgroundWork::submit(std::function<void()> job) {
    if (!thread_.joinable()) {
        job();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void BackgroundWork::hand(std::function<void()> step) {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
}

size_t BackgroundWork::takeFinished() {
    std::deque<std::function<void()>> steps;
    {
        std::lock_guard lock(mutex_);
        // Swapping the queue out lets the steps run without the mutex, so a step may itself call
        // submit or hand; steps handed meanwhile wait for the next call.
        steps.swap(steps_);
    }
    for (std::function<void()>& step : steps) step();
    return steps.size();
}

bool BackgroundWork::busy() {
    std::lock_guard lock(mutex_);
    return running_ || !jobs_.empty() || !steps_.empty();
}

void BackgroundWork::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        // Set under the same lock that removed the job, so busy cannot see a gap between queued
        // and running.
        running_ = true;
        // The job runs unlocked because hand takes this mutex.
        lock.unlock();
        job();
        // The job's captures (pictures) are let go before the next one starts.
        job = nullptr;
        lock.lock();
        running_ = false;
    }
}

}  // namespace colorquant
