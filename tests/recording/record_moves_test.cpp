// A recorder's input moved between two writers every 20 ms while both publish, one element
// a millisecond each: every element a writer publishes while the input is connected to it
// reaches the record, once, in order, whether the method records on a thread of its own or
// in its writer's StopWriting. A record thread reads as a NeverSkippingReader, which its
// writer waits for: one the machine leaves out for a while is waited for, not lapped, so an
// element missing from the record was lost to a move. The sequential record reads as a
// FifoReader: it runs on its writer's thread, which cannot lap it (and a never-skipping
// reader attached to a full ring would have its writer wait for itself).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "dataflow/input_implementation.hpp"
#include "dataflow/output_implementation.hpp"
#include "recording_fixture.hpp"
#include "support/await_condition.hpp"
#include "tarn/dataflow/reader_type.hpp"
#include "tarn/engine/engine_graph.hpp"

namespace {

// How long the test waits for what the writers and the recorder bring about: only a lost
// element, or a writer or recorder that stopped, waits it out.
constexpr auto Deadline = std::chrono::seconds(10);
constexpr int Moves = 100;
// Elements the connected writer publishes while connected before each move: more than its
// ring holds.
constexpr int ElementsPerMove = 12;
// A writer publishes an element a millisecond, or as soon as the recorder has taken the
// oldest of a full ring of 8.
constexpr auto WritePeriod = std::chrono::milliseconds(1);
constexpr int Fifo = 8;
// How long a writer waits for the recorder to take an element before it gives up: only a
// recorder that stopped reading makes it wait this out.
constexpr long WriterTimeout = 10'000'000;  // microseconds

long Issue(int value) {
    return 1'000'000 + 10'000L * value;
}

// One of the two writers: it publishes on its output until stopped, and stops publishing
// while the mover asks it to, so that a move never meets one of its elements half way. An
// element it publishes while the recorder's input is connected to it (set by the mover once
// the attach returned, cleared before the detach begins) must be recorded.
struct Writer {
    TARNOutputImplementation* output = nullptr;
    int firstValue = 0;
    std::atomic<bool> connected{false};
    std::atomic<bool> pauseAsked{false};
    std::atomic<bool> paused{false};
    // The last element published while connected (0 before the first), and how many were.
    std::atomic<int> lastCounted{0};
    std::atomic<int> countedSoFar{0};
    // Elements published so far, and how many when the recorder's input last left it.
    std::atomic<int> published{0};
    // Set when the writer gave up waiting for the recorder (the integer it caught).
    std::atomic<int> gaveUp{0};
    int publishedAtDetach = 0;
    // Written by the writer's thread, read once it has ended.
    std::vector<int> publishedWhileConnected;
};

struct MoveCase {
    const char* name;
    bool threaded;
};

void PrintTo(const MoveCase& c, std::ostream* out) {
    *out << c.name;
}

bool Recorded(const TestRecordMethod& method, int value) {
    const std::vector<int> words = method.FirstWords();
    return std::find(words.begin(), words.end(), value) != words.end();
}

class RecordMoves : public RecordingTest, public ::testing::WithParamInterface<MoveCase> {
  protected:
    static void WriteUntilStopped(Writer& writer, const TestRecordMethod& method,
                                  const std::atomic<bool>& stop);
};

void RecordMoves::WriteUntilStopped(Writer& writer, const TestRecordMethod&, const std::atomic<bool>& stop) {
    int value = writer.firstValue;
    while (!stop.load()) {
        if (writer.pauseAsked.load()) {
            writer.paused = true;
            AwaitCondition([&] { return !writer.pauseAsked.load() || stop.load(); }, Deadline);
            writer.paused = false;
            continue;
        }
        const bool counted = writer.connected.load();
        try {
            Publish(*writer.output, value, Issue(value), Issue(value));
        } catch (int code) {
            writer.gaveUp = code;
            return;
        }
        if (counted) {
            writer.publishedWhileConnected.push_back(value);
            writer.lastCounted = value;
            ++writer.countedSoFar;
        }
        ++value;
        ++writer.published;
        std::this_thread::sleep_for(WritePeriod);
    }
}

TEST_P(RecordMoves, NoElementPublishedWhileConnectedIsLost) {
    Writer writers[2];
    writers[0].output = &MakeSource("cam", SourceKind::Vector, Fifo);
    writers[1].output = &MakeSource("lab", SourceKind::Vector, Fifo);
    writers[0].firstValue = 1;
    writers[1].firstValue = 1'000'000;
    auto definition = TestMethodDefinition();
    definition.threadedRecord = GetParam().threaded;
    auto& method = Make<TestRecordMethod>(definition, MakeRecorder(), *writers[0].output);
    auto& input = static_cast<TARNInputImplementation&>(method.Input(0));
    const int readerType = GetParam().threaded ? NeverSkippingReader : FifoReader;
    method.Set(method.Property("input.readerType"), static_cast<long>(readerType));
    ASSERT_EQ(input.readerType, readerType);
    for (Writer& writer : writers) writer.output->ring->SetWriterTimeout(WriterTimeout);
    method.BirthRecordX();
    writers[0].connected = true;

    std::atomic<bool> stop{false};
    std::thread first([&] { WriteUntilStopped(writers[0], method, stop); });
    std::thread second([&] { WriteUntilStopped(writers[1], method, stop); });
    int current = 0;
    int refused = 0;
    int countedAtAttach = 0;
    int move = 0;
    for (; move < Moves; ++move) {
        Writer& from = writers[current];
        Writer& to = writers[1 - current];
        if (!AwaitCondition([&] { return from.countedSoFar.load() >= countedAtAttach + ElementsPerMove; },
                            Deadline))
            break;
        from.pauseAsked = true;
        if (!AwaitCondition([&] { return from.paused.load(); }, Deadline)) break;
        // In order: once the last one is recorded, those before it were recorded or are lost.
        const int last = from.lastCounted.load();
        if (last != 0 && !AwaitCondition([&] { return Recorded(method, last); }, Deadline)) break;
        // A whole ring published since the recorder left it: what it holds was not
        // published while connected (a reader attached anew takes what is there first).
        if (!AwaitCondition([&] { return to.published.load() >= to.publishedAtDetach + Fifo; }, Deadline))
            break;
        from.connected = false;
        from.publishedAtDetach = from.published.load();
        if (!TARN::Detach(*from.output, input)) ++refused;
        if (!TARN::Attach(*to.output, input)) ++refused;
        countedAtAttach = to.countedSoFar.load();
        to.connected = true;
        from.pauseAsked = false;
        current = 1 - current;
    }
    stop = true;
    first.join();
    second.join();
    method.DeathRecordX();

    EXPECT_EQ(move, Moves) << "the moves stopped: a writer or the recorder stopped, or an element was lost";
    EXPECT_EQ(refused, 0) << "a detach or attach of the recorder's input was refused";
    const std::vector<int> words = method.FirstWords();
    for (const Writer& writer : writers) {
        EXPECT_EQ(writer.gaveUp.load(), 0)
            << writer.output->Name().c_str() << " gave up waiting for the recorder to take an element";
        EXPECT_GT(writer.publishedWhileConnected.size(), 0u);
        std::vector<int> lost;
        for (int value : writer.publishedWhileConnected) {
            const auto times = std::count(words.begin(), words.end(), value);
            if (times == 0) lost.push_back(value);
            EXPECT_LE(times, 1) << "element " << value << " recorded twice";
        }
        EXPECT_TRUE(lost.empty()) << lost.size() << " of the " << writer.publishedWhileConnected.size()
                                  << " elements " << writer.output->Name().c_str()
                                  << " published while connected never reached the record, the first "
                                  << (lost.empty() ? 0 : lost.front());
        std::vector<int> own;
        std::copy_if(words.begin(), words.end(), std::back_inserter(own), [&](int value) {
            return value >= writer.firstValue && value < writer.firstValue + 999'999;
        });
        EXPECT_TRUE(std::is_sorted(own.begin(), own.end()))
            << writer.output->Name().c_str() << " recorded out of order";
    }
}

// Moves without a pause while the writer publishes all along: the sequential record path
// takes its element on the writer's thread while the mover detaches the input on its own.
// The path reads the ring it takes from with the reading flag raised, under the input lock:
// read after it, it raced a detach that had found no reading call in progress (the thread
// sanitizer told it). Every move is taken, and the rings are left idle.
TEST_F(RecordMoves, ASequentialRecordBesideMovesWithoutAPause) {
    constexpr int Rounds = 300;
    TARNOutputImplementation* outputs[2] = {&MakeSource("cam", SourceKind::Vector, Fifo),
                                            &MakeSource("lab", SourceKind::Vector, Fifo)};
    auto definition = TestMethodDefinition();
    definition.threadedRecord = false;
    auto& method = Make<TestRecordMethod>(definition, MakeRecorder(), *outputs[0]);
    auto& input = static_cast<TARNInputImplementation&>(method.Input(0));
    method.BirthRecordX();

    std::atomic<bool> stop{false};
    std::atomic<int> published{0};
    std::thread writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = std::thread([&, w] {
            for (int value = w * 1'000'000 + 1; !stop.load(); ++value) {
                Publish(*outputs[w], value, Issue(value), Issue(value));
                ++published;
            }
        });
    }
    // The moves race the writers' publications: both writers are at work before they begin,
    // and they go on until the writers have published a few elements a move, however slowly
    // a loaded machine runs them (within a deadline).
    ASSERT_TRUE(AwaitCondition([&] { return published.load() >= 2; }, std::chrono::seconds(30)))
        << "the writers published nothing";
    const int publishedBefore = published.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int refused = 0;
    int round = 0;
    for (; round < Rounds || (published.load() - publishedBefore < 4 * Rounds &&
                              std::chrono::steady_clock::now() < deadline);
         ++round) {
        if (!TARN::Detach(*outputs[round % 2], input)) ++refused;
        if (!TARN::Attach(*outputs[(round + 1) % 2], input)) ++refused;
    }
    stop = true;
    for (std::thread& writer : writers) writer.join();
    method.DeathRecordX();

    EXPECT_EQ(refused, 0);
    EXPECT_FALSE(method.FirstWords().empty()) << "nothing was recorded";
    TARN::Detach(*outputs[round % 2], input);
    for (TARNOutputImplementation* output : outputs) {
        EXPECT_TRUE(output->ring->IsIdle()) << output->Name().c_str() << ": an element is still held";
        EXPECT_FALSE(output->ring->HasLeavingReaders()) << output->Name().c_str();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordMoves,
                         ::testing::Values(MoveCase{"Threaded", true}, MoveCase{"Sequential", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
