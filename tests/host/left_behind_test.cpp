// Components whose Cores never return, left behind by the end of their graph and then by the
// end of their kernel: each end waits one time-out for all of them, and a Core that returns
// after its kernel has ended touches nothing of it, whether another kernel is made after it
// or none is left. The tests make and end their kernel themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host_engine_module.hpp"
#include "host_graph.hpp"
#include "host_kernel.hpp"
#include "host_recorder.hpp"
#include "support/await_condition.hpp"
#include "support/end_on_a_thread.hpp"
#include "support/graph_change_components.hpp"
#include "support/test_components.hpp"
#include "support/threaded_model.hpp"
#include "support/shutdown_timeout.hpp"
#include "tarn/dataflow/component.hpp"
#include "tarn/dataflow/property.hpp"
#include "tarn/runtime/thread.hpp"

namespace {

using namespace test_components;

constexpr long Deadline = 20'000'000;  // microseconds a test waits before it gives up
// "Engine.shutdownTimeout" for the kills, each of which waits it out for its stuck Core.
constexpr long KillTimeout = 50'000;
const char* const Readers[] = {"stuck1", "stuck2", "stuck3"};

// The deadline of a test's waits for what other threads bring about.
constexpr std::chrono::milliseconds WaitDeadline{Deadline / 1000};

// Starts a graph of a source into the three readers, and waits until each has taken an
// element and is stuck in its Core; `stuck` gets the readers as they are made.
void StartStuckReaders(HostGraph& graph, std::vector<Stuck*>& stuck) {
    ASSERT_GE(graph.AddProgramModels(), 6);
    ASSERT_TRUE(graph.Create(SourceModel, "source"));
    for (const std::string name : Readers) {
        ASSERT_TRUE(graph.Create(StuckModel, name));
        ASSERT_TRUE(graph.Connect("source.out", name + ".in"));
        stuck.push_back(graph.Component<Stuck>(name));
    }
    ASSERT_TRUE(graph.Start());
    ASSERT_TRUE(AwaitCondition(
        [&] {
            return std::all_of(stuck.begin(), stuck.end(), [](Stuck* each) { return each->stuck.load(); });
        },
        WaitDeadline))
        << "a reader never took its element";
}

// A kernel of the test's own, with a source into three readers whose Cores each take an
// element and never return on their own, all three killed and cut off, the graph stopped.
// On every way out of a test the Cores are let go, the graph and the kernel ended, and every
// thread the kernel ran has ended before the test does: a thread still running when the
// process ends would read what its end frees.
class LeftBehindTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gate = kernel->ThreadGate();
        kernel->EchoReports(&reports, &reports);
        ASSERT_NO_FATAL_FAILURE(StartStuckReaders(*graph, stuck));
        SetShutdownTimeout(KillTimeout);
        for (const char* name : Readers) ASSERT_TRUE(graph->Kill(name)) << name;
        graph->Stop();
    }
    void TearDown() override {
        Release();
        graph.reset();
        kernel.reset();
        EXPECT_TRUE(AwaitCondition([&] { return gate.expired(); }, WaitDeadline))
            << "a thread left behind never ended: " << gate.use_count() << " still run";
    }

    void SetShutdownTimeout(long microseconds) {
        ::SetShutdownTimeout(*kernel, microseconds);
    }
    // Once only: a component whose Core was let go may be destroyed by the end that waited
    // for it.
    void Release() {
        if (std::exchange(releasedAll, true)) return;
        for (Stuck* each : stuck) each->released = true;
    }
    // How many of the reports the kernel printed are `text`.
    long Printed(const std::string& text) const {
        std::istringstream lines(reports.str());
        long count = 0;
        for (std::string line; std::getline(lines, line);) count += line == text;
        return count;
    }

    // Outlives the kernel, which prints on it to its very end.
    std::ostringstream reports;
    std::unique_ptr<HostKernel> kernel = std::make_unique<HostKernel>();
    std::unique_ptr<HostGraph> graph = std::make_unique<HostGraph>(*kernel);
    // Held by the kernel and by each of its threads (HostKernel::ThreadGate).
    std::weak_ptr<const HostThreadGate> gate;
    // Never destroyed while their Cores run: a component left behind outlives its kernel.
    std::vector<Stuck*> stuck;
    bool releasedAll = false;
};

