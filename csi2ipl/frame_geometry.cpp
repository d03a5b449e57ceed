#include "csi2ipl/frame_geometry.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <exception>
#include <optional>

#include "csi2ipl/checksums_behind_walk.hpp"
#include "csi2ipl/data_formats.hpp"
#include "csi2ipl/decoder_reports.hpp"

namespace csi2ipl {

namespace {

GeometryResult Refuse(GeometryResult result, GeometryStatus status, std::string report) {
    result.status = status;
    result.geometry = FrameGeometry{};
    result.reports.push_back(std::move(report));
    return result;
}

// Bytes of a frame the lines need: to each line's last pixel byte, and to the last line's
// footer, as much of it as `ends` says the frame held.
uint64_t RequiredSpan(const DataFormat& format, uint32_t width, const PacketList& lines,
                      const LineEnds& ends) {
    uint64_t span = 0;
    for (const PacketItem& line : lines)
        span = std::max(span, uint64_t{line.offset} + kPacketHeaderBytes +
                                  PayloadBytesRead(format, width, line.WordCount()));
    return std::max(span, lines.back().PayloadEnd() + ends.lastFooterBytes);
}

bool EvenlySpaced(const PacketList& lines, uint32_t lineLength) {
    for (size_t i = 1; i < lines.size(); ++i)
        if (lines[i].offset - lines[i - 1].offset != lineLength) return false;
    return true;
}

// Why the lines of a frame (one at least) cannot be its image's, or empty when they can: the
// lines of one image have one word count.
std::string WordCountDamage(const PacketList& lines) {
    const PacketItem& first = lines.front();
    for (const PacketItem& line : lines)
        if (line.WordCount() != first.WordCount())
            return report::kWordCountsDiffer + std::to_string(first.WordCount()) + report::kAtByte +
                   std::to_string(first.offset) + report::kWordCountsAnd + std::to_string(line.WordCount()) +
                   report::kAtByte + std::to_string(line.offset) + report::kSkipFrame;
    return {};
}

// The data type that an identifier other than `primary` of another type has as many long
// packets of as `primary` has, or nothing.
std::optional<uint8_t> TypeAsFrequent(const PacketList& packets, uint8_t primary) {
    const auto count = [&](uint8_t identifier) {
        return std::count_if(packets.begin(), packets.end(),
                             [identifier](const PacketItem& item) { return item.DataIdentifier() == identifier; });
    };
    const auto most = count(primary);
    for (const uint8_t identifier : get_unique_datatypes(packets))
        if (DataTypeOf(identifier) != DataTypeOf(primary) && count(identifier) == most) return DataTypeOf(identifier);
    return std::nullopt;
}

// Whether the lines are of one word count, as one image's lines are (WordCountDamage).
bool OneWordCount(const PacketList& lines) {
    return std::all_of(lines.begin(), lines.end(),
                       [&](const PacketItem& line) { return line.WordCount() == lines.front().WordCount(); });
}

// How far behind the frame's last packet a line header the walk could not take is looked
// for: as far as a line packet more, behind the footer `footerBytes`, and padding reach.
uint64_t TailReach(const LineScan& scan, uint32_t footerBytes) {
    const uint64_t lineBytes = kPacketHeaderBytes + scan.lines.front().WordCount();
    return scan.chain.back().End() + footerBytes + lineBytes + kPaddingReach;
}

// A line header the walk could not take, beside the lines it took, from `from` up to `end`.
std::optional<uint64_t> UnreadLineHeader(const uint8_t* data, size_t size, const LineScan& scan, size_t from,
                                         uint64_t end, uint8_t type) {
    return LineHeaderInGaps(data, size, BesideLines(scan.lines, scan.chain, from, end), type,
                            LineHeaderTails(scan.lines));
}

// Where the walk found packets inside lines (a line cut short), the lines as a walk that
// steps over each packet by its word count alone finds them, where that walk finds at least
// two lines of one word count, each followed by the next packet at one room, the last one
// too where a packet follows it: bytes inside a line that read as a header with a right ECC,
// in each line alike, then cut none of them short. A line that lost bytes lands the step over
// it elsewhere than the others.
std::optional<LineScan> LinesAtOneRoom(const uint8_t* data, size_t size, size_t startOffset, uint8_t type) {
    LineScan plain = CSI2CountType(data, size, startOffset, type, {}, false);
    if (plain.lines.size() < 2 || !OneWordCount(plain.lines)) return std::nullopt;
    const std::vector<size_t>& indexes = plain.lineIndexes;
    std::optional<int64_t> room;
    for (const size_t i : indexes) {
        if (i + 1 == plain.chain.size()) break;  // nothing follows the last line
        const int64_t behind =
            static_cast<int64_t>(plain.chain[i + 1].offset) - static_cast<int64_t>(plain.chain[i].PayloadEnd());
        if (behind < 0 || (room && *room != behind)) return std::nullopt;
        room = behind;
    }
    return plain;
}

// The search for a line header the walk could not take, made up to `end`.
struct UnreadSearch {
    uint64_t end = 0;
    std::optional<uint64_t> found;
};

// The lines of the frame from one walk of its packets, and whether each line's checksum
// holds (ChecksumHolds), where the lines can be one image's: lines of unlike word counts are
// not all checked (the frame is refused for them before their results are read).
struct WalkedLines {
    LineScan scan;
    std::vector<uint8_t> holds;  // a line's
    double walkSeconds = 0;
    // Where the lines are checked on other threads, the walk's thread searches meanwhile for
    // a line header it could not take, as far as the lines' footer reaches without
    // checksums (MeasureLineEnds): the footer the lines have with them is that one wherever
    // they are whole, and the search need not be made again then.
    std::optional<UnreadSearch> searched;
};

WalkedLines WalkLines(const uint8_t* data, size_t size, const GeometryRequest& request, uint8_t type) {
    WalkedLines walked;
    const auto walk = [&](const PacketTaken& lineTaken) {
        const auto start = std::chrono::steady_clock::now();
        walked.scan = CSI2CountType(data, size, request.startOffset, type, lineTaken);
        walked.walkSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    if (!request.runTasks || request.taskThreads <= 1) {
        walk({});
        const PacketList& lines = walked.scan.lines;
        walked.holds.assign(lines.size(), 0);
        if (!OneWordCount(lines)) return walked;
        for (size_t i = 0; i < lines.size(); ++i) walked.holds[i] = ChecksumHolds(data, size, lines[i]) ? 1 : 0;
        return walked;
    }
    // The walk and the checks side by side: the first task to start walks, handing each line
    // over as it takes it, then checks lines with the others. A runner that ran no task
    // leaves the walk to this thread, and no line checked.
    ChecksumsBehindWalk pass(data, size);
    std::atomic<bool> walkTaken{false};
    std::exception_ptr failure;
    const auto walkHandingOver = [&] {
        std::optional<uint32_t> wordCount;
        try {
            walk([&](const PacketItem& line) {
                // Lines of unlike word counts are no image's: their checksums are not wanted.
                if (!wordCount) wordCount = line.WordCount();
                if (line.WordCount() != *wordCount) pass.Abandon();
                pass.Publish(line);
            });
        } catch (...) {
            failure = std::current_exception();
            pass.Abandon();
        }
        pass.Done();
        const LineScan& scan = walked.scan;
        if (failure || scan.lines.empty() || !OneWordCount(scan.lines)) return;
        try {
            const uint32_t footerBytes = MeasureLineEnds(scan.chain, scan.lineIndexes, size).footerBytes;
            const uint64_t end = std::min<uint64_t>(size, TailReach(scan, footerBytes));
            walked.searched = UnreadSearch{end, UnreadLineHeader(data, size, scan, request.startOffset, end, type)};
        } catch (...) {
            walked.searched.reset();  // searched once more on the caller's thread
        }
    };
    request.runTasks(request.taskThreads, [&](int) {
        if (!walkTaken.exchange(true)) walkHandingOver();
        pass.Check();
    });
    if (!walkTaken.exchange(true)) walkHandingOver();
    // What the tasks wrote (the walk's lines among it) is seen from here on.
    walked.holds = pass.Holds();
    if (failure) std::rethrow_exception(failure);
    return walked;
}

}  // namespace

void RunTasksInTurn(int count, const std::function<void(int)>& task) {
    for (int index = 0; index < count; ++index) task(index);
}

GeometryResult ComputeGeometry(const uint8_t* data, size_t size, const GeometryRequest& request) {
    GeometryResult result;
    if (size < kMinimumFrameBytes)
        return Refuse(std::move(result), GeometryStatus::kFrameTooShort,
                      report::kFrameTooShort + std::to_string(size) + report::kBytesSkipFrame);
    FrameGeometry& geometry = result.geometry;
    std::memcpy(geometry.frameHeader.data(), data, kFrameHeaderBytes);
    geometry.frameSizeWord = LoadWord32(data);  // little-endian on this platform

    // The type of the lines: given, or the most frequent long-packet identifier of the
    // whole frame (its header included), which must occur at least twice and more often
    // than any identifier of another type: a tie shows no type, and one damaged line may
    // make it.
    uint8_t decodeType = request.decodeType;
    if (request.targetType == data_type::kAuto) {
        const PacketList packets = find_all_Longpackages(data, size, request.startOffset);
        const uint8_t primary = find_primary_image_form_pnt_list(packets);
        if (filter_by_datatype(packets, primary).size() < 2)
            return Refuse(std::move(result), GeometryStatus::kTooFewLines, report::kAutoFoundTooFewLines);
        if (const std::optional<uint8_t> tied = TypeAsFrequent(packets, primary))
            return Refuse(std::move(result), GeometryStatus::kTypeTied,
                          report::kAutoTie + report::Hex(DataTypeOf(primary)) + report::kAutoTieAnd +
                              report::Hex(*tied) + report::kSkipFrame);
        if (request.printDebug) result.reports.push_back(report::kTargetProbably + std::to_string(primary));
        geometry.searchType = DataTypeOf(primary);
        if (decodeType == data_type::kAuto) decodeType = geometry.searchType;
    } else {
        geometry.searchType = SearchTypeOf(request.targetType);
        if (decodeType == data_type::kAuto) decodeType = request.targetType;
    }

    WalkedLines walked = WalkLines(data, size, request, geometry.searchType);
    LineScan& scan = walked.scan;
    result.countTypeSeconds = walked.walkSeconds;
    if (scan.lines.empty())
        return Refuse(std::move(result), GeometryStatus::kTypeNotFound, report::kTargetTypeNotFound);
    // A stray byte in a line's header loses the line, or gives it another word count: the
    // frame's lines would then make another image (a line fewer, another width), which as
    // the stream's image every later frame would be cut to or refused for. Such a frame
    // gives no geometry; the next one is measured instead.
    if (const std::string damage = WordCountDamage(scan.lines); !damage.empty())
        return Refuse(std::move(result), GeometryStatus::kUnreadableLine, damage);
    // Each line's checksum: where the lines carry them, the footer is two bytes, and a line
    // whose checksum fails is damaged, and so is one with part of a footer (the frame ends
    // inside it). One whose footer lies wholly past the frame's end, as a last line's may, is
    // judged as without (a frame may end at its last pixel): whether it lost that footer's
    // bytes, only the stream's next frame shows (StreamLines keeps a first frame so ended).
    const std::vector<uint8_t>& holds = walked.holds;
    size_t holding = 0;
    std::optional<uint32_t> failing;
    for (size_t i = 0; i < scan.lines.size(); ++i) {
        const PacketItem& line = scan.lines[i];
        if (holds[i])
            ++holding;
        else if (!failing && (FooterInside(size, line) || line.PayloadEnd() < size))
            failing = line.offset;
    }
    const bool checksums = holding > 0 && (request.streamChecksums || 2 * holding >= scan.lines.size());
    // A payload that lost bytes ends inside the next packet, or a byte into its footer.
    LineEnds ends = MeasureLineEnds(scan.chain, scan.lineIndexes, size,
                                    checksums ? std::optional<uint32_t>(kPacketFooterBytes) : std::nullopt);
    ends.checksums = checksums;
    if (ends.cutShort && !checksums) {
        if (std::optional<LineScan> plain = LinesAtOneRoom(data, size, request.startOffset, geometry.searchType)) {
            scan = std::move(*plain);
            ends = MeasureLineEnds(scan.chain, scan.lineIndexes, size);
            walked.searched.reset();  // made over the other walk's lines
        }
    }
    ends.followerSearched = FollowerSearched(ends, scan.lines.back(), data);
    if (ends.cutShort)
        return Refuse(std::move(result), GeometryStatus::kCutShortLine,
                      report::kCutShortLine + std::to_string(*ends.cutShort) + report::kSkipFrame);
    if (checksums && failing)
        return Refuse(std::move(result), GeometryStatus::kDamagedLine,
                      report::kLineChecksumFails + std::to_string(*failing) + report::kSkipFrame);
    // A line header the walk could not take, beside the lines it took, as far behind the
    // frame's last packet as a line packet more and padding reach.
    const uint64_t lineBytes = kPacketHeaderBytes + scan.lines.front().WordCount();
    const uint64_t tailReach = TailReach(scan, ends.footerBytes);
    const uint64_t searchEnd = std::min<uint64_t>(size, tailReach);
    const std::optional<uint64_t> unread =
        walked.searched && walked.searched->end == searchEnd
            ? walked.searched->found
            : UnreadLineHeader(data, size, scan, request.startOffset, searchEnd, geometry.searchType);
    if (unread)
        return Refuse(std::move(result), GeometryStatus::kUnreadableLine,
                      report::kUnreadableLine + std::to_string(*unread) + report::kSkipFrame);
    if (request.printDebug && scan.lines.size() >= 2)
        result.reports.push_back(report::kLineLength + std::to_string(scan.lineLength));

    const DataFormat* format = FindDataFormat(decodeType);
    if (format == nullptr)
        return Refuse(std::move(result), GeometryStatus::kUnsupportedType,
                      report::kUnsupportedType + report::Hex(decodeType) + report::kSkipFrame);
    geometry.decodeType = decodeType;
    geometry.limitTo8 = request.limitTo8;
    geometry.firstWordCount = scan.lines.front().WordCount();
    geometry.width = geometry.firstWordCount / format->groupBytes * format->groupPixels;
    if (geometry.width == 0)
        return Refuse(std::move(result), GeometryStatus::kLineTooShort,
                      report::kLineTooShort + std::to_string(geometry.firstWordCount));
    geometry.height = static_cast<uint32_t>(scan.lines.size());
    geometry.depth = request.limitTo8 ? 8 : format->depth;
    geometry.channels = format->channels;
    geometry.colourCode = format->colourCode;
    geometry.rowBytes = uint64_t{geometry.width} * geometry.channels * (geometry.depth / 8);
    const uint64_t imageBytes = AlignedRowBytes(geometry) * geometry.height;
    if (imageBytes > INT32_MAX)
        return Refuse(std::move(result), GeometryStatus::kTooLarge,
                      report::kGeometryTooLarge + std::to_string(geometry.width) + "x" +
                          std::to_string(geometry.height) + report::kImageBytes + std::to_string(imageBytes) +
                          report::kImageBytesLimit);

    geometry.startOffset = request.startOffset;
    geometry.firstLineOffset = scan.lines.front().offset;
    geometry.lineLength = scan.lineLength;
    geometry.evenlySpaced = EvenlySpaced(scan.lines, scan.lineLength);
    geometry.requiredSpan = RequiredSpan(*format, geometry.width, scan.lines, ends);
    // The chain up to the last line, and how far behind the last line the frame's packets, a
    // line packet more and padding reach.
    const size_t lastLine = scan.lineIndexes.back();
    scan.chain.resize(lastLine + 1);
    const uint64_t lastLineEnd = scan.lines.back().PayloadEnd() + ends.footerBytes;
    uint64_t cursor = request.startOffset;
    for (const PacketItem& packet : scan.chain) {
        if (packet.offset >= cursor + lineBytes) geometry.openings.push_back(static_cast<uint32_t>(cursor));
        cursor = std::max(cursor, packet.End() + (IsShortPacketType(packet.DataType()) ? 0 : ends.footerBytes));
    }
    geometry.chain = std::move(scan.chain);
    geometry.tailReach = std::max(tailReach, lastLineEnd + lineBytes + kPaddingReach);
    geometry.ends = std::move(ends);
    geometry.lines = std::move(scan.lines);
    geometry.unpacker = SelectUnpacker(decodeType, request.limitTo8, request.simd);

    if (request.printDebug) {
        result.reports.push_back(report::kFrameSize + std::to_string(uint64_t{geometry.width} * geometry.height));
        result.reports.push_back(report::kFrameWidth + std::to_string(geometry.width));
        result.reports.push_back(report::kFrameHeight + std::to_string(geometry.height));
    }
    result.status = GeometryStatus::kReady;
    return result;
}

}  // namespace csi2ipl
