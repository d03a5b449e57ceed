#pragma once
// The checksum a long packet carries behind its payload: a CRC-16 of the payload bytes,
// polynomial x^16 + x^12 + x^5 + 1 taken least significant bit first (0x8408 reflected),
// seeded with 0xFFFF, no final inversion, sent low byte first.
#include <cstddef>
#include <cstdint>

namespace csi2ipl {

inline constexpr uint16_t kPayloadChecksumSeed = 0xFFFF;

// The checksum of `size` bytes at `data`, continued from `crc` (the seed for a whole
// payload), so that a payload may be summed in pieces.
uint16_t PayloadChecksum(const uint8_t* data, size_t size, uint16_t crc = kPayloadChecksumSeed);

// The checksum stored at `footer` (two bytes, low first).
inline uint16_t StoredChecksum(const uint8_t* footer) {
    return static_cast<uint16_t>(footer[0] | footer[1] << 8);
}

}  // namespace csi2ipl