// The graph's end and then the kernel's each give the three stuck Cores one shutdown
// time-out together, not one after the other: each end takes at least the time-out and
// less than twice it (one after the other, the graph's end would take four, the Cores' and
// then the source's wait for the elements they hold, and the kernel's three).
TEST_F(LeftBehindTest, EachEndWaitsOneTimeOutForAllItsStuckComponents) {
    constexpr long Timeout = EndTimeout;
    SetShutdownTimeout(Timeout);
    const long graphEnd = EndOnAThread(graph, Deadline, [&] { Release(); });
    ASSERT_NE(graphEnd, -1) << "the graph's end waited for the Cores";
    RecordProperty("graphEndMicroseconds", std::to_string(graphEnd));
    EXPECT_GE(graphEnd, Timeout);
    EXPECT_LT(graphEnd, 2 * Timeout) << "the graph's end took " << graphEnd << " us";
    for (Stuck* each : stuck) EXPECT_TRUE(kernel->Components().IsLeftBehind(each)) << each->Name();

    const long kernelEnd = EndOnAThread(kernel, Deadline, [&] { Release(); });
    ASSERT_NE(kernelEnd, -1) << "the kernel's end waited for the Cores";
    RecordProperty("kernelEndMicroseconds", std::to_string(kernelEnd));
    EXPECT_GE(kernelEnd, Timeout);
    EXPECT_LT(kernelEnd, 2 * Timeout) << "the kernel's end took " << kernelEnd << " us";
    for (const std::string name : Readers)
        EXPECT_EQ(Printed("error: Component " + name +
                          " still runs its Core as the host ends: it is never destroyed, and the packages "
                          "never unloaded."),
                  1)
            << reports.str();
}

// Left behind by the kernel's end, the Cores return after it, the first with no kernel
// left, the other two once a later kernel is made. Their threads must touch nothing of the
// kernel, which is gone: neither its tables (a later kernel may lie where it lay) nor the
// kernel the SDK reaches now, which their deaths would report to and take names from. The
// components are never destroyed: each still holds the element it read, whole. Each thread
// holds the gate it came back through until its very end: the test waits for that.
TEST_F(LeftBehindTest, ACoreThatReturnsAfterItsKernelsEndTouchesNothingOfIt) {
    SetShutdownTimeout(KillTimeout);
    ASSERT_NE(EndOnAThread(graph, Deadline, [&] { Release(); }), -1)
        << "the graph's end waited for the Cores";
    ASSERT_NE(EndOnAThread(kernel, Deadline, [&] { Release(); }), -1)
        << "the kernel's end waited for the Cores";
    ASSERT_EQ(gate.use_count(), 3) << "the threads left behind hold the gate";

    const struct {
        const char* name;
        bool laterKernel;
        std::vector<Stuck*> released;
    } stages[] = {
        {"with no kernel left", false, {stuck[0]}},
        {"with a later kernel", true, {stuck[1], stuck[2]}},
    };
    long running = 3;
    for (const auto& stage : stages) {
        SCOPED_TRACE(stage.name);
        std::unique_ptr<HostKernel> later;
        std::unique_ptr<HostRecorder> recorder;
        if (stage.laterKernel) {
            later = std::make_unique<HostKernel>();
            recorder = std::make_unique<HostRecorder>(*later);
        }
        for (Stuck* each : stage.released) each->released = true;
        running -= static_cast<long>(stage.released.size());
        ASSERT_TRUE(AwaitCondition([&] { return gate.use_count() == running; }, WaitDeadline))
            << "a thread left behind never ended: " << gate.use_count() << " still run";
        for (Stuck* each : stage.released) {
            EXPECT_TRUE(each->returned.load());
            EXPECT_NE(each->valueTaken.load(), -1);
            EXPECT_EQ(each->valueAfterRelease.load(), each->valueTaken.load());
            EXPECT_EQ(each->afterRelease.bytes, each->taken.bytes) << "the element changed under its holder";
        }
        if (recorder) {
            EXPECT_EQ(recorder->Reports(), std::vector<HostReport>{});
            EXPECT_EQ(recorder->ModuleStateNotices(), std::vector<HostModuleStateNotice>{});
        }
    }
    EXPECT_TRUE(gate.expired());
}

