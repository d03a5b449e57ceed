/*
 * Builds synthetic capture data as byte vectors: each frame is a 64-byte header, then 8-byte
 * packet headers with their payloads and optional 2-byte footers. WriteFrame drives a FrameWriter
 * from a FrameSpec. It writes optional marker short packets, embedded-data long packets and one
 * long packet per line. LinePayload fills each line with seeded random bytes or with a gradient
 * that PackGradient lays out in the data type's byte order. FrameWriter keeps the growing bytes
 * and one entry per packet, and Finish goes last because it stamps the size the earlier packets
 * make up. WriteCapture joins finished frames into one binary file.
 */
#include "support/capture_writer.hpp"

#include <fstream>
#include <stdexcept>

namespace capture {

namespace {

// Which of the 24 header bits (identifier bits 0..7, word count bits 8..23) each of the
// six parity bits covers. Every data bit has its own pattern of three or more parity
// bits, so one flipped bit can be found and mended.
constexpr uint32_t kParityCover[6] = {
    (1u << 0) | (1u << 1) | (1u << 2) | (1u << 4) | (1u << 5) | (1u << 7) | (1u << 10) | (1u << 11) | (1u << 13) |
        (1u << 16) | (1u << 20) | (1u << 21) | (1u << 22) | (1u << 23),
    (1u << 0) | (1u << 1) | (1u << 3) | (1u << 4) | (1u << 6) | (1u << 8) | (1u << 10) | (1u << 12) | (1u << 14) |
        (1u << 17) | (1u << 20) | (1u << 21) | (1u << 22) | (1u << 23),
    (1u << 0) | (1u << 2) | (1u << 3) | (1u << 5) | (1u << 6) | (1u << 9) | (1u << 11) | (1u << 12) | (1u << 15) |
        (1u << 18) | (1u << 20) | (1u << 21) | (1u << 22),
    (1u << 1) | (1u << 2) | (1u << 3) | (1u << 7) | (1u << 8) | (1u << 9) | (1u << 13) | (1u << 14) | (1u << 15) |
        (1u << 19) | (1u << 20) | (1u << 21) | (1u << 23),
    (1u << 4) | (1u << 5) | (1u << 6) | (1u << 7) | (1u << 8) | (1u << 9) | (1u << 16) | (1u << 17) | (1u << 18) |
        (1u << 19) | (1u << 20) | (1u << 22) | (1u << 23),
    (1u << 10) | (1u << 11) | (1u << 12) | (1u << 13) | (1u << 14) | (1u << 15) | (1u << 16) | (1u << 17) |
        (1u << 18) | (1u << 19) | (1u << 21) | (1u << 22) | (1u << 23),
};

// Writes the value low byte first into four bytes.
void PutLittleEndian32(uint8_t* to, uint32_t value) {
    for (int i = 0; i < 4; ++i) to[i] = static_cast<uint8_t>(value >> (8 * i));
}

// One channel value of a gradient pattern, `bits` wide.
uint32_t Gradient(uint32_t x, uint32_t y, uint32_t channel, unsigned bits) {
    // Worked example: x 10, y 3, channel 1 and 10 bits give ramp (40 + 6 + 85) & 255 = 131,
    // stretched to 131 * 1023 / 255 = 525; the 64-bit product keeps a 24-bit stretch from
    // overflowing.
    const uint32_t ramp = (x * 4 + y * 2 + channel * 85) & 0xFF;  // an 8-bit ramp, stretched
    return static_cast<uint32_t>(uint64_t{ramp} * ((1u << bits) - 1) / 255);
}

// Appends one line's packed payload to out. It writes nothing when width is 0, and throws on an
// unpackable type only once it reaches its first group.
void PackGradient(uint8_t dataType, uint32_t width, uint32_t y, std::vector<uint8_t>& out) {
    auto value = [&](uint32_t x, uint32_t channel, unsigned bits) {
        return Gradient(x, y, channel, bits) & ((1u << bits) - 1);
    };
    // Each pass writes one whole group, so x steps by the group's pixel count, and a case reads
    // the pixels x + 1 to x + 3 within that group.
    for (uint32_t x = 0; x < width; x += PixelsPerGroup(dataType)) {
        switch (dataType) {
            case type::kRaw8:
                out.push_back(static_cast<uint8_t>(value(x, 0, 8)));
                break;
            case type::kRgb888:  // blue, green, red
                for (uint32_t c = 0; c < 3; ++c) out.push_back(static_cast<uint8_t>(value(x, c, 8)));
                break;
            // Four pixels take five bytes: each pixel's top 8 bits, then one byte holding their
            // low 2 bits, pixel k at bit 2k.
            case type::kRaw10: {
                uint8_t low = 0;
                for (uint32_t k = 0; k < 4; ++k) {
                    const uint32_t p = value(x + k, 0, 10);
                    out.push_back(static_cast<uint8_t>(p >> 2));
                    low |= static_cast<uint8_t>((p & 3) << (2 * k));
                }
                out.push_back(low);
                break;
            }
            // Two pixels take three bytes: each one's top 8 bits, then pixel 0's low nibble in
            // bits 0 to 3 and pixel 1's in bits 4 to 7.
            case type::kRaw12: {
                const uint32_t p0 = value(x, 0, 12), p1 = value(x + 1, 0, 12);
                out.push_back(static_cast<uint8_t>(p0 >> 4));
                out.push_back(static_cast<uint8_t>(p1 >> 4));
                out.push_back(static_cast<uint8_t>((p0 & 0xF) | (p1 & 0xF) << 4));
                break;
            }
            case type::kRaw16: {  // the decoder takes the first byte as the high byte
                const uint32_t p = value(x, 0, 16);
                out.push_back(static_cast<uint8_t>(p >> 8));
                out.push_back(static_cast<uint8_t>(p));
                break;
            }
            // Two pixels take five bytes: for each, bits 12 to 19 and then bits 4 to 11, then a
            // byte of both low nibbles, pixel 0's below.
            case type::kRaw20: {
                const uint32_t p0 = value(x, 0, 20), p1 = value(x + 1, 0, 20);
                out.push_back(static_cast<uint8_t>(p0 >> 12));
                out.push_back(static_cast<uint8_t>(p0 >> 4));
                out.push_back(static_cast<uint8_t>(p1 >> 12));
                out.push_back(static_cast<uint8_t>(p1 >> 4));
                out.push_back(static_cast<uint8_t>((p0 & 0xF) | (p1 & 0xF) << 4));
                break;
            }
            // Bits 16 to 23, then bits 4 to 11, then a byte with bits 12 to 15 in its low nibble
            // and bits 0 to 3 in its high one.
            case type::kRaw24: {
                const uint32_t p = value(x, 0, 24);
                out.push_back(static_cast<uint8_t>(p >> 16));
                out.push_back(static_cast<uint8_t>(p >> 4));
                out.push_back(static_cast<uint8_t>(((p >> 12) & 0xF) | (p & 0xF) << 4));
                break;
            }
            case type::kYuv422_8:
            case type::kYuv422_8_YUSwapped: {
                // Both pixels of the pair share the chroma of the first one, channels 1 and 2,
                // while each has its own luma from channel 0.
                const uint8_t y0 = static_cast<uint8_t>(value(x, 0, 8)), y1 = static_cast<uint8_t>(value(x + 1, 0, 8));
                const uint8_t u = static_cast<uint8_t>(value(x, 1, 8)), v = static_cast<uint8_t>(value(x, 2, 8));
                const std::vector<uint8_t> group = dataType == type::kYuv422_8 ? std::vector<uint8_t>{u, y0, v, y1}
                                                                                : std::vector<uint8_t>{y0, u, y1, v};
                out.insert(out.end(), group.begin(), group.end());
                break;
            }
            case type::kYuv422_10: {  // Y0 U Y1 V high bytes, then their low bits in that order
                const uint32_t samples[4] = {value(x, 0, 10), value(x, 1, 10), value(x + 1, 0, 10), value(x, 2, 10)};
                uint8_t low = 0;
                for (int k = 0; k < 4; ++k) {
                    out.push_back(static_cast<uint8_t>(samples[k] >> 2));
                    low |= static_cast<uint8_t>((samples[k] & 3) << (2 * k));
                }
                out.push_back(low);
                break;
            }
            default:
                throw std::invalid_argument("capture: no packing for this data type");
        }
    }
}

}  // namespace

// Gathers the identifier into bits 0 to 7 and the word count into bits 8 to 23. Parity bit p is
// set when an odd number of the bits that kParityCover[p] covers are set, so the top two bits of
// the result are always 0.
uint8_t HeaderEcc(uint8_t dataIdentifier, uint16_t wordCount) {
    const uint32_t bits = dataIdentifier | static_cast<uint32_t>(wordCount) << 8;
    uint8_t ecc = 0;
    for (int p = 0; p < 6; ++p) ecc |= static_cast<uint8_t>((__builtin_popcount(bits & kParityCover[p]) & 1) << p);
    return ecc;
}

// Computes a 16-bit checksum one bit at a time, shifting right from an initial 0xFFFF; an empty
// payload returns 0xFFFF unchanged.
uint16_t PayloadCrc(const uint8_t* bytes, size_t count) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
    }
    return crc;
}

