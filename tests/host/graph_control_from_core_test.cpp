// Graph control asked from inside a sequential Core, which runs on its writer's thread, in
// the writer's StopWriting: connections of its own input and of its writer's output, moves,
// crossed attaches of two such Cores at once, a shutdown or kill of itself or of its writer,
// and a Set that re-creates another component's elements. Each alone, and with the graph's
// end arriving while it is asked. Every call returns, with true or with a refusal that says
// why; every component that lived dies once; the end takes less than one time-out.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "support/end_on_a_thread.hpp"
#include "support/graph_change_components.hpp"
#include "support/host_kernel_fixture.hpp"
#include "support/within_deadline.hpp"
#include "tarn/dataflow/property.hpp"
#include "tarn/engine/engine_graph.hpp"

namespace {

using namespace graph_change;

// "Engine.shutdownTimeout": nothing is stuck, so the graph's end must take less.
constexpr long Timeout = 3'000'000;
constexpr auto Deadline = std::chrono::seconds(20);

// The graph every case runs: "wa" feeds the Core that asks ("a1") and "dyn", a component at
// rest whose elements a Set re-creates; "wb" feeds "a2", which asks too in the crossed case;
// "p" and "q", threaded, are connected by the calls only.
const char* const Lived[] = {"wa", "wb", "a1", "a2", "p", "q"};

struct ControlCase {
    const char* name;
    // What "a1" asks; null: nothing.
    bool (*first)();
    // What "a2" asks at the same time; null: nothing.
    bool (*second)();
};

bool DetachOwnInput() {
    TARNComponent* writer = TARN::Component("wa");
    TARNComponent* self = TARN::Component("a1");
    return writer != nullptr && self != nullptr && TARN::Detach(writer->Output("out"), self->Input("in"));
}
bool MoveOwnInput() {
    return TARN::Attach2("wb.out", "a1.in");
}
bool AttachAnotherToWriter() {
    return TARN::Attach("wa.out", "p.in");
}
bool AttachToTheOtherWriter() {
    return TARN::Attach("wb.out", "p.in");
}
bool AttachToTheFirstWriter() {
    return TARN::Attach("wa.out", "q.in");
}
bool ShutDownItself() {
    return TARN::ShutdownComponent("a1");
}
bool KillItself() {
    return TARN::KillComponent("a1");
}
bool ShutDownItsWriter() {
    return TARN::ShutdownComponent("wa");
}
bool KillItsWriter() {
    return TARN::KillComponent("wa");
}
// The Set runs the other component's Dynamic(), which replaces its input (connected to this
// Core's writer) and its output.
bool ReCreateAnotherComponent() {
    TARNComponent* other = TARN::Component("dyn");
    TARNProperty* flip = TARN::Property("dyn.flip");
    if (other == nullptr || flip == nullptr) return false;
    TARNInput* before = &other->Input("in");
    other->Set(*flip, 1L);
    return &other->Input("in") != before;
}

const ControlCase Cases[] = {
    {"DetachesItsOwnInput", DetachOwnInput, nullptr},
    {"MovesItsOwnInput", MoveOwnInput, nullptr},
    {"AttachesAnotherInputToItsWriter", AttachAnotherToWriter, nullptr},
    {"AttachesToTheOtherWriterWhileThatOnesCoreAttachesToItsWriter", AttachToTheOtherWriter,
     AttachToTheFirstWriter},
    {"ShutsItselfDown", ShutDownItself, nullptr},
    {"KillsItself", KillItself, nullptr},
    {"ShutsItsWriterDown", ShutDownItsWriter, nullptr},
    {"KillsItsWriter", KillItsWriter, nullptr},
    {"SetsAPropertyThatReCreatesAnotherComponentsElements", ReCreateAnotherComponent, nullptr},
};

struct ControlParam {
    ControlCase control;
    // The graph's end begins before the calls are made.
    bool duringTheEnd;
};

void PrintTo(const ControlParam& c, std::ostream* out) {
    *out << c.control.name << (c.duringTheEnd ? " during the end" : " alone");
}

class ControlFromCore : public HostKernelTest, public ::testing::WithParamInterface<ControlParam> {
  protected:
    void SetUp() override {
        HostKernelTest::SetUp();
        DeathBook::Clear();
        kernel.EngineModule().DirectSet(kernel.EngineModule().Property("shutdownTimeout"), Timeout);
        for (TARNComponentDefinition* model :
             {&Busy::Model(), &Controller::Model(), &Drain::Model(), &Recreated::Model()})
            ASSERT_TRUE(graph->AddModel(*model));
        for (const char* writer : {"wa", "wb"}) ASSERT_TRUE(graph->Create("test_busy", writer));
        for (const char* controller : {"a1", "a2"}) ASSERT_TRUE(graph->Create("test_controller", controller));
        for (const char* drain : {"p", "q"}) ASSERT_TRUE(graph->Create("test_drain", drain));
        ASSERT_TRUE(graph->Connect("wa.out", "a1.in"));
        ASSERT_TRUE(graph->Connect("wb.out", "a2.in"));
        // Not the graph's: it stays at rest, its input connected to "wa".
        ASSERT_TRUE(kernel.CreateComponent("test_recreated", "dyn", false));
        ASSERT_TRUE(kernel.AttachPaths("wa.out", "dyn.in"));
    }
    void TearDown() override {
        if (graph) EndTheGraph();
        kernel.DestroyComponent("dyn");
        HostKernelTest::TearDown();
    }

