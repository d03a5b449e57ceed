// TARNcsi2ipl::Core: one input element, one published image at most.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "csi2ipl/csi2ipl_component.hpp"
#include "csi2ipl/data_formats.hpp"
#include "csi2ipl/decoder_reports.hpp"
#include "csi2ipl/frame_check.hpp"
#include "csi2ipl/frame_unpacking.hpp"
#include "csi2ipl/packet_scanner.hpp"
#include "dataflow/output_implementation.hpp"
#include "tarn/dataflow/io_element.hpp"
#include "tarn/runtime/ipl_image.hpp"

namespace {

using csi2ipl::PipelineFormat;

// The bytes of an element that hold the frame: what its writer says it used, within its
// buffer. The ring's buffers are reused, so bytes past the used ones belong to an older
// frame and must not be taken for packets of this one.
size_t FrameBytes(TARNIOElt& element) {
    if (element.Data() == nullptr) return 0;
    return static_cast<size_t>(std::max(0, std::min(element.BufferSize(), element.VectorSize())));
}

// Two image headers lay out pixels alike.
bool SameImageFormat(const _IplImage& a, const _IplImage& b) {
    return a.nChannels == b.nChannels && a.alphaChannel == b.alphaChannel && a.depth == b.depth &&
           std::memcmp(a.colorModel, b.colorModel, sizeof a.colorModel) == 0 &&
           std::memcmp(a.channelSeq, b.channelSeq, sizeof a.channelSeq) == 0 && a.dataOrder == b.dataOrder &&
           a.origin == b.origin && a.align == b.align && a.width == b.width && a.height == b.height &&
           a.widthStep == b.widthStep && a.imageSize == b.imageSize;
}

// The output element's image can take the geometry's rows, and describes them: its
// channels are the geometry's colour code (GRAY, YUV or BGR).
bool ImageFitsGeometry(const _IplImage& image, const csi2ipl::FrameGeometry& geometry) {
    return image.imageData != nullptr && static_cast<uint32_t>(image.width) == geometry.width &&
           static_cast<uint32_t>(image.height) == geometry.height &&
           static_cast<uint32_t>(image.nChannels) == geometry.channels &&
           static_cast<uint32_t>(image.depth) == geometry.depth &&
           std::strncmp(image.channelSeq, geometry.colourCode, sizeof image.channelSeq) == 0 &&
           image.widthStep >= 0 &&
           static_cast<uint64_t>(image.widthStep) >= geometry.rowBytes &&
           static_cast<uint64_t>(image.imageSize) >= static_cast<uint64_t>(image.widthStep) * geometry.height;
}

// The threads the processor pipelines run their tasks on (they run one a processor).
int PipelineThreads() {
    static const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return threads;
}

// The tasks that read the chain's header slices beside a decode on the pipelines' threads:
// one for each thread but the decode's (the pipelines run one a processor).
int HeaderReaderTasks() { return std::max(1, PipelineThreads() - 1); }

bool Offered(long implementation) {
#ifdef PIXTRACT_DECODER_GPU
    return implementation == TARNcsi2ipl::kCpu || implementation == TARNcsi2ipl::kCpuLegacy ||
           implementation == TARNcsi2ipl::kGpu;
#else
    return implementation == TARNcsi2ipl::kCpu || implementation == TARNcsi2ipl::kCpuLegacy;
#endif
}

}  // namespace

