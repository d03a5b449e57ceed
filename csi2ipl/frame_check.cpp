#include "csi2ipl/frame_check.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "csi2ipl/csi2_packet.hpp"
#include "csi2ipl/decoder_reports.hpp"
#include "csi2ipl/packet_chain.hpp"
#include "csi2ipl/payload_checksum.hpp"

namespace csi2ipl {

namespace {

// The header bytes a packet of the chain must show at its offset, as a mask over its 8
// bytes read as one little-endian word: the preamble and the data type, and a long packet's
// word count. Neither the virtual channel nor the ECC, nor a short packet's data.
constexpr uint64_t kShortPacketBytesCompared = 0x0000'003F'FFFF'FFFFull;
constexpr uint64_t kLongPacketBytesCompared = 0x00FF'FF3F'FFFF'FFFFull;

uint64_t LoadWord64(const uint8_t* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// The compared bits in which the frame's header at the packet's offset differs from it.
uint64_t HeaderDifference(const PacketItem& packet, const uint8_t* data) {
    const uint64_t mask = IsShortPacketType(packet.DataType()) ? kShortPacketBytesCompared : kLongPacketBytesCompared;
    return (LoadWord64(data + packet.offset) ^ LoadWord64(packet.header)) & mask;
}

// Headers a slice reads: fewer would cost a task more than it saves.
constexpr size_t kHeadersPerSlice = 256;
constexpr size_t kMostSlices = 16;

FrameVerdict Refused(FrameStatus status, std::string report) {
    FrameVerdict verdict;
    verdict.status = status;
    verdict.reports.push_back(std::move(report));
    return verdict;
}

// What stands at the first packet of the chain that is not in place.
FrameVerdict PacketNotInPlace(const FrameGeometry& geometry, const uint8_t* data) {
    size_t line = 0;
    for (const PacketItem& packet : geometry.chain) {
        const bool isLine = packet.DataType() == geometry.searchType;
        if (HeaderDifference(packet, data) == 0) {
            line += isLine;
            continue;
        }
        const uint8_t* header = data + packet.offset;
        const uint32_t preamble = LoadWord32(header);
        const PacketItem found = PacketItemAt(data, packet.offset);
        if (!isLine) {
            if (preamble == kPreamble && found.DataType() == geometry.searchType)
                return Refused(FrameStatus::kUncountedLine, report::kUncountedLine + std::to_string(packet.offset));
            return Refused(FrameStatus::kPacketNotTheStreams,
                           report::kPacketNotTheStreams + std::to_string(packet.offset) + report::kPacketNotTheStreamsEnd);
        }
        if (preamble != kPreamble) {
            FrameVerdict verdict = Refused(FrameStatus::kLineWithoutPreamble, report::kPointerToLineStart +
                                                                                  std::to_string(preamble) +
                                                                                  report::kHeaderValue +
                                                                                  std::to_string(kPreamble));
            verdict.reports.push_back(report::kLineWithoutHeader);
            return verdict;
        }
        if (found.DataType() != geometry.searchType)
            return Refused(FrameStatus::kLineOfOtherType, report::kLineNumber + std::to_string(line) +
                                                              report::kLineOfDataType + report::Hex(found.DataType()) +
                                                              report::kLineNotOfType + report::Hex(geometry.searchType));
        return Refused(FrameStatus::kLineOfOtherWordCount,
                       report::kLineNumber + std::to_string(line) + report::kLineOfWordCount +
                           std::to_string(found.WordCount()) + report::kLineNotOfWordCount +
                           std::to_string(packet.WordCount()));
    }
    return {};
}

// The frame's packets behind its last line, which stands in place: walked as far as the
// stream's frame had packets, a line packet more and padding reach, never to the end of a
// large capture buffer. Where the lines carry checksums, the last line's own decides
// whether it is whole, and nothing inside it is looked at; else the walk looks for a
// packet inside its last bytes, and for the stream's follower inside it, each taken only
// with a right ECC.
FrameVerdict WhatFollowsTheLastLine(const FrameGeometry& geometry, const uint8_t* data, size_t size) {
    const size_t bound = static_cast<size_t>(std::min<uint64_t>(size, geometry.tailReach));
    const PacketItem& lastLine = geometry.lines.back();
    const bool checksums = geometry.ends.checksums;
    if (checksums && FooterInside(bound, lastLine) && !ChecksumHolds(data, bound, lastLine))
        return Refused(FrameStatus::kLineChecksumFails, report::kLineChecksumFails + std::to_string(lastLine.offset));
    PacketList tail = WalkPacketChain(data, bound, lastLine.offset, !checksums);
    // The walk starts at the last line, which the headers found in place.
    if (tail.empty() || tail.front().offset != lastLine.offset) return PacketNotInPlace(geometry, data);
    LineEnds found = MeasureLineEnds(tail, {0}, bound, geometry.ends.footerBytes);
    if (found.cutShort && !checksums) {
        // A header found inside the last line, its ECC right, shows that the line lost bytes
        // only where the packets behind do not stand where the stream's did: stepped over by
        // its word count, a whole line has the stream's follower at its room (or none, as the
        // stream's frame had none), and bytes inside it that read as a header are its own.
        PacketList plain = WalkPacketChain(data, bound, lastLine.offset, false);
        LineEnds plainEnds = MeasureLineEnds(plain, {0}, bound, geometry.ends.footerBytes);
        const bool noneFollows = geometry.ends.packetAfter.offset == 0 && plainEnds.packetAfter.offset == 0;
        if (!plainEnds.cutShort && (noneFollows || FollowerAsStored(geometry.ends, plainEnds))) {
            tail = std::move(plain);
            found = std::move(plainEnds);
        }
    }
    // A packet inside the last line's footer, or inside its payload: it lost bytes.
    if (found.cutShort)
        return Refused(FrameStatus::kPacketAfterLinesOff, report::kPacketAfterLinesOff + std::to_string(tail[1].offset));
    for (size_t i = 1; i < tail.size(); ++i)
        if (tail[i].DataType() == geometry.searchType)
            return Refused(FrameStatus::kLineAfterLastLine, report::kLineAfterLastLine + std::to_string(tail[i].offset));
    // Where the step over the last line and its footer lands, a line header the walk did not
    // take (its payload cut by the frame's end): a line the stream's lines do not count.
    const uint64_t behind = lastLine.PayloadEnd() + geometry.ends.footerBytes;
    if ((tail.size() < 2 || tail[1].offset != behind) && PacketOfTypeAt(data, bound, behind, geometry.searchType))
        return Refused(FrameStatus::kUncountedLine, report::kUncountedLine + std::to_string(behind));
    if (LineEndingOutOfPlace(geometry.ends, found, {lastLine}))
        return Refused(FrameStatus::kPacketAfterLinesOff,
                       report::kPacketAfterLinesOff +
                           std::to_string(found.packetAfter.offset != 0 ? found.packetAfter.offset : lastLine.PayloadEnd()));
    if (const std::optional<uint64_t> inside = StoredFollowerInside(geometry.ends, found, lastLine, data, bound))
        return Refused(FrameStatus::kPacketAfterLinesOff, report::kPacketAfterLinesOff + std::to_string(*inside));
    // Bytes the last line gained that read as a header in place are no packet. What stands
    // behind one that is not the stream's follower is looked at to the frame's end, as far as
    // the next packet: the walk above stopped where the stream's frame had its packets.
    if (const std::optional<uint64_t> gained = FollowerNoPacket(geometry.ends, found, data, size))
        return Refused(FrameStatus::kPacketAfterLinesOff,
                       report::kPacketAfterLinesOff + std::to_string(*gained));
    return {};
}

}  // namespace

FrameVerdict PrecheckFrame(const FrameGeometry& geometry, const uint8_t* data, size_t size, bool frameSizeCheck) {
    if (size < kMinimumFrameBytes)
        return Refused(FrameStatus::kFrameTooShort, report::kFrameTooShort + std::to_string(size) + report::kBytesSkipFrame);
    const uint32_t frameSizeWord = LoadWord32(data);
    if (frameSizeCheck && frameSizeWord > geometry.frameSizeWord)
        return Refused(FrameStatus::kFrameSizeMismatch, report::kFrameSizeMismatch + std::to_string(frameSizeWord) +
                                                            report::kFrameSizeMismatchGot +
                                                            std::to_string(geometry.frameSizeWord));
    // The frame-size word may be off or the check switched off: the data size alone
    // decides whether the lines can be read, and every header up to the last line lies
    // within them.
    if (size < geometry.requiredSpan || geometry.lines.empty())
        return Refused(FrameStatus::kShorterThanLines, report::kFrameShorterThanLines + std::to_string(size) +
                                                           report::kLinesNeed + std::to_string(geometry.requiredSpan));
    return {};
}

int ChainSlices(const FrameGeometry& geometry) {
    return static_cast<int>(std::clamp<size_t>(geometry.chain.size() / kHeadersPerSlice, 1, kMostSlices));
}

bool ChainSliceInPlace(const FrameGeometry& geometry, int slice, const uint8_t* data) {
    const size_t headers = geometry.chain.size();
    const size_t slices = static_cast<size_t>(ChainSlices(geometry));
    const size_t from = headers * static_cast<size_t>(slice) / slices;
    const size_t to = headers * static_cast<size_t>(slice + 1) / slices;
    // Independent loads, none waiting for another.
    uint64_t differs = 0;
    for (size_t i = from; i < to; ++i) differs |= HeaderDifference(geometry.chain[i], data);
    return differs == 0;
}

FrameVerdict AccountForFrame(const FrameGeometry& geometry, const uint8_t* data, size_t size, bool headersInPlace) {
    if (!headersInPlace) return PacketNotInPlace(geometry, data);
    // Where the stream's frame had room for a line and no packet, the step over the packet
    // before lands on a line of the type: one its lines do not count.
    for (const uint32_t opening : geometry.openings)
        if (PacketOfTypeAt(data, size, opening, geometry.searchType))
            return Refused(FrameStatus::kUncountedLine, report::kUncountedLine + std::to_string(opening));
    return WhatFollowsTheLastLine(geometry, data, size);
}

FrameVerdict CheckFrame(const FrameGeometry& geometry, const uint8_t* data, size_t size, bool frameSizeCheck) {
    if (FrameVerdict verdict = PrecheckFrame(geometry, data, size, frameSizeCheck); !verdict.Decodable())
        return verdict;
    bool inPlace = true;
    for (int slice = 0; slice < ChainSlices(geometry) && inPlace; ++slice)
        inPlace = ChainSliceInPlace(geometry, slice, data);
    return AccountForFrame(geometry, data, size, inPlace);
}

}  // namespace csi2ipl
