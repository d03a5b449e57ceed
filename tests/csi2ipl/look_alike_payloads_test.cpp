// Clean streams whose payloads hold bytes that read like packet headers: runs of B8, and
// headers with a right and a wrong ECC, of the stream's line type and of others, at the
// start, in the middle, in the last 32 bytes and at the end of lines, of embedded data, of a
// user-defined packet on another channel and of the frame header's free bytes; in every
// layout, in the first frame, in a later one, and in every frame. Every packet of these
// frames stands where the word counts put it, so nothing inside a payload may cost a frame:
// each comes out as its own lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "frame_tables.hpp"

namespace {

using namespace frame_tables;

// A header's 8 bytes (preamble, identifier, word count, ECC), its ECC right or not.
std::vector<uint8_t> Header(uint8_t dataIdentifier, uint16_t wordCount, bool eccRight) {
    std::vector<uint8_t> bytes(8);
    capture::PutPacketHeader(bytes.data(), dataIdentifier, wordCount);
    if (!eccRight) bytes[7] ^= 0x2A;
    return bytes;
}

struct LookAlike {
    const char* name;
    // The bytes, for a stream of line packets of `lineType` and `wordCount` payload bytes.
    std::function<std::vector<uint8_t>(uint8_t lineType, uint16_t wordCount)> bytes;
};

// Another type of line packet than the stream's.
uint8_t OtherLineType(uint8_t lineType) {
    return lineType == capture::type::kRaw10 ? capture::type::kRaw12 : capture::type::kRaw10;
}

const LookAlike kLookAlikes[] = {
    {"twelve B8", [](uint8_t, uint16_t) { return std::vector<uint8_t>(12, 0xB8); }},
    {"a preamble and the line type", [](uint8_t t, uint16_t) { return std::vector<uint8_t>{0xB8, 0xB8, 0xB8, 0xB8, t}; }},
    {"a line header, ECC right", [](uint8_t t, uint16_t wc) { return Header(t, wc, true); }},
    {"a line header, ECC wrong", [](uint8_t t, uint16_t wc) { return Header(t, wc, false); }},
    {"a line-type header of 60000 bytes, ECC right", [](uint8_t t, uint16_t) { return Header(t, 60000, true); }},
    {"a line-type header of 8 bytes, ECC right", [](uint8_t t, uint16_t) { return Header(t, 8, true); }},
    {"another line type's header, ECC right", [](uint8_t t, uint16_t wc) { return Header(OtherLineType(t), wc, true); }},
    {"another line type's header, ECC wrong", [](uint8_t t, uint16_t wc) { return Header(OtherLineType(t), wc, false); }},
    {"an embedded-data header, ECC right", [](uint8_t, uint16_t) { return Header(capture::type::kEmbedded, 16, true); }},
    {"a frame end packet, ECC right", [](uint8_t, uint16_t) { return Header(0x01, 1, true); }},
    {"a line end packet, ECC wrong", [](uint8_t, uint16_t) { return Header(0x03, 0, false); }},
    // At a line's end, a packet of 4 bytes ends inside the footer and the padding behind it.
    {"an embedded-data header of 4 bytes, ECC right", [](uint8_t, uint16_t) { return Header(capture::type::kEmbedded, 4, true); }},
    {"an embedded-data header of 4 bytes, ECC wrong", [](uint8_t, uint16_t) { return Header(capture::type::kEmbedded, 4, false); }},
};

// Where in a payload of `size` bytes a look-alike of `length` bytes starts.
struct Position {
    const char* name;
    size_t (*at)(size_t size, size_t length);
};
const Position kPositions[] = {
    {"at the start", [](size_t, size_t) { return size_t{0}; }},
    {"in the middle", [](size_t size, size_t length) { return (size - length) / 2; }},
    {"ending 8 bytes before the end", [](size_t size, size_t length) { return size - 8 - length; }},
    {"at the end", [](size_t size, size_t length) { return size - length; }},
};

const Layout kLayouts[] = {
    {"plain"},
    {.name = "no footers", .footers = capture::Footers::kNone},
    {.name = "zero footers", .footers = capture::Footers::kZeros},
    {.name = "frame markers", .frameMarkers = true},
    {.name = "line markers", .lineMarkers = true},
    {.name = "line markers, no footers", .footers = capture::Footers::kNone, .lineMarkers = true},
    {.name = "4 bytes of padding after every line", .paddingAfterEveryLine = 4},
    {.name = "zero footers, 4 bytes of padding after every line", .footers = capture::Footers::kZeros,
     .paddingAfterEveryLine = 4},
    {.name = "8 bytes of padding before the frame end", .frameMarkers = true, .paddingBeforeLastPacket = 8},
};

const Host kHosts[] = {Host::kLine0,         Host::kMiddleLine,   Host::kLastLine,   Host::kEmbeddedBefore,
                       Host::kEmbeddedAfter, Host::kUserPacket,   Host::kFrameHeader};

// Which frames of the run hold the look-alike.
struct Frames {
    const char* name;
    bool (*holds)(size_t frame);
};
const Frames kFrames[] = {
    {"the first frame", [](size_t i) { return i == 0; }},
    {"frame 3", [](size_t i) { return i == 3; }},
    {"every frame", [](size_t) { return true; }},
};

constexpr size_t kRunFrames = 6;
constexpr uint32_t kHeight = 4;
// Lines of 120 payload bytes, whole groups in every type, so that the start, the middle and
// the last 32 bytes are apart.
constexpr size_t kLineBytes = 120;

uint32_t WidthOf(uint8_t type) {
    for (uint32_t width = capture::PixelsPerGroup(type);; width += capture::PixelsPerGroup(type))
        if (capture::WordCountFor(type, width) >= kLineBytes) return width;
}

class LookAlikePayloads : public DecoderTest, public ::testing::WithParamInterface<std::tuple<uint8_t, bool>> {};

TEST_P(LookAlikePayloads, NeverCostACleanFrame) {
    const auto [type, detected] = GetParam();
    const uint32_t width = WidthOf(type);
    const uint8_t lineType = capture::PacketTypeOf(type);
    for (const Layout& base : kLayouts) {
        for (const Host host : kHosts) {
            Layout layout = base;
            layout.embeddedBefore = host == Host::kEmbeddedBefore;
            layout.embeddedAfter = host == Host::kEmbeddedAfter;
            layout.userPacketBetween = host == Host::kUserPacket;
            for (const LookAlike& lookAlike : kLookAlikes) {
                const std::vector<uint8_t> planted = lookAlike.bytes(lineType, kLineBytes);
                for (const Position& position : kPositions) {
                    const PayloadEdit plant = [&](Host into, std::vector<uint8_t>& payload) {
                        if (into != host) return;
                        const size_t at = position.at(payload.size(), planted.size());
                        std::copy(planted.begin(), planted.end(), payload.begin() + static_cast<long>(at));
                    };
                    for (const Frames& holding : kFrames) {
                        const std::vector<RunFrame> run = CleanRun(type, kRunFrames, [&](unsigned seed) {
                            return LaidOutFrame(layout, type, width, kHeight, seed,
                                                holding.holds(seed - 1) ? plant : PayloadEdit{});
                        });
                        DecoderRig& rig = Started(detected ? "AUTO" : ChoiceOf(type), true);
                        const std::string problems = RunProblems(rig, run, [this] { return Reports(); });
                        EXPECT_EQ(problems, "")
                            << ChoiceOf(type) << (detected ? " in AUTO" : "") << ", " << layout.name << ": "
                            << lookAlike.name << " " << position.name << " of " << HostName(host) << ", in "
                            << holding.name;
                    }
                }
            }
        }
    }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<uint8_t, bool>>& info) {
    return TypeCaseName(std::get<0>(info.param)) + (std::get<1>(info.param) ? "Auto" : "Given");
}

INSTANTIATE_TEST_SUITE_P(
    LineTypes, LookAlikePayloads,
    ::testing::Combine(::testing::Values(capture::type::kRaw8, capture::type::kRaw10, capture::type::kRaw12,
                                         capture::type::kYuv422_8, capture::type::kRgb888),
                       ::testing::Bool()),
    CaseName);

}  // namespace