void TARNcsi2ipl::Core() {
    TARNIOElt* input = StartReading(Input(0));
    if (input == nullptr) return;
    data = static_cast<const uint8_t*>(input->Data());
    dataSize = FrameBytes(*input);
    // After Core the input may give the element back at any time (its next read, a
    // detach, death): nothing may read it through these.
    struct FrameInProgress {
        const uint8_t*& data;
        size_t& size;
        ~FrameInProgress() {
            data = nullptr;
            size = 0;
        }
    } inProgress{data, dataSize};

    long shift = 0;
    long implementation = kCpu;
    bool skipFirstFrames = true;
    GetProperty("limit_depth_to_8_Bitshift", shift);
    GetProperty("print_debug", printDebug);
    GetProperty("skip_first_frames", skipFirstFrames);
    GetProperty("benchmark_component", benchmark);
    GetProperty("decoding_implementation", implementation);
    GetProperty("frame_size_check", frameSizeCheck);
    bitShift = static_cast<uint32_t>(std::clamp<long>(shift, 0, csi2ipl::kMaximumBitShift));

    if (skipFirstFrames && skippedFrames < kFramesToSkip) {
        ++skippedFrames;
        return;
    }
    const auto coreStart = Clock::now();
    ++frameCounter;

    csi2ipl::GeometryRequest request;
    if (stream.CurrentPhase() == csi2ipl::StreamLines::Phase::kNoLines) request = FirstLinesRequest();
    request.printDebug = printDebug;
    request.startOffset = startOffset;
    // A measured frame's line checksums are checked on the pipelines' threads, which are
    // idle until the frame is decoded.
    request.runTasks = csi2ipl::RunOnPipelineThreads;
    request.taskThreads = PipelineThreads();
    const long timestamp = input->Timestamp();
    csi2ipl::StreamLines::Step step = stream.Take(data, dataSize, timestamp, request, frameSizeCheck);
    bool published = false;
    if (step.accountFor) {
        // Decoded at the stream's lines while its headers are read, and published only once
        // every packet of it is accounted for; else given back, and the frame measured. (A
        // step that lets a frame be decoded so has nothing of its own to follow.)
        bool headersInPlace = true;
        TARNIOElt* decoded = Decode(stream.Lines(), data, dataSize, implementation, &headersInPlace);
        step = stream.Account(data, dataSize, timestamp, request, headersInPlace,
                              std::move(headers.accountedInPlace));
        if (decoded != nullptr) Release(decoded, timestamp, step.publishDecoded);
        published = decoded != nullptr && step.publishDecoded;
    }
    FollowStep(step, implementation);
    RememberKeptShifts();
    if (step.decodeThis) {
        Publish(stream.Lines(), data, dataSize, timestamp, implementation);
        published = true;
    }
    if (published) Add(timings.inCore, coreStart);
}

void TARNcsi2ipl::FollowStep(const csi2ipl::StreamLines::Step& step, long implementation) {
    timings.typeCounting += step.countTypeSeconds;
    for (const std::string& text : step.reports) ReportText(text.c_str());
    if (!step.keptToPublish) return;
    // Published before this frame, from its own bytes, at its own lines.
    const csi2ipl::KeptFrame& kept = *step.keptToPublish;
    const uint8_t* const current = data;
    const size_t currentSize = dataSize;
    // Unpacked with the bit shift set when it came, as every frame is.
    const uint32_t currentShift = bitShift;
    for (const KeptShift& known : keptShifts)
        if (known.bytes == kept.bytes.data() && known.timestamp == kept.timestamp) bitShift = known.shift;
    Publish(kept.geometry, kept.bytes.data(), kept.bytes.size(), kept.timestamp, implementation);
    bitShift = currentShift;
    data = current;
    dataSize = currentSize;
}

void TARNcsi2ipl::RememberKeptShifts() {
    std::vector<KeptShift> waiting;
    for (const csi2ipl::KeptFrame* frame : stream.Waiting()) {
        // A frame kept by this Core came with its shift; the others kept theirs.
        KeptShift entry{frame->bytes.data(), frame->timestamp, bitShift};
        for (const KeptShift& known : keptShifts)
            if (known.bytes == entry.bytes && known.timestamp == entry.timestamp) entry.shift = known.shift;
        waiting.push_back(entry);
    }
    keptShifts = std::move(waiting);
}

csi2ipl::GeometryRequest TARNcsi2ipl::FirstLinesRequest() {
    long format = 0;
    long overwriteAs = 0;
    bool limitTo8 = false;
    bool overwrite = false;
    GetProperty("CSI2_Dataformat", format);
    GetProperty("overwrite_CSI2_Dataformat_as", overwriteAs);
    GetProperty("limit_depth_to_8", limitTo8);
    GetProperty("overwrite_CSI2_Decoder", overwrite);

    csi2ipl::GeometryRequest request;
    request.targetType = GetEnumCSI2Property(static_cast<unsigned int>(format));
    request.decodeType = overwrite ? GetEnumCSI2Property(static_cast<unsigned int>(overwriteAs)) : 0;
    request.limitTo8 = limitTo8;
    return request;
}

