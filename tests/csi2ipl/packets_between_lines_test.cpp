// Lines that lose or gain bytes where a whole packet would stand, so that every line packet
// of the frame stays readable and each is followed by the next packet at the room the
// stream's lines have: only the packets between and after the lines show the damage.
// - A middle line loses exactly the bytes of the packet behind it (a line end packet,
//   embedded data, a packet of another virtual channel). Stepped over by its word count, it
//   ends where the next line's header stands, and the packet behind it is swallowed into its
//   last bytes.
// - A middle line, or the last, gains a run of B8 that ends, with the byte behind it, where
//   the stream's lines have their next packet: the run and that byte read as a short
//   packet's header in place, where the stream has no packet.
// Each row gives the reference image of every clean frame and no image of the damaged one,
// whether it is the run's first frame or a later one, the type given or detected, the
// frame-size word checked or not.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frame_tables.hpp"

namespace {

using namespace frame_tables;

constexpr uint32_t kHeight = 5;
constexpr size_t kRunFrames = 6;
// The line that loses the packet behind it: line 1, in front of the packet that stands
// between lines 1 and 2 (its line end packet, with line markers).
constexpr size_t kLosingLine = 1;
// The middle line, which gains a run of B8 (the layout's edit reaches it, and the last).
constexpr size_t kGainingLine = kHeight / 2;
// Where in the losing line's payload the bytes go.
constexpr uint32_t kLostFrom = 8;
// The byte behind a gained run: a line end packet's data type, which reads as a short packet.
constexpr uint8_t kShortPacketType = 0x03;

// Lines of at least 120 payload bytes, whole groups of the type: room for a packet of
// embedded data lost from byte 8 on.
uint32_t WidthOf(uint8_t type) {
    for (uint32_t width = capture::PixelsPerGroup(type);; width += capture::PixelsPerGroup(type))
        if (capture::WordCountFor(type, width) >= 120) return width;
}

// The frame with `count` bytes of 0xB8 gained in front of line y's payload byte `at`, as a
// link that repeats sync bytes delivers them: everything behind them stands `count` bytes
// later, and the frame-size word counts them.
std::vector<uint8_t> LineBytesGained(const capture::CaptureFrame& frame, size_t y, uint32_t at,
                                     uint32_t count) {
    const capture::PacketPlacement& line = frame.lines.at(y);
    std::vector<uint8_t> bytes = frame.bytes;
    bytes.insert(bytes.begin() + line.offset + 8 + at, count, 0xB8);
    return csi2_frames::WithSizeWord(std::move(bytes));
}

struct Row {
    std::string name;
    Layout layout;
    uint8_t type;
    PayloadEdit edit;  // of every frame's payloads
    std::function<std::vector<uint8_t>(const capture::CaptureFrame& clean)> damage;
    Outcome damaged = Outcome::kNotPublished;
};

const capture::Footers kFooters[] = {capture::Footers::kChecksum, capture::Footers::kZeros,
                                     capture::Footers::kOtherSum, capture::Footers::kNone};

// Lines that lose a packet: each packet kind between two lines, each footer, each type; the
// line in front of the packet loses the packet's bytes (a long packet's footer among them).
void AddSwallowedPackets(std::vector<Row>& rows) {
    struct Behind {
        const char* name;
        Layout layout;
        uint32_t packetBytes;  // without a footer
    };
    const Behind kinds[] = {
        {"its line end packet", {.name = "line markers", .lineMarkers = true}, 8},
        {"embedded data",
         {.name = "embedded data between lines", .embeddedBetween = true},
         8 + kEmbeddedBytes},
        {"a packet of channel 1",
         {.name = "a user packet on channel 1 between lines", .userPacketBetween = true},
         8 + kUserBytes},
    };
    for (const Behind& behind : kinds) {
        for (const capture::Footers footers : kFooters) {
            for (const uint8_t type :
                 {capture::type::kRaw8, capture::type::kRaw12, capture::type::kYuv422_8}) {
                Layout layout = behind.layout;
                layout.footers = footers;
                const bool longPacket = behind.packetBytes > 8;
                const uint32_t lost = behind.packetBytes + (longPacket ? capture::FooterBytes(footers) : 0);
                rows.push_back({std::string(ChoiceOf(type)) + ", " + layout.name + ", " +
                                    FootersName(footers) + ": line 1 losing the " + std::to_string(lost) +
                                    " bytes of " + behind.name,
                                layout, type, PayloadEdit{}, [lost](const capture::CaptureFrame& clean) {
                                    return LineBytesLost(clean, kLosingLine, kLostFrom, lost);
                                }});
            }
        }
    }
}

// Runs of B8 gained: each gain, each footer, in a middle line and in the last, with no
// packet between the lines, with line markers and with frame markers: the run ends 4 bytes
// behind where the lines' next packet stands (their footer behind their payload), the byte
// behind it a short packet's type.
void AddGainedSyncBytes(std::vector<Row>& rows) {
    const Layout layouts[] = {{"plain"},
                              {.name = "line markers", .lineMarkers = true},
                              {.name = "frame markers", .frameMarkers = true}};
    constexpr uint8_t kType = capture::type::kRaw8;
    const uint32_t wordCount = capture::WordCountFor(kType, WidthOf(kType));
    for (const Layout& base : layouts) {
        for (const capture::Footers footers : kFooters) {
            for (const Host host : {Host::kMiddleLine, Host::kLastLine}) {
                const size_t y = host == Host::kMiddleLine ? kGainingLine : kHeight - 1;
                for (const uint32_t gained : {6u, 7u, 8u, 12u, 20u}) {
                    Layout layout = base;
                    layout.footers = footers;
                    const uint32_t at = wordCount + capture::FooterBytes(footers) + 4 - gained;
                    const PayloadEdit edit = [at, host](Host into, std::vector<uint8_t>& payload) {
                        if (into == host && at < payload.size()) payload[at] = kShortPacketType;
                    };
                    // A last line with nothing behind it in the stream's frames, whose run
                    // ends the frame before 8 bytes behind it: no header reads there, and bytes
                    // gained inside such a line are not seen without checksums.
                    const bool noHeader = host == Host::kLastLine && !layout.lineMarkers &&
                                          !layout.frameMarkers && gained < 8 &&
                                          footers != capture::Footers::kChecksum;
                    rows.push_back({std::string(layout.name) + ", " + FootersName(footers) + ": line " +
                                        std::to_string(y) + " gaining " + std::to_string(gained) +
                                        " bytes of B8 in front of its payload byte " + std::to_string(at),
                                    layout, kType, edit,
                                    [y, at, gained](const capture::CaptureFrame& clean) {
                                        return LineBytesGained(clean, y, at, gained);
                                    },
                                    noHeader ? Outcome::kAny : Outcome::kNotPublished});
                }
            }
        }
    }
}

TEST_F(DecoderTest, ALineThatSwallowedAPacketOrGainedOneInPlaceIsNeverPublished) {
    std::vector<Row> rows;
    AddSwallowedPackets(rows);
    AddGainedSyncBytes(rows);
    for (const Row& row : rows) {
        const uint32_t width = WidthOf(row.type);
        for (const size_t damaged : {size_t{0}, size_t{3}}) {
            std::vector<RunFrame> run = CleanRun(row.layout, row.type, width, kHeight, kRunFrames, row.edit);
            run[damaged].bytes = row.damage(run[damaged].clean);
            run[damaged].outcome = row.damaged;
            for (const bool detected : {false, true}) {
                // Unchecked, a frame's larger frame-size word does not have it measured: a
                // gain in its last line is checked at the stream's lines.
                for (const bool frameSizeCheck : {true, false}) {
                    DecoderRig& rig = Started(detected ? "AUTO" : ChoiceOf(row.type), frameSizeCheck);
                    EXPECT_EQ(RunProblems(rig, run, [this] { return Reports(); }), "")
                        << row.name << ", in frame " << damaged << (detected ? ", AUTO" : "")
                        << (frameSizeCheck ? "" : ", size unchecked");
                }
            }
        }
    }
}

// A packet that the stream's frames lack, in one frame of a run: between lines 1 and 2, or
// behind the last line. A whole one (a right ECC, the next packet right behind it) is a
// packet a frame may have there: the frame comes out. One with a wrong ECC cannot be told,
// without checksums, from bytes the line in front of it gained; with checksums, every line's
// own shows the lines whole, and the frame comes out.
TEST_F(DecoderTest, APacketTheStreamsFramesLackCostsNoFrameWhereItIsWholeOrTheLinesChecksumsHold) {
    constexpr uint8_t kType = capture::type::kRaw8;
    constexpr size_t kOdd = 3;
    struct Extra {
        const char* name;
        uint8_t dataIdentifier;
        uint32_t payloadBytes;  // 0: a short packet
    };
    const Extra extras[] = {{"a short packet", 0x08, 0}, {"a packet of channel 1", 0x40 | kUserDefined, 16}};
    for (const capture::Footers footers : kFooters) {
        const Layout layout{.name = "frame markers", .footers = footers, .frameMarkers = true};
        for (const Extra& extra : extras) {
            for (const bool behindLastLine : {false, true}) {
                for (const bool eccRight : {true, false}) {
                    std::vector<RunFrame> run = CleanRun(layout, kType, WidthOf(kType), kHeight, kRunFrames);
                    capture::FrameWriter writer(footers);
                    if (extra.payloadBytes == 0)
                        writer.ShortPacket(extra.dataIdentifier, 0x1234);
                    else
                        writer.LongPacket(extra.dataIdentifier,
                                          std::vector<uint8_t>(extra.payloadBytes, 0x77));
                    std::vector<uint8_t> packet = writer.Finish();
                    packet.erase(packet.begin(), packet.begin() + 64);
                    if (!eccRight) packet[7] ^= 0x15;
                    // In front of line 2's header, or of the frame end behind the last line.
                    RunFrame& odd = run[kOdd];
                    const uint32_t at = behindLastLine ? static_cast<uint32_t>(odd.clean.bytes.size() - 8)
                                                       : odd.clean.lines[2].offset;
                    odd.clean.bytes.insert(odd.clean.bytes.begin() + at, packet.begin(), packet.end());
                    odd.clean.bytes = csi2_frames::WithSizeWord(std::move(odd.clean.bytes));
                    for (size_t y = 2; y < odd.clean.lines.size() && !behindLastLine; ++y)
                        odd.clean.lines[y].offset += static_cast<uint32_t>(packet.size());
                    odd.bytes = odd.clean.bytes;
                    const bool seenAsGained = !eccRight && footers != capture::Footers::kChecksum;
                    odd.outcome = seenAsGained ? Outcome::kAny : Outcome::kPublished;
                    for (const bool frameSizeCheck : {true, false}) {
                        DecoderRig& rig = Started(ChoiceOf(kType), frameSizeCheck);
                        EXPECT_EQ(RunProblems(rig, run, [this] { return Reports(); }), "")
                            << FootersName(footers) << ": " << extra.name
                            << (eccRight ? "" : ", its ECC wrong,")
                            << (behindLastLine ? " behind the last line" : " between lines 1 and 2")
                            << " of frame " << kOdd << (frameSizeCheck ? "" : ", size unchecked");
                    }
                }
            }
        }
    }
}

}  // namespace
