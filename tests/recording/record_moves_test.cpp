// A recorder's input moved between two writers every 20 ms while both publish: every element
// a writer publishes while the input is connected to it reaches the record, once, in order,
// whether the method records on a thread of its own or in its writer's StopWriting.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dataflow/input_implementation.hpp"
#include "dataflow/output_implementation.hpp"
#include "recording_fixture.hpp"
#include "support/await_condition.hpp"
#include "tarn/engine/engine_graph.hpp"

namespace {

constexpr auto Deadline = std::chrono::seconds(10);
// How long a writer waits for the record of an element published while connected: the
// record thread takes it at once, so only a lost element waits this out.
constexpr auto RecordDeadline = std::chrono::seconds(2);
constexpr int Moves = 100;
constexpr auto MovePeriod = std::chrono::milliseconds(20);

long Issue(int value) {
    return 1'000'000 + 10'000L * value;
}

// One of the two writers: it publishes on its output until stopped, and stops publishing
// while the mover asks it to, so that a move never meets one of its elements half way. An
// element it publishes while the recorder's input is connected to it (set by the mover once
// the attach returned, cleared before the detach begins) must be recorded: the writer waits
// for its record before it publishes the next, so that the ring never overflows.
struct Writer {
    TARNOutputImplementation* output = nullptr;
    int firstValue = 0;
    std::atomic<bool> connected{false};
    std::atomic<bool> pauseAsked{false};
    std::atomic<bool> paused{false};
    // Written by the writer's thread, read once it has ended.
    std::vector<int> publishedWhileConnected;
    std::vector<int> neverRecorded;
};

struct MoveCase {
    const char* name;
    bool threaded;
};

bool Recorded(const TestRecordMethod& method, int value) {
    const std::vector<int> words = method.FirstWords();
    return std::find(words.begin(), words.end(), value) != words.end();
}

class RecordMoves : public RecordingTest, public ::testing::WithParamInterface<MoveCase> {
  protected:
    static void WriteUntilStopped(Writer& writer, const TestRecordMethod& method, const std::atomic<bool>& stop);
};

void RecordMoves::WriteUntilStopped(Writer& writer, const TestRecordMethod& method, const std::atomic<bool>& stop) {
    int value = writer.firstValue;
    while (!stop.load()) {
        if (writer.pauseAsked.load()) {
            writer.paused = true;
            AwaitCondition([&] { return !writer.pauseAsked.load() || stop.load(); }, Deadline);
            writer.paused = false;
            continue;
        }
        const bool counted = writer.connected.load();
        Publish(*writer.output, value, Issue(value), Issue(value));
        if (counted) {
            writer.publishedWhileConnected.push_back(value);
            if (!AwaitCondition([&] { return Recorded(method, value); }, RecordDeadline))
                writer.neverRecorded.push_back(value);
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ++value;
    }
}

TEST_P(RecordMoves, NoElementPublishedWhileConnectedIsLost) {
    Writer writers[2];
    writers[0].output = &MakeSource("cam", SourceKind::Vector, 8);
    writers[1].output = &MakeSource("lab", SourceKind::Vector, 8);
    writers[0].firstValue = 1;
    writers[1].firstValue = 1'000'000;
    auto definition = TestMethodDefinition();
    definition.threadedRecord = GetParam().threaded;
    auto& method = Make<TestRecordMethod>(definition, MakeRecorder(), *writers[0].output);
    auto& input = static_cast<TARNInputImplementation&>(method.Input(0));
    method.BirthRecordX();
    writers[0].connected = true;

    std::atomic<bool> stop{false};
    std::thread first([&] { WriteUntilStopped(writers[0], method, stop); });
    std::thread second([&] { WriteUntilStopped(writers[1], method, stop); });
    int current = 0;
    int refused = 0;
    for (int move = 0; move < Moves; ++move) {
        std::this_thread::sleep_for(MovePeriod);
        Writer& from = writers[current];
        Writer& to = writers[1 - current];
        from.pauseAsked = true;
        if (!AwaitCondition([&] { return from.paused.load(); }, Deadline)) break;
        from.connected = false;
        if (!TARN::Detach(*from.output, input)) ++refused;
        if (!TARN::Attach(*to.output, input)) ++refused;
        to.connected = true;
        from.pauseAsked = false;
        current = 1 - current;
    }
    stop = true;
    first.join();
    second.join();
    method.DeathRecordX();

    EXPECT_EQ(refused, 0) << "a detach or attach of the recorder's input was refused";
    const std::vector<int> words = method.FirstWords();
    for (const Writer& writer : writers) {
        EXPECT_GT(writer.publishedWhileConnected.size(), 0u);
        EXPECT_TRUE(writer.neverRecorded.empty())
            << writer.neverRecorded.size() << " of the " << writer.publishedWhileConnected.size()
            << " elements " << writer.output->Name().c_str()
            << " published while connected never reached the record, the first "
            << (writer.neverRecorded.empty() ? 0 : writer.neverRecorded.front());
        for (int value : writer.publishedWhileConnected)
            EXPECT_EQ(std::count(words.begin(), words.end(), value), 1) << "element " << value;
    }
    for (const Writer& writer : writers) {
        std::vector<int> own;
        std::copy_if(words.begin(), words.end(), std::back_inserter(own), [&](int value) {
            return value >= writer.firstValue && value < writer.firstValue + 999'999;
        });
        EXPECT_TRUE(std::is_sorted(own.begin(), own.end())) << writer.output->Name().c_str() << " recorded out of order";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordMoves,
                         ::testing::Values(MoveCase{"Threaded", true}, MoveCase{"Sequential", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
