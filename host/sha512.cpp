/*
 * Computes the SHA-512 digest of a whole buffer in one call. Sha512 feeds each full 128-byte block
 * to Compress, then builds one or two padded tail blocks from the leftover bytes, a 0x80 marker
 * and the message length in bits. It writes the eight 64-bit state words out as 64 bytes. Compress
 * is the only code that changes the state and keeps nothing between calls.
 */
#include "sha512.hpp"

#include <cstring>

namespace {
// One constant per round, added in round i of Compress; there must be 80 to match its loop.
constexpr uint64_t kRound[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

// Right rotation; every caller passes n between 1 and 63, which keeps both shifts within range.
uint64_t Rotate(uint64_t x, int n) {
    return (x >> n) | (x << (64 - n));
}

void Compress(uint64_t state[8], const uint8_t block[128]) {
    uint64_t w[80];
    // The block's sixteen words are read big-endian: byte 0 lands in the top bits of w[0].
    for (int i = 0; i < 16; ++i) {
        w[i] = 0;
        for (int b = 0; b < 8; ++b) w[i] = (w[i] << 8) | block[i * 8 + b];
    }
    // Extends the schedule to 80 words, each built from four earlier ones.
    for (int i = 16; i < 80; ++i) {
        const uint64_t s0 = Rotate(w[i - 15], 1) ^ Rotate(w[i - 15], 8) ^ (w[i - 15] >> 7);
        const uint64_t s1 = Rotate(w[i - 2], 19) ^ Rotate(w[i - 2], 61) ^ (w[i - 2] >> 6);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 80; ++i) {
        const uint64_t t1 =
            h + (Rotate(e, 14) ^ Rotate(e, 18) ^ Rotate(e, 41)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        const uint64_t t2 = (Rotate(a, 28) ^ Rotate(a, 34) ^ Rotate(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adds the round result to the state it started from, so each block builds on every block
    // before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}
}  // namespace

std::array<uint8_t, 64> Sha512(const void* data, size_t size) {
    uint64_t state[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
                         0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    // done never passes size, so size - done cannot wrap.
    for (; size - done >= 128; done += 128) Compress(state, bytes + done);

    // The last bytes, the 0x80 marker and the bit length fill one or two final blocks.
    uint8_t tail[256] = {};
    const size_t rest = size - done;
    if (rest) std::memcpy(tail, bytes + done, rest);
    // rest is at most 127, so the marker always fits inside the tail.
    tail[rest] = 0x80;
    // The length fills the last 16 bytes of the final block; only the low 8 are written, the rest
    // stay zero. With rest 111 the marker sits at 111 and one block suffices; with rest 112 two
    // are needed. For example, size 200 gives done 128, rest 72 and one tail block.
    const size_t tailSize = rest < 112 ? 128 : 256;
    const uint64_t bits = static_cast<uint64_t>(size) * 8;
    for (int b = 0; b < 8; ++b) tail[tailSize - 1 - b] = static_cast<uint8_t>(bits >> (8 * b));
    for (size_t offset = 0; offset < tailSize; offset += 128) Compress(state, tail + offset);

    std::array<uint8_t, 64> digest;
    // The digest is the state words in order, each written most significant byte first.
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 8; ++b) digest[i * 8 + b] = static_cast<uint8_t>(state[i] >> (56 - 8 * b));
    return digest;
}
