// The decoder component's Core end to end (reading the element, the checks, taking an
// output element, the decode, publication), per data type and implementation, beside a
// memcpy of the image's bytes measured in the same run, and beside the decode alone on
// the same frame: the difference is what Core adds around the decode.
//   cmake --preset release && cmake --build --preset release --target decoder_bench
//   build/release/bench/decoder_bench
// Time is Core's alone (manual time). Counters: vs_memcpy (Core / memcpy in the cache),
// vs_ring_memcpy (Core / memcpy into 16 buffers in turn, as Core writes its output ring),
// decode_vs_memcpy (the decode alone / memcpy), overhead_pct ((Core - decode) / decode),
// check_pct (what the frame checks add to Core, made as Core makes them on a frame just
// written as Core meets it: the prechecks, the wait for the header slices read beside the
// decode on the pipelines' threads once the decode is done (the rest of the check, as it is
// where the headers stand in place, is made there too), and what is left of the check, /
// Core; check_prechecks_pct, check_wait_pct and check_rest_pct are its three parts, each /
// Core), check_serial_pct (the frame checks alone on one thread, / Core), check_unended_pct
// (the checks on one thread of the frame without its frame end packet, in a capture buffer
// four times its size, / Core).
// last_line_crc_pct (the checksum of the frame's last line checked against its footer, as the
// frame checks make it, on a frame just written as Core meets it, / Core).
// The benchmarks named .../line_markers decode frames with line start and end packets; those
// named .../cold a 4096 x 2160 RAW12 frame that is not in the cache, as a camera's frame
// arrives: its bytes are flushed from every cache before Core, the decode alone and the
// checks each meet it.
// Medians of the timed passes. The decode alone reads the element Core would read, just
// written, so the two meet the same cache.
// ChecksumPass/...: the checksum of every line of a measured 4096 x 2160 RAW12 frame checked
// against its footer, as the geometry pass checks it: on the pipelines' threads, while the
// walk of the frame's packets finds the lines and its thread then searches beside them. The
// pass is the geometry pass with it less the geometry pass that runs no task (the walk and
// the search on the calling thread, no line's checksum read), each meeting the frame out of
// the cache (/cold) or in it, beside the frame's decode by the processor pipeline. Time is
// the pass's; checksum_pass_pct (the pass / the decode), pass_ms, serial_pass_ms (the same
// tasks one after another on the calling thread), geometry_ms and geometry_unchecked_ms (the two geometry
// passes), runner_ms (as many empty tasks handed to the pipelines' threads), decode_ms,
// pass_GBps (line bytes summed a second, every thread together), pass_then_decode_pct (what
// the pass before the decode adds to it: the pass and the decode after it, which meets the
// frame the pass left in the cache, less the decode alone, / the decode alone).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <emmintrin.h>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "csi2ipl/csi2ipl_component.hpp"
#include "csi2ipl/data_formats.hpp"
#include "csi2ipl/frame_check.hpp"
#include "csi2ipl/frame_geometry.hpp"
#include "csi2ipl/frame_unpacking.hpp"
#include "csi2ipl/packet_chain.hpp"
#include "host_kernel.hpp"
#include "pipelines/pipeline_call.hpp"
#include "random_frame.hpp"
#include "support/component_stepper.hpp"
#include "support/feeding_source.hpp"
#include "tarn/dataflow/input.hpp"
#include "tarn/engine/engine_graph.hpp"

