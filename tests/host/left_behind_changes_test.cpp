// A component left behind (its Core outlived its destruction's time-out) changes nothing of
// the graph: every change its code asks afterwards, from its Core or its Death, threaded or
// run by its writer, is refused, answers false and touches nothing; the names it gave up are
// free. And two graphs ending at once, whose components' deaths destroy, start and read the
// other graph's, some of them left behind in the middle of what they ask: what was admitted
// is done whole, so that no name stays registered for what was destroyed.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host_engine_module.hpp"
#include "host_graph.hpp"
#include "host_kernel.hpp"
#include "support/await_condition.hpp"
#include "support/end_on_a_thread.hpp"
#include "support/graph_change_components.hpp"
#include "support/hooked_component.hpp"
#include "support/shutdown_timeout.hpp"
#include "tarn/dataflow/component.hpp"
#include "tarn/dataflow/detach_by_path.hpp"
#include "tarn/dataflow/input.hpp"
#include "tarn/dataflow/output.hpp"
#include "tarn/engine/engine_graph.hpp"

namespace {

using graph_change::Busy;
using graph_change::Recreated;
using hooked::At;
using hooked::Hooked;

constexpr long Deadline = 20'000'000;  // microseconds a test waits before it gives up
constexpr std::chrono::milliseconds WaitDeadline{Deadline / 1000};
// "Engine.shutdownTimeout" for the destruction that leaves the lingering component behind.
constexpr long LeaveTimeout = 50'000;

// A kernel of its own with writers "w" and "w2" running, "v" (re-created by each Set of
// "flip") reading "w" or not, running or at rest, and "old", lingering in its first Core,
// then left behind by its destruction: threaded, or run by the writer "feed". The graph and
// the kernel end on every way out, "old" let go first.
struct World {
    World(bool threaded, bool vConnected) {
        SetShutdownTimeout(*kernel, Deadline);
        for (TARNComponentDefinition* model :
             {&Busy::Model(), &Recreated::Model(), &Hooked::Model(true), &Hooked::Model(false)})
            EXPECT_TRUE(graph->AddModel(*model));
        for (const char* writer : {"w", "w2", "feed"}) EXPECT_TRUE(graph->Create("test_busy", writer));
        EXPECT_TRUE(graph->Create("test_recreated", "v"));
        EXPECT_TRUE(graph->Create(threaded ? Hooked::ThreadedModel : Hooked::SequentialModel, "old"));
        if (!threaded) {
            EXPECT_TRUE(graph->Connect("feed.out", "old.in"));
        }
        if (vConnected) {
            EXPECT_TRUE(graph->Connect("w.out", "v.in"));
        }
        v = graph->Component<Recreated>("v");
        old = graph->Component<Hooked>("old");
        old->linger = true;
    }
    ~World() {
        if (old != nullptr) old->released = true;
        EXPECT_NE(EndOnAThread(graph, Deadline, [] {}), -1) << "the graph's end never ended";
        EXPECT_NE(EndOnAThread(kernel, Deadline, [] {}), -1) << "the kernel's end never ended";
    }

    // Starts everything but "v" (or "v" too), waits for "old" to linger, and leaves it behind.
    void LeaveOldBehind(bool vRuns) {
        // "old" first: a sequential start runs the Cores of what waits already on the
        // starting thread.
        for (const char* name : {"old", "w", "w2", "feed"}) ASSERT_TRUE(kernel->StartComponent(name)) << name;
        if (vRuns) {
            ASSERT_TRUE(kernel->StartComponent("v"));
        }
        ASSERT_TRUE(AwaitCondition([&] { return old->stuck.load(); }, WaitDeadline)) << "old never lingered";
        SetShutdownTimeout(*kernel, LeaveTimeout);
        ASSERT_FALSE(kernel->DestroyComponent("old"));
        SetShutdownTimeout(*kernel, Deadline);
        ASSERT_TRUE(kernel->Components().IsLeftBehind(old));
    }