void TARNcsi2ipl::Publish(const csi2ipl::FrameGeometry& lines, const uint8_t* frame, size_t size, long timestamp,
                          long implementation) {
    if (TARNIOElt* decoded = Decode(lines, frame, size, implementation)) Release(decoded, timestamp, true);
}

bool TARNcsi2ipl::OutputImage::SameSize(const csi2ipl::FrameGeometry& lines) const {
    return width == lines.width && height == lines.height;
}

bool TARNcsi2ipl::OutputImage::SameModel(const csi2ipl::FrameGeometry& lines) const {
    return depth == lines.depth && channels == lines.channels && std::strcmp(colourCode, lines.colourCode) == 0;
}

TARNIOElt* TARNcsi2ipl::Decode(const csi2ipl::FrameGeometry& lines, const uint8_t* frame, size_t size,
                               long implementation, bool* headersInPlace) {
    data = frame;
    dataSize = size;
    decoding = &lines;
    headers = HeaderReading{};
    headers.wanted = headersInPlace != nullptr;
    struct Decoding {
        const csi2ipl::FrameGeometry*& lines;
        ~Decoding() { lines = nullptr; }
    } decodingGuard{decoding};

    const bool sameModel = outputImage.SameModel(lines);
    if (!sameModel || !outputImage.SameSize(lines)) {
        // The first frame's image, or another that two frames agree on: of another size, or
        // in AUTO of another data type whose image has another depth, channel count or colour
        // model, whatever its size.
        if (outputImage.LaidOut()) {
            std::string image = std::to_string(lines.width) + "x" + std::to_string(lines.height);
            if (!sameModel) image += std::string(" ") + lines.colourCode + " " + std::to_string(lines.depth) + "-bit";
            ReportText((csi2ipl::report::kImageFromNowOn + image + csi2ipl::report::kImageFromNowOnEnd).c_str());
        }
        FitOutputBuffers(lines);
    }
#ifdef PIXTRACT_DECODER_GPU
    // The GPU decodes on this thread, beside no header reads: they come first, and a frame
    // they show is not the stream's costs the device nothing.
    if (implementation == kGpu) {
        ReadHeadersHere();
        if (!headers.inPlace) {
            *headersInPlace = false;
            return nullptr;
        }
    }
#endif
    TARNIOElt* output = StartWriting(Output(0));
    _IplImage* image = output->IplImage();
    bool decoded = false;
    if (image == nullptr || !ImageFitsGeometry(*image, lines)) {
        ReportText(csi2ipl::report::kOutputImageMismatch);
    } else {
        rowStep = static_cast<uint32_t>(image->widthStep);
        bool implementationUnknown = false;
        decoded = DecodeFrame(*image, implementation, implementationUnknown);
        // Never publish an image whose pixels are not this frame's.
        if (!decoded && !implementationUnknown) ReportText(csi2ipl::report::kFrameNotDecoded);
    }
    ReadHeadersHere();
    if (headersInPlace != nullptr) *headersInPlace = headers.inPlace;
    if (decoded) return output;
    StopWriting(output, true);
    return nullptr;
}

void TARNcsi2ipl::Release(TARNIOElt* element, long timestamp, bool publish) {
    if (publish) element->Timestamp() = timestamp;
    StopWriting(element, !publish);
}

