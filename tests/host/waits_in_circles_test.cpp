// Changes asked from components' own code that would wait for each other: each component of a
// circle asks a change of the next, whose thread is itself inside a change waiting, directly
// or through others, for the asker's thread. No change waits for its asker's thread through
// other components' threads: a shutdown or a kill tells the component to die and answers true
// at once, its death running once its thread is out of its change and Core; a destruction, or
// a start of a component whose death closes the circle, is refused at once with a report that
// names the circle. Nothing waits out a time-out, nothing is blamed, nothing is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host_engine_module.hpp"
#include "host_graph.hpp"
#include "host_kernel.hpp"
#include "host_recorder.hpp"
#include "support/await_condition.hpp"
#include "support/end_on_a_thread.hpp"
#include "support/hooked_component.hpp"
#include "support/threaded_model.hpp"
#include "support/shutdown_timeout.hpp"
#include "tarn/dataflow/component.hpp"
#include "tarn/engine/engine_graph.hpp"
#include "tarn/engine/event.hpp"
#include "tarn/runtime/thread.hpp"

namespace {

using hooked::At;
using hooked::Hooked;

// A test gives up on what other threads bring about after this; the shutdown time-out is
// twice as long, so that a change that waits one out can't answer before the test gives up.
constexpr std::chrono::seconds WaitDeadline{20};
constexpr long Timeout = 2 * 20'000'000;  // microseconds

// Where a component asks its change: in its first Core, in its Death, or from a thread of its
// own (made in Birth) that loops until the component dies, as the SDK's replay thread does.
enum class Where { Core, Death, Helper };

// What a component asked got, kept by the test: the component may be destroyed.
struct Outcome {
    std::atomic<bool> answered{false};
    std::atomic<bool> answer{false};
};

// A threaded component that asks `request` once, at `where`, when every component of its
// circle has come there too (`arrived` counts them up to `size`), so that each asks while the
// others are inside their own changes, and once the test lets them (`go`: every start is
// over, so that no change but theirs works on a component). The answer goes to `outcome`.
// Its Core otherwise waits for its death.
class Asking : public TARNComponent {
  public:
    static constexpr const char* ModelName = "test_asking";

    Asking(const char* name, TARNComponentDefinition& definition) : TARNComponent(name, definition) {}
    ~Asking() override { ++destroyed; }

    void Birth() override {
        if (where == Where::Helper) CreateThread(static_cast<void (TARNModule::*)()>(&Asking::Helper));
    }
    void Core() override {
        if (where == Where::Core) ask();
        Wait4Event(never, -1);
    }
    void Death() override {
        if (where == Where::Death) ask();
    }
    void Helper() {
        while ((State() & Dying) == 0) {
            ask();
            TARN::Sleep(1'000);
        }
    }

    static TARNComponentDefinition& Model() {
        static TARNComponentDefinition model = ThreadedModel<Asking>(ModelName);
        return model;
    }

    Where where = Where::Core;
    std::function<bool()> request;
    std::atomic<int>* arrived = nullptr;
    std::atomic<bool>* go = nullptr;
    int size = 0;
    Outcome* outcome = nullptr;
    static inline std::atomic<int> destroyed{0};

  private:
    void ask() {
        if (asked.exchange(true)) return;
        ++*arrived;
        AwaitCondition([this] { return arrived->load() >= size && go->load(); }, WaitDeadline);
        outcome->answer = request();
        outcome->answered = true;
    }

    std::atomic<bool> asked{false};
    TARNEvent never;
};

enum class Ask { Shutdown, Kill, Destroy };

struct CircleCase {
    const char* name;
    int size;
    Ask ask;
    Where where;
};

// Reports that blame a component for a wait, or leave it behind.
bool Blames(const HostReport& report) {
    for (const char* words : {"refuses to die", "still run", "left behind", "Some threads are still running"})
        if (report.message.find(words) != std::string::npos) return true;
    return false;
}

class WaitsInACircle : public ::testing::TestWithParam<CircleCase> {
  protected:
    void SetUp() override {
        Asking::destroyed = 0;
        SetShutdownTimeout(*kernel, Timeout);
        ASSERT_TRUE(graph->AddModel(Asking::Model()));
    }
    // Ends the graph and the kernel, each within the test's deadline.
    void TearDown() override {
        if (graph) {
            EXPECT_NE(EndOnAThread(graph, WaitDeadline.count() * 1'000'000, [] {}), -1);
        }
        recorder.reset();
        EXPECT_NE(EndOnAThread(kernel, WaitDeadline.count() * 1'000'000, [] {}), -1);
    }
    std::vector<std::string> Blamed() const {
        std::vector<std::string> found;
        for (const HostReport& report : recorder->Reports())
            if (Blames(report)) found.push_back(report.message);
        return found;
    }

