#include "csi2ipl/packets_between_lines.hpp"

#include <algorithm>

#include "csi2ipl/packet_chain.hpp"

namespace csi2ipl {

namespace {

// The packets of a geometry's chain (from the start offset up to the last line, in order of
// offset) from one line up to the next: `line` and `next` are their indexes in the chain.
struct LineGap {
    size_t line = 0;
    size_t next = 0;
};

class LineGaps {
  public:
    explicit LineGaps(const FrameGeometry& geometry) : geometry_(geometry) {
        const uint32_t first = geometry.lines.front().offset;
        const auto at = std::lower_bound(
            geometry.chain.begin(), geometry.chain.end(), first,
            [](const PacketItem& packet, uint32_t offset) { return packet.offset < offset; });
        gap_.next = static_cast<size_t>(at - geometry.chain.begin());
    }
    // The gap behind the next line; false behind the last line.
    bool Next() {
        gap_.line = gap_.next;
        gap_.next = gap_.line + 1;
        while (gap_.next < geometry_.chain.size() &&
               geometry_.chain[gap_.next].DataType() != geometry_.searchType)
            ++gap_.next;
        return gap_.next < geometry_.chain.size();
    }
    const LineGap& Gap() const { return gap_; }
    const PacketItem& At(size_t index) const { return geometry_.chain[index]; }
    // How far the next line stands from the line before it.
    uint32_t LineDistance() const { return At(gap_.next).offset - At(gap_.line).offset; }
    size_t Packets() const { return gap_.next - gap_.line - 1; }

  private:
    const FrameGeometry& geometry_;
    LineGap gap_;
};

// Whether the packets behind a line are those the stream's frame has behind it: as many, of
// the same kinds in the same order, the next line standing as far from it.
bool SamePackets(const LineGaps& stored, const LineGaps& found) {
    if (stored.Packets() != found.Packets() || stored.LineDistance() != found.LineDistance()) return false;
    for (size_t i = 1; i <= found.Packets(); ++i)
        if (!OfTheKind(found.At(found.Gap().line + i), stored.At(stored.Gap().line + i))) return false;
    return true;
}

// Whether the packets behind a line of `found` (in the frame at `data`), other than the
// stream's, show the line whole: each of them whole, and no header of the stream's first
// packet behind the line swallowed inside it.
bool ShownWhole(const LineGaps& stored, const LineGaps& found, const uint8_t* data, size_t size) {
    const LineGap& gap = found.Gap();
    for (size_t i = gap.line + 1; i < gap.next; ++i)
        if (!PacketWhole(data, size, found.At(i), found.At(i + 1).offset)) return false;
    if (stored.Packets() == 0) return true;
    const PacketItem& behind = stored.At(stored.Gap().line + 1);
    return !SwallowedPacketInside(data, size, found.At(gap.line), behind, found.At(gap.line + 1).offset);
}

}  // namespace

std::optional<uint32_t> LineOutOfTheStreamsPackets(const FrameGeometry& stored, const FrameGeometry& found,
                                                   const uint8_t* data, size_t size) {
    // Where the lines carry checksums, each line's own says whether it is whole (a measured
    // frame has none that fails): what stands behind it proves nothing more.
    if (stored.ends.checksums || stored.lines.empty() || found.lines.empty()) return std::nullopt;
    LineGaps storedGaps(stored);
    LineGaps foundGaps(found);
    while (storedGaps.Next() && foundGaps.Next()) {
        if (SamePackets(storedGaps, foundGaps)) continue;
        if (!ShownWhole(storedGaps, foundGaps, data, size)) return foundGaps.At(foundGaps.Gap().line).offset;
    }
    return std::nullopt;
}

}  // namespace csi2ipl
