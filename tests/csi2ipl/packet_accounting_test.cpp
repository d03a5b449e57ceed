// Runs of the decoder component in which a frame's lines stand where the stream's do at the
// places a sample would look at, while other packets of it do not: lines of another word
// count, packets between the lines laid out anew, a line the stream's lines do not count, a
// last line that lost bytes before the packet behind it. Every packet of a frame is
// accounted for before it is published at the stream's lines, so each of these frames comes
// out as its own image, or is dropped when it is damaged; none is published wrong.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "csi2_frames.hpp"
#include "decoder_test.hpp"

namespace {

using namespace decoder_test;

// A packet of a frame other than its lines: a short one (no payload) or a long one of
// `payloadBytes` bytes, standing after line `afterLine`.
struct OtherPacket {
    uint32_t afterLine;
    uint8_t identifier;
    std::optional<uint32_t> payloadBytes;  // none: a short packet
};

// What stands in a frame besides its lines.
struct Layout {
    bool frameMarkers = false;
    bool lineMarkers = false;
    uint32_t paddingAfterLines = 0;  // zero bytes behind the last line (before the frame end)
    uint32_t paddingAfterEachLine = 0;
    std::vector<OtherPacket> others{};
    std::optional<uint32_t> embeddedAfterLines{};  // an embedded-data packet of so many bytes behind the lines
};

capture::CaptureFrame LaidOut(uint8_t type, uint32_t width, uint32_t height, unsigned seed, const Layout& layout) {
    std::mt19937 random(seed);
    capture::FrameWriter writer;
    capture::CaptureFrame frame;
    if (layout.frameMarkers) writer.ShortPacket(0x00, 1);
    for (uint32_t y = 0; y < height; ++y) {
        if (layout.lineMarkers) writer.ShortPacket(0x02, static_cast<uint16_t>(y + 1));
        writer.LongPacket(capture::PacketTypeOf(type),
                          capture::LinePayload(type, width, y, capture::Pattern::kRandom, random));
        frame.lines.push_back(writer.Packets().back());
        if (layout.lineMarkers) writer.ShortPacket(0x03, static_cast<uint16_t>(y + 1));
        if (layout.paddingAfterEachLine != 0) writer.Bytes(std::vector<uint8_t>(layout.paddingAfterEachLine, 0));
        for (const OtherPacket& other : layout.others) {
            if (other.afterLine != y) continue;
            if (other.payloadBytes)
                writer.LongPacket(other.identifier, std::vector<uint8_t>(*other.payloadBytes, 0x77));
            else
                writer.ShortPacket(other.identifier, 0x1234);
        }
    }
    if (layout.embeddedAfterLines)
        writer.LongPacket(capture::type::kEmbedded, std::vector<uint8_t>(*layout.embeddedAfterLines, 0x0B));
    if (layout.paddingAfterLines != 0) writer.Bytes(std::vector<uint8_t>(layout.paddingAfterLines, 0));
    if (layout.frameMarkers) writer.ShortPacket(0x01, 1);
    frame.bytes = writer.Finish();
    return frame;
}

// The frame with `count` bytes of line y's payload lost from `from` on (an offset in the
// payload), as a link that drops a burst delivers it.
std::vector<uint8_t> PayloadLost(const capture::CaptureFrame& frame, size_t y, size_t from, size_t count) {
    std::vector<uint8_t> bytes = frame.bytes;
    const auto at = bytes.begin() + frame.lines.at(y).offset + 8 + static_cast<long>(from);
    bytes.erase(at, at + static_cast<long>(count));
    return csi2_frames::WithSizeWord(std::move(bytes));
}

// The frame with `count` bytes gained inside line y's payload at `from`.
std::vector<uint8_t> PayloadGained(const capture::CaptureFrame& frame, size_t y, size_t from, size_t count) {
    std::vector<uint8_t> bytes = frame.bytes;
    bytes.insert(bytes.begin() + frame.lines.at(y).offset + 8 + static_cast<long>(from), count, 0x5A);
    return csi2_frames::WithSizeWord(std::move(bytes));
}

// Feeds the frames, the i-th under timestamp i + 1, to a decoder started for `format`.
std::vector<SinkRecord> FeedAll(DecoderRig& rig, const std::vector<std::vector<uint8_t>>& frames) {
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(rig.Feed(frames[i], static_cast<long>(i) + 1), 0);
    return rig.Images();
}

std::vector<std::vector<uint8_t>> BytesOf(const std::vector<capture::CaptureFrame>& frames) {
    std::vector<std::vector<uint8_t>> bytes;
    for (const capture::CaptureFrame& frame : frames) bytes.push_back(frame.bytes);
    return bytes;
}

const uint8_t kFourTypes[] = {capture::type::kRaw8, capture::type::kRaw10, capture::type::kRaw12,
                              capture::type::kYuv422_8};

// A change of image in which k packets of the new, shorter lines span exactly one packet of
// the old lines (header, payload, footer and the bytes behind it alike), so that the old
// line offsets hold line headers of the type in the new frames, of another word count. The
// new frames end before a line could stand behind the old last line, or just after. Every
// frame comes out at its own image, the first of the new image a frame late; with the type
// given and detected.
TEST_F(DecoderTest, AChangeOfImageIsFollowedWhereShortLinesSpanALongOne) {
    constexpr uint32_t kLongHeight = 2;
    for (const uint8_t type : kFourTypes) {
        const uint32_t groupPixels = capture::PixelsPerGroup(type);
        for (const uint32_t k : {2u, 3u, 4u}) {
            // The narrowest short line whose k packets make one long line of whole groups,
            // with up to 3 bytes of padding behind each long line where the groups need it.
            uint32_t shortWidth = 0, longWidth = 0, padding = 0;
            for (uint32_t w = 4 * groupPixels; longWidth == 0 && w < 64 * groupPixels; w += groupPixels)
                for (uint32_t pad = 0; pad < 4 && longWidth == 0; ++pad) {
                    const uint32_t longWordCount = k * (capture::WordCountFor(type, w) + 10) - 10 - pad;
                    for (uint32_t l = w; capture::WordCountFor(type, l) <= longWordCount; l += groupPixels)
                        if (capture::WordCountFor(type, l) == longWordCount) shortWidth = w, longWidth = l, padding = pad;
                }
            ASSERT_NE(longWidth, 0u);
            for (uint32_t shortHeight = k + 1; shortHeight <= 2 * k + 1; ++shortHeight) {
                for (const bool shorterLines : {true, false}) {
                    for (const bool frameMarkers : {false, true}) {
                        std::vector<capture::CaptureFrame> frames;
                        for (unsigned i = 0; i < 8; ++i) {
                            const bool longLines = (i < 4) == shorterLines;
                            const Layout layout{.frameMarkers = frameMarkers,
                                                .paddingAfterLines = 20,
                                                .paddingAfterEachLine = longLines ? padding : 0};
                            frames.push_back(LaidOut(type, longLines ? longWidth : shortWidth,
                                                     longLines ? kLongHeight : shortHeight, 1 + i, layout));
                        }
                        for (const bool detected : {false, true}) {
                            SCOPED_TRACE(std::string(ChoiceOf(type)) + (detected ? ", AUTO" : "") + ", k " +
                                         std::to_string(k) + ": " + std::to_string(longWidth) + "x" +
                                         std::to_string(kLongHeight) + (shorterLines ? " to " : " from ") +
                                         std::to_string(shortWidth) + "x" + std::to_string(shortHeight) +
                                         (frameMarkers ? ", frame markers" : ""));
                            DecoderRig& rig = Started(detected ? "AUTO" : ChoiceOf(type), true);
                            ExpectRun(FeedAll(rig, BytesOf(frames)), frames, type, {}, {}, Reports());
                        }
                    }
                }
            }
        }
    }
}

// Sound frames whose packets between the lines are laid out anew: a packet of another
// virtual channel moving to an earlier gap or a later one, or changing its size from frame
// to frame; short and long packets of the lines' channel replaced by others elsewhere. The
// lines that stand where the stream's stood are read from their own headers: every frame
// comes out whole.
TEST_F(DecoderTest, PacketsBetweenTheLinesLaidOutAnewLeaveEveryFrameWhole) {
    struct Change {
        const char* name;
        uint8_t type;
        uint32_t width, height;
        std::function<Layout(unsigned frame)> layout;
    };
    std::vector<Change> changes;
    for (const uint8_t type : {capture::type::kRaw12, capture::type::kRaw8, capture::type::kYuv422_8}) {
        // A packet of another data type on channel 1: lines of the type on any channel would
        // be the image's.
        const uint8_t other = 0x40 | (type == capture::type::kRaw8 ? capture::type::kRaw10 : capture::type::kRaw8);
        const auto channelOne = [other](uint32_t before, uint32_t after, uint32_t bytes) {
            return [=](unsigned i) {
                return Layout{.frameMarkers = true, .others = {{i < 4 ? before : after, other, bytes}}};
            };
        };
        for (const uint32_t bytes : {20u, 6u, 64u}) {
            changes.push_back({"a channel-1 packet from after line 2 to after line 1", type, 64, 8, channelOne(2, 1, bytes)});
            changes.push_back({"a channel-1 packet from after line 2 to after line 5", type, 64, 8, channelOne(2, 5, bytes)});
        }
        changes.push_back({"a channel-1 packet growing by 4 bytes a frame", type, 64, 8, [other](unsigned i) {
                               return Layout{.frameMarkers = true, .others = {{2, other, 20 + 4 * i}}};
                           }});
        changes.push_back({"a channel-1 packet of 24 and 12 bytes in turn, after line 1 and 3 in turn", type, 64, 8,
                           [other](unsigned i) {
                               return Layout{.others = {{i % 2 ? 1u : 3u, other, i % 2 ? 24u : 12u}}};
                           }});
    }
    const auto channelZero = [](unsigned i) {
        return i < 3 ? Layout{.others = {{2, 0x08, std::nullopt}, {3, 0x30, 4}}} : Layout{.others = {{2, 0x30, 12}}};
    };
    changes.push_back({"a short and a user-defined packet replaced by a longer one, RAW8", capture::type::kRaw8, 16, 6,
                       channelZero});
    changes.push_back({"a short and a user-defined packet replaced by a longer one, RAW24", capture::type::kRaw24, 4, 8,
                       channelZero});
    changes.push_back({"a short and a user-defined packet replaced by a longer one, RAW12", capture::type::kRaw12, 8, 6,
                       channelZero});
    for (const Change& change : changes) {
        std::vector<capture::CaptureFrame> frames;
        for (unsigned i = 0; i < 8; ++i)
            frames.push_back(LaidOut(change.type, change.width, change.height, 1 + i, change.layout(i)));
        for (const bool detected : {false, true}) {
            SCOPED_TRACE(std::string(ChoiceOf(change.type)) + (detected ? ", AUTO" : "") + ": " + change.name);
            DecoderRig& rig = Started(detected ? "AUTO" : ChoiceOf(change.type), true);
            ExpectRun(FeedAll(rig, BytesOf(frames)), frames, change.type, {}, {}, Reports());
        }
    }
}

// A frame of many lines, whose headers are read in several slices beside the decode: a byte
// lost inside a line of any slice and one gained five lines further move the headers in
// between, the last line's staying in place, and the frame does not come out at the
// stream's lines.
TEST_F(DecoderTest, EverySliceOfALargeFramesHeadersIsRead) {
    constexpr uint32_t kHeight = 1200;
    std::vector<capture::CaptureFrame> clean;
    for (unsigned i = 0; i < 4; ++i) clean.push_back(LaidOut(capture::type::kRaw8, 8, kHeight, 1 + i, {}));
    for (const uint32_t y : {0u, 296u, 300u, 700u, 1100u}) {
        std::vector<std::vector<uint8_t>> frames = BytesOf(clean);
        capture::CaptureFrame shifted = clean[2];
        shifted.bytes = PayloadGained(clean[2], y + 5, 3, 1);
        frames[2] = PayloadLost(shifted, y, 3, 1);
        SCOPED_TRACE("a byte lost inside line " + std::to_string(y) + ", one gained inside line " +
                     std::to_string(y + 5));
        DecoderRig& rig = Started(ChoiceOf(capture::type::kRaw8), true);
        ExpectRun(FeedAll(rig, frames), clean, capture::type::kRaw8, {2}, {}, Reports());
    }
}

// A last line that lost 1 to 7 bytes before the packet that follows it directly (a frame
// end, a line end marker, embedded data), or gained bytes that make no whole 32-bit word:
// that packet stands inside the last line's payload or footer, or off its place by other
// than padding. The frame is dropped; every other frame comes out.
TEST_F(DecoderTest, ALastLineThatLostOrGainedBytesBeforeThePacketBehindItIsDropped) {
    const std::pair<const char*, Layout> followers[] = {
        {"a frame end", {.frameMarkers = true}},
        {"a line end marker", {.lineMarkers = true}},
        {"embedded data", {.embeddedAfterLines = 24}},
    };
    constexpr size_t kDamaged = 5;
    for (const uint8_t type : {capture::type::kRaw12, capture::type::kRaw8, capture::type::kYuv422_8}) {
        for (const auto& [follower, layout] : followers) {
            std::vector<capture::CaptureFrame> clean;
            for (unsigned i = 0; i < 8; ++i) clean.push_back(LaidOut(type, 64, 8, 1 + i, layout));
            for (const bool lost : {true, false}) {
                for (size_t count = 1; count <= 7; ++count) {
                    if (!lost && count % 4 == 0) continue;  // whole words of padding, as far as any check can tell
                    std::vector<std::vector<uint8_t>> frames = BytesOf(clean);
                    frames[kDamaged] = lost ? PayloadLost(clean[kDamaged], 7, 0, count)
                                            : PayloadGained(clean[kDamaged], 7, 0, count);
                    for (const bool frameSizeCheck : {true, false}) {
                        SCOPED_TRACE(std::string(ChoiceOf(type)) + ", " + follower + ": the last line " +
                                     (lost ? "lost " : "gained ") + std::to_string(count) + " bytes" +
                                     (frameSizeCheck ? "" : ", size unchecked"));
                        DecoderRig& rig = Started(ChoiceOf(type), frameSizeCheck);
                        ExpectRun(FeedAll(rig, frames), clean, type, {kDamaged}, {}, Reports());
                    }
                }
            }
        }
    }
}

// The same line garbled in two frames side by side, in frames of 2 to 6 lines, early in a
// run or later, with the first frames skipped (the default) or kept. The two damaged frames
// may come out as they agree, but the lines they agree on hold the run only until the next
// two clean frames agree on theirs: every clean frame comes out whole.
TEST_F(DecoderTest, TheSameLineGarbledInTwoFramesSideBySideHoldsTheRunNoLonger) {
    using Garble = std::function<void(std::vector<uint8_t>& bytes, uint32_t headerAt)>;
    const std::pair<const char*, Garble> garbles[] = {
        {"its preamble's first two bytes zeroed", [](std::vector<uint8_t>& b, uint32_t at) { b[at] = b[at + 1] = 0; }},
        {"its preamble zeroed", [](std::vector<uint8_t>& b, uint32_t at) { std::fill_n(b.begin() + at, 4, 0); }},
        {"its identifier's low bit flipped", [](std::vector<uint8_t>& b, uint32_t at) { b[at + 4] ^= 0x01; }},
    };
    constexpr size_t kFrames = 20;
    for (const bool skipFirst : {true, false}) {
        const size_t skipped = skipFirst ? TARNcsi2ipl::kFramesToSkip : 0;
        for (uint32_t height = 2; height <= 6; ++height) {
            std::vector<capture::CaptureFrame> clean;
            for (unsigned i = 0; i < kFrames; ++i)
                clean.push_back(LaidOut(capture::type::kRaw12, 64, height, 1 + i, {}));
            for (const uint32_t line : std::set<uint32_t>{0, 1, height - 1}) {
                for (const auto& [garbleName, garble] : garbles) {
                    for (const size_t first : {skipped, skipped + 2, size_t{15}}) {
                        std::vector<std::vector<uint8_t>> frames = BytesOf(clean);
                        for (const size_t i : {first, first + 1}) garble(frames[i], clean[i].lines[line].offset);
                        std::set<size_t> mayBeLost{first, first + 1};
                        for (size_t i = 0; i < skipped; ++i) mayBeLost.insert(i);
                        SCOPED_TRACE("64x" + std::to_string(height) + ", line " + std::to_string(line) + ": " +
                                     garbleName + " in frames " + std::to_string(first) + " and " +
                                     std::to_string(first + 1) + (skipFirst ? ", first frames skipped" : ""));
                        NewDecoder();
                        ClearReports();
                        DecoderRig& rig = Rig();
                        rig.Set("CSI2_Dataformat", ChoiceOf(capture::type::kRaw12));
                        rig.Set("skip_first_frames", skipFirst);
                        ASSERT_EQ(rig.Begin(), 0);
                        ExpectRun(FeedAll(rig, frames), clean, capture::type::kRaw12, mayBeLost, {first, first + 1},
                                  Reports());
                    }
                }
            }
        }
    }
}

// AUTO on a stream with packets of another data type on another virtual channel, one of
// whose frames is damaged so that its own count gives another type, or a tie. The type that
// one frame gives holds only once a second frame agrees: a run recovers within two clean
// frames, and every clean frame comes out whole.
TEST_F(DecoderTest, InAutoTheTypeOfOneDamagedFrameNeverHoldsTheRun) {
    using Damage = std::function<void(std::vector<uint8_t>& bytes, const capture::CaptureFrame& frame)>;
    struct Case {
        const char* name;
        bool otherPacketsOfTheLinesWordCount;
        Damage damage;
    };
    const Case cases[] = {
        {"line 0's data type changed to RGB888 (a tie)", false,
         [](std::vector<uint8_t>& b, const capture::CaptureFrame& f) { b[f.lines[0].offset + 4] = 0x24; }},
        {"lines 0 and 2 of another data type (a tie)", false,
         [](std::vector<uint8_t>& b, const capture::CaptureFrame& f) {
             b[f.lines[0].offset + 4] = 0x24;
             b[f.lines[2].offset + 4] = 0x24;
         }},
        // The other channel's packets as long as a line: the damaged frame's own count makes
        // their type the stream's, of three lines.
        {"line 2 made a packet of the other channel's type", true,
         [](std::vector<uint8_t>& b, const capture::CaptureFrame& f) { b[f.lines[2].offset + 4] = 0x40 | 0x2A; }},
    };
    for (const uint8_t type : {capture::type::kRaw12, capture::type::kRaw10, capture::type::kYuv422_8}) {
        for (const Case& c : cases) {
            const uint32_t otherBytes = c.otherPacketsOfTheLinesWordCount ? capture::WordCountFor(type, 12) : 20;
            const Layout layout{.others = {{0, 0x40 | 0x2A, otherBytes}, {1, 0x40 | 0x2A, otherBytes}}};
            std::vector<capture::CaptureFrame> clean;
            for (unsigned i = 0; i < 10; ++i) clean.push_back(LaidOut(type, 12, 3, 1 + i, layout));
            for (const size_t damaged : {size_t{0}, size_t{1}, size_t{4}}) {
                std::vector<std::vector<uint8_t>> frames = BytesOf(clean);
                c.damage(frames[damaged], clean[damaged]);
                SCOPED_TRACE(std::string(ChoiceOf(type)) + ", frame " + std::to_string(damaged) + ": " + c.name);
                DecoderRig& rig = Started("AUTO", true);
                ExpectRun(FeedAll(rig, frames), clean, type, {damaged}, {damaged}, Reports());
            }
        }
    }
}

// The first frame of a run, judged by its own packets alone, with a middle line that lost 1
// to 3 bytes before the packet behind it (a line end marker, or the next line), with footers
// and without: that packet starts inside the line's payload or footer, and the frame is
// dropped. Every frame after it comes out whole.
TEST_F(DecoderTest, TheFirstFrameWithALineThatLostBytesBeforeThePacketBehindItIsDropped) {
    for (const uint8_t type : {capture::type::kRaw8, capture::type::kRaw12, capture::type::kRaw10}) {
        for (const bool lineMarkers : {true, false}) {
            for (const bool footers : {true, false}) {
                std::vector<capture::CaptureFrame> clean;
                for (unsigned i = 0; i < 5; ++i) {
                    capture::CaptureFrame frame =
                        LaidOut(type, 16, 4, 1 + i, Layout{.lineMarkers = lineMarkers});
                    clean.push_back(footers ? frame : csi2_frames::WithoutFooters(frame));
                }
                for (size_t count = 1; count <= 3; ++count) {
                    std::vector<std::vector<uint8_t>> frames = BytesOf(clean);
                    frames[0] = PayloadLost(clean[0], 1, 4, count);
                    SCOPED_TRACE(std::string(ChoiceOf(type)) + (lineMarkers ? ", line markers" : "") +
                                 (footers ? "" : ", no footers") + ": line 1 lost " + std::to_string(count) +
                                 " bytes");
                    DecoderRig& rig = Started(ChoiceOf(type), true);
                    ExpectRun(FeedAll(rig, frames), clean, type, {0}, {}, Reports());
                }
            }
        }
    }
}

}  // namespace