    std::unique_ptr<HostKernel> kernel = std::make_unique<HostKernel>();
    std::unique_ptr<HostGraph> graph = std::make_unique<HostGraph>(*kernel);
    Recreated* v = nullptr;
    Hooked* old = nullptr;
};

// One change asked by the component left behind, and what shows it was not made. "v" is
// connected to "w" and at rest unless the case says otherwise.
struct ChangeCase {
    const char* name;
    bool vConnected;
    bool vRuns;
    std::function<bool(World&)> change;
    std::function<void(World&)> unchanged;
};

// A change the SDK makes in a bracket the kernel refuses ends with the SDK's error (-5).
bool Refused(const std::function<void()>& change) {
    try {
        change();
    } catch (int) {
        return false;
    }
    return true;
}

// A refused Set stores no value either: "flip" is still the 0 it was made with.
void ExpectFlipUnset(World& world) {
    std::string flip;
    EXPECT_TRUE(world.graph->Get("v.flip", flip));
    EXPECT_EQ(flip, "0") << "a Set refused to a component left behind stored its value";
}

bool Connected(World& world, const char* writer) {
    return world.v->Input("in").ConnectedOutput() == &world.graph->Component(writer)->Output("out");
}

const ChangeCase Changes[] = {
    {"destroy", true, false, [](World& world) { return world.kernel->DestroyComponent("v"); },
     [](World& world) { EXPECT_EQ(world.kernel->FindComponent("v"), world.v); }},
    {"destroy through the graph", true, false, [](World& world) { return world.graph->Destroy("v"); },
     [](World& world) { EXPECT_EQ(world.graph->Component("v"), world.v); }},
    {"create", true, false, [](World& world) { return world.kernel->CreateComponent("test_busy", "fresh", false); },
     [](World& world) {
         EXPECT_EQ(world.kernel->FindComponent("fresh"), nullptr);
         EXPECT_EQ(world.kernel->FindSymbol("fresh"), nullptr);
     }},
    {"start", true, false, [](World&) { return TARN::StartComponent("v"); },
     [](World& world) { EXPECT_EQ(world.v->State() & TARNModule::Running, 0u); }},
    {"shutdown", true, true, [](World&) { return TARN::ShutdownComponent("v"); },
     [](World& world) { EXPECT_EQ(world.v->State() & (TARNModule::Running | TARNModule::Dying), TARNModule::Running); }},
    {"kill", true, true, [](World&) { return TARN::KillComponent("v"); },
     [](World& world) {
         EXPECT_EQ(world.v->State() & (TARNModule::Running | TARNModule::Dying), TARNModule::Running);
         EXPECT_FALSE(world.kernel->Components().IsKilled(world.v));
     }},
    {"rename", true, false, [](World&) { return TARN::RenameComponent("v", "renamed"); },
     [](World& world) {
         EXPECT_EQ(world.kernel->FindComponent("v"), world.v);
         EXPECT_EQ(world.kernel->FindSymbol("renamed.in"), nullptr);
     }},
    {"attach by path", false, false, [](World&) { return TARN::Attach("w.out", "v.in"); },
     [](World& world) { EXPECT_EQ(world.v->Input("in").ConnectedOutput(), nullptr); }},
    {"attach by reference", false, false,
     [](World& world) { return TARN::Attach(world.graph->Component("w")->Output("out"), world.v->Input("in")); },
     [](World& world) { EXPECT_EQ(world.v->Input("in").ConnectedOutput(), nullptr); }},
    {"move", true, false, [](World&) { return TARN::Attach2("w2.out", "v.in"); },
     [](World& world) { EXPECT_TRUE(Connected(world, "w")); }},
    {"detach by path", true, false, [](World&) { return TARN::Detach("w.out", "v.in"); },
     [](World& world) { EXPECT_TRUE(Connected(world, "w")); }},
    {"detach by reference", true, false,
     [](World& world) { return TARN::Detach(world.graph->Component("w")->Output("out"), world.v->Input("in")); },
     [](World& world) { EXPECT_TRUE(Connected(world, "w")); }},
    {"re-creation by a Set", true, false,
     [](World& world) { return Refused([&] { world.v->Set(world.v->Property("flip"), 1L); }); },
     [](World& world) {
         EXPECT_TRUE(Connected(world, "w"));
         ExpectFlipUnset(world);
     }},
    {"re-creation through the graph", true, false, [](World& world) { return world.graph->Set("v.flip", "1"); },
     [](World& world) {
         EXPECT_TRUE(Connected(world, "w"));
         ExpectFlipUnset(world);
     }},
};

class LeftBehindChanges : public ::testing::TestWithParam<std::tuple<bool, At>> {};

TEST_P(LeftBehindChanges, AreRefusedAndTouchNothing) {
    const auto [threaded, at] = GetParam();
    for (const ChangeCase& each : Changes) {
        SCOPED_TRACE(each.name);
        World world(threaded, each.vConnected);
        TARNInput* const input = &world.v->Input("in");
        world.old->at = at;
        world.old->hook = [&](Hooked&) { return each.change(world); };
        ASSERT_NO_FATAL_FAILURE(world.LeaveOldBehind(each.vRuns));
        world.old->released = true;
        ASSERT_TRUE(AwaitCondition([&] { return world.old->answered.load(); }, WaitDeadline))
            << "the change was never asked";
        EXPECT_FALSE(world.old->answer.load()) << "a change asked by a component left behind was taken";
        each.unchanged(world);
        // "v" and its elements are where they were, registered and reachable.
        EXPECT_EQ(world.kernel->FindComponent("v"), world.v);
        EXPECT_EQ(&world.v->Input("in"), input) << "v's input was re-created";
        std::string text;
        EXPECT_TRUE(world.graph->Get("v.threaded", text));
        EXPECT_TRUE(world.graph->Get("v.in.readerType", text));
        // The name "old" gave up is free.
        EXPECT_EQ(world.kernel->FindSymbol("old"), nullptr);
        EXPECT_TRUE(world.kernel->CreateComponent("test_busy", "old", false));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LeftBehindChanges,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(At::Core, At::Death)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "Threaded" : "Sequential") + "From" +
                                    hooked::AtName(std::get<1>(info.param));
                         });