    Controller& Named(const char* name) { return *graph->Component<Controller>(name); }

    // Ends the graph on a thread of its own; the microseconds it took. One that never ends
    // hangs on a wait with no deadline, which nothing can end from here: the process ends,
    // its failure told, rather than hang the suite.
    long EndTheGraph() {
        const auto start = std::chrono::steady_clock::now();
        WithinDeadline("The graph's end", [&] { graph.reset(); }, Deadline);
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                .count());
    }

    std::unique_ptr<HostGraph> graph = std::make_unique<HostGraph>(kernel);
};

TEST_P(ControlFromCore, ReturnsWithAnAnswerAndTheEndEndsEveryoneOnce) {
    const ControlParam& c = GetParam();
    const int callers = c.control.second ? 2 : 1;
    // Kept by the test: the graph's end destroys the components.
    std::atomic<int> atCall{0};
    std::atomic<bool> asked[2] = {false, false};
    std::atomic<bool> returned[2] = {false, false};
    std::atomic<bool> answers[2] = {false, false};
    // Microseconds each call took: one that waits for its own thread waits out a time-out.
    std::atomic<long> callTook[2] = {0, 0};
    // The calls are made together: each Core waits for the other's (crossed attaches at once
    // took the two writers' list locks in opposite orders). During the end, they wait for it
    // to begin: it tells every component to die first.
    auto beforeCall = [&](Controller& self) {
        ++atCall;
        AwaitCondition([&] { return atCall.load() == callers; }, Deadline);
        if (c.duringTheEnd) AwaitCondition([&] { return (self.State() & TARNModule::Dying) != 0; }, Deadline);
    };
    bool (*const calls[2])() = {c.control.first, c.control.second};
    const char* const askers[2] = {"a1", "a2"};
    for (int i = 0; i < callers; ++i) {
        Controller& asker = Named(askers[i]);
        asker.beforeCall = beforeCall;
        asker.call = [&, i](Controller&) {
            asked[i] = true;
            const auto start = std::chrono::steady_clock::now();
            answers[i] = calls[i]();
            callTook[i] = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::steady_clock::now() - start)
                                                .count());
            returned[i] = true;
            return answers[i].load();
        };
    }
    ASSERT_TRUE(graph->Start());

    long took = 0;
    if (c.duringTheEnd) {
        ASSERT_TRUE(AwaitCondition([&] { return atCall.load() == callers; }, Deadline))
            << "no Core came to ask";
        took = EndTheGraph();
    } else {
        for (int i = 0; i < callers; ++i) {
            ASSERT_TRUE(AwaitCondition([&] { return returned[i].load(); }, Deadline))
                << askers[i] << ": the call never returned";
        }
        // The graph runs on after the calls: the writer not stopped by them publishes more.
        Busy& writer = *graph->Component<Busy>("wb");
        const long written = writer.written.load();
        EXPECT_TRUE(AwaitCondition([&] { return writer.written.load() > written + 20; }, Deadline))
            << "wb stopped publishing";
        took = EndTheGraph();
    }
    for (int i = 0; i < callers; ++i) {
        EXPECT_TRUE(asked[i].load()) << askers[i] << " never asked";
        EXPECT_TRUE(returned[i].load()) << askers[i] << ": the call never returned";
        EXPECT_LT(callTook[i].load(), Timeout) << askers[i] << ": the call waited a time-out";
        // A refusal says why, as an error.
        if (returned[i].load() && !answers[i].load()) {
            EXPECT_FALSE(ReportsAt(2).empty()) << askers[i];
        }
    }
    // Nothing refuses any of them.
    for (int i = 0; i < callers; ++i) EXPECT_TRUE(answers[i].load()) << askers[i] << ": refused";
    RecordProperty("endMicroseconds", std::to_string(took));
    EXPECT_LT(took, Timeout) << "the graph's end took " << took << " us";
    EXPECT_TRUE(kernel.Components().LeftBehind().empty()) << "a component was left behind";
    for (const HostReport& report : Reports())
        for (const char* stalled : {"refuses to die", "still run", "does not end its Core"})
            EXPECT_EQ(report.message.find(stalled), std::string::npos) << report.message;
    for (const char* name : Lived) EXPECT_EQ(DeathBook::Deaths(name), 1) << name << "'s Death";
}

