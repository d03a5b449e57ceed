// AUTO runs whose data type changes from one frame to the next: at the same image size
// (the packets then stand where they stood, of another word count), and with lines of the
// same word count (they stand where they stood, of the same size, only their identifier
// differs). The first frame of the new type is kept until the next agrees with it, then
// both come out; every frame comes out as its own lines decode, in its own image model:
// the depth, channel count and colour of its type, whatever the image before it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decoder_test.hpp"

namespace {

using namespace decoder_test;
namespace type = capture::type;

// The types AUTO detects (the swapped YUV422 rule is only ever set, never detected) and the
// image each is published in.
struct ImageModel {
    uint8_t type;
    const char* channels;  // the image's channel sequence
    int channelCount;
    int depth;  // bits per channel
};
constexpr ImageModel kModels[] = {
    {type::kYuv422_8, "YUV", 3, 8}, {type::kYuv422_10, "YUV", 3, 16}, {type::kRgb888, "BGR", 3, 8},
    {type::kRaw24, "GRAY", 1, 16},  {type::kRaw8, "GRAY", 1, 8},      {type::kRaw10, "GRAY", 1, 16},
    {type::kRaw12, "GRAY", 1, 16},  {type::kRaw16, "GRAY", 1, 16},    {type::kRaw20, "GRAY", 1, 16},
};

// A width for lines of `wordCount` bytes, or 0 where the stream's lines are of one size.
struct Lines {
    const char* name;
    uint32_t width;      // pixels, for every type; 0: from the word count
    uint32_t wordCount;  // bytes of every line; 0: from the width
    uint32_t height;
};
// 240 bytes are whole groups of every type: 240 RAW8 pixels, 192 RAW10, 80 RGB888, ...
constexpr Lines kLines[] = {
    {"8x2 images", 8, 0, 2},
    {"lines of 240 bytes", 0, 240, 3},
};

uint32_t WidthFor(const Lines& lines, uint8_t dataType) {
    if (lines.width != 0) return lines.width;
    const uint32_t group = capture::PixelsPerGroup(dataType);
    return lines.wordCount / capture::WordCountFor(dataType, group) * group;
}

capture::CaptureFrame TypedFrame(const Lines& lines, uint8_t dataType, bool frameMarkers, unsigned seed) {
    capture::FrameSpec spec;
    spec.dataType = dataType;
    spec.width = WidthFor(lines, dataType);
    spec.height = lines.height;
    spec.frameMarkers = frameMarkers;
    spec.seed = seed;
    return capture::WriteFrame(spec);
}

// Three frames of one type, three of another, three of the first again: every ordered pair
// of types, both ways in one run.
TEST_F(DecoderTest, AutoFollowsAChangeOfDataTypeOneFrameLateInItsOwnImageModel) {
    for (const Lines& lines : kLines) {
        for (const ImageModel& from : kModels) {
            for (const ImageModel& to : kModels) {
                if (from.type == to.type) continue;
                for (const bool frameMarkers : {false, true}) {
                    std::vector<capture::CaptureFrame> frames;
                    std::vector<const ImageModel*> models;
                    for (unsigned i = 0; i < 9; ++i) {
                        const ImageModel& model = i / 3 == 1 ? to : from;
                        frames.push_back(TypedFrame(lines, model.type, frameMarkers, 1 + i));
                        models.push_back(&model);
                    }
                    if (lines.wordCount != 0) {
                        ASSERT_EQ(frames[2].lines[0].wordCount, frames[3].lines[0].wordCount);
                    }
                    for (const bool frameSizeCheck : {true, false}) {
                        SCOPED_TRACE(std::string(lines.name) + ", " + ChoiceOf(from.type) + " to " +
                                     ChoiceOf(to.type) + " and back" + (frameMarkers ? ", frame markers" : "") +
                                     (frameSizeCheck ? "" : ", size unchecked"));
                        DecoderRig& rig = Started("AUTO", frameSizeCheck);
                        for (size_t i = 0; i < frames.size(); ++i)
                            EXPECT_EQ(rig.Feed(frames[i].bytes, static_cast<long>(i) + 1), 0);
                        const std::vector<SinkRecord> images = rig.Images();
                        std::vector<bool> published(frames.size(), false);
                        long previous = 0;
                        for (const SinkRecord& image : images) {
                            EXPECT_GT(image.timestamp, previous) << "images out of the frames' order";
                            previous = image.timestamp;
                            const size_t i = static_cast<size_t>(image.timestamp - 1);
                            ASSERT_LT(i, frames.size());
                            ASSERT_FALSE(published[i]) << "frame " << i << " published twice";
                            published[i] = true;
                            SCOPED_TRACE("frame " + std::to_string(i));
                            const ImageModel& model = *models[i];
                            EXPECT_EQ(image.channels, model.channels);
                            EXPECT_EQ(image.channelCount, model.channelCount);
                            EXPECT_EQ(image.depth, model.depth);
                            ExpectImage(image, frames[i], model.type, false, 0);
                        }
                        for (size_t i = 0; i < frames.size(); ++i)
                            EXPECT_TRUE(published[i])
                                << "frame " << i << " not published: " << ::testing::PrintToString(Reports());
                        // Each change of image is told once, with the new model where it changed.
                        const bool sameModel = std::string(from.channels) == to.channels &&
                                               from.channelCount == to.channelCount && from.depth == to.depth;
                        const auto told = [&](const ImageModel& model) {
                            const std::string image = std::to_string(WidthFor(lines, model.type)) + "x" +
                                                      std::to_string(lines.height) +
                                                      (sameModel ? "" : std::string(" ") + model.channels + " " +
                                                                            std::to_string(model.depth) + "-bit");
                            return "The stream's image is " + image + " from this frame on, as two frames agree on it";
                        };
                        Texts changes;
                        for (const std::string& text : Reports())
                            if (text.rfind("The stream's image is ", 0) == 0) changes.push_back(text);
                        if (sameModel && WidthFor(lines, from.type) == WidthFor(lines, to.type))
                            EXPECT_EQ(changes, Texts{});
                        else
                            EXPECT_EQ(changes, (Texts{told(to), told(from)}));
                    }
                }
            }
        }
    }
}

}  // namespace
