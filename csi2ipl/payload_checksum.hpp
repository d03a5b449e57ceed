#pragma once
// The checksum a long packet carries behind its payload: a CRC-16 of the payload bytes,
// polynomial x^16 + x^12 + x^5 + 1 taken least significant bit first (0x8408 reflected),
// seeded with 0xFFFF, no final inversion, sent low byte first.
#include <cstddef>
#include <cstdint>

namespace csi2ipl {

inline constexpr uint16_t kPayloadChecksumSeed = 0xFFFF;

// The checksum of `size` bytes at `data`, continued from `crc` (the seed for a whole
// payload), so that a payload may be summed in pieces. Computed by the fastest form this
// processor has (ChecksumForm), chosen once.
uint16_t PayloadChecksum(const uint8_t* data, size_t size, uint16_t crc = kPayloadChecksumSeed);

// The checksum stored at `footer` (two bytes, low first).
inline uint16_t StoredChecksum(const uint8_t* footer) {
    return static_cast<uint16_t>(footer[0] | footer[1] << 8);
}

// The ways of computing the checksum, each giving the same result: eight table look-ups a
// word (slicing by eight), or carry-less multiplication folding 16-byte blocks (PCLMULQDQ),
// two or four of them an instruction (VPCLMULQDQ on 256- and 512-bit registers). The
// folding forms take the table for payloads too short to fold and for the last bytes.
enum class ChecksumForm { kTable, kClmul128, kClmul256, kClmul512 };
inline constexpr ChecksumForm kAllChecksumForms[] = {ChecksumForm::kTable, ChecksumForm::kClmul128,
                                                     ChecksumForm::kClmul256, ChecksumForm::kClmul512};

bool ChecksumFormSupported(ChecksumForm form);
// The fastest form this processor supports: the one PayloadChecksum uses.
ChecksumForm BestChecksumForm();
const char* ChecksumFormName(ChecksumForm form);
// PayloadChecksum by the given form, which the processor must support.
uint16_t PayloadChecksumBy(ChecksumForm form, const uint8_t* data, size_t size, uint16_t crc = kPayloadChecksumSeed);

}  // namespace csi2ipl