namespace {

using namespace csi2ipl;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The median of 21 copies of `bytes` into `destinations` buffers taken in turn: with one,
// the copy runs in the cache; with as many as the output ring holds, each copy writes to a
// buffer last written 16 copies ago, as Core writes its ring's images.
double MemcpySeconds(size_t bytes, size_t destinations = 1) {
    std::vector<uint8_t> from(bytes, 1);
    std::vector<std::vector<uint8_t>> to(destinations, std::vector<uint8_t>(bytes, 0));
    std::vector<double> runs;
    for (size_t run = 0; run < 21 + destinations; ++run) {
        std::vector<uint8_t>& destination = to[run % destinations];
        const auto start = Clock::now();
        std::memcpy(destination.data(), from.data(), bytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
        if (run >= destinations) runs.push_back(Seconds(start));
    }
    return Median(runs);
}

// Flushes the bytes from every cache level, as a frame that a capture device has just
// written stands in memory.
void Evict(const uint8_t* bytes, size_t size) {
    for (size_t at = 0; at < size; at += 64) _mm_clflush(bytes + at);
    _mm_mfence();
}

const char* ChoiceOf(uint8_t type) {
    switch (type) {
        case 0x1E: return "0x1E_YUV422_8Bit";
        case 0x1F: return "0x1F_YUV422_10Bit";
        case 0x24: return "0x24_RGB888";
        case 0x2A: return "0x2a_RAW8";
        case 0x2B: return "0x2b_RAW10";
        case 0x2C: return "0x2c_RAW12";
        case 0x2E: return "0x2e_RAW16";
        case 0x2F: return "0x2f_RAW20";
        case 0x27: return "0x27_RAW24";
        default: return "0x1E_YUV422_8Bit_Y_U_swapped";
    }
}

// Publishes the frame on `frames` as the tests' source does, and says where the element
// holds it: the decode alone then reads the very bytes Core would, in the same cache state
// (just written), not a copy that was only read.
const uint8_t* Publish(FeedingSource& source, TARNOutput& frames, const std::vector<uint8_t>& frame, bool cold) {
    TARNIOElt* element = source.StartWriting(frames, 0);
    std::memcpy(element->Data(), frame.data(), frame.size());
    element->VectorSize() = static_cast<int>(frame.size());
    source.StopWriting(element, false);
    const auto* bytes = static_cast<const uint8_t*>(element->Data());
    if (cold) Evict(bytes, frame.size());
    return bytes;
}

// The decode Core runs for this frame: the pipeline or the unpackers.
void DecodeFrame(const FrameGeometry& geometry, const uint8_t* frame, size_t frameBytes, bool pipeline,
                 std::vector<uint8_t>& image, size_t rowStep) {
    if (pipeline) {
        const FrameLines lines{frame, frameBytes, geometry.firstLineOffset + kPacketHeaderBytes,
                               geometry.lineLength, static_cast<int>(geometry.width),
                               static_cast<int>(geometry.height)};
        const ImageRows rows{image.data(), image.size(), rowStep};
        RunCpuPipeline(geometry.decodeType == data_type::kRaw12 ? PipelineFormat::Raw12 : PipelineFormat::Yuv422_8,
                       lines, rows);
    } else {
        UnpackFrame(geometry, frame, frameBytes, image.data(), rowStep, 0);
    }
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
}

// The tasks that read header slices beside the decode, as Core gives them: one for each of
// the pipelines' threads but the decode's, each taking the next slice left, and the
// decode's task taking what is left once it is done.
int HeaderReaderTasks() {
    return static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) - 1;
}

// What the checks of a frame at the stream's lines add to Core, as Core makes them: the
// prechecks, the time the decode waits for the header slices read beside it on the
// pipelines' threads once it is done itself (the first reader makes the rest of the check
// there too, as it is where the headers stand in place), and what is left of the check
// after it. Each of
// the three is kept apart too.
struct CheckParts {
    double prechecks = 0, wait = 0, rest = 0;
    double Total() const { return prechecks + wait + rest; }
};

CheckParts CheckedDecodeSeconds(const FrameGeometry& geometry, const uint8_t* frame, size_t frameBytes,
                                const std::function<void()>& decode) {
    CheckParts parts;
    const auto start = Clock::now();
    if (!PrecheckFrame(geometry, frame, frameBytes, true).Decodable()) return parts;
    parts.prechecks = Seconds(start);
    std::atomic<bool> inPlace{true};
    Clock::time_point decoded;
    const int slices = ChainSlices(geometry);
    const int readers = std::min(slices, HeaderReaderTasks());
    // The first item read is the rest of the check as it is where the headers stand in place.
    std::optional<FrameVerdict> accountedInPlace;
    std::atomic<int> nextItem{0};
    RunOnPipelineThreads(1 + readers, [&](int task) {
        if (task == 0) {
            decode();
            decoded = Clock::now();
        }
        for (int item = nextItem++; item <= slices; item = nextItem++) {
            if (item == 0) {
                accountedInPlace = AccountForFrame(geometry, frame, frameBytes, true);
                continue;
            }
            if (!inPlace.load(std::memory_order_relaxed)) break;
            if (!ChainSliceInPlace(geometry, item - 1, frame)) inPlace = false;
        }
    });
    const auto done = Clock::now();
    parts.wait = std::chrono::duration<double>(done - decoded).count();
    const auto rest = Clock::now();
    benchmark::DoNotOptimize(
        (inPlace && accountedInPlace ? std::move(*accountedInPlace) : AccountForFrame(geometry, frame, frameBytes, inPlace))
            .status);
    parts.rest = Seconds(rest);
    return parts;
}

struct Shape {
    uint32_t width = 0, height = 0;  // 0: 2560 x 1440 for RAW12, else 1920 x 1080
    bool markers = false;
    bool cold = false;
};

void Core(benchmark::State& state, uint8_t type, const char* implementation, bool limitTo8, Shape shape) {
    const DataFormat& format = *FindDataFormat(type);
    const bool raw12 = type == data_type::kRaw12;
    const bool markers = shape.markers;
    const uint32_t width = shape.width != 0 ? shape.width : raw12 ? 2560 : 1920;
    const uint32_t height = shape.height != 0 ? shape.height : raw12 ? 1440 : 1080;
    const uint32_t wordCount = width / format.groupPixels * format.groupBytes;
    const std::vector<uint8_t> frame = RandomFrame(SearchTypeOf(type), wordCount, height, markers);

    HostKernel kernel;
    FeedingSource source("source");
    TARNOutput& frames = source.VectorOutput("frames", TARNTypeInfo::Stream8 | TARNTypeInfo::Vector,
                                             static_cast<int>(frame.size()));
    std::unique_ptr<TARNComponent> decoder(static_cast<TARNComponent*>(
        TARNcsi2ipl::Instantiate("decoder", TARNcsi2ipl::s_componentDefinition)));
    TARN::Attach(frames, decoder->Input("raw_image"));
    decoder->Set(decoder->Property("CSI2_Dataformat"), ChoiceOf(type));
    decoder->Set(decoder->Property("decoding_implementation"), implementation);
    decoder->Set(decoder->Property("limit_depth_to_8"), limitTo8);
    decoder->Set(decoder->Property("skip_first_frames"), false);
    ComponentStepper stepper(*decoder);
    stepper.Begin();
    // The geometry passes, outside the measurement: the first frame is kept until the second
    // agrees with it.
    for (long timestamp : {0L, 1L}) {
        source.WriteBytes(frames, frame, timestamp);
        stepper.Pass();
    }

    GeometryRequest request;
    request.targetType = type;
    request.limitTo8 = limitTo8;
    const GeometryResult result = ComputeGeometry(frame.data(), frame.size(), request);
    if (!result.Ready()) {
        state.SkipWithError("geometry refused");
        return;
    }
    const FrameGeometry& geometry = result.geometry;
    // The checks' figure is that of a frame they pass, as every frame of a sound stream does.
    if (!CheckFrame(geometry, frame.data(), frame.size(), true).Decodable()) {
        state.SkipWithError("the frame fails its checks");
        return;
    }
    const size_t rowStep = AlignedRowBytes(geometry);
    // As many images as the output ring holds, written in turn as Core writes its ring's:
    // the decode alone then meets the same cache misses, and the difference is Core's own.
    std::vector<std::vector<uint8_t>> images(16, std::vector<uint8_t>(rowStep * geometry.height, 0));
    size_t next = 0;
    const bool pipeline = std::string(implementation) == "CPU" && !limitTo8 &&
                          (type == data_type::kRaw12 || type == data_type::kYuv422_8);

    std::vector<double> core, decode, check, checkPrechecks, checkWait, checkRest, checkSerial, lastLineChecksum;
    for (auto _ : state) {
        // Publishing the frame upstream is not Core's work: only Core is timed.
        Publish(source, frames, frame, shape.cold);
        const auto start = Clock::now();
        stepper.Pass();
        core.push_back(Seconds(start));
        state.SetIterationTime(core.back());
        const uint8_t* published = Publish(source, frames, frame, shape.cold);
        std::vector<uint8_t>& image = images[next++ % images.size()];
        const auto decodeStart = Clock::now();
        DecodeFrame(geometry, published, frame.size(), pipeline, image, rowStep);
        decode.push_back(Seconds(decodeStart));
        stepper.Pass();  // takes the element just written, so the ring never fills
        published = Publish(source, frames, frame, shape.cold);
        const CheckParts parts = CheckedDecodeSeconds(geometry, published, frame.size(), [&] {
            DecodeFrame(geometry, published, frame.size(), pipeline, images[next++ % images.size()], rowStep);
        });
        check.push_back(parts.Total());
        checkPrechecks.push_back(parts.prechecks);
        checkWait.push_back(parts.wait);
        checkRest.push_back(parts.rest);
        stepper.Pass();
        published = Publish(source, frames, frame, shape.cold);
        const auto serialStart = Clock::now();
        benchmark::DoNotOptimize(CheckFrame(geometry, published, frame.size(), true).status);
        checkSerial.push_back(Seconds(serialStart));
        stepper.Pass();
        published = Publish(source, frames, frame, shape.cold);
        const auto checksumStart = Clock::now();
        const bool lastLineWhole = ChecksumHolds(published, frame.size(), geometry.lines.back());
        lastLineChecksum.push_back(Seconds(checksumStart));
        stepper.Pass();
        if (!lastLineWhole) {
            state.SkipWithError("the last line's checksum fails");
            break;
        }
    }
    stepper.Finish();
    // The checks of a frame of the stream without its frame end packet, in a capture buffer
    // four times its size, zero past the frame: sound, and never searched to the buffer's end.
    std::vector<uint8_t> unended(frame.begin(), frame.end() - static_cast<long>(kShortPacketBytes));
    unended.resize(4 * frame.size(), 0);
    std::vector<double> uncheckedEnd;
    for (int run = 0; run < 21; ++run) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(CheckFrame(geometry, unended.data(), unended.size(), false).status);
        uncheckedEnd.push_back(Seconds(start));
    }
    const double copy = MemcpySeconds(geometry.rowBytes * geometry.height);
    const double ringCopy = MemcpySeconds(geometry.rowBytes * geometry.height, images.size());
    const double coreMedian = Median(core), decodeMedian = Median(decode);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * geometry.rowBytes * geometry.height));
    state.counters["vs_memcpy"] = coreMedian / copy;
    state.counters["decode_vs_memcpy"] = decodeMedian / copy;
    state.counters["overhead_pct"] = 100.0 * (coreMedian - decodeMedian) / decodeMedian;
    state.counters["check_pct"] = 100.0 * Median(check) / coreMedian;
    state.counters["check_prechecks_pct"] = 100.0 * Median(checkPrechecks) / coreMedian;
    state.counters["check_wait_pct"] = 100.0 * Median(checkWait) / coreMedian;
    state.counters["check_rest_pct"] = 100.0 * Median(checkRest) / coreMedian;
    state.counters["check_serial_pct"] = 100.0 * Median(checkSerial) / coreMedian;
    state.counters["check_unended_pct"] = 100.0 * Median(uncheckedEnd) / coreMedian;
    state.counters["last_line_crc_pct"] = 100.0 * Median(lastLineChecksum) / coreMedian;
    state.counters["last_line_crc_us"] = Median(lastLineChecksum) * 1e6;
    state.counters["memcpy_ms"] = copy * 1e3;
    state.counters["vs_ring_memcpy"] = coreMedian / ringCopy;
}

