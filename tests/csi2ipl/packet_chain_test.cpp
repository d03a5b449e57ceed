// The walk of a frame's chain of packets: every packet once, in order; a packet that starts
// inside another's last payload bytes; the lines among them; and the headers of lines that
// the walk could not take.
#include "csi2ipl/packet_chain.hpp"

#include <gtest/gtest.h>

#include <random>

#include "csi2_frames.hpp"
#include "csi2ipl/frame_geometry.hpp"
#include "support/guarded_buffer.hpp"

namespace {

using namespace csi2ipl;
using csi2_frames::Offsets;

// A clean frame's chain is every packet written, short and long, in order, whatever stands
// between them: padding, bytes of B8, pixels of B8, no footers.
TEST(PacketChain, TheChainOfACleanFrameIsEveryPacketWritten) {
    std::mt19937 random(3);
    const auto line = [&](uint32_t width) {
        return capture::LinePayload(capture::type::kRaw12, width, 0, capture::Pattern::kRandom, random);
    };
    capture::FrameWriter marked;
    marked.ShortPacket(0x00, 7);
    marked.LongPacket(capture::type::kEmbedded, std::vector<uint8_t>(40, 0x0A));
    for (uint16_t y = 0; y < 4; ++y) {
        marked.ShortPacket(0x02, y);
        marked.LongPacket(y % 2 ? 0x6C : 0x2C, line(64));
        marked.ShortPacket(0x03, y);
        if (y == 1) marked.LongPacket(0x40 | 0x2A, std::vector<uint8_t>(20, 0x77));
    }
    marked.ShortPacket(0x01, 7);
    capture::FrameWriter spaced;
    const std::vector<std::vector<uint8_t>> between = {{}, std::vector<uint8_t>(13, 0x55), {0xB8}, {0xB8, 0xB8, 0xB8},
                                                       std::vector<uint8_t>(300, 0)};
    for (const std::vector<uint8_t>& bytes : between) {
        spaced.Bytes(bytes);
        spaced.LongPacket(0x2C, line(64));
    }
    capture::FrameWriter flat;
    for (int y = 0; y < 4; ++y) flat.LongPacket(0x2A, std::vector<uint8_t>(40, 0xB8));
    const std::pair<const char*, capture::FrameWriter*> writers[] = {
        {"markers, embedded data, another channel", &marked}, {"bytes between packets", &spaced},
        {"pixels of B8", &flat}};
    for (const auto& [name, writer] : writers) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> frame = writer->Finish();
        EXPECT_EQ(Offsets(WalkPacketChain(frame.data(), frame.size(), 64)), Offsets(writer->Packets()));
    }
    // Without footers the next header follows the payload directly.
    std::vector<uint8_t> packed(64, 0);
    for (int y = 0; y < 3; ++y) packed.insert(packed.end(), {0xB8, 0xB8, 0xB8, 0xB8, 0x2A, 3, 0, 0, 5, 5, 5});
    EXPECT_EQ(Offsets(WalkPacketChain(packed.data(), packed.size(), 64)), (std::vector<uint32_t>{64, 75, 86}));
}

