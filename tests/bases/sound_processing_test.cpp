// The sound-processing base: 8- and 16-bit streams become float samples with the input's
// timestamp and format words; unsupported formats, empty and discarded blocks; and blocks
// the first element's buffers cannot hold or that carry no channels are refused. A table of
// blocks checks that what is published is exactly what the operation wrote, whole frames
// of the block's own channel count, and carries that count.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "image_processing_fixture.hpp"
#include "support/sound_test_component.hpp"

namespace {

constexpr unsigned long ByteStream = TARNTypeInfo::Stream8 | TARNTypeInfo::Vector;

class SoundTest : public ComponentReportsTest {
  protected:
    void SetUp() override {
        prefix = "component sound: ";
        component.CallDynamic();
        TARN::Attach(*stream, component.Input("sndInput"));
        TARN::Attach(component.Output("sndOutput"), *sink.input);
        stepper.Begin();
    }
    void TearDown() override {
        stepper.Finish();
        ComponentReportsTest::TearDown();
    }
    std::vector<float> Samples(const SinkRecord& record) {
        std::vector<float> samples(record.bytes.size() / sizeof(float));
        std::memcpy(samples.data(), record.bytes.data(), record.bytes.size());
        return samples;
    }

    FeedingSource source{"source"};
    TARNOutput* stream = &source.VectorOutput("stream", ByteStream, 8);
    SoundTestComponent component{"sound"};
    RecordingSink sink{"sink"};
    ComponentStepper stepper{component};
};

TEST_F(SoundTest, EightBitSamplesAreCentredAndScaled) {
    source.WriteBytes(*stream, {0, 128, 255}, 500, 1, 8, 44100);
    ASSERT_EQ(stepper.Pass(), 0);
    const auto records = sink.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Samples(records[0]), (std::vector<float>{-1.0f, 0.0f, 0.9921875f}));
    EXPECT_EQ(records[0].timestamp, 500);
    EXPECT_EQ(records[0].frequency, 44100);
    EXPECT_EQ(records[0].misc1, 1);
    EXPECT_EQ(records[0].misc2, 8);
}

TEST_F(SoundTest, SixteenBitSamplesAreLittleEndianAndScaled) {
    source.WriteBytes(*stream, {0x00, 0x80, 0x00, 0x40}, 500, 2, 16);
    ASSERT_EQ(stepper.Pass(), 0);
    const auto records = sink.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Samples(records[0]), (std::vector<float>{-1.0f, 0.5f}));
    ASSERT_EQ(component.blocks.size(), 1u);
    EXPECT_EQ(component.blocks[0].samplesPerChannel, 1);
    EXPECT_EQ(component.blocks[0].channels, 2);
}

TEST_F(SoundTest, UnsupportedSampleWidthsStopCore) {
    for (int bits : {24, 4}) {
        source.WriteBytes(*stream, {1, 2, 3}, 500, 1, bits);
        EXPECT_EQ(stepper.Pass(), -5) << bits;
    }
    EXPECT_EQ(CountReported("Input sound format is not supported.", 2), 2);
    EXPECT_EQ(sink.Count(), 0u);
}

TEST_F(SoundTest, EmptyAndDiscardedBlocksPublishNothing) {
    source.WriteBytes(*stream, {}, 500, 1, 8);
    ASSERT_EQ(stepper.Pass(), 0);
    EXPECT_TRUE(component.firstElement) << "an empty element teaches nothing";
    component.discard = true;
    source.WriteBytes(*stream, {1, 2}, 600, 1, 8);
    ASSERT_EQ(stepper.Pass(), 0);
    EXPECT_EQ(sink.Count(), 0u);
}

TEST_F(SoundTest, ABlockWithoutChannelsIsRefused) {
    source.WriteBytes(*stream, {1, 2}, 500, 0, 8);
    ASSERT_EQ(stepper.Pass(), 0);
    EXPECT_TRUE(Reported("Input sound element without channels refused.", 1));
    EXPECT_EQ(sink.Count(), 0u);
}

