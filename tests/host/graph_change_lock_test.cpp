// The graph-change lock lets threads in beside a holder that waits for them, but of the
// threads in the lock one at most changes the graph at a time: a guest beside another guest,
// a holder's own change begun inside its wait, and a wait that ends, each goes on only once
// every other thread in the lock waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host_graph_change_lock.hpp"
#include "support/await_condition.hpp"

namespace {

// The rounds a guest runs at most, and how long they may take before the guests are told to
// stop: a loaded machine schedules the hand-overs late, and the point is what happens in the
// rounds run, not how many. A guest that does not stop within the deadline is stuck.
constexpr int Rounds = 2000;
constexpr auto RoundsTime = std::chrono::seconds(10);
constexpr auto Deadline = std::chrono::seconds(60);

// Counts the threads that change the graph now (in the lock, not waiting), and the most
// there ever were.
class Changing {
  public:
    void Begin() {
        const int now = ++m_now;
        int most = m_most.load();
        while (now > most && !m_most.compare_exchange_weak(most, now)) {
        }
        // Long enough for another thread to come in, were it let in.
        for (int i = 0; i < 20; ++i) std::this_thread::yield();
    }
    void End() { --m_now; }
    int Most() const { return m_most.load(); }

  private:
    std::atomic<int> m_now{0};
    std::atomic<int> m_most{0};
};

// Every thread runs for whatever the lock's threads await.
const HostGraphChangeLock::Admits AdmitsAll = [](const std::vector<const void*>& awaited) {
    return !awaited.empty();
};

enum class Holder { WaitsThroughout, ChangesInsideItsWait, EndsAndBeginsItsWait };

struct LockCase {
    const char* name;
    Holder holder;
    int guests;
};

void PrintTo(const LockCase& c, std::ostream* out) {
    *out << c.name;
}

class GraphChangeLockGuests : public ::testing::TestWithParam<LockCase> {};

// The holder takes the lock and waits for a component; the guests, which run for it, come in
// and change the graph, round after round. The holder waits throughout, or makes changes of
// its own inside its wait (a Death it runs there changing the graph), or ends its wait and
// begins it again, changing the graph in between. Never are two of them changing at once.
TEST_P(GraphChangeLockGuests, OneChangesAtATime) {
    const LockCase& c = GetParam();
    HostGraphChangeLock lock;
    Changing changing;
    const int component = 0;
    std::atomic<int> guestsDone{0};
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};

    lock.Take(nullptr);
    lock.BeginAwaiting({&component});
    std::vector<std::thread> guests;
    for (int g = 0; g < c.guests; ++g)
        guests.emplace_back([&] {
            for (int round = 0; round < Rounds && !stop.load(); ++round) {
                lock.Take(AdmitsAll);
                changing.Begin();
                changing.End();
                lock.Give();
                ++rounds;
            }
            ++guestsDone;
        });
    const auto holderRound = [&] {
        switch (c.holder) {
            case Holder::WaitsThroughout:
                std::this_thread::yield();
                break;
            case Holder::ChangesInsideItsWait:
                lock.Take(AdmitsAll);
                changing.Begin();
                changing.End();
                lock.Give();
                break;
            case Holder::EndsAndBeginsItsWait:
                lock.EndAwaiting();
                changing.Begin();
                changing.End();
                lock.BeginAwaiting({&component});
                break;
        }
    };
    const auto guestsEnded = [&] {
        holderRound();
        return guestsDone.load() == c.guests;
    };
    bool done = AwaitCondition(guestsEnded, RoundsTime);
    if (!done) {
        stop = true;
        done = AwaitCondition(guestsEnded, Deadline);
    }
    lock.EndAwaiting();
    lock.Give();
    for (std::thread& guest : guests) guest.join();
    ASSERT_TRUE(done) << "the guests never ended their rounds (" << rounds.load() << " run)";
    EXPECT_GE(rounds.load(), c.guests) << "the guests ran no round";
    EXPECT_EQ(changing.Most(), 1) << "threads changed the graph side by side";
    EXPECT_FALSE(lock.HeldByCaller());
}

INSTANTIATE_TEST_SUITE_P(
    Holders, GraphChangeLockGuests,
    ::testing::Values(LockCase{"TwoGuestsBesideAWaitingHolder", Holder::WaitsThroughout, 2},
                      LockCase{"AGuestBesideAHolderChangingInsideItsWait", Holder::ChangesInsideItsWait, 1},
                      LockCase{"TwoGuestsBesideAHolderChangingInsideItsWait", Holder::ChangesInsideItsWait, 2},
                      LockCase{"AGuestBesideAHolderEndingItsWait", Holder::EndsAndBeginsItsWait, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A change that waits for a component names it; a destruction of that component, asked
// beside it, learns so.
TEST(GraphChangeLock, TellsWhatItsThreadsAwait) {
    HostGraphChangeLock lock;
    const int awaited = 0;
    const int other = 0;
    lock.Take(nullptr);
    EXPECT_FALSE(lock.Awaited(&awaited));
    lock.BeginAwaiting({&awaited});
    EXPECT_TRUE(lock.Awaited(&awaited));
    EXPECT_FALSE(lock.Awaited(&other));
    lock.EndAwaiting();
    EXPECT_FALSE(lock.Awaited(&awaited));
    lock.Give();
}

}  // namespace
