#include "csi2ipl/packet_chain.hpp"

#include <algorithm>
#include <climits>
#include <cstring>

#include "csi2ipl/csi2_packet.hpp"
#include "csi2ipl/header_ecc.hpp"
#include "csi2ipl/payload_checksum.hpp"

namespace csi2ipl {

namespace {

// Offsets in a chain are 32-bit: a frame is walked over its first 4 GiB at most.
size_t WalkBound(size_t size) { return std::min<size_t>(size, UINT32_MAX); }

// Whether the walk takes the header at `at` (a preamble, the header inside the data) for a
// packet: a short one, or a long one of a type packets have whose payload lies inside the data.
bool TakenForAPacket(const PacketItem& item, size_t size) {
    if (IsShortPacketType(item.DataType())) return true;
    return !IsReservedType(item.DataType()) && item.PayloadEnd() <= size;
}

// Whether the bytes at `identifier` are the header of a line with its preamble damaged: a
// counted line's identifier, word count and ECC (`tails`) after three B8 or more among the
// five bytes before (from `from` on). A stray byte in the preamble or in front of the
// identifier leaves four, a byte in place of a preamble byte three. The ECC keeps the line
// markers out: one whose line number is the type's code reads B8 B8 B8 B8 03 2B, and with
// some widths the word count's two bytes follow, but then the next packet's B8.
bool DamagedLineHeaderAt(const uint8_t* data, uint64_t from, uint64_t identifier,
                         const std::vector<uint32_t>& tails) {
    const uint8_t* before = data + std::max<uint64_t>(from, identifier - std::min<uint64_t>(identifier, 5));
    if (std::count(before, data + identifier, kPreambleByte) < 3) return false;
    return std::binary_search(tails.begin(), tails.end(), LoadWord32(data + identifier));
}

// The start of the first line header of `dataType` in [from, to), whole or damaged as
// LineHeaderInGaps describes, or `to`. Every such header has a B8 in the five bytes before
// its identifier: the search goes from B8 to B8.
uint64_t LineHeaderIn(const uint8_t* data, size_t size, uint64_t from, uint64_t to, uint8_t dataType,
                      const std::vector<uint32_t>& tails) {
    for (uint64_t at = from; at < to;) {
        const void* found = std::memchr(data + at, kPreambleByte, to - at);
        if (found == nullptr) return to;
        const uint64_t b8 = static_cast<uint64_t>(static_cast<const uint8_t*>(found) - data);
        for (uint64_t identifier = b8 + 1; identifier <= b8 + 5 && identifier < to; ++identifier) {
            if (DataTypeOf(data[identifier]) != dataType) continue;
            const uint64_t header = identifier - std::min<uint64_t>(identifier - from, kPreambleBytes);
            // A whole header of the type: the walk passed it, its payload running past the data.
            if (identifier - header == kPreambleBytes && LoadWord32(data + header) == kPreamble) return header;
            // Whole but for its preamble: it begins five bytes before its identifier when a
            // byte was added (a B8 stands there), else four.
            if (identifier + kPacketHeaderBytes - kPreambleBytes <= size &&
                DamagedLineHeaderAt(data, from, identifier, tails)) {
                const bool byteAdded = identifier - kPreambleBytes > from && data[identifier - 5] == kPreambleByte;
                return byteAdded ? identifier - 5 : header;
            }
        }
        at = b8 + 1;
    }
    return to;
}

// How many bytes may stand between a packet's end and the next packet where the chain holds:
// a long packet's footer.
uint64_t FooterReach(const PacketItem& packet) {
    return IsShortPacketType(packet.DataType()) ? 0 : kPacketFooterBytes;
}

// Whether `next` (a packet, not the frame's end) stands right behind `packet`, past its
// footer at most: where the chain holds.
bool StandsRightBehind(const PacketItem& packet, size_t next, size_t size) {
    return next < size && next >= packet.End() && next <= packet.End() + FooterReach(packet);
}

// The packet the walk takes at `at` or after it: a header it takes for a packet and, where
// it was found by a search (`searched`: the chain broke in front of it), whose ECC holds;
// `size` where there is none.
size_t PacketTakenFrom(const uint8_t* data, size_t size, size_t at, bool searched) {
    while (at < size) {
        const PacketItem item = PacketItemAt(data, at);
        if (TakenForAPacket(item, size) && (!searched || HeaderEccHolds(item.header))) return at;
        at = FindPacketAfter(data, size, at + 1);
        searched = true;
    }
    return size;
}

// The packet the walk takes behind `packet`.
size_t PacketTakenBehind(const uint8_t* data, size_t size, const PacketItem& packet) {
    const size_t behind = PacketBehind(data, size, packet);
    return PacketTakenFrom(data, size, behind, !StandsRightBehind(packet, behind, size));
}

// Whether the walk from the header at `at` meets `next`: each header on the way taken for
// a packet, until one stands at `next`, not past it.
bool WalkReaches(const uint8_t* data, size_t size, size_t at, size_t next) {
    while (at < next) {
        const PacketItem item = PacketItemAt(data, at);
        if (!TakenForAPacket(item, size)) return false;
        at = PacketTakenBehind(data, size, item);
    }
    return at == next;
}

// Whether a packet starts right behind `packet`, past its footer at most.
bool PacketRightBehind(const uint8_t* data, size_t size, const PacketItem& packet) {
    for (uint64_t at = packet.End(); at <= packet.End() + FooterReach(packet); ++at)
        if (PreambleAt(data, size, static_cast<size_t>(at))) return true;
    return false;
}

}  // namespace

bool ChecksumHolds(const uint8_t* data, size_t size, const PacketItem& packet) {
    if (!FooterInside(size, packet)) return false;
    const uint8_t* payload = data + packet.offset + kPacketHeaderBytes;
    return PayloadChecksum(payload, packet.WordCount()) == StoredChecksum(payload + packet.WordCount());
}

size_t PacketBehind(const uint8_t* data, size_t size, const PacketItem& packet) {
    size = WalkBound(size);
    const uint64_t end = packet.End();
    return end >= size ? size : FindPacketAfter(data, size, static_cast<size_t>(end));
}

std::optional<size_t> PacketInside(const uint8_t* data, size_t size, const PacketItem& packet, size_t next,
                                   size_t reach) {
    size = WalkBound(size);
    const uint64_t end = packet.End();
    // The chain holds where the next packet stands behind the payload and a footer at most:
    // nothing inside is looked at. (The frame's end is no packet: a packet may end it.) A
    // packet whose header's ECC fails stands where the chain put it (a search takes none),
    // and is looked inside as any other: its word count may be whole, and a line that lost
    // bytes is shown so whatever its header's last byte holds.
    if (StandsRightBehind(packet, next, size)) return std::nullopt;
    const uint64_t payloadStart = IsShortPacketType(packet.DataType()) ? uint64_t{packet.offset} + kPreambleBytes + 1
                                                                       : uint64_t{packet.offset} + kPacketHeaderBytes;
    const uint64_t from = std::max(payloadStart, end - std::min<uint64_t>(end, reach));
    const std::optional<size_t> inside = HeaderInside(data, size, from, end, [&](size_t at) {
        if (!HeaderEccHolds(data + at) || !WalkReaches(data, size, at, next)) return false;
        // The packet behind one that lost bytes reaches past where that one's payload was to
        // end, or a packet stands right behind it: bytes inside that end before it, with
        // other bytes behind, are its own.
        const PacketItem found = PacketItemAt(data, at);
        return found.End() > end || PacketRightBehind(data, size, found);
    });
    // Its checksum, summed once a header is found inside, says whether the payload is whole.
    if (inside && !IsShortPacketType(packet.DataType()) && ChecksumHolds(data, size, packet))
        return std::nullopt;
    return inside;
}

bool PacketWhole(const uint8_t* data, size_t size, const PacketItem& packet, size_t next) {
    if (!HeaderEccHolds(packet.header) || next < packet.End()) return false;
    const uint64_t padding = packet.End() + FooterReach(packet);
    const uint8_t* from = data + std::min<uint64_t>(padding, next);
    return std::all_of(from, data + std::min(next, size), [](uint8_t byte) { return byte == 0; });
}

std::optional<size_t> SwallowedPacketInside(const uint8_t* data, size_t size, const PacketItem& line,
                                            const PacketItem& model, size_t next) {
    size = WalkBound(size);
    return HeaderInside(data, size, uint64_t{line.offset} + kPacketHeaderBytes,
                        std::min<uint64_t>(line.PayloadEnd(), size), [&](size_t at) {
                            const PacketItem inside = PacketItemAt(data, at);
                            return OfTheKind(inside, model) && HeaderEccHolds(inside.header) &&
                                   WalkReaches(data, size, at, next);
                        });
}

PacketList WalkPacketChain(const uint8_t* data, size_t size, size_t from, bool searchInside,
                           const PacketTaken& taken) {
    size = WalkBound(size);
    PacketList chain;
    // Bytes found by a search (the walk began elsewhere, or the chain broke in front of them)
    // are taken for a header only with a right ECC.
    const size_t first = FindPacketAfter(data, size, from);
    for (size_t at = PacketTakenFrom(data, size, first, first != from); at < size;) {
        const PacketItem item = PacketItemAt(data, at);
        chain.push_back(item);
        if (taken) taken(item);
        const size_t next = PacketTakenBehind(data, size, item);
        at = searchInside ? PacketInside(data, size, item, next, kInsideReach).value_or(next) : next;
    }
    return chain;
}

LineScan CSI2CountType(const uint8_t* data, size_t size, size_t startOffset, uint8_t dataType,
                       const PacketTaken& lineTaken, bool searchInside) {
    LineScan scan;
    PacketTaken taken;
    if (lineTaken && !IsShortPacketType(dataType))
        taken = [&](const PacketItem& packet) {
            if (packet.DataType() == dataType) lineTaken(packet);
        };
    scan.chain = WalkPacketChain(data, size, startOffset, searchInside, taken);
    if (IsShortPacketType(dataType)) return scan;
    for (size_t i = 0; i < scan.chain.size(); ++i)
        if (scan.chain[i].DataType() == dataType) scan.lineIndexes.push_back(i);
    for (const size_t i : scan.lineIndexes) scan.lines.push_back(scan.chain[i]);
    if (scan.lines.size() >= 2) scan.lineLength = scan.lines[1].offset - scan.lines[0].offset;
    return scan;
}

std::vector<Gap> BesideLines(const PacketList& lines, const PacketList& chain, uint64_t from, uint64_t end) {
    // What covers bytes, in order of offset: the lines, and the packets with a whole header.
    std::vector<Gap> covered;
    for (const PacketItem& line : lines) {
        const bool whole = lines.size() > 1 || HeaderEccHolds(line.header);
        covered.push_back({line.offset, whole ? line.PayloadEnd() : uint64_t{line.offset} + kPacketHeaderBytes});
    }
    for (const PacketItem& packet : chain)
        if (!IsShortPacketType(packet.DataType()) && HeaderEccHolds(packet.header))
            covered.push_back({uint64_t{packet.offset} + kPacketHeaderBytes, packet.PayloadEnd()});
    std::sort(covered.begin(), covered.end(), [](const Gap& a, const Gap& b) { return a.from < b.from; });
    std::vector<Gap> gaps;
    uint64_t cursor = from;
    for (const Gap& cover : covered) {
        if (cover.from > cursor) gaps.push_back({cursor, std::min(cover.from, end)});
        cursor = std::max(cursor, cover.to);
        if (cursor >= end) break;
    }
    if (end > cursor) gaps.push_back({cursor, end});
    gaps.erase(std::remove_if(gaps.begin(), gaps.end(), [](const Gap& gap) { return gap.from >= gap.to; }),
               gaps.end());
    return gaps;
}

std::vector<uint32_t> LineHeaderTails(const PacketList& lines) {
    std::vector<uint32_t> tails;
    for (const PacketItem& line : lines) tails.push_back(LoadWord32(line.header + kPreambleBytes));
    std::sort(tails.begin(), tails.end());
    tails.erase(std::unique(tails.begin(), tails.end()), tails.end());
    return tails;
}

std::optional<uint64_t> LineHeaderInGaps(const uint8_t* data, size_t size, const std::vector<Gap>& gaps,
                                         uint8_t dataType, const std::vector<uint32_t>& tails) {
    size = WalkBound(size);
    for (const Gap& gap : gaps) {
        const uint64_t to = std::min<uint64_t>(gap.to, size);
        if (gap.from >= to) continue;
        const uint64_t found = LineHeaderIn(data, size, gap.from, to, dataType, tails);
        if (found != to) return found;
    }
    return std::nullopt;
}

}  // namespace csi2ipl