// The first element (16-bit) sizes the buffers for 4 samples; an 8-bit element of the same
// buffer carries 8, which must not be written past them.
TEST_F(SoundTest, ABlockLargerThanTheFirstOnesBuffersIsRefused) {
    source.WriteBytes(*stream, {0, 0, 0, 0}, 500, 1, 16);
    ASSERT_EQ(stepper.Pass(), 0);
    source.WriteBytes(*stream, {1, 2, 3, 4, 5, 6, 7, 8}, 600, 1, 8);
    ASSERT_EQ(stepper.Pass(), 0);
    EXPECT_TRUE(Reported("Input sound block larger than the buffers of the first one refused.", 1));
    EXPECT_EQ(sink.Count(), 1u);
}

// ---- The table of blocks ------------------------------------------------------------

// One block the source publishes, and what the operation must be handed for it.
struct SoundBlock {
    // The element's data: 8- or 16-bit samples, or the bytes of 32-bit floats.
    std::vector<unsigned char> bytes;
    int channelWord;
    // Handed to the operation (and published, channels as the channel word); 0 samples per
    // channel: nothing is handed on or published.
    int samplesPerChannel;
    int channels;
    // The level-1 report the block gives, empty for none.
    std::string report;
};

struct SoundCase {
    const char* name;
    // Misc2 of every block: 8 or 16 for a byte stream, 0 for a vector of floats.
    int bits;
    std::vector<SoundBlock> blocks;
};

