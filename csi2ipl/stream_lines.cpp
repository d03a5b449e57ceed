#include "csi2ipl/stream_lines.hpp"

#include <algorithm>
#include <climits>
#include <iterator>
#include <utility>

#include "csi2ipl/decoder_reports.hpp"
#include "csi2ipl/frame_check.hpp"
#include "csi2ipl/packets_between_lines.hpp"

namespace csi2ipl {

namespace {

std::string KeptFrameDropped(const KeptFrame& frame) {
    return report::kKeptFrame + std::to_string(frame.timestamp) + report::kKeptFrameDropped +
           frame.disagreement + report::kSkipFrame;
}

std::string LineOutOfPlace(uint32_t offset) {
    return report::kLineOutOfPlace + std::to_string(offset) + report::kLineOutOfPlaceEnd;
}

// A frame-size word larger than the frame's data is damaged: 0 keeps none.
void DropADamagedWord(FrameGeometry& geometry, size_t size) {
    if (geometry.frameSizeWord > size) geometry.frameSizeWord = 0;
}

// Why a kept frame and a frame measured after it are not of one stream's lines: each judged
// against the other (a packet found inside the one's last line, a footer the one lacks, are
// seen only with the other's lines as the stored ones), and a kept frame whose walk had to
// search for the packet after its last line agrees with no frame that found its own in place.
std::string KeptDisagreement(const KeptFrame& kept, const FrameGeometry& found, const uint8_t* data, size_t size) {
    std::string why = Disagreement(kept.geometry, found, data, size);
    if (why.empty()) why = Disagreement(found, kept.geometry, kept.bytes.data(), kept.bytes.size());
    if (why.empty() && kept.geometry.ends.followerSearched && !found.ends.followerSearched)
        why = LineOutOfPlace(kept.geometry.lines.back().offset);
    return why;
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
    if (found.firstWordCount != stored.firstWordCount) return LineOutOfPlace(found.lines.front().offset);
    // Each line's room, what follows the last, and the packets between the lines: the first
    // line any of them shows out of place.
    const std::optional<uint32_t> endsOff =
        LineEndingOutOfPlace(stored.ends, found.ends, found.lines, data, size);
    const std::optional<uint32_t> packetsOff = LineOutOfTheStreamsPackets(stored, found, data, size);
    if (endsOff || packetsOff)
        return LineOutOfPlace(std::min(endsOff.value_or(UINT32_MAX), packetsOff.value_or(UINT32_MAX)));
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
    first.reset();
    kept.reset();
}

std::vector<const KeptFrame*> StreamLines::Waiting() const {
    std::vector<const KeptFrame*> waiting;
    if (first) waiting.push_back(&*first);
    if (kept) waiting.push_back(&*kept);
    return waiting;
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
    // A frame that shows damage of its own is dropped.
    step.reports = std::move(result.reports);
    if (!result.Ready()) return step;
    FrameGeometry found = std::move(result.geometry);
    DropADamagedWord(found, size);
    // Nothing before it judges it: it waits, unpublished, for a frame that agrees with it.
    lines = found;
    first = KeptFrame{std::move(found), std::vector<uint8_t>(data, data + size), timestamp, {}};
    phase = Phase::kLearning;
    return step;
}

StreamLines::Step StreamLines::Learn(const uint8_t* data, size_t size, long timestamp,
                                     const GeometryRequest& request) {
    Step step;
    GeometryResult result = Measure(data, size, request);
    step.countTypeSeconds = result.countTypeSeconds;
    // A frame that shows damage of its own is dropped; the kept frames wait on.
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
    // The run's first frame and this one judge each other (KeptDisagreement); agreed lines
    // judge this one alone.
    std::string fromStored = first ? KeptDisagreement(*first, found, data, size) : Disagreement(lines, found, data, size);
    if (fromStored.empty()) {
        if (kept) step.reports.push_back(KeptFrameDropped(*kept));
        kept.reset();
        lines = AgreedLines(lines, std::move(found), size);
        // The first frame comes out late, under its own timestamp, before this one.
        if (first) step.keptToPublish = std::move(first);
        first.reset();
        phase = Phase::kConfirmed;
        step.decodeThis = true;
        return;
    }
    if (kept && KeptDisagreement(*kept, found, data, size).empty()) {
        if (first) {
            first->disagreement = fromStored;
            step.reports.push_back(KeptFrameDropped(*first));
        }
        first.reset();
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
