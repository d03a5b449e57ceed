#pragma once
// How the line packets of a frame end. The room after a line is the bytes from the end of
// its payload to the next packet of the frame's chain: its footer, and any bytes between
// packets. A byte lost or gained inside a line's packet, or right behind it, changes that
// line's room, wherever the line stands; a whole packet of another kind between two lines,
// or a byte lost or gained inside one, leaves every room as it was. Rooms are compared here;
// where a line lost or gained bytes and its room stayed as it was, the packets behind it
// show it (packets_between_lines.hpp).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "csi2ipl/packet_scanner.hpp"

namespace csi2ipl {

struct LineEnds {
    // The room after each line but the last, negative when the next packet stands inside
    // the line's payload.
    std::vector<int64_t> rooms;
    int64_t lineRoom = 0;      // the room most lines but the last have (the last's with one line)
    uint32_t footerBytes = 0;  // lineRoom as footer bytes, 0 to 2: 0 for lines without footers
    // The bytes after the last line's payload as footer bytes (0 to footerBytes): a frame
    // that ends at its last pixel has none.
    uint32_t lastFooterBytes = 0;
    // The packet after the last line, where one follows: where it starts and its header;
    // offset 0 where none does.
    PacketItem packetAfter{};
    // From the last line's payload end to that packet; without one, to the frame's end (0
    // where the packet starts inside the payload: the line is cut short).
    uint64_t roomAfterLastLine = 0;
    // Whether the lines' footers hold the CRC-16 of their payloads (set by the geometry pass:
    // ComputeGeometry): a line whose checksum holds is whole, whatever its bytes look like.
    bool checksums = false;
    // Whether the walk found the packet after the last line only by a search past bytes that
    // are no padding: it stands further behind the last line's payload than the lines'
    // footer, with a byte other than zero between (set by the geometry pass:
    // FollowerSearched). Where the last line lost bytes, the walk's step over it lands inside
    // the packet behind, whose payload it then searches.
    bool followerSearched = false;
    // The first line packet followed by fewer bytes than the lines' footer before the next
    // packet, or by a packet inside its payload: its payload, or its footer, lost bytes.
    std::optional<uint32_t> cutShort;
};

// What captures pad packets to: padding before the packet after the last line varies by
// whole words from frame to frame.
inline constexpr uint64_t kPaddingWordBytes = 4;
// How far behind the packets after the last line a line packet more is looked for: more
// padding than that before it is taken for none following.
inline constexpr uint64_t kPaddingReach = 256;

// Whether the packet after the last line in `found` stands at the room the stored lines had
// theirs, and is of its kind.
bool FollowerAsStored(const LineEnds& stored, const LineEnds& found);

// Whether the packet after `lastLine` in `ends` (measured in the frame at `data`) was found
// only by a search past bytes other than padding (LineEnds::followerSearched).
bool FollowerSearched(const LineEnds& ends, const PacketItem& lastLine, const uint8_t* data);

// `lineIndexes`: of the lines in `chain` (a frame's packets from one walk, `size` bytes),
// of one word count, in order. `footerBytes`: the lines' footer where it is known (a frame
// checked at the stream's lines), else what the rooms most lines have show.
LineEnds MeasureLineEnds(const PacketList& chain, const std::vector<size_t>& lineIndexes, size_t size,
                         std::optional<uint32_t> footerBytes = std::nullopt);

// The offset of the first line of `foundLines` (of the same number and word count as the
// lines `stored` was measured at) whose packet does not end as the stored lines' do: its
// room differs; the packet after the last line is not at the room of the one the stored
// lines had (or, where none followed them, at the lines' room), give or take whole 32-bit
// words of padding; or, without one, the frame ends inside as much of the last footer as
// the stored frame held. Nothing when every line ends in place. A packet after the last
// line in one frame and not in the other is no sign of damage: captures differ there.
std::optional<uint32_t> LineEndingOutOfPlace(const LineEnds& stored, const LineEnds& found,
                                             const PacketList& foundLines);
// Where the packet the stored lines had after the last one starts inside the frame's last
// line (`lastLine`, its payload, in a frame of `size` bytes at `data`), where the frame has
// no packet of its kind at its room: that line lost bytes, however many. A header of its
// data type and, for a long packet, its word count, whose ECC holds. Never where the stored
// lines carry checksums: the last line's own checksum says whether it lost bytes, and its
// payload is not searched.
std::optional<uint64_t> StoredFollowerInside(const LineEnds& stored, const LineEnds& found, const PacketItem& lastLine,
                                             const uint8_t* data, size_t size);
// Where the packet after the frame's last line (`found`, measured in the frame of `size`
// bytes at `data`) is no packet but bytes the last line gained, which read as a header where
// the chain puts the next packet: one of another kind than the stored lines had after their
// last (or where they had none) that is not whole (PacketWhole: a right ECC, the next packet
// behind its bytes, past its footer and zero padding at most); or one of that kind whose ECC
// is wrong where theirs was right. (Behind the last line the stored lines keep only that
// packet: bytes the line gained that read as it stand in front of the real one, which a
// frame's walk has behind them.) Its offset, or nothing; never where the stored lines carry
// checksums: the last line's own says whether it gained bytes.
std::optional<uint64_t> FollowerNoPacket(const LineEnds& stored, const LineEnds& found, const uint8_t* data,
                                         size_t size);
// Every sign: LineEndingOutOfPlace, else StoredFollowerInside or FollowerNoPacket, which make
// the last line the one out of place.
std::optional<uint32_t> LineEndingOutOfPlace(const LineEnds& stored, const LineEnds& found,
                                             const PacketList& foundLines, const uint8_t* data, size_t size);

}  // namespace csi2ipl
