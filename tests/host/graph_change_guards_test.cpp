// What keeps a change of the graph from what runs beside it:
//   - a destruction waits for the writers' walks that run the component to leave it, so
//     that no walk meets it deleted;
//   - a module that removes an element outside Dynamic() takes the graph-change lock before
//     its module lock, in the order every change takes them, so that it never deadlocks
//     against a change that takes that module's lock;
//   - a shutdown waits for a sequential Core, so that it answers true only once the Core
//     has returned.
// Each waits with a deadline; one that would hang ends the process, its failure told
// (WithinDeadline).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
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

namespace {

using namespace graph_change;

constexpr auto Deadline = std::chrono::seconds(60);

class GraphChangeGuards : public HostKernelTest {
  protected:
    void SetUp() override {
        HostKernelTest::SetUp();
        for (TARNComponentDefinition* model : {&Busy::Model(), &Controller::Model(), &Drain::Model()})
            ASSERT_TRUE(graph->AddModel(*model));
    }
    void TearDown() override {
        graph.reset();
        HostKernelTest::TearDown();
    }

    std::unique_ptr<HostGraph> graph = std::make_unique<HostGraph>(kernel);
};

// A sequential reader of a writer that publishes every 100 us is destroyed, round after
// round, while the writer's walks run it: the destruction cuts it off and waits for each walk
// in it to leave before it deletes it. A walk that met it deleted is a use after free.
TEST_F(GraphChangeGuards, ADestructionWaitsForTheWalksInTheComponent) {
    constexpr int Rounds = 200;
    ASSERT_TRUE(graph->Create("test_busy", "w"));
    ASSERT_TRUE(graph->Start());
    Busy& writer = *graph->Component<Busy>("w");
    for (int round = 1; round <= Rounds; ++round) {
        ASSERT_TRUE(kernel.CreateComponent("test_drain", "s", false));
        ASSERT_TRUE(graph->Set("s.threaded", "false"));
        ASSERT_TRUE(kernel.AttachPaths("w.out", "s.in"));
        ASSERT_TRUE(kernel.StartComponent("s"));
        Drain& reader = *static_cast<Drain*>(kernel.FindComponent("s"));
        ASSERT_TRUE(AwaitCondition([&] { return reader.read.load() > 0; }, Deadline)) << "round " << round;
        ASSERT_TRUE(kernel.DestroyComponent("s")) << "round " << round;
    }
    const long written = writer.written.load();
    EXPECT_TRUE(AwaitCondition([&] { return writer.written.load() > written; }, Deadline))
        << "the writer stopped";
}

// A reader that asks, as it is deleted, whether a change of the graph still waits for it.
class Watched : public TARNComponent {
  public:
    Watched(const char* name, TARNComponentDefinition& definition) : TARNComponent(name, definition) {}
    ~Watched() override {
        if (watcher != nullptr && watcher->ChangeAwaits(*this)) ++deletedWhileAwaited;
        ++deleted;
    }
    void Core() override { StartReading(Input("in")); }

    static TARNComponentDefinition& Model() {
        static TARNComponentDefinition model = [] {
            TARNComponentDefinition definition = ThreadedModel<Watched>("test_watched");
            definition.nbInputs = TARNComponentDefinition::NotCounted;
            definition.inputs = NeverSkippingInputs;
            return definition;
        }();
        return model;
    }

