#include "csi2ipl/line_ends.hpp"

#include <algorithm>
#include <cstring>

#include "csi2ipl/csi2_packet.hpp"
#include "csi2ipl/header_ecc.hpp"
#include "csi2ipl/packet_chain.hpp"

namespace csi2ipl {

namespace {

// The room most of `rooms` have; of two as common, the larger, so that of a line cut short
// and a whole one, the whole one's footer is the lines'.
int64_t MostCommon(std::vector<int64_t> rooms) {
    std::sort(rooms.begin(), rooms.end());
    int64_t common = 0;
    size_t best = 0;
    for (size_t run = 0; run < rooms.size();) {
        size_t end = run;
        while (end < rooms.size() && rooms[end] == rooms[run]) ++end;
        if (end - run >= best) {
            best = end - run;
            common = rooms[run];
        }
        run = end;
    }
    return common;
}

}  // namespace

LineEnds MeasureLineEnds(const PacketList& chain, const std::vector<size_t>& lineIndexes, size_t size,
                         std::optional<uint32_t> footerBytes) {
    LineEnds ends;
    ends.rooms.reserve(lineIndexes.size());
    for (size_t i = 0; i + 1 < lineIndexes.size(); ++i) {
        const PacketItem& line = chain[lineIndexes[i]];
        ends.rooms.push_back(static_cast<int64_t>(chain[lineIndexes[i] + 1].offset) -
                             static_cast<int64_t>(line.PayloadEnd()));
    }
    // The room most lines have; with one line, the last line's own (below).
    const std::optional<int64_t> commonRoom =
        ends.rooms.empty() ? std::nullopt : std::optional<int64_t>(MostCommon(ends.rooms));
    const size_t last = lineIndexes.back();
    const uint64_t lastEnd = chain[last].PayloadEnd();
    const bool packetFollows = last + 1 < chain.size();
    const int64_t lastRoom =
        static_cast<int64_t>(packetFollows ? chain[last + 1].offset : size) - static_cast<int64_t>(lastEnd);
    ends.roomAfterLastLine = static_cast<uint64_t>(std::max<int64_t>(0, lastRoom));

    ends.lineRoom = commonRoom.value_or(lastRoom);
    ends.footerBytes =
        footerBytes.value_or(static_cast<uint32_t>(std::clamp<int64_t>(ends.lineRoom, 0, kPacketFooterBytes)));
    ends.lastFooterBytes = static_cast<uint32_t>(std::clamp<int64_t>(lastRoom, 0, ends.footerBytes));
    if (packetFollows) {
        ends.packetAfter = chain[last + 1];
    }

    for (size_t i = 0; i < ends.rooms.size(); ++i)
        if (ends.rooms[i] < ends.footerBytes && !ends.cutShort) ends.cutShort = chain[lineIndexes[i]].offset;
    // A frame may end at its last pixel, without the last footer: only a packet that stands
    // inside that footer, or inside the payload, cuts the last line short.
    if (packetFollows && lastRoom < ends.footerBytes && !ends.cutShort) ends.cutShort = chain[last].offset;
    return ends;
}

bool FollowerAsStored(const LineEnds& stored, const LineEnds& found) {
    return stored.packetAfter.offset != 0 && found.packetAfter.offset != 0 &&
           found.roomAfterLastLine == stored.roomAfterLastLine && OfTheKind(found.packetAfter, stored.packetAfter);
}

bool FollowerSearched(const LineEnds& ends, const PacketItem& lastLine, const uint8_t* data) {
    if (ends.packetAfter.offset == 0 || ends.roomAfterLastLine <= ends.footerBytes) return false;
    const uint8_t* from = data + lastLine.PayloadEnd() + ends.footerBytes;
    const uint8_t* to = data + ends.packetAfter.offset;
    return std::any_of(from, to, [](uint8_t byte) { return byte != 0; });
}

std::optional<uint32_t> LineEndingOutOfPlace(const LineEnds& stored, const LineEnds& found,
                                             const PacketList& foundLines) {
    for (size_t i = 0; i < found.rooms.size() && i < stored.rooms.size(); ++i)
        if (found.rooms[i] != stored.rooms[i]) return foundLines[i].offset;
    bool lastInPlace;
    if (found.packetAfter.offset != 0) {
        const uint64_t expected = stored.packetAfter.offset != 0
                                      ? stored.roomAfterLastLine
                                      : static_cast<uint64_t>(std::max<int64_t>(0, stored.lineRoom));
        // Padding before that packet may differ by whole 32-bit words from frame to frame;
        // a byte lost or gained inside the last line moves the packet by one.
        const uint64_t apart = found.roomAfterLastLine > expected ? found.roomAfterLastLine - expected
                                                                  : expected - found.roomAfterLastLine;
        lastInPlace = apart % kPaddingWordBytes == 0;
    } else {
        // Padding or the frame's end follows: only a frame that ends inside the footer the
        // stored frame held shows that its last line lost bytes.
        lastInPlace = found.roomAfterLastLine >= stored.lastFooterBytes;
    }
    if (!lastInPlace) return foundLines.back().offset;
    return std::nullopt;
}

std::optional<uint64_t> StoredFollowerInside(const LineEnds& stored, const LineEnds& found, const PacketItem& lastLine,
                                             const uint8_t* data, size_t size) {
    const PacketItem& follower = stored.packetAfter;
    // The packet after the last line stands where the stored one did, and is of its kind: the
    // line ends in place. One of another kind there may be bytes of the packet behind a line
    // that lost them, which the step over the line landed in front of.
    if (stored.checksums || stored.packetAfter.offset == 0 || FollowerAsStored(stored, found)) return std::nullopt;
    const std::optional<size_t> inside =
        HeaderInside(data, size, uint64_t{lastLine.offset} + kPacketHeaderBytes,
                     std::min<uint64_t>(lastLine.PayloadEnd(), size), [&](size_t at) {
                         const PacketItem packet = PacketItemAt(data, at);
                         return HeaderEccHolds(packet.header) && OfTheKind(packet, follower);
                     });
    if (!inside) return std::nullopt;
    return *inside;
}

std::optional<uint64_t> FollowerNoPacket(const LineEnds& stored, const LineEnds& found, const uint8_t* data,
                                         size_t size) {
    const PacketItem& after = found.packetAfter;
    // With checksums, the last line's own says whether it is whole.
    if (stored.checksums || after.offset == 0) return std::nullopt;
    if (stored.packetAfter.offset != 0 && OfTheKind(after, stored.packetAfter)) {
        // A sender whose headers carry no right ECC sends none in any frame.
        if (HeaderEccHolds(after.header) || !HeaderEccHolds(stored.packetAfter.header)) return std::nullopt;
        return after.offset;
    }
    if (PacketWhole(data, size, after, PacketBehind(data, size, after))) return std::nullopt;
    return after.offset;
}

std::optional<uint32_t> LineEndingOutOfPlace(const LineEnds& stored, const LineEnds& found,
                                             const PacketList& foundLines, const uint8_t* data, size_t size) {
    if (const std::optional<uint32_t> outOfPlace = LineEndingOutOfPlace(stored, found, foundLines)) return outOfPlace;
    if (StoredFollowerInside(stored, found, foundLines.back(), data, size) ||
        FollowerNoPacket(stored, found, data, size))
        return foundLines.back().offset;
    return std::nullopt;
}

}  // namespace csi2ipl
