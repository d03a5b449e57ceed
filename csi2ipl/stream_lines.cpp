#include "csi2ipl/stream_lines.hpp"

#include <algorithm>
#include <climits>
#include <iterator>
#include <utility>

#include "csi2ipl/decoder_reports.hpp"
#include "csi2ipl/frame_check.hpp"

namespace csi2ipl {

namespace {

std::string KeptFrameDropped(const KeptFrame& frame) {
    return report::kKeptFrame + std::to_string(frame.timestamp) + report::kKeptFrameDropped +
           frame.disagreement + report::kSkipFrame;
}

// A frame-size word larger than the frame's data is damaged: 0 keeps none.
void DropADamagedWord(FrameGeometry& geometry, size_t size) {
    if (geometry.frameSizeWord > size) geometry.frameSizeWord = 0;
}

// A frame whose lines carry checksums and that ends at its last pixel, its last footer not
// in it: alone it cannot show whether its last line is whole or lost that footer's bytes.
bool EndsWithoutItsLastChecksum(const FrameGeometry& geometry) {
    return geometry.ends.checksums && geometry.ends.lastFooterBytes < geometry.ends.footerBytes;
}

}  // namespace

std::string Disagreement(const FrameGeometry& stored, const FrameGeometry& found, const uint8_t* data, size_t size) {
    if (found.searchType != stored.searchType || found.decodeType != stored.decodeType ||
        found.width != stored.width || found.height != stored.height || found.depth != stored.depth ||
        found.channels != stored.channels)
        return report::kNotTheImage + std::to_string(stored.width) + "x" + std::to_string(stored.height);
    if (found.ends.checksums != stored.ends.checksums) return report::kChecksumsOtherwise;
    // Lines of one width may differ in word count (a group's worth of bytes that makes no
    // pixel): their packets end elsewhere.
    const std::optional<uint32_t> outOfPlace =
        found.firstWordCount != stored.firstWordCount
            ? std::optional<uint32_t>(found.lines.front().offset)
            : LineEndingOutOfPlace(stored.ends, found.ends, found.lines, data, size);
    if (outOfPlace) return report::kLineOutOfPlace + std::to_string(*outOfPlace) + report::kLineOutOfPlaceEnd;
    return {};
}

FrameGeometry AgreedLines(const FrameGeometry& older, FrameGeometry newer, size_t newerSize) {
    DropADamagedWord(newer, newerSize);
    newer.frameSizeWord = std::max(newer.frameSizeWord, older.frameSizeWord);
    newer.frameHeader = older.frameHeader;
    // A packet after the last line that this frame lacks is looked for in the next ones,
    // where it stands as a frame's packet must where the other frame had none: behind the
    // lines' room, give or take whole words (LineEndingOutOfPlace). Elsewhere, one frame
    // alone put it there, and the older frame may have been damaged inside its last line.
    LineEnds& ends = newer.ends;
    if (ends.packetAfter.offset == 0 && older.ends.packetAfter.offset != 0 &&
        !LineEndingOutOfPlace(ends, older.ends, older.lines)) {
        const uint64_t at = newer.lines.back().PayloadEnd() + older.ends.roomAfterLastLine;
        if (at < UINT32_MAX) {
            ends.packetAfter = older.ends.packetAfter;
            ends.packetAfter.offset = static_cast<uint32_t>(at);
            ends.roomAfterLastLine = older.ends.roomAfterLastLine;
        }
    }
    return newer;
}

void StreamLines::Restart() {
    phase = Phase::kNoLines;
    lines = FrameGeometry{};
    runRequest = GeometryRequest{};
    kept.reset();
}

StreamLines::Step StreamLines::Take(const uint8_t* data, size_t size, long timestamp,
                                    const GeometryRequest& request, bool frameSizeCheck) {
    switch (phase) {
        case Phase::kNoLines:
            return TakeFirst(data, size, timestamp, request);
        case Phase::kLearning:
            return Learn(data, size, timestamp, request);
        case Phase::kConfirmed:
            break;
    }
    return Check(data, size, timestamp, request, frameSizeCheck);
}

StreamLines::Step StreamLines::TakeFirst(const uint8_t* data, size_t size, long timestamp,
                                         const GeometryRequest& request) {
    Step step;
    runRequest = request;
    GeometryResult result = ComputeGeometry(data, size, request);
    step.countTypeSeconds = result.countTypeSeconds;
    // A frame that shows damage of its own is dropped; a kept frame waits on.
    step.reports = std::move(result.reports);
    if (!result.Ready()) return step;
    FrameGeometry found = std::move(result.geometry);
    DropADamagedWord(found, size);
    if (kept) {
        // The kept first frame ended at its last pixel. This one shows how the stream's frames
        // end: at their last pixel too (the kept one is as whole as its checksums say, and
        // this one is judged against it), or with their last footer, whose bytes the kept
        // one's last line lost.
        if (EndsWithoutItsLastChecksum(found)) {
            lines = kept->geometry;
            step.keptToPublish = std::move(kept);
            kept.reset();
            phase = Phase::kLearning;
            Judge(std::move(found), data, size, timestamp, step);
            return step;
        }
        kept->disagreement = Disagreement(found, kept->geometry, kept->bytes.data(), kept->bytes.size());
        step.reports.push_back(KeptFrameDropped(*kept));
        kept.reset();
    }
    if (EndsWithoutItsLastChecksum(found)) {
        kept = KeptFrame{std::move(found), std::vector<uint8_t>(data, data + size), timestamp, {}};
        return step;
    }
    lines = std::move(found);
    phase = Phase::kLearning;
    step.decodeThis = true;
    return step;
}

StreamLines::Step StreamLines::Learn(const uint8_t* data, size_t size, long timestamp,
                                     const GeometryRequest& request) {
    Step step;
    GeometryResult result = Measure(data, size, request);
    step.countTypeSeconds = result.countTypeSeconds;
    // A frame that shows damage of its own is dropped; a kept frame waits on.
    step.reports = std::move(result.reports);
    if (!result.Ready()) return step;
    Judge(std::move(result.geometry), data, size, timestamp, step);
    return step;
}

StreamLines::Step StreamLines::Check(const uint8_t* data, size_t size, long timestamp,
                                     const GeometryRequest& request, bool frameSizeCheck) {
    Step step;
    FrameVerdict verdict = PrecheckFrame(lines, data, size, frameSizeCheck);
    if (verdict.Decodable()) {
        step.decodeThis = true;
        step.accountFor = true;
        return step;
    }
    MeasureRefused(std::move(verdict), data, size, timestamp, request, step);
    return step;
}

StreamLines::Step StreamLines::Account(const uint8_t* data, size_t size, long timestamp,
                                       const GeometryRequest& request, bool headersInPlace,
                                       std::optional<FrameVerdict> accountedInPlace) {
    Step step;
    FrameVerdict verdict = headersInPlace && accountedInPlace ? std::move(*accountedInPlace)
                                                              : AccountForFrame(lines, data, size, headersInPlace);
    if (verdict.Decodable()) {
        // It agrees with the stream's lines: a kept frame that did not is dropped.
        if (kept) step.reports.push_back(KeptFrameDropped(*kept));
        kept.reset();
        step.publishDecoded = true;
        return step;
    }
    MeasureRefused(std::move(verdict), data, size, timestamp, request, step);
    return step;
}

void StreamLines::MeasureRefused(FrameVerdict verdict, const uint8_t* data, size_t size, long timestamp,
                                 const GeometryRequest& request, Step& step) {
    step.reports = std::move(verdict.reports);
    if (!verdict.WorthMeasuring()) return;
    // The frame's own lines may make the stream's image all the same, moved together (a
    // byte lost or gained in front of the first line) or with a larger frame-size word; or
    // make another one, which the next frame may agree with.
    GeometryResult result = Measure(data, size, request);
    step.countTypeSeconds = result.countTypeSeconds;
    // Why its lines were not taken, after why they were looked at: the check alone says
    // only where the stream's lines are not.
    if (!result.Ready()) {
        if (!result.reports.empty()) step.reports.push_back(std::move(result.reports.back()));
        return;
    }
    std::vector<std::string> whyMeasured = std::move(step.reports);
    step.reports = std::move(result.reports);
    Judge(std::move(result.geometry), data, size, timestamp, step, std::move(whyMeasured));
}

void StreamLines::Judge(FrameGeometry found, const uint8_t* data, size_t size, long timestamp, Step& step,
                        std::vector<std::string> whyMeasured) {
    std::string fromStored = Disagreement(lines, found, data, size);
    if (fromStored.empty()) {
        if (kept) step.reports.push_back(KeptFrameDropped(*kept));
        kept.reset();
        lines = AgreedLines(lines, std::move(found), size);
        phase = Phase::kConfirmed;
        step.decodeThis = true;
        return;
    }
    if (kept && Disagreement(kept->geometry, found, data, size).empty()) {
        step.reports.push_back(report::kKeptFrame + std::to_string(kept->timestamp) + report::kKeptFrameLinesTaken);
        lines = AgreedLines(kept->geometry, std::move(found), size);
        step.keptToPublish = std::move(kept);
        kept.reset();
        phase = Phase::kConfirmed;
        step.decodeThis = true;
        return;
    }
    // Not published: why it was measured comes first.
    step.reports.insert(step.reports.begin(), std::make_move_iterator(whyMeasured.begin()),
                        std::make_move_iterator(whyMeasured.end()));
    if (kept) step.reports.push_back(KeptFrameDropped(*kept));
    step.reports.push_back((phase == Phase::kConfirmed ? report::kFrameKeptAgainstAgreed : report::kFrameKept) +
                           fromStored);
    DropADamagedWord(found, size);
    kept = KeptFrame{std::move(found), std::vector<uint8_t>(data, data + size), timestamp, std::move(fromStored)};
}

GeometryResult StreamLines::Measure(const uint8_t* data, size_t size, const GeometryRequest& request) const {
    // The run's types: in AUTO each frame's own count gives its type, which the comparison
    // with the stream's lines then looks at.
    GeometryRequest measured = runRequest;
    measured.printDebug = request.printDebug;
    measured.startOffset = request.startOffset;
    measured.runTasks = request.runTasks;
    measured.taskThreads = request.taskThreads;
    measured.streamChecksums = phase != Phase::kNoLines && lines.ends.checksums;
    return ComputeGeometry(data, size, measured);
}

}  // namespace csi2ipl
