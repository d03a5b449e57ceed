#pragma once
// The error-correcting code of a packet header: six parity bits over its data identifier
// and word count (24 bits), in the low six bits of the header's last byte. A header is
// told from pixels, or from any other bytes that happen to start with B8 B8 B8 B8, by it:
// a random byte matches in one case of 64.
#include <cstdint>

namespace csi2ipl {

// The ECC byte a header of this identifier and word count carries.
uint8_t HeaderEcc(uint8_t dataIdentifier, uint16_t wordCount);

// Whether the 8 header bytes at `header` (preamble, identifier, word count, ECC) carry the
// ECC of their identifier and word count. The two top bits of the ECC byte are not part
// of the code and are not compared.
bool HeaderEccHolds(const uint8_t* header);

}  // namespace csi2ipl
