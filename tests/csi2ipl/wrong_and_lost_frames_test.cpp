// Streams, each as small as shows it, that once gave a wrong image with no report or lost
// clean frames: a last line short by a word before padding; a change between types at one
// size in AUTO; a first frame with a line that lost bytes; pixels, embedded data, user
// packets and the frame header's free bytes that read like packet headers. Every clean
// frame comes out as its own lines, and no damaged line comes out where the stream's lines
// carry their checksum.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frame_tables.hpp"

namespace {

using namespace frame_tables;

constexpr uint8_t kRaw8 = capture::type::kRaw8;

// Frame `i` of the run with `count` bytes of line y's payload lost from byte `at` on: it
// must not come out.
std::vector<RunFrame> LinePartLost(std::vector<RunFrame> run, size_t i, size_t y, uint32_t at, uint32_t count) {
    run[i].bytes = LineBytesLost(run[i].clean, y, at, count);
    run[i].outcome = Outcome::kNotPublished;
    return run;
}

// `first` frames of one type, then `then` frames of another, all `width` x `height`.
std::vector<RunFrame> TypeChange(uint8_t from, size_t first, uint8_t to, size_t then, uint32_t width,
                                 uint32_t height) {
    std::vector<RunFrame> run = CleanRun({"plain"}, from, width, height, first);
    std::vector<RunFrame> after = CleanRun({"plain"}, to, width, height, first + then);
    run.insert(run.end(), after.begin() + static_cast<long>(first), after.end());
    return run;
}

// B8 B8 B8 B8, the RAW8 identifier, then a word count and an ECC that do not agree.
const std::vector<uint8_t> kPreambleAndRaw8 = {0xB8, 0xB8, 0xB8, 0xB8, kRaw8, 0x10, 0x00, 0x00};

// Frame `i` of the run and the next with bytes changed in every line but line 1, their
// lengths kept: they must not come out.
std::vector<RunFrame> MostLinesChanged(std::vector<RunFrame> run, size_t i) {
    for (size_t frame = i; frame < i + 2; ++frame) {
        for (size_t y = 0; y < run[frame].clean.lines.size(); ++y)
            if (y != 1) run[frame].bytes[run[frame].clean.lines[y].offset + 8 + 3] ^= 0x5A;
        run[frame].outcome = Outcome::kNotPublished;
    }
    return run;
}

// A header's 8 bytes, its ECC wrong.
std::vector<uint8_t> HeaderWithWrongEcc(uint8_t dataIdentifier, uint16_t wordCount) {
    std::vector<uint8_t> bytes(8);
    capture::PutPacketHeader(bytes.data(), dataIdentifier, wordCount);
    bytes[7] ^= 0x2A;
    return bytes;
}

PayloadEdit Planted(Host host, size_t at, std::vector<uint8_t> bytes) {
    return [=](Host into, std::vector<uint8_t>& payload) {
        if (into == host) std::copy(bytes.begin(), bytes.end(), payload.begin() + static_cast<long>(at));
    };
}

struct Row {
    const char* name;
    const char* format;
    std::function<std::vector<RunFrame>()> run;
};

TEST_F(DecoderTest, StreamsThatOnceGaveWrongImagesOrLostCleanFrames) {
    const Layout frameMarkers{.name = "frame markers", .frameMarkers = true};
    const Layout paddedFrameEnd{.name = "4 zero bytes before the frame end", .frameMarkers = true,
                                .paddingBeforeLastPacket = 4};
    // The last line: 48 pixels of 184 ending 8 bytes before its end, then darker pixels.
    std::vector<uint8_t> brightThenDark(56, 0xB8);
    std::fill(brightThenDark.begin() + 48, brightThenDark.end(), 0x40);
    // Headers whose payload, from the frame header's byte 16 on, covers 3 of the 4 lines
    // behind it (64 + 3 * 42 bytes).
    std::vector<uint8_t> userHeaderOverLines(8), lineHeaderOverLines(8);
    capture::PutPacketHeader(userHeaderOverLines.data(), 0x31, 170);
    capture::PutPacketHeader(lineHeaderOverLines.data(), kRaw8, 170);
    const Row rows[] = {
        {"a last line short by a word before a word of padding and a frame end", "0x2a_RAW8",
         [&] { return LinePartLost(CleanRun(paddedFrameEnd, kRaw8, 32, 4, 9), 5, 3, 20, 4); }},
        {"in AUTO, a last line short by a word before a word of padding and a frame end", "AUTO",
         [&] { return LinePartLost(CleanRun(paddedFrameEnd, kRaw8, 32, 4, 9), 5, 3, 20, 4); }},
        {"YUV422 8-bit, then RGB888, 8x2", "AUTO",
         [] { return TypeChange(capture::type::kYuv422_8, 3, capture::type::kRgb888, 3, 8, 2); }},
        {"RGB888, then YUV422 8-bit, 8x2", "AUTO",
         [] { return TypeChange(capture::type::kRgb888, 3, capture::type::kYuv422_8, 3, 8, 2); }},
        {"a first frame of 32x3 whose line 1 lost 4 bytes", "0x2a_RAW8",
         [] { return LinePartLost(CleanRun({"plain"}, kRaw8, 32, 3, 5), 0, 1, 20, 4); }},
        {"in AUTO, a first frame of 32x3 whose line 1 lost 4 bytes", "AUTO",
         [] { return LinePartLost(CleanRun({"plain"}, kRaw8, 32, 3, 5), 0, 1, 20, 4); }},
        {"without footers, a first frame of 32x3 whose line 1 lost 2 bytes", "0x2a_RAW8",
         [] {
             return LinePartLost(CleanRun({.name = "no footers", .footers = capture::Footers::kNone}, kRaw8, 32, 3, 5),
                                 0, 1, 20, 2);
         }},
        {"a first frame of 16x2 whose line 0 lost 1 byte", "0x2a_RAW8",
         [] { return LinePartLost(CleanRun({"plain"}, kRaw8, 16, 2, 5), 0, 0, 8, 1); }},
        {"a first frame of 16x2 whose line 0 lost 2 bytes", "0x2a_RAW8",
         [] { return LinePartLost(CleanRun({"plain"}, kRaw8, 16, 2, 5), 0, 0, 8, 2); }},
        {"bright pixels ending 8 bytes before the last line's end, then darker ones", "0x2a_RAW8",
         [&] { return CleanRun(frameMarkers, kRaw8, 64, 4, 8, Planted(Host::kLastLine, 0, brightThenDark)); }},
        {"the same in line 0", "0x2a_RAW8",
         [&] { return CleanRun(frameMarkers, kRaw8, 64, 4, 8, Planted(Host::kLine0, 0, brightThenDark)); }},
        {"embedded data before the lines holding a preamble and the line type", "0x2a_RAW8",
         [&] {
             Layout layout = frameMarkers;
             layout.embeddedBefore = true;
             return CleanRun(layout, kRaw8, 32, 4, 6, Planted(Host::kEmbeddedBefore, 30, kPreambleAndRaw8));
         }},
        {"embedded data after the lines holding a preamble and the line type", "0x2a_RAW8",
         [&] {
             Layout layout = frameMarkers;
             layout.embeddedAfter = true;
             return CleanRun(layout, kRaw8, 32, 4, 6, Planted(Host::kEmbeddedAfter, 30, kPreambleAndRaw8));
         }},
        {"a user packet of channel 1 between lines holding a preamble and the line type", "0x2a_RAW8",
         [&] {
             Layout layout = frameMarkers;
             layout.userPacketBetween = true;
             return CleanRun(layout, kRaw8, 32, 4, 6, Planted(Host::kUserPacket, 24, kPreambleAndRaw8));
         }},
        {"four RAW8 frames, then six RAW10 frames, 8x2", "AUTO",
         [] { return TypeChange(kRaw8, 4, capture::type::kRaw10, 6, 8, 2); }},
        {"the frame header's free bytes holding a user packet's header over 3 of 4 lines", "AUTO",
         [&] { return CleanRun({"plain"}, kRaw8, 32, 4, 6, Planted(Host::kFrameHeader, 4, userHeaderOverLines)); }},
        {"the frame header's free bytes holding a line header over 3 of 4 lines", "AUTO",
         [&] { return CleanRun({"plain"}, kRaw8, 32, 4, 6, Planted(Host::kFrameHeader, 4, lineHeaderOverLines)); }},
    };
    // Zero footers and 4 bytes of padding behind every line, each line's last 8 bytes a header
    // of 4 payload bytes with a wrong ECC, which would reach the next packet, its footer between.
    const Layout paddedLines{.name = "zero footers, 4 bytes of padding behind every line",
                             .footers = capture::Footers::kZeros,
                             .paddingAfterEveryLine = 4};
    const PayloadEdit wrongEccAtLineEnds = [](Host, std::vector<uint8_t>& payload) {
        const std::vector<uint8_t> header = HeaderWithWrongEcc(capture::type::kEmbedded, 4);
        std::copy(header.begin(), header.end(), payload.end() - 8);
    };
    // Frames without footers whose padding before the frame end is 0, 4 and 8 bytes in turn,
    // the last line holding a frame end header with a wrong ECC.
    const Layout noFooterMarkers{.name = "no footers, frame markers", .footers = capture::Footers::kNone,
                                 .frameMarkers = true};
    const auto paddingByWords = [&] {
        return CleanRun(kRaw8, 8, [&](unsigned seed) {
            Layout layout = noFooterMarkers;
            layout.paddingBeforeLastPacket = 4 * (seed % 3);
            return LaidOutFrame(layout, kRaw8, 32, 4, seed, Planted(Host::kLastLine, 12, HeaderWithWrongEcc(0x01, 1)));
        });
    };
    const PayloadEdit rightEccAtLineEnds = [](Host, std::vector<uint8_t>& payload) {
        std::vector<uint8_t> header(8);
        capture::PutPacketHeader(header.data(), capture::type::kEmbedded, 4);
        std::copy(header.begin(), header.end(), payload.end() - 8);
    };
    const Row guards[] = {
        {"zero footers, padding behind every line, each line ending in a header with a right ECC", "0x2a_RAW8",
         [&] { return CleanRun(paddedLines, kRaw8, 32, 4, 6, rightEccAtLineEnds); }},
        {"with checksums, two frames in a row with three of four lines' bytes changed", "0x2a_RAW8",
         [] { return MostLinesChanged(CleanRun({"plain"}, kRaw8, 32, 4, 8), 4); }},
        {"in AUTO, with checksums, two frames in a row with three of four lines' bytes changed", "AUTO",
         [] { return MostLinesChanged(CleanRun({"plain"}, kRaw8, 32, 4, 8), 4); }},
        {"zero footers, padding behind every line, each line ending in a header with a wrong ECC", "0x2a_RAW8",
         [&] { return CleanRun(paddedLines, kRaw8, 32, 4, 6, wrongEccAtLineEnds); }},
        {"padding before the frame end varying by words, a frame end header with a wrong ECC in the last line",
         "0x2a_RAW8", paddingByWords},
    };
    for (const Row& row : guards) {
        DecoderRig& rig = Started(row.format, true);
        EXPECT_EQ(RunProblems(rig, row.run(), [this] { return Reports(); }), "") << row.name;
    }
    for (const Row& row : rows) {
        DecoderRig& rig = Started(row.format, true);
        EXPECT_EQ(RunProblems(rig, row.run(), [this] { return Reports(); }), "") << row.name;
    }
}

}  // namespace
