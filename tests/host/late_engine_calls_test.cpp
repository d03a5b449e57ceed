// Engine calls from a thread whose kernel has ended. A Core blocked beyond the shutdown
// time-out (as in a slow device read) is left behind by its kernel's end; let go afterwards,
// it calls the engine through the host's own copy of the SDK, with no kernel bound or with a
// later one, or through a package's copy, which keeps the kernel it was given for good: each
// call is refused as a call with no kernel, and nothing of either kernel is reached. And a
// thread left behind that keeps calling while its kernel ends reads nothing the end frees.
// The tests make and end their kernels themselves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host_engine_module.hpp"
#include "host_graph.hpp"
#include "host_kernel.hpp"
#include "host_package.hpp"
#include "host_recorder.hpp"
#include "support/await_condition.hpp"
#include "support/late_caller.hpp"
#include "support/threaded_model.hpp"
#include "support/shutdown_timeout.hpp"
#include "tarn/dataflow/component.hpp"
#include "tarn/dataflow/engine_properties.hpp"
#include "tarn/engine/engine_graph.hpp"
#include "tarn/engine/event.hpp"
#include "tarn/engine/reports.hpp"
#include "tarn/engine/wait_for_timestamp.hpp"
#include "tarn/runtime/thread.hpp"

namespace {

using late_calls::LateCaller;

constexpr long Deadline = 20'000'000;  // microseconds a test waits before it gives up
constexpr std::chrono::milliseconds WaitDeadline{Deadline / 1000};
// "Engine.shutdownTimeout" at the kernel's end, which leaves a stuck Core behind after it.
constexpr long Timeout = 50'000;

// Ends `ended` (a kernel or a graph) on a thread of its own, which takes it, and answers
// whether the end was over within the test's deadline; if not, `release` lets the Core go. An
// end that never returns is left to that thread: the test fails with a message rather than
// hanging on it.
template <class Ended>
bool EndsInTime(std::unique_ptr<Ended>& ended, const std::function<void()>& release) {
    auto over = std::make_shared<std::atomic<bool>>(false);
    std::thread([owned = std::move(ended), over]() mutable {
        owned.reset();
        *over = true;
    }).detach();
    if (AwaitCondition([&] { return over->load(); }, WaitDeadline)) return true;
    release();
    return false;
}

std::vector<std::string> Lines(const std::vector<HostReport>& reports) {
    std::vector<std::string> lines;
    for (const HostReport& report : reports) lines.push_back(HostKernel::Format(report));
    return lines;
}

// What the calls name: a later kernel's component, which waits for its death.
class Victim : public TARNComponent {
  public:
    Victim(const char* name, TARNComponentDefinition& definition) : TARNComponent(name, definition) {}
    void Core() override {
        waiting = true;
        Wait4Event(never, -1);
    }
    static TARNComponentDefinition& Model() {
        static TARNComponentDefinition model = ThreadedModel<Victim>(late_calls::VictimModel);
        return model;
    }
    std::atomic<bool> waiting{false};

  private:
    TARNEvent never;
};

// Where the late Core's calls go once its kernel has ended: nowhere, or to a later kernel
// bound then, which runs a component of the name the calls ask for.
struct Afterwards {
    const char* name;
    bool laterKernel;
};

void PrintTo(const Afterwards& afterwards, std::ostream* out) {
    *out << afterwards.name;
}

// A kernel of the test's own, whose end leaves the late caller behind for good. On every way
// out the Core is let go, the kernels ended, and the Core's thread has ended before the test
// does: a thread still running when the process ends would read what its end frees.
class LateCallsTest : public ::testing::TestWithParam<Afterwards> {
  protected:
    void SetUp() override {
        LateCaller::Reset();
        gate = kernel->ThreadGate();
    }
    void TearDown() override {
        LateCaller::released = true;
        later.reset();
        kernel.reset();
        EXPECT_TRUE(AwaitCondition([&] { return gate.expired(); }, WaitDeadline))
            << "the late Core's thread never ended";
    }

