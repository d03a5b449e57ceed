/*
 * Funnels every report into the bound kernel's Report. The TARN functions fix the level at 0, 1 or
 * 2 for info, warning and error, and mark the report as not coming from the engine.
 */
#include "tarn/engine/reports.hpp"

#include "engine/kernel.hpp"
#include "engine/kernel_pointer.hpp"
#include "tarn/engine/integer_exceptions.hpp"

namespace TARN {
void Report(const char* message, int level, int parameter) {
    TARNPrivate::Report(message, level, parameter, false);
}
void ReportInfo(const char* message, int parameter) {
    TARNPrivate::Report(message, 0, parameter, false);
}
void ReportWarning(const char* message, int parameter) {
    TARNPrivate::Report(message, 1, parameter, false);
}
void ReportError(const char* message, int parameter) {
    TARNPrivate::Report(message, 2, parameter, false);
}
}  // namespace TARN

namespace TARNPrivate {
void Report(const char* message, int level, int parameter, bool fromEngine) {
    Kernel().Report(message, level, parameter, fromEngine);
}

// Reports an engine-side error, then throws TARN::ErrorException, so it never returns, even with
// no kernel bound to receive the report.
void KernelError(const char* message, int parameter) {
    Kernel().Report(message, 2, parameter, true);
    throw TARN::ErrorException;
}
}  // namespace TARNPrivate