void Register() {
    struct Entry {
        const char* name;
        uint8_t type;
    } entries[] = {{"RAW8", 0x2A},  {"RGB888", 0x24}, {"RAW10", 0x2B},     {"RAW12", 0x2C},
                   {"RAW16", 0x2E}, {"RAW20", 0x2F},  {"RAW24", 0x27},     {"YUV422_10", 0x1F},
                   {"YUV422_8", 0x1E}, {"YUV422_8_swapped", 0xFE}};
    for (const Entry& entry : entries) {
        const bool eightBitOnly = FindDataFormat(entry.type)->depth == 8;
        const bool hasPipeline = entry.type == 0x2C || entry.type == 0x1E;
        for (bool limitTo8 : {false, true}) {
            if (eightBitOnly && limitTo8) continue;
            for (const char* implementation : {"CPU", "CPU_LEGACY"}) {
                if (!hasPipeline && std::string(implementation) == "CPU_LEGACY") continue;
                const std::string name = std::string("Core/") + entry.name +
                                         (eightBitOnly || limitTo8 ? "/8bit/" : "/16bit/") +
                                         (hasPipeline ? implementation : "unpackers");
                // Frames with line markers, where packets stand between every two lines, for
                // the types and implementations the checks' figure is reported for.
                const bool withMarkers = !limitTo8 && std::string(implementation) == "CPU" &&
                                         (entry.type == 0x2A || entry.type == 0x2B || entry.type == 0x2C ||
                                          entry.type == 0x1E);
                for (const bool markers : {false, true}) {
                    if (markers && !withMarkers) continue;
                    benchmark::RegisterBenchmark((name + (markers ? "/line_markers" : "")).c_str(), Core, entry.type,
                                                 implementation, limitTo8, Shape{.markers = markers})
                        ->Unit(benchmark::kMillisecond)
                        ->UseManualTime()
                        ->Iterations(40)
                        ->Repetitions(5)
                        ->ReportAggregatesOnly(true);
                }
            }
        }
    }
}

}  // namespace

