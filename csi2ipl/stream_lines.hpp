#pragma once
// The lines of a stream, learnt from its frames. A geometry taken from one frame cannot be
// told from a damaged one by that frame alone, nor by a second frame that disagrees with
// it: no frame is published on its own word where a second frame can judge it. The run's
// first frame with lines is kept, unpublished, until the next frame agrees with it (each
// judged against the other's lines): then it comes out late, under its own timestamp, and
// the lines the two agree on are the stream's; where the next disagrees, the kept one is
// dropped and that one kept instead. A kept frame whose walk had to search past bytes that
// are no padding for the packet after its last line agrees with no frame that found its own
// in place. Once two frames have agreed, each frame is decoded at the stream's lines and
// published once every packet of it is accounted for (frame_check.hpp); one that fails the
// check is measured (the geometry pass, one walk of its chain of packets) and judged. In
// AUTO the data type is learnt with the lines: each measured frame's own count gives its
// type, and a frame of another type disagrees.
//
// A frame whose lines disagree with the stream's is kept, bytes and all, unpublished. The
// next frame agrees with the stream's lines (the kept frame is dropped), or with the kept
// frame's (its lines become the stream's and it is published late, under its own
// timestamp), or with neither (it is kept instead). So two damaged frames that agree on
// lines they lost hold the run for no longer than the next two clean frames take, and a
// change of image is followed a frame late.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "csi2ipl/frame_check.hpp"
#include "csi2ipl/frame_geometry.hpp"

namespace csi2ipl {

// Why the lines `found` in a frame (`size` bytes at `data`) are not those of `stored` (both
// from ready geometry passes): another image (data type, width, height, format, word
// count), lines that carry checksums where the others carry none, a line packet that ends
// otherwise or with no packet but bytes it gained behind it (LineEndingOutOfPlace), or a
// line whose packets behind it are not the stored ones and do not show it whole
// (LineOutOfTheStreamsPackets). Empty when they agree. A whole packet after the last line in
// one frame and not in the other is no disagreement.
std::string Disagreement(const FrameGeometry& stored, const FrameGeometry& found, const uint8_t* data, size_t size);

// The lines of two agreeing frames, as the stream keeps them: those of `newer` (a frame of
// `newerSize` bytes, the one decoded at them), the header of `older`, the larger of their
// frame-size words (newer's only when its data holds as many bytes as it says: a damaged
// word is not kept; the stream drops one of a frame it stores or keeps), and what `older`
// shows of how the lines end that `newer` lacks (a packet after the last line, where it
// stands in line with `newer`'s lines), so that a frame that lacked it weakens no later
// check.
FrameGeometry AgreedLines(const FrameGeometry& older, FrameGeometry newer, size_t newerSize);

// A frame whose lines disagree with the stored ones, waiting for the next frame to decide.
struct KeptFrame {
    FrameGeometry geometry;  // its own lines
    std::vector<uint8_t> bytes;
    long timestamp = 0;
    std::string disagreement;  // why its lines are not the stored ones
};

class StreamLines {
  public:
    enum class Phase {
        kNoLines,    // no frame has given a geometry yet
        kLearning,   // the lines of the run's first frame, kept unpublished, with a kept frame or without
        kConfirmed,  // lines two frames agreed on, with a kept frame or without
    };

    // What to do with a frame, in this order.
    struct Step {
        std::vector<std::string> reports;  // level 0
        // The kept frame, to decode at its own lines and publish under its own timestamp,
        // before this frame: its lines are the stream's now.
        std::optional<KeptFrame> keptToPublish;
        bool decodeThis = false;  // at Lines()
        // Decoded at Lines() it is published only once every packet of it is accounted for
        // (Account); the prechecks that let it be decoded there have passed.
        bool accountFor = false;
        // From Account: publish what was decoded at Lines(), the frame accounted for.
        bool publishDecoded = false;
        double countTypeSeconds = 0;  // spent counting lines (CSI2CountType)
    };

    // A new run: nothing learnt, nothing kept.
    void Restart();
    Phase CurrentPhase() const { return phase; }
    // The frames waiting, unpublished, for a later one to decide, in the order they came: the
    // run's first frame, and a frame that disagreed with the stored lines.
    std::vector<const KeptFrame*> Waiting() const;
    // The stream's lines: a ready geometry outside kNoLines.
    const FrameGeometry& Lines() const { return lines; }

    // The next frame of the stream. The request's types, depth limit and decode type, as
    // they are for the first geometry, hold for the run: later frames are measured for
    // them. The frame-size check applies once the lines are confirmed.
    Step Take(const uint8_t* data, size_t size, long timestamp, const GeometryRequest& request,
              bool frameSizeCheck);
    // The same frame, which Take let decode at Lines() (accountFor), with what the decode
    // read beside it: whether every header of the stream's chain stands in it as it should
    // (ChainSliceInPlace, every slice). Published when the rest of the check accounts for
    // every packet; else measured on its own, as a frame that fails a check is.
    // `accountedInPlace`, where the decode made it beside too: the rest of the check as it is
    // where the headers stand in place (AccountForFrame of the stream's lines, the frame and
    // true), taken for it when they do.
    Step Account(const uint8_t* data, size_t size, long timestamp, const GeometryRequest& request,
                 bool headersInPlace, std::optional<FrameVerdict> accountedInPlace = std::nullopt);

  private:
    // The run's first frame with lines: kept, its lines stored until a later frame agrees
    // with them or with a kept frame's.
    Step TakeFirst(const uint8_t* data, size_t size, long timestamp, const GeometryRequest& request);
    Step Learn(const uint8_t* data, size_t size, long timestamp, const GeometryRequest& request);
    Step Check(const uint8_t* data, size_t size, long timestamp, const GeometryRequest& request,
               bool frameSizeCheck);
    // A frame that failed a check (`verdict`): measured on its own, when the check was of
    // its packets, and judged; the check's reports come first.
    void MeasureRefused(FrameVerdict verdict, const uint8_t* data, size_t size, long timestamp,
                        const GeometryRequest& request, Step& step);
    // A measured frame against the stream's lines and the kept frame: it is decoded at its
    // own lines when it agrees with either, else kept. `whyMeasured` (the check's reports)
    // is reported only for a frame that is kept.
    void Judge(FrameGeometry found, const uint8_t* data, size_t size, long timestamp, Step& step,
               std::vector<std::string> whyMeasured = {});
    // The geometry pass on a frame, for the run's types.
    GeometryResult Measure(const uint8_t* data, size_t size, const GeometryRequest& request) const;

    Phase phase = Phase::kNoLines;
    FrameGeometry lines;
    // The types and depth limit of the run's first geometry pass.
    GeometryRequest runRequest;
    // The run's first frame, whose lines are `lines` until two frames agree, and a frame
    // whose lines disagreed with the stored ones.
    std::optional<KeptFrame> first;
    std::optional<KeptFrame> kept;
};

}  // namespace csi2ipl
