#include "engine/kernel_pointer.hpp"

namespace TARNPrivate {
// The engine is handed its address (TARN::ForwardPckInitToLibrary) and may write a kernel
// pointer there: the atomic must be a plain pointer in memory.
static_assert(std::atomic<TARNKernel*>::is_always_lock_free);
static_assert(sizeof(std::atomic<TARNKernel*>) == sizeof(TARNKernel*));

// Constant-initialised, so it is null before any static initialiser of the package runs.
constinit std::atomic<TARNKernel*> kernel{nullptr};
}  // namespace TARNPrivate
