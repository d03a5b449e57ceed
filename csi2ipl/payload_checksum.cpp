#include "csi2ipl/payload_checksum.hpp"

#include <immintrin.h>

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

uint16_t TableChecksum(const uint8_t* data, size_t size, uint16_t crc) {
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

// ---- Folding by carry-less multiplication ------------------------------------------------
//
// Bytes are read least significant bit first, so a 16-byte block loaded into a register
// holds the message's bits in order from bit 0 on: bit i is the coefficient of x^(127-i)
// of the block's polynomial. The low 64 bits are its high half H, the high 64 bits its low
// half L: block = H x^64 + L.
//
// A block that stands `distance` bits before the block it is added to counts there as
// block x distance = H x^(distance+64) + L x^distance, and only its remainder modulo the
// polynomial matters: H times (x^(distance+63) mod P) and L times (x^(distance-1) mod P),
// each a carry-less product of two 64-bit halves, which in this bit order comes out one
// degree short (the product of bits i and j lands on bit i + j, the coefficient of
// x^(126-i-j)): hence the 63 and the -1. The products fit 128 bits exactly, so the sum is
// a block that stands for everything before it. What is left at the end is one block, whose
// checksum from zero (its polynomial times x^16 mod P) the table gives, then the bytes that
// make no whole block.
//
// The running checksum enters as the first two bytes' XOR: the table form adds it there too.

constexpr uint32_t kPolynomial = 0x11021;  // x^16 + x^12 + x^5 + 1, x^0 in bit 0

constexpr uint32_t PowerOfXModPolynomial(unsigned power) {
    uint32_t remainder = 1;
    for (unsigned i = 0; i < power; ++i) {
        remainder <<= 1;
        if (remainder & 0x10000) remainder ^= kPolynomial;
    }
    return remainder;
}

// A remainder (degree below 16) as the 64-bit half of a block holds it: x^d in bit 63 - d.
constexpr uint64_t AsHalf(uint32_t remainder) {
    uint64_t half = 0;
    for (int degree = 0; degree < 16; ++degree)
        if (remainder >> degree & 1) half |= uint64_t{1} << (63 - degree);
    return half;
}

// The two factors that move a block forward by `bytes`: for its high half, its low half.
struct FoldFactors {
    uint64_t high, low;
};
constexpr FoldFactors FactorsFor(unsigned bytes) {
    return {AsHalf(PowerOfXModPolynomial(8 * bytes + 63)), AsHalf(PowerOfXModPolynomial(8 * bytes - 1))};
}

constexpr FoldFactors kBy16 = FactorsFor(16);
constexpr FoldFactors kBy32 = FactorsFor(32);
constexpr FoldFactors kBy48 = FactorsFor(48);
constexpr FoldFactors kBy64 = FactorsFor(64);
constexpr FoldFactors kBy128 = FactorsFor(128);
constexpr FoldFactors kBy256 = FactorsFor(256);

// The checksum from the one block left, continued over the bytes that make no block.
uint16_t FinishFromBlock(const uint8_t block[16], const uint8_t* rest, size_t restSize) {
    return TableChecksum(rest, restSize, TableChecksum(block, 16, 0));
}

#define CSI2IPL_CLMUL __attribute__((target("pclmul,sse4.1")))
#define CSI2IPL_VPCLMUL256 __attribute__((target("avx2,pclmul,vpclmulqdq")))
#define CSI2IPL_VPCLMUL512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2,pclmul,vpclmulqdq")))

CSI2IPL_CLMUL inline __m128i Fold128(__m128i block, __m128i factors) {
    return _mm_xor_si128(_mm_clmulepi64_si128(block, factors, 0x00), _mm_clmulepi64_si128(block, factors, 0x11));
}

CSI2IPL_CLMUL inline __m128i Factors128(FoldFactors factors) {
    return _mm_set_epi64x(static_cast<long long>(factors.low), static_cast<long long>(factors.high));
}

CSI2IPL_CLMUL inline __m128i Load128(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Folds the 16-byte blocks from `at` on into `block` (which stands just before them), and
// ends the checksum with the bytes that make no block.
CSI2IPL_CLMUL uint16_t FinishBlocks128(__m128i block, const uint8_t* at, const uint8_t* end) {
    const __m128i by16 = Factors128(kBy16);
    for (; end - at >= 16; at += 16) block = _mm_xor_si128(Fold128(block, by16), Load128(at));
    alignas(16) uint8_t bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), block);
    return FinishFromBlock(bytes, at, static_cast<size_t>(end - at));
}

