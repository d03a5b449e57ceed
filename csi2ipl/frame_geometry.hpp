#pragma once
// The geometry pass: from one frame's chain of packets (one walk over all of them), which
// packets are the image lines, how each is unpacked, and the size and format of the image.
// The stream's lines come from the passes of its first frames (StreamLines); later frames
// are decoded at them once CheckFrame has accounted for every packet of theirs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "csi2ipl/csi2_packet.hpp"
#include "csi2ipl/line_ends.hpp"
#include "csi2ipl/line_unpackers.hpp"
#include "csi2ipl/packet_chain.hpp"
#include "csi2ipl/packet_scanner.hpp"
#include "csi2ipl/simd_level.hpp"

namespace csi2ipl {

struct FrameGeometry {
    uint8_t searchType = 0;  // data type of the line packets (0x1E for the swapped YUV422 rule)
    uint8_t decodeType = 0;  // the unpacking rule: a data type, or 0xFE
    bool limitTo8 = false;
    uint32_t width = 0;      // pixels
    uint32_t height = 0;     // lines found
    uint32_t depth = 0;      // bits per channel of the image: 8 or 16
    uint32_t channels = 0;
    const char* colourCode = "";  // for the image model: "GRAY", "YUV" or "BGR"
    size_t startOffset = 0;       // where the search for lines began
    uint32_t firstWordCount = 0;  // of the first line, which the width comes from
    uint32_t firstLineOffset = 0;
    uint32_t lineLength = 0;    // from the first line's start to the second's; 0 with one line
    bool evenlySpaced = false;  // line i starts at firstLineOffset + i x lineLength
    // How each line packet ends, in the frame the lines were found in, and whether the lines
    // carry their checksums (ends.checksums).
    LineEnds ends;
    // What a frame is checked against, from the frame the lines were found in: its packets
    // from the start offset up to the last line, that line included; where a gap of that
    // chain that a line packet fits in opens (behind a packet and its footer: where the walk
    // would step to a packet the chain lacks); and how far behind the last line its
    // packets, a line packet more and padding reach.
    PacketList chain;
    std::vector<uint32_t> openings;
    uint64_t tailReach = 0;
    uint64_t rowBytes = 0;      // width x channels x depth / 8: one row without padding
    // Bytes of a frame, from its start, that decoding and the checks need: to the last
    // line's footer (as much of it as the frame the lines were found in held).
    uint64_t requiredSpan = 0;
    uint32_t frameSizeWord = 0;  // the first word of the geometry frame
    std::array<uint8_t, kFrameHeaderBytes> frameHeader{};
    PacketList lines;
    LineUnpacker unpacker = nullptr;
};

// Runs task(0) to task(count - 1) and returns once all have run, on as many threads as it
// has (in any order, side by side).
using TaskRunner = std::function<void(int count, const std::function<void(int)>& task)>;
// Runs the tasks one after another on the calling thread.
void RunTasksInTurn(int count, const std::function<void(int)>& task);

struct GeometryRequest {
    uint8_t targetType = 0;  // the "CSI2_Dataformat" type code: 0 detects (AUTO)
    uint8_t decodeType = 0;  // a type code to decode with instead, 0 for the target's own
    bool limitTo8 = false;
    bool printDebug = false;  // adds the line length, detected type and size reports
    SimdLevel simd = DetectSimdLevel();
    size_t startOffset = kFrameHeaderBytes;  // where the search for lines begins (the frame header's length)
    // Whether the stream's lines carry checksums (learnt from the frames that agreed on them):
    // then one line of the frame whose checksum holds shows that its lines carry them too.
    bool streamChecksums = false;
    // What walks the frame's packets and checks every line's checksum side by side:
    // `taskThreads` tasks, the first to start walking the packets and handing each line over
    // as it takes it, every task checking lines handed over (ChecksumsBehindWalk). The
    // component runs them on the pipelines' threads. With one thread, or no runner, the
    // lines are checked on the calling thread once the walk is done.
    TaskRunner runTasks = RunTasksInTurn;
    int taskThreads = 1;
};

enum class GeometryStatus {
    kReady,
    kFrameTooShort,    // fewer than 64 + 8 bytes
    kTypeNotFound,     // no line of the type from the start offset on
    kTooFewLines,      // AUTO: fewer than 2 packets of the most frequent identifier
    kTypeTied,         // AUTO: as many packets of another data type as of the most frequent
    kUnsupportedType,  // the decode type is outside the format table
    kLineTooShort,     // the first line holds no whole pixel group
    kTooLarge,         // the image would need more than INT32_MAX bytes
    kUnreadableLine,   // a line packet the walk could not take, or lines of unlike word counts
    kCutShortLine,     // a line packet followed by less than the other lines' footer, or with a packet inside
    kDamagedLine,      // a line packet whose checksum fails, where the frame's lines carry checksums
};

struct GeometryResult {
    GeometryStatus status = GeometryStatus::kFrameTooShort;
    FrameGeometry geometry;  // complete only when status is kReady
    // Level-0 reports in order; on a refusal the last one says why.
    std::vector<std::string> reports;
    // Seconds spent counting the lines (CSI2CountType), which the benchmark report shows
    // apart from the rest of the pass; 0 when the pass ended before counting.
    double countTypeSeconds = 0;

    bool Ready() const { return status == GeometryStatus::kReady; }
};

// Bytes of one image row as the image model lays it out (rows aligned to 8 bytes).
inline constexpr uint64_t kRowAlignment = 8;
inline uint64_t AlignedRowBytes(const FrameGeometry& geometry) {
    return (geometry.rowBytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

// A frame gives no geometry when its chain shows that a line packet of it is damaged: one
// the walk could not take (kUnreadableLine: a line header in bytes no packet covers), lines
// of unlike word counts, a line with a packet inside its last payload bytes or footer
// (kCutShortLine: it lost bytes; but where the lines carry no checksums and a walk that steps
// over each packet by its word count finds two lines or more, each followed by the next
// packet at one room, bytes at the lines' ends that read as a header are their own), or,
// where the lines carry checksums, a line whose checksum
// fails (kDamagedLine). The lines carry checksums where the footers of at least half of them
// hold their payload's CRC-16 (of one, with `streamChecksums`): a footer of zeros, of another
// sum, or none, holds by chance in one line of 65,536. Every line's checksum is read. In
// AUTO, the type is that of the identifier with the most long packets behind the frame
// header (its bytes are no packets); a frame in which an identifier of another type has as
// many gives none (kTypeTied).
GeometryResult ComputeGeometry(const uint8_t* data, size_t size, const GeometryRequest& request);

}  // namespace csi2ipl
