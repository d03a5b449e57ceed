// The checks before a frame is decoded at the geometry frame's line offsets.
#include "csi2ipl/frame_check.hpp"
#include "csi2ipl/payload_checksum.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "csi2_frames.hpp"

namespace {

using namespace csi2ipl;
using Reports = std::vector<std::string>;

// The frame with each line's footer zeros: lines that carry no checksum.
capture::CaptureFrame WithZeroFooters(capture::CaptureFrame frame) {
    for (const capture::PacketPlacement& line : frame.lines) {
        frame.bytes[line.offset + 8 + line.wordCount] = 0;
        frame.bytes[line.offset + 8 + line.wordCount + 1] = 0;
    }
    return frame;
}

class FrameCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        first = capture::WriteFrame(spec).bytes;
        const GeometryResult result = ComputeGeometry(first.data(), first.size(), csi2_frames::Fixed(0x2C));
        ASSERT_TRUE(result.Ready());
        geometry = result.geometry;
    }
    static void SetFrameSizeWord(std::vector<uint8_t>& frame, uint32_t word) { std::memcpy(frame.data(), &word, 4); }

    capture::FrameSpec spec;
    std::vector<uint8_t> first;
    FrameGeometry geometry;
};

TEST_F(FrameCheckTest, TheGeometryFrameAndLikeFramesAreDecodable) {
    EXPECT_TRUE(CheckFrame(geometry, first.data(), first.size(), true).Decodable());
    spec.seed = 7;
    const std::vector<uint8_t> next = capture::WriteFrame(spec).bytes;
    const FrameVerdict verdict = CheckFrame(geometry, next.data(), next.size(), true);
    EXPECT_TRUE(verdict.Decodable());
    EXPECT_TRUE(verdict.reports.empty());
}

TEST_F(FrameCheckTest, ALargerFrameSizeWordIsAMismatchWhenChecked) {
    std::vector<uint8_t> larger = first;
    SetFrameSizeWord(larger, geometry.frameSizeWord + 1);
    const FrameVerdict verdict = CheckFrame(geometry, larger.data(), larger.size(), true);
    EXPECT_EQ(verdict.status, FrameStatus::kFrameSizeMismatch);
    EXPECT_EQ(verdict.reports, (Reports{"Frame size mismatch target: " + std::to_string(geometry.frameSizeWord + 1) +
                                        " got: " + std::to_string(geometry.frameSizeWord)}));
    EXPECT_TRUE(CheckFrame(geometry, larger.data(), larger.size(), false).Decodable());
    std::vector<uint8_t> smaller = first;
    SetFrameSizeWord(smaller, 100);
    EXPECT_TRUE(CheckFrame(geometry, smaller.data(), smaller.size(), true).Decodable());
}

// A frame shorter than the lines is refused whatever its frame-size word says and whether
// the check is on: decoding it would read past its data, which ends at a guard page.
TEST_F(FrameCheckTest, AFrameShorterThanItsLinesIsRefusedWhateverItsWord) {
    const size_t size = geometry.requiredSpan - 1;
    GuardedBuffer shorter(first.data(), size);
    for (bool frameSizeCheck : {true, false}) {
        const FrameVerdict verdict = CheckFrame(geometry, shorter.data(), size, frameSizeCheck);
        EXPECT_EQ(verdict.status, FrameStatus::kShorterThanLines);
        EXPECT_EQ(verdict.reports, (Reports{"Frame shorter than its lines: " + std::to_string(size) +
                                            " bytes, the lines need " + std::to_string(geometry.requiredSpan)}));
    }
    GuardedBuffer exact(first.data(), geometry.requiredSpan);
    EXPECT_TRUE(CheckFrame(geometry, exact.data(), exact.size(), true).Decodable());
    for (size_t tiny : {size_t{0}, size_t{3}, size_t{71}}) {
        GuardedBuffer data(first.data(), tiny);
        EXPECT_EQ(CheckFrame(geometry, data.data(), tiny, false).status, FrameStatus::kFrameTooShort);
    }
}

