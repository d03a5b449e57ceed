// A shutdown's waits share its one deadline: the time its component's Death took is not
// given again to the wait for the readers that still hold elements of its outputs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "host_graph.hpp"
#include "support/await_condition.hpp"
#include "support/graph_change_components.hpp"
#include "support/host_kernel_fixture.hpp"
#include "support/threaded_model.hpp"
#include "support/within_deadline.hpp"
#include "tarn/engine/event.hpp"

namespace {

using namespace graph_change;

constexpr auto Deadline = std::chrono::seconds(60);

// Writes one element, then waits to die; its Death lasts until the test lets it end.
class SlowToDie : public TARNComponent {
  public:
    SlowToDie(const char* name, TARNComponentDefinition& definition) : TARNComponent(name, definition) {}
    void Core() override {
        if (!wrote.load()) {
            if (TARNIOElt* element = StartWriting(Output("out"), 1000)) {
                element->Integer32(0)[0] = 1;
                StopWriting(element);
                wrote = true;
            }
        }
        Wait4Event(never, -1);
    }
    void Death() override { AwaitCondition([&] { return endDeath.load(); }, Deadline); }

    static TARNComponentDefinition& Model() {
        static TARNComponentDefinition model = [] {
            TARNComponentDefinition definition = ThreadedModel<SlowToDie>("test_slow_to_die");
            definition.nbOutputs = TARNComponentDefinition::NotCounted;
            definition.outputs = IntegerOutputs;
            return definition;
        }();
        return model;
    }

    std::atomic<bool> wrote{false};
    std::atomic<bool> endDeath{false};

  private:
    TARNEvent never;
};

// Reads one element and holds it until the test asks for it back.
class Holder : public TARNComponent {
  public:
    Holder(const char* name, TARNComponentDefinition& definition) : TARNComponent(name, definition) {}
    void Core() override {
        if (!holding.load() && !gaveBack.load()) {
            if (StartReading(Input("in")) != nullptr) holding = true;
        } else if (holding.load() && giveBack.load()) {
            StopReading(Input("in"));
            holding = false;
            gaveBack = true;
        }
        TARN::Sleep(1'000);
    }

    static TARNComponentDefinition& Model() {
        static TARNComponentDefinition model = [] {
            TARNComponentDefinition definition = ThreadedModel<Holder>("test_holder");
            definition.nbInputs = TARNComponentDefinition::NotCounted;
            definition.inputs = NeverSkippingInputs;
            return definition;
        }();
        return model;
    }

    std::atomic<bool> holding{false};
    std::atomic<bool> giveBack{false};
    std::atomic<bool> gaveBack{false};
};

class ShutdownDeadline : public HostKernelTest {};

// "w"'s shutdown has a time-out T. Its Death ends at 3/4 T; "h" holds an element of w.out
// until 11/8 T. The shutdown waits for h to give it back until T, then keeps w's buffers for
// h: had that wait been given T of its own from the Death's end, it would have lasted until
// 7/4 T and seen the element given back.
TEST_F(ShutdownDeadline, TheWaitForTheReadersHasWhatTheDeathLeftOfTheTimeOut) {
    constexpr long Timeout = 6'000'000;  // microseconds
    ASSERT_TRUE(kernel.AddModel(SlowToDie::Model()));
    ASSERT_TRUE(kernel.AddModel(Holder::Model()));
    HostGraph graph(kernel);
    ASSERT_TRUE(graph.Create("test_slow_to_die", "w"));
    ASSERT_TRUE(graph.Create("test_holder", "h"));
    ASSERT_TRUE(graph.Connect("w.out", "h.in"));
    ASSERT_TRUE(graph.Start());
    SlowToDie& writer = *graph.Component<SlowToDie>("w");
    Holder& holder = *graph.Component<Holder>("h");
    ASSERT_TRUE(AwaitCondition([&] { return holder.holding.load(); }, Deadline));

    WithShutdownTimeout(Timeout, [&] {
        std::atomic<bool> over{false};
        const auto start = std::chrono::steady_clock::now();
        std::thread shutdown([&] {
            kernel.ShutdownComponent("w");
            over = true;
        });
        auto at = [&](long microseconds) {
            return [&, microseconds] {
                return std::chrono::steady_clock::now() >= start + std::chrono::microseconds(microseconds);
            };
        };
        EXPECT_TRUE(AwaitCondition(at(Timeout * 3 / 4), Deadline));
        writer.endDeath = true;
        EXPECT_TRUE(AwaitCondition(at(Timeout * 11 / 8), Deadline));
        holder.giveBack = true;
        EXPECT_TRUE(AwaitCondition([&] { return over.load(); }, Deadline)) << "the shutdown never returned";
        WithinDeadline("The shutdown", [&] { shutdown.join(); }, Deadline);
    });
    EXPECT_TRUE(writer.lastLifeNotReleased)
        << "the wait for the reader went on past the shutdown's time-out, until it gave the element back";
    EXPECT_TRUE(AwaitCondition([&] { return holder.gaveBack.load(); }, Deadline));
}

}  // namespace