bool TARNcsi2ipl::DecodeBesideHeaders(const std::function<bool()>& decode) {
    if (!headers.wanted || headers.read) return decode();
    // Task 0 decodes; the others read a slice of headers each. The pipelines' threads take
    // the slices while the decode runs (a pipeline's own tasks among them): the headers
    // cost the decode next to nothing, and a frame that is not accounted for cost only the
    // decode that was not published.
    //
    // The slices go to one task for each of the pipelines' threads but the decode's, each
    // task taking the next slice left until none is: all of them start beside the decode.
    // (A task a slice would leave those the threads do not take at once queued behind the
    // decode's own tasks, which the pool serves first, and read only once the decode is
    // done: a wait of its own in Core where a frame has many packets, line markers.) The
    // decode's task takes what slices are left once it is done, so a reader that the system
    // holds up leaves the others to it rather than a wait.
    //
    // The first task to read takes the rest of the check first (what follows the last line,
    // and the stream's openings), as it is where the headers stand in place: it reads the
    // frame alone, and where they do not, it is not used. Core is then left nothing of the
    // check to make once the decode is done but to wait for the slices.
    const int slices = csi2ipl::ChainSlices(*decoding);
    const int readers = std::min(slices, HeaderReaderTasks());
    std::atomic<bool> decoded{false};
    std::atomic<bool> inPlace{true};
    std::atomic<int> nextItem{0};  // 0: the rest of the check; 1 on: slice item - 1
    std::optional<csi2ipl::FrameVerdict> accounted;
    std::atomic<bool> accountedMade{false};
    const auto readSlices = [&] {
        for (int item = nextItem++; item <= slices; item = nextItem++) {
            if (item == 0) {
                // Nothing may leave a pipeline thread's task by an exception: where the
                // check fails so here, Core makes it again itself.
                try {
                    accounted = csi2ipl::AccountForFrame(*decoding, data, dataSize, true);
                    accountedMade.store(true, std::memory_order_release);
                } catch (...) {
                }
                continue;
            }
            if (!inPlace.load(std::memory_order_relaxed)) break;
            if (!csi2ipl::ChainSliceInPlace(*decoding, item - 1, data)) inPlace.store(false, std::memory_order_relaxed);
        }
    };
    csi2ipl::RunOnPipelineThreads(1 + readers, [&](int task) {
        if (task == 0) decoded.store(decode(), std::memory_order_relaxed);
        readSlices();
    });
    headers.read = true;
    headers.inPlace = inPlace.load(std::memory_order_relaxed);
    if (accountedMade.load(std::memory_order_acquire)) headers.accountedInPlace = std::move(accounted);
    return decoded.load(std::memory_order_relaxed);
}

void TARNcsi2ipl::ReadHeadersHere() {
    if (!headers.wanted || headers.read) return;
    for (int slice = 0; slice < csi2ipl::ChainSlices(*decoding) && headers.inPlace; ++slice)
        headers.inPlace = csi2ipl::ChainSliceInPlace(*decoding, slice, data);
    headers.read = true;
}

void TARNcsi2ipl::FitOutputBuffers(const csi2ipl::FrameGeometry& lines) {
    // The geometry pass refuses images beyond INT32_MAX bytes, so the model's sizes fit.
    const _IplImage model =
        TARN::IplImageModel(static_cast<int>(lines.width), static_cast<int>(lines.height), lines.colourCode, 0,
                            lines.depth, static_cast<unsigned int>(csi2ipl::kRowAlignment));
    auto& output = static_cast<TARNOutputImplementation&>(Output(0));
    outputImage = OutputImage{lines.width, lines.height, lines.depth, lines.channels, lines.colourCode};
    // An output refuses a second allocation. Buffers of an earlier run, or of an image two
    // later frames did not agree on, are kept when the format is the same, else laid out
    // anew. An element a reader still holds keeps its buffer through the new layout, and so
    // does one published and not yet taken: its reader takes it as it was published.
    if (output.buffers.ElementCount() != 0) {
        const auto* held = reinterpret_cast<const _IplImage*>(output.buffers.Block());
        if (held != nullptr && SameImageFormat(*held, model)) return;
        output.FreeBuffer(TARNOutputImplementation::PublishedElements::kKeptReadable);
    }
    output.AllocOutputBufferIplImage(model, false);
}

bool TARNcsi2ipl::DecodeFrame(_IplImage& image, long implementation, bool& implementationUnknown) {
    const csi2ipl::FrameGeometry& geometry = *decoding;
    switch (geometry.decodeType) {
        case csi2ipl::data_type::kYuv422_8:
            if (!Offered(implementation)) {
                ReportText(csi2ipl::report::kYuv422ImplementationUnknown);
                implementationUnknown = true;
                return false;
            }
            return DecodeWithPipeline(PipelineFormat::Yuv422_8, image, implementation);
        case csi2ipl::data_type::kRaw12:
            if (geometry.limitTo8) {
                if (!limitFallbackReported) ReportText(csi2ipl::report::kRaw12LimitFallback);
                limitFallbackReported = true;
                return DecodeWithUnpackers(image, false);
            }
            if (!Offered(implementation)) {
                ReportText(csi2ipl::report::kRaw12ImplementationUnknown);
                implementationUnknown = true;
                return false;
            }
            // The pipelines know no bit shift: a shifted image comes from the unpacker, so
            // every implementation gives the same samples.
            if (bitShift != 0) return DecodeWithUnpackers(image, true);
            return DecodeWithPipeline(PipelineFormat::Raw12, image, implementation);
        default:
            return DecodeWithUnpackers(image, false);
    }
}

