// The end of a host graph or of a host kernel, run on a thread of its own with a deadline: a
// test meets an end that waits for a Core that never returns at that deadline, instead of
// hanging.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// The shutdown time-out of the tests that bound how long an end takes. The sound end waits
// one time-out for whatever is stuck, a faulty one a time-out for each stuck component (or
// never ends), so such a test bounds the end by fewer time-outs than the fault takes. A
// time-out of a second leaves the delays of a loaded machine (a few hundred milliseconds
// seen at a load of 20 on 8 processors, under the sanitizers) far below that margin.
inline constexpr long EndTimeout = 1'000'000;  // microseconds

// Destroys `ended` (a HostGraph, a HostKernel) on another thread and answers how many
// microseconds the destruction took, or -1 when it still ran after `deadline` microseconds:
// then `release` lets the Core go, so that the destruction ends, and it is awaited.
template <class Ended>
long EndOnAThread(std::unique_ptr<Ended>& ended, long deadline, const std::function<void()>& release) {
    std::atomic<bool> over{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread ender([&] {
        ended.reset();
        over = true;
    });
    auto elapsed = [&] {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
            .count();
    };
    while (!over.load() && elapsed() <= deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const long took = over.load() ? static_cast<long>(elapsed()) : -1;
    if (took < 0) release();
    ender.join();
    return took;
}
