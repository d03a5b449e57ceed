#include "csi2ipl/header_ecc.hpp"

namespace csi2ipl {

namespace {

// The parity bits each of the 24 data bits (identifier bits 0..7, word count bits 8..23)
// flips: the ECC is the exclusive or of the columns of the set bits. Each column is
// distinct and has three or more bits, so one flipped bit would be named by the syndrome.
constexpr uint8_t kParityColumns[24] = {0x07, 0x0B, 0x0D, 0x0E, 0x13, 0x15, 0x16, 0x19,
                                        0x1A, 0x1C, 0x23, 0x25, 0x26, 0x29, 0x2A, 0x2C,
                                        0x31, 0x32, 0x34, 0x38, 0x1F, 0x2F, 0x37, 0x3B};
constexpr uint8_t kEccBits = 0x3F;

}  // namespace

uint8_t HeaderEcc(uint8_t dataIdentifier, uint16_t wordCount) {
    uint32_t bits = dataIdentifier | static_cast<uint32_t>(wordCount) << 8;
    uint8_t ecc = 0;
    for (int bit = 0; bits != 0; ++bit, bits >>= 1)
        if (bits & 1) ecc ^= kParityColumns[bit];
    return ecc;
}

bool HeaderEccHolds(const uint8_t* header) {
    const uint16_t wordCount = static_cast<uint16_t>(header[5] | header[6] << 8);
    return ((header[7] ^ HeaderEcc(header[4], wordCount)) & kEccBits) == 0;
}

}  // namespace csi2ipl