// Lays out an 8-byte header: four fixed bytes, the identifier, the 16-bit word count low byte
// first, then the ECC computed over the identifier and the word count.
void PutPacketHeader(uint8_t* to, uint8_t dataIdentifier, uint16_t wordCount) {
    to[0] = to[1] = to[2] = to[3] = 0xB8;
    to[4] = dataIdentifier;
    to[5] = static_cast<uint8_t>(wordCount);
    to[6] = static_cast<uint8_t>(wordCount >> 8);
    to[7] = HeaderEcc(dataIdentifier, wordCount);
}

// Starts with the 64-byte zeroed frame header; packets are appended after it.
FrameWriter::FrameWriter(Footers footers) : bytes_(64, 0), footers_(footers) {}

void FrameWriter::SetHeaderBytes(size_t at, const std::vector<uint8_t>& bytes) {
    // Bytes 0 to 3 are refused because Finish overwrites them with the frame size.
    if (at < 4 || at + bytes.size() > 64) throw std::out_of_range("capture: header bytes 4 to 63 only");
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<ptrdiff_t>(at));
}

void FrameWriter::LongPacket(uint8_t dataIdentifier, const std::vector<uint8_t>& payload) {
    if (payload.size() > 0xFFFF) throw std::invalid_argument("capture: payload above 65535 bytes");
    const size_t at = bytes_.size();
    // The entry records the packet's header offset, its identifier and its payload length.
    packets_.push_back({static_cast<uint32_t>(at), dataIdentifier, static_cast<uint32_t>(payload.size())});
    bytes_.resize(at + 8);
    PutPacketHeader(bytes_.data() + at, dataIdentifier, static_cast<uint16_t>(payload.size()));
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
    // Footer bytes follow the payload but are not counted in the header's word count or in the
    // packet entry's length.
    if (footers_ == Footers::kNone) return;
    uint16_t footer = 0;
    if (footers_ == Footers::kChecksum) footer = PayloadCrc(payload.data(), payload.size());
    // This sum wraps at 16 bits, so a 300-byte payload of 255s gives 76500 mod 65536 = 10964.
    if (footers_ == Footers::kOtherSum)
        for (const uint8_t byte : payload) footer = static_cast<uint16_t>(footer + byte);
    bytes_.push_back(static_cast<uint8_t>(footer));
    bytes_.push_back(static_cast<uint8_t>(footer >> 8));
}