// Four 16-byte blocks at a time, four running sums 16 bytes apart; 64 bytes or more.
CSI2IPL_CLMUL uint16_t Clmul128Checksum(const uint8_t* data, size_t size, uint16_t crc) {
    const uint8_t* const end = data + size;
    __m128i x0 = _mm_xor_si128(Load128(data), _mm_cvtsi32_si128(crc));
    __m128i x1 = Load128(data + 16);
    __m128i x2 = Load128(data + 32);
    __m128i x3 = Load128(data + 48);
    const uint8_t* at = data + 64;
    const __m128i by64 = Factors128(kBy64);
    for (; end - at >= 64; at += 64) {
        x0 = _mm_xor_si128(Fold128(x0, by64), Load128(at));
        x1 = _mm_xor_si128(Fold128(x1, by64), Load128(at + 16));
        x2 = _mm_xor_si128(Fold128(x2, by64), Load128(at + 32));
        x3 = _mm_xor_si128(Fold128(x3, by64), Load128(at + 48));
    }
    const __m128i block = _mm_xor_si128(_mm_xor_si128(Fold128(x0, Factors128(kBy48)), Fold128(x1, Factors128(kBy32))),
                                        _mm_xor_si128(Fold128(x2, Factors128(kBy16)), x3));
    return FinishBlocks128(block, at, end);
}

CSI2IPL_VPCLMUL256 inline __m256i Fold256(__m256i blocks, __m256i factors) {
    return _mm256_xor_si256(_mm256_clmulepi64_epi128(blocks, factors, 0x00),
                            _mm256_clmulepi64_epi128(blocks, factors, 0x11));
}

CSI2IPL_VPCLMUL256 inline __m256i Factors256(FoldFactors factors) {
    return _mm256_set_epi64x(static_cast<long long>(factors.low), static_cast<long long>(factors.high),
                             static_cast<long long>(factors.low), static_cast<long long>(factors.high));
}

CSI2IPL_VPCLMUL256 inline __m256i Load256(const uint8_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// Four 32-byte registers of two blocks each, 128 bytes at a time; 128 bytes or more.
CSI2IPL_VPCLMUL256 uint16_t Clmul256Checksum(const uint8_t* data, size_t size, uint16_t crc) {
    const uint8_t* const end = data + size;
    __m256i y0 = _mm256_xor_si256(Load256(data), _mm256_zextsi128_si256(_mm_cvtsi32_si128(crc)));
    __m256i y1 = Load256(data + 32);
    __m256i y2 = Load256(data + 64);
    __m256i y3 = Load256(data + 96);
    const uint8_t* at = data + 128;
    const __m256i by128 = Factors256(kBy128);
    for (; end - at >= 128; at += 128) {
        y0 = _mm256_xor_si256(Fold256(y0, by128), Load256(at));
        y1 = _mm256_xor_si256(Fold256(y1, by128), Load256(at + 32));
        y2 = _mm256_xor_si256(Fold256(y2, by128), Load256(at + 64));
        y3 = _mm256_xor_si256(Fold256(y3, by128), Load256(at + 96));
    }
    // Each register moved on by 32 bytes onto the next: one register of two blocks.
    const __m256i by32 = Factors256(kBy32);
    y1 = _mm256_xor_si256(Fold256(y0, by32), y1);
    y2 = _mm256_xor_si256(Fold256(y1, by32), y2);
    y3 = _mm256_xor_si256(Fold256(y2, by32), y3);
    const __m128i block = _mm_xor_si128(Fold128(_mm256_castsi256_si128(y3), Factors128(kBy16)),
                                        _mm256_extracti128_si256(y3, 1));
    return FinishBlocks128(block, at, end);
}

CSI2IPL_VPCLMUL512 inline __m512i Fold512(__m512i blocks, __m512i factors) {
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(blocks, factors, 0x00),
                            _mm512_clmulepi64_epi128(blocks, factors, 0x11));
}

CSI2IPL_VPCLMUL512 inline __m512i Factors512(FoldFactors factors) {
    const auto high = static_cast<long long>(factors.high), low = static_cast<long long>(factors.low);
    return _mm512_set_epi64(low, high, low, high, low, high, low, high);
}

CSI2IPL_VPCLMUL512 inline __m512i Load512(const uint8_t* at) {
    return _mm512_loadu_si512(at);
}

