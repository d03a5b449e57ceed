// What a change of the graph holds on to while other threads change it beside it:
//   - a change that waits for a component's readers works on that component alone: a reader
//     may be destroyed meanwhile (its writer's Death may destroy it), and the kernel forgets
//     it before it deletes it, so that no thread asking for the lock afterwards reads it;
//   - a component that a change beside its destruction still works on (code run on it, let
//     in beside the destruction) is deleted only once that change is over;
//   - a property's setter runs while the kernel waits for its component: the component's
//     own threads may change the graph meanwhile, and a setter that waits for them is not
//     kept waiting until its own set ends.
// Every call that may hang runs with a deadline (WithinDeadline); no time is asserted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "host_graph.hpp"
#include "support/await_condition.hpp"
#include "support/graph_change_components.hpp"
#include "support/host_kernel_fixture.hpp"
#include "support/threaded_model.hpp"
#include "support/within_deadline.hpp"
#include "tarn/dataflow/property.hpp"
#include "tarn/engine/event.hpp"

namespace {

using namespace graph_change;

constexpr auto Deadline = std::chrono::seconds(60);
// Comfortably beyond anything a healthy component needs, however loaded the machine.
constexpr long Timeout = 30'000'000;

// A threaded writer that waits to die and runs in its Death what the test handed it. Its
// deletions are counted, by the test that reads them, outside the object.
class HookedWriter : public TARNComponent {
  public:
    HookedWriter(const char* name, TARNComponentDefinition& definition) : TARNComponent(name, definition) {}
    ~HookedWriter() override { ++deleted; }
    void Core() override { Wait4Event(never, -1); }
    void Death() override {
        if (death) death(*this);
    }

    static TARNComponentDefinition& Model() {
        static TARNComponentDefinition model = [] {
            TARNComponentDefinition definition = ThreadedModel<HookedWriter>("test_hooked_writer");
            definition.nbOutputs = TARNComponentDefinition::NotCounted;
            definition.outputs = IntegerOutputs;
            return definition;
        }();
        return model;
    }

    // Set before the component starts.
    std::function<void(HookedWriter&)> death;
    static inline std::atomic<int> deleted{0};

  private:
    TARNEvent never;
};

// A threaded reader that reads nothing: its Core runs what the test handed it, then looks
// again a millisecond later, until it dies.
class Poller : public TARNComponent {
  public:
    Poller(const char* name, TARNComponentDefinition& definition) : TARNComponent(name, definition) {}
    void Core() override {
        if (everyCore) everyCore(*this);
        TARN::Sleep(1'000);
    }

    static TARNComponentDefinition& Model() {
        static TARNComponentDefinition model = [] {
            TARNComponentDefinition definition = ThreadedModel<Poller>("test_poller");
            definition.nbInputs = TARNComponentDefinition::NotCounted;
            definition.inputs = NeverSkippingInputs;
            return definition;
        }();
        return model;
    }

    // Set before the component starts.
    std::function<void(Poller&)> everyCore;
};

// A component whose setter of "ask" has its own thread change the graph and waits for it
// (within a deadline of its own) before it takes the value.
class Asker : public TARNComponent {
  public:
    Asker(const char* name, TARNComponentDefinition& definition) : TARNComponent(name, definition) {}
    void Core() override {
        if (asked.exchange(false)) {
            // Any change of the graph: this one is refused, with a report.
            kernel->RenameComponent("nobody", "nobody else");
            changed = true;
        }
        TARN::Sleep(1'000);
    }
    using TARNComponent::Set;
    void Set(TARNProperty& property, long value) override {
        if (property.ShortName() == "ask") {
            changed = false;
            asked = true;
            answered = AwaitCondition([&] { return changed.load(); }, std::chrono::seconds(20));
        }
        TARNComponent::Set(property, value);
    }

    static TARNComponentDefinition& Model() {
        // Set while it runs.
        static TARNPropertyDefinition properties[] = {{"ask", new TARNPropertyValue(0L), nullptr, false, true}, {}};
        static TARNComponentDefinition model = [] {
            TARNComponentDefinition definition = ThreadedModel<Asker>("test_asker");
            definition.nbProperties = TARNComponentDefinition::NotCounted;
            definition.properties = properties;
            return definition;
        }();
        return model;
    }

    static inline HostKernel* kernel = nullptr;
    std::atomic<bool> asked{false};
    std::atomic<bool> changed{false};
    std::atomic<bool> answered{false};
};

// A plain thread that asks for a change of the graph over and over (one that finds nothing
// to change), so that it asks for the lock whenever it comes free or what its threads await
// changes: each time it is asked whether it runs for a component awaited.
class LockKnocker {
  public:
    explicit LockKnocker(HostKernel& kernel)
        : m_thread([this, &kernel] {
              while (!m_stop.load()) {
                  kernel.KillComponent("nobody");
                  ++m_knocks;
              }
          }) {}
    ~LockKnocker() { Stop(); }
    bool AwaitKnocks(long knocks) {
        return AwaitCondition([&] { return m_knocks.load() >= knocks; }, Deadline);
    }
    void Stop() {
        m_stop = true;
        WithinDeadline("A thread asking for the change lock", [&] {
            if (m_thread.joinable()) m_thread.join();
        }, Deadline);
    }