void PrintTo(const SoundCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<unsigned char> FloatBytes(const std::vector<float>& samples) {
    std::vector<unsigned char> bytes(samples.size() * sizeof(float));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// The samples a block carries, converted as the base converts them (done here apart).
std::vector<float> InputSamples(const std::vector<unsigned char>& bytes, int bits) {
    std::vector<float> samples;
    if (bits == 8) {
        for (unsigned char x : bytes) samples.push_back(static_cast<float>(x - 128) / 128.0f);
    } else if (bits == 16) {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            samples.push_back(static_cast<float>(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8)) /
                              32768.0f);
    } else {
        samples.resize(bytes.size() / sizeof(float));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    }
    return samples;
}

std::string Dropped(int size, const char* unit, int channels, int dropped) {
    return "Input sound block of " + std::to_string(size) + " " + unit + " is not whole frames of " +
           std::to_string(channels) + " channels: the last " + std::to_string(dropped) + " dropped.";
}

class SoundBlockTable : public ComponentReportsTest, public ::testing::WithParamInterface<SoundCase> {
  protected:
    void SetUp() override {
        prefix = "component sound: ";
        component.CallDynamic();
        TARN::Attach(component.Output("sndOutput"), *sink.input);
    }
    void TearDown() override {
        stepper.Finish();
        ComponentReportsTest::TearDown();
    }

    FeedingSource source{"source"};
    SoundTestComponent component{"sound"};
    RecordingSink sink{"sink"};
    ComponentStepper stepper{component};
};

TEST_P(SoundBlockTable, PublishesExactlyWhatTheOperationWrote) {
    const SoundCase& c = GetParam();
    // Every element's buffer holds 8 items: 8 bytes of a stream, 8 floats.
    TARNOutput& output = c.bits != 0
                             ? source.VectorOutput("stream", ByteStream, 8)
                             : source.VectorOutput("floats", TARNTypeInfo::Float32 | TARNTypeInfo::Vector, 8);
    TARN::Attach(output, component.Input("sndInput"));
    stepper.Begin();

    std::size_t published = 0;
    std::size_t handedOn = 0;
    int reports = 0;
    for (std::size_t b = 0; b < c.blocks.size(); ++b) {
        const SoundBlock& block = c.blocks[b];
        SCOPED_TRACE("block " + std::to_string(b));
        const int vectorSize = c.bits != 0 ? static_cast<int>(block.bytes.size())
                                           : static_cast<int>(block.bytes.size() / sizeof(float));
        source.WriteBytes(output, block.bytes, 100 * static_cast<long>(b + 1), block.channelWord, c.bits,
                          8000, vectorSize);
        ASSERT_EQ(stepper.Pass(), 0);
        if (!block.report.empty()) {
            EXPECT_TRUE(Reported(block.report, 1)) << block.report;
            ++reports;
        }
        if (block.samplesPerChannel == 0) {
            EXPECT_EQ(component.blocks.size(), handedOn) << "nothing is handed on";
            EXPECT_EQ(sink.Count(), published) << "nothing is published";
            continue;
        }
        ASSERT_EQ(component.blocks.size(), handedOn + 1);
        const SoundTestComponent::Block& handed = component.blocks[handedOn++];
        EXPECT_EQ(handed.samplesPerChannel, block.samplesPerChannel);
        EXPECT_EQ(handed.channels, block.channels);
        const std::size_t count = static_cast<std::size_t>(block.samplesPerChannel * block.channels);
        const std::vector<float> input = InputSamples(block.bytes, c.bits);
        ASSERT_GE(input.size(), count);
        EXPECT_EQ(handed.produced,
                  std::vector<float>(input.begin(), input.begin() + static_cast<long>(count)))
            << "the operation was handed the block's first whole frames";

        const auto records = sink.Records();
        ASSERT_EQ(records.size(), published + 1);
        const SinkRecord& record = records[published++];
        EXPECT_EQ(record.vectorSize, static_cast<int>(count));
        std::vector<float> samples(record.bytes.size() / sizeof(float));
        std::memcpy(samples.data(), record.bytes.data(), samples.size() * sizeof(float));
        EXPECT_EQ(samples, handed.produced) << "published samples the operation did not write";
        EXPECT_EQ(record.misc1, block.channels) << "the channel word is the block's channel count";
        EXPECT_EQ(record.misc2, c.bits) << "the sample format stays the first element's";
        EXPECT_EQ(record.frequency, 8000);
        EXPECT_EQ(record.timestamp, 100 * static_cast<long>(b + 1));
    }
    EXPECT_EQ(static_cast<int>(ReportsAt(1).size()), reports)
        << "a report for each block cut short, no other";
    EXPECT_TRUE(ReportsAt(2).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, SoundBlockTable,
    ::testing::Values(
        // 7 samples on 2 channels: 3 frames; the 7th sample, 0.5625, is no frame's.
        SoundCase{
            "OddSampleCount", 8, {{{128, 144, 160, 176, 192, 208, 200}, 2, 3, 2, Dropped(7, "bytes", 2, 1)}}},
        // The channel count is the word's low 16 bits: high bits are no channels.
        SoundCase{"ChannelWordsWithHighBits",
                  8,
                  {{{0, 64, 192, 255}, 0x10002, 2, 2, ""},
                   {{1, 2, 3, 4, 5, 6}, 0x7FFF0003, 2, 3, ""},
                   {{9, 8, 7}, static_cast<int>(0xFFFF0001u), 3, 1, ""}}},
        SoundCase{"ChangingChannelCounts",
                  8,
                  {{{10, 20, 30, 40}, 1, 4, 1, ""},
                   {{50, 60, 70, 80}, 2, 2, 2, ""},
                   {{1, 2, 3, 4, 5, 6, 7, 8}, 4, 2, 4, ""},
                   {{90, 100, 110}, 1, 3, 1, ""},
                   {{11, 12, 13, 14, 15, 16, 17, 18}, 3, 2, 3, Dropped(8, "bytes", 3, 2)},
                   {{0, 255}, 2, 1, 2, ""}}},
        // A sample cut in half is no sample; the frame it would end is dropped with it.
        SoundCase{"SixteenBitPartFrames",
                  16,
                  {{{0x00, 0x80, 0x00, 0x40, 0xFF, 0x7F, 0x12}, 1, 3, 1, Dropped(7, "bytes", 1, 1)},
                   {{0x00, 0x40, 0x00, 0xC0, 0x01, 0x00}, 2, 1, 2, Dropped(6, "bytes", 2, 2)},
                   {{0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00}, 2, 2, 2, ""}}},
        // A block shorter than one frame has nothing to hand on.
        SoundCase{"FewerSamplesThanChannels",
                  8,
                  {{{200}, 2, 0, 2, Dropped(1, "bytes", 2, 1)},
                   {{1, 2, 3}, 4, 0, 4, Dropped(3, "bytes", 4, 3)},
                   {{100, 150, 200, 250}, 2, 2, 2, ""}}},
        SoundCase{"Floats",
                  0,
                  {{FloatBytes({0.25f, -0.5f, 0.75f}), 2, 1, 2, Dropped(3, "samples", 2, 1)},
                   {FloatBytes({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}), 0x20004, 2, 4, ""},
                   {FloatBytes({-1.0f}), 1, 1, 1, ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
