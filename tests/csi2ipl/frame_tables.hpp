#pragma once
// What the tables of clean and damaged streams share: frames laid out as cameras and
// capture tools send them, each built packet by packet so that a row can put any bytes into
// any payload (the footers then sum what the payload holds), bytes lost from a line, and a
// run's images judged against each frame's own lines. A row's failure is one message that
// names the row and every frame that came out otherwise than the row says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "csi2_frames.hpp"
#include "decoder_test.hpp"
#include "support/capture_writer.hpp"
#include "support/reference_decoder.hpp"

namespace capture {

inline const char* FootersName(Footers footers) {
    switch (footers) {
        case Footers::kChecksum: return "checksums";
        case Footers::kZeros: return "zero footers";
        case Footers::kNone: return "no footers";
        case Footers::kOtherSum: return "footers of another sum";
    }
    return "?";
}

// How a failing case names its footers.
inline void PrintTo(Footers footers, std::ostream* out) { *out << FootersName(footers); }

}  // namespace capture

namespace frame_tables {

using namespace decoder_test;
using capture::FootersName;

// Where a frame's bytes stand around its lines.
struct Layout {
    const char* name;
    capture::Footers footers = capture::Footers::kChecksum;
    bool frameMarkers = false;            // frame start before everything, frame end after
    bool lineMarkers = false;             // line start and end packets around each line
    uint32_t paddingAfterEveryLine = 0;   // zeros behind each line packet (behind its end marker)
    uint32_t paddingBeforeLastPacket = 0; // zeros before the frame end (frame markers only)
    bool embeddedBefore = false;          // an embedded-data packet before the lines
    bool embeddedAfter = false;           // and one after them
    bool userPacketBetween = false;       // a user-defined packet on channel 1 between lines 1 and 2
    bool endsAtLastPixel = false;         // the frame cut behind the last line's payload, its footer and all
    bool embeddedBetween = false;         // an embedded-data packet between lines 1 and 2
};

// The packets a row can put bytes into.
enum class Host {
    kLine0,
    kMiddleLine,
    kLastLine,
    kEmbeddedBefore,
    kEmbeddedAfter,
    kUserPacket,
    kFrameHeader,
    kEmbeddedBetween,
};

inline const char* HostName(Host host) {
    switch (host) {
        case Host::kLine0: return "line 0";
        case Host::kMiddleLine: return "a middle line";
        case Host::kLastLine: return "the last line";
        case Host::kEmbeddedBefore: return "embedded data before the lines";
        case Host::kEmbeddedAfter: return "embedded data after the lines";
        case Host::kUserPacket: return "a user-defined packet between lines";
        case Host::kFrameHeader: return "the frame header's free bytes";
        case Host::kEmbeddedBetween: return "embedded data between lines";
    }
    return "?";
}

inline constexpr uint8_t kUserDefined = 0x30;
inline constexpr uint32_t kEmbeddedBytes = 48;
inline constexpr uint32_t kUserBytes = 40;

// A payload handed to a row before it is written: the packet it belongs to and its bytes.
using PayloadEdit = std::function<void(Host host, std::vector<uint8_t>& payload)>;

// A frame of `height` lines of `type`, `width` pixels, random pixels from `seed`, laid out
// by `layout`; `edit` may change any payload (and the frame header's free bytes, handed
// over as bytes 4 to 63) before it is written. The frame's lines are where they were written.
inline capture::CaptureFrame LaidOutFrame(const Layout& layout, uint8_t type, uint32_t width, uint32_t height,
                                          unsigned seed, const PayloadEdit& edit = {}) {
    std::mt19937 random(seed);
    capture::FrameWriter writer(layout.footers);
    capture::CaptureFrame frame;
    const auto edited = [&](Host host, std::vector<uint8_t> payload) {
        if (edit) edit(host, payload);
        return payload;
    };
    const auto randomBytes = [&](size_t count) {
        std::vector<uint8_t> bytes(count);
        for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
        return bytes;
    };
    if (edit) {
        const std::vector<uint8_t> header = edited(Host::kFrameHeader, std::vector<uint8_t>(60, 0));
        writer.SetHeaderBytes(4, header);
    }
    if (layout.frameMarkers) writer.ShortPacket(0x00, 1);
    if (layout.embeddedBefore) writer.LongPacket(capture::type::kEmbedded, edited(Host::kEmbeddedBefore, randomBytes(kEmbeddedBytes)));
    for (uint32_t y = 0; y < height; ++y) {
        if (layout.lineMarkers) writer.ShortPacket(0x02, static_cast<uint16_t>(y));
        std::vector<uint8_t> payload = capture::LinePayload(type, width, y, capture::Pattern::kRandom, random);
        // Line 0, the middle line and the last line are handed to the edit, the others not.
        if (y == 0)
            payload = edited(Host::kLine0, std::move(payload));
        else if (y + 1 == height)
            payload = edited(Host::kLastLine, std::move(payload));
        else if (y == height / 2)
            payload = edited(Host::kMiddleLine, std::move(payload));
        writer.LongPacket(capture::PacketTypeOf(type), payload);
        frame.lines.push_back(writer.Packets().back());
        if (layout.lineMarkers) writer.ShortPacket(0x03, static_cast<uint16_t>(y));
        if (layout.paddingAfterEveryLine != 0) writer.Bytes(std::vector<uint8_t>(layout.paddingAfterEveryLine, 0));
        if (layout.userPacketBetween && y == 1)
            writer.LongPacket(0x40 | kUserDefined, edited(Host::kUserPacket, randomBytes(kUserBytes)));
        if (layout.embeddedBetween && y == 1)
            writer.LongPacket(capture::type::kEmbedded,
                              edited(Host::kEmbeddedBetween, randomBytes(kEmbeddedBytes)));
    }
    if (layout.embeddedAfter) writer.LongPacket(capture::type::kEmbedded, edited(Host::kEmbeddedAfter, randomBytes(kEmbeddedBytes)));
    if (layout.paddingBeforeLastPacket != 0) writer.Bytes(std::vector<uint8_t>(layout.paddingBeforeLastPacket, 0));
    if (layout.frameMarkers) writer.ShortPacket(0x01, 1);
    frame.bytes = writer.Finish();
    if (layout.endsAtLastPixel) frame.bytes = csi2_frames::WithSizeWord(csi2_frames::EndingAtLastPixel(frame));
    return frame;
}

// The frame with `count` bytes of line y's payload lost from payload byte `at` on, as a
// link that drops a burst delivers it: everything behind them stands `count` bytes earlier,
// and the frame-size word counts what is left.
inline std::vector<uint8_t> LineBytesLost(const capture::CaptureFrame& frame, size_t y, uint32_t at, uint32_t count) {
    const capture::PacketPlacement& line = frame.lines.at(y);
    std::vector<uint8_t> bytes = frame.bytes;
    const auto from = bytes.begin() + line.offset + 8 + at;
    bytes.erase(from, from + count);
    return csi2_frames::WithSizeWord(std::move(bytes));
}

// The colour model (channel sequence) a type's images carry: YUV422 as YUV, RGB888 as BGR
// (its bytes come blue first), every RAW type grey.
inline const char* ColourModelOf(uint8_t type) {
    switch (type) {
        case capture::type::kYuv422_8:
        case capture::type::kYuv422_10:
        case capture::type::kYuv422_8_YUSwapped: return "YUV";
        case capture::type::kRgb888: return "BGR";
        default: return "GRAY";
    }
}

// How each frame of a run must come out: published as the reference image of its own
// lines (the default), not published (a damaged frame where the stream shows damage), or
// anything (damage nothing in the stream can show).
enum class Outcome { kPublished, kNotPublished, kAny };

struct RunFrame {
    std::vector<uint8_t> bytes;       // what the decoder is fed
    capture::CaptureFrame clean;      // the frame's own lines, for its reference image
    uint8_t type = 0;                 // the type its lines are decoded by
    Outcome outcome = Outcome::kPublished;
};

// `count` clean frames of `type`, frame i made by `make(seed)` with seed 1 + i, each fed as
// it was made.
inline std::vector<RunFrame> CleanRun(uint8_t type, size_t count,
                                      const std::function<capture::CaptureFrame(unsigned seed)>& make) {
    std::vector<RunFrame> run;
    for (size_t i = 0; i < count; ++i) {
        RunFrame frame;
        frame.clean = make(static_cast<unsigned>(1 + i));
        frame.bytes = frame.clean.bytes;
        frame.type = type;
        run.push_back(std::move(frame));
    }
    return run;
}

// `count` clean frames of `type` laid out by `layout`, each payload edited by `edit`.
inline std::vector<RunFrame> CleanRun(const Layout& layout, uint8_t type, uint32_t width, uint32_t height,
                                      size_t count, const PayloadEdit& edit = {}) {
    return CleanRun(type, count,
                    [&](unsigned seed) { return LaidOutFrame(layout, type, width, height, seed, edit); });
}

// Feeds the frames, timestamps 1, 2, ..., to a new decoder started for `format` and
// returns what came out otherwise than the frames say, one phrase each; empty when every
// frame came out as it should.
inline std::string RunProblems(DecoderRig& rig, const std::vector<RunFrame>& frames,
                               const std::function<std::vector<std::string>()>& reports) {
    std::ostringstream problems;
    for (size_t i = 0; i < frames.size(); ++i)
        if (const int thrown = rig.Feed(frames[i].bytes, static_cast<long>(1 + i)); thrown != 0)
            problems << " frame " << i << " threw " << thrown << ";";
    std::vector<bool> published(frames.size(), false);
    long previous = 0;
    for (const SinkRecord& image : rig.Images()) {
        if (image.timestamp <= previous) problems << " image " << image.timestamp << " out of order;";
        previous = image.timestamp;
        const size_t i = static_cast<size_t>(image.timestamp - 1);
        if (i >= frames.size() || published[i]) {
            problems << " frame " << i << " published again;";
            continue;
        }
        published[i] = true;
        const RunFrame& frame = frames[i];
        if (frame.outcome == Outcome::kAny) continue;
        if (frame.outcome == Outcome::kNotPublished) {
            problems << " damaged frame " << i << " published (" << image.width << "x" << image.height << ");";
            continue;
        }
        const reference::Image expected = reference::Decode(frame.clean.bytes, frame.clean.lines, frame.type, false, 0);
        if (static_cast<uint32_t>(image.width) != expected.width || static_cast<uint32_t>(image.height) != expected.height)
            problems << " frame " << i << " published " << image.width << "x" << image.height << ", not "
                     << expected.width << "x" << expected.height << ";";
        else if (SamplesOf(image, expected.channels, expected.depth) != expected.samples)
            problems << " frame " << i << " published with other pixels;";
        else if (image.channels != ColourModelOf(frame.type))
            problems << " frame " << i << " published as " << image.channels << ", not " << ColourModelOf(frame.type) << ";";
    }
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i].outcome == Outcome::kPublished && !published[i]) problems << " frame " << i << " not published;";
    const std::string text = problems.str();
    if (text.empty()) return text;
    std::string said;
    for (const std::string& report : reports()) said += " [" + report + "]";
    return text + " reports:" + (said.empty() ? " none" : said.substr(0, 600));
}

}  // namespace frame_tables
