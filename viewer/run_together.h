// Runs a few independent pieces of work at once, one thread each, the caller's among them:
// the four pictures are worked on side by side where the machine has the cores for it. Where a
// thread cannot be started, its work runs on the caller's thread instead. Once all have ended,
// the first exception any of them threw is thrown on.
#pragma once

#include <array>
#include <cstddef>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>

namespace colorquant {

template <size_t Count>
void runTogether(const std::array<std::function<void()>, Count>& work) {
    std::array<std::exception_ptr, Count> failures;
    const auto run = [&work, &failures](size_t i) {
        try {
            work[i]();
        } catch (...) {
            failures[i] = std::current_exception();
        }
    };
    std::array<std::thread, Count> threads;
    for (size_t i = 1; i < Count; ++i) {
        try {
            threads[i] = std::thread(run, i);
        } catch (const std::system_error&) {
            run(i);
        }
    }
    run(0);
    for (std::thread& thread : threads)
        if (thread.joinable()) thread.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace colorquant
