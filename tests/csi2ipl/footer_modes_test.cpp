// Clean streams whose line footers hold their CRC-16, two zero bytes, another sum, or
// nothing: whatever the footers hold, every frame of every layout comes out as its own
// lines, the frames of a stream with zero footers as those of the same stream with checksums.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "frame_tables.hpp"

namespace {

using namespace frame_tables;

// Each layout here is combined with every footer kind below, so a layout sets no footers of its
// own.
const Layout kCleanLayouts[] = {
    {"plain"},
    {.name = "frame markers", .frameMarkers = true},
    {.name = "line markers", .lineMarkers = true},
    {.name = "every marker", .frameMarkers = true, .lineMarkers = true},
    {.name = "3 bytes of padding after every line", .paddingAfterEveryLine = 3},
    {.name = "8 bytes of padding before the frame end", .frameMarkers = true, .paddingBeforeLastPacket = 8},
    {.name = "embedded data before the lines", .embeddedBefore = true},
    {.name = "embedded data after the lines", .frameMarkers = true, .embeddedAfter = true},
    {.name = "a user packet on channel 1 between lines", .frameMarkers = true, .userPacketBetween = true},
    {.name = "embedded data between lines", .embeddedBetween = true},
    {.name = "line markers, embedded data between lines", .lineMarkers = true, .embeddedBetween = true},
    {.name = "ending at the last pixel", .endsAtLastPixel = true},
};

// The parameter is the data type byte, one value from capture::type::kAll per instantiation.
class FooterModes : public DecoderTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(FooterModes, GiveEveryCleanFrame) {
    const uint8_t type = GetParam();
    const uint32_t width = PaddedWidth(type);
    for (const Layout& base : kCleanLayouts) {
        for (const capture::Footers footers : {capture::Footers::kChecksum, capture::Footers::kZeros,
                                               capture::Footers::kOtherSum, capture::Footers::kNone}) {
            // The table entry is copied so that setting footers leaves the shared layout unchanged
            // for the next footer kind.
            Layout layout = base;
            layout.footers = footers;
            for (const uint32_t height : {2u, 5u}) {
                // When detected is true, the decoder starts in AUTO, so it must find the type
                // itself; otherwise it is given the type's own choice.
                for (const bool detected : {false, true}) {
                    if (detected && type == capture::type::kYuv422_8_YUSwapped) continue;  // decoded as 0x1E in AUTO
                    const std::vector<RunFrame> run = CleanRun(layout, type, width, height, 5);
                    // Each run is decoded twice, with the frame size check on and off, on a rig
                    // started for that setting. For 12 layouts, 4 footer kinds, 2 heights, 2
                    // starts and 2 checks, that is 384 decodes per type, or 192 for the type
                    // skipped in AUTO.
                    for (const bool frameSizeCheck : {true, false}) {
                        DecoderRig& rig = Started(detected ? "AUTO" : ChoiceOf(type), frameSizeCheck);
                        // An empty string means the run showed no problem; the message names the
                        // case that failed.
                        EXPECT_EQ(RunProblems(rig, run, [this] { return Reports(); }), "")
                            << ChoiceOf(type) << (detected ? " in AUTO" : "") << ", " << layout.name << ", "
                            << FootersName(footers) << ", " << height << " lines"
                            << (frameSizeCheck ? "" : ", size unchecked");
                        EXPECT_EQ(Reports(), Texts{}) << layout.name << ", " << FootersName(footers);
                    }
                }
            }
        }
    }
}

// Each type's cases are named by TypeCaseName, so a failure names its type.
INSTANTIATE_TEST_SUITE_P(EveryType, FooterModes, ::testing::ValuesIn(capture::type::kAll),
                         [](const ::testing::TestParamInfo<uint8_t>& info) { return TypeCaseName(info.param); });

}  // namespace
