// The payload checksum on one core, by each form the processor has: the slicing-by-8 table
// and the carry-less multiplication folds on 128-, 256- and 512-bit registers. Payloads of
// the sizes lines have (a 64-pixel RAW8 line, a 4096-pixel RAW12 line of 6,144 bytes) and
// larger, in the cache: bytes_per_second is the throughput of one core.
//   cmake --preset release && cmake --build --preset release --target checksum_bench
//   build/release/bench/checksum_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "csi2ipl/payload_checksum.hpp"

namespace {

using csi2ipl::ChecksumForm;

void Checksum(benchmark::State& state, ChecksumForm form, size_t size) {
    if (!csi2ipl::ChecksumFormSupported(form)) {
        state.SkipWithError("the processor lacks this form");
        return;
    }
    std::vector<uint8_t> payload(size);
    std::mt19937 random(5);
    for (uint8_t& byte : payload) byte = static_cast<uint8_t>(random());
    uint16_t crc = csi2ipl::kPayloadChecksumSeed;
    for (auto _ : state) {
        // Each sum continues the last: no two overlap, as the lines of a frame summed in turn.
        crc = csi2ipl::PayloadChecksumBy(form, payload.data(), payload.size(), crc);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void Register() {
    for (const ChecksumForm form : csi2ipl::kAllChecksumForms)
        for (const size_t size : {size_t{64}, size_t{256}, size_t{1024}, size_t{6144}, size_t{65536}, size_t{1} << 20})
            benchmark::RegisterBenchmark(
                (std::string("Checksum/") + csi2ipl::ChecksumFormName(form) + "/" + std::to_string(size)).c_str(),
                Checksum, form, size);
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
