// Binding a kernel object as the one the host's own copy of the SDK talks to.
#pragma once

#include "engine/kernel_pointer.hpp"

// Binds `kernel` (null unbinds) as TARNPrivate::kernel for the binding's life, then binds
// back the one bound before. Bindings nest: end them in the reverse order of their start.
// A thread that outlived its kernel may read the pointer meanwhile; what it finds through it
// is a kernel's link, which outlives the kernel (HostKernelLink), or none.
class KernelBinding {
  public:
    // Written only when it changes: a kernel bound already that binds itself again (its end
    // does) leaves it alone for the threads of its components that still read it.
    explicit KernelBinding(TARNKernel* kernel) : m_previous(TARNPrivate::kernel.load()) {
        if (kernel != m_previous) TARNPrivate::kernel.store(kernel);
    }
    ~KernelBinding() {
        if (TARNPrivate::kernel.load() != m_previous) TARNPrivate::kernel.store(m_previous);
    }

    KernelBinding(const KernelBinding&) = delete;
    KernelBinding& operator=(const KernelBinding&) = delete;

  private:
    TARNKernel* m_previous;
};
