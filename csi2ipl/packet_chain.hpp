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
// inside its last payload bytes, which the step over it passes. The walk looks there (the
// last kInsideReach bytes of each payload): the first packet that starts there from which
// the walk reaches the packet it reached anyway is the packet behind, and the walk goes on
// from it. Pixels that read as a packet header lead elsewhere. Where no packet is behind,
// pixels would lead to that nothing as well: nothing is looked for there (the stream's
// lines know which packet follows their last line, and look for that one: line_ends.hpp).
// The room after a line is then negative: it lost bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "csi2ipl/packet_scanner.hpp"

namespace csi2ipl {

// How many of a payload's last bytes are looked at for a packet that starts inside them.
inline constexpr size_t kInsideReach = 32;

// Every packet of the frame from `from` on, in order.
PacketList WalkPacketChain(const uint8_t* data, size_t size, size_t from);

// Where the walk looks for the packet behind `packet` (taken by it) from: the first packet
// at or behind its payload's end (a short packet's 8 bytes), or `size`.
size_t PacketBehind(const uint8_t* data, size_t size, const PacketItem& packet);

// The first packet that starts inside `packet` (taken by the walk), after its header and
// within the last `reach` bytes of its payload, from which the walk reaches `next`, the
// packet it reached from `packet`: where it starts, or nothing (always where `next` is
// `size`).
std::optional<size_t> PacketInside(const uint8_t* data, size_t size, const PacketItem& packet, size_t next,
                                   size_t reach);

// The image lines of a frame: the packets of its chain from `startOffset` on whose data
// type (any virtual channel) is `dataType`, with the distance from the first to the second
// (0 when there are fewer than two).
struct LineScan {
    PacketList chain;
    std::vector<size_t> lineIndexes;  // of the lines in the chain
    PacketList lines;
    uint32_t lineLength = 0;
};
LineScan CSI2CountType(const uint8_t* data, size_t size, size_t startOffset, uint8_t dataType);

// Bytes of a frame that no packet covers.
struct Gap {
    uint64_t from = 0;
    uint64_t to = 0;
};

// The gaps of `chain` (from `from` to its first packet, between each two, and behind the
// last up to `end`) that a line packet of `lineBytes` (header and payload) fits in; the gap
// behind the last packet whatever its width. A long packet covers its payload and
// `footerBytes` behind it, a short packet its 8 bytes. Where a line the stream's lines do
// not count may stand in a frame whose packets stand where `chain`'s did.
std::vector<Gap> WideGaps(const PacketList& chain, uint64_t from, uint64_t end, uint32_t footerBytes,
                          uint64_t lineBytes);

// The bytes from `from` up to `end` that no line of `lines` covers: where the header of a
// line that the walk could not take may stand, whatever other packet the walk took there (a
// stray byte in front of a line's data identifier makes its header another packet's). A
// line covers its header and payload; a lone line only its header, as its word count may be
// one that a stray byte enlarged over the lines behind it, which no second line then
// contradicts.
std::vector<Gap> BesideLines(const PacketList& lines, uint64_t from, uint64_t end);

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
