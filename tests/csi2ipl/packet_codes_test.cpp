// The decoder's header ECC and payload checksum against the capture writer's, which the
// decoder's tables are written with: bit-serial forms, written apart.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "csi2ipl/header_ecc.hpp"
#include "csi2ipl/payload_checksum.hpp"
#include "support/capture_writer.hpp"

namespace {

TEST(HeaderEccTest, AgreesWithTheWriterAndRefusesEveryFlippedBit) {
    for (uint32_t identifier = 0; identifier < 256; identifier += 7)
        for (uint32_t wordCount : {0u, 1u, 2u, 255u, 256u, 3840u, 6144u, 0xFFFFu}) {
            uint8_t header[8];
            capture::PutPacketHeader(header, static_cast<uint8_t>(identifier), static_cast<uint16_t>(wordCount));
            ASSERT_EQ(csi2ipl::HeaderEcc(header[4], static_cast<uint16_t>(wordCount)), header[7]);
            ASSERT_TRUE(csi2ipl::HeaderEccHolds(header));
            for (int bit = 0; bit < 30; ++bit) {  // identifier, word count, the ECC's six bits
                uint8_t flipped[8];
                std::memcpy(flipped, header, sizeof header);
                flipped[4 + bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
                EXPECT_FALSE(csi2ipl::HeaderEccHolds(flipped)) << identifier << " " << wordCount << " bit " << bit;
            }
        }
}

TEST(PayloadChecksumTest, AgreesWithTheWriterAtEveryLengthAndInPieces) {
    const std::string check = "123456789";
    EXPECT_EQ(csi2ipl::PayloadChecksum(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0x6F91);
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(300);
    for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
    for (size_t size = 0; size <= bytes.size(); ++size) {
        const uint16_t expected = capture::PayloadCrc(bytes.data(), size);
        ASSERT_EQ(csi2ipl::PayloadChecksum(bytes.data(), size), expected) << size;
        const size_t cut = size / 3;
        EXPECT_EQ(csi2ipl::PayloadChecksum(bytes.data() + cut, size - cut, csi2ipl::PayloadChecksum(bytes.data(), cut)),
                  expected)
            << size;
    }
}

}  // namespace
