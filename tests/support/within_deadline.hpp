// Work that may hang (a deadlock, a call that never returns) run with a deadline: on a thread
// of its own, awaited until the deadline. Work still running then waits on something that
// nothing ends from here, so the process ends, the failure told, rather than hang the suite.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "support/await_condition.hpp"

// Runs `work` and returns once it has returned; ends the process with "`what` never
// returned" when it still runs after `deadline`.
inline void WithinDeadline(const char* what, const std::function<void()>& work,
                           std::chrono::milliseconds deadline) {
    std::atomic<bool> over{false};
    std::thread worker([&] {
        work();
        over = true;
    });
    if (!AwaitCondition([&] { return over.load(); }, deadline)) {
        std::fprintf(stderr, "%s never returned: ending the test.\n", what);
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    }
    worker.join();
}
