// A never-skipping reader that stops (killed or shut down) beside a live one: it reads
// nothing while it rests, and must hold back neither the writer nor the writer's other
// readers. Started again, it reads on, and is waited for again.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "host_graph.hpp"
#include "support/await_condition.hpp"
#include "support/graph_change_components.hpp"
#include "support/host_kernel_fixture.hpp"
#include "support/threaded_model.hpp"
#include "tarn/dataflow/io_element.hpp"
#include "tarn/runtime/thread.hpp"

namespace {

using namespace graph_change;

constexpr auto Deadline = std::chrono::seconds(20);
// Elements the live reader must read on: many rings' worth (the ring holds 16), so that a
// writer waiting for the stopped reader would have stopped long before.
constexpr long ReadOn = 200;

struct RestingCase {
    const char* name;
    bool threaded;
    bool killed;
};

void PrintTo(const RestingCase& c, std::ostream* out) {
    *out << c.name;
}

class RestingReader : public HostKernelTest, public ::testing::WithParamInterface<RestingCase> {
  protected:
    void SetUp() override {
        HostKernelTest::SetUp();
        ASSERT_TRUE(graph.AddModel(Busy::Model()));
        ASSERT_TRUE(graph.AddModel(Drain::Model()));
    }
    HostGraph graph{kernel};
};

TEST_P(RestingReader, HoldsBackNeitherTheWriterNorTheLiveReader) {
    const RestingCase& c = GetParam();
    ASSERT_TRUE(graph.Create("test_busy", "w"));
    ASSERT_TRUE(graph.Create("test_drain", "live"));
    ASSERT_TRUE(graph.Create("test_drain", "stopped"));
    ASSERT_TRUE(graph.Set("stopped.threaded", c.threaded ? "true" : "false"));
    ASSERT_TRUE(graph.Connect("w.out", "live.in"));
    ASSERT_TRUE(graph.Connect("w.out", "stopped.in"));
    ASSERT_TRUE(graph.Start());
    Busy& writer = *graph.Component<Busy>("w");
    Drain& live = *graph.Component<Drain>("live");
    Drain& stopped = *graph.Component<Drain>("stopped");
    ASSERT_TRUE(AwaitCondition([&] { return live.read.load() > 0 && stopped.read.load() > 0; }, Deadline))
        << "the readers never read";

    ASSERT_TRUE(c.killed ? graph.Kill("stopped") : kernel.ShutdownComponent("stopped"));
    ASSERT_NE(stopped.State() & TARNModule::MainLoopEnded, 0u) << "the reader does not rest";
    const long stoppedRead = stopped.read.load();
    const long liveRead = live.read.load();
    const long written = writer.written.load();
    EXPECT_TRUE(AwaitCondition([&] { return live.read.load() >= liveRead + ReadOn; }, Deadline))
        << "the live reader read " << live.read.load() - liveRead
        << " elements after the other stopped, the writer "
        << "wrote " << writer.written.load() - written;
    EXPECT_EQ(stopped.read.load(), stoppedRead) << "it read while it rested";

    // Running again, it reads again, and the writer waits for it again as it did before.
    ASSERT_TRUE(kernel.StartComponent("stopped"));
    EXPECT_TRUE(AwaitCondition([&] { return stopped.read.load() > stoppedRead; }, Deadline))
        << "started again, it never read";
    const long liveAgain = live.read.load();
    EXPECT_TRUE(AwaitCondition([&] { return live.read.load() >= liveAgain + ReadOn; }, Deadline));
    graph.Stop();
}

// A never-skipping reader slower than its writer: it reads what the writer publishes, in
// order, the writer waiting for it.
class SlowReader : public TARNComponent {
  public:
    SlowReader(const char* name, TARNComponentDefinition& definition) : TARNComponent(name, definition) {}
    void Core() override {
        TARNIOElt* element = StartReading(Input("in"));
        if (element == nullptr) return;
        {
            std::lock_guard lock(m_lock);
            m_values.push_back(element->Integer32(0)[0]);
        }
        TARN::Sleep(1'000);
    }

    static TARNComponentDefinition& Model() {
        static TARNComponentDefinition model = [] {
            TARNComponentDefinition definition = ThreadedModel<SlowReader>("test_slow_reader");
            definition.nbInputs = TARNComponentDefinition::NotCounted;
            definition.inputs = NeverSkippingInputs;
            definition.threadingModels =
                TARNComponentDefinition::Threaded | TARNComponentDefinition::Sequential;
            return definition;
        }();
        return model;
    }

    std::vector<int> Values() const {
        std::lock_guard lock(m_lock);
        return m_values;
    }

  private:
    mutable std::mutex m_lock;
    std::vector<int> m_values;
};

// Started again after its stop, the reader runs again: the writer waits for it as before, and
// it loses none of what the writer publishes from then on. A reader left resting would hold
// back nobody, and lose most of what a faster writer publishes.
TEST_P(RestingReader, StartedAgainItLosesNothing) {
    constexpr long ReadAfter = 100;
    const RestingCase& c = GetParam();
    ASSERT_TRUE(graph.AddModel(SlowReader::Model()));
    ASSERT_TRUE(graph.Create("test_busy", "w"));
    ASSERT_TRUE(graph.Create("test_slow_reader", "slow"));
    ASSERT_TRUE(graph.Set("slow.threaded", c.threaded ? "true" : "false"));
    ASSERT_TRUE(graph.Connect("w.out", "slow.in"));
    ASSERT_TRUE(graph.Start());
    SlowReader& slow = *graph.Component<SlowReader>("slow");
    ASSERT_TRUE(AwaitCondition([&] { return !slow.Values().empty(); }, Deadline)) << "it never read";

    ASSERT_TRUE(c.killed ? graph.Kill("slow") : kernel.ShutdownComponent("slow"));
    const size_t before = slow.Values().size();
    ASSERT_TRUE(kernel.StartComponent("slow"));
    ASSERT_TRUE(
        AwaitCondition([&] { return slow.Values().size() >= before + ReadAfter + 1; }, Deadline))
        << "started again, it read " << slow.Values().size() - before;
    graph.Stop();
    const std::vector<int> values = slow.Values();
    long lost = 0;
    for (size_t i = before + 1; i < values.size(); ++i)
        if (values[i] > values[i - 1]) lost += values[i] - values[i - 1] - 1;
    EXPECT_EQ(lost, 0) << "of " << values.size() - before << " elements read after the start";
}

INSTANTIATE_TEST_SUITE_P(Cases, RestingReader,
                         ::testing::Values(RestingCase{"ThreadedKilled", true, true},
                                           RestingCase{"ThreadedShutDown", true, false},
                                           RestingCase{"SequentialKilled", false, true},
                                           RestingCase{"SequentialShutDown", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