// Four 64-byte registers of four blocks each, 256 bytes at a time; 256 bytes or more.
CSI2IPL_VPCLMUL512 uint16_t Clmul512Checksum(const uint8_t* data, size_t size, uint16_t crc) {
    const uint8_t* const end = data + size;
    __m512i z0 = _mm512_xor_si512(Load512(data), _mm512_zextsi128_si512(_mm_cvtsi32_si128(crc)));
    __m512i z1 = Load512(data + 64);
    __m512i z2 = Load512(data + 128);
    __m512i z3 = Load512(data + 192);
    const uint8_t* at = data + 256;
    const __m512i by256 = Factors512(kBy256);
    for (; end - at >= 256; at += 256) {
        z0 = _mm512_xor_si512(Fold512(z0, by256), Load512(at));
        z1 = _mm512_xor_si512(Fold512(z1, by256), Load512(at + 64));
        z2 = _mm512_xor_si512(Fold512(z2, by256), Load512(at + 128));
        z3 = _mm512_xor_si512(Fold512(z3, by256), Load512(at + 192));
    }
    // A further 64 bytes at a time into one register, then its four blocks into one.
    const __m512i by64 = Factors512(kBy64);
    z1 = _mm512_xor_si512(Fold512(z0, by64), z1);
    z2 = _mm512_xor_si512(Fold512(z1, by64), z2);
    z3 = _mm512_xor_si512(Fold512(z2, by64), z3);
    for (; end - at >= 64; at += 64) z3 = _mm512_xor_si512(Fold512(z3, by64), Load512(at));
    alignas(64) __m128i blocks[4];
    _mm512_store_si512(blocks, z3);
    const __m128i block =
        _mm_xor_si128(_mm_xor_si128(Fold128(blocks[0], Factors128(kBy48)), Fold128(blocks[1], Factors128(kBy32))),
                      _mm_xor_si128(Fold128(blocks[2], Factors128(kBy16)), blocks[3]));
    return FinishBlocks128(block, at, end);
}

// Below these sizes a form takes the next smaller one: it needs its first registers full.
constexpr size_t kClmul128Minimum = 64;
constexpr size_t kClmul256Minimum = 128;
constexpr size_t kClmul512Minimum = 256;

uint16_t ChecksumBy128(const uint8_t* data, size_t size, uint16_t crc) {
    return size >= kClmul128Minimum ? Clmul128Checksum(data, size, crc) : TableChecksum(data, size, crc);
}
uint16_t ChecksumBy256(const uint8_t* data, size_t size, uint16_t crc) {
    return size >= kClmul256Minimum ? Clmul256Checksum(data, size, crc) : ChecksumBy128(data, size, crc);
}
uint16_t ChecksumBy512(const uint8_t* data, size_t size, uint16_t crc) {
    return size >= kClmul512Minimum ? Clmul512Checksum(data, size, crc) : ChecksumBy256(data, size, crc);
}

using ChecksumFunction = uint16_t (*)(const uint8_t*, size_t, uint16_t);

ChecksumFunction FunctionOf(ChecksumForm form) {
    switch (form) {
        case ChecksumForm::kTable:
            return TableChecksum;
        case ChecksumForm::kClmul128:
            return ChecksumBy128;
        case ChecksumForm::kClmul256:
            return ChecksumBy256;
        case ChecksumForm::kClmul512:
            return ChecksumBy512;
    }
    return TableChecksum;
}

}  // namespace

bool ChecksumFormSupported(ChecksumForm form) {
    // The run-time library reports the vector extensions only where the system also saves
    // the registers they use.
    const bool clmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    switch (form) {
        case ChecksumForm::kTable:
            return true;
        case ChecksumForm::kClmul128:
            return clmul;
        case ChecksumForm::kClmul256:
            return clmul && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
        case ChecksumForm::kClmul512:
            return clmul && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq") &&
                   __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vl");
    }
    return false;
}

ChecksumForm BestChecksumForm() {
    static const ChecksumForm best = [] {
        for (const ChecksumForm form :
             {ChecksumForm::kClmul512, ChecksumForm::kClmul256, ChecksumForm::kClmul128})
            if (ChecksumFormSupported(form)) return form;
        return ChecksumForm::kTable;
    }();
    return best;
}

const char* ChecksumFormName(ChecksumForm form) {
    switch (form) {
        case ChecksumForm::kTable:
            return "table";
        case ChecksumForm::kClmul128:
            return "clmul128";
        case ChecksumForm::kClmul256:
            return "clmul256";
        case ChecksumForm::kClmul512:
            return "clmul512";
    }
    return "?";
}

uint16_t PayloadChecksumBy(ChecksumForm form, const uint8_t* data, size_t size, uint16_t crc) {
    return FunctionOf(form)(data, size, crc);
}

uint16_t PayloadChecksum(const uint8_t* data, size_t size, uint16_t crc) {
    // Chosen once: the processor does not change under a process.
    static const ChecksumFunction best = FunctionOf(BestChecksumForm());
    return best(data, size, crc);
}

}  // namespace csi2ipl
