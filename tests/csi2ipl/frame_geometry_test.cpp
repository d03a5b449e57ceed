// The geometry pass: which lines, how wide and deep, and the refusals with their reports.
#include "csi2ipl/frame_geometry.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <climits>
#include <numeric>
#include <random>
#include <string>
#include <thread>

#include "csi2_frames.hpp"
#include "csi2ipl/decoder_reports.hpp"

namespace {

using namespace csi2ipl;
using csi2_frames::Offsets;
using csi2_frames::Fixed;
using Reports = std::vector<std::string>;

GeometryResult Geometry(const std::vector<uint8_t>& frame, const GeometryRequest& request) {
    return ComputeGeometry(frame.data(), frame.size(), request);
}

GeometryRequest Auto(uint8_t decodeType = 0, bool printDebug = false) {
    GeometryRequest request;
    request.decodeType = decodeType;
    request.printDebug = printDebug;
    return request;
}

TEST(FrameGeometry, EachDecodeTypeGivesWidthDepthAndColourByItsWordCount) {
    struct Case {
        uint8_t type;
        uint32_t wordCount;
        uint32_t width, depth, channels;
        const char* colour;
    } cases[] = {
        {0x1E, 3842, 1920, 8, 3, "YUV"},  {0xFE, 3840, 1920, 8, 3, "YUV"},  {0x1F, 4803, 1920, 16, 3, "YUV"},
        {0x24, 5761, 1920, 8, 3, "BGR"},  {0x27, 5760, 1920, 16, 1, "GRAY"}, {0x2A, 1921, 1921, 8, 1, "GRAY"},
        {0x2B, 2404, 1920, 16, 1, "GRAY"}, {0x2C, 3840, 2560, 16, 1, "GRAY"}, {0x2E, 3841, 1920, 16, 1, "GRAY"},
        {0x2F, 4800, 1920, 16, 1, "GRAY"},
    };
    for (const Case& c : cases) {
        for (bool limitTo8 : {false, true}) {
            capture::FrameWriter writer;
            for (int y = 0; y < 3; ++y) writer.LongPacket(capture::PacketTypeOf(c.type), std::vector<uint8_t>(c.wordCount));
            const GeometryResult result = Geometry(writer.Finish(), Fixed(c.type, limitTo8));
            ASSERT_TRUE(result.Ready()) << int(c.type);
            const FrameGeometry& g = result.geometry;
            EXPECT_EQ(g.width, c.width) << int(c.type);
            EXPECT_EQ(g.height, 3u);
            EXPECT_EQ(g.depth, limitTo8 ? 8u : c.depth) << int(c.type);
            EXPECT_EQ(g.channels, c.channels);
            EXPECT_STREQ(g.colourCode, c.colour);
            EXPECT_EQ(g.rowBytes, uint64_t{g.width} * g.channels * g.depth / 8);
            EXPECT_EQ(g.decodeType, c.type);
            EXPECT_NE(g.unpacker, nullptr);
            EXPECT_TRUE(result.reports.empty());
        }
    }
}

TEST(FrameGeometry, KeepsTheFrameHeaderAndTheLinesOffsets) {
    capture::FrameSpec spec;
    spec.embeddedLines = 2;
    spec.lineMarkers = true;
    const capture::CaptureFrame frame = capture::WriteFrame(spec);
    const GeometryResult result = Geometry(frame.bytes, Fixed(0x2C));
    ASSERT_TRUE(result.Ready());
    const FrameGeometry& g = result.geometry;
    EXPECT_EQ(g.firstLineOffset, frame.lines[0].offset);
    EXPECT_EQ(g.lineLength, frame.lines[1].offset - frame.lines[0].offset);
    EXPECT_TRUE(g.evenlySpaced);
    EXPECT_EQ(g.frameSizeWord, frame.bytes.size());
    EXPECT_TRUE(std::equal(g.frameHeader.begin(), g.frameHeader.end(), frame.bytes.begin()));
    // What follows each line: its footer, then the line end packet, the last line's too;
    // the span ends with the last footer.
    EXPECT_EQ(g.ends.footerBytes, 2u);
    EXPECT_EQ(g.ends.lastFooterBytes, 2u);
    EXPECT_EQ(g.ends.lineRoom, 2);
    const uint32_t afterLast = frame.lines.back().offset + 8u + frame.lines.back().wordCount + 2;
    EXPECT_EQ(g.ends.packetAfter.offset, afterLast);
    EXPECT_EQ(g.ends.roomAfterLastLine, 2u);
    EXPECT_EQ(g.requiredSpan, afterLast);

    capture::FrameWriter uneven;
    uneven.LongPacket(0x2A, {1, 2});
    uneven.LongPacket(0x2A, {1, 2});
    uneven.Bytes({0});
    uneven.LongPacket(0x2A, {1, 2});
    EXPECT_FALSE(Geometry(uneven.Finish(), Fixed(0x2A)).geometry.evenlySpaced);
}

// The detected identifier is reported whole, virtual channel bits included.
TEST(FrameGeometry, AutoTakesTheMostFrequentIdentifierAndEveryLineOfItsType) {
    const std::pair<uint8_t, const char*> cases[] = {{0, "Target CSI2 is probably 44"},
                                                     {1, "Target CSI2 is probably 108"}};
    for (const auto& [channel, probably] : cases) {
        SCOPED_TRACE(probably);
        capture::FrameSpec spec;
        spec.height = 5;  // lines 0, 2, 4 on the channel, lines 1, 3 on the next one
        spec.virtualChannel = channel;
        spec.alternateVirtualChannels = true;
        spec.embeddedLines = 2;
        const capture::CaptureFrame frame = capture::WriteFrame(spec);
        const GeometryResult result = Geometry(frame.bytes, Auto(0, true));
        ASSERT_TRUE(result.Ready());
        EXPECT_EQ(result.geometry.searchType, 0x2C);
        EXPECT_EQ(result.geometry.height, 5u);
        EXPECT_EQ(result.reports,
                  (Reports{probably, "Line length is: " + std::to_string(result.geometry.lineLength),
                           "Size of the frame is: 320", "Width of the frame is: 64", "Height of the frame is: 5"}));
    }
}

// As many packets of two data types show no type: one damaged line may have made the tie.
// Identifiers of one type on two channels that tie are that type.
TEST(FrameGeometry, AutoOnATieBetweenTypesGivesNoType) {
    capture::FrameWriter writer;
    capture::FrameWriter channels;
    for (int y = 0; y < 3; ++y) {
        writer.LongPacket(0x2B, std::vector<uint8_t>(10));
        writer.LongPacket(0x2C, std::vector<uint8_t>(6));
        channels.LongPacket(0x2C, std::vector<uint8_t>(6));
        channels.LongPacket(0x6C, std::vector<uint8_t>(6));
    }
    const GeometryResult tied = Geometry(writer.Finish(), Auto());
    EXPECT_EQ(tied.status, GeometryStatus::kTypeTied);
    EXPECT_EQ(tied.reports, (Reports{"AUTO found as many packets of data type 0x2B as of 0x2C, skip frame"}));
    const GeometryResult twoChannels = Geometry(channels.Finish(), Auto());
    ASSERT_TRUE(twoChannels.Ready());
    EXPECT_EQ(twoChannels.geometry.decodeType, 0x2C);
    EXPECT_EQ(twoChannels.geometry.height, 6u);
}

// AUTO counts packets from the frame header's end on: what reads as a packet header inside
// the header's free bytes, of the lines' type or with a word count reaching over them,
// counts for nothing.
TEST(FrameGeometry, AutoCountsNoPacketInTheFrameHeader) {
    capture::FrameWriter writer;
    writer.LongPacket(0x2A, std::vector<uint8_t>(16));
    const std::vector<uint8_t> alone = writer.Finish();
    EXPECT_EQ(Geometry(alone, Auto()).reports, (Reports{"AUTO found only 1 Line or less skipp frame"}));
    EXPECT_EQ(Geometry(alone, Auto()).status, GeometryStatus::kTooFewLines);

    capture::FrameWriter withHeaderPacket;
    withHeaderPacket.SetHeaderBytes(8, {0xB8, 0xB8, 0xB8, 0xB8, 0x2A, 10, 0, 0});
    withHeaderPacket.LongPacket(0x2A, std::vector<uint8_t>(16));
    EXPECT_EQ(Geometry(withHeaderPacket.Finish(), Auto()).status, GeometryStatus::kTooFewLines);

    // A header-like run with a large word count, of another type, over two lines.
    capture::FrameWriter overTheLines;
    overTheLines.SetHeaderBytes(8, {0xB8, 0xB8, 0xB8, 0xB8, 0x2B, 0xFF, 0x0F, 0});
    overTheLines.LongPacket(0x2A, std::vector<uint8_t>(16));
    overTheLines.LongPacket(0x2A, std::vector<uint8_t>(16));
    const GeometryResult result = Geometry(overTheLines.Finish(), Auto());
    ASSERT_TRUE(result.Ready()) << ::testing::PrintToString(result.reports);
    EXPECT_EQ(result.geometry.searchType, 0x2A);
    EXPECT_EQ(result.geometry.height, 2u);
    EXPECT_EQ(result.geometry.width, 16u);
}

// With `frameMarkers`, a frame start packet before the lines and a frame end after them.
capture::CaptureFrame Raw10Frame(bool frameMarkers = false) {
    capture::FrameSpec spec;
    spec.dataType = capture::type::kRaw10;
    spec.width = 80;  // 100 bytes a line
    spec.height = 5;
    spec.frameMarkers = frameMarkers;
    return capture::WriteFrame(spec);
}

// AUTO finds the type and every line of a frame with a stray B8 in front of any line.
TEST(FrameGeometry, AutoFindsEveryLineOfAFrameWithAStrayByte) {
    const capture::CaptureFrame clean = Raw10Frame();
    for (size_t y = 0; y < clean.lines.size(); ++y) {
        SCOPED_TRACE(y);
        const capture::CaptureFrame stray = csi2_frames::WithStrayByte(clean, y);
        const GeometryResult result = Geometry(stray.bytes, Auto());
        ASSERT_TRUE(result.Ready()) << ::testing::PrintToString(result.reports);
        EXPECT_EQ(result.geometry.decodeType, 0x2B);
        EXPECT_EQ(result.geometry.width, 80u);
        EXPECT_EQ(Offsets(result.geometry.lines), Offsets(stray.lines));
    }
}

// A frame whose bytes after a line show that the line's payload lost a byte gives no
// geometry: the next packet stands inside its footer, or, without checksums, inside its
// last payload bytes, whatever its own header's ECC holds. A frame that ends at its last pixel
// shows nothing after its last line; one that ends a byte into the last footer shows it
// where the lines carry checksums (that footer is cut), and nothing where they do not.
TEST(FrameGeometry, ALineCutShortGivesNoGeometry) {
    using csi2_frames::DamageKind;
    const capture::CaptureFrame clean = Raw10Frame();
    const capture::CaptureFrame marked = Raw10Frame(true);
    const auto cutShort = [](uint32_t at) {
        return "Line packet cut short at byte " + std::to_string(at) + ", skip frame";
    };
    std::vector<uint8_t> unsummed = clean.bytes;
    for (const capture::PacketPlacement& line : clean.lines)
        std::fill_n(unsummed.begin() + line.offset + 8 + line.wordCount, 2, 0);
    // Footers of zeros, line 2's ECC a bit off (its header read where line 1 puts it), and 12
    // bytes lost inside it: line 3 then starts inside its last payload bytes.
    std::vector<uint8_t> eccOffAndShort = unsummed;
    eccOffAndShort[clean.lines[2].offset + 7] ^= 0x01;
    eccOffAndShort.erase(eccOffAndShort.begin() + clean.lines[2].offset + 8 + 40,
                         eccOffAndShort.begin() + clean.lines[2].offset + 8 + 52);
    eccOffAndShort = csi2_frames::WithSizeWord(std::move(eccOffAndShort));
    // Footers of zeros, 12 bytes lost inside line 2, and a run of B8 in line 3's payload behind
    // where the step over line 2 lands, the bytes after it no header with a right ECC.
    std::vector<uint8_t> runBehindTheLoss = unsummed;
    std::vector<uint8_t> b8Run(10, 0xB8);
    capture::PutPacketHeader(&b8Run[2], capture::type::kEmbedded, 16);
    b8Run[9] ^= 0x2A;
    std::copy(b8Run.begin(), b8Run.end(), runBehindTheLoss.begin() + clean.lines[3].offset + 8 + 40);
    runBehindTheLoss.erase(runBehindTheLoss.begin() + clean.lines[2].offset + 8 + 40,
                           runBehindTheLoss.begin() + clean.lines[2].offset + 8 + 52);
    runBehindTheLoss = csi2_frames::WithSizeWord(std::move(runBehindTheLoss));
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        std::string report;  // none: a geometry
        uint32_t lastFooterBytes = 0;
    } cases[] = {
        {"a byte lost inside line 2",
         csi2_frames::Damaged(clean.bytes, {DamageKind::kLost, clean.lines[2].offset + 18}),
         cutShort(clean.lines[2].offset)},
        {"a byte lost from line 0's footer",
         csi2_frames::Damaged(clean.bytes, {DamageKind::kLost, clean.lines[1].offset - 1}),
         cutShort(clean.lines[0].offset)},
        {"a byte lost inside the last line, a packet after it",
         csi2_frames::Damaged(marked.bytes, {DamageKind::kLost, marked.lines[4].offset + 18}),
         cutShort(marked.lines[4].offset)},
        {"a byte lost inside the last line, nothing after it",
         csi2_frames::Damaged(clean.bytes, {DamageKind::kLost, clean.lines[4].offset + 18}),
         "Line packet checksum fails at byte " + std::to_string(clean.lines[4].offset) + ", skip frame"},
        {"a byte lost inside the last line, nothing after it, footers of zeros",
         csi2_frames::Damaged(unsummed, {DamageKind::kLost, clean.lines[4].offset + 18}), "", 1},
        {"footers of zeros, 12 bytes lost inside line 2, whose ECC is a bit off", eccOffAndShort,
         cutShort(clean.lines[2].offset)},
        {"footers of zeros, 12 bytes lost inside line 2, a run of B8 in line 3's payload", runBehindTheLoss,
         cutShort(clean.lines[2].offset)},
        {"ending at the last pixel", csi2_frames::EndingAtLastPixel(clean), "", 0},
        {"clean", clean.bytes, "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GeometryResult result = Geometry(c.frame, Fixed(0x2B));
        if (!c.report.empty()) {
            EXPECT_EQ(result.status, c.report.starts_with("Line packet cut short") ? GeometryStatus::kCutShortLine
                                                                                   : GeometryStatus::kDamagedLine);
            EXPECT_EQ(result.reports, Reports{c.report});
            continue;
        }
        ASSERT_TRUE(result.Ready()) << ::testing::PrintToString(result.reports);
        EXPECT_EQ(result.geometry.ends.footerBytes, 2u);
        EXPECT_EQ(result.geometry.ends.lastFooterBytes, c.lastFooterBytes);
        EXPECT_EQ(result.geometry.requiredSpan, c.frame.size());
    }
}

TEST(FrameGeometry, AFixedTypeThatIsNotThereIsNotFound) {
    const capture::CaptureFrame frame = capture::WriteFrame({});
    const GeometryResult result = Geometry(frame.bytes, Fixed(0x2B));
    EXPECT_EQ(result.status, GeometryStatus::kTypeNotFound);
    EXPECT_EQ(result.reports, (Reports{"Target CSI2 type not found try next Frame"}));
    EXPECT_EQ(result.geometry.lines.size(), 0u);
}

// The swapped YUV422 choice looks for packets of type 0x1E (its code 0xFE cut to six bits
// would be 0x3E, a type no packet has) and decodes them with the swapped rule.
TEST(FrameGeometry, SwappedYuvLooksFor0x1EAndDecodesWithTheSwappedRule) {
    capture::FrameSpec spec;
    spec.dataType = capture::type::kYuv422_8_YUSwapped;
    const capture::CaptureFrame frame = capture::WriteFrame(spec);
    const GeometryResult result = Geometry(frame.bytes, Fixed(0xFE));
    ASSERT_TRUE(result.Ready()) << (result.reports.empty() ? "" : result.reports.back());
    EXPECT_EQ(result.geometry.searchType, 0x1E);
    EXPECT_EQ(result.geometry.decodeType, 0xFE);
    EXPECT_EQ(result.geometry.height, spec.height);
    EXPECT_EQ(result.geometry.unpacker, SelectUnpacker(0xFE, false, SimdLevel::kScalar));
}

TEST(FrameGeometry, TheDecodeTypeCanBeOverwritten) {
    const capture::CaptureFrame frame = capture::WriteFrame({});  // RAW12, 64 pixels: 96 bytes a line
    GeometryRequest request = Fixed(0x2C);
    request.decodeType = 0x2B;
    const GeometryResult result = Geometry(frame.bytes, request);
    ASSERT_TRUE(result.Ready());
    EXPECT_EQ(result.geometry.searchType, 0x2C);
    EXPECT_EQ(result.geometry.decodeType, 0x2B);
    EXPECT_EQ(result.geometry.width, 96u / 5 * 4);
    // Decoding AUTO with AUTO as the target decodes with the detected type.
    EXPECT_EQ(Geometry(frame.bytes, Auto(0)).geometry.decodeType, 0x2C);
    EXPECT_EQ(Geometry(frame.bytes, Auto(0xFE)).geometry.decodeType, 0xFE);
}

// A detected type outside the format table (embedded data here) is refused before an
// image is laid out for it, and the record holds nothing of it.
TEST(FrameGeometry, ADetectedTypeWithoutAFormatIsRefused) {
    capture::FrameSpec spec;
    spec.height = 2;
    spec.embeddedLines = 3;
    const capture::CaptureFrame frame = capture::WriteFrame(spec);
    const GeometryResult result = Geometry(frame.bytes, Auto());
    EXPECT_EQ(result.status, GeometryStatus::kUnsupportedType);
    EXPECT_EQ(result.reports, (Reports{"CSI2 data type not supported: 0x12, skip frame"}));
    EXPECT_EQ(result.geometry.width, 0u);
    EXPECT_EQ(result.geometry.depth, 0u);
    EXPECT_EQ(result.geometry.unpacker, nullptr);
    EXPECT_TRUE(result.geometry.lines.empty());
    const FrameGeometry empty;
    EXPECT_EQ(empty.width | empty.height | empty.depth | empty.channels | empty.lineLength, 0u);
    EXPECT_EQ(empty.requiredSpan, 0u);
    EXPECT_EQ(empty.unpacker, nullptr);
}

TEST(FrameGeometry, RefusesFramesTooShortForOnePacket) {
    const capture::CaptureFrame frame = capture::WriteFrame({});
    for (size_t size : {size_t{0}, size_t{4}, size_t{63}, size_t{71}}) {
        GuardedBuffer data(frame.bytes.data(), size);
        const GeometryResult result = ComputeGeometry(data.data(), size, Fixed(0x2C));
        EXPECT_EQ(result.status, GeometryStatus::kFrameTooShort);
        EXPECT_EQ(result.reports, (Reports{"Frame too short for a CSI2 packet: " + std::to_string(size) + " bytes, skip frame"}));
        EXPECT_EQ(ComputeGeometry(data.data(), size, Auto()).status, GeometryStatus::kFrameTooShort);
    }
    capture::FrameWriter writer;
    writer.LongPacket(0x2C, {1, 2});
    EXPECT_EQ(Geometry(writer.Finish(), Fixed(0x2C)).reports,
              (Reports{"Line too short for one pixel group, word count: 2"}));
}

// A line length above 65535 bytes is kept whole.
TEST(FrameGeometry, KeepsLineLengthsAbove65535) {
    capture::FrameWriter writer;
    writer.LongPacket(0x2A, std::vector<uint8_t>(8));
    writer.Bytes(std::vector<uint8_t>(70000));
    writer.LongPacket(0x2A, std::vector<uint8_t>(8));
    const GeometryResult result = Geometry(writer.Finish(), Fixed(0x2A));
    ASSERT_TRUE(result.Ready());
    EXPECT_EQ(result.geometry.lineLength, 8u + 8 + 2 + 70000);
}

// An image of more than INT32_MAX bytes is refused, its size counted in 64 bits. The
// largest lines (YUV422 10-bit, word count 65535: 26214 pixels of three 16-bit channels,
// rows of 157288 bytes) fill INT32_MAX at 13653 lines; one line more is refused. The
// frame is mapped without backing store and only its packet headers are written.
TEST(FrameGeometry, RefusesImagesAboveInt32Max) {
    const size_t packetBytes = 8 + 65535 + 2;
    for (uint32_t lines : {13653u, 13654u}) {
        const size_t size = 64 + lines * packetBytes;
        void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        uint8_t* data = static_cast<uint8_t*>(mapped);
        for (uint32_t y = 0; y < lines; ++y) capture::PutPacketHeader(data + 64 + y * packetBytes, 0x1F, 65535);
        const GeometryResult result = ComputeGeometry(data, size, Fixed(0x1F));
        if (lines == 13653) {
            EXPECT_TRUE(result.Ready());
            EXPECT_EQ(AlignedRowBytes(result.geometry) * result.geometry.height, 2147453064u);
        } else {
            EXPECT_EQ(result.status, GeometryStatus::kTooLarge);
            EXPECT_EQ(result.reports, (Reports{"Frame geometry too large: 26214x13654 needs 2147610352 bytes, more "
                                               "than 2147483647"}));
            EXPECT_EQ(result.geometry.width, 0u);
        }
        munmap(mapped, size);
    }
}

// The lines' checksums checked in slices side by side: a runner that starts a thread a task
// gives what the serial pass gives, the first damaged line in the frame's order reported
// wherever the damaged lines fall among the slices.
TEST(FrameGeometry, LineChecksumsCheckedSideBySideGiveTheSerialPassesResult) {
    capture::FrameSpec spec;
    spec.width = 64;  // 96 bytes a line
    spec.height = 100;
    const capture::CaptureFrame clean = capture::WriteFrame(spec);
    std::vector<uint8_t> unsummed = clean.bytes;
    for (const capture::PacketPlacement& line : clean.lines)
        std::fill_n(unsummed.begin() + line.offset + 8 + line.wordCount, 2, 0);
    // A payload byte of each given line changed; a footer byte with `inFooter`.
    const auto damaged = [&](std::vector<uint8_t> frame, std::vector<size_t> lines, bool inFooter = false) {
        for (const size_t y : lines) {
            const capture::PacketPlacement& line = clean.lines[y];
            frame[line.offset + 8 + (inFooter ? line.wordCount + 1 : 17)] ^= 0xFF;
        }
        return frame;
    };
    const auto fails = [&](size_t y) {
        return "Line packet checksum fails at byte " + std::to_string(clean.lines[y].offset) + ", skip frame";
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        std::string report;  // none: a geometry
        bool checksums = true;
    } cases[] = {
        {"clean", clean.bytes, ""},
        {"the first line damaged", damaged(clean.bytes, {0}), fails(0)},
        {"a middle line damaged", damaged(clean.bytes, {50}), fails(50)},
        {"the last line damaged", damaged(clean.bytes, {99}), fails(99)},
        {"the last line's footer damaged", damaged(clean.bytes, {99}, true), fails(99)},
        {"lines in three slices damaged", damaged(clean.bytes, {93, 41, 8}), fails(8)},
        {"two neighbours at a slice's edge damaged", damaged(clean.bytes, {49, 50}), fails(49)},
        {"footers of zeros, a line damaged", damaged(unsummed, {50}), "", false},
    };
    std::atomic<int> tasksRun{0};
    const TaskRunner onThreads = [&](int count, const std::function<void(int)>& task) {
        std::vector<std::thread> threads;
        for (int index = 0; index < count; ++index)
            threads.emplace_back([&task, &tasksRun, index] {
                task(index);
                ++tasksRun;
            });
        for (std::thread& thread : threads) thread.join();
    };
    for (const Case& c : cases) {
        for (const int threads : {2, 3, 8, 64}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
            GeometryRequest request = Fixed(0x2C);
            request.taskThreads = threads;
            request.runTasks = onThreads;
            tasksRun = 0;
            const GeometryResult sideBySide = Geometry(c.frame, request);
            EXPECT_GT(tasksRun.load(), 1);
            const GeometryResult serial = Geometry(c.frame, Fixed(0x2C));
            if (!c.report.empty()) {
                EXPECT_EQ(sideBySide.status, GeometryStatus::kDamagedLine);
                EXPECT_EQ(sideBySide.reports, Reports{c.report});
                EXPECT_EQ(serial.reports, Reports{c.report});
                continue;
            }
            ASSERT_TRUE(sideBySide.Ready()) << ::testing::PrintToString(sideBySide.reports);
            ASSERT_TRUE(serial.Ready()) << ::testing::PrintToString(serial.reports);
            EXPECT_EQ(Offsets(sideBySide.geometry.lines), Offsets(clean.lines));
            EXPECT_EQ(Offsets(serial.geometry.lines), Offsets(clean.lines));
            EXPECT_EQ(sideBySide.geometry.ends.checksums, c.checksums);
            EXPECT_EQ(serial.geometry.ends.checksums, c.checksums);
            EXPECT_EQ(sideBySide.geometry.width, 64u);
            EXPECT_EQ(sideBySide.geometry.height, 100u);
            EXPECT_EQ(sideBySide.geometry.requiredSpan, serial.geometry.requiredSpan);
        }
    }
}

// The walk of the packets and the lines' checksums side by side, whichever task starts first
// and in whatever order the runner runs the tasks: the serial pass's result, on clean frames,
// on frames whose lines fail, and on frames whose walk finds no image (no line of the type,
// lines of unlike word counts, a last line that runs past the data).
TEST(FrameGeometry, TheWalkAndTheChecksSideBySideGiveTheSerialPassesResult) {
    const auto frameOf = [](uint32_t height, bool lineMarkers, capture::Footers footers = capture::Footers::kChecksum) {
        capture::FrameSpec spec;
        spec.width = 64;  // 96 bytes a line
        spec.height = height;
        spec.lineMarkers = lineMarkers;
        spec.frameMarkers = lineMarkers;
        spec.footers = footers;
        return capture::WriteFrame(spec);
    };
    const capture::CaptureFrame plain = frameOf(100, false), marked = frameOf(100, true),
                                tall = frameOf(2500, true), unsummed = frameOf(100, true, capture::Footers::kZeros);
    const auto damaged = [](const capture::CaptureFrame& frame, std::vector<size_t> lines) {
        std::vector<uint8_t> bytes = frame.bytes;
        for (const size_t y : lines) bytes[frame.lines[y].offset + 8 + 40] ^= 0x21;
        return bytes;
    };
    const auto fails = [](const capture::CaptureFrame& frame, size_t y) {
        return "Line packet checksum fails at byte " + std::to_string(frame.lines[y].offset) + ", skip frame";
    };
    std::vector<size_t> every(plain.lines.size());
    std::iota(every.begin(), every.end(), 0);
    // Lines of 96 bytes but line 30, of 99.
    capture::FrameWriter unlike;
    for (int y = 0; y < 60; ++y) unlike.LongPacket(0x2C, std::vector<uint8_t>(y == 30 ? 99 : 96, 0x11));
    const std::vector<uint8_t> unlikeBytes = unlike.Finish();
    // Cut in the middle of line 70's payload: the walk passes its header.
    std::vector<uint8_t> cut(marked.bytes.begin(), marked.bytes.begin() + marked.lines[70].offset + 8 + 48);
    cut = csi2_frames::WithSizeWord(std::move(cut));

    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        GeometryStatus status;
        std::string report;                   // the refusal's; none for a geometry
        std::vector<uint32_t> lines = {};     // of a geometry
        bool checksums = true;
    } cases[] = {
        {"clean", plain.bytes, GeometryStatus::kReady, "", Offsets(plain.lines)},
        {"clean, with markers", marked.bytes, GeometryStatus::kReady, "", Offsets(marked.lines)},
        {"clean, many lines", tall.bytes, GeometryStatus::kReady, "", Offsets(tall.lines)},
        {"footers of zeros, a line damaged", damaged(unsummed, {40}), GeometryStatus::kReady, "",
         Offsets(unsummed.lines), false},
        {"the first line damaged", damaged(marked, {0}), GeometryStatus::kDamagedLine, fails(marked, 0)},
        {"the last line damaged", damaged(marked, {99}), GeometryStatus::kDamagedLine, fails(marked, 99)},
        {"lines far apart damaged", damaged(tall, {2400, 1500, 9}), GeometryStatus::kDamagedLine, fails(tall, 9)},
        // No footer holds: the lines show no checksum.
        {"every line damaged", damaged(plain, every), GeometryStatus::kReady, "", Offsets(plain.lines), false},
        {"no line of the type", frameOf(20, true).bytes, GeometryStatus::kTypeNotFound, report::kTargetTypeNotFound},
        {"lines of unlike word counts", unlikeBytes, GeometryStatus::kUnreadableLine,
         "Line word counts differ: 96 at byte " + std::to_string(unlike.Packets()[0].offset) + ", 99 at byte " +
             std::to_string(unlike.Packets()[30].offset) + ", skip frame"},
        {"a last line that runs past the data", cut, GeometryStatus::kUnreadableLine,
         report::kUnreadableLine + std::to_string(marked.lines[70].offset) + report::kSkipFrame},
    };
    // Runners: a thread a task; the tasks one after another on the calling thread, in order
    // or the last first.
    const TaskRunner onThreads = [](int count, const std::function<void(int)>& task) {
        std::vector<std::thread> threads;
        for (int index = 0; index < count; ++index) threads.emplace_back([&task, index] { task(index); });
        for (std::thread& thread : threads) thread.join();
    };
    const TaskRunner lastFirst = [](int count, const std::function<void(int)>& task) {
        for (int index = count - 1; index >= 0; --index) task(index);
    };
    struct Runner {
        const char* name;
        TaskRunner run;
        int tasks;
    } runners[] = {{"2 threads", onThreads, 2},         {"8 threads", onThreads, 8},
                   {"64 threads", onThreads, 64},       {"8 tasks in turn", RunTasksInTurn, 8},
                   {"8 tasks, the last first", lastFirst, 8}};
    for (const Case& c : cases) {
        const uint8_t type = c.status == GeometryStatus::kTypeNotFound ? 0x2B : 0x2C;
        const GeometryResult serial = Geometry(c.frame, Fixed(type));
        for (const Runner& runner : runners) {
            SCOPED_TRACE(std::string(c.name) + ", " + runner.name);
            GeometryRequest request = Fixed(type);
            request.taskThreads = runner.tasks;
            request.runTasks = runner.run;
            const GeometryResult sideBySide = Geometry(c.frame, request);
            for (const GeometryResult* result : {&sideBySide, &serial}) {
                EXPECT_EQ(result->status, c.status);
                if (!c.report.empty()) {
                    EXPECT_EQ(result->reports, Reports{c.report});
                }
                if (c.status != GeometryStatus::kReady) continue;
                EXPECT_EQ(Offsets(result->geometry.lines), c.lines);
                EXPECT_EQ(result->geometry.ends.checksums, c.checksums);
            }
            EXPECT_EQ(Offsets(sideBySide.geometry.chain), Offsets(serial.geometry.chain));
            EXPECT_EQ(sideBySide.geometry.requiredSpan, serial.geometry.requiredSpan);
            EXPECT_EQ(sideBySide.geometry.tailReach, serial.geometry.tailReach);
        }
    }
}

// A runner that runs none of the tasks leaves the walk to the pass itself: the frame's lines
// are found, and none is taken for one that carries a checksum.
TEST(FrameGeometry, ARunnerThatRunsNoTaskLeavesTheLinesFoundAndNoneChecked) {
    capture::FrameSpec spec;
    spec.height = 50;
    const capture::CaptureFrame frame = capture::WriteFrame(spec);
    GeometryRequest request = Fixed(0x2C);
    request.taskThreads = 8;
    request.runTasks = [](int, const std::function<void(int)>&) {};
    const GeometryResult result = Geometry(frame.bytes, request);
    ASSERT_TRUE(result.Ready()) << ::testing::PrintToString(result.reports);
    EXPECT_EQ(Offsets(result.geometry.lines), Offsets(frame.lines));
    EXPECT_FALSE(result.geometry.ends.checksums);
}

}  // namespace