    // What the components reach, kept until the graph's end in TearDown.
    std::atomic<int> arrived{0};
    std::atomic<bool> go{false};
    std::unique_ptr<Outcome[]> outcomes;
    std::unique_ptr<HostKernel> kernel = std::make_unique<HostKernel>();
    std::unique_ptr<HostRecorder> recorder = std::make_unique<HostRecorder>(*kernel);
    std::unique_ptr<HostGraph> graph = std::make_unique<HostGraph>(*kernel);
};

// Each component c<i> asks its change of c<i+1>, the last of c0. Shutdowns and kills all
// answer true at once, and every component ends at rest; of the destructions, the one that
// would close the circle is refused with a report naming it, and the others are done. During a graph's end,
// the Deaths' shutdowns let the end end long before the time-out.
TEST_P(WaitsInACircle, NeverWaitsForTheAskersOwnThread) {
    const CircleCase c = GetParam();
    outcomes = std::make_unique<Outcome[]>(c.size);
    std::vector<Asking*> components;
    std::vector<std::string> names;
    HostKernel* const k = kernel.get();
    for (int i = 0; i < c.size; ++i) names.push_back("c" + std::to_string(i));
    for (int i = 0; i < c.size; ++i) {
        ASSERT_TRUE(graph->Create(Asking::ModelName, names[i]));
        Asking* component = graph->Component<Asking>(names[i]);
        const std::string next = names[(i + 1) % c.size];
        component->where = c.where;
        component->arrived = &arrived;
        component->go = &go;
        component->size = c.size;
        component->outcome = &outcomes[i];
        switch (c.ask) {
            case Ask::Shutdown:
                component->request = [next] { return TARN::ShutdownComponent(next.c_str()); };
                break;
            case Ask::Kill:
                component->request = [next] { return TARN::KillComponent(next.c_str()); };
                break;
            case Ask::Destroy:
                component->request = [k, next] { return k->DestroyComponent(next.c_str()); };
                break;
        }
        components.push_back(component);
    }
    for (const std::string& name : names) ASSERT_TRUE(kernel->StartComponent(name.c_str())) << name;
    go = true;
    if (c.where == Where::Death) {
        ASSERT_TRUE(AwaitCondition(
            [&] {
                return std::all_of(components.begin(), components.end(),
                                   [](Asking* each) { return each->birthEvent.Wait(0) == 0; });
            },
            WaitDeadline))
            << "a component was never born";
        ASSERT_NE(EndOnAThread(graph, WaitDeadline.count() * 1'000'000, [] {}), -1)
            << "the graph's end waited for the circle";
        EXPECT_EQ(Asking::destroyed.load(), c.size) << "the graph's end left a component";
        EXPECT_EQ(Blamed(), std::vector<std::string>{});
        EXPECT_TRUE(kernel->Components().LeftBehind().empty());
        return;
    }
    ASSERT_TRUE(AwaitCondition(
        [&] {
            return std::all_of(outcomes.get(), outcomes.get() + c.size,
                               [](const Outcome& each) { return each.answered.load(); });
        },
        WaitDeadline))
        << "a change waited for the thread that asked it";

    if (c.ask == Ask::Destroy) {
        // The destruction that would close the circle is refused, reported once; the others
        // wait for their components, which die once that refusal lets their threads go on, and
        // destroy them.
        std::vector<std::string> refusals;
        for (const HostReport& report : recorder->Reports())
            if (report.message.rfind("Can't destroy component", 0) == 0) refusals.push_back(report.message);
        EXPECT_EQ(Asking::destroyed.load(), c.size - 1);
        ASSERT_EQ(refusals.size(), 1u) << ::testing::PrintToString(refusals);
        for (const std::string& refusal : refusals) {
            // "Can't destroy component c<j> now: ... a thread of c<j> waits, in a change of the
            // graph, for c<j+1>, ... for c<j-1>, whose code asks it."
            EXPECT_NE(refusal.find(" now: the destruction would wait for it, and a thread of c"),
                      std::string::npos)
                << refusal;
            EXPECT_NE(refusal.find(" waits, in a change of the graph, for c"), std::string::npos) << refusal;
            EXPECT_NE(
                refusal.find(", whose code asks it. Shut it down instead; the end of its graph destroys it."),
                std::string::npos)
                << refusal;
        }
    } else {
        for (int i = 0; i < c.size; ++i) EXPECT_TRUE(outcomes[i].answer.load()) << names[i];
        ASSERT_TRUE(AwaitCondition(
            [&] {
                return std::all_of(components.begin(), components.end(), [](Asking* each) {
                    return (each->State() & (TARNModule::Running | TARNModule::Dying)) == 0 &&
                           (each->State() & TARNModule::MainLoopEnded) != 0;
                });
            },
            WaitDeadline))
            << "a component told to die never came to rest";
    }
    EXPECT_EQ(Blamed(), std::vector<std::string>{});
    EXPECT_TRUE(kernel->Components().LeftBehind().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Circles, WaitsInACircle,
    ::testing::Values(CircleCase{"ShutdownsFromCores", 2, Ask::Shutdown, Where::Core},
                      CircleCase{"KillsFromCores", 2, Ask::Kill, Where::Core},
                      CircleCase{"DestructionsFromCores", 2, Ask::Destroy, Where::Core},
                      CircleCase{"ShutdownsInATriangle", 3, Ask::Shutdown, Where::Core},
                      CircleCase{"KillsInATriangle", 3, Ask::Kill, Where::Core},
                      CircleCase{"DestructionsInATriangle", 3, Ask::Destroy, Where::Core},
                      CircleCase{"ShutdownsFromHelperThreads", 2, Ask::Shutdown, Where::Helper},
                      CircleCase{"KillsFromHelperThreads", 2, Ask::Kill, Where::Helper},
                      CircleCase{"ShutdownsFromDeathsAtTheGraphsEnd", 2, Ask::Shutdown, Where::Death}),
    [](const auto& info) { return std::string(info.param.name); });

// a's Core starts b, which dies of its own shutdown; b's Death shuts a down while a's start
// waits for that death. The shutdown answers true at once, the death ends, the start starts b
// again and answers true, and a, once its Core is over, dies.
TEST(StartOfADyingComponent, WhoseDeathShutsTheStarterDownIsDoneWithoutAWait) {
    auto kernel = std::make_unique<HostKernel>();
    SetShutdownTimeout(*kernel, Timeout);
    auto recorder = std::make_unique<HostRecorder>(*kernel);
    ASSERT_TRUE(kernel->AddModel(Hooked::Model(true)));
    ASSERT_TRUE(kernel->CreateComponent(Hooked::ThreadedModel, "a", false));
    ASSERT_TRUE(kernel->CreateComponent(Hooked::ThreadedModel, "b", false));
    auto* a = static_cast<Hooked*>(kernel->FindComponent("a"));
    auto* b = static_cast<Hooked*>(kernel->FindComponent("b"));
    HostKernel* const k = kernel.get();
    std::atomic<bool> started{false};
    std::atomic<bool> startAnswered{false};
    std::atomic<bool> startAnswer{false};
    b->firstCore = [&started, once = std::make_shared<std::atomic<bool>>(false)](Hooked& me) {
        if (!once->exchange(true) && AwaitCondition([&] { return started.load(); }, WaitDeadline))
            TARN::ShutdownComponent(me.Name());
    };
    b->at = At::Death;
    b->hook = [k, b](Hooked&) {
        return AwaitCondition([&] { return k->ChangeAwaits(*b); }, WaitDeadline) &&
               TARN::ShutdownComponent("a");
    };
    a->firstCore = [&, b](Hooked&) {
        if (!AwaitCondition([&] { return (b->State() & TARNModule::Dying) != 0; }, WaitDeadline)) return;
        startAnswer = TARN::StartComponent("b");
        startAnswered = true;
    };
    ASSERT_TRUE(kernel->StartComponent("b"));
    ASSERT_TRUE(kernel->StartComponent("a"));
    started = true;

    ASSERT_TRUE(AwaitCondition([&] { return startAnswered.load(); }, WaitDeadline))
        << "the start waited for the death, and the death for the starter";
    EXPECT_TRUE(b->answered.load());
    EXPECT_TRUE(b->answer.load()) << "the death's shutdown of the starter was refused";
    EXPECT_TRUE(startAnswer.load()) << "the start was refused";
    EXPECT_TRUE(AwaitCondition([&] { return b->births.load() == 2; }, WaitDeadline))
        << "b was never born again";
    EXPECT_TRUE(AwaitCondition([&] { return (a->State() & (TARNModule::Running | TARNModule::Dying)) == 0; },
                               WaitDeadline))
        << "a, told to die, never came to rest";
    std::vector<std::string> unexpected;
    for (const HostReport& report : recorder->Reports())
        if (Blames(report) || report.message.rfind("Can't", 0) == 0) unexpected.push_back(report.message);
    EXPECT_EQ(unexpected, std::vector<std::string>{});
    recorder.reset();
    EXPECT_NE(EndOnAThread(kernel, WaitDeadline.count() * 1'000'000, [] {}), -1);
}

}  // namespace