  private:
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_knocks{0};
    std::thread m_thread;
};

class GraphChangePins : public HostKernelTest {
  protected:
    void SetUp() override {
        HostKernelTest::SetUp();
        kernel.EngineModule().DirectSet(kernel.EngineModule().Property("shutdownTimeout"), Timeout);
        for (TARNComponentDefinition* model : {&HookedWriter::Model(), &Poller::Model(), &Asker::Model()})
            ASSERT_TRUE(kernel.AddModel(*model));
        Asker::kernel = &kernel;
        HookedWriter::deleted = 0;
    }
    void TearDown() override {
        WithinDeadline("The graph's end", [&] { graph.reset(); }, Deadline);
        HostKernelTest::TearDown();
    }

    std::unique_ptr<HostGraph> graph = std::make_unique<HostGraph>(kernel);
};

// "w"'s Death, which its shutdown runs on w's thread, destroys its reader "r": the shutdown
// waits for r's threads (they may hold w's elements) but works on w alone, so the
// destruction is taken. A thread asking for the lock all along is asked, each time, whether
// it runs for the components the shutdown awaits: r, once deleted, is no longer one of them.
TEST_F(GraphChangePins, AReaderOfAComponentShutDownMayBeDestroyedMeanwhile) {
    ASSERT_TRUE(graph->Create("test_hooked_writer", "w"));
    ASSERT_TRUE(graph->Create("test_poller", "r"));
    ASSERT_TRUE(graph->Connect("w.out", "r.in"));
    std::atomic<int> destroyed{-1};
    graph->Component<HookedWriter>("w")->death = [&](HookedWriter&) {
        destroyed = kernel.DestroyComponent("r") ? 1 : 0;
        // Changes asked from here on meet the shutdown still waiting.
        kernel.KillComponent("nobody");
    };
    ASSERT_TRUE(graph->Start());
    LockKnocker knocker(kernel);
    ASSERT_TRUE(knocker.AwaitKnocks(10));
    bool shutDown = false;
    WithinDeadline("The shutdown", [&] { shutDown = kernel.ShutdownComponent("w"); }, Deadline);
    ASSERT_TRUE(knocker.AwaitKnocks(10));
    knocker.Stop();
    EXPECT_TRUE(shutDown);
    EXPECT_EQ(destroyed.load(), 1) << "the reader's destruction was refused";
    EXPECT_EQ(kernel.FindComponent("r"), nullptr);
}

// "w" is destroyed. While its destruction waits for w's Death, w's reader "r" (whose threads
// are let in beside it) runs code on w through the kernel, which waits for a while to see w
// deleted under it. The destruction deletes w only once that code is over.
TEST_F(GraphChangePins, AComponentIsDeletedOnlyOnceTheChangesBesideItsDestructionAreOver) {
    ASSERT_TRUE(graph->Create("test_hooked_writer", "w"));
    ASSERT_TRUE(graph->Create("test_poller", "r"));
    ASSERT_TRUE(graph->Connect("w.out", "r.in"));
    const HostKernel::ComponentId w = kernel.ComponentIdOf("w");
    std::atomic<bool> dying{false};
    std::atomic<bool> entered{false};
    std::atomic<bool> ranOnIt{false};
    std::atomic<bool> deletedUnderIt{false};
    std::atomic<bool> runOver{false};
    graph->Component<HookedWriter>("w")->death = [&](HookedWriter&) {
        dying = true;
        AwaitCondition([&] { return entered.load(); }, std::chrono::seconds(20));
    };
    graph->Component<Poller>("r")->everyCore = [&](Poller&) {
        if (!dying.load() || entered.load()) return;
        ranOnIt = kernel.RunOnComponent(w, [&](TARNComponent&) {
            entered = true;
            // Were w deleted meanwhile, this would see it within three seconds.
            deletedUnderIt = AwaitCondition([] { return HookedWriter::deleted.load() > 0; }, std::chrono::seconds(3));
        });
        entered = true;
        runOver = true;
    };
    ASSERT_TRUE(graph->Start());
    bool destroyedW = false;
    WithinDeadline("The destruction", [&] { destroyedW = graph->Destroy("w"); }, Deadline);
    EXPECT_TRUE(destroyedW);
    ASSERT_TRUE(AwaitCondition([&] { return runOver.load(); }, Deadline)) << "the reader's code never returned";
    EXPECT_TRUE(ranOnIt.load()) << "the reader's code never ran on the writer: the test proves nothing";
    EXPECT_FALSE(deletedUnderIt.load()) << "the writer was deleted while code ran on it";
    EXPECT_EQ(HookedWriter::deleted.load(), 1);
}

// The setter of "a.ask" waits for a's own thread to change the graph: that thread is let in
// beside the set, which waits for the component while its code runs.
TEST_F(GraphChangePins, ASettersComponentChangesTheGraphWhileItsSetterWaits) {
    ASSERT_TRUE(graph->Create("test_asker", "a"));
    ASSERT_TRUE(graph->Start());
    bool set = false;
    WithinDeadline("The set", [&] { set = graph->Set("a.ask", "1"); }, Deadline);
    EXPECT_TRUE(set);
    EXPECT_TRUE(graph->Component<Asker>("a")->answered.load())
        << "the component's thread could not change the graph while its setter waited";
}

}  // namespace