// A component whose Core and whose helper thread, made in Birth, each wait for a flag of
// the test's own, not for the die event. The flags outlive it: the kernel's end destroys it.
class Helped : public TARNComponent {
  public:
    Helped(const char* name, TARNComponentDefinition& definition) : TARNComponent(name, definition) {}
    ~Helped() override { destroyed = true; }
    void Birth() override { CreateThread(static_cast<void (TARNModule::*)()>(&Helped::Helper)); }
    void Core() override {
        stuck = true;
        while (!coreReleased.load()) TARN::Sleep(1'000);
    }
    void Helper() {
        helping = true;
        while (!helperReleased.load()) TARN::Sleep(1'000);
    }

    static TARNComponentDefinition& Model() {
        static TARNComponentDefinition model = ThreadedModel<Helped>("test_helped");
        return model;
    }

    // The flags outlive every instance: a test starts from them cleared, so that it can run
    // again in the same process.
    static void Reset() {
        stuck = false;
        helping = false;
        coreReleased = false;
        helperReleased = false;
        destroyed = false;
    }

    static inline std::atomic<bool> stuck{false};
    static inline std::atomic<bool> helping{false};
    static inline std::atomic<bool> coreReleased{false};
    static inline std::atomic<bool> helperReleased{false};
    static inline std::atomic<bool> destroyed{false};
};

// A component left behind whose Core returns while the kernel ends: its main thread comes
// back and its death waits for the helper, still stuck at the kernel's deadline. The gate is
// shut on the component then; the helper, let go once it is, still comes back in (the
// component's death waits for it inside), so that the death ends rather than waiting out a
// time-out of its own, and the component, all its threads ended, is destroyed by the end,
// not reported as still running.
TEST(LeftBehindEndTest, AHelperBackWhileItsComponentsDeathRunsStillComesIn) {
    // Half of it is what the Core has to return in, however loaded the machine.
    constexpr long Timeout = 2 * EndTimeout;
    Helped::Reset();
    std::ostringstream reports;
    auto kernel = std::make_unique<HostKernel>();
    const std::weak_ptr<const HostThreadGate> gate = kernel->ThreadGate();
    auto graph = std::make_unique<HostGraph>(*kernel);
    struct ReleasedOnEveryWayOut {
        ~ReleasedOnEveryWayOut() {
            Helped::coreReleased = true;
            Helped::helperReleased = true;
        }
    } releaser;
    kernel->EchoReports(&reports, &reports);
    auto setTimeout = [&](long microseconds) {
        ::SetShutdownTimeout(*kernel, microseconds);
    };
    ASSERT_TRUE(graph->AddModel(Helped::Model()));
    ASSERT_TRUE(graph->Create("test_helped", "helped"));
    auto* helped = graph->Component<Helped>("helped");
    ASSERT_TRUE(graph->Start());
    ASSERT_TRUE(AwaitCondition([] { return Helped::stuck.load() && Helped::helping.load(); }, WaitDeadline));
    setTimeout(KillTimeout);
    ASSERT_TRUE(graph->Kill("helped"));
    ASSERT_NE(EndOnAThread(graph, Deadline, [] { Helped::coreReleased = Helped::helperReleased = true; }),
              -1);
    ASSERT_TRUE(kernel->Components().IsLeftBehind(helped));

    // The Core returns half-way to the kernel's deadline, so that its death's own wait for
    // the helper would outlast that deadline; the helper is let go once the gate is shut.
    setTimeout(Timeout);
    std::atomic<bool> shutSeen{false};
    const auto endBegins = std::chrono::steady_clock::now();
    std::thread letGo([&] {
        while (std::chrono::steady_clock::now() < endBegins + std::chrono::microseconds(Timeout / 2))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Helped::coreReleased = true;
        shutSeen = AwaitCondition(
            [&] {
                const std::shared_ptr<const HostThreadGate> held = gate.lock();
                return held == nullptr || held->IsAbandoned(helped);
            },
            WaitDeadline);
        Helped::helperReleased = true;
    });
    const long took = EndOnAThread(kernel, Deadline, [] { Helped::helperReleased = true; });
    letGo.join();
    ASSERT_NE(took, -1) << "the kernel's end waited for the helper";
    RecordProperty("kernelEndMicroseconds", std::to_string(took));
    EXPECT_TRUE(shutSeen.load()) << "the gate was never shut on the component";
    EXPECT_TRUE(Helped::destroyed.load()) << reports.str();
    EXPECT_EQ(reports.str().find("still runs its Core as the host ends"), std::string::npos) << reports.str();
    EXPECT_TRUE(AwaitCondition([&] { return gate.expired(); }, WaitDeadline))
        << "a thread of the component never ended";
}

// A healthy component that takes its time to end: told to die, its Core puts its work away
// for 30 ms before it lets the die pass, and its Death writes its last data for 30 ms more.
// Counted in flags of the class: its instances are destroyed.
class Winding : public TARNComponent {
  public:
    static constexpr long Windup = 30'000;  // microseconds
    static constexpr const char* ModelName = "test_winding";

    Winding(const char* name, TARNComponentDefinition& definition) : TARNComponent(name, definition) {}
    ~Winding() override { ++destroyed; }
    void Core() override {
        ++inCore;
        try {
            Wait4Event(never, -1);
        } catch (int) {
            TARN::Sleep(Windup);
            throw;
        }
    }
    void Death() override {
        TARN::Sleep(Windup);
        ++deaths;
    }

    static TARNComponentDefinition& Model() {
        static TARNComponentDefinition model = ThreadedModel<Winding>(ModelName);
        return model;
    }
    static void Reset() {
        inCore = 0;
        deaths = 0;
        destroyed = 0;
    }

    static inline std::atomic<int> inCore{0};
    static inline std::atomic<int> deaths{0};
    static inline std::atomic<int> destroyed{0};

  private:
    TARNEvent never;
};

// A component whose Core loops until `released`, calling nothing that dying would end. Left
// behind for good by the ends that meet it, it is never destroyed: its flags stay readable.
class Unyielding : public TARNComponent {
  public:
    static constexpr const char* ModelName = "test_unyielding";

    Unyielding(const char* name, TARNComponentDefinition& definition) : TARNComponent(name, definition) {}
    void Core() override {
        stuck = true;
        while (!released.load()) TARN::Sleep(1'000);
    }

    static TARNComponentDefinition& Model() {
        static TARNComponentDefinition model = ThreadedModel<Unyielding>(ModelName);
        return model;
    }

    std::atomic<bool> stuck{false};
    std::atomic<bool> released{false};
};

// The kernel's end tells every component to die before it waits for any, as a graph's end
// does: three healthy components made before one stuck in its Core each get the end's whole
// time-out to wind up and run their Deaths, and are destroyed, rather than being told only
// once the stuck one's wait is over and then left behind at the gate. Every round, since
// the healthy ones are slow enough to end that an end telling them late never meets them
// back inside; the stuck one alone is left behind.
// A sequential Core that never returns is left behind, with the writer whose thread is in
// it, by the graph's end and then by the kernel's; it returns afterwards, with no kernel
// left. The writer's thread comes back from it and ends, and nothing reaches for a kernel:
// there is none (the death the end asked for has no engine to tell, and the walk no state
// to notify).
TEST(LeftBehindEndTest, ASequentialCoreThatReturnsWithNoKernelLeftReachesForNone) {
    std::atomic<bool> stuck{false};
    // Static: the Core may outlive this test, should it fail.
    static std::atomic<bool> released;
    released = false;
    struct ReleasedOnEveryWayOut {
        ~ReleasedOnEveryWayOut() { released = true; }
    } releaser;
    auto kernel = std::make_unique<HostKernel>();
    const std::weak_ptr<const HostThreadGate> gate = kernel->ThreadGate();
    auto graph = std::make_unique<HostGraph>(*kernel);
    ASSERT_TRUE(graph->AddModel(graph_change::Busy::Model()));
    ASSERT_TRUE(graph->AddModel(graph_change::Controller::Model()));
    ASSERT_TRUE(graph->Create("test_busy", "writer"));
    ASSERT_TRUE(graph->Create("test_controller", "reader"));
    ASSERT_TRUE(graph->Connect("writer.out", "reader.in"));
    graph->Component<graph_change::Controller>("reader")->call = [&](graph_change::Controller&) {
        stuck = true;
        while (!released.load()) TARN::Sleep(1'000);
        return true;
    };
    ASSERT_TRUE(graph->Start());
    ASSERT_TRUE(AwaitCondition([&] { return stuck.load(); }, WaitDeadline)) << "the Core never got stuck";
    SetShutdownTimeout(*kernel, KillTimeout);
    ASSERT_NE(EndOnAThread(graph, Deadline, [] { released = true; }), -1);
    ASSERT_NE(EndOnAThread(kernel, Deadline, [] { released = true; }), -1);
    ASSERT_FALSE(gate.expired()) << "the writer's thread left behind holds the gate";

    released = true;
    EXPECT_TRUE(AwaitCondition([&] { return gate.expired(); }, WaitDeadline)) << "the writer's thread never ended";
}

// With an earlier kernel alive under a later one (the one bound now), a component the
// earlier kernel made starts its main thread and its helper through the later: the earlier
// kernel runs and counts both (its end waits for them), the later neither.
TEST(KernelsAliveTogether, TheKernelThatMadeAComponentRunsItsThreads) {
    Helped::Reset();
    struct ReleasedOnEveryWayOut {
        ~ReleasedOnEveryWayOut() {
            Helped::coreReleased = true;
            Helped::helperReleased = true;
        }
    } releaser;
    auto earlier = std::make_unique<HostKernel>();
    auto graph = std::make_unique<HostGraph>(*earlier);
    ASSERT_TRUE(graph->AddModel(Helped::Model()));
    ASSERT_TRUE(graph->Create("test_helped", "helped"));
    auto* helped = graph->Component<Helped>("helped");
    {
        HostKernel later;
        ASSERT_TRUE(graph->Start());
        ASSERT_TRUE(
            AwaitCondition([] { return Helped::stuck.load() && Helped::helping.load(); }, WaitDeadline))
            << "the Core or its helper never ran";
        EXPECT_EQ(earlier->Components().Threads(helped), 2) << "the main thread and the helper";
        EXPECT_EQ(later.Components().Threads(helped), 0);
        Helped::coreReleased = true;
        Helped::helperReleased = true;
        graph->Stop();
        EXPECT_TRUE(AwaitCondition([&] { return earlier->Components().Threads(helped) == 0; }, WaitDeadline))
            << "a thread of the component never ended";
    }
    graph.reset();
    earlier.reset();
    EXPECT_TRUE(Helped::destroyed.load());
}

// The kernel's end tells every running component to die before it waits for any: the three
// healthy ones, slow to wind up and to die, end side by side within the one time-out that
// the stuck one, made last and so destroyed first, waits out. Waiting for the stuck one
// before telling the others to die would leave them no time: left behind, never destroyed.
// One time-out in all, less than two (one each would be four).
TEST(LeftBehindEndTest, TheKernelsEndDestroysEveryHealthyComponentBesideAStuckOne) {
    constexpr long Timeout = EndTimeout;
    constexpr int Rounds = 10;
    const char* const healthy[] = {"a", "b", "c"};
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Winding::Reset();
        std::ostringstream reports;
        auto kernel = std::make_unique<HostKernel>();
        const std::weak_ptr<const HostThreadGate> gate = kernel->ThreadGate();
        kernel->EchoReports(&reports, &reports);
        SetShutdownTimeout(*kernel, Timeout);
        ASSERT_TRUE(kernel->AddModel(Winding::Model()));
        ASSERT_TRUE(kernel->AddModel(Unyielding::Model()));
        for (const char* name : healthy) ASSERT_TRUE(kernel->CreateComponent(Winding::ModelName, name, false));
        ASSERT_TRUE(kernel->CreateComponent(Unyielding::ModelName, "stuck", false));
        auto* stuck = static_cast<Unyielding*>(kernel->FindComponent("stuck"));
        struct ReleasedOnEveryWayOut {
            Unyielding* stuck;
            ~ReleasedOnEveryWayOut() { stuck->released = true; }
        } releaser{stuck};
        for (const char* name : healthy) ASSERT_TRUE(kernel->StartComponent(name)) << name;
        ASSERT_TRUE(kernel->StartComponent("stuck"));
        ASSERT_TRUE(AwaitCondition([&] { return Winding::inCore.load() == 3 && stuck->stuck.load(); },
                                   WaitDeadline))
            << "the components never reached their Cores";

        const long took = EndOnAThread(kernel, Deadline, [&] { stuck->released = true; });
        ASSERT_NE(took, -1) << "the kernel's end waited for the stuck Core";
        EXPECT_LT(took, 2 * Timeout) << "the kernel's end took " << took << " us";
        EXPECT_EQ(Winding::deaths.load(), 3) << reports.str();
        EXPECT_EQ(Winding::destroyed.load(), 3) << reports.str();
        for (const char* name : healthy)
            EXPECT_EQ(reports.str().find("Component " + std::string(name) + " still runs its Core"),
                      std::string::npos)
                << reports.str();
        EXPECT_NE(reports.str().find("Component stuck still runs its Core as the host ends"), std::string::npos)
            << reports.str();
        stuck->released = true;
        EXPECT_TRUE(AwaitCondition([&] { return gate.expired(); }, WaitDeadline))
            << "the stuck component's thread never ended";
    }
}

// A component whose Core, once stuck, waits for `coreReleased`, not for its death, then
// speaks ("the old Core speaks"), waits for a trigger of its own 1 ms ahead (`waited`: what
// the wait answered) and returns; a later Core waits for its death. Its Core calls nothing
// of the engine after `spoke` is set. Made as "test_voiced_helped",
// it also runs a helper thread, made in Birth, that waits for `helperReleased` and then
// makes the property "late". The tests read its flags while the kernel that left it behind
// still holds it, or once that kernel's end has left it for good.
class Voiced : public TARNComponent {
  public:
    static constexpr const char* ModelName = "test_voiced";
    static constexpr const char* HelpedModelName = "test_voiced_helped";

    Voiced(const char* name, TARNComponentDefinition& definition, bool withHelper)
        : TARNComponent(name, definition), withHelper(withHelper) {}
    void Birth() override {
        if (withHelper) CreateThread(static_cast<void (TARNModule::*)()>(&Voiced::Helper));
    }
    void Core() override {
        if (!spoke.load()) {
            stuck = true;
            while (!coreReleased.load()) TARN::Sleep(1'000);
            Report("the old Core speaks", 0, 0);
            TARNEvent soon;
            soon.SetTrigger(1'000);
            TARNEvent* events[] = {&soon};
            waited = TARNEvent::Wait(1, events, Deadline);
            soon.ResetTrigger();
            if (spawnOnRelease.load()) CreateThread(static_cast<void (TARNModule::*)()>(&Voiced::Helper));
            spoke = true;
            return;
        }
        Wait4Event(never, -1);
    }
    void Helper() {
        helping = true;
        while (!helperReleased.load()) TARN::Sleep(1'000);
        static TARNPropertyDefinition late{"late", new TARNPropertyValue(7L)};
        try {
            NewProperty(late, nullptr);
        } catch (int) {
            // Refused: the SDK ends a failed creation with its module error.
        }
        Report("the late helper speaks", 0, 0);
        helperDone = true;
        while (helperHeld.load()) TARN::Sleep(1'000);
    }

    static TARNComponentDefinition& Model(bool withHelper) {
        static auto make = [](bool helped) {
            TARNComponentDefinition definition{};
            definition.name = helped ? HelpedModelName : ModelName;
            definition.version = "1.0";
            definition.factory = helped ? [](const char* name, TARNComponentDefinition& d) -> TARNModuleBase* {
                return new Voiced(name, d, true);
            }
                                        : [](const char* name, TARNComponentDefinition& d) -> TARNModuleBase* {
                return new Voiced(name, d, false);
            };
            definition.priority = 128;
            definition.threadingModels = TARNComponentDefinition::Threaded;
            definition.threaded = true;
            return definition;
        };
        static TARNComponentDefinition plain = make(false);
        static TARNComponentDefinition helped = make(true);
        return withHelper ? helped : plain;
    }

    std::atomic<bool> stuck{false};
    std::atomic<bool> helping{false};
    std::atomic<bool> coreReleased{false};
    std::atomic<bool> helperReleased{false};
    std::atomic<bool> spoke{false};
    std::atomic<int> waited{-1};
    std::atomic<bool> helperDone{false};
    // Set by a test: the Core starts the helper once it has spoken, and the helper, done,
    // stays until `helperHeld` is cleared.
    std::atomic<bool> spawnOnRelease{false};
    std::atomic<bool> helperHeld{false};

  private:
    const bool withHelper;
    TARNEvent never;
};

// A component that waits for its death and says nothing: the new "s".
class Quiet : public TARNComponent {
  public:
    static constexpr const char* ModelName = "test_quiet";

    Quiet(const char* name, TARNComponentDefinition& definition) : TARNComponent(name, definition) {}
    void Core() override {
        waiting = true;
        Wait4Event(never, -1);
    }

    static TARNComponentDefinition& Model() {
        static TARNComponentDefinition model = ThreadedModel<Quiet>(ModelName);
        return model;
    }

    // Set once its Core runs: its birth has been told.
    std::atomic<bool> waiting{false};

  private:
    TARNEvent never;
};

// What a recorder kept, one line each, for the messages of the tests that expect none.
std::vector<std::string> Lines(const std::vector<HostReport>& reports) {
    std::vector<std::string> lines;
    for (const HostReport& report : reports) lines.push_back(HostKernel::Format(report));
    return lines;
}
std::vector<std::string> Lines(const std::vector<HostModuleStateNotice>& notices) {
    std::vector<std::string> lines;
    for (const HostModuleStateNotice& notice : notices)
        lines.push_back(notice.module + " " + std::to_string(notice.state));
    return lines;
}

// An old "s" left behind by the end of its graph, on a kernel of the test's own whose
// recorder keeps what it receives; a new "s", quiet, may run in a graph of its own. On every
// way out the old one's threads are let go, the graphs and the kernel ended, and every
// thread the kernel ran has ended before the test does.
class LeftBehindVoiceTest : public ::testing::Test {
  protected:
    // "Engine.shutdownTimeout": the graph's end waits it out for the stuck Core, the old
    // component's death for its stuck helper.
    static constexpr long Timeout = 50'000;

    void SetUp() override {
        gate = kernel->ThreadGate();
        SetShutdownTimeout(*kernel, Timeout);
        ASSERT_TRUE(kernel->AddModel(Voiced::Model(false)));
        ASSERT_TRUE(kernel->AddModel(Voiced::Model(true)));
        ASSERT_TRUE(kernel->AddModel(Quiet::Model()));
    }
    void TearDown() override {
        Release();
        now.reset();
        recorder.reset();
        kernel.reset();
        EXPECT_TRUE(AwaitCondition([&] { return gate.expired(); }, WaitDeadline))
            << "a thread left behind never ended: " << gate.use_count() << " still run";
    }

    void Release() {
        if (old == nullptr) return;
        old->coreReleased = true;
        old->helperReleased = true;
        old->helperHeld = false;
    }
    // Runs "s" of `model` in a graph of its own until its Core (and helper) are stuck, then
    // ends the graph: the end leaves "s" behind.
    void LeaveBehind(const char* model, bool withHelper) {
        auto graph = std::make_unique<HostGraph>(*kernel);
        ASSERT_TRUE(graph->Create(model, "s"));
        old = graph->Component<Voiced>("s");
        ASSERT_TRUE(graph->Start());
        ASSERT_TRUE(AwaitCondition([&] { return old->stuck.load() && (!withHelper || old->helping.load()); },
                                   WaitDeadline))
            << "the old s never got stuck";
        ASSERT_NE(EndOnAThread(graph, Deadline, [&] { Release(); }), -1) << "the graph's end waited for s";
        ASSERT_TRUE(kernel->Components().IsLeftBehind(old));
    }
    // A new "s" running in a graph of its own, in its Core: what it tells of its start has
    // been told.
    void RunNewS() {
        now = std::make_unique<HostGraph>(*kernel);
        ASSERT_TRUE(now->Create(Quiet::ModelName, "s"));
        ASSERT_TRUE(now->Start());
        auto* quiet = now->Component<Quiet>("s");
        ASSERT_TRUE(AwaitCondition([&] { return quiet->waiting.load(); }, WaitDeadline))
            << "the new s never reached its Core";
    }
    bool AwaitThreadsOfOld(int running) {
        return AwaitCondition([&] { return kernel->Components().Threads(old) == running; }, WaitDeadline);
    }

    std::unique_ptr<HostKernel> kernel = std::make_unique<HostKernel>();
    std::unique_ptr<HostRecorder> recorder = std::make_unique<HostRecorder>(*kernel);
    std::weak_ptr<const HostThreadGate> gate;
    // Left behind, never destroyed while the test reads it: its kernel destroys it at its
    // end at the earliest.
    Voiced* old = nullptr;
    std::unique_ptr<HostGraph> now;
};

// Let go while the new s runs on the same kernel, the old s's Core speaks and its thread
// runs its death, which ends in "Component s is dead.": both would stand for the new s. The
// kernel takes neither, nor any state notice of the old one.
TEST_F(LeftBehindVoiceTest, OnItsOwnKernelItReportsNothingUnderTheNameItGaveUp) {
    ASSERT_NO_FATAL_FAILURE(LeaveBehind(Voiced::ModelName, false));
    ASSERT_NO_FATAL_FAILURE(RunNewS());
    recorder->ClearReports();
    const std::vector<std::string> notices = Lines(recorder->ModuleStateNotices());
    old->coreReleased = true;
    ASSERT_TRUE(AwaitThreadsOfOld(0)) << "the old s's thread never ended";
    EXPECT_TRUE(old->spoke.load());
    EXPECT_EQ(Lines(recorder->Reports()), std::vector<std::string>{});
    EXPECT_EQ(Lines(recorder->ModuleStateNotices()), notices);
    EXPECT_NE(kernel->ModuleStates()["s"] & TARNModule::Running, 0u);
}

// Left behind by its kernel's end too, the old s is let go once a later kernel is made, which
// the SDK reaches now: the later kernel takes nothing from its thread, neither the Core's
// report nor the trigger it waits on, which fires all the same.
TEST_F(LeftBehindVoiceTest, AfterItsKernelsEndItReachesNoLaterKernel) {
    ASSERT_NO_FATAL_FAILURE(LeaveBehind(Voiced::ModelName, false));
    recorder.reset();
    ASSERT_NE(EndOnAThread(kernel, Deadline, [&] { Release(); }), -1) << "the kernel's end waited for s";

    HostKernel later;
    HostRecorder laterRecorder(later);
    old->coreReleased = true;
    // The thread calls nothing of the engine once it has spoken.
    ASSERT_TRUE(AwaitCondition([&] { return old->spoke.load(); }, WaitDeadline)) << "the old s never spoke";
    EXPECT_EQ(old->waited.load(), 0) << "its trigger never fired";
    EXPECT_EQ(Lines(laterRecorder.Reports()), std::vector<std::string>{});
    EXPECT_EQ(Lines(laterRecorder.ModuleStateNotices()), std::vector<std::string>{});
    EXPECT_EQ(laterRecorder.RequestedDelays(), std::vector<long>{});
    EXPECT_EQ(later.Events().PendingTriggers(), 0);
    ASSERT_TRUE(AwaitCondition([&] { return gate.expired(); }, WaitDeadline)) << "the old s's thread never ended";
}

// Let go once a later kernel is made, the old s, left behind for good, starts a helper: no
// kernel runs it. The later kernel neither counts it among its threads nor takes its name,
// its property or its report, and its end waits for none of it.
TEST_F(LeftBehindVoiceTest, AThreadItStartsAfterItsKernelsEndIsNoneOfALaterKernels) {
    ASSERT_NO_FATAL_FAILURE(LeaveBehind(Voiced::ModelName, false));
    old->spawnOnRelease = true;
    old->helperHeld = true;
    recorder.reset();
    ASSERT_NE(EndOnAThread(kernel, Deadline, [&] { Release(); }), -1) << "the kernel's end waited for s";

    auto later = std::make_unique<HostKernel>();
    auto laterRecorder = std::make_unique<HostRecorder>(*later);
    old->coreReleased = true;
    ASSERT_TRUE(AwaitCondition([&] { return old->helping.load(); }, WaitDeadline)) << "the helper never started";
    EXPECT_EQ(later->Components().Threads(old), 0) << "the later kernel counts the helper as its own";
    old->helperReleased = true;
    ASSERT_TRUE(AwaitCondition([&] { return old->helperDone.load(); }, WaitDeadline)) << "the helper never ended";
    EXPECT_EQ(later->FindProperty("s.late"), nullptr);
    EXPECT_EQ(later->FindSymbol("s.late"), nullptr);
    EXPECT_EQ(Lines(laterRecorder->Reports()), std::vector<std::string>{});
    laterRecorder.reset();
    EXPECT_NE(EndOnAThread(later, Deadline, [&] { old->helperHeld = false; }), -1)
        << "the later kernel's end waited for the helper";
    old->helperHeld = false;
}

// The old s's death waits the time-out for its stuck helper and ends without it; let go
// after that death, with the new s running, the helper makes the property "late". No name
// takes it: "s.late" would be found as the new s's.
TEST_F(LeftBehindVoiceTest, AHelperMakesNoElementUnderTheNameItsComponentGaveUp) {
    ASSERT_NO_FATAL_FAILURE(LeaveBehind(Voiced::HelpedModelName, true));
    ASSERT_NO_FATAL_FAILURE(RunNewS());
    recorder->ClearReports();
    old->coreReleased = true;
    ASSERT_TRUE(AwaitThreadsOfOld(1)) << "the old s's death never ended";
    ASSERT_NE(old->State() & TARNModule::MainLoopEnded, 0u);
    old->helperReleased = true;
    ASSERT_TRUE(AwaitThreadsOfOld(0)) << "the old s's helper never ended";
    EXPECT_TRUE(old->helperDone.load());
    EXPECT_EQ(kernel->FindProperty("s.late"), nullptr) << "the old s's property is found under the new s's name";
    EXPECT_EQ(kernel->FindSymbol("s.late"), nullptr);
    EXPECT_EQ(Lines(recorder->Reports()), std::vector<std::string>{});
    EXPECT_EQ(kernel->FindComponent("s"), now->Component("s"));
    EXPECT_NE(kernel->FindProperty("s.threaded"), nullptr);
}

// Components stuck but not killed: a graph's end stops and destroys them all within one
// time-out of real time, and so does the kernel's end for those left behind, however many,
// with the kernel's clock standing still all along (an end timed on it would never end).
TEST(LeftBehindEndTest, EachEndGivesComponentsNotKilledOneTimeOutOfRealTime) {
    constexpr long Timeout = EndTimeout;
    auto kernel = std::make_unique<HostKernel>();
    const std::weak_ptr<const HostThreadGate> gate = kernel->ThreadGate();
    std::ostringstream reports;
    kernel->EchoReports(&reports, &reports);
    auto graph = std::make_unique<HostGraph>(*kernel);
    std::vector<Stuck*> stuck;
    // Once only: a component whose Core was let go may be destroyed by the end that waited
    // for it.
    bool releasedAll = false;
    auto release = [&] {
        if (std::exchange(releasedAll, true)) return;
        for (Stuck* each : stuck) each->released = true;
    };
    struct ReleasedOnEveryWayOut {
        std::function<void()> release;
        ~ReleasedOnEveryWayOut() { release(); }
    } releaser{release};
    ASSERT_NO_FATAL_FAILURE(StartStuckReaders(*graph, stuck));
    SetShutdownTimeout(*kernel, Timeout);
    kernel->Time().UseManualClock(1'000'000'000);

    const long graphEnd = EndOnAThread(graph, Deadline, release);
    ASSERT_NE(graphEnd, -1) << "the graph's end never ended";
    RecordProperty("graphEndMicroseconds", std::to_string(graphEnd));
    EXPECT_GE(graphEnd, Timeout);
    EXPECT_LT(graphEnd, 2 * Timeout) << "the graph's end took " << graphEnd << " us";
    for (Stuck* each : stuck) EXPECT_TRUE(kernel->Components().IsLeftBehind(each)) << each->Name();

    const long kernelEnd = EndOnAThread(kernel, Deadline, release);
    ASSERT_NE(kernelEnd, -1) << "the kernel's end never ended";
    RecordProperty("kernelEndMicroseconds", std::to_string(kernelEnd));
    EXPECT_LT(kernelEnd, 2 * Timeout) << "the kernel's end took " << kernelEnd << " us";
    release();
    EXPECT_TRUE(AwaitCondition([&] { return gate.expired(); }, WaitDeadline))
        << "a thread left behind never ended";
}

// A module made by hand, whose own thread waits for `released`, not for its death.
class Lingering : public TARNModule {
  public:
    Lingering() : TARNModule("lingering", false, false) {}
    void Body() {
        running = true;
        while (!released.load()) TARN::Sleep(1'000);
    }
    std::atomic<bool> running{false};
    std::atomic<bool> released{false};
};

// The kernel's end waits for the threads of the modules it runs until its deadline, and no
// longer: a module's thread still running then is shut out at the gate, and once let go it
// ends without touching the kernel. The module's names go back to the kernel bound around it.
TEST(LeftBehindEndTest, AModuleThreadStillRunningHoldsTheKernelsEndNoLongerThanItsDeadline) {
    HostKernel outer;
    auto kernel = std::make_unique<HostKernel>();
    SetShutdownTimeout(*kernel, KillTimeout);
    const std::weak_ptr<const HostThreadGate> gate = kernel->ThreadGate();
    Lingering module;
    struct ReleasedOnEveryWayOut {
        Lingering& module;
        ~ReleasedOnEveryWayOut() { module.released = true; }
    } releaser{module};
    module.CreateThread(static_cast<void (TARNModule::*)()>(&Lingering::Body));
    ASSERT_TRUE(AwaitCondition([&] { return module.running.load(); }, WaitDeadline))
        << "the thread never ran";

    EXPECT_NE(EndOnAThread(kernel, Deadline, [&] { module.released = true; }), -1)
        << "the kernel's end waited for the module's thread past its deadline";
    module.released = true;
    EXPECT_TRUE(AwaitCondition([&] { return gate.expired(); }, WaitDeadline))
        << "the module's thread never ended";
}

// A time-out too long to add to the clock is the far future, not a deadline in the past.
TEST(LeftBehindEndTest, AHugeShutdownTimeOutIsNoDeadlineInThePast) {
    auto kernel = std::make_unique<HostKernel>();
    SetShutdownTimeout(*kernel, std::numeric_limits<long>::max());
    EXPECT_GT(kernel->ShutdownDeadline(), std::chrono::steady_clock::now() + std::chrono::hours(24));
}

}  // namespace
