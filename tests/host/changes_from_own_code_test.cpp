// Changes a component asks of itself, from its own code:
//   - its destruction, from its Birth, Core or Death (threaded, or run by its writer), from a
//     sequential Core of its reader (whose thread is its own), or from its setter, getter or
//     action run through the graph, is refused at once with a report: it would wait for the
//     very code that asks it. The component is neither left behind nor taken off its graph,
//     whose end destroys it;
//   - a start asked while it dies waits for its death and starts it, or, asked from that
//     death, is refused with a report: never true for a start that did not happen.
// And the host's end ends every component: a death that asks for a creation during the
// kernel's end is refused with a report, and one made during a graph's end is ended by the
// kernel's; no end waits without its deadline.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_engine_module.hpp"
#include "host_graph.hpp"
#include "host_kernel.hpp"
#include "host_recorder.hpp"
#include "support/await_condition.hpp"
#include "support/end_on_a_thread.hpp"
#include "support/graph_change_components.hpp"
#include "support/hooked_component.hpp"
#include "support/shutdown_timeout.hpp"
#include "tarn/dataflow/component.hpp"
#include "tarn/engine/engine_graph.hpp"

namespace {

using graph_change::Busy;
using hooked::At;
using hooked::Hooked;

constexpr long Deadline = 20'000'000;  // microseconds a test waits before it gives up
constexpr std::chrono::milliseconds WaitDeadline{Deadline / 1000};

// A kernel of its own, with a recorder, "feed" (a threaded writer) and "self" (hooked,
// threaded or reading "feed"), made by a graph. The graph and the kernel end on every way out,
// each within the test's deadline.
struct Host {
    explicit Host(bool threaded) {
        SetShutdownTimeout(*kernel, Deadline);
        for (TARNComponentDefinition* model : {&Busy::Model(), &Hooked::Model(true), &Hooked::Model(false)})
            EXPECT_TRUE(graph->AddModel(*model));
        EXPECT_TRUE(graph->Create("test_busy", "feed"));
        EXPECT_TRUE(graph->Create(threaded ? Hooked::ThreadedModel : Hooked::SequentialModel, "self"));
        if (!threaded) {
            EXPECT_TRUE(graph->Connect("feed.out", "self.in"));
        }
        self = graph->Component<Hooked>("self");
    }
    ~Host() { End(); }

    // Ends the graph, then the kernel, each within the deadline.
    void End() {
        if (graph) {
            EXPECT_NE(EndOnAThread(graph, Deadline, [] {}), -1) << "the graph's end never ended";
        }
        recorder.reset();
        if (kernel) {
            EXPECT_NE(EndOnAThread(kernel, Deadline, [] {}), -1) << "the kernel's end never ended";
        }
    }
    std::vector<std::string> Reports(const std::string& beginning) const {
        std::vector<std::string> found;
        for (const HostReport& report : recorder->Reports())
            if (report.message.rfind(beginning, 0) == 0) found.push_back(report.message);
        return found;
    }

