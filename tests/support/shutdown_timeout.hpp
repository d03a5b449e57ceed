// Setting a host kernel's "Engine.shutdownTimeout", which bounds every wait of its stops and
// ends for a component's own code.
#pragma once

#include "host_engine_module.hpp"
#include "host_kernel.hpp"

inline void SetShutdownTimeout(HostKernel& kernel, long microseconds) {
    HostEngineModule& engine = kernel.EngineModule();
    engine.DirectSet(engine.Property("shutdownTimeout"), microseconds);
}