    std::unique_ptr<HostKernel> kernel = std::make_unique<HostKernel>();
    std::weak_ptr<const HostThreadGate> gate;
    std::unique_ptr<HostKernel> later;
};

// The kernel's end tells the late caller to die and waits the time-out for its Core, stuck,
// then leaves it behind for good. Let go, the Core makes every call of LateCaller::Calls.
TEST_P(LateCallsTest, EachCallOfACoreLeftBehindByItsKernelsEndIsRefusedAsACallWithNoKernel) {
    ASSERT_TRUE(kernel->AddModel(LateCaller::Model()));
    ASSERT_TRUE(kernel->CreateComponent(LateCaller::ModelName, "late", false));
    ASSERT_TRUE(kernel->StartComponent("late"));
    ASSERT_TRUE(AwaitCondition([] { return LateCaller::stuck.load(); }, WaitDeadline))
        << "the Core never ran";
    SetShutdownTimeout(*kernel, Timeout);
    ASSERT_TRUE(EndsInTime(kernel, [] { LateCaller::released = true; }))
        << "the kernel's end waited for the Core";
    ASSERT_FALSE(gate.expired()) << "the Core's thread, left behind, holds the gate";

    std::unique_ptr<HostRecorder> recorder;
    Victim* victim = nullptr;
    if (GetParam().laterKernel) {
        later = std::make_unique<HostKernel>();
        ASSERT_TRUE(later->AddModel(Victim::Model()));
        ASSERT_TRUE(later->CreateComponent(late_calls::VictimModel, late_calls::Victim, false));
        ASSERT_TRUE(later->StartComponent(late_calls::Victim));
        victim = static_cast<Victim*>(later->FindComponent(late_calls::Victim));
        ASSERT_TRUE(AwaitCondition([&] { return victim->waiting.load(); }, WaitDeadline))
            << "the victim never reached its Core";
        recorder = std::make_unique<HostRecorder>(*later);
    } else {
        ASSERT_EQ(TARNPrivate::kernel.load(), nullptr) << "a kernel is still bound";
    }
    const long changes = later ? later->ChangesOpened() : 0;

    LateCaller::released = true;
    ASSERT_TRUE(AwaitCondition([] { return LateCaller::asked.load(); }, WaitDeadline))
        << "the late Core never ended its calls";
    EXPECT_EQ(LateCaller::Answers(), LateCaller::NoKernelAnswers()) << LateCaller::Told();
    if (later) {
        EXPECT_EQ(Lines(recorder->Reports()), std::vector<std::string>{});
        EXPECT_TRUE(recorder->ModuleStateNotices().empty());
        EXPECT_EQ(later->ChangesOpened(), changes);
        EXPECT_EQ(later->FindComponent(late_calls::Victim), victim);
        EXPECT_NE(victim->State() & TARNModule::Running, 0u);
        EXPECT_EQ(later->FindComponent("made"), nullptr);
        EXPECT_EQ(later->FindComponent("renamed"), nullptr);
        EXPECT_EQ(later->Events().PendingTriggers(), 0);
    }
    EXPECT_TRUE(AwaitCondition([&] { return gate.expired(); }, WaitDeadline))
        << "the Core's thread never ended";
}

INSTANTIATE_TEST_SUITE_P(Afterwards, LateCallsTest,
                         ::testing::Values(Afterwards{"WithNoKernelLeft", false},
                                           Afterwards{"WithALaterKernelBound", true}),
                         [](const ::testing::TestParamInfo<Afterwards>& info) { return info.param.name; });

// The late caller in a package: the package keeps the kernel it was given, and is kept
// loaded for good under the component left behind. A copy of the package of the test's own
// each time: loaded for good, bound to this test's kernel, it would serve no later run.
TEST(LateCallsFromAPackage, EachCallOfItsCoreLeftBehindIsRefusedAsACallWithNoKernel) {
    static std::atomic<int> runs{0};
    const std::filesystem::path copy =
        std::filesystem::temp_directory_path() /
        ("late_caller_package_" + std::to_string(getpid()) + "_" + std::to_string(runs++) + ".pck");
    std::filesystem::copy_file(TARN_LATE_CALLER_PACKAGE, copy,
                               std::filesystem::copy_options::overwrite_existing);
    struct RemovedOnEveryWayOut {
        std::filesystem::path file;
        ~RemovedOnEveryWayOut() { std::filesystem::remove(file); }
    } removed{copy};

    auto kernel = std::make_unique<HostKernel>();
    const std::weak_ptr<const HostThreadGate> gate = kernel->ThreadGate();
    auto graph = std::make_unique<HostGraph>(*kernel);
    std::string error;
    ASSERT_TRUE(graph->LoadPackage(copy.string(), error)) << error;
    HostPackage probes;
    ASSERT_TRUE(probes.Open(copy.string(), error)) << error;
    auto* stuck = reinterpret_cast<bool (*)()>(probes.Symbol("late_caller_stuck"));
    auto* release = reinterpret_cast<void (*)()>(probes.Symbol("late_caller_release"));
    auto* asked = reinterpret_cast<bool (*)()>(probes.Symbol("late_caller_asked"));
    auto* answers = reinterpret_cast<const char* (*)()>(probes.Symbol("late_caller_answers"));
    ASSERT_TRUE(stuck != nullptr && release != nullptr && asked != nullptr && answers != nullptr);
    struct ReleasedOnEveryWayOut {
        void (*release)();
        ~ReleasedOnEveryWayOut() { release(); }
    } released{release};

    ASSERT_TRUE(graph->Create(LateCaller::ModelName, "late"));
    ASSERT_TRUE(graph->Start());
    ASSERT_TRUE(AwaitCondition(stuck, WaitDeadline)) << "the Core never ran";
    SetShutdownTimeout(*kernel, Timeout);
    ASSERT_TRUE(EndsInTime(graph, release)) << "the graph's end waited for the Core";
    ASSERT_TRUE(EndsInTime(kernel, release)) << "the kernel's end waited for the Core";
    ASSERT_FALSE(gate.expired()) << "the Core's thread, left behind, holds the gate";

    release();
    ASSERT_TRUE(AwaitCondition(asked, WaitDeadline)) << "the late Core never ended its calls";
    std::vector<std::string> got;
    std::istringstream lines(answers());
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    EXPECT_EQ(got, LateCaller::NoKernelAnswers());
    EXPECT_TRUE(AwaitCondition([&] { return gate.expired(); }, WaitDeadline))
        << "the Core's thread never ended";
}

// A component whose Core waits for a far engine time, cancelled only by the test, not by its
// death: inside that wait its thread holds an engine-time bracket open through the kernel's
// link, its wait prepared on the kernel's engine-time condition.
class TimeWaiter : public TARNComponent {
  public:
    static constexpr const char* ModelName = "test_time_waiter";