// A line that lost bytes in front of the packets behind it: the first of them starts
// inside the line's last payload bytes or its footer, the chain holds it there, and the
// room after the line is negative (MeasureLineEnds cuts it short). Lost further in than the
// walk looks, the packets behind are inside the line's extent, and so is the next line.
// Lost by as many bytes as the markers between two lines hold, the next line stands right
// behind the line, where nothing inside is looked at: the line's checksum shows the loss.
TEST(PacketChain, APacketThatStartsInsideALinesLastBytesIsThePacketBehind) {
    capture::FrameSpec spec;
    spec.height = 4;
    spec.lineMarkers = true;
    const capture::CaptureFrame clean = capture::WriteFrame(spec);
    const capture::PacketPlacement& line1 = clean.lines[1];
    const uint32_t lineEnd = line1.offset + 8 + line1.wordCount + 2;  // the line end marker's
    const auto lostInLine1 = [&](size_t lost) {
        std::vector<uint8_t> frame = clean.bytes;
        const auto from = frame.begin() + line1.offset + 8 + 10;
        frame.erase(from, from + static_cast<long>(lost));
        return frame;
    };
    for (const size_t lost : {size_t{1}, size_t{2}, size_t{3}, size_t{12}, kInsideReach + 2}) {
        SCOPED_TRACE(lost);
        const std::vector<uint8_t> frame = lostInLine1(lost);
        const LineScan scan = CSI2CountType(frame.data(), frame.size(), 64, 0x2C);
        ASSERT_EQ(scan.lines.size(), 4u);
        const PacketItem& behind = scan.chain[scan.lineIndexes[1] + 1];
        EXPECT_EQ(behind.offset, lineEnd - lost);
        EXPECT_EQ(behind.DataType(), 0x03);
        const LineEnds ends = MeasureLineEnds(scan.chain, scan.lineIndexes, frame.size());
        EXPECT_EQ(ends.cutShort, std::optional<uint32_t>(line1.offset));
    }
    const std::vector<uint8_t> markersWorth = lostInLine1(16);
    const LineScan nextLineBehind = CSI2CountType(markersWorth.data(), markersWorth.size(), 64, 0x2C);
    ASSERT_EQ(nextLineBehind.lines.size(), 4u);
    EXPECT_EQ(nextLineBehind.lines[2].offset, clean.lines[2].offset - 16);
    EXPECT_FALSE(ChecksumHolds(markersWorth.data(), markersWorth.size(), nextLineBehind.lines[1]));
    EXPECT_TRUE(ChecksumHolds(markersWorth.data(), markersWorth.size(), nextLineBehind.lines[2]));
    const std::vector<uint8_t> far = lostInLine1(60);
    EXPECT_EQ(CSI2CountType(far.data(), far.size(), 64, 0x2C).lines.size(), 3u);

    // The last line of a frame that ends with the packet behind it, which starts inside it:
    // its ECC holds and it reaches past the line's end, where the frame ends.
    std::vector<uint8_t> last = clean.bytes;
    last.erase(last.end() - 12, last.end() - 9);  // the last payload byte, the footer's first
    const PacketList chain = WalkPacketChain(last.data(), last.size(), 64);
    EXPECT_EQ(chain.back().DataType(), 0x03);
    EXPECT_EQ(chain.back().offset, last.size() - 8);
}

// Payloads that hold packet headers with a right ECC (a frame end packet, a short line of
// the type, a header of the lines' own type and word count) are their packets' bytes where
// every packet stands where the one before puts it: the walk takes every packet written,
// and the frame gives its lines, with footers holding checksums or footers of zeros.
TEST(PacketChain, HeadersWithARightEccInsidePayloadsAreTheirBytesWhereTheChainHolds) {
    constexpr uint16_t kWordCount = 96;  // RAW8, 96 pixels
    const auto header = [](uint8_t identifier, uint16_t wordCount) {
        std::vector<uint8_t> bytes(8);
        capture::PutPacketHeader(bytes.data(), identifier, wordCount);
        return bytes;
    };
    struct LookAlike {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t fromEnd;  // where in a payload they end: bytes before its end
    } lookAlikes[] = {
        {"a frame end packet at a payload's end", header(0x01, 0), 0},
        {"a frame end packet 8 bytes before a payload's end", header(0x01, 0), 8},
        {"a line of 8 bytes ending 8 bytes before a payload's end",
         [&] {
             std::vector<uint8_t> b = header(0x2A, 8);
             b.resize(16, 0x11);
             return b;
         }(),
         8},
        {"a header of the lines' own type and word count at a payload's end", header(0x2A, kWordCount), 0},
    };
    for (const LookAlike& lookAlike : lookAlikes) {
        for (const bool inLine : {true, false}) {
            for (const bool checksums : {true, false}) {
                SCOPED_TRACE(std::string(lookAlike.name) + (inLine ? ", in every line" : ", in embedded data") +
                             (checksums ? ", checksums" : ", footers of zeros"));
                std::vector<uint8_t> payload(kWordCount, 0x40);
                std::copy(lookAlike.bytes.begin(), lookAlike.bytes.end(),
                          payload.end() - static_cast<long>(lookAlike.fromEnd + lookAlike.bytes.size()));
                capture::FrameWriter writer;
                writer.ShortPacket(0x00, 1);
                writer.LongPacket(capture::type::kEmbedded, inLine ? std::vector<uint8_t>(kWordCount, 0x40) : payload);
                for (int y = 0; y < 4; ++y) writer.LongPacket(0x2A, inLine ? payload : std::vector<uint8_t>(kWordCount, 0x40));
                writer.ShortPacket(0x01, 1);
                std::vector<uint8_t> frame = writer.Finish();
                if (!checksums)
                    for (const auto& packet : writer.Packets())
                        if ((packet.dataIdentifier & 0x3F) > 0x0F) std::fill_n(frame.begin() + packet.offset + 8 + packet.wordCount, 2, 0);
                EXPECT_EQ(Offsets(WalkPacketChain(frame.data(), frame.size(), 64)), Offsets(writer.Packets()));
                GeometryRequest request;
                request.targetType = 0x2A;
                const GeometryResult result = ComputeGeometry(frame.data(), frame.size(), request);
                ASSERT_TRUE(result.Ready()) << ::testing::PrintToString(result.reports);
                EXPECT_EQ(result.geometry.height, 4u);
                EXPECT_EQ(result.geometry.ends.checksums, checksums);
            }
        }
    }
}

