// A package of one model, "test_late_caller" (late_calls::LateCaller), and the probes a test
// calls to drive it: once the kernel that made it has ended, its Core, let go, asks the
// engine through this package's own copy of the SDK, which keeps the kernel it was given.
// Public headers only, as an author writes a package.
#include <string>

#include "support/late_caller.hpp"
#include "tarn/engine/module_declaration.hpp"

using late_calls::LateCaller;

TARN_MODULE_DECLARATION(TARNlatecaller, TARNComponent, "test_late_caller", "1.0", nullptr,
                        &LateCaller::Model(), nullptr, nullptr);

#define LATE_CALLER_EXPORT extern "C" __attribute__((visibility("default")))

// Whether the Core is stuck, waiting to be let go.
LATE_CALLER_EXPORT bool late_caller_stuck() {
    return LateCaller::stuck.load();
}

// Lets the Core go.
LATE_CALLER_EXPORT void late_caller_release() {
    LateCaller::released = true;
}

// Whether the Core has made its calls.
LATE_CALLER_EXPORT bool late_caller_asked() {
    return LateCaller::asked.load();
}

// What each call answered, one line each, in the order of LateCaller::Calls.
LATE_CALLER_EXPORT const char* late_caller_answers() {
    static std::string text;
    text.clear();
    for (const std::string& answer : LateCaller::Answers()) text += answer + "\n";
    return text.c_str();
}
