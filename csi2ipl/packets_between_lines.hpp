#pragma once
// The packets between a frame's lines, against those of the stream's frame. The rooms after
// the lines (line_ends.hpp) show a line that lost or gained bytes where the step over it by
// its word count lands elsewhere than the lines' room in front of the next packet. Where it
// lands there all the same, only the packets behind the line show it:
// - a line that lost exactly the bytes of the packets behind it ends where the one behind
//   those stands: the first of them is swallowed into its last bytes, its header there;
// - a line that gained bytes which read, where the chain puts the next packet, as a header
//   has a packet behind it that the stream's frame has not: a header read in place where the
//   stream has no packet is no packet, but bytes the line gained.
// Packets between the lines may also be laid out anew from frame to frame (an aggregator
// interleaves other virtual channels' packets as they come, a sender adds one in some frames
// only): those lines are whole, and the frame is the stream's. So where the packets between
// two lines are not the stream's (other kinds, another order, or the next line standing
// elsewhere from the line before), the line in front of them agrees only where the packets
// themselves show it whole: each packet behind it is whole (its header's ECC right, the next
// packet behind its bytes, past its footer and zero padding at most), and no header of the
// packet the stream has behind it stands inside it, swallowed (its kind, its ECC right, the
// walk from it reaching the packet behind the line). Where they are the stream's, nothing
// more is read; nor where the lines carry checksums, each line's own saying whether it is whole.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "csi2ipl/frame_geometry.hpp"

namespace csi2ipl {

// The offset, in `found`'s frame (`size` bytes at `data`), of the first line of `found`, but
// the last, in front of packets that are not those behind the same line of `stored` and that
// do not show it whole; nothing where every line but the last agrees. Both from ready
// geometry passes over lines of one image (as many lines, of one type and word count).
std::optional<uint32_t> LineOutOfTheStreamsPackets(const FrameGeometry& stored, const FrameGeometry& found,
                                                   const uint8_t* data, size_t size);

}  // namespace csi2ipl