// A short packet has no payload: its 16-bit data fills the header's word count field, and its
// entry records length 0.
void FrameWriter::ShortPacket(uint8_t dataIdentifier, uint16_t data) {
    const size_t at = bytes_.size();
    packets_.push_back({static_cast<uint32_t>(at), dataIdentifier, 0});
    bytes_.resize(at + 8);
    PutPacketHeader(bytes_.data() + at, dataIdentifier, data);
}

void FrameWriter::Bytes(const std::vector<uint8_t>& bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

// Returns a copy, so calling it again after more packets gives a frame with an updated size.
std::vector<uint8_t> FrameWriter::Finish() {
    PutLittleEndian32(bytes_.data(), static_cast<uint32_t>(bytes_.size()));
    return bytes_;
}

// Pixels per packed group; a width must be a multiple of it. Types not listed, unknown ones
// included, count as 1.
uint32_t PixelsPerGroup(uint8_t dataType) {
    switch (dataType) {
        case type::kRaw10:
            return 4;
        case type::kRaw12:
        case type::kRaw20:
        case type::kYuv422_8:
        case type::kYuv422_8_YUSwapped:
        case type::kYuv422_10:
            return 2;
        default:
            return 1;
    }
}

// Payload bytes for a line; for example, Raw10 with width 8 takes 8 / 4 * 5 = 10 bytes, matching
// PackGradient's two 5-byte groups.
uint32_t WordCountFor(uint8_t dataType, uint32_t width) {
    switch (dataType) {
        case type::kRaw8:
            return width;
        case type::kRaw16:
            return width * 2;
        case type::kRgb888:
        case type::kRaw24:
            return width * 3;
        case type::kRaw10:
            return width / 4 * 5;
        case type::kRaw12:
            return width / 2 * 3;
        case type::kRaw20:
        case type::kYuv422_10:
            return width / 2 * 5;
        case type::kYuv422_8:
        case type::kYuv422_8_YUSwapped:
            return width / 2 * 4;
        default:
            throw std::invalid_argument("capture: unknown data type");
    }
}

// The swapped layout travels under the ordinary Yuv422_8 identifier, so only its payload byte
// order tells it apart.
uint8_t PacketTypeOf(uint8_t dataType) { return dataType == type::kYuv422_8_YUSwapped ? type::kYuv422_8 : dataType; }

std::vector<uint8_t> LinePayload(uint8_t dataType, uint32_t width, uint32_t y, Pattern pattern,
                                 std::mt19937& random) {
    // An unknown type counts one pixel per group and passes this check; it throws later, in
    // WordCountFor or PackGradient.
    if (width % PixelsPerGroup(dataType) != 0) throw std::invalid_argument("capture: width not whole groups");
    std::vector<uint8_t> payload;
    // The random path sizes the payload by WordCountFor and fills each byte from the shared
    // generator, so its bytes depend on every draw made earlier in the frame.
    if (pattern == Pattern::kRandom) {
        payload.resize(WordCountFor(dataType, width));
        for (uint8_t& byte : payload) byte = static_cast<uint8_t>(random());
    } else {
        PackGradient(dataType, width, y, payload);
    }
    return payload;
}

CaptureFrame WriteFrame(const FrameSpec& spec) {
    std::mt19937 random(spec.seed);
    FrameWriter writer(spec.footers);
    // The virtual channel sits in the identifier's top two bits, and the cast to 8 bits keeps only
    // its low two bits.
    const uint8_t vc = static_cast<uint8_t>(spec.virtualChannel << 6);
    if (spec.frameMarkers) writer.ShortPacket(vc | 0x00, 1);
    for (uint32_t i = 0; i < spec.embeddedLines; ++i) {
        std::vector<uint8_t> embedded(spec.embeddedBytes);
        for (uint8_t& byte : embedded) byte = static_cast<uint8_t>(random());
        writer.LongPacket(vc | type::kEmbedded, embedded);
    }
    CaptureFrame frame;
    for (uint32_t y = 0; y < spec.height; ++y) {
        const uint8_t lineVc =
            static_cast<uint8_t>(((spec.virtualChannel + (spec.alternateVirtualChannels ? y % 2 : 0)) & 3) << 6);
        if (spec.lineMarkers) writer.ShortPacket(lineVc | 0x02, static_cast<uint16_t>(y));
        writer.LongPacket(lineVc | PacketTypeOf(spec.dataType), LinePayload(spec.dataType, spec.width, y, spec.pattern, random));
        // Taken right after the line's long packet and before its closing marker, so the entry is
        // the line's own packet.
        frame.lines.push_back(writer.Packets().back());
        if (spec.lineMarkers) writer.ShortPacket(lineVc | 0x03, static_cast<uint16_t>(y));
    }
    if (spec.frameMarkers) writer.ShortPacket(vc | 0x01, 1);
    frame.bytes = writer.Finish();
    return frame;
}

// Frames are written back to back with no separator; each begins with the byte count that Finish
// stamped into it.
void WriteCapture(const std::string& path, const std::vector<std::vector<uint8_t>>& frames) {
    std::ofstream out(path, std::ios::binary);
    for (const std::vector<uint8_t>& frame : frames)
        out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    // Checked once after every write, so this covers both a file that failed to open and a write
    // that failed.
    if (!out) throw std::runtime_error("capture: cannot write " + path);
}

}  // namespace capture
