#pragma once
// The check a frame passes before it is decoded at the stream's lines: every packet of it
// is accounted for.
// - It is long enough for every line the decode reads, and its frame-size word is not
//   larger than the stream's (when asked).
// - Every packet of the stream's chain up to its last line stands at its offset in the
//   frame, of its data type (any virtual channel) and, for a long packet, its word count:
//   the lines where the stream has them, of its type and word count, and the packets before
//   and between them as they were, none of them a line the stream's lines do not count.
// - Where that chain has room for a line packet and no packet (behind a packet and its
//   footer), no line header of the type stands.
// - Where the stream's lines carry checksums, the last line's checksum holds.
// - Behind the last line the frame's packets are walked, as far as the stream's frame had
//   packets and a line packet more and padding reach: none starts inside the last line,
//   none is a line of the type, and the first stands where the stream's did, give or take
//   whole 32-bit words of padding, and is a packet: a whole one where it is not of the kind
//   the stream's frame had there, a right ECC where theirs was right (line_ends.hpp: bytes
//   the last line gained that read as a header in place are none).
// Nothing inside a payload is read to judge a frame whose packets all stand in place: where
// the lines carry no checksums, only the last line's last bytes, and only for a header with
// a right ECC, which shows a loss only where the last line, stepped over by its word count,
// has not the stream's packet behind it at the stream's room (or none, as the stream had). A frame that passes holds the stream's lines; one that fails is measured on
// its own (StreamLines), every line's checksum read.
//
// The check comes in three steps: PrecheckFrame reads no more than the frame's size and first
// word, and comes before a frame is decoded; ChainHeadersInPlace reads the headers at the
// chain's offsets, as independent loads, in slices that the decoder reads on its pipelines'
// threads while the frame decodes (a camera's frame arrives cold, and even independent
// reads of a 4K frame's 2,160 headers cost a few per cent of its decode on one thread);
// AccountForFrame does the rest, which reads a few bytes. A frame is published at the
// stream's lines only once all three pass.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "csi2ipl/frame_geometry.hpp"

namespace csi2ipl {

enum class FrameStatus {
    kDecodable,
    kFrameTooShort,          // fewer than 64 + 8 bytes
    kFrameSizeMismatch,      // its frame-size word exceeds the geometry frame's
    kShorterThanLines,       // the lines to decode reach past its end
    kLineWithoutPreamble,    // no preamble where a line should start
    kLineOfOtherType,        // a preamble there, of a header of another data type
    kLineOfOtherWordCount,   // a line header there, of another word count
    kPacketNotTheStreams,    // where the stream had another packet, not that packet
    kPacketAfterLinesOff,    // the packet after the last line inside it, or off its place by bytes
    kLineAfterLastLine,      // a line packet of the type behind the last line: the lines moved
    kUncountedLine,          // a line packet of the type that the stream's lines do not count
    kLineChecksumFails,      // the last line's checksum fails, where the stream's lines carry them
};

struct FrameVerdict {
    FrameStatus status = FrameStatus::kDecodable;
    std::vector<std::string> reports;  // level 0, in order

    bool Decodable() const { return status == FrameStatus::kDecodable; }
    // Every refusal but a frame too short for a packet: the frame's packets are not the
    // stream's, or its frame-size word is larger (the stream's first frame may have been a
    // byte short). The frame's own lines may make the stream's image all the same: the
    // geometry pass looks at them (StreamLines).
    bool WorthMeasuring() const {
        return status != FrameStatus::kDecodable && status != FrameStatus::kFrameTooShort;
    }
};

// The frame-size word (when asked) and the frame's size against the lines: a frame that
// passes can be decoded at them without reading outside its data. `geometry` must come from
// a ready geometry pass.
FrameVerdict PrecheckFrame(const FrameGeometry& geometry, const uint8_t* data, size_t size, bool frameSizeCheck);

// The chain's headers are read in slices, a few hundred headers each: how many.
int ChainSlices(const FrameGeometry& geometry);
// Whether every header of slice `slice` (of ChainSlices) stands in a frame that passed
// PrecheckFrame as the stream's did: of its data type and, for a long packet, its word
// count.
bool ChainSliceInPlace(const FrameGeometry& geometry, int slice, const uint8_t* data);

// The rest of the check of a frame that passed PrecheckFrame, given whether all the chain's
// headers stand in place: which packet does not when they do not, then the last line's
// checksum and what follows the last line. The report names the first packet that is not accounted for.
FrameVerdict AccountForFrame(const FrameGeometry& geometry, const uint8_t* data, size_t size, bool headersInPlace);

// The three steps on this thread, the slices one after another.
FrameVerdict CheckFrame(const FrameGeometry& geometry, const uint8_t* data, size_t size, bool frameSizeCheck);

}  // namespace csi2ipl
