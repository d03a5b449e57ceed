/*
 * Finds packet headers in one frame by searching for the preamble word, then reads each header's
 * identifier and word count to move on. FindPreamble is the one search the others build on.
 * FindPacketStart limits it to whole headers within the first 4 GiB, FindPacketAfter moves it to
 * the end of a run of preamble bytes, and NextPacketStart turns a taken packet into the position
 * of the next. The list walks alternate PacketItemAt and NextPacketStart, and the identifier
 * helpers only read lists those walks built.
 */
#include "csi2ipl/packet_scanner.hpp"

#include <algorithm>
#include <cstring>

namespace csi2ipl {

namespace {

// The first position at or after `from` where a preamble stands with `fit` bytes of the
// data from there; `size` when there is none.
size_t FindPreamble(const uint8_t* data, size_t size, size_t from, size_t fit) {
    // `last` is the final start that still leaves `fit` bytes, so the 32-bit load below never
    // reads past the data.
    if (size < fit) return size;
    const size_t last = size - fit;
    size_t at = from;
    while (at <= last) {
        // memchr jumps to the next possible first byte; a hit that is not the whole preamble word
        // is passed by one byte, so a match shifted by one is still found.
        const void* found = std::memchr(data + at, kPreambleByte, last - at + 1);
        if (found == nullptr) return size;
        at = static_cast<size_t>(static_cast<const uint8_t*>(found) - data);
        if (LoadWord32(data + at) == kPreamble) return at;
        ++at;
    }
    return size;
}

// Offsets in a line list are 32-bit: a frame is scanned over its first 4 GiB at most.
size_t ScanBound(size_t size) { return std::min<size_t>(size, UINT32_MAX); }

}  // namespace

bool PreambleAt(const uint8_t* data, size_t size, size_t at, size_t fit) {
    // The check is `size - at >= fit` after `at <= size` because `at + fit` could wrap for a large
    // `at`.
    return at <= size && size - at >= fit && LoadWord32(data + at) == kPreamble;
}

PacketItem PacketItemAt(const uint8_t* data, size_t at) {
    PacketItem item;
    // The walks in this file keep `at` under ScanBound's limit, so this cast loses nothing for
    // them.
    item.offset = static_cast<uint32_t>(at);
    std::memcpy(item.header, data + at, kPacketHeaderBytes);
    return item;
}

bool PacketOfTypeAt(const uint8_t* data, size_t size, size_t at, uint8_t dataType) {
    return PreambleAt(data, size, at, kPreambleBytes + 1) && DataTypeOf(data[at + kPreambleBytes]) == dataType;
}

size_t FindPacketStart(const uint8_t* data, size_t size, size_t from) {
    return FindPreamble(data, ScanBound(size), from, kPacketHeaderBytes);
}

size_t FindPacketAfter(const uint8_t* data, size_t size, size_t from) {
    size = ScanBound(size);
    size_t at = FindPacketStart(data, size, from);
    // A run of five preamble bytes before an identifier starts a preamble at its first byte. The
    // byte behind that preamble is another preamble byte, and a header starts one further on, so
    // the loop steps once.
    while (at < size && data[at + kPreambleBytes] == kPreambleByte &&
           FindPacketStart(data, size, at + 1) == at + 1)
        ++at;
    return at;
}

size_t NextPacketStart(const uint8_t* data, size_t size, const PacketItem& packet) {
    size = ScanBound(size);
    const uint64_t at = packet.offset;
    if (IsShortPacketType(packet.DataType())) return FindPacketStart(data, size, at + kShortPacketBytes);
    // Where the payload ends; the footer normally follows, then the next preamble. A
    // capture without footers still finds its next packet by the search from the end.
    const uint64_t payloadEnd = packet.PayloadEnd();
    // A payload that reaches the end leaves nothing behind it, so the walk stops at `size`.
    if (payloadEnd >= size) return size;
    if (PreambleAt(data, size, payloadEnd + kPacketFooterBytes)) return payloadEnd + kPacketFooterBytes;
    // Only the bytes from the payload's end on are searched; the payload itself never is.
    return FindPacketStart(data, size, payloadEnd);
}

PacketList find_all_Longpackages(const uint8_t* data, size_t size, size_t from) {
    size = ScanBound(size);
    PacketList packets;
    for (size_t at = FindPacketStart(data, size, from); at < size;) {
        const PacketItem item = PacketItemAt(data, at);
        if (!IsShortPacketType(item.DataType())) {
            // FindPacketStart returns only positions with a whole header, so this subtraction
            // cannot underflow.
            const bool payloadInside = size - at - kPacketHeaderBytes >= item.WordCount();
            if (IsReservedType(item.DataType()) || !payloadInside) {
                // Stepping by one byte instead of the word count keeps a false header from hiding
                // the packets behind it.
                at = FindPacketStart(data, size, at + 1);
                continue;
            }
            packets.push_back(item);
        }
        at = NextPacketStart(data, size, item);
    }
    return packets;
}

std::vector<uint8_t> get_unique_datatypes(const PacketList& packets) {
    std::vector<uint8_t> identifiers;
    for (const PacketItem& item : packets)
        if (identifiers.empty() || identifiers.back() != item.DataIdentifier())
            identifiers.push_back(item.DataIdentifier());
    return identifiers;
}

PacketList filter_by_datatype(const PacketList& packets, uint8_t dataIdentifier) {
    PacketList matching;
    std::copy_if(packets.begin(), packets.end(), std::back_inserter(matching),
                 [dataIdentifier](const PacketItem& item) { return item.DataIdentifier() == dataIdentifier; });
    return matching;
}

uint8_t find_primary_image_form_pnt_list(const PacketList& packets) {
    uint8_t primary = 0;
    size_t bestCount = 0;
    for (uint8_t identifier : get_unique_datatypes(packets)) {
        const size_t count = static_cast<size_t>(
            std::count_if(packets.begin(), packets.end(),
                          [identifier](const PacketItem& item) { return item.DataIdentifier() == identifier; }));
        // Strict `>` keeps the earlier identifier on a tie: three A and three B give A when A
        // comes first. A repeated identifier is counted again with the same total, which never
        // replaces it.
        if (count > bestCount) {
            bestCount = count;
            primary = identifier;
        }
    }
    return primary;
}

std::optional<PacketItem> CSI2FindType(const uint8_t* data, size_t size, size_t startOffset, uint8_t dataType) {
    size = ScanBound(size);
    for (size_t at = FindPacketStart(data, size, startOffset); at < size;) {
        const PacketItem item = PacketItemAt(data, at);
        if (item.DataType() == dataType) return item;
        // Unlike find_all_Longpackages, a header whose payload runs past the data ends this
        // search, because NextPacketStart returns `size` for it.
        at = NextPacketStart(data, size, item);
    }
    return std::nullopt;
}

Resynchronised AlignToNextPreamble(const uint8_t* data, size_t size, size_t position) {
    if (position >= size || PreambleAt(data, size, position, kPreambleBytes)) return {position, 0};
    if (size >= sizeof(uint32_t) && LoadWord32(data) == 0) return {position, 0};
    const size_t at = FindPreamble(data, size, position, kPreambleBytes);
    // With no preamble ahead, FindPreamble returns `size`, so `skipped` counts every byte up to
    // the end.
    return {at, at - position};
}

}  // namespace csi2ipl
