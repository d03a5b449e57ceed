// Threads the scheduler runs late. A component's main thread is counted from the moment its
// start makes it: an end that comes before the thread has run waits for it, however late it
// runs and however short the time-out, and never deletes the component under it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host_engine_module.hpp"
#include "host_graph.hpp"
#include "host_kernel.hpp"
#include "support/await_condition.hpp"
#include "support/end_on_a_thread.hpp"
#include "support/hooked_component.hpp"
#include "support/shutdown_timeout.hpp"

namespace {

using hooked::Hooked;

constexpr std::chrono::seconds WaitDeadline{20};
// How long a test holds the threads while an end waits for them: three time-outs.
constexpr std::chrono::milliseconds HeldWindow{3 * EndTimeout / 1000};

// Holds every component main thread at its very start, before any kernel counts it, until
// released: a scheduler that runs the threads late. Released on every way out.
// A thread may be held further, past the release, until `heldLonger` says it may go.
class LateScheduler {
  public:
    explicit LateScheduler(std::function<bool(const void* component)> heldLonger = nullptr) {
        HostKernel::SetThreadStartHook([this, heldLonger](const void* component) {
            ++m_held;
            AwaitCondition([&] { return m_released.load() && !(heldLonger && heldLonger(component)); },
                           WaitDeadline);
        });
    }
    ~LateScheduler() {
        Release();
        HostKernel::SetThreadStartHook(nullptr);
    }
    void Release() { m_released = true; }
    int Held() const { return m_held.load(); }

  private:
    std::atomic<int> m_held{0};
    std::atomic<bool> m_released{false};
};

struct LateEnd {
    const char* name;
    // The kernel's end rather than a graph's.
    bool kernelEnds;
};
void PrintTo(const LateEnd& end, std::ostream* out) {
    *out << end.name;
}

// Threaded components "a" and "b" in a graph (or made by the kernel), whose end runs on a
// thread of its own.
class LateMainThreads : public ::testing::TestWithParam<LateEnd> {
  protected:
    void SetUp() override {
        Hooked::destroyed = 0;
        SetShutdownTimeout(*kernel, EndTimeout);
        ASSERT_TRUE(graph->AddModel(Hooked::Model(true)));
        for (const char* name : {"a", "b"}) {
            if (GetParam().kernelEnds) {
                ASSERT_TRUE(kernel->CreateComponent(Hooked::ThreadedModel, name, false));
            } else {
                ASSERT_TRUE(graph->Create(Hooked::ThreadedModel, name));
            }
        }
        a = static_cast<Hooked*>(kernel->FindComponent("a"));
        b = static_cast<Hooked*>(kernel->FindComponent("b"));
    }
    void TearDown() override {
        if (ender.joinable()) ender.join();
    }

    // Starts both, held by `scheduler`, and ends the graph (or the kernel) at once.
    void StartAndEnd(const LateScheduler& scheduler) {
        for (const char* name : {"a", "b"}) ASSERT_TRUE(kernel->StartComponent(name)) << name;
        ASSERT_TRUE(AwaitCondition([&] { return scheduler.Held() == 2; }, WaitDeadline))
            << "a thread never started";
        ender = std::thread([this] {
            graph.reset();
            if (GetParam().kernelEnds) kernel.reset();
            ended = true;
        });
    }
    bool Ended(std::chrono::milliseconds within) {
        return AwaitCondition([&] { return ended.load(); }, within);
    }
    // Once the end is over: each component destroyed once by it, none left behind.
    void ExpectEachDestroyedOnce() {
        ASSERT_TRUE(Ended(WaitDeadline)) << "the end never ended";
        ender.join();
        EXPECT_EQ(Hooked::destroyed.load(), 2) << "a component was not destroyed by the end";
        if (kernel) {
            EXPECT_TRUE(kernel->Components().LeftBehind().empty()) << "a component was left behind";
            EXPECT_EQ(kernel->FindComponent("a"), nullptr);
            EXPECT_EQ(kernel->FindComponent("b"), nullptr);
        }
    }

    std::unique_ptr<HostKernel> kernel = std::make_unique<HostKernel>();
    std::unique_ptr<HostGraph> graph = std::make_unique<HostGraph>(*kernel);
    Hooked* a = nullptr;
    Hooked* b = nullptr;
    std::atomic<bool> ended{false};
    std::thread ender;
};

// Both are started and their graph (or the kernel) ended at once, while their main threads
// have not run yet. The end waits for them for as long as they are held, time-outs on end;
// once the scheduler runs them, each component is born, dies and is destroyed once, by that
// end, and none is left behind: the time-out counts from then.
TEST_P(LateMainThreads, AnEndWaitsForThemAndDestroysEachComponentOnce) {
    LateScheduler scheduler;
    HostKernel* const k = kernel.get();
    StartAndEnd(scheduler);
    // Without the threads the end cannot be over, however many time-outs pass: one that did
    // not count them would be over after one, and delete the components under them.
    const bool endedWhileHeld = Ended(HeldWindow);
    EXPECT_FALSE(endedWhileHeld) << "the end did not wait for threads the scheduler had not run";
    if (!endedWhileHeld) {
        EXPECT_TRUE(k->ChangeAwaits(*a) || k->ChangeAwaits(*b))
            << "the end waits, but not for the components";
    }
    scheduler.Release();
    ExpectEachDestroyedOnce();
}

// An end's deadline is shared by its components, and a wait for one component's late thread
// may spend it. Each component's code still gets the time-out from the moment its own thread
// ran: here "a", whose thread the scheduler runs only once the death of "b" is over, takes
// a fifth of the time-out in its Birth (which runs though it was told to die before it ran),
// and dies in time.
TEST_P(LateMainThreads, EachComponentGetsTheTimeOutFromWhenItsThreadRan) {
    std::atomic<bool> bDied{false};
    LateScheduler scheduler([&](const void* component) { return component == a && !bDied.load(); });
    a->at = hooked::At::Birth;
    a->hook = [](Hooked&) {
        TARN::Sleep(EndTimeout / 5);
        return true;
    };
    b->at = hooked::At::Death;
    b->hook = [&](Hooked&) { return bDied = true; };
    StartAndEnd(scheduler);
    // The end's deadline passes while it waits for the held threads.
    EXPECT_FALSE(Ended(HeldWindow)) << "the end did not wait for threads the scheduler had not run";
    scheduler.Release();
    ExpectEachDestroyedOnce();
}

INSTANTIATE_TEST_SUITE_P(Ends, LateMainThreads,
                         ::testing::Values(LateEnd{"GraphsEnd", false}, LateEnd{"KernelsEnd", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
