// The host's capture source: a capture file played into a graph, one frame per element.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "capture_file.hpp"
#include "tarn/dataflow/component.hpp"

class TARNOutputImplementation;

// Model "capture_source", output "frames" of 8-bit byte streams. Each element carries one
// frame of the capture file named by "path", 64-byte header included, as the decoder takes
// it on its "raw_image" input; frame i is stamped (i + 1) / "frame_rate" seconds, in
// microseconds (frame 0 is not stamped 0: the output would take 0 as "no timestamp" and
// put the engine's time in its place). "limit" (above 0) stops after that many frames.
//
// Birth reads the frames' byte counts first and sizes the elements for the largest frame.
// Each frame is then read once, straight from the file into the element it is published
// in. The decoder scans an element up to its vector size (the frame's byte count); bytes
// past it that an older, larger frame left in the buffer are zeroed all the same, so that
// a reader of the whole buffer never meets an older frame's packets.
//
// A truncated last frame (a plausible byte count, and the file ends inside the frame) is
// reported (warning) and skipped, never read past. Everything else that ends the reading
// early sets Failure() and is an error report, unless `reportFailures` is false (an owner
// that says it itself; set it before the graph starts): a capture that cannot be read, a
// malformed byte count wherever it stands (below the frame header, or above the largest
// frame an element holds; with the bytes left unread), a file that shrank or changed while
// being read. Once every frame is written the source waits to die.
//
// What became of each frame at the readers of "frames" is read off the ring's marks
// (TARNFastIO::SlotMarksOf) when the source takes the frame's element back for a later one,
// and at Passages() for the frames still in the ring: taken and handed on, jumped over by a
// LastOrNextReader, passed over by an input's subsampling, or overwritten before any reader
// took it (an overflow of the ring). The ring clears an element's marks only as it publishes
// it again: a frame read into an element and not published yet is unread whatever the marks
// its element kept of the frame before it say.
//
// The counters may be read from any thread while the graph runs.
class CaptureSource : public TARNComponent {
  public:
    // The model, also declared to this program's registry (HostGraph::AddProgramModels).
    static TARNComponentDefinition& Definition();
    static constexpr const char* Model = "capture_source";

    CaptureSource(const char* name, TARNComponentDefinition& definition);
    void Birth() override;
    void Core() override;

    // Frames the capture holds (whole ones, within "limit"), known after Birth.
    std::atomic<long> framesInCapture{0};
    // Frames written on "frames" so far.
    std::atomic<long> framesSent{0};
    // Set once the last frame is written, or the reading ended early.
    std::atomic<bool> finished{false};
    bool reportFailures = true;

    // The error that ended the reading early; empty when none.
    std::string Failure() const;
    // The index of the frame stamped `timestamp` (after Birth); -1 for a stamp no frame has.
    long FrameAt(long timestamp) const;

    // What became of a frame written on "frames", at its FIFO-group readers.
    enum class Passage : unsigned char {
        Unknown,      // not written (yet)
        Taken,        // a reader took it and handed it on to its component
        Jumped,       // a LastOrNextReader jumped over it to a newer frame
        Subsampled,   // an input took it for its subsampling and handed on a later frame
        Overwritten,  // its element was taken back for a later frame before any reader took it
        Unread,       // still in the ring, not taken yet
    };
    // By frame index, for the frames written so far; callable from any thread.
    std::vector<Passage> Passages() const;

    // Where the source's thread stands in the writing of a frame.
    enum class Step : unsigned char {
        ElementTaken,  // an element taken for the frame, the passage of the frame it held not noted yet
        ReadIn,        // the frame read into it and noted, not published yet
    };
    // Called on the source's thread at each step of each frame, with the frame's index; set
    // before the graph starts. A test holds the source there to read Passages() while the
    // element's marks are still those of the frame it held before.
    std::function<void(long frame, Step step)> stepping;

  private:
    // Ends the reading; with `problem` set, as an error (reported, and kept as Failure()).
    void finish(const std::string& problem = {});
    // Zeroes what older frames left past the `count` bytes just read into `buffer`.
    void clearBehind(unsigned char* buffer, std::uint32_t count);
    // An element of the ring and the frame it holds (-1: none whose passage is still to be
    // noted), with whether that frame was published.
    struct FrameIn {
        const TARNIOElt* element;
        long frame;
        bool published;
    };
    // Notes what became of the frame `element` held, now that it is taken for another one.
    void notePassage(const TARNIOElt& element);
    // What became of the frame `held` names, now. Under m_passageLock.
    Passage passageOf(const FrameIn& held) const;

    // The output "frames", made with the component.
    TARNOutputImplementation* const m_frames;
    CaptureFile m_capture;
    std::atomic<double> m_period{0};  // microseconds between frames
    std::uint32_t m_bufferSize = 0;
    // For each element buffer met so far, how far into it bytes of a frame may lie.
    std::vector<std::pair<const unsigned char*, std::uint32_t>> m_written;
    // "limit" ended the frames before the file did.
    bool m_limited = false;
    mutable std::mutex m_failureLock;
    std::string m_failure;
    // The passages known, by frame, and the frame each element holds now (not taken back
    // yet).
    mutable std::mutex m_passageLock;
    std::vector<Passage> m_passages;
    std::vector<FrameIn> m_framesIn;
    TARNEvent m_never;
};