    static inline HostKernel* watcher = nullptr;
    static inline std::atomic<int> deleted{0};
    static inline std::atomic<int> deletedWhileAwaited{0};
};

// A destruction waits for the component (its threads, its Core, the walks in it) and deletes
// it only once that wait is over: a thread asking for a change meanwhile is asked whether it
// runs for the components awaited, which must all be alive. Destroyed by name, by the
// graph, and by the graph's end, running or at rest.
TEST_F(GraphChangeGuards, AComponentIsDeletedOnlyOnceNoChangeWaitsForIt) {
    ASSERT_TRUE(graph->AddModel(Watched::Model()));
    Watched::watcher = &kernel;
    Watched::deleted = 0;
    Watched::deletedWhileAwaited = 0;
    ASSERT_TRUE(graph->Create("test_busy", "w"));
    for (const char* name : {"byName", "byTheGraph", "byTheEnd", "atRest"}) {
        ASSERT_TRUE(graph->Create("test_watched", name));
        if (std::string(name) != "atRest") {
            ASSERT_TRUE(graph->Connect("w.out", std::string(name) + ".in"));
        }
    }
    ASSERT_TRUE(graph->Start());
    ASSERT_TRUE(kernel.ShutdownComponent("atRest"));
    EXPECT_TRUE(kernel.DestroyComponent("byName"));
    EXPECT_TRUE(graph->Destroy("byTheGraph"));
    graph.reset();
    Watched::watcher = nullptr;
    EXPECT_EQ(Watched::deleted.load(), 4);
    EXPECT_EQ(Watched::deletedWhileAwaited.load(), 0) << "deleted while its destruction still waited for it";
}

// One thread makes and removes an input of "m" outside Dynamic() (its own code may), while
// another attaches that input to "w" by path and detaches it again: each change holds the
// graph-change lock and takes "m"'s module lock to find the input. The removal takes the
// graph-change lock first too; taken the other way round, the two wait for each other.
TEST_F(GraphChangeGuards, AnElementRemovedOutsideDynamicTakesTheLocksInTheChangesOrder) {
    constexpr int Rounds = 2000;
    static const TARNInputDefinition extra[] = {{"extra", nullptr, nullptr, 1, 1}, {}};
    ASSERT_TRUE(graph->Create("test_busy", "w"));
    ASSERT_TRUE(graph->Create("test_drain", "m"));
    TARNComponent& module = *graph->Component("m");
    std::atomic<int> made{0};
    std::atomic<bool> removing{true};
    std::thread connector;
    WithinDeadline("Removing an input beside changes that take its module's lock", [&] {
        connector = std::thread([&] {
            while (removing.load()) {
                TARN::Attach("w.out", "m.extra");
                TARN::Detach("w.out", "m.extra");
            }
        });
        for (int round = 0; round < Rounds; ++round) {
            TARNInput* input = module.NewInput(extra[0], nullptr);
            ++made;
            module.RemoveInput(input);
        }
        removing = false;
        connector.join();
    }, Deadline);
    EXPECT_EQ(made.load(), Rounds);
    EXPECT_FALSE(module.HasInput("extra"));
}

// "c", run by "w"'s thread, is stuck in its Core and does not die. Its shutdown waits for
// the Core until its time-out and answers false, saying why: true would tell the graph it
// may free what that Core still uses.
TEST_F(GraphChangeGuards, AShutdownAnswersTrueOnlyOnceTheSequentialCoreReturned) {
    constexpr long ShortTimeout = 300'000;
    ASSERT_TRUE(graph->Create("test_busy", "w"));
    ASSERT_TRUE(graph->Create("test_controller", "c"));
    ASSERT_TRUE(graph->Connect("w.out", "c.in"));
    std::atomic<bool> stuck{false};
    std::atomic<bool> released{false};
    struct ReleasedOnEveryWayOut {
        std::atomic<bool>& released;
        ~ReleasedOnEveryWayOut() { released = true; }
    } releaser{released};
    Controller& controller = *graph->Component<Controller>("c");
    controller.call = [&](Controller&) {
        stuck = true;
        while (!released.load()) TARN::Sleep(1'000);
        return true;
    };
    ASSERT_TRUE(graph->Start());
    ASSERT_TRUE(AwaitCondition([&] { return stuck.load(); }, Deadline)) << "the Core never got stuck";

    bool answer = true;
    ASSERT_NO_FATAL_FAILURE(
        WithShutdownTimeout(ShortTimeout, [&] { answer = kernel.ShutdownComponent("c"); }));
    EXPECT_FALSE(answer) << "the shutdown answered true while the Core ran";
    const std::vector<std::string> texts = ReportTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "The Core of component c still runs after its shutdown."),
              texts.end());

    released = true;
    ASSERT_TRUE(AwaitCondition([&] { return controller.returned.load(); }, Deadline));
    EXPECT_TRUE(kernel.ShutdownComponent("c")) << "once the Core returned";
}

}  // namespace
