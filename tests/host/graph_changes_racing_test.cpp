// Changes of the graph racing one another and the graph's end, round after round: nothing a
// change frees or ends is reached again, from any thread, and nothing of the graph outlives
// its end.
//   - Four plain threads move an input by path, kill, rename, shut down and start components
//     while the control thread ends the graph, destroys each of its components, or ends it
//     while a sequential Core asks for a change in each of its Cores.
//   - A component's Birth or Death destroys another component of the graph through the
//     kernel while the graph stops or ends.
//   - A Core, or a thread, detaches another component's input, by path and by reference,
//     while that component re-creates it (a Set whose Dynamic() makes it anew).
// After each round no component of the graph is left, under any name. What these find is
// a sanitizer's report (ASan in the dev build, TSan in the tsan build) or a component left;
// every call and every wait has a deadline, and no time is asserted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host_graph.hpp"
#include "support/await_condition.hpp"
#include "support/graph_change_components.hpp"
#include "support/host_kernel_fixture.hpp"
#include "support/threaded_model.hpp"
#include "support/within_deadline.hpp"
#include "tarn/dataflow/detach_by_path.hpp"
#include "tarn/engine/engine_graph.hpp"
#include "tarn/engine/event.hpp"

namespace {

using namespace graph_change;

// "Engine.shutdownTimeout": no component here is stuck, so no wait reaches it.
constexpr long Timeout = 5'000'000;
constexpr auto Deadline = std::chrono::seconds(60);
constexpr int Rounds = 10;

// A threaded component that runs in its Birth and in its Death what the test handed it, and
// waits to die in between.
class Hooked : public TARNComponent {
  public:
    Hooked(const char* name, TARNComponentDefinition& definition) : TARNComponent(name, definition) {}
    void Birth() override {
        if (birth) birth(*this);
    }
    void Core() override { Wait4Event(never, -1); }
    void Death() override {
        if (death) death(*this);
    }

    static TARNComponentDefinition& Model() {
        static TARNComponentDefinition model = ThreadedModel<Hooked>("test_hooked");
        return model;
    }

    // Set before the component starts.
    std::function<void(Hooked&)> birth;
    std::function<void(Hooked&)> death;

  private:
    TARNEvent never;
};

// Threads that each repeat a change until told to stop; a thread's rounds are counted, so
// that a test knows the changes run before it races them.
class ChangingThreads {
  public:
    ~ChangingThreads() { Stop(); }

    void Add(std::function<void()> change) {
        auto& rounds = m_rounds.emplace_back(std::make_unique<std::atomic<long>>(0));
        m_threads.emplace_back([this, change = std::move(change), &rounds = *rounds] {
            while (!m_stop.load()) {
                change();
                ++rounds;
            }
        });
    }
    // Whether each thread has made `rounds` rounds by the deadline.
    bool AwaitRounds(long rounds) {
        return AwaitCondition(
            [&] {
                for (const auto& made : m_rounds)
                    if (made->load() < rounds) return false;
                return true;
            },
            Deadline);
    }
    // Every call of a change has the kernel's deadline: a thread still in one long after it
    // is one that never returns, which nothing ends from here. The process ends, its failure
    // told, rather than hang the suite.
    void Stop() {
        m_stop = true;
        WithinDeadline(
            "A thread's change of the graph",
            [&] {
                for (std::thread& thread : m_threads)
                    if (thread.joinable()) thread.join();
            },
            Deadline);
        m_threads.clear();
    }

  private:
    std::atomic<bool> m_stop{false};
    std::vector<std::unique_ptr<std::atomic<long>>> m_rounds;
    std::vector<std::thread> m_threads;
};

class GraphChangesRacing : public HostKernelTest {
  protected:
    void SetUp() override {
        HostKernelTest::SetUp();
        kernel.EngineModule().DirectSet(kernel.EngineModule().Property("shutdownTimeout"), Timeout);
        for (TARNComponentDefinition* model : {&Busy::Model(), &Controller::Model(), &Drain::Model(),
                                               &Recreated::Model(), &Hooked::Model()})
            ASSERT_TRUE(kernel.AddModel(*model));
    }

    // Ends `graph` with a deadline.
    static void End(std::unique_ptr<HostGraph>& graph) {
        WithinDeadline("The graph's end", [&] { graph.reset(); }, Deadline);
    }