    TimeWaiter(const char* name, TARNComponentDefinition& definition) : TARNComponent(name, definition) {}
    void Core() override {
        if (returned.load()) return;
        waiting = true;
        reached = TARN::WaitForTimestamp(LONG_MAX / 2, &cancel, nullptr);
        returned = true;
    }

    static TARNComponentDefinition& Model() {
        static TARNComponentDefinition model = ThreadedModel<TimeWaiter>(ModelName);
        return model;
    }

    TARNEvent cancel{false};
    std::atomic<bool> waiting{false};
    std::atomic<bool> reached{false};
    std::atomic<bool> returned{false};
};

// The kernel's end leaves the waiting Core behind and ends its link: the wait, in the bracket
// it opened on the kernel, is woken as by a change of time, closes its bracket and goes on
// with no kernel, where time stands still. The end waits for that bracket, and no longer.
// Cancelled afterwards, the wait returns, the time not reached.
TEST(LateCallsEnd, AWaitForEngineTimeLeftBehindHoldsTheKernelsEndOnlyUntilItsBracketCloses) {
    auto kernel = std::make_unique<HostKernel>();
    const std::weak_ptr<const HostThreadGate> gate = kernel->ThreadGate();
    ASSERT_TRUE(kernel->AddModel(TimeWaiter::Model()));
    ASSERT_TRUE(kernel->CreateComponent(TimeWaiter::ModelName, "waiter", false));
    auto* waiter = static_cast<TimeWaiter*>(kernel->FindComponent("waiter"));
    struct CancelledOnEveryWayOut {
        TimeWaiter* waiter;
        ~CancelledOnEveryWayOut() { waiter->cancel.Set(); }
    } cancelled{waiter};
    const long waits = kernel->Events().WaitsStarted();
    ASSERT_TRUE(kernel->StartComponent("waiter"));
    ASSERT_TRUE(kernel->Events().AwaitWaits(waits + 1)) << "the Core never waited";
    SetShutdownTimeout(*kernel, Timeout);
    ASSERT_TRUE(EndsInTime(kernel, [&] { waiter->cancel.Set(); }))
        << "the kernel's end waited for the wait in its bracket";
    EXPECT_FALSE(waiter->returned.load()) << "the wait ended with the kernel";

    waiter->cancel.Set();
    EXPECT_TRUE(AwaitCondition([&] { return waiter->returned.load(); }, WaitDeadline))
        << "the wait never ended";
    EXPECT_FALSE(waiter->reached.load());
    EXPECT_TRUE(AwaitCondition([&] { return gate.expired(); }, WaitDeadline))
        << "the Core's thread never ended";
}

// A component whose Core, once stuck, keeps asking the engine for changes, properties,
// timed waits, triggers and reports until it is let go, never looking at its death: its
// calls run on through its kernel's end and after it. Counted in `rounds`.
class Insistent : public TARNComponent {
  public:
    static constexpr const char* ModelName = "test_insistent";

