// Lines that lost bytes, as a link that drops a burst delivers them: the last line of a
// frame in the middle of a run, before padding and the packet that follows it; any line of
// a run's first frame, which nothing before it judges; and a packet of another kind than the
// stream's usual follower standing inside the last line. Where the stream's lines carry
// their checksum, a damaged line is never published; without one, what the frame's bytes
// show is seen. Every clean frame comes out as its own lines.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "frame_tables.hpp"

namespace {

using namespace frame_tables;

constexpr uint8_t kRaw8 = capture::type::kRaw8;
constexpr uint32_t kWidth = 32;  // RAW8: 32 payload bytes a line

// The packet behind the last line.
enum class Follower { kFrameEnd, kLineEnd, kEmbedded, kOtherChannel };

const char* FollowerName(Follower follower) {
    switch (follower) {
        case Follower::kFrameEnd: return "a frame end";
        case Follower::kLineEnd: return "a line end";
        case Follower::kEmbedded: return "embedded data";
        case Follower::kOtherChannel: return "another channel's packet";
    }
    return "?";
}

// How a failing case names its follower.
void PrintTo(Follower follower, std::ostream* out) { *out << FollowerName(follower); }

// A frame of RAW8 lines with `padding` zero bytes between the last line and the packet
// behind it: a frame end (frame start before the lines), the last line's end marker (every
// line between start and end markers), embedded data, or a user-defined packet on channel 1.
capture::CaptureFrame FollowedFrame(Follower follower, capture::Footers footers, uint32_t height, uint32_t padding,
                                    unsigned seed) {
    std::mt19937 random(seed);
    capture::FrameWriter writer(footers);
    capture::CaptureFrame frame;
    if (follower == Follower::kFrameEnd) writer.ShortPacket(0x00, 1);
    for (uint32_t y = 0; y < height; ++y) {
        if (follower == Follower::kLineEnd) writer.ShortPacket(0x02, static_cast<uint16_t>(y));
        writer.LongPacket(kRaw8, capture::LinePayload(kRaw8, kWidth, y, capture::Pattern::kRandom, random));
        frame.lines.push_back(writer.Packets().back());
        if (y + 1 == height) writer.Bytes(std::vector<uint8_t>(padding, 0));
        if (follower == Follower::kLineEnd) writer.ShortPacket(0x03, static_cast<uint16_t>(y));
    }
    if (follower == Follower::kFrameEnd) writer.ShortPacket(0x01, 1);
    if (follower == Follower::kEmbedded) writer.LongPacket(capture::type::kEmbedded, std::vector<uint8_t>(24, 0x21));
    if (follower == Follower::kOtherChannel) writer.LongPacket(0x40 | kUserDefined, std::vector<uint8_t>(16, 0x42));
    frame.bytes = writer.Finish();
    return frame;
}

// A run of 9 frames of 32x4 whose frame 4 has its last line's payload lose `lost` bytes
// from `at` on.
class LastLineLosesBytes
    : public DecoderTest,
      public ::testing::WithParamInterface<std::tuple<Follower, capture::Footers>> {};

// With checksums the damaged frame never comes out. Without, the bytes between the last line
// and the packet behind it show the loss wherever they are not padding whole 32-bit words
// shorter: the loss is not whole words, or more than the padding (the packet then stands
// inside the line). Whole words lost before as much padding or more are what padding that
// shrank looks like, which a stream may send.
TEST_P(LastLineLosesBytes, IsNeverPublishedWhereTheStreamShowsIt) {
    const auto [follower, footers] = GetParam();
    constexpr size_t kDamaged = 4;
    constexpr uint32_t kHeight = 4;
    for (uint32_t lost = 1; lost <= 16; ++lost) {
        for (uint32_t padding = 0; padding <= 20; ++padding) {
            for (const uint32_t at : {uint32_t{8}, kWidth - lost}) {
                for (const bool detected : {false, true}) {
                    std::vector<RunFrame> run = CleanRun(kRaw8, 9, [&](unsigned seed) {
                        return FollowedFrame(follower, footers, kHeight, padding, seed);
                    });
                    RunFrame& damaged = run[kDamaged];
                    damaged.bytes = LineBytesLost(damaged.clean, kHeight - 1, at, lost);
                    const bool unseen = footers != capture::Footers::kChecksum && lost % 4 == 0 && lost <= padding;
                    damaged.outcome = unseen ? Outcome::kAny : Outcome::kNotPublished;
                    DecoderRig& rig = Started(detected ? "AUTO" : ChoiceOf(kRaw8), true);
                    EXPECT_EQ(RunProblems(rig, run, [this] { return Reports(); }), "")
                        << FootersName(footers) << ", " << FollowerName(follower) << " after " << padding
                        << " bytes of padding, the last line of frame " << kDamaged << " losing " << lost
                        << " bytes from payload byte " << at << (detected ? ", AUTO" : "");
                }
            }
        }
    }
}

std::string LastLineCaseName(const ::testing::TestParamInfo<std::tuple<Follower, capture::Footers>>& info) {
    const char* followers[] = {"FrameEnd", "LineEnd", "Embedded", "OtherChannel"};
    const char* footers[] = {"Checksums", "ZeroFooters", "NoFooters"};
    return std::string(followers[static_cast<int>(std::get<0>(info.param))]) +
           footers[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    EveryFollower, LastLineLosesBytes,
    ::testing::Combine(::testing::Values(Follower::kFrameEnd, Follower::kLineEnd, Follower::kEmbedded,
                                         Follower::kOtherChannel),
                       ::testing::Values(capture::Footers::kChecksum, capture::Footers::kZeros,
                                         capture::Footers::kNone)),
    LastLineCaseName);

// A run whose first frame has line y lose `lost` bytes from the middle of its payload, the
// packet behind it where there is one 2 to 10 bytes early; then four clean frames.
class FirstFrameLineLosesBytes : public DecoderTest, public ::testing::WithParamInterface<capture::Footers> {};

// With checksums no damaged line comes out: the first frame is dropped, and the clean
// frames behind it all come out. Without, the frame shows the loss where a packet stands
// behind the line and more bytes were lost than the footer has (that packet then starts
// inside the line's payload); one or two bytes lost in front of a footer make a frame that
// reads as one whose lines have no footers, a last line with nothing behind it shows
// nothing, and neither does one without footers that lost a frame end's 8 bytes or more.
TEST_P(FirstFrameLineLosesBytes, IsNeverPublishedWhereTheFrameShowsIt) {
    const capture::Footers footers = GetParam();
    for (uint32_t height = 2; height <= 6; ++height) {
        for (const bool packetBehind : {false, true}) {
            const Layout layout{.name = packetBehind ? "frame markers" : "plain",
                                .footers = footers,
                                .frameMarkers = packetBehind};
            for (uint32_t y = 0; y < height; ++y) {
                for (uint32_t lost = 1; lost <= 8; ++lost) {
                    for (const bool detected : {false, true}) {
                        std::vector<RunFrame> run = CleanRun(layout, kRaw8, kWidth, height, 5);
                        run[0].bytes = LineBytesLost(run[0].clean, y, kWidth / 2, lost);
                        // Without footers, a frame end wholly inside the last line is as good as
                        // pixels: the frame's bytes are those of a clean frame whose last pixels
                        // read as a frame end.
                        const bool wholeFrameEndInside = footers == capture::Footers::kNone &&
                                                         y + 1 == height && lost >= 8;
                        const bool shows = footers == capture::Footers::kChecksum ||
                                           ((y + 1 < height || packetBehind) && lost > capture::FooterBytes(footers) &&
                                            !wholeFrameEndInside);
                        run[0].outcome = shows ? Outcome::kNotPublished : Outcome::kAny;
                        DecoderRig& rig = Started(detected ? "AUTO" : ChoiceOf(kRaw8), true);
                        EXPECT_EQ(RunProblems(rig, run, [this] { return Reports(); }), "")
                            << FootersName(footers) << ", " << height << " lines"
                            << (packetBehind ? ", a frame end behind the last" : ", nothing behind the last")
                            << ": line " << y << " of the first frame losing " << lost << " bytes"
                            << (detected ? ", AUTO" : "");
                    }
                }
            }
        }
    }
}

std::string FooterCaseName(const ::testing::TestParamInfo<capture::Footers>& info) {
    const char* names[] = {"Checksums", "ZeroFooters", "NoFooters"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(EveryFooter, FirstFrameLineLosesBytes,
                         ::testing::Values(capture::Footers::kChecksum, capture::Footers::kZeros,
                                           capture::Footers::kNone),
                         FooterCaseName);

// A run's first frame that ends at its last pixel, its lines carrying checksums: alone it
// cannot show whether its last line is whole or lost its footer's two bytes. The next frame
// shows how the stream's frames end: at their last pixel too (the first comes out with it,
// late, under its own timestamp), or with their last footer (the first lost those bytes and
// is dropped once the third agrees with the second). A run of that frame alone gives no
// image. Each row says which frames have come out after each frame is fed, and what is
// reported once the run ends.
TEST_F(DecoderTest, AFirstFrameEndingAtItsLastPixelWaitsForTheNext) {
    constexpr uint32_t kHeight = 4;
    const Layout withFooter{.name = "plain"};
    const Layout atLastPixel{.name = "ending at the last pixel", .endsAtLastPixel = true};
    const capture::CaptureFrame footed = LaidOutFrame(withFooter, kRaw8, kWidth, kHeight, 1);
    const std::string lastLineOffset = std::to_string(footed.lines.back().offset);
    struct Row {
        const char* name;
        size_t frames;
        bool firstDamaged;  // its last line 2 bytes short, the later frames ending with their footers
        std::vector<std::vector<long>> publishedAfter;  // timestamps out after each frame is fed
        Texts reports;
    };
    const Row rows[] = {
        {"every frame ending at its last pixel", 4, false, {{}, {1, 2}, {1, 2, 3}, {1, 2, 3, 4}}, {}},
        {"the first frame's last line 2 bytes short, the next ones ending with their footers",
         4,
         true,
         {{}, {}, {2, 3}, {2, 3, 4}},
         {"Lines of the frame are not the stored ones, which no second frame has confirmed: kept until the next "
          "frame shows which are the stream's: Line packet at byte " +
              lastLineOffset + " does not end where the stream's lines end",
          "Kept frame of timestamp 1 dropped: Line packet at byte " + lastLineOffset +
              " does not end where the stream's lines end, skip frame",
          "Kept frame of timestamp 2 has the stream's lines: the next frame agrees with them, not with the stored "
          "ones"}},
        {"the run's only frame, ending at its last pixel",
         1,
         false,
         {{}},
         {"Kept frame of timestamp 1 dropped: no frame followed it to show whose lines are the stream's"}},
    };
    for (const Row& row : rows) {
        for (const bool detected : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (detected ? ", AUTO" : ""));
            DecoderRig& rig = Started(detected ? "AUTO" : ChoiceOf(kRaw8), true);
            std::vector<capture::CaptureFrame> clean;
            for (size_t i = 0; i < row.frames; ++i) {
                clean.push_back(LaidOutFrame(row.firstDamaged ? withFooter : atLastPixel, kRaw8, kWidth, kHeight,
                                             static_cast<unsigned>(1 + i)));
                const std::vector<uint8_t> bytes =
                    row.firstDamaged && i == 0 ? LineBytesLost(clean[0], kHeight - 1, kWidth / 2, 2) : clean[i].bytes;
                ASSERT_EQ(rig.Feed(bytes, static_cast<long>(1 + i)), 0);
                std::vector<long> published;
                for (const SinkRecord& image : rig.Images()) {
                    published.push_back(image.timestamp);
                    ExpectImage(image, clean.at(static_cast<size_t>(image.timestamp - 1)), kRaw8, false, 0);
                }
                EXPECT_EQ(published, row.publishedAfter[i]) << "after frame " << i;
            }
            rig.Finish();
            EXPECT_EQ(Reports(), row.reports);
        }
    }
}

// A stream without footers whose frames end with a frame end right behind the last line.
// In frame 4 another packet (embedded data, or a user-defined packet on channel 1) stands
// between the last line and the frame end: clean, it is a packet a frame may have there;
// with the last line short by whole words, it starts inside that line, where it stands as
// far from the line's end as the stream's frame end does (none), and is not the packet the
// stream's frames have there. Nothing but its place inside the line shows the loss. The
// frame is larger than the stream's: with the size checked, that alone has it measured.
TEST_F(DecoderTest, APacketOfAnotherKindInsideTheLastLineIsRefusedWithoutFooters) {
    constexpr size_t kDamaged = 4;
    constexpr uint32_t kHeight = 4;
    const Layout layout{.name = "no footers, frame markers", .footers = capture::Footers::kNone, .frameMarkers = true};
    struct Row {
        const char* name;
        uint8_t dataIdentifier;
        uint32_t lost;
    };
    const Row rows[] = {
        {"embedded data, nothing lost", capture::type::kEmbedded, 0},
        {"embedded data, 4 bytes lost", capture::type::kEmbedded, 4},
        {"embedded data, 8 bytes lost", capture::type::kEmbedded, 8},
        {"a user packet on channel 1, nothing lost", 0x40 | kUserDefined, 0},
        {"a user packet on channel 1, 4 bytes lost", 0x40 | kUserDefined, 4},
        {"a user packet on channel 1, 12 bytes lost", 0x40 | kUserDefined, 12},
    };
    for (const Row& row : rows) {
        for (const auto& [detected, frameSizeCheck] : {std::pair{false, true}, std::pair{true, true},
                                                        std::pair{false, false}, std::pair{true, false}}) {
            std::vector<RunFrame> run = CleanRun(layout, kRaw8, kWidth, kHeight, 9);
            // The other packet goes in front of the frame end, its last 8 bytes.
            RunFrame& damaged = run[kDamaged];
            capture::FrameWriter other(capture::Footers::kNone);
            other.LongPacket(row.dataIdentifier, std::vector<uint8_t>(24, 0x21));
            const std::vector<uint8_t> written = other.Finish();
            damaged.clean.bytes.insert(damaged.clean.bytes.end() - 8, written.begin() + 64, written.end());
            damaged.clean.bytes = csi2_frames::WithSizeWord(std::move(damaged.clean.bytes));
            damaged.bytes = row.lost == 0 ? damaged.clean.bytes
                                          : LineBytesLost(damaged.clean, kHeight - 1, kWidth / 2, row.lost);
            damaged.outcome = row.lost == 0 ? Outcome::kPublished : Outcome::kNotPublished;
            DecoderRig& rig = Started(detected ? "AUTO" : ChoiceOf(kRaw8), frameSizeCheck);
            EXPECT_EQ(RunProblems(rig, run, [this] { return Reports(); }), "")
                << "frame " << kDamaged << ": " << row.name << (detected ? ", AUTO" : "")
                << (frameSizeCheck ? "" : ", size unchecked");
        }
    }
}

}  // namespace
