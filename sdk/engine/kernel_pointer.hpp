// The kernel object the package talks to, bound by TARNPckInit.
#pragma once

#include <atomic>

#include "engine/no_kernel.hpp"

class TARNKernel;

namespace TARNPrivate {
// The engine's kernel object; null until the first accepted TARNPckInit and again after
// TARN::Exit. Atomic: a thread the engine left behind may read it while a host binds
// another kernel (or none).
extern std::atomic<TARNKernel*> kernel;

// The kernel every use of the engine in the SDK calls: the one bound now, or, with none
// bound, the kernel of no engine (NoKernel), which answers each call as a call with no
// kernel. A thread that outlives its engine, or code run before TARNPckInit, is refused
// what it asks rather than reaching through a null pointer.
inline TARNKernel& Kernel() {
    TARNKernel* const bound = kernel.load(std::memory_order_acquire);
    return bound != nullptr ? *bound : NoKernel();
}
}  // namespace TARNPrivate
