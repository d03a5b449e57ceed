// The capture writer itself: the tests of the decoder lean on its checksums and layout.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "support/capture_writer.hpp"

namespace {

// The received ECC is XORed with one recomputed from the header's low byte and the 16 bits above
// it; the result is 0 when they agree.
uint8_t Syndrome(uint32_t headerBits, uint8_t ecc) {
    return ecc ^ capture::HeaderEcc(static_cast<uint8_t>(headerBits), static_cast<uint16_t>(headerBits >> 8));
}

TEST(CaptureWriter, HeaderEccLocatesEverySingleBitError) {
    // Data type 0x2C sits in the low byte and word count 3840 above it, 24 data bits in all.
    const uint32_t header = 0x2C | (3840u << 8);
    const uint8_t ecc = capture::HeaderEcc(0x2C, 3840);
    // Only the low six bits of the ECC byte carry check bits.
    EXPECT_EQ(ecc & 0xC0, 0);
    std::set<uint8_t> syndromes;
    for (int bit = 0; bit < 24; ++bit) {
        const uint8_t syndrome = Syndrome(header ^ (1u << bit), ecc);
        // At least three set bits keep a data-bit error apart from a flipped ECC bit, whose
        // syndrome has one bit set.
        EXPECT_GE(__builtin_popcount(syndrome), 3) << "data bit " << bit;
        syndromes.insert(syndrome);
    }
    // 24 distinct syndromes mean each flipped data bit is told apart from every other.
    EXPECT_EQ(syndromes.size(), 24u);
    // A flipped ECC bit leaves the recomputed ECC unchanged, so the syndrome is that bit alone.
    for (int bit = 0; bit < 6; ++bit) EXPECT_EQ(Syndrome(header, ecc ^ (1u << bit)), 1u << bit);
}

TEST(CaptureWriter, PayloadCrcIsCcittTakenLsbFirstFromAllOnes) {
    const std::string check = "123456789";
    EXPECT_EQ(capture::PayloadCrc(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0x6F91);
    // With no input the all-ones start value comes back untouched.
    EXPECT_EQ(capture::PayloadCrc(nullptr, 0), 0xFFFF);
}

TEST(CaptureWriter, FrameStartsWithItsByteCountAndPlacesPackets) {
    capture::FrameWriter writer;
    writer.ShortPacket(0x00, 0);
    writer.LongPacket(0x6A, {1, 2, 3});
    const std::vector<uint8_t> frame = writer.Finish();
    // 64 leading bytes, an 8-byte short packet, an 8-byte long header, 3 payload bytes and a
    // 2-byte footer make 85.
    ASSERT_EQ(frame.size(), 64u + 8 + 8 + 3 + 2);
    uint32_t word;
    std::memcpy(&word, frame.data(), 4);
    EXPECT_EQ(word, frame.size());
    const capture::PacketPlacement& packet = writer.Packets()[1];
    // The long packet follows the 64 leading bytes and the 8-byte short packet: 72.
    EXPECT_EQ(packet.offset, 72u);
    // Four 0xB8 bytes, then the data type, the word count low byte first, and the ECC.
    const uint8_t expectedHeader[] = {0xB8, 0xB8, 0xB8, 0xB8, 0x6A, 3, 0, capture::HeaderEcc(0x6A, 3)};
    EXPECT_EQ(std::memcmp(frame.data() + 72, expectedHeader, 8), 0);
    const uint16_t crc = capture::PayloadCrc(frame.data() + 80, 3);
    // The CRC follows the payload at 80 + 3 = 83, low byte first.
    EXPECT_EQ(frame[83] | frame[84] << 8, crc);
}

// Each footer mode ends a long packet as it says, short packets alike in all four; a frame
// written from a FrameSpec carries its mode on every line.
TEST(CaptureWriter, FootersAreChecksumsZerosNoneOrAnotherSum) {
    const std::vector<uint8_t> payload = {9, 8, 7, 6, 5};
    const uint16_t crc = capture::PayloadCrc(payload.data(), payload.size());
    const struct {
        capture::Footers footers;
        std::vector<uint8_t> footer;
    } rows[] = {{capture::Footers::kChecksum, {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8)}},
                {capture::Footers::kZeros, {0, 0}},
                {capture::Footers::kNone, {}},
                {capture::Footers::kOtherSum, {9 + 8 + 7 + 6 + 5, 0}}};
    for (const auto& row : rows) {
        SCOPED_TRACE("footer of " + std::to_string(row.footer.size()) + " bytes");
        capture::FrameWriter writer(row.footers);
        writer.LongPacket(0x2A, payload);
        writer.ShortPacket(0x01, 1);
        const std::vector<uint8_t> frame = writer.Finish();
        ASSERT_EQ(frame.size(), 64u + 8 + payload.size() + row.footer.size() + 8);
        EXPECT_EQ(capture::FooterBytes(row.footers), row.footer.size());
        // The footer starts past 64 leading bytes, the 8-byte header and 5 payload bytes: 77.
        EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 77, frame.begin() + 77 + static_cast<long>(row.footer.size())),
                  row.footer);
        // The short packet follows the footer: at 79 with two footer bytes, at 77 with none.
        EXPECT_EQ(writer.Packets()[1].offset, 77u + row.footer.size());

        capture::FrameSpec spec;
        spec.dataType = capture::type::kRaw8;
        spec.width = 16;
        spec.height = 3;
        spec.footers = row.footers;
        const capture::CaptureFrame written = capture::WriteFrame(spec);
        // Each of the 3 lines is an 8-byte header, 16 RAW8 bytes and its footer.
        ASSERT_EQ(written.bytes.size(), 64u + 3 * (8 + 16 + row.footer.size()));
        for (const capture::PacketPlacement& line : written.lines) {
            const uint8_t* footer = written.bytes.data() + line.offset + 8 + line.wordCount;
            if (row.footers == capture::Footers::kChecksum) {
                EXPECT_EQ(footer[0] | footer[1] << 8, capture::PayloadCrc(footer - line.wordCount, line.wordCount));
            } else if (row.footers == capture::Footers::kZeros) {
                EXPECT_EQ(footer[0] | footer[1], 0);
            } else if (row.footers == capture::Footers::kOtherSum) {
                const uint8_t* payload = footer - line.wordCount;
                unsigned sum = 0;
                // The sum is compared modulo 16 bits, as the footer holds only two bytes.
                for (uint32_t i = 0; i < line.wordCount; ++i) sum += payload[i];
                EXPECT_EQ(footer[0] | footer[1] << 8, sum & 0xFFFF);
            }
        }
    }
}

}  // namespace
