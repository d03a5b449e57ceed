#include "csi2ipl/payload_checksum.hpp"

#include <array>
#include <cstring>

namespace csi2ipl {

namespace {

constexpr uint16_t kReflectedPolynomial = 0x8408;
constexpr int kSlices = 8;

// Slicing by eight: table k gives the CRC of a byte followed by k zero bytes, so eight
// bytes are folded in with eight look-ups and no dependency between them.
using Tables = std::array<std::array<uint16_t, 256>, kSlices>;

constexpr Tables MakeTables() {
    Tables tables{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        uint16_t crc = static_cast<uint16_t>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ kReflectedPolynomial) : static_cast<uint16_t>(crc >> 1);
        tables[0][byte] = crc;
    }
    for (int k = 1; k < kSlices; ++k)
        for (unsigned byte = 0; byte < 256; ++byte) {
            const uint16_t previous = tables[k - 1][byte];
            tables[k][byte] = static_cast<uint16_t>((previous >> 8) ^ tables[0][previous & 0xFF]);
        }
    return tables;
}

constexpr Tables kTables = MakeTables();

}  // namespace

uint16_t PayloadChecksum(const uint8_t* data, size_t size, uint16_t crc) {
    size_t at = 0;
    for (; at + kSlices <= size; at += kSlices) {
        uint64_t word;
        std::memcpy(&word, data + at, sizeof word);
        word ^= crc;
        crc = static_cast<uint16_t>(kTables[7][word & 0xFF] ^ kTables[6][(word >> 8) & 0xFF] ^
                                    kTables[5][(word >> 16) & 0xFF] ^ kTables[4][(word >> 24) & 0xFF] ^
                                    kTables[3][(word >> 32) & 0xFF] ^ kTables[2][(word >> 40) & 0xFF] ^
                                    kTables[1][(word >> 48) & 0xFF] ^ kTables[0][word >> 56]);
    }
    for (; at < size; ++at) crc = static_cast<uint16_t>((crc >> 8) ^ kTables[0][(crc ^ data[at]) & 0xFF]);
    return crc;
}

}  // namespace csi2ipl
