#pragma once
// The packets of a frame as one walk finds them, each behind the one before: a long packet
// is stepped over whole (its header and word count payload bytes; the next packet is looked
// for from its payload's end on, past its footer and any bytes between packets), a short
// one by its 8 bytes. A header no packet has (a reserved data type, which a stray B8 in
// front of a preamble reads as, or a payload that runs past the data) is passed by a byte.
// Every packet of the frame is thus taken once, and whatever the walk passes is bytes
// between packets: footers, padding, or the remains of a damaged packet.
//
// A packet that lost bytes ends before its header says: the packet behind it then starts
// inside its last payload bytes, which the step over it passes. Where the chain breaks so
// (the next packet the walk finds does not stand right behind the payload and a footer),
// the walk looks there (the last kInsideReach bytes of the payload) for a header whose ECC
// holds and from which the walk reaches the packet it reached anyway; it goes on from
// there. It never looks inside a packet whose checksum holds (its payload is whole,
// whatever its bytes look like), nor where the chain holds. Wherever the chain breaks, the
// walk takes bytes for a header only with a right ECC, inside a payload or behind it:
// pixels are not headers. A header with a wrong ECC is taken only where the chain puts it,
// and a line's there keeps every other check. A packet taken there
// reaches past where the payload was to end, as the packet behind one that lost bytes
// does, or has another packet right behind it. The room after a line is then negative: it
// lost bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "csi2ipl/packet_scanner.hpp"

namespace csi2ipl {

// How many of a payload's last bytes are looked at for a packet that starts inside them.
inline constexpr size_t kInsideReach = 32;

// Told of each packet as the walk takes it, in order: a packet taken stays in the chain.
using PacketTaken = std::function<void(const PacketItem&)>;

// Every packet of the frame from `from` on, in order; without `searchInside`, each packet is
// stepped over by its word count alone (where a checksum is to judge the packets).
PacketList WalkPacketChain(const uint8_t* data, size_t size, size_t from, bool searchInside = true,
                           const PacketTaken& taken = {});

// Whether the two bytes behind the payload of `packet` (a long packet) lie inside the data
// and hold the CRC-16 of that payload (payload_checksum.hpp).
bool ChecksumHolds(const uint8_t* data, size_t size, const PacketItem& packet);
// Whether those two bytes lie inside the data.
inline bool FooterInside(size_t size, const PacketItem& packet) {
    return packet.PayloadEnd() + kPacketFooterBytes <= size;
}

// Where the walk looks for the packet behind `packet` (taken by it) from: the first packet
// at or behind its payload's end (a short packet's 8 bytes), or `size`.
size_t PacketBehind(const uint8_t* data, size_t size, const PacketItem& packet);

// The first packet that starts inside `packet` (taken by the walk), after its header and
// within the last `reach` bytes of its payload, whose header's ECC holds and from which the
// walk reaches `next`, the packet it reached from `packet`, and whose bytes end past the
// payload's end or right in front of another packet: where it starts, or nothing (always
// where `next` stands right behind the payload and a footer, and where its checksum holds).
std::optional<size_t> PacketInside(const uint8_t* data, size_t size, const PacketItem& packet, size_t next,
                                   size_t reach);

// Whether `packet`, taken by the walk where the chain put it, is a whole packet, `next` being
// where the walk takes the packet behind it (`size`: none follows): its header's ECC holds,
// and `next` stands behind its bytes, past its footer (a long packet's) and zero bytes of
// padding at most. Bytes a line gained that read as a header where the chain puts the next
// packet are no packet: their ECC holds in one case of 64, and the rest of the line's
// payload follows them, but where they end right in front of the next packet.
bool PacketWhole(const uint8_t* data, size_t size, const PacketItem& packet, size_t next);

// The first header inside the payload of `line` (a long packet the walk took) of the kind of
// `model` (OfTheKind), whose ECC holds and from which the walk reaches `next`, the packet it
// took behind the line: where it starts, or nothing. A line that lost exactly the bytes of
// the packets behind it ends where the one behind those stands, and has the first of them
// there, swallowed into its last bytes.
std::optional<size_t> SwallowedPacketInside(const uint8_t* data, size_t size, const PacketItem& line,
                                            const PacketItem& model, size_t next);

// The first place in [from, end) where FindPacketAfter finds a header that `takes` (called
// with its offset) accepts, or nothing. The search runs as far as a header that starts
// before `end` ends, within `size`: a run of B8 that goes on past `end` reads, cut there, as
// a header of the reserved type.
template <class Takes>
std::optional<size_t> HeaderInside(const uint8_t* data, size_t size, uint64_t from, uint64_t end,
                                   Takes takes) {
    if (from >= end) return std::nullopt;
    const size_t bound = static_cast<size_t>(std::min<uint64_t>(size, end + kPacketHeaderBytes - 1));
    for (size_t at = FindPacketAfter(data, bound, static_cast<size_t>(from)); at < end && at < bound;
         at = FindPacketAfter(data, bound, at + 1))
        if (takes(at)) return at;
    return std::nullopt;
}

// The image lines of a frame: the packets of its chain from `startOffset` on whose data
// type (any virtual channel) is `dataType`, with the distance from the first to the second
// (0 when there are fewer than two).
struct LineScan {
    PacketList chain;
    std::vector<size_t> lineIndexes;  // of the lines in the chain
    PacketList lines;
    uint32_t lineLength = 0;
};
// `lineTaken` is told of each line as the walk takes it, in order, before the walk goes on.
// Without `searchInside`, each packet is stepped over by its word count alone.
LineScan CSI2CountType(const uint8_t* data, size_t size, size_t startOffset, uint8_t dataType,
                       const PacketTaken& lineTaken = {}, bool searchInside = true);

// Bytes of a frame that no packet covers.
struct Gap {
    uint64_t from = 0;
    uint64_t to = 0;
};

// The bytes from `from` up to `end` that no line of `lines` covers, nor the payload of any
// long packet of `chain` whose header's ECC holds: where the header of a line that the walk could not take
// may stand, inside a packet the walk took there only where that packet's header is not
// whole (a stray byte in front of a line's data identifier makes its header another
// packet's, with an ECC that does not hold). A line covers its header and payload; a lone
// line with a wrong ECC only its header, as its word count may be one that a stray byte
// enlarged over the lines behind it, which no second line then contradicts. Another
// packet's payload is never searched: what it holds is its own.
std::vector<Gap> BesideLines(const PacketList& lines, const PacketList& chain, uint64_t from, uint64_t end);

// The last four bytes of the headers of `lines` (identifier, word count, ECC), as words,
// sorted and unique: what a line header behind a damaged preamble still shows.
std::vector<uint32_t> LineHeaderTails(const PacketList& lines);

// Where, in bytes no packet covers, a line packet of `dataType` begins: a header of the type
// whose payload runs past the data (the walk passed it), or the identifier, word count and
// ECC of a line (`tails`) behind a damaged preamble (three B8 or more among the five bytes
// before: a stray byte in the preamble or in front of the identifier, or a byte in place of
// a preamble byte). A stray byte in a line's header leaves the one or the other where the
// line was. The offset where that header begins, or nothing.
std::optional<uint64_t> LineHeaderInGaps(const uint8_t* data, size_t size, const std::vector<Gap>& gaps,
                                         uint8_t dataType, const std::vector<uint32_t>& tails);

}  // namespace csi2ipl
