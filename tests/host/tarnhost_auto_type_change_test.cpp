// "tarnhost decode" in AUTO over a capture whose data type changes at one image size,
// YUV422 8-bit to RGB888 and back: three and three of the same size and depth, whose images
// differ only in their colour model. Every frame comes out as a PNG file in its own
// colours: the YUV frames converted as the PNG writer converts YUV (full-range BT.601), the
// RGB888 frames as their blue, green and red bytes say.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/capture_writer.hpp"
#include "support/reference_decoder.hpp"
#include "support/tarnhost_decode_fixture.hpp"

namespace {

#ifdef PIXTRACT_CPU_PATH

using TarnhostAutoTypeChange = TarnhostDecodeTest;

// The 8-bit RGB a viewer sees of one pixel of the frame's own samples (reference decoder,
// channel by channel in the image's order).
std::vector<double> ExpectedRgb(uint8_t dataType, const reference::Image& image, uint32_t x, uint32_t y) {
    const double a = image.At(x, y, 0), b = image.At(x, y, 1), c = image.At(x, y, 2);
    if (dataType == capture::type::kYuv422_8)  // Y, U, V
        return {a + 1.402 * (c - 128), a - 0.344136 * (b - 128) - 0.714136 * (c - 128), a + 1.772 * (b - 128)};
    return {c, b, a};  // blue, green, red
}

TEST_F(TarnhostAutoTypeChange, AChangeBetweenYuv422AndRgb888AtOneSizeWritesEachFrameInItsOwnColours) {
    constexpr uint32_t kWidth = 8, kHeight = 2;
    const uint8_t types[] = {capture::type::kYuv422_8, capture::type::kRgb888};
    for (const uint8_t first : types) {
        const uint8_t second = first == types[0] ? types[1] : types[0];
        SCOPED_TRACE(first == capture::type::kYuv422_8 ? "YUV422 first" : "RGB888 first");
        std::vector<capture::CaptureFrame> frames;
        std::vector<uint8_t> frameTypes;
        std::vector<std::vector<uint8_t>> bytes;
        for (unsigned i = 0; i < 9; ++i) {
            capture::FrameSpec spec;
            spec.dataType = i / 3 == 1 ? second : first;
            spec.width = kWidth;
            spec.height = kHeight;
            spec.seed = 1 + i;
            frames.push_back(capture::WriteFrame(spec));
            frameTypes.push_back(spec.dataType);
            bytes.push_back(frames.back().bytes);
        }
        capture::WriteCapture(Path("capture.bin"), bytes);
        const ProgramOutcome outcome = Decode({"capture.bin", "--package", PIXTRACT_CPU_PATH, "--set",
                                               "skip_first_frames=false", "--set", "CSI2_Dataformat=AUTO", "--out",
                                               "png", "--overwrite"});
        ASSERT_EQ(outcome.status, 0) << outcome.err << outcome.out;
        EXPECT_NE(outcome.out.find("frames read: 9\nimages written: 9\nframes dropped: 0\n"), std::string::npos)
            << outcome.out << outcome.err;
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("image " + std::to_string(i));
            const reference::Image samples =
                reference::Decode(frames[i].bytes, frames[i].lines, frameTypes[i], false, 0);
            char name[24];
            std::snprintf(name, sizeof name, "%06zu", i);
            png_image png{};
            png.version = PNG_IMAGE_VERSION;
            ASSERT_NE(png_image_begin_read_from_file(&png, Path("png/" + std::string(name) + ".png").c_str()), 0)
                << png.message;
            ASSERT_EQ(png.width, kWidth);
            ASSERT_EQ(png.height, kHeight);
            png.format = PNG_FORMAT_RGB;
            std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(png));
            ASSERT_NE(png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr), 0) << png.message;
            int wrong = 0;
            for (uint32_t y = 0; y < kHeight; ++y)
                for (uint32_t x = 0; x < kWidth; ++x) {
                    const std::vector<double> rgb = ExpectedRgb(frameTypes[i], samples, x, y);
                    for (int channel = 0; channel < 3; ++channel) {
                        const double expected = std::clamp(std::round(rgb[channel]), 0.0, 255.0);
                        const double got = pixels[(y * kWidth + x) * 3 + channel];
                        // The writer rounds its own way: a step either side is the same colour.
                        if (std::abs(got - expected) > 1) ++wrong;
                    }
                }
            EXPECT_EQ(wrong, 0) << "samples in other colours than the frame's";
        }
    }
}

#endif

}  // namespace