// Two graphs of one kernel end at once. Each component's Death destroys its partner in the
// other graph, starts another of it and reads a third's property; the deaths take longer than
// the shutdown time-out now and then, so that a component may be left behind while its own
// death is inside such a change. Whatever a change was admitted to is done whole: after both
// ends, no component and no name of theirs is left, and what is named again is made anew.
TEST(GraphsEndingTogether, CrossingDeathsLeaveNoNameOfWhatTheyDestroyed) {
    constexpr int Rounds = 12;
    constexpr int Pairs = 3;
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto kernel = std::make_unique<HostKernel>();
        // Short enough that deaths waiting on each other outlast it in some rounds.
        SetShutdownTimeout(*kernel, 20'000 + 10'000 * (round % 4));
        std::unique_ptr<HostGraph> graphs[2] = {std::make_unique<HostGraph>(*kernel),
                                                std::make_unique<HostGraph>(*kernel)};
        std::vector<std::string> names;
        ASSERT_TRUE(kernel->AddModel(Hooked::Model(true)));
        for (int side = 0; side < 2; ++side) {
            for (int i = 0; i < Pairs; ++i) {
                const std::string name = "g" + std::to_string(side) + "c" + std::to_string(i);
                ASSERT_TRUE(graphs[side]->Create(Hooked::ThreadedModel, name));
                names.push_back(name);
            }
        }
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < Pairs; ++i) {
                Hooked* component = graphs[side]->Component<Hooked>("g" + std::to_string(side) + "c" + std::to_string(i));
                const std::string other = "g" + std::to_string(1 - side) + "c";
                HostKernel* k = kernel.get();
                component->at = At::Death;
                component->hook = [=](Hooked&) {
                    k->DestroyComponent((other + std::to_string(i)).c_str());
                    k->StartComponent((other + std::to_string((i + 1) % Pairs)).c_str());
                    bool found = false;
                    TARN::GetIntegerProperty((other + std::to_string((i + 2) % Pairs) + ".p").c_str(), &found);
                    TARN::Sleep(5'000);
                    return true;
                };
            }
        for (auto& graph : graphs) ASSERT_TRUE(graph->Start());
        std::thread second([&] { graphs[1].reset(); });
        graphs[0].reset();
        second.join();
        for (const std::string& name : names) {
            EXPECT_EQ(kernel->FindComponent(name.c_str()), nullptr) << name;
            EXPECT_EQ(kernel->FindSymbol(name.c_str()), nullptr) << name;
            EXPECT_EQ(kernel->FindSymbol((name + ".p").c_str()), nullptr) << name;
        }
        for (const std::string& name : names)
            EXPECT_TRUE(kernel->CreateComponent(Hooked::ThreadedModel, name.c_str(), false)) << name;
        EXPECT_NE(EndOnAThread(kernel, Deadline, [] {}), -1) << "the kernel's end never ended";
    }
}

}  // namespace
