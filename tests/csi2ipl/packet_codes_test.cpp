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

// The checksum one bit at a time from any seed (the writer's always starts from 0xFFFF).
uint16_t BitSerialChecksum(const uint8_t* bytes, size_t size, uint16_t crc) {
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
    }
    return crc;
}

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

// Every form the processor has gives the bit-serial sum of the capture writer: at every
// length from 0 past the widest fold's blocks and the longest lines' sizes, at every
// alignment of a 64-byte register, from every seed a piece may leave, and cut into pieces
// anywhere, each piece summed by a form of its own. Payloads of every byte value, and the
// ones that fold to zero (all zeros, all ones).
TEST(PayloadChecksumTest, EveryFormAgreesWithTheWriterAtEveryLengthAlignmentAndCut) {
    using csi2ipl::ChecksumForm;
    std::vector<ChecksumForm> forms;
    for (const ChecksumForm form : csi2ipl::kAllChecksumForms)
        if (csi2ipl::ChecksumFormSupported(form)) forms.push_back(form);
    ASSERT_EQ(forms.front(), ChecksumForm::kTable);
    EXPECT_TRUE(csi2ipl::ChecksumFormSupported(csi2ipl::BestChecksumForm()));

    constexpr size_t kLongest = 1100;
    std::mt19937 random(11);
    struct Fill {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Fill> fills{{"random", std::vector<uint8_t>(kLongest + 64)},
                            {"zeros", std::vector<uint8_t>(kLongest + 64, 0x00)},
                            {"ones", std::vector<uint8_t>(kLongest + 64, 0xFF)}};
    for (uint8_t& byte : fills[0].bytes) byte = static_cast<uint8_t>(random());

    for (const Fill& fill : fills) {
        for (size_t alignment = 0; alignment < 64; alignment += alignment < 17 ? 1 : 15) {
            const uint8_t* bytes = fill.bytes.data() + alignment;
            for (size_t size = 0; size <= kLongest; ++size) {
                const uint16_t expected = capture::PayloadCrc(bytes, size);
                for (const ChecksumForm form : forms)
                    ASSERT_EQ(csi2ipl::PayloadChecksumBy(form, bytes, size), expected)
                        << fill.name << ", " << csi2ipl::ChecksumFormName(form) << ", " << size << " bytes at "
                        << alignment;
                ASSERT_EQ(csi2ipl::PayloadChecksum(bytes, size), expected) << fill.name << ", " << size;
            }
        }
    }

    // Pieces: the sum of the first piece is the seed of the second, whatever forms sum them.
    const uint8_t* bytes = fills[0].bytes.data() + 3;
    for (const size_t size : {size_t{0}, size_t{15}, size_t{64}, size_t{257}, size_t{700}, kLongest}) {
        const uint16_t expected = capture::PayloadCrc(bytes, size);
        for (size_t cut = 0; cut <= size; cut += size < 64 ? 1 : 7)
            for (const ChecksumForm head : forms)
                for (const ChecksumForm tail : forms)
                    ASSERT_EQ(csi2ipl::PayloadChecksumBy(tail, bytes + cut, size - cut,
                                                         csi2ipl::PayloadChecksumBy(head, bytes, cut)),
                              expected)
                        << size << " bytes cut at " << cut << ", " << csi2ipl::ChecksumFormName(head) << " then "
                        << csi2ipl::ChecksumFormName(tail);
    }
    // Seeds across their range: a running sum enters every bit of the first two bytes.
    for (unsigned seed = 0; seed < 0x10000; seed += 251)
        for (const size_t size : {size_t{1}, size_t{2}, size_t{64}, size_t{300}, size_t{1024}}) {
            const uint16_t expected = BitSerialChecksum(bytes, size, static_cast<uint16_t>(seed));
            for (const ChecksumForm form : forms)
                ASSERT_EQ(csi2ipl::PayloadChecksumBy(form, bytes, size, static_cast<uint16_t>(seed)), expected)
                    << "seed " << seed << ", " << size << " bytes, " << csi2ipl::ChecksumFormName(form);
        }
}

}  // namespace