    std::unique_ptr<HostKernel> kernel = std::make_unique<HostKernel>();
    std::unique_ptr<HostRecorder> recorder = std::make_unique<HostRecorder>(*kernel);
    std::unique_ptr<HostGraph> graph = std::make_unique<HostGraph>(*kernel);
    Hooked* self = nullptr;
};

const std::string OwnCodeRefusal =
    " from its own thread or Core: the destruction would wait for the code that asks it. Shut it down "
    "instead; the end of its graph destroys it.";
const std::string AwaitedRefusal =
    " now: a change of the graph that waits for it works on it (a start, a shutdown or a destruction).";

struct SelfDestruction {
    At at;
    bool threaded;
    // The destruction asked through the graph (HostGraph::Destroy) rather than the kernel.
    bool byTheGraph;
};

class DestructionFromOwnCode : public ::testing::TestWithParam<SelfDestruction> {};

// Asked from the component's own code, the destruction is refused at once, with the report
// that says why; the component is not left behind, stays in its graph, goes on to the end of
// its life, and is destroyed by the graph's end. The hook is reached by running the
// component (Birth, Core), by its shutdown (Death), or through the graph (setter, getter,
// action).
TEST_P(DestructionFromOwnCode, IsRefusedAtOnceAndTheGraphsEndDestroysIt) {
    const SelfDestruction param = GetParam();
    Hooked::destroyed = 0;
    Host host(param.threaded);
    Hooked& self = *host.self;
    HostKernel& kernel = *host.kernel;
    HostGraph& graph = *host.graph;
    self.at = param.at;
    self.hook = [&](Hooked&) { return param.byTheGraph ? graph.Destroy("self") : kernel.DestroyComponent("self"); };

    // Run by its writer: started before it, so that no Core runs on the starting thread.
    ASSERT_TRUE(kernel.StartComponent("self"));
    ASSERT_TRUE(kernel.StartComponent("feed"));
    ASSERT_TRUE(AwaitCondition([&] { return self.cores.load() > 0; }, WaitDeadline)) << "self never ran its Core";
    std::string text;
    switch (param.at) {
        case At::Death: EXPECT_TRUE(kernel.ShutdownComponent("self")); break;
        // Whether the value is taken is the setter's business; the hook runs before it.
        case At::Setter: graph.Set("self.p", "3"); break;
        case At::Getter: EXPECT_TRUE(graph.Get("self.p", text)); break;
        case At::Action: EXPECT_TRUE(graph.RunAction("self.act")); break;
        default: break;
    }
    ASSERT_TRUE(AwaitCondition([&] { return self.answered.load(); }, WaitDeadline)) << "the hook never ran";
    EXPECT_FALSE(self.answer.load()) << "the component was destroyed from its own code";
    const bool ownThread = param.at == At::Birth || param.at == At::Core || param.at == At::Death;
    EXPECT_EQ(host.Reports("Can't destroy component self"),
              std::vector<std::string>{"Can't destroy component self" + (ownThread ? OwnCodeRefusal : AwaitedRefusal)});
    EXPECT_TRUE(kernel.Components().LeftBehind().empty()) << "the component was left behind";
    EXPECT_EQ(graph.Component("self"), &self) << "the graph lost the component";
    EXPECT_EQ(kernel.FindComponent("self"), &self);

    host.graph.reset();
    EXPECT_EQ(Hooked::destroyed.load(), 1) << "the graph's end did not destroy the component";
    EXPECT_EQ(host.kernel->FindSymbol("self"), nullptr);
    EXPECT_TRUE(host.kernel->Components().LeftBehind().empty());
}

std::vector<SelfDestruction> SelfDestructions() {
    std::vector<SelfDestruction> cases;
    for (const At at : {At::Birth, At::Core, At::Death, At::Setter, At::Getter, At::Action})
        for (const bool threaded : {true, false})
            for (const bool byTheGraph : {false, true}) cases.push_back({at, threaded, byTheGraph});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, DestructionFromOwnCode, ::testing::ValuesIn(SelfDestructions()),
                         [](const auto& info) {
                             return std::string(info.param.threaded ? "Threaded" : "Sequential") + "From" +
                                    hooked::AtName(info.param.at) + (info.param.byTheGraph ? "ByTheGraph" : "");
                         });

// A sequential Core runs on its writer's thread: destroying that writer from it would wait
// for the Core itself. Refused at once, by name and through the graph; the writer goes on
// writing, and the graph's end destroys both.
TEST(DestructionFromAReadersCore, OfItsWriterIsRefusedAtOnce) {
    for (const bool byTheGraph : {false, true}) {
        SCOPED_TRACE(byTheGraph ? "through the graph" : "by name");
        Host host(false);
        HostKernel& kernel = *host.kernel;
        HostGraph& graph = *host.graph;
        host.self->at = At::Core;
        host.self->hook = [&](Hooked&) { return byTheGraph ? graph.Destroy("feed") : kernel.DestroyComponent("feed"); };
        ASSERT_TRUE(graph.Start());
        ASSERT_TRUE(AwaitCondition([&] { return host.self->answered.load(); }, WaitDeadline)) << "the hook never ran";
        EXPECT_FALSE(host.self->answer.load());
        EXPECT_EQ(host.Reports("Can't destroy component feed"),
                  std::vector<std::string>{"Can't destroy component feed" + OwnCodeRefusal});
        EXPECT_TRUE(kernel.Components().LeftBehind().empty());
        auto* feed = graph.Component<Busy>("feed");
        ASSERT_NE(feed, nullptr) << "the graph lost the writer";
        const long written = feed->written.load();
        EXPECT_TRUE(AwaitCondition([&] { return feed->written.load() > written; }, WaitDeadline))
            << "the writer stopped";
    }
}

// A start asked from the component's own Death, while it dies of a shutdown its Core asked,
// would wait for that death: refused with a report. The component ends at rest, born once.
TEST(StartOfADyingComponent, FromItsOwnDeathIsRefused) {
    for (const bool threaded : {true, false}) {
        SCOPED_TRACE(threaded ? "threaded" : "run by its writer");
        Host host(threaded);
        Hooked& self = *host.self;
        // Once the test's own starts are over: a start asked while another is still under way
        // is refused for that.
        std::atomic<bool> started{false};
        self.firstCore = [&started](Hooked& me) {
            if (AwaitCondition([&] { return started.load(); }, WaitDeadline)) TARN::ShutdownComponent(me.Name());
        };
        self.at = At::Death;
        self.hook = [](Hooked& me) { return TARN::StartComponent(me.Name()); };
        ASSERT_TRUE(host.kernel->StartComponent("self"));
        ASSERT_TRUE(host.kernel->StartComponent("feed"));
        started = true;
        ASSERT_TRUE(AwaitCondition([&] { return self.answered.load(); }, WaitDeadline)) << "the death never ran";
        EXPECT_FALSE(self.answer.load()) << "a start that did not happen answered true";
        ASSERT_TRUE(AwaitCondition([&] { return (self.State() & TARNModule::MainLoopEnded) != 0; }, WaitDeadline));
        EXPECT_EQ(self.State() & TARNModule::Running, 0u);
        EXPECT_EQ(self.births.load(), 1);
        EXPECT_EQ(host.Reports("Can't start component self"),
                  std::vector<std::string>{"Can't start component self from its own thread or Core while it dies: "
                                           "start it once its death is over."});
    }
}

// Its Core has shut the component down and still runs: a start asked from the control thread
// meanwhile waits for the death, which the Core's return lets run, and then starts it. True
// only with the component running again, born twice.
TEST(StartOfADyingComponent, WhileItsCoreEndsWaitsForTheDeathAndStartsIt) {
    for (const bool threaded : {true, false}) {
        SCOPED_TRACE(threaded ? "threaded" : "run by its writer");
        Host host(threaded);
        Hooked& self = *host.self;
        // Its first life only: the start the test asks gives it a second.
        self.firstCore = [once = std::make_shared<std::atomic<bool>>(false)](Hooked& me) {
            if (!once->exchange(true)) TARN::ShutdownComponent(me.Name());
        };
        self.linger = true;
        struct ReleasedOnEveryWayOut {
            Hooked& self;
            ~ReleasedOnEveryWayOut() { self.released = true; }
        } releaser{self};
        ASSERT_TRUE(host.kernel->StartComponent("self"));
        ASSERT_TRUE(host.kernel->StartComponent("feed"));
        ASSERT_TRUE(AwaitCondition([&] { return self.stuck.load(); }, WaitDeadline)) << "the Core never lingered";
        ASSERT_NE(self.State() & TARNModule::Dying, 0u);

        std::atomic<bool> answered{false};
        std::atomic<bool> answer{false};
        std::thread starter([&] {
            answer = host.kernel->StartComponent("self");
            answered = true;
        });
        // The start waits for the component: let its Core end then.
        const bool waiting = AwaitCondition([&] { return answered.load() || host.kernel->ChangeAwaits(self); }, WaitDeadline);
        self.released = true;
        ASSERT_TRUE(AwaitCondition([&] { return answered.load(); }, WaitDeadline)) << "the start never answered";
        starter.join();
        EXPECT_TRUE(waiting);
        EXPECT_TRUE(answer.load()) << "the start was refused";
        EXPECT_NE(self.State() & TARNModule::Running, 0u) << "the start answered true and nothing runs";
        EXPECT_EQ(self.State() & TARNModule::Dying, 0u);
        EXPECT_TRUE(AwaitCondition([&] { return self.births.load() == 2; }, WaitDeadline)) << "never born again";
    }
}

// A start asked beside the component's shutdown, by a reader that shutdown waits for (it
// is let in beside it), would give the component a thread under the shutdown's feet: refused
// with a report, and the component ends at rest. Its death waits for the reader's answer, so
// that the shutdown is still under way when the start is asked.
TEST(StartBesideAShutdown, ByAReaderItWaitsForIsRefused) {
    Host host(true);
    HostKernel& kernel = *host.kernel;
    ASSERT_TRUE(host.graph->Create(Hooked::ThreadedModel, "reader"));
    ASSERT_TRUE(host.graph->Connect("self.out", "reader.in"));
    Hooked& self = *host.self;
    Hooked& reader = *host.graph->Component<Hooked>("reader");
    std::atomic<bool> answered{false};
    std::atomic<bool> answer{true};
    self.at = At::Death;
    self.hook = [&](Hooked&) { return AwaitCondition([&] { return answered.load(); }, WaitDeadline); };
    reader.firstCore = [&](Hooked&) {
        if (!AwaitCondition([&] { return (self.State() & TARNModule::Dying) != 0; }, WaitDeadline)) return;
        answer = TARN::StartComponent("self");
        answered = true;
    };
    ASSERT_TRUE(kernel.StartComponent("self"));
    ASSERT_TRUE(kernel.StartComponent("reader"));
    ASSERT_TRUE(AwaitCondition([&] { return reader.cores.load() > 0; }, WaitDeadline));
    EXPECT_TRUE(kernel.ShutdownComponent("self"));
    EXPECT_TRUE(answered.load()) << "the reader never asked";
    EXPECT_TRUE(self.answer.load()) << "the death never saw the reader's answer";
    EXPECT_FALSE(answer.load()) << "a start beside the shutdown was taken";
    EXPECT_EQ(host.Reports("Can't start component self"),
              std::vector<std::string>{"Can't start component self now: a change of the graph that waits for it "
                                       "works on it (a start, a shutdown or a destruction)."});
    EXPECT_EQ(self.State() & (TARNModule::Running | TARNModule::Dying), 0u);
    EXPECT_EQ(self.births.load(), 1);
}

// A getter that waits for its component's own thread, which asks a change of the graph
// meanwhile: the graph runs the getter while the kernel waits for the component, so that the
// thread is let in beside the get, makes its change, and the getter sees it. Run outside such
// a wait, the change would wait for the get, and the get for the change, until the getter's
// deadline.
TEST(GetterWaitingForItsThread, LetsTheThreadChangeTheGraph) {
    Host host(true);
    Hooked& self = *host.self;
    std::atomic<bool> ask{false};
    std::atomic<bool> changed{false};
    self.at = At::Getter;
    self.hook = [&](Hooked&) {
        ask = true;
        return AwaitCondition([&] { return changed.load(); }, WaitDeadline);
    };
    self.firstCore = [&](Hooked& me) {
        while ((me.State() & TARNModule::Dying) == 0 && !changed.load()) {
            if (ask.load()) {
                // Any change of the graph: this one finds nothing to rename.
                TARN::RenameComponent("nobody", "anybody");
                changed = true;
            }
            TARN::Sleep(1'000);
        }
    };
    ASSERT_TRUE(host.kernel->StartComponent("self"));
    ASSERT_TRUE(AwaitCondition([&] { return self.cores.load() > 0; }, WaitDeadline));
    std::string text;
    EXPECT_TRUE(host.graph->Get("self.p", text));
    EXPECT_TRUE(self.answer.load()) << "the thread's change waited for the get";
    EXPECT_EQ(text, "0");
}

// The graph's end ends the components it made, by what they are, not by the names they had:
// before the end, "self" is renamed "renamed" and a component made outside the graph takes
// its old name; during the end, the death of "renamed" renames "feed" "feed2" and makes
// another "feed" outside the graph. The end destroys "renamed" and "feed2", and spares the two
// that are not the graph's. The end tells both of its components to die at once, so the
// death waits for feed's own death to be over: only a component at rest is renamed.
TEST(GraphsEnd, EndsItsComponentsWhateverTheyAreNamedThen) {
    Hooked::destroyed = 0;
    Host host(true);
    HostKernel& kernel = *host.kernel;
    ASSERT_TRUE(kernel.RenameComponent("self", "renamed"));
    ASSERT_TRUE(kernel.CreateComponent(Hooked::ThreadedModel, "self", false));
    TARNComponent* const outsider = kernel.FindComponent("self");
    Busy* const feed = host.graph->Component<Busy>("feed");
    HostKernel* k = &kernel;
    std::atomic<TARNComponent*> lateOutsider{nullptr};
    host.self->at = At::Death;
    host.self->hook = [k, feed, &lateOutsider](Hooked&) {
        const bool atRest = AwaitCondition(
            [feed] { return (feed->State() & (TARNModule::Running | TARNModule::Dying)) == 0; },
            WaitDeadline);
        const bool made = atRest && k->RenameComponent("feed", "feed2") &&
                          k->CreateComponent(Hooked::ThreadedModel, "feed", false);
        lateOutsider = k->FindComponent("feed");
        return made;
    };
    for (const char* name : {"feed", "renamed", "self"}) ASSERT_TRUE(kernel.StartComponent(name)) << name;
    ASSERT_TRUE(AwaitCondition([&] { return host.self->cores.load() > 0; }, WaitDeadline));

    ASSERT_NE(EndOnAThread(host.graph, Deadline, [] {}), -1) << "the graph's end never ended";
    ASSERT_NE(lateOutsider.load(), nullptr) << "the death did not rename feed and make another";
    EXPECT_NE(lateOutsider.load(), static_cast<TARNComponent*>(feed));
    EXPECT_EQ(kernel.FindComponent("renamed"), nullptr) << "the graph's own component outlived it";
    EXPECT_EQ(kernel.FindComponent("feed2"), nullptr) << "the graph's own component outlived it";
    EXPECT_EQ(Hooked::destroyed.load(), 1) << "a component not the graph's was destroyed by it";
    EXPECT_EQ(kernel.FindComponent("self"), outsider);
    EXPECT_EQ(kernel.FindComponent("feed"), lateOutsider.load());
}

// A component's Death asks for a component to be made ("late"), and started too, while the
// kernel ends: refused with a report, so that the end ends every component there is, and
// ends within its deadline (the late component's thread would have kept it waiting for
// good).
TEST(HostsEnd, RefusesACreationAskedByADeath) {
    for (const bool starts : {false, true}) {
        SCOPED_TRACE(starts ? "made and started" : "made");
        Hooked::destroyed = 0;
        std::ostringstream reports;
        auto kernel = std::make_unique<HostKernel>();
        kernel->EchoReports(&reports, &reports);
        ASSERT_TRUE(kernel->AddModel(Hooked::Model(true)));
        ASSERT_TRUE(kernel->CreateComponent(Hooked::ThreadedModel, "maker", false));
        auto* maker = static_cast<Hooked*>(kernel->FindComponent("maker"));
        std::atomic<int> made{0};
        HostKernel* k = kernel.get();
        maker->at = At::Death;
        maker->hook = [&made, k, starts](Hooked&) {
            const bool created = k->CreateComponent(Hooked::ThreadedModel, "late", false);
            made += created;
            return created && (!starts || k->StartComponent("late"));
        };
        ASSERT_TRUE(kernel->StartComponent("maker"));
        ASSERT_TRUE(AwaitCondition([&] { return maker->cores.load() > 0; }, WaitDeadline));
        ASSERT_NE(EndOnAThread(kernel, Deadline, [] {}), -1) << "the kernel's end never ended";
        EXPECT_EQ(made.load(), 0) << "a component was made during the kernel's end";
        EXPECT_EQ(Hooked::destroyed.load(), 1 + made.load()) << "a component outlived the kernel";
        EXPECT_NE(reports.str().find("error: Can't create component late: the host is ending."), std::string::npos)
            << reports.str();
    }
}

// The same asked during a graph's end: the kernel does not end, the creation is taken, and
// the component made, the kernel's rather than the graph's, is ended by the kernel's end, all
// within its deadline.
TEST(HostsEnd, EndsAComponentADeathMadeDuringAGraphsEnd) {
    for (const bool starts : {false, true}) {
        SCOPED_TRACE(starts ? "made and started" : "made");
        Hooked::destroyed = 0;
        Host host(true);
        std::atomic<bool> made{false};
        HostKernel* k = host.kernel.get();
        host.self->at = At::Death;
        host.self->hook = [&made, k, starts](Hooked&) {
            made = k->CreateComponent(Hooked::ThreadedModel, "late", false);
            return made.load() && (!starts || k->StartComponent("late"));
        };
        ASSERT_TRUE(host.graph->Start());
        ASSERT_TRUE(AwaitCondition([&] { return host.self->cores.load() > 0; }, WaitDeadline));
        ASSERT_NE(EndOnAThread(host.graph, Deadline, [] {}), -1) << "the graph's end never ended";
        EXPECT_TRUE(made.load());
        ASSERT_NE(host.kernel->FindComponent("late"), nullptr);
        if (starts) {
            EXPECT_NE(host.kernel->FindComponent("late")->State() & TARNModule::Running, 0u);
        }
        host.End();
        EXPECT_EQ(Hooked::destroyed.load(), 2) << "a component outlived the kernel";
    }
}

}  // namespace