std::vector<ControlParam> Params() {
    std::vector<ControlParam> params;
    for (const ControlCase& control : Cases)
        for (bool duringTheEnd : {false, true}) params.push_back({control, duringTheEnd});
    return params;
}

INSTANTIATE_TEST_SUITE_P(Calls, ControlFromCore, ::testing::ValuesIn(Params()), [](const auto& info) {
    return std::string(info.param.control.name) + (info.param.duringTheEnd ? "DuringTheEnd" : "Alone");
});

}  // namespace

namespace {

// A sequential Core that never returns (it ignores dying) is left behind at the end's
// time-out, as a threaded one is, and its writer with it: the writer's thread is inside that
// Core. The end waits one time-out for both, not one each, nor for good; the other
// components end at once. Let go afterwards, the Core returns, its writer ends its life on
// its own thread, and the kernel's end destroys both.
TEST_F(ControlFromCore, TheEndLeavesBehindASequentialCoreThatNeverReturnsWithItsWriter) {
    // One time-out for both, where the fault takes two: the bound lies half a time-out from
    // each, a margin of a second.
    constexpr long ShortTimeout = 2 * EndTimeout;
    kernel.EngineModule().DirectSet(kernel.EngineModule().Property("shutdownTimeout"), ShortTimeout);
    std::atomic<bool> released{false};
    std::atomic<bool> stuck{false};
    struct ReleasedOnEveryWayOut {
        std::atomic<bool>& released;
        ~ReleasedOnEveryWayOut() { released = true; }
    } releaser{released};
    Controller& first = Named("a1");
    TARNComponent* const writer = graph->Component("wa");
    first.call = [&](Controller&) {
        stuck = true;
        while (!released.load()) TARN::Sleep(1'000);
        return true;
    };
    ASSERT_TRUE(graph->Start());
    ASSERT_TRUE(AwaitCondition([&] { return stuck.load(); }, Deadline)) << "the Core never got stuck";

    const long took = EndTheGraph();
    RecordProperty("endMicroseconds", std::to_string(took));
    EXPECT_GE(took, ShortTimeout);
    EXPECT_LT(took, 3 * ShortTimeout / 2) << "the graph's end took " << took << " us";
    EXPECT_TRUE(kernel.Components().IsLeftBehind(&first)) << "the stuck Core's component";
    EXPECT_TRUE(kernel.Components().IsLeftBehind(writer)) << "the writer whose thread is in it";
    for (const char* name : {"wb", "a2", "p", "q"})
        EXPECT_EQ(DeathBook::Deaths(name), 1) << name << "'s Death";

    released = true;
    ASSERT_TRUE(AwaitCondition([&] { return kernel.Components().Threads(writer) == 0; }, Deadline))
        << "the writer's thread never ended once the Core returned";
}

}  // namespace
