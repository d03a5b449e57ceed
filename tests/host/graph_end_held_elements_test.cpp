// The end of a graph whose sequential reader holds an element of its writer's output: its
// start ran its Core for what was waiting and kept the last element, which the reader gives
// back only when it dies. The end tells every component to die and stops the writer first;
// the reader's death runs before the writer's stop waits for what it holds, so that the end
// waits out no time-out and reports no element held.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "host_engine_module.hpp"
#include "host_graph.hpp"
#include "host_kernel.hpp"
#include "host_recorder.hpp"
#include "support/await_condition.hpp"
#include "support/end_on_a_thread.hpp"
#include "support/graph_change_components.hpp"
#include "support/hooked_component.hpp"
#include "support/threaded_model.hpp"
#include "support/shutdown_timeout.hpp"
#include "tarn/dataflow/io_element.hpp"
#include "tarn/engine/event.hpp"

namespace {

using hooked::At;
using hooked::Hooked;

// A test gives up on what other threads bring about after this; the shutdown time-out is
// twice as long, so that an end that waits one out can't be over before the test gives up.
constexpr long Deadline = 20'000'000;  // microseconds
constexpr std::chrono::milliseconds WaitDeadline{Deadline / 1000};
constexpr long Timeout = 2 * Deadline;

// Writes one element on "out" once `go` is set, then waits for its death.
class OneShot : public TARNComponent {
  public:
    static constexpr const char* ModelName = "test_one_shot";
    OneShot(const char* name, TARNComponentDefinition& definition) : TARNComponent(name, definition) {}
    void Core() override {
        if (!written.load() && AwaitCondition([this] { return go.load(); }, WaitDeadline)) {
            TARNIOElt* element = StartWriting(Output("out"), 1'000);
            if (element != nullptr) {
                element->Integer32(0)[0] = 1;
                StopWriting(element);
            }
            written = true;
        }
        Wait4Event(never, -1);
    }
    static TARNComponentDefinition& Model() {
        static TARNComponentDefinition model = [] {
            TARNComponentDefinition definition = ThreadedModel<OneShot>(ModelName);
            definition.nbOutputs = TARNComponentDefinition::NotCounted;
            definition.outputs = graph_change::IntegerOutputs;
            return definition;
        }();
        return model;
    }
    std::atomic<bool> go{false};
    std::atomic<bool> written{false};

  private:
    TARNEvent never;
};

TEST(GraphsEnd, RunsTheDeathOfASequentialReaderThatHoldsAnElementBeforeItStopsTheWriter) {
    auto kernel = std::make_unique<HostKernel>();
    SetShutdownTimeout(*kernel, Timeout);
    auto recorder = std::make_unique<HostRecorder>(*kernel);
    auto graph = std::make_unique<HostGraph>(*kernel);
    ASSERT_TRUE(graph->AddModel(OneShot::Model()));
    ASSERT_TRUE(graph->AddModel(Hooked::Model(false)));
    ASSERT_TRUE(graph->Create(OneShot::ModelName, "writer"));
    ASSERT_TRUE(graph->Create(Hooked::SequentialModel, "reader"));
    ASSERT_TRUE(graph->Connect("writer.out", "reader.in"));
    auto* writer = graph->Component<OneShot>("writer");
    auto* reader = graph->Component<Hooked>("reader");
    // The reader's Birth, run by its start with its input awake, has the writer publish (the
    // writer's walk then waits for the start to be over): the start runs its Core for that
    // element, which it keeps.
    reader->at = At::Birth;
    reader->hook = [writer](Hooked& me) {
        writer->go = true;
        return AwaitCondition([&me] { return me.Input("in").NbDataAvailableInFIFO() > 0; }, WaitDeadline);
    };
    ASSERT_TRUE(kernel->StartComponent("writer"));
    ASSERT_TRUE(kernel->StartComponent("reader"));
    ASSERT_TRUE(reader->answer.load()) << "the writer never published";
    ASSERT_EQ(reader->cores.load(), 1) << "the start did not run the Core for the element waiting";

    EXPECT_NE(EndOnAThread(graph, Deadline, [] {}), -1) << "the graph's end waited for the element held";
    std::vector<std::string> held;
    for (const HostReport& report : recorder->Reports())
        if (report.message.find("still holds an element") != std::string::npos)
            held.push_back(report.message);
    EXPECT_EQ(held, std::vector<std::string>{});
    recorder.reset();
    EXPECT_NE(EndOnAThread(kernel, Deadline, [] {}), -1);
}

}  // namespace
