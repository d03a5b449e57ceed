// The cost of an engine call through the SDK's forwarders (TARN::...) beside the same operation
// called on the host kernel itself, in the same run, on 1 and on 8 threads at once:
//   IsReplaying   an operation that does nothing but answer: the forwarding alone;
//   CurrentTime   engine time, read under the kernel's clock lock;
//   Report        a report nobody records nor prints: the kernel's checks of the calling thread.
#include <benchmark/benchmark.h>

#include "host_kernel.hpp"
#include "tarn/engine/engine_recording.hpp"
#include "tarn/engine/engine_time.hpp"
#include "tarn/engine/reports.hpp"

namespace {

// Bound for the whole run, as the host binds a kernel for its life.
HostKernel* kernel = nullptr;

void IsReplayingForwarded(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(TARN::IsReplaying());
}
void IsReplayingDirect(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kernel->IsReplaying());
}
void CurrentTimeForwarded(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(TARN::CurrentTime(false, false));
}
void CurrentTimeDirect(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kernel->CurrentTime(false, false));
}
void ReportForwarded(benchmark::State& state) {
    for (auto _ : state) TARN::ReportInfo("bench", 0);
}
void ReportDirect(benchmark::State& state) {
    for (auto _ : state) kernel->Report("bench", 0, 0, false);
}

}  // namespace

int main(int argc, char** argv) {
    HostKernel bound;
    kernel = &bound;
    for (auto* registered : {benchmark::RegisterBenchmark("IsReplaying/forwarded", IsReplayingForwarded),
                             benchmark::RegisterBenchmark("IsReplaying/direct", IsReplayingDirect),
                             benchmark::RegisterBenchmark("CurrentTime/forwarded", CurrentTimeForwarded),
                             benchmark::RegisterBenchmark("CurrentTime/direct", CurrentTimeDirect),
                             benchmark::RegisterBenchmark("Report/forwarded", ReportForwarded),
                             benchmark::RegisterBenchmark("Report/direct", ReportDirect)})
        registered->Threads(1)->Threads(8);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