// A frame whose last line is shorter than the width, ending with that line against a
// guard page. As the geometry frame it gives no geometry: its lines differ in word count.
// After a frame of whole lines it is refused by the check, since every line is unpacked at
// the geometry frame's word count, the whole-line copies (RAW8) included.
TEST(FrameCheck, ALastLineShorterThanTheWidthIsNeverReadPastItsEnd) {
    const struct {
        uint8_t type;
        uint32_t width;
    } cases[] = {{capture::type::kRaw10, 80},
                 {capture::type::kYuv422_10, 64},
                 {capture::type::kRaw12, 64},
                 {capture::type::kRaw8, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        std::vector<uint8_t> frames[2];
        size_t last = 0;
        for (const uint32_t lastWidth : {c.width, c.width / 2}) {
            std::mt19937 random(8);
            capture::FrameWriter writer;
            for (uint32_t y = 0; y < 3; ++y)
                writer.LongPacket(
                    c.type, capture::LinePayload(c.type, c.width, y, capture::Pattern::kRandom, random));
            last = writer.Size();
            writer.LongPacket(c.type,
                              capture::LinePayload(c.type, lastWidth, 3, capture::Pattern::kRandom, random));
            frames[lastWidth != c.width] = writer.Finish();
        }
        const size_t size = last + 8 + capture::WordCountFor(c.type, c.width / 2);
        GuardedBuffer data(frames[1].data(), size);

        const GeometryResult refused =
            ComputeGeometry(data.data(), size, csi2_frames::Fixed(c.type, false, DetectSimdLevel()));
        EXPECT_EQ(refused.status, GeometryStatus::kUnreadableLine);
        EXPECT_EQ(
            refused.reports,
            (Reports{"Line word counts differ: " + std::to_string(capture::WordCountFor(c.type, c.width)) +
                     " at byte 64, " + std::to_string(capture::WordCountFor(c.type, c.width / 2)) +
                     " at byte " + std::to_string(last) + ", skip frame"}));

        const GeometryResult result = ComputeGeometry(frames[0].data(), frames[0].size(),
                                                      csi2_frames::Fixed(c.type, false, DetectSimdLevel()));
        ASSERT_TRUE(result.Ready());
        EXPECT_EQ(result.geometry.requiredSpan, last + 8 + capture::WordCountFor(c.type, c.width) + 2);
        EXPECT_EQ(CheckFrame(result.geometry, data.data(), size, true).status,
                  FrameStatus::kShorterThanLines);
        EXPECT_FALSE(csi2_frames::Unpack(result.geometry, data.data(), size, 0).unpacked);
    }
}

TEST_F(FrameCheckTest, ASecondLineWithoutPreambleIsReportedWithWhatStandsThere) {
    std::vector<uint8_t> moved = first;
    const uint32_t at = geometry.lines[1].offset;
    moved[at] = 0x01;
    moved[at + 1] = 0x02;
    const FrameVerdict verdict = CheckFrame(geometry, moved.data(), moved.size(), true);
    EXPECT_EQ(verdict.status, FrameStatus::kLineWithoutPreamble);
    EXPECT_EQ(verdict.reports, (Reports{"Pointer to line start: " + std::to_string(0xB8B80201u) +
                                            " header value 3099113656",
                                        "Line doesn't start with csi2 header"}));
}

// The lines are looked for at their own offsets, wherever the first line starts; a frame
// of one line has its line checked too.
TEST(FrameCheck, LooksForTheLinesAtTheirOwnOffsets) {
    capture::FrameSpec spec;
    spec.embeddedLines = 1;
    spec.embeddedBytes = 100;
    std::vector<uint8_t> frame = capture::WriteFrame(spec).bytes;
    const GeometryResult result = ComputeGeometry(frame.data(), frame.size(), csi2_frames::Fixed(0x2C));
    ASSERT_TRUE(result.Ready());
    EXPECT_TRUE(CheckFrame(result.geometry, frame.data(), frame.size(), true).Decodable());

    capture::FrameSpec single;
    single.height = 1;
    std::vector<uint8_t> one = capture::WriteFrame(single).bytes;
    const GeometryResult oneLine = ComputeGeometry(one.data(), one.size(), csi2_frames::Fixed(0x2C));
    ASSERT_TRUE(oneLine.Ready());
    EXPECT_TRUE(CheckFrame(oneLine.geometry, one.data(), one.size(), true).Decodable());
    one[64] = 0;
    EXPECT_EQ(CheckFrame(oneLine.geometry, one.data(), one.size(), true).status, FrameStatus::kLineWithoutPreamble);
}

// A byte gained or lost in front of any line moves the lines from there on: no such frame
// passes, and the first line not where it was is reported. A stray B8 in front of a line
// leaves B8 B8 B8 B8 at the line's offset, a preamble whose header is of type 0x38 (the real
// preamble's last B8), so the data type is what fails there. Every line is looked at: a
// line whose header alone is damaged, or whose word count is another, is reported too.
TEST(FrameCheck, EveryLineIsLookedAtWhereTheStreamHasIt) {
    capture::FrameSpec spec;
    spec.height = 6;
    const capture::CaptureFrame clean = capture::WriteFrame(spec);
    const GeometryResult result =
        ComputeGeometry(clean.bytes.data(), clean.bytes.size(), csi2_frames::Fixed(0x2C));
    ASSERT_TRUE(result.Ready());
    const FrameGeometry& geometry = result.geometry;
    auto lineStartReports = [](const std::vector<uint8_t>& frame, uint32_t at) {
        uint32_t found;
        std::memcpy(&found, &frame[at], 4);
        return Reports{"Pointer to line start: " + std::to_string(found) + " header value 3099113656",
                       "Line doesn't start with csi2 header"};
    };
    for (size_t y = 0; y < clean.lines.size(); ++y) {
        SCOPED_TRACE(y);
        const capture::CaptureFrame stray = csi2_frames::WithStrayByte(clean, y);
        const FrameVerdict gained = CheckFrame(geometry, stray.bytes.data(), stray.bytes.size(), false);
        EXPECT_EQ(gained.status, FrameStatus::kLineOfOtherType);
        EXPECT_EQ(gained.reports, (Reports{"Line " + std::to_string(y) + " is of data type 0x38, not 0x2C"}));

        std::vector<uint8_t> lost = clean.bytes;
        lost.erase(lost.begin() + clean.lines[y].offset - 1);  // the last byte of what stands before
        // The frame ends with the last footer: a byte lost makes it shorter than the lines'
        // span. With a byte of padding after it, the span holds, and the lines show it.
        const FrameVerdict cut = CheckFrame(geometry, lost.data(), lost.size(), true);
        EXPECT_EQ(cut.status, FrameStatus::kShorterThanLines);
        lost.push_back(0);
        const FrameVerdict shortened = CheckFrame(geometry, lost.data(), lost.size(), true);
        EXPECT_EQ(shortened.status, FrameStatus::kLineWithoutPreamble);
        EXPECT_EQ(shortened.reports, lineStartReports(lost, clean.lines[y].offset));

        std::vector<uint8_t> damaged = clean.bytes;
        damaged[clean.lines[y].offset] = 0x07;
        const FrameVerdict header = CheckFrame(geometry, damaged.data(), damaged.size(), true);
        EXPECT_EQ(header.status, FrameStatus::kLineWithoutPreamble);
        EXPECT_EQ(header.reports, lineStartReports(damaged, clean.lines[y].offset));

        std::vector<uint8_t> wider = clean.bytes;
        wider[clean.lines[y].offset + 5] += 3;
        const FrameVerdict wordCount = CheckFrame(geometry, wider.data(), wider.size(), true);
        EXPECT_EQ(wordCount.status, FrameStatus::kLineOfOtherWordCount);
        EXPECT_EQ(wordCount.reports, (Reports{"Line " + std::to_string(y) + " has word count " +
                                              std::to_string(clean.lines[y].wordCount + 3) + ", not " +
                                              std::to_string(clean.lines[y].wordCount)}));
    }
    // Lines on another virtual channel are lines of the type all the same.
    std::vector<uint8_t> otherChannel = clean.bytes;
    otherChannel[clean.lines.back().offset + 4] |= 0x40;
    EXPECT_TRUE(CheckFrame(geometry, otherChannel.data(), otherChannel.size(), true).Decodable());
}

// The packets before and between the lines are looked at where the stream's frame had them:
// each of its type, and a long one of its word count. A line packet of the type where the
// stream had another packet is a line the stream's lines do not count.
TEST(FrameCheck, EveryPacketUpToTheLastLineIsAccountedFor) {
    capture::FrameSpec spec;
    spec.height = 6;
    spec.lineMarkers = true;
    spec.frameMarkers = true;
    spec.embeddedLines = 1;
    const capture::CaptureFrame clean = capture::WriteFrame(spec);
    const GeometryResult result =
        ComputeGeometry(clean.bytes.data(), clean.bytes.size(), csi2_frames::Fixed(0x2C));
    ASSERT_TRUE(result.Ready());
    const FrameGeometry& geometry = result.geometry;
    // Frame start, embedded data, then line start, line, line end for each line.
    ASSERT_EQ(geometry.chain.size(), 2 + 3 * 6 - 1u);
    const uint32_t embedded = geometry.chain[1].offset;
    const uint32_t lineEnd = geometry.chain[4].offset;
    const auto changed = [&](uint32_t at, uint8_t value) {
        std::vector<uint8_t> frame = clean.bytes;
        frame[at] = value;
        return frame;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> frame;
        FrameStatus status;
        Reports reports;
    } cases[] = {
        {"the clean frame", clean.bytes, FrameStatus::kDecodable, {}},
        {"a line end marker's data changed", changed(lineEnd + 5, 0x44), FrameStatus::kDecodable, {}},
        {"a line end marker of another type", changed(lineEnd + 4, 0x02), FrameStatus::kPacketNotTheStreams,
         {"Packet at byte " + std::to_string(lineEnd) + " is not the stream's"}},
        {"embedded data of another word count", changed(embedded + 5, 0x21), FrameStatus::kPacketNotTheStreams,
         {"Packet at byte " + std::to_string(embedded) + " is not the stream's"}},
        {"a line packet where the embedded data stood", changed(embedded + 4, 0x2C), FrameStatus::kUncountedLine,
         {"Line packet the stream's lines do not count at byte " + std::to_string(embedded)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameVerdict verdict = CheckFrame(geometry, c.frame.data(), c.frame.size(), true);
        EXPECT_EQ(verdict.status, c.status);
        EXPECT_EQ(verdict.reports, c.reports);
    }
}

// What follows the last line, by what followed it in the stream's lines. A packet at its
// place, whole words nearer or further, or none at all is sound; a packet off by bytes that
// make no whole word shows a last line that lost or gained bytes, whatever padding stands
// before it, and so does the stream's packet inside the last line, however far in; a line
// packet behind the last line shows lines moved by a line packet more (a packet doubled,
// the capture buffer's size kept: the line behind cut by the frame's end, a line header
// the stream's lines do not count).
//
// Where the lines carry checksums, a last line that lost or gained bytes fails its own
// checksum first, and nothing inside it is looked at; with footers of zeros the packet
// behind it shows the damage.
TEST(FrameCheck, WhatFollowsTheLastLineShowsItWholeAndInPlace) {
  for (const bool checksums : {true, false}) {
    SCOPED_TRACE(checksums ? "footers holding checksums" : "footers of zeros");
    using csi2_frames::DamageKind;
    capture::FrameSpec spec;
    spec.dataType = capture::type::kRaw10;
    spec.width = 80;
    spec.height = 5;
    const auto footed = [&](capture::CaptureFrame f) { return checksums ? f : WithZeroFooters(std::move(f)); };
    const capture::CaptureFrame plain = footed(capture::WriteFrame(spec));
    spec.frameMarkers = true;
    const capture::CaptureFrame marked = footed(capture::WriteFrame(spec));
    const capture::PacketPlacement& last = marked.lines.back();
    const uint32_t place = last.offset + 8 + last.wordCount + 2;  // the frame end packet's
    const auto withBytesAt = [](std::vector<uint8_t> frame, size_t at, size_t count) {
        frame.insert(frame.begin() + static_cast<long>(at), count, 0);
        return csi2_frames::WithSizeWord(std::move(frame));
    };
    // The first line's packet doubled, the frame's size kept: the lines move by one.
    const auto firstDoubled = [](const capture::CaptureFrame& f) {
        const capture::PacketPlacement& first = f.lines.front();
        const size_t bytes = 8 + first.wordCount + 2;
        std::vector<uint8_t> frame = f.bytes;
        frame.insert(frame.begin() + first.offset, f.bytes.begin() + first.offset,
                     f.bytes.begin() + first.offset + bytes);
        frame.resize(f.bytes.size());
        return frame;
    };
    std::vector<uint8_t> packetGone = csi2_frames::WithoutFrameEnd(marked).bytes;
    packetGone.insert(packetGone.end(), 8, 0);
    // The plain frame with the frame end packet after its lines.
    std::vector<uint8_t> plainEnded = plain.bytes;
    plainEnded.insert(plainEnded.end(), marked.bytes.end() - 8, marked.bytes.end());
    plainEnded = csi2_frames::WithSizeWord(std::move(plainEnded));
    const uint32_t plainPlace = static_cast<uint32_t>(plain.bytes.size());
    // Lines followed by a word of padding before the frame end packet.
    capture::CaptureFrame padded = marked;
    padded.bytes = withBytesAt(marked.bytes, place, 4);

    struct Case {
        const char* name;
        const capture::CaptureFrame& stored;
        std::vector<uint8_t> frame;
        FrameStatus status;
        uint64_t at = 0;  // of the preamble reported
        bool lastLineDamaged = false;  // its bytes changed: its checksum fails
    } cases[] = {
        {"the packet at its place", marked, marked.bytes, FrameStatus::kDecodable},
        {"a word of padding before it", marked, withBytesAt(marked.bytes, place, 4), FrameStatus::kDecodable},
        {"padding in its place", marked, packetGone, FrameStatus::kDecodable},
        {"the frame ending after the last footer", marked, csi2_frames::WithoutFrameEnd(marked).bytes,
         FrameStatus::kDecodable},
        {"a byte of padding before it", marked, withBytesAt(marked.bytes, place, 1),
         FrameStatus::kPacketAfterLinesOff, place + 1},
        {"a byte gained inside the last line", marked,
         csi2_frames::Damaged(marked.bytes, {DamageKind::kGained, last.offset + 50, 0}),
         FrameStatus::kPacketAfterLinesOff, place + 1, true},
        {"a byte lost inside the last line", marked,
         csi2_frames::Damaged(marked.bytes, {DamageKind::kLost, last.offset + 50}),
         FrameStatus::kPacketAfterLinesOff, place - 1, true},
        {"3 bytes lost inside the last line", marked,
         csi2_frames::Damaged(csi2_frames::Damaged(csi2_frames::Damaged(marked.bytes, {DamageKind::kLost, last.offset + 50}),
                                                   {DamageKind::kLost, last.offset + 50}),
                              {DamageKind::kLost, last.offset + 50}),
         FrameStatus::kPacketAfterLinesOff, place - 3, true},
        {"40 bytes lost inside the last line, padding behind the frame end", marked,
         [&] {
             std::vector<uint8_t> frame = marked.bytes;
             frame.erase(frame.begin() + last.offset + 20, frame.begin() + last.offset + 60);
             frame.insert(frame.end(), 64, 0);
             return csi2_frames::WithSizeWord(std::move(frame));
         }(),
         FrameStatus::kPacketAfterLinesOff, place - 40, true},
        {"a byte gained inside the last line, its checksum ending in B8", marked,
         [&] {
             std::vector<uint8_t> frame =
                 csi2_frames::Damaged(marked.bytes, {DamageKind::kGained, last.offset + 50, 0});
             frame[place] = 0xB8;  // the checksum's last byte, in front of the packet's preamble
             return frame;
         }(),
         FrameStatus::kPacketAfterLinesOff, place + 1, true},
        {"a word less padding than the stored lines had, and a byte lost inside the last line", padded,
         csi2_frames::Damaged(marked.bytes, {DamageKind::kLost, last.offset + 50}), FrameStatus::kPacketAfterLinesOff,
         place - 1, true},
        {"a word more padding than the stored lines had, and a byte gained inside the last line", marked,
         csi2_frames::Damaged(padded.bytes, {DamageKind::kGained, last.offset + 50, 0}),
         FrameStatus::kPacketAfterLinesOff, place + 5, true},
        {"a word less padding than the stored lines had", padded, marked.bytes, FrameStatus::kDecodable},
        {"a line packet where the packet after the last line stood", marked, firstDoubled(marked),
         FrameStatus::kUncountedLine, place},
        {"none after the stored lines: a packet after this frame's", plain, plainEnded, FrameStatus::kDecodable},
        {"none after the stored lines: a line packet where a next line would stand", plain,
         [&] {
             std::vector<uint8_t> frame = firstDoubled(plain);
             frame.insert(frame.end(), plain.bytes.end() - (8 + plain.lines[0].wordCount + 2), plain.bytes.end());
             return csi2_frames::WithSizeWord(std::move(frame));
         }(),
         FrameStatus::kLineAfterLastLine, plain.bytes.size()},
        {"none after the stored lines: a packet inside the last footer", plain,
         csi2_frames::Damaged(plainEnded, {DamageKind::kLost, plain.lines.back().offset + 50}),
         FrameStatus::kPacketAfterLinesOff, plainPlace - 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GeometryResult stored =
            ComputeGeometry(c.stored.bytes.data(), c.stored.bytes.size(), csi2_frames::Fixed(0x2B));
        ASSERT_TRUE(stored.Ready());
        const FrameVerdict verdict = CheckFrame(stored.geometry, c.frame.data(), c.frame.size(), false);
        const bool failsItsChecksum = checksums && c.lastLineDamaged;
        const FrameStatus status = failsItsChecksum ? FrameStatus::kLineChecksumFails : c.status;
        EXPECT_EQ(verdict.status, status) << ::testing::PrintToString(verdict.reports);
        if (failsItsChecksum) {
            EXPECT_EQ(verdict.reports,
                      (Reports{"Line packet checksum fails at byte " + std::to_string(c.stored.lines.back().offset)}));
        } else if (c.status != FrameStatus::kDecodable) {
            const char* text = c.status == FrameStatus::kLineAfterLastLine ? "Line packet after the last line at byte "
                               : c.status == FrameStatus::kUncountedLine
                                   ? "Line packet the stream's lines do not count at byte "
                                   : "Packet after the last line off its place at byte ";
            EXPECT_EQ(verdict.reports, (Reports{text + std::to_string(c.at)}));
        }
    }
  }
}

// Pixels of B8 at the end of the last line, with a checksum that starts with B8, make four
// B8 of their own: they are no packet, whatever follows them.
TEST(FrameCheck, PixelsAndAChecksumOfB8AreNoPacket) {
    capture::FrameSpec spec;
    spec.dataType = capture::type::kRaw10;
    spec.width = 80;
    spec.height = 5;
    const capture::CaptureFrame plain = capture::WriteFrame(spec);
    const GeometryResult stored = ComputeGeometry(plain.bytes.data(), plain.bytes.size(), csi2_frames::Fixed(0x2B));
    ASSERT_TRUE(stored.Ready());
    const size_t lastStart = plain.lines.back().offset + 8;
    const size_t lastEnd = lastStart + plain.lines.back().wordCount;
    std::vector<uint8_t> endingInB8 = plain.bytes;
    std::fill(endingInB8.begin() + static_cast<long>(lastEnd) - 3, endingInB8.begin() + static_cast<long>(lastEnd), 0xB8);
    // A pixel further in chosen so that the line's checksum, which the footer holds, starts
    // with B8: the line is whole.
    for (unsigned value = 0; value < 0x10000; ++value) {
        endingInB8[lastEnd - 4] = static_cast<uint8_t>(value);
        endingInB8[lastEnd - 5] = static_cast<uint8_t>(value >> 8);
        const uint16_t crc = PayloadChecksum(endingInB8.data() + lastStart, lastEnd - lastStart);
        if ((crc & 0xFF) != 0xB8) continue;
        endingInB8[lastEnd] = 0xB8;
        endingInB8[lastEnd + 1] = static_cast<uint8_t>(crc >> 8);
        break;
    }
    ASSERT_EQ(endingInB8[lastEnd], 0xB8);
    const std::vector<uint8_t> frameEnd = [] {
        std::vector<uint8_t> packet(8);
        capture::PutPacketHeader(packet.data(), 0x01, 1);
        return packet;
    }();
    const std::vector<uint8_t> padding(8, 0);
    for (const auto* after : {&frameEnd, &padding}) {
        SCOPED_TRACE(after == &frameEnd ? "a frame end packet after it" : "padding after it");
        std::vector<uint8_t> frame = endingInB8;
        frame.insert(frame.end(), after->begin(), after->end());
        frame = csi2_frames::WithSizeWord(std::move(frame));
        const GeometryResult own = ComputeGeometry(frame.data(), frame.size(), csi2_frames::Fixed(0x2B));
        ASSERT_TRUE(own.Ready()) << ::testing::PrintToString(own.reports);
        EXPECT_EQ(own.geometry.ends.lastFooterBytes, 2u);
        EXPECT_EQ(own.geometry.ends.packetAfter.offset, after == &frameEnd ? lastEnd + 2 : 0u);
        const FrameVerdict verdict = CheckFrame(stored.geometry, frame.data(), frame.size(), false);
        EXPECT_TRUE(verdict.Decodable()) << ::testing::PrintToString(verdict.reports);
    }
}

}  // namespace

// Footers of zeros and a word of padding behind every line, each line's last 8 bytes reading
// as a header with a right ECC of a packet of 4 bytes, which ends inside that footer and
// padding with the next packet behind its own footer. Stepped over by their word counts, the
// lines and the frame end stand where the stream's did: those bytes are the lines' own, the
// frame is measured whole and passes its check, every line once. Bytes lost inside the last
// line move the frame end off its place, and the header inside shows it.
TEST(FrameCheck, BytesAtALineEndThatReadAsAHeaderAreTheLinesOwnWhereThePacketsBehindStandInPlace) {
    const auto frame = [](unsigned seed) {
        std::mt19937 random(seed);
        capture::FrameWriter writer(capture::Footers::kZeros);
        capture::CaptureFrame f;
        writer.ShortPacket(0x00, 1);
        for (uint32_t y = 0; y < 5; ++y) {
            std::vector<uint8_t> payload =
                capture::LinePayload(capture::type::kRaw10, 80, y, capture::Pattern::kRandom, random);
            capture::PutPacketHeader(payload.data() + payload.size() - 8, capture::type::kEmbedded, 4);
            writer.LongPacket(capture::type::kRaw10, payload);
            f.lines.push_back(writer.Packets().back());
            writer.Bytes(std::vector<uint8_t>(4, 0));
        }
        writer.ShortPacket(0x01, 1);
        f.bytes = writer.Finish();
        return f;
    };
    const capture::CaptureFrame stored = frame(1);
    const GeometryResult result = ComputeGeometry(stored.bytes.data(), stored.bytes.size(), csi2_frames::Fixed(0x2B));
    ASSERT_TRUE(result.Ready()) << ::testing::PrintToString(result.reports);
    EXPECT_EQ(result.geometry.height, 5u);
    EXPECT_EQ(csi2_frames::Offsets(result.geometry.lines), csi2_frames::Offsets(stored.lines));
    const capture::CaptureFrame next = frame(2);
    const FrameVerdict whole = CheckFrame(result.geometry, next.bytes.data(), next.bytes.size(), true);
    EXPECT_TRUE(whole.Decodable()) << ::testing::PrintToString(whole.reports);
    std::vector<uint8_t> shorter = next.bytes;
    const uint32_t last = next.lines.back().offset;
    shorter.erase(shorter.begin() + last + 30, shorter.begin() + last + 42);
    shorter = csi2_frames::WithSizeWord(std::move(shorter));
    const FrameVerdict lost = CheckFrame(result.geometry, shorter.data(), shorter.size(), false);
    EXPECT_EQ(lost.status, FrameStatus::kPacketAfterLinesOff) << ::testing::PrintToString(lost.reports);
}
