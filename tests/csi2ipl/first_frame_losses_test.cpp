// The first frame of a run, and the first frame of a new size, with a line that lost bytes:
// the packet behind that line then starts inside it, and the step over the line lands inside
// the packet behind, whose payload may hold bytes that read like a header (a run of B8, a
// short packet with a right ECC, a header of a reserved type). Nothing before such a frame
// judges it, and a look-alike must never make it whole: it never comes out, and every clean
// frame around it comes out as its own lines, with checksums in the footers, zeros or none.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "frame_tables.hpp"

namespace {

using namespace frame_tables;

constexpr uint8_t kRaw8 = capture::type::kRaw8;
constexpr uint32_t kWidth = 64;  // RAW8: 64 payload bytes a line
constexpr uint32_t kHeight = 4;
// Where in the payload of the packet behind the damaged line the look-alike stands.
constexpr size_t kLookAlikeAt = 12;

// The packet behind the last line.
enum class Behind { kNothing, kEmbedded, kOtherChannel };

const char* BehindName(Behind behind) {
    switch (behind) {
        case Behind::kNothing: return "nothing";
        case Behind::kEmbedded: return "embedded data";
        case Behind::kOtherChannel: return "another channel's packet";
    }
    return "?";
}

// Bytes in a payload that read like a header.
enum class LookAlike { kNone, kB8Run, kShortPacket, kReservedType };

const char* LookAlikeName(LookAlike lookAlike) {
    switch (lookAlike) {
        case LookAlike::kNone: return "no look-alike";
        case LookAlike::kB8Run: return "a run of eight B8";
        case LookAlike::kShortPacket: return "a line start packet, ECC right";
        case LookAlike::kReservedType: return "a header of a reserved type";
    }
    return "?";
}

std::vector<uint8_t> LookAlikeBytes(LookAlike lookAlike) {
    std::vector<uint8_t> bytes;
    switch (lookAlike) {
        case LookAlike::kNone: break;
        case LookAlike::kB8Run: bytes.assign(8, 0xB8); break;
        case LookAlike::kShortPacket:
            bytes.resize(8);
            capture::PutPacketHeader(bytes.data(), 0x02, 7);
            break;
        case LookAlike::kReservedType: bytes = {0xB8, 0xB8, 0xB8, 0xB8, 0x38, 0x10, 0x00, 0x00}; break;
    }
    return bytes;
}

// A frame of `height` RAW8 lines, then `behind`; the look-alike goes into the payload of the
// packet behind line `damagedLine` (the next line, or the packet behind the last).
capture::CaptureFrame FrameWithLookAlike(capture::Footers footers, uint32_t height, Behind behind,
                                         size_t damagedLine, LookAlike lookAlike, unsigned seed) {
    std::mt19937 random(seed);
    capture::FrameWriter writer(footers);
    capture::CaptureFrame frame;
    const std::vector<uint8_t> planted = LookAlikeBytes(lookAlike);
    const auto plant = [&](std::vector<uint8_t> payload) {
        std::copy(planted.begin(), planted.end(), payload.begin() + static_cast<long>(kLookAlikeAt));
        return payload;
    };
    for (uint32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> payload = capture::LinePayload(kRaw8, kWidth, y, capture::Pattern::kRandom, random);
        if (y == damagedLine + 1) payload = plant(std::move(payload));
        writer.LongPacket(kRaw8, payload);
        frame.lines.push_back(writer.Packets().back());
    }
    std::vector<uint8_t> after(48);
    for (uint8_t& byte : after) byte = static_cast<uint8_t>(random());
    if (damagedLine + 1 == height) after = plant(std::move(after));
    if (behind == Behind::kEmbedded) writer.LongPacket(capture::type::kEmbedded, after);
    if (behind == Behind::kOtherChannel) writer.LongPacket(0x40 | kUserDefined, after);
    frame.bytes = writer.Finish();
    return frame;
}

// One case a footer kind and whether the damaged frame is the run's first or the first of a
// new size (three frames of 64x5 before it): each runs a few thousand decodes.
class FirstFrameWithALineThatLostBytes
    : public DecoderTest,
      public ::testing::WithParamInterface<std::tuple<capture::Footers, bool>> {};

TEST_P(FirstFrameWithALineThatLostBytes, NeverComesOutAndCostsNoCleanFrame) {
    const auto [footers, newSize] = GetParam();
    struct Place {
        size_t line;
        Behind behind;
    };
    const Place places[] = {{0, Behind::kNothing},
                            {1, Behind::kNothing},
                            {2, Behind::kNothing},
                            {3, Behind::kEmbedded},
                            {3, Behind::kOtherChannel}};
    for (const Place& place : places) {
        for (const LookAlike lookAlike :
             {LookAlike::kNone, LookAlike::kB8Run, LookAlike::kShortPacket, LookAlike::kReservedType}) {
            for (const uint32_t lost : {1u, 2u, 3u, 4u, 5u, 8u, 11u, 16u, 20u, 23u, 28u, 31u}) {
                for (const bool detected : {false, true}) {
                    std::vector<RunFrame> run;
                    if (newSize)
                        run = CleanRun(kRaw8, 3, [&](unsigned seed) {
                            return FrameWithLookAlike(footers, kHeight + 1, place.behind, place.line, lookAlike,
                                                      100 + seed);
                        });
                    const std::vector<RunFrame> clean = CleanRun(kRaw8, 5, [&](unsigned seed) {
                        return FrameWithLookAlike(footers, kHeight, place.behind, place.line, lookAlike, seed);
                    });
                    run.insert(run.end(), clean.begin(), clean.end());
                    RunFrame& damaged = run[newSize ? 3 : 0];
                    damaged.bytes = LineBytesLost(damaged.clean, place.line, kWidth / 2, lost);
                    damaged.outcome = Outcome::kNotPublished;
                    DecoderRig& rig = Started(detected ? "AUTO" : ChoiceOf(kRaw8), true);
                    EXPECT_EQ(RunProblems(rig, run, [this] { return Reports(); }), "")
                        << FootersName(footers) << (newSize ? ", the first frame of a new size" : ", the first frame")
                        << ": line " << place.line << " losing " << lost << " bytes, " << BehindName(place.behind)
                        << " behind the last line, " << LookAlikeName(lookAlike)
                        << " in the packet behind the damaged line" << (detected ? ", AUTO" : "");
                }
            }
        }
    }
}

// A run's first frame whose last line lost bytes, the embedded packet behind it holding a
// short packet with a right ECC that the walk takes for the packet behind the line, as far
// behind it as whole words of padding put one; the frames after it have no packet behind
// their last line, as a stream may send in turn. Each frame judged against the other, the two
// agree: but the first found its follower only by a search past the embedded packet's bytes,
// the next needed none, and a frame read so agrees with no frame read whole.
TEST_F(DecoderTest, AFirstFrameWhoseFollowerWasSearchedForAgreesWithNoFrameReadWhole) {
    for (const capture::Footers footers : {capture::Footers::kZeros, capture::Footers::kNone}) {
        for (uint32_t lost = 1; lost <= 20; ++lost) {
            for (const bool detected : {false, true}) {
                std::vector<RunFrame> run = CleanRun(kRaw8, 5, [&](unsigned seed) {
                    return FrameWithLookAlike(footers, kHeight, Behind::kNothing, kHeight - 1, LookAlike::kNone, seed);
                });
                run[0].clean = FrameWithLookAlike(footers, kHeight, Behind::kEmbedded, kHeight - 1,
                                                  LookAlike::kShortPacket, 1);
                run[0].bytes = LineBytesLost(run[0].clean, kHeight - 1, kWidth / 2, lost);
                // Lost by as many bytes as put the short packet where the packet behind the line
                // stands in a whole frame, the frame's packets all stand in place: nothing but
                // the embedded header inside its last line shows the loss, and a frame whose
                // packets stand in place is not searched.
                run[0].outcome = lost == 8 + kLookAlikeAt ? Outcome::kAny : Outcome::kNotPublished;
                DecoderRig& rig = Started(detected ? "AUTO" : ChoiceOf(kRaw8), true);
                EXPECT_EQ(RunProblems(rig, run, [this] { return Reports(); }), "")
                    << FootersName(footers) << ": the last line losing " << lost << " bytes"
                    << (detected ? ", AUTO" : "");
            }
        }
    }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<capture::Footers, bool>>& info) {
    const char* footers[] = {"Checksums", "ZeroFooters", "NoFooters"};
    return std::string(footers[static_cast<int>(std::get<0>(info.param))]) +
           (std::get<1>(info.param) ? "NewSize" : "RunStart");
}

INSTANTIATE_TEST_SUITE_P(EveryFooter, FirstFrameWithALineThatLostBytes,
                         ::testing::Combine(::testing::Values(capture::Footers::kChecksum, capture::Footers::kZeros,
                                                              capture::Footers::kNone),
                                            ::testing::Bool()),
                         CaseName);

}  // namespace
