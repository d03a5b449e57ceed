// The recorded input detached while the record method still holds elements: giving one
// back acknowledges the rebuild in progress, neither the give-back nor the detach waits for
// the other for ever, and what the writer still holds stays out of the ring writer's reach
// until it goes back, to where it came from, whatever connection the input has by then.
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>
#include <thread>

#include "dataflow/input_implementation.hpp"
#include "dataflow/io_monitor_implementation.hpp"
#include "dataflow/output_implementation.hpp"
#include "recording_fixture.hpp"
#include "support/await_condition.hpp"
#include "tarn/engine/engine_graph.hpp"

namespace {

using RecordDetach = RecordingTest;

constexpr auto Deadline = std::chrono::seconds(10);

long Issue(int i) {
    return 1'000'000 + 10'000L * i;
}

// The threads of a test that take part in a rebuild of `input`, each ending before the test
// does, whatever ends it. One still running at the end is stuck in the handshake: the rebuild
// is then acknowledged and ended by hand, as its reader and the engine would, and the reading
// call the test stands for is left, so that a thread waiting for any of these goes on. Should
// even that not end them, the process ends here with its failure told: a thread stuck for good
// must not hang the suite.
class HandshakeThreads {
  public:
    explicit HandshakeThreads(TARNInputImplementation& input) : m_input(input) {}
    ~HandshakeThreads() {
        if (!AllReturned()) rescue();
        for (std::thread& thread : m_threads) thread.join();
    }

    HandshakeThreads(const HandshakeThreads&) = delete;
    HandshakeThreads& operator=(const HandshakeThreads&) = delete;

    void Start(std::function<void()> body) {
        std::atomic<bool>& over = m_over.emplace_back(false);
        m_threads.emplace_back([body = std::move(body), &over] {
            body();
            over = true;
        });
    }
    bool AllReturned() const {
        return std::all_of(m_over.begin(), m_over.end(),
                           [](const std::atomic<bool>& over) { return over.load(); });
    }
    // Whether every thread started returned by the deadline.
    bool ReturnBy(std::chrono::milliseconds deadline) const {
        return AwaitCondition([&] { return AllReturned(); }, deadline);
    }

  private:
    void rescue() {
        const bool rescued = AwaitCondition(
            [&] {
                m_input.reading = false;
                m_input.rebuildsAcknowledged.store(m_input.rebuildsBegun.load());
                m_input.rebuildAcknowledgedEvent.Set();
                m_input.rebuildsEnded.store(m_input.rebuildsBegun.load());
                return AllReturned();
            },
            Deadline);
        if (!rescued) {
            std::fprintf(
                stderr,
                "A thread in the rebuild of %s never returned, not even with the rebuild acknowledged "
                "and ended by hand: ending the test.\n",
                m_input.Name().c_str());
            std::fflush(nullptr);
            std::_Exit(EXIT_FAILURE);
        }
    }

