// In AUTO, a stream whose data type changes while the image keeps its size, or while its
// lines keep their word count: every pair of types, both ways. The change is followed one
// frame late, like any change of image, and every frame comes out as its own lines, in its
// own type's depth, channels and colour model.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "frame_tables.hpp"

namespace {

using namespace frame_tables;

// The types AUTO tells apart (0xFE travels as 0x1E).
const uint8_t kDetectable[] = {capture::type::kYuv422_8, capture::type::kYuv422_10, capture::type::kRgb888,
                               capture::type::kRaw24,    capture::type::kRaw8,      capture::type::kRaw10,
                               capture::type::kRaw12,    capture::type::kRaw16,     capture::type::kRaw20};

// 120 payload bytes are whole groups in every type.
constexpr uint32_t kSharedWordCount = 120;
constexpr uint32_t kSharedWidth = 40;

uint32_t WidthForWordCount(uint8_t type, uint32_t wordCount) {
    for (uint32_t width = capture::PixelsPerGroup(type);; width += capture::PixelsPerGroup(type))
        if (capture::WordCountFor(type, width) >= wordCount) return width;
}

class AutoTypeChange : public DecoderTest, public ::testing::WithParamInterface<uint8_t> {};

// Three frames of the type the case names, then four of another: each other type at the
// same image size, and at the same word count (the cases of the other types change back). The frames have frame markers, and every
// other row embedded data too.
TEST_P(AutoTypeChange, ToEveryOtherTypeIsFollowed) {
    const uint8_t first = GetParam();
    for (const uint8_t second : kDetectable) {
        if (second == first) continue;
        for (const bool sameWordCount : {false, true}) {
            for (const bool embedded : {false, true}) {
                {
                    const uint8_t from = first, to = second;
                    const Layout layout{.name = "frame markers", .frameMarkers = true, .embeddedBefore = embedded};
                    std::vector<RunFrame> run;
                    for (size_t i = 0; i < 7; ++i) {
                        RunFrame frame;
                        frame.type = i < 3 ? from : to;
                        const uint32_t width =
                            sameWordCount ? WidthForWordCount(frame.type, kSharedWordCount) : kSharedWidth;
                        frame.clean = LaidOutFrame(layout, frame.type, width, 3, static_cast<unsigned>(1 + i));
                        frame.bytes = frame.clean.bytes;
                        run.push_back(std::move(frame));
                    }
                    DecoderRig& rig = Started("AUTO", true);
                    EXPECT_EQ(RunProblems(rig, run, [this] { return Reports(); }), "")
                        << "AUTO, " << TypeCaseName(from) << " then " << TypeCaseName(to)
                        << (sameWordCount ? " at 120 payload bytes a line" : " at 40x3")
                        << (embedded ? ", embedded data before the lines" : "");
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryDetectableType, AutoTypeChange, ::testing::ValuesIn(kDetectable),
                         [](const ::testing::TestParamInfo<uint8_t>& info) { return TypeCaseName(info.param); });

}  // namespace