    // Nothing of the ended graph is left: no component in the kernel, none left behind, and
    // none of the names its components had, or were given by the changes, still taken.
    void ExpectNothingLeft(const std::vector<std::string>& names, int round) {
        EXPECT_EQ(kernel.Components().Names(), std::vector<std::string>{}) << "round " << round;
        EXPECT_TRUE(kernel.Components().LeftBehind().empty()) << "round " << round;
        for (const std::string& name : names)
            EXPECT_EQ(kernel.FindSymbol(name.c_str()), nullptr) << name << " is still taken, round " << round;
    }
};

// ---- Four threads of changes racing the graph's end ----------------------------------------

enum class Ending { TheGraphsEnd, DestroyEachComponent, TheEndBesideACoreThatAsksEachCore };

struct EndingCase {
    const char* name;
    Ending ending;
};

void PrintTo(const EndingCase& c, std::ostream* out) {
    *out << c.name;
}

class ChangesRacingTheEnd : public GraphChangesRacing, public ::testing::WithParamInterface<EndingCase> {};

// "w0" and "w1" feed "r0", "r1" and "r2" (threaded). One thread moves "r0.in" between the
// two writers by path (and asks a move of an input that is not there), one kills "r1" and starts it again, one renames "r2" (at rest: it
// shuts it down first) to "rx" and back and starts it, one shuts "w1" down and starts it.
// Once each has made its rounds the control thread ends the graph, or destroys each of its
// components by name and then ends it, while they go on. A component renamed during the end
// is ended like the rest, and no change meets a component after its destruction.
TEST_P(ChangesRacingTheEnd, LeaveNothingOfTheGraphAndReachNothingFreed) {
    const EndingCase& c = GetParam();
    const std::vector<std::string> names = {"w0", "w1", "r0", "r1", "r2", "rx", "ctl"};
    for (int round = 1; round <= Rounds; ++round) {
        auto graph = std::make_unique<HostGraph>(kernel);
        for (const char* writer : {"w0", "w1"}) ASSERT_TRUE(graph->Create("test_busy", writer));
        for (const char* reader : {"r0", "r1", "r2"}) ASSERT_TRUE(graph->Create("test_drain", reader));
        ASSERT_TRUE(graph->Connect("w0.out", "r0.in"));
        ASSERT_TRUE(graph->Connect("w0.out", "r1.in"));
        ASSERT_TRUE(graph->Connect("w1.out", "r2.in"));
        std::atomic<long> coreChanges{0};
        if (c.ending == Ending::TheEndBesideACoreThatAsksEachCore) {
            // Run by "w1"'s thread, one change an element: a move of its own input by path
            // back to its writer, then one of "r0"'s.
            ASSERT_TRUE(graph->Create("test_controller", "ctl"));
            ASSERT_TRUE(graph->Connect("w1.out", "ctl.in"));
            graph->Component<Controller>("ctl")->everyCore = [&](Controller&) {
                TARN::Attach2("w1.out", "ctl.in");
                TARN::Attach2(coreChanges.load() % 2 == 0 ? "w1.out" : "w0.out", "r0.in");
                ++coreChanges;
            };
        }
        ASSERT_TRUE(graph->Start()) << "round " << round;

        ChangingThreads threads;
        std::atomic<long> moves{0};
        threads.Add([&] {
            TARN::Attach2(++moves % 2 == 0 ? "w0.out" : "w1.out", "r0.in");
            // Refused at once: a change that comes and goes while the others wait.
            TARN::Attach2("w0.out", "gone.in");
        });
        threads.Add([] {
            TARN::KillComponent("r1");
            TARN::StartComponent("r1");
        });
        threads.Add([] {
            TARN::ShutdownComponent("r2");
            TARN::RenameComponent("r2", "rx");
            TARN::RenameComponent("rx", "r2");
            TARN::StartComponent("r2");
        });
        threads.Add([] {
            TARN::ShutdownComponent("w1");
            TARN::StartComponent("w1");
        });
        ASSERT_TRUE(threads.AwaitRounds(2)) << "the changes never ran, round " << round;
        if (c.ending == Ending::TheEndBesideACoreThatAsksEachCore) {
            ASSERT_TRUE(AwaitCondition([&] { return coreChanges.load() > 2; }, Deadline))
                << "the Core never asked, round " << round;
        }

        if (c.ending == Ending::DestroyEachComponent)
            for (const char* name : {"r0", "r1", "r2", "rx", "w0", "w1", "ctl"}) graph->Destroy(name);
        End(graph);
        threads.Stop();
        ExpectNothingLeft(names, round);
        // A change that started a component again after its graph ended made it run on: the
        // threads' own components are the graph's, and none is left.
        if (::testing::Test::HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, ChangesRacingTheEnd,
                         ::testing::Values(EndingCase{"TheGraphsEnd", Ending::TheGraphsEnd},
                                           EndingCase{"DestroyEachComponent", Ending::DestroyEachComponent},
                                           EndingCase{"TheEndBesideACoreThatAsksEachCore",
                                                      Ending::TheEndBesideACoreThatAsksEachCore}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A Birth or a Death destroying another component while the graph stops ----------------

enum class Hook { Birth, Death };
enum class Stopping { Stop, TheEnd };

struct HookCase {
    const char* name;
    Hook hook;
    Stopping stopping;
};

void PrintTo(const HookCase& c, std::ostream* out) {
    *out << c.name;
}

class DestroyedFromAHook : public GraphChangesRacing, public ::testing::WithParamInterface<HookCase> {};

// "h" destroys "v0" and then "v1", readers of "w", through the kernel on its own thread: in
// its Birth once the graph's stop has told it to die, or in its Death, which the stop runs.
// The stop (or the graph's end) meets the destroyed ones gone, never freed; the graph's
// end leaves nothing. A destruction the kernel refuses (a change works on that component
// just then) leaves it to the graph's end.
TEST_P(DestroyedFromAHook, TheGraphsStopMeetsThemGone) {
    const HookCase& c = GetParam();
    for (int round = 1; round <= Rounds; ++round) {
        // "h" first: the stop ends it, and runs its Death, before it comes to the others.
        auto graph = std::make_unique<HostGraph>(kernel);
        ASSERT_TRUE(graph->Create("test_hooked", "h"));
        ASSERT_TRUE(graph->Create("test_busy", "w"));
        for (const char* victim : {"v0", "v1"}) ASSERT_TRUE(graph->Create("test_drain", victim));
        ASSERT_TRUE(graph->Connect("w.out", "v0.in"));
        ASSERT_TRUE(graph->Connect("w.out", "v1.in"));
        std::atomic<bool> destroyed{false};
        auto destroyBoth = [&](Hooked&) {
            kernel.DestroyComponent("v0");
            kernel.DestroyComponent("v1");
            destroyed = true;
        };
        Hooked& hooked = *graph->Component<Hooked>("h");
        if (c.hook == Hook::Birth)
            hooked.birth = [&](Hooked& self) {
                AwaitCondition([&] { return (self.State() & TARNModule::Dying) != 0; }, Deadline);
                destroyBoth(self);
            };
        else
            hooked.death = destroyBoth;
        ASSERT_TRUE(graph->Start()) << "round " << round;
        Drain& v0 = *graph->Component<Drain>("v0");
        ASSERT_TRUE(AwaitCondition([&] { return v0.read.load() > 0; }, Deadline)) << "round " << round;

        if (c.stopping == Stopping::Stop) {
            graph->Stop();
            EXPECT_TRUE(AwaitCondition([&] { return destroyed.load(); }, Deadline)) << "round " << round;
        }
        End(graph);
        EXPECT_TRUE(destroyed.load()) << "round " << round;
        ExpectNothingLeft({"w", "v0", "v1", "h"}, round);
        if (::testing::Test::HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Hooks, DestroyedFromAHook,
                         ::testing::Values(HookCase{"BirthDuringTheStop", Hook::Birth, Stopping::Stop},
                                           HookCase{"BirthDuringTheEnd", Hook::Birth, Stopping::TheEnd},
                                           HookCase{"DeathDuringTheStop", Hook::Death, Stopping::Stop},
                                           HookCase{"DeathDuringTheEnd", Hook::Death, Stopping::TheEnd}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Detaching another component's input while it is re-created ---------------------------

enum class DetachedBy { Path, Reference };
enum class Detacher { ACore, AThread };

struct DetachCase {
    const char* name;
    DetachedBy by;
    Detacher detacher;
};

void PrintTo(const DetachCase& c, std::ostream* out) {
    *out << c.name;
}

class DetachBesideReCreation : public GraphChangesRacing, public ::testing::WithParamInterface<DetachCase> {};

// "dyn" rests, its input connected to "w", while the control thread sets "dyn.flip" round
// after round: each Set makes its input anew. Meanwhile a Core ("ctl", run by "tick"'s
// thread), or a plain thread, detaches "dyn.in" from "w.out" and attaches it again: by its
// path, or through a reference it found just before (TARN::Component("dyn")->Input("in")).
// A detach by path finds the input as it is; one by reference to an input re-created since
// is refused, and reaches nothing freed. Detaches are taken all along.
TEST_P(DetachBesideReCreation, NeverReachesTheInputItReplaced) {
    const DetachCase& c = GetParam();
    constexpr int Sets = 150;
    auto graph = std::make_unique<HostGraph>(kernel);
    ASSERT_TRUE(graph->Create("test_busy", "w"));
    ASSERT_TRUE(kernel.CreateComponent("test_recreated", "dyn", false));
    ASSERT_TRUE(kernel.AttachPaths("w.out", "dyn.in"));
    std::atomic<long> detached{0};
    auto detachAndAttach = [&] {
        bool taken = false;
        if (c.by == DetachedBy::Path) {
            taken = TARN::Detach("w.out", "dyn.in");
        } else {
            TARNComponent* writer = TARN::Component("w");
            TARNComponent* dyn = TARN::Component("dyn");
            if (writer == nullptr || dyn == nullptr || !dyn->HasInput("in")) return;
            TARNInput& input = dyn->Input("in");
            taken = TARN::Detach(writer->Output("out"), input);
        }
        if (taken) ++detached;
        TARN::Attach("w.out", "dyn.in");
    };
    std::atomic<bool> stop{false};
    ChangingThreads threads;
    if (c.detacher == Detacher::AThread) {
        threads.Add([&] {
            if (!stop.load()) detachAndAttach();
        });
    } else {
        ASSERT_TRUE(graph->Create("test_busy", "tick"));
        ASSERT_TRUE(graph->Create("test_controller", "ctl"));
        ASSERT_TRUE(graph->Connect("tick.out", "ctl.in"));
        graph->Component<Controller>("ctl")->everyCore = [&](Controller&) {
            if (!stop.load()) detachAndAttach();
        };
    }
    ASSERT_TRUE(graph->Start());
    for (int set = 1; set <= Sets; ++set) {
        ASSERT_TRUE(graph->Set("dyn.flip", std::to_string(set))) << "set " << set;
        // A detach or more between two re-creations.
        const long before = detached.load();
        ASSERT_TRUE(AwaitCondition([&] { return detached.load() > before; }, Deadline))
            << "no detach was taken after set " << set;
    }
    stop = true;
    threads.Stop();
    End(graph);
    EXPECT_TRUE(kernel.DestroyComponent("dyn"));
    ExpectNothingLeft({"w", "tick", "ctl", "dyn"}, Sets);
}

INSTANTIATE_TEST_SUITE_P(
    Detaches, DetachBesideReCreation,
    ::testing::Values(DetachCase{"ByPathFromACore", DetachedBy::Path, Detacher::ACore},
                      DetachCase{"ByPathFromAThread", DetachedBy::Path, Detacher::AThread},
                      DetachCase{"ByReferenceFromACore", DetachedBy::Reference, Detacher::ACore},
                      DetachCase{"ByReferenceFromAThread", DetachedBy::Reference, Detacher::AThread}),
    [](const auto& info) { return std::string(info.param.name); });

// A reference to "dyn.in" kept across a Set that makes the input anew names an input that
// is gone: an attach or a detach handed it refuses, saying why, and reads nothing of it; the
// input made anew is reached by its path.
TEST_F(GraphChangesRacing, AReferenceKeptAcrossAReCreationIsRefused) {
    struct Change {
        const char* name;
        bool (*change)(TARNOutput& output, TARNInput& input);
    };
    const Change changes[] = {
        {"attach", [](TARNOutput& output, TARNInput& input) { return TARN::Attach(output, input); }},
        {"detach", [](TARNOutput& output, TARNInput& input) { return TARN::Detach(output, input); }},
    };
    ASSERT_TRUE(kernel.CreateComponent("test_busy", "w", false));
    ASSERT_TRUE(kernel.CreateComponent("test_recreated", "dyn", false));
    HostGraph graph(kernel);
    int flip = 0;
    for (const Change& change : changes) {
        ASSERT_TRUE(kernel.AttachPaths("w.out", "dyn.in")) << change.name;
        TARNOutput& output = kernel.FindComponent("w")->Output("out");
        TARNInput& kept = kernel.FindComponent("dyn")->Input("in");
        ASSERT_TRUE(graph.Set("dyn.flip", std::to_string(++flip))) << change.name;
        const size_t reports = Reports().size();
        EXPECT_FALSE(change.change(output, kept)) << change.name;
        ASSERT_EQ(Reports().size(), reports + 1) << change.name;
        EXPECT_EQ(Reports().back().message,
                  "Can't " + std::string(change.name) +
                      " an input by reference: the input is no longer in the graph (removed, or re-created by "
                      "its component). Name another component's inputs and outputs by their paths.")
            << change.name;
        // The input made anew is another, unconnected: by its path it connects and detaches.
        EXPECT_TRUE(kernel.AttachPaths("w.out", "dyn.in")) << change.name;
        EXPECT_TRUE(TARN::Detach("w.out", "dyn.in")) << change.name;
    }
    EXPECT_TRUE(kernel.DestroyComponent("dyn"));
    EXPECT_TRUE(kernel.DestroyComponent("w"));
}

}  // namespace
