#pragma once
// The checksums of a frame's lines, checked on several threads while the walk of the
// frame's packets (one thread) is still finding the lines: the walk hands over each line
// as it takes it, and the checkers take the lines handed over in runs, each line once,
// until the walk is done and no line is left. Whether a line's checksum holds is
// ChecksumHolds of it, whichever thread checked it: the results are those of the lines
// checked one after another once the walk is done.
//
// No checker reads a line before the walk has handed it over: one ahead of the walk waits
// for it (the walk never waits for a checker). Every checker returns once the walk is done
// (Done) and the lines handed over are taken, or once the results are no longer wanted
// (Abandon): the walk must call Done however it ends.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "csi2ipl/csi2_packet.hpp"

namespace csi2ipl {

class ChecksumsBehindWalk {
public:
    // Over the frame of `size` bytes at `data`, in which the lines are found.
    ChecksumsBehindWalk(const uint8_t* data, size_t size);
    ChecksumsBehindWalk(const ChecksumsBehindWalk&) = delete;
    ChecksumsBehindWalk& operator=(const ChecksumsBehindWalk&) = delete;

    // The walk's side, on one thread: each line in the frame's order, as it is taken, then
    // Done once (after the last line, or where the walk stops early).
    void Publish(const PacketItem& line);
    void Done();
    // Any thread: the checkers stop taking lines; the results are not wanted.
    void Abandon();

    // A checker, on any thread, as many side by side as there are: checks lines the walk has
    // handed over, in runs, until none is left, and returns.
    void Check();

    // Once the walk is done and every checker has returned: whether each line handed over
    // holds its checksum, in the frame's order (0 for any no checker took: where none ran,
    // or the results were abandoned). What the walk's thread wrote before Done, and the
    // checkers before they returned, is seen by the caller from here on.
    std::vector<uint8_t> Holds() const;

private:
    struct Entry {
        PacketItem line;
        uint8_t holds;
    };
    // Lines are kept in segments that never move: a checker reads a line while the walk
    // adds others.
    static constexpr size_t kSegmentLines = 1024;
    // Lines a checker takes at a time, and the walk hands over at a time.
    static constexpr size_t kRunLines = 8;
    static_assert(kSegmentLines % kRunLines == 0);

    Entry& At(size_t index) const { return segments_[index / kSegmentLines][index % kSegmentLines]; }
    // The lines handed over once at least `wanted` are or the walk is done; 0 when the
    // results were abandoned meanwhile.
    size_t HandedOver(size_t wanted) const;

    const uint8_t* data_;
    size_t size_;
    std::vector<std::unique_ptr<Entry[]>> segments_;  // as many as the frame can hold lines
    size_t count_ = 0;                                // the walk's own count of lines
    alignas(64) std::atomic<size_t> published_{0};     // lines handed over
    alignas(64) std::atomic<bool> done_{false};
    std::atomic<bool> abandoned_{false};
    alignas(64) std::atomic<size_t> next_{0};  // the first line no checker has taken
    std::atomic<int> returned_{0};               // checkers that returned
};

}  // namespace csi2ipl