// A 4096 x 2160 RAW12 frame out of the cache, by either implementation, plain and with line
// markers: 2,160 lines about 6 KB apart, each header a miss of its own.
void RegisterCold() {
    for (const char* implementation : {"CPU", "CPU_LEGACY"}) {
        for (const bool markers : {false, true}) {
            const std::string name = std::string("Core/RAW12_4096x2160/16bit/") + implementation + "/cold" +
                                     (markers ? "/line_markers" : "");
            benchmark::RegisterBenchmark(name.c_str(), Core, data_type::kRaw12, implementation, false,
                                         Shape{4096, 2160, markers, true})
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(20)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
        }
    }
}

// The complete checksum pass over a measured 4096 x 2160 RAW12 frame beside its decode.
void ChecksumPass(benchmark::State& state, bool cold) {
    constexpr uint32_t kWidth = 4096, kHeight = 2160;
    const std::vector<uint8_t> frame = RandomFrame(data_type::kRaw12, kWidth / 2 * 3, kHeight);
    const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (threads < 2) {
        state.SkipWithError("one hardware thread: the pass has nothing to split over");
        return;
    }
    // As the component measures a frame: the tasks on the pipelines' threads.
    GeometryRequest checked;
    checked.targetType = data_type::kRaw12;
    checked.runTasks = RunOnPipelineThreads;
    checked.taskThreads = threads;
    // No task run: no line's checksum read, the rest of the pass as it is for lines without.
    GeometryRequest unchecked = checked;
    unchecked.runTasks = [](int, const std::function<void(int)>&) {};
    // Every task on the calling thread, one after another.
    GeometryRequest serial = checked;
    serial.runTasks = RunTasksInTurn;

    const GeometryResult result = ComputeGeometry(frame.data(), frame.size(), checked);
    const GeometryResult without = ComputeGeometry(frame.data(), frame.size(), unchecked);
    if (!result.Ready() || !result.geometry.ends.checksums || !without.Ready() || without.geometry.ends.checksums) {
        state.SkipWithError("the geometry pass did not go as with and without checksums");
        return;
    }
    const FrameGeometry& geometry = result.geometry;
    const size_t rowStep = AlignedRowBytes(geometry);
    std::vector<std::vector<uint8_t>> images(16, std::vector<uint8_t>(rowStep * geometry.height, 0));
    size_t next = 0;
    uint64_t lineBytes = 0;
    for (const PacketItem& line : geometry.lines) lineBytes += line.WordCount();

    const auto timedGeometry = [&](const GeometryRequest& request) {
        if (cold) Evict(frame.data(), frame.size());
        const auto start = Clock::now();
        const GeometryResult measured = ComputeGeometry(frame.data(), frame.size(), request);
        benchmark::DoNotOptimize(measured);
        return Seconds(start);
    };
    std::vector<double> withChecks, withoutChecks, runner, inTurn, decode, decodeAfterPass;
    for (auto _ : state) {
        if (cold) Evict(frame.data(), frame.size());
        const auto decodeStart = Clock::now();
        DecodeFrame(geometry, frame.data(), frame.size(), true, images[next++ % images.size()], rowStep);
        decode.push_back(Seconds(decodeStart));
        withoutChecks.push_back(timedGeometry(unchecked));
        inTurn.push_back(timedGeometry(serial));
        withChecks.push_back(timedGeometry(checked));
        // What handing tasks to the pipelines' threads costs: as many empty ones.
        const auto runnerStart = Clock::now();
        RunOnPipelineThreads(threads, [](int) {});
        runner.push_back(Seconds(runnerStart));
        state.SetIterationTime(std::max(0.0, withChecks.back() - withoutChecks.back()));
        // The decode after the pass, which left the frame in the cache.
        const auto afterStart = Clock::now();
        DecodeFrame(geometry, frame.data(), frame.size(), true, images[next++ % images.size()], rowStep);
        decodeAfterPass.push_back(Seconds(afterStart));
    }
    const double passMedian = Median(withChecks) - Median(withoutChecks);
    const double serialMedian = Median(inTurn) - Median(withoutChecks);
    const double decodeMedian = Median(decode);
    state.counters["checksum_pass_pct"] = 100.0 * passMedian / decodeMedian;
    state.counters["pass_ms"] = passMedian * 1e3;
    state.counters["serial_pass_ms"] = serialMedian * 1e3;
    state.counters["geometry_ms"] = Median(withChecks) * 1e3;
    state.counters["geometry_unchecked_ms"] = Median(withoutChecks) * 1e3;
    state.counters["decode_ms"] = decodeMedian * 1e3;
    state.counters["runner_ms"] = Median(runner) * 1e3;
    state.counters["pass_GBps"] = static_cast<double>(lineBytes) / passMedian / 1e9;
    state.counters["pass_then_decode_pct"] = 100.0 * (passMedian + Median(decodeAfterPass) - decodeMedian) / decodeMedian;
}

void RegisterChecksumPass() {
    for (const bool cold : {false, true}) {
        const std::string name = std::string("ChecksumPass/RAW12_4096x2160") + (cold ? "/cold" : "");
        benchmark::RegisterBenchmark(name.c_str(), ChecksumPass, cold)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(20)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }
}

int main(int argc, char** argv) {
    Register();
    RegisterCold();
    RegisterChecksumPass();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