TEST(PacketChain, CountTypeTakesEveryVirtualChannelAndOnlyWholePayloads) {
    capture::FrameSpec spec;
    spec.height = 5;
    spec.alternateVirtualChannels = true;
    const capture::CaptureFrame frame = capture::WriteFrame(spec);
    const LineScan scan = CSI2CountType(frame.bytes.data(), frame.bytes.size(), 64, 0x2C);
    EXPECT_EQ(Offsets(scan.lines), Offsets(frame.lines));
    EXPECT_EQ(scan.lineLength, frame.lines[1].offset - frame.lines[0].offset);

    // The last line cut inside its payload is not a line.
    const LineScan cut = CSI2CountType(frame.bytes.data(), frame.lines.back().offset + 8 + 10, 64, 0x2C);
    EXPECT_EQ(cut.lines.size(), 4u);
}

// A header no packet has is passed by one byte, not by its word count: a stray B8 before a
// line's preamble reads as a header of the reserved type 0x38 whose word count is built
// from the real header, and embedded data with a word count run past the data says nothing
// of where the next packet is. A jump by either would pass the lines behind it.
TEST(PacketChain, CountTypePassesHeadersNoPacketHasByOneByte) {
    constexpr uint32_t kWidth = 80, kHeight = 5;
    enum class Damage { kStrayB8, kCorruptEmbeddedWordCount };
    struct Case {
        const char* name;
        Damage damage;
        uint32_t beforeLine;
    } cases[] = {
        {"stray B8 before the first line", Damage::kStrayB8, 0},
        {"stray B8 before the second line", Damage::kStrayB8, 1},
        {"stray B8 before the last line", Damage::kStrayB8, kHeight - 1},
        {"embedded data of word count 0xFFFF before the first line", Damage::kCorruptEmbeddedWordCount, 0},
        {"embedded data of word count 0xFFFF between lines", Damage::kCorruptEmbeddedWordCount, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(6);
        capture::FrameWriter writer;
        std::vector<uint32_t> lines;
        size_t embedded = 0;
        for (uint32_t y = 0; y < kHeight; ++y) {
            if (y == c.beforeLine && c.damage == Damage::kStrayB8) writer.Bytes({0xB8});
            if (y == c.beforeLine && c.damage == Damage::kCorruptEmbeddedWordCount) {
                embedded = writer.Size();
                writer.LongPacket(capture::type::kEmbedded, std::vector<uint8_t>(24, 0x11));
            }
            lines.push_back(static_cast<uint32_t>(writer.Size()));
            writer.LongPacket(capture::type::kRaw10,
                              capture::LinePayload(capture::type::kRaw10, kWidth, y, capture::Pattern::kRandom, random));
        }
        std::vector<uint8_t> frame = writer.Finish();
        if (c.damage == Damage::kCorruptEmbeddedWordCount) frame[embedded + 5] = frame[embedded + 6] = 0xFF;

        EXPECT_EQ(Offsets(CSI2CountType(frame.data(), frame.size(), 64, capture::type::kRaw10).lines), lines);
        const GeometryResult geometry = ComputeGeometry(frame.data(), frame.size(), csi2_frames::Fixed(0x2B));
        ASSERT_TRUE(geometry.Ready());
        EXPECT_EQ(geometry.geometry.width, kWidth);
        EXPECT_EQ(geometry.geometry.height, kHeight);
    }
}

// A frame's line packets that the walk could not take, where each begins: what a stray byte
// in a line's header leaves (a foreign byte in its preamble, or in front of its data
// identifier, which then reads as another packet's), a preamble byte replaced, a word count
// made to run past the data, the last line cut short, and the whole headers of the lines
// that a lone line's enlarged word count takes in. The geometry pass refuses each frame,
// naming that offset; clean frames of every kind it takes.
TEST(PacketChain, LineHeadersTheWalkCouldNotTakeAreFoundWhereTheyBegin) {
    capture::FrameSpec spec;
    spec.dataType = capture::type::kRaw10;
    spec.width = 80;  // word count 100: 0x64 0x00
    spec.height = 5;
    const capture::CaptureFrame raw10 = capture::WriteFrame(spec);
    spec.dataType = capture::type::kRaw8;
    // Word count 60: a stray 0x01 in front of its high byte makes 316, which ends inside the
    // last line, its header more than the walk's look inside the payload's last bytes away.
    spec.width = 60;
    const capture::CaptureFrame raw8 = capture::WriteFrame(spec);
    const uint32_t line = raw10.lines[2].offset;
    auto inserted = [](const capture::CaptureFrame& frame, size_t at, uint8_t value) {
        return csi2_frames::Damaged(frame.bytes, {csi2_frames::DamageKind::kGained, at, value});
    };
    std::vector<uint8_t> replaced = raw10.bytes;
    replaced[line] = 0x12;
    const std::vector<uint8_t> cut =
        csi2_frames::WithSizeWord({raw10.bytes.begin(), raw10.bytes.begin() + raw10.lines[4].offset + 8 + 10});
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        uint8_t type;
        size_t expected;
    } cases[] = {
        {"a foreign byte inside the preamble", inserted(raw10, line + 2, 0x00), 0x2B, line},
        {"a short packet's identifier in front of the data identifier", inserted(raw10, line + 4, 0x00), 0x2B, line},
        {"a long packet's identifier in front of the data identifier", inserted(raw10, line + 4, 0x12), 0x2B, line},
        {"a preamble byte replaced", replaced, 0x2B, line},
        {"a word count run past the data", inserted(raw10, line + 5, 0x01), 0x2B, line},
        {"the last line cut short", cut, 0x2B, raw10.lines[4].offset},
        {"a lone line over the others", inserted(raw8, raw8.lines[0].offset + 6, 0x01), 0x2A,
         raw8.lines[1].offset + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GeometryResult result = ComputeGeometry(c.frame.data(), c.frame.size(), csi2_frames::Fixed(c.type));
        EXPECT_EQ(result.status, GeometryStatus::kUnreadableLine);
        EXPECT_EQ(result.reports, (std::vector<std::string>{"Line packet cannot be read at byte " +
                                                            std::to_string(c.expected) + ", skip frame"}));
    }
}

// Clean frames hold no line header beside the lines: not line markers, frame markers,
// embedded data, filler or a stray B8 between packets. The line-end packet of line 42
// reads B8 B8 B8 B8 03 2A 00 and its ECC: a preamble with a byte in front of the RAW8 type,
// and with lines whose word count is that ECC times 256, their data type and word count
// too; the ECC of the lines' headers, never B8, differs from the next packet's first byte.
TEST(PacketChain, CleanFramesHoldNoLineHeaderBesideTheLines) {
    const uint8_t markerEcc = capture::HeaderEcc(0x03, 42);
    ASSERT_NE(markerEcc, 0);
    capture::FrameSpec spec;
    spec.dataType = capture::type::kRaw8;
    spec.width = 256u * markerEcc;
    spec.height = 44;
    spec.frameMarkers = spec.lineMarkers = true;
    spec.embeddedLines = 2;
    const capture::CaptureFrame marked = capture::WriteFrame(spec);

    std::mt19937 random(5);
    capture::FrameWriter writer;
    const std::vector<std::vector<uint8_t>> between = {
        {}, std::vector<uint8_t>(13, 0x55), {0xB8}, {0xB8, 0xB8, 0xB8}};
    for (const std::vector<uint8_t>& bytes : between) {
        writer.Bytes(bytes);
        writer.LongPacket(0x2B, capture::LinePayload(0x2B, 80, 0, capture::Pattern::kRandom, random));
    }
    const std::vector<uint8_t> spaced = writer.Finish();

    const std::pair<const std::vector<uint8_t>*, uint8_t> frames[] = {{&marked.bytes, 0x2A}, {&spaced, 0x2B}};
    for (const auto& [frame, type] : frames) {
        SCOPED_TRACE(static_cast<int>(type));
        const GeometryResult result = ComputeGeometry(frame->data(), frame->size(), csi2_frames::Fixed(type));
        ASSERT_TRUE(result.Ready()) << ::testing::PrintToString(result.reports);
        EXPECT_EQ(result.geometry.height, type == 0x2A ? 44u : 4u);
    }
}

}  // namespace