bool TARNcsi2ipl::DecodeWithPipeline(PipelineFormat format, _IplImage& image, long implementation) {
    if (implementation == kCpuLegacy || !PipelineFits()) return DecodeWithUnpackers(image, true);
    const csi2ipl::FrameLines frame = PipelineFrame();
    const csi2ipl::ImageRows rows = PipelineImage(image);
#ifdef PIXTRACT_DECODER_GPU
    if (implementation == kGpu && !gpuFailed && csi2ipl::GpuFrameDecoder::Fits(format, frame, rows)) {
        const int result = gpu.Decode(format, frame, rows, timings.gpuCopies, timings.gpuDecoding);
        if (result == 0) return true;
        // A GPU that failed once is not asked again this run: the processor takes over.
        gpuFailed = true;
        gpu.Release();
        ReportText((csi2ipl::report::kGpuFailed + std::to_string(result) + csi2ipl::report::kGpuFailedEnd).c_str());
    }
#endif
    const auto start = Clock::now();
    int result = 0;
    DecodeBesideHeaders([&] {
        result = csi2ipl::RunCpuPipeline(format, frame, rows);
        return result == 0;
    });
    if (result == 0) {
        Add(timings.cpuDecoding, start);
        return true;
    }
    // Nothing was written: the line unpackers decode the frame instead.
    if (!pipelineRefusalReported) {
        pipelineRefusalReported = true;
        ReportText((csi2ipl::report::kPipelineRefused + std::to_string(result) + csi2ipl::report::kPipelineRefusedEnd)
                       .c_str());
    }
    return DecodeWithUnpackers(image, true);
}

bool TARNcsi2ipl::DecodeWithUnpackers(_IplImage& image, bool timed) {
    const auto start = Clock::now();
    const bool unpacked = DecodeBesideHeaders([&] {
        return csi2ipl::UnpackFrame(*decoding, data, dataSize, reinterpret_cast<uint8_t*>(image.imageData), rowStep,
                                    bitShift);
    });
    if (timed && unpacked) Add(timings.legacyDecoding, start);
    return unpacked;
}

bool TARNcsi2ipl::PipelineFits() const {
    return decoding->evenlySpaced && decoding->width >= static_cast<uint32_t>(csi2ipl::kPipelineMinimumWidth);
}

csi2ipl::FrameLines TARNcsi2ipl::PipelineFrame() const {
    const csi2ipl::FrameGeometry& geometry = *decoding;
    return csi2ipl::FrameLines{data,
                               dataSize,
                               geometry.firstLineOffset + csi2ipl::kPacketHeaderBytes,
                               geometry.lineLength,
                               static_cast<int>(geometry.width),
                               static_cast<int>(geometry.height)};
}

csi2ipl::ImageRows TARNcsi2ipl::PipelineImage(_IplImage& image) {
    return csi2ipl::ImageRows{reinterpret_cast<uint8_t*>(image.imageData), static_cast<size_t>(image.imageSize),
                              static_cast<size_t>(image.widthStep)};
}

unsigned char* TARNcsi2ipl::AlignTillNextPreable(unsigned char** position) {
    if (position == nullptr) return nullptr;
    const uint8_t* at = *position;
    if (data == nullptr || at < data || at > data + dataSize) return *position;
    const csi2ipl::Resynchronised found =
        csi2ipl::AlignToNextPreamble(data, dataSize, static_cast<size_t>(at - data));
    if (printDebug && found.skipped >= csi2ipl::report::kSkippedReportBytes)
        ReportText((csi2ipl::report::kSkippedInvalidData + std::to_string(found.skipped) +
                    csi2ipl::report::kBytesSkipped)
                       .c_str());
    *position += found.skipped;
    return *position;
}
