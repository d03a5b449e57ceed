// The lines' checksums checked on several threads while one thread hands the lines over as
// a walk finds them: each line's result is its own checksum's, whoever checks it and however
// far ahead of the walk the checkers are, and every checker returns however the walk ends.
#include "csi2ipl/checksums_behind_walk.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "csi2ipl/packet_scanner.hpp"
#include "support/await_condition.hpp"
#include "support/capture_writer.hpp"

namespace {

using namespace csi2ipl;

// Checkers started before the first line is handed over, each calling Check once.
class Checkers {
public:
    Checkers(ChecksumsBehindWalk& pass, int count) : pass_(pass) {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                pass_.Check();
                ++returned_;
            });
    }
    // Whether every checker returned within the deadline. One that did not is let go (the
    // results abandoned, the walk done), so that the test ends and tells it.
    bool AllReturn() {
        const bool returned = AwaitCondition([&] { return returned_.load() == static_cast<int>(threads_.size()); },
                                             std::chrono::seconds(30));
        if (!returned) {
            pass_.Abandon();
            pass_.Done();
        }
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
        return returned;
    }
    ~Checkers() {
        if (!threads_.empty()) AllReturn();
    }

private:
    ChecksumsBehindWalk& pass_;
    std::vector<std::thread> threads_;
    std::atomic<int> returned_{0};
};

struct Frame {
    std::vector<uint8_t> bytes;
    std::vector<capture::PacketPlacement> lines;
};

// A frame of `height` RAW12 lines 64 pixels wide, with line markers between them, whose
// lines `damaged` each have a payload byte changed.
Frame LinesFrame(uint32_t height, capture::Footers footers, const std::set<size_t>& damaged) {
    capture::FrameSpec spec;
    spec.height = height;
    spec.lineMarkers = true;
    spec.footers = footers;
    capture::CaptureFrame frame = capture::WriteFrame(spec);
    for (const size_t y : damaged) frame.bytes[frame.lines[y].offset + 8 + 5] ^= 0x5A;
    return {frame.bytes, frame.lines};
}

std::set<size_t> FirstLines(size_t count) {
    std::set<size_t> lines;
    for (size_t y = 0; y < count; ++y) lines.insert(y);
    return lines;
}

TEST(ChecksumsBehindWalk, EachLineHoldsAsItsOwnChecksumWhoeverChecksItAndWhenever) {
    struct Case {
        const char* name;
        uint32_t height;
        std::set<size_t> damaged;
        capture::Footers footers = capture::Footers::kChecksum;
    } cases[] = {
        {"one line", 1, {}},
        {"fewer lines than a run", 5, {}},
        {"lines of several runs, not a whole number of them", 101, {}},
        {"more lines than a segment holds", 2500, {}},
        {"the first line damaged", 40, {0}},
        {"the last line damaged", 41, {40}},
        {"lines at the edges of runs damaged", 64, {7, 8, 15, 16, 63}},
        {"lines past a segment's edge damaged", 1300, {1023, 1024, 1299}},
        {"every line damaged", 30, FirstLines(30)},
        {"footers of zeros", 50, {}, capture::Footers::kZeros},
    };
    for (const Case& c : cases) {
        const Frame frame = LinesFrame(c.height, c.footers, c.damaged);
        ASSERT_EQ(frame.lines.size(), c.height);
        std::vector<uint8_t> expected;
        for (size_t y = 0; y < c.height; ++y)
            expected.push_back(c.footers == capture::Footers::kChecksum && !c.damaged.count(y) ? 1 : 0);
        // The walk hands the lines over at its own pace: at once, or letting the checkers
        // run ahead of it between lines.
        for (const bool walkYields : {false, true}) {
            for (const int checkers : {1, 2, 7}) {
                SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(checkers) + " checkers" +
                             (walkYields ? ", the walk yielding" : ""));
                ChecksumsBehindWalk pass(frame.bytes.data(), frame.bytes.size());
                Checkers running(pass, checkers);
                for (const capture::PacketPlacement& line : frame.lines) {
                    pass.Publish(PacketItemAt(frame.bytes.data(), line.offset));
                    if (walkYields) std::this_thread::yield();
                }
                pass.Done();
                ASSERT_TRUE(running.AllReturn());
                EXPECT_EQ(pass.Holds(), expected);
            }
        }
    }
}

// Checkers that run only once the walk is done, one after another, or none at all.
TEST(ChecksumsBehindWalk, CheckersAfterTheWalkTakeEveryLineAndNoneLeavesNothingChecked) {
    const Frame frame = LinesFrame(77, capture::Footers::kChecksum, {3, 70});
    std::vector<uint8_t> every(77, 1);
    every[3] = every[70] = 0;
    for (const int checkers : {0, 1, 3}) {
        SCOPED_TRACE(std::to_string(checkers) + " checkers");
        ChecksumsBehindWalk pass(frame.bytes.data(), frame.bytes.size());
        for (const capture::PacketPlacement& line : frame.lines) pass.Publish(PacketItemAt(frame.bytes.data(), line.offset));
        pass.Done();
        for (int i = 0; i < checkers; ++i) pass.Check();
        EXPECT_EQ(pass.Holds(), checkers == 0 ? std::vector<uint8_t>(77, 0) : every);
    }
}

// A walk that finds no line, or stops handing lines over part of the way, lets every checker
// return: at its end, or as soon as the results are abandoned, without waiting for its end.
TEST(ChecksumsBehindWalk, EveryCheckerReturnsWhereTheWalkEndsEarlyOrIsAbandoned) {
    const Frame frame = LinesFrame(200, capture::Footers::kChecksum, {});
    struct Case {
        const char* name;
        size_t linesHandedOver;
        bool abandon;
    } cases[] = {
        {"no line found", 0, false},
        {"a walk that ends part of the way", 61, false},
        {"abandoned before any line", 0, true},
        {"abandoned part of the way", 61, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChecksumsBehindWalk pass(frame.bytes.data(), frame.bytes.size());
        Checkers running(pass, 4);
        for (size_t y = 0; y < c.linesHandedOver; ++y)
            pass.Publish(PacketItemAt(frame.bytes.data(), frame.lines[y].offset));
        if (c.abandon) {
            pass.Abandon();
            EXPECT_TRUE(running.AllReturn());
            pass.Done();
            continue;
        }
        pass.Done();
        ASSERT_TRUE(running.AllReturn());
        EXPECT_EQ(pass.Holds(), std::vector<uint8_t>(c.linesHandedOver, 1));
    }
}

}  // namespace