    TARNInputImplementation& m_input;
    std::deque<std::atomic<bool>> m_over;
    std::deque<std::thread> m_threads;
};

// The writer completes a deferred write while the engine detaches the recorded input and
// waits for the reader's acknowledgement. The element goes back and the give-back returns:
// the reading call in progress acknowledges the rebuild itself, as it leaves (a give-back
// that acknowledged for it and waited for the rebuild's end holding the input lock, which
// the engine takes to cut the connection, kept both waiting for ever). Then the engine
// cuts the connection and ends the rebuild.
TEST_F(RecordDetach, AnElementGivenBackWhileItsInputIsDetachedLetsBothReturn) {
    TARNOutputImplementation& output = MakeSource("cam");
    auto definition = TestMethodDefinition();
    ASSERT_GT(definition.heldElementLimit, 0);
    auto& method = Make<TestRecordMethod>(definition, MakeRecorder(), output);
    auto& input = static_cast<TARNInputImplementation&>(method.Input(0));
    method.deferCompletion = true;
    method.BirthRecordX();
    PublishQuietly(output, 1, Issue(1), Issue(1));
    method.Record();
    ASSERT_EQ(method.DeferredCount(), 1u);
    ASSERT_EQ(input.heldCount, 1);

    HandshakeThreads threads(input);
    {
        // The record loop's next reading call has begun, as takeElement begins it, and has not
        // looked for a rebuild yet: the detach waits for an acknowledgement.
        TARNMutexGuard guard(input.mutex);
        input.reading = true;
    }
    std::atomic<bool> detached{false};
    threads.Start([&] { detached = TARN::Detach(output, input); });
    ASSERT_TRUE(AwaitCondition([&] { return input.beingRebuilt.load(); }, Deadline))
        << "the detach never began the rebuild of the recorded input";

    std::atomic<bool> givenBack{false};
    threads.Start([&] {
        method.CompleteDeferred();
        givenBack = true;
    });
    ASSERT_TRUE(AwaitCondition([&] { return givenBack.load(); }, Deadline))
        << "the give-back never returned: it waits for the rebuild to end holding the input lock, which "
           "the detach needs to end it";
    EXPECT_TRUE(input.beingRebuilt.load()) << "the give-back acknowledged the rebuild for the reading call";
    // The reading call leaves holding nothing: it acknowledges and waits the rebuild out.
    input.ExitStartReading();
    ASSERT_TRUE(threads.ReturnBy(Deadline)) << "the detach never returned";

    EXPECT_TRUE(detached.load());
    EXPECT_EQ(input.ConnectedOutput(), nullptr);
    EXPECT_FALSE(input.beingRebuilt.load());
    EXPECT_EQ(input.heldCount, 0);
    EXPECT_EQ(method.DeferredCount(), 0u);
    EXPECT_TRUE(output.ring->IsIdle())
        << "the element given back during the detach is still held on the ring";
    method.DeathRecordX();
}

// What the test does with the recorded input once it is detached, before the writes of the
// elements it lent complete.
enum class AfterDetach {
    StaysDetached,
    AttachedAgain,      // to the same output, one more element recorded
    AttachedElsewhere,  // to another output, one element of it recorded
    DetachedTwice,      // attached again, one more element recorded, detached again
};

struct LentAcrossDetachCase {
    const char* name;
    // A record thread waiting in its next reading call acknowledges the detach; the
    // sequential method is in no reading call when it comes.
    bool threaded;
    int heldLimit;
    AfterDetach after;
};

void PrintTo(const LentAcrossDetachCase& c, std::ostream* out) {
    *out << c.name;
}

class ElementsLentAcrossADetach : public RecordDetach, public ::testing::WithParamInterface<LentAcrossDetachCase> {
  protected:
    // Publishes and, for the record thread, waits until the method wrote the element. A
    // reader connected anew may take what the ring still holds first: the element a detach
    // left lent may be written once more.
    bool PublishRecorded(TestRecordMethod& method, TARNOutputImplementation& output, int value) {
        Publish(output, value, Issue(value), Issue(value));
        return AwaitCondition(
            [&] {
                const std::vector<int> words = method.FirstWords();
                return std::find(words.begin(), words.end(), value) != words.end();
            },
            Deadline);
    }
    // Detaches on a thread of its own, with the handshake ended by hand should it hang.
    bool DetachWithin(TARNOutputImplementation& output, TARNInputImplementation& input) {
        std::atomic<bool> detached{false};
        HandshakeThreads threads(input);
        threads.Start([&] { detached = TARN::Detach(output, input); });
        return threads.ReturnBy(Deadline) && detached.load();
    }
};

// The method writes each element it records, and the writes of the elements the test follows
// (those below 10) complete only later. The recorded input is detached meanwhile (and, as the
// case says, connected again and detached again): what the writer holds stays as it was while
// the output publishes on (a detach that gave it back to the ring let the writer of the ring
// overwrite it), and each completion gives its element back to the ring and reader id it came
// from, once (given back under the input's reader id of the moment, it met a slot that reader
// did not hold: a fatal ring error). In the end every ring is idle, no reader is left holding
// and the count is 0. What the output publishes while the input is detached is written and
// given back at once: a reader connected anew may take it all first, and holding all of it
// beside the element lent it would leave the writer no slot for the next.
TEST_P(ElementsLentAcrossADetach, StayOutOfTheWritersReachAndGoBackWhereTheyCameFrom) {
    constexpr int Fifo = 4;
    constexpr int FirstFiller = 10;
    const LentAcrossDetachCase& c = GetParam();
    TARNOutputImplementation& output = MakeSource("cam", SourceKind::Vector, Fifo);
    TARNOutputImplementation& other = MakeSource("lab", SourceKind::Vector, Fifo);
    auto definition = TestMethodDefinition(0, 0, 0, 0, c.heldLimit);
    definition.threadedRecord = c.threaded;
    auto& method = Make<TestRecordMethod>(definition, MakeRecorder(), output);
    auto& input = static_cast<TARNInputImplementation&>(method.Input(0));
    method.deferCompletion = true;
    method.defers = [](TARNIOElt& element) { return TestRecordMethod::FirstWord(element) < FirstFiller; };
    // The elements handed to the writer whose completion waits, from the record thread.
    std::mutex writtenLock;
    std::vector<TARNIOElt*> written;
    method.beforeWrite = [&](TARNIOElt& element) {
        if (!method.defers(element)) return;
        std::lock_guard lock(writtenLock);
        written.push_back(&element);
    };
    const auto writtenCount = [&] {
        std::lock_guard lock(writtenLock);
        return written.size();
    };
    method.BirthRecordX();

    ASSERT_TRUE(PublishRecorded(method, output, 1)) << "the method never wrote the first element";
    if (c.threaded) {
        ASSERT_TRUE(AwaitCondition([&] { return input.reading.load(); }, Deadline))
            << "the record thread never waited for the next element";
    }
    ASSERT_TRUE(DetachWithin(output, input)) << "the detach never returned or found nothing to detach";
    // Twice round the ring, nobody reading it: a slot given back is taken for one of these.
    for (int value = FirstFiller; value < FirstFiller + 2 * Fifo; ++value)
        PublishQuietly(output, value, Issue(value), Issue(value));
    ASSERT_EQ(writtenCount(), 1u);
    TARNIOElt* const first = [&] {
        std::lock_guard lock(writtenLock);
        return written.front();
    }();
    EXPECT_EQ(TestRecordMethod::FirstWord(*first), 1)
        << "the element the writer still holds was overwritten: the detach gave it back to the ring";

    if (c.after != AfterDetach::StaysDetached) {
        TARNOutputImplementation& next = c.after == AfterDetach::AttachedElsewhere ? other : output;
        ASSERT_TRUE(TARN::Attach(next, input));
        ASSERT_TRUE(PublishRecorded(method, next, 2)) << "the method never wrote the element after the attach";
        if (c.after == AfterDetach::DetachedTwice) {
            if (c.threaded) {
                ASSERT_TRUE(AwaitCondition([&] { return input.reading.load(); }, Deadline));
            }
            ASSERT_TRUE(DetachWithin(output, input)) << "the second detach never returned";
        }
    }

    // The record thread counts an element as deferred just after it hands it to the writer.
    ASSERT_TRUE(AwaitCondition([&] { return method.DeferredCount() == writtenCount(); }, Deadline))
        << method.DeferredCount() << " writes wait for their completion, " << writtenCount() << " were handed out";
    try {
        method.CompleteDeferred();
    } catch (int code) {
        FAIL() << "a completion failed with " << code << ": "
               << (ReportTexts().empty() ? std::string() : ReportTexts().back());
    }
    for (TARNOutputImplementation* ring : {&output, &other}) {
        EXPECT_TRUE(ring->ring->IsIdle()) << ring->Name().c_str() << ": an element is still held";
        EXPECT_FALSE(ring->ring->HasLeavingReaders()) << ring->Name().c_str() << ": a reader let go still holds";
    }
    EXPECT_EQ(input.heldCount, 0);
    method.DeathRecordX();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ElementsLentAcrossADetach,
    ::testing::Values(LentAcrossDetachCase{"SequentialStaysDetached", false, 8, AfterDetach::StaysDetached},
                      LentAcrossDetachCase{"SequentialAttachedAgain", false, 8, AfterDetach::AttachedAgain},
                      LentAcrossDetachCase{"SequentialAttachedElsewhere", false, 8, AfterDetach::AttachedElsewhere},
                      LentAcrossDetachCase{"SequentialDetachedTwice", false, 8, AfterDetach::DetachedTwice},
                      LentAcrossDetachCase{"SequentialNoLimitAttachedAgain", false, 0, AfterDetach::AttachedAgain},
                      LentAcrossDetachCase{"ThreadedStaysDetached", true, 8, AfterDetach::StaysDetached},
                      LentAcrossDetachCase{"ThreadedAttachedAgain", true, 8, AfterDetach::AttachedAgain},
                      LentAcrossDetachCase{"ThreadedAttachedElsewhere", true, 8, AfterDetach::AttachedElsewhere},
                      LentAcrossDetachCase{"ThreadedDetachedTwice", true, 8, AfterDetach::DetachedTwice},
                      LentAcrossDetachCase{"ThreadedNoLimitStaysDetached", true, 0, AfterDetach::StaysDetached}),
    [](const auto& info) { return std::string(info.param.name); });

// The writer completes a deferred write the moment the engine begins to detach the input the
// record thread waits on: the detach and the completion both return, the element goes back
// once, and the ring is idle after.
TEST_F(RecordDetach, ACompletionAsTheDetachBeginsLetsBothReturn) {
    TARNOutputImplementation& output = MakeSource("cam", SourceKind::Vector, 16);
    auto definition = TestMethodDefinition(0, 0, 0, 0, 8);
    definition.threadedRecord = true;
    auto& method = Make<TestRecordMethod>(definition, MakeRecorder(), output);
    auto& input = static_cast<TARNInputImplementation&>(method.Input(0));
    method.deferCompletion = true;
    method.BirthRecordX();
    Publish(output, 1, Issue(1), Issue(1));
    ASSERT_TRUE(AwaitCondition([&] { return method.DeferredCount() == 1 && input.reading.load(); }, Deadline))
        << "the record thread never wrote the element and waited for the next";

    HandshakeThreads threads(input);
    std::atomic<bool> detached{false};
    // By the rebuild's number: the flag may be set and cleared between two looks.
    const std::uint64_t begun = input.rebuildsBegun.load();
    threads.Start([&] {
        AwaitCondition([&] { return input.rebuildsBegun.load() > begun; }, Deadline);
        method.CompleteDeferred();
    });
    threads.Start([&] { detached = TARN::Detach(output, input); });
    ASSERT_TRUE(threads.ReturnBy(Deadline)) << "the detach or the completion never returned";
    EXPECT_TRUE(detached.load());
    EXPECT_EQ(method.DeferredCount(), 0u);
    EXPECT_EQ(input.heldCount, 0);
    EXPECT_TRUE(output.ring->IsIdle()) << "the element given back during the detach is still held";
    EXPECT_FALSE(output.ring->HasLeavingReaders());
    method.DeathRecordX();
}

// A method destroyed while writes of elements it lent are pending, its input detached on the
// way: the input gives those elements back as it goes, and the ring is left idle with no
// reader holding, its buffers free to go.
TEST_F(RecordDetach, AMethodDestroyedWithWritesPendingGivesTheirElementsBack) {
    TARNOutputImplementation& output = MakeSource("cam");
    auto definition = TestMethodDefinition();
    auto& method = Make<TestRecordMethod>(definition, MakeRecorder(), output);
    method.deferCompletion = true;
    method.BirthRecordX();
    Publish(output, 1, Issue(1), Issue(1));
    Publish(output, 2, Issue(2), Issue(2));
    ASSERT_EQ(method.DeferredCount(), 2u);
    method.DeathRecordX();
    ASSERT_EQ(methods.back().get(), &method);
    methods.pop_back();
    EXPECT_TRUE(output.ring->IsIdle()) << "an element the destroyed method lent is still held";
    EXPECT_FALSE(output.ring->HasLeavingReaders()) << "the destroyed method's reader still holds";
}

}  // namespace