    Insistent(const char* name, TARNComponentDefinition& definition) : TARNComponent(name, definition) {}
    void Core() override {
        while (!released.load()) {
            TARN::KillComponent(late_calls::Victim);
            TARN::ShutdownComponent(late_calls::Victim);
            TARN::RenameComponent(late_calls::Victim, "renamed");
            bool found = false;
            TARN::GetIntegerProperty("Engine.shutdownTimeout", &found);
            // Read under the kernel's symbol lock, a bracket of two calls.
            TARN::GetStringProperty("Engine.version", &found);
            {
                // An engine-time bracket around a trigger armed and a wait on the engine-time
                // condition, cancelled at once.
                TARNEvent cancel(true);
                TARN::WaitForTimestamp(LONG_MAX / 2, &cancel, nullptr);
            }
            {
                // A trigger left armed for the event's end to drop.
                TARNEvent armed(false);
                armed.SetTrigger(1'000);
            }
            TARN::ReportInfo("still calling", 0);
            ++rounds;
        }
    }

    static TARNComponentDefinition& Model() {
        static TARNComponentDefinition model = ThreadedModel<Insistent>(ModelName);
        return model;
    }

    std::atomic<long> rounds{0};
    std::atomic<bool> released{false};
};

// Kernel after kernel ends while its component left behind calls on. Each end waits the
// time-out for the stuck Core, leaves it behind for good, and frees the kernel while the
// thread calls; the thread makes three more rounds of calls once the end is over, and only
// then is let go. Under the sanitizers: nothing freed is read, and no call races the end.
TEST(LateCallsRace, ACoreThatKeepsCallingWhileItsKernelEndsReadsNothingOfIt) {
    constexpr int Kernels = 8;
    for (int round = 0; round < Kernels; ++round) {
        SCOPED_TRACE("kernel " + std::to_string(round));
        auto kernel = std::make_unique<HostKernel>();
        const std::weak_ptr<const HostThreadGate> gate = kernel->ThreadGate();
        ASSERT_TRUE(kernel->AddModel(Insistent::Model()));
        ASSERT_TRUE(kernel->CreateComponent(Insistent::ModelName, "insistent", false));
        auto* insistent = static_cast<Insistent*>(kernel->FindComponent("insistent"));
        struct ReleasedOnEveryWayOut {
            Insistent* component;
            ~ReleasedOnEveryWayOut() { component->released = true; }
        } released{insistent};
        ASSERT_TRUE(kernel->StartComponent("insistent"));
        ASSERT_TRUE(AwaitCondition([&] { return insistent->rounds.load() > 0; }, WaitDeadline))
            << "the Core never called";
        SetShutdownTimeout(*kernel, Timeout);
        ASSERT_TRUE(EndsInTime(kernel, [&] { insistent->released = true; }))
            << "the kernel's end waited for the Core, or never ended";

        const long ended = insistent->rounds.load();
        EXPECT_TRUE(AwaitCondition([&] { return insistent->rounds.load() >= ended + 3; }, WaitDeadline))
            << "the Core stopped calling after its kernel's end";
        insistent->released = true;
        EXPECT_TRUE(AwaitCondition([&] { return gate.expired(); }, WaitDeadline))
            << "the Core's thread never ended";
    }
}

}  // namespace
