// A never-skipping reader that stops (killed or shut down) beside a live one: it reads
// nothing while it rests, and must hold back neither the writer nor the writer's other
// readers. Started again, it reads on, and is waited for again.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "host_graph.hpp"
#include "support/await_condition.hpp"
#include "support/graph_change_components.hpp"
#include "support/host_kernel_fixture.hpp"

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

INSTANTIATE_TEST_SUITE_P(Cases, RestingReader,
                         ::testing::Values(RestingCase{"ThreadedKilled", true, true},
                                           RestingCase{"ThreadedShutDown", true, false},
                                           RestingCase{"SequentialKilled", false, true},
                                           RestingCase{"SequentialShutDown", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
