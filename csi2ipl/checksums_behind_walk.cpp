#include "csi2ipl/checksums_behind_walk.hpp"

#include <algorithm>
#include <thread>

#include "csi2ipl/packet_chain.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace csi2ipl {

namespace {

// How long a checker ahead of the walk spins before it lets other threads run: about as
// long as the walk takes to find a run of lines in a frame in the cache.
constexpr unsigned kSpinsBeforeYield = 4096;

void PauseSpinning() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

}  // namespace

ChecksumsBehindWalk::ChecksumsBehindWalk(const uint8_t* data, size_t size)
    : data_(data), size_(size), segments_(size / kPacketHeaderBytes / kSegmentLines + 1) {}

void ChecksumsBehindWalk::Publish(const PacketItem& line) {
    // Each line starts a header of its own behind the one before: the frame holds no more
    // lines than it holds headers, which the segments are counted for.
    if (count_ % kSegmentLines == 0) segments_[count_ / kSegmentLines] = std::make_unique_for_overwrite<Entry[]>(kSegmentLines);
    At(count_) = Entry{line, 0};
    ++count_;
    if (count_ % kRunLines == 0) published_.store(count_, std::memory_order_release);
}

void ChecksumsBehindWalk::Done() {
    published_.store(count_, std::memory_order_release);
    done_.store(true, std::memory_order_release);
}

void ChecksumsBehindWalk::Abandon() { abandoned_.store(true, std::memory_order_relaxed); }

size_t ChecksumsBehindWalk::HandedOver(size_t wanted) const {
    for (unsigned spins = 0;; ++spins) {
        // Done first: once it is seen, the count read after it is the walk's last.
        const bool done = done_.load(std::memory_order_acquire);
        const size_t ready = published_.load(std::memory_order_acquire);
        if (abandoned_.load(std::memory_order_relaxed)) return 0;
        if (ready >= wanted || done) return ready;
        if (spins < kSpinsBeforeYield)
            PauseSpinning();
        else
            std::this_thread::yield();
    }
}

void ChecksumsBehindWalk::Check() {
    for (;;) {
        const size_t from = next_.fetch_add(kRunLines, std::memory_order_relaxed);
        const size_t to = std::min(from + kRunLines, HandedOver(from + kRunLines));
        if (from >= to) {
            returned_.fetch_add(1, std::memory_order_release);
            return;
        }
        for (size_t i = from; i < to; ++i) {
            Entry& entry = At(i);
            entry.holds = ChecksumHolds(data_, size_, entry.line) ? 1 : 0;
        }
    }
}

std::vector<uint8_t> ChecksumsBehindWalk::Holds() const {
    // The runner's own return orders the threads' writes before this; these say so to those
    // who watch the threads (a race detector that does not see into the runner).
    (void)done_.load(std::memory_order_acquire);
    (void)returned_.load(std::memory_order_acquire);
    std::vector<uint8_t> holds(count_);
    for (size_t i = 0; i < count_; ++i) holds[i] = At(i).holds;
    return holds;
}

}  // namespace csi2ipl
